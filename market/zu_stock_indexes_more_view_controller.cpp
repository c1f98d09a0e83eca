/*
 * Shows one group of indexes as a table, with the group chosen by the screen's title. setTitle
 * starts the load: two groups have fixed stocks, while the futures are first found by a ranking
 * and then asked for by code. The answer is stored in realtimeArray_ on the main thread and the
 * table reloads from it; cells and taps read the same array. The cell and the caption row are
 * built in code, registered as nibs, and share their column positions.
 */
#include "market/zu_stock_indexes_more_view_controller.h"

#include "app/uiviewcontroller_navbar.h"
#include "app/uiview_shadow.h"
#include "market/zu_market_common.h"
#include "market/zu_stock_indexes_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/interface_builder.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"
#include "quotekit/views/uilabel_stock_style.h"

namespace {
// The width at which the frames below are worked out; autoresizing and the head's own layout adapt
// them to the real table width.
constexpr CGFloat kWidth = 355;
using Objects = std::vector<std::shared_ptr<tavi::Object>>;
}  // namespace

void registerStockIndexesMoreNibs() {
  // Both nibs are registered in one go, so finding the first means that the second is there too.
  // This makes the function cheap to call from several places.
  if (tavi::InterfaceBuilder::hasNib(ZUStockIndexesMoreCell::kReuseIdentifier)) return;
  tavi::InterfaceBuilder::registerNib(ZUStockIndexesMoreCell::kReuseIdentifier, [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUStockIndexesMoreCell>(UITableViewCellStyle::Default, ZUStockIndexesMoreCell::kReuseIdentifier);
    cell->setFrame(CGRectMake(0, 0, kWidth, 44));
    auto row = market::addQuoteRowLabels(*cell->contentView(), kWidth, 44);
    // Name and code at the left; price, change and change rate in three columns at the right.
    row.name->setFrame(CGRectMake(12, 4, kWidth - 224, 20));
    row.name->setFont(market::regularFont(13));
    row.code->setFrame(CGRectMake(12, 24, kWidth - 224, 16));
    row.name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    row.code->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    row.price->setFrame(CGRectMake(kWidth - 210, 0, 70, 44));
    // At width 355 the columns are price 145 to 215, change 217 to 275 and rate 279 to 347, with
    // the name ending at 143. A wider column must take its space from a neighbour.
    auto change = market::makeLabel(CGRectMake(kWidth - 138, 0, 58, 44), 14, market::rgb(51, 51, 51),
                                    NSTextAlignment::Right);
    // Only the left margin stretches, so the column keeps its distance from the right edge when
    // the cell is wider than 355.
    change->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    row.change->setFrame(CGRectMake(kWidth - 76, 9, 68, 26));
    cell->contentView()->addSubview(change);
    cell->stockNameLabel = row.name;
    cell->stockCodeLabel = row.code;
    cell->lastPriceLabel = row.price;
    cell->changeRateLabel = row.change;
    // The cell holds this label weakly; the content view, to which it was added above, keeps it
    // alive.
    cell->changeLabel = change;
    return Objects{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUStockIndexesMoreHead", [](const std::shared_ptr<UIResponder>&) {
    auto head = tavi::makeUI<ZUStockIndexesMoreHead>(CGRectMake(0, 0, kWidth, 30));
    head->setBackgroundColor(market::rgb(245, 245, 245));
    head->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    const char* captions[] = {"名称", "最新价", "涨跌", "涨跌幅"};
    for (long i = 0; i < 4; ++i) {
      // The frame stays empty here, since layoutSubviews places the captions once the real width
      // is known.
      auto label = market::makeLabel(CGRectZero, 12, market::rgb(135, 135, 135),
                                     i == 0 ? NSTextAlignment::Left : i == 3 ? NSTextAlignment::Center : NSTextAlignment::Right);
      label->setText(captions[i]);
      // Tags start at 1 because 0 is the tag a view has by default, and a search for it would find
      // the head itself.
      label->setTag(i + 1);
      head->addSubview(label);
    }
    return Objects{head};
  });
}

// The captions stand over the rows' columns, which keep to the right edge.
void ZUStockIndexesMoreHead::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat w = bounds().size.width, h = bounds().size.height;
  // The same right-hand offsets and widths as in the cell's nib: 210, 138 and 76 from the edge.
  // Change them in both places, or the captions drift off their columns.
  const CGRect frames[] = {CGRectMake(12, 0, 100, h), CGRectMake(w - 210, 0, 70, h), CGRectMake(w - 138, 0, 58, h),
                           CGRectMake(w - 76, 0, 68, h)};
  for (long i = 0; i < 4; ++i) {
    if (auto label = viewWithTag(i + 1)) label->setFrame(frames[i]);
  }
}

std::shared_ptr<ZUStockIndexesMoreHead> ZUStockIndexesMoreHead::create() {
  // Registering here lets a head be made even before a screen of this kind has loaded.
  registerStockIndexesMoreNibs();
  return tavi::InterfaceBuilder::loadObject<ZUStockIndexesMoreHead>("ZUStockIndexesMoreHead");
}

void ZUStockIndexesMoreCell::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  auto row = market::quoteRowWithNameAndCode(stockNameLabel, stockCodeLabel, lastPriceLabel, changeRateLabel, realtime.get());
  auto change = changeLabel.lock();
  // The label references are weak, so a cell whose labels are gone is left undrawn.
  if (!row || !change) return;
  auto& price = row->price;
  auto& rate = row->change;
  price->setText(tavi::format("%.2f", realtime->newPrice));
  UILabelStockStyle::settingAppearance2WithStockRealtime(*price, realtime.get());
  rate->setText(market::changeRateText(*realtime));
  UILabelStockStyle::settingAppearance2WithStockRealtime(*rate, realtime.get());
  // The change is in points with two decimals, beside the rate in percent; all three figures take
  // their style from the same snapshot.
  change->setText(tavi::format("%.2f", static_cast<double>(realtime->priceChange)));
  UILabelStockStyle::settingAppearance2WithStockRealtime(*change, realtime.get());
}

