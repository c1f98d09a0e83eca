// The chat tab beyond its conversation rows, against the local servers: the switch to the friends
// table, the friend search, the remark editor, the function panel's screens, the QR scan's
// friendship check, and the groups (synchronised with the operator, created from picked friends).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/zu_alter_text_view_controller.h"
#include "app/zu_base_web_view_controller.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "chat/app/zu_friends_data_source.h"
#include "app/uiview_badge.h"
#include "app/zu_view_controller_factory.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/screens/chat_screens.h"
#include "chat/screens/chat_stand_ins_testing.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/screens/zu_build_new_group_view_controller.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_main_view_controller.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/address_book.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"
#include "match/match_routes.h"

namespace {

using chat_screens_testing::ChatScreensTest;
using Json = nlohmann::ordered_json;

class ChatTabTest : public ChatScreensTest {
 protected:
  // Pictures are decoded for the renders a person looks at.
  static void SetUpTestSuite() { CGGraphicsInstallBackend(); }
  void SetUp() override {
    ChatScreensTest::SetUp();
    registerChatScreens();
    registerPlaceholderScreens();
    // Signed in just now: the tab's first showing fetches the operator's friends, as after a sign-in.
    tavi::UserDefaults::standard().setBool(true, ZUConversationListViewController::kLoginAgainKey);
    list_ = tavi::makeUI<ZUConversationListViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(list_);
    tabs_ = tavi::makeUI<UITabBarController>();
    tabs_->setViewControllers({tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>()), navigation_});
    ZUViewControllerFactory::factory().setMainViewController(tabs_);
    delegate_ = std::make_shared<tavi::testing_support::TestAppDelegate>();
    window_ = delegate_->window_ = tavi::makeUI<UIWindow>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    window_->setRootViewController(tabs_);
    window_->makeKeyAndVisible();
    signInThroughTheManager();
  }
  void TearDown() override {
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    window_->setRootViewController(nullptr);
    tavi::UserDefaults::standard().setBool(false, ZUConversationListViewController::kLoginAgainKey);
    ChatScreensTest::TearDown();
  }
  // Shows the tab and waits for the operator's friends (10087 and 10088) to be stored.
  void showList() {
    tabs_->setSelectedIndex(1);
    window_->layoutIfNeeded();
    ASSERT_TRUE(until([] { return ZUCoreDataIMManager::manager().findUserByID("10088") != nullptr; }));
  }
  // "我的好友" tapped on the segmented control in the bar; the friends table it brings.
  std::shared_ptr<UITableView> tapMyFriends() {
    window_->layoutIfNeeded();
    auto control = list_->segmentedControl();
    const CGRect box = control->convertRectToView(control->bounds(), nullptr);
    tavi::tapPoint(window_, CGPointMake(box.origin.x + box.size.width * 3 / 4, CGRectGetMidY(box)));
    return list_->friendsTableView();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      ZCConversationListViewController::refreshQueue().drain();
      tavi::RunLoop::main().runPending();
    }
  }
  // Runs the main loop until `done` (the operator answers on its own thread).
  static bool until(const std::function<bool()>& done) {
    return zc_e2e::waitFor([&] {
      settle();
      return done();
    });
  }
  std::shared_ptr<UIViewController> top() { return navigation_->topViewController(); }
  // The back arrow of the screen on top of `stack`, tapped in the bar through the window.
  bool tapBack(const std::shared_ptr<UINavigationController>& stack) {
    window_->layoutIfNeeded();
    const auto& left = stack->topViewController()->navigationItem().leftBarButtonItems();
    if (left.size() < 2 || !left[1]->customView() || left[1]->customView()->subviews().empty()) return false;
    const bool hit = tavi::tapView(left[1]->customView()->subviews().front());
    tavi::RunLoop::main().runFor(0.5);
    return hit;
  }
  // What a friends table shows, section by section: the header, then the name on each row.
  static std::vector<std::vector<std::string>> shownFriends(const std::shared_ptr<UITableView>& table) {
    std::vector<std::vector<std::string>> shown;
    table->layoutIfNeeded();
    for (long section = 0; section < table->numberOfSections(); ++section) {
      std::vector<std::string> texts{table->dataSource()->titleForHeaderInSection(*table, section).value_or("")};
      for (long row = 0; row < table->numberOfRowsInSection(section); ++row) {
        const auto path = NSIndexPath::indexPathForRow(row, section);
        table->scrollToRowAtIndexPath(path, UITableViewScrollPosition::Top, false);
        table->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<ZUFriendsTableViewCell>(table->cellForRowAtIndexPath(path));
        texts.push_back(cell ? cell->nameLabel->text() : "?");
      }
      shown.push_back(std::move(texts));
    }
    return shown;
  }
  // A friend command from `sender`, as the chat server delivers it.
  void command(const std::string& sender, const std::string& name, const std::optional<std::string>& data) {
    Json content{{"name", name}, {"user", {{"id", sender}}}};
    if (data) content["data"] = *data;
    hub_.PublishAsServer(sender, 1, "10086", "ZC:CmdMsg", content.dump());
  }
  std::string hudText() {
    auto hud = tavi::ProgressOverlay::HUDForView(window_);
    return hud ? hud->detailsText() : "";
  }

  std::shared_ptr<ZUConversationListViewController> list_;
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<UITabBarController> tabs_;
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate_;
};

