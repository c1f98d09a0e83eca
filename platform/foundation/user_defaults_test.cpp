/*
 * Exercises the two persistent key-value stores, user defaults and secrets, against real plist
 * files. Each test first opens a temporary home, because the stores are process-wide singletons
 * and would otherwise carry values from one test to the next. Values go in through the setters,
 * then come back either through the store's readers or straight from the file, which shows whether
 * the disk agrees with memory. Tests that plant a damaged or blocking file do so before the
 * store's first read, and start capturing the log before that read too.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <thread>

#include "platform/foundation/log.h"
#include "platform/foundation/secret_store.h"

namespace tavi {
namespace user_defaults_test {

// The mask drops the file-type bits that st_mode also carries, so the result compares directly
// with an octal mode such as 0600.
unsigned modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Makes the store load another home once, so that its next read comes from the file again, as
// after a relaunch.
void relaunch(KeyValueStore& store) {
  // Must stay alive across the read below, since that read is what makes the store load the other
  // home. Finding it empty also shows that no value leaked over from the first home.
  ScopedTemporaryHome elsewhere;
  EXPECT_TRUE(store.dictionaryRepresentation().empty());
}

TEST(UserDefaultsTest, EveryKindSurvivesARelaunch) {
  ScopedTemporaryHome home;
  UserDefaults& defaults = UserDefaults::standard();
  EXPECT_TRUE(defaults.setObject("塔维", "Nickname"));
  defaults.setInteger(-12, "count");
  defaults.setDouble(2.5, "ratio");
  defaults.setBool(true, "login_again");
  EXPECT_TRUE(defaults.setDate(1700000123, "ZUCountDownTool_ZUUserRegisterViewController"));
  // Bytes 1 and 2 are not legal characters in XML 1.0 text, so this value survives only if data is
  // encoded on its way to the file.
  EXPECT_TRUE(defaults.setObject(PlistValue::data("\x01\x02"), "blob"));
  EXPECT_TRUE(defaults.setObject(PlistArray{PlistDictionary{{"stockCode", "600570"}, {"codeType", "XSHG"}}},
                                 "HistorySearchList"));
  // "b" goes in before "a" on purpose: the check on the first entry after the relaunch fails if
  // the file or the reader sorts keys.
  EXPECT_TRUE(defaults.setObject(PlistDictionary{{"b", 1}, {"a", 2}}, "settings"));
  PlistDictionary before = defaults.dictionaryRepresentation();

  // Everything was on the disk already, without a synchronize.
  relaunch(defaults);
  EXPECT_EQ(defaults.dictionaryRepresentation(), before);
  EXPECT_EQ(defaults.stringForKey("Nickname"), "塔维");
  EXPECT_EQ(defaults.dateForKey("ZUCountDownTool_ZUUserRegisterViewController"), 1700000123.0);
  EXPECT_EQ(defaults.dataForKey("blob"), "\x01\x02");
  EXPECT_EQ(defaults.arrayForKey("HistorySearchList")->at(0).find("stockCode")->asString(), "600570");
  EXPECT_EQ(defaults.dictionaryForKey("settings")->entries().front().first, "b");
  EXPECT_EQ(defaults.filePath(), home.path() + "/Library/Preferences/standard.plist");
  EXPECT_TRUE(readPlistFile(defaults.filePath()).has_value());
}

TEST(UserDefaultsTest, ReadersCoerceLikeThePhone) {
  ScopedTemporaryHome home;
  UserDefaults& defaults = UserDefaults::standard();
  EXPECT_TRUE(defaults.setObject("007", "zeros"));
  EXPECT_TRUE(defaults.setObject("12abc", "prefix"));
  EXPECT_TRUE(defaults.setObject(" 3.5x", "text real"));
  EXPECT_TRUE(defaults.setObject("YES", "yes"));
  EXPECT_TRUE(defaults.setObject("true", "true"));
  EXPECT_TRUE(defaults.setObject("NO", "no"));
  EXPECT_TRUE(defaults.setObject(42, "int"));
  EXPECT_TRUE(defaults.setObject(2.5, "real"));
  EXPECT_TRUE(defaults.setObject(true, "bool"));
  EXPECT_TRUE(defaults.setObject(PlistValue::array(), "array"));

  // One row for each stored key, plus one never stored, with what the four scalar readers must
  // return. Numbers are read from the front of a string: " 3.5x" skips the space and stops at the
  // x, giving 3 and 3.5. "YES" and "true" are 0 as numbers yet true as booleans, so the boolean
  // reader can't simply go through the integer one.
  struct Case {
    const char* key;
    std::optional<std::string> string;
    int64_t integer;
    double real;
    bool boolean;
  } cases[] = {
      {"zeros", "007", 7, 7.0, true},
      {"prefix", "12abc", 12, 12.0, true},
      {"text real", " 3.5x", 3, 3.5, true},
      {"yes", "YES", 0, 0.0, true},
      {"true", "true", 0, 0.0, true},
      {"no", "NO", 0, 0.0, false},
      {"int", "42", 42, 42.0, true},
      {"real", "2.5", 2, 2.5, true},
      {"bool", "1", 1, 1.0, true},
      {"array", std::nullopt, 0, 0.0, false},
      {"missing", std::nullopt, 0, 0.0, false},
  };
  // The key is streamed into each check because a failure inside the loop would not otherwise tell
  // which row it came from.
  for (const auto& c : cases) {
    EXPECT_EQ(defaults.stringForKey(c.key), c.string) << c.key;
    EXPECT_EQ(defaults.integerForKey(c.key), c.integer) << c.key;
    EXPECT_EQ(defaults.doubleForKey(c.key), c.real) << c.key;
    EXPECT_EQ(defaults.boolForKey(c.key), c.boolean) << c.key;
  }
  // Typed readers give nothing for another type.
  EXPECT_FALSE(defaults.arrayForKey("int").has_value());
  // The key does hold a container, just of the other kind, so the reader has to look at the exact
  // type. Likewise the integer 42 below is not taken for a date, although dates are set from plain
  // numbers.
  EXPECT_FALSE(defaults.dictionaryForKey("array").has_value());
  EXPECT_FALSE(defaults.dataForKey("zeros").has_value());
  EXPECT_FALSE(defaults.dateForKey("int").has_value());
}

TEST(UserDefaultsTest, RemoveAndResetReachTheFile) {
  ScopedTemporaryHome home;
  UserDefaults& defaults = UserDefaults::standard();
  EXPECT_TRUE(defaults.setObject("a", "keep"));
  EXPECT_TRUE(defaults.setObject("b", "drop"));
  defaults.removeObjectForKey("drop");
  // Removing an absent key must be harmless; the file is still expected to hold exactly one entry.
  defaults.removeObjectForKey("never there");
  // Parses the file apart from the store, so a removal made only in memory would be caught.
  auto file = readPlistFile(defaults.filePath());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->asDictionary().size(), 1u);
  EXPECT_EQ(file->find("keep")->asString(), "a");

  defaults.resetForTesting();
  EXPECT_FALSE(fileExists(defaults.filePath()));
  EXPECT_FALSE(defaults.objectForKey("keep").has_value());
  // The reset deleted the file, and synchronize writes one again even with nothing to store: a
  // valid plist with an empty dictionary.
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_TRUE(readPlistFile(defaults.filePath())->asDictionary().empty());
}

TEST(UserDefaultsTest, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
  ScopedTemporaryHome home;
  std::string path = joinPath(home.path(), "Library/Preferences/standard.plist");
  ASSERT_TRUE(writeFileAtomically(path, "<plist><dict><key>half"));
  ScopedLogCapture log;
  UserDefaults& defaults = UserDefaults::standard();
  EXPECT_FALSE(defaults.objectForKey("half").has_value());
  // The copy must match byte for byte, so nothing of the damaged original is lost when the store
  // writes a new file at the old path.
  EXPECT_EQ(readFile(path + ".corrupt"), "<plist><dict><key>half");
  EXPECT_TRUE(log.contains("corrupt"));
  defaults.setBool(true, "fresh");
  EXPECT_TRUE(readPlistFile(path)->find("fresh")->asBool());
}

TEST(UserDefaultsTest, ADateTheFileCannotCarryIsRefusedAndCostsNothingElse) {
  ScopedTemporaryHome home;
  UserDefaults& defaults = UserDefaults::standard();
  EXPECT_TRUE(defaults.setObject("v", "other"));
  EXPECT_TRUE(defaults.setDate(1700000000, "when"));
  ScopedLogCapture log;
  // As seconds, 1e12 is over 31,000 years, too far for the four-digit years of the file's date
  // text.
  EXPECT_FALSE(defaults.setDate(1e12, "when"));
  // The bad date sits inside an array, so the check has to descend into containers and refuse the
  // whole value.
  EXPECT_FALSE(defaults.setObject(PlistArray{PlistValue::date(NAN)}, "list"));
  EXPECT_TRUE(log.contains("refused"));
  relaunch(defaults);
  EXPECT_EQ(defaults.stringForKey("other"), "v");
  // The refused 1e12 must leave the earlier date under the same key in place, both in memory and
  // on disk.
  EXPECT_EQ(defaults.dateForKey("when"), 1700000000.0);
  EXPECT_FALSE(defaults.objectForKey("list").has_value());
  EXPECT_FALSE(fileExists(defaults.filePath() + ".corrupt"));
}

TEST(UserDefaultsTest, OneUnreadableValueInTheFileCostsOnlyItself) {
  ScopedTemporaryHome home;
  std::string path = joinPath(home.path(), "Library/Preferences/standard.plist");
  // Well-formed XML with one bad value: second 60 at the very end of 9999 would carry into the
  // year 10000. Unlike a truncated file, the rest can still be read, so "keep" has to survive.
  const std::string damaged = "<plist><dict><key>keep</key><string>yes</string>"
                              "<key>when</key><date>9999-12-31T23:59:60Z</date></dict></plist>";
  ASSERT_TRUE(writeFileAtomically(path, damaged));
  ScopedLogCapture log;
  UserDefaults& defaults = UserDefaults::standard();
  EXPECT_EQ(defaults.stringForKey("keep"), "yes");
  EXPECT_FALSE(defaults.objectForKey("when").has_value());
  // The copy holds the whole file, bad date included, since the store itself no longer has that
  // value.
  EXPECT_EQ(readFile(path + ".corrupt"), damaged);
  EXPECT_TRUE(log.contains("1 unreadable values"));
}

TEST(UserDefaultsTest, ADamagedSecretsFileNeverPutsItsContentInTheLog) {
  ScopedTemporaryHome home;
  SecretStore& secrets = SecretStore::standard();
  std::string path = secrets.filePath();
  // The token appears both as a value and as a broken tag name, because a parser's error message
  // may well quote the tag it stopped at.
  ASSERT_TRUE(writeFileAtomically(path, "<plist><dict><key>token</key><string>tok-7f3a9c</string><tok-7f3a9c"));
  ScopedLogCapture log;
  EXPECT_FALSE(secrets.objectForKey("token").has_value());
  EXPECT_TRUE(log.contains("corrupt"));
  // Looks for a fragment only, so a message quoting part of the token fails as well.
  EXPECT_FALSE(log.contains("7f3a9c"));
}

TEST(UserDefaultsTest, AFailedWriteKeepsTheValueAndReportsOnSynchronize) {
  ScopedTemporaryHome home;
  // A file where the Library folder should be makes every write fail.
  ASSERT_TRUE(writeFileAtomically(joinPath(home.path(), "Library"), "in the way"));
  ScopedLogCapture log;
  UserDefaults& defaults = UserDefaults::standard();
  // A failed write doesn't make the setter return false: the value is accepted and served from
  // memory, and the failure shows in synchronize's result and the log.
  EXPECT_TRUE(defaults.setObject("v", "k"));
  EXPECT_EQ(defaults.stringForKey("k"), "v");
  EXPECT_FALSE(defaults.synchronize());
  EXPECT_TRUE(log.contains("cannot write"));
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  ScopedTemporaryHome home;
  UserDefaults& defaults = UserDefaults::standard();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, as the loop changes it while earlier threads are
    // still running.
    threads.emplace_back([t, &defaults] {
      for (int i = 0; i < 25; ++i) {
        // Keys run from k0_0 to k3_24 and never collide, so 4 threads of 25 writes must leave
        // exactly 100 entries.
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        defaults.setInteger(i, key);
        EXPECT_EQ(defaults.integerForKey(key), i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(defaults.dictionaryRepresentation().size(), 100u);
  // The file is counted separately from memory: a writer saving an older snapshot last would leave
  // fewer than 100 here.
  EXPECT_EQ(readPlistFile(defaults.filePath())->asDictionary().size(), 100u);
}

TEST(SecretStoreTest, KeepsItsOwnFileReadableByTheUserAlone) {
  ScopedTemporaryHome home;
  std::string folder = joinPath(home.path(), "Library/Secrets");
  ASSERT_TRUE(makeDirectories(folder, 0755));  // a looser folder from before is tightened
  SecretStore& secrets = SecretStore::standard();
  EXPECT_TRUE(secrets.setObject("s3cr3t-token", "AccessToken"));
  EXPECT_EQ(secrets.filePath(), folder + "/secrets.plist");
  EXPECT_EQ(modeOf(secrets.filePath()), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_FALSE(UserDefaults::standard().objectForKey("AccessToken").has_value());
  // Nothing was set in the defaults, so their file may not exist. If it does, its raw bytes are
  // searched, which finds the token under whatever key it was stored.
  if (fileExists(UserDefaults::standard().filePath())) {
    EXPECT_EQ(readFile(UserDefaults::standard().filePath())->find("s3cr3t"), std::string::npos);
  }

  ASSERT_EQ(::chmod(secrets.filePath().c_str(), 0644), 0);  // as a careless copy would leave it
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  relaunch(secrets);
  // Only a load happens between the loosened modes and the checks below, so reading alone has to
  // tighten both the file and its folder.
  EXPECT_EQ(secrets.stringForKey("AccessToken"), "s3cr3t-token");
  EXPECT_EQ(modeOf(secrets.filePath()), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
  secrets.removeObjectForKey("AccessToken");
  // Searches raw bytes, so the removal must have rewritten the file without the token.
  EXPECT_EQ(readFile(secrets.filePath())->find("s3cr3t"), std::string::npos);
}

}  // namespace user_defaults_test
}  // namespace tavi
