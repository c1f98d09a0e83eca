// The watch-list page against both peers on the manual clock: which requests go out at each step,
// the favourites store mirroring the server, and what the page opens.
#include "market/market_screens.h"
#include "market/zu_my_stock_view_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <nlohmann/json.hpp>

#include "market/market_test_support.h"
#include "app/zu_view_controller_factory.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"

namespace zu_my_stock_view_controller_test {

using market_test::Json;

using Tab = market_test::RecordingTab;

// A successful answer: error_no is 0 and the favourites sit in data_list. An empty array is still
// a success, and means the user has no favourites.
Json answer(const Json& list) { return Json{{"error_no", 0}, {"error_info", ""}, {"data_list", list}}; }
// One server record with its code, market and name. The mirror test leaves the market out of a
// hand-made record to show that such a record is skipped.
Json favourite(const std::string& code, const std::string& market, const std::string& name) {
  return Json{{"stock_code", code}, {"stock_market", market}, {"stock_name", name}};
}

// Shows the page inside a recording tab and navigation stack, then stops its refresh, so each test
// begins with a visible but idle page and request counts at zero. Tests start the refresh
// themselves and move the clock by hand.
class MyStockViewControllerTest : public market_test::MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    recordStockDetails();
    // Set before the page is shown, because appearing already queries the favourites. Tests that
    // do not replace it work with these two stocks.
    apiPeer().setFixture("user", "func_user_stock_query",
                         answer(Json::array({favourite("600519", "XSHG.ESA", "贵州茅台"),
                                             favourite("00700", "XHKG-M.ES", "腾讯控股")})));
    tab_ = tavi::makeUI<Tab>();
    page_ = tavi::makeUI<ZUMyStockViewController>();
    navigation_ = market_test::showInTab(*window(), tab_, page_);
    // Half a second outlasts the 0.2 s delay, so the pending start fires here and is stopped on
    // the next line; otherwise it would start a timer in the middle of a test.
    tavi::RunLoop::main().runFor(0.5);  // the appearance's delayed start
    page_->simulateViewDidDisappear();
    apiPeer().clearRequests();
    // Quote requests are counted from this baseline, while the favourites requests are cleared
    // outright, so both counters read zero when a test begins.
    baseQuotes_ = quoteRequests();
  }
  void TearDown() override {
    // Stops the timer while the page still exists, then takes the window's root away before the
    // references are dropped and the base fixture is torn down.
    page_->simulateViewDidDisappear();
    window()->setRootViewController(nullptr);
    navigation_.reset();
    page_.reset();
    tab_.reset();
    MarketFixture::TearDown();
  }

  // Favourites queries sent since the set-up cleared the peer's record. It counts requests, not
  // answers, so a test that checks an answer's effect has to wait for that as well.
  size_t queries() { return apiPeer().requestsFor("user", "func_user_stock_query").size(); }
  // Snapshot requests since the set-up, of the page and of the list view.
  size_t quotes() const { return quoteRequests() - baseQuotes_; }
  // Lets the loopback answers of what the clock released arrive.
  void settle() { tavi::RunLoop::main().runFor(0.05); }
  // Code and market joined in the order the store returns them, which is not the server's order.
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    for (const auto& s : ZUCoreDataBusiManager::manager().findAllFavStocks()) out.push_back(s->stockCode + "/" + s->codeType());
    return out;
  }

  std::shared_ptr<Tab> tab_;
  std::shared_ptr<ZUMyStockViewController> page_;
  std::shared_ptr<UINavigationController> navigation_;
  size_t baseQuotes_ = 0;
};

