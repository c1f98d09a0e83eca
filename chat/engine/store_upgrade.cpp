#include "chat/engine/store_upgrade.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/store_format.h"
#include "chat/engine/store_statement.h"

namespace ZephCloud {

namespace sf = store_format;
using store_detail::Statement;

namespace {

// One table of a step's creation set. The message index is held back until the back tables are gone:
// an index keeps the table it was made on, and the old one moved with the table to its back name.
struct Creation {
  const char* table;  // nullptr for the message index
  const char* text;
};

// Creation sets by step, in the order conversation, group, member, message, message index, session,
// sync, user, version.
std::vector<Creation> CreationSet(const std::string& version) {
  if (version == sf::kVersion0100) {
    return {{sf::kConversationTable, sf::kCreateConversationFirst}, {sf::kGroupTable, sf::kCreateGroupFirst},
            {sf::kMemberTable, sf::kCreateMember},                   {sf::kMessageTable, sf::kCreateMessageFirst},
            {sf::kSessionTable, sf::kCreateSession},                 {sf::kSyncTable, sf::kCreateSync},
            {sf::kUserTable, sf::kCreateUserFirst},                  {sf::kVersionTable, sf::kCreateVersion}};
  }
  if (version == sf::kVersion0200) return {{sf::kConversationTable, sf::kCreateConversationSecond}};
  if (version == sf::kVersion0300) {
    return {{sf::kConversationTable, sf::kCreateConversationCurrent},
            {sf::kGroupTable, sf::kCreateGroupCurrent},
            {sf::kMessageTable, sf::kCreateMessageCurrent},
            {sf::kUserTable, sf::kCreateUserSecond}};
  }
  if (version == sf::kVersion2000) {
    return {{sf::kConversationTable, sf::kCreateConversationCurrent},
            {sf::kGroupTable, sf::kCreateGroupCurrent},
            {sf::kMemberTable, sf::kCreateMember},
            {sf::kMessageTable, sf::kCreateMessageCurrent},
            {nullptr, sf::kCreateMessageIndex},
            {sf::kSessionTable, sf::kCreateSession},
            {sf::kSyncTable, sf::kCreateSync},
            {sf::kUserTable, sf::kCreateUserCurrent},
            {sf::kVersionTable, sf::kCreateVersion}};
  }
  return {};
}

// Files from before versioning named the sender column sender_user_id and had no session type.
constexpr const char* kCopiesBeforeVersioning[] = {
    "INSERT INTO ZCT_CONVERSATION(target_id,category_id,conversation_title,draft_message,is_top) "
    "SELECT target_id,category_id,conversation_title,draft_message,is_top FROM ZCT_CONVERSATION_back",
    "INSERT INTO ZCT_GROUP(group_id,category_id,group_name,member_count,admin_id,member_ids,create_time) "
    "SELECT group_id,category_id,group_name,member_count,admin_id,member_ids,create_time FROM ZCT_GROUP_back",
    "INSERT INTO ZCT_MEMBER(user_id,group_id) SELECT user_id,group_id FROM ZCT_MEMBER_back",
    "INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,"
    "clazz_name,content,send_status,sender_id,extra_content) SELECT id,target_id,category_id,message_direction,"
    "read_status,receive_time,send_time,clazz_name,content,send_status,sender_user_id,extra_content "
    "FROM ZCT_MESSAGE_back",
    "INSERT INTO ZCT_SESSION(target_id,category_id,session_id,session_time) "
    "SELECT target_id,1 AS category_id,session_id,session_time FROM ZCT_SESSION_back",
    "INSERT INTO ZCT_SYNC(user_id,sync_time) SELECT user_id,sync_time FROM ZCT_SYNC_back",
    "INSERT INTO ZCT_USER(user_id,user_name,category_id,portrait_url,remark_name,update_time) "
    "SELECT user_id,user_name,category_id,portrait_url,remark_name,update_time FROM ZCT_USER_back",
};

constexpr char kCopyGroupFirstColumns[] =
    "INSERT INTO ZCT_GROUP(group_id,category_id,group_name,member_count,admin_id,member_ids,create_time) "
    "SELECT group_id,category_id,group_name,member_count,admin_id,member_ids,create_time FROM ZCT_GROUP_back";
constexpr char kCopyUserFirstColumns[] =
    "INSERT INTO ZCT_USER(user_id,user_name,category_id,portrait_url,remark_name,update_time) "
    "SELECT user_id,user_name,category_id,portrait_url,remark_name,update_time FROM ZCT_USER_back";
// The unread flag column arrives with this copy. A message already read, sent by this user or posted
// in a chat room must not come back as unread after the upgrade.
constexpr char kCopyMessageWithUnreadFlag[] =
    "INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,"
    "clazz_name,content,send_status,sender_id,extra_content,extra_column1) SELECT id,target_id,category_id,"
    "message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,sender_id,extra_content,"
    "CASE WHEN message_direction=0 OR read_status<>0 OR category_id=4 THEN 1 ELSE 0 END FROM ZCT_MESSAGE_back";

std::string BackName(const std::string& table) { return table + sf::kBackSuffix; }

// Table names only ever come from this file's own constants or from sqlite_master of the file.
std::string Quoted(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The first versioned steps stamped every conversation with the upgrade time; one that already has
// its times keeps them.
bool CopyConversations(sqlite3* db, const std::vector<std::string>& backColumns) {
  std::string target = "target_id,category_id,conversation_title,draft_message,is_top,last_time";
  std::string source = "target_id,category_id,conversation_title,draft_message,is_top,";
  const bool hasLastTime = Contains(backColumns, "last_time");
  source += hasLastTime ? "last_time" : "?";
  if (Contains(backColumns, "top_time")) {
    target += ",top_time";
    source += ",top_time";
  }
  Statement copy(db, "INSERT INTO ZCT_CONVERSATION(" + target + ") SELECT " + source + " FROM ZCT_CONVERSATION_back");
  if (!hasLastTime) copy.Bind(1, NowSeconds() * 1000);
  if (copy.Run()) return true;
  LogError("exec:%s", sqlite3_errmsg(db));
  return false;
}

}  // namespace

CDatabase::~CDatabase() { Close(); }

bool CDatabase::Open(const std::string& path) {
  Close();
  path_ = path;
  store_detail::ConfigureSqliteOnce();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    LogError("open db:%s,%s", path.c_str(), db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return false;
  }
  db_ = db;
  return true;
}

void CDatabase::Close() {
  if (db_ == nullptr) return;
  if (sqlite3_close(db_) != SQLITE_OK) {
    LogError("close db:%s", sqlite3_errmsg(db_));
    sqlite3_close_v2(db_);
  }
  db_ = nullptr;
}

bool CDatabase::Run(const std::string& text) {
  if (db_ == nullptr) return false;
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    LogError("exec:%s", message != nullptr ? message : "");
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool CDatabase::TableExists(const std::string& table) {
  Statement query(db_, "SELECT name FROM sqlite_master WHERE type='table' AND name=?");
  query.BindText(1, table);
  return query.Next();
}

std::vector<std::string> CDatabase::Columns(const std::string& table) {
  std::vector<std::string> columns;
  Statement query(db_, "SELECT name FROM pragma_table_info(?)");
  query.BindText(1, table);
  while (query.Next()) columns.push_back(query.Text(0));
  return columns;
}

void CDatabase::ReadVersion(const char* table, std::string& version, std::string& build) {
  version.clear();
  build.clear();
  if (!TableExists(table)) return;
  Statement query(db_, std::string("SELECT database_version,sdk_version FROM ") + table);
  if (query.Next()) {
    version = query.Text(0);
    build = query.Text(1);
  }
}

bool CDatabase::HasBackTables() {
  Statement query(db_, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'ZCT_%_back'");
  if (!query.ok()) {
    LogError("backup:%s", db_ != nullptr ? sqlite3_errmsg(db_) : "");
    return false;
  }
  return query.Next();
}

bool CDatabase::DropBackTables() {
  std::vector<std::string> names;
  {
    Statement query(db_, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'ZCT_%_back'");
    while (query.Next()) names.push_back(query.Text(0));
  }
  bool ok = true;
  for (const std::string& name : names) ok = Run("DROP TABLE " + Quoted(name)) && ok;
  return ok;
}

// Rows of <table>_back into <table>, every column the two share.
bool CDatabase::CopySharedColumns(const std::string& table) {
  const std::vector<std::string> back = Columns(BackName(table));
  std::string columns;
  for (const std::string& column : Columns(table)) {
    if (!Contains(back, column)) continue;
    columns += (columns.empty() ? "" : ",") + column;
  }
  if (columns.empty()) return true;
  return Run("INSERT INTO " + table + "(" + columns + ") SELECT " + columns + " FROM " + BackName(table));
}

bool CDatabase::UpgradeStep(const std::string& version) {
  const std::vector<Creation> set = CreationSet(version);
  const bool firstVersion = version == sf::kVersion0100;
  const char* heldIndex = nullptr;
  for (const Creation& creation : set) {
    if (creation.table == nullptr) {
      heldIndex = creation.text;
      continue;
    }
    const std::string table = creation.table;
    const bool hadBack = TableExists(BackName(table));
    if (!(firstVersion && table == sf::kVersionTable)) {
      if (!hadBack) {
        if (!Run("ALTER TABLE " + table + " RENAME TO " + BackName(table))) return false;
      } else if (TableExists(table)) {
        // An earlier run stopped after this rename: its half-made table goes, the back table stays.
        // A table that stays is caught by the creation below failing.
        (void)Run("DROP TABLE " + table);
      }
    }
    if (!Run(creation.text) && !hadBack && table != sf::kVersionTable) return false;
  }

  // A copy that fails stops the step before anything is dropped, so the rows stay in the back tables
  // for the next attempt.
  bool copied = true;
  if (firstVersion) {
    for (const char* text : kCopiesBeforeVersioning) {
      if (!(copied = Run(text))) break;
    }
  } else if (version == sf::kVersion0200) {
    copied = CopyConversations(db_, Columns("ZCT_CONVERSATION_back"));
  } else if (version == sf::kVersion0300) {
    copied = CopyConversations(db_, Columns("ZCT_CONVERSATION_back")) && Run(kCopyGroupFirstColumns) &&
             Run(kCopyMessageWithUnreadFlag) && Run(kCopyUserFirstColumns);
  } else if (version == sf::kVersion1000) {
    copied = Run("DELETE FROM ZCT_SESSION");
  } else if (version == sf::kVersion2000) {
    // The current forms keep every column of the older ones under the same name; the version table
    // is written afresh below and never carried.
    for (const Creation& creation : set) {
      if (creation.table == nullptr || std::strcmp(creation.table, sf::kVersionTable) == 0) continue;
      if (!TableExists(BackName(creation.table))) continue;
      if (!(copied = CopySharedColumns(creation.table))) break;
    }
  } else {
    return false;
  }
  if (!copied || !store_detail::WriteVersionRow(db_, version.c_str())) return false;

  // The step is done once its version row is written: back tables left over are dropped at the next
  // upgrade (Upgrade sees them), and a missing index only slows look-ups. Run logs each failure.
  (void)DropBackTables();
  if (heldIndex != nullptr) (void)Run(heldIndex);
  return true;
}

bool CDatabase::RebuildUserTable(const std::string& target) {
  const std::string back = BackName(sf::kUserTable);
  if (TableExists(back)) {
    // Resuming a rebuild that stopped after its rename.
    if (TableExists(sf::kUserTable) && !Run(std::string("DROP TABLE ") + sf::kUserTable)) return false;
  } else if (!Run(std::string("ALTER TABLE ") + sf::kUserTable + " RENAME TO " + back)) {
    return false;
  }
  if (!Run(sf::kCreateUserCurrent)) return false;
  // Notification blocks and account settings are user data: every column survives the new key.
  if (!CopySharedColumns(sf::kUserTable)) return false;
  if (!Run("DROP TABLE " + back)) return false;
  return store_detail::WriteVersionRow(db_, target.c_str());
}

// The version a file's tables were made for, read from their columns: for a file whose version row
// went missing while its tables stayed.
std::string CDatabase::LayoutVersion() {
  const std::vector<std::string> conversation = Columns(sf::kConversationTable);
  if (!conversation.empty() && !Contains(conversation, "last_time")) return sf::kVersion0100;
  const std::vector<std::string> message = Columns(sf::kMessageTable);
  if (!message.empty() && !Contains(message, "extra_column1")) return sf::kVersion0200;
  if (TableExists(sf::kUserTable)) {
    Statement keys(db_, "SELECT COUNT(*) FROM pragma_table_info(?) WHERE pk>0");
    keys.BindText(1, sf::kUserTable);
    if (keys.Next() && keys.Int(0) < 2) return sf::kVersion0300;
  }
  return sf::kCurrentVersion;
}

// A file in the current layout with tables missing (its creation was cut short) gets them.
void CDatabase::CreateMissingCurrentTables() {
  for (const Creation& creation : CreationSet(sf::kCurrentVersion)) {
    if (creation.table != nullptr && TableExists(creation.table)) continue;
    // Best effort, each failure logged by Run: a table still missing fails the statements that use it.
    if (creation.table == nullptr) {
      (void)Run(sf::kEnsureMessageIndex);
      continue;
    }
    (void)Run(creation.text);
  }
}

bool CDatabase::Upgrade(const std::string& target) {
  if (db_ == nullptr) return false;
  std::string version, build;
  ReadVersion(sf::kVersionTable, version, build);

  if (version == sf::kCurrentVersion && build == sf::kOldBuild) return RebuildUserTable(target);
  if (version == target) return HasBackTables() ? UpgradeStep(sf::kVersion2000) : true;

  if (version.empty() && TableExists(BackName(sf::kVersionTable))) {
    ReadVersion((std::string(sf::kVersionTable) + sf::kBackSuffix).c_str(), version, build);
  }
  if (version.empty()) {
    Statement tables(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name LIKE 'ZCT_%'");
    if (!tables.Next()) return false;  // nothing stored yet: the store's open creates the tables
    const bool beforeVersioning = !TableExists(sf::kVersionTable) || HasBackTables() ||
                                  Contains(Columns(sf::kMessageTable), "sender_user_id");
    if (beforeVersioning) {
      if (!UpgradeStep(sf::kVersion0100)) return false;
    } else {
      // The row went missing while the tables stayed: carry on from the layout they have.
      const std::string layout = LayoutVersion();
      if (layout == sf::kCurrentVersion) CreateMissingCurrentTables();
      if (!store_detail::WriteVersionRow(db_, layout.c_str())) return false;
    }
    ReadVersion(sf::kVersionTable, version, build);
  }

  while (version != target) {
    const char* next = nullptr;
    if (version == sf::kVersion0100) next = sf::kVersion0200;
    if (version == sf::kVersion0200) next = sf::kVersion0300;
    if (version == sf::kVersion0300) next = sf::kVersion1000;
    if (version == sf::kVersion1000) next = sf::kVersion2000;
    if (next == nullptr) break;
    if (!UpgradeStep(next)) return false;
    ReadVersion(sf::kVersionTable, version, build);
    if (version.empty()) return false;
  }
  return version == target;
}

bool CDatabase::HasSession(const std::string& sessionId) {
  Statement query(db_, "SELECT 1 FROM ZCT_SESSION WHERE session_id=?");
  query.BindText(1, sessionId);
  return query.Next();
}

std::vector<std::string> CDatabase::UserDirectories(const std::string& appKeyDirectory) {
  std::vector<std::string> names;
  DIR* directory = opendir(appKeyDirectory.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type != DT_DIR) {
      struct stat info {};
      if (entry->d_type != DT_UNKNOWN || stat((appKeyDirectory + "/" + name).c_str(), &info) != 0 ||
          !S_ISDIR(info.st_mode)) {
        continue;
      }
    }
    const std::string file = appKeyDirectory + "/" + name + "/" + sf::kFileName;
    if (access(file.c_str(), F_OK) == 0) names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

void CDatabase::UpgradeAll(const std::string& appKeyDirectory) {
  for (const std::string& user : UserDirectories(appKeyDirectory)) {
    CDatabase probe;
    if (!probe.Open(appKeyDirectory + "/" + user + "/" + sf::kFileName)) continue;
    if (!probe.Upgrade(sf::kCurrentVersion)) LogError("store upgrade of user %s failed", user.c_str());
  }
}

std::string CDatabase::FindUserBySession(const std::string& appKeyDirectory, const std::string& sessionId) {
  for (const std::string& user : UserDirectories(appKeyDirectory)) {
    CDatabase probe;
    if (!probe.Open(appKeyDirectory + "/" + user + "/" + sf::kFileName)) continue;
    if (probe.HasSession(sessionId)) return user;
  }
  return {};
}

}  // namespace ZephCloud
