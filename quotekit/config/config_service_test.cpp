/*
 * Checks which ids each service object answers, how a file ending selects the format, and that
 * trees survive a save and a load. The fixture supplies the shared maker and real files under the
 * temporary directory. Trees from the maker arrive with one reference, so the tests release them,
 * often checking that the count reaches 0; the service and the maker need no release.
 */
#include "quotekit/config/config_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/files.h"

namespace tcore2 {
namespace config_service_test {

std::string str(const char* text) { return text != nullptr ? text : "<none>"; }

class ConfigServiceTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return tavi::joinPath(tavi::temporaryDirectory(), name); }
  // Binary mode keeps the line ends as given. The stream is a temporary that closes at the end of
  // the statement, so the content is on file before a test loads it.
  void write(const std::string& name, const std::string& content) {
    std::ofstream(path(name), std::ios::binary) << content;
  }

  // Lives as long as the fixture, so every path() call in a test body runs while it is in place.
  tavi::ScopedTemporaryHome home_;
  ICfgObjMaker* maker_ = GetConfigService()->GetMaker();
};

TEST_F(ConfigServiceTest, ServiceAndMakerAnswerOnlyTheirOwnIds) {
  ICfgSvr* service = GetConfigService();
  EXPECT_EQ(service, GetConfigService());
  EXPECT_EQ(service->GetMaker(), service->GetMaker());

  struct Case {
    IKnown* object;
    const char* iid;
    void* expected;
  };
  // The service refuses the maker's id although it owns the way to it: the maker is reached
  // through GetMaker, not by query. The manager and IoC ids are refused too.
  const Case cases[] = {
      {service, "com.corvane.tcore.config", service},
      {service, "com.corvane.tcore.cfgobjmaker", nullptr},
      {service, "com.corvane.tcore.Manager", nullptr},
      {service, "com.corvane.tcore.IoC", nullptr},
      {maker_, "com.corvane.tcore.cfgobjmaker", maker_},
      {maker_, "com.corvane.tcore.config", nullptr},
      {maker_, "com.corvane.tcore.rcfgobj", nullptr},
  };
  for (const Case& c : cases) {
    void* answer = reinterpret_cast<void*>(1);
    // The return value is derived from the expected pointer: 1 for an answer and 0 for a refusal,
    // which must also replace the marker with null.
    EXPECT_EQ(c.object->QueryInterface(c.iid, &answer), c.expected != nullptr ? 1 : 0) << c.iid;
    EXPECT_EQ(answer, c.expected) << c.iid;
  }
  // Both live for the process and count nothing.
  EXPECT_EQ(service->AddRef(), 0);
  EXPECT_EQ(service->Release(), 0);
  EXPECT_EQ(maker_->AddRef(), 0);
  EXPECT_EQ(maker_->Release(), 0);
}

TEST(ConfigManagedTest, ManagedAndIoCAnswerThemselvesAndTheirServiceButNotEachOther) {
  ICfgSvr* service = GetConfigService();
  // Uses instances of its own, because the counts are taken down to 0 and the pair owned by the
  // service must stay alive.
  auto* managed = new CConfigManaged(service);
  auto* ioc = new CConfigIoC(service);
  managed->AddRef();
  ioc->AddRef();

  struct Case {
    IKnown* object;
    const char* iid;
    void* expected;
  };
  // In each group only the first row changes the object's own count, from 1 to 2. The config row
  // calls AddRef on the service, which counts nothing, and refusals add nothing.
  const Case cases[] = {
      {managed, "com.corvane.tcore.Manager", static_cast<IManager*>(managed)},
      {managed, "com.corvane.tcore.config", service},
      {managed, "com.corvane.tcore.IoC", nullptr},
      {managed, "com.corvane.tcore.other", nullptr},
      {ioc, "com.corvane.tcore.IoC", static_cast<IIoC*>(ioc)},
      {ioc, "com.corvane.tcore.config", service},
      {ioc, "com.corvane.tcore.Manager", nullptr},
      {ioc, "com.corvane.tcore.other", nullptr},
  };
  for (const Case& c : cases) {
    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.object->QueryInterface(c.iid, &answer), c.expected != nullptr ? 1 : 0) << c.iid;
    EXPECT_EQ(answer, c.expected) << c.iid;
  }
  // Each self-answer added a reference: the object dies on the third release, not before.
  EXPECT_EQ(managed->Release(), 1);
  EXPECT_EQ(managed->Release(), 0);
  EXPECT_EQ(ioc->Release(), 1);
  EXPECT_EQ(ioc->Release(), 0);
  EXPECT_EQ(managed->Reserved3(nullptr, nullptr, nullptr, nullptr) + ioc->Reserved2(nullptr, nullptr), 0);
}

