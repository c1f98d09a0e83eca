#include "quotekit/views/dn_trend_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "quotekit/views/chart_test_support.h"
#include "platform/foundation/test_output_testing.h"

namespace dn_trend_view_test {

using namespace chart_test;
using Kind = CGRecordedOp::Kind;

const VTColor kRise = hex("#ed3331");
const VTColor kFall = hex("#249b3a");
const VTColor kStable = hex("#a3a3a3");
const VTColor kBound = hex("#d6d6d9");
const VTColor kPriceLine = hex("#50b2e5");
const VTColor kAverageLine = hex("#ffa500");

// A 320×200 view: price plot (12, 7, 296, 126), volume plot (12, 147, 296, 46), price frame
// (10, 5, 300, 130), time band (10, 135, 300, 10), volume frame (10, 145, 300, 50).
class DnTrendViewTest : public ChartTest {
 protected:
  std::shared_ptr<VTTrendViewModel> pack(std::vector<VTStockTrendItemGroup> groups, bool day5 = false,
                                         const std::string& codeType = "XSHG.ESA", double preClose = 10) {
    auto model = std::make_shared<VTTrendViewModel>();
    model->setStock(stock(codeType, preClose));
    model->trendData = std::make_shared<VTStockTrendData>();
    model->trendData->itemGroups = std::move(groups);
    model->trendData->isDay5Trend = day5;
    return model;
  }

  // A full day: prices from 9.8 up to 10.5, the average a little behind, volume 1000 + 10 i.
  static VTStockTrendItemGroup fullDay(int32_t date = 20240510) {
    return day(
        date, 241, [](int i) { return 9.8 + 0.7 * i / 240; }, [](int i) { return 9.8 + 0.6 * i / 240; },
        [](int i) { return 1000 + 10 * i; });
  }

  std::unique_ptr<CGRecordingContext> draw(DnTrendView& view) {
    auto context = std::make_unique<CGRecordingContext>();
    view.drawRect(*context, view.bounds());
    return context;
  }

