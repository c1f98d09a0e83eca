/*
 * Turns messages and conversations into objects from two kinds of JSON: database-style rows with
 * keys such as "target_id", and archives written by the encodeWithCoder methods here. Contents go
 * through ZCMessageMapper in both cases, by object name for rows and by the "class" entry for
 * archives. Each archive writer and its initWithCoder must agree on the key names, since a key
 * that differs is read as missing. Apart from that, a process-wide provider of the current user's
 * id, guarded by a mutex, lets a mention tell whether it concerns this user.
 */
#include "chat/messages/zc_message.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "chat/messages/zc_message_content.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

namespace {

// Held while the provider is read, replaced and called. It is not recursive, so a provider must
// not itself call isMentionedMe() with a user list or setCurrentUserIdProvider(), or the thread
// would wait for itself.
std::mutex providerMutex;
// A static inside the function is built on first use, so a provider can be set even while other
// globals are still being built. The reference is to shared state: hold providerMutex while using
// it.
std::function<std::string()>& provider() {
  static std::function<std::string()> current;
  return current;
}

// A missing key and a JSON null both give nullopt, while an empty string comes back as "". Values
// of other types are turned into text by tavi::stringValue.
std::optional<std::string> stringAt(const json& dict, const char* key) {
  const json* value = tavi::jsonFind(dict, key);
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  return tavi::stringValue(*value);
}

int64_t integerAt(const json& dict, const char* key) { return tavi::integerValue(dict, key); }

// Leaves the key out for an unset value, which stringAt reads back as nullopt; "" is written, so
// both survive the round trip.
void putString(json& archive, const char* key, const std::optional<std::string>& value) {
  if (value) archive[key] = *value;
}

// A content archived with the name of its class, so it is made again by the registry's class.
void archiveContent(json& archive, const char* key, const std::shared_ptr<ZCMessageContent>& content) {
  // Writes no key at all for a content that can't be archived; restoreContent then gives null for
  // it.
  if (!content || !content->supportsArchiving()) return;
  json inner = json::object();
  // The content writes its own fields into this same object next, so it must not use "class" as a
  // key: that would overwrite the name the restore depends on.
  inner["class"] = content->messageClass().objectName;
  content->encodeWithCoder(inner);
  archive[key] = std::move(inner);
}

// Gives null when the key is missing, its value is not an object, or its class is not registered
// or can't be made. So content classes must be registered before archives are read.
std::shared_ptr<ZCMessageContent> restoreContent(const json& archive, const char* key) {
  const json* inner = tavi::jsonFind(archive, key);
  if (!inner || !inner->is_object()) return nullptr;
  auto contentClass = ZCMessageMapper::sharedMapper().messageClassWithTypeIdenfifier(tavi::stringValue(*inner, "class"));
  if (!contentClass || !contentClass->make) return nullptr;
  auto content = contentClass->make();
  content->initWithCoder(*inner);
  return content;
}

}  // namespace

// A mention of everyone is true at once, even with no user list and no provider. Otherwise the
// current id must match an entry of the list exactly.
bool ZCMentionedInfo::isMentionedMe() const {
  if (type == Mentioned_ALL) return true;
  if (!userIdList) return false;
  // The id is copied out inside the inner block, so the lock is already released while the list is
  // searched.
  std::string me;
  {
    std::lock_guard<std::mutex> lock(providerMutex);
    if (provider()) me = provider()();
  }
  // Without this check, an empty entry in the list would count as a match when no user is known.
  if (me.empty()) return false;
  for (const auto& id : *userIdList) {
    if (id == me) return true;
  }
  return false;
}

// Passing an empty function switches the provider off: isMentionedMe() tests for that before
// calling it.
void ZCMentionedInfo::setCurrentUserIdProvider(std::function<std::string()> newProvider) {
  std::lock_guard<std::mutex> lock(providerMutex);
  provider() = std::move(newProvider);
}

ZCMessage::ZCMessage(uint64_t conversationType, std::string targetId, uint64_t direction, int64_t messageId,
                     std::shared_ptr<ZCMessageContent> content)
    : conversationType(conversationType),
      targetId(std::move(targetId)),
      messageId(messageId),
      messageDirection(direction),
      sentTime(tavi::Clock::current().nowMilliseconds()),
      content(std::move(content)) {
  // this-> is needed: the parameter of the same name was moved from above and is now null. Without
  // a content, objectName stays unset.
  if (this->content) objectName = ZCMessageMapper::sharedMapper().messageTypeIdentifierForClass(&this->content->messageClass());
}

