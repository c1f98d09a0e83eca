// The trend chart block of the trend page (360 points): today's intraday chart (the app's touchable
// chart, app/zu_trend_view_touchable.h) and, for Shanghai, Shenzhen and US stocks, the tick and
// order-book panel beside it. The block turns the chart's focus into the "FocusedOn" notification.
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/view.h"
#include "app/zu_trend_view_touchable.h"

class VTStock;
class VTTrendViewModel;
class VTTickViewModel;
class VTRealtimeViewModel;
class ZUTickBidView;

class ZUStockDetailTrendInfoView : public UIView, public DnTrendViewFocusDelegate {
 public:
  static constexpr CGFloat kPanelWidth = 106;

  using UIView::UIView;
  static std::shared_ptr<ZUStockDetailTrendInfoView> create();

  const std::shared_ptr<VTStock>& stock() const { return stock_; }
  // Stores the stock and lays the block out for it; called once.
  void setStock(std::shared_ptr<VTStock> stock);
  // Whether the panel is placed beside the chart.
  bool showsPanel() const { return showsPanel_; }

  std::shared_ptr<ZUTrendViewTouchable> trendView();
  std::shared_ptr<ZUTickBidView> tickBidView();

  void renderTrend(const std::shared_ptr<VTTrendViewModel>& trend);
  void renderTick(const std::shared_ptr<VTTickViewModel>& tick);
  void renderBidOffer(const std::shared_ptr<VTRealtimeViewModel>& realtime);
  void focusedOn(uint64_t index) override;

  void layoutSubviews() override;

 private:
  std::shared_ptr<VTStock> stock_;
  std::shared_ptr<ZUTrendViewTouchable> trendView_;
  std::shared_ptr<ZUTickBidView> tickBidView_;
  bool showsPanel_ = false;
};

void registerZUStockDetailTrendInfoViewNib();
