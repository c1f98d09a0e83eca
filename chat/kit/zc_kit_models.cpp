/*
 * Row models copied field by field from the chat client's stored conversation and message objects,
 * plus the single serial queue the kit's background store work runs on.
 */
#include "chat/kit/zc_kit_models.h"

#include "chat/messages/zc_message.h"
#include "chat/messages/zc_message_content.h"
#include "platform/foundation/dispatch.h"

// Built on the first call, which C++ makes thread-safe for a local static; each later call returns
// the same queue, which is what keeps the order.
tavi::SerialQueue& ZCKitStoreQueue() {
  static tavi::SerialQueue queue("ZCKit.store");
  return queue;
}

// Absent optional texts become empty strings, so views need no optional tests. The latest message
// is copied as a pointer, not as content. In the last initializer the parameter hides the member,
// so the argument is moved into the field.
ZCConversationModel::ZCConversationModel(ZCConversationModelType kind, const ZCConversation& conversation,
                                         std::shared_ptr<tavi::Object> extend)
    : conversationModelType(kind),
      conversationType(conversation.conversationType),
      targetId(conversation.targetId),
      conversationTitle(conversation.conversationTitle.value_or("")),
      unreadMessageCount(conversation.unreadMessageCount),
      isTop(conversation.isTop),
      receivedStatus(conversation.receivedStatus),
      sentStatus(conversation.sentStatus),
      receivedTime(conversation.receivedTime),
      sentTime(conversation.sentTime),
      draft(conversation.draft.value_or("")),
      objectName(conversation.objectName.value_or("")),
      senderUserId(conversation.senderUserId.value_or("")),
      senderUserName(conversation.senderUserName.value_or("")),
      lastestMessageId(conversation.lastestMessageId),
      lastestMessage(conversation.lastestMessage),
      hasUnreadMentioned(conversation.hasUnreadMentioned),
      extend(std::move(extend)) {}

// The object name falls back to the content class's name, then to empty. value_or works out its
// argument even when a name is present, so the null test on content is needed for each message.
ZCMessageModel::ZCMessageModel(const ZCMessage& message)
    : conversationType(message.conversationType),
      targetId(message.targetId),
      messageId(message.messageId),
      messageDirection(message.messageDirection),
      senderUserId(message.senderUserId),
      receivedStatus(message.receivedStatus),
      sentStatus(message.sentStatus),
      receivedTime(message.receivedTime),
      sentTime(message.sentTime),
      objectName(message.objectName.value_or(message.content ? message.content->messageClass().objectName : "")),
      content(message.content),
      extra(message.extra),
      messageUId(message.messageUId) {}