TEST_F(ChatTabTest, TheSwitchPutsTheFriendsTableInFrontAndUnreadMessagesBringTheConversationsBack) {
  storeFriend("10087", "股友");
  showList();
  auto sent = std::make_shared<ZCTextMessage>();
  sent->content = "早";
  client().sendMessage(1, "10087", sent, std::nullopt, std::nullopt, nullptr, nullptr);
  ASSERT_TRUE(until([&] {
    list_->refreshConversationTableViewIfNeeded();
    return list_->conversationListDataSource.size() == 1;
  })) << "a conversation row that must not show through the friends";
  EXPECT_EQ(list_->navigationItem().titleView(), list_->segmentedControl());
  EXPECT_EQ(list_->segmentedControl()->titleForSegmentAtIndex(0), "消息");
  EXPECT_EQ(list_->segmentedControl()->titleForSegmentAtIndex(1), "我的好友");
  auto friends = list_->friendsTableView();
  EXPECT_TRUE(friends->isHidden());

  list_->segmentedControl()->setSelectedSegmentIndex(1);
  list_->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  EXPECT_EQ(list_->socialHomeMode, 1u);
  EXPECT_FALSE(friends->isHidden());
  EXPECT_EQ(list_->view()->subviews().back(), friends);
  EXPECT_TRUE(friends->scrollsToTop());
  EXPECT_FALSE(list_->conversationListTableView->scrollsToTop());
  // Only the page in front draws: the conversations and their search field stay out of sight.
  EXPECT_TRUE(list_->conversationListTableView->isHidden());
  ASSERT_TRUE(friends->backgroundColor());
  EXPECT_EQ(*friends->backgroundColor(), UIColor::whiteColor());
  // The operator's friend list is stored before the table hears of it on the main queue.
  ASSERT_TRUE(until([&] {
    friends->layoutIfNeeded();
    long rows = 0;
    for (long section = 1; section < friends->numberOfSections(); ++section) rows += friends->numberOfRowsInSection(section);
    return rows == 2;
  })) << "the operator's two friends";
  EXPECT_EQ(friends->numberOfRowsInSection(0), 2);
  ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("chat_tab_friends.png"), 2));

  // Away and back while a message is unread: the conversations are in front again.
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  ASSERT_TRUE(until([&] { return ZCIMClient::sharedZCIMClient().getUnreadCount(std::vector<uint64_t>{1, 3}) == 1; }));
  tabs_->setSelectedIndex(0);
  tabs_->setSelectedIndex(1);
  EXPECT_EQ(list_->socialHomeMode, 0u);
  EXPECT_EQ(list_->segmentedControl()->selectedSegmentIndex(), 0);
  EXPECT_TRUE(friends->isHidden());
  EXPECT_FALSE(list_->conversationListTableView->isHidden());
  EXPECT_TRUE(list_->conversationListTableView->scrollsToTop());
}

TEST_F(ChatTabTest, MyFriendsShowsTheSharedFriendsTableWithLetterSectionsTheOfficialFriendAndTheRemarkSwipe) {
  api_.chatWorld().addUser({10090, "Amy", ""});
  api_.chatWorld().setFriends(10086, 10090, true);
  tavi::UserDefaults::standard().setBool(true, "10086_NewMatch");
  struct ClearFlag {
    ~ClearFlag() { tavi::UserDefaults::standard().removeObjectForKey("10086_NewMatch"); }
  } clearFlag;
  struct RestoreScreen {
    ~RestoreScreen() { UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667)); }
  } restore;
  showList();
  tavi::RunLoop::main().runFor(0.5);  // every friend list asked for is answered and stored
  // The official account (the bundle's official mobile) as the store keeps it; the tab reads the
  // store again when it comes back on screen.
  auto official = std::make_shared<ZUUserModel>(std::string("10099"), std::string("塔维官方"), std::string(""));
  official->mobile_no = ZUFriendsDataSource::officialMobile();
  ZUCoreDataIMManager::manager().insertUesr(official);
  tabs_->setSelectedIndex(0);
  tabs_->setSelectedIndex(1);

  auto friends = tapMyFriends();
  ASSERT_FALSE(friends->isHidden());
  auto source = std::dynamic_pointer_cast<ZUFriendsDataSource>(friends->dataSource());
  ASSERT_TRUE(source);
  ASSERT_TRUE(until([&] {
    friends->layoutIfNeeded();
    return source->hasOfficalFriend() && friends->numberOfSections() == 5;
  })) << "the fixed rows, 官方好友, then A, G and L: " << friends->numberOfSections() << " sections, official "
        << ZUFriendsDataSource::officialMobile() << ", stored " << ZUCoreDataIMManager::manager().findAllUsers().size();
  std::vector<std::string> headers;
  for (long section = 0; section < friends->numberOfSections(); ++section) {
    headers.push_back(source->titleForHeaderInSection(*friends, section).value_or("?"));
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"", "官方好友", "A", "G", "L"}));
  EXPECT_EQ(friends->sectionIndexTitles(), (std::vector<std::string>{"A", "G", "L"}));

  // The fixed rows are friend rows too; the new-match mark is the red badge on 新的Match's avatar.
  auto cellAt = [&](long section, long row) {
    friends->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(row, section), UITableViewScrollPosition::Top, false);
    friends->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUFriendsTableViewCell>(friends->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section)));
  };
  auto match = cellAt(0, 0);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->nameLabel->text(), "新的Match");
  EXPECT_TRUE(match->portraintImageView->viewWithTag(UIViewBadge::kBadgeTag)) << "the badge on the avatar";
  ASSERT_TRUE(cellAt(0, 1));
  EXPECT_FALSE(cellAt(0, 1)->portraintImageView->viewWithTag(UIViewBadge::kBadgeTag));
  ASSERT_TRUE(cellAt(1, 0));
  EXPECT_EQ(cellAt(1, 0)->nameLabel->text(), "塔维官方");

  // A friend's row offers "备注", which opens the remark editor on that friend; the fixed rows and
  // the official friend offer nothing.
  EXPECT_TRUE(friends->swipeActionTitles(NSIndexPath::indexPathForRow(0, 0)).empty());
  EXPECT_TRUE(friends->swipeActionTitles(NSIndexPath::indexPathForRow(0, 1)).empty());
  EXPECT_EQ(friends->swipeActionTitles(NSIndexPath::indexPathForRow(0, 3)), std::vector<std::string>{"备注"});
  ASSERT_TRUE(friends->chooseSwipeAction(NSIndexPath::indexPathForRow(0, 3), "备注"));
  tavi::RunLoop::main().runFor(0.5);
  auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->title(), "备注");
  EXPECT_EQ(editor->oldNickname, "股友");
  navigation_->popViewControllerAnimated(false);
  tavi::RunLoop::main().runFor(0.5);

  // The tab as a person meets it on each phone, made at that size.
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
    window_->setFrame(CGRectMake(0, 0, size.width, size.height));
    list_ = tavi::makeUI<ZUConversationListViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(list_);
    tabs_->setViewControllers({tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>()), navigation_});
    tabs_->setSelectedIndex(1);
    window_->layoutIfNeeded();
    list_->segmentedControl()->setSelectedSegmentIndex(1);
    list_->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
    auto shown = list_->friendsTableView();
    // The new tab asks the operator for nothing: the stored friends, the official account among
    // them, show at once.
    ASSERT_TRUE(until([&] {
      window_->layoutIfNeeded();
      return shown->numberOfSections() == 5;
    }));
    tavi::RunLoop::main().runFor(0.5);  // the avatars' pictures
    window_->layoutIfNeeded();
    EXPECT_EQ(shown->frame().size.width, size.width);
    const auto bar = list_->friendSearchController()->searchBar();
    EXPECT_LE(CGRectGetMaxX(bar->convertRectToView(bar->bounds(), nullptr)), size.width);
    ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("chat_tab_my_friends_" + std::to_string(static_cast<int>(size.width)) + ".png"), 2));
  }
}

