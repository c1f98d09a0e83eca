/*
 * Checks the deal rows on their own and inside the list: texts, tints, the one-time scroll and
 * rendered pixels. The list cases share generated deals whose price, volume and side follow from
 * the row number, so an expected text or colour can be worked out from the index.
 */
#include "quotekit/views/dn_tick_view.h"

#include <gtest/gtest.h>

#include "quotekit/views/view_test_support.h"

namespace dn_tick_view_test {

using namespace view_test;

const UIColor kRise = ui("#ed3331");
const UIColor kFall = ui("#249b3a");

VTStockTickItem tick(int32_t time, double price, int64_t volume, uint8_t flag) {
  VTStockTickItem item;
  item.time = time;
  item.price = price;
  item.volume = volume;
  item.tradeFlag = flag;
  return item;
}

class DnTickViewTest : public ViewTest {
 protected:
  // `count` deals a second apart from 9:30:00, prices about a previous close of 10.
  static std::shared_ptr<VTTickViewModel> ticks(size_t count) {
    auto model = std::make_shared<VTTickViewModel>();
    model->setStock(stock("XSHG.ESA", 10));
    model->dealDetails = std::make_shared<VTDealDetails>();
    model->dealDetails->dealItems = std::make_shared<std::vector<VTStockTickItem>>();
    for (size_t i = 0; i < count; ++i) {
      int seconds = static_cast<int>(i);
      // Deal 65 gives 93105000, which is 09:31:05.000. Minutes are not carried into the hour, so
      // this holds for up to 1800 deals.
      int32_t time = (9 * 10000000) + (30 + seconds / 60) * 100000 + (seconds % 60) * 1000;
      // Prices repeat every seven rows from 9.97 to 10.03: row 3 is at the close of 10, row 4 at
      // 10.01. Volumes run from 100 to 900, and odd rows carry flag 1.
      model->dealDetails->dealItems->push_back(
          tick(time, 10 + 0.01 * static_cast<double>(i % 7) - 0.03, 100 * static_cast<int64_t>(i % 9 + 1), i % 2));
    }
    return model;
  }

  std::shared_ptr<DnTickView> list(double width = 160, double height = 300) {
    auto view = tavi::makeUI<DnTickView>(CGRectMake(0, 0, width, height));
    // The snapshot goes in before any deals, because storing it does not reload rows that were
    // already built.
    view->setRealtime(realtime(10, 10.02));
    return view;
  }
};

TEST(CvTickListCellTest, RowShowsMinutesLotsAndSideColours) {
  struct Case {
    VTStockTickItem item;
    const char* time;
    const char* volume;
    UIColor volumeColour;
  };
  const Case cases[] = {
      {tick(93015123, 10.05, 1250, 1), "09:30", "13", kRise},  // seconds cut; 12.5 lots round away from zero
      {tick(145959000, 9.95, 50, 0), "14:59", "<1", kFall},
      {tick(100000000, 10, 100, 0), "10:00", "1", kFall},
  };
  auto model = std::make_shared<VTRealtimeViewModel>();
  model->realtime = std::make_shared<VTRealtime>();
  // With 100 to a lot, 1250 is 12.5 lots, and 50 is under one lot and takes the "<1" branch.
  model->realtime->hand = 100;
  auto stock = std::make_shared<VTStock>();
  stock->preClosePrice = 10;
  for (const Case& c : cases) {
    auto cell = tavi::makeUI<CvTickListCell>();
    cell->setStockInfo(stock);
    cell->setTickItem(c.item, model.get());
    EXPECT_EQ(cell->timeLabel()->text(), c.time);
    EXPECT_EQ(cell->volumeLabel()->text(), c.volume) << c.time;
    EXPECT_EQ(cell->volumeLabel()->textColor(), c.volumeColour) << c.time;
  }
  // Without a snapshot the row keeps what it showed.
  auto cell = tavi::makeUI<CvTickListCell>();
  cell->setTickItem(cases[0].item, nullptr);
  EXPECT_EQ(cell->timeLabel()->text(), "");
}

TEST_F(DnTickViewTest, PricesTakeTheirColourAgainstThePreviousClose) {
  auto view = list();
  view->setViewModel(ticks(5));
  view->layoutIfNeeded();
  // The braces give the section and then the row, the reverse of indexPathForRow. Row 4 is 10 +
  // 0.04 - 0.03 = 10.01.
  auto cell = std::dynamic_pointer_cast<CvTickListCell>(view->tickListView()->cellForRowAtIndexPath({0, 4}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->priceLabel()->text(), "10.01");
  EXPECT_EQ(cell->priceLabel()->textColor(), kRise);
  cell = std::dynamic_pointer_cast<CvTickListCell>(view->tickListView()->cellForRowAtIndexPath({0, 0}));
  EXPECT_EQ(cell->priceLabel()->text(), "9.97");
  EXPECT_EQ(cell->priceLabel()->textColor(), kFall);
  EXPECT_DOUBLE_EQ(view->tickListView()->rectForRowAtIndexPath({0, 1}).size.height, 15);
}

TEST_F(DnTickViewTest, FirstLoadWithDealsScrollsToTheNewestOnce) {
  auto view = list(160, 300);
  view->setViewModel(ticks(0));  // nothing to show: no scroll, still waiting for the first deals
  EXPECT_DOUBLE_EQ(view->tickListView()->contentOffset().y, 0);
  view->setViewModel(ticks(200));
  // 200 rows of 15 are 3000 points, so the last row touches the bottom of the 300 point list at an
  // offset of 2700.
  EXPECT_DOUBLE_EQ(view->tickListView()->contentOffset().y, 200 * 15 - 300);
  view->setViewModel(ticks(210));
  // The end of 210 rows would be at 2850; staying at 2700 shows that the later load did not
  // scroll.
  EXPECT_DOUBLE_EQ(view->tickListView()->contentOffset().y, 200 * 15 - 300);
  view->setViewModel(nullptr);
  EXPECT_EQ(view->tickListView()->numberOfRowsInSection(0), 0);
}

TEST_F(DnTickViewTest, RendersThirtyRows) {
  for (double width : {320.0, 375.0}) {
    // 30 rows of 15 fill exactly 450 points, so the first scroll leaves the offset at 0 and row n
    // starts at 15 * n.
    auto view = list(width, 450);
    view->setBackgroundColor(UIColor::whiteColor());
    view->setViewModel(ticks(30));
    view->layoutIfNeeded();
    std::string png = "tick_list_" + std::to_string(static_cast<int>(width)) + ".png";
    auto c = render(*view, png);
    // Row 0 (9.97, a fall) and row 4 (10.01, a rise): the price column starts 38 points in.
    EXPECT_TRUE(anyPixel(*c, CGRectMake(38, 1, 40, 13), kFall)) << png;
    // Row 4 has flag 0 and so a volume in the fall colour, which leaves the price as the source of
    // red. Row 1 is the reverse: 9.98 is a fall, but its flag is 1.
    EXPECT_TRUE(anyPixel(*c, CGRectMake(38, 4 * 15 + 1, 40, 13), kRise)) << png;
    EXPECT_TRUE(anyPixel(*c, CGRectMake(5, 1, 28, 13), ui("#8e8e8e"), 0.15)) << png;
    // Row 1 was bought at the offer: its volume at the right edge is red.
    EXPECT_TRUE(anyPixel(*c, CGRectMake(width - 30, 15 + 1, 25, 13), kRise)) << png;
  }
}

}  // namespace dn_tick_view_test
