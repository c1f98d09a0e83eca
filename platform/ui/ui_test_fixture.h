// The fixture every toolkit test starts from: a manual clock and a fresh toolkit state.
#pragma once

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

class UITestBase : public ::testing::Test {
 protected:
  void SetUp() override { tavi::resetUIState(); }
  void TearDown() override { tavi::resetUIState(); }

  // A visible key window of the main screen's size.
  std::shared_ptr<UIWindow> makeWindow() {
    auto window = tavi::makeUI<UIWindow>();
    window->makeKeyAndVisible();
    return window;
  }

  tavi::ScopedManualClock clock_;
};
