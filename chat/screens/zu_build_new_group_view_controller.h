// ZUBuildNewGroupViewController: the contact picker used for new groups, for sending a stock and for
// inquiries. This is the part other screens rely on: made with makeUI and given a delegate, it hands
// the chosen friends to the delegate on confirmation and closes itself; an empty choice shows
// "请选择好友" and keeps it open. The list of friends itself belongs to the chat screens.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/zu_base_view_controller.h"

// A chosen friend as the picker hands it over.
struct ZUContactUserModel {
  long long userId = 0;
  std::string nickName;
};

class ZUBuildNewGroupViewController;

class ZUBuildNewGroupViewControllerDelegate {
 public:
  virtual ~ZUBuildNewGroupViewControllerDelegate() = default;
  virtual void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                             const std::vector<ZUContactUserModel>& items) = 0;
};

class ZUBuildNewGroupViewController : public ZUBaseViewController {
 public:
  static constexpr const char* kEmptyChoice = "请选择好友";

  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> delegate;
  // The friends ticked so far.
  std::vector<ZUContactUserModel> selectedItems;

  void viewDidLoad() override;
  // The confirm button.
  void actionConfirm();
};
