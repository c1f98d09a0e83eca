// The holdings analysis as a person sees it: a ring of slices (ZUPieChart of ZUSliceLayer) beside a
// legend (ZUStockHoldAnalysisCell rows), in the page's section-2 cell. Slice i and legend row i take
// colour i of a palette of 21 colours repeated four times (84); further entries repeat it again.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/label.h"
#include "platform/ui/shape_layer.h"
#include "platform/ui/table_view.h"

class ZUSliceLayer : public CAShapeLayer {
 public:
  double startAngle = 0, endAngle = 0;
  CGPoint centerPoint;
  double radius = 0;
  double percentageValue = 0;
  UIColor aStrokeColor;
  // The arc from startAngle to endAngle, clockwise, stroked radius × 2/3 wide with a clear fill.
  void create();
};

class ZUPieChart : public UIView {
 public:
  using UIView::UIView;
  // Replaces every slice: value i is slice i's fraction of a full turn, colour i its colour; with
  // `showTitle` a percentage label per slice.
  void setupDatas(const std::vector<double>& datas, const std::vector<UIColor>& colors, bool showTitle);
  static std::shared_ptr<UILabel> labelWithText(const std::string& text);
  void layoutSubviews() override;

  std::vector<double> datas;
  bool showTitle = false;
  std::vector<std::shared_ptr<ZUSliceLayer>> sliceLayerArray;
  std::vector<std::shared_ptr<UILabel>> titleLayerArray;
};

class ZUStockHoldAnalysisCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UILabel> ratioLabel();
  std::shared_ptr<UIView> colorSquare();
  std::shared_ptr<UILabel> titleLabel();
  // "%.2f%%" of ratio × 100, the title and the square's colour.
  void render(const std::string& title, UIColor color, double ratio);
  void layoutSubviews() override;

 private:
  std::shared_ptr<UILabel> ratio_, title_;
  std::shared_ptr<UIView> square_;
};

class ZUStockHoldAnalysisView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  using UIView::UIView;
  void didInit() override;
  // The 21 colours of the palette, in order.
  static const std::vector<UIColor>& baseColors();

  std::shared_ptr<ZUPieChart> pieChart();
  std::shared_ptr<UITableView> tableView();
  // Shows the {"title", "value"} entries: the ring and the legend.
  void setDatas(const nlohmann::ordered_json& entries);
  const std::vector<UIColor>& colors() const { return colors_; }
  void layoutSubviews() override;

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(titles_.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 20; }

 private:
  std::shared_ptr<ZUPieChart> pie_;
  std::shared_ptr<UITableView> table_;
  std::vector<UIColor> colors_;
  std::vector<std::string> titles_;
  std::vector<double> values_;
};

class ZUMyTradeDynamicStockHoldAnalysisCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<ZUStockHoldAnalysisView> analysisView;
  void build();
  // A non-empty list goes to the analysis view; an empty one changes nothing.
  void renderTradeStockAnalysis(const nlohmann::ordered_json& entries);
  void layoutSubviews() override;
};

void registerStockHoldAnalysisNib();
