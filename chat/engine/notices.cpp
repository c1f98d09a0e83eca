/*
 * Turns what the server sends unasked into pulls, stored rows and listener calls. OnDownstream
 * sorts by topic: messages are decoded, stored and delivered, while notices only ask the pull
 * state whether a pull should start. A relay of the user's own message is stored as sent, then
 * either delivered at once or held in the context until a confirmation brings its final time and
 * uid. The local id links these steps: above 0 it names a row, 0 means the message was not stored
 * but is still delivered, and -1 stops a fresh message or relay from reaching the listener.
 */
#include "chat/engine/notices.h"

#include "chat.pb.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "chat/engine/client_context.h"
#include "chat/engine/commands.h"
#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/store.h"

namespace ZephCloud {
namespace {

// Bits of a message's status, read in DecodeMessage. Store and count are consulted only when
// MessageTypeFlags does not know the object name.
constexpr int32_t kStatusAdvancesSync = 1;
constexpr int32_t kStatusFlagged = 2;
constexpr int32_t kStatusStore = 16;
constexpr int32_t kStatusCount = 32;
constexpr int32_t kStatusMentions = 64;

// The conversation type of a relay topic: what stands before "Msg" ("pgMsgP" is a group message).
bool RelayType(const std::string& topic, int32_t& type) {
  if (topic.size() < 3) return false;
  const size_t at = topic.find("Msg");
  if (at == std::string::npos) return false;
  const std::string prefix = topic.substr(0, at);
  static const std::map<std::string, int32_t> kTypes = {
      {"pd", kDiscussion}, {"pg", kGroup}, {"chat", kChatroom}, {"pc", kCustomerService},
      {"pmc", kAppPublicService}, {"pmp", kPublicService}};
  auto it = kTypes.find(prefix);
  // An unknown prefix counts as private, even the empty one of a topic that starts with "Msg".
  // Only a topic without "Msg" is turned away.
  type = it != kTypes.end() ? it->second : kPrivate;
  return true;
}

int64_t StoredSyncTime() {
  // Unreadable reads 0: a notice then asks for a pull, whose own read decides.
  int64_t time = 0;
  (void)CStorage::Instance().GetSyncTime(time);  // unreadable: 0 stays, as above
  return time;
}

int64_t NewestRoomTime(const std::string& roomId) {
  // Unreadable reads 0 (logged by the store): the room's pull time still bounds the pull.
  int64_t time = 0;
  (void)CStorage::Instance().GetLatestSentTime(kChatroom, roomId, true, time);  // as above
  return time;
}

void HandleMessage(CClientContext& context, const zcproto::DownStreamMessage& message, int origin) {
  MessageRecord record;
  CDownstream::DecodeMessage(context, message, record, origin, false);
  // An id of 0 passes this check, so messages that are not stored still reach the listener.
  if (record.messageId != -1) CDownstream::Deliver(context, record, 0, false, false, 0);
}

void HandleNotice(CClientContext& context, const zcproto::NotifyMsg& notice) {
  const int64_t time = notice.has_time() ? notice.time() : 0;
  if (notice.type() == 1) {
    const int64_t syncTime = StoredSyncTime();
    LogTrace("s_ntf NtfTime[%lld] SyncTime[%lld]", static_cast<long long>(time), static_cast<long long>(syncTime));
    if (context.Pulls().OnNotice(time, syncTime)) context.StartPull(false, false);
    return;
  }
  // Every type other than 1 is handled as a chat-room notice and is useless without a room id.
  if (!notice.has_chrmid()) {
    LogError("no chrmId");
    return;
  }
  const std::string& room = notice.chrmid();
  // Takes the later of the newest stored message and the last pull, so neither range is asked for
  // again: 500 and 800 give 800.
  const int64_t start = std::max(NewestRoomTime(room), context.Pulls().RoomPullTime(room));
  LogTrace("Ntf[%lld],pull[%lld],tid:%s", static_cast<long long>(time), static_cast<long long>(start), room.c_str());
  if (context.Pulls().OnRoomNotice(room, time, start)) {
    // A start of 0 means that nothing is known of the room. The pull then begins at the notice's
    // own time instead of at zero.
    context.StartChatroomPull(room, start != 0 ? start : time, false);
  } else if (context.Pulls().Room(room).hasPending) {
    LogTrace("ntf-->map,%s,%lld", room.c_str(), static_cast<long long>(time));
  }
}

void HandleRelay(CClientContext& context, int32_t type, const std::string& target,
                 const zcproto::UpStreamMessage& message,
                 const NoticeRecord& notice) {
  const std::string& objectName = message.classname();
  const std::string& content = message.content();
  int32_t flags = message.sessionid();
  // Takes flags by reference and its result is ignored, so the value from sessionid stands unless
  // the call replaces it.
  context.MessageTypeFlags(objectName, flags);
  const std::string userId = context.GetUserId();
  const int64_t now = NowMilliseconds();
  int64_t localId = 0;
  if (flags & 1) {
    StoredMessage stored;
    stored.targetId = target;
    stored.conversationType = type;
    stored.objectName = objectName;
    stored.senderId = userId;
    stored.content = content;
    stored.direction = 0;
    stored.notCounted = 1;
    stored.sentStatus = 30;
    stored.receivedTime = now;
    // Both times are provisional local ones; for a held relay, HandleConfirmation replaces them
    // with the server's.
    stored.sentTime = now;
    stored.clockOffset = context.GetClockOffset();
    // Together with notCounted, this keeps the user's own message from showing up as unread.
    stored.readStatus = 1;
    const StoreResult<int64_t> inserted = CStorage::Instance().InsertMessage(stored);
    localId = HandedOnId(inserted);
    if (inserted.failed()) LogError("relay %s not stored: %s", objectName.c_str(), inserted.what().c_str());
  }
  MessageRecord record;
  record.messageId = localId;
  record.isReceived = false;
  record.sentStatus = 30;
  record.readStatus = 1;
  record.sentTime = now;
  record.receivedTime = now;
  record.targetId = target;
  record.conversationType = type;
  record.senderUserId = userId;
  record.objectName = objectName;
  record.content = content;
  // A relay with the duplicate flag and an id awaits confirmation. Its row may already exist, but
  // the listener hears nothing yet. The record is moved away here, so the return must follow.
  if (notice.dup != 0 && notice.messageId != 0) {
    context.HoldEcho(notice.messageId, std::move(record));
    return;
  }
  if (localId != -1) CDownstream::Deliver(context, record, 0, false, false, 0);
}

void HandleConfirmation(CClientContext& context, const NoticeRecord& notice) {
  MessageRecord record;
  if (!context.TakeEcho(notice.messageId, record)) return;
  // A time below 1 means the relay was not confirmed: its row goes and the listener never hears of
  // it. Ids of 0 and -1 name no row, hence the check for a positive id.
  if (notice.time < 1) {
    if (record.messageId > 0 && !CStorage::Instance().DeleteMessages({record.messageId}).ok()) {
      LogError("unconfirmed relay %ld not deleted", static_cast<long>(record.messageId));
    }
    return;
  }
  // Joins seconds and a millisecond part; the remainder drops whole seconds from the latter, so 5
  // and 12345 give 5345.
  const int64_t time = notice.time * 1000 + notice.milliseconds % 1000;
  record.sentTime = time;
  record.receivedTime = time;
  record.messageUId = notice.uid;
  if (record.messageId > 0 && !CStorage::Instance().SetMessageSent(record.messageId, time, notice.uid).ok()) {
    LogError("confirmed relay %ld not stored", static_cast<long>(record.messageId));
  }
  CDownstream::Deliver(context, record, 0, false, false, 0);
}

}  // namespace

void CDownstream::Install(CClientContext& context) {
  context.SetDownstreamHandler([&context](const std::string& topic, const std::string& target, int qos,
                                          const uint8_t* payload, size_t length, const NoticeRecord& notice) {
    OnDownstream(context, topic, target, qos, payload, length, notice);
  });
  // The starters are given by position: sync, chat room, account. They capture nothing and take
  // the context as an argument.
  context.SetPullStarters(PullStarters{
      [](CClientContext& c, bool offline, uint64_t ticket) {
        CCommand::Start(new CSyncMessageCommand(offline, ticket), c);
      },
      [](CClientContext& c, const std::string& room, int64_t since, int32_t count) {
        CCommand::Start(new CChatMessageCommand(room, since, count), c);
      },
      [](CClientContext& c) { CCommand::Start(new CAccountCommand(), c); }});
}

void CDownstream::OnDownstream(CClientContext& context, const std::string& topic, const std::string& target, int qos,
                               const uint8_t* payload, size_t length, const NoticeRecord& notice) {
  if (topic.empty()) {
    if (notice.dup != 0) HandleConfirmation(context, notice);
    return;
  }
  LogTrace("Method:%s", topic.c_str());
  const int size = static_cast<int>(length);
  if (topic == "s_msg") {
    zcproto::DownStreamMessage message;
    // The qos travels on as `origin`, and only a value of 1 lets the message move the sync time. A
    // payload that does not parse is dropped.
    if (message.ParseFromArray(payload, size)) HandleMessage(context, message, qos);
    return;
  }
  if (topic == "s_ntf") {
    // This `notice` hides the parameter of the same name, so HandleNotice receives the parsed
    // message and not the NoticeRecord.
    zcproto::NotifyMsg notice;
    if (notice.ParseFromArray(payload, size)) HandleNotice(context, notice);
    return;
  }
  int32_t type = kPrivate;
  // A relay needs a target, because the target becomes the conversation id of the stored message.
  if (target.empty() || !RelayType(topic, type)) return;
  zcproto::UpStreamMessage message;
  if (message.ParseFromArray(payload, size)) HandleRelay(context, type, target, message, notice);
}

void CDownstream::DecodeMessage(CClientContext& context, const zcproto::DownStreamMessage& message,
                                MessageRecord& record, int origin, bool history, bool* storeFailed) {
  if (storeFailed != nullptr) *storeFailed = false;
  const std::string userId = context.GetUserId();
  std::string sender = message.fromuserid();
  const int32_t type = message.type();
  std::string target;
  if (type == kDiscussion || type == kGroup || type == kChatroom) {
    target = message.groupid();
  } else {
    // Set before `sender` is overwritten below, so an own message in a private conversation keeps
    // fromuserid as its target. In history fromuserid may be the user, so the caller's target is
    // used.
    target = history ? record.targetId : sender;
  }
  const std::string& objectName = message.classname();
  const std::string& content = message.content();
  const int64_t sentTime = message.datatime();
  const int32_t status = message.status();

  const std::string& uid = message.msgid();

  int32_t flags = 0;
  bool stored, counted;
  if (context.MessageTypeFlags(objectName, flags)) {
    // Known flags replace the status bits entirely: flags of 1 store without counting, even if the
    // status has the count bit.
    stored = flags & 1;
    counted = flags & 2;
  } else {
    stored = status & kStatusStore;
    counted = status & kStatusCount;
  }

  bool received = true;
  if (message.direction() != 0) {
    sender = userId;
    received = false;
  }
  if (type == kChatroom) {
    // A room message can come back to its author without a direction set, so the sender id is
    // compared as well.
    if (sender == userId) received = false;
    // Runs before the store is asked, so a duplicate counts as room activity too.
    context.Pulls().OnRoomActivity(target, NowSeconds());
  } else if ((type == kAppPublicService || type == kPublicService) && context.PublicServiceAccountsReady()) {
    // Only an account known to be gone drops the message from the store; a failed lookup keeps it.
    stored = stored && !CStorage::Instance().HasUser(target, type).notFound();
  }

  int32_t readStatus = 0;
  // The flagged bit wins over the other cases: a flagged chat-room message gets 8, not 1. An
  // ordinary received message stays at 0.
  if (status & kStatusFlagged) {
    readStatus = 8;
  } else if (type == kChatroom || !received) {
    readStatus = 1;
  }
  bool mentioned = status & kStatusMentions;
  // History overrides what was worked out above. With no known flags, status 112 (16 + 32 + 64)
  // still stores the message, but it is neither counted nor marked as a mention.
  if (history) {
    readStatus = objectName == "ZC:VcMsg" ? 2 : 1;
    mentioned = false;
    counted = false;
  }

  int64_t localId = 0;
  if (stored) {
    StoredMessage row;
    row.targetId = target;
    row.conversationType = type;
    row.objectName = objectName;
    row.senderId = sender;
    row.content = content;
    row.direction = received ? 1 : 0;
    row.notCounted = counted ? 0 : 1;
    row.sentStatus = 30;
    row.receivedTime = 0;
    row.sentTime = sentTime;
    row.clockOffset = context.GetClockOffset();
    row.uid = uid;
    row.readStatus = readStatus;
    row.mentioned = mentioned ? 1 : 0;
    const StoreResult<int64_t> inserted = CStorage::Instance().InsertMessage(row);
    localId = HandedOnId(inserted);
    // Only a real write failure leaves here. A duplicate carries on with its -1 id, so it may
    // still move the sync time.
    if (inserted.code() == StoreCode::kFailed) {
      // Not delivered and, pushed, not past the sync time: a later pull brings it again.
      LogError("message %s not stored: %s", uid.c_str(), inserted.what().c_str());
      if (storeFailed != nullptr) *storeFailed = true;
      // Only the id is set on this path; the record's other fields stay as the caller left them.
      record.messageId = -1;
      return;
    }
  } else if (!history && !context.Pulls().FirstDelivery(uid, sentTime)) {
    // Without a row the store cannot spot a repeat, so the pull state judges by uid and time.
    // History skips that call, so reading old messages does not affect later deliveries.
    localId = -1;
  }

  // A stored push moves the sync time, but not while a pull catches up: the sync time would jump past
  // messages the server still holds.
  if (origin == 1 && (status & kStatusAdvancesSync) && context.Pulls().OnPushAdvancesSync(NowSeconds(), sentTime)) {
    // Reached only after the insert, so a message whose write failed never moves the sync time
    // past itself. The pull state is asked last, and only for a qos 1 push with the advance bit.
    const StoreStatus synced = CStorage::Instance().SetSyncTime(sentTime);
    if (!synced.ok()) LogError("sync time not stored: %s", synced.what().c_str());
  }

  record.objectName = objectName;
  record.messageId = localId;
  record.conversationType = type;
  record.targetId = target;
  record.content = content;
  record.receivedTime = NowMilliseconds();
  record.senderUserId = sender;
  record.sentStatus = 30;
  record.messageUId = uid;
  record.isReceived = received;
  record.readStatus = readStatus;
  record.sentTime = sentTime;
}

// The counts and flags pass through unchanged. The handlers above give 0 and false, as each of
// their records comes alone and not as part of a batch.
void CDownstream::Deliver(CClientContext& context, const MessageRecord& record, int32_t left, bool offline, bool more,
                          int32_t signalsLeft) {
  LogTrace("targetId:[%s],categoryId:[%d],sendTime:[%lld],messageId:[%ld],objname:%s", record.targetId.c_str(),
           record.conversationType, static_cast<long long>(record.sentTime), static_cast<long>(record.messageId),
           record.objectName.c_str());
  context.WithMessageListener([&](MessageListener& listener) {
    listener.OnReceived(record, left, offline, more, signalsLeft);
  });
}

// Takes no context, so it acts on the process-wide instance.
void CDownstream::Clear() { CClientContext::Instance().ClearEchoes(); }

}  // namespace ZephCloud
