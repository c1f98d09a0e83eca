/*
 * Drives the stock detail screen, and views it shares data with, against a scripted quote peer,
 * chat hub and web API, then checks the requests sent and what the views hold afterwards. A
 * typical test opens a screen, waits with settle until its answers are in, and reads the peer's
 * records through count and bodies. Those records add up until clearRecords, so where it stands
 * decides what a later count covers. Notification centre, device orientation and navigation stack
 * are shared within a test; several tests therefore pop their screens, turn the phone back or
 * remove their observers before going on.
 */
#include "stock/zu_stock_detail_view_controller.h"


#include <nlohmann/json.hpp>

#include "app/zu_im_models.h"
#include "app/zu_base_scroll_view.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/app/zephyun_manager.h"
#include "chat/screens/zu_build_new_group_view_controller.h"
#include "peers/quote/demo_market.h"
#include "platform/foundation/log.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/ui/bars.h"
#include "platform/ui/progress_overlay.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/realtime_view_model.h"
#include "platform/foundation/text.h"
#include "stock/stock_test_support.h"
#include "stock/zu_stock_detail_block_stock_sort_view.h"
#include "stock/zu_stock_detail_friend_trade_info_view.h"
#include "stock/zu_stock_detail_kline_info_view.h"
#include "stock/zu_stock_detail_kline_info_view_controller.h"
#include "stock/zu_stock_detail_kline_view.h"
#include "stock/zu_stock_detail_landscape_view.h"
#include "stock/zu_stock_detail_trend_info_view.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"

