/*
 * Shows one of two ranked lists in a table under a two-segment control. Each render call stores
 * its list, and updateViews then points currentList at the one the control selects and reloads the
 * table, so row counts, cells and taps all read the same list. The column head and the rows take
 * their positions from one function, which keeps captions above their values. The interface file's
 * builder sets the two weak outlets, and awakeFromNib connects the table to the view through them.
 */
#include "stock/zu_stock_detail_block_stock_sort_view.h"

#include <algorithm>

#include "app/uiview_shadow.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/ui/font.h"
#include "platform/ui/interface_builder.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/views/uilabel_stock_style.h"
#include "stock/zu_stock_detail_realtime_views.h"

namespace {

// Adds the new label to its parent before returning it. The cell keeps its labels only as weak
// pointers, so it is the parent view that keeps them alive.
std::shared_ptr<UILabel> label(UIView& parent, CGRect frame, CGFloat size, UIColor colour, NSTextAlignment alignment) {
  auto l = tavi::makeUI<UILabel>(frame);
  l->setFont(UIFont::fontWithName("PingFangSC-Regular", size));
  l->setTextColor(colour);
  l->setTextAlignment(alignment);
  parent.addSubview(l);
  return l;
}

// The columns of a list `width` wide, the same in its head and its rows: the name and code from the
// left edge up to the last price, the last price and the change right-aligned at the right.
struct Columns {
  // Left edges and name width in points; the name itself starts at 12.
  CGFloat nameWidth, priceX, changeX;
};
constexpr CGFloat kValueWidth = 90;
// The name ends where the price starts, until its width reaches 150. At width 320 it is 108 wide,
// running from 12 to 120, and the price starts at 120. At width 375 the clamp cuts 163 to 150,
// leaving a gap of 13 before the price at 175. Below 212 the name gets no width instead of a
// negative one. The change column ends 12 short of the right edge, since 102 less its width of 90
// leaves 12.
Columns columnsFor(CGFloat width) {
  return {std::clamp<CGFloat>(width - 212, 0, 150), width - 200, width - 102};
}

// The list's head: the captions of the columns, placed whenever the list gives it its width.
class SortHead : public UIView {
 public:
  using UIView::UIView;

  void didInit() override {
    UIView::didInit();
    setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    const UIColor grey = UIColor::colorWithHex(0x8e8e8e);
    name_ = label(*this, CGRectZero, 12, grey, NSTextAlignment::Left);
    name_->setText("名称代码");
    price_ = label(*this, CGRectZero, 12, grey, NSTextAlignment::Right);
    price_->setText("最新价");
    change_ = label(*this, CGRectZero, 12, grey, NSTextAlignment::Right);
    change_->setText("涨跌幅");
  }

  void layoutSubviews() override {
    UIView::layoutSubviews();
    const Columns columns = columnsFor(bounds().size.width);
    name_->setFrame(CGRectMake(12, 0, columns.nameWidth, 30));
    price_->setFrame(CGRectMake(columns.priceX, 0, kValueWidth, 30));
    change_->setFrame(CGRectMake(columns.changeX, 0, kValueWidth, 30));
  }

 private:
  std::shared_ptr<UILabel> name_, price_, change_;
};

}  // namespace

void ZUStockDetailBlockStockSortCell::didInit() {
  UITableViewCell::didInit();
  auto content = contentView();
  stockNameLabel = label(*content, CGRectZero, 15, UIColor::colorWithHex(0x494949), NSTextAlignment::Left);
  stockCodeLabel = label(*content, CGRectZero, 11, UIColor::colorWithHex(0x8e8e8e), NSTextAlignment::Left);
  lastPxLabel = label(*content, CGRectZero, 15, UIColor::colorWithHex(0x494949), NSTextAlignment::Right);
  pxChangeRateLabel = label(*content, CGRectZero, 15, UIColor::colorWithHex(0x494949), NSTextAlignment::Right);
  // A long name shrinks rather than run under the price on a narrow phone.
  if (auto name = stockNameLabel.lock()) name->setAdjustsFontSizeToFitWidth(true);
}

// Places the name above the code in the left column, and centres both values over the 44-point
// row: 12 above, 20 of text, 12 below.
void ZUStockDetailBlockStockSortCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const Columns columns = columnsFor(contentView()->bounds().size.width);
  if (auto l = stockNameLabel.lock()) l->setFrame(CGRectMake(12, 4, columns.nameWidth, 20));
  if (auto l = stockCodeLabel.lock()) l->setFrame(CGRectMake(12, 24, columns.nameWidth, 16));
  if (auto l = lastPxLabel.lock()) l->setFrame(CGRectMake(columns.priceX, 12, kValueWidth, 20));
  if (auto l = pxChangeRateLabel.lock()) l->setFrame(CGRectMake(columns.changeX, 12, kValueWidth, 20));
}

// A null entry returns at once and leaves the cell's texts as they were. An entry without a stock
// clears name and code but still shows its price and change.
void ZUStockDetailBlockStockSortCell::render(const std::shared_ptr<VTRealtime>& r) {
  if (!r) return;
  if (auto l = stockNameLabel.lock()) l->setText(r->stock ? r->stock->stockName : std::string());
  if (auto l = stockCodeLabel.lock()) l->setText(r->stock ? r->stock->stockCode : std::string());
  // With the decimals of the member's market, as the member's own detail shows its price.
  if (auto l = lastPxLabel.lock()) l->setText(tavi::format(ZUPriceFormat(*r), r->newPrice));
  if (auto l = pxChangeRateLabel.lock()) {
    // The change is held as a fraction, so 0.0153 is shown as 1.53%.
    l->setText(tavi::format("%.2f%%", static_cast<double>(r->priceChangePercent) * 100));
    UILabelStockStyle::settingAppearance2WithStockRealtime(*l, r.get());
  }
}

