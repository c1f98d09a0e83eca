// The client as a person tours it, in one process: the real launch signs the demo user in against the
// local servers (the API server with the open API and the company pages over HTTPS, and the quote
// server, both answering from the demo world), then every tab, every page of the market tab, and
// the details of a mainland share, a Hong Kong share and an index with each of their lower tabs, and
// the chat tab with a conversation of the demo world's (the chat server, its media store and its
// navigation server, as scripts/run starts them), the friends screens it leads to and the matching
// screens are shown and drawn to PNGs in tour/ beside the program. A screen fails when its content area is blank or a
// row on it reads "--" (every figure the screens show has a value in the demo world). A tab whose
// subsystem is not built yet shows the factory's stand-in, titled with its class name: it is drawn
// but not judged, until its real screen takes the name.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "account/zu_my_setting_view_controller.h"
#include "account/zu_setting_view_controller.h"
#include "chat/kit/zcim.h"
#include "shell/app_delegate.h"
#include "shell/shell_test_support.h"
#include "shell/tour_servers_testing.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"
#include "app/zu_page_menu.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "chat/engine/engine_testing.h"
#include "chat/screens/zu_app_message_cells.h"
#include "discover/inquiries/zu_constant_charts.h"
#include "discover/inquiries/zu_reply_view.h"
#include "friends/friends_routes.h"
#include "market/zu_my_stock_list_view.h"
#include "match/match_routes.h"
#include "market/zu_stock_market_main_view_controller.h"
#include "peers/chat/chat_hub.h"
#include "peers/chat/chat_run_world.h"
#include "peers/chat/navi_peer.h"
#include "peers/chat/upload_peer.h"
#include "peers/demo/demo_world.h"
#include "chat/kit/zc_conversation_list_view_controller.h"
#include "chat/kit/zc_conversation_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/net/http_types.h"
#include "platform/services/address_book.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/wk_web_view.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/indicators/kline_view_model.h"
#include "stock/zu_f10_news_base_view.h"
#include "stock/zu_f10_news_detail_view_controller.h"
#include "stock/zu_f10_news_fund_flow_view.h"
#include "stock/zu_f10_news_view.h"
#include "stock/zu_f10_web_view.h"
#include "stock/zu_stock_detail_kline_info_view_controller.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"
#include "stock/zu_stock_detail_view_controller.h"