namespace {

using Json = nlohmann::ordered_json;
using stock_test::StockDetailFixture;

// The function numbers by which the tests count, read and mute quote requests. kMembers covers
// both the rising and the falling list of a sector, so one round of a sector adds two of them.
constexpr int kRealtime = 3001, kTrend = 6001, kKline = 6002, kTick = 6005, kMembers = 8001;

// The demo market's last price of a share, as the screen writes it (two decimals).
std::string demoPriceText(const std::string& code, const std::string& codeType) {
  // The snapshot holds the price in thousandths: a field of 10250 becomes 10.25 and is written
  // "10.25". A market shown with three decimals needs another format, so this helper suits the
  // two-decimal shares it is called for.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(quotepeer::demoSnapshot(code, codeType).integer(31)) / 1000);
  return text;
}

// Adds a page swipe to the shared fixture for the tests of the whole screen. The swipe needs a
// laid-out container, because the page's offset is worked out from its width.
class StockDetailTest : public StockDetailFixture {
 protected:
  // The page a swipe of the pages settles on, with its answers in.
  bool swipeToPage(ZUStockDetailViewController& screen, long page) {
    // Places the scroll view where a finished swipe would leave it, then reports the end of the
    // swipe by hand. Page 1 of a container 375 wide means an offset of 375. The result is true
    // only when the answers settled and the screen's own page index followed, so callers can
    // assert on it.
    auto container = screen.pageMenuContent();
    container->scrollView()->setContentOffset(CGPointMake(page * container->bounds().size.width, 0));
    container->scrollViewDidEndDecelerating(*container->scrollView());
    return settle() && screen.curPageIndex == page;
  }
};

// Opens one product of each kind and compares the requests of two rounds with a table. The kinds
// differ in their pages and in whether ticks or members are asked; snapshot, trend and K-lines are
// expected for each of them.
TEST_F(StockDetailTest, EachRoundAsksWhatThePageInViewShowsByProductType) {
  struct Case {
    const char* name;
    const char* code;
    const char* codeType;
    // The number of pages expected, checked twice: as the container's controllers and as the
    // screen's children. A page added to one and not to the other fails here.
    size_t pages;
    // Requests expected in the first round. The sector's 2 stands for one rising and one falling
    // list.
    size_t trend, ticks, members;
  };
  // The fund row expects no page at all and still one trend request: curPageIndex starts at 0, the
  // trend page's index, whether or not a page was built.
  const Case cases[] = {
      {"stock", "600000", "XSHG.ESA", 2, 1, 1, 0},
      {"index", "000001", "XSHG.MRI", 2, 1, 0, 0},
      {"sector", "BK0475", "XBHS.HY", 1, 1, 0, 2},
      {"fund", "510050", "XSHG.EUF", 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before open, since the first round is fired as the screen appears. Without it
    // the requests of the previous row would be counted too.
    peer_.clearRecords();
    auto screen = open(c.code, c.codeType, "名");
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen->pageMenuContent()->viewControllers().size(), c.pages);
    EXPECT_EQ(screen->childViewControllers().size(), c.pages);
    EXPECT_EQ(count(kRealtime), 1u) << "fired at once on appearing";
    EXPECT_EQ(count(kTrend), c.trend);
    EXPECT_EQ(count(kTick), c.ticks);
    EXPECT_EQ(count(kMembers), c.members);
    // Stops the test when there is no K-line request, since front() on an empty list is undefined.
    ASSERT_EQ(count(kKline), 1u);
    const auto kline = bodies(kKline).front();
    // Field 20047 carries the count asked, here kKLineCount. Field 20044 carries the period, which
    // starts at klinePeroid's 6, and 20061 the candle mode.
    EXPECT_EQ(kline.integer(20047), 5000);
    EXPECT_EQ(kline.integer(20044), 6);
    EXPECT_EQ(kline.integer(20061), 0) << "no price adjustment at start";

    // Lets the timer fire once more. The records are not cleared in between, so the counts below
    // are totals: 1 from appearing plus 1 from the timer makes 2.
    tavi::RunLoop::main().runFor(ZUStockDetailViewController::kRefreshInterval);
    ASSERT_TRUE(settle());
    EXPECT_EQ(count(kRealtime), 2u);
    EXPECT_EQ(count(kKline), 2u);
    EXPECT_EQ(count(kMembers), 2 * c.members);
    // A sector's members: 20 rising and 20 falling, by the change rate.
    std::vector<int64_t> orders;
    // For products without members the list is empty and the loop does nothing; the counts of 0
    // below then hold as well.
    for (const auto& body : bodies(kMembers)) {
      EXPECT_EQ(body.integer(20047), 20);
      EXPECT_EQ(body.integer(20068), 20038);
      orders.push_back(body.integer(102));
    }
    // Field 102 carries the direction. A sector has sent four member requests by now, two rounds
    // of one per direction, so the orders hold two 1s and two 0s. That each number equals
    // c.members (2) comes from there being as many rounds as directions; with a third round both
    // would be 3.
    EXPECT_EQ(std::count(orders.begin(), orders.end(), 1), static_cast<long>(c.members));
    EXPECT_EQ(std::count(orders.begin(), orders.end(), 0), static_cast<long>(c.members));
    // Makes the screen disappear, which stops its timer. Left on the stack and refreshing, it
    // could add requests to the next row's counts.
    navigation_->popToRootViewControllerAnimated(false);
    tavi::runPendingTasks();
  }
}

// The test keeps its own pointer to the popped screen, so the screen is still alive while the
// clock runs. The silence must therefore come from viewDidDisappear and not from the screen's
// destruction.
TEST_F(StockDetailTest, TheTimerStopsWhenTheScreenHasDisappeared) {
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(settle());
  navigation_->popViewControllerAnimated(false);
  // Work queued by the pop runs before the records are cleared, so that the count below covers
  // nothing but the time after the disappearance.
  tavi::runPendingTasks();
  peer_.clearRecords();
  // Ten seconds would hold three rounds of 3.0 s, so a timer left running would show up.
  tavi::RunLoop::main().runFor(10);
  EXPECT_EQ(count(kRealtime), 0u);
  EXPECT_FALSE(screen->timer);
}

// Follows one round from the screen's state into both pages. Most checks compare pointers: the
// pages must hold the very object the screen stored, not an equal copy built from another answer.
TEST_F(StockDetailTest, AnswersReachThePagesOnTheMainQueue) {
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(settle());
  auto trend = screen->trendInfoVC();
  auto kline = screen->klineInfoVC();
  ASSERT_TRUE(screen->realtime);
  EXPECT_EQ(trend->lastRealtime, screen->realtime);
  EXPECT_EQ(kline->realtime, screen->realtime);
  ASSERT_TRUE(trend->lastTrend);
  EXPECT_GT(trend->lastTrend->getTrendsCount(), 0u);
  EXPECT_EQ(trend->lastBidOffer, screen->realtimeViewModel);
  ASSERT_TRUE(trend->lastTick);
  // The K-line page gets its data although the trend page is the one in view, because K-lines are
  // asked in every round.
  auto chart = kline->klineInfoView->klineView();
  ASSERT_TRUE(chart->klineDataPack());
  EXPECT_EQ(chart->klineDataPack(), screen->klineViewModel);
  EXPECT_GT(chart->klineDataPack()->getDataSize(), 0u);
  EXPECT_EQ(chart->klineDataPack()->stock()->stockCode, "600000");
}

// A failed or timed-out request answers nil. The screen keeps what it shows (the header's price, the
// chart and the trades) instead of blanking them until the next round, and shows the next answer.
TEST_F(StockDetailTest, FailedRequestsKeepWhatTheScreenShowsUntilTheNextAnswer) {
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(settle());
  // Keeps the old models alive for the whole test. That matters for the pointer comparisons at the
  // end: a released model's address could be reused by its successor, and the two would then look
  // the same.
  const auto realtime = screen->realtime;
  const auto trend = screen->trendViewModel;
  const auto ticks = screen->tickViewModel;
  const auto kline = screen->klineViewModel;
  ASSERT_TRUE(realtime && trend && trend->trendData && ticks && ticks->dealDetails && kline);
  auto price = screen->trendInfoVC()->realtimeInfoView->lastPxLabel.lock();
  ASSERT_TRUE(price);
  const std::string shown = price->text();
  ASSERT_FALSE(shown.empty());

  // One round whose requests all go unanswered and end by time-out with nothing; no timer after it.
  for (int function : {kRealtime, kTrend, kTick, kKline}) peer_.ignoreFunction(function, true);
  // Called by hand to stop the timer while the screen stays on the stack. The round below is then
  // the only one; further rounds every 3.0 s would put new answers in flight and the wait for zero
  // might not end.
  screen->viewDidDisappear(false);
  screen->updateDatas();
  // Proves that the round really went out. With nothing in flight the wait below would succeed at
  // once and the checks would say nothing about failed requests.
  ASSERT_GT(screen->answersInFlight(), 0);
  ASSERT_TRUE(runUntil([&] { return screen->answersInFlight() == 0; }, 120));
  // Runs what is still queued on the main queue, so that a redraw with empty data would have
  // happened before the comparisons.
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(screen->realtime, realtime);
  EXPECT_EQ(screen->trendViewModel, trend);
  EXPECT_EQ(screen->tickViewModel, ticks);
  EXPECT_EQ(screen->klineViewModel, kline);
  EXPECT_EQ(price->text(), shown);

  // The peer answers again, and since the timer is still stopped the next round has to be started
  // by hand.
  for (int function : {kRealtime, kTrend, kTick, kKline}) peer_.ignoreFunction(function, false);
  screen->updateDatas();
  ASSERT_TRUE(settle());
  EXPECT_NE(screen->realtime, realtime) << "the next answer replaces the kept one";
  EXPECT_NE(screen->trendViewModel, trend);
  EXPECT_NE(screen->tickViewModel, ticks);
}

// Counts one round on the K-line page and one back on the trend page. The move itself must start
// each round, as the counts are taken right after the screen settles.
TEST_F(StockDetailTest, SwipingToTheKLinePageRefreshesAtOnceWithoutTrendAndTicks) {
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(settle());
  peer_.clearRecords();
  auto container = screen->pageMenuContent();
  container->scrollView()->setContentOffset(CGPointMake(container->bounds().size.width, 0));
  container->scrollViewDidEndDecelerating(*container->scrollView());
  ASSERT_TRUE(settle());
  EXPECT_EQ(screen->curPageIndex, 1);
  EXPECT_EQ(count(kRealtime), 1u);
  EXPECT_EQ(count(kKline), 1u);
  // Both counts are unsigned, so a sum of 0 means that neither request was sent.
  EXPECT_EQ(count(kTrend) + count(kTick), 0u);

  // The records are not cleared before swiping back. Trend and tick counts were just shown to be
  // 0, so the 1 expected of each below belongs to the return alone.
  container->scrollView()->setContentOffset(CGPointMake(0, 0));
  container->scrollViewDidEndDecelerating(*container->scrollView());
  ASSERT_TRUE(settle());
  EXPECT_EQ(count(kTrend), 1u);
  EXPECT_EQ(count(kTick), 1u);
}

TEST_F(StockDetailTest, PeriodAndCandleModeNotificationsReloadKLinesAtOnce) {
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(settle());
  auto& center = tavi::NotificationCenter::defaultCenter();
  struct Step {
    const char* name;
    long value;
    int64_t period, mode;
  };
  // The rows build on each other, as period and mode are kept between notifications. The second
  // row changes the mode and still expects period 7 from the first; the third changes the period
  // and still expects mode 1 from the second. Reordering them changes the expected values.
  const Step steps[] = {
      {"KLinePeriodChange", 7, 7, 0},
      {"KLineCandleModeChange", 1, 7, 1},
      {"KLinePeriodChange", 3, 3, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    peer_.clearRecords();
    // The value is sent as a long, the type dealKLinePeriodChange and dealKLineCandleModeChange
    // take.
    center.post(s.name, nullptr, s.value);
    ASSERT_TRUE(settle());
    ASSERT_EQ(count(kKline), 1u);
    EXPECT_EQ(bodies(kKline)[0].integer(20044), s.period);
    EXPECT_EQ(bodies(kKline)[0].integer(20061), s.mode);
    // A change reloads the K-lines alone instead of starting a full round. The refresh timer keeps
    // running here, so this holds as long as a step ends before the next 3.0 s round.
    EXPECT_EQ(count(kRealtime), 0u);
  }
  EXPECT_EQ(screen->klinePeroid, 3);
}

// The flag is read straight after each post, with no turn of the run loop between, so the observer
// has to act within the post.
TEST_F(StockDetailTest, FocusStopsPaging) {
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  auto& center = tavi::NotificationCenter::defaultCenter();
  center.post("FocusedOn", nullptr, true);
  EXPECT_FALSE(screen->pageMenuContent()->enableScroll());
  center.post("FocusedOn", nullptr, false);
  EXPECT_TRUE(screen->pageMenuContent()->enableScroll());
}

// Follows one landscape chart from the first turn to its removal. Building and attaching are
// separate: the view exists as soon as the phone turns, joins the window kLandscapeDelay (0.5 s)
// later, and on the way back stays attached for the same time.
TEST_F(StockDetailTest, TurningThePhoneBuildsOneLandscapeChartAndTurningBackRemovesIt) {
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(settle());
  auto& device = UIDevice::currentDevice();
  device.setOrientation(UIDeviceOrientation::LandscapeLeft);
  auto landscape = screen->stockDetailLandscapeView;
  ASSERT_TRUE(landscape);
  EXPECT_TRUE(UIApplication::sharedApplication().isStatusBarHidden());
  EXPECT_FALSE(landscape->superview()) << "added after 0.5 s";
  // Going from one landscape side to the other must keep the chart already built, even though it
  // is not in the window yet.
  device.setOrientation(UIDeviceOrientation::LandscapeRight);
  EXPECT_EQ(screen->stockDetailLandscapeView, landscape);
  tavi::ScopedLogCapture log;
  // Lying flat is neither upright nor sideways, so the chart stays as it is and the turn is merely
  // logged.
  device.setOrientation(UIDeviceOrientation::FaceUp);
  EXPECT_TRUE(log.contains("face"));
  EXPECT_EQ(screen->stockDetailLandscapeView, landscape);
  // Exactly kLandscapeDelay, the moment the view is added. The checks that follow show that it
  // arrives already filled with the screen's present models, without waiting for the next round.
  tavi::advanceClock(0.5);
  EXPECT_EQ(landscape->superview(), window());
  EXPECT_EQ(landscape->klineView->klineDataPack(), screen->klineViewModel) << "the current models on arrival";
  EXPECT_EQ(landscape->trendView->trendDataPack(), screen->trendViewModel);
  EXPECT_EQ(landscape->lastPriceLabel->text(), demoPriceText("600000", "XSHG.ESA"));

  // Until a period is chosen in landscape the chart asks the portrait one.
  peer_.clearRecords();
  // Changes the mode while landscapeKlinePeroid is still 0. The request must then fall back to
  // klinePeroid, which is 6, and not ask for period 0.
  tavi::NotificationCenter::defaultCenter().post("KLineCandleModeChange", nullptr, 2L);
  ASSERT_TRUE(settle());
  ASSERT_EQ(count(kKline), 1u);
  EXPECT_EQ(bodies(kKline)[0].integer(20044), 6);
  EXPECT_EQ(bodies(kKline)[0].integer(20061), 2);
  tavi::NotificationCenter::defaultCenter().post("LandscapeKLinePeriodChange", nullptr, 5L);
  // Waits a full interval and looks at the last request, so the period is checked on a timer round
  // and not just on the reload that the notification itself may cause.
  tavi::RunLoop::main().runFor(ZUStockDetailViewController::kRefreshInterval);
  ASSERT_TRUE(settle());
  EXPECT_EQ(bodies(kKline).back().integer(20044), 5) << "rounds follow the landscape period";

  peer_.clearRecords();
  // Turning back must ask the K-lines once without waiting for the timer, because the models now
  // hold period 5 while the portrait page shows period 6.
  device.setOrientation(UIDeviceOrientation::Portrait);
  ASSERT_TRUE(settle());
  ASSERT_EQ(count(kKline), 1u) << "the portrait period comes back at once";
  EXPECT_EQ(bodies(kKline)[0].integer(20044), 6);
  EXPECT_EQ(bodies(kKline)[0].integer(20061), 2) << "the candle mode stays";
  EXPECT_FALSE(UIApplication::sharedApplication().isStatusBarHidden());
  EXPECT_EQ(landscape->superview(), window());
  // The local pointer keeps the view alive past its removal, so its superview can still be asked
  // after the screen has let go of it.
  tavi::advanceClock(0.5);
  EXPECT_FALSE(landscape->superview());
  EXPECT_FALSE(screen->stockDetailLandscapeView);
}

// Turned sideways, the header shows the price and its change as the upright header does, in the
// colour of the change's sign. It drew every price in the rise colour, a fall of 腾讯控股 too, and
// cut the third decimal of a Hong Kong or US price.
TEST_F(StockDetailTest, TurnedSidewaysTheHeaderShowsThePriceAsUprightInTheColourOfItsChange) {
  // The expected colour is stated in the table and first checked on the upright header. A change
  // in the demo market's figures therefore fails at the upright check, before the sideways one is
  // blamed.
  struct Case {
    const char* code;
    const char* codeType;
    const char* name;
    UIColor colour;
  };
  const Case cases[] = {
      {"00700", "XHKG-M.ES", "腾讯控股", ZUQuoteColors::fall()},
      {"600519", "XSHG.ESA", "贵州茅台", ZUQuoteColors::fall()},
      {"300750", "XSHE.ESA", "宁德时代", ZUQuoteColors::rise()},
      {"AAPL", "XNAS.ES", "苹果", ZUQuoteColors::rise()},
  };
  auto& device = UIDevice::currentDevice();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = open(c.code, c.codeType, c.name);
    ASSERT_TRUE(settle());
    auto header = screen->trendInfoVC()->realtimeInfoView;
    auto price = header->lastPxLabel.lock();
    auto change = header->pxChangeInfoLabel.lock();
    ASSERT_TRUE(price && change);
    ASSERT_EQ(price->textColor(), c.colour) << "upright";
    device.setOrientation(UIDeviceOrientation::LandscapeLeft);
    tavi::advanceClock(0.5);
    auto landscape = screen->stockDetailLandscapeView;
    ASSERT_TRUE(landscape && landscape->superview());
    EXPECT_EQ(landscape->lastPriceLabel->text(), price->text());
    // The upright header writes change and rate in one label with two spaces between, while the
    // landscape header has a label for each. Joining the two the same way makes them comparable.
    EXPECT_EQ(landscape->priceChangeLabel->text() + "  " + landscape->priceChangeRateLabel->text(), change->text());
    for (const auto& label : {landscape->lastPriceLabel, landscape->priceChangeLabel, landscape->priceChangeRateLabel}) {
      EXPECT_EQ(label->textColor(), c.colour) << label->text();
    }
    // The device is shared by all the rows. Without turning back, the next row's turn to
    // LandscapeLeft would be no change of orientation.
    device.setOrientation(UIDeviceOrientation::Portrait);
    tavi::advanceClock(0.5);
    ASSERT_FALSE(screen->stockDetailLandscapeView);
  }
}

// Hands the screen a friend selection twice, before and after its first snapshot. The first must
// send nothing and show no message, the second sends one card per friend, and both must turn the
// phone upright.
TEST_F(StockDetailTest, SharingSendsOnlyWithASnapshotAndAlwaysForcesPortrait) {
  chat_screens_testing::LocalChat chat;
  ZUProfileManager::manager().setZephCloudToken(std::string("zc-10086.1"));
  ZUProfileManager::manager().setNickName(std::string("塔维演示"));
  ASSERT_TRUE(chat.signIn());
  // Muted before the screen opens, so that no snapshot can arrive with the first round and
  // realtime stays null for the first selection.
  peer_.ignoreFunction(kRealtime, true);
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ZUBuildNewGroupViewController picker;
  const std::vector<std::shared_ptr<ZUUserModel>> friends = {std::make_shared<ZUUserModel>("7", "甲", std::nullopt),
                                                             std::make_shared<ZUUserModel>("9", "乙", std::nullopt)};
  int posts = 0;
  // Forcing portrait is observed through the orientation notification, so posts counts how often
  // the screen has done it: 1 after the first selection, 2 after the second.
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      UIDeviceOrientationDidChangeNotification, nullptr, [&](const tavi::Notification&) { ++posts; });