  DnTrendView view_{CGRectMake(0, 0, 320, 200)};
};

TEST_F(DnTrendViewTest, MinutePositionsOverTwoHundredFortyOneMinutes) {
  view_.setTrendDataPack(pack({fullDay()}));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  EXPECT_EQ(view_.getTimeCount(), 241);
  auto price = strokesIn(c, kPriceLine);
  ASSERT_EQ(price.size(), 1u);
  std::vector<CGPoint> points = CGPathPoints(price[0]->path);
  ASSERT_EQ(points.size(), 241u);
  EXPECT_DOUBLE_EQ(points[0].x, 12);
  EXPECT_DOUBLE_EQ(points[120].x, 12 + 296.0 * 120 / 240);
  EXPECT_DOUBLE_EQ(points[240].x, 12 + 296);  // the last minute on the right edge of the plot
  EXPECT_EQ(price[0]->state.lineWidth, 0.5);
  // The fill runs from the bottom-left corner through every price to the last minute's bottom.
  auto fills = c.opsOfKind(Kind::Fill);
  auto area = std::find_if(fills.begin(), fills.end(), [](const CGRecordedOp* op) {
    return op->state.fillColor == ui(hex("#50b2e5")).colorWithAlphaComponent(0.2);
  });
  ASSERT_NE(area, fills.end());
  std::vector<CGPoint> outline = CGPathPoints((*area)->path);
  ASSERT_EQ(outline.size(), 243u);
  EXPECT_EQ(outline.front(), (CGPoint{12, 133}));
  EXPECT_EQ(outline.back(), (CGPoint{308, 133}));
}

TEST_F(DnTrendViewTest, PriceRangeIsSymmetricAboutThePreviousClose) {
  view_.setTrendDataPack(pack({fullDay()}));  // highest 10.5, lowest 9.8 about 10
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  EXPECT_DOUBLE_EQ(view_.getUpLimit(), 10.5);
  EXPECT_DOUBLE_EQ(view_.getDownLimit(), 9.5);
  // Two labels per scale: the limits and their percentages, rise colour above, fall below.
  const CGRecordedOp* top = c.textRun("10.50");
  const CGRecordedOp* bottom = c.textRun("9.50");
  const CGRecordedOp* up = c.textRun("5.00%");
  const CGRecordedOp* down = c.textRun("-5.00%");
  ASSERT_TRUE(top && bottom && up && down);
  EXPECT_EQ(top->text.color, ui(kRise));
  EXPECT_EQ(bottom->text.color, ui(kFall));
  EXPECT_EQ(up->text.color, ui(kRise));
  EXPECT_EQ(down->text.color, ui(kFall));
  EXPECT_EQ(top->text.origin.x, 12);
  EXPECT_NEAR(up->text.origin.x + up->text.size.width, 308, 1e-9);
  // The top label sits a point below the plot's top, less half the gap between line and font size.
  double gap = (top->text.size.height - 12) / 2;
  EXPECT_NEAR(top->text.origin.y, 7 + 1 - gap, 1e-9);
  EXPECT_NEAR(bottom->text.origin.y, 133 - bottom->text.size.height + gap - 1, 1e-9);
  // The average curve is drawn too.
  EXPECT_EQ(strokesIn(c, kAverageLine).size(), 1u);
}

TEST_F(DnTrendViewTest, FlatPricesGiveTwoPercentEitherSide) {
  view_.setTrendDataPack(pack({day(
      20240510, 30, [](int) { return 10.0; }, [](int) { return 10.0; }, [](int) { return 100; })}));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  EXPECT_DOUBLE_EQ(view_.getUpLimit(), 10.2);
  EXPECT_DOUBLE_EQ(view_.getDownLimit(), 9.8);
  EXPECT_NE(c.textRun("2.00%"), nullptr);
  EXPECT_NE(c.textRun("-2.00%"), nullptr);
}

// Bars take the colour of the price against the minute before: rise, fall, and the stable grey for
// an unchanged price (not the rise colour).
TEST_F(DnTrendViewTest, VolumeBarColoursAndHeights) {
  const double prices[] = {10.1, 10.1, 9.9, 10.2};
  const int64_t volumes[] = {500, 1000, 250, 0};
  view_.setTrendDataPack(pack({day(
      20240510, 4, [&](int i) { return prices[i]; }, [](int) { return 10.0; }, [&](int i) { return volumes[i]; })}));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  struct Bar {
    int minute;
    VTColor color;
    double top;
  };
  // Largest minute volume 1000 over the 46-point plot from y 147 to 193.
  const Bar bars[] = {{0, kRise, 147 + 46.0 * 500 / 1000}, {1, kStable, 147 + 1}, {2, kFall, 147 + 46.0 * 750 / 1000}};
  for (const Bar& bar : bars) {
    double x = 12 + 296.0 * bar.minute / 240;
    bool found = false;
    for (const CGRecordedOp* op : strokesIn(c, bar.color)) {
      for (auto [a, b] : CGPathLineSegments(op->path)) {
        if (a.x == x && b.x == x && a.y == 193) {
          EXPECT_NEAR(b.y, bar.top, 1e-9) << bar.minute;
          found = true;
        }
      }
    }
    EXPECT_TRUE(found) << "minute " << bar.minute;
  }
  // Minute 3 has no volume and so no bar.
  for (const CGRecordedOp* op : c.opsOfKind(Kind::Stroke)) {
    for (auto [a, b] : CGPathLineSegments(op->path)) {
      EXPECT_FALSE(a.x == 12 + 296.0 * 3 / 240 && a.y == 193 && b.y < 193);
    }
  }
}

TEST_F(DnTrendViewTest, FramesDashesAndThePreviousCloseLine) {
  struct Case {
    bool showVolume, preCloseLine;
    size_t dashedFrameLines;  // dashed horizontal lines of the frames
  };
  for (const Case& k : {Case{true, false, 3 + 1}, Case{true, true, 0 + 1}, Case{false, true, 3}}) {
    DnTrendView view(CGRectMake(0, 0, 320, 200));
    view.setShowVolume(k.showVolume);
    view.setShowPreClosePriceLine(k.preCloseLine);
    auto cOwner = draw(view);
  CGRecordingContext& c = *cOwner;  // no data: frames only
    size_t dashed = 0, solid = 0;
    for (const CGRecordedOp* op : c.opsOfKind(Kind::Stroke)) {
      EXPECT_EQ(op->state.strokeColor, ui(kBound));
      for (auto [a, b] : CGPathLineSegments(op->path)) {
        if (a.y != b.y) continue;
        (op->state.dashLengths == std::vector<CGFloat>{1, 1} ? dashed : solid)++;
      }
    }
    EXPECT_EQ(dashed, k.dashedFrameLines);
    EXPECT_EQ(solid, k.showVolume ? 4u : 2u);
    EXPECT_TRUE(c.opsOfKind(Kind::Text).empty());
  }

  view_.setShowPreClosePriceLine(true);
  view_.setTrendDataPack(pack({fullDay()}));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  auto red = strokesIn(c, VTColor{1, 0, 0, 1});
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0]->state.dashLengths, (std::vector<CGFloat>{1, 1}));
  auto segment = CGPathLineSegments(red[0]->path).at(0);
  EXPECT_EQ(segment.first, (CGPoint{10, 70}));  // the middle of the price frame
  EXPECT_EQ(segment.second, (CGPoint{310, 70}));
}

