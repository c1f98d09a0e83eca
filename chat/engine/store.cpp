/*
 * Stores one user's messages, conversations and sessions in a SQLite file and reads them back.
 * Open must succeed in opening the file first; until then operations answer NotOpen. A write takes
 * its turn at a recursive gate, prepares a statement on the current connection, binds and runs it,
 * and has the result turned into a status by Written or Looked. A transaction keeps the gate from
 * BeginTransaction to its commit or rollback, so writers on other threads wait while its own
 * thread goes on. Reads skip the gate and rely on their own hold on the connection.
 */
#include "chat/engine/store.h"

#include <sqlite3.h>

#include <limits>

#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/store_format.h"
#include "chat/engine/store_upgrade.h"

namespace ZephCloud {

namespace sf = store_format;
using store_detail::CutAfterLastBrace;
using store_detail::Placeholders;
using store_detail::Statement;

namespace {

// Before this instant (1974-12-31) the server-corrected clock is taken to be unset.
constexpr int64_t kSaneServerTime = 157679999999;

// Empty means no version table or no row in it. The table is looked up first because a SELECT on a
// missing table would not even prepare. Open then uses HasStoreTables to tell an old file from a
// new one.
std::string ReadVersion(sqlite3* db) {
  Statement exists(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='ZCT_VERSION'");
  if (!exists.Next()) return {};
  Statement query(db, "SELECT database_version FROM ZCT_VERSION");
  return query.Next() ? query.Text(0) : std::string();
}

bool HasStoreTables(sqlite3* db) {
  Statement query(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name LIKE 'ZCT_%'");
  return query.Next();
}

// Columns 0-11 of the history text.
MessageRecord HistoryRow(const Statement& row, const std::string& targetId, int32_t type, bool withReceipt) {
  // The column numbers follow the SELECT lists of GetHistoryMessages and GetMentionedMessages; a
  // column added there shifts them here. Target and type are the search key and are not selected,
  // so the caller hands them in.
  MessageRecord record;
  record.targetId = targetId;
  record.conversationType = type;
  record.messageId = row.Int64(0);
  record.content = CutAfterLastBrace(row.Text(1));
  record.isReceived = row.Int(2) != 0;
  record.readStatus = row.Int(3);
  record.receivedTime = row.Int64(4);
  record.sentTime = row.Int64(5);
  record.objectName = row.Text(6);
  record.sentStatus = row.Int(7);
  record.senderUserId = row.Text(8);
  record.extra = row.Text(9);
  record.messageUId = row.Text(10);
  // The query for mentioned messages ends at column 10, and reading a column past the end is
  // undefined in SQLite.
  if (withReceipt) record.readReceipt = row.Text(11);
  return record;
}

// Ends in a comma: whoever uses it must append column 12 and the FROM clause.
constexpr char kMessageColumns[] =
    "SELECT target_id, category_id,content,message_direction,read_status,receive_time,send_time,clazz_name,"
    "send_status,sender_id,IFNULL(extra_content,''),IFNULL(extra_column4,''),";

// Columns 0-11 of kMessageColumns; column 12 is the UID or the id, whichever was not looked up.
void FillMessage(const Statement& row, MessageRecord& record) {
  // Leaves messageId and messageUId alone; the caller fills one from its search key and the other
  // from column 12.
  record.targetId = row.Text(0);
  record.conversationType = row.Int(1);
  record.content = CutAfterLastBrace(row.Text(2));
  record.isReceived = row.Int(3) != 0;
  record.readStatus = row.Int(4);
  record.receivedTime = row.Int64(5);
  record.sentTime = row.Int64(6);
  record.objectName = row.Text(7);
  record.sentStatus = row.Int(8);
  record.senderUserId = row.Text(9);
  record.extra = row.Text(10);
  record.readReceipt = row.Text(11);
}

}  // namespace

CStorage& CStorage::Instance() {
  // Made before the context (zc_engine_init asks for it first), so it ends after the context has
  // joined the engine's threads.
  static CStorage storage;
  return storage;
}

CStorage::CStorage() = default;

CStorage::~CStorage() { Close(); }

std::string CStorage::Path() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return path_;
}

std::string CStorage::UserId() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return userId_;
}

// Hands out a copy that shares the connection. An operation that holds it can finish even when
// Close empties db_ in the meantime, so take it once and keep it rather than using db_ directly.
store_detail::Connection CStorage::Db() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return db_;
}

