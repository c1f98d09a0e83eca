/*
 * Writes ini text to a real file, loads it and compares the tree in a compact text form that shows
 * order and blanks. One shared sample covers comments, broken headers, repeated keys and a
 * repeated section, in both whole-file and section mode.
 */
#include "quotekit/config/ini_config_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/foundation/files.h"

namespace tcore2 {
namespace ini_config_reader_test {

std::string str(const char* text) { return text != nullptr ? text : "<none>"; }

// Lists a node's attributes as "k=v;" in order.
std::string attributes(IRCfgObj* node) {
  std::string out;
  // GetAttrName returns null past the last attribute, which ends the loop without a count.
  for (uint32_t i = 0; const char* name = node->GetAttrName(i); ++i) out += std::string(name) + "=" + node->GetAttr(name) + ";";
  return out;
}

class IniConfigReaderTest : public ::testing::Test {
 protected:
  // Loads `content` from a file and returns "section{k=v;}..." for every section of the result.
  std::string load(const std::string& content, const char* section) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
    CConfigNode* root = CIniConfigReader().Load(path_.c_str(), section);
    if (root == nullptr) return "<none>";
    // The reader returns its tree at count 0. This reference lets the Release below destroy it.
    root->AddRef();
    std::string out;
    if (section[0] == '\0') {
      EXPECT_EQ(str(root->GetName()), path_);
      for (IRCfgObj* child = root->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        out += str(child->GetName()) + "{" + attributes(child) + "}";
      }
    } else {
      out = str(root->GetName()) + "{" + attributes(root) + "}";
      EXPECT_EQ(root->GetFirstChild(), nullptr);
    }
    root->Release();
    return out;
  }

  // Must stay declared before path_: members are initialised in order, and path_ asks for the
  // temporary directory.
  tavi::ScopedTemporaryHome home_;
  std::string path_ = tavi::joinPath(tavi::temporaryDirectory(), "settings of the quote session.ini");
};

// Mixes line ends and near misses. "[broken" and "broken]" are no headers and have no equals sign,
// so they are skipped and the server section continues past them.
const char kFile[] =
    "top=before any section\r\n"
    "[server] \r\n"
    "; a comment=not a key\r\n"
    "# another=comment\r\n"
    "host=127.0.0.1   \r\n"
    "  port = 9000\r\n"
    "=empty key\r\n"
    "   =blank key\r\n"
    "no equals sign\r\n"
    "[broken\r\n"
    "broken]\r\n"
    "host=10.0.0.1\r\n"
    "path=a=b\r\n"
    "[client]\n"
    "name=\tphone\n"
    "[server]\n"
    "host=second\n";

TEST_F(IniConfigReaderTest, WholeFileMakesOneChildPerSection) {
  // The second host value replaces the first but keeps its place ahead of port. Blanks before a
  // key or value stay, as in "  port" and " 9000", and so does the tab. The second server header
  // makes a child of its own.
  EXPECT_EQ(load(kFile, ""),
            "server{host=10.0.0.1;  port= 9000;path=a=b;}"
            "client{name=\tphone;}"
            "server{host=second;}");
}

TEST_F(IniConfigReaderTest, SectionModeReadsOnlyTheFirstSectionOfTheName) {
  struct Case {
    const char* section;
    const char* expected;
  };
  const Case cases[] = {
      {"/server", "server{host=10.0.0.1;  port= 9000;path=a=b;}"},
      {"/client", "client{name=\tphone;}"},
      {"/missing", "<none>"},
      {"/server/x", "<none>"},  // compared whole, slashes and all
      {"server", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(kFile, c.section), c.expected) << c.section;
  // Only the leading slash is taken off the section path, so a slash within a header name is
  // matched as an ordinary character.
  EXPECT_EQ(load("[a/b]\nk=v\n", "/a/b"), "a/b{k=v;}");
}

TEST_F(IniConfigReaderTest, LongLinesAreReadIn499BytePieces) {
  // 497 characters plus "=v" make exactly 499 bytes, a full piece. The other 102 bytes, 100 of "x"
  // and "=w", are then read as a second key line.
  std::string key(497, 'k');
  std::string tail(100, 'x');
  // 600 characters: the first piece is a key line of 499, the rest a line of its own.
  std::string line = key + "=v" + tail + "=w";
  ASSERT_EQ(line.size(), 601u);
  EXPECT_EQ(load("[s]\n" + line + "\n", "/s"), "s{" + key + "=v;" + tail + "=w;}");
}

TEST_F(IniConfigReaderTest, MissingFileAndBadPathGiveNothing) {
  EXPECT_EQ(CIniConfigReader().Load((path_ + ".missing").c_str(), ""), nullptr);
  // A null section is refused before the file is opened, unlike the empty section, which means the
  // whole file.
  EXPECT_EQ(CIniConfigReader().Load(path_.c_str(), nullptr), nullptr);
  EXPECT_EQ(CIniConfigReader().Load(nullptr, ""), nullptr);
  EXPECT_EQ(load("", ""), "");  // an empty file is an empty tree
}

}  // namespace ini_config_reader_test
}  // namespace tcore2