// As a person goes: the chat tab seen once, then a chat opened away from it (a friend's page sends a
// message), all the conversations opened from that chat and left again by the bar's back arrow,
// then 好友 and 我的好友. The
// table answers every tap with its own screen's navigation, and every friend added or deleted
// later is drawn in its own section, in this table and in the one of all the conversations, kept
// open meanwhile on the first tab.
TEST_F(ChatTabTest, AfterAllConversationsWereOpenedMyFriendsAnswersItsTapsAndDrawsEveryFriendChange) {
  auto first = std::dynamic_pointer_cast<UINavigationController>(tabs_->viewControllers()[0]);
  auto openAllConversations = [&] {
    auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(first->topViewController());
    EXPECT_TRUE(chat && chat->conversationsButton);
    window_->layoutIfNeeded();
    EXPECT_TRUE(chat && tavi::tapView(chat->conversationsButton)) << "消息 in the chat's bar";
    tavi::RunLoop::main().runFor(0.5);
    return std::dynamic_pointer_cast<ZUConversationMainViewController>(first->topViewController());
  };
  window_->layoutIfNeeded();
  ASSERT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[1])) << "好友";
  ASSERT_TRUE(until([] { return ZUCoreDataIMManager::manager().findUserByID("10088") != nullptr; }));
  ASSERT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[0]));
  ZephYunManager::shareZYManager().joinChatControllerWithTarget("10087", 1, nullptr, first->topViewController());
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_TRUE(openAllConversations());
  ASSERT_TRUE(tapBack(first));
  ASSERT_TRUE(std::dynamic_pointer_cast<ZUConversationViewController>(first->topViewController()));
  ASSERT_TRUE(tapBack(first)) << "back to the first tab's own screen, where the tab bar shows";

  window_->layoutIfNeeded();
  ASSERT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[1])) << "好友";
  auto friends = tapMyFriends();
  using Shown = std::vector<std::vector<std::string>>;
  ASSERT_TRUE(until([&] { return shownFriends(friends) == Shown{{"", "新的Match", "群聊"}, {"G", "股友"}, {"L", "老王"}}; }));

  // Each row opens its screen, and the back arrow returns to the table.
  struct Tap {
    long section, row;
    std::string opens;
  };
  const Tap taps[] = {{0, 0, kZUReceivedNewMatchClass}, {0, 1, "ZUGroupListViewController"}, {2, 0, kZUMyTradeDynamicClass}};
  for (const auto& tap : taps) {
    SCOPED_TRACE(tap.opens);
    const auto path = NSIndexPath::indexPathForRow(tap.row, tap.section);
    friends->scrollToRowAtIndexPath(path, UITableViewScrollPosition::Top, false);
    window_->layoutIfNeeded();
    ASSERT_TRUE(tavi::tapView(friends->cellForRowAtIndexPath(path)));
    tavi::RunLoop::main().runFor(0.5);
    ASSERT_EQ(top()->className(), tap.opens);
    if (auto page = std::dynamic_pointer_cast<chat_screens_testing::UserPageStandIn>(top())) {
      EXPECT_EQ(page->userId, 10088);
    }
    navigation_->popViewControllerAnimated(false);
    tavi::RunLoop::main().runFor(0.5);
  }
  ASSERT_TRUE(friends->chooseSwipeAction(NSIndexPath::indexPathForRow(0, 1), "备注"));
  tavi::RunLoop::main().runFor(0.5);
  auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
  ASSERT_TRUE(editor) << "the remark editor";
  EXPECT_EQ(editor->oldNickname, "股友");
  ASSERT_TRUE(tapBack(navigation_));
  ASSERT_EQ(top(), list_);

  // All the conversations open again on the first tab and stay open there, while the chat tab comes
  // to the front (as a tapped notification brings it: the tab bar is hidden under that screen).
  ASSERT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[0]));
  ZephYunManager::shareZYManager().joinChatControllerWithTarget("10087", 1, nullptr, first->topViewController());
  tavi::RunLoop::main().runFor(0.5);
  auto all = openAllConversations();
  ASSERT_TRUE(all);
  tabs_->setSelectedIndex(1);
  tavi::RunLoop::main().runFor(0.5);
  auto kept = all->conversationListVC->friendsTableView();

  // A friend added (the operator befriends Amy, whose client sends her record) and one deleted.
  api_.chatWorld().addUser({10090, "Amy", ""});
  api_.chatWorld().setFriends(10086, 10090, true);
  command("10090", "add_friend", Json{{"user_id", "10090"}, {"nick_name", "Amy"}}.dump());
  const Shown added{{"", "新的Match", "群聊"}, {"A", "Amy"}, {"G", "股友"}, {"L", "老王"}};
  ASSERT_TRUE(until([&] { return shownFriends(friends) == added; })) << "the chat tab's table";
  EXPECT_EQ(shownFriends(kept), added) << "the table of all the conversations";
  api_.chatWorld().setFriends(10086, 10087, false);
  command("10087", "delete_friend", std::nullopt);
  const Shown deleted{{"", "新的Match", "群聊"}, {"A", "Amy"}, {"L", "老王"}};
  ASSERT_TRUE(until([&] { return shownFriends(friends) == deleted; })) << "the chat tab's table";
  EXPECT_EQ(shownFriends(kept), deleted) << "the table of all the conversations";

  // Still this tab's own: Amy's row opens her page here.
  window_->layoutIfNeeded();
  ASSERT_TRUE(tavi::tapView(friends->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1))));
  tavi::RunLoop::main().runFor(0.5);
  auto page = std::dynamic_pointer_cast<chat_screens_testing::UserPageStandIn>(top());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->userId, 10090);
  EXPECT_EQ(first->topViewController(), all);
}

