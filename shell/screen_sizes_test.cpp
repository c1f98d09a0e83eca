// Every screen the client registers, opened by name as the factory opens it, on a 320×568 and a
// 375×667 phone with the demo user signed in against the local servers, judged by
// tavi::checkScreen (platform/graphics/screen_check.h) and drawn to PNGs beside the test program
// ("screen_<width>_<class>.png") for a person to look at. A screen whose opener hands it what to
// show (a stock, a user, a page) gets it from the demo world, as its opener would set it, or is
// opened through its opener (a tap on the row, button or picture that opens it); the window's roots
// (launch, guide, sign-in, tabs) are judged as the launch shows them. A screen that shows data (a
// stock's figures, an article, an inquiry and its replies, a list's rows) names what of it a person
// must see, so a screen drawn without its data is a finding too. Beside the screen check: a text
// field's hint ended with "…", and a text input left under the keyboard it brings up.
//
// Every finding fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "shell/app_delegate.h"
#include "shell/shell_test_support.h"
#include "shell/tour_servers_testing.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "account/profile/zu_profile_manager.h"
#include "chat/app/zephyun_manager.h"
#include "chat/app/zu_app_messages.h"
#include "chat/kit/zcim.h"
#include "chat/screens/chat_routes.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_search_result_view_controller.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "chat/screens/zu_group_setting_view_controller.h"
#include "chat/kit/zc_input_bar.h"
#include "chat/messages/zc_media_contents.h"
#include "friends/dynamics/zu_my_trade_dynamic_view_controller.h"
#include "stock/zu_f10_news_base_view.h"
#include "discover/discover_routes.h"
#include "friends/friends_routes.h"
#include "match/zu_match_stock_view_controller.h"
#include "peers/api/api_discover.h"
#include "peers/demo/demo_world.h"
#include "quotekit/model/stock.h"
#include "shell/zu_loading_ad_view_controller.h"
#include "stock/stock_routes.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"
#include "stock/zu_stock_detail_view_controller.h"
#include "stock/zu_f10_news_view.h"
#include "app/zu_page_menu.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/search_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "trade/trade_routes.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/files.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/screen_check.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/image_picker.h"
#include "platform/services/location.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace screen_sizes_test {
namespace {

// Screens that are not opened on their own: the window's roots (launch, guide, sign-in, the tabs),
// which the launch itself shows.
const std::set<std::string> kRootScreens = {"ZULoadingADViewController", "ZUGuidePageViewController",
                                            "ZULoginViewController", "ZUMainViewController"};

class ScreenSizesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();
  }
  ScreenSizesTest() {
    tavi::resetUIState();
    EXPECT_TRUE(servers_.started);
    EXPECT_TRUE(servers_.chatWorldSeeded);
    servers_.api.useTradeDesk();
    // The chat client reads its navigation server when it is set up, and an earlier test of this
    // binary may have set it up without one.
    ZephYunManager::shareZYManager().InitZCIM();
    ZUProfileManager::manager().resetSessionForTesting();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
  ~ScreenSizesTest() override {
    ZCIM::shareZCIM().disconnect(false);  // before its servers go
    tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
    ZUManagerInitializeTool::manager().setSteps({});
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    UIApplication::sharedApplication().setDelegate(nullptr);
    UIScreen::mainScreen().setBounds(screenBefore_);
    PickerSettings::resetForTesting();
    tavi::resetUIState();
  }

  // The client launched on a phone of `size` against the servers, as its launch screen shows it;
  // nullptr when it does not launch.
  std::shared_ptr<UIWindow> launch(CGSize size) {
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
    delegate_ = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    if (!delegate_->didFinishLaunchingWithOptions(UIApplication::sharedApplication(), nlohmann::ordered_json::object())) {
      return nullptr;
    }
    return delegate_->window();
  }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  // The servers scripts/run starts (the chat server too, holding the conversations that wait for
  // the demo user), with the demo users' trading desks.
  shell_testing::TourServers servers_;
  std::shared_ptr<AppDelegate> delegate_;
  CGRect screenBefore_ = UIScreen::mainScreen().bounds();
};

// The screen classes the factory makes by name, sorted.
std::vector<std::string> screenClasses() {
  std::vector<std::string> names;
  auto& registry = tavi::ClassRegistry::shared();
  for (const std::string& name : registry.classNames()) {
    if (!registry.isSubclassOf(name, "UIViewController")) continue;
    if (name.starts_with("UI") || name == "ZUBaseViewController" || name == "ZUBaseWebViewController") continue;
    if (kRootScreens.contains(name)) continue;
    names.push_back(name);
  }
  return names;
}

// How a screen is opened with what its opener hands it. `make` answers the screen to push (nullptr:
// the screen is a page of another and is judged there); `then` runs once it shows (a page chosen, a
// panel laid over it).
struct Opening {
  std::function<std::shared_ptr<UIViewController>()> make;
  std::function<void(UIViewController&)> then;
};

std::shared_ptr<VTStock> demoStock(const char* code, const char* type, const char* name) {
  return VTStock::stockFromJson(nlohmann::ordered_json{{"stockCode", code}, {"codeType", type}, {"stockName", name}});
}

