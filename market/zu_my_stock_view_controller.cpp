/*
 * Drives the watch-list page: it builds the index strip and the favourites list once, then keeps
 * both current while the page shows. A refresh timer asks for index quotes and for the favourites;
 * each answer comes back through a weak reference and is handed to the strip or the list. When the
 * page returns, the list is first brought level with the local favourites store, and the timer
 * starts a moment later. Both child views report taps to this controller as their delegate, which
 * opens a stock's detail, asks the server to delete a favourite, or passes the add request to the
 * parent.
 */
#include "market/zu_my_stock_view_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "api/zu_https_request_manager.h"
#include "app/zu_core_data_busi_manager.h"
#include "market/zu_fav_stock_sync.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/navigation_controller.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

// Sets both the strip's height and the top of the list, so the two meet without a gap. The item
// height given to the strip is a separate 80 and has to be changed along with it.
constexpr CGFloat kStripHeight = 80;

// The strip's indexes, in display order.
VTStockList indexStocks() {
  // The code alone does not name an instrument, so each is paired with its market: 000001 under
  // XSHG, the other two under XSHE. An entry that yields no stock is left out, which makes the
  // strip shorter instead of putting a null in the request.
  VTStockList stocks;
  for (const auto& [code, type] : {std::pair{"000001", "XSHG"}, {"399001", "XSHE"}, {"399006", "XSHE"}}) {
    auto stock = VTStock::stockFromJson(nlohmann::ordered_json{{"stockCode", code}, {"codeType", type}});
    if (stock) stocks.push_back(stock);
  }
  return stocks;
}

// The stocks by code and market only: a name may be written differently by the screen that stored it.
std::vector<std::pair<std::string, std::string>> codes(const VTStockList& stocks) {
  // Sorting makes two lists with the same members in different orders compare equal, and it is
  // what the binary search in showFavouritesChangedElsewhere depends on.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& s : stocks) out.emplace_back(s->stockCode, s->codeType());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Views

std::shared_ptr<ZUStockIndexesView> ZUMyStockViewController::stockIndexesView() {
  // Made on first use, so a caller may ask for the strip before initViews has run. The delegate is
  // a shared pointer to this page, so the page must already be owned by one.
  if (!stockIndexesView_) {
    stockIndexesView_ = tavi::makeUI<ZUStockIndexesView>();
    stockIndexesView_->setDelegate(sharedAs<ZUMyStockViewController>());
    stockIndexesView_->setItemHeight(80);
    stockIndexesView_->setShouldShowHeader(false);
  }
  return stockIndexesView_;
}

std::shared_ptr<ZUMyStockListView> ZUMyStockViewController::myStockListView() {
  if (!myStockListView_) {
    myStockListView_ = ZUMyStockListView::create();
    myStockListView_->setDelegate(sharedAs<ZUMyStockViewController>());
  }
  return myStockListView_;
}

void ZUMyStockViewController::initViews() {
  ZUBaseViewController::initViews();
  view()->addSubview(stockIndexesView());
  view()->addSubview(myStockListView());
}

void ZUMyStockViewController::initLayouts() {
  // The closures hold the container weakly, so constraints kept by a child view do not keep its
  // parent alive.
  std::weak_ptr<UIView> weak = view();
  tavi::makeConstraints(stockIndexesView(), [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().left().right().equalTo(v);
    make.height().equalTo(kStripHeight);
  });
  tavi::makeConstraints(myStockListView(), [weak](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(v).offset(kStripHeight);
    make.left().right().bottom().equalTo(v);
  });
}

// ---------------------------------------------------------------------------------------------
// Appearing and disappearing

void ZUMyStockViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  // The timer also fires at once, so an appearance sends two favourites queries but one index
  // request.
  requestFavStocks();
  startRefreshTimer();
}

void ZUMyStockViewController::simulateViewDidDisappear() {
  ZUBaseViewController::simulateViewDidDisappear();
  stopRefreshTimer();
}

void ZUMyStockViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Runs before the delayed start, so a local change is visible before any request is sent.
  showFavouritesChangedElsewhere();
  std::weak_ptr<ZUMyStockViewController> weak = sharedAs<ZUMyStockViewController>();
  tavi::dispatchAfter(kAppearDelay, [weak] {
    if (auto self = weak.lock()) self->startRefreshTimer();
  });
}

void ZUMyStockViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  stopRefreshTimer();
}