// The tab's first showing after a sign-in asks the operator for the friends once, whether the
// shared friends source is made by it or was made before.
TEST_F(ChatTabTest, TheFirstShowingAfterASignInAsksForTheFriendsOnce) {
  window_->layoutIfNeeded();
  ASSERT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[1])) << "好友";
  ASSERT_TRUE(until([] { return ZUCoreDataIMManager::manager().findUserByID("10088") != nullptr; }));
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(api_.requestsFor("user", "func_friend_query").size(), 1u);
  // Coming back later asks nothing more; the next sign-in asks again.
  ASSERT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[0]));
  ASSERT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[1]));
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(api_.requestsFor("user", "func_friend_query").size(), 1u);
  tavi::UserDefaults::standard().setBool(true, ZUConversationListViewController::kLoginAgainKey);
  ASSERT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[0]));
  ASSERT_TRUE(tavi::tapView(tabs_->tabBar()->itemViews()[1]));
  ASSERT_TRUE(until([&] { return api_.requestsFor("user", "func_friend_query").size() == 2; }));
}

// Enough friends under B and Z that the list scrolls; a tap on the letter G of the side index,
// through the window, brings G's section to the top of the list.
TEST_F(ChatTabTest, MyFriendsIndexLetterTappedThroughTheWindowBringsItsSectionToTheTop) {
  for (int64_t i = 0; i < 8; ++i) {
    for (const auto& [base, name] : {std::pair<int64_t, const char*>{10100, "Bob"}, {10200, "Zed"}}) {
      api_.chatWorld().addUser({base + i, name + std::to_string(i), ""});
      api_.chatWorld().setFriends(10086, base + i, true);
    }
  }
  showList();
  auto friends = tapMyFriends();
  ASSERT_FALSE(friends->isHidden());
  ASSERT_TRUE(until([&] {
    friends->layoutIfNeeded();
    return friends->sectionIndexTitles().size() == 4;
  })) << friends->sectionIndexTitles().size() << " index titles";
  ASSERT_EQ(friends->sectionIndexTitles(), (std::vector<std::string>{"B", "G", "L", "Z"}));
  const long gSection = friends->dataSource()->sectionForSectionIndexTitle(*friends, "G", 1);
  auto header = [&] { return friends->dataSource()->titleForHeaderInSection(*friends, gSection).value_or(""); };
  ASSERT_EQ(header(), "G");
  ASSERT_EQ(friends->contentOffset().y, friends->minimumContentOffset().y);
  EXPECT_EQ(friends->sectionIndexColor(), UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
  EXPECT_EQ(friends->sectionIndexBackgroundColor(), UIColor::clearColor());

  ASSERT_TRUE(tavi::tapSectionIndexTitle(*friends, "G"));
  window_->layoutIfNeeded();
  // The first row under the top of the list (below its pinned header) is one of G's.
  const CGFloat top = friends->contentOffset().y + friends->contentInset().top;
  const auto first = friends->indexPathForRowAtPoint(CGPointMake(10, top + friends->rectForHeaderInSection(gSection).size.height + 1));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->section, gSection);
  EXPECT_EQ(first->row, 0);
  EXPECT_EQ(top, friends->rectForSection(gSection).origin.y);
}

