// ZCIMClient: sending, receiving and the local store.
#include <cstring>
#include <nlohmann/json.hpp>

#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_extension.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_internal_client.h"
#include "chat/client/zc_typing_status_service.h"
#include "chat/client/zc_listeners.h"
#include "chat/client/zc_navi.h"
#include "chat/engine/engine_api.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"

using json = nlohmann::ordered_json;

namespace {

// Turns message objects into engine calls and engine records back into message objects, with the
// engine holding the local store and the connection. A send first stores the message if its
// content class asks for that, then wraps the caller's callbacks in a listener, and engineSend
// queues the engine call on sendQueue_. A received record becomes a message in messageFromRecord,
// and handleReceived offers it to several handlers in a fixed order before the application's
// delegate sees it. The store methods check their parameters, call the engine, convert the records
// and free the arrays it handed out. The watch delegate is shared state: it is copied under mutex_
// and called once the lock is released.
constexpr size_t kMaxDirectionalUsers = 300;

// Control messages whose services act on them instead of the application (read receipts, read-status
// sync, typing status, recall commands): they never reach the receive delegate.
bool isControlMessage(const std::optional<std::string>& objectName) {
  // A message without an object name is not a control message, so handleReceived lets it go on to
  // the receive delegate.
  if (!objectName) return false;
  static const char* kControl[] = {"ZC:TypSts", "ZC:ReadNtf", "ZC:SRSMsg", "ZC:RRReqMsg", "ZC:RRRspMsg", "ZC:RcCmd"};
  for (const char* name : kControl) {
    if (*objectName == name) return true;
  }
  return false;
}

// Walks the text one character at a time: the lead byte gives the length, and the bytes after it
// must each look like 10xxxxxx. Empty text passes. The check keeps malformed bytes out of payloads
// and decoded content.
bool validUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The leading bits give the length: 0x41 is 1 byte, 0xC3 starts 2, 0xE4 starts 3 and 0xF0
    // starts 4. A stray continuation byte such as 0x80 matches no pattern and gives 0, which the
    // next line refuses.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length test must come before the inner loop, which reads text[i + k] unchecked. With 3
    // bytes in all and a 3-byte character starting at index 1, 1 + 3 > 3 refuses the cut-off
    // character.
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Builds the application's message from an engine record. The content stays null when the record
// has no object name or its bytes are not valid UTF-8, so callers must be ready for that. The read
// receipt is parsed only when withReceipt is set.
std::shared_ptr<ZCMessage> messageOf(const ZephCloud::MessageRecord& record, bool withReceipt) {
  auto message = std::make_shared<ZCMessage>();
  message->conversationType = static_cast<uint64_t>(record.conversationType);
  message->targetId = record.targetId;
  message->messageId = record.messageId;
  message->messageDirection = record.isReceived ? MessageDirection_RECEIVE : MessageDirection_SEND;
  message->senderUserId = record.senderUserId;
  // The step through uint32_t stops sign extension: a status of -1 becomes 4294967295 and not
  // 18446744073709551615. The sent status below is widened in the same way.
  message->receivedStatus = static_cast<uint64_t>(static_cast<uint32_t>(record.readStatus));
  message->sentStatus = static_cast<uint64_t>(static_cast<uint32_t>(record.sentStatus));
  message->receivedTime = record.receivedTime;
  message->sentTime = record.sentTime;
  // Empty record strings leave the optional fields unset, so a reader tests for presence and does
  // not have to compare with an empty string. The object name has to be set before the content,
  // which is decoded by it.
  if (!record.objectName.empty()) message->objectName = record.objectName;
  if (!record.extra.empty()) message->extra = record.extra;
  if (!record.messageUId.empty()) message->messageUId = record.messageUId;
  if (message->objectName && validUtf8(record.content)) {
    message->content = ZCMessageMapper::sharedMapper().messageContentWithTypeIdentifier(*message->objectName,
                                                                                         record.content);
  }
  if (withReceipt && !record.readReceipt.empty()) {
    if (auto parsed = tavi::parseJson(record.readReceipt); parsed && parsed->is_object()) {
      auto info = std::make_shared<ZCReadReceiptInfo>();
      info->isReceiptRequestMessage = tavi::boolValue(*parsed, "isReceiptRequestMessage");
      info->hasRespond = tavi::boolValue(*parsed, "hasRespond");
      for (const auto& [reader, time] : tavi::dictValue(*parsed, "userIdList").items()) {
        info->userIdList[reader] = tavi::integerValue(time);
      }
      message->readReceiptInfo = std::move(info);
    }
  }
  return message;
}

// Builds a conversation entry together with its latest message. The content is decoded by object
// name first, and the raw JSON is kept only as a fallback.
std::shared_ptr<ZCConversation> conversationOf(const ZephCloud::ConversationRecord& record) {
  auto conversation = std::make_shared<ZCConversation>();
  conversation->targetId = record.targetId;
  conversation->conversationTitle = record.conversationTitle;
  conversation->conversationType = static_cast<uint64_t>(record.conversationType);
  conversation->isTop = record.isTop != 0;
  conversation->unreadMessageCount = record.unreadCount;
  conversation->draft = record.draft;
  if (!record.senderUserId.empty()) conversation->senderUserId = record.senderUserId;
  conversation->receivedStatus = static_cast<uint64_t>(static_cast<uint32_t>(record.readStatus));
  conversation->sentStatus = static_cast<uint64_t>(static_cast<uint32_t>(record.sentStatus));
  conversation->lastestMessageId = record.messageId;
  conversation->receivedTime = record.receivedTime;
  conversation->sentTime = record.sentTime;
  if (!record.objectName.empty()) {
    conversation->objectName = record.objectName;
    conversation->lastestMessage =
        ZCMessageMapper::sharedMapper().messageContentWithTypeIdentifier(record.objectName, record.content);
  }
  // Reached without a decoded message when the record has no object name or the mapper returned
  // nothing for it. The parsed JSON then still gives the screens something to read; text that does
  // not parse leaves jsonDict unset.
  if (!conversation->lastestMessage && !record.content.empty()) {
    if (auto parsed = tavi::parseJson(record.content)) conversation->jsonDict = std::make_shared<const json>(*parsed);
  }
  conversation->hasUnreadMentioned = record.mentionedCount != 0;
  if (!record.messageUId.empty()) conversation->lastestMessageUId = record.messageUId;
  return conversation;
}

// The engine takes conversation types as 32-bit integers, so the list is narrowed into a buffer of
// its own. Order and duplicates are kept, and the buffer must outlive the engine call that gets
// its data pointer.
std::vector<int32_t> typeBuffer(const std::vector<uint64_t>& types) {
  std::vector<int32_t> out;
  for (uint64_t type : types) out.push_back(static_cast<int32_t>(type));
  return out;
}

}  // namespace

