// The discover tab against the API peer's demo content and the quote peer's market: what it asks on
// appearing and every 5 s, the five sections a person sees, following, subscribing, listening in,
// the banner links and the screens it opens.
#include "discover/zu_discover_main_view_controller.h"

#include "discover/discover_test_support.h"
#include "discover/zu_discover_cells.h"
#include "discover/zu_discover_listen_in.h"
#include "quotekit/model/realtime.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/progress_overlay.h"

namespace {

using discover_test::DiscoverFixture;
using discover_test::Json;
using discover_test::opened;

// Each test builds the tab through openTab(), reaches rows through cell() and rowOf(), and then
// checks both what the peers were asked and what the tab now holds. The lookups take the tab as an
// argument, because several tests open a fresh tab for each case.
class DiscoverMainTest : public DiscoverFixture {
 protected:
  // The fourth kind of data, the indexes, goes to the quote peer instead of the API, so it has no
  // function name here and is counted through realtimeLists().
  static constexpr const char* kFour[] = {"func_banner_query", "func_latest_dynamic_query",
                                          "func_latest_information_query"};

  // Waits for two independent sources, the API request and a filled index array. The array belongs
  // to the new tab, so that wait cannot be met by an earlier tab's answers.
  std::shared_ptr<ZUDiscoverMainViewController> openTab() {
    auto tab = std::dynamic_pointer_cast<ZUDiscoverMainViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kZUDiscoverMainClass));
    show(tab);
    EXPECT_TRUE(waitForRequests("func_latest_information_query", 1));
    EXPECT_TRUE(runUntil([&] { return !tab->indexRealtimeArray.empty(); }));
    // A request being recorded does not mean its answer is on screen yet; this short run lets the
    // answers and the reloads they queue take place before a test looks at rows.
    tavi::RunLoop::main().runFor(0.2);
    return tab;
  }
  static std::shared_ptr<UITableView> table(const std::shared_ptr<ZUDiscoverMainViewController>& tab) {
    return tab->tableView.lock();
  }
  // A reload may put another cell in a row, so tests call this again after a change instead of
  // reading the cell they tapped. A cell made through the data source has its tap blocks wired as
  // well, so its buttons can be used though it is not displayed.
  template <class Cell>
  static std::shared_ptr<Cell> cell(const std::shared_ptr<ZUDiscoverMainViewController>& tab, long section, long row) {
    // The row on screen, or (below the screen) one made for it.
    auto list = table(tab);
    const auto at = NSIndexPath::indexPathForRow(row, section);
    if (auto shown = std::dynamic_pointer_cast<Cell>(list->cellForRowAtIndexPath(at))) return shown;
    return std::dynamic_pointer_cast<Cell>(tab->cellForRowAtIndexPath(*list, at));
  }
  // The text of the HUD over the tab, or "" when none shows.
  static std::string hudText(const std::shared_ptr<ZUDiscoverMainViewController>& tab) {
    for (const auto& view : tab->view()->subviews()) {
      auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(view);
      // Finished and hidden overlays are skipped, since one may still be among the subviews while
      // a newer text is what a person reads.
      if (overlay && !overlay->isFinished() && !overlay->isHidden()) return overlay->detailsText();
    }
    return "";
  }
  // The row of the first dynamic record of `type` whose user_id is `userId` (any user for 0).
  static long rowOf(const std::shared_ptr<ZUDiscoverMainViewController>& tab, const std::string& type, int64_t userId = 0) {
    // The bound of 3 matches kMaxDynamics: a record at index 3 or later is in the array but has no
    // row. Within the bound the array index is the row number, and -1 tells the caller that no
    // such row exists.
    for (size_t i = 0; i < tab->latestDynamicArray.size() && i < 3; ++i) {
      const auto& r = tab->latestDynamicArray[i];
      if (r.value("dynamic_type", "") == type && (userId == 0 || r.value("user_id", int64_t{0}) == userId)) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }
};

