// CStorage: the chat engine's store, one SQLite file "storage" per signed-in user in
// <database base>/<app key>/<user id>/. It holds the open file of the current user; the engine's
// functions and its engine thread (network and timer) read and write through it.
//
// Threads: every operation may be called from any thread. The connection runs in SQLite's serialized
// mode, so single statements never interleave; the operations that run several statements are not
// atomic against each other unless they say so. A transaction (StoreTransaction) belongs to the thread
// that began it: every write of another thread waits until it has ended, since the connection's
// transaction would take that write in and roll it back with its own. Locks, always taken in this order
// and never nested otherwise: the write gate (every write, and a transaction from begin to end), the
// insert lock (the whole of InsertMessage), then the statement lock (Exec, GetConversation,
// RemoveConversationData, ClearConversationsByTypes). Open and Close are meant for the client context; other
// threads may be using the store meanwhile: an operation under way finishes on the connection it began
// with (its later steps find the store closed), and the file closes once the last of them has ended.
// Both also take the write gate, so a transaction of another thread (a pull batch) ends, committed
// or rolled back, in the file it began in before the file changes.
//
// Failure: errors are StoreStatus / StoreResult values (store_status.h), never exceptions; failed
// statements are written to the protocol log. Without an open file every operation answers kNotOpen.
//
// Values: every value an operation stores or looks for is bound to its statement, never pasted into
// the SQL text. Times are milliseconds since 1970. Message contents (and public-service names) read
// back are cut after their last "}".
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "chat/engine/engine_types.h"
#include "chat/engine/store_status.h"
#include "chat/engine/store_statement.h"

struct sqlite3;

namespace ZephCloud {

// What InsertMessage stores. Direction 0 is sent by this user, 1 received.
struct StoredMessage {
  std::string targetId;
  int32_t conversationType = 1;
  std::string objectName;
  std::string senderId;
  std::string content;
  int32_t direction = 1;
  int32_t notCounted = 0;  // 1: never counts as unread
  int32_t sentStatus = 30;
  int64_t receivedTime = 0;  // below 1: now
  int64_t sentTime = 0;      // below 1: now (server-corrected when the corrected clock is sane)
  int64_t clockOffset = 0;   // local clock minus server clock
  std::string uid;           // the server's message UID, empty when none
  int32_t readStatus = 0;
  int32_t mentioned = 0;  // 1: mentions this user and is not yet read
};

// The id of an inserted message as the engine hands it on: the new id; 0 without a file (the message
// goes out unstored); -1 for a duplicate or a refused write (not handed on).
inline int64_t HandedOnId(const StoreResult<int64_t>& inserted) {
  if (inserted.ok()) return inserted.value();
  return inserted.code() == StoreCode::kNotOpen ? 0 : -1;
}

// One group of a group list: id and name (the 320-byte entries of the function interface).
struct GroupEntry {
  std::string id;
  std::string name;
};

class CStorage {
 public:
  // The process's store, created on first use and closed at exit, after the context has joined the
  // engine's threads (zc_engine_init makes the store first).
  static CStorage& Instance();

  // A store of its own (tests and tools); the engine uses Instance().
  CStorage();
  ~CStorage();
  CStorage(const CStorage&) = delete;
  CStorage& operator=(const CStorage&) = delete;

  // ---- File (schema, versions and open-time repairs) ----

  // Opens "<directory>storage" (directory ends in "/") for `userId`. True at once, with nothing else
  // run, when the file of the same user is open. Otherwise closes the held file, opens the new one,
  // creates the tables of a new file, upgrades one whose version row is empty but whose tables exist,
  // marks a "1.3000" file "1.2000", ensures both message indexes, turns sending messages into failed
  // ones and removes the retired group conversation. A step that fails does not stop the open (an
  // existing table must not keep the store shut): the store is open and the status is kPartial with
  // the failed steps, which are also logged. kFailed (store closed) when the file cannot be opened.
  StoreStatus Open(const std::string& directory, const std::string& userId);
  // Closes the store, once a transaction of another thread has ended: every operation from now on
  // answers kNotOpen. The file itself closes once the operations under way on other threads have
  // ended; a failure is logged ("close:%s, message:%s") and the file closed regardless.
  void Close();
  bool IsOpen() const { return Db() != nullptr; }
  // The path of the open file (empty when closed) and the user it was opened for.
  std::string Path() const;
  std::string UserId() const;

