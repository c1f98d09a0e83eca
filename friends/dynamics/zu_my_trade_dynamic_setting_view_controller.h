// ZUMyTradeDynamicSettingViewController: "资料设置" of a friend's dynamics page: the subscription to
// the friend's trades, the remark, recommending the friend and deleting the friend (the opener
// hides deletion for the official account). A subscription change the server refuses is rolled back
// on the switch; turns go to the server one at a time, and an answer of the page's reading that may
// predate the person's turn leaves the switch as turned. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "app/zu_server_switch.h"
#include "chat/screens/chat_routes.h"
#include "friends/friends_routes.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"

class ZUUserModel;

class ZUMyTradeDynamicSettingViewController : public ZUBaseViewController,
                                              public ZUMyTradeDynamicSettingScreen,
                                              public ZUBuildNewGroupViewControllerDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void setUserId(long long value) override { userId = value; }
  void setCanDelete(bool value) override { canDelete = value; }

  long long userId = 0;
  bool canDelete = true;
  // The remark the server gave, which the editor starts from; empty while none was read (the row
  // then shows "未设置").
  std::string friendMark;
  std::shared_ptr<UILabel> friendMarkLabel;
  std::shared_ptr<UIButton> deleteButton, markButton, shareButton;
  std::shared_ptr<UISwitch> statusSwitch;

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void actionAttention();
  void actionSettingFriendMark();
  void actionShare();
  void actionDeleteUser();
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override;

 private:
  void deleteConfirmed();
  std::optional<ZUServerSwitch> subscription_;
  uint64_t readings_ = 0;  // the page's readings of the remark; only the latest one's answer shows
};

void registerMyTradeDynamicSettingNib();