// Counts requests through three phases: shown, covered and shown again. The API functions are
// asked once per appearance, while the index count also grows with the timer.
TEST_F(DiscoverMainTest, AppearingAsksEverythingOnceAndTheIndexesEveryFiveSecondsWhileShown) {
  auto tab = openTab();
  for (const char* function : kFour) EXPECT_EQ(sent(function), 1u) << function;
  EXPECT_EQ(lastBody("func_latest_information_query")["request_num"], 10);
  // The whole body is compared, so an extra or missing parameter fails as well as a wrong one.
  EXPECT_EQ(lastBody("func_banner_query"), Json({{"access_token", "at-test"}}));
  ASSERT_FALSE(realtimeLists().empty());
  // The order matters beyond this test: the strip shows the indexes in this order, and other tests
  // take 000001 as entry 0 and 399001 as entry 1.
  EXPECT_EQ(realtimeLists().front(), (std::vector<std::string>{"000001/XSHG", "399001/XSHE", "399006/XSHE"}));

  // The run covers one interval and runUntil leaves up to 3 s more for the request to arrive.
  // Starting from 1 list, the count has to reach 2 after the first interval and 3 after the
  // second.
  const size_t before = realtimeLists().size();
  tavi::RunLoop::main().runFor(5.0);
  EXPECT_TRUE(runUntil([&] { return realtimeLists().size() == before + 1; }, 3));
  tavi::RunLoop::main().runFor(5.0);
  EXPECT_TRUE(runUntil([&] { return realtimeLists().size() == before + 2; }, 3));

  // Covered by another screen: no index requests; back again: all four and the timer anew.
  tab->viewWillDisappear(false);
  const size_t hidden = realtimeLists().size();
  // Twelve seconds span two whole intervals, so a timer left running would add two requests here.
  tavi::RunLoop::main().runFor(12.0);
  EXPECT_EQ(realtimeLists().size(), hidden);
  tab->viewWillAppear(false);
  EXPECT_TRUE(waitForRequests("func_latest_information_query", 2));
  for (const char* function : kFour) EXPECT_EQ(sent(function), 2u) << function;
  // The first new list comes from the appearance itself; the one after the next 5 s shows that the
  // timer was started again.
  EXPECT_TRUE(runUntil([&] { return realtimeLists().size() == hidden + 1; }, 3));
  tavi::RunLoop::main().runFor(5.0);
  EXPECT_TRUE(runUntil([&] { return realtimeLists().size() == hidden + 2; }, 3));
}

// Checks sizes through the data source and delegate calls, then a few texts that come from the
// demo records, and finally renders the window.
TEST_F(DiscoverMainTest, TheFiveSectionsShowTheDemoContent) {
  auto tab = openTab();
  auto list = table(tab);
  ASSERT_EQ(list->numberOfSections(), 5);
  // Six dynamics in the demo content, three shown; five channels, all shown.
  EXPECT_EQ(tab->latestDynamicArray.size(), 6u);
  // Dynamics are cut at three, so min(6, 3) = 3; channels are cut at ten, so min(5, 10) = 5. The
  // first three sections have one row each whatever their data holds.
  const long rows[] = {1, 1, 1, 3, 5};
  for (long s = 0; s < 5; ++s) EXPECT_EQ(list->numberOfRowsInSection(s), rows[s]) << s;
  // The banner keeps a 375:186 shape, so its height follows the table width: 186 at width 375.
  EXPECT_DOUBLE_EQ(*tab->heightForRowAtIndexPath(*list, NSIndexPath::indexPathForRow(0, 0)), 375.0 * 186 / 375);
  EXPECT_EQ(*tab->heightForRowAtIndexPath(*list, NSIndexPath::indexPathForRow(0, 1)), 85);
  EXPECT_EQ(*tab->heightForRowAtIndexPath(*list, NSIndexPath::indexPathForRow(0, 2)), 80);
  for (long row = 0; row < 3; ++row) {
    // Row heights depend on the kind of record, so the expected value is read from the same array
    // index the row is built from.
    const bool track = tab->latestDynamicArray[static_cast<size_t>(row)]["dynamic_type"] == "Track";
    EXPECT_EQ(*tab->heightForRowAtIndexPath(*list, NSIndexPath::indexPathForRow(row, 3)), track ? 185 : 130);
  }
  // A section without a title gets 0.1 instead of 44; the last section gets a 20 point footer as
  // space at the end of the table.
  const CGFloat headers[] = {0.1, 0.1, 44, 44, 44};
  const CGFloat footers[] = {0.1, 0.1, 0.1, 0.1, 20};
  for (long s = 0; s < 5; ++s) {
    EXPECT_EQ(*tab->heightForHeaderInSection(*list, s), headers[s]);
    EXPECT_EQ(*tab->heightForFooterInSection(*list, s), footers[s]);
  }
  const char* titles[][2] = {{"大盘指数", "·INDEX"}, {"动态", "·DYNAMIC"}, {"资讯更新", "·INFORMATION"}};
  // Titles start at section 2, hence the s - 2 when indexing the table above.
  for (long s = 2; s < 5; ++s) {
    auto header = std::dynamic_pointer_cast<ZUDiscoverTitleHeader>(tab->viewForHeaderInSection(*list, s));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->titleLabel.lock()->text(), titles[s - 2][0]);
    EXPECT_EQ(header->subTitleLabel.lock()->text(), titles[s - 2][1]);
    // The index section has no longer list to open, so its "more" button is hidden;
    // actionTapMoreInSection(2) opens nothing either.
    EXPECT_EQ(header->moreButton.lock()->isHidden(), s == 2);
  }
  // The indexes in the strip, the first banner, the latest channel.
  EXPECT_EQ(tab->indexRealtimeArray.size(), 3u);
  EXPECT_EQ(tab->indexRealtimeArray[0]->stock->stockCode, "000001");
  auto banner = cell<ZUBannerCell>(tab, 0, 0);
  EXPECT_EQ(banner->bannerView.lock()->bannerItems().size(), 5u);
  auto news = cell<ZUDiscoverNewsCell>(tab, 4, 0);
  EXPECT_EQ(news->titleLabel.lock()->text(), "全球市场");
  EXPECT_EQ(news->readLabel.lock()->text(), "2204已读");
  render(*window(), "discover_tab.png");
}

