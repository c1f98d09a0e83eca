#include "trade/zu_trade_process_order_view_controller.h"

#include <any>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_types.h"
#include "api/zu_request_manager.h"
#include "app/uiview_indicator.h"
#include "app/zu_hint_tool.h"
#include "app/zu_text_field.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/window.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"
#include "quotekit/model/view_model.h"
#include "quotekit/views/chart_drawing.h"
#include "trade/zu_stock_trade_main_cells.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr long kOrderSection = 0;
constexpr long kHoldingsSection = 1;
constexpr CGFloat kListTopGap = 50;

// The stock as its snapshot names it: the name, code and type the form shows are the order's.
void takeOverIdentity(VTStock& stock, const VTRealtime& realtime) {
  if (!realtime.stock) return;
  stock.stockName = realtime.stock->stockName;
  stock.stockCode = realtime.stock->stockCode;
  stock.setCodeType(realtime.stock->codeType());
}

}  // namespace

ZUTradeProcessOrderViewController::~ZUTradeProcessOrderViewController() {
  if (pollingToken_) tavi::NotificationCenter::defaultCenter().removeObserver(pollingToken_);
}

// ---------------------------------------------------------------------------------------------
// Views

std::shared_ptr<ZUTradeProcessStockTrendView> ZUTradeProcessOrderViewController::stockTrendView() {
  if (!stockTrendView_) {
    stockTrendView_ = tavi::makeUI<ZUTradeProcessStockTrendView>(CGRectZero);
    stockTrendView_->setShowPriceScale(false);
    stockTrendView_->setShowVolume(false);
    stockTrendView_->setBackgroundColor(UIColor::whiteColor());
    stockTrendView_->setDelegate(std::dynamic_pointer_cast<DnTrendViewFocusDelegate>(shared_from_this()));
  }
  return stockTrendView_;
}

std::shared_ptr<ZUTradeProcessSearchView> ZUTradeProcessOrderViewController::searchView() {
  if (!searchView_) {
    searchView_ = ZUTradeProcessSearchView::create();
    searchView_->delegate = std::dynamic_pointer_cast<ZUTradeProcessSearchViewDelegate>(shared_from_this());
  }
  return searchView_;
}

std::shared_ptr<ZUTradeProcessBuyInfoCell> ZUTradeProcessOrderViewController::orderCell() const {
  return tableView_ ? std::dynamic_pointer_cast<ZUTradeProcessBuyInfoCell>(tableView_->cellForRowAtIndexPath({kOrderSection, 0}))
                    : nullptr;
}

void ZUTradeProcessOrderViewController::initDatas() { updatePrice = true; }

void ZUTradeProcessOrderViewController::initViews() {
  view()->setBackgroundColor(trade::pageGrey());
  tableView_ = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Plain);
  tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tableView_->setBackgroundColor(trade::pageGrey());
  tableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  tableView_->registerNib(ZUTradeProcessBuyInfoCell::kClassName, ZUTradeProcessBuyInfoCell::kClassName);
  tableView_->registerNib(ZUStockTradeMainMyHoldCell::kClassName, ZUStockTradeMainMyHoldCell::kClassName);
  tableView_->setDataSource(std::dynamic_pointer_cast<UITableViewDataSource>(shared_from_this()));
  tableView_->setDelegate(std::dynamic_pointer_cast<UITableViewDelegate>(shared_from_this()));
  view()->addSubview(tableView_);
  stockTrendView()->setFrame(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, kChartHeight));
  tableView_->setTableHeaderView(stockTrendView());
  auto list = searchView();
  list->setFrame(CGRectMake(0, 0, view()->bounds().size.width, list->frame().size.height));
  list->setHidden(true);
  view()->addSubview(list);
  shouldShowKLine = false;
  updateKLineViewPositionWithAnimate(false);
}

void ZUTradeProcessOrderViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  entrustInfoDic = std::make_shared<Json>(Json::object());
}

