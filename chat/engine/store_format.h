// The chat store's file format: the file name, the schema versions and the creation texts of every
// table in each of the forms the versions used. Files written by older engines on a device are read
// through these texts, so each one stays byte for byte as those engines wrote it.
#pragma once

namespace ZephCloud::store_format {

// One file per user: <database base>/<app key>/<user id>/storage.
inline constexpr char kFileName[] = "storage";

// Schema versions, oldest first. A file without any version row predates kVersion0100.
inline constexpr char kVersion0100[] = "1.0100";  // first versioned schema
inline constexpr char kVersion0200[] = "1.0200";  // conversations gain last_time, top_time
inline constexpr char kVersion0300[] = "1.0300";  // conversation, message, group and user extra columns
inline constexpr char kVersion1000[] = "1.1000";  // sessions emptied
inline constexpr char kVersion2000[] = "1.2000";  // current: every table in its current form, zct_mi
// Written by a newer engine; this engine reads it as its own current version and marks it so.
inline constexpr char kVersion3000[] = "1.3000";
inline constexpr char kCurrentVersion[] = "1.2000";

// The engine build recorded beside the version. A "1.2000" file from build kOldBuild keyed its users
// by id alone and has its user table rebuilt.
inline constexpr char kBuild[] = "2700";
inline constexpr char kOldBuild[] = "2000";

// A group conversation that an older server created for every user; removed at every open.
inline constexpr char kRetiredGroupId[] = "2764D3FE-5E9F-43D1-A81E-8751EF3F352C";

// Table names, in the order the creation sets and the copies walk them.
inline constexpr char kConversationTable[] = "ZCT_CONVERSATION";
inline constexpr char kGroupTable[] = "ZCT_GROUP";
inline constexpr char kMemberTable[] = "ZCT_MEMBER";
inline constexpr char kMessageTable[] = "ZCT_MESSAGE";
inline constexpr char kSessionTable[] = "ZCT_SESSION";
inline constexpr char kSyncTable[] = "ZCT_SYNC";
inline constexpr char kUserTable[] = "ZCT_USER";
inline constexpr char kVersionTable[] = "ZCT_VERSION";
inline constexpr char kBackSuffix[] = "_back";

// Creation texts. "First" and "second" are the forms of the older versions; "current" is the form of
// kCurrentVersion.
inline constexpr char kCreateConversationFirst[] =
    "CREATE TABLE ZCT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,"
    "conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,"
    "PRIMARY KEY (target_id, category_id));";
inline constexpr char kCreateConversationSecond[] =
    "CREATE TABLE ZCT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,"
    "conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,last_time INTEGER,"
    "top_time INTEGER,PRIMARY KEY (target_id, category_id));";
inline constexpr char kCreateConversationCurrent[] =
    "CREATE TABLE ZCT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,"
    "conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,last_time INTEGER,"
    "top_time INTEGER,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,"
    "extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT,"
    "PRIMARY KEY (target_id, category_id));";
inline constexpr char kCreateMessageFirst[] =
    "CREATE TABLE ZCT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT NULL,"
    "category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT 0,receive_time INTEGER,"
    "send_time INTEGER,clazz_name VARCHAR (64),content TEXT,send_status SMALLINT DEFAULT 0,"
    "sender_id VARCHAR (64),extra_content VARCHAR(1024));";
inline constexpr char kCreateMessageCurrent[] =
    "CREATE TABLE ZCT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT NULL,"
    "category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT 0,receive_time INTEGER,"
    "send_time INTEGER,clazz_name VARCHAR (64),content TEXT,send_status SMALLINT DEFAULT 0,"
    "sender_id VARCHAR (64),extra_content VARCHAR(1024),extra_column1 INTEGER DEFAULT 0,"
    "extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,"
    "extra_column6 TEXT);";
inline constexpr char kCreateSession[] =
    "CREATE TABLE ZCT_SESSION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,"
    "session_id VARCHAR (255),session_time TIMESTAMP,PRIMARY KEY (target_id,category_id));";
inline constexpr char kCreateGroupFirst[] =
    "CREATE TABLE ZCT_GROUP(group_id VARCHAR (64) PRIMARY KEY NOT NULL,category_id SMALLINT DEFAULT 2,"
    "group_name VARCHAR (64),member_count INTEGER DEFAULT 1,admin_id VARCHAR (64),member_ids TEXT,"
    "create_time INTEGER);";
inline constexpr char kCreateGroupCurrent[] =
    "CREATE TABLE ZCT_GROUP(group_id VARCHAR (64) PRIMARY KEY NOT NULL,category_id SMALLINT DEFAULT 2,"
    "group_name VARCHAR (64),member_count INTEGER DEFAULT 1,admin_id VARCHAR (64),member_ids TEXT,"
    "member_names TEXT,portrait_urls TEXT,remark_names TEXT,invite_status INTEGER DEFAULT 1,"
    "block_push INTEGER DEFAULT 0,group_settings TEXT,create_time INTEGER,extra_column1 INTEGER DEFAULT 0,"
    "extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,"
    "extra_column6 TEXT);";
inline constexpr char kCreateMember[] =
    "CREATE TABLE ZCT_MEMBER(user_id VARCHAR (64) NOT NULL,group_id VARCHAR (64) NOT NULL,"
    "PRIMARY KEY (user_id, group_id));";
inline constexpr char kCreateSync[] =
    "CREATE TABLE ZCT_SYNC(user_id VARCHAR(64) NOT NULL,sync_time INTEGER,PRIMARY KEY (user_id));";
inline constexpr char kCreateUserFirst[] =
    "CREATE TABLE ZCT_USER (user_id VARCHAR (64) PRIMARY KEY NOT NULL,user_name VARCHAR (64),"
    "category_id SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time INTEGER);";
inline constexpr char kCreateUserSecond[] =
    "CREATE TABLE ZCT_USER (user_id VARCHAR (64) PRIMARY KEY NOT NULL,user_name VARCHAR (64),"
    "category_id SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time INTEGER,"
    "block_push INTEGER DEFAULT 0,user_settings TEXT,extra_column1 INTEGER DEFAULT 0,"
    "extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,"
    "extra_column6 TEXT);";
inline constexpr char kCreateUserCurrent[] =
    "CREATE TABLE ZCT_USER (user_id VARCHAR (64) NOT NULL,user_name VARCHAR (64),category_id SMALLINT,"
    "portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time INTEGER,block_push INTEGER DEFAULT 0,"
    "user_settings TEXT,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,"
    "extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT,"
    "PRIMARY KEY(user_id,category_id));";
inline constexpr char kCreateVersion[] =
    "CREATE TABLE ZCT_VERSION (database_version VARCHAR (64) PRIMARY KEY NOT NULL,"
    "sdk_version VARCHAR(32) NOT NULL,create_time INTEGER)";
inline constexpr char kCreateMessageIndex[] =
    "CREATE INDEX zct_mi ON ZCT_MESSAGE (target_id, category_id, send_time)";

// A new file's tables and index, in the order they are created.
inline constexpr const char* kCurrentCreationTexts[] = {
    kCreateConversationCurrent, kCreateGroupCurrent, kCreateMember,      kCreateMessageCurrent, kCreateMessageIndex,
    kCreateSession,             kCreateSync,         kCreateUserCurrent, kCreateVersion};

// Ensured at every open: the per-conversation index by sent time and the look-up by message UID.
inline constexpr char kEnsureMessageIndex[] =
    "CREATE INDEX IF NOT EXISTS zct_mi ON ZCT_MESSAGE (target_id, category_id, send_time)";
inline constexpr char kEnsureUidIndex[] = "CREATE INDEX IF NOT EXISTS zct_uid ON ZCT_MESSAGE (extra_column5)";

}  // namespace ZephCloud::store_format