// Carries one remote history request's callbacks and deletes itself after either answer. It must
// therefore be created with new, and nobody may use the pointer once OnHistoryMessages or OnError
// has run.
class ZCHistoryMessageListener : public ZephCloud::HistoryMessageListener {
 public:
  using Success = std::function<void(const std::vector<std::shared_ptr<ZCMessage>>&)>;
  ZCHistoryMessageListener(Success success, std::function<void(int32_t)> error)
      : success_(std::move(success)), error_(std::move(error)) {}
  void OnHistoryMessages(const ZephCloud::MessageRecord* records, int32_t count) override {
    if (success_) {
      std::vector<std::shared_ptr<ZCMessage>> messages;
      for (int32_t i = 0; i < count; ++i) {
        // Records with malformed content are dropped one by one, so the application may get fewer
        // messages than count, or an empty list, and still be told of success.
        if (!validUtf8(records[i].content)) continue;
        auto message = messageOf(records[i], false);
        // The extra is cleared even when the record carries one, so remote history is delivered
        // without it, unlike messages read from the local store.
        message->extra.reset();
        messages.push_back(message);
      }
      success_(messages);
    }
    // Deletion comes last because success_ is a member and has to live until its call has
    // returned. It runs without a success callback too, or the listener would leak.
    delete this;
  }
  void OnError(int32_t code) override {
    if (error_) error_(code);
    delete this;
  }

 private:
  Success success_;
  std::function<void(int32_t)> error_;
};

// Answers one user info request and then deletes itself, under the same ownership rule as the
// history listener: created with new, finished by one answer, not touched afterwards.
class ZCUserInfoOutputListener : public ZephCloud::UserInfoListener {
 public:
  ZCUserInfoOutputListener(std::function<void(const std::shared_ptr<ZCUserInfo>&)> success,
                           std::function<void(int32_t)> error)
      : success_(std::move(success)), error_(std::move(error)) {}
  void OnUserInfo(const char* userId, const char* name, const char* portrait) override {
    if (success_) {
      // Constructing a std::string from a null pointer is undefined, so null becomes nullopt. An
      // empty string stays a present, empty value. The text is copied, so the application's object
      // does not depend on the engine's pointers.
      auto text = [](const char* t) { return t ? std::optional<std::string>(t) : std::nullopt; };
      success_(std::make_shared<ZCUserInfo>(text(userId), text(name), text(portrait)));
    }
    delete this;
  }
  void OnError(int32_t code) override {
    if (error_) error_(code);
    delete this;
  }

 private:
  std::function<void(const std::shared_ptr<ZCUserInfo>&)> success_;
  std::function<void(int32_t)> error_;
};

// ---- Content queries ----

uint32_t ZCIMClient::persistentFlagOfMessageContent(const std::shared_ptr<ZCMessageContent>& content) {
  // Null content gives 0, which has no flag set: such a message is neither stored nor treated as a
  // status message.
  return content ? content->messageClass().persistentFlag : 0;
}

// Gives the text that is stored or sent for a content. An empty string stands for null content, a
// class without coding, a failed encode or malformed UTF-8 alike; callers cannot tell these apart
// and pass the empty payload on.
std::string ZCIMClient::payloadOfMessageContent(const std::shared_ptr<ZCMessageContent>& content) {
  if (!content || !content->messageClass().coding) return "";
  auto payload = content->encode();
  if (!payload || !validUtf8(*payload)) return "";
  return *payload;
}

int64_t ZCIMClient::transferTypeOfMessageContent(const std::shared_ptr<ZCMessageContent>& content) {
  // Content flagged as status gives 1 and all other content 3. Null content has flag 0 and so also
  // gives 3.
  return (persistentFlagOfMessageContent(content) & kZCPersistentStatus) ? 1 : 3;
}

// ---- Inserting ----