// Builds a message from a row. Missing text for targetId and senderUserId becomes "", while
// objectName and extra stay unset, so later code can tell them from empty ones.
std::shared_ptr<ZCMessage> ZCMessage::messageWithJSON(const json& dict) {
  auto message = std::make_shared<ZCMessage>();
  message->conversationType = static_cast<uint64_t>(integerAt(dict, "conversation_category"));
  message->targetId = stringAt(dict, "target_id").value_or("");
  message->messageId = integerAt(dict, "id");
  message->messageDirection = tavi::boolValue(dict, "message_direction") ? MessageDirection_RECEIVE : MessageDirection_SEND;
  message->senderUserId = stringAt(dict, "sender_user_id").value_or("");
  // Cut to 32 bits and then widened with its sign, so one status stored either as -1 or as
  // 4294967295 ends up as the same 64-bit value.
  message->receivedStatus = static_cast<uint64_t>(static_cast<int32_t>(integerAt(dict, "read_status")));
  message->sentStatus = static_cast<uint64_t>(static_cast<int32_t>(integerAt(dict, "send_status")));
  message->receivedTime = integerAt(dict, "receive_time");
  message->sentTime = integerAt(dict, "send_time");
  message->objectName = stringAt(dict, "object_name");
  message->extra = stringAt(dict, "extra");
  // Without an object name there is no way to choose a class, so the content stays null and its
  // text is not kept.
  if (message->objectName) {
    message->content =
        ZCMessageMapper::sharedMapper().messageContentWithTypeIdentifier(*message->objectName, stringAt(dict, "content"));
  }
  return message;
}

// The copy shares its content object with the original, so a change made through one shows in the
// other; clone the content first if it must differ. The copy starts without a messageUId and
// without read receipt information.
std::shared_ptr<ZCMessage> ZCMessage::copy() const {
  auto other = std::make_shared<ZCMessage>(*this);
  other->messageUId.reset();
  other->readReceiptInfo.reset();
  return other;
}

// messageUId and readReceiptInfo are not written, so a restored message comes back without them,
// as one from copy() does.
void ZCMessage::encodeWithCoder(json& archive) const {
  archive["conversationType"] = conversationType;
  archive["targetId"] = targetId;
  archive["messageId"] = messageId;
  archive["messageDirection"] = static_cast<int32_t>(messageDirection);
  archive["senderUserId"] = senderUserId;
  archive["receivedStatus"] = receivedStatus;
  archive["sentStatus"] = sentStatus;
  archive["receivedTime"] = receivedTime;
  archive["sentTime"] = sentTime;
  putString(archive, "objectName", objectName);
  archiveContent(archive, "content", content);
  putString(archive, "extra", extra);
}

// A null archive gives a message with default values, not a null pointer, so callers can use the
// result without a check.
std::shared_ptr<ZCMessage> ZCMessage::initWithCoder(const json* archive) {
  auto message = std::make_shared<ZCMessage>();
  if (!archive) return message;
  message->conversationType = static_cast<uint64_t>(integerAt(*archive, "conversationType"));
  message->targetId = stringAt(*archive, "targetId").value_or("");
  message->messageId = integerAt(*archive, "messageId");
  message->messageDirection = static_cast<uint64_t>(integerAt(*archive, "messageDirection"));
  message->senderUserId = stringAt(*archive, "senderUserId").value_or("");
  // No 32-bit step as in messageWithJSON: the archive already holds the widened value.
  message->receivedStatus = static_cast<uint64_t>(integerAt(*archive, "receivedStatus"));
  message->sentStatus = static_cast<uint64_t>(integerAt(*archive, "sentStatus"));
  message->receivedTime = integerAt(*archive, "receivedTime");
  message->sentTime = integerAt(*archive, "sentTime");
  message->objectName = stringAt(*archive, "objectName");
  // Rebuilt from the class name inside the content's own entry, not from objectName. An
  // unregistered class therefore leaves the content null while objectName still tells what it was.
  message->content = restoreContent(*archive, "content");
  message->extra = stringAt(*archive, "extra");
  return message;
}

