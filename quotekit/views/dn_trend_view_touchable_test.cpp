/*
 * Drives the touchable trend chart with scripted touches and a clock moved by hand, then checks
 * its state, the messages its delegate logged, and the strokes and texts it drew into a recording
 * context. The fixture gives a test a new chart and log, and pack() supplies straight-line prices,
 * so expected positions follow by plain arithmetic. A gesture sets the focus x, but the focus
 * index is worked out while drawing, so a test has to draw before it reads the index. The last
 * test asks from a second thread whether the chart's lock is free while the delegate is being
 * called.
 */
#include "quotekit/views/dn_trend_view_touchable.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>

#include "quotekit/model/quote_format_utils.h"
#include "quotekit/views/chart_drawing.h"
#include "quotekit/views/touch_test_support.h"
#include "quotekit/views/view_test_support.h"

namespace dn_trend_view_touchable_test {

using namespace view_test;
using namespace touch_test;
using Kind = CGRecordedOp::Kind;

const VTColor kCross = chart_test::hex("#69889e");
const VTColor kTagLine = chart_test::hex("#199fdd");

// Index messages are kept apart from the get and lose messages because redraws add to the first
// list and gestures to the second. A gesture case can therefore compare `events` exactly, however
// often the chart was drawn.
struct Log : DnTrendViewFocusDelegate {
  std::vector<std::string> events;
  std::vector<uint64_t> focused;
  void focusedOn(uint64_t index) override { focused.push_back(index); }
  void trendViewWillGetFocus() override { events.push_back("get"); }
  void trendViewWillLoseFocus() override { events.push_back("lose"); }
};

// A 375×300 chart with the label columns: price plot (52, 7, 271, 191), volume plot (52, 222, 271, 71),
// columns (10, 5, 40, 195) and (325, 5, 40, 195), focus time band (50, 200, 275, 20).
class DnTrendViewTouchableTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    view_ = std::make_shared<DnTrendViewTouchable>();
    view_->setFrame(CGRectMake(0, 0, 375, 300));
    // The chart holds its delegate weakly, so the fixture has to keep the log alive in log_; a
    // temporary would be gone before the first message.
    log_ = std::make_shared<Log>();
    view_->setDelegate(log_);
  }

  // `minutes` items rising from 9.8 by 0.005 a minute about a previous close of 10.
  std::shared_ptr<VTTrendViewModel> pack(int minutes, bool withStock = true) {
    auto model = std::make_shared<VTTrendViewModel>();
    if (withStock) {
      model->setStock(stock("XSHG.ESA", 10));
    } else {
      model->realtime = std::make_shared<VTRealtime>();
    }
    model->trendData = std::make_shared<VTStockTrendData>();
    auto group = chart_test::day(
        20240510, minutes, [](int i) { return 9.8 + 0.005 * i; }, [](int i) { return 9.8 + 0.004 * i; },
        [](int i) { return 10000 + 100 * (i % 17); });
    // Times are hour * 100 + minute and skip the lunch break: item 120 is minute 690, written
    // 1130, item 121 is minute 781, written 1301, and item 130 is minute 790, written 1310. The
    // time tag test depends on that last value.
    for (int i = 0; i < minutes; ++i) {
      int t = i <= 120 ? 570 + i : 780 + (i - 120);  // minutes after midnight: 9:30-11:30, 13:01-15:00
      group.items[i].time = t / 60 * 100 + t % 60;
    }
    model->trendData->itemGroups = {group};
    return model;
  }

  std::unique_ptr<CGRecordingContext> draw() {
    auto context = std::make_unique<CGRecordingContext>();
    view_->drawRect(*context, view_->bounds());
    return context;
  }

  // A full day of 241 items has 240 gaps, so minute 0 stands on the plot's left edge at 52, minute
  // 120 at 187.5 and minute 240 on the right edge at 323. `m` may be fractional, to put a finger
  // between two minutes.
  static double minuteX(double m) { return 52 + 271.0 * m / 240; }

  std::shared_ptr<DnTrendViewTouchable> view_;
  std::shared_ptr<Log> log_;
};

