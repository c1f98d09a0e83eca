/*
 * Tests the view controller factory together with the tab, web, sign-in and guide screens it
 * shows, in a real window with a temporary home. The tests call the factory's show methods, then
 * read the window's root and the selected tab's stack. The factory is a singleton that keeps its
 * tab screen between calls, so the fixture clears that screen around each test.
 */
#include "shell/zu_main_view_controller.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/files.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "shell/app_delegate.h"
#include "shell/zu_guide_page_view_controller.h"

namespace {

class FactoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();  // real screens first, stand-ins for the rest, in any test order
  }
  // Cleared before the test as well as after it, since other fixtures in the same program use the
  // same factory.
  FactoryTest() { factory_.setMainViewController(nullptr); }
  ~FactoryTest() override { factory_.setMainViewController(nullptr); }

  std::shared_ptr<ZUMainViewController> tabs() {
    return std::dynamic_pointer_cast<ZUMainViewController>(factory_.mainViewController());
  }
  // Needs a tab screen to exist already, because the result of tabs() is used without a null
  // check.
  std::shared_ptr<UINavigationController> selectedStack() {
    return std::dynamic_pointer_cast<UINavigationController>(tabs()->selectedViewController());
  }

  tavi::ScopedTemporaryHome home_;
  tavi::testing_support::AppFixture app_;
  ZUViewControllerFactory& factory_ = ZUViewControllerFactory::factory();
};

// A name gives null both when it is unknown and when its class is not a screen, as with UIView.
TEST_F(FactoryTest, OnlyScreenClassesAreMadeByName) {
  EXPECT_EQ(ZUViewControllerFactory::viewControllerWithClass("UIView"), nullptr);
  EXPECT_EQ(ZUViewControllerFactory::viewControllerWithClass("NoSuchScreen"), nullptr);
  auto login = ZUViewControllerFactory::viewControllerWithClass("ZULoginViewController");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->className(), "ZULoginViewController");
  // The cast proves that the real tab screen was made, which the class name alone would not show.
  EXPECT_NE(std::dynamic_pointer_cast<ZUMainViewController>(
                ZUViewControllerFactory::viewControllerWithClass("ZUMainViewController")),
            nullptr);
}

TEST_F(FactoryTest, TheTabScreenHasFiveTabsInOrder) {
  factory_.showMainViewController();
  tavi::runPendingTasks();
  auto screen = tabs();
  ASSERT_EQ(app_.window()->rootViewController(), screen);
  ASSERT_EQ(screen->viewControllers().size(), 5u);
  const char* titles[] = {"发现", "好友", "行情", "交易", "我的"};
  const char* roots[] = {"ZUDiscoverMainViewController", "ZUConversationListViewController",
                         "ZUStockMarketMainViewController", "ZUStockTradeMainViewController",
                         "ZUMySettingViewController"};
  // Checks titles and root classes by position, so reordering the tab table fails here.
  for (size_t i = 0; i < 5; ++i) {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(screen->viewControllers()[i]);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->tabBarItem()->title(), titles[i]);
    EXPECT_EQ(stack->topViewController()->className(), roots[i]);
  }
  const double grey = ZUMainViewController::kTintGrey;
  EXPECT_EQ(screen->tabBar()->tintColor(), UIColor::colorWithRed(grey, grey, grey, 1));

  // Index 3 is taken; 5 and -1 are ignored, so the selection is still 3 afterwards.
  screen->changeSelectedIndex(3);
  screen->changeSelectedIndex(5);
  screen->changeSelectedIndex(-1);
  EXPECT_EQ(screen->selectedIndex(), 3u);

  // Beside the test binary, for a person to look at; the unselected titles are grey on white.
  ASSERT_TRUE(UIViewRenderer::writePNG(*app_.window(), tavi::testOutputPath("tab_frame.png"), 2));
  auto image = UIViewRenderer::imageOfView(*app_.window(), 2);
  bool titleInk = false;
  // The image is drawn at scale 2, so this area covers points 60 to 130 across and 625 to 660
  // down. The title grey is 135/255, about 0.53, which is below 0.8, while the white background is
  // 1.
  for (int x = 120; x < 260 && !titleInk; ++x) {
    for (int y = 1250; y < 1320 && !titleInk; ++y) titleInk = image.pixelAt(x, y).red() < 0.8;
  }
  EXPECT_TRUE(titleInk) << "the first tab's title is drawn";
}

