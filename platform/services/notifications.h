// Stand-ins for the system's notification services and the remote-push service client.
//
// NotificationService is what the system offers an application: permission to show notifications
// (granted unless setAuthorizationGranted(false) says otherwise), registration for remote
// notifications (the device token comes back to the application delegate, when it handles
// RemoteNotificationHandling, on the main loop's next turn) and local notifications that fire on
// the main loop's clock. No push server exists here: the device token is made from the device's
// vendor identifier, so it stays the same across starts, and payloads arrive through
// deliverRemoteNotification or a tap (tapRemoteNotification, tapDeliveredNotification), where a
// host or a test plays the system. PushServiceClient keeps what the application tells the push
// service, in order. Main thread only.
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
  // What the user answers to the permission question.
  void setAuthorizationGranted(bool granted) { granted_ = granted; }
  // The options granted so far (0 when the user said no).
  unsigned authorizedOptions() const { return authorized_; }
  void registerUserNotificationSettings(unsigned types);
  void registerForRemoteNotifications();
  void registerForRemoteNotificationTypes(unsigned types);
  void unregisterForRemoteNotifications() { registered_ = false; }
  bool isRegisteredForRemoteNotifications() const { return registered_; }
  // The raw device token (32 bytes).
  const std::string& deviceToken() const;

  // Fires at its date on the main loop's clock: an application in front hears of it at once, else
  // it waits among the delivered ones for a tap.
  void scheduleLocalNotification(LocalNotification notification);
  void cancelAllLocalNotifications();
  std::vector<LocalNotification> scheduledLocalNotifications() const;
  const std::vector<LocalNotification>& deliveredLocalNotifications() const { return delivered_; }

  // Plays the system: hands a payload to the application delegate as it arrives in the current state.
  void deliverRemoteNotification(const nlohmann::ordered_json& payload, std::function<void(int)> completion = {});
  // Plays a person tapping a notification: the application comes in (inactive while it is told),
  // then is active again. Remote ones reach the notification centre's delegate when there is one.
  void tapRemoteNotification(const nlohmann::ordered_json& payload);
  // Taps the delivered local notification at `index`; false when there is none.
  [[nodiscard]] bool tapDeliveredNotification(size_t index = 0);

  // Back to a fresh process (tests).
  void reset();

 private:
  void sendTokenToApplication();

  struct Scheduled {
    uint64_t task = 0;
    LocalNotification notification;
  };
  void fire(uint64_t task);

  std::weak_ptr<UserNotificationCenterDelegate> delegate_;
  bool granted_ = true;
  unsigned authorized_ = 0;
  bool registered_ = false;
  mutable std::string token_;
  std::vector<Scheduled> scheduled_;
  std::vector<LocalNotification> delivered_;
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
