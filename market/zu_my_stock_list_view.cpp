#include "market/zu_my_stock_list_view.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/zu_https_request_manager.h"
#include "app/nsstring_pingyin.h"
#include "app/uiview_badge.h"
#include "app/zu_core_data_busi_manager.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/interface_builder.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/views/uilabel_stock_style.h"

namespace {

namespace zu_my_stock_list_view {
constexpr CGFloat kWidth = 375;
constexpr CGFloat kRowHeight = 60;
}  // namespace zu_my_stock_list_view
constexpr CGFloat kHeadHeight = 35;
constexpr double kDeleteHUDDelay = 10;

UIColor rgb(double r, double g, double b) { return UIColor(r / 255, g / 255, b / 255, 1); }

std::shared_ptr<UILabel> label(CGRect frame, CGFloat size, UIColor color, NSTextAlignment alignment) {
  auto l = std::make_shared<UILabel>(frame);
  l->setFont(UIFont::fontWithName("PingFangSC-Regular", size));
  l->setTextColor(color);
  l->setTextAlignment(alignment);
  return l;
}

bool sameStock(const VTStock& a, const VTStock& b) {
  return a.stockCode == b.stockCode && a.codeType() == b.codeType();
}

// A missing name sorts lowest; otherwise the upper-cased first pinyin letter as one 8-bit character.
int nameKey(const VTRealtime& realtime) {
  if (!realtime.stock || realtime.stock->stockName.empty()) return -1;
  const auto letter = NSStringPingYin::pinyinFirstLetter(realtime.stock->stockName);
  if (letter.empty()) return -1;
  return std::toupper(static_cast<unsigned char>(letter[0]));
}

// -------------------------------------------------------------------------------------------
// Interface files

std::shared_ptr<UIButton> addButton(const std::string& title, CGRect frame) {
  auto button = std::make_shared<UIButton>(frame);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(rgb(74, 144, 226), UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::fontWithName("PingFangSC-Regular", 15));
  return button;
}

std::vector<std::shared_ptr<tavi::Object>> buildCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUMyStockListCell>(UITableViewCellStyle::Default, ZUMyStockListCell::kReuseIdentifier);
  cell->setFrame(CGRectMake(0, 0, zu_my_stock_list_view::kWidth, zu_my_stock_list_view::kRowHeight));
  auto name = label(CGRectMake(15, 10, 150, 22), 16, rgb(51, 51, 51), NSTextAlignment::Left);
  auto code = label(CGRectMake(15, 32, 150, 18), 12, rgb(153, 153, 153), NSTextAlignment::Left);
  auto price = label(CGRectMake(170, 15, 90, 30), 16, rgb(51, 51, 51), NSTextAlignment::Right);
  auto change = label(CGRectMake(275, 15, 85, 30), 15, UIColor::whiteColor(), NSTextAlignment::Center);
  // The price and change columns keep to the right edge on narrower screens.
  price->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  change->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  for (const auto& l : {name, code, price, change}) cell->contentView()->addSubview(l);
  cell->stockNameLabel = name;
  cell->stockCodeLabel = code;
  cell->lastPxLabel = price;
  cell->pxChangeRateLabel = change;
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildHead(const std::shared_ptr<UIResponder>&) {
  auto head = tavi::makeUI<ZUMyStockListHeadView>(CGRectMake(0, 0, zu_my_stock_list_view::kWidth, kHeadHeight));
  head->setBackgroundColor(rgb(245, 245, 245));
  struct Column {
    const char* title;
    CGRect frame;
    void (ZUMyStockListHeadView::*action)(UIButton*);
    std::weak_ptr<UIImageView> ZUMyStockListHeadView::*arrow;
  };
  const Column columns[] = {
      {"全部", CGRectMake(15, 0, 100, kHeadHeight), &ZUMyStockListHeadView::actionSortAll,
       &ZUMyStockListHeadView::allArrowImageView},
      {"最新价", CGRectMake(170, 0, 90, kHeadHeight), &ZUMyStockListHeadView::actionSortLastPx,
       &ZUMyStockListHeadView::lastPxArrowImageView},
      {"涨跌幅", CGRectMake(275, 0, 85, kHeadHeight), &ZUMyStockListHeadView::actionSortChange,
       &ZUMyStockListHeadView::changeArrowImageView},
  };
  for (const auto& column : columns) {
    auto button = std::make_shared<UIButton>(column.frame);
    button->setTitle(column.title, UIControlStateNormal);
    button->setTitleColor(rgb(102, 102, 102), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
    button->addTarget(head, column.action, UIControlEventTouchUpInside);
    auto arrow = std::make_shared<UIImageView>(
        CGRectMake(column.frame.origin.x + column.frame.size.width - 12, 13.5, 8, 8));
    arrow->setImage(UIImage::imageNamed("icon_sort_down"));
    arrow->setHighlightedImage(UIImage::imageNamed("icon_sort_up"));
    if (column.frame.origin.x > 15) {
      button->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
      arrow->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    }
    head->addSubview(button);
    head->addSubview(arrow);
    (*head).*(column.arrow) = arrow;
  }
  return {head};
}

template <class View>
std::vector<std::shared_ptr<tavi::Object>> buildAddView(CGFloat height, const std::string& title) {
  auto view = tavi::makeUI<View>(CGRectMake(0, 0, zu_my_stock_list_view::kWidth, height));
  view->setBackgroundColor(UIColor::whiteColor());
  auto button = addButton(title, CGRectMake(0, 0, zu_my_stock_list_view::kWidth, 44));
  button->setTag(1);
  button->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  button->addTarget(view, &View::actionAddNewStock, UIControlEventTouchUpInside);
  view->addSubview(button);
  return {view};
}

std::vector<std::shared_ptr<tavi::Object>> buildList(const std::shared_ptr<UIResponder>&) {
  auto list = tavi::makeUI<ZUMyStockListView>(CGRectMake(0, 0, zu_my_stock_list_view::kWidth, 500));
  auto table = tavi::makeUI<UITableView>(CGRectMake(0, kHeadHeight, zu_my_stock_list_view::kWidth, 500 - kHeadHeight),
                                         UITableViewStyle::Grouped);
  table->setRowHeight(zu_my_stock_list_view::kRowHeight);
  table->setBackgroundColor(rgb(245, 245, 245));
  list->addSubview(table);
  list->tableView_ = table;
  table->setDataSource(list);
  table->setDelegate(list);
  tavi::makeConstraints(table, [weak = std::weak_ptr<UIView>(list)](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.left().right().bottom().equalTo(v);
    make.top().equalTo(v).offset(kHeadHeight);
  });
  return {list};
}

template <class T>
std::shared_ptr<T> load(const char* name) {
  registerMyStockListNibs();
  return tavi::InterfaceBuilder::loadObject<T>(name);
}

}  // namespace

void registerMyStockListNibs() {
  if (tavi::InterfaceBuilder::hasNib("ZUMyStockListView")) return;
  tavi::InterfaceBuilder::registerNib("ZUMyStockListView", buildList);
  tavi::InterfaceBuilder::registerNib("ZUMyStockListCell", buildCell);
  tavi::InterfaceBuilder::registerNib("ZUMyStockListHeadView", buildHead);
  tavi::InterfaceBuilder::registerNib("ZUMyStockListFooterView", [](const std::shared_ptr<UIResponder>&) {
    return buildAddView<ZUMyStockListFooterView>(44, "+ 添加自选股");
  });
  tavi::InterfaceBuilder::registerNib("ZUEmptyMyStockView", [](const std::shared_ptr<UIResponder>&) {
    auto objects = buildAddView<ZUEmptyMyStockView>(300, "+ 添加自选股");
    auto view = std::static_pointer_cast<ZUEmptyMyStockView>(objects[0]);
    if (auto button = view->viewWithTag(1)) button->setFrame(CGRectMake(0, 120, zu_my_stock_list_view::kWidth, 44));
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    return objects;
  });
}

// ---------------------------------------------------------------------------------------------
// Cell

void ZUMyStockListCell::render(const std::shared_ptr<VTRealtime>& realtime) {
  if (!realtime) return;
  auto name = stockNameLabel.lock();
  auto code = stockCodeLabel.lock();
  auto price = lastPxLabel.lock();
  auto change = pxChangeRateLabel.lock();
  if (!name || !code || !price || !change) return;
  const auto& stock = realtime->stock;
  name->setText(stock ? stock->stockName : std::string());
  code->setText(stock ? stock->stockCode : std::string());

  const bool twoDecimals =
      stock && VTQuoteUtils::getMarketType(stock->codeType()) == VTMarketType::ShanghaiShenzhen;
  price->setText(tavi::format(twoDecimals ? "%.2f" : "%.3f", realtime->newPrice));
  change->setText(tavi::format("%.2f%%", static_cast<double>(realtime->priceChangePercent) * 100));

  UILabelStockStyle::settingAppearanceWithStockRealtime(*price, realtime.get());
  UILabelStockStyle::settingAppearance2WithStockRealtime(*change, realtime.get());
  if (realtime->tradeStatus == 7 || realtime->tradeStatus == 21) {
    price->setText(std::string("--"));
    price->setTextColor(rgb(206, 206, 206));
    price->setBackgroundColor(UIColor::clearColor());
  }
}

void ZUMyStockListCell::setHighlighted(bool highlighted, bool animated) {
  UITableViewCell::setHighlighted(highlighted, animated);
  if (highlighted) UIViewBlink::showBlink(sharedAs<UIView>(), 2);
}

// ---------------------------------------------------------------------------------------------
// Head, footer, empty view

std::shared_ptr<ZUMyStockListHeadView> ZUMyStockListHeadView::create() {
  return load<ZUMyStockListHeadView>("ZUMyStockListHeadView");
}

void ZUMyStockListHeadView::toggle(const std::weak_ptr<UIImageView>& weakArrow, long index) {
  auto arrow = weakArrow.lock();
  if (!arrow) return;
  arrow->setHighlighted(!arrow->isHighlighted());
  if (auto d = delegate.lock()) d->myStockListHeadDidSortAtIndex(index, arrow->isHighlighted());
}

void ZUMyStockListHeadView::actionSortAll(UIButton*) { toggle(allArrowImageView, 0); }
void ZUMyStockListHeadView::actionSortLastPx(UIButton*) { toggle(lastPxArrowImageView, 1); }
void ZUMyStockListHeadView::actionSortChange(UIButton*) { toggle(changeArrowImageView, 2); }

std::shared_ptr<ZUMyStockListFooterView> ZUMyStockListFooterView::create() {
  return load<ZUMyStockListFooterView>("ZUMyStockListFooterView");
}
void ZUMyStockListFooterView::actionAddNewStock(UIButton*) {
  if (addNewStockBlock) addNewStockBlock();
}

std::shared_ptr<ZUEmptyMyStockView> ZUEmptyMyStockView::create() {
  return load<ZUEmptyMyStockView>("ZUEmptyMyStockView");
}
void ZUEmptyMyStockView::actionAddNewStock(UIButton*) {
  if (addNewStockBlock) addNewStockBlock();
}

// ---------------------------------------------------------------------------------------------
// List view: loading

std::shared_ptr<VTStock> ZUMyStockListView::stockFromFavourite(const nlohmann::ordered_json& favourite) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!favourite.is_object()) return std::nullopt;
    auto it = favourite.find(key);
    if (it == favourite.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto code = text("stock_code");
  const auto market = text("stock_market");
  if (!code || !market) {
    TAVI_LOG(Warning, "market", "favourite without stock_code or stock_market skipped: " + favourite.dump());
    return nullptr;
  }
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = *code;
  stock->stockName = text("stock_name").value_or("");
  stock->setCodeType(*market);
  return stock;
}

