// ZUStockDetailKLineView: the K-line chart of the stock detail screen, a touchable K-line chart
// with its own layout (with a volume pane above the indicator pane, or without) and its own candles
// (hollow rising bodies, solid falling ones, dojis as a wick) and volume bars, and no value scale
// in the lower panes. It fetches nothing. The delegate hears focusedOn at the end of every drawing
// pass that had bars. Main thread only; make it with makeUI and an empty frame.
#pragma once

#include "quotekit/views/dn_kline_landscape_view.h"

class ZUStockDetailKLineView : public DnKlineLandscapeView {
 public:
  using DnKlineLandscapeView::DnKlineLandscapeView;
  // Boxes the pane titles, value rows and the average row in translucent white (see the source).
  void didInit() override;

  bool showVolume() const { return showVolume_; }
  // No redraw.
  void setShowVolume(bool show) { showVolume_ = show; }

  void drawRect(CGContext& context, CGRect rect) override;
  void drawVolumeDataInRect(CGRect rect, CGRect calRect, CGContext& context) override;
  void drawDayDatasInRect(CGRect rect, CGContext& context) override;
  void drawCalInRect(CGRect rect, int64_t rowNumber, float upLimit, float downLimit, CGContext& context) override;

  // The layout ratios of the last pass: price pane and each lower pane, as fractions of the height.
  double priceRatio() const { return P_; }
  double paneRatio() const { return I_; }

 private:
  void computeWindow(double W);

  bool showVolume_ = false;
  double P_ = 0.65;
  double I_ = 0.25;
};
