// ZUStockDetailLandscapeView: the full-screen chart laid over the key window while the phone is
// held sideways: a quote header with a back button, a menu of eight charts ("分时" and seven K-line
// periods) and a content area with either the trend chart beside the tick panel or the K-line chart
// beside its settings panel. It fetches nothing; it posts "LandscapeKLinePeriodChange" for a period
// chosen in the menu and "KLineCandleModeChange" for a candle mode chosen in the settings. The
// settings start marked with the chart's indicator (KDJ) and the candle mode the owner gives.
// Main thread only; make it with makeUI and the main screen's bounds.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "stock/zu_kline_config_view.h"

class VTStock;
class VTRealtime;
class VTTrendViewModel;
class VTTickViewModel;
class VTRealtimeViewModel;
class VTKlineViewModel;
class ZUTrendViewTouchable;
class ZUTickBidView;
class ZUStockDetailKLineView;

class ZUStockDetailLandscapeView : public UIView, public ZUKlineConfigViewDelegate {
 public:
  static constexpr const char* kLandscapeKLinePeriodChange = "LandscapeKLinePeriodChange";
  static constexpr const char* kKLineCandleModeChange = "KLineCandleModeChange";
  static constexpr double kRemoveDelay = 0.5;

  using UIView::UIView;
  void didInit() override;
  void layoutSubviews() override;

  void setStock(std::shared_ptr<VTStock> stock);
  const std::shared_ptr<VTStock>& stock() const { return stock_; }
  // The candle mode in force on the screen, marked in the settings panel.
  void setCandleMode(long mode);

  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  void renderTrend(const std::shared_ptr<VTTrendViewModel>& trend);
  void renderTick(const std::shared_ptr<VTTickViewModel>& tick, const std::shared_ptr<VTRealtimeViewModel>& bidOffer);
  void renderKline(const std::shared_ptr<VTKlineViewModel>& kline);

  // The menu's choice (what a tap on item `index` does).
  void pageMenuDidChoseMenuItemAtIndex(long index);
  void klineConfigViewChoseCandleMode(long row) override;
  void klineConfigViewChoseIdxType(long row) override;
  void actionBack(UIButton* sender);

  std::shared_ptr<UIView> topView, contentView, pageMenu;
  std::vector<std::shared_ptr<UIButton>> menuItems;
  std::shared_ptr<UIButton> backButton;
  std::shared_ptr<UILabel> stockNameLabel, stockCodeLabel, lastPriceLabel, priceChangeLabel, priceChangeRateLabel,
      volumeLabel, totalMoneyLabel, turnoverRationLabel, preClosePriceLabel;
  std::shared_ptr<ZUTrendViewTouchable> trendView;
  std::shared_ptr<ZUTickBidView> tickBidView;
  std::shared_ptr<ZUStockDetailKLineView> klineView;
  std::shared_ptr<ZUKlineConfigView> klineConfigView;
  long selectedMenuIndex() const { return selectedMenu_; }

 private:
  void showTrendView();
  void showKlineView();
  bool hasTickPanel() const;
  void menuTapped(UIButton* sender);

  std::shared_ptr<VTStock> stock_;
  std::shared_ptr<UIView> menuLine_;
  long selectedMenu_ = 0;
};