// Covers counts above both limits, below both and at zero. With zero records the section keeps its
// place but loses its rows and its header shrinks from 44 to 0.1, so section numbers stay fixed.
TEST_F(DiscoverMainTest, SectionSizesFollowTheRecordCounts) {
  struct Case {
    size_t dynamics, channels;
    long dynamicRows, channelRows;
    CGFloat dynamicHeader, channelHeader;
  };
  const Case cases[] = {{7, 25, 3, 10, 44, 44}, {2, 1, 2, 1, 44, 44}, {0, 0, 0, 0, 0.1, 0.1}};
  for (const auto& c : cases) {
    Json dynamics = Json::array(), channels = Json::array();
    for (size_t i = 0; i < c.dynamics; ++i) {
      // User ids count up from 10087, so the records stay distinct; each is an unfollowed trade.
      dynamics.push_back({{"dynamic_type", "Transfer"}, {"user_id", 10087 + int(i)}, {"transfer_subscribed", 0}});
    }
    for (size_t i = 0; i < c.channels; ++i) channels.push_back({{"channel_id", 100 + int(i)}, {"channel_subscribed", 1}});
    apiPeer().setFixture("user", "func_latest_dynamic_query", {{"error_no", 0}, {"data_list", dynamics}});
    apiPeer().setFixture("user", "func_latest_information_query", {{"error_no", 0}, {"data_list", channels}});
    // Without this, the wait for one request in openTab() would be met by the previous case's tab.
    apiPeer().clearRequests();
    auto tab = openTab();
    auto list = table(tab);
    EXPECT_EQ(list->numberOfRowsInSection(3), c.dynamicRows);
    EXPECT_EQ(list->numberOfRowsInSection(4), c.channelRows);
    EXPECT_EQ(*tab->heightForHeaderInSection(*list, 3), c.dynamicHeader);
    EXPECT_EQ(*tab->heightForHeaderInSection(*list, 4), c.channelHeader);
    // The follow states cover all records received, not just the rows shown: 7 dynamics give 7
    // entries though the section has 3 rows.
    EXPECT_EQ(tab->transferAttentionArray.size(), c.dynamics);
    EXPECT_EQ(tab->newsSubscribedArray, std::vector<int64_t>(c.channels, 1));
    // Stops this tab's index timer before the next case opens another tab.
    tab->viewWillDisappear(false);
  }
}

