/*
 * Drives the launch screen through the real factory, profile manager and start-up chain, on a test
 * clock and in a temporary home. Each test prepares the stored version marker and the sign-in
 * state, launches, then moves the clock or taps and checks which screen the window holds. The
 * marker decides much of the outcome: without it the launch signs the user out, so tests that need
 * a signed-in start store "1.0.0" first.
 */
#include "shell/zu_loading_ad_view_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "app/app_test_support.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/files.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/host/host.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "shell/app_delegate.h"
#include "shell/zu_guide_page_view_controller.h"
#include "shell/zu_main_view_controller.h"

namespace {

class LaunchScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();  // real screens first, stand-ins for the rest, in any test order
  }
  // The factory and the tool are singletons, so a tab screen or steps left by an earlier test must
  // be cleared. With empty steps a signed-in run has no tasks to wait for.
  LaunchScreenTest() {
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    ZUManagerInitializeTool::manager().setSteps({});
  }
  // Runs out the timers a test leaves behind, such as the chain's time limit, while the home and
  // window still exist, so that none fires in a later test.
  ~LaunchScreenTest() override {
    tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }

  // Has a lasting effect only if the version marker is stored; otherwise the next launch signs
  // this user out again.
  void signIn() {
    ZUProfileManager::manager().saveUserInfoFromDictionary(nlohmann::ordered_json{
        {"access_token", "a"}, {"user_token", "u"}, {"user_id", "10086"}, {"busin_account", "s"}});
  }
  // Shows the screen and runs the work already posted, without moving the clock to the hand-over.
  // EXPECT is used because ASSERT needs a function that returns void.
  std::shared_ptr<ZULoadingADViewController> launch() {
    ZUViewControllerFactory::factory().showLoadingADViewController();
    auto screen = std::dynamic_pointer_cast<ZULoadingADViewController>(app_.window()->rootViewController());
    EXPECT_NE(screen, nullptr);
    tavi::runPendingTasks();
    return screen;
  }
  // Looks inside a navigation controller, since the sign-in screen is the top of one, while the
  // launch, guide and tab screens are the root themselves.
  std::string rootClass() {
    auto root = app_.window()->rootViewController();
    if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(root)) root = navigation->topViewController();
    return root ? root->className() : "";
  }

  tavi::ScopedTemporaryHome home_;
  tavi::testing_support::AppFixture app_;
};

// The user is signed in but the home has no marker, so initDatas signs out and the chain takes its
// signed-out path.
TEST_F(LaunchScreenTest, TheFirstStartOfAVersionSignsOutAndHandsOverToSignIn) {
  signIn();
  auto screen = launch();
  EXPECT_FALSE(ZUProfileManager::manager().isUserLogin());
  EXPECT_TRUE(tavi::UserDefaults::standard().objectForKey("1.0.0"));
  // No task line comes before this one, because a signed-out run reports the end without starting
  // any task.
  EXPECT_EQ(screen->infoLabel.lock()->text(), "\nAll Done");
  ASSERT_TRUE(UIViewRenderer::writePNG(*app_.window(), tavi::testOutputPath("launch_screen.png"), 2));  // for a person to look at
  // Checks both sides of the 2 s delay: still the launch screen at 1.9 s, handed over at 2.0 s.
  tavi::advanceClock(1.9);
  EXPECT_EQ(rootClass(), "ZULoadingADViewController");
  tavi::advanceClock(0.1);
  EXPECT_EQ(rootClass(), "ZULoginViewController");
}

TEST_F(LaunchScreenTest, ASignedInStartHandsOverToTheTabsAndFadesTheTitlesIn) {
  EXPECT_TRUE(tavi::UserDefaults::standard().setObject(std::string("1.0.0"), "1.0.0"));
  signIn();
  auto screen = launch();
  // Held strongly so that its alpha can still be read after the window has let go of the launch
  // screen.
  auto title3 = screen->title3ImageView.lock();
  ASSERT_NE(title3, nullptr);
  EXPECT_EQ(title3->alpha(), 0);
  tavi::advanceClock(2.0);
  EXPECT_NE(std::dynamic_pointer_cast<ZUMainViewController>(app_.window()->rootViewController()), nullptr);
  EXPECT_EQ(title3->alpha(), 1);  // faded in from 1.6 s on, over the hand-over
}

// The two tasks a signed-in start waits for, reporting under the names the application's do.
class NamedTask : public TaskStatusReporting {
 public:
  explicit NamedTask(std::string name) : name_(std::move(name)) {}
  std::string taskClassName() const override { return name_; }

 private:
  std::string name_;
};