std::shared_ptr<UIViewController> stockDetail() {
  return ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [](ZUStockDetailScreen& s) {
    s.setStock(demoStock("600000", "XSHG.ESA", "浦发银行"));
  });
}

// Chooses tab `index` of the stock detail's lower panel and scrolls the trend page so that the
// panel's top lies just under the bar, as a person scrolling down to it sees it.
std::function<void(UIViewController&)> stockDetailPanelTab(long index) {
  return [index](UIViewController& screen) {
    auto& detail = dynamic_cast<ZUStockDetailViewController&>(screen);
    auto trend = detail.trendInfoVC();
    auto panel = trend ? trend->f10NewsView : nullptr;
    auto scroll = trend ? trend->scrollView.lock() : nullptr;
    ASSERT_TRUE(panel && scroll) << "the detail of 600000 has its lower panel";
    panel->pageMenu()->setSelectedIndex(index);
    tavi::RunLoop::main().runFor(2.0);  // the tab's list or page comes from the servers
    scroll->layoutIfNeeded();
    const CGRect inScroll = panel->convertRectToView(panel->bounds(), scroll.get());
    // In the scroll view's bounds, which are its content's coordinates; the inset's top lies under the bar.
    const UIEdgeInsets inset = scroll->contentInset();
    const CGFloat most = std::max<CGFloat>(-inset.top, scroll->contentSize().height + inset.bottom - scroll->bounds().size.height);
    scroll->setContentOffset(CGPointMake(0, std::clamp(inScroll.origin.y - inset.top, -inset.top, most)), false);
  };
}

// Runs the main loop until `done` or 10 s of the clock; a screen that never gets its data fails.
void settle(const char* what, const std::function<bool()>& done) {
  EXPECT_TRUE(tavi::RunLoop::main().runUntil(done, 10.0)) << what;
}

// Scrolls a page to its end, as a person reading it down to its last row leaves it.
void scrollToEnd(UIScrollView& page) {
  page.layoutIfNeeded();
  const UIEdgeInsets inset = page.contentInset();
  const CGFloat end = page.contentSize().height + inset.bottom - page.bounds().size.height;
  page.setContentOffset(CGPointMake(0, std::max<CGFloat>(-inset.top, end)), false);
}

// The first news item of the detail's lower panel, tapped as a person opens it.
void openFirstNews(UIViewController& screen) {
  stockDetailPanelTab(1)(screen);
  auto& detail = dynamic_cast<ZUStockDetailViewController&>(screen);
  auto list = detail.trendInfoVC() && detail.trendInfoVC()->f10NewsView ? detail.trendInfoVC()->f10NewsView->companyNewsView()
                                                                       : nullptr;
  ASSERT_TRUE(list);
  settle("the news of 600000", [&] { return !list->isEmpty(); });
  EXPECT_TRUE(list->tableView()->selectRowByUser(NSIndexPath::indexPathForRow(0, 0)));
}

// A friend's holdings copied from their page's "持仓跟买", as the page hands them over.
void copyFriendsHoldings(UIViewController& screen) {
  auto& page = dynamic_cast<ZUMyTradeDynamicViewController&>(screen);
  settle("股友's holdings with their quotes", [&] { return page.tradeStockRealtimeArray && !page.tradeStockRealtimeArray->empty(); });
  ASSERT_TRUE(page.stockCopyButton);
  tavi::tapButton(page.stockCopyButton);
}

// The chart picture 价值群 holds for the demo user, opened as a tap on it opens it.
void openGroupPicture(UIViewController& screen) {
  auto& chat = dynamic_cast<ZUConversationViewController&>(screen);
  std::shared_ptr<ZCMessageModel> picture;
  settle("the chart picture in 价值群", [&] {
    for (const auto& model : chat.conversationDataRepository) {
      if (model && std::dynamic_pointer_cast<ZCImageMessage>(model->content)) picture = model;
    }
    return picture != nullptr;
  });
  if (picture) chat.didTapMessageCell(picture);
}

// The first of the covers the own page offers, tapped: the preview pages through them.
void previewFirstCover(UIViewController& screen) {
  auto cover = std::dynamic_pointer_cast<UIButton>(screen.view()->viewWithTag(100));
  ASSERT_TRUE(cover);
  tavi::tapButton(cover);
}

// The chat tab's search over chats, with a text the conversations waiting for the demo user hold
// (a friend's line and one of 价值群), typed into its field.
void searchChatRecords(UIViewController& screen) {
  auto& list = dynamic_cast<ZUConversationListViewController&>(screen);
  settle("the conversations waiting for the demo user", [&] { return list.conversationListDataSource.size() >= 2; });
  auto field = list.conversationSearchController()->searchBar()->searchField();
  EXPECT_TRUE(tavi::tapView(field));
  EXPECT_TRUE(tavi::typeText(field, "今天"));
  auto results = list.conversationResultController();
  settle("the chats that hold 今天", [&] { return results->displayedResults.size() >= 2; });
}

// The demo world's album, which scripts/run gives a new home.
std::string demoAlbum() {
  const char* source = std::getenv("TAVI_SOURCE_DIR");
  return std::string(source ? source : ".") + "/peers/demo/album";
}

