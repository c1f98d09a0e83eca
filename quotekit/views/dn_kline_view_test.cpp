/*
 * Draws a DnKlineView into a recording context and checks the recorded fills, strokes and texts
 * against worked-out coordinates. A test builds a bar series, wraps it in a view model with
 * pack(), hands it to the view, then calls draw(), which runs drawRect directly and returns the
 * recording. Window values such as the stick count and start index are read after a draw, while
 * the end index is read straight after the pack is set. Most coordinates assume a 320 by 470 view,
 * so a change to margins, pane heights or stick width shifts many expectations at once.
 */
#include "quotekit/views/dn_kline_view.h"

#include <gtest/gtest.h>

#include "platform/graphics/text_layout.h"
#include "quotekit/views/chart_test_support.h"

namespace dn_kline_view_test {

using namespace chart_test;
using Kind = CGRecordedOp::Kind;

const VTColor kRise = hex("#ed3331");
const VTColor kFall = hex("#249b3a");
const VTColor kStable = hex("#a3a3a3");
const VTColor kBound = hex("#cfcfcf");

// A chart whose focus the test sets, as the touchable subclass does.
class FocusableKlineView : public DnKlineView {
 public:
  using DnKlineView::DnKlineView;
  // Writes the index directly and asks for no redraw, so a test must call draw() again before it
  // looks at the effect.
  void focus(uint64_t index) { focusIndex = index; }
};

class DnKlineViewTest : public ChartTest {
 protected:
  // Builds a new model at each call, so two packs differ only in what the test passes in. The view
  // has to compare periods and bar counts to tell a refresh from a new series.
  std::shared_ptr<VTKlineViewModel> pack(std::shared_ptr<VTStockKline> kline, const std::string& codeType = "XSHG.ESA") {
    auto model = std::make_shared<VTKlineViewModel>();
    model->setStock(stock(codeType, 10));
    model->setStockKline(std::move(kline));
    return model;
  }

  // Bars given as open/close pairs; high and low a little outside, volume 1000 each.
  static std::shared_ptr<VTStockKline> bars(const std::vector<std::pair<double, double>>& openClose, int32_t period = 6) {
    auto kline = std::make_shared<VTStockKline>();
    kline->period = period;
    kline->klineDatas = std::make_shared<VTStockKlineItemList>();
    int i = 0;
    for (auto [open, close] : openClose) {
      VTStockKlineItem bar;
      // The date is a plain integer count, not calendar arithmetic: bar 29 gets 20240131, and a
      // longer series would run past the end of January.
      bar.date = 20240102 + i++;
      bar.openPrice = open;
      bar.closePrice = close;
      // The 0.1 margins give even a doji a wick, and they set the price range of the pane: bars
      // from 10 to 10.5 span 9.9 to 10.6.
      bar.highPrice = std::max(open, close) + 0.1;
      bar.lowPrice = std::min(open, close) - 0.1;
      bar.volume = 1000;
      kline->klineDatas->push_back(bar);
    }
    return kline;
  }

  // The caller must keep the returned pointer alive while it uses recorded operations, since those
  // belong to the context.
  std::unique_ptr<CGRecordingContext> draw(DnKlineView& view) {
    auto context = std::make_unique<CGRecordingContext>();
    view.drawRect(*context, view.bounds());
    return context;
  }

