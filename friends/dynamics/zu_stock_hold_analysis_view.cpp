/*
 * Turns a list of titled fractions into a ring of coloured slices with a legend beside it. JSON
 * entries are parsed into parallel vectors of titles, values and colours; the chart gets the
 * values and colours, and the legend's table reads all three by row, so one index names the same
 * entry in both. Setting data only creates slices, and their angles and paths are worked out at
 * layout from the current bounds. The enclosing cell has to be built before it is laid out or
 * given entries, because both use the analysis view made there.
 */
#include "friends/dynamics/zu_stock_hold_analysis_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "app/uiview_shadow.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

namespace {

const UIColor kLegendGrey(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);

// The divisor is a double on purpose: 127 becomes about 0.498, where integer division would give
// 0.
UIColor rgb(int r, int g, int b) { return UIColor(r / 255.0, g / 255.0, b / 255.0, 1); }

}  // namespace

void ZUSliceLayer::create() {
  // Reads the angle, radius, centre and colour fields as they stand, so they are set first and
  // this is called again after any change.
  setPath(UIBezierPath::bezierPathWithArcCenter(centerPoint, radius, startAngle, endAngle, true));
  setStrokeColor(aStrokeColor);
  setFillColor(UIColor::clearColor());
  // The stroke is centred on the path, so the ring runs from 2/3 to 4/3 of the radius. With a
  // radius of 80.625 the line is 53.75 wide and covers 53.75 to 107.5 from the centre.
  setLineWidth(radius * 2 / 3);
}

void ZUPieChart::setupDatas(const std::vector<double>& values, const std::vector<UIColor>& colors, bool title) {
  sliceLayerArray.clear();
  // Walks a copy, because removing a layer changes the parent's own list during the loop.
  for (const auto& sublayer : std::vector<std::shared_ptr<CALayer>>(layer().sublayers())) sublayer->removeFromSuperlayer();
  for (const auto& label : titleLayerArray) label->removeFromSuperview();
  titleLayerArray.clear();
  datas = values;
  showTitle = title;
  for (size_t i = 0; i < values.size(); ++i) {
    auto slice = std::make_shared<ZUSliceLayer>();
    // The index wraps round, so a palette shorter than the values is enough; an empty one gives
    // grey and avoids a remainder by zero.
    slice->aStrokeColor = colors.empty() ? UIColor::grayColor() : colors[i % colors.size()];
    slice->percentageValue = values[i];
    layer().addSublayer(slice);
    sliceLayerArray.push_back(slice);
    if (title) {
      auto label = labelWithText(tavi::format("%.2f%%", values[i] * 100));
      addSubview(label);
      titleLayerArray.push_back(label);
    }
  }
  // The new slices have no path until layoutSubviews runs, so a layout is requested even when the
  // bounds stay the same.
  setNeedsLayout();
}

std::shared_ptr<UILabel> ZUPieChart::labelWithText(const std::string& text) {
  auto label = std::make_shared<UILabel>(CGRectZero);
  label->setFont(UIFont::systemFontOfSize(12));
  label->setTextColor(kLegendGrey);
  TextAttributes underline;
  underline.underline = true;
  NSAttributedString attributed(text);
  // The range counts UTF-16 units, not the bytes of the string, so its length is measured that way
  // to cover the whole text.
  attributed.addAttributes(underline, tavi::Utf16Range{0, tavi::utf16Length(text)});
  label->setAttributedText(attributed);
  // The label starts with an empty frame and layoutSubviews moves only its centre, so its size has
  // to be set here.
  label->sizeToFit();
  return label;
}

