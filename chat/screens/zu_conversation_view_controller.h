// ZUConversationViewController: one conversation with a friend (type 1) or a group (type 3). Here
// the part that routing relies on: made for a type and a target, titled by its opener, with the
// new-message and unread-message indicators that the opener switches on. The message list itself
// belongs to the chat screens. Make it with tavi::makeUI. Main thread only.
#pragma once

#include <string>

#include "app/zu_base_view_controller.h"

class ZUConversationViewController : public ZUBaseViewController {
 public:
  ZUConversationViewController() = default;
  ZUConversationViewController(unsigned conversationType, std::string targetId)
      : conversationType(conversationType), targetId(std::move(targetId)) {}

  unsigned conversationType = 1;
  std::string targetId;
  bool enableNewComingMessageIcon = false;
  bool enableUnreadMessageIcon = false;
};
