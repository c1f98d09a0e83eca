/*
 * Drives a landscape K-line view with simulated fingers and a hand-advanced clock, then checks
 * what it drew, which bars its window holds and what its delegate heard. The fixture builds a view
 * and a recording delegate; a test gives the view bars and draws once before it aims fingers,
 * because finger positions are worked out from the window, the offset and the bar width. Touches
 * then change the focus, the window or the bar width, and a further draw makes the result visible
 * as recorded text, strokes or pixels. The hold timer fires only when a test advances the clock,
 * so a focus needs finger down, then 0.15 s, in that order.
 */
#include "quotekit/views/dn_kline_landscape_view.h"

#include <gtest/gtest.h>

#include <string>

#include "quotekit/model/quote_format_utils.h"
#include "quotekit/views/touch_test_support.h"
#include "quotekit/views/view_test_support.h"

namespace dn_kline_landscape_view_test {

using namespace view_test;
using namespace touch_test;

// The cross-hair's stroke colour. Tests count strokes of this colour, or look for it in pixels, to
// tell whether a focus is drawn.
const VTColor kCross = chart_test::hex("#69889e");

// Keeps focusedOn apart from the other messages: it comes with each drawing pass that has bars and
// would otherwise bury the order of get, lose and previous in events.
struct Log : DnKlineViewFocusDelegate {
  std::vector<std::string> events;
  std::vector<uint64_t> focused;
  void focusedOn(uint64_t index) override { focused.push_back(index); }
  void loadPreviousData() override { events.push_back("previous"); }
  void klineViewWillGetFocus() override { events.push_back("get"); }
  void klineViewWillLoseFocus() override { events.push_back("lose"); }
};

// A 375×400 chart made with init: price column 40 wide. With 120 bars at width 5 the window holds
// 52 bars (68…119), offsetX is 1 and the bars start at x 52, one every 6 points.
class DnKlineLandscapeViewTest : public ViewTest {
 protected:
  // Tests with a table of cases also call this inside their loops, so that a case starts with a
  // new view, an empty log and no focus or pending hold from the case before.
  void SetUp() override {
    ViewTest::SetUp();
    view_ = std::make_shared<DnKlineLandscapeView>();
    view_->setFrame(CGRectMake(0, 0, 375, 400));
    log_ = std::make_shared<Log>();
    view_->setDelegate(log_);
  }

  static std::shared_ptr<VTKlineViewModel> bars(int count) {
    auto model = std::make_shared<VTKlineViewModel>();
    model->setStock(stock("XSHG.ESA", 10));
    model->setStockKline(chart_test::waveKline(count));
    return model;
  }

  std::unique_ptr<CGRecordingContext> draw() { return draw(*view_); }
  static std::unique_ptr<CGRecordingContext> draw(DnKlineLandscapeView& view) {
    auto context = std::make_unique<CGRecordingContext>();
    view.drawRect(*context, view.bounds());
    return context;
  }

  // The centre of bar i in the current window.
  double barX(uint64_t i) const {
    // With the window starting at bar 68, bar 100 is at 1 + 11 + 40 + 6 × 32 + 2.5 = 246.5. The
    // bar must not lie before the window's start, since the index difference is unsigned and would
    // wrap.
    return view_->getOffsetX() + 11 + view_->getLeftInfoWidth() + (view_->stickWidth() + 1) * (i - view_->getNStartIDX()) +
           view_->stickWidth() / 2;
  }

  // One-finger drag: `moves` move events of `dx` points each, the chart redrawn after each as the
  // screen would.
  void dragBy(const std::shared_ptr<UITouch>& f, int moves, double dx) {
    for (int k = 0; k < moves; ++k) {
      // The start point is read back from the touch on each pass, so the moves add up: three moves
      // of 7 from x 200 end at 221.
      CGPoint at = f->locationInView(nullptr);
      move(*view_, {{f, {at.x + dx, at.y}}});
      draw();
    }
  }

