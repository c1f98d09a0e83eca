// The market tab: its pages and titles, the menu and the content kept in step, the notifications
// of showing and hiding, and the routing of what the pages pass up.
#include "market/market_screens.h"
#include "market/zu_stock_market_main_view_controller.h"

#include <gtest/gtest.h>

#include "app/zu_base_scroll_view.h"

#include <nlohmann/json.hpp>

#include "app/zu_view_controller_factory.h"
#include "market/market_test_support.h"
#include "market/zu_market_common.h"
#include "market/zu_hu_shen_view_controller.h"
#include "market/zu_my_stock_list_view.h"
#include "market/zu_my_stock_view_controller.h"
#include "market/zu_stock_sort_list_view_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"

namespace {

using market_test::Json;

// Each test starts with the tab as the root of a navigation controller in the test window, so
// pushes and page changes run through real containers. The page helper reads the tab's child
// controllers in menu order, and swipeTo and settlePush stand in for a finger and for the passing
// of time.
class StockMarketMainTest : public market_test::MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    // Registration comes before the factory call below, which asks for the tab by class name; the
    // pages and pushed screens are looked up later under their own names.
    registerMarketScreens();
    registerPlaceholderScreens();
    recordStockDetails();
    tab_ = std::dynamic_pointer_cast<ZUStockMarketMainViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUStockMarketMainViewController"));
    ASSERT_TRUE(tab_);
    navigation_ = tavi::makeUI<UINavigationController>(tab_);
    window()->setRootViewController(navigation_);
    // The pages need a real width before any test turns them, since swipeTo computes its offsets
    // from the scroll view's bounds. The explicit layout pass makes that width available at once.
    tab_->view()->setFrame(CGRectMake(0, 0, 375, 603));
    tab_->view()->layoutIfNeeded();
  }
  void TearDown() override {
    // Pages are told they have disappeared while the tab still holds them, so that a running
    // refresh timer does not carry on into the next test. Children that are not
    // ZUBaseViewController are passed over.
    for (const auto& page : tab_->childViewControllers()) {
      if (auto base = std::dynamic_pointer_cast<ZUBaseViewController>(page)) base->simulateViewDidDisappear();
    }
    // The manager is one shared instance that outlives the fixture, so its polling has to be ended
    // here and not by dropping the tab.
    ZUQ7StockRealtimeRegisterPollingManager::manager().stopPolling();
    window()->setRootViewController(nullptr);
    navigation_.reset();
    tab_.reset();
    MarketFixture::TearDown();
  }

  std::shared_ptr<UIViewController> page(size_t index) { return tab_->childViewControllers().at(index); }
  // Swipes towards the next page, each settling one page on, until `index` shows.
  void swipeTo(long index) {
    auto content = tab_->pageMenuContent();
    auto scroll = content->scrollView();
    // Only moves forward: an index at or below the current page leaves everything as it is. With a
    // scroll view 375 wide, going from page 0 to 4 sets offsets 375, 750, 1125 and 1500. The end
    // of deceleration is reported by hand because setting an offset in code does not raise it, and
    // the loop relies on that report to advance pageIndex.
    while (content->pageIndex() < index) {
      scroll->setContentOffset(CGPointMake(scroll->bounds().size.width * static_cast<double>(content->pageIndex() + 1), 0));
      content->scrollViewDidEndDecelerating(*scroll);
    }
  }
  // Runs the main loop slightly longer than the transition, so the pushed screen has settled
  // before a test looks at it.
  void settlePush() { tavi::RunLoop::main().runFor(UIViewController::kTransitionDuration + 0.05); }

  std::shared_ptr<ZUStockMarketMainViewController> tab_;
  std::shared_ptr<UINavigationController> navigation_;
};