TEST_F(ChatTabTest, TheFriendSearchMatchesNicknamesInEitherCaseAndOpensTheChosenFriendsPage) {
  // The operator's friends: the friends table stores its list in place of the stored one.
  for (const auto& [id, name] : std::vector<std::pair<int64_t, std::string>>{{20001, "Alice"}, {20002, "bob"}, {20003, "CAT"}}) {
    api_.chatWorld().addUser({id, name, ""});
    api_.chatWorld().setFriends(10086, id, true);
  }
  showList();
  ASSERT_TRUE(until([] { return ZUCoreDataIMManager::manager().findUserByID("20003") != nullptr; }));
  list_->actionSegmentedControlChanged(1);
  auto search = list_->friendSearchController();
  search->searchBar()->setText("a");  // typed before the results show
  search->setActive(true);
  list_->updateSearchResultsForSearchController(*search);
  settle();
  std::vector<std::string> found;
  for (const auto& user : list_->searchResltController()->results) found.push_back(user->name());
  EXPECT_EQ(found, (std::vector<std::string>{"Alice", "CAT"}));
  // The results cover the unfiltered list from the search field down, not just their own rows.
  auto results = list_->searchResltController();
  window_->layoutIfNeeded();
  EXPECT_EQ(results->tableView->frame(), results->view()->bounds());
  const CGRect bar = search->searchBar()->convertRectToView(search->searchBar()->bounds(), nullptr);
  const CGRect shown = results->view()->convertRectToView(results->view()->bounds(), nullptr);
  EXPECT_EQ(shown.origin.y, CGRectGetMaxY(bar));
  EXPECT_EQ(CGRectGetMaxY(shown), CGRectGetMaxY(list_->view()->convertRectToView(list_->view()->bounds(), nullptr)));
  EXPECT_FALSE(results->view()->isHidden());
  ASSERT_TRUE(results->view()->backgroundColor());
  EXPECT_EQ(results->view()->backgroundColor()->alpha(), 1);
  ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("chat_tab_friend_search.png"), 2));

  // Cancelled: nothing opens; the next search that ends on a friend opens the friend's page.
  list_->searchBarCancelButtonClicked(*search->searchBar());
  search->setActive(false);
  EXPECT_EQ(top(), list_);
  search->setActive(true);
  search->searchBar()->setText("bo");
  list_->updateSearchResultsForSearchController(*search);
  settle();
  ASSERT_EQ(list_->searchResltController()->results.size(), 1u);
  list_->selectedResultInfo(list_->searchResltController()->results[0]);
  auto page = std::dynamic_pointer_cast<chat_screens_testing::UserPageStandIn>(top());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->userId, 20002);
  EXPECT_EQ(page->from, 1);
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
}

TEST_F(ChatTabTest, ASavedRemarkIsStoredOnlyWhenTheOperatorAcceptsIt) {
  storeFriend("10087", "股友");
  showList();
  for (bool accepted : {false, true}) {
    SCOPED_TRACE(accepted);
    if (!accepted) {
      api_.script("user", "func_user_privacy_setting", tavi::ApiScript::failure(-1, "设置失败"));
    } else {
      api_.clearScripts();
    }
    list_->didSelectNoteWithModel(ZUCoreDataIMManager::manager().findUserByID("10087"));
    settle();
    auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), "备注");
    EXPECT_EQ(editor->oldNickname, accepted ? "股友" : "股友");
    list_->controllerFreshText(*editor, "老股友");
    ASSERT_TRUE(until([&] { return api_.requestsFor("user", "func_user_privacy_setting").size() == (accepted ? 2u : 1u); }));
    const Json body = api_.lastBody("user", "func_user_privacy_setting");
    EXPECT_EQ(body.value("to_user_id", ""), "10087");
    EXPECT_EQ(body.value("setting_key", ""), "friendsetting.friend_remark");
    EXPECT_EQ(body.value("setting_value", ""), "老股友");
    if (!accepted) {
      tavi::RunLoop::main().runFor(0.5);
      EXPECT_EQ(top(), editor) << "the editor stays open";
      EXPECT_EQ(ZUCoreDataIMManager::manager().findUserByID("10087")->note, "股友");
      navigation_->popViewControllerAnimated(false);
      continue;
    }
    ASSERT_TRUE(until([&] { return top() == list_; }));
    EXPECT_EQ(hudText(), "设置成功");
    EXPECT_EQ(ZUCoreDataIMManager::manager().findUserByID("10087")->note, "老股友");
  }
}

// A remark is the operator's: the friends it sends at the next start carry it, so 我的好友 shows the
// remark again, not the name.
TEST_F(ChatTabTest, ASavedRemarkComesBackWithTheFriendsOfTheNextStart) {
  showList();
  list_->didSelectNoteWithModel(ZUCoreDataIMManager::manager().findUserByID("10087"));
  settle();
  auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
  ASSERT_TRUE(editor);
  list_->controllerFreshText(*editor, "老股友");
  ASSERT_TRUE(until([&] { return top() == list_; }));
  EXPECT_EQ(hudText(), "设置成功");

  // The next start, on a store that has only the name: the friends are asked for again and stored as
  // the operator sends them.
  auto stored = ZUCoreDataIMManager::manager().findUserByID("10087");
  stored->note = "股友";
  ZUCoreDataIMManager::manager().insertUesr(stored);
  list_->friendsDataSource()->reloadFriendAllData();
  ASSERT_TRUE(until([] { return ZUCoreDataIMManager::manager().findUserByID("10087")->note == "老股友"; }));
  auto friends = tapMyFriends();
  ASSERT_TRUE(until([&] {
    friends->layoutIfNeeded();
    return tavi::findViewWithText(friends, "老股友") != nullptr;
  }));
  EXPECT_EQ(tavi::findViewWithText(friends, "股友"), nullptr) << "the name gives way to the remark";
}