// Placing the chart: shown at the table's top, or scrolled away above it.
void ZUTradeProcessOrderViewController::updateKLineViewPositionWithAnimate(bool animate) {
  TAVI_LOG(Debug, "trade", "updateKLineViewPositionWithAnimate");
  std::weak_ptr<ZUTradeProcessOrderViewController> weak = sharedAs<ZUTradeProcessOrderViewController>();
  // The place is the one asked for now: the flag is set again while the search list shows, which
  // keeps the chart out of sight.
  const bool show = shouldShowKLine;
  tavi::dispatchMain([weak, animate, show] {
    auto self = weak.lock();
    if (!self || !self->tableView_) return;
    UIView::animateWithDuration(animate ? kPlacement : 0, [weak, show] {
      auto page = weak.lock();
      if (!page) return;
      page->tableView_->setContentInset(UIEdgeInsets{show ? 0 : -kChartHeight, 0, 0, 0});
      page->tableView_->setContentOffset(CGPointMake(0, show ? 0 : kChartHeight));
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Appearing and disappearing

void ZUTradeProcessOrderViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  // The timer's firing is the holdings query: resumes in a row ask once.
  refresh_.resume(sharedAs<ZUTradeProcessOrderViewController>(), kRefreshInterval,
                  &ZUTradeProcessOrderViewController::requestHoldList);
  if (stock) setStock(stock);
}

void ZUTradeProcessOrderViewController::simulateViewDidDisappear() {
  ZUBaseViewController::simulateViewDidDisappear();
  hideSearchView();
  view()->endEditing(true);
  refresh_.pause();
  stopRefreshing();
}

void ZUTradeProcessOrderViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (refresh_.exists()) {
    refresh_.resume(sharedAs<ZUTradeProcessOrderViewController>(), kRefreshInterval,
                    &ZUTradeProcessOrderViewController::requestHoldList);
  }
}

void ZUTradeProcessOrderViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  // The confirmation covers the window: the page goes while it is up only with its screens.
  ZUStockTradeEntrustCommitAlertView::dropWithItsScreens(confirmation_);
  hideSearchView();
  view()->endEditing(true);
  refresh_.destroy();
  stopRefreshing();
}

void ZUTradeProcessOrderViewController::stopRefreshing() {
  if (!stock) return;
  auto& polling = ZUQ7StockRealtimeRegisterPollingManager::manager();
  polling.stopPolling();
  polling.unregister(*this);
  following_ = false;
}

// ---------------------------------------------------------------------------------------------
// The stock

void ZUTradeProcessOrderViewController::setStock(std::shared_ptr<VTStock> s) {
  shouldShowKLine = true;
  updateKLineViewPositionWithAnimate(true);
  if (s) {
    stock = std::move(s);
    awaitStock();
    requestTrend();
    requestSnapshot();
    return;
  }
  ++stockAsk_;
  setAwaitingStock(false);
  if (stock) {
    stock.reset();
    formStock_.reset();
    auto& polling = ZUQ7StockRealtimeRegisterPollingManager::manager();
    polling.stopPolling();
    polling.unregister(*this);
    following_ = false;
  }
}

uint64_t ZUTradeProcessOrderViewController::awaitStock() {
  setAwaitingStock(true);
  return ++stockAsk_;
}

void ZUTradeProcessOrderViewController::setAwaitingStock(bool awaiting) {
  awaitingStock_ = awaiting;
  if (auto cell = orderCell()) cell->setAwaitingStock(awaiting);
}

void ZUTradeProcessOrderViewController::dropAwaitedStock() {
  if (!awaitingStock_) return;
  ++stockAsk_;
  setAwaitingStock(false);
  stock = formStock_;
  // The stock given up may be the page's reload of its own stock on coming back, after its polling
  // stopped: the stock kept follows the market again.
  if (stock && !following_) followStockRealtime();
}

void ZUTradeProcessOrderViewController::quoteNotHad() {
  dropAwaitedStock();
  // The field lets the code go, and the form names one stock again: its own, or none.
  if (auto field = codeField(); field && field->isFirstResponder()) {
    (void)field->resignFirstResponder();  // a field refusing keeps the keys; it is named below either way
  }
  if (formStock_) {
    if (auto cell = orderCell()) cell->nameTheStockShown();
  } else {
    resetTableViewWithClearStockCode(true);
  }
  ZUHintTool::tool().showTextHUD(kNoQuote, kNoQuoteShown);
}

void ZUTradeProcessOrderViewController::withRealtimeOfStock(RealtimeStep then) {
  if (!stock) return;
  std::weak_ptr<ZUTradeProcessOrderViewController> weak = sharedAs<ZUTradeProcessOrderViewController>();
  auto asked = stock;
  const uint64_t ask = stockAsk_;
  ZUQ7DataManager::manager().loadRealtime(asked, [weak, asked, ask, then](std::shared_ptr<VTRealtime> realtime) {
    tavi::dispatchMain([weak, asked, ask, realtime, then] {
      auto self = weak.lock();
      if (!self || self->stock != asked || self->stockAsk_ != ask) return;
      then(*self, asked, realtime);
    });
  });
}

void ZUTradeProcessOrderViewController::requestTrend() {
  std::weak_ptr<ZUTradeProcessOrderViewController> weak = sharedAs<ZUTradeProcessOrderViewController>();
  withRealtimeOfStock([weak](ZUTradeProcessOrderViewController&, const std::shared_ptr<VTStock>& asked,
                             std::shared_ptr<VTRealtime> realtime) {
    if (!realtime) return;
    takeOverIdentity(*asked, *realtime);
    ZUQ7DataManager::manager().loadTrends(asked, [weak, asked](std::shared_ptr<VTStockTrendData> trend) {
      tavi::dispatchMain([weak, asked, trend] {
        auto page = weak.lock();
        if (!page || page->stock != asked) return;
        auto model = std::make_shared<VTTrendViewModel>();
        model->trendData = trend;
        model->setStock(asked);
        page->stockTrendView()->render(model);
      });
    });
  });
}

void ZUTradeProcessOrderViewController::requestSnapshot() {
  withRealtimeOfStock([](ZUTradeProcessOrderViewController& self, const std::shared_ptr<VTStock>& asked,
                         std::shared_ptr<VTRealtime> realtime) {
    if (!realtime) {
      self.quoteNotHad();
      return;
    }
    takeOverIdentity(*asked, *realtime);
    self.setAwaitingStock(false);
    self.formStock_ = asked;
    self.stockRealtime = realtime;
    auto model = std::make_shared<VTRealtimeViewModel>();
    model->realtime = realtime;
    model->setStock(asked);
    self.realtimeViewModel = model;
    self.updatePrice = true;
    // The field names the stock landed, also when a reset had kept a code typed (one naming no
    // stock) and editing ended while this one was awaited.
    if (auto cell = self.orderCell()) cell->setClearStockCode(true);
    self.updateStockInfomartions();
    // The code is complete and its stock is on the form: a code field still taking keys lets them
    // go, and names the stock.
    if (auto field = self.codeField(); field && field->isFirstResponder()) {
      (void)field->resignFirstResponder();  // a field refusing keeps the keys; the form is right either way
    }
  });
}

void ZUTradeProcessOrderViewController::updateStockInfomartions() {
  if (tableView_) tableView_->reloadData();
  followStockRealtime();
}

void ZUTradeProcessOrderViewController::followStockRealtime() {
  auto& polling = ZUQ7StockRealtimeRegisterPollingManager::manager();
  polling.registerStocks({stock}, *this);
  polling.pollingOn(*this);
  polling.startPolling();
  following_ = true;
  const std::string name = registerQ7StockRealtimeNotificationName();
  if (pollingToken_ && name == pollingName_) return;
  if (pollingToken_) tavi::NotificationCenter::defaultCenter().removeObserver(pollingToken_);
  std::weak_ptr<ZUTradeProcessOrderViewController> weak = sharedAs<ZUTradeProcessOrderViewController>();
  pollingName_ = name;
  pollingToken_ = tavi::NotificationCenter::defaultCenter().addObserverForName(
      name, nullptr, [weak](const tavi::Notification& notification) {
        auto self = weak.lock();
        const auto* list = std::any_cast<std::shared_ptr<VTRealtimeList>>(&notification.object());
        if (self && list && *list) self->updateStockRealtime(*list);
      });
}

void ZUTradeProcessOrderViewController::updateStockRealtime(const std::shared_ptr<VTRealtimeList>& list) {
  if (!list || list->empty() || !list->front() || !formStock_) return;
  // A notification posted before the registration moved to the form's new stock still carries the
  // old one's snapshot, and a stock awaited is not on the form yet.
  const auto& polled = list->front()->stock;
  if (!polled || polled->stockCode != formStock_->stockCode || polled->codeType() != formStock_->codeType()) return;
  stockRealtime = list->front();
  auto model = std::make_shared<VTRealtimeViewModel>();
  model->realtime = stockRealtime;
  model->setStock(formStock_);
  realtimeViewModel = model;
  updatePrice = false;
  // Only the order cell follows the market, and only while its row is on screen; the user's
  // price and code stay.
  if (auto cell = orderCell()) {
    cell->setUpdatePrice(false);
    cell->renderBidOfferList(model);
  }
}

// ---------------------------------------------------------------------------------------------
// The search

void ZUTradeProcessOrderViewController::tradeProcessBuyInfoCellDidChangeStockCode(const std::string& code) {
  // An awaited stock's snapshot would write its code and name over what the user types now.
  dropAwaitedStock();
  // What was found for the former code is no answer for this one: until this one's answer the
  // page says nothing about it.
  if (auto cell = orderCell()) cell->setNoMatchShown(false);
  if (code.empty()) {
    resetTableViewWithClearStockCode(true);
    hideSearchView();
    return;
  }
  // The field holds `code` once this change is made: the look-ups below are keyed by it.
  if (code.size() == 6) {
    hideSearchView();
    updatePrice = true;
    lookUpCompleteCode(code);
    return;
  }
  const auto fieldHoldsCode = [code](const ZUTradeProcessOrderViewController& self) { return self.codeFieldHolds(code); };
  queryTradeStocks(code, fieldHoldsCode, [](ZUTradeProcessOrderViewController& self, const std::shared_ptr<VTStockList>& stocks) {
    if (stocks) self.showSearchResults(*stocks);
  });
}

std::shared_ptr<ZUTextField> ZUTradeProcessOrderViewController::codeField() const {
  auto cell = orderCell();
  return cell ? cell->codeField.lock() : nullptr;
}

bool ZUTradeProcessOrderViewController::codeFieldHolds(const std::string& key) const {
  auto field = codeField();
  return !field || field->text() == key;
}

void ZUTradeProcessOrderViewController::queryTradeStocks(const std::string& code, StillWanted stillWanted,
                                                         StocksStep then) {
  std::weak_ptr<ZUTradeProcessOrderViewController> weak = sharedAs<ZUTradeProcessOrderViewController>();
  ZUQ7DataManager::manager().queryTradeStocks(code, 0, [weak, stillWanted, then](std::shared_ptr<VTStockList> stocks) {
    tavi::dispatchMain([weak, stocks, stillWanted, then] {
      auto self = weak.lock();
      // Answers can come late and overtake each other: one the user has typed past (or deleted)
      // would put back a list or a stock the field no longer asks for.
      if (!self || !stillWanted(*self)) return;
      then(*self, stocks);
    });
  });
}

void ZUTradeProcessOrderViewController::lookUpCompleteCode(const std::string& code) {
  const uint64_t ask = awaitStock();
  const auto stillAwaited = [ask](const ZUTradeProcessOrderViewController& self) {
    return self.awaitingStock_ && self.stockAsk_ == ask;
  };
  queryTradeStocks(code, stillAwaited, [](ZUTradeProcessOrderViewController& self, const std::shared_ptr<VTStockList>& stocks) {
    if (!stocks) {
      self.quoteNotHad();
    } else if (stocks->size() == 1) {
      self.setStock(stocks->front());
    } else if (stocks->empty()) {
      self.resetTableViewWithClearStockCode(false);
      self.showAlertWithMessage(kNoSuchCode);
    } else {
      self.dropAwaitedStock();
      self.takeSeveralMatches(*stocks);
    }
  });
}

void ZUTradeProcessOrderViewController::showSearchView() {
  auto list = searchView();
  // The list sits just under the code field, where the form stands with the chart out of sight.
  if (shouldShowKLine) {
    shouldShowKLine = false;
    updateKLineViewPositionWithAnimate(true);
  }
  list->setHidden(false);
  view()->bringSubviewToFront(list);
  shouldShowKLine = true;
  const CGRect frame = list->frame();
  list->setFrame(CGRectMake(frame.origin.x, UIScreen::mainScreen().bounds().size.height, frame.size.width,
                            view()->bounds().size.height - kListTopGap));
  const CGFloat top = tableView_->frame().origin.y + kListTopGap;
  std::weak_ptr<ZUTradeProcessSearchView> weak = list;
  UIView::animateWithDuration(kPlacement, [weak, top] {
    if (auto l = weak.lock()) {
      CGRect f = l->frame();
      f.origin.y = top;
      l->setFrame(f);
    }
  });
}

void ZUTradeProcessOrderViewController::showSearchResults(const VTStockList& stocks) {
  auto list = searchView();
  list->renderSearchStockList(stocks);
  if (stocks.empty() && stock) {
    // The code typed names no stock: the figures of the one loaded would read as its.
    resetTableViewWithClearStockCode(false);
  }
  if (auto cell = orderCell()) cell->setNoMatchShown(stocks.empty());
  if (stocks.empty()) {
    // The flag the list shares with the chart is the chart's while the list is hidden.
    if (!list->isHidden()) hideSearchView();
  } else if (list->isHidden()) {
    // Whether the list shows is its own state: the flag it shares with the chart is also set
    // while a loaded stock's chart shows, and the field keeps that chart when it takes focus.
    showSearchView();
  }
}

void ZUTradeProcessOrderViewController::hideSearchView() {
  shouldShowKLine = false;
  if (searchView_) searchView_->setHidden(true);
}

void ZUTradeProcessOrderViewController::tradeProcessSearchViewDidChoseStock(const std::shared_ptr<VTStock>& chosen) {
  view()->endEditing(true);
  hideSearchView();
  resetTableViewWithClearStockCode(true);
  setStock(chosen);
}

void ZUTradeProcessOrderViewController::resetTableViewWithClearStockCode(bool clearStockCode) {
  setStock(nullptr);
  stockTrendView()->render(nullptr);
  tableView_->setTableHeaderView(stockTrendView());
  shouldShowKLine = false;
  updateKLineViewPositionWithAnimate(true);
  realtimeViewModel = std::make_shared<VTRealtimeViewModel>();
  if (auto cell = orderCell()) {
    cell->setUpdatePrice(true);
    cell->setClearStockCode(clearStockCode);
    cell->setTradeType(tradeType());
    cell->resetView();
    cell->renderBidOfferList(realtimeViewModel);
  }
}

// ---------------------------------------------------------------------------------------------
// Holdings and the available amount

void ZUTradeProcessOrderViewController::requestHoldList() {
  std::weak_ptr<ZUTradeProcessOrderViewController> weak = sharedAs<ZUTradeProcessOrderViewController>();
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      "func_stock_qry", nullptr, Json{{"fund_account", ZUProfileManager::manager().currentAccount()}},
      [weak](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (self && result) self->holdingsArrived(*result);
      });
}

void ZUTradeProcessOrderViewController::holdingsArrived(const Json& answer) {
  holdStockArray = std::make_shared<Json>(trade::dataList(answer, "func_stock_qry"));
  tableView_->reloadSections({kHoldingsSection}, UITableViewRowAnimation::None);
}

void ZUTradeProcessOrderViewController::showAvailable(const std::string& text) {
  if (auto cell = orderCell()) cell->updateAviableAmount(text);
}

void ZUTradeProcessBuyViewController::requestAvailableAmount(const std::string& price) {
  auto asked = formStock();
  if (std::strtof(price.c_str(), nullptr) == 0 || !asked || !trade::tradesHere(asked->codeType())) {
    showAvailable("可买--股");
    return;
  }
  UIViewIndicator::hideWaittingIndicator(view());
  UIViewIndicator::showWaittingIndicator(view());
  const Json body{{"stock_code", asked->stockCode},
                  {"exchange_type", NSStringStock::getExchangeTypeForCodeType(asked->codeType())},
                  {"entrust_price", price},
                  {"entrust_prop", "0"},
                  {"fund_account", ZUProfileManager::manager().currentAccount()}};
  std::weak_ptr<ZUTradeProcessBuyViewController> weak = sharedAs<ZUTradeProcessBuyViewController>();
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      "func_almostbuy_qry", nullptr, body, [weak, asked](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (!self) return;
        UIViewIndicator::hideWaittingIndicator(self->view());
        if (!result || !self->formIsFor(asked)) return;
        const std::string amount = tavi::stringValue(*result, "enable_amount");
        self->showAvailable(tavi::format("可买%s股", NSStringStock::getFormatValueAmount(amount).c_str()));
      });
}