std::shared_ptr<ZCMessage> ZCIMClient::insertOutgoingMessage(uint64_t type, const std::string& targetId,
                                                             uint64_t sentStatus,
                                                             const std::shared_ptr<ZCMessageContent>& content,
                                                             int64_t sentTime) {
  // The content class decides whether the store is touched. Without kZCPersistentStored the
  // message is built and returned but gets no id from the store, and that is not treated as a
  // failure.
  uint32_t flag = persistentFlagOfMessageContent(content);
  auto message = std::make_shared<ZCMessage>(type, targetId, MessageDirection_SEND, 0, content);
  message->senderUserId = currentUserId().value_or("");
  message->sentStatus = sentStatus;
  if (content) message->objectName = content->messageClass().objectName;
  if (flag & kZCPersistentStored) {
    std::string payload = payloadOfMessageContent(content);
    // The id from the store is what later status updates and engineSend refer to, and a negative
    // one means the message was not stored. A sentTime below 1 is passed as 0, so -5 and 0 mean
    // the same to the engine.
    message->messageId = zc_engine_save_message(targetId.c_str(), static_cast<int32_t>(type),
                                                message->objectName ? message->objectName->c_str() : nullptr,
                                                message->senderUserId.c_str(), payload.c_str(), false, 1,
                                                static_cast<int32_t>(sentStatus), sentTime >= 1 ? sentTime : 0);
    // A message to be sent that the store did not take (no user's store is open yet) is not sent
    // either (engineSend): it is failed from the start, so that the screens show it as not sent and
    // offer to send it again rather than showing it on its way for ever or not at all.
    if (message->messageId < 0 && sentStatus == SentStatus_SENDING) message->sentStatus = SentStatus_FAILED;
  }
  return message;
}

std::shared_ptr<ZCMessage> ZCIMClient::insertIncomingMessage(uint64_t type, const std::string& targetId,
                                                             const std::string& senderUserId, uint64_t receivedStatus,
                                                             const std::shared_ptr<ZCMessageContent>& content,
                                                             int64_t sentTime) {
  // Mirrors insertOutgoingMessage for the other direction, with the sender given by the caller and
  // not taken from the current user. Here too only content flagged as stored reaches the engine.
  uint32_t flag = persistentFlagOfMessageContent(content);
  auto message = std::make_shared<ZCMessage>(type, targetId, MessageDirection_RECEIVE, 0, content);
  message->senderUserId = senderUserId;
  message->receivedStatus = receivedStatus;
  if (content) message->objectName = content->messageClass().objectName;
  if (flag & kZCPersistentStored) {
    std::string payload = payloadOfMessageContent(content);
    // The flag true marks the row as received. The engine call also needs a sent status, so
    // SentStatus_SENDING fills that place while the message object's own sentStatus is left alone.
    // A refused store shows only as a negative messageId.
    message->messageId = zc_engine_save_message(
        targetId.c_str(), static_cast<int32_t>(type), message->objectName ? message->objectName->c_str() : nullptr,
        senderUserId.c_str(), payload.c_str(), true, static_cast<int32_t>(receivedStatus), SentStatus_SENDING,
        sentTime >= 1 ? sentTime : 0);
  }
  return message;
}

// ---- Sending ----

std::shared_ptr<ZCMessage> ZCIMClient::sendMessage(uint64_t type, const std::string& targetId,
                                                   const std::shared_ptr<ZCMessageContent>& content,
                                                   const std::optional<std::string>& pushContent,
                                                   const std::optional<std::string>& pushData, SendSuccess success,
                                                   SendError error) {
  // The message is stored before it is sent, so that the listener and the engine both work with
  // its final id. The caller gets the message back at once and learns the outcome through the
  // callbacks.
  auto message = insertOutgoingMessage(type, targetId, SentStatus_SENDING, content);
  return sendSavedMessage(message, std::nullopt, pushContent, pushData, std::move(success), std::move(error));
}

std::shared_ptr<ZCMessage> ZCIMClient::sendStatusMessage(uint64_t type, const std::string& targetId,
                                                         const std::shared_ptr<ZCMessageContent>& content,
                                                         SendSuccess success, SendError error) {
  // Passes empty strings and not nullopt: engineSend turns a missing pushContent into a null
  // pointer but hands an empty one on as empty text. Whether the message is stored, and its
  // transfer type, still depend on the content's flags and not on this method.
  return sendMessage(type, targetId, content, std::string(), std::string(), std::move(success), std::move(error));
}

// The payload is encoded on the send queue from a copy of the content, so the caller may go on using
// its own object; a file's local path is left out of the copy, never sent.
static std::shared_ptr<ZCMessageContent> wireCopy(const std::shared_ptr<ZCMessageContent>& content) {
  // Null content stays null and is later encoded as an empty payload. Only the clone loses its
  // local path, so the message returned to the caller still knows where its file is.
  if (!content) return nullptr;
  auto copy = content->clone();
  if (auto file = std::dynamic_pointer_cast<ZCFileMessage>(copy)) file->setLocalPath(std::nullopt);
  return copy;
}

