/*
 * Checks the XML reader by parsing small documents from memory and from temporary files, and
 * checks the charset choice against made-up sets of converters. Results are mostly held in a Tree,
 * which owns the reference that frees the nodes, and non-ASCII expectations pass through local
 * because the tree does not hold UTF-8. Failure tests look at the captured log as well as at the
 * null result, so a refusal with no report also fails.
 */
#include "quotekit/config/xml_config_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "quotekit/config/charset.h"

namespace tcore2 {
namespace xml_config_reader_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The tree holds the local character set; expectations are written in UTF-8 and converted here.
std::string local(const std::string& utf8) {
  const CharsetChoice& charsets = ProcessCharsets();
  iconv_t cd = iconv_open(charsets.localCharset.c_str(), charsets.utf8Name.c_str());
  // Mirrors the reader, which keeps the UTF-8 bytes when no converter opens.
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out(utf8.size() * 4 + 1, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = out.data();
  size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // outLeft counts the bytes iconv did not use, so this cuts the string to the converted part.
  out.resize(out.size() - outLeft);
  return out;
}

// Gives null a visible form, so a missing name, attribute or text shows up as a failed comparison
// instead of a null pointer passed to std::string.
std::string str(const char* text) { return text != nullptr ? text : "<none>"; }

// Holds the reference that the maker would add, so every result is freed.
class Tree {
 public:
  explicit Tree(CConfigNode* root) : root_(root) {
    // The reader returns the root with a count of 0; this makes it 1, so the Release in the
    // destructor is the last one.
    if (root_ != nullptr) root_->AddRef();
  }
  ~Tree() {
    if (root_ != nullptr) root_->Release();
  }
  CConfigNode* operator->() const { return root_; }
  explicit operator bool() const { return root_ != nullptr; }
  CConfigNode* get() const { return root_; }

 private:
  CConfigNode* root_;
};

Tree readMemory(const std::string& xml, const char* section = "") {
  // The Tree is constructed directly in the caller's variable, so one AddRef is paired with one
  // Release.
  return Tree(CXmlConfigReader().LoadMemory(xml.data(), xml.size(), section));
}

// Mixes predefined entities, decimal and hexadecimal references, a comment, a processing
// instruction, an empty element and nested non-ASCII text. The first biz has msg children but no
// field, which the nested lookup in the test below depends on.
const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- templates -->\n"
    "<root version=\"2\" note=\"a &amp; b &lt;c&gt; &quot;d&quot; &#38; &#x4e2d;\">\n"
    "  <biz id=\"1\"><?keep me?>\n"
    "    <msg name=\"x\">hello &amp; welcome</msg>\n"
    "    <msg name=\"y\"/>\n"
    "  </biz>\n"
    "  <biz id=\"2\"><msg name=\"z\"><field id=\"7\">中文</field></msg></biz>\n"
    "</root>\n";

TEST(XmlConfigReaderTest, BuildsAttributesTextAndNestedElements) {
  Tree root = readMemory(kDocument);
  ASSERT_TRUE(root);
  EXPECT_EQ(str(root->GetName()), "root");
  EXPECT_EQ(str(root->GetAttr("version")), "2");
  // Both "&amp;" and "&#38;" must end as a plain ampersand, and "&#x4e2d;" as 中. The parser passes
  // ampersands in attributes on as references, so this also covers the reader's own decoding step.
  EXPECT_EQ(str(root->GetAttr("note")), local("a & b <c> \"d\" & 中"));
  EXPECT_EQ(root->GetText(), nullptr);  // only blanks and line ends between the children

  IRCfgObj* biz = root->GetFirstChild();
  ASSERT_NE(biz, nullptr);
  EXPECT_EQ(str(biz->GetAttr("id")), "1");
  EXPECT_EQ(str(biz->GetText()), "<none>");  // the processing instruction is not kept
  EXPECT_EQ(str(biz->GetNode("msg")->GetText()), "hello & welcome");
  EXPECT_EQ(str(biz->GetFirstChild()->GetNextSibling()->GetAttr("name")), "y");
  // The empty second msg must still count as a node, and nothing may follow it.
  EXPECT_EQ(biz->GetFirstChild()->GetNextSibling()->GetNextSibling(), nullptr);

  IRCfgObj* field = root->GetNode("biz/msg/field");  // found past the first biz, a dead end
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(str(field->GetText()), local("中文"));
  EXPECT_EQ(str(field->GetAttr("id")), "7");
}

TEST(XmlConfigReaderTest, BytesThatDoNotConvertNeverReachStandardError) {
  // libxml2 used to print the offending bytes of outside input itself.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\"?><r>\xff\xff\x80\x80</r>";
  tavi::ScopedLogCapture log;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  CConfigNode* root = CXmlConfigReader().LoadMemory(xml.data(), xml.size(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // 0xff cannot start a GB2312 character, so decoding fails and the whole document is refused
  // rather than stored with a gap.
  EXPECT_EQ(root, nullptr);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_THAT(log.lines()[0], StartsWith("WARN [config] XML parse error: "));  // its own report stays
}

TEST(XmlConfigReaderTest, ReadsFilesLikeMemory) {
  tavi::ScopedTemporaryHome home;
  std::string path = tavi::joinPath(tavi::temporaryDirectory(), "templates.xml");
  // The temporary stream is destroyed at the end of this statement, which writes and closes the
  // file before LoadFile opens it.
  std::ofstream(path, std::ios::binary) << kDocument;
  Tree root(CXmlConfigReader().LoadFile(path.c_str(), "/root/biz"));
  ASSERT_TRUE(root);
  EXPECT_EQ(str(root->GetName()), "biz");
  // The selected element is a root in its own right: no node was made for the enclosing element.
  EXPECT_EQ(root->parent(), nullptr);
  EXPECT_EQ(str(root->GetAttr("id")), "1");

  testing::internal::CaptureStdout();
  EXPECT_FALSE(Tree(CXmlConfigReader().LoadFile((path + ".missing").c_str(), "")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // a missing file is silent
}

// The parser decodes whatever the prolog declares; the tree receives the same local text.
TEST(XmlConfigReaderTest, DeclaredEncodingsArriveInTheLocalCharacterSet) {
  struct Case {
    const char* label;
    std::string xml;
  };
  // In the GB encodings 中 is d6 d0 and 文 is ce c4, so all five documents hold the same two
  // characters and must give the same tree.
  const Case cases[] = {
      {"GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><a n=\"\xd6\xd0\">\xce\xc4</a>"},
      {"GB2312", "<?xml version=\"1.0\" encoding=\"gb2312\"?><a n=\"\xd6\xd0\">\xce\xc4</a>"},
      {"GB18030", "<?xml version=\"1.0\" encoding=\"GB18030\"?><a n=\"\xd6\xd0\">\xce\xc4</a>"},
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"中\">文</a>"},
      {"none", "<a n=\"中\">文</a>"},
  };
  // Copied into a string because a later setlocale call may overwrite the storage behind the
  // returned pointer.
  std::string localeBefore = std::setlocale(LC_ALL, nullptr);
  for (const Case& c : cases) {
    Tree root = readMemory(c.xml);
    ASSERT_TRUE(root) << c.label;
    EXPECT_EQ(str(root->GetAttr("n")), local("中")) << c.label;
    EXPECT_EQ(str(root->GetText()), local("文")) << c.label;
  }
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), localeBefore);
}

TEST(XmlConfigReaderTest, EncodingDeclarationMustCloseWithinTheFirst63Bytes) {
  const std::string prefix = "<?xml version=\"1.0\"";
  // Pads the prolog so that the declaration's closing quote lands at byte `quoteAt`.
  auto document = [&](size_t quoteAt) {
    // The prefix takes 19 bytes and the declaration up to its closing quote 16, so a quote at byte
    // 62 needs 27 spaces of padding.
    std::string head = prefix + std::string(quoteAt - prefix.size() - std::strlen(" encoding=\"UTF-8"), ' ');
    std::string xml = head + " encoding=\"UTF-8\"?><a>t</a>";
    EXPECT_EQ(xml[quoteAt], '"');
    return xml;
  };
  // Byte 62 is the last one the probe sees, so these two documents sit on either side of the
  // limit.
  EXPECT_TRUE(readMemory(document(62)));
  EXPECT_FALSE(readMemory(document(63)));
  // A declaration that starts beyond the window is not looked at.
  std::string late = prefix + std::string(60, ' ') + " encoding=\"UTF-8\"?><a>t</a>";
  EXPECT_TRUE(readMemory(late));
}

TEST(XmlConfigReaderTest, SectionPathSelectsOneElement) {
  const std::string xml =
      "<r><s id=\"1\"><x/></s><s id=\"2\"><t id=\"3\"/></s><u/></r>";
  struct Case {
    const char* section;
    const char* expected;  // "name:id" of the result's root, or null for none
  };
  // For "/r/s/t" the first s moves the search to depth 3, its child x does not match, and the
  // second s at depth 2 ends the search. The lone "/" is a well-formed path whose one step is
  // empty, so no element fits it.
  const Case cases[] = {
      {"", "r:"},
      {"/", nullptr},
      {"/r", "r:"},
      {"/q", nullptr},
      {"/r/s", "s:1"},  // the first match
      {"/r/u", "u:"},
      {"/r/s/x", "x:"},
      {"/r/s/t", nullptr},  // the first s is a dead end and the second is not searched
      {"r/s", nullptr},
      {"/r//s", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Tree root = readMemory(xml, c.section);
    // A missing id leaves the part after the colon empty, so "r:" means an r element without that
    // attribute.
    std::string got = root ? str(root->GetName()) + ":" + (root->GetAttr("id") ? root->GetAttr("id") : "") : "<none>";
    EXPECT_EQ(got, str(c.expected)) << str(c.section);
  }
  // The selected element keeps all its descendants and nothing after it.
  Tree s = readMemory("<r><s><a><b/></a></s><s><c/></s></r>", "/r/s");
  ASSERT_TRUE(s);
  EXPECT_NE(s->GetNode("a/b"), nullptr);
  // c sits in the second s, which opens after the selected one has closed.
  EXPECT_EQ(s->GetNode("c"), nullptr);
}

TEST(XmlConfigReaderTest, TextChunksAreJoinedAndBlankChunksDropped) {
  struct Case {
    const char* xml;
    const char* text;
  };
  // The text on both sides of <b/> belongs to a and is joined with nothing between. The reader
  // sets no CDATA callback, so libxml2 delivers that section as ordinary character data.
  const Case cases[] = {
      {"<a>x &amp; y</a>", "x & y"},
      {"<a>x&amp; &amp;y</a>", "x&&y"},  // the lone blank between two references is its own chunk
      {"<a>one<b/>two</a>", "onetwo"},
      {"<a>\n\t \r\n</a>", nullptr},
      {"<a><![CDATA[<raw>]]></a>", "<raw>"},
  };
  for (const Case& c : cases) {
    Tree root = readMemory(c.xml);
    ASSERT_TRUE(root) << c.xml;
    EXPECT_EQ(str(root->GetText()), str(c.text)) << c.xml;
  }
}

TEST(XmlConfigReaderTest, MalformedDocumentsFailWithTheParserMessage) {
  tavi::ScopedTemporaryHome home;
  // In order: a mismatched end tag, an unquoted attribute value, an unclosed element, text without
  // an element, and a second root. In the last case the first element's tree is already complete
  // when the error arrives, so a finished tree must be withheld too.
  for (const char* xml : {"<a><b></a>", "<a x=1/>", "<a>", "not xml at all", "<a/><b/>"}) {
    {
      tavi::ScopedLogCapture log;
      EXPECT_FALSE(readMemory(xml)) << xml;
      ASSERT_FALSE(log.lines().empty()) << xml;
      EXPECT_THAT(log.lines()[0], StartsWith("WARN [config] XML parse error: ")) << xml;
    }
    std::string path = tavi::joinPath(tavi::temporaryDirectory(), "bad.xml");
    // Truncation matters because the cases share one file, and a shorter document would otherwise
    // keep the tail of the one before.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << xml;
    tavi::ScopedLogCapture log;
    EXPECT_FALSE(Tree(CXmlConfigReader().LoadFile(path.c_str(), ""))) << xml;
    ASSERT_FALSE(log.lines().empty()) << xml;
    EXPECT_THAT(log.lines()[0], StartsWith("WARN [config] XML parse error: ")) << xml;
  }
}

TEST(XmlConfigReaderTest, EntitiesAreNeverExpanded) {
  tavi::ScopedTemporaryHome home;
  std::string secret = tavi::joinPath(tavi::temporaryDirectory(), "secret.txt");
  std::ofstream(secret) << "TOP-SECRET";
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
  // Each of the nine levels refers ten times to the level below, so full expansion of l9 would
  // give 10^9 copies of "ha", about 2 GB.
  for (int i = 1; i <= 9; ++i) {
    std::string prev = "&l" + std::to_string(i - 1) + ";";
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + prev + prev + prev + prev + prev + prev + prev + prev + prev +
              prev + "\">";
  }
  laughs += "]><l>&l9;</l>";
  // The second and third cases point at a real file, once from text and once from an attribute,
  // because the parser handles references in those two places separately.
  const std::string cases[] = {
      laughs,
      "<!DOCTYPE x [<!ENTITY e SYSTEM \"file://" + secret + "\">]><x>&e;</x>",
      "<!DOCTYPE x [<!ENTITY e SYSTEM \"file://" + secret + "\">]><x a=\"&e;\"/>",
      "<!DOCTYPE x [<!ENTITY e \"inline\">]><x>&e;</x>",
      "<!DOCTYPE x SYSTEM \"http://127.0.0.1:9/x.dtd\"><x>&e;</x>",
  };
  for (const std::string& xml : cases) {
    tavi::ScopedLogCapture log;
    Tree root = readMemory(xml);
    std::string output;
    // Joins every logged line, so the checks below cover the whole report and not just its first
    // message.
    for (const std::string& line : log.lines()) output += line + "\n";
    EXPECT_FALSE(root) << xml;
    EXPECT_THAT(output, HasSubstr("XML parse error: ")) << xml;
    // With no tree to inspect, the log is where the file's content could still appear.
    EXPECT_THAT(output, Not(HasSubstr("TOP-SECRET")));
  }
  // An external subset is never fetched, so a document that needs nothing from it still reads.
  EXPECT_TRUE(readMemory("<!DOCTYPE x SYSTEM \"http://127.0.0.1:9/x.dtd\"><x>t</x>"));
}

TEST(XmlConfigReaderTest, CharsetProbePrefersGb18030ThenGbkThenGb2312) {
  struct Case {
    std::set<std::string> available;  // "from>to" pairs that open
    CharsetChoice expected;
  };
  // The last row has no pair that opens, and all three names then fall back to ISO-8859-1.
  const Case cases[] = {
      {{"GB18030>utf-8", "GBK>utf-8"}, {"utf-8", "GB18030", "GB18030"}},
      {{"GBK>utf-8", "GB2312>utf-8"}, {"utf-8", "GBK", "GBK"}},
      {{"hp15CN>utf-8"}, {"utf-8", "hp15CN", "GBK"}},
      {{"GB2312>UTF-8"}, {"UTF-8", "GB2312", "GB2312"}},
      {{"GBK>utf8", "GB18030>UTF-8"}, {"UTF-8", "GB18030", "GB18030"}},  // the UTF-8 name decides first
      {{}, {"ISO-8859-1", "ISO-8859-1", "ISO-8859-1"}},
  };
  for (const Case& c : cases) {
    // Answers from the case's own set instead of opening converters, so the expected choice does
    // not depend on what the machine's iconv supports.
    CharsetChoice choice = ProbeCharsets([&](const char* from, const char* to) {
      return c.available.count(std::string(from) + ">" + to) > 0;
    });
    EXPECT_EQ(choice.utf8Name, c.expected.utf8Name);
    EXPECT_EQ(choice.localCharset, c.expected.localCharset);
    EXPECT_EQ(choice.declaredEncoding, c.expected.declaredEncoding);
  }
}

}  // namespace xml_config_reader_test
}  // namespace tcore2
