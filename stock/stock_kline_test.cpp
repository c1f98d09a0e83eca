// The K-line page and its chart: layout frames, candles and volume bars, the indicator taps, the
// period control and the inquiry button.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/recording_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "app/app_test_support.h"
#include "app/zu_view_controller_factory.h"
#include "discover/discover_screens.h"
#include "discover/zu_inquire_view_controller.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/views/chart_drawing.h"
#include "stock/stock_screens.h"
#include "stock/zu_stock_detail_kline_info_view.h"
#include "stock/zu_stock_detail_kline_info_view_controller.h"
#include "stock/zu_stock_detail_kline_view.h"
#include "stock/zu_stock_detail_realtime_views.h"
#include "stock/zu_stock_detail_view_controller.h"

namespace {

// Tests fill this by position, so {10, 12, 9, 11, 100} is open 10, high 12, low 9, close 11 and
// volume 100. Swapping two fields would still compile and change every bar.
struct Bar {
  double open, high, low, close;
  int64_t volume;
};

// Gives the chart a complete model: the bars as a series, and the stock 600000 they belong to. An
// empty vector yields an empty list, not a null one.
std::shared_ptr<VTKlineViewModel> klines(const std::vector<Bar>& bars, int32_t period = 6) {
  auto series = std::make_shared<VTStockKline>();
  series->period = period;
  series->klineDatas = std::make_shared<VTStockKlineItemList>();
  int32_t date = 20260101;
  for (const auto& b : bars) {
    VTStockKlineItem item;
    // The date is counted up as a plain integer, so the 32nd bar gets 20260132, which is no
    // calendar day. The tests need only distinct, rising numbers that begin with 2026.
    item.date = date++;
    item.openPrice = b.open;
    item.highPrice = b.high;
    item.lowPrice = b.low;
    item.closePrice = b.close;
    item.volume = b.volume;
    series->klineDatas->push_back(item);
  }
  auto model = std::make_shared<VTKlineViewModel>();
  model->setStockKline(series);
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = "600000";
  stock->setCodeType("XSHG.ESA");
  model->setStock(stock);
  return model;
}

// A chart that records the rectangles its steps are given.
class RecordingChart : public ZUStockDetailKLineView {
 public:
  using ZUStockDetailKLineView::ZUStockDetailKLineView;
  // These lists grow with each draw and are not emptied by the chart. A test that draws twice has
  // to clear the list it is about to count.
  std::vector<CGRect> frames, volumePanes, indicatorPanes;
  // Records the rectangle and then hands on to the real step, so the recorded chart still draws in
  // full and its PNG shows what was measured.
  void drawBoundsInRect(CGRect rect, int64_t innerLine, CGContext& context) override {
    frames.push_back(rect);
    ZUStockDetailKLineView::drawBoundsInRect(rect, innerLine, context);
  }
  void drawVolumeDataInRect(CGRect rect, CGRect cal, CGContext& context) override {
    volumePanes.push_back(rect);
    ZUStockDetailKLineView::drawVolumeDataInRect(rect, cal, context);
  }
  void drawKDJDataInRect(CGRect rect, CGRect cal, CGContext& context) override {
    indicatorPanes.push_back(rect);
    ZUStockDetailKLineView::drawKDJDataInRect(rect, cal, context);
  }
};

// Keeps the reports in order, so a test can tell no report at all from a report of NSNotFound.
struct FocusRecorder : DnKlineViewFocusDelegate {
  std::vector<uint64_t> seen;
  void focusedOn(uint64_t index) override { seen.push_back(index); }
};

class KLineTest : public ::testing::Test {
 protected:
  // The graphics backend and the screens are registered here because the tests draw real bitmaps
  // and open pages by route.
  void SetUp() override {
    CGGraphicsInstallBackend();
    registerStockScreens();
    registerDiscoverScreens();  // the inquiry button opens it through its route
    registerPlaceholderScreens();  // the base screens they stand on
    // The indicator counter is shared by the whole process. Without this reset, the pane a first
    // tap selects would depend on which tests ran before.
    ZUStockDetailKLineInfoView::setIndicatorCounter(0);
  }
  // Renders at scale 2, so one pixel is 0.5 points; the sampling loops below step by that amount.
  // The context is returned for reading pixels, and a PNG is written when a name is given.
  static std::unique_ptr<CGBitmapContext> draw(UIView& view, const char* png = nullptr) {
    auto context = std::make_unique<CGBitmapContext>(view.bounds().size, 2);
    UIViewRenderer::renderInContext(view, *context);
    if (png) context->writePNG(tavi::testOutputPath(png));
    return context;
  }
  tavi::testing_support::AppFixture app_;
};

// Compares to 0.2 points, which forgives rounding but still catches a shift of half a point, one
// pixel at the scale used here.
bool near(CGRect a, CGRect b) {
  return std::abs(a.origin.x - b.origin.x) < 0.2 && std::abs(a.origin.y - b.origin.y) < 0.2 &&
         std::abs(a.size.width - b.size.width) < 0.2 && std::abs(a.size.height - b.size.height) < 0.2;
}

// Checks the layout as shares of the height: at 470 points the price frame takes 0.5 (235) and
// each lower frame 0.2 (94). The width is 375 less 10 points on each side, 355.
TEST_F(KLineTest, TheVolumeLayoutAt470PointsPlacesThreeFrames) {
  auto chart = tavi::makeUI<RecordingChart>(CGRectZero);
  chart->setFrame(CGRectMake(0, 0, 375, 470));
  chart->setShowVolume(true);
  auto recorder = std::make_shared<FocusRecorder>();
  chart->setDelegate(recorder);
  draw(*chart);
  ASSERT_EQ(chart->frames.size(), 2u) << "without data only the price and volume frames";
  EXPECT_TRUE(recorder->seen.empty()) << "and no report";
  EXPECT_TRUE(near(chart->frames[0], CGRectMake(10, 5, 355, 235)));
  EXPECT_TRUE(near(chart->frames[1], CGRectMake(10, 258, 355, 94)));

  std::vector<Bar> bars;
  for (int i = 0; i < 80; ++i) bars.push_back({10.0 + i % 5, 11.0 + i % 5, 9.5 + i % 5, 10.5 + (i % 3), 1000 + 37 * i});
  chart->setKlineDataPack(klines(bars));
  chart->setIdxType(1);
  // The draw without data left two frames in the list; they must go before the three of this draw
  // are counted.
  chart->frames.clear();
  draw(*chart, "kline_chart_volume_layout.png");
  ASSERT_EQ(chart->frames.size(), 3u);
  EXPECT_TRUE(near(chart->frames[2], CGRectMake(10, 0.08 * 470 + 0.7 * 470 + 1, 355, 94)));
  EXPECT_NEAR(chart->frames[2].origin.y, 367.6, 0.01);
  ASSERT_EQ(chart->volumePanes.size(), 1u);
  // The data rectangle starts at 259.5, 1.5 points below the top of its frame at 258, so the
  // volume bars keep clear of the frame line.
  EXPECT_NEAR(chart->volumePanes[0].origin.y, 235 + 1 + 23.5, 0.01);
  ASSERT_EQ(chart->indicatorPanes.size(), 1u);
  // The list was not cleared since the draw without data, so this also shows that one draw with
  // data makes exactly one report, here that no bar is focused.
  EXPECT_EQ(recorder->seen, std::vector<uint64_t>{NSNotFound});

  // Pane 0 draws a second volume pane.
  chart->setIdxType(0);
  chart->volumePanes.clear();
  draw(*chart);
  // One is the fixed volume pane, the other the indicator pane drawn with the same step.
  EXPECT_EQ(chart->volumePanes.size(), 2u);
  // Pane numbers run from 0 to 13, so 14 is the first one past the end. The fixed volume pane must
  // still be drawn.
  chart->setIdxType(14);
  chart->volumePanes.clear();
  chart->indicatorPanes.clear();
  draw(*chart);
  EXPECT_EQ(chart->volumePanes.size(), 1u) << "an unknown pane draws nothing";
}

// Volume is left at its default here. The price frame takes 0.65 of 300 points (195) and the lower
// one 0.25 (75), with the date row between them from 200 to 220.
TEST_F(KLineTest, TheLayoutWithoutVolumeHasTwoFrames) {
  auto chart = tavi::makeUI<RecordingChart>(CGRectZero);
  chart->setFrame(CGRectMake(0, 0, 667, 300));
  draw(*chart);
  ASSERT_EQ(chart->frames.size(), 2u);
  EXPECT_TRUE(near(chart->frames[0], CGRectMake(10, 5, 647, 195)));
  EXPECT_TRUE(near(chart->frames[1], CGRectMake(10, 220, 647, 75)));
}

TEST_F(KLineTest, CandlesAreHollowWhenRisingSolidWhenFallingAndDojisAreWicks) {
  auto chart = tavi::makeUI<ZUStockDetailKLineView>(CGRectZero);
  chart->setFrame(CGRectMake(0, 0, 120, 300));
  // A bar 20 points wide plus a gap of 1 gives the step of 21 used below, wide enough to sample
  // the body and the wick separately.
  chart->setStickWidth(20);
  // Bar 0 rises (hollow), bar 1 falls (solid), bar 2 is a doji at the previous close.
  chart->setKlineDataPack(klines({{10, 12, 9, 11, 100}, {11, 11.5, 9.5, 10, 50}, {10, 10.5, 9.8, 10, 0}}));
  auto image = draw(*chart, "kline_chart_candles.png");
  const UIColor rise = dn_chart::uiColor(VTQuoteUtils::shareInstance().riseColor());
  const UIColor fall = dn_chart::uiColor(VTQuoteUtils::shareInstance().fallColor());
  const double X0 = chart->getOffsetX() + 11;
  // Maps a price to a point as the chart should. The range is the highest high, 12, to the lowest
  // low, 9, over P = 185 points, so 10.5 lies at y = 10 + 185 * 1.5 / 3 = 102.5.
  auto centreOf = [&](int bar, double price) {
    const double top = 12, bottom = 9, P = 0.65 * 300 - 10;
    return CGPoint{X0 + 21 * bar + 10, 10 + P * (top - price) / (top - bottom)};
  };
  // Allows 0.08 per channel for blending and rounding. Alpha is not compared.
  auto isColour = [](UIColor p, UIColor c) {
    return std::abs(p.red() - c.red()) < 0.08 && std::abs(p.green() - c.green()) < 0.08 && std::abs(p.blue() - c.blue()) < 0.08;
  };
  // The middle of the rising body is white, of the falling body filled.
  EXPECT_TRUE(isColour(image->pixelAt({centreOf(0, 10.5).x + 5, centreOf(0, 10.5).y}), UIColor::whiteColor()));
  // Both bodies span 10 to 11, so 10.5 is their middle. Five points to the right is off the centre
  // wick yet well within the half width of 10.
  EXPECT_TRUE(isColour(image->pixelAt({centreOf(1, 10.5).x + 5, centreOf(1, 10.5).y}), fall));
  // The doji: its wick at the centre, nothing beside it.
  EXPECT_TRUE(isColour(image->pixelAt(centreOf(2, 10.2)), rise));
  // The price 10.2 is between the doji's low and high but about 12 points above its body line at
  // 10, so a coloured pixel beside the centre could not be that line.
  EXPECT_FALSE(isColour(image->pixelAt({centreOf(2, 10.2).x + 5, centreOf(2, 10.2).y}), rise));
}

TEST_F(KLineTest, VolumeBarsStopThreePointsBelowThePaneTopAndTinyOnesStillShow) {
  auto chart = tavi::makeUI<ZUStockDetailKLineView>(CGRectZero);
  chart->setFrame(CGRectMake(0, 0, 120, 470));
  // inkAt below takes a pixel that is not nearly white for ink, so the chart needs a white ground
  // of its own.
  chart->setBackgroundColor(UIColor::whiteColor());
  chart->setStickWidth(20);
  chart->setShowVolume(true);
  chart->setIdxType(3);
  // No bar for a volume of 0; a falling bar of 1 share against a million still shows, filled; the
  // tallest (rising, so hollow) ends 3 points below the pane's top.
  chart->setKlineDataPack(klines({{10, 11, 9, 10.5, 0}, {10, 11, 9, 10.2, 1}, {10, 11, 9, 10.6, 1000000}}));
  auto image = draw(*chart, "kline_chart_volume_bars.png");
  const double X0 = chart->getOffsetX() + 11;
  // The pane expected at 470 points: top 235 + 1 + 23.5 = 259.5, height 94 - 2 = 92, so its bottom
  // is at 351.5. The width is 120 less 11 on each side.
  const CGRect V = CGRectMake(X0, 0.5 * 470 + 1 + 0.05 * 470, 98, 0.2 * 470 - 2);
  const double bottom = V.origin.y + V.size.height;
  const UIColor fall = dn_chart::uiColor(VTQuoteUtils::shareInstance().fallColor());
  auto inkAt = [&](double x, double y) {
    const UIColor p = image->pixelAt({x, y});
    return p.red() < 0.9 || p.green() < 0.9 || p.blue() < 0.9;
  };
  EXPECT_FALSE(inkAt(X0 + 10, bottom - 0.75));
  // In proportion, 1 share against a million would be far less than a pixel high, so this row is
  // inked only if the chart gives small volumes a least height.
  const UIColor tiny = image->pixelAt({X0 + 21 + 10, bottom - 0.75});
  // Bar 1 closes at 10.2, above its own open of 10 but below the 10.5 before it. The fall colour
  // expected here therefore goes by the previous close, not by the open.
  EXPECT_NEAR(tiny.green(), fall.green(), 0.1);
  EXPECT_NEAR(tiny.red(), fall.red(), 0.1);
  // Three samples down the centre of the tallest bar: its top line at 3 points, blank above it at
  // 1, and blank again inside the outline at 20.
  EXPECT_TRUE(inkAt(X0 + 42 + 10, V.origin.y + 3));
  EXPECT_FALSE(inkAt(X0 + 42 + 10, V.origin.y + 1));
  EXPECT_FALSE(inkAt(X0 + 42 + 10, V.origin.y + 20)) << "hollow";
}

// At 320 points the bars are centred 2.5 points in from each side, and a pane rectangle that starts
// at the first bar but is as wide as the frame reached 1.5 points past the frame on the right (the
// MACD zero line did). Every pane, in both layouts, leaves the strip right of its frame blank, and
// the dates keep to their row between the price frame and the pane below it.
TEST_F(KLineTest, LowerPanesStayInsideTheirFramesAndTheDatesInTheirRow) {
  std::vector<Bar> bars;
  for (int i = 0; i < 120; ++i) {
    const double mid = 10 + 1.5 * std::sin(i / 7.0);
    // Open and close stay within 0.16 of the middle and the high and low are 0.3 away, so each bar
    // is well formed. The remainders mix rising and falling bars, and the sine gives the
    // indicators swings in both directions.
    bars.push_back({mid - 0.1 * (i % 3 - 1), mid + 0.3, mid - 0.3, mid + 0.08 * (i % 5 - 2), 1000 + 137 * (i % 11)});
  }
  for (const bool showVolume : {true, false}) {
    // P is the price frame's share of the height, from which the rows and panes below it are
    // measured.
    const double W = 320, H = showVolume ? 470 : 300, P = showVolume ? 0.5 : 0.65;
    for (int32_t pane = 0; pane <= 13; ++pane) {
      SCOPED_TRACE(testing::Message() << (showVolume ? "with" : "without") << " volume, pane " << pane);
      auto chart = tavi::makeUI<ZUStockDetailKLineView>(CGRectZero);
      chart->setFrame(CGRectMake(0, 0, W, H));
      chart->setShowVolume(showVolume);
      chart->setKlineDataPack(klines(bars));
      chart->setIdxType(pane);
      auto image = draw(*chart, pane == 2 ? (showVolume ? "kline_chart_macd_320.png" : "kline_chart_macd_320_flat.png") : nullptr);
      int outside = 0;
      // The frame ends at x = 310, and the scan starts at 310.75 so that the frame's own line is
      // not counted. No background is set, so alpha alone tells whether something was drawn there.
      for (double x = W - 9.25; x < W; x += 0.5) {
        for (double y = P * H + 6; y < H; y += 0.5) outside += image->pixelAt({x, y}).alpha() > 0.05 ? 1 : 0;
      }
      EXPECT_EQ(outside, 0) << "pixels right of the frame";

      // The same chart is drawn again into a recording, since the position and size of a text can
      // be read from its operation but not from pixels.
      CGRecordingContext recording;
      chart->drawRect(recording, chart->bounds());
      // With volume the row runs from 240 to 258, without it from 200 to 220: from the bottom of
      // the price frame to the top of the next one.
      const double rowTop = P * H + 5, rowBottom = showVolume ? P * H + 23 : 0.75 * H - 5;
      int dates = 0;
      for (const CGRecordedOp* op : recording.opsOfKind(CGRecordedOp::Kind::Text)) {
        // rfind from position 0 matches only at the start of the text, so titles and figures are
        // passed over and just the dates are measured.
        if (op->text.text.rfind("2026", 0) != 0) continue;
        ++dates;
        EXPECT_GE(op->text.origin.y, rowTop) << op->text.text;
        EXPECT_LE(op->text.origin.y + op->text.size.height, rowBottom) << op->text.text;
      }
      EXPECT_EQ(dates, 2) << "the first and the last date";
    }
  }
}

// Rising bars that close at their high put K, D and J at 100, the pane's top, where the pane's
// title sits: the title's light box keeps it legible while the lines still show through it.
TEST_F(KLineTest, PaneTitlesStayLegibleOverLinesAtThePaneTop) {
  std::vector<Bar> bars;
  // Each close equals its high and each bar is 0.1 above the last, so the close is also the
  // highest price of any run of bars ending there. That is what drives the three lines to 100.
  for (int i = 0; i < 80; ++i) bars.push_back({10 + 0.1 * i, 10.05 + 0.1 * i, 9.95 + 0.1 * i, 10.05 + 0.1 * i, 1000});
  auto chart = tavi::makeUI<ZUStockDetailKLineView>(CGRectZero);
  chart->setFrame(CGRectMake(0, 0, 375, 300));
  chart->setBackgroundColor(UIColor::whiteColor());
  chart->setKlineDataPack(klines(bars));
  chart->setIdxType(1);
  auto image = draw(*chart, "kline_chart_title_over_lines.png");
  const CGRect pane = CGRectMake(chart->getOffsetX() + 11, 0.75 * 300 - 4, 375 - 22, 0.25 * 300 - 2);
  const UIColor j = dn_chart::uiColor(chart->lineColors()[2]);
  // Counts samples in J's undiluted colour along one row of pixels just under the pane's top,
  // where the line runs flat. A line seen through the title's box is paler and does not count.
  auto fullJ = [&](double from, double to) {
    int count = 0;
    for (double x = from; x < to; x += 0.5) {
      const UIColor p = image->pixelAt({x, pane.origin.y + 0.25});
      count += std::abs(p.red() - j.red()) < 0.1 && std::abs(p.green() - j.green()) < 0.1 && std::abs(p.blue() - j.blue()) < 0.1;
    }
    return count;
  };
  EXPECT_EQ(fullJ(pane.origin.x + 2, pane.origin.x + 50), 0) << "under the title's box, washed";
  // The 80 points scanned hold 160 samples. Asking for more than 100 leaves room for a gap or
  // another line crossing over it.
  EXPECT_GT(fullJ(pane.origin.x + 120, pane.origin.x + 200), 100) << "beside it, the line itself";
}

TEST_F(KLineTest, IndicatorTapsBelow375CycleThroughAllPanesForTheWholeProcess) {
  auto block = ZUStockDetailKLineInfoView::create();
  block->setFrame(CGRectMake(0, 0, 375, 470));
  block->layoutIfNeeded();
  auto chart = block->klineView();
  EXPECT_EQ(chart->idxType(), 1) << "KDJ at start";
  // The limit itself does not count: 375 leaves the pane alone and 376 changes it.
  block->changeIdxTypeAtY(375);
  EXPECT_EQ(chart->idxType(), 1);
  block->changeIdxTypeAtY(376);
  // The tap takes its pane from the shared counter, not from the pane on show, so it goes from 1
  // to 0 rather than to 2.
  EXPECT_EQ(chart->idxType(), 0) << "the first tap selects volume";
  // Thirteen more taps select panes 1 to 13, which completes the cycle of fourteen.
  for (int i = 1; i < 14; ++i) block->changeIdxTypeAtY(400);
  EXPECT_EQ(chart->idxType(), 13);
  auto other = ZUStockDetailKLineInfoView::create();
  other->changeIdxTypeAtY(400);
  // This is the fifteenth tap in the process, so the count wraps round to pane 0.
  EXPECT_EQ(other->klineView()->idxType(), 0) << "a later block continues the shared cycle";
}

TEST_F(KLineTest, FocusOfTheChartIsPostedAndStopsScrolling) {
  auto page = tavi::makeUI<ZUStockDetailKLineInfoViewController>("ZUStockDetailKLineInfoViewController");
  page->loadViewIfNeeded();
  page->setProductType(1);
  std::vector<bool> posted;
  // any_cast throws if the notification carries another type, so the test also fixes the payload
  // as a bool.
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "FocusedOn", nullptr, [&](const tavi::Notification& n) { posted.push_back(std::any_cast<bool>(n.object())); });
  page->klineInfoView->focusedOn(4);
  EXPECT_FALSE(page->scrollView.lock()->isScrollEnabled());
  page->klineInfoView->focusedOn(NSNotFound);
  EXPECT_TRUE(page->scrollView.lock()->isScrollEnabled());
  // The observer refers to the local list and the notification centre outlives this test, so it is
  // removed before the list goes away.
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(posted, (std::vector<bool>{true, false}));
}

