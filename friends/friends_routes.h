// What other subsystems open of the friends subsystem, by class name through the screen factory
// (app/zu_screen_routes.h). Header only: no link to the friends library needed.
#pragma once

#include <memory>
#include <string>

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

// The page of a user who is not a friend. Set before the screen's view loads: the id, or the mobile
// number when only that is known (the page then finds the user by it).
inline constexpr const char* kZUStrangerDynamicClass = "ZUStrangerDynamicViewController";

class ZUStrangerPageScreen {
 public:
  virtual ~ZUStrangerPageScreen() = default;
  virtual void setUserId(long long userId) = 0;
  virtual void setMobile(const std::string& mobile) = 0;
  // 0: the page offers to add the user; 1: a request of the signed-in user is pending; 2: a user
  // with no relation (the page's first look, as for 0).
  virtual void setMatchFlag(long long matchFlag) = 0;
};

// "添加好友": search by mobile number, matching, the address book and the match code. No parameters.
inline constexpr const char* kZUAddNewFriendClass = "ZUAddNewFriendViewController";

// "手机联系人": the address book's people with their state on the server.
inline constexpr const char* kZUContactClass = "ZUContactViewController";

class ZUContactScreen {
 public:
  virtual ~ZUContactScreen() = default;
  // 0 add friends and invite them (what the openers set), 1 pick several.
  virtual void setType(long type) = 0;
};

// "好友设置" of a private chat.
inline constexpr const char* kZUFriendSettingClass = "ZUFriendSettingViewController";

// The private conversation the settings switch: its type (1 private), target and pinned state.
struct ZUFriendSettingConversation {
  unsigned long conversationType = 1;
  std::string targetId;
  bool isTop = false;
};

class ZUFriendSettingScreen {
 public:
  virtual ~ZUFriendSettingScreen() = default;
  virtual void setUserId(const std::string& userId) = 0;
  // The chat's title, shown as the remark while the friend has none stored.
  virtual void setUserName(const std::string& userName) = 0;
  virtual void setConversation(const ZUFriendSettingConversation& conversation) = 0;
};

// "动态": asks how the signed-in user stands to the user, then shows the own page, a friend's page
// or the stranger's page inside itself.
inline constexpr const char* kZUTradeDymaicClass = "ZUTradeDymaicViewController";

class ZUTradeDynamicContainerScreen {
 public:
  virtual ~ZUTradeDynamicContainerScreen() = default;
  virtual void setUserId(long long userId) = 0;
};

// The settings of a friend's dynamics page.
inline constexpr const char* kZUMyTradeDynamicSettingClass = "ZUMyTradeDynamicSettingViewController";

class ZUMyTradeDynamicSettingScreen {
 public:
  virtual ~ZUMyTradeDynamicSettingScreen() = default;
  virtual void setUserId(long long userId) = 0;
  // NO for the official account, which cannot be deleted.
  virtual void setCanDelete(bool canDelete) = 0;
};

// Choosing the background picture of the own dynamics page.
inline constexpr const char* kZUMyTradeDynamicChangeBackgroundClass = "ZUMyTradeDynamicChangeBackgroundViewController";