// Fails two of the requests in different ways, one by an error number in the answer and one by the
// scripted Status kind, and expects the old rows after both.
TEST_F(DiscoverMainTest, AFailedAnswerKeepsWhatIsShown) {
  auto tab = openTab();
  // A copy, taken before the second round of requests, so the comparison below is with the earlier
  // content and not with the array itself.
  const auto shown = tab->latestDynamicArray;
  apiPeer().script("user", "func_latest_dynamic_query", tavi::ApiScript::failure(1, "系统繁忙"));
  apiPeer().script("user", "func_latest_information_query", tavi::ApiScript::of(tavi::ApiScript::Kind::Status));
  tab->requestNecessaryDatas();
  // The count is 2 because opening the tab already asked once.
  EXPECT_TRUE(waitForRequests("func_latest_information_query", 2));
  EXPECT_EQ(tab->latestDynamicArray, shown);
  EXPECT_EQ(table(tab)->numberOfRowsInSection(4), 5);
}

// Taps the real button in the row and follows the change through the request, the HUD, the redrawn
// button and the state array.
TEST_F(DiscoverMainTest, FollowingAndUnfollowingATradeChangesTheRowInPlace) {
  auto tab = openTab();
  // The demo user follows 股友 (10087) and not 老周 (10089).
  struct Case {
    int64_t userId;
    int settingValue;
    const char* hud;
    bool selectedAfter;
  };
  // The order matters: the second case follows 10089 and the third undoes it, so the third needs
  // the state left by the second. In each case settingValue is the opposite of the current state:
  // a followed user is sent 0.
  const Case cases[] = {{10087, 0, "取消订阅成功", false}, {10089, 1, "订阅成功", true}, {10089, 0, "取消订阅成功", false}};
  for (const auto& c : cases) {
    const long row = rowOf(tab, "Transfer", c.userId);
    ASSERT_GE(row, 0) << c.userId;
    auto trade = cell<ZUDiscoverDynamicTradeCell>(tab, 3, row);
    EXPECT_EQ(trade->attentionButton.lock()->isSelected(), c.settingValue == 0);
    apiPeer().clearRequests();
    trade->attentionButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(waitForRequests("func_user_privacy_setting", 1));
    EXPECT_EQ(lastBody("func_user_privacy_setting"),
              Json({{"setting_key", "friendsetting.subscribed"}, {"to_user_id", c.userId}, {"setting_value", c.settingValue},
                    {"access_token", "at-test"}}));
    // The HUD is read right after the request arrives, because the text goes away again by itself.
    EXPECT_EQ(hudText(tab), c.hud);
    // The row is fetched anew: the tap reloads the table, and the cell held in trade need not be
    // the one now displayed.
    EXPECT_EQ(cell<ZUDiscoverDynamicTradeCell>(tab, 3, row)->attentionButton.lock()->isSelected(), c.selectedAfter);
    EXPECT_EQ(tab->transferAttentionArray[static_cast<size_t>(row)], c.selectedAfter ? 1 : 0);
  }
  // A refused follow changes nothing.
  apiPeer().script("user", "func_user_privacy_setting", tavi::ApiScript::failure(1, "用户不存在"));
  // The last case left 10089 unfollowed, so this tap asks to follow; the refusal has to leave the
  // state at 0.
  const long row = rowOf(tab, "Transfer", 10089);
  cell<ZUDiscoverDynamicTradeCell>(tab, 3, row)->attentionButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(tab->transferAttentionArray[static_cast<size_t>(row)], 0);
}