namespace {

using shell_testing::TourServers;

// What a person would call an empty screen: nearly every pixel of the area one colour.
bool isBlank(const CGImage& picture, CGRect area) {
  std::map<uint32_t, size_t> colours;
  size_t total = 0;
  const int scale = static_cast<int>(picture.scale());
  for (int y = static_cast<int>(area.origin.y) * scale; y < static_cast<int>(CGRectGetMaxY(area)) * scale; ++y) {
    for (int x = static_cast<int>(area.origin.x) * scale; x < static_cast<int>(CGRectGetMaxX(area)) * scale; ++x) {
      if (x >= picture.pixelWidth() || y >= picture.pixelHeight()) continue;
      ++colours[picture.data()[y * picture.pixelWidth() + x]];
      ++total;
    }
  }
  size_t most = 0;
  for (const auto& [colour, count] : colours) most = std::max(most, count);
  return total == 0 || static_cast<double>(most) / static_cast<double>(total) > 0.995;
}

class ClientTourTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();
  }
  ClientTourTest() {
    tavi::resetUIState();
    ZUProfileManager::manager().resetSessionForTesting();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
  ~ClientTourTest() override {
    shell_testing::closeApp();
  }

  std::shared_ptr<UIWindow> window() const { return delegate_->window(); }
  std::shared_ptr<ZUMainViewController> tabs() const {
    return std::dynamic_pointer_cast<ZUMainViewController>(window()->rootViewController());
  }
  std::shared_ptr<UIViewController> topOfTab() const {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs()->selectedViewController());
    return stack ? stack->topViewController() : tabs()->selectedViewController();
  }
  // Runs the main loop (and the manual clock) until `done`, at most 60 s of the clock.
  static bool showsWhen(const std::function<bool()>& done) { return tavi::RunLoop::main().runUntil(done, 60.0); }

  // The visible labels of the window that read "--", with their neighbours' texts for the report.
  std::vector<std::string> dashes() const {
    std::vector<std::string> found;
    const CGRect screen = window()->bounds();
    for (const auto& label : tavi::findViews<UILabel>(window())) {
      if (!tavi::isVisibleOnScreen(*label) || label->text() != "--") continue;
      const CGRect frame = label->convertRectToView(label->bounds(), nullptr);
      if (!CGRectIntersectsRect(frame, screen) || frame.size.width <= 0 || frame.size.height <= 0) continue;
      std::string row;
      if (auto parent = label->superview()) {
        for (const auto& other : tavi::findViews<UILabel>(parent)) {
          if (other != label && !other->text().empty()) row += other->text() + " ";
        }
      }
      found.push_back("\"--\" beside: " + row);
    }
    return found;
  }

  bool blankBetween(CGFloat top, CGFloat bottom) const {
    window()->layoutIfNeeded();
    const CGRect bounds = window()->bounds();
    return isBlank(UIViewRenderer::imageOfView(*window(), 1),
                   CGRectMake(0, top, bounds.size.width, bounds.size.height - top - bottom));
  }

  // Waits (at most 30 s of the clock, each half second giving the servers' answers a moment) for the
  // screen to be filled, then draws the window to `name` and checks what a person would see between
  // the bars.
  void look(const std::string& name, CGFloat top = 64, CGFloat bottom = 49) {
    SCOPED_TRACE(name);
    for (int step = 0; step < 60 && (blankBetween(top, bottom) || !dashes().empty()); ++step) {
      tavi::RunLoop::main().runUntil([] { return false; }, 0.5);
    }
    window()->layoutIfNeeded();
    ASSERT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath("tour/" + name), 2));
    EXPECT_FALSE(blankBetween(top, bottom)) << name << ": the content area is blank";
    for (const auto& dash : dashes()) ADD_FAILURE() << name << ": " << dash;
    ++looked_;
  }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  TourServers servers_;
  std::shared_ptr<AppDelegate> delegate_;
  int looked_ = 0;
};