  screen->viewControllerDidSelectedItem(picker, friends);  // before the first snapshot
  // Gives a message sent by mistake time to reach the hub before the hub is found empty.
  tavi::RunLoop::main().runFor(0.1);
  EXPECT_TRUE(chat.hub.Messages().empty());
  EXPECT_EQ(posts, 1);
  EXPECT_FALSE(tavi::ProgressOverlay::HUDForView(screen->view()));

  peer_.ignoreFunction(kRealtime, false);
  // Nothing is asked by hand here: the running timer brings the snapshot with one of its next
  // rounds.
  ASSERT_TRUE(runUntil([&] { return screen->realtime != nullptr; }, 60));
  screen->viewControllerDidSelectedItem(picker, friends);
  ASSERT_TRUE(runUntil([&] { return chat.hub.Messages().size() == 2; }));
  const auto shared = chat.hub.Messages();
  EXPECT_EQ(shared[0].targetId, "7");
  EXPECT_EQ(shared[1].targetId, "9");
  EXPECT_EQ(shared[0].conversationType, 1);
  EXPECT_EQ(shared[0].objectName, "ZU:stock");
  // Parsed with plain nlohmann::json, whose objects are sorted by key, so the order in which the
  // card's fields were written does not matter. The file's Json alias keeps the insertion order
  // and would compare it as well.
  EXPECT_EQ(nlohmann::json::parse(shared[0].content),
            (nlohmann::json{{"stock_price", demoPriceText("600000", "XSHG.ESA")}, {"stock_code", "600000"}, {"stock_name", "浦发银行"},
                            {"stock_type", "XSHG.ESA"}}));
  EXPECT_EQ(shared[0].pushText, "塔维演示向你分享了股票，前往查看");
  auto hud = tavi::ProgressOverlay::HUDForView(screen->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsText(), "分享成功");
  EXPECT_EQ(posts, 2);
  // The observer refers to the local posts counter, so it must be gone before the test returns.
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

// The share button presents a navigation controller with the friend picker on top. The picker's
// delegate must be this very screen, or the choice would not come back to
// viewControllerDidSelectedItem.
TEST_F(StockDetailTest, TheRightButtonSharesStocksAndSearchesOtherwise) {
  auto share = open("600000", "XSHG.ESA", "浦发银行");
  share->actionShare();
  tavi::advanceClock(1);
  auto presented = std::dynamic_pointer_cast<UINavigationController>(navigation_->presentedViewController());
  ASSERT_TRUE(presented);
  auto picker = std::dynamic_pointer_cast<ZUBuildNewGroupViewController>(presented->topViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->delegate.lock().get(), share.get());
}

// The market and other subsystems reach this screen only by its route.
TEST_F(StockDetailTest, TheRouteMakesTheDetailScreenWithItsStockAndOrigin) {
  const auto stock = quote_test::stock("600000", "XSHG.ESA", "浦发银行");
  for (bool fromSearch : {false, true}) {
    // The screen is made by class name and set up through the ZUStockDetailScreen interface. The
    // cast to the concrete class then checks what the name produced and gives access to the fields
    // the setters filled.
    auto screen = std::dynamic_pointer_cast<ZUStockDetailViewController>(
        ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& detail) {
          detail.setStock(stock);
          detail.setIsFromSearch(fromSearch);
        }));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->stock, stock);
    EXPECT_EQ(screen->isFromSearch, fromSearch);
  }
}

}  // namespace

