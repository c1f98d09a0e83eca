// The chat tab's conversation list against the local servers: which conversations it shows (a stored
// target, none while "login_again" is set), what arrivals do to the store and the operator (one
// look-up per unknown sender, a greeting believed only of its own sender), swipe-delete, the tab's
// badge and a tap opening the conversation.
#include "chat/screens/zu_conversation_list_view_controller.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/screens/zu_conversation_main_view_controller.h"
#include "chat/screens/zu_conversation_table_view_cell.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using chat_screens_testing::ChatScreensTest;

class ConversationListScreenTest : public ChatScreensTest {
 protected:
  void SetUp() override {
    ChatScreensTest::SetUp();
    // Signed in just now: the tab's first showing fetches the operator's friends, as after a sign-in.
    tavi::UserDefaults::standard().setBool(true, ZUConversationListViewController::kLoginAgainKey);
    list_ = tavi::makeUI<ZUConversationListViewController>();
    tabs_ = tavi::makeUI<UITabBarController>();
    std::vector<std::shared_ptr<UIViewController>> tabs{tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>()),
                                                        tavi::makeUI<UINavigationController>(list_)};
    tabs_->setViewControllers(tabs);
    ZUViewControllerFactory::factory().setMainViewController(tabs_);
    delegate_ = std::make_shared<tavi::testing_support::TestAppDelegate>();
    window_ = delegate_->window_ = tavi::makeUI<UIWindow>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    window_->setRootViewController(tabs_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    window_->setRootViewController(nullptr);
    tavi::UserDefaults::standard().setBool(false, ZUConversationListViewController::kLoginAgainKey);
    ChatScreensTest::TearDown();
  }
  // Shows the tab and waits for the operator's friends (10087 and 10088) to be stored, and for its
  // groups of mine: the tab replaces the stored groups with that list when it answers, so a group a
  // test stores before then would be gone behind its back. A group of mine without messages marks it.
  void showList() {
    const bool signedIn = ZCIM::shareZCIM().currentUserInfo() != nullptr;
    if (signedIn) api_.chatWorld().addGroup({"g-sync", "同步", "", 10086, {10086}});
    tabs_->setSelectedIndex(1);
    window_->layoutIfNeeded();
    settle();
    if (signedIn) {
      ASSERT_TRUE(zc_e2e::waitFor([] {
        settle();
        auto& store = ZUCoreDataIMManager::manager();
        return store.findUserByID("10088") != nullptr && store.findGroupByID("g-sync") != nullptr;
      }));
    }
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      ZCConversationListViewController::refreshQueue().drain();
      tavi::RunLoop::main().runPending();
    }
  }
  // Waits until the list shows exactly these targets, in this order.
  bool listed(const std::vector<std::string>& targets) {
    return zc_e2e::waitFor([&] {
      list_->refreshConversationTableViewIfNeeded();
      settle();
      std::vector<std::string> shown;
      for (const auto& row : list_->conversationListDataSource) shown.push_back(row->targetId);
      return shown == targets;
    });
  }
  std::shared_ptr<ZUConversationTableViewCell> cell(long row) {
    list_->conversationListTableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUConversationTableViewCell>(
        list_->conversationListTableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
  }
  // The badge the tab bar draws on the chat tab, as a person reads it (nothing when none shows).
  std::optional<std::string> shownBadge() {
    window_->layoutIfNeeded();
    auto badge = std::dynamic_pointer_cast<UILabel>(tabs_->tabBar()->itemViews().at(1)->viewWithTag(1));
    if (!badge || !tavi::isVisibleOnScreen(*badge)) return std::nullopt;
    return badge->text();
  }
  // Another tab, then the chat tab again, each by a tap on its item in the tab bar.
  void tapAwayAndBack() {
    window_->layoutIfNeeded();
    EXPECT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[0]));
    EXPECT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[1]));
  }
  void sendFromMe(const std::string& target, unsigned type, const std::string& text) {
    auto content = std::make_shared<ZCTextMessage>();
    content->content = text;
    client().sendMessage(type, target, content, std::nullopt, std::nullopt, nullptr, nullptr);
  }

  // A friend (one line) and a stranger (two) wrote before the chat tab was ever shown, `arrive`
  // brought their messages: the badge counts both conversations, and the tab's first showing lists
  // both, the stranger's by name, the badge the same before, as the tab shows and after.
  void expectBothListedByNameWithASteadyBadge(const std::function<void()>& arrive) {
    arrive();
    ASSERT_FALSE(list_->isViewLoaded()) << "no list yet";
    ASSERT_TRUE(zc_e2e::waitFor([&] {
      settle();
      return shownBadge() == "3";
    })) << "the badge reads " << shownBadge().value_or("none");
    tavi::RunLoop::main().runFor(5);
    EXPECT_EQ(shownBadge(), "3");
    showList();
    EXPECT_EQ(shownBadge(), "3") << "as the tab shows";
    ASSERT_TRUE(listed({"10089", "10087"}));
    EXPECT_EQ(cell(0)->nameLabel.lock()->text(), "路人");
    EXPECT_EQ(cell(0)->circleBtn.lock()->titleForState(UIControlStateNormal), "2");
    EXPECT_EQ(cell(1)->nameLabel.lock()->text(), "股友");
    tavi::RunLoop::main().runFor(5);
    settle();
    EXPECT_EQ(shownBadge(), "3") << "and after";
    auto& friends = *ZUFriendsDataSource::sharedInstance();
    for (const auto& user : friends.friendData()) EXPECT_NE(user->userId, "10089") << "listed among the friends";
  }
  void friendAndStrangerWrite() {
    hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"早"})");
    for (const char* text : {"在吗", "看下这只"}) {
      hub_.PublishAsServer("10089", 1, "10086", "ZC:TxtMsg", std::string(R"({"content":")") + text + "\"}");
    }
  }

  std::shared_ptr<ZUConversationListViewController> list_;
  std::shared_ptr<UITabBarController> tabs_;
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate_;
};

