#!/bin/sh
# Builds the chat store fixture files in chat/engine/testdata/store/ with the sqlite3 shell: one file
# per schema version an older engine may have left on a device, plus files caught half-way through an
# upgrade. Each file holds the same small set of rows in the layout of its version, so the upgrade
# tests can tell which rows and columns survive. Run from anywhere; the files are committed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../testdata/store"
mkdir -p "$out"

# Creation texts by form.
conv1="CREATE TABLE ZCT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,PRIMARY KEY (target_id, category_id));"
conv2="CREATE TABLE ZCT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,last_time INTEGER,top_time INTEGER,PRIMARY KEY (target_id, category_id));"
conv3="CREATE TABLE ZCT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,last_time INTEGER,top_time INTEGER,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT,PRIMARY KEY (target_id, category_id));"
msg1="CREATE TABLE ZCT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT NULL,category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT 0,receive_time INTEGER,send_time INTEGER,clazz_name VARCHAR (64),content TEXT,send_status SMALLINT DEFAULT 0,sender_id VARCHAR (64),extra_content VARCHAR(1024));"
msg3="CREATE TABLE ZCT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT NULL,category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT 0,receive_time INTEGER,send_time INTEGER,clazz_name VARCHAR (64),content TEXT,send_status SMALLINT DEFAULT 0,sender_id VARCHAR (64),extra_content VARCHAR(1024),extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT);"
session="CREATE TABLE ZCT_SESSION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT NULL,session_id VARCHAR (255),session_time TIMESTAMP,PRIMARY KEY (target_id,category_id));"
group1="CREATE TABLE ZCT_GROUP(group_id VARCHAR (64) PRIMARY KEY NOT NULL,category_id SMALLINT DEFAULT 2,group_name VARCHAR (64),member_count INTEGER DEFAULT 1,admin_id VARCHAR (64),member_ids TEXT,create_time INTEGER);"
group3="CREATE TABLE ZCT_GROUP(group_id VARCHAR (64) PRIMARY KEY NOT NULL,category_id SMALLINT DEFAULT 2,group_name VARCHAR (64),member_count INTEGER DEFAULT 1,admin_id VARCHAR (64),member_ids TEXT,member_names TEXT,portrait_urls TEXT,remark_names TEXT,invite_status INTEGER DEFAULT 1,block_push INTEGER DEFAULT 0,group_settings TEXT,create_time INTEGER,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT);"
member="CREATE TABLE ZCT_MEMBER(user_id VARCHAR (64) NOT NULL,group_id VARCHAR (64) NOT NULL,PRIMARY KEY (user_id, group_id));"
sync="CREATE TABLE ZCT_SYNC(user_id VARCHAR(64) NOT NULL,sync_time INTEGER,PRIMARY KEY (user_id));"
user1="CREATE TABLE ZCT_USER (user_id VARCHAR (64) PRIMARY KEY NOT NULL,user_name VARCHAR (64),category_id SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time INTEGER);"
user2="CREATE TABLE ZCT_USER (user_id VARCHAR (64) PRIMARY KEY NOT NULL,user_name VARCHAR (64),category_id SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time INTEGER,block_push INTEGER DEFAULT 0,user_settings TEXT,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT);"
user3="CREATE TABLE ZCT_USER (user_id VARCHAR (64) NOT NULL,user_name VARCHAR (64),category_id SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time INTEGER,block_push INTEGER DEFAULT 0,user_settings TEXT,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT,PRIMARY KEY(user_id,category_id));"
version="CREATE TABLE ZCT_VERSION (database_version VARCHAR (64) PRIMARY KEY NOT NULL,sdk_version VARCHAR(32) NOT NULL,create_time INTEGER)"
index="CREATE INDEX zct_mi ON ZCT_MESSAGE (target_id, category_id, send_time)"