  // Runs `text` (one or more statements, no values from outside) under the statement lock; kNotOpen
  // without a file, kFailed ("exec err:%s,%s") when it fails.
  StoreStatus Exec(const char* text);
  StoreStatus MarkSendingAsFailed();
  // Replaces this user's session row with `sessionId` and the current time.
  StoreStatus RecordSession(const std::string& sessionId);
  // Writes of other threads waiting for a transaction to end (tests and diagnostics).
  int WaitingWriters() const { return waitingWriters_.load(); }

  // Writes answer Ok, kNotOpen or kFailed unless they say otherwise. Reads into a caller's variable
  // answer Ok, kNotFound (nothing matched, the variable is untouched or emptied as they say) or a
  // failure.

  // ---- Messages ----

  // Ok with the new local id; kDuplicate for a message stored already (same UID, or for a received
  // message without a UID the same target, type, sent time and sender; a sent message without a UID
  // is never a duplicate); kNotOpen; kFailed when the store refused it (then, like a duplicate,
  // nothing is stored). Creates the conversation row of a new conversation (types 7 and 8
  // only for a stored account).
  StoreResult<int64_t> InsertMessage(const StoredMessage& message);
  // Messages of a conversation sent strictly before (older) or after the base message's sent time,
  // newest first when older, oldest first otherwise, at most `count`; base -1 is "after the newest".
  // An empty object name means every type. kNotFound (out empty) when nothing came back; a base whose
  // time cannot be read is a failure, not "time 0".
  StoreStatus GetHistoryMessages(const std::string& targetId, int32_t type, const std::string& objectName,
                                 int64_t baseId, int32_t count, bool older, std::vector<MessageRecord>& out);
  // The ten newest messages that mention this user, oldest of them first.
  StoreStatus GetMentionedMessages(const std::string& targetId, int32_t type, std::vector<MessageRecord>& out);
  StoreStatus GetMessage(int64_t messageId, MessageRecord& record);
  StoreStatus GetMessageByUid(const std::string& uid, MessageRecord& record);
  // kNotFound for an id below 1 or a missing message.
  StoreResult<int64_t> GetMessageSentTime(int64_t messageId);
  // The greatest sent time into `time` (0 when none matches). Type 0 looks at every message; otherwise
  // the conversation's received messages (`receivedOnly`) or its acknowledged sent ones. Not Ok (and
  // `time` untouched) without a file or when the query fails.
  StoreStatus GetLatestSentTime(int32_t type, const std::string& targetId, bool receivedOnly, int64_t& time);
  StoreStatus DeleteMessages(const std::vector<int64_t>& messageIds);
  // With `compact`, the file is compacted afterwards; a failed delete, else a failed compaction, is the result.
  StoreStatus ClearMessages(const std::string& targetId, int32_t type, bool compact);
  // Stores the UID and, with a server time of 1 or more, status 30 and that time; otherwise status 20.
  StoreStatus SetMessageSent(int64_t messageId, int64_t serverTime, const std::string& uid);
  StoreStatus SetMessageExtra(int64_t messageId, const std::string& extra);
  // A status above 0 stops the message counting as unread, 0 makes it count again; clears the mention.
  StoreStatus SetMessageReceivedStatus(int64_t messageId, int32_t status);
  StoreStatus SetMessageSentStatus(int64_t messageId, int32_t status);
  // With a non-empty object name, also replaces it and clears the mention flag.
  StoreStatus UpdateMessageContent(int64_t messageId, const std::string& content, const std::string& objectName);
  StoreStatus SetMessageReceipt(const std::string& uid, const std::string& receiptJson);
  StoreStatus MarkSentMessagesRead(const std::string& targetId, int32_t type, int64_t time);
  StoreStatus MarkReceivedMessagesRead(const std::string& targetId, int32_t type, int64_t time);
  StoreStatus MarkConversationRead(const std::string& targetId, int32_t type);
  StoreResult<int32_t> CountTotalUnread();  // leaves out type 5
  StoreResult<int32_t> CountMessages(const std::string& targetId, int32_t type, bool unreadOnly);
  StoreResult<int32_t> CountUnreadByTypes(const std::vector<int32_t>& types);  // kFailed for an empty list

  // ---- Conversations ----

