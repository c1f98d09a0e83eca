// Renders of the market tab's screens with the quote peer's demo market, at 320 and 375 points and
// scale 2, written as PNG beside the test (market_<screen>_<width>.png) for a person to look at.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/zu_view_controller_factory.h"
#include "market/market_screens.h"
#include "market/market_test_support.h"
#include "market/zu_bankuai_view_controller.h"
#include "market/zu_gang_mei_stock_view_controller.h"
#include "market/zu_hu_gang_tong_list_view_controller.h"
#include "market/zu_my_stock_view_controller.h"
#include "market/zu_stock_indexes_view_controller.h"
#include "market/zu_hu_shen_view_controller.h"
#include "market/zu_market_common.h"
#include "market/zu_stock_indexes_more_view_controller.h"
#include "market/zu_stock_market_main_view_controller.h"
#include "market/zu_stock_search_view_controller.h"
#include "market/zu_stock_sort_list_view_controller.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"

namespace {

using market_test::Json;

// A test hands a screen to show, waits with runUntil until the data it needs is in, then calls
// shoot. The wait matters because quotes are delivered later on the main run loop: without it the
// lists could still be empty in the picture. The parameter is the screen width in points.
class MarketRendersTest : public market_test::MarketFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    // After the fixture's reset of the toolkit state, which restores the screen.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, GetParam(), 667));
    registerMarketScreens();
    registerPlaceholderScreens();
    // An entry without stock_code or stock_market would be skipped by stockFromFavourite. The
    // watch-list page waits for exactly four quote rows, one for each entry here, so that count
    // has to change with this list.
    apiPeer().keepFavourites(10086, "at-test",
                             Json::array({Json{{"stock_code", "600519"}, {"stock_market", "XSHG.ESA"}, {"stock_name", "贵州茅台"}},
                                          Json{{"stock_code", "00700"}, {"stock_market", "XHKG-M.ES"}, {"stock_name", "腾讯控股"}},
                                          Json{{"stock_code", "000002"}, {"stock_market", "XSHE.ESA"}, {"stock_name", "万科A"}},
                                          Json{{"stock_code", "AAPL"}, {"stock_market", "XNAS.ES"}, {"stock_name", "苹果"}}}));
  }
  // The window lets go of the screens first, and leaving it makes ZUMyStockListView stop its
  // refresh timer. The polling manager and the user defaults outlive a test, so both are cleared
  // by hand.
  void TearDown() override {
    window()->setRootViewController(nullptr);
    navigation_.reset();
    ZUQ7StockRealtimeRegisterPollingManager::manager().stopPolling();
    tavi::UserDefaults::standard().removeObjectForKey(ZUStockSearchViewController::kHistoryKey);
    MarketFixture::TearDown();
    // The main screen is shared too: without this a 320-point run would leave its width behind.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
  }
  CGFloat width() const { return GetParam(); }
  void show(const std::shared_ptr<UIViewController>& root) {
    navigation_ = tavi::makeUI<UINavigationController>(root);
    window()->setRootViewController(navigation_);
    navigation_->view()->setFrame(CGRectMake(0, 0, width(), 667));
    navigation_->view()->layoutIfNeeded();
  }
  // The run loop turns for 0.3 seconds so that work queued on the main thread is done, and the
  // second layout takes in what it changed. The width keeps the two runs' files apart:
  // "search_history" at 320 becomes market_search_history_320.png.
  void shoot(const std::string& name) {
    tavi::RunLoop::main().runFor(0.3);
    navigation_->view()->setFrame(CGRectMake(0, 0, width(), 667));
    navigation_->view()->layoutIfNeeded();
    render(*navigation_->view(), "market_" + name + "_" + std::to_string(GetParam()) + ".png");
  }
  std::shared_ptr<UINavigationController> navigation_;
};

