// CStorage: conversations, users and public-service accounts, groups and discussions, sync time.
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/store.h"
#include "platform/foundation/crypto.h"

namespace ZephCloud {

using store_detail::CutAfterLastBrace;
using store_detail::Placeholders;
using store_detail::Statement;

// The newest message of a conversation with its unread and mention counts.
struct CStorage::Newest {
  std::string content, objectName, senderId, uid;
  // -1 marks a conversation without messages; ApplyNewest tests for it. The defaults of the other
  // fields match the IFNULL fallbacks in the selects that fill this row, so an absent message
  // looks the same whichever way it was read.
  int64_t id = -1;
  int32_t direction = 0;
  int32_t readStatus = 1;
  int32_t sentStatus = 30;
  int32_t unread = 0;
  int64_t receivedTime = 0;
  int64_t sentTime = 0;
  int64_t mentioned = 0;
};

namespace {

// Columns of a conversation row as both conversation reads select them, from `first` on: title,
// draft, top flag, last time, extra text, read-receipt time, read-receipt flag.
void FillConversationRow(const Statement& row, int first, ConversationRecord& record) {
  // GetConversationList passes 2, because target and type come first there, and GetConversation
  // passes 0. With 2 the receipt flag is column 8 and column 9 is already the block flag, so a
  // column added to one select has to be added to the other and counted here.
  record.conversationTitle = row.Text(first);
  record.draft = row.Text(first + 1);
  record.isTop = row.Int(first + 2);
  record.lastTime = row.Int64(first + 3);
  record.extraText = row.Text(first + 4);
  record.readReceiptTime = row.Int64(first + 5);
  record.readReceiptFlag = row.Int(first + 6);
}

// These types keep their block flag in ZCT_USER; every other type keeps it in ZCT_GROUP. The
// select in GetConversationList spells out the same four numbers in its CASE, so both places have
// to change together.
bool IsUserType(int32_t type) { return type == 1 || type == 5 || type == 7 || type == 8; }

// Keeps empty entries: "a\nb\n" gives "a", "b" and "", and an empty text gives one empty entry.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    // Without a further newline find returns npos, which min cuts to the text's size. The last
    // piece then ends there and start becomes size + 1, which ends the loop.
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Reads one target's flag for GetConversation; the list gets the same value from a subquery. A
// target without a row reads as 0.
int32_t CStorage::BlockStatus(const std::string& targetId, int32_t type) {
  Statement query(cache_, Db(),
                  IsUserType(type) ? "SELECT block_push FROM ZCT_USER WHERE user_id=? AND category_id=?"
                                   : "SELECT block_push FROM ZCT_GROUP WHERE group_id=? AND category_id=?");
  query.BindText(1, targetId).Bind(2, type);
  return query.Next() ? query.Int(0) : 0;
}

// The bare columns come from the row holding MAX(send_time): SQLite's rule for an aggregate with a
// single MAX.
CStorage::Newest CStorage::ReadNewest(const std::string& targetId, int32_t type) {
  // An aggregate without GROUP BY yields one row even when no message matches. In that case the
  // IFNULL fallbacks supply the values, with id -1, and no separate check for an empty
  // conversation is needed.
  Newest newest;
  Statement query(cache_, Db(),
                  "SELECT IFNULL(content,''),IFNULL(clazz_name,''),IFNULL(sender_id,''),IFNULL(id,-1),"
                  "IFNULL(message_direction,0),IFNULL(read_status,1),IFNULL(send_status,30),"
                  "IFNULL(SUM(CASE extra_column1 WHEN 0 THEN 1 ELSE 0 END),0),IFNULL(receive_time,0),"
                  "IFNULL(MAX(send_time),0),IFNULL(extra_column5,''),"
                  "IFNULL(SUM(CASE extra_column3 WHEN 1 THEN 1 ELSE 0 END),0) FROM ZCT_MESSAGE WHERE target_id=? "
                  "AND category_id=?");
  query.BindText(1, targetId).Bind(2, type);
  if (!query.Next()) return newest;
  newest.content = query.Text(0);
  newest.objectName = query.Text(1);
  newest.senderId = query.Text(2);
  newest.id = query.Int64(3);
  newest.direction = query.Int(4);
  newest.readStatus = query.Int(5);
  newest.sentStatus = query.Int(6);
  newest.unread = query.Int(7);
  newest.receivedTime = query.Int64(8);
  newest.sentTime = query.Int64(9);
  newest.uid = query.Text(10);
  newest.mentioned = query.Int64(11);
  return newest;
}

// ---------------------------------------------------------------------------------------------------
// Conversations

namespace {

// Newest is the store's private row type; the template lets this helper take it without naming it.
template <typename NewestT>
void ApplyNewest(const NewestT& newest, int32_t block, ConversationRecord& record) {
  // Shared by the list and the single read, so both derive the record's message fields in the same
  // way. The record's lastTime has to be filled before this runs, because the sent time may be
  // taken from it.
  record.blockStatus = block;
  record.unreadCount = newest.unread;
  record.mentionedCount = newest.mentioned;
  record.senderUserId = newest.senderId;
  record.objectName = newest.objectName;
  record.content = CutAfterLastBrace(newest.content);
  record.messageUId = newest.uid;
  record.messageId = newest.id;
  record.isReceived = newest.direction != 0;
  record.readStatus = newest.readStatus;
  record.sentStatus = newest.sentStatus;
  record.receivedTime = newest.receivedTime;
  // A conversation without messages takes its own last time: with id -1 and lastTime 5000,
  // sentTime becomes 5000. GetConversationList sorts by this field, so such a conversation still
  // finds its place among the others.
  record.sentTime = newest.id == -1 ? record.lastTime : newest.sentTime;
}

}  // namespace

StoreStatus CStorage::GetConversationList(const std::vector<int32_t>& types, std::vector<ConversationRecord>& out) {
  // Emptied before any check, so a caller never finds rows of an earlier call beside a status that
  // is not ok.
  out.clear();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  if (types.empty()) return StoreStatus::NotFound();
  // One statement for the whole list: a statement per conversation took the file lock (system calls)
  // twice each, which was most of the time of a long list. Each conversation costs index lookups
  // only: its newest message, and one pass over its messages for both counts.
  Statement query(
      cache_, Db(),
      "SELECT c.target_id,c.category_id,IFNULL(c.conversation_title,''),IFNULL(c.draft_message,''),"
      "IFNULL(c.is_top,0),IFNULL(c.last_time,?),IFNULL(c.extra_column5,''),IFNULL(c.extra_column2,''),"
      "IFNULL(c.extra_column4,''),"
      "IFNULL(CASE WHEN c.category_id IN(1,5,7,8) THEN (SELECT block_push FROM ZCT_USER WHERE "
      "user_id=c.target_id AND category_id=c.category_id) ELSE (SELECT block_push FROM ZCT_GROUP WHERE "
      "group_id=c.target_id AND category_id=c.category_id) END,0),"
      "IFNULL(m.content,''),IFNULL(m.clazz_name,''),IFNULL(m.sender_id,''),IFNULL(m.id,-1),"
      "IFNULL(m.message_direction,0),IFNULL(m.read_status,1),IFNULL(m.send_status,30),"
      "IFNULL(m.receive_time,0),IFNULL(m.send_time,0),IFNULL(m.extra_column5,''),"
      // Unread and mentioned counts in one pass over the conversation: mentioned << 32 | unread.
      "(SELECT IFNULL(SUM(extra_column3=1),0)*4294967296+IFNULL(SUM(extra_column1=0),0) FROM ZCT_MESSAGE "
      "WHERE target_id=c.target_id AND category_id=c.category_id) "
      "FROM ZCT_CONVERSATION c LEFT JOIN ZCT_MESSAGE m ON m.id=(SELECT id FROM ZCT_MESSAGE WHERE "
      "target_id=c.target_id AND category_id=c.category_id ORDER BY send_time DESC LIMIT 1) "
      "WHERE c.category_id IN(" +
          Placeholders(types.size()) + ")");
  // Placeholders are numbered by their place in the text, and the fallback for last_time stands
  // before the type list. For types {1,3} parameter 1 is the current time, 2 is type 1 and 3 is
  // type 3. A conversation with neither a last time nor messages therefore sorts as active now.
  query.Bind(1, NowMilliseconds());
  for (size_t i = 0; i < types.size(); ++i) query.Bind(static_cast<int>(i) + 2, types[i]);
  // Records are large: growing the list by doubling moved each one several times.
  {
    // The count only sizes the list. If it cannot be read, the reservation is skipped and the rows
    // are read all the same.
    Statement count(cache_, Db(), "SELECT COUNT(*) FROM ZCT_CONVERSATION WHERE category_id IN(" +
                                      Placeholders(types.size()) + ")");
    for (size_t i = 0; i < types.size(); ++i) count.Bind(static_cast<int>(i) + 1, types[i]);
    if (count.Next()) out.reserve(static_cast<size_t>(std::max<int64_t>(0, count.Int64(0))));
  }
  // Rows are gathered apart from `out`, which stays empty if a step fails midway and gives the
  // sort a source to move from.
  std::vector<ConversationRecord> rows;
  rows.reserve(out.capacity());
  int step;
  while ((step = query.Step()) == SQLITE_ROW) {
    ConversationRecord& record = rows.emplace_back();
    record.targetId = query.Text(0);
    record.conversationType = query.Int(1);
    FillConversationRow(query, 2, record);
    // The left join keeps a conversation that has no message. Its message columns are then null
    // and fall back to the same values as in ReadNewest.
    Newest newest;
    newest.content = query.Text(10);
    newest.objectName = query.Text(11);
    newest.senderId = query.Text(12);
    newest.id = query.Int64(13);
    newest.direction = query.Int(14);
    newest.readStatus = query.Int(15);
    newest.sentStatus = query.Int(16);
    newest.receivedTime = query.Int64(17);
    newest.sentTime = query.Int64(18);
    newest.uid = query.Text(19);
    const int64_t counts = query.Int64(20);
    // The low 32 bits are the unread count and the rest is the mention count. With 2 mentions and
    // 5 unread the query returns 2 * 4294967296 + 5 = 8589934597; the mask gives 5 and the shift
    // gives 2. This holds while the unread count stays below 2^32, since a larger one would carry
    // into the mentions.
    newest.unread = static_cast<int32_t>(counts & 0xFFFFFFFF);
    newest.mentioned = counts >> 32;
    ApplyNewest(newest, query.Int(9), record);
  }
  // The loop ends on any step other than a row. Only SQLITE_DONE means that the list is complete;
  // anything else is an error, and the rows read so far are dropped.
  if (step != SQLITE_DONE) return Written(false, "conversation list read");
  if (rows.empty()) return StoreStatus::NotFound();
  // Top conversations first; within each, the most recently active first (a conversation without
  // messages by its own last time, which sentTime holds then). The order is found on indexes, so
  // each record moves once.
  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Take A with top 0 and time 900, B with top 1 and time 100, and C with top 0 and time 950. The
  // order becomes B, C, A: the flag decides first, and the time only among equal flags. Rows equal
  // in both keep the order in which the query gave them.
  std::stable_sort(order.begin(), order.end(), [&rows](uint32_t a, uint32_t b) {
    if (rows[a].isTop != rows[b].isTop) return rows[a].isTop > rows[b].isTop;
    return rows[a].sentTime > rows[b].sentTime;
  });
  // The earlier reservation may be missing or too small, as the count was a separate statement.
  out.reserve(rows.size());
  for (uint32_t i : order) out.push_back(std::move(rows[i]));
  return StoreStatus::Ok();
}

StoreStatus CStorage::GetConversation(const std::string& targetId, int32_t type, ConversationRecord& record) {
  const store_detail::Connection db = Db();
  if (db == nullptr) return StoreStatus::NotOpen();
  // Held across all the reads below, so BlockStatus and ReadNewest run under it. The mutex is not
  // recursive: a helper called from here must not lock it again.
  std::lock_guard<std::mutex> lock(statementLock_);
  // Filled in a local and moved out at the end, so the caller's record is unchanged when the
  // conversation is missing or cannot be read.
  ConversationRecord read;
  {
    Statement query(cache_, db,
                    "SELECT IFNULL(conversation_title,''),IFNULL(draft_message,''),IFNULL(is_top,0),"
                    "IFNULL(last_time,?),IFNULL(extra_column5,''),IFNULL(extra_column2,''),IFNULL(extra_column4,'') "
                    "FROM ZCT_CONVERSATION WHERE target_id=? AND category_id=?");
    query.Bind(1, NowMilliseconds()).BindText(2, targetId).Bind(3, type);
    StoreStatus found = Looked(query.Step(), "conversation read");
    if (!found.ok()) return found;
    FillConversationRow(query, 0, read);
  }
  read.targetId = targetId;
  read.conversationType = type;
  const int32_t block = BlockStatus(targetId, type);
  // Has to follow FillConversationRow, which sets the lastTime that a conversation without
  // messages uses as its sent time.
  ApplyNewest(ReadNewest(targetId, type), block, read);
  record = std::move(read);
  return StoreStatus::Ok();
}

StoreStatus CStorage::HasConversation(const std::string& targetId, int32_t type) {
  Statement query(cache_, Db(), "SELECT 1 FROM ZCT_CONVERSATION WHERE target_id=? AND category_id=?");
  // The three outcomes matter to callers: ok for a row, not found for none, and failed when the
  // lookup itself went wrong. SaveDraft inserts only on the second.
  return Looked(query.BindText(1, targetId).Bind(2, type).Step(), "conversation lookup");
}

StoreStatus CStorage::InsertConversation(const std::string& targetId, int32_t type, int64_t lastTime,
                                         const std::string& title) {
  // The turn is kept in a named local so that it lasts until the method returns; an unnamed
  // temporary would end with this line.
  auto turn = WriteTurn();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  if (targetId.empty()) return StoreStatus::Failed("conversation without target");
  Statement statement(cache_, Db(),
                      "INSERT INTO ZCT_CONVERSATION(target_id,category_id,last_time,conversation_title) VALUES(?,?,?,?)");
  // A last time of 0 stands for "not given" and becomes the current time. The insert is a plain
  // one, so a second row for the same target and type is refused by the table's primary key.
  statement.BindText(1, targetId).Bind(2, type).Bind(3, lastTime == 0 ? NowMilliseconds() : lastTime);
  statement.BindText(4, title);
  return Written(statement.Run(), "conversation insert");
}

// Takes the conversation out of the list but leaves its messages stored; RemoveConversationData is
// the call that deletes those too.
StoreStatus CStorage::DeleteConversationAndMarkRead(const std::string& targetId, int32_t type) {
  auto turn = WriteTurn();
  StoreStatus deleted;
  {
    Statement statement(cache_, Db(), "DELETE FROM ZCT_CONVERSATION WHERE target_id=? AND category_id=?");
    deleted = Written(statement.BindText(1, targetId).Bind(2, type).Run(), "conversation delete");
  }
  // Runs even if the delete failed. The delete's failure is the one returned when both go wrong.
  StoreStatus read = MarkConversationRead(targetId, type);
  return deleted.ok() ? read : deleted;
}

// Deletes the conversation, its messages and the ZCT_USER row of the same id and type. Rows in
// ZCT_GROUP are not touched; DeleteGroup handles those.
StoreStatus CStorage::RemoveConversationData(const std::string& targetId, int32_t type) {
  auto turn = WriteTurn();
  const store_detail::Connection db = Db();
  if (db == nullptr) return StoreStatus::NotOpen();
  std::lock_guard<std::mutex> lock(statementLock_);
  StoreStatus result;
  for (const char* text : {"DELETE FROM ZCT_CONVERSATION WHERE target_id=? AND category_id=?",
                           "DELETE FROM ZCT_MESSAGE WHERE target_id=? AND category_id=?",
                           "DELETE FROM ZCT_USER WHERE user_id=? AND category_id=?"}) {
    Statement statement(cache_, db, text);
    StoreStatus removed = Written(statement.BindText(1, targetId).Bind(2, type).Run(), "conversation data delete");
    // Each delete is tried whatever became of the one before, and the first failure is the one
    // reported.
    if (result.ok()) result = std::move(removed);
  }
  return result;
}

StoreStatus CStorage::SetConversationTop(const std::string& targetId, int32_t type, bool top) {
  auto turn = WriteTurn();
  // Pinning also sets last_time and top_time to now, while unpinning leaves both as they were. The
  // two texts have different placeholder counts, so the target is parameter 4 in one and 2 in the
  // other, and the binds below branch in step with the text.
  Statement statement(cache_, Db(),
                      top ? "UPDATE ZCT_CONVERSATION SET is_top=?,last_time=?,top_time=? WHERE target_id=? AND "
                            "category_id=?"
                          : "UPDATE ZCT_CONVERSATION SET is_top=? WHERE target_id=? AND category_id=?");
  statement.Bind(1, top ? 1 : 0);
  if (top) {
    const int64_t now = NowMilliseconds();
    statement.Bind(2, now).Bind(3, now).BindText(4, targetId).Bind(5, type);
  } else {
    statement.BindText(2, targetId).Bind(3, type);
  }
  return Written(statement.Run(), "conversation top");
}

// Only updates. For a target without a conversation no row matches, which SQLite does not treat as
// an error, so the group and user methods can call this without looking first.
StoreStatus CStorage::SetConversationTitle(const std::string& targetId, int32_t type, const std::string& title) {
  auto turn = WriteTurn();
  Statement statement(cache_, Db(),
                      "UPDATE ZCT_CONVERSATION SET conversation_title=? WHERE target_id=? AND category_id=?");
  return Written(statement.BindText(1, title).BindText(2, targetId).Bind(3, type).Run(), "conversation title");
}

StoreStatus CStorage::GetDraft(const std::string& targetId, int32_t type, std::string& draft) {
  Statement query(cache_, Db(), "SELECT draft_message FROM ZCT_CONVERSATION WHERE target_id=? AND category_id=?");
  StoreStatus found = Looked(query.BindText(1, targetId).Bind(2, type).Step(), "draft read");
  // The caller's text is written only when the conversation exists, so a default set beforehand
  // survives a miss or a failed read.
  if (found.ok()) draft = query.Text(0);
  return found;
}

// A draft for a target without a conversation creates one, with the current time as its last time,
// so that it has a place in the list.
StoreStatus CStorage::SaveDraft(const std::string& targetId, int32_t type, const std::string& draft) {
  auto turn = WriteTurn();
  StoreStatus found = HasConversation(targetId, type);
  // A failed lookup does not say whether the row exists, and an insert on a guess could collide
  // with the primary key.
  if (found.failed()) return found;
  if (found.ok()) {
    Statement statement(cache_, Db(),
                        "UPDATE ZCT_CONVERSATION SET draft_message=? WHERE target_id=? AND category_id=?");
    return Written(statement.BindText(1, draft).BindText(2, targetId).Bind(3, type).Run(), "draft");
  }
  Statement statement(cache_, Db(),
                      "INSERT INTO ZCT_CONVERSATION(draft_message,target_id,category_id,last_time) VALUES(?,?,?,?)");
  return Written(statement.BindText(1, draft).BindText(2, targetId).Bind(3, type).Bind(4, NowMilliseconds()).Run(),
                 "draft conversation");
}

StoreStatus CStorage::MarkReadReceiptPending(const std::string& targetId, int32_t type, int64_t time,
                                             const std::string& flag) {
  auto turn = WriteTurn();
  // extra_column2 holds the time and extra_column4 the flag. Both conversation selects read them
  // back in this order after extra_column5, as FillConversationRow expects.
  Statement statement(cache_, Db(),
                      "UPDATE ZCT_CONVERSATION SET extra_column2=?,extra_column4=? WHERE target_id=? AND category_id=?");
  return Written(statement.Bind(1, time).BindText(2, flag).BindText(3, targetId).Bind(4, type).Run(),
                 "read receipt pending");
}

// `prefix` has to end with an open "IN(", since only the placeholders and the closing bracket are
// added. It becomes part of the statement as it stands and also labels the result, so pass fixed
// text; the types themselves are bound.
StoreStatus CStorage::RunForTypes(const char* prefix, const std::vector<int32_t>& types) {
  Statement statement(cache_, Db(), std::string(prefix) + Placeholders(types.size()) + ")");
  for (size_t i = 0; i < types.size(); ++i) statement.Bind(static_cast<int>(i) + 1, types[i]);
  return Written(statement.Run(), prefix);
}

StoreStatus CStorage::ClearConversationsByTypes(const std::vector<int32_t>& types) {
  auto turn = WriteTurn();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  // An empty list is refused here, whereas GetConversationList answers it with not found: a clear
  // without types is a caller's mistake and not an empty result.
  if (types.empty()) return StoreStatus::Failed("no types");
  std::lock_guard<std::mutex> lock(statementLock_);
  StoreStatus conversations = RunForTypes("DELETE FROM ZCT_CONVERSATION WHERE category_id IN(", types);
  // Stops here so that messages are not deleted while their conversations are still listed.
  if (!conversations.ok()) return conversations;
  return RunForTypes("DELETE FROM ZCT_MESSAGE WHERE category_id IN(", types);
}

// ---------------------------------------------------------------------------------------------------
// Users and public-service accounts

StoreStatus CStorage::HasUser(const std::string& userId, int32_t type) {
  // The type is part of the lookup because the current user table is keyed by id and type
  // together, so one id can have a row under each of several types.
  Statement query(cache_, Db(), "SELECT 1 FROM ZCT_USER WHERE user_id=? AND category_id=?");
  return Looked(query.BindText(1, userId).Bind(2, type).Step(), "user lookup");
}

StoreStatus CStorage::GetUserProfile(const std::string& userId, int32_t type, PublicServiceProfileRecord& record) {
  if (Db() == nullptr) return StoreStatus::NotOpen();
  if (userId.empty()) return StoreStatus::NotFound();
  Statement query(cache_, Db(),
                  "SELECT user_name,portrait_url,block_push,user_settings FROM ZCT_USER WHERE user_id=? AND "
                  "category_id=?");
  StoreStatus found = Looked(query.BindText(1, userId).Bind(2, type).Step(), "user profile read");
  // The record is written only past this point; on a miss or a failure it keeps what the caller
  // had in it.
  if (!found.ok()) return found;
  record.id = userId;
  record.type = type;
  record.name = query.Text(0);
  record.portraitUrl = query.Text(1);
  record.blockStatus = query.Int(2);
  record.settings = query.Text(3);
  return found;
}

StoreStatus CStorage::SaveUserInfo(const std::string& userId, int32_t type, const std::string& name,
                                   const std::string& portraitUrl) {
  auto turn = WriteTurn();
  StoreStatus user;
  {
    // REPLACE makes the call work for a new user and a stored one alike: a row with the same id
    // and type is replaced instead of causing a key conflict.
    Statement statement(cache_, Db(),
                        "REPLACE INTO ZCT_USER(user_name,portrait_url,user_id,category_id) VALUES(?,?,?,?)");
    user = Written(statement.BindText(1, name).BindText(2, portraitUrl).BindText(3, userId).Bind(4, type).Run(),
                   "user row");
  }
  // The name becomes the title of the type 1 conversation with this user. This is tried even if
  // the row was not stored, but a failure of the row takes precedence in the result.
  StoreStatus title = SetConversationTitle(userId, 1, name);
  return user.ok() ? title : user;
}

StoreStatus CStorage::SetBlockPush(const std::string& targetId, int32_t type, int32_t flag) {
  auto turn = WriteTurn();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  // The type picks the table for the lookup and for the write, by the same rule that BlockStatus
  // reads with. A flag set here is thus found again there.
  const bool user = IsUserType(type);
  // Without knowing whether the row is there, an insert could add a second row for the target.
  StoreStatus found = user ? HasUser(targetId, type) : HasGroup(targetId, type);
  if (found.failed()) return found;
  const char* text;
  // All four texts take flag, id and type in that order, so the single bind line below serves each
  // of them. Keep the order when changing any of the texts.
  if (user) {
    text = found.ok() ? "UPDATE ZCT_USER SET block_push=? WHERE user_id=? AND category_id=?"
                      : "INSERT INTO ZCT_USER(block_push,user_id,category_id) VALUES(?,?,?)";
  } else {
    text = found.ok() ? "UPDATE ZCT_GROUP SET block_push=? WHERE group_id=? AND category_id=?"
                      : "INSERT INTO ZCT_GROUP(block_push,group_id,category_id) VALUES(?,?,?)";
  }
  Statement statement(cache_, Db(), text);
  return Written(statement.Bind(1, flag).BindText(2, targetId).Bind(3, type).Run(), "push block");
}

StoreStatus CStorage::SavePublicService(const std::string& accountId, int32_t type, int64_t updateTime,
                                        const std::string& portraitUrl, const std::string& name,
                                        const std::string& settings) {
  auto turn = WriteTurn();
  // One row per account and type: storing an account again replaces its row, so no lookup is
  // needed before the write.
  Statement statement(cache_, Db(),
                      "REPLACE INTO ZCT_USER(update_time,user_settings,portrait_url,user_name,user_id,category_id) "
                      "VALUES(?,?,?,?,?,?)");
  statement.Bind(1, updateTime).BindText(2, settings).BindText(3, portraitUrl).BindText(4, name);
  return Written(statement.BindText(5, accountId).Bind(6, type).Run(), "public service row");
}

// Removes the account rows alone. Their conversations and messages stay until
// DeleteOrphanPublicServiceData finds them without an account.
StoreStatus CStorage::DeletePublicServices() { return Exec("DELETE FROM ZCT_USER WHERE category_id IN(7,8)"); }

// Run this after the current accounts have been stored again. Between DeletePublicServices and
// that point no account row exists, every type 7 and 8 conversation counts as orphaned, and all of
// them would be deleted with their messages.
StoreStatus CStorage::DeleteOrphanPublicServiceData() {
  auto turn = WriteTurn();
  StoreStatus conversations = Exec(
      "DELETE FROM ZCT_CONVERSATION WHERE ZCT_CONVERSATION.category_id IN(7,8) AND NOT EXISTS(SELECT 1 FROM ZCT_USER u "
      "WHERE u.user_id=ZCT_CONVERSATION.target_id AND u.category_id=ZCT_CONVERSATION.category_id)");
  // Judged against ZCT_USER and not against the conversations just deleted, so it does its part
  // even if the first delete failed.
  StoreStatus messages = Exec(
      "DELETE FROM ZCT_MESSAGE WHERE ZCT_MESSAGE.category_id IN(7,8) AND NOT EXISTS(SELECT 1 FROM ZCT_USER u WHERE "
      "u.user_id=ZCT_MESSAGE.target_id AND u.category_id=ZCT_MESSAGE.category_id)");
  if (!conversations.ok() || !messages.ok()) {
    LogTrace("Failed to delete account:%d,%d", conversations.ok(), messages.ok());
  }
  return conversations.ok() ? messages : conversations;
}

StoreStatus CStorage::GetPublicServiceList(std::vector<PublicServiceRecord>& out) {
  out.clear();
  Statement query(cache_, Db(),
                  "SELECT DISTINCT user_id,category_id,user_name,portrait_url,user_settings FROM ZCT_USER WHERE "
                  "category_id IN(7,8)");
  int step;
  while ((step = query.Step()) == SQLITE_ROW) {
    PublicServiceRecord& record = out.emplace_back();
    record.id = query.Text(0);
    record.type = query.Int(1);
    record.name = CutAfterLastBrace(query.Text(2));
    record.portraitUrl = query.Text(3);
    record.settings = query.Text(4);
  }
  if (step != SQLITE_DONE) {
    // A broken read hands back no partial list, which a caller could take for the full set of
    // accounts.
    out.clear();
    return Written(false, "public service list read");
  }
  return out.empty() ? StoreStatus::NotFound() : StoreStatus::Ok();
}

// Condenses the stored accounts into one MD5 text and the newest update time, so two sets of ids
// can be compared without listing them.
StoreStatus CStorage::GetPublicServiceDigest(std::string& digest, int64_t& latestUpdate) {
  Statement query(cache_, Db(), "SELECT user_id,update_time FROM ZCT_USER WHERE category_id IN(7,8)");
  int64_t latest = 0;
  std::vector<std::string> ids;
  int step;
  while ((step = query.Step()) == SQLITE_ROW) {
    ids.push_back(query.Text(0));
    latest = std::max(latest, query.Int64(1));
  }
  if (step != SQLITE_DONE) return Written(false, "public service digest read");
  // Set only after a complete read; on an error neither output changes. Without accounts it
  // becomes 0.
  latestUpdate = latest;
  // The query promises no row order, so the ids are sorted first: rows "b", "a" and rows "a", "b"
  // both join to "ab" and give the same digest.
  std::sort(ids.begin(), ids.end());
  std::string joined;
  for (const std::string& id : ids) joined += id;
  // Without accounts `digest` keeps the caller's value and the status is still ok.
  if (!joined.empty()) digest = tavi::md5HexLower(joined);
  return StoreStatus::Ok();
}

// ---------------------------------------------------------------------------------------------------
// Groups and discussions

StoreStatus CStorage::HasGroup(const std::string& groupId, int32_t type) {
  Statement query(cache_, Db(), "SELECT 1 FROM ZCT_GROUP WHERE group_id=? AND category_id=?");
  return Looked(query.BindText(1, groupId).Bind(2, type).Step(), "group lookup");
}

StoreStatus CStorage::SaveGroup(const std::string& groupId, int32_t type, const std::string& name, bool lookFirst) {
  auto turn = WriteTurn();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  if (groupId.empty()) return StoreStatus::Failed("group without id");
  // With `lookFirst` false the caller vouches that the group is not stored yet: the code goes
  // straight to the insert, which fails on an existing group_id. JoinGroup calls it that way,
  // while ReplaceGroups, which meets both cases, asks for the lookup.
  StoreStatus found = lookFirst ? HasGroup(groupId, type) : StoreStatus::NotFound();
  if (found.failed()) return found;
  StoreStatus saved;
  if (found.ok()) {
    Statement statement(cache_, Db(), "UPDATE ZCT_GROUP SET group_name=? WHERE group_id=? AND category_id=?");
    saved = Written(statement.BindText(1, name).BindText(2, groupId).Bind(3, type).Run(), "group name");
  } else {
    Statement statement(cache_, Db(),
                        "INSERT INTO ZCT_GROUP(group_name,group_id,category_id,create_time) VALUES(?,?,?,?)");
    saved = Written(statement.BindText(1, name).BindText(2, groupId).Bind(3, type).Bind(4, NowMilliseconds()).Run(),
                    "group insert");
  }
  // An existing conversation with the group takes the new name as its title. A failure of the
  // group row is reported ahead of one here.
  StoreStatus title = SetConversationTitle(groupId, type, name);
  return saved.ok() ? title : saved;
}

StoreStatus CStorage::DeleteGroup(const std::string& groupId, int32_t type) {
  // DeleteConversationAndMarkRead below takes the turn again on the same thread, so the turn has
  // to allow nesting.
  auto turn = WriteTurn();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  if (groupId.empty()) return StoreStatus::Failed("group without id");
  StoreStatus deleted;
  {
    Statement statement(cache_, Db(), "DELETE FROM ZCT_GROUP WHERE group_id=? AND category_id=?");
    deleted = Written(statement.BindText(1, groupId).Bind(2, type).Run(), "group delete");
  }
  // Also tried when the group row could not be deleted, so one failure does not keep the
  // conversation in the list.
  StoreStatus conversation = DeleteConversationAndMarkRead(groupId, type);
  return deleted.ok() ? conversation : deleted;
}

// Type 3 is the group type; discussions share the table under type 2.
StoreStatus CStorage::JoinGroup(const GroupEntry& group) { return SaveGroup(group.id, 3, group.name, false); }

StoreStatus CStorage::QuitGroup(const std::string& groupId, int32_t type) { return DeleteGroup(groupId, type); }

// Makes the stored groups match the given list. With A, B and C stored and B and D given, A and C
// are deleted together with their conversations, B gets its given name and D is inserted. An empty
// list deletes all stored groups of type 3.
StoreStatus CStorage::ReplaceGroups(const std::vector<GroupEntry>& groups) {
  auto turn = WriteTurn();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  StoreStatus result;
  std::vector<std::string> stored;
  StoreStatus read = GetGroupIds(stored);
  // A failed read leaves `stored` empty, so nothing is deleted on incomplete knowledge. The given
  // groups are still saved, and the failure is returned at the end.
  if (!read.ok()) {
    LogError("stored groups not read");
    result = std::move(read);
  }
  for (const GroupEntry& group : groups) {
    auto it = std::find(stored.begin(), stored.end(), group.id);
    // What remains in `stored` after this loop is what gets deleted. Erasing one entry is enough,
    // because group_id is the table's primary key and cannot occur twice.
    if (it != stored.end()) stored.erase(it);
  }
  for (const std::string& id : stored) {
    // GetGroupIds returns discussions as well, so their ids reach this call. Passing type 3
    // protects them: their rows have type 2 and match neither the group delete nor the
    // conversation delete.
    StoreStatus deleted = DeleteGroup(id, 3);
    if (deleted.ok()) continue;
    LogError("group %s not deleted", id.c_str());
    // Later groups are still processed after a failure; the result keeps the first one.
    if (result.ok()) result = std::move(deleted);
  }
  for (const GroupEntry& group : groups) {
    StoreStatus saved = SaveGroup(group.id, 3, group.name, true);
    if (saved.ok()) continue;
    LogError("group %s not stored", group.id.c_str());
    if (result.ok()) result = std::move(saved);
  }
  return result;
}

StoreStatus CStorage::SaveDiscussion(const std::string& discussionId, const DiscussionRecord& record,
                                     int32_t memberCount, bool lookFirst) {
  auto turn = WriteTurn();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  StoreStatus saved;
  {
    // Without knowing whether the row is there, an insert would fail on the stored id.
    StoreStatus found = lookFirst ? HasGroup(discussionId, 2) : StoreStatus::NotFound();
    if (found.failed()) return found;
    const bool update = found.ok();
    Statement statement(cache_, Db(),
                        update ? "UPDATE ZCT_GROUP SET group_name=?,admin_id=?,member_ids=?,invite_status=?,"
                                 "member_count=? WHERE group_id=? AND category_id=2"
                               : "INSERT INTO ZCT_GROUP(group_name,admin_id,member_ids,invite_status,member_count,"
                                 "group_id,create_time,category_id) VALUES(?,?,?,?,?,?,?,2)");
    statement.BindText(1, record.name).BindText(2, record.adminId).BindText(3, record.memberIds);
    statement.Bind(4, record.inviteStatus).Bind(5, memberCount).BindText(6, record.discussionId);
    // Both texts share parameters 1 to 6. Only the insert has a seventh, the creation time, so an
    // update leaves the stored one alone.
    if (!update) statement.Bind(7, NowMilliseconds());
    saved = Written(statement.Run(), "discussion row");
  }
  StoreStatus title = SetConversationTitle(discussionId, 2, record.name);
  return saved.ok() ? title : saved;
}

StoreStatus CStorage::GetDiscussion(const std::string& discussionId, DiscussionRecord& record) {
  Statement query(cache_, Db(),
                  "SELECT group_name,member_ids,admin_id,category_id,invite_status,block_push FROM ZCT_GROUP WHERE "
                  "group_id=? AND category_id=2");
  StoreStatus found = Looked(query.BindText(1, discussionId).Step(), "discussion read");
  // Nothing is written to the record unless the discussion is stored.
  if (!found.ok()) return found;
  record.discussionId = discussionId;
  record.name = query.Text(0);
  record.memberIds = query.Text(1);
  record.adminId = query.Text(2);
  record.conversationType = query.Int(3);
  record.inviteStatus = query.Int(4);
  record.blockStatus = query.Int(5);
  return found;
}

StoreStatus CStorage::SetDiscussionInviteStatus(const std::string& discussionId, int32_t status) {
  auto turn = WriteTurn();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  StoreStatus found = HasGroup(discussionId, 2);
  if (found.failed()) return found;
  // A discussion not stored yet gets a row that holds just the status, with table defaults or
  // nulls elsewhere. Both texts take the status first and the id second, so the binds below fit
  // either.
  Statement statement(cache_, Db(),
                      found.ok() ? "UPDATE ZCT_GROUP SET invite_status=? WHERE category_id=2 AND group_id=?"
                                 : "INSERT INTO ZCT_GROUP(invite_status,group_id,category_id) VALUES(?,?,2)");
  return Written(statement.Bind(1, status).BindText(2, discussionId).Run(), "invite status");
}

StoreStatus CStorage::GetDiscussionMemberIds(const std::string& discussionId, std::string& memberIds) {
  Statement query(cache_, Db(), "SELECT member_ids FROM ZCT_GROUP WHERE category_id=2 AND group_id=?");
  StoreStatus found = Looked(query.BindText(1, discussionId).Step(), "discussion members read");
  // The ids come as one text with a newline between them, the form that AddDiscussionMembers and
  // RemoveDiscussionMembers edit.
  if (found.ok()) memberIds = query.Text(0);
  return found;
}

StoreStatus CStorage::AddDiscussionMembers(const std::string& discussionId,
                                           const std::vector<std::string>& memberIds) {
  auto turn = WriteTurn();
  std::string text;
  StoreStatus read = GetDiscussionMemberIds(discussionId, text);
  if (!read.ok()) return read;
  // A stored discussion without a member list is answered like one that is not stored, and nothing
  // is written.
  if (text.empty()) return StoreStatus::NotFound();
  // The count is of members, not of invitations: an id already in the list is not added again.
  const std::vector<std::string> current = SplitLines(text);
  std::set<std::string> members(current.begin(), current.end());
  int32_t added = 0;
  for (const std::string& id : memberIds) {
    // The set also takes in the ids added here, so an id given twice counts once. With "a\nb"
    // stored and b, c, c given, the text becomes "a\nb\nc" and `added` is 1.
    if (id.empty() || !members.insert(id).second) continue;
    text += "\n" + id;
    ++added;
  }
  if (added == 0) return StoreStatus::Ok();
  // The list and the count change in one statement, so they cannot drift apart if the write fails.
  Statement statement(cache_, Db(),
                      "UPDATE ZCT_GROUP SET member_ids=?,member_count=member_count+? WHERE category_id=2 AND group_id=?");
  return Written(statement.BindText(1, text).Bind(2, added).BindText(3, discussionId).Run(), "discussion members");
}

StoreStatus CStorage::RemoveDiscussionMembers(const std::string& discussionId, const std::string& memberId) {
  auto turn = WriteTurn();
  std::string text;
  StoreStatus read = GetDiscussionMemberIds(discussionId, text);
  if (!read.ok()) return read;
  if (text.empty()) return StoreStatus::NotFound();
  // Newlines on both ends make the first and the last id whole entries like every other.
  text = "\n" + text + "\n";
  // The newlines make the match cover a whole id: removing "a" from "ab\na" leaves "ab" alone.
  const std::string pattern = "\n" + memberId + "\n";
  int32_t removed = 0;
  // Resuming at the newline left in place lets two neighbouring entries of the same id both match.
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at)) {
    // Take "a\nb\nb\nc" without b. Wrapped it is "\na\nb\nb\nc\n"; the first match at 2 leaves
    // "\na\nb\nc\n", the second, again at 2, leaves "\na\nc\n". Unwrapped that is "a\nc", with 2
    // removed.
    text.replace(at, pattern.size(), "\n");
    ++removed;
  }
  if (removed == 0) return StoreStatus::NotFound();
  text.erase(0, 1);
  // Removing the only member leaves a single newline, which the erase above has already taken.
  // pop_back on an empty string is undefined, hence the test.
  if (!text.empty()) text.pop_back();
  Statement statement(cache_, Db(),
                      "UPDATE ZCT_GROUP SET member_ids=?,member_count=member_count-? WHERE category_id=2 AND group_id=?");
  return Written(statement.BindText(1, text).Bind(2, removed).BindText(3, discussionId).Run(), "discussion members");
}