// The photo picker over a conversation, opened by its 照片 item, offering the photos of `album`.
std::function<void(UIViewController&)> pickPhotoFrom(std::string album) {
  return [album = std::move(album)](UIViewController& screen) {
    PickerSettings::setFolder(album);
    auto& chat = dynamic_cast<ZCConversationViewController&>(screen);
    tavi::tapButton(chat.pluginBoardView()->buttonWithTag(ZCChatSessionInputBarControl::kAlbumTag));
  };
}

// The demo user's conversation with the friend `friendId`.
std::shared_ptr<UIViewController> friendsConversation(const char* friendId) {
  return ZUScreenWithClass<ZUConversationScreen>(kZUConversationClass, [friendId](ZUConversationScreen& s) {
    s.setConversationType(1);
    s.setTargetId(friendId);
  });
}

std::shared_ptr<UIViewController> webPage(const std::string& url, const std::string& title,
                                          const std::string& className = "ZUBaseWebViewController") {
  auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(ZUViewControllerFactory::viewControllerWithClass(className));
  if (!web) return nullptr;
  web->urlString = url;
  web->setTitle(title);
  return web;
}

// The text inputs of the window that the keyboard covers once a tap on them has brought it up and
// the screen has made room (a person sees neither the caret nor what they type), each described
// with where it ends and where the keyboard begins.
std::vector<std::string> inputsUnderTheKeyboard(UIWindow& window) {
  std::vector<std::shared_ptr<UIView>> inputs;
  for (const auto& view : tavi::allViews(window.sharedAs<UIView>())) {
    const bool input = std::dynamic_pointer_cast<UITextField>(view) || std::dynamic_pointer_cast<UITextView>(view);
    if (input && view->isUserInteractionEnabled() && tavi::isVisibleOnScreen(*view)) inputs.push_back(view);
  }
  std::vector<std::string> covered;
  for (const auto& input : inputs) {
    if (!input->becomeFirstResponder()) continue;
    tavi::advanceClock(0.5);  // the screen's answer to the keyboard, animated
    window.layoutIfNeeded();
    const CGRect at = input->convertRectToView(input->bounds(), &window);
    const CGRect keyboard = UIKeyboard::frame();
    if (UIKeyboard::isVisible() && CGRectGetMaxY(at) > CGRectGetMinY(keyboard) + 0.5) {
      covered.push_back(input->debugDescription() + " ends at " + std::to_string(static_cast<int>(CGRectGetMaxY(at))) +
                        ", the keyboard begins at " + std::to_string(static_cast<int>(CGRectGetMinY(keyboard))));
    }
    (void)window.endEditing(true);
    tavi::advanceClock(0.5);
  }
  return covered;
}