void ZUPieChart::layoutSubviews() {
  UIView::layoutSubviews();
  if (sliceLayerArray.empty()) return;
  const CGRect b = bounds();
  const double m = std::min(b.size.width, b.size.height);
  const CGPoint c = CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
  double a = 0;
  for (size_t i = 0; i < sliceLayerArray.size(); ++i) {
    // Each value is a share of a full turn and is not normalised: 0.25 spans 90 degrees, and
    // values adding up to 0.8 leave a fifth of the ring open.
    const double e = a + datas[i] * 2 * std::numbers::pi;
    auto& slice = *sliceLayerArray[i];
    slice.setFrame(b);
    // The whole ring is turned by 30 degrees. A first slice of 0.25 runs from 30 to 120 degrees,
    // clockwise from three o'clock.
    slice.startAngle = a + std::numbers::pi / 6;
    slice.endAngle = e + std::numbers::pi / 6;
    // The outer edge is 4/3 of this radius, which comes to m / 2 - 5. For m = 225 that is 107.5,
    // five points inside the bounds.
    slice.radius = (m - 10) * 0.375;
    slice.centerPoint = c;
    slice.create();
    if (i < titleLayerArray.size()) {
      // The label sits on the slice's middle angle, 75 degrees for a slice from 30 to 120, and 13
      // points beyond the ring's outer edge.
      const float theta = static_cast<float>((slice.startAngle + slice.endAngle) / 2);
      titleLayerArray[i]->setCenter(CGPointMake(c.x + (m / 2 + 8) * std::cos(theta), c.y + (m / 2 + 8) * std::sin(theta)));
    }
    a = e;
  }
}

std::shared_ptr<UILabel> ZUStockHoldAnalysisCell::ratioLabel() {
  // Made on first use, since either render or layoutSubviews may be the first to need it; the
  // other two accessors work the same way.
  if (!ratio_) {
    ratio_ = std::make_shared<UILabel>(CGRectMake(0, 0, 70, 18));
    ratio_->setFont(UIFont::systemFontOfSize(12));
    ratio_->setTextColor(kLegendGrey);
    ratio_->setTextAlignment(NSTextAlignment::Right);
    contentView()->addSubview(ratio_);
  }
  return ratio_;
}

std::shared_ptr<UIView> ZUStockHoldAnalysisCell::colorSquare() {
  if (!square_) {
    square_ = std::make_shared<UIView>(CGRectMake(75, 0, 14, 14));
    contentView()->addSubview(square_);
  }
  return square_;
}

std::shared_ptr<UILabel> ZUStockHoldAnalysisCell::titleLabel() {
  if (!title_) {
    title_ = std::make_shared<UILabel>(CGRectMake(99, 0, 60, 18));
    title_->setFont(UIFont::systemFontOfSize(11));
    title_->setTextColor(kLegendGrey);
    // A long title shrinks to as little as half size, 5.5 points, to fit its 60 points of width.
    title_->setAdjustsFontSizeToFitWidth(true);
    title_->setMinimumScaleFactor(0.5);
    contentView()->addSubview(title_);
  }
  return title_;
}

// Sets all three parts on every call, so a reused cell keeps nothing of its previous row.
void ZUStockHoldAnalysisCell::render(const std::string& title, UIColor color, double ratio) {
  ratioLabel()->setText(tavi::format("%.2f%%", ratio * 100));
  titleLabel()->setText(title);
  colorSquare()->setBackgroundColor(color);
}

void ZUStockHoldAnalysisCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // Half of each part's height is taken from the middle: in a row 20 high the labels start at 1
  // and the square at 3.
  const CGFloat middle = contentView()->bounds().size.height / 2;
  ratioLabel()->setFrame(CGRectMake(0, middle - 9, 70, 18));
  colorSquare()->setFrame(CGRectMake(75, middle - 7, 14, 14));
  titleLabel()->setFrame(CGRectMake(99, middle - 9, 60, 18));
}

const std::vector<UIColor>& ZUStockHoldAnalysisView::baseColors() {
  static const std::vector<UIColor> colours = {
      rgb(127, 223, 199), rgb(224, 97, 83),   rgb(132, 203, 244), rgb(122, 157, 229), rgb(216, 180, 120),
      rgb(237, 202, 94),  rgb(255, 153, 142), rgb(139, 187, 215), rgb(114, 175, 192), rgb(232, 198, 127),
      rgb(248, 206, 81),  rgb(223, 173, 182), rgb(133, 210, 249), rgb(87, 85, 99),    rgb(139, 143, 152),
      rgb(219, 153, 38),  rgb(255, 153, 142), rgb(92, 147, 175),  rgb(158, 181, 139), rgb(99, 109, 62),
      rgb(194, 182, 96)};
  return colours;
}

void ZUStockHoldAnalysisView::didInit() {
  UIView::didInit();
  // Made at once rather than on first use, so the layout finds both.
  (void)pieChart();
  (void)tableView();  // as above
}

std::shared_ptr<ZUPieChart> ZUStockHoldAnalysisView::pieChart() {
  if (!pie_) {
    pie_ = tavi::makeUI<ZUPieChart>(CGRectZero);
    addSubview(pie_);
  }
  return pie_;
}

