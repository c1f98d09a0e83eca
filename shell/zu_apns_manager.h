// ZUAPNSManager: registers the application for remote notifications, hands the device token to
// the profile, the chat client, the server and the push service, and turns a tapped notification
// into navigation: the update overlay, a news channel's page, or a chat.
//
// A payload tapped before the tab screen was ever shown, or while nobody is signed in, waits in one
// pending slot (the last one wins) and is handled when the tab screen next appears
// (checkMessageInfoContainNotification); the profile's sign-out empties it. Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavi {
class UserNotificationCenterDelegate;
struct LocalNotification;
}  // namespace tavi

class ZUAPNSManager {
 public:
  static ZUAPNSManager& manager();

  // Asks for alert, badge and sound (the delegate becomes the notification centre's delegate on
  // newer systems), starts the push service client with umengKey, then the share kit and analytics.
  void registerRemoteNotification(const std::shared_ptr<tavi::UserNotificationCenterDelegate>& delegate,
                                  const nlohmann::ordered_json& launchOptions);
  // At sign-out: no more remote notifications, no scheduled local ones.
  void unregisterRemoteNotification();
  // `token` holds the raw bytes; the profile and the server get it as lower-case hex.
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token);
  void applicationDidBecomeActive();

  // A payload from the application delegate: handled only when a tap brought the application in.
  void receiveRemoteNotificaton(const nlohmann::ordered_json& payload);
  void didReceiveLocalNotification(const tavi::LocalNotification& notification);
  // Handles a payload now; type 1 routes it when someone is signed in.
  void receiveRemoteNotificaton(const nlohmann::ordered_json& payload, int messageType);
  void dealWithForceUpdate(const nlohmann::ordered_json& payload);
  void dealWithMessage(const nlohmann::ordered_json& payload);
  // Called on every appearance of the tab screen; true when a pending payload was handled.
  bool checkMessageInfoContainNotification();

  static std::optional<std::string> umengKey();

  int messageType() const { return messageType_; }
  void setMessageType(int type) { messageType_ = type; }
  // The pending payload; an empty object when none.
  const nlohmann::ordered_json& dealMessageInfo() const;
  void setDealMessageInfo(const nlohmann::ordered_json& payload);
  // Back to a fresh process (tests).
  void resetForTesting();

  ZUAPNSManager(const ZUAPNSManager&) = delete;
  ZUAPNSManager& operator=(const ZUAPNSManager&) = delete;

 private:
  ZUAPNSManager();
  ~ZUAPNSManager();
  void route(const nlohmann::ordered_json& payload);
  void enterChat(const nlohmann::ordered_json& zc);

  int messageType_ = 0;
  std::unique_ptr<nlohmann::ordered_json> pending_;
};