// Keyed by the screen's class, or by a name of its own for a screen opened more than one way.
std::map<std::string, Opening> openings(const std::string& server) {
  const auto trade = [](long page) {
    return [page] {
      return ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [page](ZUTradeProcessScreen& s) {
        s.setSelectedTabIndex(page);
        s.setQuoteStock(demoStock("600000", "XSHG.ESA", "浦发银行"));
      });
    };
  };
  return {
      {"ZUStockDetailViewController", {stockDetail, {}}},
      {"ZUStockDetailTrendInfoViewController", {nullptr, {}}},  // the detail's first page
      {"ZUStockDetailKLineInfoViewController",
       {stockDetail,
        [](UIViewController& screen) {
          auto& detail = dynamic_cast<ZUStockDetailViewController&>(screen);
          detail.pageMenuContent()->setPageIndex(1);
          detail.pageMenuContentDidScrollToPageIndex(*detail.pageMenuContent(), 1);
        }}},
      // The detail's lower panel, one tab at a time, scrolled up into view: 资金 新闻 公告 研报 F10.
      {"ZUStockDetailViewController 资金", {stockDetail, stockDetailPanelTab(0)}},
      {"ZUStockDetailViewController 新闻", {stockDetail, stockDetailPanelTab(1)}},
      {"ZUStockDetailViewController 公告", {stockDetail, stockDetailPanelTab(2)}},
      {"ZUStockDetailViewController 研报", {stockDetail, stockDetailPanelTab(3)}},
      {"ZUStockDetailViewController F10", {stockDetail, stockDetailPanelTab(4)}},
      {"ZUMyStockViewController", {nullptr, {}}},  // the market tab's first page
      // The users who hold the first held stock, as 选择 and then 寻找 find them.
      {"ZUMatchStockViewController",
       {[] { return ZUViewControllerFactory::viewControllerWithClass("ZUMatchStockViewController"); },
        [](UIViewController& screen) {
          auto& match = dynamic_cast<ZUMatchStockViewController&>(screen);
          auto choose = tavi::findViewWithText(match.view(), "选择");
          if (auto button = std::dynamic_pointer_cast<UIButton>(choose ? choose : nullptr)) tavi::tapButton(button);
          if (auto button = std::dynamic_pointer_cast<UIButton>(choose ? choose->superview() : nullptr)) tavi::tapButton(button);
          tavi::RunLoop::main().runFor(0.5);
          tavi::LocationSource::shared().setAuthorizationStatus(tavi::CLAuthorizationStatus::AuthorizedWhenInUse);
          tavi::tapButton(match.findButton.lock());
          tavi::RunLoop::main().runFor(0.5);
          // Where the demo world puts the demo user, among the holders nearby.
          const auto here = demo::World::shipped().user(10086)->position.value_or(demo::Position{});
          tavi::LocationSource::shared().deliver(tavi::CLLocation::withCoordinate(here.latitude, here.longitude));
        }}},
      {"ZUTradeProcessViewController", {trade(0), {}}},
      {"ZUTradeProcessBuyViewController", {trade(0), {}}},
      {"ZUTradeProcessSellViewController", {trade(1), {}}},
      {"ZUTradeProcessWithdrawViewController", {trade(2), {}}},
      {"ZUInquireViewController",
       {[] {
          return ZUScreenWithClass<ZUInquireScreen>(kZUInquireClass, [](ZUInquireScreen& s) {
            s.setStockCode("600570");
            s.setStockName("恒生电子");
            s.setStockType("XSHG.ESA");
          });
        },
        {}}},
      {"ZUInquireListViewController",
       {[] { return ZUScreenWithClass<ZUInquireListScreen>(kZUInquireListClass, [](ZUInquireListScreen& s) { s.setType(1); }); }, {}}},
      {"ZUCheckInquireViewController",
       {[] {
          return ZUScreenWithClass<ZUCheckInquireScreen>(kZUCheckInquireClass, [](ZUCheckInquireScreen& s) {
            s.setTrackId("6999");  // the demo user's own, answered by two friends
          });
        },
        {}}},
      {"ZUConsultationDetailsViewController",
       {[] {
          return ZUScreenWithClass<ZUChannelScreen>(kZUConsultationDetailsClass, [](ZUChannelScreen& s) { s.setChannel_id("11"); });
        },
        {}}},
      {"ZUMyTradeDynamicViewController",
       {[] {
          return ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [](ZUUserPageScreen& s) {
            s.setUserId(10087);
            s.setFrom(1);
          });
        },
        {}}},
      // The same page read down to its end: its holdings and watch list, the analysis under the bar.
      {"ZUMyTradeDynamicViewController end",
       {[] {
          return ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [](ZUUserPageScreen& s) {
            s.setUserId(10087);
            s.setFrom(1);
          });
        },
        [](UIViewController& screen) { scrollToEnd(*dynamic_cast<ZUMyTradeDynamicViewController&>(screen).tableView); }}},
      // A friend's holdings to copy, handed over by their page's "持仓跟买".
      {"ZUPositionAndBuyViewController",
       {[] {
          return ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [](ZUUserPageScreen& s) {
            s.setUserId(10087);
            s.setFrom(1);
          });
        },
        copyFriendsHoldings}},
      {"ZUTradeDymaicViewController",
       {[] { return ZUScreenWithClass<ZUTradeDymaicScreen>(kZUTradeDymaicClass, [](ZUTradeDymaicScreen& s) { s.setUserId(10087); }); }, {}}},
      {"ZUStrangerDynamicViewController",
       {[] {
          return ZUScreenWithClass<ZUStrangerPageScreen>(kZUStrangerDynamicClass, [](ZUStrangerPageScreen& s) {
            s.setUserId(10090);
            s.setMatchFlag(0);
          });
        },
        {}}},
      {"ZUFriendSettingViewController",
       {[] {
          return ZUScreenWithClass<ZUFriendSettingScreen>(kZUFriendSettingClass, [](ZUFriendSettingScreen& s) {
            s.setUserId("10087");
            s.setUserName("股友");
          });
        },
        {}}},
      {"ZUMyTradeDynamicSettingViewController",
       {[] {
          return ZUScreenWithClass<ZUMyTradeDynamicSettingScreen>(kZUMyTradeDynamicSettingClass, [](ZUMyTradeDynamicSettingScreen& s) {
            s.setUserId(10087);
            s.setCanDelete(true);
          });
        },
        {}}},
      // The detail hands over the friends' trades of the stock as the operator lists them (the demo
      // world's operator lists none, so they are written here as it would list two friends' trades
      // of the demo world's last two days).
      {"ZUFriendListThatHoldAStockViewController",
       {[] {
          return ZUScreenWithClass<ZUFriendListThatHoldAStockScreen>(kZUFriendListThatHoldAStockClass, [](ZUFriendListThatHoldAStockScreen& s) {
            s.setStock(demoStock("600570", "XSHG.ESA", "恒生电子"));
            const int64_t today = demo::dayNumber(demo::World::shipped().today) * 86'400'000 + 2 * 3'600'000;  // 10:00 in Beijing
            s.setFriendTransferArray(std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::array({
                {{"user_id", 10087}, {"nick_name", "股友"}, {"user_avatar", ""}, {"entrust_bs", 1}, {"deal_price", 34.62}, {"score", today}},
                {{"user_id", 10089}, {"nick_name", "老周"}, {"user_avatar", ""}, {"entrust_bs", 2}, {"deal_price", 34.8},
                 {"score", today - 86'400'000}}})));
          });
        },
        {}}},
      {"ZUConversationViewController", {[] { return friendsConversation("10087"); }, {}}},
      // The photo picker over the whole window: the conversation behind it is not seen.
      {"ZUConversationViewController 照片", {[] { return friendsConversation("10087"); }, pickPhotoFrom(demoAlbum())}},
      {"ZUImageViewerViewController",
       {[] {
          return ZUScreenWithClass<ZUConversationScreen>(kZUConversationClass, [](ZUConversationScreen& s) {
            s.setConversationType(3);
            s.setTargetId("301");
          });
        },
        openGroupPicture}},
      {"ZUImagePreviewViewController",
       {[] { return ZUViewControllerFactory::viewControllerWithClass(kZUMyTradeDynamicChangeBackgroundClass); },
        previewFirstCover}},
      {"ZUConversationListViewController 聊天记录",
       {[] { return ZUViewControllerFactory::viewControllerWithClass("ZUConversationListViewController"); },
        searchChatRecords}},
      {"ZUF10NewsDetailViewController", {stockDetail, openFirstNews}},
      {"ZUGroupSettingViewController",
       {[] {
          auto screen = ZUViewControllerFactory::viewControllerWithClass("ZUGroupSettingViewController");
          if (auto group = std::dynamic_pointer_cast<ZUGroupSettingViewController>(screen)) {
            group->groupId = "301";
            group->groupName = "价值群";
          }
          return screen;
        },
        {}}},
      // The panel answering the inquiry 老周 put to the demo user, over their conversation.
      {"ZUReplyView",
       {[] { return friendsConversation("10089"); },
        [](UIViewController& screen) {
          auto message = std::make_shared<ZUInquireMessage>(60 * 24, "打听", "7000", "招商银行", "600036", "XSHG.ESA",
                                                            "招商银行分红前还值得上车吗？", "10089", "老周", "");
          if (ZUReplyViewPresenter()) ZUReplyViewPresenter()(screen.view(), screen.sharedAs<UIViewController>(), message, "10089");
        }}},
      {"ZUBaseWebViewSubclassController",
       {[server] {
          return webPage(server + tavi::kSharedArticlePage + "?article_id=501", "资讯详情", "ZUBaseWebViewSubclassController");
        },
        {}}},
      {"ZUBaseWebViewController banner", {[server] { return webPage(server + "/user/html/banner/1.html", "年终模拟炒股大赛"); }, {}}},
      {"ZUBaseWebViewController agreement", {[server] { return webPage(server + "/user/html/agreement.html", "塔维炒股用户协议"); }, {}}},
      {"ZUBaseWebViewController wallet help",
       {[server] { return webPage(server + "/user/html/help/question_detail.html?helpindex=6&access_token=t", "帮助中心"); }, {}}},
      {"ZUBaseWebViewController F10",
       {[server] { return webPage(server + "/apps/minfo/f10.html?s=600000&p=FDYQ_8881&u=10086&v=1.0", "F10"); }, {}}},
  };
}

