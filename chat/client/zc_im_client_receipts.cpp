// ZCIMClient: recall, read notifications, receipt requests and responses, read-status sync, and
// what each of them does when it arrives through the receive chain.
#include <nlohmann/json.hpp>

#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_internal_client.h"
#include "chat/client/zc_listeners.h"
#include "chat/client/zc_typing_status_service.h"
#include "chat/engine/engine_api.h"
#include "chat/messages/zc_read_receipt_contents.h"
#include "chat/messages/zc_recall_contents.h"

using json = nlohmann::ordered_json;

namespace {

namespace zc_im_client_receipts {
// Sends recalls, read receipts, receipt requests, responses and read-status syncs, and applies the
// same message kinds when they arrive. Outgoing calls build a command message and touch local
// storage only in the send callbacks, once the outcome is known. handleServiceMessage is the
// receiving side: it recognises the kind by content type, checks it against the stored message,
// updates storage and tells the delegate. Receipt state is kept as a JSON record under the
// message's unique id, and a recall replaces the stored content with a notice. Typing calls are
// passed to a shared service.
constexpr int32_t kBadArgument = 33003;
}  // namespace zc_im_client_receipts

// A failed write is only logged; callers carry on, so a receipt record may be missing although the
// message was sent or handled.
void storeReceipt(const std::string& uid, const json& record) {
  if (!zc_engine_set_message_receipt_info(uid.c_str(), record.dump().c_str())) {
    ZCLog("receipt of " + uid + " not stored", 5);
  }
}

json readerList(const std::map<std::string, int64_t>& list) {
  // Starts as an explicit object because a default json value is null, and an empty list has to be
  // written as {}.
  json out = json::object();
  for (const auto& [reader, time] : list) out[reader] = time;
  return out;
}

// Both parts are compared, because a target id identifies a conversation only together with its
// type.
bool sameConversation(const ZCMessage& a, const ZCMessage& b) {
  return a.conversationType == b.conversationType && a.targetId == b.targetId;
}

// Writes the recall notice over the stored content of `recalled`.
void storeRecallNotice(const ZCMessage& recalled, const std::string& operatorId, int64_t recallTime) {
  auto notice = std::make_shared<ZCRecallNotificationMessage>();
  notice->operatorId = operatorId;
  notice->recallTime = recallTime;
  notice->originalObjectName =
      recalled.content ? recalled.content->messageClass().objectName : recalled.objectName.value_or("");
  std::string payload = ZCIMClient::payloadOfMessageContent(notice);
  // handleServiceMessage compares against this same type name to recognise a message that is
  // already recalled, so the two must stay equal.
  if (!zc_engine_update_message_content(recalled.messageId, payload.c_str(), "ZC:RcNtf")) {
    ZCLog("recall of message " + std::to_string(recalled.messageId) + " not stored", 5);
  }
}

}  // namespace

// ---- Sending ----

void ZCIMClient::recallMessage(const std::shared_ptr<ZCMessage>& message, SendSuccess success, ErrorCode32 error) {
  ZCLog("-[ZCIMClient recallMessage:success:error:]", 2);
  if (!message) return;
  auto command = std::make_shared<ZCRecallCommandMessage>();
  command->messageUId = message->messageUId;
  // The callback keeps its own copy, so its message id and object name do not change if the caller
  // later alters the message.
  ZCMessage recalled = *message;
  recalled.messageUId = message->messageUId;
  sendMessageObject(
      message->conversationType, message->targetId, command, std::nullopt, std::nullopt,
      [recalled, success](const std::shared_ptr<ZCMessage>& sent) {
        storeRecallNotice(recalled, sent->senderUserId, sent->sentTime);
        if (success) success(recalled.messageId);
      },
      [error](int32_t code, const std::shared_ptr<ZCMessage>&) {
        if (error) error(code);
      });
}

// Sends only for conversation types 1, 2 and 3 and ignores the rest. It uses receipt type 1, the
// one handleServiceMessage acts on, with an empty message id.
void ZCIMClient::sendReadReceiptMessage(uint64_t type, const std::string& targetId, int64_t time) {
  if (type != 1 && type != 2 && type != 3) return;
  sendReadReceiptMessage(type, targetId, time, 1, std::string());
}

// Reports nothing to the caller. A successful send stores the read state up to time; a failed one
// marks the receipt as pending with the same time.
void ZCIMClient::sendReadReceiptMessage(uint64_t type, const std::string& targetId, int64_t time,
                                        uint64_t receiptType, const std::optional<std::string>& messageUId) {
  if (targetId.empty()) return;
  auto receipt = ZCReadReceiptMessage::notificationWithLastMessageSendTime(time);
  receipt->type = receiptType;
  receipt->messageUId = messageUId;
  auto conversation = static_cast<int32_t>(type);
  sendMessage(
      type, targetId, receipt, std::string(), std::string(),
      [targetId, conversation, time](int64_t) {
        if (!zc_engine_mark_sent_messages_read(targetId.c_str(), conversation, time)) {
          ZCLog("read state of " + targetId + " not stored", 5);
        }
      },
      [targetId, conversation, time](int32_t, int64_t) {
        if (!zc_engine_mark_read_receipt_pending(targetId.c_str(), conversation, time, "1")) {
          ZCLog("receipt of " + targetId + " not kept for a later send", 5);
        }
      });
}

