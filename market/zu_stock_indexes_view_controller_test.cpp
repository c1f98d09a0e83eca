// The index page and the longer list of one section, against the quote peer's demo market: which
// requests go out at each step, where each snapshot lands, and what a tap opens.
#include "market/zu_stock_indexes_view_controller.h"

#include <gtest/gtest.h>

#include "market/market_test_support.h"
#include "market/zu_market_common.h"
#include "market/zu_stock_indexes_more_view_controller.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"

namespace zu_stock_indexes_view_controller_test {

// Joins code and full code type, as in "HSI/XHKG-I.MRI", so a comparison also catches a right code
// from the wrong market. Entries and their stocks must not be null.
std::vector<std::string> codes(const std::vector<std::shared_ptr<VTRealtime>>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r->stock->stockCode + "/" + r->stock->codeType());
  return out;
}

// Places the page in a navigation controller inside the window, so that pushes from it can be
// checked on the real stack. Appearing is left to each test, which thereby decides when requests
// begin.
class StockIndexesPageTest : public market_test::MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    recordStockDetails();
    page_ = tavi::makeUI<ZUStockIndexesViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(page_);
    window()->setRootViewController(navigation_);
    page_->view()->setFrame(CGRectMake(0, 0, 375, 603));
    page_->view()->layoutIfNeeded();
    // Drops whatever building and laying out the page recorded, so the counts in each test start
    // from zero.
    quotePeer().clearRecords();
  }
  void TearDown() override {
    // Stops the refresh first, so that no timer of this page asks during a later test.
    page_->simulateViewDidDisappear();
    window()->setRootViewController(nullptr);
    navigation_.reset();
    page_.reset();
    MarketFixture::TearDown();
  }
  size_t sections() const { return page_->stockIndexesView()->datas().size(); }
  // Gives a request already on its way time to be recorded before a test takes a count.
  void settle() { tavi::RunLoop::main().runFor(0.05); }

  std::shared_ptr<ZUStockIndexesViewController> page_;
  std::shared_ptr<UINavigationController> navigation_;
};

TEST_F(StockIndexesPageTest, ARoundRanksTheFuturesThenAsksSixteenSnapshotsAndFillsTheThreeSections) {
  EXPECT_TRUE(rankings().empty()) << "nothing before the page first shows";
  page_->simulateViewDidAppear();
  // Waits for the filled grid, which implies that both the ranking and the snapshots have been
  // answered.
  ASSERT_TRUE(runUntil([&] { return sections() == 3; }));
  ASSERT_EQ(rankings().size(), 1u);
  EXPECT_EQ(rankings()[0], (Ranking{{"CCFX.FF.INDEX"}, 0, 9, 114, 1, 0}));

  const auto& datas = page_->stockIndexesView()->datas();
  EXPECT_EQ(datas[0].first, "国内指数");
  EXPECT_EQ(codes(datas[0].second),
            (std::vector<std::string>{"000001/XSHG.MRI", "399001/XSHE.MRI", "399006/XSHE.MRI", "000300/XSHG.MRI",
                                      "000016/XSHG.MRI", "399905/XSHE.MRI"}));
  EXPECT_EQ(datas[1].first, "股指期货");
  ASSERT_EQ(datas[1].second.size(), 9u);
  // The futures come back with the same type they were asked with, while the indexes gain ".MRI";
  // the matching has to accept both forms.
  for (const auto& future : datas[1].second) EXPECT_EQ(future->stock->codeType(), "CCFX.FF.INDEX");
  EXPECT_EQ(datas[2].first, "其它");
  EXPECT_EQ(codes(datas[2].second), (std::vector<std::string>{"HSI/XHKG-I.MRI"}));
  // The futures are asked with their whole code type, which the server knows them by.
  ASSERT_EQ(realtimeLists().size(), 1u);
  // Entry 6 is the first future, after the six domestic indexes. The text from the slash on is its
  // code type, so a shortened "CCFX" would fail here.
  EXPECT_EQ(realtimeLists()[0][6].substr(realtimeLists()[0][6].find('/')), "/CCFX.FF.INDEX");

  // 4.9 s stays just inside the 5 s interval, and the further 0.2 s passes it, so the second
  // ranking must come from the timer.
  tavi::RunLoop::main().runFor(4.9);
  EXPECT_EQ(rankings().size(), 1u);
  tavi::RunLoop::main().runFor(0.2);
  ASSERT_TRUE(runUntil([&] { return rankings().size() == 2; }));

  page_->simulateViewDidDisappear();
  // A round may have started just before the page disappeared, so the baseline is taken only after
  // it has been recorded.
  settle();
  const size_t asked = rankings().size();
  // Eleven seconds cover two full intervals; a timer still running would have raised the count.
  tavi::RunLoop::main().runFor(11);
  EXPECT_EQ(rankings().size(), asked) << "another page of the tab shows";
  const size_t lists = realtimeLists().size();
  page_->simulateViewDidAppear();
  // One more ranking than the baseline, without waiting out an interval, shows that appearing
  // itself triggers a request.
  ASSERT_TRUE(runUntil([&] { return rankings().size() == asked + 1; })) << "coming back asks at once";
  ASSERT_TRUE(runUntil([&] { return realtimeLists().size() > lists; })) << "and its snapshots follow";
}