// Builds a conversation from a row that also carries its last message: "object_name" picks the
// class and "content" is its payload. Unlike in a message, a missing sender stays unset here.
// senderUserName is not filled from the row.
std::shared_ptr<ZCConversation> ZCConversation::conversationWithProperties(const json& dict) {
  auto conversation = std::make_shared<ZCConversation>();
  conversation->conversationType = static_cast<uint64_t>(integerAt(dict, "conversation_category"));
  conversation->targetId = stringAt(dict, "target_id").value_or("");
  conversation->conversationTitle = stringAt(dict, "conversation_title");
  conversation->unreadMessageCount = static_cast<int32_t>(integerAt(dict, "unread_count"));
  conversation->isTop = tavi::boolValue(dict, "is_top");
  conversation->receivedStatus = static_cast<uint64_t>(static_cast<int32_t>(integerAt(dict, "read_status")));
  conversation->sentStatus = static_cast<uint64_t>(static_cast<int32_t>(integerAt(dict, "send_status")));
  conversation->receivedTime = integerAt(dict, "receive_time");
  conversation->sentTime = integerAt(dict, "send_time");
  conversation->draft = stringAt(dict, "draft_message");
  conversation->objectName = stringAt(dict, "object_name");
  conversation->senderUserId = stringAt(dict, "sender_user_id");
  conversation->lastestMessageId = integerAt(dict, "last_message_id");
  if (conversation->objectName) {
    conversation->lastestMessage = ZCMessageMapper::sharedMapper().messageContentWithTypeIdentifier(
        *conversation->objectName, stringAt(dict, "content"));
  }
  // A full copy of the row, so it outlives the caller's dict; being const, it can be shared
  // without one holder changing it for another.
  conversation->jsonDict = std::make_shared<const json>(dict);
  return conversation;
}

// JSON text with a selection of the fields. Unset texts are left out, so a missing key means "not
// set" and not "empty".
std::string ZCConversation::description() const {
  json out = json::object();
  putString(out, "conversationTitle", conversationTitle);
  out["targetId"] = targetId;
  out["unreadMessageCount"] = unreadMessageCount;
  out["receivedTime"] = receivedTime;
  out["sentTime"] = sentTime;
  out["lastestMessageId"] = lastestMessageId;
  putString(out, "objectName", objectName);
  putString(out, "senderUserId", senderUserId);
  return tavi::jsonString(out);
}

// Several keys differ from their fields: unreadMsgCount, senderId, senderName, lastestMsgId and
// lastestMsg. Keep them, with their spelling, in step with initWithCoder; renaming one makes
// existing archives lose that value.
void ZCConversation::encodeWithCoder(json& archive) const {
  archive["conversationType"] = conversationType;
  archive["targetId"] = targetId;
  putString(archive, "conversationTitle", conversationTitle);
  archive["unreadMsgCount"] = unreadMessageCount;
  archive["isTop"] = isTop;
  archive["receivedStatus"] = receivedStatus;
  archive["sentStatus"] = sentStatus;
  archive["receivedTime"] = receivedTime;
  archive["sentTime"] = sentTime;
  putString(archive, "draft", draft);
  putString(archive, "objectName", objectName);
  putString(archive, "senderId", senderUserId);
  putString(archive, "senderName", senderUserName);
  archive["lastestMsgId"] = lastestMessageId;
  archiveContent(archive, "lastestMsg", lastestMessage);
  if (jsonDict) archive["jsonDict"] = *jsonDict;
}

// As with messages, a null archive gives a default conversation and not a null pointer.
std::shared_ptr<ZCConversation> ZCConversation::initWithCoder(const json* archive) {
  auto conversation = std::make_shared<ZCConversation>();
  if (!archive) return conversation;
  const json& a = *archive;
  conversation->conversationType = static_cast<uint64_t>(integerAt(a, "conversationType"));
  conversation->targetId = stringAt(a, "targetId").value_or("");
  conversation->conversationTitle = stringAt(a, "conversationTitle");
  conversation->unreadMessageCount = static_cast<int32_t>(integerAt(a, "unreadMsgCount"));
  conversation->isTop = tavi::boolValue(a, "isTop");
  conversation->receivedStatus = static_cast<uint64_t>(integerAt(a, "receivedStatus"));
  conversation->sentStatus = static_cast<uint64_t>(integerAt(a, "sentStatus"));
  conversation->receivedTime = integerAt(a, "receivedTime");
  conversation->sentTime = integerAt(a, "sentTime");
  conversation->draft = stringAt(a, "draft");
  conversation->objectName = stringAt(a, "objectName");
  conversation->senderUserId = stringAt(a, "senderId");
  conversation->senderUserName = stringAt(a, "senderName");
  conversation->lastestMessageId = integerAt(a, "lastestMsgId");
  conversation->lastestMessage = restoreContent(a, "lastestMsg");
  // Copied out of the archive, which may be destroyed afterwards. Without the key jsonDict stays
  // as the new conversation had it.
  if (const json* dict = tavi::jsonFind(a, "jsonDict")) conversation->jsonDict = std::make_shared<const json>(*dict);
  return conversation;
}