TEST_F(KLineTest, ThePeriodControlPostsCodesAndTheMinuteChooser) {
  auto page = tavi::makeUI<ZUStockDetailKLineInfoViewController>("ZUStockDetailKLineInfoViewController");
  page->loadViewIfNeeded();
  page->setProductType(1);
  std::vector<long> posted;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "KLinePeriodChange", nullptr, [&](const tavi::Notification& n) { posted.push_back(std::any_cast<long>(n.object())); });
  auto control = page->peroidSegmentedControl.lock();
  auto chooser = page->peroidChoseView.lock();
  EXPECT_TRUE(chooser->isHidden());
  // Acts as a finger would: in UIKit, setting the index from code sends no action, so the event is
  // sent separately.
  auto choose = [&](long index) {
    control->setSelectedSegmentIndex(index);
    control->sendActionsForControlEvents(UIControlEventValueChanged);
  };
  choose(1);
  EXPECT_TRUE(chooser->isHidden());
  choose(3);
  EXPECT_FALSE(chooser->isHidden());
  // The chooser's second child is expected to be a minute button. A change in the order of its
  // children makes the cast, or the code posted below, fail.
  auto button = std::dynamic_pointer_cast<UIButton>(chooser->subviews()[1]);
  ASSERT_TRUE(button);
  tavi::tapButton(button);
  EXPECT_FALSE(chooser->isHidden());
  choose(0);
  EXPECT_TRUE(chooser->isHidden());
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  // Four segment or button actions give three codes. Segment 1 posts 7, the minute button 3 and
  // segment 0 posts 6, while segment 3 merely opens the chooser.
  EXPECT_EQ(posted, (std::vector<long>{7, 3, 6}));

  // Collapsing the extra figures shrinks the content by 110 at once.
  const CGFloat before = page->scrollView.lock()->contentSize().height;
  page->stockDetailRealtimeInfoViewShouldExpandMoreInfo(*page->realtimeInfoView, false);
  EXPECT_EQ(page->scrollView.lock()->contentSize().height, before - 110);
  const size_t blocks = page->scrollContentView.lock()->subviews().size();
  // Setting the product type again must not add the blocks a second time, so the count of subviews
  // is compared.
  page->setProductType(1);
  EXPECT_EQ(page->scrollContentView.lock()->subviews().size(), blocks) << "built once";
}

