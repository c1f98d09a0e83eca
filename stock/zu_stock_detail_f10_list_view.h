// ZUStockDetailF10ListView: the market news list below an index's chart on the trend page, 75
// points a row. It shows what the detail screen accumulated; a tap posts "TapF10" with the item.
// Main thread only; loaded from its interface file.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class ZUStockDetailF10Cell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  void didInit() override;
  void renderNews(const nlohmann::ordered_json& item);
  void layoutSubviews() override;

  std::weak_ptr<UIView> boxView;
  std::weak_ptr<UILabel> titleLabel, timeLabel;
};

class ZUStockDetailF10ListView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr CGFloat kRowHeight = 75;

  using UIView::UIView;
  static std::shared_ptr<ZUStockDetailF10ListView> create();
  void awakeFromNib() override;
  void layoutSubviews() override;

  std::weak_ptr<UITableView> tableView;
  nlohmann::ordered_json f10NewsArray = nlohmann::ordered_json::array();

  void renderF10(const nlohmann::ordered_json& items);

  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
};

void registerZUStockDetailF10ListViewNib();