TEST_F(DnTrendViewTest, TimeAxisOfTwoSessions) {
  view_.setDrawMiddleTimeLine(true);
  view_.setTrendDataPack(pack({fullDay()}));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  for (const char* label : {"9:30", "11:30/13:00", "15:00", "10:30", "14:00"}) {
    EXPECT_NE(c.textRun(label), nullptr) << label;
  }
  const CGRecordedOp* open = c.textRun("9:30");
  const CGRecordedOp* join = c.textRun("11:30/13:00");
  EXPECT_EQ(open->text.origin.x, 10);
  EXPECT_NEAR(join->text.origin.x + join->text.size.width / 2, 160, 1e-9);
  EXPECT_EQ(open->text.color, ui(hex("#8b8b8b")));
  // Dashed time lines in the price frame at minutes 60, 120 (join), 180; the close gets none.
  std::vector<double> xs;
  for (const CGRecordedOp* op : strokesIn(c, kBound)) {
    if (op->state.dashLengths.empty()) continue;
    for (auto [a, b] : CGPathLineSegments(op->path)) {
      if (a.x == b.x && a.y == 5) xs.push_back(a.x);
    }
  }
  EXPECT_EQ(xs, (std::vector<double>{10 + 300.0 * 60 / 240, 160, 10 + 300.0 * 180 / 240}));
}

TEST_F(DnTrendViewTest, OneSessionPastMidnight) {
  view_.setTrendDataPack(pack({day(
                                  20240510, 10, [](int) { return 10.0; }, [](int) { return 0.0; },
                                  [](int) { return 10; })},
                              false, "XNAS.ES"));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  EXPECT_EQ(view_.getTimeCount(), 391);  // 21:30 to 4:00 is 390 minutes
  EXPECT_NE(c.textRun("21:30"), nullptr);
  const CGRecordedOp* close = c.textRun("4:00");
  ASSERT_NE(close, nullptr);
  EXPECT_NEAR(close->text.origin.x + close->text.size.width, 310, 1e-9);
  EXPECT_EQ(c.opsOfKind(Kind::Text).size(), 2u + 4u);  // open, close, two price and two percent labels
  for (const CGRecordedOp* op : strokesIn(c, kBound)) {
    for (auto [a, b] : CGPathLineSegments(op->path)) EXPECT_FALSE(a.x == b.x && a.x > 10 && a.x < 310);
  }
  // The day's first average is 0: no average curve at all.
  EXPECT_TRUE(strokesIn(c, kAverageLine).empty() ||
              CGPathPoints(strokesIn(c, kAverageLine)[0]->path).empty());
}