  // The filled body rectangles (bounding boxes of each closed sub-path) of a fill in `color`.
  static std::vector<CGRect> bodiesIn(const CGRecordingContext& c, const VTColor& color) {
    std::vector<CGRect> out;
    for (const CGRecordedOp* op : c.opsOfKind(Kind::Fill)) {
      if (!(op->state.fillColor == ui(color))) continue;
      std::vector<CGPoint> pts = CGPathPoints(op->path);
      // A rectangle contributes four corner points, so points i and i + 2 are opposite corners and
      // give origin and size. Fewer than four points left over are ignored.
      for (size_t i = 0; i + 3 < pts.size(); i += 4) {
        out.push_back(CGRectMake(pts[i].x, pts[i].y, pts[i + 2].x - pts[i].x, pts[i + 2].y - pts[i].y));
      }
    }
    return out;
  }
};

TEST_F(DnKlineViewTest, WindowOfFortyNineBarsFromThirteenAndAHalfAtWidth320) {
  DnKlineView view(CGRectMake(0, 0, 320, 470));
  view.setKlineDataPack(pack(waveKline(30)));
  EXPECT_EQ(view.nEndIDX(), 29u);
  auto cOwner = draw(view);
  CGRecordingContext& c = *cOwner;
  // Bodies are 5 points wide at a pitch of 6. The 49th ends at 13.5 + 6 * 48 + 5 = 306.5, inside
  // the frame edge at 310; a 50th would end at 312.5.
  EXPECT_EQ(view.getNSticks(), 49u);
  EXPECT_EQ(view.getNStartIDX(), 0u);
  EXPECT_DOUBLE_EQ(view.getOffsetX(), 2.5);
  std::vector<double> lefts;
  for (const VTColor& color : {kRise, kFall, kStable}) {
    for (CGRect body : bodiesIn(c, color)) {
      if (body.origin.y < 310) lefts.push_back(body.origin.x);  // candles of the price pane
    }
  }
  std::sort(lefts.begin(), lefts.end());
  ASSERT_EQ(lefts.size(), 30u);
  EXPECT_DOUBLE_EQ(lefts.front(), 13.5);
  EXPECT_DOUBLE_EQ(lefts.back(), 13.5 + 6 * 29);  // empty places follow on the right

  // 120 bars ending at the newest: the window shows bars 71 … 119.
  view.setKlineDataPack(pack(waveKline(120, 7)));
  // The start index follows from drawing, so this draw is needed even though its recording is
  // dropped: 119 - 49 + 1 = 71.
  draw(view);
  EXPECT_EQ(view.getNStartIDX(), 71u);
}

TEST_F(DnKlineViewTest, PaneFramesAtHeight470AreCutToWholePoints) {
  DnKlineView view(CGRectMake(0, 0, 320, 470));
  auto cOwner = draw(view);  // no data: the two empty frames
  CGRecordingContext& c = *cOwner;
  std::vector<double> solid, dashed;
  for (const CGRecordedOp* op : c.opsOfKind(Kind::Stroke)) {
    EXPECT_EQ(op->state.strokeColor, ui(kBound));
    for (auto [a, b] : CGPathLineSegments(op->path)) {
      // Only horizontal segments are compared; the vertical sides of the frames are skipped.
      if (a.y != b.y) continue;
      EXPECT_EQ(a.x, 10);
      EXPECT_EQ(b.x, 310);
      (op->state.dashLengths.empty() ? solid : dashed).push_back(a.y);
    }
  }
  // Values are collected in drawing order, so these comparisons also fix the order of the lines
  // and fail on a line drawn twice. The price pane runs from 5 to 5 + 0.65 * 470 = 310.5, which is
  // cut to 310.
  EXPECT_EQ(solid, (std::vector<double>{5, 310, 347, 465}));
  // The quarter marks of the price pane are 81.375, 157.75 and 234.125 before cutting. The last
  // value is the middle of the lower pane, (347 + 465) / 2 = 406.
  EXPECT_EQ(dashed, (std::vector<double>{81, 157, 234, 406}));
}

// The price labels and the MACD zero line stay inside the frame (its right edge at 310).
TEST_F(DnKlineViewTest, PriceAreaStaysInsideTheFrameAtWidth320) {
  DnKlineView view(CGRectMake(0, 0, 320, 470));
  view.setIdxType(DnKlineIdxTypeMACD);
  view.setKlineDataPack(pack(waveKline(120)));
  auto cOwner = draw(view);
  CGRecordingContext& c = *cOwner;
  int priceLabels = 0;
  for (const CGRecordedOp* op : c.opsOfKind(Kind::Text)) {
    EXPECT_LE(op->text.origin.x + op->text.size.width, 310 + 1e-9) << op->text.text;
    // Picks out the price labels by position and text: above the lower pane, with a decimal point,
    // and without "MA", which excludes the moving average legend.
    if (op->text.origin.y < 320 && op->text.text.find('.') != std::string::npos &&
        op->text.text.find("MA") == std::string::npos) {
      ++priceLabels;
      EXPECT_NEAR(op->text.origin.x + op->text.size.width, 309, 1e-9) << op->text.text;
    }
  }
  EXPECT_EQ(priceLabels, 2);
  bool zeroLine = false;
  for (const CGRecordedOp* op : strokesIn(c, kBound)) {
    for (auto [a, b] : CGPathLineSegments(op->path)) {
      EXPECT_LE(b.x, 310);
      // The limits lie just inside the lower frame lines at 347 and 465, and the dash test
      // excludes the dashed line at 406, so only the zero line can match.
      if (op->state.dashLengths.empty() && a.y == b.y && a.y > 348.5 && a.y < 464) {
        zeroLine = true;
        EXPECT_DOUBLE_EQ(a.x, 13.5);
        EXPECT_DOUBLE_EQ(b.x, 309);
      }
    }
  }
  EXPECT_TRUE(zeroLine);
}

// Rising and falling bars by open against close; a bar without change by the previous close, with
// the stable grey when that did not change either. A doji keeps a body 1 point tall.
TEST_F(DnKlineViewTest, CandleColoursAndDojiBodies) {
  DnKlineView view(CGRectMake(0, 0, 320, 470));
  view.setKlineDataPack(pack(bars({{10, 10.5}, {10.5, 10.2}, {10.4, 10.4}, {10.1, 10.1}, {10.1, 10.1}})));
  auto cOwner = draw(view);
  CGRecordingContext& c = *cOwner;
  auto xOf = [](int i) { return 13.5 + 6 * i; };
  // Finds the colour of bar i by its left edge. The exact comparison works because 13.5 + 6 * i
  // has no rounding error; volume bars are excluded by their y, and nullopt means that no body was
  // drawn there.
  auto colourAt = [&](int i) -> std::optional<VTColor> {
    for (const VTColor& color : {kRise, kFall, kStable}) {
      for (CGRect body : bodiesIn(c, color)) {
        if (body.origin.x == xOf(i) && body.origin.y < 310) return color;
      }
    }
    return std::nullopt;
  };
  EXPECT_EQ(colourAt(0), kRise);
  EXPECT_EQ(colourAt(1), kFall);
  EXPECT_EQ(colourAt(2), kRise);    // 10.4 after a close of 10.2
  EXPECT_EQ(colourAt(3), kFall);    // 10.1 after 10.4
  EXPECT_EQ(colourAt(4), kStable);  // 10.1 after 10.1
  for (CGRect body : bodiesIn(c, kStable)) {
    if (body.origin.y < 310) {
      EXPECT_EQ(body.size.height, 1);
    }
  }
  // The wick of bar 0 spans high to low on the bar's centre line.
  double top = 10.6, bottom = 9.9, h = 0.65 * 470 - 10;
  // Bar 0 holds both extremes of the series, 10.6 and 9.9, and h is 305.5 - 10 = 295.5. Its wick
  // therefore fills the whole price range, from y 10 to y 305.5.
  bool wick = false;
  for (const CGRecordedOp* op : strokesIn(c, kRise)) {
    for (auto [a, b] : CGPathLineSegments(op->path)) {
      if (a.x == xOf(0) + 2.5) {
        wick = true;
        EXPECT_NEAR(a.y, 10 + h * (top - 10.6) / (top - bottom), 1e-6);
        EXPECT_NEAR(b.y - a.y, h * 0.7 / (top - bottom), 1e-6);
      }
    }
  }
  EXPECT_TRUE(wick);
}

TEST_F(DnKlineViewTest, NewSeriesKeepOrResetTheWindow) {
  DnKlineView view(CGRectMake(0, 0, 320, 470));
  view.setKlineDataPack(pack(waveKline(120, 6)));
  EXPECT_EQ(view.nEndIDX(), 119u);
  view.setNEndIDX(80);
  EXPECT_EQ(view.nEndIDX(), 80u);
  view.setNEndIDX(500);  // past the data: kept
  EXPECT_EQ(view.nEndIDX(), 80u);
  // One more bar in the same period must not move a window the user has scrolled back, so the end
  // stays at 80 and does not jump to 120.
  view.setKlineDataPack(pack(waveKline(121, 6)));  // refresh of the same period
  EXPECT_EQ(view.nEndIDX(), 80u);
  view.setKlineDataPack(pack(waveKline(60, 7)));  // another period: the newest bar
  EXPECT_EQ(view.nEndIDX(), 59u);
  view.setKlineDataPack(pack(waveKline(50, 7)));  // window past the data: the newest bar
  EXPECT_EQ(view.nEndIDX(), 49u);
  // The end index is unsigned, so the last index of an empty series, 0 - 1, wraps to UINT64_MAX.
  // The next non-empty pack must recover from that value, while a null pack gives 0.
  view.setKlineDataPack(pack(waveKline(0, 7)));  // no bars
  EXPECT_EQ(view.nEndIDX(), UINT64_MAX);
  view.setKlineDataPack(pack(waveKline(40, 7)));
  EXPECT_EQ(view.nEndIDX(), 39u);
  view.setKlineDataPack(nullptr);
  EXPECT_EQ(view.nEndIDX(), 0u);

  // Widths from 2 to 20 are accepted, both ends included; after a value just outside either end
  // the width reads 5.
  for (double width : {1.9, 20.5}) {
    view.setStickWidth(width);
    EXPECT_EQ(view.stickWidth(), 5);
  }
  view.setStickWidth(2);
  EXPECT_EQ(view.stickWidth(), 2);
  view.setStickWidth(20);
  EXPECT_EQ(view.stickWidth(), 20);
}

TEST_F(DnKlineViewTest, PeriodChangeClearsTheFocusAndTheLegendFollowsIt) {
  FocusableKlineView view(CGRectMake(0, 0, 320, 470));
  view.setKlineDataPack(pack(waveKline(120, 6)));
  // Redraws at each call, so it reports the legend position for the current focus. It returns -1
  // when no text starts with "MA5:", which matches no expected position.
  auto legendX = [&]() {
    auto cOwner = draw(view);
    for (const CGRecordedOp* op : cOwner->opsOfKind(Kind::Text)) {
      if (op->text.text.rfind("MA5:", 0) == 0) return op->text.origin.x;
    }
    return -1.0;
  };
  EXPECT_DOUBLE_EQ(legendX(), 11);
  // The window's middle bar is 95, so 75 falls in the left half and the legend moves right, out of
  // the way of the focused bar; 110 sends it back to 11.
  view.focus(75);  // left half of the window 71 … 119
  double right = legendX();
  double boxWidth = 0;
  for (int n : {5, 10, 30}) {
    char text[32];
    std::snprintf(text, sizeof text, "MA%d:%.2f ", n, view.klineDataPack()->getMA(n, 75));
    boxWidth += CGTextLayout::widthOfLine(text, UIFont::systemFontOfSize(12));
  }
  // The legend's width is summed from the same strings the chart prints, trailing space included,
  // so its right end lands at 13.5 + 298 - 2.5 = 309.
  EXPECT_NEAR(right, 13.5 + 298 - boxWidth - 2.5, 1e-9);
  view.focus(110);  // right half
  EXPECT_DOUBLE_EQ(legendX(), 11);
  view.setKlineDataPack(pack(waveKline(120, 8)));
  EXPECT_EQ(view.getFocusIndex(), NSNotFound);
}

TEST_F(DnKlineViewTest, DatesOfFirstAndLastVisibleBars) {
  DnKlineView view(CGRectMake(0, 0, 320, 470));
  view.setKlineDataPack(pack(waveKline(120)));
  auto cOwner = draw(view);
  CGRecordingContext& c = *cOwner;
  // This refers to the first pack's bars, so the two-bar part below fetches the list again from
  // the new pack.
  const auto& data = *view.klineDataPack()->stockDatas();
  const CGRecordedOp* first = c.textRun(std::to_string(data[71].date));
  const CGRecordedOp* last = c.textRun(std::to_string(data[119].date));
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->text.origin.x, 10);
  EXPECT_NEAR(last->text.origin.x + last->text.size.width, 310, 1e-9);  // right-aligned at the edge
  EXPECT_EQ(first->text.color, ui(hex("#8b8b8b")));

