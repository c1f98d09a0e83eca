// Stand-ins of the friends subsystem's pages the chat screens open by class name (the chat tests
// neither link nor include the friends screens). Each keeps what its opener set. They are
// registered while the test program starts, before any test lets placeholders take those names.
#pragma once

#include <functional>
#include <string>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"
#include "platform/foundation/class_registry.h"

namespace chat_screens_testing {

// A user's trade-dynamics page.
struct UserPageStandIn : ZUBaseViewController, ZUUserPageScreen {
  void setUserId(long long value) override { userId = value; }
  void setFrom(long long value) override { from = value; }
  long long userId = 0;
  long long from = -1;
};

// A stranger's public page.
struct StrangerPageStandIn : ZUBaseViewController, ZUStrangerPageScreen {
  void setUserId(long long value) override { userId = value; }
  void setMobile(const std::string& value) override { mobile = value; }
  void setMatchFlag(long long value) override { matchFlag = value; }
  void setAcceptMatchBlock(std::function<void()> block) override { acceptMatchBlock = std::move(block); }
  long long userId = 0;
  std::string mobile;
  long long matchFlag = -1;
  std::function<void()> acceptMatchBlock;
};

// The page that chooses between a friend's and a stranger's dynamics.
struct TradeDynamicsStandIn : ZUBaseViewController, ZUTradeDymaicScreen {
  void setUserId(long long value) override { userId = value; }
  long long userId = 0;
};

inline const bool kFriendsStandInsRegistered = [] {
  tavi::registerClass<UserPageStandIn>(kZUMyTradeDynamicClass, "ZUBaseViewController");
  tavi::registerClass<StrangerPageStandIn>(kZUStrangerDynamicClass, "ZUBaseViewController");
  tavi::registerClass<TradeDynamicsStandIn>(kZUTradeDymaicClass, "ZUBaseViewController");
  return true;
}();

}  // namespace chat_screens_testing
