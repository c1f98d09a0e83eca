// Stand-ins for the system's notification services and the remote-push service client.
//
// NotificationService is what the system offers an application: permission to show notifications,
// registration for remote notifications (the device token comes back to the application delegate,
// when it handles RemoteNotificationHandling, on the main loop's next turn) and scheduled local
// notifications. No push server exists here, so the token is made once per process from random
// bytes, and payloads arrive only through deliverRemoteNotification (a host or a test plays the
// system). PushServiceClient keeps what the application tells the push service, in order.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"

namespace tavi {

// Alert, badge and sound as the permission and the registrations take them.
inline constexpr unsigned kNotificationBadge = 1;
inline constexpr unsigned kNotificationSound = 2;
inline constexpr unsigned kNotificationAlert = 4;

struct LocalNotification {
  TimeInterval fireDate = 0;  // wall date
  std::string timeZone;       // "" for the default zone
  bool repeats = false;
  std::string alertBody;
  bool defaultSound = false;
  long applicationIconBadgeNumber = 0;
  nlohmann::ordered_json userInfo;
};

// What the application delegate answers besides UIApplicationDelegate.
class RemoteNotificationHandling {
 public:
  virtual ~RemoteNotificationHandling() = default;
  // `token` holds the raw bytes.
  virtual void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) = 0;
  virtual void didFailToRegisterForRemoteNotificationsWithError(const std::string& error) = 0;
  virtual void didRegisterUserNotificationSettings(unsigned types) = 0;
  // A payload for the application (in front, or brought in by a tap); `completion` takes the fetch
  // result (0: new data).
  virtual void didReceiveRemoteNotification(const nlohmann::ordered_json& payload, std::function<void(int)> completion) = 0;
  virtual void didReceiveLocalNotification(const LocalNotification& notification) = 0;
};

// The notification centre's delegate on newer systems.
class UserNotificationCenterDelegate {
 public:
  virtual ~UserNotificationCenterDelegate() = default;
  // A notification arriving while the application is in front; `completion` takes what to show.
  virtual void willPresentNotification(const nlohmann::ordered_json& userInfo, std::function<void(unsigned)> completion) = 0;
  // The user opened a notification.
  virtual void didReceiveNotificationResponse(const nlohmann::ordered_json& userInfo, std::function<void()> completion) = 0;
};

class NotificationService {
 public:
  static NotificationService& shared();

  std::shared_ptr<UserNotificationCenterDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UserNotificationCenterDelegate>& delegate) { delegate_ = delegate; }
  // The answer comes on the main loop: granted, with no error.
  void requestAuthorization(unsigned options, std::function<void(bool granted, std::optional<std::string> error)> completion);
  unsigned authorizedOptions() const { return authorized_; }
  void registerUserNotificationSettings(unsigned types);
  void registerForRemoteNotifications();
  void registerForRemoteNotificationTypes(unsigned types);
  void unregisterForRemoteNotifications() { registered_ = false; }
  bool isRegisteredForRemoteNotifications() const { return registered_; }
  // The raw device token (32 bytes).
  const std::string& deviceToken() const;

  void scheduleLocalNotification(LocalNotification notification) { scheduled_.push_back(std::move(notification)); }
  void cancelAllLocalNotifications() { scheduled_.clear(); }
  const std::vector<LocalNotification>& scheduledLocalNotifications() const { return scheduled_; }

  // Plays the system: hands a payload to the application delegate as it would arrive.
  void deliverRemoteNotification(const nlohmann::ordered_json& payload, std::function<void(int)> completion = {});

  // Back to a fresh process (tests).
  void reset();

 private:
  void sendTokenToApplication();

  std::weak_ptr<UserNotificationCenterDelegate> delegate_;
  unsigned authorized_ = 0;
  bool registered_ = false;
  mutable std::string token_;
  std::vector<LocalNotification> scheduled_;
};

// The remote-push service client: what the application told it, in order.
class PushServiceClient {
 public:
  static PushServiceClient& shared();

  void startWithAppKey(const std::optional<std::string>& appKey, const nlohmann::ordered_json& launchOptions);
  void registerForRemoteNotifications() { registered_ = true; }
  void setLogEnabled(bool enabled) { logEnabled_ = enabled; }
  void setAutoAlert(bool enabled) { autoAlert_ = enabled; }
  void registerDeviceToken(const std::string& token) { deviceToken_ = token; }
  void didReceiveRemoteNotification(const nlohmann::ordered_json& payload) { payloads_.push_back(payload); }

  bool isStarted() const { return started_; }
  const std::optional<std::string>& appKey() const { return appKey_; }
  bool isRegistered() const { return registered_; }
  bool logEnabled() const { return logEnabled_; }
  bool autoAlert() const { return autoAlert_; }
  const std::string& deviceToken() const { return deviceToken_; }
  const std::vector<nlohmann::ordered_json>& payloads() const { return payloads_; }
  void reset() { *this = PushServiceClient(); }

 private:
  bool started_ = false;
  std::optional<std::string> appKey_;
  bool registered_ = false;
  bool logEnabled_ = true;
  bool autoAlert_ = true;
  std::string deviceToken_;
  std::vector<nlohmann::ordered_json> payloads_;
};

}  // namespace tavi
