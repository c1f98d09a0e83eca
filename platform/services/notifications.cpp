#include "platform/services/notifications.h"

#include <random>

#include "platform/foundation/run_loop.h"
#include "platform/ui/window.h"

namespace tavi {

namespace {

std::shared_ptr<RemoteNotificationHandling> applicationHandler() {
  return std::dynamic_pointer_cast<RemoteNotificationHandling>(UIApplication::sharedApplication().delegate());
}

}  // namespace

NotificationService& NotificationService::shared() {
  static NotificationService service;
  return service;
}

void NotificationService::requestAuthorization(unsigned options,
                                               std::function<void(bool, std::optional<std::string>)> completion) {
  authorized_ = options;
  RunLoop::main().post([completion = std::move(completion)] {
    if (completion) completion(true, std::nullopt);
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
    std::random_device random;
    for (int i = 0; i < 32; ++i) token_.push_back(static_cast<char>(random() & 0xff));
  }
  return token_;
}

void NotificationService::sendTokenToApplication() {
  if (!registered_) return;
  if (auto handler = applicationHandler()) handler->didRegisterForRemoteNotificationsWithDeviceToken(deviceToken());
}

void NotificationService::deliverRemoteNotification(const nlohmann::ordered_json& payload,
                                                    std::function<void(int)> completion) {
  if (auto handler = applicationHandler()) {
    handler->didReceiveRemoteNotification(payload, completion ? std::move(completion) : [](int) {});
  }
}

void NotificationService::reset() {
  delegate_.reset();
  authorized_ = 0;
  registered_ = false;
  token_.clear();
  scheduled_.clear();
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