// The message's unique id is required, since it names the message in the request and is the key of
// the stored receipt record. Without it error gets kBadArgument at once; a null message returns
// silently.
void ZCIMClient::sendReadReceiptRequest(const std::shared_ptr<ZCMessage>& message, Callback success,
                                        ErrorCode32 error) {
  if (!message) return;
  if (!message->messageUId || message->messageUId->empty()) {
    if (error) error(zc_im_client_receipts::kBadArgument);
    return;
  }
  auto request = std::make_shared<ZCReadReceiptRequestMessage>();
  request->messageUId = message->messageUId;
  std::string uid = *message->messageUId;
  sendMessage(
      message->conversationType, message->targetId, request, std::nullopt, std::nullopt,
      [success, uid](int64_t) {
        if (success) success();
        storeReceipt(uid, json{{"isReceiptRequestMessage", true}});
      },
      [error](int32_t code, int64_t) {
        if (error) error(code);
      });
}

// Answers several receipt requests with one message, addressed only to the senders concerned. A
// list that is empty or holds only null entries sends nothing and calls neither callback.
void ZCIMClient::sendReadReceiptResponse(uint64_t type, const std::string& targetId,
                                         const std::vector<std::shared_ptr<ZCMessage>>& messageList,
                                         Callback success, ErrorCode32 error) {
  ZCReadReceiptResponseMessage::ReceiptMap receipts;
  std::vector<std::string> senders;
  for (const auto& message : messageList) {
    if (!message) continue;
    // Groups the ids by sender: messages u1 from A, u2 from B and u3 from A give {A: [u1, u3], B:
    // [u2]}. added is true only for a sender's first message, so senders becomes [A, B] without
    // duplicates.
    auto [it, added] = receipts.try_emplace(message->senderUserId);
    if (added) senders.push_back(message->senderUserId);
    it->second.push_back(message->messageUId.value_or(""));
  }
  if (receipts.empty()) return;
  auto response = std::make_shared<ZCReadReceiptResponseMessage>();
  response->receiptMessageDic = std::move(receipts);
  sendDirectionalMessage(
      type, targetId, senders, response, std::nullopt, std::nullopt,
      [messageList, success](int64_t) {
        if (success) success();
        for (const auto& message : messageList) {
          auto info = message ? message->readReceiptInfo : nullptr;
          // Records an answer only for messages that had a receipt request, are not yet answered
          // and have an id to store under.
          if (!info || !info->isReceiptRequestMessage || info->hasRespond || !message->messageUId) continue;
          info->userIdList[message->senderUserId] = message->sentTime;
          storeReceipt(*message->messageUId, json{{"isReceiptRequestMessage", true},
                                                  {"hasRespond", true},
                                                  {"userIdList", readerList(info->userIdList)}});
        }
      },
      [error](int32_t code, int64_t) {
        if (error) error(code);
      });
}

// Addressed to the current user alone, so it carries the read position to that user's own clients,
// where handleServiceMessage applies it. Without a target or a current user nothing is sent and
// neither callback runs.
void ZCIMClient::syncConversationReadStatus(uint64_t type, const std::string& targetId, int64_t time,
                                            Callback success, ErrorCode32 error) {
  auto me = currentUserId();
  if (targetId.empty() || !me) return;
  sendDirectionalMessage(
      type, targetId, {*me}, ZCSyncReadStatusMessage::notificationWithLastMessageSendTime(time), std::nullopt,
      std::nullopt,
      [success](int64_t) {
        if (success) success();
      },
      [error](int32_t code, int64_t) {
        if (error) error(code);
      });
}

// ---- Arriving ----

