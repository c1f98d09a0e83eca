// ZUKlineConfigView: the narrow column beside the landscape K-line chart: the three candle modes
// above the fourteen indicator panes. A tapped row is marked and sent to the delegate; the owner
// sets the marks it starts with, so they match the chart's indicator and the screen's candle mode.
// Main thread only; make it with makeUI.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/table_view.h"

class ZUKlineConfigViewDelegate {
 public:
  virtual ~ZUKlineConfigViewDelegate() = default;
  virtual void klineConfigViewChoseCandleMode(long row) = 0;
  virtual void klineConfigViewChoseIdxType(long row) = 0;
};

class ZUKlineConfigView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr CGFloat kRowHeight = 30;
  static constexpr CGFloat kCandleListHeight = 90;

  using UIView::UIView;
  void didInit() override;
  void layoutSubviews() override;

  std::weak_ptr<ZUKlineConfigViewDelegate> delegate;
  std::shared_ptr<UITableView> candleModeTableView;
  std::shared_ptr<UITableView> idxTypeTableView;
  std::vector<std::string> candleModeTitleArray;
  std::vector<std::string> idxTypeTitleArray;
  long curCandleModeIndex = 0;
  long curIdxTypeIndex = 0;

  long numberOfRowsInSection(UITableView& table, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
};