// Unlike SaveGroup it never creates a row: for a group that is not stored, the update matches
// nothing and only a conversation's title can change.
StoreStatus CStorage::RenameGroup(const std::string& groupId, int32_t type, const std::string& name) {
  auto turn = WriteTurn();
  StoreStatus renamed;
  {
    Statement statement(cache_, Db(), "UPDATE ZCT_GROUP SET group_name=? WHERE group_id=? AND category_id=?");
    renamed = Written(statement.BindText(1, name).BindText(2, groupId).Bind(3, type).Run(), "group name");
  }
  StoreStatus title = SetConversationTitle(groupId, type, name);
  return renamed.ok() ? title : renamed;
}

StoreStatus CStorage::GetGroupIds(std::vector<std::string>& ids) {
  ids.clear();
  // Not limited by type, so the ids of discussions are included; ReplaceGroups allows for that.
  Statement query(cache_, Db(), "SELECT group_id FROM ZCT_GROUP");
  int step;
  while ((step = query.Step()) == SQLITE_ROW) ids.push_back(query.Text(0));
  if (step == SQLITE_DONE) return StoreStatus::Ok();
  // Cleared so that a failed read gives no ids at all; ReplaceGroups relies on this to delete
  // nothing in that case.
  ids.clear();
  return Written(false, "group ids read");
}