TEST_F(DiscoverMainTest, SubscribingAChannelSendsItsIdAsTextAndTurnsTheButton) {
  auto tab = openTab();
  // The first two channels are toggled from whatever state the demo content gives them, so was
  // decides the expected icon, function and HUD text.
  for (long row = 0; row < 2; ++row) {
    auto news = cell<ZUDiscoverNewsCell>(tab, 4, row);
    const bool was = news->isSubscribed;
    // The record holds the id as a number, while the request has to carry text. A JSON number and
    // a JSON string do not compare equal, so sending the number would fail the check below.
    const std::string id = std::to_string(news->newsDict["channel_id"].get<int64_t>());
    EXPECT_EQ(news->subscribeButton.lock()->imageForState(UIControlStateNormal), UIImage::imageNamed(was ? "icon_check" : "icon_add"));
    apiPeer().clearRequests();
    news->subscribeButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    const char* function = was ? "func_channel_unsubscribe" : "func_channel_subscribe";
    EXPECT_TRUE(waitForRequests(function, 1));
    EXPECT_EQ(lastBody(function)["channel_id"], id);
    EXPECT_EQ(hudText(tab), was ? "取消订阅成功" : "订阅成功");
    EXPECT_EQ(cell<ZUDiscoverNewsCell>(tab, 4, row)->isSubscribed, !was);
  }
  // The peer kept the change: asked again, the list says so.
  const auto before = tab->newsSubscribedArray;
  // The last loop round cleared the requests, so the wait for one request is for this one. An
  // unchanged array then shows that the peer's records agree with the states the tab set by
  // itself.
  tab->requestLastestInformationList();
  EXPECT_TRUE(waitForRequests("func_latest_information_query", 1));
  EXPECT_EQ(tab->newsSubscribedArray, before);
}

TEST_F(DiscoverMainTest, AnInquiryAlreadyHeardOpensAtOnce) {
  // 老周's inquiry, which the demo user listened in on already.
  apiPeer().setFixture("user", "func_latest_dynamic_query",
                       {{"error_no", 0},
                        {"data_list", Json::array({{{"dynamic_type", "Track"}, {"user_id", 10089}, {"track_id", 7002},
                                                    {"total_count", 1}, {"track_eavesdropd", 1}}})}});
  // The fixture has to be in place before the tab appears, because appearing is what asks for the
  // dynamics.
  auto tab = openTab();
  const long row = rowOf(tab, "Track", 10089);
  ASSERT_GE(row, 0);
  apiPeer().clearRequests();
  cell<ZUDiscoverDynamicInquireCell>(tab, 3, row)->touTingButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  tavi::RunLoop::main().runFor(1.0);
  // No price question means that the payment path was not entered at all; the screen is told the
  // inquiry first and the asker second.
  EXPECT_EQ(sent("func_param_query"), 0u);
  EXPECT_EQ(opened(), (std::vector<std::string>{"track: 7002", "asker: 10089"}));
  EXPECT_EQ(top()->className(), kZUCheckInquireClass);
  EXPECT_TRUE(top()->hidesBottomBarWhenPushed());
}

// Taps the same button twice, first giving up at the alert and then paying, to show that a
// cancelled attempt leaves the inquiry free to be tried again.
TEST_F(DiscoverMainTest, ListeningInAsksThePriceAndOpensTheInquiryOnlyAfterPaying) {
  auto tab = openTab();
  const long row = rowOf(tab, "Track", 10087);
  ASSERT_GE(row, 0);
  auto inquiry = cell<ZUDiscoverDynamicInquireCell>(tab, 3, row);
  auto listen = inquiry->touTingButton.lock();

  // "取消" sends nothing and opens nothing.
  listen->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_TRUE(waitForRequests("func_param_query", 1));
  EXPECT_EQ(lastBody("func_param_query")["businsys_param_type"], "3");
  auto alert = tavi::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "支付");
  // The 20 in the message is the price the peer answered, and the same 20 has to go out as
  // mod_count once the user confirms.
  EXPECT_EQ(alert->alertMessage(), "20塔豆\n偷听此条信息");
  ASSERT_TRUE(tavi::chooseAlertAction("取消"));
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(sent("func_track_eavesdrop"), 0u);
  EXPECT_TRUE(opened().empty());

  // "确定" pays the peer's price, then opens the inquiry.
  listen->sendActionsForControlEvents(UIControlEventTouchUpInside);
  // The count of 2 shows that the price is asked again for the second tap and not remembered from
  // the cancelled one.
  EXPECT_TRUE(waitForRequests("func_param_query", 2));
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  // Gives the alert time to leave, since the inquiry opens only when the tab is on top again.
  tavi::RunLoop::main().runFor(UIViewController::kTransitionDuration);
  EXPECT_TRUE(waitForRequests("func_track_eavesdrop", 1));
  EXPECT_EQ(lastBody("func_track_eavesdrop"), Json({{"track_id", 7001}, {"mod_count", 20}, {"access_token", "at-test"}}));
  // The peer's balance for the user after the 20 points were taken: 80 left.
  EXPECT_EQ(apiPeer().discoverPoints(10086), 80);
  EXPECT_EQ(opened(), (std::vector<std::string>{"track: 7001", "asker: 10087"}));
}