  // Two bars: the second label would overlap the first and is left out.
  view.setKlineDataPack(pack(waveKline(2, 7)));
  auto dOwner = draw(view);
  EXPECT_NE(dOwner->textRun(std::to_string((*view.klineDataPack()->stockDatas())[0].date)), nullptr);
  EXPECT_EQ(dOwner->textRun(std::to_string((*view.klineDataPack()->stockDatas())[1].date)), nullptr);

  // Intraday bars show the day and the time.
  auto intraday = bars({{10, 10.1}});
  (*intraday->klineDatas)[0].time = 935;
  // Date 20240102 with time 935 is shown as day 2 and a time padded to four digits, "2 09:35".
  view.setKlineDataPack(pack(intraday));
  auto eOwner = draw(view);
  EXPECT_NE(eOwner->textRun("2 09:35"), nullptr);
}

TEST_F(DnKlineViewTest, MovingAverageCurvesStartWhenTheyHaveEnoughBars) {
  DnKlineView view(CGRectMake(0, 0, 320, 470));
  view.setKlineDataPack(pack(waveKline(40)));
  auto cOwner = draw(view);
  CGRecordingContext& c = *cOwner;
  const VTColor colors[] = {hex("#a9a9a9"), hex("#ffa500"), hex("#D500BA")};
  // An average over n bars first exists at index n - 1, so 40 bars give 40 - n + 1 points: 36 for
  // 5, 31 for 10 and 11 for 30.
  const size_t points[] = {36, 31, 11};  // bars 4…39, 9…39, 29…39
  for (int k = 0; k < 3; ++k) {
    auto strokes = strokesIn(c, colors[k]);
    ASSERT_FALSE(strokes.empty()) << k;
    // Takes the first stroke in the colour, so the price curve has to be drawn before anything
    // else stroked in it.
    std::vector<CGPoint> pts = CGPathPoints(strokes[0]->path);
    EXPECT_EQ(pts.size(), points[k]) << k;
    // The curve passes through bar centres: the left edge of bar 39 is 247.5, and half a body more
    // gives 250.
    EXPECT_DOUBLE_EQ(pts.back().x, 13.5 + 6 * 39 + 2.5);
  }
}

}  // namespace dn_kline_view_test
