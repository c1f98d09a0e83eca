// The chat views' row models: one conversation of the conversation list, one message of a
// conversation screen. Both are copies of what the chat client stored, made for showing: changing a
// model changes nothing stored. Plain values; the views use them on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/class_registry.h"
#include "platform/ui/geometry.h"

class ZCConversation;
class ZCMessage;
class ZCMessageContent;
class ZCUserInfo;
namespace tavi {
class SerialQueue;
}

// The one queue of the store work the kit's screens do without waiting: a conversation screen's
// read marks and the conversation list's reloads. One queue keeps them in order, so a list reloaded
// as a conversation closes reads that conversation as read. Tests drain it.
tavi::SerialQueue& ZCKitStoreQueue();

// How the list draws a row: the kit's own cell (normal), or a cell the screen gives (customised).
enum ZCConversationModelType : uint32_t {
  ZC_CONVERSATION_MODEL_TYPE_NORMAL = 0,
  ZC_CONVERSATION_MODEL_TYPE_COLLECTION = 1,
  ZC_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE = 2,
  ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION = 3,
};

class ZCConversationModel : public tavi::Object {
 public:
  ZCConversationModel() = default;
  // A row of `kind` copied from a stored conversation; `extend` is the screen's own object.
  ZCConversationModel(ZCConversationModelType kind, const ZCConversation& conversation,
                      std::shared_ptr<tavi::Object> extend = nullptr);

  ZCConversationModelType conversationModelType = ZC_CONVERSATION_MODEL_TYPE_NORMAL;
  uint64_t conversationType = 0;  // 1 private, 3 group
  std::string targetId;
  std::string conversationTitle;
  int32_t unreadMessageCount = 0;
  // Pinned rows come first; the list writes it back through the chat client.
  bool isTop = false;
  uint64_t receivedStatus = 0;
  uint64_t sentStatus = 0;
  int64_t receivedTime = 0;  // ms
  int64_t sentTime = 0;      // ms
  std::string draft;
  std::string objectName;  // of the latest message
  std::string senderUserId;
  std::string senderUserName;
  int64_t lastestMessageId = 0;
  std::shared_ptr<ZCMessageContent> lastestMessage;
  bool hasUnreadMentioned = false;
  // What the screen keeps with the row (a user or a group model of its own).
  std::shared_ptr<tavi::Object> extend;

  // The row's time: the later of the latest message's sent and received times, ms.
  int64_t latestTime() const { return sentTime > receivedTime ? sentTime : receivedTime; }
  // The same conversation (type and target).
  bool isSameConversation(const ZCConversationModel& other) const {
    return conversationType == other.conversationType && targetId == other.targetId;
  }
};

class ZCMessageModel : public tavi::Object {
 public:
  ZCMessageModel() = default;
  explicit ZCMessageModel(const ZCMessage& message);

  uint64_t conversationType = 0;
  std::string targetId;
  int64_t messageId = 0;  // the local id
  uint64_t messageDirection = 0;  // 1 sent, 2 received
  std::string senderUserId;
  uint64_t receivedStatus = 0;
  uint64_t sentStatus = 0;
  int64_t receivedTime = 0;  // ms
  int64_t sentTime = 0;      // ms
  std::string objectName;
  std::shared_ptr<ZCMessageContent> content;
  std::optional<std::string> extra;
  std::optional<std::string> messageUId;
  // Set by the conversation screen: whether the row shows its time above the message.
  bool isDisplayMessageTime = false;
  // Set by the conversation screen: whether a received row shows its sender's name.
  bool isDisplayNickname = false;
  // The row's size, measured once by the conversation screen (zero until then).
  CGSize cellSize;

  // The time the row shows: when the message was sent (received, for a message without one), ms.
  int64_t displayTime() const { return sentTime ? sentTime : receivedTime; }
};
