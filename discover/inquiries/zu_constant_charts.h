// The reply panel's two compact charts of the stock asked about: today's trend and the daily
// candles, each one pane without volume, time labels or legend. Data, colours and drawing steps are
// those of the full charts; only the layout differs. Main thread only.
#pragma once

#include "quotekit/views/dn_kline_view.h"
#include "quotekit/views/dn_trend_view.h"

// A frame of 3 inner lines at x 10, y 5, the width less 20 and 95 % of the height; the price range
// symmetric about the previous close (±2 % when the day never left it); the time lines of the
// sessions; the price and percent curves in the frame inset by 2 with one row of each scale.
class ZUConstantTrendView : public DnTrendView {
 public:
  using DnTrendView::DnTrendView;
  void drawRect(CGContext& context, CGRect rect) override;
};

// A frame of 3 inner lines at x 10, y 5, the width less 20 and 90 % of the height; the candles that
// fit, centred, up to the last; the moving averages and one row of price scale. Draws past its
// bounds (no clipping).
class ZUConstantKlineView : public DnKlineView {
 public:
  explicit ZUConstantKlineView(CGRect frame);
  void drawRect(CGContext& context, CGRect rect) override;
};
