// Shared fixture pieces of the app tests: a fresh toolkit, a manual clock and an application
// delegate whose window is the main window of the HUD tool.
#pragma once

#include <memory>

#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace tavi::testing_support {

class TestAppDelegate : public UIApplicationDelegate {
 public:
  std::shared_ptr<UIWindow> window() const override { return window_; }
  std::shared_ptr<UIWindow> window_;
};

class AppFixture {
 public:
  AppFixture() {
    resetUIState();
    delegate_ = std::make_shared<TestAppDelegate>();
    delegate_->window_ = makeUI<UIWindow>();
    delegate_->window_->makeKeyAndVisible();
    UIApplication::sharedApplication().setDelegate(delegate_);
  }
  ~AppFixture() { resetUIState(); }
  std::shared_ptr<UIWindow> window() const { return delegate_->window_; }

  ScopedManualClock clock_;
  std::shared_ptr<TestAppDelegate> delegate_;
};

}  // namespace tavi::testing_support