// Each gesture is a script of steps; the expected state and delegate messages follow it.
TEST_F(DnTrendViewTouchableTest, HoldMoveLiftAndMultitouchGestures) {
  struct Case {
    const char* name;
    std::function<void(DnTrendViewTouchable&)> script;
    bool focused;
    bool multitouch;
    double focusX;  // NaN when not focused
    std::vector<std::string> events;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"held 0.15 s",
       [](DnTrendViewTouchable& v) {
         auto f = finger(v.sharedAs<UIView>(), {100, 50});
         down(v, {f});
         tavi::advanceClock(0.15);
       },
       true, false, 100, {"get"}},
      {"lifted before 0.15 s",
       [](DnTrendViewTouchable& v) {
         auto f = finger(v.sharedAs<UIView>(), {100, 50});
         down(v, {f});
         tavi::advanceClock(0.1);
         // A lift sends the lose message even though no focus ever came. The further 0.2 s shows
         // that the dropped timer does not fire late.
         lift(v, {f});
         tavi::advanceClock(0.2);
       },
       false, false, nan, {"lose"}},
      {"moved before the hold fires: focus where the finger is then",
       [](DnTrendViewTouchable& v) {
         auto f = finger(v.sharedAs<UIView>(), {100, 50});
         down(v, {f});
         tavi::advanceClock(0.05);
         // The two waits add up to 0.15 s counted from the touch-down, so the move neither
         // restarts nor cancels the hold; it changes where the focus lands, 180 instead of 100.
         move(v, {{f, {180, 60}}});
         tavi::advanceClock(0.1);
       },
       true, false, 180, {"get"}},
      {"focused finger drags the cross-hair",
       [](DnTrendViewTouchable& v) {
         auto f = finger(v.sharedAs<UIView>(), {100, 50});
         down(v, {f});
         tavi::advanceClock(0.15);
         move(v, {{f, {250, 60}}});
       },
       true, false, 250, {"get"}},
      {"second touch-down cancels the pending hold",
       [](DnTrendViewTouchable& v) {
         auto a = finger(v.sharedAs<UIView>(), {100, 50});
         auto b = finger(v.sharedAs<UIView>(), {200, 50});
         down(v, {a});
         tavi::advanceClock(0.05);
         // A second finger in its own touch-down drops the hold without setting the multitouch
         // flag and without any message, unlike a lift. The wait of 0.3 s is twice the hold time.
         down(v, {b});
         tavi::advanceClock(0.3);
       },
       false, false, nan, {}},
      {"double tap blocks a new hold until a lift",
       [](DnTrendViewTouchable& v) {
         // The tap count of 2 alone sets the multitouch flag. It stays set because nothing lifts
         // here, and it keeps the second finger's touch-down from starting a hold.
         auto a = finger(v.sharedAs<UIView>(), {100, 50}, 2);
         down(v, {a});
         auto b = finger(v.sharedAs<UIView>(), {120, 50});
         down(v, {b});
         tavi::advanceClock(0.3);
       },
       false, true, nan, {}},
      {"two fingers moving drop the hold",
       [](DnTrendViewTouchable& v) {
         auto a = finger(v.sharedAs<UIView>(), {100, 50});
         auto b = finger(v.sharedAs<UIView>(), {200, 50});
         down(v, {a});
         // Both fingers in one move event set the multitouch flag, where a move with one finger
         // leaves the pending hold running.
         move(v, {{a, {90, 50}}, {b, {210, 50}}});
         tavi::advanceClock(0.3);
         move(v, {{a, {80, 50}}});  // one finger while multitouch: ignored
       },
       false, true, nan, {}},
      {"a lift after a double tap clears the block",
       [](DnTrendViewTouchable& v) {
         auto a = finger(v.sharedAs<UIView>(), {100, 50}, 2);
         down(v, {a});
         lift(v, {a});
         auto b = finger(v.sharedAs<UIView>(), {140, 50});
         down(v, {b});
         tavi::advanceClock(0.15);
       },
       true, false, 140, {"lose", "get"}},
      {"cancel ends the focus like a lift",
       [](DnTrendViewTouchable& v) {
         auto f = finger(v.sharedAs<UIView>(), {100, 50});
         down(v, {f});
         tavi::advanceClock(0.2);
         cancel(v, {f});
       },
       false, false, nan, {"get", "lose"}},
  };
  for (const Case& c : cases) {
    // A fresh chart and log for each row; otherwise the flag, the focus and the logged events of
    // one gesture would leak into the next.
    SetUp();
    view_->setTrendDataPack(pack(241));
    c.script(*view_);
    EXPECT_EQ(view_->isFocused(), c.focused) << c.name;
    EXPECT_EQ(view_->isMultitouchSeen(), c.multitouch) << c.name;
    if (std::isnan(c.focusX)) {
      EXPECT_TRUE(std::isnan(view_->getFocusX()) || !c.focused) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(view_->getFocusX(), c.focusX) << c.name;
    }
    EXPECT_EQ(log_->events, c.events) << c.name;
    // A focus means that the hold timer has fired, and the chart must have let go of it by then. A
    // timer kept beyond that would make hasPendingHold report a hold that is over.
    EXPECT_FALSE(view_->hasPendingHold() && c.focused) << c.name;
  }
}

