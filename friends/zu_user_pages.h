// The pages of one user that other subsystems open by route: a user's trade dynamics (the signed-in
// user's own, or a friend's) and the public page of a stranger. Here the part openers rely on: made
// by class name, given the user's id (and whose page it is, or the match state), titled "动态". The
// pages' contents belong to friends and trade dynamics. Main thread only.
#pragma once

#include <functional>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"

class ZUMyTradeDynamicViewController : public ZUBaseViewController, public ZUUserPageScreen {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void viewDidLoad() override;

  long long userId = 0;
  long long from = 0;
  void setUserId(long long value) override { userId = value; }
  void setFrom(long long value) override { from = value; }
};

class ZUStrangerDynamicViewController : public ZUBaseViewController, public ZUStrangerPageScreen {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void viewDidLoad() override;

  long long userId = 0;
  long long matchFlag = 0;
  void setUserId(long long value) override { userId = value; }
  void setMatchFlag(long long value) override { matchFlag = value; }
  std::function<void()> acceptMatchBlock;
  void setAcceptMatchBlock(std::function<void()> block) override { acceptMatchBlock = std::move(block); }
};
