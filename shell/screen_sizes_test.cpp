// Every screen the client registers, opened by name as the factory opens it, on a 320×568 and a
// 375×667 phone with the demo user signed in against the local servers, judged by
// tavi::checkScreen (platform/graphics/screen_check.h) and drawn to PNGs in the test's folder
// ("screen_<width>_<class>.png") for a person to look at.
//
// Every finding fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "shell/app_delegate.h"
#include "shell/shell_test_support.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"
#include "app/zu_view_controller_factory.h"
#include "account/profile/zu_profile_manager.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/files.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/screen_check.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace screen_sizes_test {
namespace {

// Screens that are not opened on their own: the window's roots (launch, guide, sign-in, the tabs),
// which the launch itself shows.
const std::set<std::string> kRootScreens = {"ZULoadingADViewController", "ZUGuidePageViewController",
                                            "ZULoginViewController", "ZUMainViewController"};

class ScreenSizesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();
  }
  ScreenSizesTest() {
    tavi::resetUIState();
    EXPECT_TRUE(servers_.started);
    ZUProfileManager::manager().resetSessionForTesting();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
  ~ScreenSizesTest() override {
    tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
    ZUManagerInitializeTool::manager().setSteps({});
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    UIApplication::sharedApplication().setDelegate(nullptr);
    UIScreen::mainScreen().setBounds(screenBefore_);
    tavi::resetUIState();
  }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  shell_testing::LocalServers servers_;
  std::shared_ptr<AppDelegate> delegate_;
  CGRect screenBefore_ = UIScreen::mainScreen().bounds();
};

// The screen classes the factory makes by name, sorted.
std::vector<std::string> screenClasses() {
  std::vector<std::string> names;
  auto& registry = tavi::ClassRegistry::shared();
  for (const std::string& name : registry.classNames()) {
    if (!registry.isSubclassOf(name, "UIViewController")) continue;
    if (name.starts_with("UI") || name == "ZUBaseViewController" || name == "ZUBaseWebViewController") continue;
    if (kRootScreens.contains(name)) continue;
    names.push_back(name);
  }
  return names;
}

TEST_F(ScreenSizesTest, EveryRegisteredScreenFitsA320And375PointPhone) {
  std::map<std::string, std::string> found;  // "<width> <screen> <kind: view>" → the whole finding
  size_t opened = 0;
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    tavi::resetUIState();
    ZUProfileManager::manager().resetSessionForTesting();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
    delegate_ = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    ASSERT_TRUE(delegate_->didFinishLaunchingWithOptions(UIApplication::sharedApplication(), nlohmann::ordered_json::object()));
    tavi::runPendingTasks();
    tavi::advanceClock(2.0);
    auto window = delegate_->window();
    ASSERT_EQ(window->bounds().size, size);
    // The second launch finds the demo user still signed in.
    if (!std::dynamic_pointer_cast<ZUMainViewController>(shell_testing::topScreen(*window))) {
      ASSERT_TRUE(shell_testing::signInDemoUser(*window));
    }
    auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(shell_testing::topScreen(*window));
    ASSERT_TRUE(tabs);
    tavi::advanceClock(1.0);
    const int width = static_cast<int>(size.width);
    auto judge = [&](const std::string& screen) {
      for (const auto& finding : tavi::checkScreen(*window)) {
        const std::string text = finding.toString();
        const std::string key = std::string(tavi::ScreenFinding::kindName(finding.kind)) + ": " + finding.view;
        found.emplace(std::to_string(width) + " " + screen + " " + key, text);
      }
      EXPECT_TRUE(UIViewRenderer::writePNG(*window, "screen_" + std::to_string(width) + "_" + screen + ".png", 1));
    };
    for (long tab = 0; tab < static_cast<long>(tabs->viewControllers().size()); ++tab) {
      tabs->setSelectedIndex(tab);
      tavi::advanceClock(1.0);
      auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
      judge(stack ? stack->topViewController()->className() : tabs->selectedViewController()->className());
    }
    tabs->setSelectedIndex(0);
    auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    ASSERT_TRUE(stack);
    for (const std::string& name : screenClasses()) {
      SCOPED_TRACE(name);
      auto screen = ZUViewControllerFactory::viewControllerWithClass(name);
      if (!screen) continue;
      screen->setHidesBottomBarWhenPushed(true);
      stack->pushViewController(screen, false);
      tavi::advanceClock(1.0);
      ++opened;
      // Only the screen pushed is judged: a screen that presents another over itself (a sheet, an
      // alert) is judged with it.
      judge(name);
      for (auto presenter : {std::shared_ptr<UIViewController>(tabs), std::shared_ptr<UIViewController>(stack), screen}) {
        if (presenter->presentedViewController()) presenter->dismissViewControllerAnimated(false);
      }
      (void)stack->popToRootViewControllerAnimated(false);  // the screens popped are dropped
      // The scan screen turns the shared bar grey and leaves it so (friends/qr_code_view_controller.cpp):
      // each screen is drawn under the bar the tab starts with.
      stack->navigationBar()->setBackgroundColor(UIColor::whiteColor());
      tavi::advanceClock(0.5);
    }
    tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
    UIApplication::sharedApplication().setDelegate(nullptr);
  }
  EXPECT_GT(opened, 100u) << "every registered screen at both widths";

  for (const auto& [key, text] : found) {
    ADD_FAILURE() << key << "\n    " << text;
  }
}

}  // namespace
}  // namespace screen_sizes_test