TEST_F(ChatTabTest, TheRightButtonTogglesThePanelWhoseItemsOpenTheirScreens) {
  showList();
  auto imageOf = [&] {
    // After the fixed space: the panel's button (the pop-up menu's follows it).
    const auto& items = list_->navigationItem().rightBarButtonItems();
    auto container = items.size() < 2 ? nullptr : items[1]->customView();
    if (!container || container->subviews().empty()) return std::shared_ptr<UIImage>();
    auto button = std::dynamic_pointer_cast<UIButton>(container->subviews().front());
    return button ? button->imageForState(UIControlStateNormal) : nullptr;
  };
  EXPECT_EQ(imageOf(), UIImage::imageNamed("popMenuBtn"));
  list_->showPopFunctionView();
  ASSERT_TRUE(list_->functionView);
  EXPECT_TRUE(list_->isOpenPopView);
  EXPECT_EQ(imageOf(), UIImage::imageNamed("popMenuDelBtn"));
  ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("chat_tab_panel.png"), 2));
  list_->showPopFunctionView();
  EXPECT_FALSE(list_->functionView);
  EXPECT_FALSE(list_->isOpenPopView);
  EXPECT_EQ(imageOf(), UIImage::imageNamed("popMenuBtn"));

  struct Case {
    long index;
    std::string pushed;  // class of the screen pushed, or "" when one is presented
    std::string presentedRoot;
  };
  const Case cases[] = {
      {0, "", "ZUBuildNewGroupViewController"},      {1, "", "QRCodeViewController"},
      {2, "ZUMatchWordViewController", ""},          {3, "ZUMatchSameStockViewController", ""},
      {4, "ZULocationViewController", ""},           {5, "ZUContactViewController", ""},
  };
  tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::Authorized, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    list_->showPopFunctionView();
    list_->itemDidSelected(c.index);
    EXPECT_FALSE(list_->functionView);
    EXPECT_FALSE(list_->isOpenPopView);
    EXPECT_EQ(imageOf(), UIImage::imageNamed("popMenuBtn"));
    if (!c.pushed.empty()) {
      EXPECT_EQ(top()->className(), c.pushed);
      EXPECT_TRUE(top()->hidesBottomBarWhenPushed());
      navigation_->popViewControllerAnimated(false);
    } else {
      std::shared_ptr<UIViewController> shown;
      for (auto owner : std::vector<std::shared_ptr<UIViewController>>{list_, navigation_, tabs_}) {
        if (!shown) shown = owner->presentedViewController();
      }
      auto presented = std::dynamic_pointer_cast<UINavigationController>(shown);
      ASSERT_TRUE(presented);
      EXPECT_EQ(presented->viewControllers().front()->className(), c.presentedRoot);
      presented->dismissViewControllerAnimated(false);
    }
    tavi::RunLoop::main().runFor(0.4);
  }
  tavi::AddressBookSettings::resetForTesting();
}

TEST_F(ChatTabTest, ThePersonWithAPlusOpensThePopMenuUnderItWhoseAddFriendRowOpensTheAddFriendScreen) {
  struct RestoreScreen {
    ~RestoreScreen() { UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667)); }
  } restore;
  for (const CGFloat width : {375.0, 320.0}) {
    SCOPED_TRACE(width);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, width, 568));
    window_->setFrame(CGRectMake(0, 0, width, 568));
    showList();
    window_->layoutIfNeeded();
    const auto& items = list_->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 3u) << "the fixed space, the panel's button and the menu's";
    auto button = std::dynamic_pointer_cast<UIButton>(items.back()->customView());
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->imageForState(UIControlStateNormal));
    EXPECT_FALSE(button->imageForState(UIControlStateNormal)->isPlaceholder());
    const CGRect source = button->convertRectToView(button->bounds(), nullptr);
    EXPECT_GE(source.origin.x, 0);
    EXPECT_LE(CGRectGetMaxX(source), width);

    ASSERT_TRUE(tavi::tapView(button)) << "the button is in the bar, not under anything";
    settle();
    auto menu = list_->popmenu;
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->view()->window());
    window_->layoutIfNeeded();
    const CGRect box = menu->contentView->convertRectToView(menu->contentView->bounds(), nullptr);
    EXPECT_GE(box.origin.y, CGRectGetMaxY(source)) << "below the button";
    EXPECT_GE(box.origin.x, 10);
    EXPECT_LE(CGRectGetMaxX(box), width - 10);
    const CGFloat middle = CGRectGetMidX(source);
    EXPECT_TRUE(box.origin.x <= middle && middle <= CGRectGetMaxX(box)) << "under the button it points at";
    ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath(width == 320 ? "chat_tab_pop_menu_320.png" : "chat_tab_pop_menu.png"), 2));

    // A tap beside the menu closes it; the next one's "添加好友" opens the add-friend screen.
    tavi::tapPoint(window_, CGPointMake(width / 2, 400));
    tavi::RunLoop::main().runFor(0.5);
    EXPECT_FALSE(menu->view()->window());
    ASSERT_TRUE(tavi::tapView(button));
    settle();
    ASSERT_TRUE(list_->popmenu);
    window_->layoutIfNeeded();
    EXPECT_TRUE(tavi::tapView(list_->popmenu->contentView->viewWithTag(1001)));
    tavi::RunLoop::main().runFor(0.5);
    EXPECT_EQ(top()->className(), "ZUAddNewFriendViewController");
    EXPECT_TRUE(top()->hidesBottomBarWhenPushed());
    EXPECT_FALSE(list_->popmenu->view()->window());
    navigation_->popViewControllerAnimated(false);
    tavi::RunLoop::main().runFor(0.4);
  }
}