std::shared_ptr<ZUMyStockListView> ZUMyStockListView::create() { return load<ZUMyStockListView>("ZUMyStockListView"); }

void ZUMyStockListView::awakeFromNib() {
  UIView::awakeFromNib();
  initDatas();
  initViews();
  initLayous();
}

void ZUMyStockListView::initDatas() { loadAllFavStocksLocal(); }

void ZUMyStockListView::initViews() {
  addSubview(stockListHeadView());
  addSubview(emptyView());
  if (auto table = tableView()) {
    table->registerNib("ZUMyStockListCell", ZUMyStockListCell::kReuseIdentifier);
  }
  std::weak_ptr<ZUMyStockListView> weak = sharedAs<ZUMyStockListView>();
  emptyView()->addNewStockBlock = [weak] {
    if (auto self = weak.lock()) self->askToAddNewStock();
  };
}

void ZUMyStockListView::initLayous() {
  std::weak_ptr<UIView> weak = sharedAs<UIView>();
  tavi::makeConstraints(stockListHeadView(), [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.left().right().top().equalTo(v);
    make.height().equalTo(kHeadHeight);
  });
  tavi::makeConstraints(emptyView(), [weak](tavi::ConstraintMaker& make) {
    if (auto v = weak.lock()) make.edges().equalTo(v);
  });
}