StoreStatus CStorage::Open(const std::string& directory, const std::string& userId) {
  // Between transactions only: a batch would otherwise go on, outside its transaction, in the next file.
  auto turn = WriteTurn();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Close leaves userId_ as it was, so the user alone does not show that a file is open; db_ has
    // to be tested too.
    if (db_ != nullptr && userId_ == userId) return StoreStatus::Ok();
  }
  // Close takes the write turn again, which works because the gate is recursive. The Exec calls
  // further down depend on the same.
  Close();
  const std::string path = directory + sf::kFileName;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Set before the file is opened, so both stay set when opening fails. db_ is still null then,
    // and operations answer NotOpen.
    userId_ = userId;
    path_ = path;
  }
  sqlite3* raw = nullptr;
  if (!store_detail::OpenConnection(path, &raw)) return StoreStatus::Failed("cannot open " + path);

  // Every step below is tried even when one before it failed; what failed is told to the caller.
  std::string failed;
  auto note = [&failed](const std::string& step) {
    LogError("store open: %s failed", step.c_str());
    // Collects the names in one list: after two failed steps the caller reads "version row, uid
    // index".
    failed += failed.empty() ? step : ", " + step;
  };
  const std::string version = ReadVersion(raw);
  if (version.empty() && HasStoreTables(raw)) {
    // Tables without a version row are an older layout (or an interrupted upgrade), never a new file:
    // creating the current tables over them would mark the old layout current.
    sqlite3_close(raw);
    {
      CDatabase probe;
      if (probe.Open(path) && !probe.Upgrade(sf::kCurrentVersion)) note("upgrade");
    }
    if (!store_detail::OpenConnection(path, &raw)) return StoreStatus::Failed("cannot open " + path);
  }
  const store_detail::Connection db = store_detail::AdoptConnection(raw, path);
  // The statement cache moves to the new connection before db_ is published, so that nobody can
  // pair the new connection with a cache that still belongs to the old one.
  cache_.Reset(db.get());
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The steps below reach the file through Db(), so it has to be published here. Reads on other
    // threads can start from now on, while writers wait until Open gives up the gate.
    db_ = db;
  }
  // version still holds what was read before an upgrade. An upgraded file has an empty version but
  // does have tables, so it takes neither branch and gets no version row here.
  if (version.empty() && !HasStoreTables(db.get())) {
    // A text that fails (a table that is there already) does not stop the open.
    for (const char* text : sf::kCurrentCreationTexts) {
      if (!Exec(text).ok()) note(std::string("creation text ") + text);
    }
    // Written after the tables. If the process ends before this row, the next open finds tables
    // without a version and goes through the upgrade.
    if (!store_detail::WriteVersionRow(db.get(), sf::kCurrentVersion)) note("version row");
  } else if (version == sf::kVersion3000) {
    // A file of this version needs no other change than the row. The index steps below run for
    // every file that opens.
    if (!store_detail::WriteVersionRow(db.get(), sf::kCurrentVersion)) note("version row");
  }
  if (!Exec(sf::kEnsureMessageIndex).ok()) note("message index");
  if (!Exec(sf::kEnsureUidIndex).ok()) note("uid index");
  if (!MarkSendingAsFailed().ok()) note("failing sending messages");
  if (!DeleteConversationAndMarkRead(sf::kRetiredGroupId, 3).ok()) note("retired group");
  return failed.empty() ? StoreStatus::Ok() : StoreStatus::Partial(failed);
}

void CStorage::Close() {
  // A transaction of another thread ends first. Closed under it, the connection would roll back what
  // the batch wrote so far as it goes, and the batch's later writes would find no file.
  auto turn = WriteTurn();
  // Declared after the turn and therefore destroyed before it: if this is the last hold, the file
  // is closed while other writers are still kept out.
  store_detail::Connection db;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Taken out under the lock, so operations that start now find no connection, but released
    // outside it, because closing may take a while.
    db.swap(db_);
    path_.clear();
  }
  // The idle statements go first: a connection with statements left would not close.
  cache_.Reset(nullptr);
  // Closed as `db` goes, unless an operation on another thread still holds it: then as that ends.
}