TEST_F(ConversationListScreenTest, OnlyConversationsWithAStoredTargetShowAndNoneWhileLoginAgainIsSet) {
  signInThroughTheManager();
  showList();
  sendFromMe("10087", 1, "早");
  sendFromMe("10089", 1, "晚");  // a stranger the store does not keep
  sendFromMe("g9", 3, "开盘");    // a group the store does not keep
  ASSERT_TRUE(listed({"10087"}));
  EXPECT_EQ(list_->conversationListDataSource[0]->conversationModelType, ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION);

  // Befriended: the operator lists 10089 too, so the reload of every friend after the next sign-in
  // (the source replaces the stored users with the operator's list) keeps it.
  api_.chatWorld().addUser({10089, "路人", ""});
  api_.chatWorld().setFriends(10086, 10089, true);
  storeFriend("10089", "路人");
  ZUCoreDataIMManager::manager().insertGroup(ZUGroupModel::initWithGroupInfo({{"id", "g9"}, {"name", "长线群"}}));
  ASSERT_TRUE(listed({"g9", "10089", "10087"}));
  EXPECT_EQ(cell(0)->nameLabel.lock()->text(), "长线群");
  EXPECT_EQ(cell(1)->nameLabel.lock()->text(), "路人");
  EXPECT_EQ(cell(1)->messageLabel.lock()->text(), "晚");
  EXPECT_EQ(cell(0)->frame().size.height, 70);

  // Signed out and in again: nothing shows until the tab appears, which clears the flag.
  tavi::UserDefaults::standard().setBool(true, ZUConversationListViewController::kLoginAgainKey);
  ASSERT_TRUE(listed({}));
  EXPECT_FALSE(list_->emptyConversationView->isHidden());
  list_->viewDidAppear(false);
  EXPECT_FALSE(tavi::UserDefaults::standard().boolForKey(ZUConversationListViewController::kLoginAgainKey));
  ASSERT_TRUE(listed({"g9", "10089", "10087"}));
}

