/*
 * Checks Bundle against the application's real resources folder, against dictionaries built in
 * memory and against strings files written to a temporary folder. The scope tests install bundles
 * through ScopedMainBundle and follow what Bundle::main() returns before, during and after. The
 * last tests drive the strings parser, first through localizedStringForKey() and then directly
 * with broken input.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>

namespace tavi {
namespace {

// Runs on the folder that main() finds, so it fails when that folder has no readable Info.plist;
// the first assertion then prints the path.
TEST(BundleTest, TheApplicationsInfoPlistNamesALocalEnvironmentForEveryStartKey) {
  Bundle& bundle = Bundle::main();
  ASSERT_FALSE(bundle.infoDictionary().empty()) << bundle.resourcePath();
  for (const char* key : {"HostBaseUrl", "NetworksTallierAppKey", "UmengKey", "ZephcloudKey"}) {
    EXPECT_EQ(bundle.objectForInfoDictionaryKey(key)->find("current")->asString(), "local") << key;
    auto value = bundle.currentEnvironmentString(key);
    ASSERT_TRUE(value.has_value()) << key;
    EXPECT_FALSE(value->empty()) << key;
  }
  // rfind() with position 0 can match only at the start, so a result of 0 means the address has
  // this prefix.
  EXPECT_EQ(bundle.currentEnvironmentString("HostBaseUrl")->rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_TRUE(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString")->isString());
  EXPECT_EQ(bundle.pathForResource("Info", "plist"), joinPath(bundle.resourcePath(), "Info.plist"));
}

TEST(BundleTest, EnvironmentLookupFailsSoftly) {
  // Each entry but "Good" and "Structured" breaks one step of the lookup. In "CurrentNotText" the
  // integer 1 is not converted to text, so the entry named "1" is not found.
  PlistDictionary info{
      {"Good", PlistDictionary{{"current", "test"}, {"local", "L"}, {"test", "T"}}},
      {"NoCurrent", PlistDictionary{{"local", "L"}}},
      {"Dangling", PlistDictionary{{"current", "prod"}, {"local", "L"}}},
      {"CurrentNotText", PlistDictionary{{"current", 1}, {"1", "one"}}},
      {"NotADictionary", "http://x"},
      {"Structured", PlistDictionary{{"current", "local"}, {"local", PlistDictionary{{"port", 9999}}}}},
  };
  // The folder need not exist, because the given dictionary replaces its Info.plist.
  Bundle bundle("/nonexistent", info);
  EXPECT_EQ(bundle.currentEnvironmentString("Good"), "T");
  for (const char* key : {"Missing", "NoCurrent", "Dangling", "CurrentNotText", "NotADictionary"}) {
    EXPECT_FALSE(bundle.currentEnvironmentValue(key).has_value()) << key;
    EXPECT_FALSE(bundle.currentEnvironmentString(key).has_value()) << key;
  }
  // An entry may itself be a dictionary: the value form returns it, while the string form gives
  // nullopt.
  EXPECT_EQ(bundle.currentEnvironmentValue("Structured")->find("port")->asInteger(), 9999);
  EXPECT_FALSE(bundle.currentEnvironmentString("Structured").has_value());
}

TEST(BundleTest, ScopedMainBundleInstallsAndRestores) {
  std::string before = Bundle::main().resourcePath();
  {
    ScopedMainBundle scoped(PlistDictionary{{"HostBaseUrl", PlistDictionary{{"current", "peer"}, {"peer", "http://127.0.0.1:41234"}}}});
    EXPECT_EQ(&Bundle::main(), &scoped.bundle());
    EXPECT_EQ(Bundle::main().currentEnvironmentString("HostBaseUrl"), "http://127.0.0.1:41234");
    // The dictionary constructor replaces only the Info.plist; files still come from the default
    // folder.
    EXPECT_EQ(Bundle::main().resourcePath(), Bundle::defaultResourcePath());
    {
      ScopedMainBundle inner(std::make_unique<Bundle>("/nonexistent"));
      EXPECT_TRUE(Bundle::main().infoDictionary().empty());
      EXPECT_FALSE(Bundle::main().pathForResource("Info", "plist").has_value());
    }
    // Compares addresses, since the inner scope must bring back the very same outer bundle, not an
    // equal one.
    EXPECT_EQ(&Bundle::main(), &scoped.bundle());
  }
  EXPECT_EQ(Bundle::main().resourcePath(), before);
}

// A thread that looked the bundle up while a test's bundle was installed may still read it after the
// test ended: a session's network thread answering a login is one.
TEST(BundleTest, ABundleLookedUpOnAnotherThreadStaysReadableAfterItsScopeEnds) {
  // Two promises fix the order: the thread looks the bundle up, the scope ends, and only then does
  // the thread read.
  std::promise<void> lookedUp;
  std::promise<void> scopeEnded;
  std::optional<std::string> readLate;
  std::thread reader;
  {
    ScopedMainBundle scoped(PlistDictionary{{"Q7AnswerKey", "late"}});
    reader = std::thread([&, ended = scopeEnded.get_future()] {
      const Bundle& bundle = Bundle::main();
      lookedUp.set_value();
      ended.wait();
      const PlistValue* value = bundle.objectForInfoDictionaryKey("Q7AnswerKey");
      if (value) readLate = value->asString();
    });
    // Waits inside the scope, so the thread's lookup surely returns the scoped bundle and not the
    // standard one.
    lookedUp.get_future().wait();
  }
  scopeEnded.set_value();
  reader.join();
  // readLate needs no lock, because it is read only after join().
  EXPECT_EQ(readLate, "late");
}

TEST(BundleTest, LocalizedStringsComeFromTheTableOrFallBack) {
  ScopedTemporaryHome home;
  std::string resources = joinPath(home.path(), "resources");
  // The table covers a byte order mark, both comment forms, bare tokens, each kind of escape and a
  // key without a value. In the "escaped" entry \U5854 is a single unit, \UD83D\UDE00 a surrogate
  // pair, and \101 is octal 65, "A".
  ASSERT_TRUE(writeFileAtomically(joinPath(resources, "Localizable.strings"),
                                  "\xEF\xBB\xBF/* greeting */\n"
                                  "\"hello\" = \"你好\";\n"
                                  "// a line comment\n"
                                  "bare_key = bare.value;\n"
                                  "\"escaped\" = \"a\\\"b\\\\c\\nd\\U5854\\UD83D\\UDE00\\101\";\n"
                                  "\"same\";\n"));
  // This table exists only in the language folder, so the lookup must go past the resources folder
  // itself.
  ASSERT_TRUE(writeFileAtomically(joinPath(resources, "zh-Hans.lproj/Alerts.strings"), "\"ok\" = \"确定\";"));
  ASSERT_TRUE(writePlistFile(joinPath(resources, "Plist.strings"), PlistDictionary{{"k", "from plist"}}));
  Bundle bundle(resources);

  // Rows with a fallback show that a found text beats it, and that the key is returned only when
  // the fallback is empty.
  struct Case {
    const char* key;
    const char* value;
    const char* table;
    std::string expected;
  } cases[] = {
      {"hello", "", "", "你好"},
      {"hello", "fallback", "Localizable", "你好"},
      {"bare_key", "", "", "bare.value"},
      {"escaped", "", "", "a\"b\\c\nd塔😀A"},
      {"same", "", "", "same"},
      {"ok", "", "Alerts", "确定"},
      {"k", "", "Plist", "from plist"},
      {"missing", "", "", "missing"},
      {"missing", "默认", "", "默认"},
      {"hello", "", "NoSuchTable", "hello"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bundle.localizedStringForKey(c.key, c.value, c.table), c.expected) << c.key << " in " << c.table;
  }
}

TEST(BundleTest, MalformedStringsFilesAreRefused) {
  // In order: no closing semicolon, no equals sign, an open quote, an open comment, no value, no
  // key, and \U without a hex digit.
  for (const char* text : {"\"a\" = \"b\"", "\"a\" \"b\";", "\"a\" = \"b;", "/* open", "\"a\" = ;", "= \"b\";",
                           "\"a\" = \"\\U\";"}) {
    EXPECT_FALSE(parseStringsFile(text).has_value()) << text;
  }
  // Text with only comments and spaces is valid: it gives an empty dictionary, not nullopt.
  auto empty = parseStringsFile("  // nothing\n/* at all */ ");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace tavi