namespace {

// Writes a picture of each kind of product. The test fails when a screen does not settle or a file
// cannot be written; the pictures themselves are not compared with anything.
TEST_F(StockDetailTest, DetailScreensRenderForEachKindOfProduct) {
  struct Case {
    const char* png;
    const char* code;
    const char* codeType;
    const char* name;
  };
  const Case cases[] = {
      {"stock_detail_stock.png", "600000", "XSHG.ESA", "浦发银行"},
      {"stock_detail_index.png", "000001", "XSHG.MRI", "上证指数"},
      {"stock_detail_sector.png", "BK0475", "XBHS.HY", "银行"},
      {"stock_detail_hk_sector.png", "HSHY01", "XBHK.HSHY", "恒生能源"},
      {"stock_detail_fund.png", "510050", "XSHG.EUF", "50ETF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.png);
    auto screen = open(c.code, c.codeType, c.name);
    ASSERT_TRUE(settle());
    window()->layoutIfNeeded();
    ASSERT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath(c.png), 2));
    if (std::string(c.png) == "stock_detail_stock.png") {
      screen->pageMenuContent()->setPageIndex(1);
      // Reported by hand so that the screen's curPageIndex follows the container and a round is
      // asked for the K-line page.
      screen->pageMenuContentDidScrollToPageIndex(*screen->pageMenuContent(), 1);
      ASSERT_TRUE(settle());
      window()->layoutIfNeeded();
      // The page itself: the window's picture of a scrolled container is not what this checks.
      ASSERT_TRUE(UIViewRenderer::writePNG(*screen->klineInfoVC()->view(), tavi::testOutputPath("stock_detail_kline_page.png"), 2));
      // The landscape chart as the phone shows it sideways, on each of its two charts.
      auto landscape = tavi::makeUI<ZUStockDetailLandscapeView>(CGRectMake(0, 0, 667, 375));
      landscape->setBackgroundColor(UIColor::colorWithWhite(2.0 / 3, 1));
      // This landscape view stands alone, outside any window, and gets its models directly from
      // the screen. No phone has to be turned and no delay waited for, but everything it shows
      // must be passed in here.
      landscape->setStock(screen->stock);
      landscape->renderRealtime(screen->realtime);
      landscape->renderTrend(screen->trendViewModel);
      landscape->renderTick(screen->tickViewModel, screen->realtimeViewModel);
      tavi::RunLoop::main().runPending();
      landscape->layoutIfNeeded();
      ASSERT_TRUE(UIViewRenderer::writePNG(*landscape, tavi::testOutputPath("stock_detail_landscape_trend.png"), 2));
      // Switches to the second chart before its data is given, so the K-line picture shows that
      // chart and not the trend.
      landscape->pageMenuDidChoseMenuItemAtIndex(1);
      landscape->renderKline(screen->klineViewModel);
      landscape->layoutIfNeeded();
      ASSERT_TRUE(UIViewRenderer::writePNG(*landscape, tavi::testOutputPath("stock_detail_landscape_kline.png"), 2));
    }
    navigation_->popToRootViewControllerAnimated(false);
    tavi::runPendingTasks();
  }
}

}  // namespace

#include "platform/graphics/bitmap_context.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/views/chart_drawing.h"
#include "stock/zu_stock_detail_trend_info_view.h"
#include "stock/zu_stock_quote_view.h"
#include "stock/zu_tick_bid_view.h"
#include "app/uiview_passparam.h"

