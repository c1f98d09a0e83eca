/*
 * Runs schema upgrades on copies of fixture files in a scratch folder, then reads the result back
 * through a separate plain SQLite connection. Most tests drive CDatabase directly; the last group
 * goes through CStorage, whose opening includes the upgrade. Two shared helpers hold the expected
 * schema and the expected rows, so files from different starting versions are held to the same end
 * state. A manually driven clock makes each time stamped during an upgrade predictable. Tests that
 * damage a file do so through the plain connection before the upgrade or between two attempts.
 */
#include "chat/engine/store_upgrade.h"

#include <gtest/gtest.h>

#include "chat/engine/store.h"
#include "chat/engine/store_format.h"
#include "chat/engine/store_testing.h"
#include "platform/foundation/clock.h"

namespace ZephCloud {
namespace store_upgrade_test {

namespace sf = store_format;
using store_testing::InstallFixture;
using store_testing::RawDb;
using store_testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// In whole seconds on purpose: the conversation copy stamps NowSeconds() * 1000, so 1,700,000,000
// s comes out as exactly 1700000000000, the text expected for the oldest fixtures.
constexpr int64_t kClockStartMs = 1'700'000'000'000;  // ScopedManualClock's default start

// SQLite keeps a table's creation text in sqlite_master without the closing semicolon, so the
// constants must lose theirs before an exact comparison. The empty check comes first because
// back() on an empty string is undefined.
std::string WithoutSemicolon(std::string text) {
  if (!text.empty() && text.back() == ';') text.pop_back();
  return text;
}

// Everything a file at the current version must show, whatever it was upgraded from.
void ExpectCurrentSchema(RawDb& db) {
  const std::pair<const char*, const char*> tables[] = {
      {"ZCT_CONVERSATION", sf::kCreateConversationCurrent}, {"ZCT_GROUP", sf::kCreateGroupCurrent},
      {"ZCT_MEMBER", sf::kCreateMember},                     {"ZCT_MESSAGE", sf::kCreateMessageCurrent},
      {"ZCT_SESSION", sf::kCreateSession},                   {"ZCT_SYNC", sf::kCreateSync},
      {"ZCT_USER", sf::kCreateUserCurrent},                  {"ZCT_VERSION", sf::kCreateVersion}};
  for (const auto& [table, text] : tables) {
    // The comparison is on the exact text, so a table altered into shape instead of created anew
    // would fail here. A missing table gives "" and fails as well.
    EXPECT_EQ(db.Value(std::string("SELECT sql FROM sqlite_master WHERE name='") + table + "'"),
              WithoutSemicolon(text))
        << table;
  }
  // The tbl_name condition matters: an index follows its table through a rename, so one made too
  // early would belong to the back table and vanish when that is dropped.
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM sqlite_master WHERE name='zct_mi' AND tbl_name='ZCT_MESSAGE'"), "1");
  // An unescaped underscore in LIKE matches any character; the escape makes the pattern mean a
  // literal "_back" ending.
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%\\_back' ESCAPE '\\'"), "0");
  // Comparing the whole result also proves there is exactly one version row.
  EXPECT_EQ(db.Rows("SELECT database_version,sdk_version FROM ZCT_VERSION"), (Rows{{"1.2000", "2700"}}));
}

// The rows every fixture holds, as they must come out of any upgrade.
void ExpectFixtureRows(RawDb& db) {
  // IFNULL makes a NULL and an empty extra_content count as equal; RawDb would otherwise give
  // "NULL" for the first.
  EXPECT_EQ(db.Rows("SELECT id,target_id,category_id,message_direction,sender_id,content,IFNULL(extra_content,'') "
                    "FROM ZCT_MESSAGE ORDER BY id"),
            (Rows{{"1", "u1", "1", "1", "u1", "{\"content\":\"one\"}", ""},
                  {"2", "u1", "1", "1", "u1", "{\"content\":\"two\"}", "x"},
                  {"3", "u1", "1", "0", "me", "{\"content\":\"three\"}", ""},
                  {"4", "room", "4", "1", "u2", "{\"content\":\"four\"}", ""}}));
  EXPECT_EQ(db.Rows("SELECT target_id,category_id,conversation_title,draft_message,is_top FROM ZCT_CONVERSATION"),
            (Rows{{"u1", "1", "Friend", "draft", "1"}}));
  EXPECT_EQ(db.Rows("SELECT group_id,category_id,group_name,member_count,admin_id,member_ids FROM ZCT_GROUP"),
            (Rows{{"d1", "2", "Lunch", "2", "me", "me\nu1"}}));
  EXPECT_EQ(db.Rows("SELECT user_id,group_id FROM ZCT_MEMBER"), (Rows{{"u1", "d1"}}));
  EXPECT_EQ(db.Rows("SELECT user_id,sync_time FROM ZCT_SYNC"), (Rows{{"me", "1600000000000"}}));
  EXPECT_EQ(db.Rows("SELECT user_id,user_name,category_id,portrait_url,IFNULL(update_time,'') FROM ZCT_USER ORDER BY "
                    "user_id"),
            (Rows{{"mp1", "Account", "8", "http://p/mp1", "1590000000000"}, {"u1", "Friend", "1", "http://p/u1", ""}}));
}

struct UpgradeCase {
  // Also the source of the test's name, so each fixture may appear only once in the list.
  const char* fixture;
  // Conversation times after the upgrade: kept when the file had them, the upgrade time otherwise.
  const char* lastTime;
  // Unlike last_time, this is not stamped by the upgrade: CopyConversations leaves the column out
  // when the back table lacks it, hence the expected "NULL".
  const char* topTime;
  bool keepsUserSettings;  // block flags and account settings existed in the file
};

class StoreUpgradeTest : public ::testing::TestWithParam<UpgradeCase> {
 protected:
  tavi::ScopedManualClock clock_;
  TempDir dir_;
};

TEST_P(StoreUpgradeTest, EndsAtCurrentVersionWithEveryRow) {
  const UpgradeCase& c = GetParam();
  const std::string path = InstallFixture(dir_, c.fixture);
  {
    // The inner scope destroys the probe, closing its connection before the result is inspected.
    CDatabase probe;
    ASSERT_TRUE(probe.Open(path));
    EXPECT_TRUE(probe.Upgrade(sf::kCurrentVersion));
  }
  RawDb db(path);
  ExpectCurrentSchema(db);
  ExpectFixtureRows(db);
  // A file from before versioning passes through every step: 1.0200 stamps last_time with the
  // clock, and 1.0300 then finds the column in the back table and carries that value on.
  EXPECT_EQ(db.Rows("SELECT IFNULL(last_time,'NULL'),IFNULL(top_time,'NULL') FROM ZCT_CONVERSATION"),
            (Rows{{c.lastTime, c.topTime}}));
  if (c.keepsUserSettings) {
    EXPECT_EQ(db.Rows("SELECT user_id,block_push,IFNULL(user_settings,'') FROM ZCT_USER ORDER BY user_id"),
              (Rows{{"mp1", "0", "{\"menu\":1}"}, {"u1", "100", ""}}));
  }
  // Only the received unread message counts; what was read, sent or posted in a room does not.
  EXPECT_EQ(db.Rows("SELECT id FROM ZCT_MESSAGE WHERE extra_column1=0"), (Rows{{"1"}}));

  // A second upgrade finds nothing to do and changes nothing.
  const std::string before = db.Value("SELECT group_concat(id) FROM ZCT_MESSAGE");
  // The version row now equals the target, the build is no longer the old one and no back tables
  // remain, so Upgrade returns true without running a step.
  CDatabase again;
  ASSERT_TRUE(again.Open(path));
  EXPECT_TRUE(again.Upgrade(sf::kCurrentVersion));
  EXPECT_EQ(db.Value("SELECT group_concat(id) FROM ZCT_MESSAGE"), before);
}

INSTANTIATE_TEST_SUITE_P(
    EveryOlderFile, StoreUpgradeTest,
    ::testing::Values(UpgradeCase{"v0000.db", "1700000000000", "NULL", false},
                      UpgradeCase{"v0100.db", "1700000000000", "NULL", false},
                      UpgradeCase{"v0200.db", "1550000000000", "1550000000500", false},
                      UpgradeCase{"v0200_no_version_row.db", "1550000000000", "1550000000500", false},
                      UpgradeCase{"v0300.db", "1550000000000", "1550000000500", true},
                      UpgradeCase{"v1000.db", "1550000000000", "1550000000500", true},
                      UpgradeCase{"v1000_interrupted.db", "1550000000000", "1550000000500", true},
                      UpgradeCase{"v2000_build2000.db", "1550000000000", "1550000000500", true},
                      UpgradeCase{"v2000_build2000_interrupted.db", "1550000000000", "1550000000500", true}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so the
      // extension is cut: "v0200.db" becomes "v0200".
      std::string name = info.param.fixture;
      return name.substr(0, name.find('.'));
    });

// GoogleTest makes a new fixture object for each test, so no file or clock change carries over
// from one to the next.
class StoreUpgradeFileTest : public ::testing::Test {
 protected:
  tavi::ScopedManualClock clock_;
  TempDir dir_;
};

TEST_F(StoreUpgradeFileTest, UserRebuildKeysUsersByIdAndType) {
  const std::string path = InstallFixture(dir_, "v2000_build2000.db");
  CDatabase probe;
  ASSERT_TRUE(probe.Open(path));
  ASSERT_TRUE(probe.Upgrade(sf::kCurrentVersion));
  RawDb db(path);
  // The fixture already holds u1 with type 1. Under a key of user_id alone this insert would break
  // the constraint and Exec would give false.
  EXPECT_TRUE(db.Exec("INSERT INTO ZCT_USER(user_id,user_name,category_id) VALUES('u1','Same id, other type',7)"));
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM ZCT_USER WHERE user_id='u1'"), "2");
  // The rebuild writes a new version row too, so its time is that of the upgrade.
  EXPECT_EQ(db.Value("SELECT create_time FROM ZCT_VERSION"), std::to_string(kClockStartMs));
}

TEST_F(StoreUpgradeFileTest, FailingCopyStopsTheStepAndAFixedFileResumes) {
  const std::string path = InstallFixture(dir_, "v0200.db");
  {
    // A message table without one of the columns the copy of step 1.0300 reads.
    RawDb db(path);
    // The upgrade of this file starts with step 1.0300, which copies conversations, groups,
    // messages and users in that order; the message copy is the one that fails.
    ASSERT_TRUE(db.Exec("ALTER TABLE ZCT_MESSAGE DROP COLUMN extra_content"));
  }
  {
    CDatabase probe;
    ASSERT_TRUE(probe.Open(path));
    EXPECT_FALSE(probe.Upgrade(sf::kCurrentVersion));
  }
  {
    RawDb db(path);
    // The version row is written only after all copies succeed, so the next attempt starts at the
    // same step.
    EXPECT_EQ(db.Value("SELECT database_version FROM ZCT_VERSION"), "1.0200");
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM ZCT_MESSAGE_back"), "4");
    // This copy had already succeeded, yet its back table remains: nothing is dropped until the
    // whole step has copied.
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM ZCT_CONVERSATION_back"), "1");
    // The repair goes to the back table because the resumed step drops the half-made ZCT_MESSAGE
    // and copies from the back one again.
    ASSERT_TRUE(db.Exec("ALTER TABLE ZCT_MESSAGE_back ADD COLUMN extra_content VARCHAR(1024)"));
  }
  CDatabase probe;
  ASSERT_TRUE(probe.Open(path));
  EXPECT_TRUE(probe.Upgrade(sf::kCurrentVersion));
  RawDb db(path);
  ExpectCurrentSchema(db);
  // Only ids are compared: the dropped column took message 2's extra content with it, so
  // ExpectFixtureRows could not hold.
  EXPECT_EQ(db.Rows("SELECT id FROM ZCT_MESSAGE ORDER BY id"), (Rows{{"1"}, {"2"}, {"3"}, {"4"}}));
  // Without dropping the half-made table first, the second copy would meet the row left by the
  // first.
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM ZCT_CONVERSATION"), "1");
}

TEST_F(StoreUpgradeFileTest, VersionRowsAreNeverCarried) {
  const std::string path = InstallFixture(dir_, "v1000.db");
  {
    RawDb db(path);
    // No step starts from "0.9000", so the upgrade would stop with false if this row were the one
    // read.
    ASSERT_TRUE(db.Exec("INSERT INTO ZCT_VERSION VALUES('0.9000','100',1)"));
  }
  // Two rows: the first one read decides, and the step writes exactly one.
  CDatabase probe;
  ASSERT_TRUE(probe.Open(path));
  EXPECT_TRUE(probe.Upgrade(sf::kCurrentVersion));
  RawDb db(path);
  EXPECT_EQ(db.Rows("SELECT database_version,sdk_version FROM ZCT_VERSION"), (Rows{{"1.2000", "2700"}}));
}

TEST_F(StoreUpgradeFileTest, NewerFileIsLeftToTheStore) {
  const std::string path = InstallFixture(dir_, "v3000.db");
  CDatabase probe;
  ASSERT_TRUE(probe.Open(path));
  // "1.3000" is neither the target nor the start of a step, so the loop breaks before anything is
  // written.
  EXPECT_FALSE(probe.Upgrade(sf::kCurrentVersion));
  RawDb db(path);
  EXPECT_EQ(db.Value("SELECT database_version FROM ZCT_VERSION"), "1.3000");
}

TEST_F(StoreUpgradeFileTest, UpgradeAllAndSessionLookUpWalkTheUserFolders) {
  const std::string appDir = dir_.path();
  // No app-key folder yet.
  CDatabase::UpgradeAll(appDir + "/missing");
  EXPECT_EQ(CDatabase::FindUserBySession(appDir + "/missing", "0123456789abcdef0123456789abcdef"), "");

  // Installed before alice so that the sorted order, not the order of creation, decides the
  // answers below.
  InstallFixture(dir_, "v1000.db", "bob");
  InstallFixture(dir_, "v1000.db", "alice");
  InstallFixture(dir_, "v0100.db", "carol");
  dir_.UserDirectory("empty");  // a folder without a store file is passed over
  EXPECT_EQ(CDatabase::UserDirectories(appDir), (std::vector<std::string>{"alice", "bob", "carol"}));

  // Both bob and alice recorded the session; the first folder by name answers. Values are bound, so
  // a quote in a session id is just a character that matches nothing.
  EXPECT_EQ(CDatabase::FindUserBySession(appDir, "0123456789abcdef0123456789abcdef"), "alice");
  EXPECT_EQ(CDatabase::FindUserBySession(appDir, "x' OR '1'='1"), "");

  CDatabase::UpgradeAll(appDir);
  for (const char* user : {"alice", "bob", "carol"}) {
    RawDb db(appDir + "/" + user + "/storage");
    EXPECT_EQ(db.Value("SELECT database_version FROM ZCT_VERSION"), "1.2000") << user;
  }
  // Step 1.1000 empties the sessions of files below it.
  EXPECT_EQ(CDatabase::FindUserBySession(appDir, "0123456789abcdef0123456789abcdef"), "alice");
  // Carol's file starts at 1.0100 and so passes through the emptying step; the other two start at
  // 1.1000 and only take the step after it, which copies sessions.
  RawDb carol(appDir + "/carol/storage");
  EXPECT_EQ(carol.Value("SELECT COUNT(*) FROM ZCT_SESSION"), "0");
}

// ---------------------------------------------------------------------------------------------------
// Opening the store

class StoreOpenTest : public ::testing::Test {
 protected:
  tavi::ScopedManualClock clock_;
  TempDir dir_;
  // Declared last, so it is destroyed before dir_ removes the folder.
  CStorage storage_;
};

TEST_F(StoreOpenTest, FirstOpenCreatesEveryTableInItsCurrentForm) {
  ASSERT_TRUE(storage_.Open(dir_.UserDirectory("me"), "me"));
  EXPECT_TRUE(storage_.IsOpen());
  EXPECT_EQ(storage_.Path(), dir_.path() + "/me/storage");
  RawDb db(storage_.Path());
  ExpectCurrentSchema(db);
  EXPECT_EQ(db.Value("SELECT create_time FROM ZCT_VERSION"), std::to_string(kClockStartMs));
  // Checked here and not in ExpectCurrentSchema, which also serves files that only CDatabase has
  // touched.
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM sqlite_master WHERE name='zct_uid'"), "1");
}

TEST_F(StoreOpenTest, OpenFailsForAFolderThatDoesNotExist) {
  // The path is built by hand because UserDirectory would create the folder. SQLite can create a
  // missing file but not its missing folder.
  EXPECT_FALSE(storage_.Open(dir_.path() + "/nobody/", "nobody"));
  EXPECT_FALSE(storage_.IsOpen());
  EXPECT_EQ(storage_.InsertMessage({}).code(), StoreCode::kNotOpen);
}

TEST_F(StoreOpenTest, SecondOpenForTheSameUserChangesNothing) {
  const std::string directory = dir_.UserDirectory("me");
  ASSERT_TRUE(storage_.Open(directory, "me"));
  StoredMessage message;
  message.targetId = "u1";
  message.sentStatus = 10;
  const int64_t id = storage_.InsertMessage(message).valueOr(-1);
  ASSERT_GT(id, 0);
  // A real reopening would turn status 10 into 20, as the end of this test shows, so an unchanged
  // 10 proves the open store was left alone.
  ASSERT_TRUE(storage_.Open(directory, "me"));
  MessageRecord record;
  ASSERT_TRUE(storage_.GetMessage(id, record));
  EXPECT_EQ(record.sentStatus, 10);

  // Another user's open closes this file and repairs the new one; back to the first, sending is failed.
  ASSERT_TRUE(storage_.Open(dir_.UserDirectory("other"), "other"));
  EXPECT_EQ(storage_.UserId(), "other");
  ASSERT_TRUE(storage_.Open(directory, "me"));
  ASSERT_TRUE(storage_.GetMessage(id, record));
  EXPECT_EQ(record.sentStatus, 20);
}

TEST_F(StoreOpenTest, NewerFileIsMarkedCurrentAndOtherwiseUntouched) {
  InstallFixture(dir_, "v3000.db");
  // Moves the clock so that a create_time of 1700000060000 can only come from a version row
  // written by this open.
  clock_.clock().advance(60.0);
  ASSERT_TRUE(storage_.Open(dir_.UserDirectory("me"), "me"));
  RawDb db(storage_.Path());
  EXPECT_EQ(db.Rows("SELECT database_version,sdk_version,create_time FROM ZCT_VERSION"),
            (Rows{{"1.2000", "2700", std::to_string(kClockStartMs + 60'000)}}));
  EXPECT_EQ(db.Value("SELECT sql FROM sqlite_master WHERE name='ZCT_USER'"), WithoutSemicolon(sf::kCreateUserCurrent));
  ExpectFixtureRows(db);
}

TEST_F(StoreOpenTest, TablesWithoutAVersionRowAreUpgradedNotRecreated) {
  // The conversation table has last_time but the message table lacks extra_column1, so
  // LayoutVersion reads the file as 1.0200 and the upgrade goes on from there.
  InstallFixture(dir_, "v0200_no_version_row.db");
  ASSERT_TRUE(storage_.Open(dir_.UserDirectory("me"), "me"));
  RawDb db(storage_.Path());
  ExpectCurrentSchema(db);
  ExpectFixtureRows(db);
  // Of the four fixture messages only the first counts: the second is read, the third was sent by
  // the user and the fourth is in a chat room.
  EXPECT_EQ(storage_.CountTotalUnread().valueOr(-1), 1);
}

TEST_F(StoreOpenTest, OpenRemovesTheRetiredGroupConversation) {
  const std::string directory = dir_.UserDirectory("me");
  ASSERT_TRUE(storage_.Open(directory, "me"));
  StoredMessage message;
  message.targetId = sf::kRetiredGroupId;
  message.conversationType = 3;
  message.senderId = "someone";
  ASSERT_GT(storage_.InsertMessage(message).valueOr(-1), 0);
  EXPECT_EQ(storage_.CountTotalUnread().valueOr(-1), 1);
  // Needed for the clean-up to run: opening again for the same user while the store is open
  // changes nothing.
  storage_.Close();
  EXPECT_FALSE(storage_.IsOpen());

  ASSERT_TRUE(storage_.Open(directory, "me"));
  std::vector<ConversationRecord> list;
  EXPECT_FALSE(storage_.GetConversationList({1, 2, 3}, list));
  EXPECT_EQ(storage_.CountTotalUnread().valueOr(-1), 0);
  // Only the conversation is removed; its message stays in the table but no longer adds to the
  // unread total.
  EXPECT_EQ(storage_.CountMessages(sf::kRetiredGroupId, 3, false).valueOr(-1), 1);
}

TEST_F(StoreOpenTest, RecordSessionKeepsOneRowForTheUser) {
  ASSERT_TRUE(storage_.Open(dir_.UserDirectory("me"), "me"));
  EXPECT_TRUE(storage_.RecordSession("aaaa"));
  // The extra second shows that the surviving row carries the second session's time as well as its
  // id.
  clock_.clock().advance(1.0);
  EXPECT_TRUE(storage_.RecordSession("bbbb"));
  RawDb db(storage_.Path());
  EXPECT_EQ(db.Rows("SELECT target_id,category_id,session_id,session_time FROM ZCT_SESSION"),
            (Rows{{"me", "1", "bbbb", std::to_string(kClockStartMs + 1000)}}));
  storage_.Close();
  EXPECT_EQ(CDatabase::FindUserBySession(dir_.path(), "bbbb"), "me");
}

}  // namespace store_upgrade_test
}  // namespace ZephCloud