TEST_F(ConversationListScreenTest, ABurstFromAnUnknownSenderAsksTheOperatorOnceAndListsTheStoredSender) {
  // A group the operator does not list among mine, so the tab's sync does not store it.
  api_.chatWorld().addGroup({"g2", "短线群", "", 10088, {10087, 10088}});
  hub_.SetGroupMembers("g2", {"10086", "10087", "10088"});
  signInThroughTheManager();
  showList();
  api_.clearRequests();
  for (const char* text : {"一", "二", "三"}) hub_.PublishAsServer("10089", 1, "10086", "ZC:TxtMsg", std::string(R"({"content":")") + text + "\"}");
  // An unknown group is fetched the same way.
  hub_.PublishAsServer("10088", 3, "g2", "ZC:TxtMsg", R"({"content":"收盘了"})");
  ASSERT_TRUE(listed({"g2", "10089"}));
  EXPECT_EQ(api_.requestsFor("user", "func_user_query").size(), 1u);
  EXPECT_EQ(api_.lastBody("user", "func_user_query").value("user_id", ""), "10089");
  EXPECT_EQ(api_.requestsFor("user", "func_query_group_info").size(), 1u);
  ASSERT_TRUE(ZUCoreDataIMManager::manager().findUserByID("10089"));
  EXPECT_EQ(ZUCoreDataIMManager::manager().findGroupByID("g2")->groupName, "短线群");
  EXPECT_EQ(ZephYunManager::shareZYManager().lookupsInFlight(), 0u);
  auto row = cell(1);
  EXPECT_EQ(row->nameLabel.lock()->text(), "路人");
  EXPECT_EQ(row->messageLabel.lock()->text(), "三");
  EXPECT_FALSE(row->circleBtn.lock()->isHidden());
  EXPECT_EQ(row->circleBtn.lock()->titleForState(UIControlStateNormal), "3");
  ASSERT_TRUE(zc_e2e::waitFor([&] { return tabs_->viewControllers()[1]->tabBarItem()->badgeValue() == "4"; }));
}

TEST_F(ConversationListScreenTest, MessagesFromBeforeTheTabWasFirstShownAreListedByNameAndCountedOnce) {
  expectBothListedByNameWithASteadyBadge([&] {
    signInThroughTheManager();
    friendAndStrangerWrite();
  });
}

TEST_F(ConversationListScreenTest, MessagesFromBeforeTheSignInAreListedByNameAndCountedOnce) {
  expectBothListedByNameWithASteadyBadge([&] {
    friendAndStrangerWrite();
    signInThroughTheManager();
  });
}

// A stranger writes, and the chat tab first shows while the operator has not yet said who they are:
// the row comes with the answer, by name, with no further message or showing.
TEST_F(ConversationListScreenTest, AStrangerAnsweredForAfterTheTabShowedIsListedWithTheAnswer) {
  signInThroughTheManager();
  tavi::ApiScript late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
  late.delay = 10;
  api_.script("user", "func_user_query", late);
  hub_.PublishAsServer("10089", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  ASSERT_TRUE(zc_e2e::waitFor([&] { return !api_.requestsFor("user", "func_user_query").empty(); }));
  showList();
  auto shown = [&] {
    std::vector<std::string> targets;
    for (const auto& row : list_->conversationListDataSource) targets.push_back(row->targetId);
    return targets;
  };
  EXPECT_TRUE(shown().empty()) << "nobody to name the row by yet";
  tavi::RunLoop::main().runFor(late.delay + 1);
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    settle();
    return shown() == std::vector<std::string>{"10089"};
  }));
  EXPECT_EQ(cell(0)->nameLabel.lock()->text(), "路人");
}

TEST_F(ConversationListScreenTest, WithAllConversationsOpenTooAnUnknownSenderIsAskedOnceAndListedInBoth) {
  signInThroughTheManager();
  showList();
  auto first = std::dynamic_pointer_cast<UINavigationController>(tabs_->viewControllers()[0]);
  auto all = tavi::makeUI<ZUConversationMainViewController>();
  first->pushViewController(all, false);
  all->view()->layoutIfNeeded();
  settle();
  api_.clearRequests();
  for (const char* text : {"一", "二"}) hub_.PublishAsServer("10089", 1, "10086", "ZC:TxtMsg", std::string(R"({"content":")") + text + "\"}");
  ASSERT_TRUE(listed({"10089"}));
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    settle();
    const auto& rows = all->conversationListVC->conversationListDataSource;
    return rows.size() == 1 && rows[0]->targetId == "10089";
  }));
  EXPECT_EQ(api_.requestsFor("user", "func_user_query").size(), 1u);
  EXPECT_EQ(ZephYunManager::shareZYManager().lookupsInFlight(), 0u);
}