void ZUTradeProcessSellViewController::requestAvailableAmount(const std::string& price) {
  auto asked = formStock();
  if (std::strtof(price.c_str(), nullptr) <= 0 || !asked || !trade::tradesHere(asked->codeType())) {
    showAvailable("可卖--股");
    return;
  }
  UIViewIndicator::hideWaittingIndicator(view());
  UIViewIndicator::showWaittingIndicator(view());
  std::weak_ptr<ZUTradeProcessSellViewController> weak = sharedAs<ZUTradeProcessSellViewController>();
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      "func_stock_qry", nullptr, Json{{"fund_account", ZUProfileManager::manager().currentAccount()}},
      [weak, asked](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (!self) return;
        UIViewIndicator::hideWaittingIndicator(self->view());
        if (!result) return;
        self->holdingsArrived(*result);
        if (!self->formIsFor(asked)) return;
        // A stock the account does not hold can be sold 0 times; the server judges the order.
        self->showAvailable("可卖0股");
        for (const auto& row : *self->holdStockArray) {
          if (tavi::stringValue(row, "stock_code") != asked->stockCode) continue;
          const std::string amount = tavi::stringValue(row, "enable_amount");
          self->showAvailable(tavi::format("可卖%s股", NSStringStock::getFormatValueAmount(amount).c_str()));
          break;
        }
      });
}

