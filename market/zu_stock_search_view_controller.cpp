/*
 * Runs a stock search screen around one list of rows, stockList_, filled either from a search
 * answer or from the history. A text change goes through textDidChange to searchWithKey, and the
 * answer hops to the main queue and into searchAnswered; both put their rows in place with
 * showList. The history is read when the view loads, grows in memory as stocks are opened and is
 * written back when the screen disappears. A favourite tap goes from the cell's block to a request
 * marked in favouriteRequests_, then to the local store, and favouriteAnswered takes the mark off.
 * The nibs have to be registered before a cell or footer is loaded, which initViews and the
 * footer's create both see to.
 */
#include "market/zu_stock_search_view_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/zu_https_request_manager.h"
#include "app/uiimage_create.h"
#include "app/zu_core_data_busi_manager.h"
#include "app/zu_hint_tool.h"
#include "market/zu_market_common.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/stock.h"

namespace {

namespace zu_stock_search_view_controller {
// The width the views are first built at; constraints and autoresizing masks then fit them to the
// real one.
constexpr CGFloat kWidth = 375;
}  // namespace zu_stock_search_view_controller
constexpr CGFloat kBarHeight = 44;
constexpr CGFloat kTopInset = 20;

using Objects = std::vector<std::shared_ptr<tavi::Object>>;

}  // namespace

// The cell's nib stands for both: once it is registered, a further call returns at once, so the
// function may be called from wherever a nib is needed.
void registerStockSearchNibs() {
  if (tavi::InterfaceBuilder::hasNib(ZUStockSearchCell::kReuseIdentifier)) return;
  tavi::InterfaceBuilder::registerNib(ZUStockSearchCell::kReuseIdentifier, [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUStockSearchCell>(UITableViewCellStyle::Default, ZUStockSearchCell::kReuseIdentifier);
    cell->setFrame(CGRectMake(0, 0, zu_stock_search_view_controller::kWidth, 44));
    auto name = market::makeLabel(CGRectMake(15, 0, 150, 44), 15, market::rgb(51, 51, 51), NSTextAlignment::Left);
    auto code = market::makeLabel(CGRectMake(170, 0, 120, 44), 15, market::rgb(102, 102, 102), NSTextAlignment::Left);
    // Starts at 375 - 59 = 316 and ends at 360, which leaves the 15 points on the right that the
    // name has on the left. The flexible left margin keeps that gap on wider rows.
    auto button = std::make_shared<UIButton>(CGRectMake(zu_stock_search_view_controller::kWidth - 59, 0, 44, 44));
    button->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    button->addTarget(cell, &ZUStockSearchCell::actionFavorite, UIControlEventTouchUpInside);
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{name, code, button}) cell->contentView()->addSubview(v);
    // The cell holds these three weakly and the content view owns them. One left out of the loop
    // above would be gone when this builder returns, and render would then draw nothing.
    cell->stockNameLabel = name;
    cell->stockCodeLabel = code;
    cell->addFavButton = button;
    return Objects{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUStockSearchFooterView", [](const std::shared_ptr<UIResponder>&) {
    auto footer = tavi::makeUI<ZUStockSearchFooterView>(CGRectMake(0, 0, zu_stock_search_view_controller::kWidth, 44));
    footer->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, zu_stock_search_view_controller::kWidth, 44));
    button->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    button->setTitle("清除搜索历史", UIControlStateNormal);
    button->setTitleColor(market::rgb(135, 135, 135), UIControlStateNormal);
    button->titleLabel()->setFont(market::regularFont(14));
    button->addTarget(footer, &ZUStockSearchFooterView::actionClearHistory, UIControlEventTouchUpInside);
    footer->addSubview(button);
    return Objects{footer};
  });
}

// ---------------------------------------------------------------------------------------------
// Cell and footer