TEST_F(DnTrendViewTouchableTest, FocusIndexFollowsTheFingerAndStaysOnTheItems) {
  struct Case {
    int minutes;
    double x;
    uint64_t index;
  };
  // The focus goes to the nearest minute, so 120.4 gives 120 and 120.6 gives 121, and a finger
  // outside the plot is clamped to its edge. In the last row minute 200 has a place on the axis
  // but no item, so the index stops at 99, the last of 100 items.
  const Case cases[] = {
      {241, minuteX(120), 120},
      {241, minuteX(120.4), 120},
      {241, minuteX(120.6), 121},
      {241, 3, 0},              // left of the plot
      {241, 370, 240},          // right of the plot
      {100, minuteX(200), 99},  // past the last item of a morning
  };
  for (const Case& c : cases) {
    SetUp();
    view_->setTrendDataPack(pack(c.minutes));
    auto f = finger(view_, {c.x, 50});
    down(*view_, {f});
    tavi::advanceClock(0.15);
    // Drawing turns the finger's x into the index and then reports it, so both are read after this
    // call.
    auto ctx = draw();
    EXPECT_EQ(view_->getFocusIndex(), c.index) << c.x;
    ASSERT_FALSE(log_->focused.empty());
    EXPECT_EQ(log_->focused.back(), c.index);
    // The vertical line stands on the focused minute, the horizontal one at its price.
    auto lines = chart_test::strokesIn(*ctx, kCross);
    ASSERT_FALSE(lines.empty());
    // The first stroke in the cross-hair colour holds the vertical line and then the horizontal
    // one. For index 120 of a full day the price is 10.4 between limits 11 and 9, which puts the
    // horizontal line at 7 + 191 * 0.6 / 2 = 64.3.
    auto segments = CGPathLineSegments(lines[0]->path);
    ASSERT_GE(segments.size(), 2u);
    EXPECT_NEAR(segments[0].first.x, minuteX(static_cast<double>(c.index)), 1e-9);
    double price = 9.8 + 0.005 * static_cast<double>(c.index);
    EXPECT_NEAR(segments[1].first.y, 7 + 191 * (view_->getUpLimit() - price) / (view_->getUpLimit() - view_->getDownLimit()),
                1e-9);
  }
}

