/*
 * Shows a ranking that grows page by page. setupTitle stores the query and asks for the first
 * page, and the footer asks for each further one through requestNextPage, which picks the stock or
 * the sector request. Both requests end in pageArrived on the main queue, which moves startPos_
 * on, adds the new rows to datas_ and reloads the table; the table callbacks read datas_ by row
 * index. Data may arrive before the view is loaded, so the table and footer can still be null
 * then. The nibs have to be registered before a cell or head is loaded.
 */
#include "market/zu_stock_sort_list_view_controller.h"

#include <nlohmann/json.hpp>

#include "app/uiviewcontroller_navbar.h"
#include "market/zu_market_common.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/target_action.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"
#include "quotekit/views/uilabel_stock_style.h"

namespace {
namespace zu_stock_sort_list_view_controller {
constexpr CGFloat kWidth = 375;
}  // namespace zu_stock_sort_list_view_controller
// Used for the cell's frame and labels as well as the table's row height, so the two can't drift
// apart.
constexpr CGFloat kRowHeight = 50;
}  // namespace

void registerStockSortListNibs() {
  // Both nibs are registered together, so finding the cell's is enough to know the head's is there
  // too. This lets create() and initViews both call the function freely.
  if (tavi::InterfaceBuilder::hasNib(ZUStockSortListCell::kReuseIdentifier)) return;
  tavi::InterfaceBuilder::registerNib(ZUStockSortListCell::kReuseIdentifier, [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUStockSortListCell>(UITableViewCellStyle::Default, ZUStockSortListCell::kReuseIdentifier);
    cell->setFrame(CGRectMake(0, 0, zu_stock_sort_list_view_controller::kWidth, kRowHeight));
    auto row = market::addQuoteRowLabels(*cell->contentView(), zu_stock_sort_list_view_controller::kWidth, kRowHeight);
    // The cell's label fields are weak; the labels stay alive through the content view they were
    // added to.
    cell->stockNameLabel = row.name;
    cell->stockCodeLabel = row.code;
    cell->lastPxLabel = row.price;
    cell->pxChangeRateLabel = row.change;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  // create() loads the head by this same text, so the two must change together.
  tavi::InterfaceBuilder::registerNib("ZUStockSortListHead", [](const std::shared_ptr<UIResponder>&) {
    return std::vector<std::shared_ptr<tavi::Object>>{
        market::makeQuoteListHead(tavi::makeUI<ZUStockSortListHead>(), zu_stock_sort_list_view_controller::kWidth)};
  });
}

std::shared_ptr<ZUStockSortListHead> ZUStockSortListHead::create() {
  registerStockSortListNibs();
  return tavi::InterfaceBuilder::loadObject<ZUStockSortListHead>("ZUStockSortListHead");
}

void ZUStockSortListCell::render(const std::shared_ptr<VTRealtime>& realtime) {
  // Without a row nothing more is set, and the return comes before realtime is dereferenced below.
  auto row = market::quoteRowWithNameAndCode(stockNameLabel, stockCodeLabel, lastPxLabel, pxChangeRateLabel, realtime.get());
  if (!row) return;
  row->change->setText(market::changeRateText(*realtime));
  UILabelStockStyle::settingAppearance2WithStockRealtime(*row->change, realtime.get());
  row->price->setText(market::priceText(*realtime));
}

// ---------------------------------------------------------------------------------------------

void ZUStockSortListViewController::setupTitle(const std::string& title, const std::string& hqTypeCode,
                                               long fieldCode, long orderType) {
  theTitle_ = title;
  hqTypeCode_ = hqTypeCode;
  fieldCode_ = fieldCode;
  orderType_ = orderType;
  // Before the view is loaded only theTitle_ is kept, and initViews sets it later; so this method
  // may be called before or after the screen is shown.
  if (isViewLoaded()) setTitle(theTitle_);
  requestNextPage();
}

void ZUStockSortListViewController::requestNextPage() {
  if (isBlock_) {
    requestBlockSort();
  } else {
    requestStockSort();
  }
}

void ZUStockSortListViewController::requestStockSort() {
  // A weak pointer, so a pending request doesn't keep a closed screen alive. It is locked only
  // inside the main queue block, so the network thread never holds the screen.
  std::weak_ptr<ZUStockSortListViewController> weak = sharedAs<ZUStockSortListViewController>();
  ZUQ7DataManager::manager().loadRankingStocksData(
      market::splitCodes(hqTypeCode_), startPos_, kPageSize, static_cast<int32_t>(fieldCode_),
      static_cast<int32_t>(orderType_), [weak](std::shared_ptr<VTRealtimeList> list) {
        tavi::dispatchMain([weak, list] {
          if (auto self = weak.lock()) self->pageArrived(list);
        });
      });
}

void ZUStockSortListViewController::requestBlockSort() {
  auto block = std::make_shared<VTBlockItem>();
  // In sector mode hqTypeCode_ is one stock string that carries the sector's code and type, not a
  // list to split. A string without a type gives an empty code type.
  block->stockCode = NSStringStock::stockCodeFrom(hqTypeCode_);
  block->setCodeType(NSStringStock::stockCodeTypeFrom(hqTypeCode_).value_or(""));
  std::weak_ptr<ZUStockSortListViewController> weak = sharedAs<ZUStockSortListViewController>();
  ZUQ7DataManager::manager().loadBlockRankingStocksData(
      block, startPos_, kPageSize, static_cast<int32_t>(fieldCode_), static_cast<int32_t>(orderType_),
      [weak](std::shared_ptr<VTRealtimeList> list) {
        tavi::dispatchMain([weak, list] {
          if (auto self = weak.lock()) self->pageArrived(list);
        });
      });
}

// startPos moves past every row that came, listed before or not, so the next page asks on from
// where this one ended.
void ZUStockSortListViewController::pageArrived(const std::shared_ptr<VTRealtimeList>& page) {
  // Two pages of 20 and 7 rows move it from 0 to 20 to 27. A null page adds 0, so the next pull
  // asks for the same rows again.
  startPos_ += page ? static_cast<int32_t>(page->size()) : 0;
  // Runs for a null page too, or the footer would go on refreshing after a failed request.
  if (footer_) footer_->endRefreshing();
  // A ranking can shift between two requests and bring a stock again. If 2 of 20 rows are already
  // listed, datas_ grows by 18 while startPos_ still moves by 20.
  if (page) market::appendUnlisted(datas_, *page);
  if (tableView_) {
    tableView_->reloadData();
  }
}

void ZUStockSortListViewController::initViews() {
  setAutomaticallyAdjustsScrollViewInsets(false);
  setTitle(theTitle_);
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  // Must come before registerNib below, which refers to the cell's nib by name.
  registerStockSortListNibs();
  view()->setBackgroundColor(market::rgb(244, 244, 244));
  // Only a starting frame; initLayouts pins the table to its place.
  tableView_ = tavi::makeUI<UITableView>(CGRectMake(10, 10, zu_stock_sort_list_view_controller::kWidth - 20, 600),
                                         UITableViewStyle::Plain);
  tableView_->setRowHeight(kRowHeight);
  tableView_->registerNib(ZUStockSortListCell::kReuseIdentifier, ZUStockSortListCell::kReuseIdentifier);
  tableView_->setTableFooterView(tavi::makeUI<UIView>());
  tableView_->setDataSource(sharedAs<ZUStockSortListViewController>());
  tableView_->setDelegate(sharedAs<ZUStockSortListViewController>());
  CALayer& layer = tableView_->layer();
  layer.setCornerRadius(6);
  layer.setShadowColor(UIColor::blackColor());
  layer.setShadowRadius(3);
  layer.setShadowOpacity(0.2f);
  view()->addSubview(tableView_);
  // The screen owns the footer and the footer owns this block, so a strong pointer here would keep
  // both alive for good.
  std::weak_ptr<ZUStockSortListViewController> weak = sharedAs<ZUStockSortListViewController>();
  footer_ = tavi::RefreshComponent::make<ZUCustomPushRefreshFooter>([weak] {
    if (auto self = weak.lock()) self->requestNextPage();
  });
  footer_->setAutomaticallyHidden(true);
  tableView_->addSubview(footer_);
}

void ZUStockSortListViewController::initLayouts() { market::pinCardUnderNavigationBar(*this, tableView_); }

UITableViewCellPtr ZUStockSortListViewController::cellForRowAtIndexPath(UITableView& table,
                                                                         const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUStockSortListCell>(
      table.dequeueReusableCellWithIdentifier(ZUStockSortListCell::kReuseIdentifier, indexPath));
  // A row beyond the data gives a cell that isn't rendered rather than a read past the end of
  // datas_.
  if (cell && indexPath.row < static_cast<long>(datas_.size())) cell->render(datas_[indexPath.row]);
  return cell;
}

std::shared_ptr<UIView> ZUStockSortListViewController::viewForHeaderInSection(UITableView&, long) {
  return ZUStockSortListHead::create();
}

void ZUStockSortListViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // The row was deselected first, so even a tap that opens nothing doesn't leave it highlighted.
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(datas_.size())) return;
  market::pushStockDetail(*this, datas_[indexPath.row]->stock, true);
}