void ZUStockSearchCell::render(const std::shared_ptr<VTStock>& value, bool stored, const std::string& searchKey) {
  // Kept before the check below because actionFavorite works from these two fields, not from what
  // is drawn.
  stock = value;
  isStored = stored;
  auto name = stockNameLabel.lock();
  auto code = stockCodeLabel.lock();
  auto button = addFavButton.lock();
  if (!stock || !name || !code || !button) return;
  name->setText(stock->stockName);
  // The plain code goes in first, so a reused row loses the highlight of an earlier key when the
  // new one has no match.
  code->setText(stock->stockCode);
  // An empty key is ruled out by hand, since find would report it at position 0. Only the code is
  // searched: a stock found by its name or short spelling shows its code without a highlight.
  const size_t at = searchKey.empty() ? std::string::npos : stock->stockCode.find(searchKey);
  if (at != std::string::npos) {
    NSAttributedString text(stock->stockCode);
    TextAttributes key;
    key.foregroundColor = market::rgb(255, 77, 85);
    // find counts bytes while attributed ranges count UTF-16 units, so the text before the match
    // and the key are both measured again. For code 600519 and key 05 the match is at 2 and the
    // range is 2 long.
    const auto start = tavi::utf16Length(std::string_view(stock->stockCode).substr(0, at));
    text.addAttributes(key, tavi::Utf16Range{start, tavi::utf16Length(searchKey)});
    code->setAttributedText(text);
  }
  button->setImage(UIImage::imageNamed(isStored ? "icon_stock_search_del" : "icon_stock_search_add"),
                   UIControlStateNormal);
}

// The flag dates from the last render, so the button changes its action only when the row is drawn
// again after the store has changed. An unset block makes the tap do nothing.
void ZUStockSearchCell::actionFavorite(UIButton*) {
  if (isStored) {
    if (delFavoriteBlock) delFavoriteBlock(stock);
  } else if (addFavoriteBlock) {
    addFavoriteBlock(stock);
  }
}

std::shared_ptr<ZUStockSearchFooterView> ZUStockSearchFooterView::create() {
  // Makes create work on its own, whether or not a search screen has registered the nibs yet.
  registerStockSearchNibs();
  return tavi::InterfaceBuilder::loadObject<ZUStockSearchFooterView>("ZUStockSearchFooterView");
}

void ZUStockSearchFooterView::actionClearHistory(UIButton*) {
  if (clearHistoryBlock) clearHistoryBlock();
}

// ---------------------------------------------------------------------------------------------
// Stored form

std::vector<std::shared_ptr<VTStock>> ZUStockSearchViewController::objectStockListFromDictionaryStockList(
    const nlohmann::ordered_json& list) {
  // Keeps the order of the list but drops entries that give no stock, so the result can be
  // shorter. Anything other than an array gives an empty result.
  std::vector<std::shared_ptr<VTStock>> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list) {
    auto stock = VTStock::stockFromJson(entry);
    if (!stock) continue;
    // A name in the entry replaces whatever stockFromJson set; a missing one, or one that is not a
    // string, leaves it alone.
    auto name = entry.find("stockName");
    if (name != entry.end() && name->is_string()) stock->stockName = name->get<std::string>();
    out.push_back(stock);
  }
  return out;
}

nlohmann::ordered_json ZUStockSearchViewController::dictionaryStockListFromObjectStockList(
    const std::vector<std::shared_ptr<VTStock>>& list) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& stock : list) {
    // Null entries are left out, so each element written describes a stock.
    if (stock) out.push_back(stock->jsonObject());
  }
  return out;
}