TEST_F(DnTrendViewTest, FiveDays) {
  // Every minute turns sharply, so that the joins' miter points reach out sideways.
  VTStockTrendItemGroup zigzag = day(
      20240510, 121, [](int i) { return i % 2 ? 10.3 : 9.7 + 0.001 * i; }, [](int i) { return i % 2 ? 10.1 : 9.9; },
      [](int i) { return 20000 + i; });
  VTStockTrendItemGroup zigzagBefore = zigzag;
  zigzagBefore.items.pop_back();
  std::vector<VTStockTrendItemGroup> days;
  for (int d = 0; d < 5; ++d) days.push_back(fullDay(20240506 + d));
  days[2].items[0].wavg = 0;  // the third day draws no average curve
  view_.setTrendDataPack(pack(days, true));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  EXPECT_EQ(view_.getTimeCount(), 1201);
  std::vector<double> dayLines;
  for (const CGRecordedOp* op : strokesIn(c, kBound)) {
    if (op->state.dashLengths.empty()) continue;
    for (auto [a, b] : CGPathLineSegments(op->path)) {
      if (a.x == b.x && a.y == 5) dayLines.push_back(a.x);
    }
  }
  EXPECT_EQ(dayLines, (std::vector<double>{10 + 300.0 * 240 / 1200, 10 + 300.0 * 480 / 1200,
                                           10 + 300.0 * 720 / 1200, 10 + 300.0 * 960 / 1200}));
  // Dates of the first four groups, the market's trade date for the last.
  for (const char* label : {"05-06", "05-07", "05-08", "05-09", "05-10"}) EXPECT_NE(c.textRun(label), nullptr) << label;
  // Each day's price polyline and average curve stay at their own minutes.
  auto average = strokesIn(c, kAverageLine);
  ASSERT_EQ(average.size(), 1u);
  std::vector<CGPoint> points = CGPathPoints(average[0]->path);
  EXPECT_EQ(points.size(), 4u * 241);
  EXPECT_DOUBLE_EQ(points[2 * 241].x, 12 + 296.0 * (3 * 241) / 1200);
  // The first minute of each later day is measured against the day before's last volume: no bar.
  for (const CGRecordedOp* op : c.opsOfKind(Kind::Stroke)) {
    for (auto [a, b] : CGPathLineSegments(op->path)) {
      EXPECT_FALSE(a.x == 12 + 296.0 * 241 / 1200 && a.y == 193 && b.y < 193);
    }
  }
}

TEST_F(DnTrendViewTest, TextColourOverridesEveryLabel) {
  view_.setTextColor(hex("#123456"));
  view_.setTrendDataPack(pack({fullDay()}));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  auto runs = c.opsOfKind(Kind::Text);
  ASSERT_EQ(runs.size(), 3u + 4u);
  for (const CGRecordedOp* op : runs) EXPECT_EQ(op->text.color, ui(hex("#123456"))) << op->text.text;
}

TEST_F(DnTrendViewTest, EmptyDataAndNoStockDrawOnlyWhatTheyCan) {
  // Items but no stock: no minute axis, frames only.
  auto noStock = std::make_shared<VTTrendViewModel>();
  noStock->trendData = std::make_shared<VTStockTrendData>();
  noStock->trendData->itemGroups = {fullDay()};
  view_.setTrendDataPack(noStock);
  auto aOwner = draw(view_);
  CGRecordingContext& a = *aOwner;
  EXPECT_TRUE(a.opsOfKind(Kind::Text).empty());
  EXPECT_TRUE(a.opsOfKind(Kind::Fill).empty());

  // A stock but no items: frames, time lines and labels; no curves, bars or scales.
  view_.setTrendDataPack(pack({}));
  auto bOwner = draw(view_);
  CGRecordingContext& b = *bOwner;
  EXPECT_EQ(b.opsOfKind(Kind::Text).size(), 3u);
  EXPECT_TRUE(strokesIn(b, kPriceLine).empty());
}

// Prices without a previous close still span a range; the percent scale then shows "--", not "inf%".
TEST_F(DnTrendViewTest, NoPreviousCloseGivesNoPercentages) {
  view_.setTrendDataPack(pack({fullDay()}, false, "XSHG.ESA", 0));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  EXPECT_EQ(c.textRuns("--").size(), 2u);
  for (const CGRecordedOp* op : c.opsOfKind(Kind::Text)) {
    EXPECT_EQ(op->text.text.find("inf"), std::string::npos) << op->text.text;
    EXPECT_EQ(op->text.text.find("nan"), std::string::npos) << op->text.text;
  }
}