# The same rows in every layout. Messages: 1 received unread, 2 received read, 3 sent by this user
# (read status 0, as the first engines stored it), 4 an unread chat-room message.
rows_common="
INSERT INTO ZCT_GROUP(group_id,category_id,group_name,member_count,admin_id,member_ids,create_time)
  VALUES('d1',2,'Lunch',2,'me','me
u1',1500000000000);
INSERT INTO ZCT_MEMBER(user_id,group_id) VALUES('u1','d1');
INSERT INTO ZCT_SYNC(user_id,sync_time) VALUES('me',1600000000000);
"
messages_old_sender() { # $1: name of the sender column
  echo "
INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,$1,extra_content)
  VALUES(1,'u1',1,1,0,1600000001000,1600000001000,'ZC:TxtMsg','{\"content\":\"one\"}',30,'u1',NULL);
INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,$1,extra_content)
  VALUES(2,'u1',1,1,1,1600000002000,1600000002000,'ZC:TxtMsg','{\"content\":\"two\"}',30,'u1','x');
INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,$1,extra_content)
  VALUES(3,'u1',1,0,0,1600000003000,1600000003000,'ZC:TxtMsg','{\"content\":\"three\"}',30,'me',NULL);
INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,$1,extra_content)
  VALUES(4,'room',4,1,0,1600000004000,1600000004000,'ZC:TxtMsg','{\"content\":\"four\"}',30,'u2',NULL);"
}
# Messages once the unread flag and the UID exist: only message 1 counts as unread.
messages_current="
INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,sender_id,extra_content,extra_column1,extra_column5)
  VALUES(1,'u1',1,1,0,1600000001000,1600000001000,'ZC:TxtMsg','{\"content\":\"one\"}',30,'u1',NULL,0,'UID1');
INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,sender_id,extra_content,extra_column1,extra_column5)
  VALUES(2,'u1',1,1,1,1600000002000,1600000002000,'ZC:TxtMsg','{\"content\":\"two\"}',30,'u1','x',1,'UID2');
INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,sender_id,extra_content,extra_column1,extra_column5)
  VALUES(3,'u1',1,0,1,1600000003000,1600000003000,'ZC:TxtMsg','{\"content\":\"three\"}',30,'me',NULL,1,'UID3');
INSERT INTO ZCT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_time,clazz_name,content,send_status,sender_id,extra_content,extra_column1,extra_column5)
  VALUES(4,'room',4,1,1,1600000004000,1600000004000,'ZC:TxtMsg','{\"content\":\"four\"}',30,'u2',NULL,1,'UID4');"
conv_first="INSERT INTO ZCT_CONVERSATION(target_id,category_id,conversation_title,draft_message,is_top) VALUES('u1',1,'Friend','draft',1);"
conv_times="INSERT INTO ZCT_CONVERSATION(target_id,category_id,conversation_title,draft_message,is_top,last_time,top_time) VALUES('u1',1,'Friend','draft',1,1550000000000,1550000000500);"
user_first="INSERT INTO ZCT_USER(user_id,user_name,category_id,portrait_url,remark_name,update_time) VALUES('u1','Friend',1,'http://p/u1',NULL,NULL);
INSERT INTO ZCT_USER(user_id,user_name,category_id,portrait_url,remark_name,update_time) VALUES('mp1','Account',8,'http://p/mp1',NULL,1590000000000);"
user_settings="INSERT INTO ZCT_USER(user_id,user_name,category_id,portrait_url,remark_name,update_time,block_push,user_settings) VALUES('u1','Friend',1,'http://p/u1',NULL,NULL,100,NULL);
INSERT INTO ZCT_USER(user_id,user_name,category_id,portrait_url,remark_name,update_time,block_push,user_settings) VALUES('mp1','Account',8,'http://p/mp1',NULL,1590000000000,0,'{\"menu\":1}');"
session_rows="INSERT INTO ZCT_SESSION(target_id,category_id,session_id,session_time) VALUES('me',1,'0123456789abcdef0123456789abcdef',1600000000000);"
version_row() { # $1 version, $2 build
  echo "INSERT INTO ZCT_VERSION(database_version,sdk_version,create_time) VALUES('$1','$2',1500000000000);"
}

make() { # $1 file name; SQL on standard input
  rm -f "$out/$1"
  { echo "PRAGMA page_size=1024;"; cat; } | sqlite3 -bail "$out/$1"
  check=$(sqlite3 "$out/$1" "PRAGMA integrity_check;")
  [ "$check" = ok ] || { echo "$1: $check" >&2; exit 1; }
}

