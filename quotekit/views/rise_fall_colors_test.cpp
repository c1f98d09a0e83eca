/*
 * Holds the shared rise and fall colours to those the stock label style applies, so that a label
 * and a figure coloured separately cannot drift apart. It also covers changeColor around zero.
 */
#include "quotekit/views/rise_fall_colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/ui/label.h"
#include "quotekit/model/realtime.h"
#include "quotekit/views/uilabel_stock_style.h"

namespace {

// A label the stock style colours and a figure a screen colours look the same.
TEST(RiseFallColors, AgreeWithTheQuoteViewsLabelStyle) {
  struct Case {
    float percent;
    UIColor colour;
  } cases[] = {{0.0123f, tavi::kRiseColor}, {-0.0123f, tavi::kFallColor}};
  for (const auto& c : cases) {
    VTRealtime realtime;
    realtime.priceChangePercent = c.percent;
    auto label = std::make_shared<UILabel>(CGRectZero);
    UILabelStockStyle::settingAppearanceWithStockRealtime(*label, &realtime);
    EXPECT_EQ(label->textColor(), c.colour) << c.percent;
    EXPECT_EQ(tavi::changeColor(c.percent), c.colour) << c.percent;
  }
}

TEST(RiseFallColors, AnUnmovedOrUnknownFigureTakesTheScreensFlatColour) {
  const UIColor grey(206.0 / 255, 206.0 / 255, 206.0 / 255, 1);
  // Negative zero equals zero, and NaN fails both comparisons in changeColor, so all three values
  // fall through to the flat colour.
  for (double change : {0.0, -0.0, std::nan("")}) {
    EXPECT_EQ(tavi::changeColor(change, grey), grey) << change;
    EXPECT_EQ(tavi::changeColor(change), tavi::kFlatColor) << change;
  }
  // There is no dead band around zero: even a billionth takes a direction's colour.
  EXPECT_EQ(tavi::changeColor(1e-9, grey), tavi::kRiseColor);
  EXPECT_EQ(tavi::changeColor(-1e-9, grey), tavi::kFallColor);
}

}  // namespace
