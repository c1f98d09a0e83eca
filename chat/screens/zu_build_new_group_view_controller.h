// ZUBuildNewGroupViewController: the contact picker used for new groups, for sending a stock and for
// inquiries. This is the part other screens rely on: made by class name and given a delegate, it hands
// the chosen friends to the delegate on confirmation and closes itself; an empty choice shows
// "请选择好友" and keeps it open. The list of friends itself belongs to the chat screens.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"

class ZUBuildNewGroupViewController : public ZUBaseViewController, public ZUBuildNewGroupScreen {
 public:
  static constexpr const char* kEmptyChoice = "请选择好友";

  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> delegate;
  void setDelegate(std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> value) override { delegate = std::move(value); }
  bool isBuildGroup = false;
  void setIsBuildGroup(bool value) override { isBuildGroup = value; }
  // The friends ticked so far.
  std::vector<std::shared_ptr<ZUUserModel>> selectedItems;

  void viewDidLoad() override;
  // The confirm button.
  void actionConfirm();
};
