/*
 * Feeds made-up order books to the upright and landscape level-2 quote views through setRealtime,
 * then checks label text, colours, frames and rendered pixels. Labels are found by numeric tag,
 * and their content is read after tavi::runPendingTasks has run the queued work. Sizes depend on
 * the shared main-screen bounds as well as on the view's own frame, so the layout tests set the
 * screen before they build a view.
 */
#include "quotekit/views/dn_level2_quote_view.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/text_input.h"
#include "platform/ui/window.h"
#include "quotekit/views/dn_trend_view.h"
#include "quotekit/views/view_test_support.h"

namespace dn_level2_quote_view_test {

using namespace view_test;

const UIColor kRise = ui("#ed3331");
const UIColor kFall = ui("#249b3a");
const UIColor kStable = ui("#a3a3a3");

class DnLevel2QuoteViewTest : public ViewTest {
 protected:
  // Offers climb from 10.00 and bids fall from 9.99 in steps of 0.01, so ten levels end at 10.09
  // and 9.90. With the default previous close of 10 the best offer equals it, the other offers lie
  // above and the bids below, which gives the colour checks all three cases.
  static std::shared_ptr<VTRealtimeViewModel> book(size_t levels, double preClose = 10) {
    auto model = realtime(preClose, 10.01);
    for (size_t i = 0; i < levels; ++i) {
      model->realtime->sellPriceList.push_back(level(10.00 + 0.01 * i, 1000 * (i + 1)));
      model->realtime->buyPriceList.push_back(level(9.99 - 0.01 * i, 1500 * (i + 1)));
    }
    if (levels > 0) {
      // The best bid is replaced by one with twelve orders of 100 to 1200 shares, 7800 together,
      // and the best offer by one with five orders totalling 2200, so volume, queue and order
      // count agree.
      std::vector<int64_t> queue;
      for (int k = 0; k < 12; ++k) queue.push_back(100 * (k + 1));
      model->realtime->buyPriceList[0] = level(9.99, 7800, queue, 12);
      model->realtime->sellPriceList[0] = level(10.00, 2200, {300, 100, 1200, 500, 100}, 5);
    }
    return model;
  }
  static std::shared_ptr<UILabel> tagged(UIView& root, long tag) {
    // Null when the tag is missing or belongs to something other than a UILabel. The tests
    // dereference the result directly, so a wrong tag crashes instead of failing an expectation.
    return std::dynamic_pointer_cast<UILabel>(root.viewWithTag(tag));
  }
};

TEST_F(DnLevel2QuoteViewTest, UprightFillsLevelsQueuesAndCounts) {
  auto view = tavi::makeUI<DnLevel2QuoteView>(CGRectMake(0, 0, 375, 180));
  EXPECT_EQ(tagged(*view, 3109)->text(), "卖十");
  EXPECT_EQ(tagged(*view, 2205)->text(), "--");
  view->setRealtime(book(10));
  tavi::runPendingTasks();
  EXPECT_EQ(view->bidNum()->text(), "12笔");
  EXPECT_EQ(view->offerNum()->text(), "5笔");
  EXPECT_EQ(tagged(*view, 4000)->text(), "1");
  EXPECT_EQ(tagged(*view, 4008)->text(), "9");  // only the first nine of twelve orders
  EXPECT_FALSE(view->viewWithTag(4009));
  // Tags from 4010 hold the offer queue: its third order of 1200 shares reads as 12 lots, and
  // 4015, past the fifth order, is blank.
  EXPECT_EQ(tagged(*view, 4012)->text(), "12");
  EXPECT_EQ(tagged(*view, 4015)->text(), "");
  // Offer 10.00 equals the previous close, offer 10.09 is above it and bid 9.90 is below.
  EXPECT_EQ(tagged(*view, 3200)->textColor(), kStable);
  EXPECT_EQ(tagged(*view, 3209)->textColor(), kRise);
  EXPECT_EQ(tagged(*view, 2309)->textColor(), kFall);

  // A thinner book: three offers; the others show dashes rather than the old levels.
  view->setRealtime(book(3));
  tavi::runPendingTasks();
  EXPECT_EQ(tagged(*view, 3202)->text(), "10.02");
  EXPECT_EQ(tagged(*view, 3203)->text(), "--");
  EXPECT_EQ(tagged(*view, 3303)->text(), "--");
  EXPECT_EQ(tagged(*view, 3203)->textColor(), kStable);
  // No previous close: every level stable.
  view->setRealtime(book(10, 0));
  tavi::runPendingTasks();
  EXPECT_EQ(tagged(*view, 3209)->textColor(), kStable);
  EXPECT_EQ(tagged(*view, 2209)->textColor(), kStable);
  // A snapshot without levels empties the queues, counts 0, keeps the levels.
  view->setRealtime(book(0));
  tavi::runPendingTasks();
  EXPECT_EQ(view->bidNum()->text(), "0笔");
  EXPECT_EQ(tagged(*view, 4000)->text(), "");
  EXPECT_EQ(tagged(*view, 3209)->text(), "10.09");
}

TEST_F(DnLevel2QuoteViewTest, UprightQueueColumnsWidenOnANarrowScreen) {
  struct Case {
    double screen;
    double queueWidth;
  };
  // Q = (375 - 20 - s - 240) / 2 and the entries are Q - 10 wide.
  for (const Case& k : {Case{375, (375 - 20 - 10 - 240) / 2.0 - 10}, Case{320, (375 - 20 - 4 - 240) / 2.0 - 10}}) {
    // The view stays 375 wide in both cases, so the screen alone moves s from 10 to 4: Q is 52.5
    // on the 375 screen and 55.5 on the 320 one, which makes the entries 42.5 and 45.5 wide.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, k.screen, 568));
    auto view = tavi::makeUI<DnLevel2QuoteView>(CGRectMake(0, 0, 375, 180));
    view->layoutIfNeeded();
    const double Q = k.queueWidth + 10;
    EXPECT_EQ(view->viewWithTag(4003)->frame(), CGRectMake(375 - Q - 125, 30 + 48, k.queueWidth, 12.8)) << k.screen;
    EXPECT_EQ(view->viewWithTag(4013)->frame(), CGRectMake(135, 30 + 48, k.queueWidth, 12.8));
    EXPECT_EQ(view->viewWithTag(2102)->frame(), CGRectMake(245, 42, 30, 20));
    EXPECT_EQ(view->viewWithTag(3302)->frame(), CGRectMake(86, 42, 43, 20));
  }
  EXPECT_NEAR((375 - 20 - 4 - 240) / 2.0 - (375 - 20 - 10 - 240) / 2.0, 3, 1e-12);
}

TEST_F(DnLevel2QuoteViewTest, LandscapeSizesQueueTextAndChart) {
  struct Case {
    double screen;
    double queueBand, firstRow;
  };
  for (const Case& k : {Case{414, 90, 100}, Case{375, 50, 60}, Case{320, 50, 60}}) {
    // The band height comes from a static function, so the screen has to be set before it is read.
    // The first level row starts 10 below the band, and the trend chart leaves 140 free on each
    // side: 667 - 280 = 387 wide.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, k.screen, 736));
    auto view = tavi::makeUI<DnLevel2QuoteLandScapeView>(CGRectMake(0, 0, 667, 375));
    view->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(DnLevel2QuoteLandScapeView::queueHeight(), k.queueBand);
    EXPECT_DOUBLE_EQ(view->viewWithTag(3100)->frame().origin.y, k.firstRow) << k.screen;
    EXPECT_DOUBLE_EQ(view->viewWithTag(2101)->frame().origin.y, k.firstRow + DnLevel2QuoteLandScapeView::levelRowHeight());
    EXPECT_EQ(view->trendView()->frame(),
              CGRectMake(140, k.queueBand + 10 + DnLevel2QuoteLandScapeView::levelHeight(), 667 - 280, 375 - k.queueBand - 20));
    EXPECT_FALSE(view->trendView()->showVolume());
  }
  // The loop leaves a 320-wide screen behind, so the bounds are set again before the text checks.
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
  auto view = tavi::makeUI<DnLevel2QuoteLandScapeView>(CGRectMake(0, 0, 667, 375));
  view->setRealtime(book(10));
  tavi::runPendingTasks();
  // Five orders of 300, 100, 1200, 500 and 100 shares at 100 a lot.
  EXPECT_EQ(view->offerQueueLabel()->text(), "3  1  12  5  1  ");
  EXPECT_EQ(view->offerNum()->text(), "5笔");
  EXPECT_EQ(view->bidQueueLabel()->text().substr(0, 9), "1  2  3  ");
  view->setRealtime(book(0));
  tavi::runPendingTasks();
  EXPECT_EQ(view->offerQueueLabel()->text(), "");
}

TEST_F(DnLevel2QuoteViewTest, SnapshotHandedOverOnAnotherThread) {
  auto view = tavi::makeUI<DnLevel2QuoteView>(CGRectMake(0, 0, 375, 180));
  auto landscape = tavi::makeUI<DnLevel2QuoteLandScapeView>(CGRectMake(0, 0, 667, 375));
  std::thread worker([&] {
    view->setRealtime(book(10));
    landscape->setRealtime(book(10));
  });
  // The join comes first so that both hand-overs are finished before the pending tasks run on the
  // test's own thread.
  worker.join();
  tavi::runPendingTasks();
  EXPECT_EQ(tagged(*view, 2200)->text(), "9.99");
  EXPECT_EQ(tagged(*landscape, 2200)->text(), "9.99");
}

TEST_F(DnLevel2QuoteViewTest, RendersBothForms) {
  for (double width : {320.0, 375.0}) {
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, width, 667));
    auto view = tavi::makeUI<DnLevel2QuoteView>(CGRectMake(0, 0, width, 180));
    view->setTextColor(ui("#8e8e8e"));
    view->setLineColor(ui("#b9b9b9"));
    view->setRealtime(book(10));
    tavi::runPendingTasks();
    view->layoutIfNeeded();
    std::string png = "level2_upright_" + std::to_string(static_cast<int>(width)) + ".png";
    auto c = render(*view, png);
    // The outline's top edge over the left group, a rising offer price, a falling bid price.
    EXPECT_TRUE(anyPixel(*c, CGRectMake(20, 9.5, 60, 1), ui("#b9b9b9"), 0.15)) << png;
    // The offer box starts at y 26, below the best offer: 10.00 is stable, and the rising colour
    // begins with 10.01. The best bid, 9.99, already falls, so its box starts at y 10; it is
    // placed from the right edge to follow the width.
    EXPECT_TRUE(anyPixel(*c, CGRectMake(40, 26, 42, 20), kRise)) << png;
    EXPECT_TRUE(anyPixel(*c, CGRectMake(width - 100, 10, 42, 20), kFall)) << png;
  }
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
  auto landscape = tavi::makeUI<DnLevel2QuoteLandScapeView>(CGRectMake(0, 0, 667, 375));
  landscape->setBackgroundColor(UIColor::whiteColor());
  landscape->setLineColor(ui("#b9b9b9"));
  landscape->setRealtime(book(10));
  auto trend = std::make_shared<VTTrendViewModel>();
  trend->setStock(stock("XSHG.ESA", 10));
  trend->trendData = std::make_shared<VTStockTrendData>();
  trend->trendData->itemGroups = {chart_test::day(
      20240510, 200, [](int i) { return 10 + 0.1 * std::sin(i / 20.0); }, [](int) { return 10.0; },
      [](int i) { return 1000 + i; })};
  landscape->setTrendViewModel(trend);
  tavi::runPendingTasks();
  landscape->layoutIfNeeded();
  auto c = render(*landscape, "level2_landscape_667.png");
  EXPECT_TRUE(anyPixel(*c, CGRectMake(140, 80, 387, 200), ui("#50b2e5"), 0.1));  // the price curve
  EXPECT_TRUE(anyPixel(*c, CGRectMake(20, 15, 100, 30), UIColor::blackColor(), 0.3));  // the queue text
}

}  // namespace dn_level2_quote_view_test