// A stranger writes. The row, its unread count and the stranger's name stay through every later
// fetch of the friends (here the one after the next sign-in), though the stranger is no friend; the
// row goes when the person deletes it, and the stranger with it at the next fetch.
TEST_F(ConversationListScreenTest, AStrangersConversationStaysListedByNameWhenTheFriendsAreFetchedAgain) {
  signInThroughTheManager();
  showList();
  size_t stored = 0;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      ZUFriendsDataSource::kFriendsStoredNotification, nullptr, [&](const tavi::Notification&) { ++stored; });
  struct Forget {
    tavi::NotificationCenter::Token token;
    ~Forget() { tavi::NotificationCenter::defaultCenter().removeObserver(token); }
  } forget{token};
  hub_.PublishAsServer("10089", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  ASSERT_TRUE(listed({"10089"}));
  auto fetchAgain = [&] {
    const size_t before = stored;
    tavi::UserDefaults::standard().setBool(true, ZUConversationListViewController::kLoginAgainKey);
    tapAwayAndBack();
    ASSERT_TRUE(zc_e2e::waitFor([&] {
      settle();
      return stored == before + 1;
    })) << "the operator's friends stored again";
  };
  fetchAgain();
  ASSERT_TRUE(listed({"10089"}));
  auto row = cell(0);
  EXPECT_EQ(row->nameLabel.lock()->text(), "路人");
  EXPECT_EQ(row->messageLabel.lock()->text(), "在吗");
  EXPECT_EQ(row->circleBtn.lock()->titleForState(UIControlStateNormal), "1");
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    settle();
    return shownBadge() == "1";
  }));
  auto& friends = *ZUFriendsDataSource::sharedInstance();
  for (const auto& user : friends.friendData()) EXPECT_NE(user->userId, "10089") << "listed among the friends";
  EXPECT_EQ(friends.friends().size(), 2u);

  ASSERT_TRUE(list_->conversationListTableView->chooseSwipeAction(NSIndexPath::indexPathForRow(0, 0), "删除"));
  ASSERT_TRUE(listed({}));
  fetchAgain();
  EXPECT_FALSE(ZUCoreDataIMManager::manager().findUserByID("10089")) << "no conversation keeps the stranger";
  EXPECT_TRUE(ZUCoreDataIMManager::manager().findUserByID("10088"));
}

TEST_F(ConversationListScreenTest, TheTabsBadgeCountsTheUnreadMessagesOfTheRowsShown) {
  hub_.SetGroupMembers("g-gone", {"10086", "10087"});
  api_.script("user", "func_query_group_info", tavi::ApiScript::failure(1, "群不存在"));
  signInThroughTheManager();
  showList();
  // One message from one friend, two from the other, and one in a group the operator does not
  // know, whose conversation stays hidden although the chat store counts it.
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"一"})");
  hub_.PublishAsServer("10087", 3, "g-gone", "ZC:TxtMsg", R"({"content":"散了"})");
  for (const char* text : {"二", "三"}) hub_.PublishAsServer("10088", 1, "10086", "ZC:TxtMsg", std::string(R"({"content":")") + text + "\"}");
  ASSERT_TRUE(zc_e2e::waitFor([] {
    settle();
    return ZCIMClient::sharedZCIMClient().getUnreadCount(std::vector<uint64_t>{1, 3}) == 4;
  }));
  ASSERT_TRUE(listed({"10088", "10087"}));
  EXPECT_EQ(list_->conversationListDataSource[0]->unreadMessageCount, 2);
  EXPECT_EQ(list_->conversationListDataSource[1]->unreadMessageCount, 1);
  auto badge = [&] { return tabs_->viewControllers()[1]->tabBarItem()->badgeValue(); };
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    settle();
    return badge() == "3";
  })) << "the badge reads " << badge().value_or("none");
  // Whoever refreshes it next (the chat manager on any arrival) counts the same rows.
  ZephYunManager::shareZYManager().refreshBadge();
  settle();
  EXPECT_EQ(badge(), "3");
}

