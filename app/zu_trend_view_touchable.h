// ZUTrendViewTouchable: the app's touchable intraday chart, the kit's focus chart
// (DnTrendViewTouchable) drawing its own curves: the price in grey without a filled area, and the
// average price only when the first minute has one. The stock detail and the trade pages show it.
// Main thread only; make it with tavi::makeUI.
#pragma once

#include "quotekit/views/dn_trend_view_touchable.h"

class ZUTrendViewTouchable : public DnTrendViewTouchable {
 public:
  using DnTrendViewTouchable::DnTrendViewTouchable;
  // Minute i sits where the kit's cross-hair puts it (the kit's x of minute i), so the focus dot
  // stays on the curve.
  void drawPriceCurvesInRect(CGRect rect, CGContext& context) override;
  // The average curve's colour.
  VTColor averageLineColor() const { return lineColors.size() > 1 ? lineColors[1] : VTColor{}; }
};