void ZCIMClient::engineSend(const std::shared_ptr<ZCMessage>& message, const std::shared_ptr<ZCMessageContent>& encoded,
                            int32_t transferType, const std::optional<std::string>& pushContent,
                            const std::optional<std::string>& pushData, std::vector<char> userIds, int32_t userCount,
                            void* listener, bool mentioned) {
  // The fields are copied out before queueing, because the caller holds the same message object
  // and may change it while the send waits its turn.
  std::string target = message->targetId;
  std::string objectName = message->objectName.value_or("");
  int32_t type = static_cast<int32_t>(message->conversationType);
  int64_t localId = message->messageId;
  // The callers cast to PublishAckListener* before the pointer becomes void*, and this cast relies
  // on that. Passing a derived listener pointer directly could give a wrong address when that base
  // is not at the start of the object.
  auto* ack = static_cast<ZephCloud::PublishAckListener*>(listener);
  // A message that had to be stored and that the store refused is not sent: the other side would
  // have it while this user's own history never shows it, and its success would be reported for a
  // message that is gone. It fails as the engine's own refusals do, on the send queue. A missing
  // target or object name stays the engine's to answer.
  if (localId < 0 && (persistentFlagOfMessageContent(message->content) & kZCPersistentStored) && !target.empty() &&
      !objectName.empty()) {
    ZCLog("message not stored, so not sent", 5);
    sendQueue_->async([ack] { ack->OnPublishAck(ZephCloud::kStoreOpenFailed, "", 0); });
    return;
  }
  // A stored message sent opens the conversation for the next typing status at once.
  ZCTypingStatusService::sharedService().updateForSendOutMessage(message->conversationType, target, message->content);
  // The id block is moved into the closure and its data pointer is taken inside it, so the bytes
  // live until the engine call has returned.
  sendQueue_->async([=, userIds = std::move(userIds)] {
    std::string payload = payloadOfMessageContent(encoded);
    // Payloads carry private text: only their length is logged.
    ZCLog(tavi::format("SendMessage before > szPayload > %zd bytes", static_cast<long long>(payload.size())), 2);
    // Missing values differ by argument: an empty object name and a missing pushContent become
    // null, while a missing pushData becomes empty text. The user list is null when userCount is
    // 0, which is how an ordinary send looks.
    zc_engine_send_message(target.c_str(), type, transferType, objectName.empty() ? nullptr : objectName.c_str(),
                           payload.c_str(), pushContent ? pushContent->c_str() : nullptr,
                           pushData.value_or("").c_str(), localId, userCount > 0 ? userIds.data() : nullptr,
                           userCount, ack, mentioned);
    ZCLog("SendMessage after", 2);
  });
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    // The copied shared_ptr keeps the delegate alive during the call, and calling it outside the
    // lock lets it come back into the client without deadlocking on mutex_. The other watch
    // notifications here follow the same pattern.
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  // This runs on the caller's thread without waiting for the queued send, so it announces an
  // attempt and not a delivery. A message refused above for not being stored does not get this
  // far.
  if (watch) watch->notifyWatchKitSendMessage(message);
}

std::shared_ptr<ZCMessage> ZCIMClient::sendSavedMessage(const std::shared_ptr<ZCMessage>& message,
                                                        const std::optional<std::string>& object,
                                                        const std::optional<std::string>& pushContent,
                                                        const std::optional<std::string>& pushData, SendSuccess success,
                                                        SendError error) {
  // Expects a message that is not null and has already been through the store if its content needs
  // that; nothing is saved here. The listener is handed over as a raw pointer, and engineSend
  // leads each path to it.
  auto* listener = new ZCSendMessageListener(message, object, std::move(success), std::move(error));
  bool mentioned = message->content && message->content->mentionedInfo;
  engineSend(message, wireCopy(message->content), static_cast<int32_t>(transferTypeOfMessageContent(message->content)),
             pushContent, pushData, {}, 0, static_cast<ZephCloud::PublishAckListener*>(listener), mentioned);
  return message;
}

std::shared_ptr<ZCMessage> ZCIMClient::sendDirectionalMessage(uint64_t type, const std::string& targetId,
                                                              const std::vector<std::string>& userIdList,
                                                              const std::shared_ptr<ZCMessageContent>& content,
                                                              const std::optional<std::string>& pushContent,
                                                              const std::optional<std::string>& pushData,
                                                              SendSuccess success, SendError error) {
  // The message is stored before the list is checked, so a refused list still leaves a message in
  // the history that can be shown as failed.
  auto message = insertOutgoingMessage(type, targetId, SentStatus_SENDING, content);
  bool fits = userIdList.size() <= kMaxDirectionalUsers;
  // The comparison is strict to leave room for a terminating zero in each entry: with 320-byte
  // entries an id of 319 bytes fits and one of 320 does not. A single id that is too long refuses
  // the whole list.
  for (const auto& id : userIdList) fits = fits && id.size() < static_cast<size_t>(ZephCloud::kIdEntrySize);
  if (!fits) {
    // The engine's list block holds 300 ids of under 320 bytes: a list that does not fit is refused
    // rather than cut, so nobody is silently left out.
    if (message->messageId > 0 && !zc_engine_set_message_sent_status(message->messageId, SentStatus_FAILED)) {
      ZCLog("failure of message " + std::to_string(message->messageId) + " not stored", 5);
    }
    message->sentStatus = SentStatus_FAILED;
    // This refusal is reported on the caller's thread, before the method returns. Failures found
    // in engineSend arrive through the send queue instead.
    if (error) error(ZephCloud::kParameterInvalid, message->messageId);
    return message;
  }
  // Each id gets a fixed slot in a zero-filled block, and memcpy copies no terminator, so the
  // zeros that remain end the text. With 320-byte slots the third id starts at byte 640. An empty
  // list gives an empty block and a count of 0.
  std::vector<char> entries(userIdList.size() * ZephCloud::kIdEntrySize, '\0');
  for (size_t i = 0; i < userIdList.size(); ++i) {
    std::memcpy(entries.data() + i * ZephCloud::kIdEntrySize, userIdList[i].data(), userIdList[i].size());
  }
  auto* listener = new ZCSendMessageListener(message, std::nullopt, std::move(success), std::move(error));
  bool mentioned = content && content->mentionedInfo;
  engineSend(message, wireCopy(content), static_cast<int32_t>(transferTypeOfMessageContent(content)), pushContent,
             pushData, std::move(entries), static_cast<int32_t>(userIdList.size()),
             static_cast<ZephCloud::PublishAckListener*>(listener), mentioned);
  return message;
}