TEST_F(DnTrendViewTouchableTest, DelegateHearsTheFocusOnEveryRedraw) {
  // No model with the columns: frames only, no message.
  draw();
  EXPECT_TRUE(log_->focused.empty());
  view_->setTrendDataPack(pack(0));
  draw();
  EXPECT_TRUE(log_->focused.empty());
  view_->setTrendDataPack(pack(241));
  draw();
  draw();
  // Two redraws give two messages even without a focus. The exact comparison also proves that the
  // earlier draws, with no model and with an empty one, added nothing.
  EXPECT_EQ(log_->focused, (std::vector<uint64_t>{NSNotFound, NSNotFound}));
  auto f = finger(view_, {minuteX(10), 50});
  down(*view_, {f});
  tavi::advanceClock(0.15);
  draw();
  EXPECT_EQ(log_->focused.back(), 10u);
  lift(*view_, {f});
  // The index message comes with a redraw, so the lift has to be followed by one before the log is
  // read.
  draw();
  EXPECT_EQ(log_->focused.back(), NSNotFound);

  // Columns hidden: the base draws, and the delegate hears NSNotFound even without data.
  auto bare = std::make_shared<DnTrendViewTouchable>(CGRectMake(0, 0, 320, 200));
  auto other = std::make_shared<Log>();
  bare->setDelegate(other);
  CGRecordingContext c;
  bare->drawRect(c, bare->bounds());
  EXPECT_EQ(other->focused, (std::vector<uint64_t>{NSNotFound}));
}

TEST_F(DnTrendViewTouchableTest, ColumnsCarryFivePricesFivePercentsAndTheVolumeScale) {
  view_->setTrendDataPack(pack(241));
  auto c = draw();
  // Highest 11.0 → ±1.0 about 10: rows 11.00, 10.50, 10.00, 9.50, 9.00.
  const char* prices[] = {"11.00", "10.50", "10.00", "9.50", "9.00"};
  const char* percents[] = {"10.00%", "5.00%", "0.00%", "-5.00%", "-10.00%"};
  for (int k = 0; k < 5; ++k) {
    // Texts are looked up by their exact string, so a wrong rounding or a missing label gives a
    // null pointer, which the assertion stops on before it is used. Prices start one point inside
    // the left column (10 + 1) and percents end one point inside the right one (365 - 1).
    const CGRecordedOp* price = c->textRun(prices[k]);
    const CGRecordedOp* percent = c->textRun(percents[k]);
    ASSERT_TRUE(price && percent) << k;
    EXPECT_DOUBLE_EQ(price->text.origin.x, 11);
    EXPECT_NEAR(percent->text.origin.x + percent->text.size.width, 364, 1e-9);
    // The middle three labels are centred on rows a quarter of the column apart, at 53.75, 102.5
    // and 151.25. The first and last are left out, since centring them on the column's ends at 5
    // and 200 would put half of their text outside it.
    if (k > 0 && k < 4) {
      EXPECT_NEAR(price->text.origin.y + price->text.size.height / 2, 5 + 195.0 * k / 4, 1e-9);
    }
  }
  EXPECT_EQ(c->textRun("10.00")->text.color, chart_test::ui(chart_test::hex("#a3a3a3")));
  EXPECT_EQ(c->textRun("-5.00%")->text.color, chart_test::ui(chart_test::hex("#249b3a")));
  // Volume scale: the largest minute volume in lots, then "0", right-aligned in the left column.
  const CGRecordedOp* top = c->textRun(VTQuoteFormatUtils::amountToHand(11600));
  const CGRecordedOp* zero = c->textRun("0");
  ASSERT_TRUE(top && zero);
  EXPECT_NEAR(top->text.origin.x + top->text.size.width, 49, 1e-9);
  // No previous-close line on this path, and the plot is inset by the columns.
  EXPECT_TRUE(chart_test::strokesIn(*c, VTColor{1, 0, 0, 1}).empty());
}

