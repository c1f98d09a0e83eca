/*
 * Draws the average price and then the price as two polylines, the price on top. Both share the
 * mappings x (minute to position) and y (value to height), and the graphics state is saved on
 * entry and restored on both ways out.
 */
#include "app/zu_trend_view_touchable.h"

#include "quotekit/model/view_model.h"
#include "quotekit/views/chart_drawing.h"

void ZUTrendViewTouchable::drawPriceCurvesInRect(CGRect rect, CGContext& context) {
  context.saveGState();
  context.setLineDash(0, {});
  const uint64_t count = trendDataPack_ ? trendDataPack_->getTrendsCount() : 0;
  // Equal limits would make y divide by zero.
  if (count == 0 || upLimit == downLimit) {
    context.restoreGState();
    return;
  }
  auto x = [&](uint64_t i) { return xOfMinute(rect, static_cast<double>(i)); };
  // The upper limit maps to the top edge: with limits 11 and 9, a value of 10 lands at half the
  // height. Values outside the limits are not clamped.
  auto y = [&](double v) { return rect.origin.y + rect.size.height * (upLimit - v) / (upLimit - downLimit); };

  // Average price: only when the first minute has one; later minutes without one are bridged.
  const auto first = trendDataPack_->getTrendItem(0);
  if (first && first->wavg > 0 && lineColors.size() > 1) {
    context.setStrokeColor(dn_chart::uiColor(lineColors[1]));
    context.beginPath();
    context.moveToPoint(x(0), y(first->wavg));
    for (uint64_t i = 1; i < count; ++i) {
      const auto item = trendDataPack_->getTrendItem(i);
      if (item && item->wavg > 0) context.addLineToPoint(x(i), y(item->wavg));
    }
    context.strokePath();
  }

  // Price: every minute, grey, no area under it.
  context.setStrokeColor(UIColor(135.0 / 255, 135.0 / 255, 135.0 / 255, 1));
  context.beginPath();
  for (uint64_t i = 0; i < count; ++i) {
    const auto item = trendDataPack_->getTrendItem(i);
    if (!item) continue;
    if (i == 0) {
      context.moveToPoint(x(i), y(item->price));
    } else {
      context.addLineToPoint(x(i), y(item->price));
    }
  }
  context.strokePath();
  context.restoreGState();
}