std::shared_ptr<ZCMessage> ZCIMClient::sendMessageObject(uint64_t type, const std::string& targetId,
                                                         const std::shared_ptr<ZCMessageContent>& content,
                                                         const std::optional<std::string>& pushContent,
                                                         const std::optional<std::string>& pushData,
                                                         SendMessageSuccess success, SendMessageError error) {
  // A missing target or missing content is refused by returning null, and neither callback runs.
  // Callers have to check the result.
  if (targetId.empty() || !content) return nullptr;
  bool stored = persistentFlagOfMessageContent(content) & kZCPersistentStored;
  auto message = std::make_shared<ZCMessage>(type, targetId, MessageDirection_SEND, 0, content);
  auto user = currentUserInfo();
  message->senderUserId = user && user->userId ? *user->userId : "";
  message->sentStatus = SentStatus_SENDING;
  message->objectName = content->messageClass().objectName;
  // Stores the message itself without going through insertOutgoingMessage. The object name can be
  // dereferenced because null content was refused above and the name has just been set.
  if (stored) {
    std::string payload = payloadOfMessageContent(content);
    message->messageId = zc_engine_save_message(targetId.c_str(), static_cast<int32_t>(type),
                                                message->objectName->c_str(), message->senderUserId.c_str(),
                                                payload.c_str(), false, 0, SentStatus_SENDING, 0);
    if (message->messageId < 0) message->sentStatus = SentStatus_FAILED;  // not sent either (engineSend)
  }
  auto* listener = new ZCSendMessageExListener(message, std::move(success), std::move(error));
  engineSend(message, wireCopy(content), 3, pushContent, pushData, {}, 0,
             static_cast<ZephCloud::PublishAckListener*>(listener), false);
  return message;
}

// ---- Receiving ----

std::shared_ptr<ZCMessage> ZCIMClient::messageFromRecord(const void* recordPointer) const {
  // The caller must pass a pointer to a MessageRecord, since the void pointer carries no type to
  // check. The fields are copied into the message, and receipts are not parsed on this path.
  const auto& record = *static_cast<const ZephCloud::MessageRecord*>(recordPointer);
  auto message = messageOf(record, false);
  // messageOf leaves the content null without an object name, because no class can be looked up.
  // The raw data is put into a plain ZCMessageContent instead, so the receiver still gets it.
  if (!message->objectName) {
    auto plain = std::make_shared<ZCMessageContent>();
    plain->decodeWithData(record.content);
    message->content = plain;
  }
  // Content flagged as status is delivered without a messageUId, so code further on cannot count
  // on one being there.
  if (message->content && (message->content->messageClass().persistentFlag & kZCPersistentStatus)) {
    message->messageUId.reset();
  }
  return message;
}

// Takes one received message through its handlers, in an order that matters: discussion update,
// watch, interceptor, extensions, internal services, typing status, delegate. left is what remains
// to be delivered, and signalsLeft is the part of it that is not counted for the application.
void ZCIMClient::handleReceived(const std::shared_ptr<ZCMessage>& message, int32_t left, int32_t signalsLeft,
                                bool offline) {
  uint64_t interval = ZCLocalConfiguration::sharedInstance().minMessageReceiveInterval;
  // Nothing can signal this temporary semaphore, so the wait always runs to its timeout and acts
  // as a pause. The setting is in milliseconds: 200 waits 0.2 seconds. It blocks the calling
  // thread, which spaces out deliveries.
  if (interval > 0) tavi::Semaphore().wait(static_cast<double>(interval) / 1000.0);

  // The class name is tested first because the static cast below does no checking of its own.
  if (message->content && message->content->messageClass().className == "ZCDiscussionNotificationMessage") {
    auto notice = std::static_pointer_cast<ZCDiscussionNotificationMessage>(message->content);
    std::string target = message->targetId;
    int64_t type = notice->type;
    std::string operatorId = notice->operatorId.value_or("");
    std::string extension = notice->extension.value_or("");
    std::string me = currentUserId().value_or("");
    // The work is queued so that fetching the discussion does not hold up this message's delivery.
    // The needed values are copied into the closure, which does not depend on the message staying
    // unchanged.
    discussionQueue_->async([this, target, type, operatorId, extension, me] {
      getDiscussionFromServer(target);
      // Not changed: a member or discussion not stored here, or a failed write (which the engine logs).
      bool changed = true;
      // The notice's extension is read by type: for 4 it names the members to remove, for 3 it is
      // the new discussion name. A removal made by the current user is skipped here. Other types
      // only refresh the discussion from the server.
      if (type == 4 && operatorId != me) {
        changed = zc_engine_remove_discussion_members_locally(target.c_str(), extension.c_str());
      }
      if (type == 3) changed = zc_engine_rename_discussion_locally(target.c_str(), extension.c_str());
      if (!changed) ZCLog("discussion " + target + " not changed locally", 2);
    });
  }
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  if (watch) watch->notifyWatchKitReceivedMessage(message);
  // An interceptor that returns true ends the handling here, and so does an extension that holds
  // the message on the next line. The watch has already been told by then.
  if (auto interceptor = zcListener_->interceptor(); interceptor && interceptor(message)) return;
  if (ZCLibExtensionManager::sharedManager().didHoldReceivedMessage(message, offline)) return;
  // The result is kept and not acted on at once, so that the had-read notification below still
  // goes out when the last message of a batch is one a service consumed.
  bool consumed = handleServiceMessage(message);
  if (left == 0) ZCIMInternalClient::sharedZCIMInternalClient().sendHadReadNotification();
  if (consumed || isControlMessage(message->objectName)) return;
  ZCTypingStatusService::sharedService().updateForReceiveMessage(message);

  // The application is told only of the messages it can expect to see: with left 5 and signalsLeft
  // 2 it gets 3. The batch-end test above uses left itself, so it waits for the signals as well.
  int32_t count = left - signalsLeft;
  ZCLog(tavi::format("received message. MessageId: %ld, objectName:%@, left: %d, cmd: %d",
                     static_cast<long>(message->messageId), message->objectName.value_or(""), count, signalsLeft),
        4);
  if (auto delegate = zcListener_->delegate()) delegate->onReceived(message, count, zcListener_->object());
}