TEST_F(DnTrendViewTouchableTest, FocusTagsShowPricePercentAndTime) {
  view_->setTrendDataPack(pack(241));
  auto f = finger(view_, {minuteX(130), 50});
  down(*view_, {f});
  tavi::advanceClock(0.15);
  auto c = draw();
  // Minute 130 is 13:10 at 10.45, +4.50%.
  const CGRecordedOp* time = c->textRun("13:10");
  const CGRecordedOp* price = c->textRun("10.45");
  const CGRecordedOp* percent = c->textRun("4.50%");
  ASSERT_TRUE(time && price && percent);
  const double tw = time->text.size.width;
  // The time band spreads 275 points over 241 + 1 positions, so minute 130 falls at about 197.7,
  // roughly one point left of the focus line at 198.8. The text then starts half its own width
  // before that, plus its 2-point inset in the box.
  EXPECT_NEAR(time->text.origin.x, 50 + 130 * 275.0 / 242 - tw / 2 + 2, 1e-6);  // timeCount + 1 divides
  EXPECT_EQ(time->text.color, chart_test::ui(chart_test::hex("#8b8b8b")));
  // Price tag inside the left column, right-aligned; percent tag at the right column's left.
  EXPECT_NEAR(price->text.origin.x - 2 + price->text.size.width + 4, 50, 1e-6);
  EXPECT_NEAR(percent->text.origin.x - 2, 325, 1e-6);
  // One outline each for the price, percent and time boxes.
  EXPECT_EQ(chart_test::strokesIn(*c, kTagLine).size(), 3u);
}

TEST_F(DnTrendViewTouchableTest, HiddenColumnsPutTagsBesideTheFocusLine) {
  auto view = std::make_shared<DnTrendViewTouchable>(CGRectMake(0, 0, 320, 200));
  view->setTrendDataPack(pack(241));
  auto f = finger(view, {160, 50});
  down(*view, {f});
  tavi::advanceClock(0.15);
  CGRecordingContext c;
  view->drawRect(c, view->bounds());
  // Without columns the plot runs from 12 to 308. The finger at 160 is exactly minute (160 - 12) /
  // 296 * 240 = 120, at 10.40 and 4.00%, so the focus line and the facing edges of both tags can
  // all be expected at 160.
  const double x = 12 + 296.0 * view->getFocusIndex() / 240;
  uint64_t i = view->getFocusIndex();
  const CGRecordedOp* price = c.textRun(VTQuoteFormatUtils::priceToString(9.8 + 0.005 * i, nullptr));
  ASSERT_TRUE(price);
  EXPECT_NEAR(price->text.origin.x - 2, 160, 1e-9);  // starts at the finger
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.2f%%", (9.8 + 0.005 * i - 10) / 10 * 100);
  const CGRecordedOp* pct = c.textRun(percent);
  ASSERT_TRUE(pct);
  EXPECT_NEAR(pct->text.origin.x - 2 + pct->text.size.width + 4, 160, 1e-9);  // ends at the finger
  EXPECT_FALSE(chart_test::strokesIn(c, kCross).empty());
  EXPECT_DOUBLE_EQ(x, 160) << "the focus line stands under the finger";
}

TEST_F(DnTrendViewTouchableTest, ModelWithoutStockFocusesTheFirstItemAtTheLeftEdge) {
  view_->setTrendDataPack(pack(30, false));
  auto f = finger(view_, {200, 50});
  down(*view_, {f});
  tavi::advanceClock(0.15);
  auto c = draw();
  // The finger is well inside the plot, yet the first item is expected: without a stock the focus
  // falls back to the left edge instead of following the finger.
  EXPECT_EQ(view_->getFocusIndex(), 0u);
  EXPECT_EQ(log_->focused.back(), 0u);
  for (const CGRecordedOp* op : chart_test::strokesIn(*c, kCross)) {
    for (auto [a, b] : CGPathLineSegments(op->path)) {
      // A division by an empty time axis or price range would show up here as an infinite or NaN
      // coordinate.
      EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(b.x) && std::isfinite(a.y) && std::isfinite(b.y));
    }
  }
}

