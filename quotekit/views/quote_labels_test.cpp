/*
 * Checks how quote labels are coloured and placed, partly from their properties and partly from
 * rendered pixels. The stock style is fed hand-made snapshots and must turn change, price limits
 * and trade status into text colour, background and, for a halted stock, replacement text. DnLabel
 * is asked for its text rectangle and then drawn, so that the reported position and the ink on the
 * bitmap are held to the same alignment.
 */
#include <gtest/gtest.h>

#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "quotekit/model/realtime.h"
#include "quotekit/views/dn_label.h"
#include "quotekit/views/uilabel_stock_style.h"

namespace quote_labels_test {

const UIColor kRise{255 / 255.0, 77 / 255.0, 85 / 255.0, 1};
const UIColor kFall{82 / 255.0, 204 / 255.0, 122 / 255.0, 1};
const UIColor kGrey{206 / 255.0, 206 / 255.0, 206 / 255.0, 1};
const UIColor kWhite = UIColor::whiteColor();
const UIColor kClear = UIColor::clearColor();

// The change is a fraction, 0.02 for 2%, and is independent of the prices: nothing here keeps the
// two consistent. A status of 0 stands for normal trading in these cases.
VTRealtime snapshot(float changePercent, double newPrice, double high, double low, int32_t status = 0) {
  VTRealtime r;
  r.priceChangePercent = changePercent;
  r.newPrice = newPrice;
  r.highLimitPrice = high;
  r.lowLimitPrice = low;
  r.tradeStatus = status;
  return r;
}

TEST(UILabelStockStyleTest, BothFormsColourByChangeLimitAndStatus) {
  struct Case {
    const char* name;
    VTRealtime realtime;
    UIColor text1, background1;
    const char* shown1;
    UIColor text2, background2;
    const char* shown2;
  };
  // The first group of three expectations belongs to the first form, the second to the other. They
  // differ at a limit and for an unchanged price, where the second form fills the background, and
  // in the text for a halt. A halt outranks the change: status 7 with +3% is still white on grey.
  const Case cases[] = {
      {"rise", snapshot(0.02f, 10.2, 11, 9), kRise, kClear, "+2.00%", kRise, kClear, "+2.00%"},
      {"rise at the limit", snapshot(0.1f, 11, 11, 9), kRise, kClear, "+2.00%", kWhite, kRise, "+2.00%"},
      {"rise with no limit known", snapshot(0.1f, 11, 0, 0), kRise, kClear, "+2.00%", kRise, kClear, "+2.00%"},
      {"fall", snapshot(-0.02f, 9.8, 11, 9), kFall, kClear, "+2.00%", kFall, kClear, "+2.00%"},
      {"fall at the limit", snapshot(-0.1f, 9, 11, 9), kFall, kClear, "+2.00%", kWhite, kFall, "+2.00%"},
      {"unchanged", snapshot(0, 10, 11, 9), kGrey, kClear, "+2.00%", kWhite, kGrey, "+2.00%"},
      {"halted with a change", snapshot(0.03f, 10.3, 11, 9, 7), kWhite, kGrey, "--", kWhite, kGrey, "停牌"},
      {"halted, status 21", snapshot(0, 10, 11, 9, 21), kWhite, kGrey, "--", kWhite, kGrey, "停牌"},
  };
  for (const Case& c : cases) {
    UILabel first, second;
    // Both labels start with a text that matches few of the snapshots, so finding it unchanged
    // proves that the style left the text alone.
    first.setText("+2.00%");
    second.setText("+2.00%");
    UILabelStockStyle::settingAppearanceWithStockRealtime(first, &c.realtime);
    UILabelStockStyle::settingAppearance2WithStockRealtime(second, &c.realtime);
    EXPECT_EQ(first.textColor(), c.text1) << c.name;
    // A background that was never set counts as clear, so the cases need not tell the two apart.
    EXPECT_EQ(first.backgroundColor().value_or(kClear), c.background1) << c.name;
    EXPECT_EQ(first.text(), c.shown1) << c.name;
    EXPECT_EQ(second.textColor(), c.text2) << c.name;
    EXPECT_EQ(second.backgroundColor().value_or(kClear), c.background2) << c.name;
    EXPECT_EQ(second.text(), c.shown2) << c.name;
  }
}

TEST(UILabelStockStyleTest, LimitsOfZeroAreNeverReachedAndNoSnapshotChangesNothing) {
  // Price and limits are all 0 and therefore equal, yet neither limit may count as reached; 0
  // means that no limit is known.
  VTRealtime r = snapshot(0, 0, 0, 0);
  EXPECT_FALSE(UILabelStockStyle::isHighLimited(&r));
  EXPECT_FALSE(UILabelStockStyle::isLowLimited(&r));
  r = snapshot(0, 9, 11, 9);
  EXPECT_TRUE(UILabelStockStyle::isLowLimited(&r));
  EXPECT_FALSE(UILabelStockStyle::isHighLimited(&r));
  EXPECT_FALSE(UILabelStockStyle::isHighLimited(nullptr));

  UILabel label;
  label.setText("1.00%");
  // Blue is none of the style's colours, so any write by the call without a snapshot would show.
  label.setTextColor(UIColor::blueColor());
  UILabelStockStyle::settingAppearance2WithStockRealtime(label, nullptr);
  EXPECT_EQ(label.text(), "1.00%");
  EXPECT_EQ(label.textColor(), UIColor::blueColor());
}

// The limit badge as a person sees it: a red box with white text.
TEST(UILabelStockStyleTest, LimitBadgeRendersRedWithWhiteText) {
  CGGraphicsInstallBackend();
  auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 80, 24));
  label->setText("+10.00%");
  label->setFont(UIFont::systemFontOfSize(14));
  label->setTextAlignment(NSTextAlignment::Center);
  VTRealtime r = snapshot(0.1f, 11, 11, 9);
  UILabelStockStyle::settingAppearance2WithStockRealtime(*label, &r);
  CGBitmapContext c({80, 24}, 2);
  UIViewRenderer::renderInContext(*label, c);
  c.writePNG(tavi::testOutputPath("label_limit_badge.png"));
  // Two opposite corners lie outside the centred text, so they show the plain background and that
  // it fills the label.
  EXPECT_EQ(c.pixelAt({2, 2}), kRise);
  EXPECT_EQ(c.pixelAt({78, 22}), kRise);
  bool white = false;
  // The scale is 2, so steps of half a point visit each pixel of the middle area. Glyph edges
  // blend with the red, so the search needs just one pixel that is pure white.
  for (double x = 10; x < 70 && !white; x += 0.5) {
    for (double y = 6; y < 18 && !white; y += 0.5) white = c.pixelAt({x, y}) == kWhite;
  }
  EXPECT_TRUE(white);
}

