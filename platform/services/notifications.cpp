/*
 * Plays the system's side of notifications for the application: what the application asks for, and
 * what the system or a tapping person sends, all end in calls on the application delegate or the
 * notification centre's delegate. Registrations and permission answers are posted to the main
 * loop, so their callbacks run after the calling code has returned. Local notifications move from
 * the scheduled list, through a timed task, either straight to an active application or to the
 * delivered list, where they wait for a tap. The service is one shared object whose state outlives
 * its callers until reset.
 */
#include "platform/services/notifications.h"

#include <algorithm>

#include "platform/foundation/crypto.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

namespace tavi {

namespace {

// Null when there is no application delegate or it does not implement RemoteNotificationHandling,
// so callers test the result before use.
std::shared_ptr<RemoteNotificationHandling> applicationHandler() {
  return std::dynamic_pointer_cast<RemoteNotificationHandling>(UIApplication::sharedApplication().delegate());
}

// The application comes in from a tap: inactive while it is told, then active.
template <class Tell>
void bringInByTap(Tell tell) {
  // The state changes around a synchronous call, so a handler that reads the application state
  // sees Inactive for a tap and can tell it from a notification that arrived in front.
  auto& application = UIApplication::sharedApplication();
  application.setApplicationState(UIApplicationState::Inactive);
  tell();
  application.setApplicationState(UIApplicationState::Active);
}

}  // namespace

NotificationService& NotificationService::shared() {
  static NotificationService service;
  return service;
}

void NotificationService::requestAuthorization(unsigned options,
                                               std::function<void(bool, std::optional<std::string>)> completion) {
  authorized_ = granted_ ? options : 0;
  // The answer is copied now, so a later setAuthorizationGranted does not alter what this
  // completion hears. authorizedOptions already holds the new value before the completion runs.
  RunLoop::main().post([completion = std::move(completion), granted = granted_] {
    if (completion) completion(granted, std::nullopt);
  });
}

void NotificationService::registerUserNotificationSettings(unsigned types) {
  authorized_ = types;
  RunLoop::main().post([types] {
    if (auto handler = applicationHandler()) handler->didRegisterUserNotificationSettings(types);
  });
}

void NotificationService::registerForRemoteNotifications() {
  registered_ = true;
  RunLoop::main().post([this] { sendTokenToApplication(); });
}

void NotificationService::registerForRemoteNotificationTypes(unsigned types) {
  authorized_ = types;
  registerForRemoteNotifications();
}

const std::string& NotificationService::deviceToken() const {
  if (token_.empty()) {
    // Two digests of 16 raw bytes each give the 32-byte token; the differing prefixes keep the
    // halves from being equal. It is made on first use and kept in token_.
    const std::string device = UIDevice::currentDevice().identifierForVendor();
    token_ = md5Digest("device-token-1:" + device) + md5Digest("device-token-2:" + device);
  }
  return token_;
}

void NotificationService::sendTokenToApplication() {
  // Checked again on the loop's turn: an unregister or reset made after the request but before
  // this turn means no token is sent.
  if (!registered_) return;
  if (auto handler = applicationHandler()) handler->didRegisterForRemoteNotificationsWithDeviceToken(deviceToken());
}

void NotificationService::deliverRemoteNotification(const nlohmann::ordered_json& payload,
                                                    std::function<void(int)> completion) {
  if (auto handler = applicationHandler()) {
    // An absent completion is replaced by one that does nothing, so the handler can call what it
    // gets without testing it.
    handler->didReceiveRemoteNotification(payload, completion ? std::move(completion) : [](int) {});
  }
}

void NotificationService::tapRemoteNotification(const nlohmann::ordered_json& payload) {
  bringInByTap([&] {
    if (auto centre = delegate()) {
      centre->didReceiveNotificationResponse(payload, [] {});
    } else {
      deliverRemoteNotification(payload);
    }
  });
}

void NotificationService::scheduleLocalNotification(LocalNotification notification) {
  // A date already past fires without delay: with a fire date of 100 and a clock at 130, the
  // difference of -30 becomes 0.
  const TimeInterval delay = std::max(0.0, notification.fireDate - Clock::current().now());
  Scheduled entry{0, std::move(notification)};
  // The task finds its entry by the id the loop gave it, however the list moved meanwhile.
  auto id = std::make_shared<uint64_t>(0);
  entry.task = RunLoop::main().scheduleAfter(delay, [this, id] { fire(*id); });
  *id = entry.task;
  scheduled_.push_back(std::move(entry));
}

void NotificationService::fire(uint64_t task) {
  auto found = std::find_if(scheduled_.begin(), scheduled_.end(), [&](const Scheduled& s) { return s.task == task; });
  if (found == scheduled_.end()) return;
  // Taken out of the list before the handler hears of it, because the handler may schedule or
  // cancel and so move or clear scheduled_.
  LocalNotification notification = std::move(found->notification);
  scheduled_.erase(found);
  if (UIApplication::sharedApplication().applicationState() == UIApplicationState::Active) {
    if (auto handler = applicationHandler()) handler->didReceiveLocalNotification(notification);
    return;
  }
  delivered_.push_back(std::move(notification));
}

void NotificationService::cancelAllLocalNotifications() {
  // The loop's tasks go together with the entries, so nothing cancelled is left to fire.
  for (const auto& entry : scheduled_) RunLoop::main().unschedule(entry.task);
  scheduled_.clear();
  delivered_.clear();
}

std::vector<LocalNotification> NotificationService::scheduledLocalNotifications() const {
  std::vector<LocalNotification> notifications;
  for (const auto& entry : scheduled_) notifications.push_back(entry.notification);
  return notifications;
}

bool NotificationService::tapDeliveredNotification(size_t index) {
  if (index >= delivered_.size()) return false;
  // Moved out first, as in fire, so a handler that cancels everything cannot destroy the
  // notification it is being given.
  LocalNotification notification = std::move(delivered_[index]);
  delivered_.erase(delivered_.begin() + static_cast<long>(index));
  bringInByTap([&] {
    if (auto handler = applicationHandler()) handler->didReceiveLocalNotification(notification);
  });
  return true;
}

void NotificationService::reset() {
  cancelAllLocalNotifications();
  delegate_.reset();
  granted_ = true;
  authorized_ = 0;
  registered_ = false;
  // The next deviceToken call builds the token again from the vendor identifier.
  token_.clear();
}

PushServiceClient& PushServiceClient::shared() {
  static PushServiceClient client;
  return client;
}

void PushServiceClient::startWithAppKey(const std::optional<std::string>& appKey, const nlohmann::ordered_json&) {
  started_ = true;
  appKey_ = appKey;
}

}  // namespace tavi
