// What other subsystems open of the friends subsystem, by class name through the screen factory
// (app/zu_screen_routes.h). Header only: no link to the friends library needed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

class UIViewController;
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
  // The mobile number when only that is known: the page then finds the user by it.
  virtual void setMobile(const std::string& mobile) = 0;
  // 0: the page offers to add the user; 1: a request of the signed-in user is pending; 2: a user
  // with no relation (the page's first look, as for 0).
  virtual void setMatchFlag(long long matchFlag) = 0;
  // Called after the page sent a friend request.
  virtual void setAcceptMatchBlock(std::function<void()> block) = 0;
};

// A user's trade dynamics, which itself asks whether the user is the signed-in one, a friend or a
// stranger, and shows the page that fits.
inline constexpr const char* kZUTradeDymaicClass = "ZUTradeDymaicViewController";

class ZUTradeDymaicScreen {
 public:
  virtual ~ZUTradeDymaicScreen() = default;
  virtual void setUserId(long long userId) = 0;
};

// The QR code scanner, presented by its opener inside a navigation controller of its own.
inline constexpr const char* kQRCodeViewControllerClass = "QRCodeViewController";

class ZUQRCodeScanner {
 public:
  virtual ~ZUQRCodeScanner() = default;
  // Scans until it reads the application's own code or a web link; it then closes itself and calls
  // `completeBlock` with the user id behind "TaVi:" or with the whole link.
  virtual void scanQRAtDelegateController(std::shared_ptr<UIViewController> controller,
                                          std::function<void(const std::string& text)> completeBlock) = 0;
};

// Adding a friend by phone number, match word or code.
inline constexpr const char* kZUAddNewFriendClass = "ZUAddNewFriendViewController";

// The friends found in the address book; it asks for access to the address book itself.
inline constexpr const char* kZUContactClass = "ZUContactViewController";

class ZUContactScreen {
 public:
  virtual ~ZUContactScreen() = default;
  // 0: the address-book friends.
  virtual void setType(long long type) = 0;
};

// A friend's settings (remark, notifications, clearing the chat, deleting the friend).
inline constexpr const char* kZUFriendSettingClass = "ZUFriendSettingViewController";

class ZUFriendSettingScreen {
 public:
  virtual ~ZUFriendSettingScreen() = default;
  virtual void setUserId(std::string userId) = 0;
  // The name shown while no remark is stored.
  virtual void setUserName(std::string userName) = 0;
};

// The stored friends by initial, to pick one; it closes itself after telling its delegate.
inline constexpr const char* kZUFriendOrderClass = "ZUFriendOrderViewController";

class ZUUserModel;

class ZUFriendOrderViewControllerDelegate {
 public:
  virtual ~ZUFriendOrderViewControllerDelegate() = default;
  virtual void friendOrderController(UIViewController& picker, const std::shared_ptr<ZUUserModel>& model) = 0;
};

class ZUFriendOrderScreen {
 public:
  virtual ~ZUFriendOrderScreen() = default;
  virtual void setDelegate(std::weak_ptr<ZUFriendOrderViewControllerDelegate> delegate) = 0;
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

// The region picker ("地区"): the located place and the countries, then a country's provinces and a
// province's cities. A city is saved on the server and in the profile by the picker itself, which
// then returns to the screen below it.
inline constexpr const char* kZURegionClass = "ZURegionViewController";

// What the picker hands back to its opener instead of saving it: a country without provinces, or
// the located place {"country", "province", "city"} (province and city without their "省"/"市").
// The picker has already closed itself when a block runs.
class ZURegionChoosing {
 public:
  virtual ~ZURegionChoosing() = default;
  virtual void setChoiceOnlyCountryBlock(std::function<void(const std::string& country)> block) = 0;
  virtual void setChoiseLocationInfoBlock(std::function<void(const nlohmann::ordered_json& location)> block) = 0;
};