void ZUTradeProcessBuyViewController::takeSeveralMatches(const std::vector<std::shared_ptr<VTStock>>& stocks) {
  showSearchResults(stocks);
}

void ZUTradeProcessSellViewController::takeSeveralMatches(const std::vector<std::shared_ptr<VTStock>>& stocks) {
  setStock(stocks.front());
}

// ---------------------------------------------------------------------------------------------
// The order

void ZUTradeProcessOrderViewController::tradeProcessTapStockEntrust(long type, const std::string& stockCode,
                                                                    const std::string& stockPrice,
                                                                    const std::string& stockNum) {
  if (type != tradeType()) return;
  if (entrustSending_) {
    // The spinner stops by itself after a while: the tap shows it again, so the order is seen going.
    UIViewIndicator::hideWaittingIndicator(view());
    UIViewIndicator::showWaittingIndicator(view());
    return;
  }
  // The order goes for the stock on the form alone, which the field names: never for a code whose
  // quote is not there, nor while another stock is awaited.
  if (awaitingStock_ || !formStock_ || stockCode != formStock_->stockCode) {
    showAlertWithMessage(ZUTradeProcessBuyInfoCell::kWrongCode);
    return;
  }
  if (!trade::tradesHere(formStock_->codeType())) {
    // A stock of another market (a friend's trade message of a Hong Kong stock) shows its quote, but
    // the accounts do not trade it: the server would take the order for an unknown code.
    ZUHintTool::tool().showTextHUD(kOtherMarket, kOtherMarketShown);
    return;
  }
  // Signed out (from elsewhere, say), the form stays a moment before the sign-in screen comes: an
  // order confirmed then would go for nobody.
  if (!ZUSignInInForce()) return;
  auto& profile = ZUProfileManager::manager();
  *entrustInfoDic = Json{{"busin_account", profile.currentAccount()},
                         {"company_id", profile.currentCompanyId()},
                         {"password", profile.currentPassWord()},
                         {"entrust_type", "0"},
                         {"entrust_prop", "0"},
                         {"entrust_bs", entrustBs()},
                         {"aasexch_type", NSStringStock::getAasexchTypeForCodeType(formStock_->codeType())},
                         {"prod_code", formStock_->stockCode},
                         {"entrust_amount", stockNum},
                         {"entrust_price", stockPrice}};
  // The window holds the confirmation and the confirmation this page, until a button is chosen; a
  // page holding it too would keep both alive for good once the window let them go.
  auto alert = ZUStockTradeEntrustCommitAlertView::showInView(*this);
  if (!alert) return;
  confirmation_ = alert;
  alert->delegate = std::dynamic_pointer_cast<ZUStockTradeEntrustCommitAlertViewDelegate>(shared_from_this());
  alert->initWithHeadTitle(confirmationTitle(), profile.currentAccount(), formStock_->stockName,
                           formStock_->stockCode, stockNum, stockPrice);
}