std::shared_ptr<ZUMyStockListHeadView> ZUMyStockListView::stockListHeadView() {
  if (!stockListHeadView_) {
    stockListHeadView_ = ZUMyStockListHeadView::create();
    stockListHeadView_->delegate = sharedAs<ZUMyStockListView>();
  }
  return stockListHeadView_;
}

std::shared_ptr<ZUEmptyMyStockView> ZUMyStockListView::emptyView() {
  if (!emptyView_) emptyView_ = ZUEmptyMyStockView::create();
  return emptyView_;
}

// The quote refresh runs while the view is in a window, whatever page of the tab shows.
void ZUMyStockListView::willMoveToWindow(const std::shared_ptr<UIWindow>& newWindow) {
  UIView::willMoveToWindow(newWindow);
  if (newWindow) {
    startTimer();
  } else {
    stopTimer();
  }
}

void ZUMyStockListView::startTimer() {
  refresh_.start(sharedAs<ZUMyStockListView>(), kRefreshInterval, &ZUMyStockListView::timerRefreshStockRealtime);
}

void ZUMyStockListView::stopTimer() { refresh_.stop(); }

// ---------------------------------------------------------------------------------------------
// Data

void ZUMyStockListView::loadAllFavStocksLocal() { showFavStocks(ZUCoreDataBusiManager::manager().findAllFavStocks()); }

