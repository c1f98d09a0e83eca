/*
 * Flat C-style entry points of the chat engine: each call checks its input, then passes the work
 * to the client context, the message store, the channel or a command. zc_engine_init comes first,
 * because the calls that need a context find it through CClientContext::Current() and go no
 * further without one. Requests with a listener mainly pass through Admit, then start a
 * heap-allocated command that carries the listener for the later answer. Calls on local data go
 * through OpenStore instead and return the store's result directly. The two checks are separate,
 * so a call may need the context, the store or both.
 */
#include "chat/engine/engine_api.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "chat/engine/client_context.h"
#include "chat/engine/commands.h"
#include "chat/engine/net/channel.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/notices.h"
#include "chat/engine/store.h"
#include "chat/engine/store_context.h"

using namespace ZephCloud;

namespace {

// ---- The error answer of each listener kind ----

void ErrorAnswer(PublishAckListener* l, int32_t code) { l->OnPublishAck(code, "", 0); }
// Admit picks one of these overloads by the listener's static type. A new listener kind needs its
// own overload here before it can be passed to Admit, otherwise the template does not compile.
void ErrorAnswer(BizAckListener* l, int32_t code) { l->OnBizAck(code, 0); }
// The text depends on one comparison: kParameterInvalid gives "parameter invalid", and any other
// code reads as "client uninitialized". A third error code passed through here would need its own
// text.
void ErrorAnswer(TokenListener* l, int32_t code) {
  l->OnToken(code, code == kParameterInvalid ? "parameter invalid" : "client uninitialized");
}
// The listeners from here on have a separate OnError callback, so the code goes there and no empty
// result has to be made up as for the acknowledgement kinds above.
void ErrorAnswer(UserInfoListener* l, int32_t code) { l->OnError(code); }
void ErrorAnswer(DiscussionInfoListener* l, int32_t code) { l->OnError(code); }
void ErrorAnswer(CreateDiscussionListener* l, int32_t code) { l->OnError(code); }
void ErrorAnswer(ChatroomInfoListener* l, int32_t code) { l->OnError(code); }
void ErrorAnswer(BlacklistInfoListener* l, int32_t code) { l->OnError(code); }
void ErrorAnswer(PushSettingListener* l, int32_t code) { l->OnError(code); }
void ErrorAnswer(AccountListener* l, int32_t code) { l->OnError(code); }
void ErrorAnswer(HistoryMessageListener* l, int32_t code) { l->OnError(code); }

// The checks of a request: the listener, then the arguments, then the context. Null when the
// request goes no further (the listener has had its answer, if it has one).
template <class Listener>
CClientContext* Admit(Listener* listener, bool argumentsOk) {
  // Without a listener there is nobody to answer, so the log is the only trace of the refused
  // request.
  if (listener == nullptr) {
    LogError("listener NULL");
    return nullptr;
  }
  // The caller works out argumentsOk before this function runs, so that expression must itself
  // cope with null pointers. With a bad argument and no context, the listener gets
  // kParameterInvalid only, so one refusal gives one answer.
  if (!argumentsOk) {
    ErrorAnswer(listener, kParameterInvalid);
    return nullptr;
  }
  // The error answer is made on the calling thread before the entry point returns, so a listener
  // must be ready for its callback during the call itself.
  CClientContext* context = CClientContext::Current();
  if (context == nullptr) ErrorAnswer(listener, kClientUninitialized);
  return context;
}

// For calls that have no listener to answer, or that report a missing context only in the log. The
// caller still has to test the result for null.
CClientContext* ContextOrLog() {
  CClientContext* context = CClientContext::Current();
  if (context == nullptr) LogError("client uninitialized");
  return context;
}

// The open store, or null ("database uninitialized").
CStorage* OpenStore() {
  // The open state is tested on each call and not remembered, since zc_engine_init can close the
  // store when the app or the database directory changes.
  CStorage& store = CStorage::Instance();
  if (!store.IsOpen()) {
    LogTrace("database uninitialized");
    return nullptr;
  }
  return &store;
}

// Returns false so that a bool entry point can log and leave in one statement. Entry points with
// another result type call it for the log line and then return their own failure value.
bool ParameterInvalid() {
  LogError("parameter invalid");
  return false;
}

// Building a std::string from a null pointer is undefined behaviour, so optional text goes through
// here. Null and empty text can no longer be told apart afterwards.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// A path that does not exist and a path that names a plain file both give false. stat follows
// symbolic links, so a link to a directory is accepted.
bool DirectoryExists(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Moves the rows into a new[] array for the caller and tells whether there were any. Three rows
// give an array of three, a count of 3 and true; no rows give null, 0 and false. No pointer to the
// array is kept here, so it must be released outside with a matching delete[].
template <class Record>
bool HandOut(std::vector<Record>& rows, Record** records, int32_t* count) {
  // Both outputs are reset before anything else, so the caller does not read an old pointer or
  // count when there are no rows.
  if (records != nullptr) *records = nullptr;
  if (count != nullptr) *count = 0;
  // An array without its count, or a count without its array, is of no use, so nothing is
  // allocated unless both outputs are given. The result still speaks of the rows: three rows with
  // a null records pointer give true and a count of 0.
  if (rows.empty() || records == nullptr || count == nullptr) return !rows.empty();
  *records = new Record[rows.size()];
  // The rows are moved, not copied, so the vector's elements must not be read after this call.
  std::move(rows.begin(), rows.end(), *records);
  *count = static_cast<int32_t>(rows.size());
  return true;
}

// A count of zero or less gives an empty list without touching the pointer. With a positive count,
// types must point to at least that many values.
std::vector<int32_t> Types(const int32_t* types, int32_t count) {
  return count > 0 ? std::vector<int32_t>(types, types + count) : std::vector<int32_t>();
}

// The single point through which the entry points start their commands. They create the command
// with new and do not touch or delete the pointer afterwards, so its lifetime is in the hands of
// the command code from here on.
void StartCommand(CCommand* command, CClientContext& context) { CCommand::Start(command, context); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Setup and connection

CClientContext* zc_engine_init(const char* appKey, const char* appName, const char* deviceId,
                               const char* databaseDirectory, const char* logDirectory) {
  // All five are required, even on a repeated call that ends up returning the running context
  // without using some of them.
  if (appKey == nullptr || appName == nullptr || deviceId == nullptr || databaseDirectory == nullptr ||
      logDirectory == nullptr) {
    LogError("parameter invalid");
    return nullptr;
  }
  // Both directories must exist beforehand, as they are not created here. The check comes before
  // the running context is looked at, so a call with a bad path leaves a working client untouched.
  if (!DirectoryExists(databaseDirectory) || !DirectoryExists(logDirectory)) {
    LogError("directory invalid");
    return nullptr;
  }
  // A repeated call either keeps the running client or replaces its app. With the same app key and
  // database directory the running context is returned as it is, and the new appName, deviceId and
  // logDirectory are not applied.
  if (CClientContext* current = CClientContext::Current()) {
    if (current->AppKey() == appKey && current->DatabaseDirectory() == databaseDirectory) return current;
    // Another app or another home: nothing of the old one's connection or messages is served on.
    current->Reset();
    // The context has already been reset at this point and the store is closed last, after the
    // downstream state is cleared. Setup then continues below as on a first call.
    CDownstream::Clear();
    CStorage::Instance().Close();
  }
  // The log is opened before the first trace of this setup, so that the line with the ids can go
  // to the given directory.
  OpenProtocolLog(logDirectory);
  LogTrace("deviceId:[%s] appid:[%s] appName:[%s]", deviceId, appKey, appName);
  // The store is made before the context, so that it outlives the threads the context ends at exit.
  CContextStore& store = CContextStore::Instance();
  CClientContext& context = CClientContext::Instance();
  // The store and the downstream side are attached before Init, so they are in place when the
  // context receives its app and directory and begins its work.
  context.SetStore(&store);
  CDownstream::Install(context);
  context.Init(appKey, appName, deviceId, databaseDirectory);
  return &context;
}

// Only null is refused; an empty token is passed on to the context.
void zc_engine_set_device_token(const char* token) {
  if (token == nullptr) {
    ParameterInvalid();
    return;
  }
  if (CClientContext* context = ContextOrLog()) context->SetDeviceToken(token);
}

// Connects with the checks written out by hand, since ConnectAckListener has no ErrorAnswer
// overload and its callback takes a text beside the code. The order is the one Admit uses:
// listener, arguments, context.
void zc_engine_connect(const char* token, const char* host, uint16_t port, ConnectAckListener* listener, bool nat64,
                       bool publicService) {
  if (listener == nullptr) {
    LogError("listener NULL");
    return;
  }
  if (token == nullptr || host == nullptr) {
    listener->OnConnectAck(kParameterInvalid, "parameter invalid");
    return;
  }
  CClientContext* context = CClientContext::Current();
  if (context == nullptr) {
    listener->OnConnectAck(kClientUninitialized, "client uninitialized");
    return;
  }
  // The result does not come back from this call but through the listener, so the caller must keep
  // the listener valid after the return.
  context->Connect(token, host, port, listener, nat64, publicService);
}

void zc_engine_disconnect(int32_t reason) {
  if (CClientContext* context = ContextOrLog()) context->Disconnect(reason);
}

// Null is refused, so this call cannot be used to remove a listener that was set before. The
// context must exist already, so it belongs after zc_engine_init; a listener set earlier is logged
// and dropped.
void zc_engine_set_message_listener(MessageListener* listener) {
  if (listener == nullptr) {
    LogError("listener NULL");
    return;
  }
  if (CClientContext* context = ContextOrLog()) context->SetMessageListener(listener);
}

// Follows the same rules as the message listener: null does not unset it, and it has to be set
// after zc_engine_init.
void zc_engine_set_exception_listener(ExceptionListener* listener) {
  if (listener == nullptr) {
    LogError("listener NULL");
    return;
  }
  if (CClientContext* context = ContextOrLog()) context->SetExceptionListener(listener);
}

bool zc_engine_register_message_type(const char* objectName, int32_t flags) {
  if (objectName == nullptr) return ParameterInvalid();
  CClientContext* context = ContextOrLog();
  // The null test stands first so that the registration is skipped when there is no context; false
  // covers both that case and a refused registration.
  return context != nullptr && context->RegisterMessageType(objectName, flags);
}

void zc_engine_register_signal_messages(const char* names, int32_t count) {
  if (CClientContext* context = ContextOrLog()) context->RegisterSignalMessages(names, count);
}

void zc_engine_notify_environment(int32_t event) {
  // The context is only tested for presence here, as the event goes to the channel. The test is
  // written out instead of using ContextOrLog so that the log line can carry the event number.
  if (CClientContext::Current() == nullptr) {
    LogTrace("client uninitialized, env(%d)", event);
    return;
  }
  CChannel::NotifyEnvironment(event);
}

void zc_engine_set_device_info(const char* manufacturer, const char* model, const char* osVersion, const char* network,
                               const char* carrier) {
  // The context serves only as a gate; the values go to CChannel. Each may be null and is then
  // passed as empty text, so a platform that lacks one of them can still report the rest.
  if (ContextOrLog() == nullptr) return;
  CChannel::SetDeviceInfo(Text(manufacturer), Text(model), Text(osVersion), Text(network), Text(carrier));
}

bool zc_engine_get_current_user_id(std::string* userId) {
  CClientContext* context = ContextOrLog();
  if (context == nullptr) return false;
  // The output is optional, so a caller can pass null just to ask whether a user is known. When
  // given, it is overwritten even with an empty id, in which case the result is false.
  const std::string id = context->GetUserId();
  if (userId != nullptr) *userId = id;
  return !id.empty();
}

// Without a context the result is 0, which a caller cannot tell from a real offset of 0.
int64_t zc_engine_get_delta_time() {
  CClientContext* context = ContextOrLog();
  return context != nullptr ? context->GetClockOffset() : 0;
}

// Needs no context, so the level can be set before zc_engine_init as well as after it.
void zc_engine_set_logging(int32_t level) { SetProtocolLogLevel(level); }

// ---------------------------------------------------------------------------------------------------
// Sending and the message store

void zc_engine_send_message(const char* targetId, int32_t conversationType, int32_t transferType,
                            const char* objectName, const char* content, const char* pushText, const char* pushData,
                            int64_t localMessageId, const char* userIds, int32_t userCount,
                            PublishAckListener* listener, bool mentioned) {
  // Only the target and the object name are tested here; the content, the push texts and the user
  // list go to the command as the caller gave them.
  CClientContext* context = Admit(listener, targetId != nullptr && objectName != nullptr);
  if (context == nullptr) return;
  // Starts at 0 because the lookup's own result is not used: if the lookup writes nothing for an
  // object name, the message goes out with no flags from its type.
  int32_t flags = 0;
  context->MessageTypeFlags(objectName, flags);
  // Adds the mention bit to the flags of the type without disturbing the others: type flags of 3
  // become 3 | 4 = 7, and flags that already hold the bit stay the same.
  if (mentioned) flags |= 4;
  StartCommand(new CMessageCommand(targetId, conversationType, transferType, objectName, content, pushText, pushData,
                                   localMessageId, flags, userIds, userCount, listener),
               *context);
}

// Writes a message to the store without sending it, and returns its id, or -1 when an argument is
// null, the store is closed or there is no context. The send status may be changed on the way in:
// 10 is stored as 20 while the client is not connected, but stays 10 while it is; other values are
// stored as given.
int64_t zc_engine_save_message(const char* targetId, int32_t conversationType, const char* objectName,
                               const char* senderId, const char* content, bool isReceived, int32_t readStatus,
                               int32_t sentStatus, int64_t sentTime) {
  if (targetId == nullptr || objectName == nullptr || senderId == nullptr) {
    ParameterInvalid();
    return -1;
  }
  // Both the store and the context are needed: the store takes the row, while the context supplies
  // the connection state and the clock offset written into it.
  CStorage* store = OpenStore();
  if (store == nullptr) return -1;
  CClientContext* context = ContextOrLog();
  if (context == nullptr) return -1;
  StoredMessage message;
  message.targetId = targetId;
  message.conversationType = conversationType;
  message.objectName = objectName;
  message.senderId = senderId;
  message.content = Text(content);
  message.direction = isReceived ? 1 : 0;
  message.notCounted = 1;
  // A message cannot be on its way while there is no connection to carry it.
  message.sentStatus = sentStatus == 10 && !context->IsConnected() ? 20 : sentStatus;
  message.receivedTime = 0;
  message.sentTime = sentTime;
  // The offset known at this moment is saved with the message, so a later change of the context's
  // offset does not alter this value in the row.
  message.clockOffset = context->GetClockOffset();
  message.readStatus = readStatus;
  return HandedOnId(store->InsertMessage(message));
}

// The result is the status of the query, not whether messages were found, so the caller has to
// look at recordCount for that. A null objectName is passed to the store as empty text.
bool zc_engine_get_history_messages(const char* targetId, int32_t conversationType, const char* objectName,
                                    int64_t baseMessageId, int32_t count, MessageRecord** records,
                                    int32_t* recordCount, bool older) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  if (store == nullptr) return false;
  std::vector<MessageRecord> rows;
  const bool ok = store->GetHistoryMessages(targetId, conversationType, Text(objectName), baseMessageId, count, older,
                                            rows).ok();
  // Runs whether or not the query succeeded, so both outputs are set once the store is open. The
  // earlier returns leave them untouched. Its own result is dropped because the query status is
  // what the caller gets.
  HandOut(rows, records, recordCount);
  return ok;
}

bool zc_engine_get_unread_mentioned_messages(const char* targetId, int32_t conversationType, MessageRecord** records,
                                             int32_t* recordCount) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  if (store == nullptr) return false;
  std::vector<MessageRecord> rows;
  const bool ok = store->GetMentionedMessages(targetId, conversationType, rows).ok();
  // As with the history call, the outputs are filled first and the query status is returned, so
  // the number of rows is known only from recordCount.
  HandOut(rows, records, recordCount);
  return ok;
}

bool zc_engine_get_message(int64_t messageId, MessageRecord* record) {
  if (record == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  // The short circuit keeps a closed store from being used. The store writes straight into the
  // caller's record, so the record should be read only when the result is true.
  return store != nullptr && store->GetMessage(messageId, *record).ok();
}

bool zc_engine_get_message_by_uid(const char* uid, MessageRecord* record) {
  if (uid == nullptr || record == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->GetMessageByUid(uid, *record).ok();
}

// Returns 0 both for a closed store and for a failed lookup, so a result of 0 cannot be taken as a
// time.
int64_t zc_engine_get_message_send_time(int64_t messageId) {
  CStorage* store = OpenStore();
  return store != nullptr ? store->GetMessageSentTime(messageId).valueOr(0) : 0;
}

bool zc_engine_delete_messages(const int64_t* messageIds, int32_t count) {
  // The count is tested as well as the pointer, because the ids are copied from messageIds up to
  // messageIds + count, and a negative count would give a reversed range.
  if (messageIds == nullptr || count <= 0) {
    LogError("parameter invalid, cnt:%d", count);
    return false;
  }
  CStorage* store = OpenStore();
  return store != nullptr && store->DeleteMessages(std::vector<int64_t>(messageIds, messageIds + count)).ok();
}

bool zc_engine_clear_messages(const char* targetId, int32_t conversationType, bool compact) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->ClearMessages(targetId, conversationType, compact).ok();
}

bool zc_engine_set_message_extra(int64_t messageId, const char* extra) {
  // Ids of zero or less are refused before the store is opened. This also stops the -1 that
  // zc_engine_save_message returns on failure, should a caller pass it on unchecked.
  if (messageId <= 0) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->SetMessageExtra(messageId, Text(extra)).ok();
}

bool zc_engine_set_message_received_status(int64_t messageId, int32_t readStatus) {
  if (messageId <= 0) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->SetMessageReceivedStatus(messageId, readStatus).ok();
}

// The status is passed on as given: the change from 10 to 20 that zc_engine_save_message makes for
// a client without a connection is not applied here.
bool zc_engine_set_message_sent_status(int64_t messageId, int32_t sentStatus) {
  if (messageId <= 0) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->SetMessageSentStatus(messageId, sentStatus).ok();
}

bool zc_engine_update_message_content(int64_t messageId, const char* content, const char* objectName) {
  // Null content is refused here, unlike in zc_engine_save_message, which stores it as empty text.
  // To blank a message, the caller has to pass an empty string.
  if (messageId <= 0 || content == nullptr || objectName == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->UpdateMessageContent(messageId, content, objectName).ok();
}

// Finds the message by its uid and not by the local id that the setters above take.
bool zc_engine_set_message_receipt_info(const char* uid, const char* receipt) {
  if (uid == nullptr || receipt == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->SetMessageReceipt(uid, receipt).ok();
}

// Works on messages the user sent; zc_engine_clear_unread_status_before is the counterpart for
// received ones. Both take a time limit along with the conversation.
bool zc_engine_mark_sent_messages_read(const char* targetId, int32_t conversationType, int64_t time) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->MarkSentMessagesRead(targetId, conversationType, time).ok();
}

bool zc_engine_clear_unread_status_before(const char* targetId, int32_t conversationType, int64_t time) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->MarkReceivedMessagesRead(targetId, conversationType, time).ok();
}

// Needs a live connection as well as the open store. While offline it returns false and nothing is
// marked, so the caller has to try again once connected.
bool zc_engine_mark_read_receipt_pending(const char* targetId, int32_t conversationType, int64_t time,
                                         const char* flag) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  if (store == nullptr) return false;
  CClientContext* context = CClientContext::Current();
  if (context == nullptr || !context->IsConnected()) return false;
  return store->MarkReadReceiptPending(targetId, conversationType, time, Text(flag)).ok();
}

// True means only that the command was started; the messages or a later error arrive through the
// listener. On false, a listener that is not null has already had its OnError call.
bool zc_engine_get_remote_history_messages(const char* targetId, int32_t conversationType, int64_t time,
                                           int32_t count, HistoryMessageListener* listener) {
  CClientContext* context = Admit(listener, targetId != nullptr);
  if (context == nullptr) return false;
  StartCommand(new CHistoryCommand(targetId, conversationType, time, count, listener), *context);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Conversations and unread counts

bool zc_engine_get_conversation_list(const int32_t* types, int32_t typeCount, ConversationRecord** records,
                                     int32_t* recordCount) {
  if (types == nullptr || typeCount <= 0) {
    LogError("parameter invalid, cnt: %d", typeCount);
    return false;
  }
  CStorage* store = OpenStore();
  if (store == nullptr) return false;
  std::vector<ConversationRecord> rows;
  // Clearing keeps rows gathered before a failure from being handed out as a complete list.
  // HandOut then gives null, 0 and false, so here, unlike in the history call, an empty list also
  // returns false.
  if (!store->GetConversationList(Types(types, typeCount), rows).ok()) rows.clear();  // none, or the query failed
  return HandOut(rows, records, recordCount);
}

bool zc_engine_get_conversation(const char* targetId, int32_t conversationType, ConversationRecord* record) {
  if (targetId == nullptr || record == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->GetConversation(targetId, conversationType, *record).ok();
}

bool zc_engine_remove_conversation(const char* targetId, int32_t conversationType) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->DeleteConversationAndMarkRead(targetId, conversationType).ok();
}

bool zc_engine_clear_conversations(const int32_t* types, int32_t typeCount) {
  if (types == nullptr || typeCount <= 0) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->ClearConversationsByTypes(Types(types, typeCount)).ok();
}

// Covers the whole conversation, whereas zc_engine_clear_unread_status_before takes a time limit.
bool zc_engine_clear_unread_status(const char* targetId, int32_t conversationType) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->MarkConversationRead(targetId, conversationType).ok();
}

bool zc_engine_set_conversation_top(const char* targetId, int32_t conversationType, bool top) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->SetConversationTop(targetId, conversationType, top).ok();
}

