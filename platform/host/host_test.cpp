#include "platform/host/host.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

// Shows red at once and turns green 2 s after launch, as a launch screen hands over.
class HandOverDelegate : public tavi::Object, public UIApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(UIApplication&, const nlohmann::ordered_json&) override {
    window_ = tavi::makeUI<UIWindow>();
    window_->setBackgroundColor(UIColor::redColor());
    window_->makeKeyAndVisible();
    tavi::dispatchAfter(2.0, [window = window_] { window->setBackgroundColor(UIColor::greenColor()); });
    return true;
  }
  std::shared_ptr<UIWindow> window() const override { return window_; }

 private:
  std::shared_ptr<UIWindow> window_;
};

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tavi::registerClass<HandOverDelegate>("HandOverDelegate"); }
  HostTest() { tavi::resetUIState(); }
  ~HostTest() override { tavi::resetUIState(); }
  tavi::ScopedManualClock clock_;
  tavi::ScopedTemporaryHome home_;
};

TEST_F(HostTest, Arguments) {
  const struct {
    std::vector<std::string> arguments;
    bool ok;
    bool headless;
    std::string shot;
  } cases[] = {
      {{}, true, false, ""},
      {{"--headless"}, true, true, ""},
      {{"--shot", "a.png"}, true, true, "a.png"},
      {{"--shot"}, false, false, ""},
      {{"--settle-timeout", "0"}, false, false, ""},
      {{"--colour"}, false, false, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    auto options = tavi::parseHostArguments(c.arguments, &error);
    ASSERT_EQ(options.has_value(), c.ok) << testing::PrintToString(c.arguments);
    if (!options) {
      EXPECT_NE(error, "");
      continue;
    }
    EXPECT_EQ(options->headless, c.headless);
    EXPECT_EQ(options->shotPath, c.shot);
  }
}

TEST_F(HostTest, SettledMeansNoPostedWorkAndNothingDueSoon) {
  auto& loop = tavi::RunLoop::main();
  loop.discardPending();
  EXPECT_TRUE(tavi::applicationIsSettled(2.5));
  loop.post([] {});
  EXPECT_FALSE(tavi::applicationIsSettled(2.5));
  loop.runPending();
  auto soon = loop.scheduleAfter(2.0, [] {});
  EXPECT_FALSE(tavi::applicationIsSettled(2.5));
  loop.unschedule(soon);
  loop.scheduleAfter(3.0, [] {});
  EXPECT_TRUE(tavi::applicationIsSettled(2.5));
  loop.discardPending();
}

TEST_F(HostTest, HeadlessShotWaitsForTheHandOver) {
  const std::string shot = tavi::joinPath(tavi::temporaryDirectory(), "shot.png");
  tavi::HostOptions options;
  options.headless = true;
  options.shotPath = shot;
  ASSERT_EQ(tavi::runApplication("HandOverDelegate", options), 0);
  auto image = CGImage::imageWithContentsOfFile(shot);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 750);
  EXPECT_EQ(image->pixelHeight(), 1334);
  EXPECT_EQ(image->pixelAt(10, 10), UIColor::greenColor());
}

TEST_F(HostTest, ADriverRunsAfterTheLaunchAndTheHostRunsUntilItQuits) {
  tavi::HostOptions options;
  options.headless = true;
  UIColor seen = UIColor::clearColor();
  bool windowed = true;
  options.driver = [&] {
    tavi::RunLoop::main().scheduleAfter(30, [&] {
      seen = UIApplication::sharedApplication().keyWindow()->backgroundColor().value_or(UIColor::clearColor());
      windowed = tavi::applicationHasWindow();
      tavi::quitApplication();
    });
  };
  // Settled long before the driver's 30 s: without a driver the host would have shot and ended.
  ASSERT_EQ(tavi::runApplication("HandOverDelegate", options), 0);
  EXPECT_EQ(seen, UIColor::greenColor());
  EXPECT_FALSE(windowed);  // a program's run, which no person looks at
}

TEST_F(HostTest, MissingResourcesOrDelegateExitWithAClearCode) {
  tavi::HostOptions options;
  options.headless = true;
  EXPECT_EQ(tavi::runApplication("NoSuchDelegate", options), 2);
  tavi::ScopedMainBundle empty(tavi::PlistDictionary{});
  EXPECT_EQ(tavi::runApplication("HandOverDelegate", options), 2);
}

}  // namespace