std::shared_ptr<UITableView> ZUStockHoldAnalysisView::tableView() {
  if (!table_) {
    table_ = tavi::makeUI<UITableView>(CGRectZero);
    table_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table_->setContentInset(UIEdgeInsets{30, 0, 0, 0});
    table_->setBounces(false);
    table_->setBackgroundColor(UIColor::clearColor());
    // Rows are dequeued under this same identifier, and the cast in cellForRowAtIndexPath relies
    // on this cell type.
    table_->registerClass("Cell", [](const std::string& id) {
      return tavi::makeUI<ZUStockHoldAnalysisCell>(UITableViewCellStyle::Default, id);
    });
    auto self = sharedAs<ZUStockHoldAnalysisView>();
    table_->setDataSource(self);
    table_->setDelegate(self);
    addSubview(table_);
  }
  return table_;
}

void ZUStockHoldAnalysisView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGRect b = bounds();
  tableView()->setFrame(CGRectMake(b.size.width - 160, 0, 160, b.size.height));
  // The legend keeps a fixed 160 points, which the cell's columns fill up to 159. In a view
  // narrower than that the ring's width stops at 0 instead of going negative.
  pieChart()->setFrame(CGRectMake(0, 0, std::max<CGFloat>(0, b.size.width - 160), b.size.height));
}

void ZUStockHoldAnalysisView::setDatas(const Json& entries) {
  // Cleared before the type check, so anything but an array empties both the ring and the legend.
  titles_.clear();
  values_.clear();
  if (entries.is_array()) {
    for (const auto& entry : entries) {
      // A skipped entry adds to neither vector, which keeps titles and values at the same length
      // and index.
      if (!entry.is_object()) continue;
      titles_.push_back(entry.value("title", Json("")).is_string() ? entry["title"].get<std::string>() : "");
      values_.push_back(entry.contains("value") ? tavi::doubleValue(entry["value"]) : 0);
    }
  }
  colors_.clear();
  // At least 84 colours, and never fewer than there are entries: 100 entries get 100 colours, with
  // entry 21 starting the palette again at colour 0. Reading colors_ by row depends on this.
  const size_t count = std::max<size_t>(84, titles_.size());
  for (size_t i = 0; i < count; ++i) colors_.push_back(baseColors()[i % baseColors().size()]);
  // No labels on the ring, as the legend already shows each percentage.
  pieChart()->setupDatas(values_, colors_, false);
  tableView()->reloadData();
}

UITableViewCellPtr ZUStockHoldAnalysisView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUStockHoldAnalysisCell>(table.dequeueReusableCellWithIdentifier("Cell", indexPath));
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  const auto row = static_cast<size_t>(indexPath.row);
  // One check covers all three vectors: values_ is as long as titles_, and colors_ at least as
  // long.
  if (row < titles_.size()) cell->render(titles_[row], colors_[row], values_[row]);
  return cell;
}

void ZUMyTradeDynamicStockHoldAnalysisCell::build() {
  // The width here is provisional; layoutSubviews fits the view to the content view later.
  analysisView = tavi::makeUI<ZUStockHoldAnalysisView>(CGRectMake(10, 0, UIScreen::mainScreen().bounds().size.width - 20, 225));
  analysisView->setBackgroundColor(UIColor::whiteColor());
  UIViewShadow::addDefaultBorderWithCorner(*analysisView);
  contentView()->addSubview(analysisView);
}

void ZUMyTradeDynamicStockHoldAnalysisCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect b = contentView()->bounds();
  analysisView->setFrame(CGRectMake(10, 0, b.size.width - 20, b.size.height));
}

void ZUMyTradeDynamicStockHoldAnalysisCell::renderTradeStockAnalysis(const Json& entries) {
  // setDatas would clear the chart for such input, so returning here keeps what is already shown.
  if (!entries.is_array() || entries.empty()) return;
  analysisView->setDatas(entries);
}

void registerStockHoldAnalysisNib() {
  tavi::InterfaceBuilder::registerNib("ZUMyTradeDynamicStockHoldAnalysisCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUMyTradeDynamicStockHoldAnalysisCell>(UITableViewCellStyle::Default,
                                                                     "ZUMyTradeDynamicStockHoldAnalysisCell");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->build();
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
}