// ---------------------------------------------------------------------------------------------------
// Sync time

StoreStatus CStorage::GetSyncTime(int64_t& time) {
  if (Db() == nullptr) return StoreStatus::NotOpen();
  Statement query(cache_, Db(), "SELECT sync_time FROM ZCT_SYNC WHERE user_id=?");
  StoreStatus found = Looked(query.BindText(1, UserId()).Step(), "sync time read");
  // `time` changes only when a row is found. SetSyncTime and the context's SyncTime start from 0
  // and so get 0 when there is none.
  if (found.ok()) time = query.Int64(0);
  return found;
}

StoreStatus CStorage::SetSyncTime(int64_t time) {
  auto turn = WriteTurn();
  if (Db() == nullptr) return StoreStatus::NotOpen();
  int64_t stored = 0;
  const StoreStatus read = GetSyncTime(stored);
  // Going on after a failed read would compare against 0 and could put an older time over a newer
  // one.
  if (read.failed()) return read;
  if (read.notFound()) {
    // No row for the current user means that any row in the table belongs to another id, so the
    // table is emptied before this user's row goes in.
    StoreStatus cleared = Exec("DELETE FROM ZCT_SYNC");
    if (!cleared.ok()) return cleared;
  }
  if (stored >= time) return StoreStatus::Ok();  // never backwards; nothing to write
  // With 500 stored, 400 and 500 return above and 600 replaces the row. For a user without a row
  // the comparison is with 0, so only a positive time gets here.
  Statement statement(cache_, Db(), "REPLACE INTO ZCT_SYNC(user_id,sync_time) VALUES(?,?)");
  return Written(statement.BindText(1, UserId()).Bind(2, time).Run(), "sync time");
}

}  // namespace ZephCloud
