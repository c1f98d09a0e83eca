#include "quotekit/views/dn_net_value_view.h"

#include <gtest/gtest.h>

#include "platform/foundation/date.h"
#include "quotekit/views/dn_net_value_landscape_view.h"
#include "quotekit/views/touch_test_support.h"
#include "quotekit/views/view_test_support.h"

namespace dn_net_value_view_test {

using namespace view_test;
using namespace touch_test;

const VTColor kLine = chart_test::hex("#50b2e5");
const VTColor kCross = chart_test::hex("#69889e");

// Noon UTC of a day, so the calendar month is the same in every zone a machine may run in.
double noon(int year, int month, int day) {
  return *tavi::dateFromComponents({year, month, day, 12, 0, 0, 0}, "UTC");
}

// `count` values newest first: value i is published `i` days before 2024-06-30, 1.2 + 0.001 i.
std::shared_ptr<VTNetValueViewModel> dailyValues(size_t count) {
  auto model = std::make_shared<VTNetValueViewModel>();
  model->netValueData = std::make_shared<VTStockNetValueData>();
  model->netValueData->netValues = std::make_shared<std::vector<VTStockNetValueItem>>();
  for (size_t i = 0; i < count; ++i) {
    VTStockNetValueItem item;
    item.unitNetValue = 1.2 + 0.001 * static_cast<double>(i % 37) + 0.0005 * static_cast<double>(i);
    item.endDate = noon(2024, 6, 30) - 86400.0 * static_cast<double>(i);
    model->netValueData->netValues->push_back(item);
  }
  return model;
}

// 121 values in four blocks of months: 0-29 May, 30-59 April, 60-89 March, 90-120 February.
std::shared_ptr<VTNetValueViewModel> fourMonths() {
  auto model = dailyValues(121);
  for (size_t i = 0; i < 121; ++i) {
    int month = 5 - static_cast<int>(std::min<size_t>(i / 30, 3));
    (*model->netValueData->netValues)[i].endDate = noon(2024, month, 1 + static_cast<int>(i % 28));
  }
  return model;
}

class DnNetValueViewTest : public ViewTest {
 protected:
  template <class View>
  static std::unique_ptr<CGRecordingContext> draw(View& view) {
    auto context = std::make_unique<CGRecordingContext>();
    view.drawRect(*context, view.bounds());
    return context;
  }
};

// A 320×200 chart: plot (12, 7, 296, 176), month band (10, 5, 296, 180).
TEST_F(DnNetValueViewTest, WindowShrinksToTheDataAndTheOldestValueIsOnTheLeft) {
  DnNetValueView view(CGRectMake(0, 0, 320, 200));
  view.setNetValueViewModel(dailyValues(50));
  EXPECT_EQ(view.getNEndIDX(), 49u);
  auto c = draw(view);
  auto curves = chart_test::strokesIn(*c, kLine);
  ASSERT_EQ(curves.size(), 1u);
  std::vector<CGPoint> points = CGPathPoints(curves[0]->path);
  ASSERT_EQ(points.size(), 50u);
  EXPECT_DOUBLE_EQ(points.front().x, 12);                      // value 49, the oldest
  EXPECT_DOUBLE_EQ(points.back().x, 12 + 296.0 * 49 / 120);    // value 0, the newest
  EXPECT_DOUBLE_EQ(points.back().y, 7 + 176 * (view.getUpLimit() - 1.2) / (view.getUpLimit() - view.getDownLimit()));
  // Two scale labels with four decimals.
  char top[32];
  std::snprintf(top, sizeof top, "%.4f", view.getUpLimit());
  ASSERT_TRUE(c->textRun(top));
  EXPECT_EQ(c->textRun(top)->text.color, chart_test::ui(chart_test::hex("#8b8b8b")));
  // A later, longer series does not widen the window again.
  view.setNetValueViewModel(dailyValues(300));
  EXPECT_EQ(view.getNEndIDX(), 49u);
  // An empty one leaves it alone.
  view.setNetValueViewModel(dailyValues(0));
  EXPECT_EQ(view.getNEndIDX(), 49u);
}

TEST_F(DnNetValueViewTest, MonthMarksAtTheFirstAndEveryOtherChange) {
  DnNetValueView view(CGRectMake(0, 0, 320, 200));
  view.setNetValueViewModel(fourMonths());
  EXPECT_EQ(view.getDatePoint(), (std::vector<uint64_t>{29, 89}));
  auto c = draw(view);
  // Value 29 (2024-05) and 89 (2024-03): label under the band, dashed line half a step to the left.
  const CGRecordedOp* may = c->textRun("2024-05");
  const CGRecordedOp* march = c->textRun("2024-03");
  ASSERT_TRUE(may && march);
  EXPECT_FALSE(c->textRun("2024-04"));
  EXPECT_NEAR(may->text.origin.x + may->text.size.width / 2, 10 + 296.0 * (120 - 29) / 120, 1e-6);
  EXPECT_DOUBLE_EQ(may->text.origin.y, 185);
  auto dashed = chart_test::strokesIn(*c, chart_test::hex("#cfcfcf"));
  bool found = false;
  for (const CGRecordedOp* op : dashed) {
    for (auto [a, b] : CGPathLineSegments(op->path)) {
      if (std::abs(a.x - (10 + 296.0 * (120 - 29 + 0.5) / 120)) < 1e-9 && a.y == 5 && b.y == 185) found = !op->state.dashLengths.empty();
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(DnNetValueViewTest, EmptyStatesAndLabelsAtTheLeftEdge) {
  DnNetValueView view(CGRectMake(0, 0, 320, 200));
  auto c = draw(view);
  EXPECT_TRUE(c->opsOfKind(CGRecordedOp::Kind::Text).empty());  // no model: the frame alone
  view.setNetValueViewModel(dailyValues(0));
  c = draw(view);
  EXPECT_EQ(c->textRuns("0.0000").size(), 2u);  // the scale, nothing else
  EXPECT_TRUE(chart_test::strokesIn(*c, kLine).empty());
  // A month change at the window's oldest end would put its label left of the view: no label, no line.
  auto model = fourMonths();
  for (size_t i = 0; i < 121; ++i) (*model->netValueData->netValues)[i].endDate = noon(2024, i < 118 ? 5 : 4, 10);
  DnNetValueView edge(CGRectMake(0, 0, 320, 200));
  edge.setNetValueViewModel(model);
  EXPECT_EQ(edge.getDatePoint(), (std::vector<uint64_t>{117}));
  c = draw(edge);
  EXPECT_FALSE(c->textRun("2024-05"));
}

// A 375×250 landscape chart: frame (50, 5, 315, 225), plot (52, 7, 311, 221), step (375 - 64) / 120.
class DnNetValueLandscapeViewTest : public DnNetValueViewTest {
 protected:
  void SetUp() override {
    DnNetValueViewTest::SetUp();
    view_ = std::make_shared<DnNetValueLandscapeView>(CGRectMake(0, 0, 375, 250));
    listener_ = std::make_shared<Listener>();
    view_->setDelegate(listener_);
  }
  struct Listener : DnNetValueViewFocusDelegate {
    int requests = 0;
    void loadPreviousNetValue() override { ++requests; }
  };
  void dragBy(const std::shared_ptr<UITouch>& f, int moves, double dx) {
    for (int k = 0; k < moves; ++k) {
      CGPoint at = f->locationInView(nullptr);
      move(*view_, {{f, {at.x + dx, at.y}}});
    }
  }
  std::shared_ptr<DnNetValueLandscapeView> view_;
  std::shared_ptr<Listener> listener_;
};

TEST_F(DnNetValueLandscapeViewTest, DragMovesTheWindowOneValuePerMove) {
  view_->setNetValueViewModel(dailyValues(300));
  EXPECT_DOUBLE_EQ(view_->getPointWidth(), (375 - 64) / 120.0);
  auto f = finger(view_, {200, 100});
  down(*view_, {f});
  dragBy(f, 1, 3);
  EXPECT_EQ(view_->getNStartIDX(), 1u);
  EXPECT_EQ(view_->getNEndIDX(), 121u);
  dragBy(f, 2, -0.5);
  EXPECT_EQ(view_->getNStartIDX(), 0u);
  EXPECT_EQ(view_->getNEndIDX(), 120u);
  dragBy(f, 3, -4);  // already at the newest value
  EXPECT_EQ(view_->getNStartIDX(), 0u);
  EXPECT_EQ(view_->getNEndIDX(), 120u);
  tavi::advanceClock(0.2);
  EXPECT_EQ(view_->getFocusIndex(), NSNotFound);  // the hold went with the first scrolling move
  EXPECT_EQ(listener_->requests, 0);
}

TEST_F(DnNetValueLandscapeViewTest, AsksForOlderValuesNearTheOldestLoaded) {
  struct Case {
    size_t count;
    int moves;
    int requests;
  };
  // 300 values: the end reaches 280 (= 300 - 20) on move 160 and stays there or beyond.
  for (const Case& k : {Case{300, 159, 0}, Case{300, 160, 1}, Case{300, 170, 11}, Case{15, 30, 0}, Case{20, 3, 3}}) {
    SetUp();
    view_->setNetValueViewModel(dailyValues(k.count));
    auto f = finger(view_, {200, 100});
    down(*view_, {f});
    dragBy(f, k.moves, 2);
    EXPECT_EQ(listener_->requests, k.requests) << k.count << " " << k.moves;
    EXPECT_LE(view_->getNEndIDX() - view_->getNStartIDX(), 120u);
  }
}

TEST_F(DnNetValueLandscapeViewTest, FocusTagsAndMonthLines) {
  view_->setNetValueViewModel(fourMonths());
  auto f = finger(view_, {50 + view_->getPointWidth() * 60.5, 100});
  down(*view_, {f});
  tavi::advanceClock(0.15);
  EXPECT_EQ(view_->getFocusIndex(), 60u);
  auto c = draw(*view_);
  // Slot 60 shows value 60 (a March value): its date centred under the slot.
  auto value = view_->netValueViewModel()->getNetValueItem(60);
  const std::string date = tavi::formatDate(*value->endDate, "yyyy-MM-dd");
  const CGRecordedOp* tag = c->textRun(date);
  ASSERT_TRUE(tag) << date;
  EXPECT_NEAR(tag->text.origin.x - 2 + tag->text.size.width / 2, 50 + 315.0 / 120 * 60, 1e-6);
  EXPECT_EQ(chart_test::strokesIn(*c, kCross).size(), 1u);
  // Every month change gets its line and label here.
  for (const char* month : {"2024-05", "2024-04", "2024-03"}) EXPECT_TRUE(c->textRun(month)) << month;
  // At the right edge the date tag is pushed inside the strip.
  move(*view_, {{f, {374, 100}}});
  EXPECT_EQ(view_->getFocusIndex(), 120u);
  c = draw(*view_);
  const CGRecordedOp* edge = c->textRun(tavi::formatDate(*view_->netValueViewModel()->getNetValueItem(0)->endDate, "yyyy-MM-dd"));
  ASSERT_TRUE(edge);
  EXPECT_NEAR(edge->text.origin.x - 2 + edge->text.size.width, 50 + 315, 1e-6);
  lift(*view_, {f});
  EXPECT_EQ(view_->getFocusIndex(), NSNotFound);
  c = draw(*view_);
  EXPECT_TRUE(chart_test::strokesIn(*c, kCross).empty());
}

TEST_F(DnNetValueLandscapeViewTest, RendersFocusedAndUnfocused) {
  for (double width : {320.0, 375.0}) {
    for (bool focused : {false, true}) {
      SetUp();
      view_->setFrame(CGRectMake(0, 0, width, 250));
      view_->setBackgroundColor(UIColor::whiteColor());
      view_->setNetValueViewModel(dailyValues(300));
      const double x = 50 + view_->getPointWidth() * 40.5;
      if (focused) {
        auto f = finger(view_, {x, 100});
        down(*view_, {f});
        tavi::advanceClock(0.15);
      }
      std::string png = std::string("net_value_") + (focused ? "focused_" : "") + std::to_string(static_cast<int>(width)) + ".png";
      auto c = render(*view_, png);
      // The cross-hair's line in the strip under the plot's bottom, and the curve somewhere.
      EXPECT_EQ(chart_test::colourNear(*c, {x, 0.9 * 250 + 3}, kCross, 0.5), focused) << png;
      EXPECT_TRUE(anyPixel(*c, CGRectMake(52, 7, width - 64, 221), ui("#50b2e5"), 0.1)) << png;
    }
  }
  auto plain = std::make_shared<DnNetValueView>(CGRectMake(0, 0, 375, 200));
  plain->setBackgroundColor(UIColor::whiteColor());
  plain->setNetValueViewModel(fourMonths());
  auto c = render(*plain, "net_value_plain_375.png");
  EXPECT_TRUE(anyPixel(*c, CGRectMake(12, 7, 351, 176), ui("#50b2e5"), 0.1));
}

}  // namespace dn_net_value_view_test
