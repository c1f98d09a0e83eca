// ZUStockDetailBlockStockSortView: the trend page's block of a sector's members, ranked by rise or
// by fall (a segmented control chooses), each row with name, code, last price and change; a tap
// posts "StockDetail" with the member's stock. The lists come from the detail screen through the
// trend page on every redraw; the block only shows them. Main thread only; loaded from its
// interface file.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/table_view.h"
#include "quote/zu_q7_data_manager.h"

class ZUStockDetailBlockStockSortCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  void didInit() override;
  void render(const std::shared_ptr<VTRealtime>& realtime);
  void layoutSubviews() override;

  std::weak_ptr<UILabel> stockNameLabel, stockCodeLabel, lastPxLabel, pxChangeRateLabel;
};

class ZUStockDetailBlockStockSortView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr CGFloat kRowHeight = 44;
  static constexpr CGFloat kHeaderHeight = 30;
  // Where the table starts, below the segmented control.
  static constexpr CGFloat kTableTop = 36;
  // The block's height that shows `count` rows whole: the control, the table's header and the rows.
  static CGFloat heightForRows(size_t count);

  using UIView::UIView;
  static std::shared_ptr<ZUStockDetailBlockStockSortView> create();
  void awakeFromNib() override;
  void layoutSubviews() override;

  std::weak_ptr<UITableView> tableView;
  std::weak_ptr<UISegmentedControl> segmentedControl;
  std::shared_ptr<VTRealtimeList> zhangList, dieList, currentList;

  void renderBlockStockSortWithZhang(const std::shared_ptr<VTRealtimeList>& list);
  void renderBlockStockSortWithDie(const std::shared_ptr<VTRealtimeList>& list);
  void actionSwitch(UISegmentedControl* sender);
  void updateViews();

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return kHeaderHeight; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
};

void registerZUStockDetailBlockStockSortViewNib();