TEST_F(DnTrendViewTest, GradientShadowFillsUnderThePriceCurve) {
  view_.setDrawGradientShadow(true);
  view_.setTrendDataPack(pack({fullDay()}));
  auto cOwner = draw(view_);
  CGRecordingContext& c = *cOwner;
  auto gradients = c.opsOfKind(Kind::LinearGradient);
  ASSERT_EQ(gradients.size(), 1u);
  EXPECT_EQ(gradients[0]->gradient.colors.at(0), ui(hex("#328deb")).colorWithAlphaComponent(0.1));
  EXPECT_EQ(gradients[0]->gradient.colors.at(1), UIColor::whiteColor());
  // From the middle of the area's top to the middle of its bottom, inside the area as a clip.
  EXPECT_EQ(gradients[0]->start, (CGPoint{160, 7}));
  EXPECT_EQ(gradients[0]->end, (CGPoint{160, 133}));
  EXPECT_EQ(gradients[0]->state.clipBoundingBox, CGRectMake(12, 7, 296, 126));
}

TEST_F(DnTrendViewTest, RendersADayWithVolumeToPixels) {
  view_.setShowPreClosePriceLine(true);
  view_.setTrendDataPack(pack({fullDay()}));
  CGBitmapContext c({320, 200}, 2);
  view_.drawRect(c, view_.bounds());
  c.writePNG(tavi::testOutputPath("trend_day.png"));
  // The price curve at minute 120 (price 10.15), a rising bar near the end, the frame's corner.
  double x = 12 + 296.0 * 120 / 240;
  double y = 7 + 126 * (10.5 - 10.15) / 1.0;
  EXPECT_TRUE(colourNear(c, {x, y}, kPriceLine));
  EXPECT_TRUE(colourNear(c, {12 + 296.0 * 230 / 240, 190}, kRise));
  EXPECT_TRUE(colourNear(c, {10, 100}, kBound));
  // Above the curve at minute 120 nothing is painted; below it the tint of the area.
  EXPECT_TRUE(c.pixelAt({x, 30}).isClear());
  UIColor tint = c.pixelAt({x, 120});
  EXPECT_GT(tint.alpha(), 0.1);
  EXPECT_LT(tint.alpha(), 0.3);
}

