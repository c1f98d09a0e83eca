// What other subsystems open of the friends subsystem, by class name through the screen factory
// (app/zu_screen_routes.h). Header only: no link to the friends library needed.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

class VTStock;

// The friends who hold a stock, with their trades of the last days.
inline constexpr const char* kZUFriendListThatHoldAStockClass = "ZUFriendListThatHoldAStockViewController";

// Set before the screen's view loads.
class ZUFriendListThatHoldAStockScreen {
 public:
  virtual ~ZUFriendListThatHoldAStockScreen() = default;
  // The friends' trade list as the operator's func_query_friend_transfer gave it.
  virtual void setFriendTransferArray(std::shared_ptr<const nlohmann::ordered_json> list) = 0;
  virtual void setStock(std::shared_ptr<VTStock> stock) = 0;
};

// A user's page of trade dynamics.
inline constexpr const char* kZUMyTradeDynamicClass = "ZUMyTradeDynamicViewController";

class ZUUserPageScreen {
 public:
  virtual ~ZUUserPageScreen() = default;
  virtual void setUserId(long long userId) = 0;
  // 0: the signed-in user's own page, 1: another user's.
  virtual void setFrom(long long from) = 0;
};

// The public page of a user who is not a friend.
inline constexpr const char* kZUStrangerDynamicClass = "ZUStrangerDynamicViewController";

class ZUStrangerPageScreen {
 public:
  virtual ~ZUStrangerPageScreen() = default;
  virtual void setUserId(long long userId) = 0;
  // 0: the page offers to add the user; 1: a request of the signed-in user is pending.
  virtual void setMatchFlag(long long matchFlag) = 0;
};
