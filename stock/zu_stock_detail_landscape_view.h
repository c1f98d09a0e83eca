// ZUStockDetailLandscapeView: the full-screen chart laid over the key window while the phone is
// held sideways. The detail screen makes it with the main screen's bounds, gives it the stock and
// renders into it on the main queue. Main thread only; make it with makeUI.
#pragma once

#include <memory>

#include "platform/ui/view.h"

class VTStock;
class VTRealtime;
class VTTrendViewModel;
class VTTickViewModel;
class VTRealtimeViewModel;
class VTKlineViewModel;

class ZUStockDetailLandscapeView : public UIView {
 public:
  static constexpr const char* kLandscapeKLinePeriodChange = "LandscapeKLinePeriodChange";
  static constexpr const char* kKLineCandleModeChange = "KLineCandleModeChange";

  using UIView::UIView;

  void setStock(std::shared_ptr<VTStock> stock) { stock_ = std::move(stock); }
  const std::shared_ptr<VTStock>& stock() const { return stock_; }
  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  void renderTrend(const std::shared_ptr<VTTrendViewModel>& trend);
  void renderTick(const std::shared_ptr<VTTickViewModel>& tick, const std::shared_ptr<VTRealtimeViewModel>& bidOffer);
  void renderKline(const std::shared_ptr<VTKlineViewModel>& kline);

  std::shared_ptr<VTRealtime> lastRealtime;
  std::shared_ptr<VTTrendViewModel> lastTrend;
  std::shared_ptr<VTTickViewModel> lastTick;
  std::shared_ptr<VTRealtimeViewModel> lastBidOffer;
  std::shared_ptr<VTKlineViewModel> lastKline;

 private:
  std::shared_ptr<VTStock> stock_;
};
