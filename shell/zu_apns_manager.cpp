/*
 * Takes a push from registration to navigation. The device token that registration brings back is
 * handed on in two forms, hex text and raw bytes. A payload goes to the push service client first;
 * one that came by a tap is then handled at once or stored in the slot pending_, depending on
 * messageType_, which checkMessageInfoContainNotification sets to 1. Handling shows the update
 * overlay when asked, stores the payload and, for a signed-in user, routes it and empties the
 * slot.
 */
#include "shell/zu_apns_manager.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_umeng_auth_share_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_force_app_update_view.h"
#include "app/zu_umeng_analytics_manager.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/zephyun_manager.h"
#include "chat/client/zc_im_client.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/services/notifications.h"
#include "platform/services/share_kit.h"
#include "platform/ui/device.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kTag = "APNS";
constexpr unsigned kAlertBadgeSound =
    tavi::kNotificationBadge | tavi::kNotificationSound | tavi::kNotificationAlert;

// A payload comes from outside: a value of the wrong type is ignored, with a line saying so.
std::optional<std::string> textOf(const Json& payload, const char* key) {
  const Json* value = tavi::jsonFind(payload, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    TAVI_LOG(Warning, kTag, std::string("push payload: \"") + key + "\" is not a text, ignored");
    return std::nullopt;
  }
  return value->get<std::string>();
}

const Json* dictionaryOf(const Json& payload, const char* key) {
  const Json* value = tavi::jsonFind(payload, key);
  if (!value || value->is_null()) return nullptr;
  if (!value->is_object()) {
    TAVI_LOG(Warning, kTag, std::string("push payload: \"") + key + "\" is not a dictionary, ignored");
    return nullptr;
  }
  return value;
}

// "forceUpdate" is a number or a numeric text.
bool asksForUpdate(const Json& payload) {
  const Json* value = tavi::jsonFind(payload, "forceUpdate");
  if (!value || value->is_null()) return false;
  // A JSON true is neither a number nor a text, so it is refused here. 0 and "0" mean no; 2 and
  // "1" mean yes.
  if (!value->is_number() && !value->is_string()) {
    TAVI_LOG(Warning, kTag, "push payload: \"forceUpdate\" is not a number, ignored");
    return false;
  }
  return tavi::integerValue(*value) != 0;
}

// Tab 0's navigation stack of the tab screen: where chats are opened from.
std::shared_ptr<UIViewController> firstTabOfMainScreen() {
  // The cast gives null both when there is no main screen yet and when it is not a tab screen;
  // enterChat passes that null on.
  auto tabs = std::dynamic_pointer_cast<UITabBarController>(ZUViewControllerFactory::factory().mainViewController());
  if (!tabs || tabs->viewControllers().empty()) return nullptr;
  return tabs->viewControllers().front();
}

}  // namespace

ZUAPNSManager& ZUAPNSManager::manager() {
  static ZUAPNSManager instance;
  return instance;
}

// The slot itself is never null: it starts as an empty object and later writes replace the value
// inside it, so the other methods dereference it unchecked.
ZUAPNSManager::ZUAPNSManager() : pending_(std::make_unique<Json>(Json::object())) {}

// Defaulted here because the header only forward-declares the JSON type, and unique_ptr needs the
// full type to delete it.
ZUAPNSManager::~ZUAPNSManager() = default;

// The same property-list entry the analytics client starts with.
std::optional<std::string> ZUAPNSManager::umengKey() { return ZUUMengAnalyticsManager::umengKey(); }

void ZUAPNSManager::registerRemoteNotification(const std::shared_ptr<tavi::UserNotificationCenterDelegate>& delegate,
                                               const Json& launchOptions) {
  auto& service = tavi::NotificationService::shared();
  // Compared as a number, since as text "9" would sort after "10". atof stops at a second dot:
  // "10.3.1" gives 10.3.
  const double version = std::atof(UIDevice::currentDevice().systemVersion().c_str());
  if (version >= 10) {
    service.setDelegate(delegate);
    service.requestAuthorization(kAlertBadgeSound, [](bool, std::optional<std::string> error) {
      if (!error) TAVI_LOG(Info, kTag, "request authorization succeeded!");
    });
  } else if (version >= 8) {
    service.registerUserNotificationSettings(kAlertBadgeSound);
    service.registerForRemoteNotifications();
  } else {
    service.registerForRemoteNotificationTypes(kAlertBadgeSound);
  }
  auto& push = tavi::PushServiceClient::shared();
  push.startWithAppKey(umengKey(), launchOptions);
  push.registerForRemoteNotifications();
  // The push service's own registration reaches the system too: the token comes back here.
  if (version >= 10) service.registerForRemoteNotifications();
  push.setLogEnabled(false);
  push.setAutoAlert(false);
  ZUUMengAuthShareManager::manager().initialize();
  ZUUMengAnalyticsManager::manager().initialize();
}

void ZUAPNSManager::unregisterRemoteNotification() {
  auto& service = tavi::NotificationService::shared();
  service.unregisterForRemoteNotifications();
  service.cancelAllLocalNotifications();
}