TEST_F(StockIndexesPageTest, AFailedRankingSendsNoSnapshotRequestAndTheGridShowsNothing) {
  // (A head error the session does not recover from: every ranking times out with no answer.)
  quotePeer().failWithHeadError(Q7FunctionSort, 9, 100);
  page_->simulateViewDidAppear();
  ASSERT_TRUE(runUntil([&] { return !rankings().empty(); }));
  // Twenty seconds span four refresh intervals, so the check covers repeated rounds and not just
  // the first.
  tavi::RunLoop::main().runFor(20);
  // (Other screens' timers of earlier tests may still ask for their own snapshots.)
  for (const auto& list : realtimeLists()) EXPECT_NE(list.size(), 16u);
  // The grid was empty at the start, and a round without a ranking must leave it so.
  EXPECT_EQ(sections(), 0u) << "no placeholder tiles";
}

// Answers that are short, lack a stock or come in another order: placement by stock decides.
TEST_F(StockIndexesPageTest, OnlyAnAnswerForEverySixteenthStockIsShownAndEachTileLandsByItsStock) {
  page_->simulateViewDidAppear();
  ASSERT_TRUE(runUntil([&] { return sections() == 3; }));
  // Stops the live rounds, so that only the hand-made answers below are meant to reach the grid.
  page_->simulateViewDidDisappear();
  // This is a copy, so it keeps the live round's tiles while later calls render into the same
  // view.
  const auto before = page_->stockIndexesView()->datas();

  auto asked = ZUStockIndexesViewController::domesticIndexStocks();
  std::vector<std::shared_ptr<VTRealtime>> answer;
  auto snapshot = [](const std::string& code, const std::string& type) {
    auto r = std::make_shared<VTRealtime>();
    r->stock = market::stockOf(code, type);
    return r;
  };
  // IF2600 to IF2608 take places 6 to 14, and with HSI added the list has 6 + 9 + 1 = 16 stocks.
  for (int i = 0; i < 9; ++i) asked.push_back(market::stockOf("IF" + std::to_string(2600 + i), "CCFX.FF.INDEX"));
  asked.push_back(ZUStockIndexesViewController::otherIndexStock());
  // Built back to front, the answer starts with HSI and ends with "000001", so placing by position
  // would put every tile wrong.
  for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
    // Only a type without a dot gets the suffix: "XSHG" becomes "XSHG.MRI", while "CCFX.FF.INDEX"
    // stays whole.
    answer.push_back(snapshot((*it)->stockCode, (*it)->codeType() + ((*it)->codeType().find('.') == std::string::npos ? ".MRI" : "")));
  }

  struct Case {
    const char* what;
    size_t askedCount;
    size_t answerCount;
    bool shown;
  };
  for (const Case& c : {Case{"eight futures: fifteen asked and answered", 15, 15, false},
                        Case{"one snapshot missing", 16, 15, false}}) {
    // Asked stocks are taken from the front and answers from the back. As the answer is reversed,
    // a count of 15 drops HSI from either list. In the first case all fifteen therefore match and
    // only the size check refuses them; in the second HSI is asked but has no snapshot.
    std::vector<std::shared_ptr<VTStock>> a(asked.begin(), asked.begin() + c.askedCount);
    std::vector<std::shared_ptr<VTRealtime>> b(answer.end() - c.answerCount, answer.end());
    page_->renderStockIndexesView(a, b);
    EXPECT_EQ(codes(page_->stockIndexesView()->datas()[0].second), codes(before[0].second)) << c.what;
  }
  // A "000001" of Shenzhen does not answer the Shanghai index.
  auto wrong = answer;
  // The last answer is the one for "000001". Both counts stay at sixteen and the code still
  // agrees, so only the code type comparison can reject this round.
  wrong.back() = snapshot("000001", "XSHE.ESA");
  page_->renderStockIndexesView(asked, wrong);
  EXPECT_EQ(codes(page_->stockIndexesView()->datas()[0].second), codes(before[0].second));

  page_->renderStockIndexesView(asked, answer);  // reversed order
  const auto& shown = page_->stockIndexesView()->datas();
  EXPECT_EQ(shown[0].second[0]->stock->stockCode, "000001");
  // IF2600 is asked at place 6 but answered at place 15 - 6 = 9, and still has to open the futures
  // section.
  EXPECT_EQ(shown[1].second[0]->stock->stockCode, "IF2600");
  EXPECT_EQ(shown[2].second[0]->stock->stockCode, "HSI");
}