// A group's message that came before the tab was ever shown, whose group the tab's first sync did not
// bring (the operator failed to answer): the next sync stores the group and shows its row, unread
// count and all, and counts it in the badge, with nothing else refreshing the list.
TEST_F(ConversationListScreenTest, TheGroupSyncShowsTheRowsOfTheGroupsItStores) {
  signInThroughTheManager();
  // Only the sync stores the group: asked on its own, the operator does not answer.
  api_.script("user", "func_query_group_info", tavi::ApiScript::failure(1, "查询失败"));
  api_.chatWorld().addGroup({"g-late", "晚到群", "", 10087, {10086, 10087}});
  hub_.SetGroupMembers("g-late", {"10086", "10087"});
  hub_.PublishAsServer("10087", 3, "g-late", "ZC:TxtMsg", R"({"content":"开会"})");
  ASSERT_TRUE(zc_e2e::waitFor([] {
    settle();
    return ZCIMClient::sharedZCIMClient().getUnreadCount(std::vector<uint64_t>{1, 3}) == 1;
  }));
  api_.script("user", "func_query_user_groups", tavi::ApiScript::failure(-1, "系统繁忙"));
  tabs_->setSelectedIndex(1);
  window_->layoutIfNeeded();
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    settle();
    return ZUCoreDataIMManager::manager().findUserByID("10088") != nullptr &&
           api_.requestsFor("user", "func_query_user_groups").size() == 1;
  }));
  ASSERT_TRUE(listed({})) << "no row for a group the store does not know";

  api_.clearScripts();
  api_.script("user", "func_query_group_info", tavi::ApiScript::failure(1, "查询失败"));
  list_->requestGroupListServer();  // as the tab's next showing asks
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    settle();
    return ZUCoreDataIMManager::manager().findGroupByID("g-late") != nullptr;
  }));
  auto rows = [&] {
    std::vector<std::pair<std::string, int64_t>> shown;
    for (const auto& row : list_->conversationListDataSource) shown.emplace_back(row->targetId, row->unreadMessageCount);
    return shown;
  };
  EXPECT_TRUE(zc_e2e::waitFor([&] {
    settle();
    return rows() == std::vector<std::pair<std::string, int64_t>>{{"g-late", 1}};
  }, 3)) << rows().size() << " rows";
  EXPECT_EQ(shownBadge(), "1");
}