void ZUTradeProcessOrderViewController::stockTradeEntrustCommitOrCancleClickButtonIndex(long index) {
  if (index == ZUStockTradeEntrustCommitAlertView::kCommitTag) sendEntrust();
}

void ZUTradeProcessOrderViewController::sendEntrust() {
  entrustSending_ = true;
  UIViewIndicator::showWaittingIndicator(view());
  std::weak_ptr<ZUTradeProcessOrderViewController> weak = sharedAs<ZUTradeProcessOrderViewController>();
  // The order is the signed-in user's: one who signed out meanwhile is not there to be told, and the
  // next user never placed it.
  const auto session = ZUSignInInForce();
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      "func_entrust_save", nullptr, *entrustInfoDic,
      [weak, session](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (self) {
          // Every completion hides it, a call that was never sent included.
          UIViewIndicator::hideWaittingIndicator(self->view());
          self->entrustSending_ = false;
        }
        // The server writes error_no as a number or a text: both read through the one reading.
        if (!result || ZUErrorNo(*result) != 0 || ZUSignInInForce() != session) return;
        // Told over whatever screen is shown: a person who went back while the answer was on its
        // way learns that the order stands, and does not send it again.
        trade::showAlert("委托成功，委托编号:" + tavi::stringValue(*result, "entrust_no"));
        if (!self) return;
        self->resetTableViewWithClearStockCode(true);
        *self->entrustInfoDic = Json::object();
        // An order filled at once is in the holdings now, not at the timer's next turn.
        self->requestHoldList();
      });
}