// The code alone: the few stocks that share one (an index and a share) differ by their code type,
// which the comparison reads. FNV-1a over a code's few bytes, inline: the library's string hash, a
// call per row of every answer, was a measurable part of the lookup.
size_t ZUMyStockListView::StockKeyHash::operator()(StockKeyView key) const noexcept {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : key.first) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return static_cast<size_t>(hash);
}

void ZUMyStockListView::setFavourites(std::vector<std::shared_ptr<VTStock>> stocks) {
  // The page hands the server's list in at each of its refreshes: as it was, every place holds; in
  // another order (a sorted list's favourites follow its rows), the same stocks are placed again.
  const bool sameOrder = std::equal(stocks.begin(), stocks.end(), favStockArray_.begin(), favStockArray_.end(),
                                    [](const auto& a, const auto& b) { return a && b && sameStock(*a, *b); });
  favStockArray_ = std::move(stocks);
  if (!sameOrder && !placeFavourites()) indexFavourites();
}

void ZUMyStockListView::indexFavourites() {
  favouriteIndex_.clear();
  favouriteIndex_.reserve(favStockArray_.size());
  for (size_t i = 0; i < favStockArray_.size(); ++i) {
    const auto& stock = favStockArray_[i];
    // emplace keeps the first of two entries of one stock
    if (stock) favouriteIndex_.emplace(StockKey(stock->stockCode, stock->codeType()), Favourite{i});
  }
}

bool ZUMyStockListView::placeFavourites() {
  const uint64_t placing = ++placings_;
  size_t found = 0;
  for (size_t i = 0; i < favStockArray_.size(); ++i) {
    const auto& stock = favStockArray_[i];
    if (!stock) continue;
    auto it = favouriteIndex_.find(StockKeyView(stock->stockCode, stock->codeType()));
    if (it == favouriteIndex_.end()) return false;
    if (it->second.placed == placing) continue;  // a later entry of a stock placed already
    it->second = Favourite{i, placing};
    ++found;
  }
  return found == favouriteIndex_.size();
}

void ZUMyStockListView::showFavStocks(std::vector<std::shared_ptr<VTStock>> stocks) {
  setFavourites(std::move(stocks));
  // A stock taken off leaves its row at once; one added comes with its quote. An open row keeps the
  // rows as they are until it closes.
  if (!rowOpen_ && dropRowsOfOthers()) {
    if (auto table = tableView()) table->reloadData();
  }
  if (!checkFavStockEmpty()) timerRefreshStockRealtime();
}

bool ZUMyStockListView::dropRowsOfOthers() {
  return std::erase_if(stockRealtimeArray_, [&](const std::shared_ptr<VTRealtime>& realtime) {
           return !realtime || !realtime->stock ||
                  !favouriteIndex_.contains(StockKeyView(realtime->stock->stockCode, realtime->stock->codeType()));
         }) > 0;
}

void ZUMyStockListView::renderFavStockArray(const nlohmann::ordered_json& favStocks) {
  std::vector<std::shared_ptr<VTStock>> stocks;
  if (favStocks.is_array()) {
    for (const auto& favourite : favStocks) {
      if (auto stock = stockFromFavourite(favourite)) stocks.push_back(std::move(stock));
    }
  }
  showFavStocks(std::move(stocks));
}

