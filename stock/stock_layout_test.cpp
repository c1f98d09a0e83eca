// The stock detail of a share from the demo market, laid out on a 320×568 and a 375×667 phone: each
// page and each tab of the F10 panel judged by tavi::checkScreen and drawn to PNGs in the test's
// folder ("stock_layout_<width>_<part>.png") for a person to look at.
#include <gtest/gtest.h>

#include "platform/graphics/screen_check.h"
#include "stock/stock_test_support.h"
#include "stock/zu_f10_news_view.h"
#include "stock/zu_stock_detail_kline_info_view_controller.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"

namespace {

class StockLayoutTest : public stock_test::StockDetailFixture, public ::testing::WithParamInterface<CGSize> {
 protected:
  StockLayoutTest() : StockDetailFixture(https()) { screenSize_ = GetParam(); }

  // The F10 tab's page is only asked over HTTPS.
  static tavi::ApiPeer::Options https() {
    tavi::ApiPeer::Options options;
    options.https = true;
    return options;
  }

  std::string png(const std::string& part) const {
    return "stock_layout_" + std::to_string(static_cast<int>(screenSize_.width)) + "_" + part + ".png";
  }

  // Judges the window as it is and draws it.
  void judge(const std::string& part) {
    SCOPED_TRACE(part);
    window()->layoutIfNeeded();
    for (const auto& finding : tavi::checkScreen(*window())) ADD_FAILURE() << finding.toString();
    EXPECT_TRUE(UIViewRenderer::writePNG(*window(), png(part), 2));
  }
};

TEST_P(StockLayoutTest, EveryPartOfAShareFitsTheScreen) {
  ASSERT_TRUE(openApiToken());
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(settle());
  auto page = screen->trendInfoVC();
  ASSERT_TRUE(page->f10NewsView);
  tavi::advanceClock(1);
  judge("trend");

  auto scroll = page->scrollView.lock();
  auto panel = page->f10NewsView;
  const auto titles = panel->pageMenu()->titleArray();
  for (size_t i = 0; i < titles.size(); ++i) {
    scroll->setContentOffset(CGPointMake(0, panel->frame().origin.y - 40));
    window()->layoutIfNeeded();
    ASSERT_TRUE(tavi::tapView(panel->pageMenu()->menuItemArray()[i]));
    tavi::RunLoop::main().runFor(1);
    tavi::advanceClock(1);
    window()->layoutIfNeeded();
    scroll->setContentOffset(CGPointMake(0, panel->frame().origin.y - 40));
    judge("f10_" + std::to_string(i));
  }
  scroll->setContentOffset(CGPointZero);

  screen->pageMenuContent()->setPageIndex(1);
  screen->pageMenuContentDidScrollToPageIndex(*screen->pageMenuContent(), 1);
  ASSERT_TRUE(settle());
  judge("kline");
}

INSTANTIATE_TEST_SUITE_P(Phones, StockLayoutTest, ::testing::Values(CGSizeMake(320, 568), CGSizeMake(375, 667)),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.width)); });

}  // namespace