// Stops the flow at three different points. Without a usable price no alert appears; with one the
// alert appears, but the refused payment still opens nothing.
TEST_F(DiscoverMainTest, ListeningInEndsQuietlyWithoutAPriceOrAPayment) {
  struct Case {
    const char* name;
    std::function<void(tavi::ApiPeer&)> script;
    bool alert;
  };
  const Case cases[] = {
      {"price refused", [](tavi::ApiPeer& p) { p.script("user", "func_param_query", tavi::ApiScript::failure(1, "系统繁忙")); }, false},
      {"no price", [](tavi::ApiPeer& p) { p.setFixture("user", "func_param_query", {{"error_no", 0}, {"data_list", Json::array()}}); }, false},
      {"payment refused", [](tavi::ApiPeer& p) { p.script("user", "func_track_eavesdrop", tavi::ApiScript::failure(4, "塔豆不足")); }, true},
  };
  for (const auto& c : cases) {
    // Scripts and the price fixture outlive a case, so both are removed first; otherwise the empty
    // price list of the second case would keep the third from reaching its alert.
    apiPeer().clearScripts();
    apiPeer().removeFixture("user", "func_param_query");
    c.script(apiPeer());
    opened().clear();
    auto tab = openTab();
    const long row = rowOf(tab, "Track", 10087);
    cell<ZUDiscoverDynamicInquireCell>(tab, 3, row)->touTingButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    tavi::RunLoop::main().runFor(1.5);
    EXPECT_EQ(tavi::topAlert() != nullptr, c.alert) << c.name;
    if (c.alert) {
      // Only the refused payment gets this far: confirming sends it, and the tab must remain the
      // top screen after the answer.
      ASSERT_TRUE(tavi::chooseAlertAction("确定"));
      tavi::RunLoop::main().runFor(1.5);
    }
    EXPECT_TRUE(opened().empty()) << c.name;
    EXPECT_EQ(top().get(), tab.get()) << c.name;
    tab->viewWillDisappear(false);
  }
}

// Calls the banner handler directly with one address per case. An empty address and schemes other
// than http and https leave the tab on top.
TEST_F(DiscoverMainTest, BannerLinksOpenOnlyWebAddresses) {
  auto tab = openTab();
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {{"", false}, {"ftp://example.org/a", false}, {"tavi://page", false},
                        {"http://example.org/a", true}, {"https://example.org/b", true}};
  for (const auto& c : cases) {
    // Returning to the tab first keeps a web screen opened by one case from counting for the next.
    backToRoot();
    tab->actionTapABanner(ZUBannerObject{"", 1, c.url});
    tavi::RunLoop::main().runFor(1.0);
    auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(top());
    EXPECT_EQ(web != nullptr, c.opens) << c.url;
    if (web) {
      EXPECT_EQ(web->urlString, c.url);
      EXPECT_TRUE(web->hidesBottomBarWhenPushed());
    }
  }
}