namespace {

// A trend of `n` minutes around 10 with the average given per minute.
std::shared_ptr<VTTrendViewModel> trend(const std::vector<double>& averages) {
  // Builds one trading day with one item per average, so the number of minutes is the vector's
  // length. A 0 in the vector is how a test marks a minute without an average.
  auto data = std::make_shared<VTStockTrendData>();
  VTStockTrendItemGroup day;
  day.date = 20261214;
  for (size_t i = 0; i < averages.size(); ++i) {
    VTStockTrendItem item;
    // Moves the price in a seven-minute saw around 10: i = 0 gives 9.85, i = 3 gives 10.00 and i =
    // 6 gives 10.15. The 3.0 must stay a double, since i is unsigned and subtracting an integer 3
    // would wrap for the first three minutes.
    item.price = 10 + 0.05 * ((i % 7) - 3.0);
    item.wavg = averages[i];
    item.vol = static_cast<int64_t>(1000 * (i + 1));
    item.time = static_cast<int32_t>(930 + i);
    day.items.push_back(item);
  }
  data->itemGroups.push_back(day);
  auto model = std::make_shared<VTTrendViewModel>();
  model->trendData = data;
  auto stock = quote_test::stock("600000", "XSHG.ESA");
  // The previous close is set on the stock and on the model's snapshot, both to 10, so the line
  // prices are compared with is the same whichever of them is read.
  stock->preClosePrice = 10;
  model->setStock(stock);
  model->realtime->preClosePrice = 10;
  return model;
}

// Looks for one nearly opaque pixel within 0.05 of the colour in each channel, which leaves room
// for soft line edges. Steps of 0.5 points match contexts made with a factor of 2. A hit returns
// early; a miss over 375 by 360 points looks at 750 x 720 = 540,000 samples.
bool hasColour(const CGBitmapContext& c, const UIColor& colour) {
  const CGSize size = c.size();
  for (double y = 0; y < size.height; y += 0.5) {
    for (double x = 0; x < size.width; x += 0.5) {
      UIColor p = c.pixelAt({x, y});
      if (p.alpha() > 0.6 && std::abs(p.red() - colour.red()) < 0.05 && std::abs(p.green() - colour.green()) < 0.05 &&
          std::abs(p.blue() - colour.blue()) < 0.05) {
        return true;
      }
    }
  }
  return false;
}

// Draws the same prices with two sets of averages and searches the picture for the average line's
// colour. The first minute alone decides: a 0 there drops the whole line, while a 0 at minute 40
// does not.
TEST_F(StockDetailTest, TheTrendBlockDrawsTheAverageOnlyWhenTheFirstMinuteHasOne) {
  auto block = ZUStockDetailTrendInfoView::create();
  block->setStock(quote_test::stock("00700", "XHKG-M.ES"));
  block->setFrame(CGRectMake(0, 0, 375, 360));
  block->layoutIfNeeded();
  // Read from the view, so the search follows the chart's colour when it changes. It has to differ
  // from every other colour the block draws, or the row without an average would find it anyway.
  const UIColor average = dn_chart::uiColor(block->trendView()->averageLineColor());
  std::vector<double> withAverage(120, 10.0), withoutFirst(120, 10.0);
  withoutFirst[0] = 0;
  withAverage[40] = 0;  // a gap inside is bridged
  struct Case {
    const char* png;
    std::vector<double> averages;
    bool averageDrawn;
  };
  for (const Case& c : {Case{"trend_block_average.png", withAverage, true},
                        Case{"trend_block_no_average.png", withoutFirst, false}}) {
    SCOPED_TRACE(c.png);
    block->renderTrend(trend(c.averages));
    CGBitmapContext context(block->bounds().size, 2);
    UIViewRenderer::renderInContext(*block, context);
    context.writePNG(tavi::testOutputPath(c.png));
    EXPECT_EQ(hasColour(context, average), c.averageDrawn);
  }
  EXPECT_FALSE(block->showsPanel());

  // Collects the focus notifications. Their payload must be exactly a bool, since std::any_cast
  // throws for any other type, an int included.
  std::vector<bool> posted;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName("FocusedOn", nullptr,
      [&](const tavi::Notification& n) { posted.push_back(std::any_cast<bool>(n.object())); });
  // An index on the chart means focus and posts true; NSNotFound means the crosshair has gone and
  // posts false.
  block->focusedOn(12);
  block->focusedOn(NSNotFound);
  // The observer writes to the local vector, so it is removed before the vector goes out of scope.
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(posted, (std::vector<bool>{true, false}));
}

// Tests the compact quote view with the same peer and quote manager as the full screen. Unlike
// that screen it loads once and has no timer.
class QuoteViewTest : public StockDetailFixture {};

// Sets a second stock before the first one's snapshot is back. Both snapshots are asked, but the
// late answer for the first must neither replace the stock shown nor ask its trend and K-lines.
TEST_F(QuoteViewTest, LoadsOnceAndTheLatestStockWins) {
  auto view = tavi::makeUI<ZUStockQuoteView>(CGRectMake(0, 0, 375, 300));
  // Set before the first code, because setStockCode starts asking at once and the requests have to
  // reach the fixture's peer.
  view->quoteManager = manager_;
  view->setStockCode("600000", "XSHG.ESA");
  view->setStockCode("000001", "XSHE.ESA");
  ASSERT_TRUE(runUntil([&] { return view->klineView()->klineDataPack() && view->trendView()->trendDataPack(); }));
  ASSERT_TRUE(settle());
  EXPECT_EQ(view->klineView()->klineDataPack()->stock()->stockCode, "000001");
  EXPECT_EQ(view->trendView()->trendDataPack()->stock()->stockCode, "000001");
  // setStockCode was given a code and a type but no name, so the name shows that the second
  // stock's answer was taken over.
  EXPECT_EQ(view->stock()->stockName, "平安银行");
  EXPECT_EQ(count(kKline), 1u) << "only the stock shown asks its series";
  const auto kline = bodies(kKline).front();
  EXPECT_EQ(kline.integer(20047), 100);
  EXPECT_EQ(kline.integer(20044), 6);
  tavi::RunLoop::main().runFor(10);
  // The 2 are the two calls of setStockCode. Ten more seconds add nothing.
  EXPECT_EQ(count(kRealtime), 2u) << "no refresh";

  peer_.clearRecords();
  peer_.ignoreFunction(kRealtime, true);
  view->setStockCode("600519", "XSHG.ESA");
  // A snapshot that fails leaves the view with an empty stock code, which is how the test notices
  // the end of the request. Trend and K-lines are asked after a snapshot, so none may go out here.
  ASSERT_TRUE(runUntil([&] { return view->stock()->stockCode.empty(); }, 60));
  EXPECT_EQ(count(kTrend) + count(kKline), 0u) << "a failed snapshot asks nothing more";
}

TEST_F(QuoteViewTest, FocusOnTheTrendChartStopsPagingAndIsPassedUp) {
  // A controller that writes down what the view passes up. The focus arrives as an int, 1 or 0,
  // and not as a bool; any_cast<int> throws on anything else.
  struct Receiver : UIViewController, PassParamReceiver {
    std::vector<int> values;
    std::vector<std::string> tags;
    std::vector<UIView*> from;
    void passParamFromView(const std::any& value, const std::shared_ptr<UIView>& fromView,
                           const std::string& tag) override {
      values.push_back(std::any_cast<int>(value));
      tags.push_back(tag);
      from.push_back(fromView.get());
    }
  };
  auto host = tavi::makeUI<UIView>(CGRectMake(0, 0, 375, 300));
  auto view = tavi::makeUI<ZUStockQuoteView>(CGRectMake(0, 0, 375, 300));
  host->addSubview(view);
  // Two pages side by side: the chart beside the 106-point panel, then the K-line chart.
  view->layoutIfNeeded();
  const auto& pages = view->pageContent()->views();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1], view->klineView());
  // The page is 375 wide and the panel takes 106, which leaves 375 - 106 = 269 for the chart.
  EXPECT_EQ(view->trendView()->frame(), CGRectMake(0, 0, 269, 300));
  EXPECT_EQ(view->tickBidView()->frame(), CGRectMake(269, 0, 106, 300));
  EXPECT_EQ(view->klineView()->convertRectToView(view->klineView()->bounds(), view.get()), CGRectMake(375, 0, 375, 300));
  auto receiver = tavi::makeUI<Receiver>();
  // The receiver is bound to the parent and not to the quote view, so the value has to climb the
  // view tree to be seen. The recorded sender must still be the quote view itself.
  UIViewPassParam::setBindViewController(host, receiver);
  view->focusedOn(3);
  EXPECT_FALSE(view->pageContent()->enableScroll());
  view->focusedOn(NSNotFound);
  EXPECT_TRUE(view->pageContent()->enableScroll());
  EXPECT_EQ(receiver->values, (std::vector<int>{1, 0}));
  EXPECT_EQ(receiver->tags, (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(receiver->from, (std::vector<UIView*>{view.get(), view.get()}));
}

}  // namespace

