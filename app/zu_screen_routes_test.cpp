// Opening another subsystem's screen by class name: the screen's own interface configures it before
// its view loads, a stand-in still opens, and a name that makes no screen opens nothing.
#include <gtest/gtest.h>

#include <string>

#include "app/app_test_support.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/class_registry.h"

namespace {

// What an opened subsystem would declare in its routes header.
class GreetingScreen {
 public:
  virtual ~GreetingScreen() = default;
  virtual void setGreeting(std::string greeting) = 0;
};

class GreetedScreen : public ZUBaseViewController, public GreetingScreen {
 public:
  void setGreeting(std::string value) override {
    greeting = std::move(value);
    ++times;
    loadedWhenSet = isViewLoaded();
  }
  std::string greeting;
  int times = 0;
  bool loadedWhenSet = false;
};

class NotAScreen : public tavi::Object {};

class ScreenRoutesTest : public testing::Test, public tavi::testing_support::AppFixture {
 protected:
  static void SetUpTestSuite() {
    tavi::registerToolkitClasses();
    tavi::registerClass<ZUBaseViewController>("ZUBaseViewController", "UIViewController");
    tavi::registerClass<GreetedScreen>("RoutesTestGreetedScreen", "ZUBaseViewController");
    tavi::registerClass<NotAScreen>("RoutesTestNotAScreen");
    registerPlaceholderScreens();
  }
};

TEST_F(ScreenRoutesTest, TheScreensInterfaceSetsItOnceBeforeItsViewLoads) {
  auto screen = ZUScreenWithClass<GreetingScreen>("RoutesTestGreetedScreen",
                                                  [](GreetingScreen& s) { s.setGreeting("你好"); });
  auto greeted = std::dynamic_pointer_cast<GreetedScreen>(screen);
  ASSERT_TRUE(greeted);
  EXPECT_EQ(greeted->greeting, "你好");
  EXPECT_EQ(greeted->times, 1);
  EXPECT_FALSE(greeted->loadedWhenSet) << "the opener's values are there when the view loads";
  EXPECT_EQ(greeted->className(), "RoutesTestGreetedScreen");
}

TEST_F(ScreenRoutesTest, WhatOpensForEachKindOfName) {
  struct Case {
    const char* className;
    bool opens;
    bool configured;
  };
  const Case cases[] = {
      {"RoutesTestGreetedScreen", true, true},
      // A stand-in of a subsystem not built yet: it opens, titled with its name, with nothing set.
      {"ZUMyTradeDynamicViewController", true, false},
      {"RoutesTestNoSuchScreen", false, false},
      // Registered, but not a screen.
      {"RoutesTestNotAScreen", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    int configured = 0;
    auto screen = ZUScreenWithClass<GreetingScreen>(c.className, [&](GreetingScreen&) { ++configured; });
    EXPECT_EQ(screen != nullptr, c.opens);
    EXPECT_EQ(configured, c.configured ? 1 : 0);
    if (screen && !c.configured) {
      screen->view();
      EXPECT_EQ(screen->title(), c.className);
    }
  }
}

TEST_F(ScreenRoutesTest, WithoutAConfigurationTheScreenOpensAsItIs) {
  auto greeted = std::dynamic_pointer_cast<GreetedScreen>(ZUScreenWithClass<GreetingScreen>("RoutesTestGreetedScreen"));
  ASSERT_TRUE(greeted);
  EXPECT_EQ(greeted->times, 0);
}

}  // namespace