namespace {
// A missing value and one that cannot be turned into JSON both come back as an empty array. A
// caller that has to tell a missing key from an empty list must ask the defaults itself, as
// viewDidDisappear does.
nlohmann::ordered_json storedHistory() {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  auto value = tavi::UserDefaults::standard().objectForKey(ZUStockSearchViewController::kHistoryKey);
  if (value && !value->toJson(&json)) json = nlohmann::ordered_json::array();
  return json;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Screen

std::shared_ptr<UIImageView> ZUStockSearchViewController::emptyListImageView() {
  // Made on first use, so setup, layout and the search methods share one image view whichever of
  // them runs first.
  if (!emptyListImageView_) {
    emptyListImageView_ = tavi::makeUI<UIImageView>(UIImage::imageNamed("icon_stock_search_empty"));
    // Draws the icon at its own size in the middle, although the constraints pin the view to the
    // table's edges.
    emptyListImageView_->setContentMode(UIViewContentMode::Center);
  }
  return emptyListImageView_;
}

void ZUStockSearchViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  // The defaults are read into the history once per screen; from here on the copy in memory leads,
  // and openStock and clearHistory change it.
  historySearchList_ = objectStockListFromDictionaryStockList(storedHistory());
  showList(historySearchList_);
}

void ZUStockSearchViewController::initViews() {
  ZUBaseViewController::initViews();
  // Comes before the table is given the cell's nib name further down.
  registerStockSearchNibs();
  view()->setBackgroundColor(UIColor::whiteColor());
  searchBar_ =
      tavi::makeUI<UISearchBar>(CGRectMake(0, kTopInset, zu_stock_search_view_controller::kWidth - 60, kBarHeight));
  searchBar_->setPlaceholder("请输入股票代码/简拼");
  // A clear image replaces the bar's own background and lets the white of the view show through.
  searchBar_->setBackgroundImage(UIImageCreate::imageFromColor(UIColor::clearColor(), CGSizeMake(3, 3), 0));
  searchBar_->setDelegate(sharedAs<ZUStockSearchViewController>());
  // The navigation bar is hidden while the search shows: this button leads back.
  cancelButton_ =
      std::make_shared<UIButton>(CGRectMake(zu_stock_search_view_controller::kWidth - 60, kTopInset, 60, kBarHeight));
  cancelButton_->setTitle("取消", UIControlStateNormal);
  cancelButton_->setTitleColor(market::rgb(74, 74, 74), UIControlStateNormal);
  cancelButton_->titleLabel()->setFont(market::regularFont(15));
  cancelButton_->addTarget(sharedAs<ZUStockSearchViewController>(), &ZUStockSearchViewController::actionCancel,
                           UIControlEventTouchUpInside);
  tableView_ = tavi::makeUI<UITableView>(
      CGRectMake(0, kTopInset + kBarHeight, zu_stock_search_view_controller::kWidth, 500), UITableViewStyle::Plain);
  tableView_->registerNib(ZUStockSearchCell::kReuseIdentifier, ZUStockSearchCell::kReuseIdentifier);
  // An empty footer view stops a plain table from drawing separator lines below its last row.
  tableView_->setTableFooterView(tavi::makeUI<UIView>());
  tableView_->setDataSource(sharedAs<ZUStockSearchViewController>());
  tableView_->setDelegate(sharedAs<ZUStockSearchViewController>());
  view()->addSubview(searchBar_);
  view()->addSubview(cancelButton_);
  view()->addSubview(tableView_);
  // Stays hidden until a search is answered with no matches; it lies inside the table and covers
  // its area.
  emptyListImageView()->setHidden(true);
  tableView_->addSubview(emptyListImageView());
}

void ZUStockSearchViewController::initLayouts() {
  // The closures take the view weakly, so one that is kept along with the constraints cannot hold
  // the view alive.
  std::weak_ptr<UIView> weak = view();
  tavi::makeConstraints(searchBar_, [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(v).offset(kTopInset);
    make.left().equalTo(v);
    // The bar ends 60 points short of the right edge, exactly the width of the cancel button
    // below, so the two numbers have to change together.
    make.right().equalTo(v).offset(-60);
    make.height().equalTo(kBarHeight);
  });
  tavi::makeConstraints(cancelButton_, [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(v).offset(kTopInset);
    make.right().equalTo(v);
    make.width().equalTo(60);
    make.height().equalTo(kBarHeight);
  });
  tavi::makeConstraints(tableView_, [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    // 20 + 44 = 64 points down, right under the search bar.
    make.top().equalTo(v).offset(kTopInset + kBarHeight);
    make.left().right().bottom().equalTo(v);
  });
  std::weak_ptr<UIView> table = tableView_;
  tavi::makeConstraints(emptyListImageView(), [table](tavi::ConstraintMaker& make) {
    auto t = table.lock();
    if (!t) return;
    make.edges().equalTo(t);
    make.center().equalTo(t);
  });
}

void ZUStockSearchViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // A stock opened from here may have been added or removed on its own page: the rows read the
  // store again.
  if (tableView_) tableView_->reloadData();
  searchBar_->becomeFirstResponder();
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
}

void ZUStockSearchViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  // Brings the bar back for the next screen, be it a pushed detail page or the one behind;
  // viewWillAppear hides it again on return.
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

// Written only when it differs from what is stored; a cleared history is written as empty.
void ZUStockSearchViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  const auto list = dictionaryStockListFromObjectStockList(historySearchList_);
  // An absent key and a stored empty list both read back as an empty array. After clearHistory has
  // removed the key the two lists are therefore equal, and only the second test lets the empty
  // list be written.
  if (list == storedHistory() && tavi::UserDefaults::standard().objectForKey(kHistoryKey)) return;
  auto& defaults = tavi::UserDefaults::standard();
  // Made from JSON, the value holds no date: never refused.
  if (auto value = tavi::PlistValue::fromJson(list)) (void)defaults.setObject(*value, kHistoryKey);
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
}

void ZUStockSearchViewController::actionCancel(UIButton*) { actionBack(); }

// Takes its own copy, so clearing or replacing the shown rows leaves searchList_ and the history
// as they were. Before the table exists only the rows are set.
void ZUStockSearchViewController::showList(std::vector<std::shared_ptr<VTStock>> list) {
  stockList_ = std::move(list);
  if (tableView_) tableView_->reloadData();
}

void ZUStockSearchViewController::searchWithKey(const std::string& key) {
  // Set before anything is asked, and for an empty key too: from this moment answers to earlier
  // texts fail the comparison in searchAnswered.
  searchKey_ = key;
  // Without a key no request is made. The history is back at once, and the picture of an earlier
  // empty search must not stay over it.
  if (key.empty()) {
    emptyListImageView()->setHidden(true);
    showList(historySearchList_);
    return;
  }
  // A weak pointer lets the screen go away while a query is under way; its answer is then dropped.
  std::weak_ptr<ZUStockSearchViewController> weak = sharedAs<ZUStockSearchViewController>();
  ZUQ7DataManager::manager().queryStocks(key, 0, [weak, key](std::shared_ptr<VTStockList> found) {
    // The key travels with the answer by value, since the reference passed in does not outlast
    // this call. A null result becomes an empty list and is shown like a search without matches.
    tavi::dispatchMain([weak, key, found] {
      if (auto self = weak.lock()) self->searchAnswered(key, found ? *found : VTStockList{});
    });
  });
}

void ZUStockSearchViewController::searchAnswered(const std::string& key, const std::vector<std::shared_ptr<VTStock>>& found) {
  // An answer to a text no longer shown would replace newer results or the history.
  if (searchKey_ != key) return;
  searchList_ = found;
  showList(searchList_);
  emptyListImageView()->setHidden(!searchList_.empty());
}

// A code pasted from elsewhere often brings blanks or a line break along; the quote server matches
// none of them, so they are left out around the text (never inside it: that is what was typed).
void ZUStockSearchViewController::textDidChange(UISearchBar&, const std::string& searchText) {
  // A text of blanks alone becomes empty and so shows the history instead of starting a query.
  searchWithKey(tavi::trim(searchText));
}