// ---------------------------------------------------------------------------------------------
// Editing, scrolling and the chart's focus

void ZUTradeProcessOrderViewController::tradeProcessBuyInfoCellBeginSearchStock() {
  // The form keeps its layout while a field takes focus: hiding the chart here lifted the whole form
  // by the chart's height and put another control (the trade button) under the finger. The table
  // moves once, by the part of the field the keyboard covers, and only when it covers some.
  auto field = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
  if (!tableView_ || !field || !field->isDescendantOfView(tableView_.get())) return;
  tableView_->keepAboveKeyboard(*field);
}

void ZUTradeProcessOrderViewController::scrollViewWillBeginDragging(UIScrollView&) { refresh_.pause(); }

void ZUTradeProcessOrderViewController::scrollViewDidEndDragging(UIScrollView& scrollView, bool) {
  if (refresh_.exists()) {
    refresh_.resume(sharedAs<ZUTradeProcessOrderViewController>(), kRefreshInterval,
                    &ZUTradeProcessOrderViewController::requestHoldList);
  }
  const CGFloat y = scrollView.contentOffset().y;
  if (shouldShowKLine && y > 0) {
    shouldShowKLine = false;
    updateKLineViewPositionWithAnimate(true);
  } else if (!shouldShowKLine && y < 150 && stock && !stock->stockCode.empty()) {
    shouldShowKLine = true;
    updateKLineViewPositionWithAnimate(true);
  }
}