TEST_F(MyStockViewControllerTest, ThePageRefreshesEveryFiveSecondsFromAppearingUntilDisappearing) {
  page_->simulateViewDidAppear();
  ASSERT_TRUE(runUntil([&] { return queries() == 2; })) << "once on appearing, once by the timer's first fire";
  ASSERT_TRUE(runUntil([&] { return page_->realtimeArray().size() == 3; }));
  std::vector<std::string> strip;
  for (const auto& r : page_->realtimeArray()) strip.push_back(r->stock->stockCode);
  EXPECT_EQ(strip, (std::vector<std::string>{"000001", "399001", "399006"}));
  ASSERT_EQ(page_->stockIndexesView()->datas().size(), 1u);
  EXPECT_EQ(page_->stockIndexesView()->datas()[0].first, "国内指数");

  // 4.8 s stays short of the 5 s interval and a further 0.3 s crosses it, so the third query is
  // tied to the tick from both sides.
  tavi::RunLoop::main().runFor(4.8);
  EXPECT_EQ(queries(), 2u);
  tavi::RunLoop::main().runFor(0.3);
  ASSERT_TRUE(runUntil([&] { return queries() == 3; }));

  page_->simulateViewDidDisappear();
  EXPECT_FALSE(page_->isRefreshTimerRunning());
  // Twelve seconds would hold two more ticks if the timer had survived.
  tavi::RunLoop::main().runFor(12);
  EXPECT_EQ(queries(), 3u);
}

TEST_F(MyStockViewControllerTest, TheTabComingBackRestartsTheTimerAfterAFifthOfASecondWithoutAnExtraQuery) {
  page_->viewWillAppear(false);
  tavi::RunLoop::main().runFor(0.15);
  settle();
  EXPECT_EQ(queries(), 0u);
  EXPECT_FALSE(page_->isRefreshTimerRunning());
  // Carries the clock past the 0.2 s delay, at which point the timer starts and fires.
  tavi::RunLoop::main().runFor(0.1);
  // One query, not two: viewWillAppear sends none itself, so this is the timer's first fire.
  ASSERT_TRUE(runUntil([&] { return queries() == 1; }));
  EXPECT_TRUE(page_->isRefreshTimerRunning());

  page_->viewWillDisappear(false);
  EXPECT_FALSE(page_->isRefreshTimerRunning());
  // Longer than one interval, so a timer left running would have shown itself.
  tavi::RunLoop::main().runFor(6);
  EXPECT_EQ(queries(), 1u);

  // Two starts in a row leave one timer.
  page_->simulateViewDidAppear();
  page_->simulateViewDidAppear();
  // One query so far plus two for each appearance, the direct one and the timer's first fire: 1 +
  // 2 + 2 = 5.
  ASSERT_TRUE(runUntil([&] { return queries() == 5; }));
  tavi::RunLoop::main().runFor(5.05);
  ASSERT_TRUE(runUntil([&] { return queries() == 6; }));
  // Gives a second timer's query time to be counted. One timer brings the total to 6; two would
  // bring it to 7.
  settle();
  EXPECT_EQ(queries(), 6u);
}

