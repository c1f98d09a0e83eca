// AppDelegate: the process's entry into the application. It owns the one window, runs the launch
// steps (simulated account selected, the launch screen, the usage log kit), installs what the API
// clients and the start-up chain call into, and forwards the life-cycle callbacks. Main thread.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/class_registry.h"
#include "platform/ui/window.h"

class AppDelegate : public tavi::Object, public UIApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(UIApplication& application, const nlohmann::ordered_json& launchOptions) override;
  void applicationWillTerminate(UIApplication& application) override;
  std::shared_ptr<UIWindow> window() const override { return window_; }

 private:
  std::shared_ptr<UIWindow> window_;
};

// What start-up runs: the long login, the tasks it waits for (the quote data manager, the open-API
// client) and the rest (chat sign-in, open-API token, quote session, per-user store).
struct ZUStartupSteps;
ZUStartupSteps applicationStartupSteps();

// Every class the application opens by name, real screens first, then the stand-ins for the rest.
void registerApplicationClasses();