TEST_F(KLineTest, TheInquiryNeedsASnapshot) {
  auto navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
  app_.window()->setRootViewController(navigation);
  auto page = tavi::makeUI<ZUStockDetailKLineInfoViewController>("ZUStockDetailKLineInfoViewController");
  navigation->pushViewController(page, false);
  tavi::runPendingTasks();
  page->setProductType(2);
  page->actionInquire(nullptr);
  // The stack still holds the root and this page: without a snapshot there is no stock to ask
  // about, and the button opens nothing.
  EXPECT_EQ(navigation->viewControllers().size(), 2u);
  auto r = std::make_shared<VTRealtime>();
  r->stock = std::make_shared<VTStock>();
  r->stock->stockCode = "000001";
  r->stock->stockName = "上证指数";
  r->stock->setCodeType("XSHG.MRI");
  // From here the page has a stock, and the same action opens the inquiry with its code, name and
  // type.
  page->renderRealtime(r);
  page->actionInquire(nullptr);
  auto inquire = std::dynamic_pointer_cast<ZUInquireViewController>(navigation->topViewController());
  ASSERT_TRUE(inquire);
  EXPECT_EQ(inquire->stockCode, "000001");
  EXPECT_EQ(inquire->stockName, "上证指数");
  EXPECT_EQ(inquire->stockType, "XSHG.MRI");
}

}  // namespace