StoreStatus CStorage::Exec(const char* text) {
  auto turn = WriteTurn();
  const store_detail::Connection db = Db();
  if (db == nullptr) return StoreStatus::NotOpen();
  std::lock_guard<std::mutex> lock(statementLock_);
  char* message = nullptr;
  if (sqlite3_exec(db.get(), text, nullptr, nullptr, &message) != SQLITE_OK) {
    LogError("exec err:%s,%s", message != nullptr ? message : "", text);
    // Copied before the message is freed. SQLite allocates that text and expects it back through
    // sqlite3_free; it may also be null, hence the fallback word.
    std::string what = std::string(message != nullptr ? message : "error") + ": " + text;
    sqlite3_free(message);
    return StoreStatus::Failed(std::move(what));
  }
  return StoreStatus::Ok();
}

// Turns the outcome of a write into a status, and a failure on a closed store into NotOpen. The
// text comes from sqlite3_errmsg, which describes the latest call on the connection, so call this
// right after the step that failed.
StoreStatus CStorage::Written(bool ran, const char* what) const {
  if (ran) return StoreStatus::Ok();
  const store_detail::Connection db = Db();
  if (db == nullptr) return StoreStatus::NotOpen();
  LogError("%s failed: %s", what, sqlite3_errmsg(db.get()));
  return StoreStatus::Failed(what);
}

// Keeps "there is no such row" apart from "it could not be read". A busy or damaged file gives
// neither ROW nor DONE and must not pass for NotFound, since InsertMessage would then take the
// message for new.
StoreStatus CStorage::Looked(int step, const char* what) const {
  if (step == SQLITE_ROW) return StoreStatus::Ok();
  if (step == SQLITE_DONE) return StoreStatus::NotFound();
  return Written(false, what);
}

// Works on every conversation at once. Open runs it while holding the gate, before a new message
// can be stored; run later, it would also turn a send still under way from 10 to 20.
StoreStatus CStorage::MarkSendingAsFailed() {
  return Exec("UPDATE ZCT_MESSAGE SET send_status=20 WHERE send_status=10");
}

StoreStatus CStorage::RecordSession(const std::string& sessionId) {
  auto turn = WriteTurn();
  Statement statement(cache_, Db(),
                      "REPLACE INTO ZCT_SESSION(target_id,category_id,session_id,session_time) VALUES(?,1,?,?)");
  // Category 1 is fixed in the text, so the three parameters are the user, the session and the
  // time. The time is the local clock, without the server correction InsertMessage applies.
  statement.BindText(1, UserId()).BindText(2, sessionId).Bind(3, NowMilliseconds());
  return Written(statement.Run(), "session row");
}

std::unique_lock<std::recursive_mutex> CStorage::WriteTurn() {
  // Tried first so that a free gate, or one this thread already holds, is entered without being
  // counted. waitingWriters_ covers just the threads that really block here.
  std::unique_lock<std::recursive_mutex> turn(writeGate_, std::try_to_lock);
  if (!turn.owns_lock()) {
    ++waitingWriters_;
    turn.lock();
    --waitingWriters_;
  }
  return turn;
}

StoreStatus CStorage::BeginTransaction() {
  auto turn = WriteTurn();
  StoreStatus begun = Exec("begin transaction");
  // release drops the guard but leaves the gate locked. One hold thus stays with this thread, and
  // because a recursive mutex may be unlocked only by its owner, the commit or rollback must run
  // on the same thread. If the begin failed, the guard opens the gate as usual.
  if (begun.ok()) turn.release();  // held until the commit or the rollback
  return begun;
}

StoreStatus CStorage::CommitTransaction() {
  StoreStatus committed = Exec("commit transaction");
  // Exec has already given back its own hold; this one gives back the hold of BeginTransaction.
  // Call it only after a begin that succeeded. After a failed commit the caller still has to roll
  // back, or the gate stays shut for other threads.
  if (committed.ok()) writeGate_.unlock();  // otherwise still open: the rollback ends it
  return committed;
}

// Belongs to a begin that succeeded and was not committed, and runs once for it: a second call
// would unlock a gate this thread does not hold.
StoreStatus CStorage::RollbackTransaction() {
  StoreStatus rolledBack = Exec("rollback transaction");
  writeGate_.unlock();  // even when it failed: a gate left shut would stop every writer for good
  return rolledBack;
}

// ---------------------------------------------------------------------------------------------------
// Messages

