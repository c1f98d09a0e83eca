// ZUConversationViewController: one conversation with a friend (type 1) or a group (type 3). Here
// the part that routing relies on: made for a type and a target, titled by its opener, with the
// new-message and unread-message indicators that the opener switches on. The message list itself
// belongs to the chat screens. Make it with tavi::makeUI, or by class name (chat_routes.h). Main
// thread only.
#pragma once

#include <string>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"

class ZUConversationViewController : public ZUBaseViewController, public ZUConversationScreen {
 public:
  ZUConversationViewController() = default;
  ZUConversationViewController(unsigned conversationType, std::string targetId)
      : conversationType(conversationType), targetId(std::move(targetId)) {}

  unsigned conversationType = 1;
  std::string targetId;
  void setConversationType(unsigned type) override { conversationType = type; }
  void setTargetId(std::string value) override { targetId = std::move(value); }
  bool enableNewComingMessageIcon = false;
  bool enableUnreadMessageIcon = false;
};