void ZCIMClient::receiveFakeMessage(const std::shared_ptr<ZCMessage>& message) {
  // Goes straight to the delegate on the calling thread with 0 left. The pause, watch,
  // interceptor, extensions and services of handleReceived are all skipped, and nothing is stored.
  if (auto delegate = zcListener_->delegate()) delegate->onReceived(message, 0, zcListener_->object());
}

void ZCIMClient::setReceiveInterceptor(std::function<bool(const std::shared_ptr<ZCMessage>&)> interceptor) {
  // handleReceived asks zcListener_ for the interceptor at each message, so a new one takes effect
  // from the next message that reaches that step.
  zcListener_->setInterceptor(std::move(interceptor));
}

void ZCIMClient::postReceivedMessage(const std::shared_ptr<ZCMessage>& message) {
  // Like receiveFakeMessage, but on the receive queue and with the same pause as real messages.
  // The closure shares ownership of the message but holds only a plain pointer to the client,
  // which must outlive the queued work.
  receiveQueue_->async([this, message] {
    uint64_t interval = ZCLocalConfiguration::sharedInstance().minMessageReceiveInterval;
    if (interval > 0) tavi::Semaphore().wait(static_cast<double>(interval) / 1000.0);
    if (auto delegate = zcListener_->delegate()) delegate->onReceived(message, 0, zcListener_->object());
  });
}

// ---- Local store ----

std::vector<std::shared_ptr<ZCConversation>> ZCIMClient::getConversationList(const std::vector<uint64_t>& types) {
  ZCLog("-[ZCIMClient getConversationList:]", 2);
  std::vector<std::shared_ptr<ZCConversation>> out;
  if (types.empty()) {
    ZCLog("param conversationTypeList is empty", 6);
    return out;
  }
  auto buffer = typeBuffer(types);
  // Starting from null and 0 makes a call that hands out nothing come out as an empty list, and
  // delete[] on null does nothing.
  ZephCloud::ConversationRecord* records = nullptr;
  int32_t count = 0;
  // False for none as for a failure, which the engine logs: either way the list is what it handed out.
  (void)zc_engine_get_conversation_list(buffer.data(), static_cast<int32_t>(buffer.size()), &records, &count);
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out.push_back(conversationOf(records[i]));
  // The array belongs to this method once the engine has handed it out. It is freed only after the
  // loop, since conversationOf reads from the records.
  delete[] records;
  return out;
}

std::shared_ptr<ZCConversation> ZCIMClient::getConversation(uint64_t type, const std::string& targetId) {
  // Null stands both for an empty target and for a conversation the engine did not return.
  if (targetId.empty()) return nullptr;
  ZephCloud::ConversationRecord record;
  if (!zc_engine_get_conversation(targetId.c_str(), static_cast<int32_t>(type), &record)) return nullptr;
  return conversationOf(record);
}

bool ZCIMClient::removeConversation(uint64_t type, const std::string& targetId) {
  if (targetId.empty()) return false;
  return zc_engine_remove_conversation(targetId.c_str(), static_cast<int32_t>(type));
}

bool ZCIMClient::clearConversations(const std::vector<uint64_t>& types) {
  if (types.empty()) return false;
  auto buffer = typeBuffer(types);
  bool done = zc_engine_clear_conversations(buffer.data(), static_cast<int32_t>(buffer.size()));
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  // The watch is notified whatever the engine answered; only the return value tells whether the
  // clearing worked. An empty type list has returned before this and notifies nobody.
  if (watch) watch->notifyWatchKitClearConversations(types);
  return done;
}

bool ZCIMClient::setConversationToTop(uint64_t type, const std::string& targetId, bool isTop) {
  if (targetId.empty()) return false;
  return zc_engine_set_conversation_top(targetId.c_str(), static_cast<int32_t>(type), isTop);
}

int32_t ZCIMClient::getTotalUnreadCount() { return zc_engine_get_total_unread_count(); }