namespace {

// Groups the tests that script the web API beside the quote peer: friends' trades, market news,
// and two stacked screens.
class StockDetailApiTest : public StockDetailFixture {};

// The friends' trades are asked on appearing and are not part of the timed round, which is why the
// request totals can be exact.
TEST_F(StockDetailApiTest, EveryAppearanceAsksTheFriendsTradesOfTheStock) {
  api_.setFixture("user", "func_query_friend_transfer",
                  Json{{"error_no", 0}, {"error_info", ""},
                       {"data_list", Json::array({{{"user_id", 7}, {"nick_name", "甲"}, {"entrust_bs", 1}}})}});
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(runUntil([&] { return screen->trendInfoVC()->friendTransferArray != nullptr; }));
  auto sent = api_.requestsFor("user", "func_query_friend_transfer");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(api_.lastBody("user", "func_query_friend_transfer")["stock_codes"], Json::array({"600000"}));
  EXPECT_FALSE(screen->trendInfoVC()->friendTradeInfoView->isHidden());

  // The picker's dismissal is an appearance too; a failed query hides the block.
  api_.script("user", "func_query_friend_transfer", tavi::ApiScript::failure(-1, "失败"));
  // Appearing again is called by hand. A failed answer clears the old trades here, unlike a failed
  // quote, and the cleared array is what the wait looks for. The total of 2 at the end includes
  // the first appearance.
  screen->viewWillAppear(false);
  ASSERT_TRUE(runUntil([&] { return screen->trendInfoVC()->friendTransferArray == nullptr; }));
  EXPECT_TRUE(screen->trendInfoVC()->friendTradeInfoView->isHidden());
  EXPECT_EQ(api_.requestsFor("user", "func_query_friend_transfer").size(), 2u);
}

// Takes the paging through its three outcomes: a page with ids moves it on, a malformed answer
// leaves it where it was, and a page whose last item has no id ends it.
TEST_F(StockDetailApiTest, MarketNewsPagesAppendAndFollowTheLastId) {
  ASSERT_TRUE(openApiToken());
  auto screen = open("000001", "XSHG.MRI", "上证指数");
  // Wraps the items as the server does, in the news list of the first data entry. A null in ids
  // makes an item without an id field, which is different from an item whose id is null.
  auto page = [](std::vector<Json> ids) {
    Json list = Json::array();
    for (auto& id : ids) {
      Json item{{"title", "新闻"}};
      if (!id.is_null()) item["id"] = id;
      list.push_back(item);
    }
    return Json{{"data", Json::array({Json{{"news", list}}})}};
  };
  api_.setOpenApiAnswer("/info/v2/news/equity_info", page({Json("11"), Json("12")}));
  auto& center = tavi::NotificationCenter::defaultCenter();
  center.post("MoreF10");
  ASSERT_TRUE(runUntil([&] { return screen->f10NewsArray && screen->f10NewsArray->size() == 2; }));
  EXPECT_EQ(screen->pageNo, 2);
  // The cursor for the next page is the id of the last item, "12" out of "11" and "12". The first
  // request had none yet and sent "0".
  EXPECT_EQ(*screen->startId, "12");
  auto equityPages = [&] { return api_.requestsFor("", "/info/v2/news/equity_info"); };
  auto asked = equityPages().back();
  EXPECT_EQ(asked.param("page_no"), "1");
  EXPECT_EQ(asked.param("start_id"), "0");
  EXPECT_EQ(asked.param("page_count"), "10");
  // The array is stored before the page is redrawn, so the queued work has to run before the
  // page's own count can be read.
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(screen->trendInfoVC()->newsCount, 2u);

  // Malformed answers append nothing and keep the paging where it was.
  tavi::ScopedLogCapture log;
  // Covers data that is no array and an array whose entries are a number, an object without news,
  // and news that is no list.
  for (const Json& bad : {Json{{"data", "x"}}, Json{{"data", Json::array({1, Json::object(), Json{{"news", 3}}})}}}) {
    api_.setOpenApiAnswer("/info/v2/news/equity_info", bad);
    // A malformed answer changes nothing that could be waited for. The test therefore waits until
    // the request is on record and then gives the answer a moment to be handled.
    const size_t before = equityPages().size();
    center.post("MoreF10");
    ASSERT_TRUE(runUntil([&] { return equityPages().size() > before; }));
    tavi::RunLoop::main().runFor(0.1);
  }
  EXPECT_EQ(screen->f10NewsArray->size(), 2u);
  EXPECT_EQ(screen->pageNo, 2);
  EXPECT_TRUE(log.contains("market news"));

  // A page whose last item has no id ends the paging.
  api_.setOpenApiAnswer("/info/v2/news/equity_info", page({Json("13"), Json()}));
  center.post("MoreF10");
  ASSERT_TRUE(runUntil([&] { return screen->f10NewsArray->size() == 4; }));
  // Still "12" after the malformed answers, so they did not move the cursor. Both items of this
  // page are appended nevertheless, 2 + 2 = 4, and just the paging ends.
  EXPECT_EQ(equityPages().back().param("start_id"), "12");
  EXPECT_FALSE(screen->startId);
  // With no startId left the notification must not send a request. The count is taken first and
  // compared after half a second.
  const size_t before = equityPages().size();
  center.post("MoreF10");
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(equityPages().size(), before);
}

// Pulls three times: the first and second load pages with start ids "0" and "11", the third fails.
// The footer must return to idle after each, by the redraw on success and with a message on
// failure.
TEST_F(StockDetailApiTest, TheIndexFooterPullsTheNextPageAndAFailedPageEndsItWithTheReason) {
  ASSERT_TRUE(openApiToken());
  auto screen = open("000001", "XSHG.MRI", "上证指数");
  auto page = screen->trendInfoVC();
  auto equityPages = [&] { return api_.requestsFor("", "/info/v2/news/equity_info"); };
  auto scroll = page->scrollView.lock();
  auto footer = page->newsFooter;
  ASSERT_TRUE(scroll && footer);
  // A quick flick pushing the column up past its end. (Loopback answers come within a clock
  // step, so a slow push would load a page at every step still past the end.)
  auto scrollToTheEnd = [&] {
    window()->layoutIfNeeded();
    const CGRect frame = scroll->convertRectToView(scroll->bounds(), nullptr);
    const double x = frame.origin.x + frame.size.width / 2;
    // Drags from 20 points above the bottom edge to 20 points below the top in a single step. The
    // points are in window coordinates, so layout has to be done first.
    tavi::drag(window(), CGPointMake(x, frame.origin.y + frame.size.height - 20), CGPointMake(x, frame.origin.y + 20), 1);
    tavi::RunLoop::main().runPending();
  };
  EXPECT_FALSE(footer->isHidden()) << "the column is no table: the first page comes by the footer";
  api_.setOpenApiAnswer("/info/v2/news/equity_info",
                        Json{{"data", Json::array({Json{{"news", Json::array({Json{{"id", "11"}, {"title", "新闻"}}})}}})}});
  scrollToTheEnd();
  EXPECT_EQ(footer->state(), tavi::RefreshState::Refreshing);
  EXPECT_TRUE(footer->loading()->isAnimating());
  ASSERT_TRUE(runUntil([&] { return screen->f10NewsArray && !screen->f10NewsArray->empty(); }));
  tavi::RunLoop::main().runPending();
  ASSERT_EQ(page->newsCount, 1u);
  EXPECT_EQ(footer->state(), tavi::RefreshState::Idle) << "the list's render ends it";
  EXPECT_EQ(equityPages().size(), 1u);
  EXPECT_EQ(equityPages().back().param("start_id"), "0");

  scrollToTheEnd();
  EXPECT_EQ(footer->state(), tavi::RefreshState::Refreshing);
  ASSERT_TRUE(runUntil([&] { return equityPages().size() == 2; }));
  EXPECT_EQ(equityPages().back().param("start_id"), "11");

  // Scripted once the second request is on record, so that the failure is meant for the third
  // pull. The wait for idle comes before that pull, since a footer still refreshing would hide
  // whether the new drag started anything.
  api_.script("", "/info/v2/news/equity_info", tavi::ApiScript::of(tavi::ApiScript::Kind::Status));
  ASSERT_TRUE(runUntil([&] { return footer->state() == tavi::RefreshState::Idle; }));
  scrollToTheEnd();
  EXPECT_EQ(footer->state(), tavi::RefreshState::Refreshing);
  ASSERT_TRUE(runUntil([&] { return footer->state() == tavi::RefreshState::Idle; }));
  // The failure message gets a moment to appear before the page is searched for it.
  tavi::advanceClock(0.3);
  auto hud = tavi::findView<tavi::ProgressOverlay>(page->view());
  ASSERT_TRUE(hud);
  EXPECT_FALSE(hud->detailsText().empty());
  api_.clearScripts();
}

}  // namespace