bool zc_engine_get_draft(const char* targetId, int32_t conversationType, std::string* draft) {
  if (targetId == nullptr || draft == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->GetDraft(targetId, conversationType, *draft).ok();
}

// A null draft is not an error: it is saved as empty text, which lets a caller blank the stored
// draft.
bool zc_engine_save_draft(const char* targetId, int32_t conversationType, const char* draft) {
  if (targetId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->SaveDraft(targetId, conversationType, Text(draft)).ok();
}

// Failure is -1, so that 0 remains a true answer meaning nothing is unread.
int32_t zc_engine_get_total_unread_count() {
  CStorage* store = OpenStore();
  return store != nullptr ? store->CountTotalUnread().valueOr(-1) : -1;
}

// Shares CountMessages with zc_engine_get_message_count; the last argument, true here and false
// there, limits the count to unread messages.
int32_t zc_engine_get_unread_count(const char* targetId, int32_t conversationType) {
  if (targetId == nullptr) {
    ParameterInvalid();
    return -1;
  }
  CStorage* store = OpenStore();
  return store != nullptr ? store->CountMessages(targetId, conversationType, true).valueOr(-1) : -1;
}

// Failure is 0 here and not -1 as in the other counts, so a caller can add the result up directly
// but cannot tell a failed query from no unread messages.
int32_t zc_engine_get_unread_count_by_types(const int32_t* types, int32_t typeCount) {
  if (types == nullptr || typeCount <= 0) {
    ParameterInvalid();
    return 0;
  }
  CStorage* store = OpenStore();
  if (store == nullptr) return 0;
  return store->CountUnreadByTypes(Types(types, typeCount)).valueOr(0);
}

int32_t zc_engine_get_message_count(const char* targetId, int32_t conversationType) {
  if (targetId == nullptr) {
    ParameterInvalid();
    return -1;
  }
  CStorage* store = OpenStore();
  return store != nullptr ? store->CountMessages(targetId, conversationType, false).valueOr(-1) : -1;
}

void zc_engine_set_conversation_notification_status(const char* targetId, int32_t conversationType, bool blocked,
                                                    BizAckListener* listener) {
  CClientContext* context = Admit(listener, targetId != nullptr);
  if (context == nullptr) return;
  // The same command class serves setting and asking: the last argument is true to set the status
  // and false to query it, as in the next function.
  StartCommand(new CBlockPushCommand(targetId, conversationType, blocked, listener, true), *context);
}

// The checks are written out because the chat room answer has to come between the argument check
// and the context check. An empty target is refused here too, which the setter above does not do.
void zc_engine_get_conversation_notification_status(const char* targetId, int32_t conversationType,
                                                    BizAckListener* listener) {
  if (listener == nullptr) {
    LogError("listener NULL");
    return;
  }
  if (targetId == nullptr || *targetId == '\0') {
    listener->OnBizAck(kParameterInvalid, 0);
    return;
  }
  // Chat rooms always notify; nothing to ask the server.
  if (conversationType == kChatroom) {
    // This answer, code 0 and status 0, is given during the call and needs no context, so it works
    // even before zc_engine_init.
    listener->OnBizAck(0, 0);
    return;
  }
  // The arguments were already tested above, so true is passed and Admit adds only the context
  // check and its error answer.
  CClientContext* context = Admit(listener, true);
  if (context == nullptr) return;
  // The blocked argument is false merely to fill the place, since the final false makes this a
  // query.
  StartCommand(new CBlockPushCommand(targetId, conversationType, false, listener, false), *context);
}

// ---------------------------------------------------------------------------------------------------
// Discussions, groups and chat rooms

void zc_engine_create_discussion(const char* name, const char* userIds, int32_t count,
                                 CreateDiscussionListener* listener) {
  // Only the name is tested here; the user list and its count go to the command unchecked.
  CClientContext* context = Admit(listener, name != nullptr);
  if (context == nullptr) return;
  StartCommand(new CCreateInviteDiscussionCommand(name, userIds, count, listener), *context);
}

void zc_engine_add_discussion_members(const char* discussionId, const char* userIds, int32_t count,
                                      PublishAckListener* listener) {
  CClientContext* context = Admit(listener, discussionId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CInviteMemberDiscussionCommand(discussionId, userIds, count, listener), *context);
}

void zc_engine_remove_discussion_member(const char* discussionId, const char* userId, PublishAckListener* listener) {
  CClientContext* context = Admit(listener, discussionId != nullptr && userId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CRemoveMemberDiscussionCommand(discussionId, userId, listener), *context);
}

void zc_engine_quit_discussion(const char* discussionId, PublishAckListener* listener) {
  CClientContext* context = Admit(listener, discussionId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CQuitDiscussionCommand(discussionId, listener), *context);
}

void zc_engine_rename_discussion(const char* discussionId, const char* name, PublishAckListener* listener) {
  CClientContext* context = Admit(listener, discussionId != nullptr && name != nullptr);
  if (context == nullptr) return;
  StartCommand(new CRenameDiscussionCommand(discussionId, name, listener), *context);
}

// The invite status is not tested against a range here, so an unknown value gets as far as the
// command.
void zc_engine_set_discussion_invite_status(const char* discussionId, int32_t inviteStatus,
                                            PublishAckListener* listener) {
  CClientContext* context = Admit(listener, discussionId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CInviteStatusDiscussionCommand(discussionId, inviteStatus, listener), *context);
}

// Asks through a command and answers through the listener. zc_engine_get_stored_discussion reads
// the local copy instead, and needs an open store but no context.
void zc_engine_get_discussion(const char* discussionId, DiscussionInfoListener* listener) {
  CClientContext* context = Admit(listener, discussionId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CDiscussionInfoCommand(discussionId, listener), *context);
}

bool zc_engine_get_stored_discussion(const char* discussionId, DiscussionRecord* record) {
  if (discussionId == nullptr || record == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->GetDiscussion(discussionId, *record).ok();
}

// Changes the stored name only and starts no command; zc_engine_rename_discussion is the call that
// does. The kDiscussion argument is needed because the store's RenameGroup is told which kind of
// conversation the id belongs to.
bool zc_engine_rename_discussion_locally(const char* discussionId, const char* name) {
  if (discussionId == nullptr || name == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->RenameGroup(discussionId, kDiscussion, name).ok();
}

// Touches the store only, so unlike zc_engine_remove_discussion_member it needs no listener and no
// context.
bool zc_engine_remove_discussion_members_locally(const char* discussionId, const char* memberId) {
  if (discussionId == nullptr || memberId == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->RemoveDiscussionMembers(discussionId, memberId).ok();
}

void zc_engine_sync_groups(const char* groups, int32_t count, PublishAckListener* listener) {
  // An empty list is refused: a count of 0 is answered with kParameterInvalid, and no command
  // starts.
  CClientContext* context = Admit(listener, groups != nullptr && count >= 1);
  if (context == nullptr) return;
  StartCommand(new CSyncGroupCommand(groups, count, listener), *context);
}

void zc_engine_join_group(const char* group, PublishAckListener* listener) {
  CClientContext* context = Admit(listener, group != nullptr);
  if (context == nullptr) return;
  StartCommand(new CJoinGroupCommand(group, listener), *context);
}

void zc_engine_quit_group(const char* groupId, PublishAckListener* listener) {
  CClientContext* context = Admit(listener, groupId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CQuitGroupCommand(groupId, listener), *context);
}

void zc_engine_join_chatroom(const char* roomId, int32_t conversationType, int32_t messageCount,
                             PublishAckListener* listener, bool rejoin) {
  CClientContext* context = Admit(listener, roomId != nullptr);
  if (context == nullptr) return;
  // The two flags before the listener separate this call from the next one: here the first is
  // false and the second is the caller's rejoin, while joining an existing room passes true and
  // false.
  StartCommand(new CJoinChatroomCommand(roomId, conversationType, messageCount, false, rejoin, listener), *context);
}

void zc_engine_join_existing_chatroom(const char* roomId, int32_t conversationType, int32_t messageCount,
                                      PublishAckListener* listener) {
  CClientContext* context = Admit(listener, roomId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CJoinChatroomCommand(roomId, conversationType, messageCount, true, false, listener), *context);
}

void zc_engine_quit_chatroom(const char* roomId, int32_t conversationType, PublishAckListener* listener) {
  CClientContext* context = Admit(listener, roomId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CQuitChatroomCommand(roomId, conversationType, listener), *context);
}

void zc_engine_get_chatroom_info(const char* roomId, int32_t memberCount, int32_t order,
                                 ChatroomInfoListener* listener) {
  // A member count of 0 is allowed, but order has to be 0, 1 or 2. An order of 3 is answered with
  // OnError(kParameterInvalid) and no command is started.
  CClientContext* context = Admit(listener, roomId != nullptr && memberCount >= 0 && order >= 0 && order <= 2);
  if (context == nullptr) return;
  StartCommand(new CQueryChatroomInfoCommand(roomId, memberCount, order, listener), *context);
}

// ---------------------------------------------------------------------------------------------------
// Users, blacklist, quiet hours, public services, user data, media and VoIP

void zc_engine_get_user_info(const char* userId, UserInfoListener* listener) {
  CClientContext* context = Admit(listener, userId != nullptr);
  if (context == nullptr) return;
  // The command takes a conversation type beside the id; for a single user it is fixed to
  // kPrivate.
  StartCommand(new CUserInfoCommand(userId, kPrivate, listener), *context);
}

void zc_engine_add_to_blacklist(const char* userId, PublishAckListener* listener) {
  CClientContext* context = Admit(listener, userId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CAddBlacklistCommand(userId, listener), *context);
}

void zc_engine_remove_from_blacklist(const char* userId, PublishAckListener* listener) {
  CClientContext* context = Admit(listener, userId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CRemoveBlacklistCommand(userId, listener), *context);
}

void zc_engine_get_blacklist_status(const char* userId, BizAckListener* listener) {
  CClientContext* context = Admit(listener, userId != nullptr);
  if (context == nullptr) return;
  StartCommand(new CBlacklistStatusCommand(userId, listener), *context);
}

void zc_engine_get_blacklist(BlacklistInfoListener* listener) {
  CClientContext* context = Admit(listener, true);
  if (context == nullptr) return;
  StartCommand(new CBlacklistInfoCommand(listener), *context);
}

void zc_engine_set_quiet_hours(const char* startTime, int32_t spanMinutes, PublishAckListener* listener) {
  // The upper limit is one minute less than the 1440 minutes of a day, so the quiet span cannot
  // fill a whole day. Eight hours, 480, passes; 0 and 1440 are refused. The form of startTime is
  // not examined here, only that it is not null.
  CClientContext* context = Admit(listener, startTime != nullptr && spanMinutes >= 1 && spanMinutes <= 1439);
  if (context == nullptr) return;
  StartCommand(new CAddPushSettingCommand(startTime, spanMinutes, listener), *context);
}

void zc_engine_remove_quiet_hours(PublishAckListener* listener) {
  CClientContext* context = Admit(listener, true);
  if (context == nullptr) return;
  StartCommand(new CRemovePushSettingCommand(listener), *context);
}

void zc_engine_get_quiet_hours(PushSettingListener* listener) {
  CClientContext* context = Admit(listener, true);
  if (context == nullptr) return;
  StartCommand(new CQueryPushSettingCommand(listener), *context);
}

// Following and unfollowing use one command, told apart by the follow flag. Only the two public
// service types are let through; any other type is answered with kParameterInvalid.
void zc_engine_subscribe_public_service(const char* accountId, int32_t type, bool follow,
                                        PublishAckListener* listener) {
  CClientContext* context =
      Admit(listener, accountId != nullptr && (type == kAppPublicService || type == kPublicService));
  if (context == nullptr) return;
  StartCommand(new CSubscribeCommand(accountId, type, follow, listener), *context);
}

void zc_engine_search_public_service(const char* key, int32_t businessType, int32_t searchType,
                                     AccountListener* listener) {
  CClientContext* context = Admit(listener, key != nullptr);
  if (context == nullptr) return;
  StartCommand(new CSearchAccountCommand(key, businessType, searchType, listener), *context);
}

bool zc_engine_get_public_service_list(PublicServiceRecord** records, int32_t* count) {
  CStorage* store = OpenStore();
  if (store == nullptr) return false;
  std::vector<PublicServiceRecord> rows;
  // Follows the conversation list: a failed query is treated as an empty one, and in both cases
  // the caller gets false, a null array and a count of 0.
  if (!store->GetPublicServiceList(rows).ok()) rows.clear();  // none, or the query failed
  return HandOut(rows, records, count);
}

bool zc_engine_get_public_service_profile(const char* accountId, int32_t type, PublicServiceProfileRecord* record) {
  // The type is checked by range, 1 to 8 inclusive, which is wider than the two types
  // zc_engine_subscribe_public_service accepts.
  if (accountId == nullptr || type < 1 || type > 8 || record == nullptr) return ParameterInvalid();
  CStorage* store = OpenStore();
  return store != nullptr && store->GetUserProfile(accountId, type, *record).ok();
}

// The text is tested for null only and is not parsed here, so malformed JSON still reaches the
// command.
void zc_engine_sync_user_data(const char* json, PublishAckListener* listener) {
  CClientContext* context = Admit(listener, json != nullptr);
  if (context == nullptr) return;
  StartCommand(new CUploadUserDataCommand(json, listener), *context);
}

// Reuses CreateDiscussionListener for its answer, so a failed check arrives through that
// listener's OnError.
void zc_engine_get_user_data(CreateDiscussionListener* listener) {
  CClientContext* context = Admit(listener, true);
  if (context == nullptr) return;
  StartCommand(new CDownloadUserDataCommand(listener), *context);
}

void zc_engine_upload_user_info(const char* name, const char* data, int32_t kind, TokenListener* listener) {
  CClientContext* context = Admit(listener, name != nullptr && data != nullptr);
  if (context == nullptr) return;
  StartCommand(new CUploadUserInfoCommand(name, data, kind, listener), *context);
}

// The context is tested first, so an uninitialized client shows up in the log only. A listener is
// called during this call just for a bad media type, with the text "parameter error" where Admit
// would say "parameter invalid".
void zc_engine_get_upload_token(int32_t mediaType, TokenListener* listener) {
  CClientContext* context = ContextOrLog();
  if (context == nullptr) return;
  if (listener == nullptr) {
    LogError("listener NULL");
    return;
  }
  if (mediaType < 1) {
    listener->OnToken(kParameterInvalid, "parameter error");
    return;
  }
  StartCommand(new CGetUploadTokenCommand(mediaType, listener), *context);
}

void zc_engine_get_download_url(int32_t mediaType, const char* key, const char* fileName, TokenListener* listener) {
  CClientContext* context = ContextOrLog();
  if (context == nullptr) return;
  if (listener == nullptr) {
    LogError("listener NULL");
    return;
  }
  // Media types start at 1 and have no upper limit here. The key and the file name may be empty
  // but not null.
  if (mediaType < 1 || key == nullptr || fileName == nullptr) {
    listener->OnToken(kParameterInvalid, "parameter error");
    return;
  }
  StartCommand(new CGetDownloadUrlCommand(mediaType, key, fileName, listener), *context);
}

// A null token or a missing context is only logged, so the listener is not called in those cases
// and the caller should not wait for an answer.
void zc_engine_upload_voip_token(const char* token, TokenListener* listener) {
  if (listener == nullptr) {
    LogError("listener NULL");
    return;
  }
  if (token == nullptr) {
    ParameterInvalid();
    return;
  }
  CClientContext* context = ContextOrLog();
  if (context == nullptr) return;
  StartCommand(new CVoIPTokenCommand(token, listener), *context);
}

void zc_engine_get_voip_channel_info(int32_t engineType, const char* channelId, const char* extra,
                                     TokenListener* listener) {
  // The channel id is tested before the listener, and a null id is logged without calling the
  // listener.
  if (channelId == nullptr) {
    ParameterInvalid();
    return;
  }
  if (listener == nullptr) {
    LogError("listener NULL");
    return;
  }
  CClientContext* context = CClientContext::Current();
  if (context == nullptr) {
    // A missing context does reach the listener here, with an empty text beside the code, so
    // callers should go by the code and not by the text.
    listener->OnToken(kClientUninitialized, "");
    return;
  }
  StartCommand(new CGetVoIPKeyCommand(engineType, channelId, Text(extra), listener), *context);
}
