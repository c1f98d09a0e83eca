// ZUStockDetailKLineInfoView: the K-line block of the K-line page (470 points): the detail K-line
// chart with a volume pane, its indicator pane cycled by taps in the lowest part of the chart, and
// the chart's focus turned into "FocusedOn". Loaded from its interface file. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/view.h"
#include "quotekit/views/dn_kline_landscape_view.h"

class UIGestureRecognizer;
class VTKlineViewModel;
class ZUStockDetailKLineView;

class ZUStockDetailKLineInfoView : public UIView, public DnKlineViewFocusDelegate {
 public:
  // Taps below this height in the chart cycle the indicator pane.
  static constexpr CGFloat kIndicatorTapY = 375;
  static constexpr int32_t kLastIndicator = 13;

  using UIView::UIView;
  static std::shared_ptr<ZUStockDetailKLineInfoView> create();
  void awakeFromNib() override;

  std::weak_ptr<UIView> contentView;
  std::shared_ptr<ZUStockDetailKLineView> klineView();

  void renderKLine(const std::shared_ptr<VTKlineViewModel>& kline);
  void focusedOn(uint64_t index) override;
  void actionChangeIdxType(UIGestureRecognizer* recognizer);
  // What a tap at `y` in the chart does (the recogniser's action with its location).
  void changeIdxTypeAtY(CGFloat y);

  // The indicator counter shared by every K-line block of the process.
  static void setIndicatorCounter(int32_t value);

  void layoutSubviews() override;

 private:
  std::shared_ptr<ZUStockDetailKLineView> klineView_;
};

void registerZUStockDetailKLineInfoViewNib();