TEST(ConfigFileKindTest, EndingDecidesTheKind) {
  struct Case {
    const char* path;
    ConfigFileKind kind;
  };
  // The last dot decides: "dir.v2/a.fgc" is XML despite the dot in the folder, and "a.xml.bak" is
  // judged by ".bak". In ".xml" the dot is the first character and does not count as an ending.
  const Case cases[] = {
      {"a.xml", ConfigFileKind::Xml},       {"dir.v2/a.fgc", ConfigFileKind::Xml},
      {"a.FGC", ConfigFileKind::Unsupported}, {"a.XML", ConfigFileKind::Unsupported},
      {".xml", ConfigFileKind::Unsupported},  {"a.ini", ConfigFileKind::Ini},
      {"a.ldap", ConfigFileKind::Unsupported}, {"a", ConfigFileKind::Unsupported},
      {"a.xml.bak", ConfigFileKind::Unsupported}, {nullptr, ConfigFileKind::Unsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(ConfigFileKindOf(c.path), c.kind) << str(c.path);
}

TEST_F(ConfigServiceTest, LoadFileUsesTheReaderOfTheFileKind) {
  write("a.xml", "<cfg><item k=\"v\"/></cfg>");
  write("a.fgc", "<cfg><item k=\"fgc\"/></cfg>");
  write("a.ini", "[item]\nk=ini\n");
  // Holds valid XML under an unsupported ending, so its row shows that the content is not examined
  // to find the format.
  write("a.txt", "<cfg><item k=\"v\"/></cfg>");
  struct Case {
    const char* file;
    const char* section;
    const char* expected;  // the value at item@k, or null for no tree
  };
  // Item is a direct child of the root in both formats: the XML root is the cfg element, while the
  // ini root stands for the file and has one child per section. The section "/cfg" therefore
  // selects the same node as "".
  const Case cases[] = {
      {"a.xml", "", "v"},       {"a.fgc", "", "fgc"},  {"a.ini", "", "ini"},     {"a.txt", "", nullptr},
      {"a.xml", "/cfg", "v"},   {"a.ini", "/x", nullptr}, {"missing.xml", "", nullptr},
  };
  for (const Case& c : cases) {
    IRCfgObj* root = maker_->LoadFile(path(c.file).c_str(), c.section);
    // A missing tree and a missing item both become null here, so one expected value covers either
    // failure.
    IRCfgObj* item = root != nullptr ? root->GetNode("item") : nullptr;
    EXPECT_EQ(str(item != nullptr ? item->GetAttr("k") : nullptr), str(c.expected)) << c.file;
    if (root != nullptr) {
      EXPECT_EQ(root->Release(), 0) << c.file;  // the caller holds the only reference
    }
  }
  EXPECT_EQ(maker_->LoadFile(nullptr, ""), nullptr);
}

TEST_F(ConfigServiceTest, LoadMemoryHandsOutOneReference) {
  const std::string xml = "<templates version=\"3\"><biz id=\"3\"/></templates>";
  IRCfgObj* root = maker_->LoadMemory(xml.data(), xml.size(), "");
  ASSERT_NE(root, nullptr);
  // The returned root is the templates element itself, so the path starts with its child and does
  // not repeat the root's name.
  EXPECT_EQ(str(root->GetNode("biz")->GetAttr("id")), "3");
  EXPECT_EQ(root->Release(), 0);
  // Three bytes holding an opened but never closed element are not well-formed XML. The next line
  // shows that null data is refused even with a length given.
  EXPECT_EQ(maker_->LoadMemory("<a>", 3, ""), nullptr);
  EXPECT_EQ(maker_->LoadMemory(nullptr, 10, ""), nullptr);
}

TEST_F(ConfigServiceTest, SaveFileWritesXmlOnlyAndSaveMemoryRoundTrips) {
  IWCfgObj* root = maker_->CreateNode("cfg");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(maker_->CreateNode(nullptr), nullptr);
  // The "<" must be escaped in an XML attribute, so getting the same value back proves both the
  // escaping and its reversal.
  root->AddChild("item")->SetAttr("k", "a<b");
  IRCfgObj* read = nullptr;
  // Saving takes the read face, but CreateNode returns the write face. This query adds no
  // reference, so the release through root at the end still reaches 0.
  root->QueryInterface("com.corvane.tcore.rcfgobj", reinterpret_cast<void**>(&read));

  struct Case {
    const char* file;
    int32_t result;
  };
  // The existence check matters as much as the code: a refused ending must not leave an empty file
  // behind.
  for (Case c : {Case{"out.ini", -4}, Case{"out.ldap", -5}, Case{"out", -5}, Case{"out.xml", 0}}) {
    EXPECT_EQ(maker_->SaveFile(read, path(c.file).c_str()), c.result) << c.file;
    EXPECT_EQ(tavi::fileExists(path(c.file)), c.result == 0) << c.file;
  }
  EXPECT_EQ(maker_->SaveFile(nullptr, path("x.xml").c_str()), -1);
  EXPECT_EQ(maker_->SaveFile(read, nullptr), -1);
  // A failure to open the file comes back as the positive errno value, apart from the maker's own
  // negative codes.
  EXPECT_EQ(maker_->SaveFile(read, path("no/such/folder/x.xml").c_str()), ENOENT);

  IRCfgObj* again = maker_->LoadFile(path("out.xml").c_str(), "");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(str(again->GetNode("item")->GetAttr("k")), "a<b");
  again->Release();

  char* buffer = nullptr;
  size_t length = 0;
  ASSERT_EQ(maker_->SaveMemory(read, &buffer, &length), 0);
  IRCfgObj* fromMemory = maker_->LoadMemory(buffer, length, "");
  // The buffer is freed before the new tree is read, so the tree must hold its own copies of all
  // names and values.
  maker_->FreeMemory(buffer);
  ASSERT_NE(fromMemory, nullptr);
  EXPECT_EQ(str(fromMemory->GetNode("item")->GetAttr("k")), "a<b");
  fromMemory->Release();
  EXPECT_EQ(root->Release(), 0);
}

}  // namespace config_service_test
}  // namespace tcore2