// Each case performs one tap and compares the class of the screen on top, its hidden bottom bar
// and the parameters it was told.
TEST_F(DiscoverMainTest, RowsMenuIndexesAndMoreButtonsOpenTheirScreens) {
  auto tab = openTab();
  auto list = table(tab);
  struct Case {
    const char* name;
    std::function<void()> tap;
    std::string topClass;
    std::vector<std::string> told;
  };
  // Any user will do here, so the expected user id is read from the record in that row instead of
  // being fixed.
  const long tradeRow = rowOf(tab, "Transfer");
  const auto tradeUser = tab->latestDynamicArray[static_cast<size_t>(tradeRow)]["user_id"].get<int64_t>();
  // The taps capture by reference and run later in the loop, so tab, list and tradeRow have to
  // outlive this table.
  const Case cases[] = {
      {"trade row", [&] { EXPECT_TRUE(tavi::selectRow(*list, NSIndexPath::indexPathForRow(tradeRow, 3))); }, kZUMyTradeDynamicClass,
       {"user: " + std::to_string(tradeUser), "from: 1"}},
      {"channel row", [&] { EXPECT_TRUE(tavi::selectRow(*list, NSIndexPath::indexPathForRow(0, 4))); }, kZUConsultationDetailsClass,
       {"channel: 12"}},
      {"index", [&] { cell<ZUDiscoverIndexCell>(tab, 2, 0)->tapIndexBlock(tab->indexRealtimeArray[1]->stock); },
       kZUStockDetailClass, {"stock: 399001/" + tab->indexRealtimeArray[1]->stock->codeType()}},
      {"income", [&] { cell<ZUDiscoverMenuCell>(tab, 1, 0)->buttons[0].lock()->sendActionsForControlEvents(UIControlEventTouchUpInside); },
       kZUDayIncomeRankClass, {}},
      {"news", [&] { cell<ZUDiscoverMenuCell>(tab, 1, 0)->buttons[1].lock()->sendActionsForControlEvents(UIControlEventTouchUpInside); },
       kZUConsultationClass, {}},
      {"ask", [&] { cell<ZUDiscoverMenuCell>(tab, 1, 0)->buttons[2].lock()->sendActionsForControlEvents(UIControlEventTouchUpInside); },
       kZUInquireClass, {}},
      {"more dynamics", [&] { tab->actionTapMoreInSection(3); }, "ZUDiscoverMoreDynamicViewController", {}},
      {"more news", [&] { tab->actionTapMoreInSection(4); }, "ZUDiscoverMoreNewsViewController", {}},
  };
  for (const auto& c : cases) {
    backToRoot();
    // What earlier screens were told is dropped, so c.told has to match exactly; an empty list
    // means the screen gets no parameters.
    opened().clear();
    c.tap();
    tavi::RunLoop::main().runFor(1.0);
    ASSERT_TRUE(top()) << c.name;
    EXPECT_EQ(top()->className(), c.topClass) << c.name;
    EXPECT_TRUE(top()->hidesBottomBarWhenPushed()) << c.name;
    EXPECT_EQ(opened(), c.told) << c.name;
  }
  // Banner, menu and index rows do nothing on selection; the more of another section neither.
  backToRoot();
  // selectRow returning true says just that the row could be selected; that nothing opened is
  // checked at the end, when the tab is still on top.
  for (long s = 0; s < 3; ++s) EXPECT_TRUE(tavi::selectRow(*list, NSIndexPath::indexPathForRow(0, s)));
  tab->actionTapMoreInSection(2);
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_EQ(top().get(), tab.get());
}

// Uses the different periods of the two timers to tell a kept carousel from a rebuilt one.
TEST_F(DiscoverMainTest, IndexAnswersKeepTheBannerCarouselTurning) {
  auto tab = openTab();
  auto carousel = cell<ZUBannerCell>(tab, 0, 0)->bannerView.lock();
  ASSERT_TRUE(carousel);
  const auto first = carousel->bannerItems();
  EXPECT_EQ(carousel->pageIndex(), 0);
  // Two index answers (5 s, 10 s) fall before and after the carousel's 8 s tick.
  tavi::RunLoop::main().runFor(10.5);
  auto again = cell<ZUBannerCell>(tab, 0, 0)->bannerView.lock();
  EXPECT_EQ(again->bannerItems(), first);
  EXPECT_EQ(again->pageIndex(), 1);
  // A pull asks the same banners: the carousel stays where it is.
  tab->requestBannerList();
  EXPECT_TRUE(waitForRequests("func_banner_query", 2));
  EXPECT_EQ(cell<ZUBannerCell>(tab, 0, 0)->bannerView.lock()->bannerItems(), first);
}

TEST_F(DiscoverMainTest, RendersAtBothWidths) {
  for (const CGFloat width : {375.0, 320.0}) {
    // Screen and window are resized before the tab is made, so its first layout already uses the
    // width under test.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, width, 667));
    window()->setFrame(CGRectMake(0, 0, width, 667));
    auto tab = openTab();
    // At width 320 the banner row is 320 * 186 / 375 = 158.72 high.
    EXPECT_DOUBLE_EQ(*tab->heightForRowAtIndexPath(*table(tab), NSIndexPath::indexPathForRow(0, 0)), width * 186 / 375);
    render(*window(), "discover_tab_" + std::to_string(static_cast<int>(width)) + ".png");
    tab->viewWillDisappear(false);
  }
}

}  // namespace