TEST_F(MyStockViewControllerTest, TheStoreMirrorsTheServersListAndAFailureChangesNothing) {
  // Starts from a single stored favourite that the server does not list, so the test also proves
  // that the mirror removes rows and does not merely add them.
  ZUCoreDataBusiManager::manager().deleteAllStocks();
  storeFavourites({{"000858", "XSHE.ESA"}});

  // A record without a market is skipped; the rest lands in the server's order.
  apiPeer().setFixture("user", "func_user_stock_query",
                       answer(Json::array({favourite("600519", "XSHG.ESA", "贵州茅台"), Json{{"stock_code", "000333"}},
                                           favourite("00700", "XHKG-M.ES", "腾讯控股")})));
  page_->simulateViewDidAppear();
  ASSERT_TRUE(runUntil([&] { return page_->myStockListView()->stockRealtimeArray().size() == 2; }));
  // The store gives 00700 before 600519, while the list keeps the server's order with 600519
  // first. 000858 is gone and 000333, which had no market, never arrived.
  EXPECT_EQ(stored(), (std::vector<std::string>{"00700/XHKG-M.ES", "600519/XSHG.ESA"}));
  EXPECT_EQ(page_->myStockListView()->stockRealtimeArray()[0]->stock->stockCode, "600519");

  // Added on another device: in the list within one tick.
  apiPeer().setFixture("user", "func_user_stock_query",
                       answer(Json::array({favourite("600519", "XSHG.ESA", "贵州茅台"),
                                           favourite("00700", "XHKG-M.ES", "腾讯控股"),
                                           favourite("AAPL", "XNAS.ES", "苹果")})));
  // Just over one interval, so exactly one tick falls inside it.
  tavi::RunLoop::main().runFor(5.05);
  ASSERT_TRUE(runUntil([&] { return page_->myStockListView()->stockRealtimeArray().size() == 3; }));
  EXPECT_EQ(stored().size(), 3u);

  // An unchanged answer leaves the stored rows themselves in place.
  auto rows = [] {
    return ZUCoreDataBusiManager::manager().fetchedResultsControllerWithEntityName("ZUFavStockCD", "stockCode", true)
        .fetchedObjects;
  };
  // Keeps the fetched rows themselves, not their codes: deleting and reinserting the same
  // favourites would leave equal codes but different rows.
  const auto rowsBefore = rows();
  const auto asked = queries();
  tavi::RunLoop::main().runFor(5.05);
  ASSERT_TRUE(runUntil([&] { return queries() > asked; }));
  settle();
  EXPECT_EQ(rows(), rowsBefore);

  tavi::ApiScript failure;
  failure.kind = tavi::ApiScript::Kind::Failure;
  failure.errorNo = 1;
  failure.errorInfo = "查询失败";
  // The scripted failure takes the place of the fixture until clearScripts is called.
  apiPeer().script("user", "func_user_stock_query", failure);
  const auto before = queries();
  tavi::RunLoop::main().runFor(5.05);
  ASSERT_TRUE(runUntil([&] { return queries() > before; }));
  // Lets the failed answer arrive before the checks; without this they could pass merely because
  // nothing had been handled yet.
  settle();
  EXPECT_EQ(stored().size(), 3u);
  EXPECT_EQ(page_->myStockListView()->favStockArray().size(), 3u);

  apiPeer().clearScripts();
  // A successful empty list is the opposite case to the failure: it empties the store and brings
  // up the empty view.
  apiPeer().setFixture("user", "func_user_stock_query", answer(Json::array()));
  tavi::RunLoop::main().runFor(5.05);
  ASSERT_TRUE(runUntil([&] { return stored().empty(); }));
  EXPECT_FALSE(page_->myStockListView()->emptyView()->isHidden());
}

// The page hands the server's list in again every 5 s and the rows are asked in that order: a column
// sort made in the head must hold for each refreshed list, not only until the next tick.
TEST_F(MyStockViewControllerTest, AColumnSortHoldsAcrossTheRefreshes) {
  const Json serverOrder = Json::array({favourite("600519", "XSHG.ESA", "贵州茅台"), favourite("000002", "XSHE.ESA", "万科A"),
                                        favourite("00700", "XHKG-M.ES", "腾讯控股")});
  apiPeer().setFixture("user", "func_user_stock_query", answer(serverOrder));
  page_->simulateViewDidAppear();
  auto list = page_->myStockListView();
  ASSERT_TRUE(runUntil([&] { return list->stockRealtimeArray().size() == 3; }));
  // Prices in the order of the rows, read afresh at each call, so the same check serves before and
  // after a refresh.
  auto prices = [&] {
    std::vector<double> out;
    for (const auto& r : list->stockRealtimeArray()) out.push_back(r->newPrice);
    return out;
  };
  // A descending order is tested by walking the list backwards and asking whether that is
  // ascending.
  auto sorted = [](std::vector<double> p, bool ascending) {
    return ascending ? std::is_sorted(p.begin(), p.end()) : std::is_sorted(p.rbegin(), p.rend());
  };
  // Guards the test's own premise: if the server's order happened to be sorted by price, the later
  // checks would pass without any sorting.
  ASSERT_FALSE(sorted(prices(), true) || sorted(prices(), false)) << "the server's order is no price order";

  // Gives the head its layout before a label in it is looked up and tapped.
  page_->view()->layoutIfNeeded();
  auto head = list->stockListHeadView();
  ASSERT_TRUE(tavi::tapView(tavi::findViewWithText(head, "最新价")));
  // The direction is read from the arrow rather than assumed, so the test does not depend on which
  // way a first tap sorts.
  const bool ascending = head->lastPxArrowImageView.lock()->isHighlighted();
  ASSERT_TRUE(sorted(prices(), ascending));

  for (int tick = 0; tick < 2; ++tick) {
    const auto asked = queries();
    const auto quoted = quotes();
    tavi::RunLoop::main().runFor(5.05);
    // Waits for a new favourites query and a new quote request, since either one's answer could
    // put the rows back into the server's order.
    ASSERT_TRUE(runUntil([&] { return queries() > asked && quotes() > quoted; }));
    settle();
    EXPECT_TRUE(sorted(prices(), ascending)) << "tick " << tick;
    EXPECT_EQ(head->lastPxArrowImageView.lock()->isHighlighted(), ascending);
  }

  // A favourite added elsewhere comes in the server's list; it takes its place in the sorted rows.
  apiPeer().setFixture("user", "func_user_stock_query",
                       answer(Json::array({favourite("AAPL", "XNAS.ES", "苹果"), serverOrder[0], serverOrder[1],
                                           serverOrder[2]})));
  tavi::RunLoop::main().runFor(5.05);
  ASSERT_TRUE(runUntil([&] { return list->stockRealtimeArray().size() == 4; }));
  // The server puts AAPL first, so its row has to be placed by price and not by its position in
  // the answer.
  EXPECT_TRUE(sorted(prices(), ascending));
}