TEST_F(DnTrendViewTouchableTest, RendersFocusedAndUnfocused) {
  for (double width : {320.0, 375.0}) {
    for (bool focused : {false, true}) {
      SetUp();
      view_->setFrame(CGRectMake(0, 0, width, 300));
      view_->setBackgroundColor(UIColor::whiteColor());
      view_->setTrendDataPack(pack(241));
      const double plotWidth = width - 104;
      // The columns and insets take 52 points on either side. Minute 100 then stands at x = 142 in
      // the 320-point chart and at about 164.9 in the 375-point one.
      const double x = 52 + plotWidth * 100 / 240;
      if (focused) {
        auto f = finger(view_, {x, 50});
        down(*view_, {f});
        tavi::advanceClock(0.15);
      }
      std::string png = std::string("trend_touchable_") + (focused ? "focused_" : "") +
                        std::to_string(static_cast<int>(width)) + ".png";
      auto c = render(*view_, png);
      // The cross-hair's vertical line in the volume plot, away from the bars' tops.
      EXPECT_EQ(chart_test::colourNear(*c, {x, 225}, kCross, 0.5), focused) << png;
      // The price column's top label in the rise colour.
      EXPECT_TRUE(anyPixel(*c, CGRectMake(10, 5, 40, 12), ui("#ed3331"))) << png;
    }
  }
}

}  // namespace dn_trend_view_touchable_test

namespace dn_trend_view_touchable_test {

// The chart with its lock in reach: whether another thread could take it now. A delegate told under
// it would deadlock with any thread it waits for that needs the chart.
struct ProbedChart : DnTrendViewTouchable {
  using DnTrendViewTouchable::DnTrendViewTouchable;
  // The lock is recursive, so a try from the drawing thread would succeed even while that thread
  // holds it. std::launch::async forces a separate thread, and try_lock returns at once, so
  // waiting for the answer cannot deadlock when the lock is taken.
  bool lockFreeForOthers() {
    return std::async(std::launch::async, [this] {
      if (!lock.try_lock()) return false;
      lock.unlock();
      return true;
    }).get();
  }
};

struct LockProbe : DnTrendViewFocusDelegate {
  std::weak_ptr<ProbedChart> chart;
  std::vector<bool> freeWhenCalled;
  // Runs inside the chart's own call, so the answer describes the lock at the moment the delegate
  // hears the focus. The test must keep the chart alive, because the weak pointer is used without
  // a check.
  void focusedOn(uint64_t) override { freeWhenCalled.push_back(chart.lock()->lockFreeForOthers()); }
};

TEST_F(DnTrendViewTouchableTest, TheDelegateHearsTheFocusOutsideTheChartsLock) {
  auto chart = std::make_shared<ProbedChart>(CGRectMake(0, 0, 375, 300));
  auto probe = std::make_shared<LockProbe>();
  probe->chart = chart;
  chart->setDelegate(probe);
  chart->setShowPriceScale(true);
  // The empty model sends no message itself, but a lock left held by its early return would still
  // be held during the next draw, where the probe would record false.
  for (int minutes : {0, 241}) {  // the early return without data, and a full draw
    chart->setTrendDataPack(pack(minutes));
    CGRecordingContext context;
    chart->drawRect(context, chart->bounds());
  }
  chart->setShowPriceScale(false);
  CGRecordingContext context;
  chart->drawRect(context, chart->bounds());
  // Three draws give two messages: the full draw with columns and the one without them. Comparing
  // the whole vector checks the count as well as the answers.
  EXPECT_EQ(probe->freeWhenCalled, std::vector<bool>(2, true));
}

}  // namespace dn_trend_view_touchable_test