TEST_F(ConversationListScreenTest, ReadingAConversationLowersTheBadgeToTheUnreadOfTheRowsShown) {
  signInThroughTheManager();
  showList();
  for (const char* text : {"一", "二"}) hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", std::string(R"({"content":")") + text + "\"}");
  for (const char* text : {"三", "四", "五"}) hub_.PublishAsServer("10088", 1, "10086", "ZC:TxtMsg", std::string(R"({"content":")") + text + "\"}");
  ASSERT_TRUE(listed({"10088", "10087"}));
  auto badge = [&] { return tabs_->viewControllers()[1]->tabBarItem()->badgeValue(); };
  auto rowsUnread = [&] {
    int unread = 0;
    for (const auto& row : list_->conversationListDataSource) unread += row->unreadMessageCount;
    return unread;
  };
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    settle();
    return badge() == "5";
  })) << "the badge reads " << badge().value_or("none");

  // All conversations are open on the first tab's stack too (as from a conversation away from the
  // chat tab): a second list, out of sight, that nobody reloads while the person reads here.
  auto first = std::dynamic_pointer_cast<UINavigationController>(tabs_->viewControllers()[0]);
  first->pushViewController(tavi::makeUI<ZUConversationMainViewController>(), false);
  first->topViewController()->view()->layoutIfNeeded();
  settle();

  // A person opens each conversation by its row and comes back with the bar's back button; the
  // list reloads on its own, nobody asks it to.
  auto navigation = list_->navigationController();
  for (const char* target : {"10087", "10088"}) {
    SCOPED_TRACE(target);
    window_->layoutIfNeeded();
    long row = 0;
    while (list_->conversationListDataSource.at(static_cast<size_t>(row))->targetId != target) ++row;
    auto tapped = cell(row);
    ASSERT_TRUE(tapped);
    ASSERT_TRUE(tavi::tapView(tapped));
    tavi::RunLoop::main().runFor(0.6);
    auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(navigation->topViewController());
    ASSERT_TRUE(chat);
    // One more arrives while the person reads: seen on screen, it is read when the chat is left.
    const size_t shown = chat->conversationDataRepository.size();
    hub_.PublishAsServer(target, 1, "10086", "ZC:TxtMsg", R"({"content":"还在吗"})");
    ASSERT_TRUE(zc_e2e::waitFor([&] {
      settle();
      return chat->conversationDataRepository.size() == shown + 1;
    }));
    window_->layoutIfNeeded();
    const auto& left = chat->navigationItem().leftBarButtonItems();
    ASSERT_EQ(left.size(), 2u);
    ASSERT_TRUE(left[1]->customView() && !left[1]->customView()->subviews().empty());
    ASSERT_TRUE(tavi::tapView(left[1]->customView()->subviews().front())) << "the back button";
    // While the list slides back in, the badge drawn is already the lowered one: the chat marks
    // itself read as it leaves, before the list counts as it appears.
    settle();
    const auto lowered = ZephYunManager::badgeValueForCount(std::string(target) == "10087" ? 3 : 0);
    EXPECT_TRUE(navigation->isInTransition());
    EXPECT_EQ(shownBadge(), lowered);
    ASSERT_TRUE(zc_e2e::waitFor([&] {
      settle();
      tavi::RunLoop::main().runFor(0.1);
      return navigation->topViewController() == list_ && !list_->conversationListDataSource.empty() &&
             rowsUnread() == (std::string(target) == "10087" ? 3 : 0);
    }));
    settle();
    const int unread = rowsUnread();
    EXPECT_EQ(badge(), ZephYunManager::badgeValueForCount(unread)) << "the rows show " << unread;
    tavi::RunLoop::main().runFor(5);
    EXPECT_EQ(shownBadge(), lowered) << "drawn, and still so";
  }
}

TEST_F(ConversationListScreenTest, OnAShortScreenTheEmptyListTextStaysBelowTheSearchField) {
  struct RestoreScreen {
    ~RestoreScreen() { UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667)); }
  } restore;
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
    window_->setFrame(CGRectMake(0, 0, size.width, size.height));
    list_ = tavi::makeUI<ZUConversationListViewController>();
    tabs_->setViewControllers({tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>()),
                               tavi::makeUI<UINavigationController>(list_)});
    showList();
    ASSERT_TRUE(listed({}));
    window_->layoutIfNeeded();
    auto header = list_->conversationListTableView->tableHeaderView();
    const CGRect field = header->convertRectToView(header->bounds(), nullptr);
    const CGRect empty = list_->emptyConversationView->convertRectToView(list_->emptyConversationView->bounds(), nullptr);
    EXPECT_FALSE(list_->emptyConversationView->isHidden());
    EXPECT_GE(empty.origin.y, CGRectGetMaxY(field)) << "not on the search field";
    EXPECT_LE(CGRectGetMaxX(empty), size.width);
  }
}