TEST_F(StockMarketMainTest, OpensOnTheWatchListAndTheTitleFollowsTheVisiblePage) {
  const char* classes[] = {"ZUMyStockViewController", "ZUStockIndexesViewController", "ZUHuShenViewController",
                           "ZUBankuaiViewController", "ZUGangMeiStockViewController"};
  // Fatal on a wrong count, because the loop below indexes five children.
  ASSERT_EQ(tab_->childViewControllers().size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(page(i)->className(), classes[i]) << i;
  EXPECT_EQ(tab_->pageMenu()->titleArray(), (std::vector<std::string>{"自选", "股指", "沪深", "板块", "港美股"}));
  EXPECT_EQ(tab_->customTitle(), "行情·自选");
  EXPECT_EQ(tab_->pageMenu()->selectedIndex(), 0);
  auto watchList = std::dynamic_pointer_cast<ZUMyStockViewController>(page(0));
  ASSERT_TRUE(watchList);
  EXPECT_TRUE(watchList->isRefreshTimerRunning());

  // First direction: the content moves and the menu and title must follow. The loop further down
  // drives the menu instead and expects the content to follow.
  swipeTo(4);
  EXPECT_EQ(tab_->customTitle(), "行情·港美") << "the fifth title is not its menu title";
  EXPECT_EQ(tab_->pageMenu()->selectedIndex(), 4);
  EXPECT_EQ(tab_->pageMenuContent()->pageIndex(), 4);
  EXPECT_FALSE(watchList->isRefreshTimerRunning()) << "the page left stops its refresh";

  struct Case {
    long index;
    const char* title;
  };
  // Page 0 comes last on purpose: returning to the watch list is what lets the final check see its
  // refresh timer running again.
  for (const Case& c : {Case{1, "行情·股指"}, Case{2, "行情·沪深"}, Case{3, "行情·板块"}, Case{0, "行情·自选"}}) {
    tab_->pageMenu()->setSelectedIndex(c.index);
    EXPECT_EQ(tab_->customTitle(), c.title);
    EXPECT_EQ(tab_->pageMenuContent()->pageIndex(), c.index);
  }
  EXPECT_TRUE(watchList->isRefreshTimerRunning());
}

// A finger on the pages: a sideways drag turns the page, an upward one leaves the page to scroll, and
// a leftward one that starts on a row of the watch list opens the row's 删除 where the page is.
TEST_F(StockMarketMainTest, ASidewaysDragTurnsThePageAndAnUpwardDragDoesNot) {
  navigation_->view()->setFrame(CGRectMake(0, 0, 375, 667));
  navigation_->view()->layoutIfNeeded();
  auto watchList = std::dynamic_pointer_cast<ZUMyStockViewController>(page(0));
  ASSERT_TRUE(watchList);
  auto table = watchList->myStockListView()->tableView();
  // The rows arrive while the run loop turns, so this waits up to ten seconds and goes on as soon
  // as one exists. Without a row there would be nothing to measure or drag below.
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return table->numberOfRowsInSection(0) > 0; }, 10.0)) << "the watch list's rows";
  window()->layoutIfNeeded();
  auto strip = watchList->stockIndexesView();
  // Converting to a null view gives window coordinates, the space in which the drags and taps are
  // made.
  const CGFloat stripY = CGRectGetMidY(strip->convertRectToView(strip->bounds(), nullptr));
  auto firstRow = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
  ASSERT_TRUE(firstRow);
  const CGFloat rowY = CGRectGetMidY(firstRow->convertRectToView(firstRow->bounds(), nullptr));
  struct Case {
    const char* what;
    CGPoint from, to;
    int steps;
    long page;
    bool rowOpen;
  };
  // The cases build on each other: each starts on the page the one before left. The strip drag
  // goes from page 0 to 1, the slow one must stay on 1, and the last returns to 0, so reordering
  // them changes the expected pages.
  for (const Case& c : {Case{"upward", {200, 500}, {190, 250}, 5, 0, false},
                        Case{"to the left on a row", {320, rowY}, {60, rowY - 10}, 5, 0, true},
                        Case{"to the left on the index strip", {320, stripY}, {60, stripY - 10}, 5, 1, false},
                        Case{"a little to the left, slowly", {300, stripY}, {250, stripY}, 20, 1, false},
                        Case{"to the right", {60, 400}, {330, 410}, 5, 0, false}}) {
    // The slow case covers 50 points in 20 steps of 0.05 s, about 50 points a second, too short
    // and too slow to turn a page. The quick ones take 5 steps of 0.016 s, so 260 points pass in
    // about 0.08 s.
    tavi::drag(window(), c.from, c.to, c.steps, c.steps > 5 ? 0.05 : 0.016);
    tavi::RunLoop::main().runFor(0.6);
    window()->layoutIfNeeded();
    EXPECT_EQ(tab_->pageMenuContent()->pageIndex(), c.page) << c.what;
    EXPECT_EQ(tab_->pageMenu()->selectedIndex(), c.page) << c.what;
    auto shown = tavi::findViewWithText(table, "删除");
    // The button may exist in the table while covered or off screen, so finding it is not enough;
    // it counts as open only when it is also visible.
    EXPECT_EQ(shown && tavi::isVisibleOnScreen(*shown), c.rowOpen) << c.what;
    if (c.rowOpen) tavi::tapPoint(window(), CGPointMake(30, rowY));  // closes the row
  }
  // On the Shanghai/Shenzhen page an upward drag scrolls the page itself.
  tab_->pageMenu()->setSelectedIndex(2);
  auto huShen = std::dynamic_pointer_cast<ZUHuShenViewController>(page(2));
  ASSERT_TRUE(huShen);
  auto scroller = std::dynamic_pointer_cast<UIScrollView>(huShen->scrollContentView()->superview());
  ASSERT_TRUE(scroller);
  // Mostly vertical, 200 points up against 5 sideways, so the page index must hold while the inner
  // scroll view's offset grows.
  tavi::drag(window(), {200, 500}, {205, 300});
  tavi::RunLoop::main().runFor(0.6);
  EXPECT_EQ(tab_->pageMenuContent()->pageIndex(), 2);
  EXPECT_GT(scroller->contentOffset().y, 0);
}