  // Conversations of the given types with their newest message and counts: top ones first, then the
  // most recently active (newest message, or the conversation's last time when it holds none).
  // kNotFound (out empty) when there is none.
  StoreStatus GetConversationList(const std::vector<int32_t>& types, std::vector<ConversationRecord>& out);
  // Fills `record` (left alone when there is no such conversation).
  StoreStatus GetConversation(const std::string& targetId, int32_t type, ConversationRecord& record);
  // Ok when the row exists, kNotFound when it does not.
  StoreStatus HasConversation(const std::string& targetId, int32_t type);
  // A last time of 0 becomes now.
  StoreStatus InsertConversation(const std::string& targetId, int32_t type, int64_t lastTime, const std::string& title);
  // Removes the conversation row; its messages stay and stop counting as unread.
  StoreStatus DeleteConversationAndMarkRead(const std::string& targetId, int32_t type);
  // The conversation, its messages and its user row, under the statement lock. Every delete is tried;
  // the first failure is the result.
  StoreStatus RemoveConversationData(const std::string& targetId, int32_t type);
  // Setting the flag also sets last and top time to now; clearing it leaves both.
  StoreStatus SetConversationTop(const std::string& targetId, int32_t type, bool top);
  StoreStatus SetConversationTitle(const std::string& targetId, int32_t type, const std::string& title);
  StoreStatus GetDraft(const std::string& targetId, int32_t type, std::string& draft);
  // Creates the conversation row when there is none (not when that cannot be told).
  StoreStatus SaveDraft(const std::string& targetId, int32_t type, const std::string& draft);
  StoreStatus MarkReadReceiptPending(const std::string& targetId, int32_t type, int64_t time, const std::string& flag);
  // Conversations of those types, then (only when that worked) their messages.
  StoreStatus ClearConversationsByTypes(const std::vector<int32_t>& types);

  // ---- Users and public-service accounts ----

  // Ok when the user row exists, kNotFound when it does not; kNotOpen / kFailed when that is unknown.
  StoreStatus HasUser(const std::string& userId, int32_t type);
  StoreStatus GetUserProfile(const std::string& userId, int32_t type, PublicServiceProfileRecord& record);
  // Replaces the user row (other columns back to their defaults) and retitles the private
  // conversation with the user.
  StoreStatus SaveUserInfo(const std::string& userId, int32_t type, const std::string& name,
                           const std::string& portraitUrl);
  // Types 1, 5, 7 and 8 on the user row, others on the group row; the row is made when missing (not
  // when that cannot be told).
  StoreStatus SetBlockPush(const std::string& targetId, int32_t type, int32_t flag);
  StoreStatus SavePublicService(const std::string& accountId, int32_t type, int64_t updateTime,
                                const std::string& portraitUrl, const std::string& name, const std::string& settings);
  StoreStatus DeletePublicServices();
  // Conversations and messages of types 7 and 8 whose account is no longer stored.
  StoreStatus DeleteOrphanPublicServiceData();
  // kNotFound (out empty) when no account is stored.
  StoreStatus GetPublicServiceList(std::vector<PublicServiceRecord>& out);
  // MD5 of the stored account ids (sorted, concatenated) and their newest update time. With no
  // account the digest stays as it was; when the query fails both stay.
  StoreStatus GetPublicServiceDigest(std::string& digest, int64_t& latestUpdate);

  // ---- Groups and discussions ----

