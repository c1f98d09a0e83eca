/*
 * Presents the authorization screen in a 320-point window, taps its buttons and checks both the
 * layout and the answer given to the callback. The fixture resets the shared UI state around each
 * test and keeps the window and root controller alive while a test runs. Answers are collected in
 * a vector, so a comparison covers their number as well as their value.
 */
#include "chat/client/zc_public_service_authorization_view_controller.h"

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

class ZCAuthorizationScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { tavi::resetUIState(); }
  void TearDown() override { tavi::resetUIState(); }

  // A 320-point window presenting the screen.
  std::shared_ptr<ZCPublicServiceAuthorizationViewController> present(const std::string& name,
                                                                      std::vector<bool>& answers) {
    UIScreen::mainScreen().setBounds(CGRect{{0, 0}, {320, 568}});
    window_ = tavi::makeUI<UIWindow>();
    window_->makeKeyAndVisible();
    root_ = std::make_shared<UIViewController>();
    window_->setRootViewController(root_);
    // The empty portrait URL skips the download. The callback holds a reference to the caller's
    // vector, which must outlive the screen.
    auto screen = ZCPublicServiceAuthorizationViewController::initWithServiceName(
        name, "", [&answers](bool allowed) { answers.push_back(allowed); });
    root_->presentViewController(screen, false);
    // Forces viewDidLoad to run, since the tests look up the buttons straight away.
    screen->loadViewIfNeeded();
    return screen;
  }

  tavi::ScopedManualClock clock_;
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<UIViewController> root_;
};

}  // namespace

TEST_F(ZCAuthorizationScreenTest, ButtonsSitAt30And170OnA320PointScreen) {
  std::vector<bool> answers;
  auto screen = present("财经早报", answers);
  auto confirm = tavi::findViewWithText(screen->view(), "确认登录");
  auto cancel = tavi::findViewWithText(screen->view(), "取消登录");
  ASSERT_TRUE(confirm && cancel);
  // From (320 - 240) / 4 = 20 for the gap, confirm lies at (320 - 240 - 20) / 2 = 30 and cancel at
  // 30 + 120 + 20 = 170.
  EXPECT_EQ(confirm->frame().origin.x, 30);
  EXPECT_EQ(cancel->frame().origin.x, 170);
  EXPECT_EQ(confirm->frame().size.width, 120);
  EXPECT_EQ(confirm->frame().origin.y, cancel->frame().origin.y);
  EXPECT_TRUE(tavi::findViewWithText(screen->view(), "获取你的公开信息（昵称，头像等)"));
  ASSERT_TRUE(UIViewRenderer::writePNG(*screen->view(), tavi::testOutputPath("authorization.png"), 2));

  ASSERT_TRUE(tavi::tapView(confirm));
  // The answer is delivered from the dismissal's completion, so the run loop has to turn before it
  // can be checked.
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_FALSE(root_->presentedViewController());
}

TEST_F(ZCAuthorizationScreenTest, ALongNameMovesTheButtonsDownAndCancelAnswersNo) {
  std::vector<bool> shortAnswers, longAnswers;
  auto shortScreen = present("A", shortAnswers);
  CGFloat shortTop = tavi::findViewWithText(shortScreen->view(), "取消登录")->frame().origin.y;
  // This replaces window_ and root_, which is why the short screen's button position was read
  // beforehand.
  auto longScreen = present(std::string(120, 'W'), longAnswers);
  auto cancel = tavi::findViewWithText(longScreen->view(), "取消登录");
  EXPECT_GT(cancel->frame().origin.y, shortTop);
  ASSERT_TRUE(tavi::tapView(cancel));
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(longAnswers, std::vector<bool>{false});
}
