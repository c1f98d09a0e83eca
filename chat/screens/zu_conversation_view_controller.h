// ZUConversationViewController: one conversation with a friend (type 1) or a group (type 3), on the
// chat views' conversation screen. Here the part the chat manager and routing rely on: made for a
// type and a target, given the conversation's row model, titled by its opener, the new-message and
// unread indicators switched on by the opener. It empties itself when the manager clears its
// conversation ("clear_message" naming it), and a tap on a picture opens the image viewer on the
// conversation's pictures. Make it with tavi::makeUI, or by class name (chat_routes.h). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "chat/screens/chat_routes.h"
#include "platform/chatkit/zc_conversation_view_controller.h"

class ZCConversationModel;

class ZUConversationViewController : public ZCConversationViewController, public ZUConversationScreen {
 public:
  using ZCConversationViewController::ZCConversationViewController;
  ~ZUConversationViewController() override;

  void setConversationType(unsigned type) override { conversationType = type; }
  void setTargetId(std::string value) override { targetId = std::move(value); }
  // The conversation as the opener had it.
  std::shared_ptr<ZCConversationModel> conversation;

  void viewDidLoad() override;
  void didTapMessageCell(const std::shared_ptr<ZCMessageModel>& model) override;
  // "clear_message": the list empties when the cleared conversation is this one.
  void clearMessageAndRefreshView(const tavi::Notification& notification);
};
