// The stock detail of products of the demo market, laid out on a 320×568 and a 375×667 phone: each
// page, and each tab of a share's F10 panel, judged and drawn to PNGs beside the test program
// ("stock_layout_<width>_<part>.png") for a person to look at.
#include <gtest/gtest.h>

#include <sstream>

#include "app/app_test_support.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/screen_check.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "stock/stock_test_support.h"
#include "stock/zu_f10_news_base_view.h"
#include "stock/zu_f10_news_fund_flow_view.h"
#include "stock/zu_f10_news_view.h"
#include "stock/zu_f10_web_view.h"
#include "stock/zu_stock_detail_kline_info_view_controller.h"
#include "stock/zu_stock_detail_landscape_view.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"

namespace {

// What of a page a person would find cut: a shown label with text or a control that does not lie
// wholly between the page's sides, or a button whose title is wider than the button. The pages sit
// side by side in a sideways pager, where a part past the screen's edge can pass for a
// half-scrolled page; so each page is measured against its own bounds.
std::vector<std::string> misfits(const std::shared_ptr<UIView>& page) {
  std::vector<std::string> found;
  const CGFloat width = page->bounds().size.width;
  for (const auto& view : tavi::allViews(page)) {
    if (!tavi::isVisibleOnScreen(*view)) continue;
    auto label = std::dynamic_pointer_cast<UILabel>(view);
    auto button = std::dynamic_pointer_cast<UIButton>(view);
    if (!button && !(label && !label->text().empty())) continue;
    const std::string name = button ? "button \"" + button->titleLabel()->text() + "\"" : "label \"" + label->text() + "\"";
    const CGRect frame = view->convertRectToView(view->bounds(), page.get());
    std::ostringstream out;
    if (CGRectGetMinX(frame) < -0.5 || CGRectGetMaxX(frame) > width + 0.5) {
      out << name << " spans " << CGRectGetMinX(frame) << "–" << CGRectGetMaxX(frame) << " of a page 0–" << width;
    } else if (button && button->titleLabel()->intrinsicContentSize().width > view->bounds().size.width + 0.5) {
      out << name << " is " << button->titleLabel()->intrinsicContentSize().width << " wide in a button "
          << view->bounds().size.width << " wide";
    }
    if (!out.str().empty()) found.push_back(out.str());
  }
  return found;
}

// The panel's tab shows what it asked for: the fund flow, a list of news, or a loaded F10 page.
bool tabHasContent(ZUF10NewsView& panel) {
  auto inner = panel.curInnerView();
  if (auto flow = std::dynamic_pointer_cast<ZUF10NewsFundFlowView>(inner)) return !flow->isEmpty();
  if (auto list = std::dynamic_pointer_cast<ZUF10NewsBaseView>(inner)) return !list->isEmpty();
  if (auto page = std::dynamic_pointer_cast<ZUF10WebView>(inner)) return !page->webView()->isLoading() && page->lastHeight > 0;
  return false;
}

class StockLayoutTest : public stock_test::StockDetailFixture, public ::testing::WithParamInterface<CGSize> {
 protected:
  StockLayoutTest() : StockDetailFixture(https()) { screenSize_ = GetParam(); }

  // The F10 tab's page is only asked over HTTPS.
  static tavi::ApiPeer::Options https() {
    tavi::ApiPeer::Options options;
    options.https = true;
    return options;
  }

  // Judges the page shown, the tree of the page alone and the window as a whole, and draws the
  // window.
  void judge(const std::shared_ptr<UIView>& page, const std::string& part) {
    SCOPED_TRACE(part);
    window()->layoutIfNeeded();
    for (const auto& misfit : misfits(page)) ADD_FAILURE() << misfit;
    for (const auto& finding : tavi::checkViewTree(*page, page->bounds())) ADD_FAILURE() << finding.toString();
    for (const auto& finding : tavi::checkScreen(*window())) ADD_FAILURE() << finding.toString();
    const std::string png = "stock_layout_" + std::to_string(static_cast<int>(screenSize_.width)) + "_" + part + ".png";
    EXPECT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath(png), 2));
  }

  void showKLinePage(ZUStockDetailViewController& screen) {
    screen.pageMenuContent()->setPageIndex(1);
    screen.pageMenuContentDidScrollToPageIndex(*screen.pageMenuContent(), 1);
    ASSERT_TRUE(settle());
  }
};

TEST_P(StockLayoutTest, EveryPageAndF10TabOfAShareFitsTheScreen) {
  ASSERT_TRUE(openApiToken());
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(settle());
  auto page = screen->trendInfoVC();
  tavi::advanceClock(1);
  EXPECT_EQ(page->view()->bounds().size.width, screenSize_.width);
  EXPECT_EQ(page->trendBottomBarView()->addFavButton.lock()->titleLabel()->text(), ZUTrendBottomBarView::kAddTitle);
  judge(page->view(), "trend");

  // The panel under the chart, scrolled into view, with each of its tabs chosen by a tap.
  auto panel = page->f10NewsView;
  ASSERT_TRUE(panel);
  auto scroll = page->scrollView.lock();
  const auto& items = panel->pageMenu()->menuItemArray();
  ASSERT_EQ(items.size(), 5u);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i]->title());
    scroll->setContentOffset(CGPointMake(0, panel->frame().origin.y - 40));
    window()->layoutIfNeeded();
    ASSERT_TRUE(tavi::tapView(items[i]));
    // The tab's list, or the F10 page, comes from the API peer.
    ASSERT_TRUE(runUntil([&] { return tabHasContent(*panel); }));
    tavi::advanceClock(1);
    scroll->setContentOffset(CGPointMake(0, panel->frame().origin.y - 40));
    window()->layoutIfNeeded();
    EXPECT_EQ(panel->frame().size.width, screenSize_.width);
    auto inner = panel->curInnerView();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->frame().size.width, screenSize_.width) << "the tab's view spans the panel";
    judge(page->view(), "f10_" + std::to_string(i));
  }

  showKLinePage(*screen);
  judge(screen->klineInfoVC()->view(), "kline");
}