void ZUMyStockListView::timerRefreshStockRealtime() {
  if (favStockArray_.empty()) return;
  std::weak_ptr<ZUMyStockListView> weak = sharedAs<ZUMyStockListView>();
  ZUQ7DataManager::manager().loadRealtimeList(favStockArray_, [weak](std::shared_ptr<VTRealtimeList> list) {
    if (!list) return;
    tavi::dispatchMain([weak, list] {
      if (auto self = weak.lock()) self->renderStockRealtimes(*list);
    });
  });
}

void ZUMyStockListView::renderStockRealtimes(const std::vector<std::shared_ptr<VTRealtime>>& list) {
  if (rowOpen_) {
    heldRealtimes_ = list;
    return;
  }
  // An answer asked for the favourites as they were before a stock was taken off has no row for it.
  stockRealtimeArray_ = list;
  (void)dropRowsOfOthers();  // the table is reloaded below in any case
  // Every refresh asks in the server's order (the page hands its list in again every 5 s): the
  // column the user sorted by is applied to each answer, so the rows keep the order the head's
  // arrow shows, by the new prices.
  if (sort_) sortRows(*sort_);
  if (auto table = tableView()) table->reloadData();
}

bool ZUMyStockListView::checkFavStockEmpty() {
  const bool empty = favStockArray_.empty();
  emptyView()->setHidden(!empty);
  return empty;
}

void ZUMyStockListView::askToAddNewStock() {
  if (auto d = delegate()) d->myStockListViewShouldAddNewStock();
}

// ---------------------------------------------------------------------------------------------
// Table

long ZUMyStockListView::numberOfRowsInSection(UITableView&, long) {
  return static_cast<long>(stockRealtimeArray_.size());
}

UITableViewCellPtr ZUMyStockListView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUMyStockListCell>(
      table.dequeueReusableCellWithIdentifier(ZUMyStockListCell::kReuseIdentifier, indexPath));
  if (!cell) return std::make_shared<UITableViewCell>();
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  if (indexPath.row >= 0 && indexPath.row < static_cast<long>(stockRealtimeArray_.size())) {
    cell->render(stockRealtimeArray_[indexPath.row]);
  }
  return cell;
}

std::shared_ptr<UIView> ZUMyStockListView::viewForHeaderInSection(UITableView&, long) {
  return std::make_shared<UIView>();
}

std::shared_ptr<UIView> ZUMyStockListView::viewForFooterInSection(UITableView&, long) {
  auto footer = ZUMyStockListFooterView::create();
  std::weak_ptr<ZUMyStockListView> weak = sharedAs<ZUMyStockListView>();
  footer->addNewStockBlock = [weak] {
    if (auto self = weak.lock()) self->askToAddNewStock();
  };
  return footer;
}

void ZUMyStockListView::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(stockRealtimeArray_.size())) return;
  if (auto d = delegate()) d->myStockListViewDidSelectStock(stockRealtimeArray_[indexPath.row]->stock);
}

// The refresh every 5 s reloads the table, which closes a swiped row: a person's 删除 would go back
// in before the finger reached it, or the row under the finger would stop following it. The rows
// stay as shown until the row closes, so 删除 takes off the stock the person swiped.
void ZUMyStockListView::willBeginEditingRowAtIndexPath(UITableView&, const NSIndexPath&) { rowOpen_ = true; }

void ZUMyStockListView::didEndEditingRowAtIndexPath(UITableView&, const NSIndexPath&) {
  rowOpen_ = false;
  if (!heldRealtimes_) return;
  // After the button's choice, which reads the rows as they were shown.
  std::weak_ptr<ZUMyStockListView> weak = sharedAs<ZUMyStockListView>();
  tavi::dispatchMain([weak] {
    auto self = weak.lock();
    if (!self || self->rowOpen_ || !self->heldRealtimes_) return;
    auto held = std::move(*self->heldRealtimes_);
    self->heldRealtimes_.reset();
    self->renderStockRealtimes(held);
  });
}

// ---------------------------------------------------------------------------------------------
// Sorting

void ZUMyStockListView::myStockListHeadDidSortAtIndex(long index, bool ascending) {
  if (index < 0 || index > 2) return;
  sort_ = RowSort{index, ascending};
  sortRows(*sort_);
  if (auto table = tableView()) table->reloadData();
}