void ZUStockSearchViewController::searchBarSearchButtonClicked(UISearchBar&) {
  // Only puts the keyboard away: the search itself has already been started by the change of text.
  view()->endEditing(true);
}

void ZUStockSearchViewController::scrollViewDidScroll(UIScrollView&) {
  // With an empty search field the keyboard stays up while the history is scrolled.
  if (searchBar_ && !searchBar_->text().empty()) view()->endEditing(true);
}

bool ZUStockSearchViewController::stockAlreadyStored(const VTStock& stock) const {
  // Code and type are matched together, so equal codes of different types count as different
  // stocks.
  return ZUCoreDataBusiManager::manager().findStockByCodeType(stock.stockCode, stock.codeType()) != nullptr;
}

UITableViewCellPtr ZUStockSearchViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUStockSearchCell>(
      table.dequeueReusableCellWithIdentifier(ZUStockSearchCell::kReuseIdentifier, indexPath));
  // Guards the access below; a row past the end gets its cell back without being rendered.
  if (!cell || indexPath.row >= static_cast<long>(stockList_.size())) return cell;
  const auto& stock = stockList_[indexPath.row];
  // The store is asked each time a row is built, which is why a plain reloadData is enough to
  // switch the add and remove icons.
  cell->render(stock, stock && stockAlreadyStored(*stock), searchKey_);
  // The table holds the cells and the cells hold these blocks, so a strong pointer to the screen
  // would close a circle and keep it alive. The blocks are set anew on each pass because cells are
  // reused.
  std::weak_ptr<ZUStockSearchViewController> weak = sharedAs<ZUStockSearchViewController>();
  cell->addFavoriteBlock = [weak](const std::shared_ptr<VTStock>& s) {
    if (auto self = weak.lock()) self->saveFavStock(s);
  };
  cell->delFavoriteBlock = [weak](const std::shared_ptr<VTStock>& s) {
    if (auto self = weak.lock()) self->deleteFavStock(s);
  };
  return cell;
}

std::optional<CGFloat> ZUStockSearchViewController::heightForFooterInSection(UITableView&, long) {
  // The clear button gets room only below a history that has entries; during a search or with
  // nothing to clear the height is 0.
  return searchKey_.empty() && !historySearchList_.empty() ? 44 : 0;
}

std::shared_ptr<UIView> ZUStockSearchViewController::viewForFooterInSection(UITableView&, long) {
  // Without a key a footer is made even for an empty history; heightForFooterInSection gives it no
  // height in that case.
  if (!searchKey_.empty()) return nullptr;
  auto footer = ZUStockSearchFooterView::create();
  std::weak_ptr<ZUStockSearchViewController> weak = sharedAs<ZUStockSearchViewController>();
  footer->clearHistoryBlock = [weak] {
    if (auto self = weak.lock()) self->clearHistory();
  };
  return footer;
}

void ZUStockSearchViewController::clearHistory() {
  // The stored list goes at once, without waiting for the screen to disappear.
  tavi::UserDefaults::standard().removeObjectForKey(kHistoryKey);
  historySearchList_.clear();
  // With a key typed, stockList_ holds search results, which have nothing to do with the history
  // and stay.
  if (searchKey_.empty()) stockList_.clear();
  if (tableView_) tableView_->reloadData();
}

void ZUStockSearchViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // Comes before the range check, so the row's highlight fades even when the tap opens nothing.
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(stockList_.size())) return;
  openStock(stockList_[indexPath.row]);
}

void ZUStockSearchViewController::openStock(const std::shared_ptr<VTStock>& stock) {
  if (!stock) return;
  market::pushStockDetail(*this, stock, true, true);
  // Keeps each stock in the history once, at the place of its first opening, with new ones at the
  // end. The entries can be dereferenced because neither the stored form nor this method lets a
  // null in.
  const bool known = std::any_of(historySearchList_.begin(), historySearchList_.end(),
                                 [&](const auto& entry) { return market::sameStock(*entry, *stock); });
  if (!known) historySearchList_.push_back(stock);
}