TEST_P(StockLayoutTest, IndexesAndSectorsFitTheScreen) {
  struct Case {
    const char* part;
    const char* code;
    const char* codeType;
    const char* name;
    bool klinePage;
  };
  const Case cases[] = {
      {"index", "000001", "XSHG.MRI", "上证指数", true},
      {"sector", "BK0475", "XBHS.HY", "银行", false},
      {"hk_sector", "HSHY01", "XBHK.HSHY", "恒生能源", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    auto screen = open(c.code, c.codeType, c.name);
    ASSERT_TRUE(settle());
    tavi::advanceClock(1);
    judge(screen->trendInfoVC()->view(), std::string(c.part) + "_trend");
    if (c.klinePage) {
      showKLinePage(*screen);
      judge(screen->klineInfoVC()->view(), std::string(c.part) + "_kline");
    }
    navigation_->popToRootViewControllerAnimated(false);
    tavi::runPendingTasks();
  }
}

// Turned sideways either way, the chart spans the screen at its sideways size, read level by the
// person holding the phone: its header, menu, both charts and the K-line settings fit, and its back
// button, in the corner the turn puts the chart's top left, takes a finger there.
TEST_P(StockLayoutTest, TheLandscapeChartSpansTheScreenTurnedWithThePhone) {
  const struct {
    UIDeviceOrientation turn;
    const char* part;
    bool backOnTheRight;  // the chart's top left in the upright window
  } turns[] = {
      {UIDeviceOrientation::LandscapeLeft, "landscape_left", true},
      {UIDeviceOrientation::LandscapeRight, "landscape_right", false},
  };
  auto screen = open("600000", "XSHG.ESA", "浦发银行");
  ASSERT_TRUE(settle());
  auto& device = UIDevice::currentDevice();
  for (const auto& t : turns) {
    SCOPED_TRACE(t.part);
    device.setOrientation(t.turn);
    tavi::advanceClock(ZUStockDetailViewController::kLandscapeDelay);
    ASSERT_TRUE(settle());
    auto landscape = screen->stockDetailLandscapeView;
    ASSERT_TRUE(landscape && landscape->superview() == window());
    EXPECT_EQ(landscape->bounds().size, CGSizeMake(screenSize_.height, screenSize_.width));
    const CGRect covered = landscape->convertRectToView(landscape->bounds(), window().get());
    EXPECT_NEAR(CGRectGetMinX(covered), 0, 0.01);
    EXPECT_NEAR(CGRectGetMinY(covered), 0, 0.01);
    EXPECT_NEAR(CGRectGetMaxX(covered), screenSize_.width, 0.01);
    EXPECT_NEAR(CGRectGetMaxY(covered), screenSize_.height, 0.01);
    // Judged in the chart's own level frame: the window's check would take the settings' list,
    // which scrolls up and down as the person reads it, for one scrolling sideways.
    auto judgeLevel = [&](const std::string& part) {
      SCOPED_TRACE(part);
      window()->layoutIfNeeded();
      for (const auto& misfit : misfits(landscape)) ADD_FAILURE() << misfit;
      for (const auto& finding : tavi::checkViewTree(*landscape, landscape->bounds())) ADD_FAILURE() << finding.toString();
      const std::string png = "stock_layout_" + std::to_string(static_cast<int>(screenSize_.width)) + "_" + part + ".png";
      EXPECT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath(png), 2));
    };
    judgeLevel(std::string(t.part) + "_trend");
    landscape->pageMenuDidChoseMenuItemAtIndex(1);  // 日K, with the settings at its side
    ASSERT_TRUE(settle());
    judgeLevel(std::string(t.part) + "_kline");

    const CGRect back = landscape->backButton->convertRectToView(landscape->backButton->bounds(), window().get());
    const CGPoint centre = CGPointMake(CGRectGetMidX(back), CGRectGetMidY(back));
    EXPECT_EQ(centre.x > screenSize_.width / 2, t.backOnTheRight);
    EXPECT_EQ(centre.y < screenSize_.height / 2, t.backOnTheRight);
    EXPECT_EQ(tavi::tapPoint(window(), centre), landscape->backButton);
    tavi::advanceClock(ZUStockDetailViewController::kLandscapeDelay);
    EXPECT_EQ(device.orientation(), UIDeviceOrientation::Portrait);
    EXPECT_FALSE(screen->stockDetailLandscapeView) << "back upright";
  }
}

INSTANTIATE_TEST_SUITE_P(Phones, StockLayoutTest, ::testing::ValuesIn(tavi::testing_support::kPhoneSizes),
                         tavi::testing_support::phoneWidthName);

}  // namespace