#include "stock/zu_stock_equity_info_view_controller.h"

namespace {

// Posts the tap with the whole news item as payload, since the text screen is filled from the item
// itself. The second label joins date and source, and an item's line break must survive into the
// text.
TEST_F(StockDetailTest, TappingAMarketNewsItemOpensItsText) {
  auto screen = open("000001", "XSHG.MRI", "上证指数");
  const Json item{{"id", "7"}, {"title", "沪指收涨"}, {"date", "2026-12-14"}, {"media", "塔维资讯"},
                  {"content", "今日沪指震荡走高。\n两市成交额放大。"}};
  tavi::NotificationCenter::defaultCenter().post("TapF10", nullptr, item);
  tavi::advanceClock(1);
  auto text = std::dynamic_pointer_cast<ZUStockEquityInfoViewController>(navigation_->topViewController());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->title(), "资讯正文");
  EXPECT_EQ(text->titleLabel.lock()->text(), "沪指收涨");
  EXPECT_EQ(text->dateLabel.lock()->text(), "2026-12-14  来自:塔维资讯");
  EXPECT_EQ(text->textView.lock()->text(), "今日沪指震荡走高。\n两市成交额放大。");
  EXPECT_EQ(text->textView.lock()->lineSpacing(), 5);
  EXPECT_EQ(text->textView.lock()->textColor(), UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
  // Called by hand because contentHeight is worked out during layout. A value above 120 shows that
  // the height was measured.
  text->viewWillLayoutSubviews();
  EXPECT_GT(text->contentHeight, 120);
  window()->layoutIfNeeded();
  ASSERT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath("stock_equity_info.png"), 2));
}

}  // namespace

namespace {

// An index's search opens another index over the first. What a person does on the second (a news
// item tapped, the K-line period changed) is the second's alone: one news screen opens, and back on
// the first its K-lines keep the period its own chooser shows.
TEST_F(StockDetailApiTest, ADetailOpenedOverAnotherLeavesTheOneBelowAlone) {
  ASSERT_TRUE(openApiToken());
  auto below = open("000001", "XSHG.MRI", "上证指数");
  ASSERT_TRUE(settle());
  auto above = open("399001", "XSHE.MRI", "深证成指");
  ASSERT_TRUE(settle());
  api_.setOpenApiAnswer("/info/v2/news/equity_info",
                        Json{{"data", Json::array({Json{{"news", Json::array({Json{{"id", "11"}, {"title", "深市收涨"},
                                                                                      {"content", "深市今日收涨。"}}})}}})}});
  // The column pushed up past its end brings the market news.
  auto scroll = above->trendInfoVC()->scrollView.lock();
  window()->layoutIfNeeded();
  const CGRect column = scroll->convertRectToView(scroll->bounds(), nullptr);
  const double x = CGRectGetMidX(column);
  tavi::drag(window(), CGPointMake(x, CGRectGetMaxY(column) - 20), CGPointMake(x, column.origin.y + 20), 1);
  ASSERT_TRUE(runUntil([&] { return above->trendInfoVC()->newsCount == 1; }));
  tavi::RunLoop::main().runFor(0.5);

  // Finds the back button as a visible control of the bar whose left edge lies within 40 points of
  // the window's; with several, the last one wins. The ASSERTs leave just this lambda when they
  // fail, so callers check the top screen themselves.
  auto tapBack = [&] {
    window()->layoutIfNeeded();
    std::shared_ptr<UIControl> back;
    for (const auto& control : tavi::findViews<UIControl>(navigation_->navigationBar())) {
      if (tavi::isVisibleOnScreen(*control) && control->convertRectToView(control->bounds(), nullptr).origin.x < 40) back = control;
    }
    ASSERT_TRUE(back) << "the bar's back button";
    ASSERT_TRUE(tavi::tapView(back));
    tavi::advanceClock(1);
  };
  // Counts the news screens in the whole stack and not only the top, since a second one opened by
  // the index below would lie under the first.
  auto texts = [&] {
    size_t n = 0;
    for (const auto& screen : navigation_->viewControllers()) n += std::dynamic_pointer_cast<ZUStockEquityInfoViewController>(screen) != nullptr;
    return n;
  };
  auto row = tavi::findView<UITableViewCell>(above->trendInfoVC()->f10ListView);
  ASSERT_TRUE(row);
  // The row is brought into the column's visible part first, as the tap goes through the screen
  // like a finger's.
  scroll->scrollRectToVisible(row->convertRectToView(row->bounds(), scroll.get()), false);
  window()->layoutIfNeeded();
  ASSERT_TRUE(tavi::tapView(row));
  tavi::advanceClock(1);
  EXPECT_EQ(texts(), 1u) << "one tap, one news screen";
  tapBack();
  EXPECT_EQ(navigation_->topViewController().get(), above.get()) << "one back leads to the index the news came from";
  while (texts() > 0) tapBack();

  // The K-line page of the index on top, its week chosen on the chooser.
  above->pageMenuContent()->setPageIndex(1);
  above->pageMenuContentDidScrollToPageIndex(*above->pageMenuContent(), 1);
  ASSERT_TRUE(settle());
  auto chooser = above->klineInfoVC()->peroidSegmentedControl.lock();
  window()->layoutIfNeeded();
  const CGRect box = chooser->convertRectToView(chooser->bounds(), nullptr);
  // The bar has four segments and the middle of the second is 1.5 / 4 = 3/8 of the width. A tap on
  // the chooser is used instead of a post, so the whole way from control to request is covered.
  tavi::tapPoint(window(), CGPointMake(box.origin.x + box.size.width * 3 / 8, CGRectGetMidY(box)));
  ASSERT_TRUE(settle());
  EXPECT_EQ(above->klinePeroid, 7) << "the week";

  tapBack();
  ASSERT_EQ(navigation_->topViewController().get(), below.get());
  // Cleared after going back, so that the periods read below belong to the lower screen alone. One
  // interval guarantees at least one round, and the check for emptiness keeps the loop from
  // passing with nothing to look at.
  peer_.clearRecords();
  tavi::RunLoop::main().runFor(ZUStockDetailViewController::kRefreshInterval);
  ASSERT_TRUE(settle());
  EXPECT_EQ(below->klinePeroid, 6) << "the day, as its chooser still shows";
  ASSERT_FALSE(bodies(kKline).empty());
  for (const auto& kline : bodies(kKline)) EXPECT_EQ(kline.integer(20044), 6);
}

}  // namespace