TEST_F(LaunchScreenTest, TheWholeStartUpLogShowsOnScreenAtBothPhoneSizes) {
  EXPECT_TRUE(tavi::UserDefaults::standard().setObject(std::string("1.0.0"), "1.0.0"));
  // These live on the test's stack and the steps capture them by reference, so the steps must be
  // replaced before the test returns.
  NamedTask quote("ZUQ7DataManager"), token("ZUOpenAPIRequestManager");
  ZUStartupSteps steps;
  steps.waitedTasks = [&] { return std::vector<TaskStatusReporting*>{&quote, &token}; };
  // The chain calls this after registering its listener on both tasks, so reporting at once is
  // heard, and the order here is the order of the log lines.
  steps.startTasks = [&] {
    quote.initializeDone();
    token.initializeDone();
  };
  ZUManagerInitializeTool::manager().setSteps(std::move(steps));
  tavi::testing_support::atBothPhoneWidths(app_.window(), [&](CGFloat width) {
    signIn();
    auto screen = launch();
    auto info = screen->infoLabel.lock();
    ASSERT_EQ(info->text(), "\nZUQ7DataManager Done\nZUOpenAPIRequestManager Done\nAll Done");
    ASSERT_TRUE(UIViewRenderer::writePNG(*app_.window(), tavi::testOutputPath("launch_log_" + std::to_string(static_cast<int>(width)) + ".png"), 2));
    // A null target view means window coordinates, so the frame can be compared with the window's
    // bounds.
    const CGRect frame = info->convertRectToView(info->bounds(), nullptr);
    EXPECT_TRUE(CGRectContainsRect(app_.window()->bounds(), frame));
    // Asks for the height the text needs at the label's own width; more than the frame's height
    // would mean lines cut off.
    EXPECT_LE(info->sizeThatFits(CGSizeMake(frame.size.width, 0)).height, frame.size.height) << "every line, the last too";
    const CGRect titles = screen->title3ImageView.lock()->frame();
    EXPECT_GE(frame.origin.y, CGRectGetMaxY(titles)) << "under the titles";
    // Lets this launch hand over before the next width starts, so its timer cannot replace the
    // next launch screen.
    tavi::advanceClock(ZULoadingADViewController::kHandOverDelay);
  });
  ZUManagerInitializeTool::manager().setSteps({});  // the tasks end with this test
}

TEST_F(LaunchScreenTest, ATapMakesTheHandOversDecision) {
  EXPECT_TRUE(tavi::UserDefaults::standard().setObject(std::string("1.0.0"), "1.0.0"));
  launch();
  // The point lies above the logo, whose top is at 150, so the tap lands on the root view. The
  // clock has not moved, so only the tap can explain the change of screen.
  ASSERT_TRUE(tavi::tapPoint(app_.window(), CGPointMake(100, 100)));
  EXPECT_EQ(rootClass(), "ZULoginViewController");  // signed out: never the tabs
}

// The guide pages greet the first start of a home in a window, once: a later start, a start without a window
// (tests, shots, tours), and a signed-in start go where they always went.
TEST_F(LaunchScreenTest, TheFirstStartOfAHomeInAWindowShowsTheGuideOnce) {
  struct Case {
    const char* name;
    bool window;
    bool guideShownBefore;
    bool signedIn;
    const char* first;   // the root after the first hand-over
    const char* second;  // after a second launch of the same home
  };
  const Case cases[] = {
      {"fresh home in a window", true, false, false, "ZUGuidePageViewController", "ZULoginViewController"},
      {"fresh home without a window", false, false, false, "ZULoginViewController", "ZULoginViewController"},
      {"guide seen before", true, true, false, "ZULoginViewController", "ZULoginViewController"},
      {"signed in", true, false, true, "ZUMainViewController", "ZUMainViewController"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own home, so markers and the guide's mark do not carry over to the next
    // one.
    tavi::ScopedTemporaryHome home;
    tavi::ScopedApplicationWindowForTesting window(c.window);
    auto& defaults = tavi::UserDefaults::standard();
    if (c.signedIn) {
      EXPECT_TRUE(defaults.setObject(std::string("1.0.0"), "1.0.0"));  // not a new version: no sign-out
      signIn();
    }
    if (c.guideShownBefore) ZUGuidePageViewController::markShown();
    // Two launches share one home: the first may mark the guide as shown, and the second must then
    // pass it by.
    for (const char* expected : {c.first, c.second}) {
      launch();
      tavi::advanceClock(ZULoadingADViewController::kHandOverDelay);
      EXPECT_EQ(rootClass(), expected);
    }
    // True for the two signed-out cases in a window, one marked by the hand-over and one by the
    // test. Without a window the guide is not due, and a signed-in start never asks.
    EXPECT_EQ(defaults.boolForKey(ZUGuidePageViewController::kShownKey), c.window && !c.signedIn);
    // The profile and the kept tab screen belong to singletons that outlive the case's home, so
    // they are reset by hand.
    ZUProfileManager::manager().userLogout();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
}

}  // namespace
