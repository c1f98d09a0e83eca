// The commands that move messages: send one, pull new ones, pull a chat room, read server history.
#include <memory>
#include <vector>

#include "chat.pb.h"

#include "chat/engine/client_context.h"
#include "chat/engine/commands.h"
#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/notices.h"

namespace ZephCloud {
namespace {

// Decodes and stores every entry of a pull answer under `transaction`; keeps what the store took.
// A batch that is not committed is not delivered either: its unstored messages may come again.
void ForgetUnstored(CClientContext& context, const std::vector<MessageRecord>& records) {
  for (const MessageRecord& record : records) {
    // Id 0 marks a record that was kept without a row in the store. Only those are forgotten, by
    // messageUId, so that a later pull can hand them out again.
    if (record.messageId == 0) context.Pulls().ForgetDelivery(record.messageUId);
  }
}

// `failed` is set when the store refused one of them: the batch must then not be committed.
std::vector<MessageRecord> StoreBatch(CClientContext& context, const zcproto::HistoryMessagesO& answer, bool history,
                                      const std::string& historyTarget, bool& failed) {
  failed = false;
  std::vector<MessageRecord> kept;
  kept.reserve(static_cast<size_t>(answer.list_size()));
  for (const zcproto::DownStreamMessage& entry : answer.list()) {
    MessageRecord record;
    if (history) record.targetId = historyTarget;
    bool refused = false;
    CDownstream::DecodeMessage(context, entry, record, 0, history, &refused);
    // One refusal gives up the whole batch. The list comes back empty, and the caller's
    // transaction undoes the rows already written.
    if (refused) {
      failed = true;
      ForgetUnstored(context, kept);
      return {};
    }
    // Id -1 drops an entry without failing the batch, so the result can be shorter than the
    // answer: 5 entries with one -1 leave 4.
    if (record.messageId != -1) kept.push_back(std::move(record));
  }
  return kept;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// CMessageCommand

CMessageCommand::CMessageCommand(const std::string& targetId, int32_t conversationType, int32_t transferType,
                                 const std::string& objectName, const char* content, const char* pushText,
                                 const char* pushData, int64_t localMessageId, int32_t flags, const char* userIds,
                                 int32_t userCount, PublishAckListener* listener)
    : targetId_(targetId),
      objectName_(objectName),
      content_(content != nullptr ? content : ""),
      pushText_(pushText != nullptr ? pushText : ""),
      pushData_(pushData != nullptr ? pushData : ""),
      flags_(flags),
      localMessageId_(localMessageId),
      listener_(listener) {
  Route(conversationType, transferType, topic_, qos_);
  // userIds is a packed block of userCount entries, kIdEntrySize bytes each, so entry 2 starts at
  // 2 * kIdEntrySize. Other conversation types ignore the list.
  if ((conversationType == kDiscussion || conversationType == kGroup) && userIds != nullptr) {
    for (int32_t i = 0; i < userCount; ++i) userIds_.push_back(EntryText(userIds + i * kIdEntrySize, kIdEntrySize));
  }
}

// Joins a base chosen by conversation type and a suffix chosen by transfer type. A group with
// transfer type 3 gives pgMsg + P and QoS 1. Conversation types without a case share the base
// ppMsg.
void CMessageCommand::Route(int32_t conversationType, int32_t transferType, std::string& topic, int& qos) {
  switch (conversationType) {
    case kDiscussion: topic = "pdMsg"; break;
    case kGroup: topic = "pgMsg"; break;
    case kChatroom: topic = "chatMsg"; break;
    case kCustomerService: topic = "pcMsg"; break;
    case kAppPublicService: topic = "pmcMsg"; break;
    case kPublicService: topic = "pmpMsg"; break;
    default: topic = "ppMsg"; break;
  }
  // Chat rooms take a suffix for transfer type 1 only; other transfer types publish on the bare
  // chatMsg.
  if (topic == "chatMsg") {
    if (transferType == 1) {
      topic += "S";
      qos = 0;
    } else {
      qos = 1;
    }
  } else if (topic == "pmpMsg" || topic == "pmcMsg") {
    // Public service topics ignore the transfer type: even type 1, which means QoS 0 elsewhere,
    // goes out as N with QoS 1.
    topic += "N";
    qos = 1;
  } else if (transferType == 1) {
    topic += "S";
    qos = 0;
  } else if (transferType == 2) {
    topic += "N";
    qos = 1;
  } else {
    topic += "P";
    qos = 1;
  }
}

void CMessageCommand::Send() {
  zcproto::UpStreamMessage message;
  message.set_classname(objectName_);
  message.set_sessionid(flags_);
  message.set_content(content_);
  // An absent push text or push data stays out of the body.
  if (!pushText_.empty()) message.set_pushtext(pushText_);
  if (!pushData_.empty()) message.set_appdata(pushData_);
  for (const std::string& id : userIds_) message.add_users(id);
  const std::string topic = topic_, target = targetId_;
  Publish(topic, target, qos_, &message);
}

// Writes the result to the stored message first and then tells the listener, so a listener that
// reads the store finds the new state. A store failure is logged but does not hold back the ack.
// Returning true lets the caller delete the command.
bool CMessageCommand::Complete() {
  int64_t sendTime = 0;
  // When the ack brought no server time, the engine clock stands in. A failed send keeps 0, and
  // SetMessageSent gets that 0.
  if (status_ == 0) sendTime = serverTime_ != 0 ? serverTime_ : NowMilliseconds();
  CStorage& store = CStorage::Instance();
  if (localMessageId_ >= 1 && !store.SetMessageSent(localMessageId_, sendTime, messageUId_).ok()) {
    LogError("send result of %ld not stored", static_cast<long>(localMessageId_));
  }
  int64_t time = sendTime;
  if (status_ != 0) {
    // The failed message's own time; 0 when it is not stored (or cannot be read, which the store logs).
    time = store.GetMessageSentTime(localMessageId_).valueOr(0);
  }
  if (listener_ != nullptr) listener_->OnPublishAck(status_, messageUId_.c_str(), time);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// CSyncMessageCommand

void CSyncMessageCommand::Send() {
  int64_t syncTime = 0;
  if (CStorage::Instance().GetSyncTime(syncTime).failed()) {
    // Pulling from 0 would fetch the whole history again: the pull fails and the timer retries it.
    LogError("pull not sent: sync time unreadable");
    OnResult(kStoreOpenFailed, "");  // deletes this command
    // The object is gone here, so no member may be touched after OnResult.
    return;
  }
  // Decode compares the answer's sync time with this value to report whether the pull moved
  // forward.
  askedSyncTime_ = syncTime;
  LogTrace("Pull syncTime[%lld]", static_cast<long long>(syncTime));
  zcproto::SyncRequestMsg message;
  message.set_synctime(syncTime);
  message.set_ispolling(0);
  message.set_ispull(offline_ ? 1 : 0);
  Query("pullMsg", "", &message);
}

// Stores the batch, reports the answer, then delivers. Each early return leaves answered_ false,
// which Complete turns into a failed pull even when status_ is 0. Delivery starts after the
// transaction's block has closed, so it does not run inside the transaction.
void CSyncMessageCommand::Decode() {
  zcproto::HistoryMessagesO answer;
  if (!ParsePayloadInto(answer) || context_ == nullptr) return;
  const int64_t syncTime = answer.synctime();
  const int n = answer.list_size();
  LogTrace("syncTime[%lld],receive size:%d", static_cast<long long>(syncTime), n);
  std::vector<MessageRecord> kept;
  int32_t signals = 0;
  // An empty answer writes nothing, so the stored sync time stays as it was.
  if (n != 0) {
    // The batch and its sync time land together or not at all: a batch half stored would be
    // refused as duplicates by the next pull and never delivered.
    StoreTransaction transaction(CStorage::Instance());
    if (!transaction.Begun()) return;
    bool refused = false;
    kept = StoreBatch(*context_, answer, false, "", refused);
    if (refused) return;  // rolled back; the pull fails and is tried again
    for (const MessageRecord& record : kept) signals += context_->IsSignalMessage(record.objectName) ? 1 : 0;
    if (!CStorage::Instance().SetSyncTime(syncTime).ok() || !transaction.Commit().ok()) {
      LogError("pull batch not stored");
      ForgetUnstored(*context_, kept);
      return;
    }
  }
  answered_ = true;
  context_->Pulls().OnPullAnswered(ticket_, n, syncTime > askedSyncTime_);
  // Judged by the entries received, not by those kept: a full batch still counts as full when some
  // of its entries were dropped.
  const bool more = n == CPullState::kFullBatch;
  for (size_t i = 0; i < kept.size(); ++i) {
    // signals becomes the number of signal messages after this one. For three kept messages with a
    // signal in the middle, left runs 2, 1, 0 and signals runs 1, 0, 0.
    if (context_->IsSignalMessage(kept[i].objectName)) --signals;
    const int32_t left = static_cast<int32_t>(kept.size() - i - 1);
    CDownstream::Deliver(*context_, kept[i], left, offline_, more, signals);
  }
}

bool CSyncMessageCommand::Complete() {
  if (context_ != nullptr) context_->OnPullFinished(ticket_, status_ == 0 && answered_);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// CChatMessageCommand

void CChatMessageCommand::Send() {
  zcproto::ChrmPullMsg message;
  message.set_synctime(since_);
  message.set_count(count_);
  LogTrace("Send chrmPull time:%lld count:%d", static_cast<long long>(since_), count_);
  const std::string room = roomId_;
  Query("chrmPull", room, &message);
}

// Keeps the order of the sync pull: store, commit, report, deliver. The sync time goes to the pull
// state of this room, though, and is not written to the store here.
void CChatMessageCommand::Decode() {
  zcproto::HistoryMessagesO answer;
  if (!ParsePayloadInto(answer) || context_ == nullptr) return;
  const int64_t syncTime = answer.synctime();
  const int n = answer.list_size();
  LogTrace("chrmPull:%lld, size:%d", static_cast<long long>(syncTime), n);
  std::vector<MessageRecord> kept;
  if (n != 0) {
    StoreTransaction transaction(CStorage::Instance());
    if (!transaction.Begun()) return;
    bool refused = false;
    kept = StoreBatch(*context_, answer, false, "", refused);
    if (refused || !transaction.Commit().ok()) {
      LogError("room batch not stored");
      // After a refusal kept is already empty and this does nothing; it matters when the commit is
      // what failed.
      ForgetUnstored(*context_, kept);
      return;
    }
  }
  answered_ = true;
  context_->Pulls().OnRoomPullAnswered(roomId_, syncTime);
  for (size_t i = 0; i < kept.size(); ++i) {
    CDownstream::Deliver(*context_, kept[i], static_cast<int32_t>(kept.size() - i - 1), false, false, 0);
  }
}

bool CChatMessageCommand::Complete() {
  if (context_ != nullptr) context_->OnChatroomPullFinished(roomId_, status_ == 0 && answered_);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// CHistoryCommand

void CHistoryCommand::Send() {
  const char* topic = nullptr;
  switch (conversationType_) {
    case kPrivate: topic = "qryPMsg"; break;
    case kDiscussion: topic = "qryDMsg"; break;
    case kGroup: topic = "qryGMsg"; break;
    case kCustomerService: topic = "qryCMsg"; break;
    case kSystem: topic = "qrySMsg"; break;
    default: break;
  }
  if (topic == nullptr) {
    // Conversation types without a history topic, such as chat rooms, end here. The listener gets
    // the error during the call, Complete does not run, and the command deletes itself, so it must
    // have been created with new.
    if (listener_ != nullptr) listener_->OnError(kParameterInvalid);
    delete this;
    return;
  }
  zcproto::HistoryMsgI message;
  message.set_targetid(targetId_);
  message.set_time(time_);
  message.set_count(count_);
  Query(topic, "", &message);
}

void CHistoryCommand::Decode() {
  zcproto::HistoryMessagesO answer;
  const int n = ParsePayloadInto(answer) ? answer.list_size() : 0;
  LogTrace("remote history message size %d", n);
  std::vector<MessageRecord> kept;
  if (n != 0 && context_ != nullptr) {
    StoreTransaction transaction(CStorage::Instance());
    if (transaction.Begun()) {
      bool refused = false;
      kept = StoreBatch(*context_, answer, true, targetId_, refused);
      // A refused or uncommitted batch reaches the listener as an empty history, not as an error.
      if (refused || !transaction.Commit().ok()) kept.clear();
    }
  }
  if (listener_ != nullptr) {
    // The array belongs to kept and is gone when Decode returns; a listener that needs the records
    // longer must copy them.
    listener_->OnHistoryMessages(kept.empty() ? nullptr : kept.data(), static_cast<int32_t>(kept.size()));
  }
}

bool CHistoryCommand::Complete() {
  // Success was already reported by Decode. Status 1 becomes kHistoryRefused, and other codes pass
  // unchanged: 5 is reported as 5.
  if (status_ != 0 && listener_ != nullptr) listener_->OnError(status_ == 1 ? kHistoryRefused : status_);
  return true;
}

}  // namespace ZephCloud