// What a person must see of the data a screen shows: texts of it (as the demo world holds them where
// it does), how many rows of its lists show a text, for a picture a content area of more than one
// colour, or how many pictures show. A screen whose data does not come, or is drawn where nobody
// sees it, fails.
struct Seen {
  std::vector<std::string> texts;
  size_t rows = 0;
  bool picture = false;
  size_t pictures = 0;
};

std::string nick(int64_t user) {
  const demo::User* found = demo::World::shipped().user(user);
  return found ? found->nick : "user " + std::to_string(user);
}
std::string profile(int64_t user) {
  const demo::User* found = demo::World::shipped().user(user);
  return found ? found->profile : "user " + std::to_string(user);
}
std::string stockName(const std::string& key) {
  const demo::Security* found = demo::World::shipped().security(key);
  return found ? found->name : key;
}
// The previous close, as the detail's 昨收 reads it.
std::string previousClose(const std::string& key) {
  const demo::Security* found = demo::World::shipped().security(key);
  return found ? tavi::format("%.2f", found->close) : key;
}
// The newest article of `kind` about the stock.
demo::Article newestArticle(const std::string& key, const std::string& kind) {
  const demo::Security* found = demo::World::shipped().security(key);
  const auto articles = found ? demo::World::shipped().articlesAbout(*found, kind) : std::vector<demo::Article>{};
  return articles.empty() ? demo::Article{} : articles.front();
}