TEST_F(StockIndexesPageTest, ATileOpensTheDetailAndASectionArrowOpensItsLongerList) {
  page_->simulateViewDidAppear();
  ASSERT_TRUE(runUntil([&] { return sections() == 3; }));
  auto tile = page_->stockIndexesView()->datas()[2].second[0];
  // Calls the delegate method directly, in place of a touch on the tile.
  page_->stockIndexesViewDidChoseStockRealtime(*page_->stockIndexesView(), tile);
  // Lets the pushed screen settle before the navigation stack is examined.
  tavi::RunLoop::main().runFor(0.4);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]->stockCode, "HSI");
  EXPECT_TRUE(navigation_->topViewController()->hidesBottomBarWhenPushed());
  // Returns to the index page without animation, so the second half starts from the root again.
  navigation_->popToRootViewControllerAnimated(false);

  // Asks the grid for the header of section 1, the futures, without needing it to be scrolled into
  // view.
  auto shown = std::dynamic_pointer_cast<ZUStockIndexesHeader>(page_->stockIndexesView()->viewForSupplementaryElementOfKind(
      *page_->stockIndexesView()->collectionView(), UICollectionElementKindSectionHeader, NSIndexPath{1, 0}));
  ASSERT_TRUE(shown);
  shown->actionMore(nullptr);
  tavi::RunLoop::main().runFor(0.4);
  auto more = std::dynamic_pointer_cast<ZUStockIndexesMoreViewController>(navigation_->topViewController());
  ASSERT_TRUE(more);
  EXPECT_EQ(more->title(), "股指期货");
  EXPECT_TRUE(more->hidesBottomBarWhenPushed());
  // The longer list asks for up to 100 futures, but the demo market supplies nine, hence nine
  // rows.
  ASSERT_TRUE(runUntil([&] { return more->realtimeArray().size() == 9; }));
  // Apart from the count, 100 in place of 9, the request equals that of the index page.
  EXPECT_EQ(rankings().back(), (Ranking{{"CCFX.FF.INDEX"}, 0, 100, 114, 1, 0}));
}