TEST_F(ClientTourTest, EveryScreenAPersonLandsOnIsFilled) {
  ASSERT_TRUE(servers_.started);
  // The launch, as the program makes it: the launch screen hands over to the sign-in screen.
  delegate_ = servers_.launchClient();
  ASSERT_TRUE(delegate_);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  ASSERT_TRUE(showsWhen([&] {
    auto session = ZUQ7DataManager::manager().q7Session();
    return session && session->sessionStatus() == kQ7StatusReady && !servers_.api.issuedOpenApiTokens().empty();
  })) << "the start-up chain reached both servers";

  // ---- The five tabs
  const std::vector<std::string> tabNames = {"discover", "friends", "market", "trade", "me"};
  for (size_t i = 0; i < tabNames.size(); ++i) {
    tabs()->setSelectedIndex(i);
    tavi::advanceClock(1.0);
    if (tabNames[i] == "me") {
      // The picture comes over the network: the head shows it once it arrived.
      auto picture = [&] {
        for (const auto& cell : tavi::findViews<ZUMySettingTableViewCell>(window())) {
          auto head = cell->headImage.lock();
          if (head && head->backgroundImageForState(UIControlStateNormal)) return true;
        }
        return false;
      };
      EXPECT_TRUE(showsWhen(picture)) << "the me tab's avatar is a picture";
    }
    if (tabNames[i] == "market") continue;  // its pages are toured below
    const std::string name = "tour_tab_" + std::to_string(i) + "_" + tabNames[i] + ".png";
    auto screen = topOfTab();
    if (screen->title() == screen->className()) {
      ASSERT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath("tour/" + name), 2));
      continue;
    }
    look(name);
  }

  // ---- The chat tab: every conversation the demo world keeps for the user, and the group's, where
  // a member sent the day's chart.
  ASSERT_TRUE(servers_.chatWorldSeeded) << "the chat server's pictures are in peers/chat/run";
  tabs()->setSelectedIndex(1);
  auto chats = std::dynamic_pointer_cast<ZCConversationListViewController>(topOfTab());
  ASSERT_TRUE(chats);
  const demo::User& demoUser = *demo::World::shipped().userByMobile(tavi::ApiPeer::kDemoMobile);
  const size_t conversations = demoUser.friends.size() + demoUser.groups.size();
  ASSERT_TRUE(showsWhen([&] { return chats->conversationListDataSource.size() == conversations; }));
  look("tour_chat_list.png");
  const auto& rows = chats->conversationListDataSource;
  const auto group = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row->conversationType == 3; });
  ASSERT_NE(group, rows.end());
  EXPECT_TRUE(chats->conversationListTableView->selectRowByUser(
      NSIndexPath::indexPathForRow(static_cast<long>(group - rows.begin()), 0)));
  tavi::advanceClock(1.0);
  auto conversation = std::dynamic_pointer_cast<ZCConversationViewController>(topOfTab());
  ASSERT_TRUE(conversation);
  look("tour_chat_group.png", 64, 0);
  topOfTab()->navigationController()->popViewControllerAnimated(false);

  // ---- An inquiry a friend put to the user: its row in the friend's conversation opens the reply
  // panel over the conversation.
  ASSERT_EQ(servers_.inquiriesSeeded, 1u) << "the discover content has one running inquiry put to the demo user";
  const auto asker = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
    return row->conversationType == 1 && row->objectName == "ZU:inquireMessage";
  });
  ASSERT_NE(asker, rows.end()) << "the inquiry is the last message of its asker's conversation";
  EXPECT_TRUE(chats->conversationListTableView->selectRowByUser(
      NSIndexPath::indexPathForRow(static_cast<long>(asker - rows.begin()), 0)));
  tavi::advanceClock(1.0);
  ASSERT_TRUE(std::dynamic_pointer_cast<ZCConversationViewController>(topOfTab()));
  std::shared_ptr<ZUInquireMessageCell> inquiryRow;
  ASSERT_TRUE(showsWhen([&] {
    auto found = tavi::findViews<ZUInquireMessageCell>(window());
    inquiryRow = found.empty() ? nullptr : found.front();
    return inquiryRow != nullptr;
  }));
  look("tour_chat_inquiry.png", 64, 0);
  tavi::tapButton(inquiryRow->checkButton);
  auto reply = [&]() -> std::shared_ptr<ZUInquireReplyView> {
    auto overlays = tavi::findViews<ZUReplyView>(window());
    return overlays.empty() ? nullptr : overlays.front()->replyContentView;
  };
  ASSERT_TRUE(showsWhen([&] { return reply() != nullptr; })) << "the reply panel opens";
  EXPECT_EQ(reply()->contentLabel.lock()->text(), "招商银行分红前还值得上车吗？");
  EXPECT_NE(reply()->suiplusTimeLabel.lock()->text(), "已结束");
  EXPECT_TRUE(showsWhen([&] { return reply()->myTrendView->trendDataPack() && reply()->myKlineView->klineDataPack(); }));
  look("tour_chat_inquiry_reply.png", 64, 0);
  tavi::findViews<ZUReplyView>(window()).front()->hideReplyView();
  EXPECT_TRUE(showsWhen([&] { return tavi::findViews<ZUReplyView>(window()).empty(); }));
  topOfTab()->navigationController()->popViewControllerAnimated(false);

  // ---- The friends screens from the chat tab: adding a friend, the address book (a friend, a user
  // the demo user asked, another user and someone not registered), a friend's and a stranger's
  // dynamics, and the scanner.
  auto chatStack = std::dynamic_pointer_cast<UINavigationController>(tabs()->selectedViewController());
  ASSERT_TRUE(chatStack);
  auto pushFriendsScreen = [&](const std::shared_ptr<UIViewController>& screen) {
    ASSERT_TRUE(screen);
    screen->setHidesBottomBarWhenPushed(true);
    chatStack->pushViewController(screen, false);
    tavi::RunLoop::main().runFor(0.5);
  };
  pushFriendsScreen(ZUViewControllerFactory::viewControllerWithClass(kZUAddNewFriendClass));
  look("tour_friends_add.png", 64, 0);
  chatStack->popToRootViewControllerAnimated(false);
  auto person = [](int32_t id, const char* name, const char* number) {
    tavi::ABPerson p;
    p.recordId = id;
    p.lastName = name;
    p.phones.push_back({"手机", number});
    return p;
  };
  tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::Authorized,
                                 {person(1, "股友", "138-0013-8001"), person(2, "钱塘观潮", "(138)0013-8006"),
                                  person(3, "小鹿", "13800138004"), person(4, "老同学", "13912345678")});
  pushFriendsScreen(ZUScreenWithClass<ZUContactScreen>(kZUContactClass, [](ZUContactScreen& s) { s.setType(0); }));
  EXPECT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "等待验证") && tavi::findViewWithText(window(), "已添加"); }))
      << "the states of the demo world's users";
  look("tour_friends_contacts.png", 64, 0);
  chatStack->popToRootViewControllerAnimated(false);
  tavi::AddressBookSettings::resetForTesting();
  const std::pair<long long, const char*> userPages[] = {{10087, "friend"}, {10090, "stranger"}};
  for (const auto& [id, kind] : userPages) {
    pushFriendsScreen(ZUScreenWithClass<ZUTradeDymaicScreen>(kZUTradeDymaicClass, [id = id](ZUTradeDymaicScreen& s) { s.setUserId(id); }));
    EXPECT_TRUE(showsWhen([&] { return !topOfTab()->childViewControllers().empty(); })) << kind;
    look(std::string("tour_friends_dynamics_") + kind + ".png", 64, 0);
    chatStack->popToRootViewControllerAnimated(false);
  }
  auto scanner = ZUViewControllerFactory::viewControllerWithClass(kQRCodeViewControllerClass);
  ASSERT_TRUE(scanner);
  chatStack->presentViewController(tavi::makeUI<UINavigationController>(scanner), false);
  tavi::RunLoop::main().runFor(0.5);
  look("tour_friends_scanner.png", 64, 0);
  chatStack->dismissViewControllerAnimated(false);
  tavi::RunLoop::main().runFor(0.5);

  // ---- Matching: each of its screens a person reaches without standing beside another phone, opened
  // by class name as the chat tab's panel and the match hub open them, over the friends tab.
  {
    auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs()->selectedViewController());
    ASSERT_TRUE(stack);
    const std::pair<const char*, const char*> matching[] = {
        {kZUMatchClass, "hub"},
        {kZUMatchSameStockClass, "same_stock"},
        {kZUMatchStockClass, "by_holdings"},
        {kZUReceivedNewMatchClass, "received"},
        {kZUMatchWordClass, "word"},
        {kZUMyMatchWordE3Class, "own_word"},
        {kZUMatchLocationClass, "location_cards"},
    };
    for (const auto& [className, name] : matching) {
      auto screen = ZUViewControllerFactory::viewControllerWithClass(className);
      ASSERT_TRUE(screen) << className;
      EXPECT_NE(screen->title(), className) << "the real screen, not the factory's stand-in";
      screen->setHidesBottomBarWhenPushed(true);
      stack->pushViewController(screen, false);
      tavi::advanceClock(1.0);
      look(std::string("tour_match_") + name + ".png", 64, 0);
      stack->popToRootViewControllerAnimated(false);
      tavi::advanceClock(0.5);
    }
  }

  // ---- The market tab's pages
  tabs()->setSelectedIndex(2);
  auto market = std::dynamic_pointer_cast<ZUStockMarketMainViewController>(topOfTab());
  ASSERT_TRUE(market);
  const std::vector<std::string> pages = {"watch_list", "indexes", "hu_shen", "sectors", "gang_mei"};
  auto list = tavi::findView<ZUMyStockListView>(market->view());
  ASSERT_TRUE(list);
  // Every row of the watch list under the name the demo world gives its stock (a row without one
  // shows its bare code and no price).
  const demo::User& user = *demo::World::shipped().userByMobile(tavi::ApiPeer::kDemoMobile);
  auto named = [&] {
    for (const auto& key : user.watch) {
      if (!tavi::findViewWithText(list, demo::World::shipped().security(key)->name)) return false;
    }
    return true;
  };
  EXPECT_TRUE(showsWhen(named)) << "the demo user's watch list, each stock with its name";
  for (size_t page = 0; page < pages.size(); ++page) {
    market->pageMenu()->setSelectedIndex(static_cast<long>(page));
    look("tour_market_" + std::to_string(page) + "_" + pages[page] + ".png", 64 + 30);
  }

  // ---- A tap on a watched stock opens its detail
  market->pageMenu()->setSelectedIndex(0);
  tavi::RunLoop::main().runFor(0.5);
  struct Detail {
    const char* code;
    const char* name;
    std::vector<std::string> tabs;
  };
  const Detail details[] = {{"600570", "恒生电子", {"资金", "新闻", "公告", "研报", "F10"}},
                            {"00700", "腾讯控股", {"新闻", "公告", "F10"}}};
  for (const auto& d : details) {
    SCOPED_TRACE(d.code);
    long row = -1;
    for (size_t i = 0; i < list->favStockArray().size(); ++i) {
      if (list->favStockArray()[i]->stockCode == d.code) row = static_cast<long>(i);
    }
    ASSERT_GE(row, 0) << d.code << " is on the demo user's watch list";
    ASSERT_TRUE(tavi::selectRow(*list->tableView(), {0, row}));
    tavi::RunLoop::main().runFor(0.5);
    auto detail = std::dynamic_pointer_cast<ZUStockDetailViewController>(topOfTab());
    ASSERT_TRUE(detail);
    ASSERT_TRUE(showsWhen([&] {
      return detail->realtime && detail->realtime->newPrice > 0 && detail->trendViewModel &&
             detail->trendViewModel->trendData && detail->answersInFlight() == 0;
    }));
    look(std::string("tour_detail_") + d.code + ".png", 64, 0);

    // Each lower tab, the panel scrolled into sight.
    auto panel = tavi::findView<ZUF10NewsView>(detail->view());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->menuTitleArray(), d.tabs);
    auto scroll = detail->trendInfoVC()->scrollView.lock();
    ASSERT_TRUE(scroll);
    for (size_t tab = 0; tab < d.tabs.size(); ++tab) {
      panel->pageMenu()->setSelectedIndex(static_cast<long>(tab));
      const std::string title = d.tabs[tab];
      ASSERT_TRUE(showsWhen([&] {
        auto shown = panel->curInnerView();
        if (title == "资金") return !panel->fundFlowView()->isEmpty();
        if (title == "F10") {
          auto web = panel->f10WebView();
          return web->lastHeight > 0 && web->webView()->visibleText().find(d.name) != std::string::npos;
        }
        auto news = std::dynamic_pointer_cast<ZUF10NewsBaseView>(shown);
        return news && !news->isEmpty();
      })) << title;
      tavi::RunLoop::main().runFor(0.3);
      detail->view()->layoutIfNeeded();
      const CGRect frame = panel->convertRectToView(panel->bounds(), scroll.get());
      scroll->setContentOffset(CGPointMake(0, std::max<CGFloat>(0, frame.origin.y - 40)));
      look(std::string("tour_detail_") + d.code + "_tab_" + std::to_string(tab) + ".png", 64, 0);
      if (title == "新闻") {
        // A tap on the newest item opens its text.
        auto news = std::dynamic_pointer_cast<ZUF10NewsBaseView>(panel->curInnerView());
        const std::string headline = news->newsList()[0].value("title", "");
        ASSERT_TRUE(tavi::selectRow(*news->tableView(), {0, 0}));
        tavi::RunLoop::main().runFor(0.5);
        auto text = std::dynamic_pointer_cast<ZUF10NewsDetailViewController>(topOfTab());
        ASSERT_TRUE(text);
        EXPECT_TRUE(showsWhen([&] { return text->webView->visibleText().find(headline) != std::string::npos; }))
            << headline;
        look(std::string("tour_detail_") + d.code + "_news_text.png", 64, 0);
        std::dynamic_pointer_cast<UINavigationController>(tabs()->selectedViewController())->popViewControllerAnimated(false);
        tavi::RunLoop::main().runFor(0.5);
      }
      scroll->setContentOffset(CGPointZero);
    }

    // The K-line page, with its history.
    detail->pageMenuContent()->setPageIndex(1);
    detail->pageMenuContentDidScrollToPageIndex(*detail->pageMenuContent(), 1);
    ASSERT_TRUE(showsWhen([&] {
      return detail->klineViewModel && detail->klineViewModel->getDataSize() >= 300 && detail->answersInFlight() == 0;
    })) << "at least 300 trading days of history";
    look(std::string("tour_detail_") + d.code + "_kline.png", 64, 0);

    std::dynamic_pointer_cast<UINavigationController>(tabs()->selectedViewController())->popViewControllerAnimated(false);
    tavi::RunLoop::main().runFor(0.5);
  }
  EXPECT_GE(looked_, 1 + 7 + 5 + 2 * 3 + 5 + 3 + 5)
      << "the me tab, the matching screens, the market's pages, two details, their tabs and news, and the friends screens";
}