// A person scrolling the form puts the keyboard away. The page's own moves of the table (the chart
// coming in or going, the list, keeping a field above the keyboard, a reset while the code is
// deleted) leave the keys where the person types them.
void ZUTradeProcessOrderViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  if (scrollView.isDragging()) view()->endEditing(true);
}

void ZUTradeProcessOrderViewController::focusedOn(uint64_t index) {
  const bool focused = index != NSNotFound;
  tavi::NotificationCenter::defaultCenter().post(kFocusedOn, this, focused);
  if (tableView_) tableView_->setScrollEnabled(!focused);
}

// ---------------------------------------------------------------------------------------------
// The table

long ZUTradeProcessOrderViewController::numberOfRowsInSection(UITableView&, long section) {
  if (section == kOrderSection) return 1;
  return holdStockArray ? static_cast<long>(holdStockArray->size()) : 0;
}

UITableViewCellPtr ZUTradeProcessOrderViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.section == kOrderSection) {
    auto cell = std::dynamic_pointer_cast<ZUTradeProcessBuyInfoCell>(
        table.dequeueReusableCellWithIdentifier(ZUTradeProcessBuyInfoCell::kClassName, indexPath));
    cell->setUpdatePrice(updatePrice);
    cell->setTradeType(tradeType());
    cell->setAwaitingStock(awaitingStock_);
    cell->delegate = std::dynamic_pointer_cast<ZUTradeProcessBuyInfoCellDelegate>(shared_from_this());
    cell->renderBidOfferList(realtimeViewModel);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<ZUStockTradeMainMyHoldCell>(
      table.dequeueReusableCellWithIdentifier(ZUStockTradeMainMyHoldCell::kClassName, indexPath));
  if (holdStockArray && indexPath.row < static_cast<long>(holdStockArray->size())) {
    Json& row = (*holdStockArray)[static_cast<size_t>(indexPath.row)];
    if (indexPath.row == 0 && row.is_object()) row["heavily_hold"] = "1";
    cell->renderStock(row);
  }
  return cell;
}