StoreResult<int64_t> CStorage::InsertMessage(const StoredMessage& message) {
  auto turn = WriteTurn();
  const store_detail::Connection db = Db();
  if (db == nullptr) return StoreStatus::NotOpen();
  std::lock_guard<std::mutex> insertLock(insertLock_);

  const int64_t localNow = NowMilliseconds();
  const int64_t serverNow = localNow - message.clockOffset;
  // With a local clock of 1700000005000 and an offset of 5000 the server time 1700000000000 is
  // used. An offset that brings the result down to the bound or below leaves the local time in
  // use.
  const int64_t now = serverNow > kSaneServerTime ? serverNow : localNow;
  // A time below 1 counts as not given. The sent time settled here is also part of the duplicate
  // key and of the conversation row.
  const int64_t sentTime = message.sentTime < 1 ? now : message.sentTime;
  const int64_t receivedTime = message.receivedTime < 1 ? now : message.receivedTime;
  std::string senderId = message.senderId;
  int32_t readStatus = message.readStatus;
  int32_t notCounted = message.notCounted;
  // A message of direction 0 is the user's own: whatever sender came in is replaced, and
  // notCounted keeps it out of the unread counts, which look for extra_column1=0.
  if (message.direction == 0) {
    senderId = UserId();
    if (readStatus == 0) readStatus = 1;
    notCounted = 1;
  }
  // Type 4 stays out of the unread counts whichever direction the message has.
  if (message.conversationType == 4) {
    if (readStatus == 0) readStatus = 1;
    notCounted = 1;
  }

  // A check that could not be answered is a failure, not "new": the message would be stored twice.
  StoreStatus stored = StoreStatus::Failed("duplicate check");
  bool checked = false;
  if (!message.uid.empty()) {
    Statement byUid(cache_, db, "SELECT 1 FROM ZCT_MESSAGE WHERE extra_column5=?");
    // If this statement cannot be prepared, the key check below takes over. If it was prepared but
    // its step fails, there is no second try and the failure is returned.
    if (byUid.ok()) {
      checked = true;
      stored = Looked(byUid.BindText(1, message.uid).Step(), "duplicate check by uid");
    }
  }
  // Without a UID the key (target, type, time, sender) tells a message received twice. A message
  // of this user's own without a UID has just been written here (sent, or relayed from another
  // device) and is new by definition: two of them in one millisecond share the key, and the second
  // must not be dropped as a copy of the first.
  const bool ownWithoutUid = message.direction == 0 && message.uid.empty();
  if (!checked && ownWithoutUid) stored = StoreStatus::NotFound();
  if (!checked && !ownWithoutUid) {
    Statement byKey(cache_, db,
                    "SELECT 1 FROM ZCT_MESSAGE WHERE target_id=? AND category_id=? AND send_time=? AND sender_id=?");
    // Uses the sender and time as adjusted above, the same values the insert writes; the raw ones
    // might not match the stored row.
    byKey.BindText(1, message.targetId).Bind(2, message.conversationType).Bind(3, sentTime).BindText(4, senderId);
    stored = Looked(byKey.Step(), "duplicate check");
  }
  // A row found means a duplicate, NotFound means new, and anything else is a failed check that
  // stops the insert.
  if (stored.ok()) return StoreStatus::Duplicate();
  if (!stored.notFound()) return stored;

  int64_t id = -1;
  std::string error;
  {
    // Three columns have plain names: extra_column1 takes notCounted, extra_column5 the UID, and
    // extra_column3 the mention mark that GetMentionedMessages searches for.
    Statement insert(cache_, db,
                     "INSERT INTO ZCT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,message_direction,"
                     "read_status,send_status,receive_time,send_time,extra_column1,extra_column5,extra_column3) "
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (!insert.ok()) return Written(false, "message insert");
    insert.BindText(1, message.targetId)
        .Bind(2, message.conversationType)
        .BindText(3, message.objectName)
        .BindText(4, senderId)
        .BindText(5, message.content)
        .Bind(6, message.direction)
        .Bind(7, readStatus)
        .Bind(8, message.sentStatus)
        .Bind(9, receivedTime)
        .Bind(10, sentTime)
        .Bind(11, notCounted)
        .BindText(12, message.uid)
        .Bind(13, message.mentioned);
    // Other threads insert conversations and users on the same connection: the row id is read while
    // the connection is still ours.
    sqlite3_mutex* connection = sqlite3_db_mutex(db.get());
    // This mutex is recursive, so the insert can enter it again from this thread. The error text
    // is copied inside as well, because the next call on the connection may overwrite it.
    sqlite3_mutex_enter(connection);
    if (insert.Run()) {
      id = sqlite3_last_insert_rowid(db.get());
    } else {
      error = sqlite3_errmsg(db.get());
    }
    sqlite3_mutex_leave(connection);
  }
  // The id is still -1 when the insert did not run.
  if (id < 0) {
    LogError("message insert failed: %s", error.c_str());
    return StoreStatus::Failed("message insert");
  }
  LogTrace("last_insert_rowid:%ld", static_cast<long>(id));

  // The message is stored either way; a missing conversation row shows in the log.
  const StoreStatus conversation = HasConversation(message.targetId, message.conversationType);
  if (conversation.failed()) LogError("conversation row not looked up");
  if (conversation.notFound()) {
    const int32_t type = message.conversationType;
    // Types 7 and 8 get a conversation row only when HasUser finds the target, and their title is
    // then copied from ZCT_USER. Other types start with an empty title.
    if (type != 7 && type != 8) {
      if (!InsertConversation(message.targetId, type, sentTime, "").ok()) LogError("conversation row not stored");
    } else if (HasUser(message.targetId, type).ok() && InsertConversation(message.targetId, type, sentTime, "").ok()) {
      // Refreshes the titles of all conversations of types 7 and 8, not just the new one.
      if (!Exec("UPDATE ZCT_CONVERSATION SET conversation_title=(SELECT user_name FROM ZCT_USER WHERE "
                "ZCT_CONVERSATION.target_id=user_id AND ZCT_CONVERSATION.category_id=category_id) WHERE category_id "
                "IN(7,8)")
               .ok()) {
        LogError("conversation title not stored");
      }
    }
  }
  return id;
}

// Returns up to count messages on one side of a base message, nearest first. With messages sent at
// 10, 20, 30 and 40, base 30 and count 2, older gives 20 then 10, and newer gives 40. The base
// itself is left out because the comparison is strict.
StoreStatus CStorage::GetHistoryMessages(const std::string& targetId, int32_t type, const std::string& objectName,
                                         int64_t baseId, int32_t count, bool older, std::vector<MessageRecord>& out) {
  out.clear();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  // "After the newest message of all" bounds nothing below it and lets nothing above it: the largest
  // time does the same without scanning every message for the newest. A base that is gone reads 0.
  int64_t baseTime = std::numeric_limits<int64_t>::max();
  if (baseId != -1) {
    const StoreResult<int64_t> base = GetMessageSentTime(baseId);
    // A failed read is not "time 0": newer than 0 would hand out the conversation from its start.
    if (base.failed()) return base.status();
    baseTime = base.valueOr(0);
  }
  std::string text =
      "SELECT id,content,message_direction,read_status,receive_time,send_time,clazz_name,send_status,sender_id,"
      "IFNULL(extra_content,''),IFNULL(extra_column5,''),IFNULL(extra_column4,'') FROM ZCT_MESSAGE WHERE "
      "target_id=? AND category_id=? AND send_time";
  // Just fixed pieces are joined and all values are bound, so the two choices give four possible
  // texts and no input ends up in the SQL.
  text += older ? "<?" : ">?";
  if (!objectName.empty()) text += " AND clazz_name=?";
  text += " ORDER BY send_time ";
  text += older ? "DESC" : "ASC";
  text += " LIMIT ?";
  Statement query(cache_, Db(), text);
  query.BindText(1, targetId).Bind(2, type).Bind(3, baseTime);
  if (!objectName.empty()) query.BindText(4, objectName);
  // The optional name takes parameter 4 and pushes the limit to 5. SQLite reads a negative limit
  // as no limit.
  query.Bind(objectName.empty() ? 4 : 5, count);
  int step;
  while ((step = query.Step()) == SQLITE_ROW) out.push_back(HistoryRow(query, targetId, type, true));
  // The loop also ends on an error. Rows read up to then are thrown away, so that a partial list
  // does not pass for the whole answer.
  if (step != SQLITE_DONE) {
    out.clear();
    return Written(false, "history read");
  }
  return out.empty() ? StoreStatus::NotFound() : StoreStatus::Ok();
}

// The query picks the ten newest, newest first, and each row is put in front of the ones before
// it. Rows read as 30, 20, 10 therefore come out as 10, 20, 30, oldest first. Marking a message
// read clears extra_column3 and so takes it off this list.
StoreStatus CStorage::GetMentionedMessages(const std::string& targetId, int32_t type, std::vector<MessageRecord>& out) {
  out.clear();
  Statement query(cache_, Db(),
                  "SELECT id,content,message_direction,read_status,receive_time,send_time,clazz_name,send_status,"
                  "sender_id,IFNULL(extra_content,''),IFNULL(extra_column5,'') FROM ZCT_MESSAGE WHERE extra_column3=1 "
                  "AND target_id=? AND category_id=? ORDER BY send_time DESC LIMIT 10");
  query.BindText(1, targetId).Bind(2, type);
  int step;
  while ((step = query.Step()) == SQLITE_ROW) out.insert(out.begin(), HistoryRow(query, targetId, type, false));
  if (step != SQLITE_DONE) {
    out.clear();
    return Written(false, "mentioned messages read");
  }
  return out.empty() ? StoreStatus::NotFound() : StoreStatus::Ok();
}

StoreStatus CStorage::GetMessage(int64_t messageId, MessageRecord& record) {
  Statement query(cache_, Db(), std::string(kMessageColumns) + "IFNULL(extra_column5,'') FROM ZCT_MESSAGE WHERE id=?");
  query.Bind(1, messageId);
  StoreStatus found = Looked(query.Step(), "message read");
  // Returns before the record is touched, so after NotFound or a failure it still holds what the
  // caller had in it.
  if (!found.ok()) return found;
  FillMessage(query, record);
  record.messageUId = query.Text(12);
  record.messageId = messageId;
  return found;
}

StoreStatus CStorage::GetMessageByUid(const std::string& uid, MessageRecord& record) {
  Statement query(cache_, Db(), std::string(kMessageColumns) + "id FROM ZCT_MESSAGE WHERE extra_column5=?");
  query.BindText(1, uid);
  StoreStatus found = Looked(query.Step(), "message read by uid");
  if (!found.ok()) return found;
  FillMessage(query, record);
  record.messageUId = uid;
  // Here the UID was the search key, so column 12 carries the row id instead.
  record.messageId = query.Int64(12);
  return found;
}

StoreResult<int64_t> CStorage::GetMessageSentTime(int64_t messageId) {
  if (Db() == nullptr) return StoreStatus::NotOpen();
  // Checked after the connection, so a closed store is reported as NotOpen even for such an id.
  // InsertMessage counts an id below 0 as not stored, so no query is needed.
  if (messageId <= 0) return StoreStatus::NotFound();
  Statement query(cache_, Db(), "SELECT send_time FROM ZCT_MESSAGE WHERE id=?");
  query.Bind(1, messageId);
  StoreStatus found = Looked(query.Step(), "message sent time read");
  if (!found.ok()) return found;
  return query.Int64(0);
}

// Type 0 asks for the newest time over all conversations and ignores both targetId and
// receivedOnly. For other types receivedOnly picks messages of direction 1, and otherwise those
// with send status 30 count. A failure leaves time unchanged.
StoreStatus CStorage::GetLatestSentTime(int32_t type, const std::string& targetId, bool receivedOnly, int64_t& time) {
  std::string text = "SELECT DISTINCT MAX(send_time) FROM ZCT_MESSAGE";
  if (type != 0) {
    text += " WHERE category_id=? AND target_id=? ";
    text += receivedOnly ? "AND message_direction=1" : "AND send_status=30";
  }
  if (Db() == nullptr) return StoreStatus::NotOpen();
  Statement query(cache_, Db(), text);
  if (type != 0) query.Bind(1, type).BindText(2, targetId);
  const int step = query.Step();
  if (step == SQLITE_ROW) {
    time = query.Int64(0);  // NULL (no message) reads 0
  } else if (step == SQLITE_DONE) {
    time = 0;
  } else {
    return Written(false, "latest sent time");
  }
  return StoreStatus::Ok();
}

StoreStatus CStorage::DeleteMessages(const std::vector<int64_t>& messageIds) {
  auto turn = WriteTurn();
  Statement statement(cache_, Db(), "DELETE FROM ZCT_MESSAGE WHERE id IN(" + Placeholders(messageIds.size()) + ")");
  // SQLite numbers parameters from 1, hence the shift by one. Each id needs its own parameter, so
  // the list has to stay within SQLite's parameter limit. An id without a row is no error.
  for (size_t i = 0; i < messageIds.size(); ++i) statement.Bind(static_cast<int>(i) + 1, messageIds[i]);
  return Written(statement.Run(), "message delete");
}

StoreStatus CStorage::ClearMessages(const std::string& targetId, int32_t type, bool compact) {
  auto turn = WriteTurn();
  StoreStatus cleared;
  {
    Statement statement(cache_, Db(), "DELETE FROM ZCT_MESSAGE WHERE target_id=? AND category_id=?");
    // The inner block ends the delete statement before VACUUM, which SQLite refuses while another
    // statement on the connection is active. It also refuses inside a transaction, so do not ask
    // for compact within one.
    cleared = Written(statement.BindText(1, targetId).Bind(2, type).Run(), "messages clear");
  }
  if (!compact) return cleared;
  StoreStatus compacted = Exec("VACUUM");
  // VACUUM is tried even after a failed delete, but the delete's failure is the one reported.
  return cleared.ok() ? compacted : cleared;
}

StoreStatus CStorage::SetMessageSent(int64_t messageId, int64_t serverTime, const std::string& uid) {
  auto turn = WriteTurn();
  // A server time of at least 1 means the send went through: status 30, and the server's time
  // replaces the local one, which can move the message within its history. Otherwise the status
  // becomes 20 and the time stays. The UID is written in both cases.
  const bool sent = serverTime >= 1;
  Statement statement(cache_, Db(),
                      sent ? "UPDATE ZCT_MESSAGE SET extra_column5=?,send_status=30,send_time=? WHERE id=?"
                           : "UPDATE ZCT_MESSAGE SET extra_column5=?,send_status=20 WHERE id=?");
  statement.BindText(1, uid);
  if (sent) {
    // The id is parameter 3 in the longer text and 2 in the shorter one.
    statement.Bind(2, serverTime).Bind(3, messageId);
  } else {
    statement.Bind(2, messageId);
  }
  return Written(statement.Run(), "send result");
}

StoreStatus CStorage::SetMessageExtra(int64_t messageId, const std::string& extra) {
  auto turn = WriteTurn();
  Statement statement(cache_, Db(), "UPDATE ZCT_MESSAGE SET extra_content=? WHERE id=?");
  // An UPDATE that matches no row is not an error in SQLite, so an unknown id does not show up as
  // NotFound. The other setters work the same way.
  return Written(statement.BindText(1, extra).Bind(2, messageId).Run(), "message extra");
}

StoreStatus CStorage::SetMessageReceivedStatus(int64_t messageId, int32_t status) {
  auto turn = WriteTurn();
  Statement statement(cache_, Db(), "UPDATE ZCT_MESSAGE SET read_status=?, extra_column1=?,extra_column3=0 WHERE id=?");
  // A status above 0 takes the message out of the unread counts, while 0 puts it back. The mention
  // mark is cleared either way.
  return Written(statement.Bind(1, status).Bind(2, status > 0 ? 1 : 0).Bind(3, messageId).Run(), "received status");
}

StoreStatus CStorage::SetMessageSentStatus(int64_t messageId, int32_t status) {
  auto turn = WriteTurn();
  Statement statement(cache_, Db(), "UPDATE ZCT_MESSAGE SET send_status=? WHERE id=?");
  // Changes the status alone; SetMessageSent is the one that also writes the UID and the server's
  // time.
  return Written(statement.Bind(1, status).Bind(2, messageId).Run(), "sent status");
}

StoreStatus CStorage::UpdateMessageContent(int64_t messageId, const std::string& content,
                                           const std::string& objectName) {
  auto turn = WriteTurn();
  // With a name the message changes its type too and loses its mention mark. Without one, just the
  // content is replaced and the mark stays.
  const bool withName = !objectName.empty();
  Statement statement(cache_, Db(),
                      withName ? "UPDATE ZCT_MESSAGE SET content=?,clazz_name=?,extra_column3=0 WHERE id=?"
                               : "UPDATE ZCT_MESSAGE SET content=? WHERE id=?");
  statement.BindText(1, content);
  if (withName) {
    statement.BindText(2, objectName).Bind(3, messageId);
  } else {
    statement.Bind(2, messageId);
  }
  return Written(statement.Run(), "message content");
}

StoreStatus CStorage::SetMessageReceipt(const std::string& uid, const std::string& receiptJson) {
  auto turn = WriteTurn();
  Statement statement(cache_, Db(), "UPDATE ZCT_MESSAGE SET extra_column4=? WHERE extra_column5=?");
  // The row is found by UID, not by local id. The text comes back as readReceipt when messages are
  // read.
  return Written(statement.BindText(1, receiptJson).BindText(2, uid).Run(), "message receipt");
}

StoreStatus CStorage::MarkSentMessagesRead(const std::string& targetId, int32_t type, int64_t time) {
  auto turn = WriteTurn();
  // Moves just the user's own messages from 30 to 50, so those at 10 or 20 keep their status. The
  // time is inclusive: with 2000, a message sent at 2000 changes and one at 2001 does not.
  Statement statement(cache_, Db(),
                      "UPDATE ZCT_MESSAGE SET send_status=50 WHERE send_status=30 AND message_direction=0 AND "
                      "target_id=? AND category_id=? AND send_time<=?");
  return Written(statement.BindText(1, targetId).Bind(2, type).Bind(3, time).Run(), "sent messages read");
}

StoreStatus CStorage::MarkReceivedMessagesRead(const std::string& targetId, int32_t type, int64_t time) {
  auto turn = WriteTurn();
  // Sets read_status to 1 whatever it was before, unlike MarkConversationRead, and leaves messages
  // sent after the given time unread.
  Statement statement(cache_, Db(),
                      "UPDATE ZCT_MESSAGE SET read_status=1,extra_column1=1,extra_column3=0 WHERE message_direction=1 "
                      "AND target_id=? AND category_id=? AND send_time<=?");
  return Written(statement.BindText(1, targetId).Bind(2, type).Bind(3, time).Run(), "received messages read");
}

StoreStatus CStorage::MarkConversationRead(const std::string& targetId, int32_t type) {
  auto turn = WriteTurn();
  // The CASE turns 0 into 1 and keeps other values, so a status of 2 survives. No time or
  // direction limits it: the whole conversation leaves the unread counts and loses its mention
  // marks.
  Statement statement(cache_, Db(),
                      "UPDATE ZCT_MESSAGE SET read_status=(case read_status when 0 then 1 else read_status end),"
                      "extra_column1=1,extra_column3=0 WHERE target_id=? AND category_id=?");
  return Written(statement.BindText(1, targetId).Bind(2, type).Run(), "conversation read");
}

namespace {

// COUNT(*) always answers one row: no row is a failure.
StoreResult<int32_t> CountOf(Statement& query, const StoreStatus& found) {
  // The caller has already stepped the query while building the second argument, so its row is the
  // current one here. NotFound becomes a failure so that it cannot be read as a count of zero.
  if (!found.ok()) return found.notFound() ? StoreStatus::Failed("count") : found;
  return query.Int(0);
}

}  // namespace

StoreResult<int32_t> CStorage::CountTotalUnread() {
  // Messages of type 5 are left out of this total, though CountUnreadByTypes counts them when
  // asked for that type.
  Statement query(cache_, Db(), "SELECT COUNT(*) FROM ZCT_MESSAGE WHERE extra_column1=0 AND category_id != 5");
  return CountOf(query, Looked(query.Step(), "unread count"));
}

StoreResult<int32_t> CStorage::CountMessages(const std::string& targetId, int32_t type, bool unreadOnly) {
  Statement query(cache_, Db(),
                  unreadOnly ? "SELECT COUNT(*) FROM ZCT_MESSAGE WHERE target_id=? AND category_id=? AND extra_column1=0"
                             : "SELECT COUNT(*) FROM ZCT_MESSAGE WHERE target_id=? AND category_id=?");
  // Both texts take the same two parameters, so the binding does not depend on unreadOnly.
  query.BindText(1, targetId).Bind(2, type);
  return CountOf(query, Looked(query.Step(), "message count"));
}

StoreResult<int32_t> CStorage::CountUnreadByTypes(const std::vector<int32_t>& types) {
  // An empty list is answered as a failure, not as zero unread messages.
  if (types.empty()) return StoreStatus::Failed("no types");
  Statement query(cache_, Db(),
                  "SELECT COUNT(*) FROM ZCT_MESSAGE WHERE extra_column1=0 AND category_id IN(" +
                      Placeholders(types.size()) + ")");
  for (size_t i = 0; i < types.size(); ++i) query.Bind(static_cast<int>(i) + 1, types[i]);
  return CountOf(query, Looked(query.Step(), "unread count by types"));
}

}  // namespace ZephCloud