// Keyed as the screens are judged (the tabs' first screens by their class). The inquiries, channels
// and matches come from the API server's discover content and fixtures; the chats from the chat
// server's conversations waiting for the demo user.
std::map<std::string, Seen> dataSeen() {
  const std::string detailClose = previousClose("600000.XSHG");
  const demo::User* me = demo::World::shipped().user(10086);
  const std::string available = tavi::format("%.2f", me->desk->available);
  std::vector<std::string> watched, positions, friends;
  for (const auto& key : me->watch) {
    if (watched.size() < 3) watched.push_back(stockName(key));
  }
  for (const auto& holding : me->desk->positions) positions.push_back(stockName(holding.stock));
  positions.push_back(available);
  for (const int64_t id : me->friends) friends.push_back(nick(id));
  // 股友's page and the holdings it offers to copy.
  const std::vector<std::string> friendsPage = {nick(10087), profile(10087)};
  std::vector<std::string> friendsHoldings;
  for (const auto& holding : demo::World::shipped().user(10087)->holdings) friendsHoldings.push_back(stockName(holding.stock));
  std::vector<std::string> copied = friendsHoldings;
  copied.push_back(available);
  const std::string myInquiry = "平安银行年底前还能加仓吗？";
  return {
      {"ZUStockDetailViewController", {{detailClose}}},
      {"ZUStockDetailKLineInfoViewController", {{detailClose}}},
      {"ZUStockDetailViewController 资金", {{"超大流入:", "超大流出:"}}},
      {"ZUStockDetailViewController 新闻", {{newestArticle("600000.XSHG", "news").title}, 3}},
      {"ZUStockDetailViewController 公告", {{newestArticle("600000.XSHG", "announcement").date}, 3}},
      {"ZUStockDetailViewController 研报", {{newestArticle("600000.XSHG", "research").date}, 3}},
      {"ZUStockDetailViewController F10", {{stockName("600000.XSHG") + "(600000)公司概况"}}},
      {"ZUF10NewsDetailViewController", {{newestArticle("600000.XSHG", "news").title}}},
      {"ZUBaseWebViewController F10", {{stockName("600000.XSHG") + "(600000)公司概况"}}},
      {"ZUMatchStockViewController", {{nick(10090)}}},
      // 98000.00 available at 10.13 buys 9600 shares; the demo user holds none of 600000.
      {"ZUTradeProcessViewController", {{"可买9600股"}}},
      {"ZUTradeProcessBuyViewController", {{"可买9600股"}}},
      {"ZUTradeProcessSellViewController", {{"可卖0股"}}},
      {"ZUTradeProcessWithdrawViewController", {{"没有符合条件的撤单数据"}}},
      {"ZUInquireViewController", {{tavi::format("塔豆余额%lld豆", static_cast<long long>(me->points))}}},
      // 我的打听: the demo user's inquiry; 打听详情: the same inquiry with the two friends' replies.
      {"ZUInquireListViewController", {{myInquiry}, 1}},
      {"ZUCheckInquireViewController", {{myInquiry, nick(10087), nick(10089)}, 3}},
      {"ZUReplyView", {{"招商银行分红前还值得上车吗？", nick(10089)}}},
      {"ZUConsultationDetailsViewController", {{"年终行情展望：结构性机会仍在"}, 1}},
      {"ZUBaseWebViewSubclassController", {{"年终行情展望：结构性机会仍在"}}},
      {"ZUBaseWebViewController banner", {{"年终模拟炒股大赛"}}},
      {"ZUBaseWebViewController agreement", {{"塔维炒股用户协议"}}},
      {"ZUBaseWebViewController wallet help", {{"什么是塔豆？"}}},
      {"ZUMyTradeDynamicViewController", {friendsPage}},
      {"ZUMyTradeDynamicViewController end", {friendsHoldings}},
      {"ZUTradeDymaicViewController", {friendsPage}},
      {"ZUPositionAndBuyViewController", {copied, 2}},
      {"ZUStrangerDynamicViewController", {{nick(10090), profile(10090)}}},
      {"ZUFriendSettingViewController", {{nick(10087)}}},
      {"ZUFriendListThatHoldAStockViewController", {{nick(10087), nick(10089), "34.62成交"}, 3}},
      {"ZUConversationViewController", {{"今天恒生电子放量了，你还拿着吗？"}, 1}},
      // The photo picker over a conversation: the album's four photos, not the squares waiting for them.
      {"ZUConversationViewController 照片", {{}, 0, false, 4}},
      {"ZUImageViewerViewController", {{}, 0, true}},
      {"ZUImagePreviewViewController", {{}, 0, true}},
      {"ZUConversationListViewController 聊天记录", {{"价值群", nick(10087)}, 2}},
      {"ZUGroupSettingViewController", {{nick(10087), nick(10089), "价值群"}, 3}},
      // The tabs' first screens, and the screens of lists that need nothing handed over.
      {"ZUConversationListViewController", {{nick(10089), "价值群", nick(10087)}, 4}},
      {"ZUStockMarketMainViewController", {watched, 3}},
      {"ZUStockTradeMainViewController", {positions}},
      {"ZUMySettingViewController", {{me->nick, me->profile}}},
      {"ZUGroupListViewController", {{"价值群"}, 1}},
      {"ZUFriendOrderViewController", {friends, 3}},
      {"ZUDayIncomeRankViewController", {{nick(10087)}, 5}},
      {"ZUDiscoverMoreDynamicViewController", {{nick(10089)}, 2}},
      {"ZUDiscoverMoreNewsViewController", {{"宏观视野"}, 2}},
      {"ZUConsultationController", {{"宏观视野", "全球市场"}, 2}},
      {"ZUHuGangTongListViewController", {{}, 5}},
      {"ZUReceivedNewMatchViewController", {{nick(10095), nick(10093)}, 2}},
      {"ZUMyWalletViewController", {{std::to_string(me->points)}}},
  };
}

// What the screens judged show wrong, each keyed "<width> <screen> <kind: view>" with the whole
// finding, and which screens were judged.
struct Verdicts {
  std::map<std::string, std::string> found;
  std::set<std::string> judged;
  // How the pictures of the screens judged begin.
  std::string pictures = "screen";