void ZUMyStockListView::sortRows(RowSort sort) {
  // Each row's key is made once, not at every comparison: a name's key converts the whole name.
  auto sortBy = [&](auto key) {
    using Key = decltype(key(std::declval<const VTRealtime&>()));
    std::vector<std::pair<Key, size_t>> keyed;
    keyed.reserve(stockRealtimeArray_.size());
    for (size_t i = 0; i < stockRealtimeArray_.size(); ++i) keyed.emplace_back(key(*stockRealtimeArray_[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      return sort.ascending ? a.first < b.first : b.first < a.first;
    });
    std::vector<std::shared_ptr<VTRealtime>> sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : keyed) sorted.push_back(std::move(stockRealtimeArray_[entry.second]));
    stockRealtimeArray_ = std::move(sorted);
  };
  switch (sort.column) {
    case 0:
      sortBy(nameKey);
      break;
    case 1:
      sortBy([](const VTRealtime& r) { return r.newPrice; });
      break;
    default:
      sortBy([](const VTRealtime& r) { return r.priceChangePercent; });
      break;
  }
  sortStockByRealtime();
}

// Each row's favourite is looked up by code and code type (a Shanghai index and a Shenzhen share may
// share a code); the first entry of a stock answers for it, as a search from the front would. The
// favourites are placed as they are found, so that the index needs making again only when one has no
// row and leaves the list.
void ZUMyStockListView::sortStockByRealtime() {
  const uint64_t placing = ++placings_;
  size_t found = 0;
  std::vector<std::shared_ptr<VTStock>> sorted;
  sorted.reserve(stockRealtimeArray_.size());
  for (const auto& realtime : stockRealtimeArray_) {
    if (!realtime || !realtime->stock) continue;
    auto it = favouriteIndex_.find(StockKeyView(realtime->stock->stockCode, realtime->stock->codeType()));
    if (it == favouriteIndex_.end()) continue;
    Favourite& favourite = it->second;
    if (favourite.placed == placing) {  // a second row of it: its favourite has its new place already
      auto again = sorted[favourite.position];
      sorted.push_back(std::move(again));
      continue;
    }
    sorted.push_back(favStockArray_[favourite.position]);
    favourite = Favourite{sorted.size() - 1, placing};
    ++found;
  }
  favStockArray_ = std::move(sorted);
  if (found != favouriteIndex_.size()) indexFavourites();
}

// ---------------------------------------------------------------------------------------------
// Swipe to delete: the server first. The row is looked up again by code and code type when the
// answer comes, because a refresh in between may have moved or dropped it, and the two lists need
// not have the same length.

void ZUMyStockListView::commitEditingStyle(UITableView&, UITableViewCellEditingStyle style,
                                           const NSIndexPath& indexPath) {
  if (style != UITableViewCellEditingStyle::Delete) return;
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(stockRealtimeArray_.size())) return;
  auto stock = stockRealtimeArray_[indexPath.row]->stock;
  if (!stock) return;
  auto self = sharedAs<ZUMyStockListView>();
  ZUHintTool::tool().showHUD("", static_cast<float>(kDeleteHUDDelay), self);
  std::weak_ptr<ZUMyStockListView> weak = self;
  ZUHttpsRequestManager::manager().requestDeleteFavStockWithStockCode(
      stock->stockCode, stock->codeType(), [weak, stock](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        ZUHintTool::tool().hideHUDInView(self);
        if (error) return;
        // The store matches code types exactly; a row stored under another one stays until the next full list.
        if (!ZUCoreDataBusiManager::manager().deleteStock(*stock)) {
          TAVI_LOG(Warning, "market", "removed favourite not found in the local store: " + stock->stockCode);
        }
        self->deleteRowOfStock(stock);
      });
}

void ZUMyStockListView::deleteRowOfStock(const std::shared_ptr<VTStock>& stock) {
  auto left = favStockArray_;
  std::erase_if(left, [&](const std::shared_ptr<VTStock>& s) { return sameStock(*s, *stock); });
  setFavourites(std::move(left));
  auto row = std::find_if(stockRealtimeArray_.begin(), stockRealtimeArray_.end(),
                          [&](const std::shared_ptr<VTRealtime>& r) { return r->stock && sameStock(*r->stock, *stock); });
  if (row != stockRealtimeArray_.end()) {
    const long index = row - stockRealtimeArray_.begin();
    stockRealtimeArray_.erase(row);
    if (auto table = tableView()) {
      table->beginUpdates();
      table->deleteRowsAtIndexPaths({NSIndexPath::indexPathForRow(index, 0)}, UITableViewRowAnimation::Fade);
      table->endUpdates();
    }
  }
  checkFavStockEmpty();
}
