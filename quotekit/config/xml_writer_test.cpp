#include "quotekit/config/xml_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/foundation/files.h"
#include "quotekit/config/charset.h"
#include "quotekit/config/config_node.h"
#include "quotekit/config/xml_config_reader.h"

namespace tcore2 {
namespace xml_writer_test {

std::string str(const char* text) { return text != nullptr ? text : "<none>"; }

class XmlWriterTest : public ::testing::Test {
 protected:
  XmlWriterTest() : root_(CConfigNode::New()) {
    root_->SetName("root");
    root_->AddRef();
  }
  ~XmlWriterTest() override { root_->Release(); }

  // A root with one attribute, one empty child and one child with text.
  void buildSmallTree() {
    root_->SetAttr("a", "1");
    root_->AddChild("empty");
    root_->AddChild("full")->SetText("text", 0);
  }
  std::string memory() {
    char* buffer = nullptr;
    size_t length = 0;
    EXPECT_EQ(CXmlWriter().WriteMemory(root_, &buffer, &length), 0);
    std::string out(buffer != nullptr ? buffer : "", length);
    EXPECT_EQ(buffer[length], '\0');
    std::free(buffer);
    return out;
  }
  std::string encoding() const { return ProcessCharsets().declaredEncoding; }

  tavi::ScopedTemporaryHome home_;
  CConfigNode* root_;
};

TEST_F(XmlWriterTest, FileFormIndentsWithCrLfAndTabs) {
  buildSmallTree();
  std::string path = tavi::joinPath(tavi::temporaryDirectory(), "out.xml");
  ASSERT_EQ(CXmlWriter().Write(root_, path.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "<?xml version=\"1.0\" encoding=\"" + encoding() +
                         "\"?>\r\n<root a=\"1\">\r\n\t<empty/>\r\n\t<full>text</full>\r\n</root>");
}

TEST_F(XmlWriterTest, MemoryFormIsOneLineAfterTheTwoSpaceDeclaration) {
  buildSmallTree();
  EXPECT_EQ(memory(), "<?xml  version=\"1.0\" encoding=\"" + encoding() +
                          "\"?><root a=\"1\"><empty/><full>text</full></root>");
}

TEST_F(XmlWriterTest, ReservedCharactersAreEscapedAndReadBack) {
  const std::string value = "a<b & c>d \"q\" 'x' &amp; tab\tline\ncr\r";
  // Each reference reaches the reader as a chunk of its own, and a chunk of only blanks is dropped
  // by design, so the text keeps a non-blank neighbour beside every escaped character.
  const std::string text = "x < y && z > w \"quoted\" ]]>x&#38; tab\tline\nend";
  const std::string longName(100, 'n');  // names are never cut to a fixed width
  root_->SetAttr("v", value.c_str());
  root_->SetAttr(longName.c_str(), "long");
  root_->AddChild("t")->SetText(text.c_str(), 0);
  std::string xml = memory();
  EXPECT_EQ(xml.find("a<b"), std::string::npos);
  EXPECT_NE(xml.find("v=\"a&lt;b &amp; c&gt;d &quot;q&quot;"), std::string::npos) << xml;

  CConfigNode* back = CXmlConfigReader().LoadMemory(xml.data(), xml.size(), "");
  ASSERT_NE(back, nullptr) << xml;
  back->AddRef();
  EXPECT_EQ(str(back->GetAttr("v")), value);
  EXPECT_EQ(str(back->GetNode("t")->GetText()), text);
  EXPECT_EQ(str(back->GetAttr(longName.c_str())), "long");
  back->Release();
}

TEST_F(XmlWriterTest, MemoryBufferGrowsPastItsFirst164Bytes) {
  std::string expected = "<?xml  version=\"1.0\" encoding=\"" + encoding() + "\"?><root>";
  for (int i = 0; i < 200; ++i) {
    std::string name = "child" + std::to_string(i);
    // Pieces both smaller and far larger than the 100-byte growth step.
    std::string longValue(i % 7 == 0 ? 450 : 3, char('a' + i % 26));
    root_->AddChild(name.c_str())->SetAttr("v", longValue.c_str());
    expected += "<" + name + " v=\"" + longValue + "\"/>";
  }
  expected += "</root>";
  EXPECT_EQ(memory(), expected);
}

TEST_F(XmlWriterTest, FailuresAreReported) {
  char* buffer = reinterpret_cast<char*>(1);
  size_t length = 7;
  EXPECT_EQ(CXmlWriter().WriteMemory(nullptr, &buffer, &length), -1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(CXmlWriter().Write(nullptr, "x.xml"), -1);
  EXPECT_EQ(CXmlWriter().Write(root_, nullptr), -1);
  std::string missingFolder = tavi::joinPath(tavi::temporaryDirectory(), "none/out.xml");
  EXPECT_EQ(CXmlWriter().Write(root_, missingFolder.c_str()), ENOENT);
  // The file opens but nothing can be stored: that is a failure, not a written file.
  if (tavi::fileExists("/dev/full")) {
    EXPECT_EQ(CXmlWriter().Write(root_, "/dev/full"), ENOSPC);
  }
}

}  // namespace xml_writer_test
}  // namespace tcore2