TEST_F(FactoryTest, PushesLandOnTheSelectedTabWithTheBarHidden) {
  factory_.showMainViewController();
  tavi::runPendingTasks();
  // Selects a tab other than the first, so that the pushes are seen to follow the selection.
  tabs()->changeSelectedIndex(2);
  factory_.showMoreViewController();
  factory_.showMoreViewController();  // the same kept screen
  auto stack = selectedStack();
  // Two screens are the tab's root and one pushed screen: the second call did not push the same
  // screen again.
  ASSERT_EQ(stack->viewControllers().size(), 2u);
  EXPECT_EQ(stack->topViewController(), factory_.moreViewController());
  EXPECT_TRUE(stack->topViewController()->hidesBottomBarWhenPushed());

  factory_.showWebViewWithChannelId("");
  EXPECT_EQ(stack->viewControllers().size(), 2u);

  factory_.showWebViewWithUrl("https://example.invalid/a");
  // The web screen lands on the same stack, above the kept one, and carries the address it was
  // given and a default title.
  auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(stack->topViewController());
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->urlString, "https://example.invalid/a");
  EXPECT_EQ(web->title(), "网页");
}

TEST_F(FactoryTest, SignOutDissolvesToSignInAndThenDropsTheTabs) {
  factory_.showMainViewController();
  // Holding the first tab screen keeps it alive, so the last comparison cannot be fooled by a new
  // screen at a reused address.
  auto first = factory_.mainViewController();
  factory_.showMainViewController();
  EXPECT_EQ(factory_.mainViewController(), first);

  factory_.showLoginViewControllerAfterSignOut();
  auto root = std::dynamic_pointer_cast<UINavigationController>(app_.window()->rootViewController());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->topViewController()->className(), "ZULoginViewController");
  EXPECT_EQ(tavi::lastViewTransition().duration, 0.3);
  // The tabs are dropped only when the 0.3 s dissolve is over, so the clock must pass it before a
  // new tab screen can be expected.
  tavi::advanceClock(0.3);
  factory_.showMainViewController();
  EXPECT_NE(app_.window()->rootViewController(), first);
}

}  // namespace

namespace {

TEST_F(FactoryTest, TheGuideShowsItsEnterButtonOnlyOnTheLastPageAndLeadsToSignIn) {
  factory_.showGuidePageViewController();
  tavi::runPendingTasks();
  auto guide = std::dynamic_pointer_cast<ZUGuidePageViewController>(app_.window()->rootViewController());
  ASSERT_NE(guide, nullptr);
  guide->viewWillAppear(false);  // a second appearance adds no second set of pages
  ASSERT_EQ(guide->pages().size(), 4u);
  // The pages lie side by side, one screen width each, so the fourth starts at 375 * 3 = 1125.
  EXPECT_EQ(guide->pages()[3]->frame(), CGRectMake(375 * 3, 0, 375, 667));
  auto enter = guide->enterButton.lock();
  auto scroll = guide->scrollView.lock();
  // Goes to the last page, back and forward again, so the button must hide again as well as
  // appear. Setting the offset stands for the swipe: page 3 is offset 1125.
  for (const auto& [page, shown] : std::vector<std::pair<int, bool>>{{1, false}, {3, true}, {2, false}, {3, true}}) {
    scroll->setContentOffset(CGPointMake(375.0 * page, 0));
    EXPECT_EQ(!enter->isHidden(), shown) << page;
  }
  ASSERT_TRUE(UIViewRenderer::writePNG(*app_.window(), tavi::testOutputPath("guide_last_page.png"), 2));  // for a person to look at
  // The button is showing here because the loop ended on the last page; tapping it replaces the
  // guide as the window's root.
  tavi::tapButton(enter);
  auto root = std::dynamic_pointer_cast<UINavigationController>(app_.window()->rootViewController());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->topViewController()->className(), "ZULoginViewController");
}

}  // namespace