// The chat tab's badge counts the signed-in user's messages only. After a sign-out through the
// settings, another user (one without messages, as a newly registered user is) sees no badge on
// any tab, beside 暂无会话 on the chat tab; the demo user signing in again has theirs counted at once.
TEST_F(ClientTourTest, TheChatBadgeCountsOnlyTheSignedInUsersMessages) {
  ASSERT_TRUE(servers_.started && servers_.chatWorldSeeded);
  delegate_ = servers_.launchClient();
  ASSERT_TRUE(delegate_);
  auto chatSignedInAs = [](const std::string& userId) {
    auto user = ZCIM::shareZCIM().currentUserInfo();
    return user && user->userId == userId;
  };
  // The badge drawn on the chat tab's item, as a person reads it.
  auto shownBadge = [&]() -> std::optional<std::string> {
    window()->layoutIfNeeded();
    auto badge = std::dynamic_pointer_cast<UILabel>(tabs()->tabBar()->itemViews().at(1)->viewWithTag(1));
    if (!badge || !tavi::isVisibleOnScreen(*badge)) return std::nullopt;
    return badge->text();
  };
  auto tapTab = [&](size_t index) {
    window()->layoutIfNeeded();
    EXPECT_TRUE(tavi::tapView(tabs()->tabBar()->itemViews().at(index))) << "tab " << index;
    tavi::RunLoop::main().runFor(1);
  };
  auto signOutThroughTheSettings = [&] {
    tapTab(4);
    auto label = tavi::findViewWithText(window(), "设置");
    ASSERT_TRUE(label);
    auto row = label;
    while (row && !std::dynamic_pointer_cast<UITableViewCell>(row)) row = row->superview();
    ASSERT_TRUE(row);
    (void)tavi::tapView(row);  // lands on the row's content, which the row answers
    ASSERT_TRUE(showsWhen([&] { return std::dynamic_pointer_cast<ZUSettingViewController>(topOfTab()) != nullptr; }));
    auto settings = std::dynamic_pointer_cast<ZUSettingViewController>(topOfTab());
    window()->layoutIfNeeded();
    ASSERT_TRUE(tavi::tapView(settings->exitLoginButton.lock())) << "退出登录";
    ASSERT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
    tavi::RunLoop::main().runFor(1);  // the cross-dissolve to the sign-in screen
  };
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  // The demo user's unread messages as the client counts them (the world keeps 2 + 3 + 1 + 1).
  ASSERT_TRUE(showsWhen([&] { return chatSignedInAs("10086") && shownBadge(); }));
  tavi::RunLoop::main().runFor(2);
  const std::optional<std::string> demoUnread = shownBadge();
  ASSERT_TRUE(demoUnread);

  signOutThroughTheSettings();
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));
  ASSERT_TRUE(showsWhen([&] { return chatSignedInAs("10090"); }));
  tavi::RunLoop::main().runFor(2);
  EXPECT_EQ(shownBadge(), std::nullopt) << "on the first tab";
  tapTab(1);
  ASSERT_TRUE(showsWhen([&] {
    auto empty = tavi::findViewWithText(window(), "暂无会话");
    return empty && tavi::isVisibleOnScreen(*empty);
  }));
  EXPECT_EQ(shownBadge(), std::nullopt) << "beside 暂无会话";
  tapTab(3);
  EXPECT_EQ(shownBadge(), std::nullopt) << "on another tab";

  signOutThroughTheSettings();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  ASSERT_TRUE(showsWhen([&] { return chatSignedInAs("10086") && shownBadge() == demoUnread; }))
      << "the demo user's own " << *demoUnread << ", before the chat tab is opened; it reads "
      << shownBadge().value_or("none");
}

}  // namespace