TEST_F(MyStockViewControllerTest, TapsOpenTheDetailWithoutTheBottomBarAndTheAddButtonAsksTheTab) {
  page_->simulateViewDidAppear();
  ASSERT_TRUE(runUntil([&] { return page_->myStockListView()->stockRealtimeArray().size() == 2; }));
  // The strip and the list are filled by separate requests, so each is waited for before its rows
  // are indexed below.
  ASSERT_TRUE(runUntil([&] { return page_->realtimeArray().size() == 3; }));
  page_->view()->layoutIfNeeded();
  page_->myStockListView()->tableView()->layoutIfNeeded();
  market_test::MarketFixture::render(*page_->view(), "watch_list_page_375.png");

  // Calls the delegate methods directly. Row 1 of the list is 00700, second in the server's order,
  // and entry 2 of the strip is 399006.
  page_->myStockListViewDidSelectStock(page_->myStockListView()->stockRealtimeArray()[1]->stock);
  page_->stockIndexesViewDidChoseStockRealtime(*page_->stockIndexesView(), page_->realtimeArray()[2]);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]->stockCode, "00700");
  EXPECT_EQ(opened[1]->stockCode, "399006");
  // Leaves time for the animated pushes to finish. The stack then holds the page and two details.
  tavi::RunLoop::main().runFor(1);
  ASSERT_EQ(navigation_->viewControllers().size(), 3u);
  EXPECT_TRUE(navigation_->topViewController()->hidesBottomBarWhenPushed());

  // The request travels from the empty view through the list's delegate to the page, and from
  // there to the tab, which records what it was given.
  page_->myStockListView()->emptyView()->actionAddNewStock(nullptr);
  ASSERT_EQ(tab_->passed.size(), 1u);
  EXPECT_EQ(tab_->passed[0].text, "abc");
  EXPECT_EQ(tab_->passed[0].tag, "");
  EXPECT_EQ(tab_->passed[0].from, page_);

  // Lays the same page out again at a narrower width, so both renderings show the same data.
  page_->view()->setFrame(CGRectMake(0, 0, 320, 519));
  page_->view()->layoutIfNeeded();
  market_test::MarketFixture::render(*page_->view(), "watch_list_page_320.png");
}

TEST_F(MyStockViewControllerTest, TheFactoryMakesThePageByItsClassName) {
  // The factory finds a class by its name, so the registrations have to come before the lookup.
  tavi::registerToolkitClasses();
  registerMarketScreens();
  registerPlaceholderScreens();
  // The cast fails both for a missing screen and for a screen of another class, so the check
  // covers either case.
  EXPECT_TRUE(std::dynamic_pointer_cast<ZUMyStockViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUMyStockViewController")));
}

}  // namespace zu_my_stock_view_controller_test