std::optional<CGFloat> ZUTradeProcessOrderViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  return indexPath.section == kOrderSection ? 240 : 40;
}

std::optional<CGFloat> ZUTradeProcessOrderViewController::heightForHeaderInSection(UITableView&, long section) {
  return section == kOrderSection ? 0.1 : 60;
}

std::shared_ptr<UIView> ZUTradeProcessOrderViewController::viewForHeaderInSection(UITableView&, long section) {
  if (section == kOrderSection) return std::make_shared<UIView>(CGRectZero);
  return ZUStockTradeMainMyHoldHeadView::create();
}

std::shared_ptr<UIView> ZUTradeProcessOrderViewController::viewForFooterInSection(UITableView&, long) {
  auto footer = std::make_shared<UIView>(CGRectMake(0, 0, 375, 10));
  footer->setBackgroundColor(UIColor::clearColor());
  // A plain table keeps a section's footer at the bottom of what shows: with the keyboard up that
  // is over the form (the price row, at 320 points), where the spacer must not take the finger.
  footer->setUserInteractionEnabled(false);
  return footer;
}

void ZUTradeProcessOrderViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.section != kHoldingsSection) return;
  auto cell = std::dynamic_pointer_cast<ZUStockTradeMainMyHoldCell>(table.cellForRowAtIndexPath(indexPath));
  if (!cell || !cell->tapHoldDict) return;
  const std::string code = tavi::stringValue(*cell->tapHoldDict, "stock_code");
  resetTableViewWithClearStockCode(true);
  lookUpCompleteCode(code);
}
