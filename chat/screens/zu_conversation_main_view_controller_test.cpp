// The conversation list on a screen of its own: made by its class name, it holds one list as its
// child that fills it and lists the stored conversations as the chat tab does, at 375 and 320 points.
#include "chat/screens/zu_conversation_main_view_controller.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/screens/chat_screens.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

using chat_screens_testing::ChatScreensTest;

class ConversationMainTest : public ChatScreensTest {
 protected:
  // The base fixture is set up first, then the screens are registered, because the test makes its
  // screen by class name through the factory.
  void SetUp() override {
    ChatScreensTest::SetUp();
    registerChatScreens();
    registerPlaceholderScreens();  // the base screens it derives from
    tavi::UserDefaults::standard().setBool(false, ZUConversationListViewController::kLoginAgainKey);
    delegate_ = std::make_shared<tavi::testing_support::TestAppDelegate>();
    signInThroughTheManager();
  }
  // Detaches the screens before the base fixture is torn down, and puts the screen bounds back to
  // 375 by 667, since the last pass of the test leaves them at 320 by 568.
  void TearDown() override {
    if (window_) window_->setRootViewController(nullptr);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
    ChatScreensTest::TearDown();
  }
  // Each poll drains the refresh queue before running the main loop, so blocks that the queue has
  // posted to the main loop get their turn before done is asked.
  static bool until(const std::function<bool()>& done) {
    return zc_e2e::waitFor([&] {
      ZCConversationListViewController::refreshQueue().drain();
      tavi::RunLoop::main().runPending();
      return done();
    });
  }

  // Held by the fixture and not by the test body, so TearDown can still detach the screens when an
  // ASSERT leaves the test early.
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate_;
};

TEST_F(ConversationMainTest, ItsOnlyContentIsAConversationListFillingItAtEitherWidth) {
  storeFriend("10087", "股友");
  auto content = std::make_shared<ZCTextMessage>();
  content->content = "收盘了";
  // This one message to 10087 is what gives the list the single conversation expected below.
  client().sendMessage(1, "10087", content, std::nullopt, std::nullopt, nullptr, nullptr);
  for (const CGFloat width : {375.0, 320.0}) {
    SCOPED_TRACE(width);
    // The bounds change before the window and the screens are made, so each pass builds everything
    // anew at its own width.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, width, 568));
    // The factory result is cast to the concrete class, so a screen of another class gives null
    // and fails the assertion.
    auto main = std::dynamic_pointer_cast<ZUConversationMainViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUConversationMainViewController"));
    ASSERT_TRUE(main) << "made by its class name";
    window_ = delegate_->window_ = tavi::makeUI<UIWindow>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    window_->setRootViewController(tavi::makeUI<UINavigationController>(main));
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();

    auto list = main->conversationListVC;
    ASSERT_TRUE(list);
    EXPECT_EQ(list->parentViewController(), main);
    // Comparing the whole child vector also rules out a second child.
    EXPECT_EQ(main->childViewControllers(), (std::vector<std::shared_ptr<UIViewController>>{list}));
    EXPECT_EQ(list->view()->superview(), main->view());
    EXPECT_EQ(list->view()->frame(), main->view()->bounds());
    EXPECT_FALSE(main->automaticallyAdjustsScrollViewInsets());
    // The refresh is asked for again on every poll, until the one stored conversation has reached
    // the data source.
    ASSERT_TRUE(until([&] {
      list->refreshConversationTableViewIfNeeded();
      return list->conversationListDataSource.size() == 1;
    }));
    EXPECT_EQ(list->conversationListDataSource[0]->targetId, "10087");
    window_->layoutIfNeeded();
    EXPECT_LE(CGRectGetMaxX(list->conversationListTableView->frame()), width);
    // The file name depends on the width, so the 320 pass does not overwrite the image of the 375
    // pass.
    ASSERT_TRUE(UIViewRenderer::writePNG(
        *window_, tavi::testOutputPath(width == 320 ? "conversation_main_320.png" : "conversation_main.png"), 2));
    window_->setRootViewController(nullptr);
  }
}

}  // namespace
