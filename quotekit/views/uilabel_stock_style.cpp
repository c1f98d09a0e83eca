/*
 * Turns one stock snapshot into a label's text colour and background. Both styling calls return on
 * null, then test for a halt, and only then go by the sign of the change; the second also asks the
 * limit checks whether to fill a badge.
 */
#include "quotekit/views/uilabel_stock_style.h"

#include "platform/ui/label.h"
#include "quotekit/model/realtime.h"
#include "quotekit/views/rise_fall_colors.h"

namespace {

const UIColor kGrey{206 / 255.0, 206 / 255.0, 206 / 255.0, 1};

bool isHalted(const VTRealtime& realtime) { return realtime.tradeStatus == 7 || realtime.tradeStatus == 21; }

// Sets both colours on every call, so a label reused after a badge loses its old fill.
void paint(UILabel& label, UIColor text, UIColor background) {
  label.setTextColor(text);
  label.setBackgroundColor(background);
}

}  // namespace

void UILabelStockStyle::settingAppearanceWithStockRealtime(UILabel& label, const VTRealtime* realtime) {
  if (!realtime) return;
  if (isHalted(*realtime)) {
    paint(label, UIColor::whiteColor(), kGrey);
    // Overwrites the caller's text; the unhalted branches write none, so the figure must be set
    // again after a halt.
    label.setText("--");
    return;
  }
  const float change = realtime->priceChangePercent;
  paint(label, change > 0 ? tavi::kRiseColor : change < 0 ? tavi::kFallColor : kGrey, UIColor::clearColor());
}

void UILabelStockStyle::settingAppearance2WithStockRealtime(UILabel& label, const VTRealtime* realtime) {
  if (!realtime) return;
  if (isHalted(*realtime)) {
    paint(label, UIColor::whiteColor(), kGrey);
    label.setText("停牌");
    return;
  }
  const float change = realtime->priceChangePercent;
  if (change > 0) {
    if (isHighLimited(realtime)) {
      paint(label, UIColor::whiteColor(), tavi::kRiseColor);
    } else {
      paint(label, tavi::kRiseColor, UIColor::clearColor());
    }
  } else if (change < 0) {
    if (isLowLimited(realtime)) {
      paint(label, UIColor::whiteColor(), tavi::kFallColor);
    } else {
      paint(label, tavi::kFallColor, UIColor::clearColor());
    }
  } else {
    paint(label, UIColor::whiteColor(), kGrey);
  }
}

bool UILabelStockStyle::isHighLimited(const VTRealtime* realtime) {
  // Without the zero test, a price of 10 against a limit of 0 would count as limit-up.
  return realtime && realtime->highLimitPrice != 0 && realtime->newPrice >= realtime->highLimitPrice;
}

bool UILabelStockStyle::isLowLimited(const VTRealtime* realtime) {
  return realtime && realtime->lowLimitPrice != 0 && realtime->newPrice <= realtime->lowLimitPrice;
}