class StockIndexesMoreTest : public market_test::MarketFixture {
 protected:
  void TearDown() override {
    // Releases the screen before the base fixture is taken down.
    screen_.reset();
    MarketFixture::TearDown();
  }
  std::shared_ptr<ZUStockIndexesMoreViewController> screen_ = tavi::makeUI<ZUStockIndexesMoreViewController>();
};

TEST_F(StockIndexesMoreTest, EachTitleLoadsItsListOnceAndAnUnknownTitleAsksNothing) {
  struct Case {
    const char* title;
    // Expected leading rows only; left empty for the futures, whose order comes from the ranking.
    std::vector<std::string> first;
    size_t rows;
  };
  const Case cases[] = {
      {"其它", {"HSI/XHKG-I.MRI"}, 1},
      {"国内指数", {"000001/XSHG.MRI", "399001/XSHE.MRI"}, 6},
      {"股指期货", {}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A new screen for each title keeps the previous title's rows from satisfying the wait below.
    screen_ = tavi::makeUI<ZUStockIndexesMoreViewController>();
    screen_->setTitle(c.title);  // before the table exists, as the index page does
    ASSERT_TRUE(runUntil([&] { return screen_->realtimeArray().size() == c.rows; }));
    // The rows are already there when the view is first laid out, so the table has to pick them up
    // from the array without a further answer.
    screen_->view()->setFrame(CGRectMake(0, 0, 375, 603));
    screen_->view()->layoutIfNeeded();
    EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(0), static_cast<long>(c.rows));
    auto got = codes(screen_->realtimeArray());
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(got[i], c.first[i]);
  }
  // Clears the requests made by the known titles, so that the empty check below speaks for the
  // unknown title alone.
  quotePeer().clearRecords();
  screen_ = tavi::makeUI<ZUStockIndexesMoreViewController>();
  screen_->setTitle("全球指数");
  // Leaves time for an unwanted request to be recorded before its absence is checked.
  tavi::RunLoop::main().runFor(0.3);
  EXPECT_TRUE(rankings().empty());
  EXPECT_TRUE(screen_->realtimeArray().empty());
}

TEST_F(StockIndexesMoreTest, AHaltedRowShowsTheHaltInAllThreeNumberColumns) {
  // The cell is loaded by its reuse identifier, so its layout has to be registered first.
  registerStockIndexesMoreNibs();
  auto cell = tavi::InterfaceBuilder::loadObject<ZUStockIndexesMoreCell>(ZUStockIndexesMoreCell::kReuseIdentifier);
  ASSERT_TRUE(cell);
  auto realtime = std::make_shared<VTRealtime>();
  realtime->stock = market::stockOf("000300", "XSHG.MRI");
  realtime->newPrice = 3850.12;
  // The change rate is held as a fraction: 0.0123 is shown as "1.23%", whereas the change of 46.7
  // is shown as it is, with two decimals.
  realtime->priceChangePercent = 0.0123f;
  realtime->priceChange = 46.7f;
  cell->renderRealtime(realtime);
  EXPECT_EQ(cell->lastPriceLabel.lock()->text(), "3850.12");
  EXPECT_EQ(cell->changeRateLabel.lock()->text(), "1.23%");
  EXPECT_EQ(cell->changeLabel.lock()->text(), "46.70");
  realtime->tradeStatus = 7;
  // The same cell is rendered again, as happens on reuse, so the halt text has to replace the
  // numbers already in the labels.
  cell->renderRealtime(realtime);
  for (const auto& label : {cell->lastPriceLabel, cell->changeRateLabel, cell->changeLabel}) {
    EXPECT_EQ(label.lock()->text(), "停牌");
  }
}

}  // namespace zu_stock_indexes_view_controller_test
