// The full ranking list and the connect lists against the quote peer's demo market: pages of 20,
// where the next page starts, failures, de-duplication, reloads on reappearing, and row texts.
#include "market/zu_hu_gang_tong_list_view_controller.h"
#include "market/zu_stock_sort_list_view_controller.h"

#include <gtest/gtest.h>

#include "market/market_test_support.h"
#include "market/zu_market_common.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"

namespace zu_ranking_lists_test {

// A row with only its stock set; the tests fill in price, change or amount where they need them.
std::shared_ptr<VTRealtime> snapshot(const std::string& code, const std::string& type) {
  auto r = std::make_shared<VTRealtime>();
  r->stock = market::stockOf(code, type);
  return r;
}

// Gives each test a navigation controller in the window with an empty screen at its root, so the
// lists are pushed and popped as in the app. Stock details are recorded in opened.
class RankingListsTest : public market_test::MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    recordStockDetails();
    root_ = tavi::makeUI<ZUBaseViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(root_);
    window()->setRootViewController(navigation_);
    // Cleared last, so that rankings()[0] is the first request the test itself causes.
    quotePeer().clearRecords();
  }
  void TearDown() override {
    // The window drops the screens before the fixture does, and both happen before the base
    // fixture is torn down.
    window()->setRootViewController(nullptr);
    navigation_.reset();
    root_.reset();
    MarketFixture::TearDown();
  }
  std::shared_ptr<ZUBaseViewController> root_;
  std::shared_ptr<UINavigationController> navigation_;
};

TEST_F(RankingListsTest, TheFullRankingPagesByTwentyFromWhereTheLastPageEnded) {
  auto list = tavi::makeUI<ZUStockSortListViewController>();
  list->setupTitle("涨幅榜", "SS.esa,SZ.esa", 20038, 1);  // asks before its view exists
  navigation_->pushViewController(list, false);
  ASSERT_TRUE(runUntil([&] { return !list->datas().empty(); }));
  // The title's comma list becomes two codes in one request, for 20 rows from 0.
  EXPECT_EQ(rankings()[0], (Ranking{{"SS.esa", "SZ.esa"}, 0, 20, 20038, 1, 0}));
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), static_cast<long>(list->datas().size()));
  // The next start counts the rows received, not the rows asked for: a page of 12 rows would put
  // it at 12, not 20.
  const int32_t first = list->startPos();
  EXPECT_EQ(first, static_cast<int32_t>(list->datas().size())) << "the demo market has fewer than 20 A shares";

  // A pull at the end still sends a request; it starts at first, and as no rows come back the
  // start stays there.
  list->footer()->beginRefreshing();
  ASSERT_TRUE(runUntil([&] { return !list->footer()->isRefreshing(); }));
  EXPECT_EQ(rankings()[1].start, first);
  EXPECT_EQ(list->startPos(), first) << "past the end nothing more comes";

  // A failed page leaves the start; the next pull asks the same page again.
  quotePeer().failWithHeadError(Q7FunctionSort, 9, 100);
  list->footer()->beginRefreshing();
  // Long enough for the failing request to be given up, which must also end the footer's
  // refreshing.
  tavi::RunLoop::main().runFor(30);
  EXPECT_FALSE(list->footer()->isRefreshing());
  EXPECT_EQ(list->startPos(), first);
}

// In sector mode the code is split at its dot, "1.XBUS" into "1" and "XBUS", and goes out as a
// Q7FunctionBlockSort request instead of a plain ranking. The second half checks one cell on its
// own, without a table.
TEST_F(RankingListsTest, SectorModeRanksOneSectorsMembersAndRowsPrintPricesByMarket) {
  auto list = tavi::makeUI<ZUStockSortListViewController>();
  list->setIsBlock(true);
  list->setupTitle("热点美股", "1.XBUS", 20038, 1);
  navigation_->pushViewController(list, false);
  ASSERT_TRUE(runUntil([&] { return list->datas().size() == 5; }));
  EXPECT_EQ(rankings(Q7FunctionBlockSort)[0], (Ranking{{"1", "XBUS"}, 0, 20, 20038, 1, 0}));
  ASSERT_TRUE(tavi::selectRow(*list->tableView(), {0, 0}));
  tavi::RunLoop::main().runFor(0.4);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]->stockCode, list->datas()[0]->stock->stockCode);

  registerStockSortListNibs();
  auto cell = tavi::InterfaceBuilder::loadObject<ZUStockSortListCell>(ZUStockSortListCell::kReuseIdentifier);
  struct Case {
    const char* type;
    const char* price;
  };
  // The same 12.34 prints with three decimals for the Hong Kong and US types and with two for
  // Shanghai. The change is a fraction: 0.0123 shows as 1.23%.
  for (const Case& c : {Case{"XHKG-M.ES", "12.340"}, Case{"XSHG.ESA", "12.34"}, Case{"XNAS.ES", "12.340"}}) {
    auto r = snapshot("X", c.type);
    r->newPrice = 12.34;
    r->priceChangePercent = 0.0123f;
    cell->render(r);
    EXPECT_EQ(cell->lastPxLabel.lock()->text(), c.price) << c.type;
    EXPECT_EQ(cell->pxChangeRateLabel.lock()->text(), "1.23%");
  }
}