// A chart drawn again after its data changed gives, byte for byte, the PNG of a new chart drawn once from
// the changed data: whether the layer kept the columns left of the change, or was drawn anew because the
// range or a setting changed. The straight runs catch a redraw whose curves begin later than a full draw's
// (their outlines differ near the start) and the column beside the redraw clip's edge.
TEST_F(DnTrendViewTest, RedrawAfterAChangeEqualsAFullDraw) {
  auto wave = [](int minutes, double shift = 0) {
    return day(
        20240510, minutes, [shift](int i) { return 10 + 0.3 * std::sin(i / 7.0) + 0.05 * std::sin(i / 2.0) + shift; },
        [](int i) { return 10 + 0.1 * std::sin(i / 11.0); }, [](int i) { return 20000 + (i * 7919 % 31) * 3000; });
  };
  struct Case {
    const char* name;
    std::vector<VTStockTrendItemGroup> before, after;
    bool day5 = false;
    std::function<void(DnTrendView&)> settings = nullptr;  // applied between the two draws
  };
  auto withNewMinute = [&](VTStockTrendItemGroup group, double price, int64_t volume, double wavg = 10) {
    VTStockTrendItem item;
    item.price = price;
    item.wavg = wavg;
    item.vol = group.items.back().vol + volume;
    group.items.push_back(item);
    return group;
  };
  VTStockTrendItemGroup gap = wave(120);
  for (int i = 100; i < 120; ++i) gap.items[i].wavg = 0;  // no average for twenty minutes
  VTStockTrendItemGroup lastChanged = wave(120);
  lastChanged.items.back().price += 0.02;
  lastChanged.items.back().vol += 5000;
  // Every minute turns sharply, so that the joins' miter points reach out sideways.
  VTStockTrendItemGroup zigzag = day(
      20240510, 121, [](int i) { return i % 2 ? 10.3 : 9.7 + 0.001 * i; }, [](int i) { return i % 2 ? 10.1 : 9.9; },
      [](int i) { return 20000 + i; });
  VTStockTrendItemGroup zigzagBefore = zigzag;
  zigzagBefore.items.pop_back();
  std::vector<VTStockTrendItemGroup> days;
  for (int d = 0; d < 5; ++d) days.push_back(wave(d == 4 ? 60 : 241, 0.01 * d));
  std::vector<VTStockTrendItemGroup> daysAfter = days;
  daysAfter.back() = withNewMinute(days.back(), 10.02, 30000);

  // Straight runs: the price rises steadily, stays level, then falls gently, and the average rises in a
  // straight line, so that the curves' outlines have long edges reaching back from the newest minute.
  auto straight = [](int minutes) {
    return day(
        20240510, minutes, [](int i) { return i < 30 ? 10 + 0.01 * i : i < 90 ? 10.3 : 10.3 - 0.0011 * (i - 90); },
        [](int i) { return 10 + 0.0005 * i; }, [](int i) { return 20000 + (i * 7919 % 31) * 3000; });
  };
  const Case cases[] = {
      {"one new minute", {wave(120)}, {withNewMinute(wave(120), 10.01, 40000)}},
      {"a new minute early in a level run", {straight(60)}, {straight(61)}},
      {"a new minute late in a level run", {straight(80)}, {straight(81)}},
      {"a new minute of a gentle fall", {straight(130)}, {straight(131)}},
      {"a new minute late in a gentle fall", {straight(160)}, {straight(161)}},
      {"the last minute changes", {wave(120)}, {lastChanged}},
      {"a new high widens the range", {wave(120)}, {withNewMinute(wave(120), 10.6, 40000)}},
      {"a volume above the largest rescales the bars", {wave(120)}, {withNewMinute(wave(120), 10.0, 900000)}},
      {"the average returns after a gap", {gap}, {withNewMinute(gap, 10.0, 30000, 10.02)}},
      {"fewer minutes", {wave(120)}, {wave(80)}},
      {"sharp turns", {zigzagBefore}, {zigzag}},
      {"five days", days, daysAfter, true},
      {"a new text colour", {wave(120)}, {withNewMinute(wave(120), 10.01, 40000)}, false,
       [](DnTrendView& v) { v.setTextColor(VTColor{0.2, 0.2, 0.2, 1}); }},
  };
  const CGRect frame = CGRectMake(0, 0, 375, 667);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    DnTrendView kept(frame);
    kept.setShowPreClosePriceLine(true);
    kept.setTrendDataPack(pack(test.before, test.day5));
    CGBitmapContext first(frame.size, 2);
    kept.drawRect(first, kept.bounds());  // straight into the context
    kept.drawRect(first, kept.bounds());  // into the layer
    if (test.settings) test.settings(kept);
    // The data changes in the view model the chart already holds, as the quote updates change it.
    kept.trendDataPack()->trendData->itemGroups = test.after;
    CGBitmapContext again(frame.size, 2);
    kept.drawRect(again, kept.bounds());

    DnTrendView fresh(frame);
    fresh.setShowPreClosePriceLine(true);
    if (test.settings) test.settings(fresh);
    fresh.setTrendDataPack(pack(test.after, test.day5));
    CGBitmapContext full(frame.size, 2);
    fresh.drawRect(full, fresh.bounds());

    const std::optional<std::string> redrawn = again.image().pngData(), expected = full.image().pngData();
    ASSERT_TRUE(redrawn && expected);
    EXPECT_TRUE(*redrawn == *expected);
    if (*redrawn != *expected) {
      again.writePNG(tavi::testOutputPath(std::string("trend_redrawn_") + test.name + ".png"));
      full.writePNG(tavi::testOutputPath(std::string("trend_full_") + test.name + ".png"));
    }
  }
}

}  // namespace dn_trend_view_test