TEST_F(ConversationListScreenTest, TheFriendGreetingStoresOnlyItsOwnSenderAndOnlyWhenTheOperatorAgrees) {
  signInThroughTheManager();
  showList();
  storeFriend("10087", "股友", "老股友");  // my remark for the friend
  // A stranger's greeting naming somebody else: the stranger is looked up like any sender, the
  // named user is not stored under the name the greeting gives.
  hub_.PublishAsServer("10089", 1, "10086", "ZU:AgreeReq",
                       R"({"friendId":"10088","friendName":"冒名","friendAvatar":"","message":"hi"})");
  // A friend's own greeting: stored with what it says.
  hub_.PublishAsServer("10087", 1, "10086", "ZU:AgreeReq",
                       R"({"friendId":"10087","friendName":"股友新名","friendAvatar":"","message":"我们已经是好塔维了"})");
  ASSERT_TRUE(listed({"10087", "10089"}));
  EXPECT_EQ(ZUCoreDataIMManager::manager().findUserByID("10088")->name(), "老王") << "not the name the greeting gave";
  EXPECT_EQ(ZUCoreDataIMManager::manager().findUserByID("10089")->name(), "路人");
  // Stored once the operator has confirmed the friendship, under the name the friend gave; my remark stays.
  ASSERT_TRUE(zc_e2e::waitFor([] {
    settle();
    return ZUCoreDataIMManager::manager().findUserByID("10087")->name() == "股友新名";
  }));
  EXPECT_EQ(ZUCoreDataIMManager::manager().findUserByID("10087")->note, "老股友");
  EXPECT_EQ(cell(0)->nameLabel.lock()->text(), "老股友");
  EXPECT_EQ(cell(0)->messageLabel.lock()->text(), "我们已经是好塔维了");
}

TEST_F(ConversationListScreenTest, SwipeDeleteRemovesTheConversationButKeepsItsMessages) {
  signInThroughTheManager();
  showList();
  sendFromMe("10087", 1, "早");
  ASSERT_TRUE(listed({"10087"}));
  auto& table = *list_->conversationListTableView;
  EXPECT_EQ(table.swipeActionTitles(NSIndexPath::indexPathForRow(0, 0)), std::vector<std::string>{"删除"});
  ASSERT_TRUE(table.chooseSwipeAction(NSIndexPath::indexPathForRow(0, 0), "删除"));
  EXPECT_TRUE(list_->conversationListDataSource.empty());
  EXPECT_FALSE(client().getConversation(1, "10087"));
  EXPECT_EQ(client().getMessageCount(1, "10087"), 1);
  ASSERT_TRUE(listed({}));
  EXPECT_FALSE(list_->emptyConversationView->isHidden());
}

TEST_F(ConversationListScreenTest, ATapOpensTheConversationTitledByTheRemark) {
  signInThroughTheManager();
  showList();
  storeFriend("10087", "股友", "老股友");
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  ASSERT_TRUE(listed({"10087"}));
  EXPECT_TRUE(list_->conversationListTableView->selectRowByUser(NSIndexPath::indexPathForRow(0, 0)));
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(list_->navigationController()->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->targetId, "10087");
  EXPECT_EQ(chat->title(), "老股友");
  EXPECT_EQ(chat->unReadMessage, 1);
  EXPECT_TRUE(chat->hidesBottomBarWhenPushed());

  // Read there: back on the list, the row and the badge have nothing unread.
  window_->layoutIfNeeded();
  tavi::RunLoop::main().runPending();
  list_->navigationController()->popViewControllerAnimated(false);
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    settle();
    return !list_->conversationListDataSource.empty() && list_->conversationListDataSource[0]->unreadMessageCount == 0 &&
           !tabs_->viewControllers()[1]->tabBarItem()->badgeValue();
  }));
}

TEST_F(ConversationListScreenTest, AppearingWithoutAChatConnectionSaysSo) {
  showList();
  auto hud = tavi::ProgressOverlay::HUDForView(window_);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsText(), "聊天服务器登录失败，请重新登录");
}

// Shown in the second a sign-out leaves before the sign-in screen: the chat closed with the sign-in,
// and the person is being told why; the list says nothing over that, and leaves "login_again" set by
// the sign-out to the next user's list.
TEST_F(ConversationListScreenTest, AppearingAfterItsSignInEndedSaysNothing) {
  ZUProfileManager::manager().setAccessToken(std::nullopt);
  showList();
  EXPECT_EQ(tavi::ProgressOverlay::HUDForView(window_), nullptr);
  EXPECT_TRUE(tavi::UserDefaults::standard().boolForKey(ZUConversationListViewController::kLoginAgainKey));
}

}  // namespace