  // Ok when the row exists, kNotFound when it does not.
  StoreStatus HasGroup(const std::string& groupId, int32_t type);
  // With `lookFirst` an existing row is renamed, otherwise a row is inserted (failing on a stored id);
  // the conversation is retitled either way.
  StoreStatus SaveGroup(const std::string& groupId, int32_t type, const std::string& name, bool lookFirst);
  // The group row and its conversation (messages stay, marked read).
  StoreStatus DeleteGroup(const std::string& groupId, int32_t type);
  StoreStatus JoinGroup(const GroupEntry& group);
  StoreStatus QuitGroup(const std::string& groupId, int32_t type);
  // After a group sync: stored ids missing from `groups` are deleted as groups, then every entry saved.
  // Every entry is tried; the first failure is the result. When the stored ids cannot be read, none is
  // deleted.
  StoreStatus ReplaceGroups(const std::vector<GroupEntry>& groups);
  StoreStatus SaveDiscussion(const std::string& discussionId, const DiscussionRecord& record, int32_t memberCount,
                             bool lookFirst);
  StoreStatus GetDiscussion(const std::string& discussionId, DiscussionRecord& record);
  StoreStatus SetDiscussionInviteStatus(const std::string& discussionId, int32_t status);
  StoreStatus GetDiscussionMemberIds(const std::string& discussionId, std::string& memberIds);
  // Appends the ids not yet members (each once) and raises the count by their number. A discussion
  // without a stored member text is left alone (kNotFound).
  StoreStatus AddDiscussionMembers(const std::string& discussionId, const std::vector<std::string>& memberIds);
  // Removes every entry equal to `memberId`, wherever it stands, and lowers the count by their number.
  // kNotFound, without a change, when it is not a member.
  StoreStatus RemoveDiscussionMembers(const std::string& discussionId, const std::string& memberId);
  StoreStatus RenameGroup(const std::string& groupId, int32_t type, const std::string& name);
  StoreStatus GetGroupIds(std::vector<std::string>& ids);

  // ---- Sync time ----

  // Ok with this user's time; kNotFound when the user has no row yet; kNotOpen / kFailed when there is
  // no file or the query failed. `time` is untouched unless Ok: a failed read is not "time 0", which
  // would pull the whole history again.
  StoreStatus GetSyncTime(int64_t& time);
  // Never moves back nor rewrites the same value (then Ok with nothing written). The first time
  // stored for this user also removes the rows of other users; when the stored time cannot be read,
  // nothing is removed or written.
  StoreStatus SetSyncTime(int64_t time);

 private:
  friend class StoreTransaction;
  struct Newest;
  // The open connection (null when closed), held by the caller for as long as it uses it.
  store_detail::Connection Db() const;
  // The calling thread's turn to write: waits while another thread's transaction is open.
  std::unique_lock<std::recursive_mutex> WriteTurn();
  // Begin holds the write gate until Commit succeeds or Rollback runs; one thread does all three.
  StoreStatus BeginTransaction();
  StoreStatus CommitTransaction();
  StoreStatus RollbackTransaction();
  int32_t BlockStatus(const std::string& targetId, int32_t type);  // 0 (not blocked) when unreadable
  Newest ReadNewest(const std::string& targetId, int32_t type);
  StoreStatus RunForTypes(const char* prefix, const std::vector<int32_t>& types);
  // The status of a write statement that ran (`ran`) or not: kNotOpen without a file, else kFailed
  // naming `what`.
  StoreStatus Written(bool ran, const char* what) const;
  // The status of a lookup's first step: Ok for a row, kNotFound for none, else a failure naming `what`.
  StoreStatus Looked(int step, const char* what) const;

  mutable std::mutex stateMutex_;  // db_, path_ and userId_
  store_detail::Connection db_;
  std::string path_;
  std::string userId_;
  std::recursive_mutex writeGate_;
  std::atomic<int> waitingWriters_{0};
  std::mutex statementLock_;
  std::mutex insertLock_;
  store_detail::StatementCache cache_;
};

// A store transaction that rolls back unless committed: the writes of a batch land together or
// not at all. While it is open, writes of other threads wait (see the threads note of CStorage): keep
// it short, and do not wait for another thread under it. Not copyable; made, committed and destroyed
// on one thread, one per thread at a time.
class StoreTransaction {
 public:
  explicit StoreTransaction(CStorage& storage) : storage_(storage), begun_(storage.BeginTransaction().ok()) {}
  ~StoreTransaction() {
    if (begun_ && !finished_) (void)storage_.RollbackTransaction();  // logged by the store
  }
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;

  // False when the transaction could not begin: then nothing should be written under it.
  [[nodiscard]] bool Begun() const { return begun_; }
  // Not Ok when it never began, was finished already, or the commit failed (then it was rolled back).
  StoreStatus Commit() {
    if (!begun_) return StoreStatus::Failed("transaction not begun");
    if (finished_) return StoreStatus::Failed("transaction finished already");
    finished_ = true;
    StoreStatus committed = storage_.CommitTransaction();
    if (!committed.ok()) (void)storage_.RollbackTransaction();  // logged by the store
    return committed;
  }

 private:
  CStorage& storage_;
  const bool begun_;
  bool finished_ = false;
};

}  // namespace ZephCloud