void ZUMyStockViewController::startRefreshTimer() {
  refresh_.start(sharedAs<ZUMyStockViewController>(), kRefreshInterval, &ZUMyStockViewController::requestRealtimeList);
}

void ZUMyStockViewController::stopRefreshTimer() { refresh_.stop(); }

// ---------------------------------------------------------------------------------------------
// Requests and arrivals

void ZUMyStockViewController::requestRealtimeList() {
  requestIndexRealtimeList();
  requestFavStocks();
}

void ZUMyStockViewController::requestIndexRealtimeList() {
  std::weak_ptr<ZUMyStockViewController> weak = sharedAs<ZUMyStockViewController>();
  // A null answer is dropped and the last quotes stay on screen. The page is locked inside the
  // main-queue block, so one destroyed in the meantime is skipped.
  ZUQ7DataManager::manager().loadRealtimeList(indexStocks(), [weak](std::shared_ptr<VTRealtimeList> list) {
    if (!list) return;
    tavi::dispatchMain([weak, list] {
      auto self = weak.lock();
      if (!self) return;
      self->realtimeArray_ = *list;
      self->stockIndexesView()->setDatas({{kIndexSection, *list}});
    });
  });
}

void ZUMyStockViewController::requestFavStocks() {
  std::weak_ptr<ZUMyStockViewController> weak = sharedAs<ZUMyStockViewController>();
  market::requestFavStocks([weak](const nlohmann::ordered_json& list) {
    if (auto self = weak.lock()) self->myStockListView()->renderFavStockArray(list);
  });
}

void ZUMyStockViewController::showFavouritesChangedElsewhere() {
  auto list = myStockListView();
  const VTStockList stored = ZUCoreDataBusiManager::manager().findAllFavStocks();
  const auto storedCodes = codes(stored);
  const auto shown = list->favStockArray();
  // Equal sets end here, even if their order differs, so the rows on screen are not rebuilt for
  // nothing.
  if (storedCodes == codes(shown)) return;
  // The rows keep the order they have (the server's) until its list comes; one added goes last.
  auto has = [](const auto& sorted, const std::shared_ptr<VTStock>& stock) {
    return std::binary_search(sorted.begin(), sorted.end(), std::make_pair(stock->stockCode, stock->codeType()));
  };
  // Two passes merge the lists: shown rows still in the store stay in place, then stored ones not
  // yet shown are appended. With 600519, 00700 shown and 00700, AAPL stored, the result is 00700,
  // AAPL.
  const auto shownCodes = codes(shown);
  VTStockList stocks;
  for (const auto& stock : shown) {
    if (has(storedCodes, stock)) stocks.push_back(stock);
  }
  for (const auto& stock : stored) {
    if (!has(shownCodes, stock)) stocks.push_back(stock);
  }
  list->showFavStocks(std::move(stocks));
}

void ZUMyStockViewController::requestDeleteStock(const std::shared_ptr<VTStock>& stock) {
  if (!stock) return;
  // No completion is passed, and neither the list nor the store is touched here; the request is
  // all this method does.
  ZUHttpsRequestManager::manager().requestDeleteFavStockWithStockCode(stock->stockCode, stock->codeType(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Actions

void ZUMyStockViewController::pushDetail(const std::shared_ptr<VTStock>& stock) {
  auto detail = market::stockDetailScreen(stock, false);
  auto navigation = navigationController();
  if (!detail || !navigation) return;
  // Set before the push, so the navigation controller finds the flag when it takes the screen.
  detail->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(detail, true);
}

void ZUMyStockViewController::stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView&,
                                                                    const std::shared_ptr<VTRealtime>& realtime) {
  if (realtime) pushDetail(realtime->stock);
}

void ZUMyStockViewController::myStockListViewDidSelectStock(const std::shared_ptr<VTStock>& stock) {
  pushDetail(stock);
}

void ZUMyStockViewController::myStockListViewShouldAddNewStock() {
  // The parent receives this page as the sender, the text abc and an empty tag; a parent that
  // tells its children's messages apart by that text depends on it staying the same.
  UIViewControllerPassParam::forwardToParent(*this, std::any(std::string("abc")),
                                             sharedAs<UIViewController>(), "");
}

void ZUMyStockViewController::myStockListViewShouldDeleteStock(const std::shared_ptr<VTStock>& stock) {
  requestDeleteStock(stock);
}