void ZUAPNSManager::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) {
  // The bytes 00 ab 10 ff become "00ab10ff"; the push service client at the end gets the raw bytes
  // instead.
  const std::string text = tavi::hexString(token);
  // The token addresses this device: the log keeps its length only.
  TAVI_LOG(Info, kTag, "deviceToken: <" + std::to_string(token.size()) + " bytes>");
  ZUProfileManager::manager().setDeviceToken(text);
  ZCIMClient::sharedZCIMClient().setDeviceToken(text);
  // Without an access token the server is not told; the profile and the chat client already have
  // the text by then.
  if (ZUProfileManager::manager().accessToken()) {
    ZUHttpsRequestManager::manager().requestUpdateDeviceTokenWithToken(text, 0, {});
  }
  tavi::PushServiceClient::shared().registerDeviceToken(token);
}

void ZUAPNSManager::applicationDidBecomeActive() { tavi::ShareKit::shared().applicationDidBecomeActive(); }

void ZUAPNSManager::receiveRemoteNotificaton(const Json& payload) {
  tavi::PushServiceClient::shared().didReceiveRemoteNotification(payload);
  if (UIApplication::sharedApplication().applicationState() != UIApplicationState::Inactive || payload.is_null()) return;
  // Until the tab screen's first check the payload only waits, and an update overlay it asks for
  // waits with it.
  if (messageType_ != 0) {
    receiveRemoteNotificaton(payload, 1);
  } else {
    *pending_ = payload;
  }
}

void ZUAPNSManager::receiveRemoteNotificaton(const Json& payload, int messageType) {
  TAVI_LOG(Info, kTag, "user info: " + payload.dump());
  dealWithForceUpdate(payload);
  // Stored before the sign-in test, so that a payload with nobody to receive it stays in the slot.
  // The type tested next is the argument, not messageType_.
  dealWithMessage(payload);
  if (messageType == 1 && ZUProfileManager::manager().isUserLogin()) {
    route(payload);
    *pending_ = Json::object();
  }
}

void ZUAPNSManager::dealWithForceUpdate(const Json& payload) {
  if (!asksForUpdate(payload)) return;
  auto window = UIApplication::sharedApplication().keyWindow();
  if (!window) return;
  // One overlay at a time: a later payload brings the one shown up to date.
  std::shared_ptr<ZUForceAppUpdateView> overlay;
  for (const auto& view : window->subviews()) {
    if (auto shown = std::dynamic_pointer_cast<ZUForceAppUpdateView>(view)) overlay = shown;
  }
  if (!overlay) {
    overlay = ZUForceAppUpdateView::create();
    if (!overlay) return;
    window->addSubview(overlay);
  }
  overlay->renderVersionNum(textOf(payload, "version").value_or(""), textOf(payload, "info").value_or(""),
                            textOf(payload, "url").value_or(""));
  // Set for a reused overlay too, so that it covers the window at its present size.
  overlay->setFrame(window->bounds());
}

void ZUAPNSManager::dealWithMessage(const Json& payload) {
  if (!payload.is_null()) *pending_ = payload;
}

bool ZUAPNSManager::checkMessageInfoContainNotification() {
  // Set even when the slot turns out empty: from now on a tap is handled at once instead of
  // waiting.
  messageType_ = 1;
  if (pending_->empty()) return false;
  // A copy, because the handler writes to the slot while it still reads its argument.
  const Json payload = *pending_;
  receiveRemoteNotificaton(payload, 1);
  *pending_ = Json::object();
  return true;
}

void ZUAPNSManager::route(const Json& payload) {
  // A missing type compares unequal and falls through to the chat. When both are present the
  // channel page wins and "zc" is not looked at.
  if (textOf(payload, "type") == "article_detail") {
    ZUViewControllerFactory::factory().showWebViewWithChannelId(textOf(payload, "channel_id").value_or(""));
  } else if (const Json* zc = dictionaryOf(payload, "zc")) {
    enterChat(*zc);
  }
}

void ZUAPNSManager::enterChat(const Json& zc) {
  auto target = textOf(zc, "tId");
  if (!target) return;
  // 3 is a group chat and 1 a private one; a missing or different "cType" gives 1.
  const unsigned type = textOf(zc, "cType") == "GRP" ? 3 : 1;
  ZephYunManager::shareZYManager().receiveMessageNotificationAndEnterChatTargetId(*target, type, firstTabOfMainScreen());
}

void ZUAPNSManager::didReceiveLocalNotification(const tavi::LocalNotification& notification) {
  // Neither the application state nor the sign-in is checked here, and the pending slot is left
  // alone.
  if (const Json* zc = dictionaryOf(notification.userInfo, "zc")) enterChat(*zc);
}

const Json& ZUAPNSManager::dealMessageInfo() const { return *pending_; }

// Anything but an object empties the slot, so a null clears it here, whereas dealWithMessage
// ignores a null.
void ZUAPNSManager::setDealMessageInfo(const Json& payload) { *pending_ = payload.is_object() ? payload : Json::object(); }

void ZUAPNSManager::resetForTesting() {
  messageType_ = 0;
  *pending_ = Json::object();
}