// A stock is known by its code and type together. 000001 stays twice, because XSHE.ESA and
// XSHG.MRI differ, while 600000 with "xshg.esa" is dropped, as letter case makes no new stock. Old
// rows keep their places and new ones follow in the order they came.
TEST_F(RankingListsTest, APageDropsStocksAlreadyListed) {
  std::vector<std::shared_ptr<VTRealtime>> rows{snapshot("600000", "XSHG.ESA"), snapshot("000001", "XSHE.ESA")};
  market::appendUnlisted(rows, {snapshot("000001", "XSHE.ESA"), snapshot("000001", "XSHG.MRI"),
                                snapshot("600000", "xshg.esa"), snapshot("600036", "XSHG.ESA")});
  std::vector<std::string> codes;
  for (const auto& r : rows) codes.push_back(r->stock->stockCode + "/" + r->stock->codeType());
  EXPECT_EQ(codes, (std::vector<std::string>{"600000/XSHG.ESA", "000001/XSHE.ESA", "000001/XSHG.MRI", "600036/XSHG.ESA"}));
}

// Pieces between, before or after commas that hold nothing are skipped, so "," gives no codes at
// all rather than two empty ones.
TEST(RankingCodesTest, ACommaListGivesItsCodesWithoutEmptyPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> codes;
  };
  for (const Case& c : {Case{"SS.esa,SZ.esa", {"SS.esa", "SZ.esa"}}, Case{"XBHS.HY", {"XBHS.HY"}}, Case{"", {}},
                        Case{",SS.esa,,SZ.esa,", {"SS.esa", "SZ.esa"}}, Case{",", {}}}) {
    EXPECT_EQ(market::splitCodes(c.text), c.codes) << c.text;
  }
}