bool ZCIMClient::handleServiceMessage(const std::shared_ptr<ZCMessage>& message) {
  const auto& content = message->content;
  if (!content) return false;
  auto delegate = zcListener_->delegate();

  if (onCustomerServiceMessageReceived(message)) return true;
  if (std::dynamic_pointer_cast<ZCTypingStatusMessage>(content)) {
    ZCTypingStatusService::sharedService().insertOrUpdateTypingStatus(message);
    return true;
  }

  if (auto command = std::dynamic_pointer_cast<ZCRecallCommandMessage>(content)) {
    if (!command->messageUId) return true;
    auto stored = getMessageByUId(*command->messageUId);
    // Covers an unknown message and one already recalled. Without the second test a repeated
    // recall would store the notice's own type as the original type.
    if (!stored || std::dynamic_pointer_cast<ZCRecallNotificationMessage>(stored->content) ||
        stored->objectName == "ZC:RcNtf") {
      return true;
    }
    // Only the message's own sender takes it back, and only in its own conversation.
    if (stored->senderUserId != message->senderUserId || !sameConversation(*stored, *message)) {
      ZCLog("recall refused: not the sender of the message", 5);
      return true;
    }
    // Operator and time come from the arriving command, not from the recalled message.
    storeRecallNotice(*stored, message->senderUserId, message->sentTime);
    if (delegate) delegate->onMessageRecalled(stored->messageId);
    return true;
  }

  if (auto receipt = std::dynamic_pointer_cast<ZCReadReceiptMessage>(content)) {
    // Receipts of other types are consumed without any effect.
    if (receipt->type == 1) {
      if (!zc_engine_mark_sent_messages_read(message->targetId.c_str(),
                                             static_cast<int32_t>(message->conversationType),
                                             receipt->lastMessageSendTime)) {
        ZCLog("read state of " + message->targetId + " not stored", 5);
      }
      ZCIMInternalClient::sharedZCIMInternalClient().setConversationHasRead(message);
    }
    return true;
  }

  if (auto sync = std::dynamic_pointer_cast<ZCSyncReadStatusMessage>(content)) {
    if (!zc_engine_mark_sent_messages_read(message->targetId.c_str(), static_cast<int32_t>(message->conversationType),
                                           sync->lastMessageSendTime)) {
      ZCLog("read state of " + message->targetId + " not stored", 5);
    }
    ZCIMInternalClient::sharedZCIMInternalClient().setConversationHasRead(message);
    return true;
  }

  if (auto request = std::dynamic_pointer_cast<ZCReadReceiptRequestMessage>(content)) {
    std::string uid = request->messageUId.value_or("");
    // An empty id skips the lookup, so no record is written for it.
    if (auto stored = uid.empty() ? nullptr : getMessageByUId(uid)) {
      // Only the requester's own message of this conversation is marked.
      if (stored->senderUserId == message->senderUserId && sameConversation(*stored, *message)) {
        storeReceipt(uid, json{{"isReceiptRequestMessage", true},
                               {"hasRespond", message->messageDirection == MessageDirection_SEND}});
      }
    }
    if (delegate) delegate->onMessageReceiptRequest(message->conversationType, message->targetId, uid);
    return true;
  }

  if (auto response = std::dynamic_pointer_cast<ZCReadReceiptResponseMessage>(content)) {
    auto me = currentUserId();
    if (message->messageDirection != MessageDirection_RECEIVE || !response->receiptMessageDic || !me) return true;
    // The map is keyed by the sender of the original messages, as sendReadReceiptResponse builds
    // it, so the entry under the current user's id lists this user's own messages.
    auto it = response->receiptMessageDic->find(*me);
    if (it == response->receiptMessageDic->end()) return true;
    for (const auto& uid : it->second) {
      auto stored = getMessageByUId(uid);
      // Only this user's sent messages of the response's conversation.
      if (!stored || stored->messageDirection != MessageDirection_SEND || !sameConversation(*stored, *message)) {
        continue;
      }
      // Existing info is reused so that earlier readers are kept: with {B: 100} stored, a response
      // from C sent at 200 gives {B: 100, C: 200}. A repeated response from C replaces its time
      // and adds no second entry.
      auto info = stored->readReceiptInfo ? stored->readReceiptInfo : std::make_shared<ZCReadReceiptInfo>();
      info->userIdList[message->senderUserId] = message->sentTime;
      storeReceipt(uid, json{{"isReceiptRequestMessage", true}, {"userIdList", readerList(info->userIdList)}});
      if (delegate) {
        // The delegate gets the complete reader list for the message, not just the new reader.
        delegate->onMessageReceiptResponse(message->conversationType, message->targetId, uid, info->userIdList);
      }
    }
    return true;
  }
  return false;
}

// ---- Typing status ----

void ZCIMClient::setZCTypingStatusDelegate(const std::shared_ptr<ZCTypingStatusDelegate>& delegate) {
  ZCTypingStatusService::sharedService().setDelegate(delegate);
}

// Reads from the same shared service that handleServiceMessage feeds with arriving typing
// messages.
std::optional<std::vector<ZCUserTypingStatus>> ZCIMClient::getCurrentTypingStatus(uint64_t type,
                                                                                  const std::string& targetId) {
  return ZCTypingStatusService::sharedService().getCurrentTypingStatus(type, targetId);
}

void ZCIMClient::sendTypingStatus(uint64_t type, const std::string& targetId, const std::string& contentType) {
  ZCTypingStatusService::sharedService().sendTypingStatus(type, targetId, contentType);
}
