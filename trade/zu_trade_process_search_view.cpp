/*
 * Builds the search result list and its cells in code and serves the table from one vector of
 * stocks. registerTradeProcessSearchViewNibs ties the builders to the names that create() and the
 * table load by, so it has to run before either. awakeFromNib then makes the view its own table's
 * data source and delegate. From there renderSearchStockList replaces the vector and reloads, the
 * table asks back for its rows, and a tap passes the stock at that row to the delegate.
 */
#include "trade/zu_trade_process_search_view.h"

#include "app/nsstring_pingyin.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/view_model.h"
#include "trade/zu_trade_common.h"

namespace {

using trade::rgb;

std::vector<std::shared_ptr<tavi::Object>> buildList(const std::shared_ptr<UIResponder>&) {
  auto list = tavi::makeUI<ZUTradeProcessSearchView>(CGRectMake(0, 0, 375, 300));
  list->setBackgroundColor(UIColor::whiteColor());
  auto table = tavi::makeUI<UITableView>(list->bounds(), UITableViewStyle::Plain);
  table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  list->addSubview(table);
  // The view's member is a weak_ptr, so the table lives on through its superview. It has to be
  // added as a subview before the local pointer goes.
  list->tableView = table;
  auto none = trade::makeLabel(CGRectZero, 14, rgb(155, 155, 155), NSTextAlignment::Center);
  none->setText(ZUTradeProcessSearchView::kNoMatch);
  none->setHidden(true);
  // Added after the table so that it lies above the table's rows area. Its frame stays zero until
  // layoutSubviews sets it.
  list->addSubview(none);
  list->noMatchLabel = none;
  return {list};
}

namespace zu_trade_process_search_view {
std::vector<std::shared_ptr<tavi::Object>> buildCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUTradeProcessSearchCell>(UITableViewCellStyle::Default, ZUTradeProcessSearchCell::kClassName);
  cell->setFrame(CGRectMake(0, 0, 375, ZUTradeProcessSearchView::kRowHeight));
  auto code = trade::makeLabel(CGRectZero, 14, rgb(51, 51, 51), NSTextAlignment::Left);
  auto name = trade::makeLabel(CGRectZero, 14, rgb(51, 51, 51), NSTextAlignment::Left);
  auto pinyin = trade::makeLabel(CGRectZero, 12, rgb(155, 155, 155), NSTextAlignment::Right);
  for (const auto& label : {code, name, pinyin}) cell->contentView()->addSubview(label);
  cell->stockCodeLabel = code;
  cell->stockNameLabel = name;
  cell->pinyinLabel = pinyin;
  return {cell};
}
}  // namespace zu_trade_process_search_view

}  // namespace

void registerTradeProcessSearchViewNibs() {
  tavi::InterfaceBuilder::registerNib("ZUTradeProcessSearchView", buildList);
  tavi::InterfaceBuilder::registerNib(ZUTradeProcessSearchCell::kClassName, zu_trade_process_search_view::buildCell);
}

// Writes all three labels on each call, so a reused cell keeps no text of the stock it showed
// before.
void ZUTradeProcessSearchCell::render(const VTStock& stock) {
  if (auto l = stockCodeLabel.lock()) l->setText(stock.stockCode);
  if (auto l = stockNameLabel.lock()) l->setText(stock.stockName);
  if (auto l = pinyinLabel.lock()) l->setText(NSStringPingYin::firstLettersOfString(stock.stockName));
}

void ZUTradeProcessSearchCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  if (auto l = stockCodeLabel.lock()) l->setFrame(CGRectMake(15, 0, 80, size.height));
  // At a width of 375 the name runs from 100 to 275 and the pinyin from 280 to 360, which leaves
  // the 15 points at the right that the code has at the left. Only the name grows with the width.
  if (auto l = stockNameLabel.lock()) l->setFrame(CGRectMake(100, 0, size.width - 200, size.height));
  if (auto l = pinyinLabel.lock()) l->setFrame(CGRectMake(size.width - 95, 0, 80, size.height));
}

std::shared_ptr<ZUTradeProcessSearchView> ZUTradeProcessSearchView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUTradeProcessSearchView>("ZUTradeProcessSearchView");
}

void ZUTradeProcessSearchView::awakeFromNib() {
  UIView::awakeFromNib();
  if (auto table = tableView.lock()) {
    // The first name is the registered builder, the second the reuse identifier that
    // cellForRowAtIndexPath dequeues with; both are the same string.
    table->registerNib(ZUTradeProcessSearchCell::kClassName, ZUTradeProcessSearchCell::kClassName);
    table->layer().setBorderColor(rgb(229, 229, 229));
    table->layer().setBorderWidth(1);
    table->setDataSource(sharedAs<ZUTradeProcessSearchView>());
    table->setDelegate(sharedAs<ZUTradeProcessSearchView>());
    // A footer of no size keeps a plain table from drawing separator lines for empty rows below
    // the last stock.
    table->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  }
  layer().setShadowColor(UIColor::blackColor());
  layer().setShadowOffset(CGSizeMake(0, 0));
  layer().setShadowRadius(3);
  layer().setShadowOpacity(0.1f);
  // The shadow falls outside the bounds, so clipping would cut it off.
  setClipsToBounds(false);
}

void ZUTradeProcessSearchView::layoutSubviews() {
  UIView::layoutSubviews();
  if (auto table = tableView.lock()) table->setFrame(bounds());
  // Takes the place and height of the first row.
  if (auto none = noMatchLabel.lock()) none->setFrame(CGRectMake(0, 0, bounds().size.width, kRowHeight));
}

void ZUTradeProcessSearchView::renderSearchStockList(std::vector<std::shared_ptr<VTStock>> stocks) {
  // Stored before the reload, because the table reads its row count and stocks from this vector.
  searchStockList_ = std::move(stocks);
  if (auto table = tableView.lock()) table->reloadData();
  // An empty white panel over the form would look like a list still coming.
  if (auto none = noMatchLabel.lock()) none->setHidden(!searchStockList_.empty());
}

UITableViewCellPtr ZUTradeProcessSearchView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUTradeProcessSearchCell>(
      table.dequeueReusableCellWithIdentifier(ZUTradeProcessSearchCell::kClassName, indexPath));
  // A null entry still counts in numberOfRowsInSection, so the pointer is checked as well as the
  // row before it is dereferenced.
  if (indexPath.row < static_cast<long>(searchStockList_.size()) && searchStockList_[static_cast<size_t>(indexPath.row)]) {
    cell->render(*searchStockList_[static_cast<size_t>(indexPath.row)]);
  }
  return cell;
}

void ZUTradeProcessSearchView::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.row >= static_cast<long>(searchStockList_.size())) return;
  // A copy of the pointer, so the stock stays alive even if the delegate renders another list
  // while it handles the choice.
  auto stock = searchStockList_[static_cast<size_t>(indexPath.row)];
  if (auto d = delegate.lock()) d->tradeProcessSearchViewDidChoseStock(stock);
}

void ZUTradeProcessSearchView::scrollViewDidScroll(UIScrollView&) {
  // The field being edited is not inside this list, so the parent is asked: endEditing reaches the
  // whole tree under the view it is called on.
  if (auto parent = superview()) parent->endEditing(true);
}

void ZUTradeProcessStockTrendView::render(const std::shared_ptr<VTTrendViewModel>& model) { setTrendDataPack(model); }