// ---------------------------------------------------------------------------------------------

void ZUStockIndexesMoreViewController::setTitle(std::string title) {
  // Setting the title is also what loads the data, and it may come before the view is loaded; the
  // answer handler therefore checks for the table. Setting the same title again asks again.
  ZUBaseViewController::setTitle(title);
  UIViewControllerNavBar::setCustomTitle(*this, title);
  requestStockIndexes(title);
}

// Keeps the order and number of the strings, duplicates included. A string without a code type
// still gives a stock, with an empty type.
std::vector<std::shared_ptr<VTStock>> ZUStockIndexesMoreViewController::stockListFromStockStringList(
    const std::vector<std::string>& list) {
  std::vector<std::shared_ptr<VTStock>> out;
  for (const auto& text : list) {
    auto stock = std::make_shared<VTStock>();
    stock->stockCode = NSStringStock::stockCodeFrom(text);
    stock->setCodeType(NSStringStock::stockCodeTypeFrom(text).value_or(""));
    out.push_back(stock);
  }
  return out;
}

// The title is compared as a whole, and one that matches none of the three groups sends no
// request.
void ZUStockIndexesMoreViewController::requestStockIndexes(const std::string& title) {
  if (title == "国内指数") {
    requestRealtimeList(ZUStockIndexesViewController::domesticIndexStocks());
  } else if (title == "其它") {
    requestRealtimeList({ZUStockIndexesViewController::otherIndexStock()});
  } else if (title == "股指期货") {
    // Held weakly so that a slow answer does not keep a closed screen alive.
    std::weak_ptr<ZUStockIndexesMoreViewController> weak = sharedAs<ZUStockIndexesMoreViewController>();
    ZUQ7DataManager::manager().loadRankingStocksData(
        {"CCFX.FF.INDEX"}, 0, kFutureCount, 114, 1, [weak](std::shared_ptr<VTRealtimeList> ranking) {
          // A failed or empty ranking ends here, so the rows already shown stay.
          if (!ranking || ranking->empty()) return;
          // The futures keep their whole code type ("CCFX.FF.INDEX"), which the server knows them by.
          if (auto self = weak.lock()) self->requestRealtimeList(rankedFutureStocks(*ranking));
        });
  }
}

void ZUStockIndexesMoreViewController::requestRealtimeList(const std::vector<std::shared_ptr<VTStock>>& stocks) {
  std::weak_ptr<ZUStockIndexesMoreViewController> weak = sharedAs<ZUStockIndexesMoreViewController>();
  ZUQ7DataManager::manager().loadRealtimeList(stocks, [weak](std::shared_ptr<VTRealtimeList> answer) {
    // The array and the table are touched only on the main thread, and the screen is looked up
    // there, since it may have closed while the answer was on its way.
    tavi::dispatchMain([weak, answer] {
      auto self = weak.lock();
      if (!self) return;
      // A missing answer empties the list, unlike a failed futures ranking, which never gets this
      // far.
      self->realtimeArray_ = answer ? *answer : VTRealtimeList{};
      if (self->tableView_) self->tableView_->reloadData();
    });
  });
}

void ZUStockIndexesMoreViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  registerStockIndexesMoreNibs();
  // tableView_ is made in initViews, so the base viewDidLoad must have run that by now.
  tableView_->registerNib(ZUStockIndexesMoreCell::kReuseIdentifier, ZUStockIndexesMoreCell::kReuseIdentifier);
  UIViewShadow::addDefaultBorderWithCorner(*tableView_);
}

void ZUStockIndexesMoreViewController::initViews() {
  ZUBaseViewController::initViews();
  setAutomaticallyAdjustsScrollViewInsets(false);
  view()->setBackgroundColor(market::rgb(244, 244, 244));
  tableView_ = tavi::makeUI<UITableView>(CGRectMake(10, 10, kWidth, 600), UITableViewStyle::Plain);
  // An empty footer stops a plain table from drawing separator lines for rows that do not exist
  // below the last one.
  tableView_->setTableFooterView(tavi::makeUI<UIView>());
  tableView_->setDataSource(sharedAs<ZUStockIndexesMoreViewController>());
  tableView_->setDelegate(sharedAs<ZUStockIndexesMoreViewController>());
  view()->addSubview(tableView_);
}

void ZUStockIndexesMoreViewController::initLayouts() { market::pinCardUnderNavigationBar(*this, tableView_); }

UITableViewCellPtr ZUStockIndexesMoreViewController::cellForRowAtIndexPath(UITableView& table,
                                                                             const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUStockIndexesMoreCell>(
      table.dequeueReusableCellWithIdentifier(ZUStockIndexesMoreCell::kReuseIdentifier, indexPath));
  // A row past the end of the array gets its cell undrawn instead of reading outside it.
  if (cell && indexPath.row < static_cast<long>(realtimeArray_.size())) cell->renderRealtime(realtimeArray_[indexPath.row]);
  return cell;
}

std::shared_ptr<UIView> ZUStockIndexesMoreViewController::viewForHeaderInSection(UITableView&, long) {
  return ZUStockIndexesMoreHead::create();
}

void ZUStockIndexesMoreViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // Done before the range check, so the highlight goes away even when the row has no snapshot to
  // open.
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(realtimeArray_.size())) return;
  market::pushStockDetail(*this, realtimeArray_[indexPath.row]->stock, false);
}
