// ZUTradeProcessSearchView: the list of stocks a code search found, shown under the order form of
// the buy and sell pages (and fed by the inquiries' ask-friends screen): one row per stock with
// its code, name and the pinyin first letters of the name, or, for a search that found nothing, a
// line saying so. A chosen row goes to the delegate; scrolling the list ends editing around it. Loaded by create() from the interface file named
// after the class; its opener sets its frame. Main thread only.
//
// ZUTradeProcessStockTrendView: the trade pages' intraday chart, the app's touchable chart.
#pragma once

#include <memory>
#include <vector>

#include "app/zu_trend_view_touchable.h"
#include "platform/ui/table_view.h"
#include "trade/trade_routes.h"

class UILabel;
class VTStock;
class VTTrendViewModel;

class ZUTradeProcessSearchCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUTradeProcessSearchCell";
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UILabel> stockCodeLabel, stockNameLabel, pinyinLabel;
  void render(const VTStock& stock);
  void layoutSubviews() override;
};

class ZUTradeProcessSearchView : public UIView,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate,
                                 public ZUTradeProcessSearchList {
 public:
  static constexpr CGFloat kRowHeight = 40;
  static constexpr const char* kNoMatch = "没有匹配的股票";
  using UIView::UIView;
  static std::shared_ptr<ZUTradeProcessSearchView> create();
  void awakeFromNib() override;
  void layoutSubviews() override;

  std::weak_ptr<ZUTradeProcessSearchViewDelegate> delegate;
  std::weak_ptr<UITableView> tableView;
  // Shown while the stocks last rendered are none.
  std::weak_ptr<UILabel> noMatchLabel;
  const std::vector<std::shared_ptr<VTStock>>& searchStockList() const { return searchStockList_; }
  void setDelegate(std::weak_ptr<ZUTradeProcessSearchViewDelegate> value) override { delegate = std::move(value); }
  void renderSearchStockList(std::vector<std::shared_ptr<VTStock>> stocks) override;

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(searchStockList_.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

 private:
  std::vector<std::shared_ptr<VTStock>> searchStockList_;
};

class ZUTradeProcessStockTrendView : public ZUTrendViewTouchable {
 public:
  using ZUTrendViewTouchable::ZUTrendViewTouchable;
  // Draws the model's day; nullptr empties the chart.
  void render(const std::shared_ptr<VTTrendViewModel>& model);
};

void registerTradeProcessSearchViewNibs();