TEST(DnLabelTest, TextSitsAtTopMiddleOrBottom) {
  CGGraphicsInstallBackend();
  struct Case {
    int32_t alignment;
    double expectTop;  // as a fraction of the free height
  };
  // The last row passes 5, which is none of the three constants, and expects it to act like the
  // middle alignment.
  const Case cases[] = {{DnLabel::kAlignTop, 0}, {DnLabel::kAlignMiddle, 0.5}, {DnLabel::kAlignBottom, 1}, {5, 0.5}};
  for (const Case& k : cases) {
    auto label = std::make_shared<DnLabel>(CGRectMake(0, 0, 100, 60));
    EXPECT_EQ(label->textVerticalAlignment(), DnLabel::kAlignMiddle);
    label->setFont(UIFont::systemFontOfSize(12));
    label->setText("88");
    label->setTextAlignment(NSTextAlignment::Right);
    label->setTextVerticalAlignment(k.alignment);
    // The bounds start at y = 10 so that a result which ignores their origin fails. For the bottom
    // alignment the text must start at 10 plus the whole free height.
    CGRect bounds = CGRectMake(0, 10, 100, 60);
    CGRect rect = label->textRectForBounds(bounds, 1);
    double freeHeight = 60 - rect.size.height;
    // With less free height the top, middle and bottom positions would lie too close together to
    // tell apart.
    EXPECT_GT(freeHeight, 30);
    EXPECT_DOUBLE_EQ(rect.origin.y, 10 + k.expectTop * freeHeight) << k.alignment;

    // Drawn: ink only in the band the alignment chose, and still right-aligned.
    CGBitmapContext c({100, 60}, 2);
    UIViewRenderer::renderInContext(*label, c);
    // Reports whether any sampled pixel in the given area is more than half opaque; the label has
    // no background, so such a pixel belongs to the text.
    auto inkInRows = [&](double y0, double y1, double x0, double x1) {
      for (double y = y0; y < y1; y += 0.5) {
        for (double x = x0; x < x1; x += 0.5) {
          if (c.pixelAt({x, y}).alpha() > 0.5) return true;
        }
      }
      return false;
    };
    // The label is drawn from its own origin, so the offset of 10 used for the rectangle above
    // does not apply here.
    double top = k.expectTop * freeHeight;
    EXPECT_TRUE(inkInRows(top, top + rect.size.height, 70, 100)) << k.alignment;
    EXPECT_FALSE(inkInRows(0, 60, 0, 50)) << k.alignment;
    if (k.alignment == DnLabel::kAlignTop) {
      c.writePNG(tavi::testOutputPath("dn_label_top.png"));
      // One extra point below the text rectangle leaves room for soft glyph edges.
      EXPECT_FALSE(inkInRows(rect.size.height + 1, 60, 0, 100));
    }
  }
}

}  // namespace quote_labels_test