TEST_P(MarketRendersTest, EachPageOfTheTab) {
  auto tab = std::dynamic_pointer_cast<ZUStockMarketMainViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUStockMarketMainViewController"));
  ASSERT_TRUE(tab);
  show(tab);
  // The children are taken in page order, which the table below and the loop's index share. A page
  // found in another place gives a null cast, and the assertion after these lines ends the test.
  auto watchList = std::dynamic_pointer_cast<ZUMyStockViewController>(tab->childViewControllers()[0]);
  auto indexes = std::dynamic_pointer_cast<ZUStockIndexesViewController>(tab->childViewControllers()[1]);
  auto huShen = std::dynamic_pointer_cast<ZUHuShenViewController>(tab->childViewControllers()[2]);
  auto sectors = std::dynamic_pointer_cast<ZUBankuaiViewController>(tab->childViewControllers()[3]);
  auto gangMei = std::dynamic_pointer_cast<ZUGangMeiStockViewController>(tab->childViewControllers()[4]);
  ASSERT_TRUE(watchList && indexes && huShen && sectors && gangMei);
  // A ranking box is ready once its first carousel item exists and holds six rows; while there is
  // no such view the answer is false and the wait goes on.
  auto ranked = [](ZUStockSortSmallListBox& box) {
    auto view = std::dynamic_pointer_cast<ZUStockSortSmallView>(box.carousel()->itemViewAtIndex(0));
    return view && view->datas().size() == 6;
  };
  struct Page {
    const char* name;
    std::function<bool()> ready;
  };
  // An entry's position is its index in the page menu. The conditions read the rows the views
  // hold, so for the watch list it is the arrival of the quotes that counts, not of the
  // favourites.
  const Page pages[] = {
      {"watch_list", [&] { return watchList->myStockListView()->stockRealtimeArray().size() == 4; }},
      {"indexes", [&] { return indexes->stockIndexesView()->datas().size() == 3; }},
      {"hu_shen", [&] {
         return !huShen->stockIndexesView()->datas().empty() && ranked(*huShen->stockSortBox1()) &&
                ranked(*huShen->stockSortBox2());
       }},
      {"sectors", [&] {
         return !sectors->hangYeStockPlateView()->plateDataArray().empty() &&
                !sectors->gaiNianStockPlateView()->plateDataArray().empty();
       }},
      {"gang_mei", [&] {
         auto gang = gangMei->gangView();
         return !gang->stockIndexesView()->datas().empty() && !gang->gangGuHangYePlateView()->plateDataArray().empty() &&
                gang->gangGuZhangDiePlateView()->plateDataArray().size() == 2;
       }},
  };
  // The page is selected before its condition is polled. With i = 3 the sectors page comes up, and
  // at 375 points its picture is market_tab_sectors_375.png.
  for (long i = 0; i < 5; ++i) {
    SCOPED_TRACE(pages[i].name);
    tab->pageMenu()->setSelectedIndex(i);
    ASSERT_TRUE(runUntil(pages[i].ready));
    shoot(std::string("tab_") + pages[i].name);
  }
  // The loop ended on page 4, so this page is still in front. The action is called directly after
  // the index is set, so the switch does not depend on the setter sending it.
  gangMei->segmentedControl()->setSelectedSegmentIndex(1);
  gangMei->actionSwitch(gangMei->segmentedControl().get());
  ASSERT_TRUE(runUntil([&] {
    return !gangMei->meiView()->hotZhongGaiView()->plateDataArray().empty() &&
           !gangMei->meiView()->hotMeiGuView()->plateDataArray().empty();
  }));
  shoot("tab_gang_mei_us");
}

TEST_P(MarketRendersTest, TheSearchInBothStates) {
  // Stored before the screen is made, so it is there whenever the screen reads it. These entries
  // use stockCode, codeType and stockName, unlike the server's keys in SetUp.
  ASSERT_TRUE(tavi::UserDefaults::standard().setObject(
      *tavi::PlistValue::fromJson(Json::array({Json{{"stockCode", "600519"}, {"codeType", "XSHG.ESA"}, {"stockName", "贵州茅台"}},
                                               Json{{"stockCode", "00700"}, {"codeType", "XHKG-M.ES"}, {"stockName", "腾讯控股"}}})),
      ZUStockSearchViewController::kHistoryKey));
  // One of the two history stocks is a favourite and the other is not.
  storeFavourites({{"600519", "XSHG.ESA"}});
  auto search = tavi::makeUI<ZUStockSearchViewController>();
  show(search);
  shoot("search_history");
  search->searchBar()->setText("600");
  search->searchWithKey("600");
  // The history has two entries, so a list still holding just those would not end the wait.
  ASSERT_TRUE(runUntil([&] { return search->stockList().size() > 2; }));
  shoot("search_results");
}

TEST_P(MarketRendersTest, TheListsBehindTheTab) {
  auto more = tavi::makeUI<ZUStockIndexesMoreViewController>();
  more->setTitle("股指期货");
  show(more);
  ASSERT_TRUE(runUntil([&] { return more->realtimeArray().size() == 9; }));
  shoot("more_indexes");

  auto connect = tavi::makeUI<ZUHuGangTongListViewController>();
  show(connect);
  ASSERT_TRUE(runUntil([&] { return !connect->gangGuTongStockListView()->realtimeArray().empty(); }));
  shoot("connect_lists");

  auto ranking = tavi::makeUI<ZUStockSortListViewController>();
  // The ranking is set up before show, whose layout brings up the view.
  ranking->setupTitle("涨幅榜", "SS.esa,SZ.esa", 20038, 1);
  show(ranking);
  ASSERT_TRUE(runUntil([&] { return !ranking->datas().empty(); }));
  shoot("full_ranking");
}

// Three tests at two widths make six runs, with eleven pictures for each width.
INSTANTIATE_TEST_SUITE_P(Widths, MarketRendersTest, ::testing::Values(320, 375));

}  // namespace