int32_t ZCIMClient::getUnreadCount(uint64_t type, const std::string& targetId) {
  if (targetId.empty()) return 0;
  return zc_engine_get_unread_count(targetId.c_str(), static_cast<int32_t>(type));
}

int32_t ZCIMClient::getUnreadCount(const std::vector<uint64_t>& types) {
  // An empty list counts nothing and gives 0 without asking the engine. The count over all
  // conversations comes from getTotalUnreadCount.
  if (types.empty()) return 0;
  auto buffer = typeBuffer(types);
  return zc_engine_get_unread_count_by_types(buffer.data(), static_cast<int32_t>(buffer.size()));
}

bool ZCIMClient::clearMessagesUnreadStatus(uint64_t type, const std::string& targetId) {
  // Chat rooms are answered with true without touching the store. The test comes before the target
  // check, so a chat room with an empty target also gives true.
  if (type == ConversationType_CHATROOM) return true;
  if (targetId.empty()) return false;
  bool done = zc_engine_clear_unread_status(targetId.c_str(), static_cast<int32_t>(type));
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  if (watch) watch->notifyWatchKitClearUnReadStatus(type, targetId);
  return done;
}

std::vector<std::shared_ptr<ZCMessage>> ZCIMClient::getHistoryMessages(uint64_t type, const std::string& targetId,
                                                                       int64_t oldestMessageId, int32_t count) {
  return getHistoryMessages(type, targetId, std::string(), oldestMessageId, count);
}

std::vector<std::shared_ptr<ZCMessage>> ZCIMClient::getHistoryMessages(uint64_t type, const std::string& targetId,
                                                                       const std::string& objectName,
                                                                       int64_t oldestMessageId, int32_t count) {
  std::vector<std::shared_ptr<ZCMessage>> out;
  // -1 is the lowest start id accepted and is what getLatestMessages passes to begin at the newest
  // message; -2 is refused. A count below 1 or an empty target also gives an empty list without a
  // read.
  if (targetId.empty() || oldestMessageId < -1 || count < 1) return out;
  ZephCloud::MessageRecord* records = nullptr;
  int32_t found = 0;
  // A failed read is logged by the engine, which hands out what it read before it failed.
  (void)zc_engine_get_history_messages(targetId.c_str(), static_cast<int32_t>(type), objectName.c_str(),
                                       oldestMessageId, count, &records, &found, true);
  for (int32_t i = 0; i < found; ++i) {
    // Malformed rows are left out after the engine has counted them, so a page shorter than count
    // does not prove that the history has ended.
    if (!validUtf8(records[i].content)) continue;
    out.push_back(messageOf(records[i], true));
  }
  delete[] records;
  return out;
}

std::vector<std::shared_ptr<ZCMessage>> ZCIMClient::getLatestMessages(uint64_t type, const std::string& targetId,
                                                                      int32_t count) {
  return getHistoryMessages(type, targetId, -1, count);
}

std::shared_ptr<ZCMessage> ZCIMClient::getMessage(int64_t messageId) {
  ZephCloud::MessageRecord record;
  // A true answer alone is not enough: the record must also carry a positive id, which a stored
  // message has. Otherwise the result is null.
  if (!zc_engine_get_message(messageId, &record) || record.messageId <= 0) return nullptr;
  return messageOf(record, true);
}

std::shared_ptr<ZCMessage> ZCIMClient::getMessageByUId(const std::string& uid) {
  ZephCloud::MessageRecord record;
  if (!zc_engine_get_message_by_uid(uid.c_str(), &record) || record.messageId <= 0) return nullptr;
  return messageOf(record, true);
}

int32_t ZCIMClient::getMessageCount(uint64_t type, const std::string& targetId) {
  return zc_engine_get_message_count(targetId.c_str(), static_cast<int32_t>(type));
}

bool ZCIMClient::deleteMessages(const std::vector<int64_t>& messageIds) {
  if (messageIds.empty()) return false;
  bool done = zc_engine_delete_messages(messageIds.data(), static_cast<int32_t>(messageIds.size()));
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  if (watch) watch->notifyWatchKitDeleteMessages(messageIds);
  return done;
}

bool ZCIMClient::clearMessages(uint64_t type, const std::string& targetId) {
  if (targetId.empty()) return false;
  bool done = zc_engine_clear_messages(targetId.c_str(), static_cast<int32_t>(type), false);
  // The notification goes out only after a successful clear, so observers do not drop messages
  // that are still stored. It carries the type and target so that they can match the conversation.
  if (done) {
    json info = {{"conversationType", type}, {"targetId", targetId}};
    tavi::NotificationCenter::defaultCenter().post("KNotificationclearTheConversationMessages", nullptr, {}, info);
  }
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  if (watch) watch->notifyWatchKitClearMessages(type, targetId);
  return done;
}

bool ZCIMClient::clearMessagesUnreadStatus(uint64_t type, const std::string& targetId, int64_t time) {
  // Follows the same chat room and empty target rules as the overload without a time, but passes
  // the time limit to the engine and does not notify the watch.
  if (type == ConversationType_CHATROOM) return true;
  if (targetId.empty()) return false;
  return zc_engine_clear_unread_status_before(targetId.c_str(), static_cast<int32_t>(type), time);
}

int64_t ZCIMClient::getMessageSendTime(int64_t messageId) { return zc_engine_get_message_send_time(messageId); }