# Before versioning: the sender column is sender_user_id and sessions have no type.
make v0000.db <<SQL
$conv1
$group1
$member
CREATE TABLE ZCT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT NULL,category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT 0,receive_time INTEGER,send_time INTEGER,clazz_name VARCHAR (64),content TEXT,send_status SMALLINT DEFAULT 0,sender_user_id VARCHAR (64),extra_content VARCHAR(1024));
CREATE TABLE ZCT_SESSION(target_id VARCHAR (64) NOT NULL,session_id VARCHAR (255),session_time TIMESTAMP,PRIMARY KEY (target_id));
$sync
$user1
$conv_first
$rows_common
$(messages_old_sender sender_user_id)
INSERT INTO ZCT_SESSION(target_id,session_id,session_time) VALUES('me','0123456789abcdef0123456789abcdef',1600000000000);
$user_first
SQL

make v0100.db <<SQL
$conv1
$group1
$member
$msg1
$session
$sync
$user1
$version;
$conv_first
$rows_common
$(messages_old_sender sender_id)
$session_rows
$user_first
$(version_row 1.0100 1500)
SQL

make v0200.db <<SQL
$conv2
$group1
$member
$msg1
$session
$sync
$user1
$version;
$conv_times
$rows_common
$(messages_old_sender sender_id)
$session_rows
$user_first
$(version_row 1.0200 1500)
SQL

for v in 0300 1000; do
make v$v.db <<SQL
$conv3
$group3
$member
$msg3
$session
$sync
$user2
$version;
$conv_times
$rows_common
$messages_current
$session_rows
$user_settings
$(version_row 1.$v 1500)
SQL
done

# A "1.2000" file of build 2000: current tables except users, still keyed by id alone.
make v2000_build2000.db <<SQL
$conv3
$group3
$member
$msg3
$index;
$session
$sync
$user2
$version;
$conv_times
$rows_common
$messages_current
$session_rows
$user_settings
$(version_row 1.2000 2000)
SQL

# Written by a newer engine.
make v3000.db <<SQL
$conv3
$group3
$member
$msg3
$index;
$session
$sync
$user3
$version;
$conv_times
$rows_common
$messages_current
$session_rows
$user_settings
$(version_row 1.3000 2800)
SQL

# A "1.1000" file whose step to "1.2000" stopped after renaming every table: the rows wait in the
# back tables, the new conversation table exists empty, the others were never created.
make v1000_interrupted.db <<SQL
$conv3
$group3
$member
$msg3
$session
$sync
$user2
$version;
$conv_times
$rows_common
$messages_current
$session_rows
$user_settings
$(version_row 1.1000 1500)
ALTER TABLE ZCT_CONVERSATION RENAME TO ZCT_CONVERSATION_back;
ALTER TABLE ZCT_GROUP RENAME TO ZCT_GROUP_back;
ALTER TABLE ZCT_MEMBER RENAME TO ZCT_MEMBER_back;
ALTER TABLE ZCT_MESSAGE RENAME TO ZCT_MESSAGE_back;
ALTER TABLE ZCT_SESSION RENAME TO ZCT_SESSION_back;
ALTER TABLE ZCT_SYNC RENAME TO ZCT_SYNC_back;
ALTER TABLE ZCT_USER RENAME TO ZCT_USER_back;
ALTER TABLE ZCT_VERSION RENAME TO ZCT_VERSION_back;
$conv3
$version;
SQL

# A build-2000 file whose user-table rebuild stopped right after the rename.
make v2000_build2000_interrupted.db <<SQL
$conv3
$group3
$member
$msg3
$index;
$session
$sync
$user2
$version;
$conv_times
$rows_common
$messages_current
$session_rows
$user_settings
$(version_row 1.2000 2000)
ALTER TABLE ZCT_USER RENAME TO ZCT_USER_back;
SQL

# A "1.0200" file whose version row went missing (its tables stayed).
make v0200_no_version_row.db <<SQL
$conv2
$group1
$member
$msg1
$session
$sync
$user1
$version;
$conv_times
$rows_common
$(messages_old_sender sender_id)
$session_rows
$user_first
SQL

ls -l "$out"