// ---------------------------------------------------------------------------------------------
// Favourites: the server first, the local store after its success (also when the screen has gone by
// then, so every screen reads the server's change from the store).

void ZUStockSearchViewController::saveFavStock(const std::shared_ptr<VTStock>& stock) { requestAddFavStock(stock); }

void ZUStockSearchViewController::requestAddFavStock(const std::shared_ptr<VTStock>& stock) {
  // The order matters: the null test protects the dereference, and beginFavouriteRequest comes
  // last because it leaves a mark that only the answer removes.
  if (!stock || !beginFavouriteRequest(*stock)) return;
  std::weak_ptr<ZUStockSearchViewController> weak = sharedAs<ZUStockSearchViewController>();
  ZUHttpsRequestManager::manager().requestAddFavStockWithStockCode(
      stock->stockCode, stock->codeType(), [weak, stock](const ZUResult&, const std::optional<ZUError>& error) {
        // An error skips the insert, so the store changes only after the server has agreed. The
        // stock is captured by a shared pointer and is still there when the answer comes.
        const bool changed = !error && ZUCoreDataBusiManager::manager().insertStock(*stock);
        // If the screen is gone its list of marks went with it, so nothing is left to release.
        if (auto self = weak.lock()) self->favouriteAnswered(*stock, error, changed);
      });
}

void ZUStockSearchViewController::deleteFavStock(const std::shared_ptr<VTStock>& stock) { requestDeleteStock(stock); }

void ZUStockSearchViewController::requestDeleteStock(const std::shared_ptr<VTStock>& stock) {
  // Shares its marks with adding: while either request for a stock is under way, the other is
  // refused as well.
  if (!stock || !beginFavouriteRequest(*stock)) return;
  std::weak_ptr<ZUStockSearchViewController> weak = sharedAs<ZUStockSearchViewController>();
  ZUHttpsRequestManager::manager().requestDeleteFavStockWithStockCode(
      stock->stockCode, stock->codeType(), [weak, stock](const ZUResult&, const std::optional<ZUError>& error) {
        // Stays false when the store reports no deletion, and favouriteAnswered then leaves the
        // rows as they are.
        const bool changed = !error && ZUCoreDataBusiManager::manager().deleteStock(*stock);
        if (auto self = weak.lock()) self->favouriteAnswered(*stock, error, changed);
      });
}

bool ZUStockSearchViewController::beginFavouriteRequest(const VTStock& stock) {
  const bool underWay = std::any_of(favouriteRequests_.begin(), favouriteRequests_.end(),
                                    [&](const auto& asked) { return market::sameStock(*asked, stock); });
  if (underWay) return false;
  // Keeps a copy, so the mark still matches if the row's stock object is changed before the
  // answer.
  favouriteRequests_.push_back(std::make_shared<VTStock>(stock));
  return true;
}

void ZUStockSearchViewController::endFavouriteRequest(const VTStock& stock) {
  // Does nothing when no mark matches.
  std::erase_if(favouriteRequests_, [&](const auto& asked) { return market::sameStock(*asked, stock); });
}

void ZUStockSearchViewController::favouriteAnswered(const VTStock& stock, const std::optional<ZUError>& error,
                                                    bool changed) {
  // Comes before the error is looked at: a failed request must free the stock too, or its button
  // would stay dead for as long as the screen lives.
  endFavouriteRequest(stock);
  ZUHintTool::tool().hideHUDInView(view());
  if (error) {
    // An alert would cover the request layer's toast of a refusal it told.
    if (!error->told) showAlertWithMessage(error->localizedDescription);
    return;
  }
  // Rebuilding the rows reads the store again and turns the icon of the changed stock.
  if (changed && tableView_) tableView_->reloadData();
}