TEST_F(ChatTabTest, ThePhoneContactsItemOpensTheContactsOnceAccessIsGrantedAndExplainsARefusal) {
  showList();
  struct Case {
    tavi::ABAuthorizationStatus status;
    bool answer;  // what the person answers to the prompt of an undecided status
    std::string hud;
    tavi::ABAuthorizationStatus after;
    bool opens;
  };
  const Case cases[] = {
      {tavi::ABAuthorizationStatus::Denied, true, "请打开通讯录权限，设置-塔维炒股-通讯录", tavi::ABAuthorizationStatus::Denied,
       false},
      {tavi::ABAuthorizationStatus::Restricted, true, "", tavi::ABAuthorizationStatus::Restricted, false},
      // The first tap asks; allowed, it goes on to the contacts without a second tap.
      {tavi::ABAuthorizationStatus::NotDetermined, true, "", tavi::ABAuthorizationStatus::Authorized, true},
      {tavi::ABAuthorizationStatus::NotDetermined, false, "", tavi::ABAuthorizationStatus::Denied, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status) * 10 + c.answer);
    tavi::AddressBookSettings::set(c.status, {});
    tavi::AddressBookSettings::setAnswerToRequest(c.answer);
    window_->layoutIfNeeded();
    const auto& items = list_->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 3u);
    ASSERT_TRUE(tavi::tapView(items[1]->customView())) << "the panel's button";
    settle();
    ASSERT_TRUE(list_->functionView);
    tavi::RunLoop::main().runFor(1.5);  // the items have dropped in
    auto item = list_->functionView->contentView->viewWithTag(1005);
    ASSERT_TRUE(item);
    ASSERT_TRUE(tavi::findViewWithText(item->superview(), "手机联系人"));
    ASSERT_TRUE(tavi::tapView(item));
    tavi::RunLoop::main().runFor(0.5);
    EXPECT_FALSE(list_->functionView) << "the panel closes";
    EXPECT_EQ(tavi::AddressBook::authorizationStatus(), c.after);
    EXPECT_EQ(hudText(), c.hud);
    if (c.opens) {
      EXPECT_EQ(top()->className(), "ZUContactViewController");
      navigation_->popViewControllerAnimated(false);
    } else {
      EXPECT_EQ(top(), list_) << "no contacts screen without access";
    }
    tavi::RunLoop::main().runFor(2);
  }
  tavi::AddressBookSettings::resetForTesting();
}

TEST_F(ChatTabTest, AScannedCodeOpensThePageTheFriendshipAnswerCallsFor) {
  api_.chatWorld().addUser({10090, "新朋友", ""});
  api_.chatWorld().setFriends(10086, 10090, true);  // a friend the store does not keep yet
  showList();
  struct Case {
    std::string scanned;
    std::string opened;
    long long userId;
    long long flag;  // from, or the stranger page's match flag
  };
  const Case cases[] = {
      {"10090", "ZUMyTradeDynamicViewController", 10090, 1},
      {"10089", "ZUStrangerDynamicViewController", 10089, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scanned);
    list_->handleScannedText(c.scanned);
    ASSERT_TRUE(until([&] { return top() != list_; }));
    EXPECT_EQ(top()->className(), c.opened);
    if (auto page = std::dynamic_pointer_cast<chat_screens_testing::UserPageStandIn>(top())) {
      EXPECT_EQ(page->userId, c.userId);
      EXPECT_EQ(page->from, c.flag);
    } else if (auto stranger = std::dynamic_pointer_cast<chat_screens_testing::StrangerPageStandIn>(top())) {
      EXPECT_EQ(stranger->userId, c.userId);
      EXPECT_EQ(stranger->matchFlag, c.flag);
    }
    navigation_->popViewControllerAnimated(false);
  }
  // A waiting request of the user sets the stranger page's match flag; a failed check opens nothing.
  api_.setFixture("user", "func_is_friend_ship", {{"error_no", 0}, {"error_info", "成功"}, {"is_friend", "2"}});
  list_->handleScannedText("55555");
  ASSERT_TRUE(until([&] { return top() != list_; }));
  auto stranger = std::dynamic_pointer_cast<chat_screens_testing::StrangerPageStandIn>(top());
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->matchFlag, 1);
  navigation_->popViewControllerAnimated(false);
  api_.setFixture("user", "func_is_friend_ship", {{"error_no", 0}, {"error_info", "查询异常"}, {"is_friend", "1"}});
  list_->handleScannedText("55555");
  ASSERT_TRUE(until([&] { return api_.requestsFor("user", "func_is_friend_ship").size() == 4; }));
  tavi::RunLoop::main().runFor(0.3);
  EXPECT_EQ(top(), list_);

  list_->handleScannedText("https://example.com/x");
  auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(top());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->urlString, "https://example.com/x");
}

// The friendship of a scanned user is answered late and the person opened a conversation meanwhile
// (the list lay open after the scanner closed): the scanned user's page does not cover it.
TEST_F(ChatTabTest, AScanAnsweredLateOpensNoPageOverWhereThePersonWent) {
  showList();
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  api_.script("user", "func_is_friend_ship", late);
  list_->handleScannedText("10089");
  ASSERT_TRUE(until([&] { return !api_.requestsFor("user", "func_is_friend_ship").empty(); }));
  auto elsewhere = tavi::makeUI<UIViewController>();
  navigation_->pushViewController(elsewhere, false);
  tavi::RunLoop::main().runFor(late.delay + 1);
  EXPECT_EQ(top(), elsewhere);
  EXPECT_EQ(navigation_->viewControllers().size(), 2u);
}

TEST_F(ChatTabTest, GroupSyncReplacesTheStoredGroupsButKeepsMySettingsOfListedOnes) {
  auto kept = ZUGroupModel::initWithGroupInfo({{"id", "g1"}, {"name", "旧名"}});
  kept->note = "小塔";
  kept->isTop = true;
  ZUCoreDataIMManager::manager().insertGroup(kept);
  ZUCoreDataIMManager::manager().insertGroup(ZUGroupModel::initWithGroupInfo({{"id", "gone"}, {"name", "散了"}}));
  showList();
  ASSERT_TRUE(until([&] { return ZUCoreDataIMManager::manager().findAllGroup().size() == 1; }));
  EXPECT_EQ(api_.lastBody("user", "func_query_user_groups").value("admin_id", ""), "10086");
  auto group = ZUCoreDataIMManager::manager().findGroupByID("g1");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->groupName, "长线群");
  EXPECT_EQ(group->ownerId, "10087");
  EXPECT_EQ(group->portraitUri, "groupDefaultPortrait") << "the operator gives no avatar";
  EXPECT_EQ(group->note, "小塔");
  EXPECT_TRUE(group->isTop);

  // A malformed answer changes nothing.
  ZUProfileManager::manager().setAccessToken(std::string("not-in-the-world"));
  api_.setFixture("user", "func_query_user_groups", {{"error_no", 0}, {"error_info", "成功"}, {"data_list", "x"}});
  const size_t before = api_.requestsFor("user", "func_query_user_groups").size();
  list_->requestGroupListServer();
  ASSERT_TRUE(until([&] { return api_.requestsFor("user", "func_query_user_groups").size() == before + 1; }));
  tavi::RunLoop::main().runFor(0.3);
  EXPECT_EQ(ZUCoreDataIMManager::manager().findAllGroup().size(), 1u);
}