std::shared_ptr<ZUStockDetailBlockStockSortView> ZUStockDetailBlockStockSortView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailBlockStockSortView>("ZUStockDetailBlockStockSortView");
}

// Runs after the builder has set the outlets. Without a table it stops here, and the other methods
// also check the outlet before using it.
void ZUStockDetailBlockStockSortView::awakeFromNib() {
  UIView::awakeFromNib();
  auto table = tableView.lock();
  if (!table) return;
  table->layer().setCornerRadius(6);
  UIViewShadow::addDefaultShadow(*table);
  table->registerClass("Cell", [](const std::string& identifier) -> UITableViewCellPtr {
    return tavi::makeUI<ZUStockDetailBlockStockSortCell>(UITableViewCellStyle::Default, identifier);
  });
  table->setTableFooterView(tavi::makeUI<UIView>(CGRectZero));
  auto self = sharedAs<ZUStockDetailBlockStockSortView>();
  table->setDataSource(self);
  table->setDelegate(self);
}

void ZUStockDetailBlockStockSortView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  if (auto control = segmentedControl.lock()) control->setFrame(CGRectMake(12, 4, size.width - 24, 28));
  if (auto table = tableView.lock()) {
    // Insets the table by 5 on each side and never gives it a negative height when the view is
    // shorter than the control's strip.
    table->setFrame(CGRectMake(5, kTableTop, size.width - 10, std::max<CGFloat>(0, size.height - kTableTop)));
  }
}

// For five rows this is 36 + 30 + 5 × 44 = 286; for none it is 66, the control and the column head
// alone.
CGFloat ZUStockDetailBlockStockSortView::heightForRows(size_t count) {
  return kTableTop + kHeaderHeight + kRowHeight * static_cast<CGFloat>(count);
}

// Storing a list doesn't switch to it: if the other segment is selected, the table reloads with
// the list it already showed. A null list empties its side.
void ZUStockDetailBlockStockSortView::renderBlockStockSortWithZhang(const std::shared_ptr<VTRealtimeList>& list) {
  zhangList = list;
  updateViews();
}

void ZUStockDetailBlockStockSortView::renderBlockStockSortWithDie(const std::shared_ptr<VTRealtimeList>& list) {
  dieList = list;
  updateViews();
}

void ZUStockDetailBlockStockSortView::actionSwitch(UISegmentedControl*) { updateViews(); }

void ZUStockDetailBlockStockSortView::updateViews() {
  auto control = segmentedControl.lock();
  // Segment 0, or a missing control, gives the rise list; any other index gives the fall list. The
  // pointer is chosen anew on each call because a render call may have replaced the list it held.
  currentList = control && control->selectedSegmentIndex() != 0 ? dieList : zhangList;
  if (auto table = tableView.lock()) table->reloadData();
}

long ZUStockDetailBlockStockSortView::numberOfRowsInSection(UITableView&, long) {
  return currentList ? static_cast<long>(currentList->size()) : 0;
}

UITableViewCellPtr ZUStockDetailBlockStockSortView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("Cell", indexPath);
  auto row = std::dynamic_pointer_cast<ZUStockDetailBlockStockSortCell>(cell);
  // The row is checked against the list as it is now; a cell with no matching entry is returned
  // without being filled.
  if (row && currentList && indexPath.row < static_cast<long>(currentList->size())) {
    row->render((*currentList)[indexPath.row]);
  }
  return cell;
}

std::shared_ptr<UIView> ZUStockDetailBlockStockSortView::viewForHeaderInSection(UITableView& table, long) {
  return tavi::makeUI<SortHead>(CGRectMake(0, 0, table.bounds().size.width, kHeaderHeight));
}

// A row outside the list, a null entry or an entry without a stock posts nothing, so observers
// always receive a stock.
void ZUStockDetailBlockStockSortView::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (!currentList || indexPath.row < 0 || indexPath.row >= static_cast<long>(currentList->size())) return;
  const auto& member = (*currentList)[indexPath.row];
  if (!member || !member->stock) return;
  tavi::NotificationCenter::defaultCenter().post("StockDetail", this, member->stock);
}

// Builds the view under the name that create() loads, so this registration has to come first. The
// width is 0 here because layoutSubviews places the control and the table once the owner sets a
// frame.
void registerZUStockDetailBlockStockSortViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUStockDetailBlockStockSortView", [](const std::shared_ptr<UIResponder>&) {
    auto root = tavi::makeUI<ZUStockDetailBlockStockSortView>(CGRectMake(0, 0, 0, 284));
    auto control = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"涨幅榜", "跌幅榜"});
    control->setSelectedSegmentIndex(0);
    control->addTarget(root, &ZUStockDetailBlockStockSortView::actionSwitch, UIControlEventValueChanged);
    root->addSubview(control);
    auto table = tavi::makeUI<UITableView>(CGRectZero);
    table->setBackgroundColor(UIColor::whiteColor());
    root->addSubview(table);
    // Weak outlets, valid because the root already holds both as subviews.
    root->segmentedControl = control;
    root->tableView = table;
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