  // Judges the window as `screen`, with the data `seen` names for it, and draws it to
  // "<pictures>_<width>_<screen>.png".
  void judge(UIWindow& shown, const std::string& screen, const std::map<std::string, Seen>& seen) {
    const std::string width = std::to_string(static_cast<int>(shown.bounds().size.width));
    tavi::ScreenCheckOptions options;
    if (const auto data = seen.find(screen); data != seen.end()) {
      options.expectedTexts = data->second.texts;
      options.expectedRows = data->second.rows;
      options.expectContent = data->second.picture;
      options.expectedPictures = data->second.pictures;
    }
    judged.insert(screen);
    std::string picture = screen;
    std::replace(picture.begin(), picture.end(), ' ', '_');
    for (const auto& finding : tavi::checkScreen(shown, options)) {
      const std::string text = finding.toString();
      const std::string key = std::string(tavi::ScreenFinding::kindName(finding.kind)) + ": " + finding.view;
      found.emplace(width + " " + screen + " " + key, text);
    }
    // A field's hint says what the field takes (a password's rule, say): one ended with "…" hides
    // what a person must type to get past the form.
    for (const auto& view : tavi::allViews(shown.sharedAs<UIView>())) {
      auto field = std::dynamic_pointer_cast<UITextField>(view);
      if (!field || !field->text().empty() || !tavi::isVisibleOnScreen(*field)) continue;
      if (field->drawnLine() == field->placeholder()) continue;
      found.emplace(width + " " + screen + " cut hint: " + field->placeholder(),
                    "the hint \"" + field->placeholder() + "\" shows as \"" + field->drawnLine() + "\"");
    }
    EXPECT_TRUE(UIViewRenderer::writePNG(shown, tavi::testOutputPath(pictures + "_" + width + "_" + picture + ".png"), 1));
  }

  // Pushes the screen `name` on the tab's `stack` (opened as `how` says, else by name), judges it and
  // the fields a tap on them brings the keyboard over, and leaves the tab at its first screen. False
  // when there is no screen to push: a page of another, judged there, or a name nobody registered.
  bool openAndJudge(UIWindow& window, UIViewController& tabs, UINavigationController& stack, const std::string& name,
                    const Opening* how, const std::map<std::string, Seen>& seen) {
    auto screen = !how ? ZUViewControllerFactory::viewControllerWithClass(name) : (how->make ? how->make() : nullptr);
    if (!screen) return false;
    screen->setHidesBottomBarWhenPushed(true);
    stack.pushViewController(screen, false);
    tavi::advanceClock(1.0);
    if (how) {
      // Its data comes from the servers: the run waits for every answer under way.
      tavi::RunLoop::main().runFor(2.0);
      if (how->then) {
        how->then(*screen);
        tavi::RunLoop::main().runFor(2.0);
      }
    }
    // Only the screen pushed is judged: a screen that presents another over itself (a sheet, an
    // alert) is judged with it.
    judge(window, name, seen);
    // Each field a person types into stays in sight over the keyboard it brings up.
    const std::string width = std::to_string(static_cast<int>(window.bounds().size.width));
    for (const auto& covered : inputsUnderTheKeyboard(window)) {
      found.emplace(width + " " + name + " under the keyboard: " + covered, covered);
    }
    for (UIViewController* presenter : {&tabs, static_cast<UIViewController*>(&stack), screen.get()}) {
      if (presenter->presentedViewController()) presenter->dismissViewControllerAnimated(false);
    }
    (void)stack.popToRootViewControllerAnimated(false);  // the screens popped are dropped
    // The scan screen turns the shared bar grey and leaves it so (friends/qr_code_view_controller.cpp):
    // each screen is drawn under the bar the tab starts with.
    stack.navigationBar()->setBackgroundColor(UIColor::whiteColor());
    tavi::advanceClock(0.5);
    return true;
  }
};

// Each phone's width is a test of its own: the walk over every screen is most of the binary's time.
class EveryScreenTest : public ScreenSizesTest, public ::testing::WithParamInterface<CGSize> {};