// Follows the screen through one visit, a tap into a detail and the way back. Each appearance must
// send one ranking per list from row 0, replacing the rows instead of adding to them.
TEST_F(RankingListsTest, TheConnectListsLoadTheirFirstPagesAndReloadThemOnReturn) {
  auto screen = tavi::makeUI<ZUHuGangTongListViewController>();
  navigation_->pushViewController(screen, false);
  tavi::RunLoop::main().runFor(0.1);
  auto shanghai = screen->huGuTongStockListView();
  auto hongKong = screen->gangGuTongStockListView();
  ASSERT_TRUE(runUntil([&] { return !shanghai->realtimeArray().empty() && !hongKong->realtimeArray().empty(); }));
  auto ranked = rankings();
  // The marker tells the lists apart, 16 for "SS" and 32 for "HKM"; sorting by it gives the checks
  // below a fixed order.
  ASSERT_EQ(ranked.size(), 2u);
  // The two lists ask side by side, in either order.
  if (ranked[0].marker > ranked[1].marker) std::swap(ranked[0], ranked[1]);
  EXPECT_EQ(ranked[0], (Ranking{{"SS"}, 0, 20, 20038, 1, 16}));
  EXPECT_EQ(ranked[1], (Ranking{{"HKM"}, 0, 20, 20038, 1, 32}));
  // Counted from the demo world instead of written as a number, so the test follows changes to the
  // demo stocks.
  const size_t shanghaiConnect =
      market_test::demoWorldCount([](const demo::Security& s) { return s.connect && s.market() == "XSHG"; });
  // The tap further down needs a second row.
  ASSERT_GT(shanghaiConnect, 1u);
  EXPECT_EQ(shanghai->realtimeArray().size(), shanghaiConnect) << "the demo world's Shanghai connect stocks";
  const size_t hongKongRows = hongKong->realtimeArray().size();
  for (const auto& r : hongKong->realtimeArray()) {
    const std::string price = market::priceText(*r);
    // From the dot to the end there must be four characters: "385.000" has length 7 and its dot at
    // 3.
    EXPECT_EQ(price.size() - price.find('.'), 4u) << "three decimals: " << price;
  }
  EXPECT_TRUE(screen->isRefreshTimerRunning());
  // The amounts go out beside the rankings: their records may come after the lists filled.
  ASSERT_TRUE(runUntil([&] { return realtimeLists().size() >= 2; }));
  // ("SS" is written as the code type it stands for.)
  EXPECT_EQ(realtimeLists()[0], (std::vector<std::string>{"SH2HK/XSHG", "HK2SH/XSHG"}));
  EXPECT_EQ(realtimeLists()[1], realtimeLists()[0]);
  // One answer fills both labels, so waiting for the first is enough to check the second.
  ASSERT_TRUE(runUntil([&] { return screen->huGuTongAmountLabel()->text() != "--"; }));
  EXPECT_NE(screen->gangGuTongAmountLabel()->text(), "--");
  EXPECT_EQ(realtimeLists().size(), 2u) << "the amounts are asked on appearing and by the timer's first fire";

  // A tapped stock opens its detail; coming back reloads, so the lists do not grow.
  ASSERT_TRUE(tavi::selectRow(*shanghai->tableView(), {0, 1}));
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_EQ(opened.size(), 1u);
  // The timer must stop while the detail covers the screen, or rankings and amounts would be asked
  // for unseen lists.
  EXPECT_FALSE(screen->isRefreshTimerRunning());
  navigation_->popViewControllerAnimated(false);
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_TRUE(runUntil([&] { return rankings().size() == 4; }));
  // A request is recorded before its answer has filled the list, so the loop runs a little longer
  // before the rows are counted.
  tavi::RunLoop::main().runFor(0.3);
  EXPECT_EQ(rankings()[2].start, 0);
  EXPECT_EQ(shanghai->realtimeArray().size(), shanghaiConnect);
  EXPECT_EQ(hongKong->realtimeArray().size(), hongKongRows);
  // Had the reload continued from the old start, this would be twice the count.
  EXPECT_EQ(shanghai->startPos(), static_cast<int>(shanghaiConnect));
}

// The two amounts are matched to the labels by position, so any other number of snapshots is
// ignored as a whole.
TEST_F(RankingListsTest, AmountsShowOnlyForExactlyTwoSnapshotsAndPricesColourByTheChange) {
  auto screen = tavi::makeUI<ZUHuGangTongListViewController>();
  screen->loadViewIfNeeded();
  auto amount = [](int64_t value) {
    auto r = snapshot("SH2HK", "SS");
    r->amount = value;
    return r;
  };
  // Small amounts print with two decimals; large ones in units of 亿 (100,000,000) with one, so
  // 123456789 becomes 1.2亿.
  screen->renderHuGangTongAmount({amount(1234), amount(123456789)});
  EXPECT_EQ(screen->huGuTongAmountLabel()->text(), "1234.00");
  EXPECT_EQ(screen->gangGuTongAmountLabel()->text(), "1.2亿");
  screen->renderHuGangTongAmount({amount(5)});
  screen->renderHuGangTongAmount({amount(5), amount(6), amount(7)});
  // Neither the single snapshot nor the three changed the label; 5 would have shown as "5.00".
  EXPECT_EQ(screen->huGuTongAmountLabel()->text(), "1234.00");

  registerHuGangTongNibs();
  auto cell = tavi::InterfaceBuilder::loadObject<ZUHuGangTongStockListCell>(ZUHuGangTongStockListCell::kReuseIdentifier);
  struct Case {
    float percent;
    UIColor colour;
  };
  // The price is 385 in all three cases, so the colour can only come from the sign of the change:
  // red for a rise, green for a fall, grey for none.
  for (const Case& c : {Case{0.01f, market::rgb(255, 77, 85)}, Case{-0.01f, market::rgb(82, 204, 122)},
                        Case{0, market::rgb(63, 69, 63)}}) {
    auto r = snapshot("00700", "XHKG-M.ES");
    r->newPrice = 385;
    r->priceChangePercent = c.percent;
    cell->renderRealtime(r);
    EXPECT_EQ(cell->lastPxLabel.lock()->textColor(), c.colour);
    EXPECT_EQ(cell->lastPxLabel.lock()->text(), "385.000");
  }
}

}  // namespace zu_ranking_lists_test
