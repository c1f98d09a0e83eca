// AppDelegate: the process's entry into the application. It owns the one window, runs the launch
// steps (simulated account selected, the launch screen, the usage log kit), installs what the API
// clients and the start-up chain call into, and forwards the life-cycle callbacks. Main thread.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/class_registry.h"
#include "platform/services/notifications.h"
#include "platform/ui/window.h"

class AppDelegate : public tavi::Object,
                    public UIApplicationDelegate,
                    public tavi::RemoteNotificationHandling,
                    public tavi::UserNotificationCenterDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // The launch option that says a tapped remote notification started the process.
  static constexpr const char* kLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
  // Posted by the sign-out after it unregistered; its object (launch options) may be empty.
  static constexpr const char* kRegisterAPNS = "registerAPNS";

  ~AppDelegate() override;
  bool didFinishLaunchingWithOptions(UIApplication& application, const nlohmann::ordered_json& launchOptions) override;
  void applicationDidBecomeActive(UIApplication& application) override;
  void applicationWillTerminate(UIApplication& application) override;
  // A URL another application hands back (an outside sign-in or share coming back).
  bool openURL(UIApplication& application, const std::string& url) override;
  std::shared_ptr<UIWindow> window() const override { return window_; }

  void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) override;
  void didFailToRegisterForRemoteNotificationsWithError(const std::string& error) override;
  void didRegisterUserNotificationSettings(unsigned types) override;
  void didReceiveRemoteNotification(const nlohmann::ordered_json& payload, std::function<void(int)> completion) override;
  void didReceiveLocalNotification(const tavi::LocalNotification& notification) override;
  void willPresentNotification(const nlohmann::ordered_json& userInfo, std::function<void(unsigned)> completion) override;
  void didReceiveNotificationResponse(const nlohmann::ordered_json& userInfo, std::function<void()> completion) override;

 private:
  std::shared_ptr<UIWindow> window_;
};

// What start-up runs: the long login, the tasks it waits for (the quote data manager, the open-API
// client) and the rest (chat sign-in, open-API token, quote session, per-user store).
struct ZUStartupSteps;
ZUStartupSteps applicationStartupSteps();

// What the API clients and the account screens call into (the sign-in tree after a sign-out,
// polling, the start-up chain after a sign-in) and the chain's steps; the launch installs them.
void installApplicationHooks();

// Every class the application opens by name, real screens first, then the stand-ins for the rest.
void registerApplicationClasses();