  std::shared_ptr<DnKlineLandscapeView> view_;
  // The view keeps only a weak pointer to its delegate, so this member is what keeps the log alive
  // during a test.
  std::shared_ptr<Log> log_;
};

TEST_F(DnKlineLandscapeViewTest, WindowAndPriceColumnAfterInit) {
  view_->setKlineDataPack(bars(120));
  auto c = draw();
  EXPECT_EQ(view_->getNSticks(), 52u);
  EXPECT_EQ(view_->getNStartIDX(), 68u);
  EXPECT_DOUBLE_EQ(view_->getOffsetX(), 1);
  // Five labels from the window's top price to its bottom price, right-aligned one point inside x 50.
  auto pack = view_->klineDataPack();
  // Single precision, as in the view's own price range; working in double could round a label to
  // another last digit, and the text search would then miss it.
  auto top = static_cast<float>(pack->getTopPriceFrom(68, 119));
  auto bottom = static_cast<float>(pack->getBottomPriceFrom(68, 119));
  for (int i = 0; i <= 4; ++i) {
    float price = top - (top - bottom) * static_cast<float>(i) / 4;
    const CGRecordedOp* label = c->textRun(VTQuoteFormatUtils::priceToString(price, pack->stock().get()));
    ASSERT_TRUE(label) << i;
    EXPECT_NEAR(label->text.origin.x + label->text.size.width, 49, 1e-9);
    EXPECT_EQ(label->text.color, chart_test::ui(chart_test::hex("#8b8b8b")));
  }
  EXPECT_EQ(log_->focused, (std::vector<uint64_t>{NSNotFound}));
  // Without bars: frames only and no message.
  view_->setKlineDataPack(nullptr);
  draw();
  EXPECT_EQ(log_->focused.size(), 1u);
}

TEST_F(DnKlineLandscapeViewTest, HoldFocusesAndLiftClears) {
  view_->setKlineDataPack(bars(120));
  draw();
  auto f = finger(view_, {barX(100), 100});
  down(*view_, {f});
  // Stops 0.001 s short of the 0.15 s hold, so the two advances pin the delay from both sides.
  tavi::advanceClock(0.149);
  EXPECT_FALSE(view_->isFocused());
  tavi::advanceClock(0.001);
  EXPECT_TRUE(view_->isFocused());
  EXPECT_EQ(view_->getFocusIndex(), 100u);
  auto c = draw();
  EXPECT_EQ(log_->focused.back(), 100u);
  EXPECT_EQ(chart_test::strokesIn(*c, kCross).size(), 2u);  // cross-hair and the pane's line
  // A focused finger moves the cross-hair, not the window.
  move(*view_, {{f, {barX(110), 100}}});
  EXPECT_EQ(view_->getFocusIndex(), 110u);
  EXPECT_EQ(view_->nEndIDX(), 119u);
  lift(*view_, {f});
  EXPECT_FALSE(view_->isFocused());
  c = draw();
  EXPECT_TRUE(chart_test::strokesIn(*c, kCross).empty());
  // Exactly one pair: moving the focus from bar 100 to bar 110 sends neither message again.
  EXPECT_EQ(log_->events, (std::vector<std::string>{"get", "lose"}));
  // Points outside the bars still focus a bar of the window.
  EXPECT_EQ(view_->focusIndexAtPoint({0, 0}), 68u);
  EXPECT_EQ(view_->focusIndexAtPoint({1000, 0}), 119u);
}

TEST_F(DnKlineLandscapeViewTest, DragScrollsOneBarPerMoveAndAsksForOlderBarsAtTheStart) {
  struct Case {
    const char* name;
    int count;
    bool madeWithInit;
    int moves;
    double dx;
    uint64_t endAfter;
    int previousRequests;
    bool focusedAfterHold;
  };
  // The window holds 52 bars. With 40 bars it starts at bar 0 at once, so each of the 3 moves asks
  // for older ones. With 55 bars it covers 3 to 54: three moves bring it to 0 to 51, and the
  // fourth finds no earlier bar and asks once.
  const Case cases[] = {
      {"right drag scrolls to earlier bars", 120, true, 3, 7, 116, 0, false},
      {"a tiny move counts as a whole bar", 120, true, 2, 0.3, 117, 0, false},
      {"left drag at the newest bar scrolls nothing but drops the hold", 120, true, 2, -5, 119, 0, false},
      {"at the first bar: a request per move, the hold survives", 40, true, 3, 6, 39, 3, true},
      {"made with a frame: never asks", 40, false, 3, 6, 39, 0, true},
      {"reaches the first bar while dragging", 55, true, 4, 6, 51, 1, false},
  };
  for (const Case& k : cases) {
    SetUp();
    if (!k.madeWithInit) {
      view_ = std::make_shared<DnKlineLandscapeView>(CGRectMake(0, 0, 375, 400));
      view_->setDelegate(log_);
    }
    view_->setKlineDataPack(bars(k.count));
    draw();
    auto f = finger(view_, {200, 100});
    down(*view_, {f});
    dragBy(f, k.moves, k.dx);
    // Longer than the hold, so a timer that outlived the drag fires here and the focus shows
    // whether the moves dropped it.
    tavi::advanceClock(0.2);
    EXPECT_EQ(view_->nEndIDX(), k.endAfter) << k.name;
    EXPECT_EQ(std::count(log_->events.begin(), log_->events.end(), "previous"), k.previousRequests) << k.name;
    EXPECT_EQ(view_->isFocused(), k.focusedAfterHold) << k.name;
  }
  SetUp();
  EXPECT_TRUE(view_->showPriceScale());
  auto plain = std::make_shared<DnKlineLandscapeView>(CGRectMake(0, 0, 375, 400));
  EXPECT_FALSE(plain->showPriceScale());
  EXPECT_FALSE(plain->enablePreviousData());
  EXPECT_DOUBLE_EQ(plain->getLeftInfoWidth(), 0);
}

TEST_F(DnKlineLandscapeViewTest, DoubleTapAndSecondFingerBlockTheHold) {
  view_->setKlineDataPack(bars(120));
  draw();
  // A double tap: one-finger moves are ignored and no hold starts until a touch ends.
  auto tap = finger(view_, {200, 100}, 2);
  down(*view_, {tap});
  EXPECT_TRUE(view_->isMultitouchSeen());
  dragBy(tap, 3, 6);
  EXPECT_EQ(view_->nEndIDX(), 119u);
  auto other = finger(view_, {220, 100});
  down(*view_, {other});
  tavi::advanceClock(0.2);
  EXPECT_FALSE(view_->isFocused());
  // Lifting one finger clears the flag although the other is still down, so that other finger can
  // scroll right away, from 119 to 118.
  lift(*view_, {tap});
  EXPECT_FALSE(view_->isMultitouchSeen());
  dragBy(other, 1, 6);
  EXPECT_EQ(view_->nEndIDX(), 118u);
  // A second finger coming down while the first waits cancels the pending focus.
  lift(*view_, {other});
  auto first = finger(view_, {200, 100});
  down(*view_, {first});
  EXPECT_TRUE(view_->hasPendingHold());
  down(*view_, {finger(view_, {240, 100})});
  EXPECT_FALSE(view_->hasPendingHold());
  tavi::advanceClock(0.2);
  EXPECT_FALSE(view_->isFocused());
  EXPECT_EQ(std::count(log_->events.begin(), log_->events.end(), "get"), 0);
}

TEST_F(DnKlineLandscapeViewTest, PinchWidensAndNarrowsWithinTheBaseLimits) {
  struct Case {
    double from;
    double spread;  // change of the fingers' distance per move
    int moves;
    double widthAfter;
  };
  // Widening is allowed while the width is below 15, so 14 may overshoot to 15.4 and then stops.
  const Case cases[] = {
      {14, 10, 1, 15.4},   // apart: × 1.1
      {14, 10, 2, 15.4},   // 15.4 is not below 15: no further
      {5, 10, 1, 5.5},
      {5, -10, 1, 4.5},    // together: × 0.9
      {2.1, -10, 1, 2.1},  // asks 1.89, which the base refuses
      {5, 0, 1, 5},        // no change of distance: nothing
  };
  for (const Case& k : cases) {
    SetUp();
    view_->setKlineDataPack(bars(120));
    view_->setStickWidth(k.from);
    draw();
    auto a = finger(view_, {150, 100});
    auto b = finger(view_, {250, 100});
    // Only the first finger comes down; the second first appears in the move. The pinch itself
    // therefore has to raise the multitouch flag and cancel the hold that the first finger
    // started.
    down(*view_, {a});
    double half = 50;
    for (int i = 0; i < k.moves; ++i) {
      // Each finger takes half the change, 150 to 145 and 250 to 255 for a spread of 10, which
      // leaves the midpoint at 200.
      half += k.spread / 2;
      move(*view_, {{a, {200 - half, 100}}, {b, {200 + half, 100}}});
      draw();
    }
    EXPECT_NEAR(view_->stickWidth(), k.widthAfter, 1e-9) << k.from << " " << k.spread;
    EXPECT_TRUE(view_->isMultitouchSeen());
    EXPECT_FALSE(view_->hasPendingHold());
  }
}

TEST_F(DnKlineLandscapeViewTest, PinchKeepsTheBarUnderTheFingersNearThem) {
  view_->setKlineDataPack(bars(300));
  draw();
  // Ends the window at bar 200 of 0 to 299, leaving bars on both sides, so neither end of the data
  // limits how the window shifts.
  view_->setNEndIDX(200);
  draw();
  const uint64_t under = view_->focusIndexAtPoint({200, 0});
  auto a = finger(view_, {150, 100});
  auto b = finger(view_, {250, 100});
  move(*view_, {{a, {140, 100}}, {b, {260, 100}}});
  draw();
  // The window moves by whole bars while their width changes, so the bar under the midpoint may be
  // off by up to two.
  EXPECT_NEAR(static_cast<double>(view_->focusIndexAtPoint({200, 0})), static_cast<double>(under), 2);

  // A single bar with the fingers' midpoint near the right edge asks for a negative end: bar 0.
  SetUp();
  view_->setKlineDataPack(bars(1));
  draw();
  auto c = finger(view_, {365, 100});
  auto d = finger(view_, {375, 100});
  move(*view_, {{c, {362, 100}}, {d, {378, 100}}});
  draw();
  EXPECT_EQ(view_->nEndIDX(), 0u);
}

TEST_F(DnKlineLandscapeViewTest, ValueRowsFollowTheFocusToTheOtherSide) {
  view_->setKlineDataPack(bars(120));
  view_->setIdxType(DnKlineIdxTypeVR);
  draw();
  struct Case {
    uint64_t bar;
    bool right;
  };
  // Bars 93 and 94 straddle the middle of the 52-bar window that starts at 68: their centres are x
  // 204.5 and 210.5, and the plot's middle is 52 + 313 / 2 = 208.5. The rows go to the side away
  // from the focus, so they don't cover it.
  for (const Case& k : {Case{70, true}, Case{93, true}, Case{94, false}, Case{118, false}}) {
    auto f = finger(view_, {barX(k.bar), 100});
    down(*view_, {f});
    tavi::advanceClock(0.15);
    auto c = draw();
    ASSERT_EQ(view_->getFocusIndex(), k.bar);
    char vr[64];
    std::snprintf(vr, sizeof vr, "VR:%f", view_->klineDataPack()->getKlineVR()->getVR(k.bar));
    const CGRecordedOp* row = c->textRun(vr);
    ASSERT_TRUE(row) << vr;
    char ma5[64];
    std::snprintf(ma5, sizeof ma5, "MA5:%.2f ", view_->klineDataPack()->getMA(5, k.bar));
    const CGRecordedOp* ma = c->textRun(ma5);
    ASSERT_TRUE(ma);
    if (k.right) {
      EXPECT_NEAR(row->text.origin.x + row->text.size.width, 52 + 313 - 1, 1e-6) << k.bar;
      // MA5 is one text of a longer row, so this only checks that it has left its left-hand place
      // at x 51.
      EXPECT_GT(ma->text.origin.x, 100);
    } else {
      EXPECT_NEAR(row->text.origin.x, 52 - 1, 1e-6) << k.bar;
      EXPECT_NEAR(ma->text.origin.x, 51, 1e-6);
    }
    lift(*view_, {f});
  }
  // Without a focus the pane shows its title and the MA row the last bar of the window.
  auto c = draw();
  EXPECT_NE(c->textRun("VR(24)"), nullptr);
  char last[64];
  std::snprintf(last, sizeof last, "MA5:%.2f ", view_->klineDataPack()->getMA(5, 119));
  ASSERT_TRUE(c->textRun(last));
  EXPECT_NEAR(c->textRun(last)->text.origin.x, 51, 1e-6);
}

TEST_F(DnKlineLandscapeViewTest, NegativeOnBalanceVolumeKeepsItsUnits) {
  // Falling closes on big volumes drive OBV far below zero.
  auto kline = chart_test::waveKline(60);
  for (size_t i = 0; i < kline->klineDatas->size(); ++i) {
    auto& bar = (*kline->klineDatas)[i];
    // Each close is 0.1 under the one before, so no bar adds to the balance: bar 10 closes at 19
    // and bar 50 at 15.
    bar.closePrice = 20 - 0.1 * static_cast<double>(i);
    bar.openPrice = bar.closePrice + 0.05;
    bar.highPrice = bar.openPrice + 0.1;
    bar.lowPrice = bar.closePrice - 0.1;
    bar.volume = 300000000;
  }
  auto pack = std::make_shared<VTKlineViewModel>();
  pack->setStock(stock("XSHG.ESA", 20));
  pack->setStockKline(kline);
  view_->setKlineDataPack(pack);
  view_->setIdxType(DnKlineIdxTypeOBV);
  draw();
  auto f = finger(view_, {barX(50), 100});
  down(*view_, {f});
  tavi::advanceClock(0.15);
  auto c = draw();
  float obv = pack->getKlineOBV()->getOBV(50);
  // Makes sure the value is large enough for the unit to matter before the text is checked.
  ASSERT_LT(obv, -1e8);
  const CGRecordedOp* row = c->textRun("OBV:" + VTQuoteFormatUtils::amountToHand(static_cast<int64_t>(obv)));
  ASSERT_TRUE(row);
  // The unit means hundred million lots. Choosing it by a plain comparison with a positive
  // threshold would treat a negative value as small and lose it.
  EXPECT_NE(row->text.text.find("亿手"), std::string::npos) << row->text.text;
}

TEST_F(DnKlineLandscapeViewTest, RendersFocusedAndUnfocused) {
  for (double width : {320.0, 375.0}) {
    for (bool focused : {false, true}) {
      SetUp();
      view_->setFrame(CGRectMake(0, 0, width, 400));
      view_->setBackgroundColor(UIColor::whiteColor());
      view_->setKlineDataPack(bars(120));
      view_->setIdxType(DnKlineIdxTypeMACD);
      draw();
      // Counted from the window's start because the narrower view holds fewer bars, so a fixed
      // index could fall outside it.
      const uint64_t bar = view_->getNStartIDX() + 10;
      const double x = barX(bar);
      if (focused) {
        auto f = finger(view_, {x, 100});
        down(*view_, {f});
        tavi::advanceClock(0.15);
      }
      std::string png = std::string("kline_touchable_") + (focused ? "focused_" : "") +
                        std::to_string(static_cast<int>(width)) + ".png";
      auto c = render(*view_, png);
      // The cross-hair's line runs 5 points past the price plot's bottom, into the date band.
      EXPECT_EQ(chart_test::colourNear(*c, {x, 0.65 * 400 + 3}, kCross, 0.5), focused) << png;
      EXPECT_TRUE(anyPixel(*c, CGRectMake(10, 6, 40, 14), ui("#8b8b8b"), 0.15)) << png;
    }
  }
}

}  // namespace dn_kline_landscape_view_test