#include "platform/ui/device.h"
#include "stock/zu_kline_config_view.h"
#include "stock/zu_stock_detail_landscape_view.h"
#include "stock/zu_stock_detail_trend_info_view.h"
#include "stock/zu_tick_bid_view.h"

namespace {

std::shared_ptr<VTStock> stockOf(const char* code, const char* codeType, const char* name) {
  auto s = std::make_shared<VTStock>();
  s->stockCode = code;
  s->setCodeType(codeType);
  s->stockName = name;
  return s;
}

// Inherits the set-up above, with its registered screens and the counter reset.
class LandscapeTest : public KLineTest {
 protected:
  std::shared_ptr<ZUStockDetailLandscapeView> landscape(const std::shared_ptr<VTStock>& stock) {
    auto view = tavi::makeUI<ZUStockDetailLandscapeView>(CGRectMake(0, 0, 667, 375));
    // The stock is set before the first layout, because it decides whether there is a tick panel
    // and so how wide the trend chart is.
    view->setStock(stock);
    view->layoutIfNeeded();
    return view;
  }
};

TEST_F(LandscapeTest, TheTickPanelOnlyForMainlandAndUsStocks) {
  auto sh = landscape(stockOf("600000", "XSHG.ESA", "浦发银行"));
  ASSERT_TRUE(sh->tickBidView);
  EXPECT_EQ(sh->tickBidView->frame(), CGRectMake(561, 0, 106, 303));
  // The widths add up to the view's 667 points: 561 for the trend beside a tick panel of 106, and
  // 607 for the K-line beside settings of 60. Without the tick panel the trend takes the full
  // width.
  EXPECT_EQ(sh->trendView->frame(), CGRectMake(0, 0, 561, 303));
  EXPECT_EQ(sh->klineView->frame(), CGRectMake(0, 0, 607, 303));
  EXPECT_EQ(sh->klineConfigView->frame(), CGRectMake(607, 0, 60, 303));
  for (auto stock : {stockOf("00700", "XHKG-M.ES", "腾讯控股"), stockOf("000001", "XSHG.MRI", "上证指数")}) {
    auto view = landscape(stock);
    EXPECT_FALSE(view->tickBidView);
    EXPECT_EQ(view->trendView->frame(), CGRectMake(0, 0, 667, 303));
  }
}

TEST_F(LandscapeTest, TheMenuSwitchesChartsAndPostsPeriodsTheSettingsPostCandleModes) {
  auto view = landscape(stockOf("600000", "XSHG.ESA", "浦发银行"));
  // Both observers write to one list, so the order across the two kinds of notification is checked
  // too.
  std::vector<std::pair<std::string, long>> posted;
  auto& center = tavi::NotificationCenter::defaultCenter();
  auto a = center.addObserverForName("LandscapeKLinePeriodChange", nullptr, [&](const tavi::Notification& n) {
    posted.emplace_back(n.name(), std::any_cast<long>(n.object()));
  });
  auto b = center.addObserverForName("KLineCandleModeChange", nullptr, [&](const tavi::Notification& n) {
    posted.emplace_back(n.name(), std::any_cast<long>(n.object()));
  });
  EXPECT_FALSE(view->trendView->isHidden());
  EXPECT_TRUE(view->klineView->isHidden());
  // The chart is given data first; otherwise its being empty after the period is tapped would
  // prove nothing.
  view->renderKline(klines({{10, 11, 9, 10.5, 100}}));
  tavi::tapButton(view->menuItems[5]);  // 15分
  EXPECT_TRUE(view->trendView->isHidden());
  EXPECT_FALSE(view->klineView->isHidden());
  EXPECT_FALSE(view->klineConfigView->isHidden());
  EXPECT_FALSE(view->klineView->klineDataPack()) << "empty until the new period's answer";
  tavi::tapButton(view->menuItems[0]);  // 分时 posts nothing
  EXPECT_FALSE(view->trendView->isHidden());
  tavi::tapButton(view->menuItems[7]);

  auto config = view->klineConfigView;
  EXPECT_EQ(config->curIdxTypeIndex, 1) << "marked as the chart starts: KDJ";
  config->didSelectRowAtIndexPath(*config->candleModeTableView, NSIndexPath::indexPathForRow(1, 0));
  // Choosing an indicator changes the chart directly and posts nothing, unlike the candle mode
  // above it, which is announced for others to act on.
  config->didSelectRowAtIndexPath(*config->idxTypeTableView, NSIndexPath::indexPathForRow(7, 0));
  EXPECT_EQ(view->klineView->idxType(), 7);
  center.removeObserver(a);
  center.removeObserver(b);
  // Menu items 5 and 7 post the codes 3 and 5, and row 1 of the candle modes posts 1. Neither item
  // 0 nor the indicator row appears.
  const std::vector<std::pair<std::string, long>> expected = {
      {"LandscapeKLinePeriodChange", 3}, {"LandscapeKLinePeriodChange", 5}, {"KLineCandleModeChange", 1}};
  EXPECT_EQ(posted, expected);
}

TEST_F(LandscapeTest, SettingsMarkTheTappedRowAndTheHeaderTakesTheColourOfTheChange) {
  auto config = tavi::makeUI<ZUKlineConfigView>(CGRectMake(0, 0, 60, 303));
  config->layoutIfNeeded();
  EXPECT_EQ(config->numberOfRowsInSection(*config->candleModeTableView, 0), 3);
  EXPECT_EQ(config->numberOfRowsInSection(*config->idxTypeTableView, 0), 14);
  // The settings are used on their own here, so choosing a row has to mark it even with nobody to
  // tell.
  config->didSelectRowAtIndexPath(*config->candleModeTableView, NSIndexPath::indexPathForRow(2, 0));  // no delegate
  auto cell = [&](UITableView& table, long row) {
    return config->cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(row, 0));
  };
  EXPECT_EQ(cell(*config->candleModeTableView, 2)->textLabel()->text(), "后复权");
  EXPECT_EQ(cell(*config->candleModeTableView, 2)->textLabel()->textColor(), UIColor::colorWithHex(0xff4d55));
  EXPECT_EQ(cell(*config->candleModeTableView, 0)->textLabel()->textColor(), UIColor::colorWithHex(0x878787));
  EXPECT_EQ(cell(*config->idxTypeTableView, 10)->textLabel()->text(), "VOL-CV");
  EXPECT_EQ(config->idxTypeTableView->frame(), CGRectMake(0, 90, 60, 213));

