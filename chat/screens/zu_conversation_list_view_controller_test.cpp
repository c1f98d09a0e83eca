// The chat tab's conversation list against the local servers: what arrives is listed under the
// names the operator gives, the tab's badge follows, and a tap opens the conversation named even
// when the store does not keep the friend yet.
#include "chat/screens/zu_conversation_list_view_controller.h"

#include <gtest/gtest.h>

#include "app/zu_view_controller_factory.h"
#include "chat/screens/chat_screens_test_support.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace {

using chat_screens_testing::ChatScreensTest;

class ConversationListScreenTest : public ChatScreensTest {
 protected:
  void SetUp() override {
    ChatScreensTest::SetUp();
    list_ = tavi::makeUI<ZUConversationListViewController>();
    tabs_ = tavi::makeUI<UITabBarController>();
    std::vector<std::shared_ptr<UIViewController>> tabs{tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>()),
                                                        tavi::makeUI<UINavigationController>(list_)};
    tabs_->setViewControllers(tabs);
    tabs_->setSelectedIndex(1);
    ZUViewControllerFactory::factory().setMainViewController(tabs_);
    window_ = tavi::makeUI<UIWindow>();
    window_->setRootViewController(tabs_);
    window_->makeKeyAndVisible();
    signInThroughTheManager();
  }
  void TearDown() override {
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    window_->setRootViewController(nullptr);
    ChatScreensTest::TearDown();
  }
  // Waits until the list shows `rows` rows whose titles the operator's names have replaced.
  bool listed(size_t rows) {
    return zc_e2e::waitFor([&] {
      ZCConversationListViewController::refreshQueue().drain();
      tavi::RunLoop::main().runPending();
      if (list_->conversationListDataSource.size() != rows) return false;
      list_->conversationListTableView->layoutIfNeeded();
      for (const auto& cell : list_->conversationListTableView->visibleCells()) {
        auto row = std::dynamic_pointer_cast<ZCConversationCell>(cell);
        if (!row || row->conversationTitle->text() == row->model()->targetId) return false;
      }
      return true;
    });
  }
  std::string title(size_t row) {
    auto cell = std::dynamic_pointer_cast<ZCConversationCell>(
        list_->conversationListTableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<long>(row), 0)));
    return cell ? cell->conversationTitle->text() : "";
  }

  std::shared_ptr<ZUConversationListViewController> list_;
  std::shared_ptr<UITabBarController> tabs_;
  std::shared_ptr<UIWindow> window_;
};

TEST_F(ConversationListScreenTest, ArrivalsAreListedByTheOperatorsNamesAndBadgeTheTab) {
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  hub_.PublishAsServer("10088", 3, "g1", "ZC:TxtMsg", R"({"content":"收盘了"})");
  ASSERT_TRUE(listed(2));
  EXPECT_EQ(title(0), "长线群") << "newest first";
  EXPECT_EQ(title(1), "股友");
  ASSERT_TRUE(zc_e2e::waitFor([&] { return tabs_->viewControllers()[1]->tabBarItem()->badgeValue() == "2"; }));
}

TEST_F(ConversationListScreenTest, ATapOpensTheConversationNamedByTheViewsWhenTheStoreHasNoFriendYet) {
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  ASSERT_TRUE(listed(1));
  list_->conversationListTableView->selectRowByUser(NSIndexPath::indexPathForRow(0, 0));
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(list_->navigationController()->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->targetId, "10087");
  EXPECT_EQ(chat->title(), "股友");
  window_->layoutIfNeeded();
  tavi::RunLoop::main().runPending();

  // Read there: back on the list, the row and the badge have nothing unread.
  list_->navigationController()->popViewControllerAnimated(false);
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    ZCConversationListViewController::refreshQueue().drain();
    tavi::RunLoop::main().runPending();
    return !list_->conversationListDataSource.empty() && list_->conversationListDataSource[0]->unreadMessageCount == 0 &&
           !tabs_->viewControllers()[1]->tabBarItem()->badgeValue();
  }));
}

}  // namespace
