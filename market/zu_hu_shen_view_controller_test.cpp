// The Shanghai/Shenzhen page against the quote peer's demo market: the strip's refresh, the four
// rankings that refresh while in a window, paging a box, and what "more" and a stock open.
#include "market/zu_hu_shen_view_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "market/market_test_support.h"
#include "market/zu_stock_sort_list_view_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

class HuShenPageTest : public market_test::MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    recordStockDetails();
    // Discards what the fixture's set-up asked the peer for, so the counts below cover only this
    // page's requests.
    quotePeer().clearRecords();
  }
  void open(CGFloat width) {
    // The page reads its widths from the main screen while it builds, so the screen is sized
    // before the page exists. TearDown puts 375 back for the next test.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, width, 667));
    page_ = tavi::makeUI<ZUHuShenViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(page_);
    window()->setRootViewController(navigation_);
    page_->view()->setFrame(CGRectMake(0, 0, width, 603));
    // Laying out now sizes the carousels, so a test can ask for a ranking's view right after
    // open().
    page_->view()->layoutIfNeeded();
  }
  void TearDown() override {
    // Stops the strip's timer first; emptying the window below then stops the rankings, whose
    // timers follow the window.
    if (page_) page_->simulateViewDidDisappear();
    window()->setRootViewController(nullptr);
    navigation_.reset();
    page_.reset();
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
    MarketFixture::TearDown();
  }
  // Gives null when the carousel has no view at that index or the view is not a small ranking.
  std::shared_ptr<ZUStockSortSmallView> ranking(ZUStockSortSmallListBox& box, long index) {
    return std::dynamic_pointer_cast<ZUStockSortSmallView>(box.carousel()->itemViewAtIndex(index));
  }

  std::shared_ptr<ZUHuShenViewController> page_;
  std::shared_ptr<UINavigationController> navigation_;
};

TEST_F(HuShenPageTest, TheFourRankingsRefreshInAWindowAndTheStripWhileThePageShows) {
  open(375);
  // The rankings run as soon as they are in a window, before the page shows.
  ASSERT_TRUE(runUntil([&] { return rankings().size() == 4; }));
  // The four requests may arrive in any order, so a copy is sorted by column and then order, which
  // puts the 20038 pair last with order 0 before 1.
  auto sorted = rankings();
  std::sort(sorted.begin(), sorted.end(), [](const Ranking& a, const Ranking& b) {
    return std::tie(a.column, a.order) < std::tie(b.column, b.order);
  });
  const std::vector<std::string> both{"SS.esa", "SZ.esa"};
  EXPECT_EQ(sorted, (std::vector<Ranking>{{both, 0, 6, 97, 1, 0},
                                          {both, 0, 6, 387, 1, 0},
                                          {both, 0, 6, 20038, 0, 0},
                                          {both, 0, 6, 20038, 1, 0}}));
  // The page has not appeared yet, so the strip must have sent nothing.
  EXPECT_TRUE(realtimeLists().empty());
  auto gainers = ranking(*page_->stockSortBox1(), 0);
  ASSERT_TRUE(gainers);
  EXPECT_EQ(gainers->title(), "涨幅榜");
  ASSERT_TRUE(runUntil([&] { return gainers->datas().size() == 6; }));
  EXPECT_GE(gainers->datas()[0]->priceChangePercent, gainers->datas()[5]->priceChangePercent);

  page_->simulateViewDidAppear();
  ASSERT_TRUE(runUntil([&] { return !page_->stockIndexesView()->datas().empty(); }));
  EXPECT_EQ(realtimeLists()[0], (std::vector<std::string>{"000001/XSHG", "399001/XSHE", "399006/XSHE"}));
  EXPECT_EQ(page_->stockIndexesView()->datas()[0].first, "国内指数");
  page_->simulateViewDidDisappear();
  EXPECT_FALSE(page_->isRefreshTimerRunning());
  EXPECT_TRUE(gainers->isRefreshTimerRunning()) << "the rankings follow the window, not the page";

  // A little over one interval, so each of the four rankings asks once more and the total goes
  // from 4 to 8. The strip's timer is stopped, so its count stays at 1.
  tavi::RunLoop::main().runFor(5.1);
  ASSERT_TRUE(runUntil([&] { return rankings().size() == 8; }));
  EXPECT_EQ(realtimeLists().size(), 1u);

  // Emptying the window calls willMoveToWindow with null on the rankings, which stops their
  // timers.
  window()->setRootViewController(nullptr);
  EXPECT_FALSE(gainers->isRefreshTimerRunning());
}

TEST_F(HuShenPageTest, ANarrowScreenGivesRankingsOf280WithColumnsOf93And94) {
  open(320);
  auto gainers = ranking(*page_->stockSortBox1(), 0);
  ASSERT_TRUE(gainers);
  EXPECT_EQ(gainers->frame().size.width, 280);
  EXPECT_EQ(page_->stockSortBox1()->carousel()->itemWidth(), 290);
  struct Case {
    CGFloat width;
    std::vector<CGFloat> columns;
  };
  // The last column takes the rounding remainder, which can be a point more than the others, as
  // 280 shows, or a point less, as with 335.
  for (const Case& c : {Case{280, {93, 93, 94}}, Case{335, {112, 112, 111}}}) {
    for (long i = 0; i < 6; ++i) EXPECT_EQ(ZUStockSortSmallView::columnWidth(c.width, i), c.columns[i % 3]) << c.width << " " << i;
  }
}

TEST_F(HuShenPageTest, SwipingABoxShowsItsSecondRankingAndMovesTheDots) {
  open(375);
  auto box = page_->stockSortBox1();
  auto carousel = box->carousel();
  carousel->dragBegan();
  // The drag covers 250 of the item's 345 points, so the carousel still has to scroll the rest;
  // the run loop is run past that scroll before the index is read.
  carousel->dragMoved(-250);
  carousel->dragEnded(-800);
  tavi::RunLoop::main().runFor(CarouselView::kScrollDuration + 0.05);
  EXPECT_EQ(carousel->currentItemIndex(), 1);
  EXPECT_EQ(box->pageControl.lock()->currentPage(), 1);
  EXPECT_EQ(ranking(*box, 1)->title(), "跌幅榜");
}

TEST_F(HuShenPageTest, MoreOpensTheFullRankingAndAStockItsDetail) {
  open(375);
  auto volume = ranking(*page_->stockSortBox2(), 0);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->title(), "成交量榜");
  volume->actionMore(nullptr);
  tavi::RunLoop::main().runFor(0.4);
  auto list = std::dynamic_pointer_cast<ZUStockSortListViewController>(navigation_->topViewController());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->theTitle(), "成交量榜");
  EXPECT_EQ(list->hqTypeCode(), "SS.esa,SZ.esa");
  EXPECT_EQ(list->fieldCode(), 387);
  EXPECT_EQ(list->orderType(), 1);
  EXPECT_TRUE(list->hidesBottomBarWhenPushed());
  // Without animation, so the page is back on top before the stock is opened.
  navigation_->popToRootViewControllerAnimated(false);

  ASSERT_TRUE(runUntil([&] { return volume->datas().size() == 6; }));
  volume->didSelectItemAtIndexPath(*volume->collectionView.lock(), {0, 2});
  tavi::RunLoop::main().runFor(0.4);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]->stockCode, volume->datas()[2]->stock->stockCode);
  EXPECT_TRUE(navigation_->topViewController()->hidesBottomBarWhenPushed());
}

}  // namespace