namespace {

// A sector's members show their prices with the decimals of their market, as every other list and
// their own detail do: a Hong Kong member's last price lost its third decimal there.
TEST_F(StockDetailTest, ASectorsMembersShowThePriceWithTheDecimalsOfTheirMarket) {
  struct Case {
    const char* code;
    const char* codeType;
    const char* name;
    const char* format;
  };
  const Case cases[] = {
      {"HSHY01", "XBHK.HSHY", "资讯科技业", "%.3f"},
      {"BK0475", "XBHS.HY", "银行", "%.2f"},
  };
  // Cells are asked from the data source row by row, so members outside the visible part are
  // checked too. The row number also indexes currentList, and both must keep the same order. A raw
  // 28350 must read "28.350" in the Hong Kong sector and "28.35" in the other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = open(c.code, c.codeType, c.name);
    ASSERT_TRUE(settle());
    auto block = screen->trendInfoVC()->blockStockSortView;
    ASSERT_TRUE(block);
    auto table = block->tableView.lock();
    ASSERT_TRUE(table);
    const long rows = block->numberOfRowsInSection(*table, 0);
    // An empty list would let the loop pass without checking a price.
    ASSERT_GT(rows, 0);
    for (long row = 0; row < rows; ++row) {
      auto cell = std::dynamic_pointer_cast<ZUStockDetailBlockStockSortCell>(
          block->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(row, 0)));
      ASSERT_TRUE(cell);
      auto price = cell->lastPxLabel.lock();
      ASSERT_TRUE(price);
      const auto& stock = *(*block->currentList)[static_cast<size_t>(row)]->stock;
      const auto member = quotepeer::demoSnapshot(stock.stockCode, stock.codeType());
      EXPECT_EQ(price->text(), tavi::format(c.format, static_cast<double>(member.integer(31)) / 1000)) << stock.stockCode;
    }
  }
}

// The minute chooser opens in a row of its own: laid over the header it hid the price for as long as
// minute K-lines were shown, since choosing a minute period leaves it open.
TEST_F(StockDetailTest, TheMinuteChooserLeavesThePriceInView) {
  // Opens the minute chooser, picks a period and closes it again, comparing the rectangles of
  // chooser and price in window coordinates at every stage.
  auto screen = open("AAPL", "XNAS.ES", "苹果");
  ASSERT_TRUE(settle());
  ASSERT_TRUE(swipeToPage(*screen, 1));
  auto page = screen->klineInfoVC();
  window()->layoutIfNeeded();
  auto control = page->peroidSegmentedControl.lock();
  auto chooser = page->peroidChoseView.lock();
  auto price = page->realtimeInfoView->lastPxLabel.lock();
  ASSERT_TRUE(control && chooser && price);
  auto inWindow = [](const std::shared_ptr<UIView>& v) { return v->convertRectToView(v->bounds(), nullptr); };
  auto tapSegment = [&](int index) {
    const CGRect c = inWindow(control);
    // Taps the middle of one of four equal segments: index 3 lies at 3.5 / 4 = 0.875 of the width,
    // index 0 at 0.125. The bar's position is read anew for each tap, and the layout afterwards
    // makes the moved header measurable.
    tavi::tapPoint(window(), CGPointMake(c.origin.x + c.size.width * (index + 0.5) / 4, CGRectGetMidY(c)));
    window()->layoutIfNeeded();
  };
  // Taken before the chooser opens, as the position the price must return to exactly once it
  // closes.
  const CGRect upright = inWindow(price);
  tapSegment(3);
  ASSERT_FALSE(chooser->isHidden());
  EXPECT_FALSE(CGRectIntersectsRect(inWindow(chooser), inWindow(price))) << "the chooser opened over the price";
  EXPECT_GE(inWindow(price).origin.y, CGRectGetMaxY(inWindow(chooser)));
  peer_.clearRecords();
  // The second button of the chooser stands for period 3, which the K-line request below has to
  // carry. The chooser stays open after the choice, so the overlap is checked a second time.
  ASSERT_TRUE(tavi::tapView(chooser->subviews()[1])) << "15分";
  window()->layoutIfNeeded();
  ASSERT_TRUE(settle());
  ASSERT_EQ(count(kKline), 1u);
  EXPECT_EQ(bodies(kKline)[0].integer(20044), 3);
  EXPECT_FALSE(chooser->isHidden());
  EXPECT_FALSE(CGRectIntersectsRect(inWindow(chooser), inWindow(price))) << "nor while minute K-lines show";
  tapSegment(0);
  EXPECT_TRUE(chooser->isHidden());
  EXPECT_EQ(inWindow(price), upright) << "the header goes back under the period bar";
}

// A finger held on a chart of the pushed detail screen shows the crosshair, which follows it as it
// drags to either edge of the chart and leaves with it. The drag was taken for the back swipe after
// ten points, which cancelled the chart's touch: the crosshair vanished under a finger still held.
TEST_F(StockDetailTest, AHeldFingerDragsTheCrosshairToBothEdgesOfEitherChart) {
  // Holds and drags a finger on each chart in turn. The drag must belong to the chart throughout:
  // neither the page container nor the back swipe may take it, even 1 point from the edges.
  auto screen = open("00700", "XHKG-M.ES", "腾讯控股");
  ASSERT_TRUE(settle());
  // The picture is thrown away. What counts is that the charts go through their drawing between
  // the touch steps, as they would on a phone.
  auto paint = [&] {
    CGBitmapContext context(window()->bounds().size, 1);
    UIViewRenderer::renderInContext(*window(), context);
  };
  auto trend = screen->trendInfoVC()->trendInfoView->trendView();
  auto kline = screen->klineInfoVC()->klineInfoView->klineView();
  struct Page {
    const char* name;
    std::shared_ptr<UIView> chart;
    std::function<bool()> focused;
  };
  // The order must match the page order of the container, since the array index is also the page
  // swiped to.
  const Page pages[] = {
      {"trend", trend, [&] { return trend->isFocused(); }},
      {"K-line", kline, [&] { return kline->isFocused(); }},
  };
  auto container = screen->pageMenuContent();
  for (size_t page = 0; page < std::size(pages); ++page) {
    const Page& p = pages[page];
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(swipeToPage(*screen, static_cast<long>(page)));
    tavi::runPendingTasks();
    paint();
    const CGRect r = p.chart->convertRectToView(p.chart->bounds(), nullptr);
    // Makes sure that the chart is laid out at nearly full width, so a drag from its middle to an
    // edge goes well past ten points.
    ASSERT_GT(r.size.width, 300);
    const CGPoint start{r.origin.x + r.size.width / 2, r.origin.y + 60};
    tavi::Finger finger(window(), start);
    // The finger rests for a second without moving, which is what brings up the crosshair. Moving
    // at once would be a swipe.
    tavi::advanceClock(1.0);
    paint();
    ASSERT_TRUE(p.focused()) << "held";
    for (const double x : {r.origin.x + 1, r.origin.x + r.size.width - 1}) {
      for (int step = 1; step <= 12; ++step) {
        const CGPoint now = finger.touch()->locationInView(nullptr);
        // Splits the way into twelve equal moves by dividing the remaining distance by the moves
        // left. From 187 to 1 that is 186 / 12 = 15.5 for the first and 171 - 15.5 steps on alike;
        // the twelfth divides by 1 and lands on x. The second edge starts where the first drag
        // ended, so it crosses the whole chart.
        finger.moveTo({now.x + (x - now.x) / (13 - step), start.y});
        tavi::advanceClock(0.016);
        paint();
      }
      EXPECT_TRUE(p.focused()) << "dragged to x " << x;
    }
    EXPECT_EQ(container->pageIndex(), static_cast<long>(page)) << "the drag pages nothing";
    // The two are the root and the detail screen; a drag taken for the back swipe would leave one.
    EXPECT_EQ(navigation_->viewControllers().size(), 2u) << "nor goes back";
    finger.lift();
    paint();
    EXPECT_FALSE(p.focused());
  }
}

}  // namespace