TEST(GroupNameTest, MyNameAndTheFirstTwoFriendsCutAtSixteenUnits) {
  struct Case {
    std::string me;
    std::vector<std::string> friends;
    std::string name;
  };
  const Case cases[] = {
      {"我", {"甲", "乙", "丙"}, "我、甲、乙"},
      {"一二三四五六七", {"八九十一二三", "四五六七八九"}, "一二三四五六七、八九十一二三、四..."},  // 20 units
      {"一二三四五", {"六七八九十", "一二三四"}, "一二三四五、六七八九十、一二三四..."},  // exactly 16
      {"一二三四五", {"六七八九十", "一二三"}, "一二三四五、六七八九十、一二三"},  // 15 stay
      {"一二三四五六七", {"八九十一二三", "\U0001F600乙"}, "一二三四五六七、八九十一二三、..."},  // a pair at 15-16
  };
  for (const auto& c : cases) {
    ZUProfileManager::manager().setNickName(c.me);
    std::vector<std::shared_ptr<ZUUserModel>> users;
    for (const auto& name : c.friends) users.push_back(std::make_shared<ZUUserModel>("1", name, std::nullopt));
    EXPECT_EQ(ZUConversationListViewController::groupName(users), c.name);
  }
  ZUProfileManager::manager().resetSessionForTesting();
}

TEST_F(ChatTabTest, PickedFriendsBecomeAGroupWhoseConversationOpens) {
  showList();
  ZUBuildNewGroupViewController picker;
  auto friendOf = [](const char* id, const char* name) { return std::make_shared<ZUUserModel>(id, name, std::nullopt); };

  list_->viewControllerDidSelectedItem(picker, {friendOf("10087", "股友")});
  EXPECT_EQ(hudText(), "人数不足，群组需要三个人以上");
  tavi::RunLoop::main().runFor(0.3);
  EXPECT_TRUE(api_.requestsFor("user", "func_file_upload").empty());

  list_->viewControllerDidSelectedItem(picker, {friendOf("10087", "股友"), friendOf("10088", "老王")});
  ASSERT_TRUE(until([&] { return top() != list_; })) << hudText() << " uploads " << api_.requestsFor("user", "func_file_upload").size()
                                                      << " creations " << api_.requestsFor("user", "func_create_group").size();
  const Json body = api_.lastBody("user", "func_create_group");
  EXPECT_EQ(body.value("to_user_ids", ""), "10087,10088");
  EXPECT_EQ(body.value("name", ""), "塔维演示、股友、老王");
  EXPECT_FALSE(body.value("avatar", "").empty());
  EXPECT_EQ(api_.requestsFor("user", "func_file_upload").size(), 1u);
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(top());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->conversationType, 3u);
  EXPECT_EQ(chat->title(), "塔维演示、股友、老王");
  auto group = ZUCoreDataIMManager::manager().findGroupByID(chat->targetId);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->groupName, "塔维演示、股友、老王");
  EXPECT_NE(group->portraitUri.value_or("").find(body.value("avatar", "")), std::string::npos);
  // The operator told the chat service: the group's members get what is said in it.
  ASSERT_TRUE(api_.chatWorld().group(chat->targetId));
  EXPECT_EQ(api_.chatWorld().group(chat->targetId)->members.size(), 3u);

  // The operator refuses: nothing is stored and no chat opens.
  navigation_->popViewControllerAnimated(false);
  api_.script("user", "func_create_group", tavi::ApiScript::failure(-1, "创建失败"));
  const size_t groups = ZUCoreDataIMManager::manager().findAllGroup().size();
  list_->viewControllerDidSelectedItem(picker, {friendOf("10087", "股友"), friendOf("10089", "路人")});
  ASSERT_TRUE(until([&] { return hudText() == "创建群组失败,请稍后重试"; }));
  EXPECT_EQ(top(), list_);
  EXPECT_EQ(ZUCoreDataIMManager::manager().findAllGroup().size(), groups);
}

// The group's creation is answered late and the person opened a friend's chat meanwhile: the group
// is made and kept, and its conversation does not cover the chat they are in.
TEST_F(ChatTabTest, AGroupCreatedLateOpensNothingOverWhereThePersonWent) {
  showList();
  ZUBuildNewGroupViewController picker;
  auto friendOf = [](const char* id, const char* name) { return std::make_shared<ZUUserModel>(id, name, std::nullopt); };
  const tavi::ApiScript late = tavi::ApiScript::late(3);
  api_.script("user", "func_create_group", late);
  list_->viewControllerDidSelectedItem(picker, {friendOf("10087", "股友"), friendOf("10088", "老王")});
  ASSERT_TRUE(until([&] { return !api_.requestsFor("user", "func_create_group").empty(); }));
  auto elsewhere = tavi::makeUI<UIViewController>();
  navigation_->pushViewController(elsewhere, false);
  tavi::RunLoop::main().runFor(late.delay + 1);
  EXPECT_EQ(top(), elsewhere);
  bool stored = false;
  for (const auto& group : ZUCoreDataIMManager::manager().findAllGroup()) stored = stored || group->groupName == "塔维演示、股友、老王";
  EXPECT_TRUE(stored) << "the group is kept and listed under 群聊";
}

}  // namespace
