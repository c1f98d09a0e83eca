// ZUConversationMainViewController: a screen whose only content is a conversation list of its own,
// for showing the conversations on a navigation stack other than the chat tab's. The list is its
// child screen and fills its view; the list's own navigation-bar items stay the chat tab's.
// Main thread only.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"

class ZUConversationListViewController;

class ZUConversationMainViewController : public ZUBaseViewController {
 public:
  std::shared_ptr<ZUConversationListViewController> conversationListVC;

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
};
