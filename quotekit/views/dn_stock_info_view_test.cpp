/*
 * Checks the stock panel's geometry, texts, colours and threading through its public getters, then
 * looks for a few pixels in rendered images. A panel is built at a given width and handed a model,
 * and the main loop is drained so that the queued refresh runs before labels are read. Caption
 * lists set after that rebuild the labels empty, so those cases refresh by hand. Expected
 * positions are mostly written as arithmetic on the panel's width.
 */
#include "quotekit/views/dn_stock_info_view.h"

#include <gtest/gtest.h>

#include <thread>

#include "quotekit/views/dn_label.h"
#include "quotekit/views/view_test_support.h"

namespace dn_stock_info_view_test {

using namespace view_test;

const UIColor kRise = ui("#ed3331");
const UIColor kFall = ui("#249b3a");
const UIColor kStable = ui("#a3a3a3");

class DnStockInfoViewTest : public ViewTest {
 protected:
  // The height of 0 does not make the rectangle empty for the layout: the panel puts its own
  // height in, so only a width of 0 keeps it from laying out.
  std::shared_ptr<DnStockInfoView> panel(double width) {
    return tavi::makeUI<DnStockInfoView>(CGRectMake(0, 0, width, 0));
  }

  // Previous close 10, last price 10.5. The open lies below the close and the high above it, so
  // one model yields both tints, and the amplitude is (10.6 - 9.8) / 10 = 8%.
  static std::shared_ptr<VTRealtimeViewModel> risingStock() {
    auto model = realtime(10, 10.5);
    model->realtime->openPrice = 9.9;
    model->realtime->highPrice = 10.6;
    model->realtime->lowPrice = 9.8;
    model->realtime->totalMoney = 123456789;
    return model;
  }
};

TEST_F(DnStockInfoViewTest, FreshPanelLaysOutTheLastPriceAndFourCells) {
  auto view = panel(375);
  EXPECT_DOUBLE_EQ(view->infoViewHeight(), 86);
  EXPECT_EQ(view->frame(), CGRectMake(0, 0, 375, 86));
  // The left block takes half of 375 - 30, cut from 172.5 to 172. The right one starts at 172.5 +
  // 30 = 202.5 and runs to the 15 point margin: 360 - 202.5 = 157.5.
  EXPECT_EQ(view->newPriceView()->frame(), CGRectMake(15, 8, 172, 66));
  EXPECT_EQ(view->priceView()->frame(), CGRectMake(202.5, 12, 157.5, 66));
  EXPECT_EQ(view->newPriceLabel()->frame(), CGRectMake(0, 0, 172, 45));
  EXPECT_EQ(view->changeLabel()->frame(), CGRectMake(0, 48, 172, 18));
  // Captions written with the ideographic space, in two rows of two.
  ASSERT_EQ(view->priceValueLabels().size(), 4u);
  const char* captions[] = {"今　开", "昨　收", "成交额", "振　幅"};
  for (int i = 0; i < 4; ++i) {
    auto caption = std::dynamic_pointer_cast<UILabel>(tavi::findViewWithText(view->priceView(), captions[i]));
    ASSERT_TRUE(caption) << captions[i];
    // i % 2 is the column and i / 2 the row. Cell 3 has its caption at x 78.75, y 36 and its value
    // at y 51, which ends at 66, the block's height.
    EXPECT_EQ(caption->frame(), CGRectMake((i % 2) * 157.5 / 2, 36 * (i / 2), 78, 15));
    EXPECT_EQ(view->priceValueLabels()[i]->frame(), CGRectMake((i % 2) * 157.5 / 2, 36 * (i / 2) + 15, 78, 15));
  }
  EXPECT_FALSE(view->dataView());
}

TEST_F(DnStockInfoViewTest, GridRowsSetTheHeightAndSpreadTheColumns) {
  auto view = panel(375);
  view->setDataKeys({{"最　高", "最　低", "成交量"}, {"市盈率", "换手率", "总市值"}});
  EXPECT_EQ(view->dataView()->frame(), CGRectMake(15, 86, 345, 36));
  EXPECT_DOUBLE_EQ(view->infoViewHeight(), 132);
  EXPECT_DOUBLE_EQ(view->frame().size.height, 132);
  // Three columns of 98 leave 51 of the 345 points, shared by seven gaps of about 7.29. A column
  // is a 38 point caption, a gap and its value, so the last value starts near 232.43 + 45.29 =
  // 277.71.
  const double gap = (345.0 - 294) / 7;
  ASSERT_EQ(view->dataValueLabels().size(), 2u);
  for (size_t k = 0; k < 3; ++k) {
    const double x = gap + (2 * gap + 98) * k;
    EXPECT_NEAR(view->dataValueLabels()[1][k]->frame().origin.x, x + 38 + gap, 1e-9);
    EXPECT_DOUBLE_EQ(view->dataValueLabels()[1][k]->frame().origin.y, 21);
  }
  auto caption = tavi::findViewWithText(view->dataView(), "总市值");
  ASSERT_TRUE(caption);
  EXPECT_NEAR(caption->frame().origin.x, gap + 2 * (2 * gap + 98), 1e-9);
  // The frame setter keeps the panel's own height whatever the caller asks.
  view->setFrame(CGRectMake(0, 40, 375, 500));
  EXPECT_EQ(view->frame(), CGRectMake(0, 40, 375, 132));
}

TEST_F(DnStockInfoViewTest, RefreshWritesPricesChangesAndCaptionValues) {
  auto view = panel(375);
  view->setShowRSFColor(true);
  view->setPriceKeys({"今　开", "最　高", "成交额", "振　幅"});
  view->setDataKeys({{"昨　收", "涨家数", "不认识"}});
  auto model = risingStock();
  view->setViewModel(model);
  EXPECT_EQ(view->newPriceLabel()->text(), "");  // the refresh is queued on the main loop
  tavi::runPendingTasks();
  EXPECT_EQ(view->newPriceLabel()->text(), "10.50");
  EXPECT_EQ(view->newPriceLabel()->textColor(), kRise);
  EXPECT_EQ(view->changeLabel()->text(), "+0.50　+5.00%");
  EXPECT_EQ(view->changeLabel()->textColor(), kRise);
  const auto& values = view->priceValueLabels();
  EXPECT_EQ(values[0]->text(), "9.90");
  EXPECT_EQ(values[0]->textColor(), kFall);  // below the previous close
  EXPECT_EQ(values[1]->text(), "10.60");
  EXPECT_EQ(values[1]->textColor(), kRise);
  EXPECT_EQ(values[2]->text(), model->getTotalMoney());
  EXPECT_EQ(values[3]->text(), "8.00%");
  EXPECT_EQ(values[3]->textColor(), ui("#494949"));  // never tinted
  const auto& grid = view->dataValueLabels()[0];
  EXPECT_EQ(grid[0]->text(), "10.00");
  EXPECT_EQ(grid[1]->textColor(), kRise);  // member counts take the rise colour itself
  EXPECT_EQ(grid[2]->text(), "");          // an unknown caption leaves its value alone

  // A mapped key shows the caption it stands for.
  view->setMapping({{"open", "今　开"}});
  EXPECT_EQ(view->standardKeyWithKey("open"), "今　开");
  EXPECT_EQ(view->standardKeyWithKey("close"), "close");
}

TEST_F(DnStockInfoViewTest, HaltedStockShowsItsStatusInThePriceColour) {
  auto view = panel(375);
  auto model = risingStock();
  model->realtime->tradeStatus = 7;
  view->setViewModel(model);
  tavi::runPendingTasks();
  // The status replaces the price text, while the colour still comes from 10.5 against 10.
  EXPECT_EQ(view->newPriceLabel()->text(), "停牌");
  EXPECT_EQ(view->newPriceLabel()->textColor(), kRise);
}

TEST_F(DnStockInfoViewTest, UsStockGetsTheAfterHoursLine) {
  auto view = panel(375);
  auto model = realtime(100, 101, "XNAS.ES");
  // The model has to be in place before the rebuild below: the layout decides on the after-hours
  // line, and a refresh writes values only.
  view->setViewModel(model);
  tavi::runPendingTasks();
  view->setDataKeys({{"最　高", "最　低"}});  // the layout sees a US stock
  ASSERT_TRUE(view->POPCLabel());
  EXPECT_DOUBLE_EQ(view->infoViewHeight(), 15 + 92 + 20 + 10);
  EXPECT_EQ(view->POPCLabel()->superview()->frame(), CGRectMake(15, 15 + 92, 345, 20));
  view->refreshData();
  EXPECT_EQ(view->POPCLabel()->text(), "无盘后数据");
  EXPECT_EQ(view->POPCLabel()->textColor(), kStable);

  // 100.5 lies above the previous close of 100 but below the last price of 101, so the fall colour
  // shows which of the two is the reference.
  model->realtime->popc = 100.5;
  view->refreshData();
  EXPECT_EQ(view->POPCLabel()->text(),
            "盘后　" + model->getAfterPrice() + "　" + model->getAfterPriceChange() + "　" +
                model->getAfterPriceChangePercent());
  EXPECT_EQ(view->POPCLabel()->textColor(), kFall);  // below the last price
}

TEST_F(DnStockInfoViewTest, CaptionListsRebuildOnlyWhenTheyChange) {
  auto view = panel(375);
  view->setViewModel(risingStock());
  tavi::runPendingTasks();
  // Holding the old label keeps its address from being reused, so the pointer comparisons below
  // can tell a kept label from a rebuilt one.
  auto first = view->priceValueLabels()[0];
  view->setPriceKeys({"今　开", "昨　收", "成交额", "振　幅"});
  EXPECT_EQ(view->priceValueLabels()[0], first);
  EXPECT_EQ(first->text(), "9.90");
  view->setPriceKeys({"最　高", "最　低"});
  ASSERT_EQ(view->priceValueLabels().size(), 4u);  // always four cells; missing captions stay empty
  EXPECT_NE(view->priceValueLabels()[0], first);
  EXPECT_EQ(view->priceValueLabels()[0]->text(), "");
  view->refreshData();
  EXPECT_EQ(view->priceValueLabels()[0]->text(), "10.60");
  EXPECT_EQ(view->priceValueLabels()[2]->text(), "");
  EXPECT_EQ(view->priceValueLabels()[3]->text(), "");
}

TEST_F(DnStockInfoViewTest, ModelHandedOverOnAnotherThreadRefreshesOnTheMainThread) {
  auto view = panel(375);
  auto model = risingStock();
  std::thread worker([&] { view->setViewModel(model); });
  // Joining first makes sure the refresh is already queued when the main loop is drained.
  worker.join();
  tavi::runPendingTasks();
  EXPECT_EQ(view->newPriceLabel()->text(), "10.50");
  // No model: nothing changes; an empty rectangle never lays out.
  auto bare = panel(0);
  EXPECT_FALSE(bare->newPriceLabel());
  // Without a layout the price label is null, so refreshData has to return before it writes to it.
  bare->refreshData();
}

TEST_F(DnStockInfoViewTest, RendersAStockAndAUsStock) {
  struct Case {
    double width;
    const char* codeType;
    const char* png;
  };
  const Case cases[] = {{375, "XSHG.ESA", "info_panel_375.png"},
                        {320, "XSHG.ESA", "info_panel_320.png"},
                        {375, "XNAS.ES", "info_panel_us_375.png"}};
  for (const Case& k : cases) {
    auto view = panel(k.width);
    auto model = realtime(10, 10.5, k.codeType);
    model->realtime->highPrice = 10.6;
    model->realtime->lowPrice = 9.8;
    model->realtime->popc = 10.6;
    view->setViewModel(model);
    tavi::runPendingTasks();
    // The rebuild comes after the model so that the US case gets its extra line. It also empties
    // the values, hence the direct refresh that follows.
    view->setDataKeys({{"最　高", "最　低", "成交量"}, {"市盈率", "换手率", "总市值"}});
    view->refreshData();
    auto c = render(*view, k.png);
    // The last price in red in the left block, a caption's grey in the right one, white elsewhere.
    EXPECT_TRUE(anyPixel(*c, CGRectMake(15, 8, (k.width - 30) / 2, 45), kRise)) << k.png;
    EXPECT_TRUE(anyPixel(*c, CGRectMake((k.width - 30) / 2 + 30, 12, 60, 15), ui("#8e8e8e"))) << k.png;
    EXPECT_EQ(c->pixelAt({k.width - 3, 3}), UIColor::whiteColor());
    if (std::string(k.codeType) == "XNAS.ES") {
      // Two grid rows are 36 high, which puts the start of the after-hours line at 128; its top
      // edge is looked for as a grey strip one point high.
      EXPECT_TRUE(anyPixel(*c, CGRectMake(15, 36 + 92, k.width - 30, 1), ui("#b9b9b9")));
    }
  }
}

}  // namespace dn_stock_info_view_test