TEST_P(EveryScreenTest, EveryRegisteredScreenFitsThePhone) {
  Verdicts verdicts;
  size_t opened = 0;
  const std::map<std::string, Seen> seen = dataSeen();
  const CGSize size = GetParam();
  auto window = launch(size);
  ASSERT_TRUE(window);
  ASSERT_EQ(window->bounds().size, size);
  auto judge = [&](const std::string& screen) { verdicts.judge(*window, screen, seen); };
  // The launch screen as it reads once every start-up step reported (the steps' requests are
  // waited for before the clock reaches the hand-over).
  auto loading = std::dynamic_pointer_cast<ZULoadingADViewController>(shell_testing::topScreen(*window));
  ASSERT_TRUE(loading);
  auto launchLog = loading->infoLabel.lock();
  ASSERT_TRUE(launchLog);
  tavi::runPendingTasks();
  EXPECT_TRUE(tavi::RunLoop::main().runUntil([&] { return launchLog->text().ends_with("All Done"); }, 30.0));
  EXPECT_EQ(shell_testing::topScreen(*window), loading) << "the launch screen still shows";
  judge("ZULoadingADViewController");
  tavi::advanceClock(2.0);
  // The guide pages, as a first start of a version shows them.
  if (auto guide = ZUViewControllerFactory::viewControllerWithClass("ZUGuidePageViewController")) {
    auto shown = tavi::makeUI<UIWindow>(window->bounds());
    shown->setRootViewController(guide);
    tavi::advanceClock(1.0);
    verdicts.judge(*shown, "ZUGuidePageViewController", seen);
  }
  // A launch that finds the demo user still signed in goes straight to the tabs.
  if (!std::dynamic_pointer_cast<ZUMainViewController>(shell_testing::topScreen(*window))) {
    judge("ZULoginViewController");
    ASSERT_TRUE(shell_testing::signInDemoUser(*window));
  }
  auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(shell_testing::topScreen(*window));
  ASSERT_TRUE(tabs);
  tavi::advanceClock(1.0);
  for (long tab = 0; tab < static_cast<long>(tabs->viewControllers().size()); ++tab) {
    tabs->setSelectedIndex(tab);
    tavi::advanceClock(1.0);
    auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    judge(stack ? stack->topViewController()->className() : tabs->selectedViewController()->className());
  }
  tabs->setSelectedIndex(0);
  auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  ASSERT_TRUE(stack);
  const auto opening = openings(servers_.api.baseUrl());
  std::vector<std::string> names = screenClasses();
  for (const auto& [name, how] : opening) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto how = opening.find(name);
    if (verdicts.openAndJudge(*window, *tabs, *stack, name, how == opening.end() ? nullptr : &how->second, seen)) {
      ++opened;
    }
  }
  EXPECT_GT(opened, 50u) << "every registered screen";
  for (const auto& [screen, data] : seen) EXPECT_TRUE(verdicts.judged.contains(screen)) << screen << " names data but was not judged";

  for (const auto& [key, text] : verdicts.found) {
    ADD_FAILURE() << key << "\n    " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Phones, EveryScreenTest, ::testing::ValuesIn(tavi::testing_support::kPhoneSizes),
                         tavi::testing_support::phoneWidthName);

// The photo picker is judged by what its pictures draw: its album's photos pass, while photos of one
// flat colour, or transparent ones that leave the cells' grey, show no picture, and the picker's
// screen fails for it. On each phone's width, as the walk over every screen judges it.
class PhotoPickerTest : public ScreenSizesTest, public ::testing::WithParamInterface<CGSize> {};

TEST_P(PhotoPickerTest, APhotoPickerShowingFlatOrTransparentPhotosFails) {
  const std::string screen = "ZUConversationViewController 照片";
  const auto albumOf = [&](const std::string& name, const CGImage& photo) {
    const std::string folder = tavi::joinPath(home_.path(), name);
    EXPECT_TRUE(tavi::makeDirectories(folder));
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(photo.writePNG(tavi::joinPath(folder, std::to_string(i) + ".png")));
    return folder;
  };
  struct Case {
    const char* name;  // of the album, and of its pictures ("album_<name>_<width>_….png")
    std::string album;
    bool fails;
  };
  const Case cases[] = {
      {"demo", demoAlbum(), false},
      {"flat", albumOf("flat", CGImage::imageWithColor(UIColor(0.2, 0.4, 0.9, 1), CGSizeMake(300, 300))), true},
      {"transparent", albumOf("transparent", CGImage(300, 300)), true},
  };
  const CGSize size = GetParam();
  auto window = launch(size);
  ASSERT_TRUE(window);
  ASSERT_EQ(window->bounds().size, size);
  ASSERT_TRUE(tavi::RunLoop::main().runUntil(
      [&] {
        auto top = shell_testing::topScreen(*window);
        return std::dynamic_pointer_cast<ZUMainViewController>(top) || top->className() == "ZULoginViewController";
      },
      30.0));
  if (!std::dynamic_pointer_cast<ZUMainViewController>(shell_testing::topScreen(*window))) {
    ASSERT_TRUE(shell_testing::signInDemoUser(*window));
  }
  auto tabs = std::dynamic_pointer_cast<ZUMainViewController>(shell_testing::topScreen(*window));
  ASSERT_TRUE(tabs);
  tavi::advanceClock(1.0);
  auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  ASSERT_TRUE(stack);
  const std::map<std::string, Seen> seen = dataSeen();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Verdicts verdicts;
    verdicts.pictures = std::string("album_") + c.name;
    const Opening picker = {[] { return friendsConversation("10087"); }, pickPhotoFrom(c.album)};
    ASSERT_TRUE(verdicts.openAndJudge(*window, *tabs, *stack, screen, &picker, seen));
    const auto pictures = verdicts.found.find(std::to_string(static_cast<int>(size.width)) + " " + screen + " missing data: pictures");
    EXPECT_EQ(pictures != verdicts.found.end(), c.fails);
    if (c.fails && pictures != verdicts.found.end()) {
      EXPECT_EQ(pictures->second, "missing data: pictures: 0 pictures show, 4 expected; 4 show nearly one colour");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Phones, PhotoPickerTest, ::testing::ValuesIn(tavi::testing_support::kPhoneSizes),
                         tavi::testing_support::phoneWidthName);

}  // namespace
}  // namespace screen_sizes_test