  auto view = landscape(stockOf("600000", "XSHG.ESA", "浦发银行"));
  auto r = std::make_shared<VTRealtime>();
  r->stock = stockOf("600000", "XSHG.ESA", "浦发银行");
  r->newPrice = 9.9;
  r->priceChange = -0.1f;
  // The change is a fraction, shown times 100 with two decimals: -0.01 becomes -1.00%. The
  // turnover of 0.0123 becomes 1.23% in the same way.
  r->priceChangePercent = -0.01f;
  r->volume = 123456;
  r->totalMoney = 987654321;
  r->turnoverRation = 0.0123;
  r->preClosePrice = 10;
  view->renderRealtime(r);
  EXPECT_EQ(view->priceChangeLabel->text(), "-0.10");
  EXPECT_EQ(view->priceChangeRateLabel->text(), "-1.00%");
  EXPECT_EQ(view->priceChangeLabel->textColor(), ZUQuoteColors::fall());
  EXPECT_EQ(view->lastPriceLabel->textColor(), ZUQuoteColors::fall());
  // Large figures are shortened and rounded to two decimals: 123456 / 10000 = 12.3456 gives
  // 12.35万, and 987654321 / 100000000 gives 9.88亿.
  EXPECT_EQ(view->volumeLabel->text(), "成交量:12.35万");
  EXPECT_EQ(view->totalMoneyLabel->text(), "成交额:9.88亿");
  EXPECT_EQ(view->turnoverRationLabel->text(), "换手率:1.23%");
  EXPECT_EQ(view->preClosePriceLabel->text(), "昨收:10.00");
  // The view passes the mode on to its settings, so the marked row agrees with a mode set from
  // outside.
  view->setCandleMode(2);
  EXPECT_EQ(view->klineConfigView->curCandleModeIndex, 2);
}

TEST_F(LandscapeTest, BackRemovesTheViewAfterHalfASecondAndTurnsThePhoneUpright) {
  // The phone starts sideways so that the turn to portrait below is a real change.
  UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
  auto view = landscape(stockOf("600000", "XSHG.ESA", "浦发银行"));
  app_.window()->addSubview(view);
  view->actionBack(nullptr);
  EXPECT_EQ(UIDevice::currentDevice().orientation(), UIDeviceOrientation::Portrait);
  // The phone turns at once but the view stays in the window until the half second is over. The
  // test's clock is moved on by hand, so nothing really waits.
  EXPECT_TRUE(view->superview());
  tavi::advanceClock(0.5);
  EXPECT_FALSE(view->superview());
}

}  // namespace