bool ZCIMClient::getConversationMessageReceiptStatus(uint64_t type) const {
  // Read receipts need both a private conversation and the local setting; every other type gives
  // false whatever the setting is.
  return type == ConversationType_PRIVATE && ZCLocalConfiguration::sharedInstance().messageReadReceiptEnabled;
}

std::vector<std::shared_ptr<ZCMessage>> ZCIMClient::getUnreadMentionedMessages(uint64_t type,
                                                                               const std::string& targetId) {
  std::vector<std::shared_ptr<ZCMessage>> out;
  // Only discussions and groups are looked up for mentions. Other types and an empty target give
  // an empty list without a store read.
  if ((type != ConversationType_DISCUSSION && type != ConversationType_GROUP) || targetId.empty()) return out;
  ZephCloud::MessageRecord* records = nullptr;
  int32_t count = 0;
  // A failed read is logged by the engine, which hands out what it read before it failed.
  (void)zc_engine_get_unread_mentioned_messages(targetId.c_str(), static_cast<int32_t>(type), &records, &count);
  for (int32_t i = 0; i < count; ++i) {
    if (validUtf8(records[i].content)) out.push_back(messageOf(records[i], false));
  }
  delete[] records;
  return out;
}

void ZCIMClient::deleteMessages(uint64_t type, const std::string& targetId, Callback success,
                                std::function<void(int32_t)> error) {
  ZCLog("-[ZCIMClient deleteMessages:targetId:success:error:]", 2);
  // An empty target is reported on the caller's thread before anything is queued, while the later
  // outcomes are reported on the send queue. Callbacks must cope with both.
  if (targetId.empty()) {
    if (error) error(ZephCloud::kParameterInvalid);
    return;
  }
  // Everything is captured by value, so the queued clear needs neither the client nor the caller's
  // strings. On success the notification is posted before the callback, so observers have been
  // told by the time it runs.
  sendQueue_->async([type, targetId, success, error] {
    if (zc_engine_clear_messages(targetId.c_str(), static_cast<int32_t>(type), true)) {
      json info = {{"conversationType", type}, {"targetId", targetId}};
      tavi::NotificationCenter::defaultCenter().post("KNotificationclearTheConversationMessages", nullptr, {}, info);
      if (success) success();
    } else if (error) {
      error(ZephCloud::kStoreOpenFailed);
    }
  });
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  if (watch) watch->notifyWatchKitClearMessages(type, targetId);
}

void ZCIMClient::getUserInfo(const std::string& userId,
                             std::function<void(const std::shared_ptr<ZCUserInfo>&)> success,
                             std::function<void(int32_t)> error) {
  // An empty id is ignored and neither callback runs, so a caller waiting for an answer has to
  // check the id first.
  if (userId.empty()) return;
  zc_engine_get_user_info(userId.c_str(), new ZCUserInfoOutputListener(std::move(success), std::move(error)));
}

void ZCIMClient::getRemoteHistoryMessages(uint64_t type, const std::string& targetId, int64_t recordTime,
                                          int32_t count,
                                          std::function<void(const std::vector<std::shared_ptr<ZCMessage>>&)> success,
                                          std::function<void(int32_t)> error) {
  auto navi = ZCNaviDataManager::sharedInstance().getNaviData();
  // Remote history needs navi data that has arrived and allows it. Otherwise the error is given at
  // once on the caller's thread, and no listener is created that would need freeing.
  if (!navi || !navi->isHistoryMessageStoreEnabled) {
    if (error) error(ZephCloud::kHistoryRefused);
    return;
  }
  // A request the engine refuses is answered through the listener's error, as a failed one is.
  (void)zc_engine_get_remote_history_messages(targetId.empty() ? nullptr : targetId.c_str(),
                                              static_cast<int32_t>(type), recordTime, count,
                                              new ZCHistoryMessageListener(std::move(success), std::move(error)));
}

bool ZCIMClient::setMessageExtra(int64_t messageId, const std::string& extra) {
  // Ids start at 1, so 0 and negative ids are refused before the engine is asked. An empty extra
  // is refused too, which means this method cannot be used to clear one.
  if (messageId < 1 || extra.empty()) return false;
  return zc_engine_set_message_extra(messageId, extra.c_str());
}

bool ZCIMClient::setMessageReceivedStatus(int64_t messageId, uint64_t status) {
  if (messageId < 1) return false;
  return zc_engine_set_message_received_status(messageId, static_cast<int32_t>(status));
}

bool ZCIMClient::setMessageSentStatus(int64_t messageId, uint64_t status) {
  if (messageId < 1) return false;
  return zc_engine_set_message_sent_status(messageId, static_cast<int32_t>(status));
}

std::optional<std::string> ZCIMClient::getTextMessageDraft(uint64_t type, const std::string& targetId) {
  if (targetId.empty()) return std::nullopt;
  std::string draft;
  // A failed read, no draft and an empty draft all come back as nullopt, so a returned draft
  // always has text in it.
  if (!zc_engine_get_draft(targetId.c_str(), static_cast<int32_t>(type), &draft) || draft.empty()) return std::nullopt;
  return draft;
}

bool ZCIMClient::saveTextMessageDraft(uint64_t type, const std::string& targetId, const std::string& draft) {
  if (targetId.empty()) return false;
  // An empty draft is passed on to the engine as well. Once stored, getTextMessageDraft reports it
  // as no draft.
  return zc_engine_save_draft(targetId.c_str(), static_cast<int32_t>(type), draft.c_str());
}