TEST_F(StockMarketMainTest, ShowingAndHidingTheTabPostsTheTimerNotificationsEachTime) {
  std::vector<std::string> heard;
  auto& center = tavi::NotificationCenter::defaultCenter();
  // A null object hears the name from any sender. The observers are added after SetUp has shown
  // the tab, so notifications from that first showing are not in the list.
  auto start = center.addObserverForName("TimerRefreshStart", nullptr, [&](const auto& n) { heard.push_back(n.name()); });
  auto stop = center.addObserverForName("TimerRefreshStop", nullptr, [&](const auto& n) { heard.push_back(n.name()); });
  // Two rounds prove that the posting is repeated and not tied to the first appearance.
  for (int i = 0; i < 2; ++i) {
    tab_->viewWillAppear(false);
    tab_->viewWillDisappear(false);
  }
  // The callbacks hold a reference to the local vector, so they are removed before it goes out of
  // scope.
  center.removeObserver(start);
  center.removeObserver(stop);
  EXPECT_EQ(heard, (std::vector<std::string>{"TimerRefreshStart", "TimerRefreshStop", "TimerRefreshStart",
                                             "TimerRefreshStop"}));
}

// One row per request a page may send: who sends, the tag, the value, and what the tab opens.
TEST_F(StockMarketMainTest, RoutesEachPagesRequestsByTheSendersClassAndTheExactTag) {
  auto stock = market::stockOf("600519", "XSHG.ESA");
  const Json ranking{{"title", "涨幅榜"}, {"marketType", "XHKG-M.es"}, {"orderType", 0}};
  const Json usRanking{{"title", "热点美股"}, {"marketType", "1.XBUS"}, {"orderType", 1}};
  enum class Opens { Nothing, Detail, Search, SortList, SectorSortList, Connect };
  struct Case {
    size_t page;
    const char* tag;
    std::any value;
    Opens opens;
    bool hidesBottomBar;
  };
  // On page 0 the value decides and the tag does not: a stock opens the detail, while a string or
  // a null stock pointer opens the search. The other pages need the exact tag, so "StockDetai",
  // one letter short, opens nothing. The same ranking under "StockList-Gang" is ignored from page
  // 3 and opens a list from page 4. The last column is not read for rows that open nothing.
  const Case cases[] = {
      {0, "", std::any(stock), Opens::Detail, false},
      {0, "StockDetail", std::any(stock), Opens::Detail, false},
      {0, "", std::any(std::string("abc")), Opens::Search, true},
      {0, "StockDetail", std::any(std::shared_ptr<VTStock>()), Opens::Search, true},
      {1, "StockDetail", std::any(stock), Opens::Detail, false},
      {1, "StockDetai", std::any(stock), Opens::Nothing, false},
      {1, "StockDetail", std::any(std::string("abc")), Opens::Nothing, false},
      {2, "StockDetail", std::any(stock), Opens::Nothing, false},
      {3, "StockDetail", std::any(stock), Opens::Detail, true},
      {3, "StockList-Gang", std::any(ranking), Opens::Nothing, false},
      {4, "StockDetail", std::any(stock), Opens::Detail, true},
      {4, "StockList-Gang", std::any(ranking), Opens::SortList, true},
      {4, "StockList-Mei", std::any(usRanking), Opens::SectorSortList, true},
      {4, "HuGangTong", std::any(), Opens::Connect, true},
      {4, "more", std::any(ranking), Opens::Nothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + c.tag);
    // Back to the tab alone with an empty record, so whatever is on top or in the record
    // afterwards comes from this row.
    navigation_->setViewControllers({tab_}, false);
    opened.clear();
    tab_->passParamFromViewController(c.value, page(c.page), c.tag);
    settlePush();
    auto top = navigation_->topViewController();
    switch (c.opens) {
      case Opens::Nothing:
        EXPECT_EQ(top, tab_);
        EXPECT_TRUE(opened.empty());
        // Skips the checks after the switch, which require a pushed screen.
        continue;
      case Opens::Detail:
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], stock);
        break;
      case Opens::Search:
        EXPECT_EQ(top->className(), "ZUStockSearchViewController");
        break;
      case Opens::SortList:
      case Opens::SectorSortList: {
        auto list = std::dynamic_pointer_cast<ZUStockSortListViewController>(top);
        ASSERT_TRUE(list);
        // Both lists are the same class, so isBlock tells them apart, and the title, market and
        // order must match the very entry that was sent.
        const Json& entry = c.opens == Opens::SortList ? ranking : usRanking;
        EXPECT_EQ(list->isBlock(), c.opens == Opens::SectorSortList);
        EXPECT_EQ(list->theTitle(), entry["title"]);
        EXPECT_EQ(list->hqTypeCode(), entry["marketType"]);
        EXPECT_EQ(list->fieldCode(), 20038);
        EXPECT_EQ(list->orderType(), entry["orderType"].get<long>());
        break;
      }
      case Opens::Connect:
        EXPECT_EQ(top->className(), "ZUHuGangTongListViewController");
        break;
    }
    // Fatal, so that the bottom bar flag below is never read from the tab itself.
    ASSERT_NE(top, tab_);
    EXPECT_EQ(top->hidesBottomBarWhenPushed(), c.hidesBottomBar);
  }
}

TEST_F(StockMarketMainTest, TheSearchButtonOpensTheSearchWithTheBottomBarHidden) {
  // Calls the button's action directly; the test covers what it opens, not the tap.
  tab_->actionSearchStock();
  settlePush();
  auto top = navigation_->topViewController();
  ASSERT_NE(top, tab_);
  EXPECT_EQ(top->className(), "ZUStockSearchViewController");
  EXPECT_TRUE(top->hidesBottomBarWhenPushed());
}

}  // namespace
