#include "stock/zu_stock_detail_block_stock_sort_view.h"

#include "app/uiview_shadow.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/ui/font.h"
#include "platform/ui/interface_builder.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/views/uilabel_stock_style.h"

namespace {

std::shared_ptr<UILabel> label(UIView& parent, CGRect frame, CGFloat size, UIColor colour, NSTextAlignment alignment) {
  auto l = tavi::makeUI<UILabel>(frame);
  l->setFont(UIFont::fontWithName("PingFangSC-Regular", size));
  l->setTextColor(colour);
  l->setTextAlignment(alignment);
  parent.addSubview(l);
  return l;
}

std::shared_ptr<UIView> makeHead(CGFloat width) {
  auto head = tavi::makeUI<UIView>(CGRectMake(0, 0, width, ZUStockDetailBlockStockSortView::kHeaderHeight));
  head->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  const UIColor grey = UIColor::colorWithHex(0x8e8e8e);
  label(*head, CGRectMake(12, 0, 120, 30), 12, grey, NSTextAlignment::Left)->setText("名称代码");
  label(*head, CGRectMake(width - 200, 0, 90, 30), 12, grey, NSTextAlignment::Right)->setText("最新价");
  label(*head, CGRectMake(width - 102, 0, 90, 30), 12, grey, NSTextAlignment::Right)->setText("涨跌幅");
  return head;
}

}  // namespace

void ZUStockDetailBlockStockSortCell::didInit() {
  UITableViewCell::didInit();
  auto content = contentView();
  const CGFloat width = 375;
  stockNameLabel = label(*content, CGRectMake(12, 4, 150, 20), 15, UIColor::colorWithHex(0x494949), NSTextAlignment::Left);
  stockCodeLabel = label(*content, CGRectMake(12, 24, 150, 16), 11, UIColor::colorWithHex(0x8e8e8e), NSTextAlignment::Left);
  lastPxLabel = label(*content, CGRectMake(width - 200, 12, 90, 20), 15, UIColor::colorWithHex(0x494949), NSTextAlignment::Right);
  pxChangeRateLabel = label(*content, CGRectMake(width - 102, 12, 90, 20), 15, UIColor::colorWithHex(0x494949), NSTextAlignment::Right);
}

void ZUStockDetailBlockStockSortCell::render(const std::shared_ptr<VTRealtime>& r) {
  if (!r) return;
  if (auto l = stockNameLabel.lock()) l->setText(r->stock ? r->stock->stockName : std::string());
  if (auto l = stockCodeLabel.lock()) l->setText(r->stock ? r->stock->stockCode : std::string());
  if (auto l = lastPxLabel.lock()) l->setText(tavi::format("%.2f", r->newPrice));
  if (auto l = pxChangeRateLabel.lock()) {
    l->setText(tavi::format("%.2f%%", static_cast<double>(r->priceChangePercent) * 100));
    UILabelStockStyle::settingAppearance2WithStockRealtime(*l, r.get());
  }
}

std::shared_ptr<ZUStockDetailBlockStockSortView> ZUStockDetailBlockStockSortView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailBlockStockSortView>("ZUStockDetailBlockStockSortView");
}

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
  if (auto table = tableView.lock()) table->setFrame(CGRectMake(5, 36, size.width - 10, std::max<CGFloat>(0, size.height - 36)));
}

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
  currentList = control && control->selectedSegmentIndex() != 0 ? dieList : zhangList;
  if (auto table = tableView.lock()) table->reloadData();
}

long ZUStockDetailBlockStockSortView::numberOfRowsInSection(UITableView&, long) {
  return currentList ? static_cast<long>(currentList->size()) : 0;
}

UITableViewCellPtr ZUStockDetailBlockStockSortView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("Cell", indexPath);
  auto row = std::dynamic_pointer_cast<ZUStockDetailBlockStockSortCell>(cell);
  if (row && currentList && indexPath.row < static_cast<long>(currentList->size())) {
    row->render((*currentList)[indexPath.row]);
  }
  return cell;
}

std::shared_ptr<UIView> ZUStockDetailBlockStockSortView::viewForHeaderInSection(UITableView& table, long) {
  return makeHead(table.bounds().size.width);
}

void ZUStockDetailBlockStockSortView::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (!currentList || indexPath.row < 0 || indexPath.row >= static_cast<long>(currentList->size())) return;
  const auto& member = (*currentList)[indexPath.row];
  if (!member || !member->stock) return;
  tavi::NotificationCenter::defaultCenter().post("StockDetail", this, member->stock);
}

void registerZUStockDetailBlockStockSortViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUStockDetailBlockStockSortView", [](const std::shared_ptr<UIResponder>&) {
    auto root = tavi::makeUI<ZUStockDetailBlockStockSortView>(CGRectMake(0, 0, 375, 284));
    auto control = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"涨幅榜", "跌幅榜"});
    control->setSelectedSegmentIndex(0);
    control->addTarget(root, &ZUStockDetailBlockStockSortView::actionSwitch, UIControlEventValueChanged);
    root->addSubview(control);
    auto table = tavi::makeUI<UITableView>(CGRectMake(5, 36, 365, 248));
    table->setBackgroundColor(UIColor::whiteColor());
    root->addSubview(table);
    root->segmentedControl = control;
    root->tableView = table;
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
