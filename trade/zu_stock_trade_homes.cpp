/*
 * Builds one table for both home pages and fills it from three independent queries. A round of
 * queries reads the account in use from ZUProfileManager, and each answer goes to its own handler,
 * which stores it and reloads just the section it feeds. The homes own the table and the table
 * points back weakly, so a late answer for a closed page is dropped. Section numbers shift between
 * the homes, so the holdings are found through holdingsSection(). The simulated home runs its own
 * refresh timer from its appearance hooks, while the real home swaps the table with a login
 * overlay each time it appears.
 */
#include "trade/zu_stock_trade_homes.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_request_manager.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/gesture.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"
#include "trade/trade_routes.h"
#include "trade/zu_account_balance_info_model.h"
#include "trade/zu_trade_account_screens.h"

using Json = nlohmann::ordered_json;

namespace {

// Sections 0 and 1 are the same on both homes. Section 2 is the secret bar on the real home but
// the holdings on the simulated one, so kSecretBarSection means something only together with
// isRealAccount_.
constexpr long kSummarySection = 0;
constexpr long kTradeBarSection = 1;
constexpr long kSecretBarSection = 2;

std::shared_ptr<UIView> clearView(CGFloat height) {
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 375, height));
  view->setBackgroundColor(UIColor::clearColor());
  return view;
}

// The table fills the home's view.
void pinToEdges(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& superview) {
  // The block holds the superview weakly, so stored constraints do not keep it alive; if it is
  // gone when the block runs, no constraint is made.
  std::weak_ptr<UIView> weak = superview;
  tavi::makeConstraints(view, [weak](tavi::ConstraintMaker& make) {
    if (auto s = weak.lock()) make.edges().equalTo(s);
  });
}

}  // namespace

// The index is captured by value, so the setup block does not depend on the caller's variables.
void pushTradeProcess(UIViewController& from, long index) {
  auto screen = ZUScreenWithClass<ZUTradeProcessScreen>(
      kZUTradeProcessClass, [index](ZUTradeProcessScreen& s) { s.setSelectedTabIndex(index); });
  trade::push(from, screen, true);
}

// ---------------------------------------------------------------------------------------------
// The table

std::shared_ptr<ZUStockTradeHomeTable> ZUStockTradeHomeTable::make(
    const std::shared_ptr<UIViewController>& home,
    const std::shared_ptr<ZUStockTradeMainTradeControlBarCellDelegate>& tradeBar,
    const std::shared_ptr<ZUStockTradeMainSecretControlBarCellDelegate>& secretBar, bool isRealAccount) {
  // The table has to be owned by a shared_ptr from the start: it is handed out below as data
  // source and delegate, and request() calls shared_from_this().
  auto table = std::shared_ptr<ZUStockTradeHomeTable>(new ZUStockTradeHomeTable());
  // These three are kept weakly. The home owns the table, so strong pointers back to it would form
  // a cycle and neither would be freed.
  table->home_ = home;
  table->tradeBar_ = tradeBar;
  table->secretBar_ = secretBar;
  table->isRealAccount_ = isRealAccount;
  // The bounds are only a starting frame; the home's initLayouts pins the view to its edges.
  auto view = tavi::makeUI<UITableView>(home->view()->bounds(), UITableViewStyle::Plain);
  view->setBackgroundColor(trade::pageGrey());
  view->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  // Each cell is registered under its own class name, the same identifier cellForRowAtIndexPath
  // dequeues with. A new kind of cell has to be added here too.
  for (const char* cell : {ZUStockTradeMainInfoCell::kClassName, ZUStockTradeMainTradeControlBarCell::kClassName,
                           ZUStockTradeMainSecretControlBarCell::kClassName, ZUStockTradeMainMyHoldCell::kClassName}) {
    view->registerNib(cell, cell);
  }
  view->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  // Connected after the fields are filled, because isRealAccount_ already decides the section
  // count the view will ask for.
  view->setDataSource(table);
  view->setDelegate(table);
  table->tableView_ = view;
  return table;
}

// The answers may come back in any order: the holdings reload the last section, and the other two
// share the summary section and one model.
void ZUStockTradeHomeTable::refreshViewForUpdateData() {
  requestHoldList();
  requestBalanceQuery();
  requestIncomeBalance();
}

// Common path of the three queries: `arrived` is the member that takes a successful answer. The
// callback holds the table weakly, so a query still out when the page closes neither keeps the
// table alive nor touches it afterwards.
void ZUStockTradeHomeTable::request(const char* function, const Json& body, void (ZUStockTradeHomeTable::*arrived)(const Json&)) {
  std::weak_ptr<ZUStockTradeHomeTable> weak = shared_from_this();
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      function, nullptr, body, [weak, arrived](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        // A failure was shown by the client; the home keeps what it shows and the next tick retries.
        if (self && result) ((*self).*arrived)(*result);
      });
}

void ZUStockTradeHomeTable::requestHoldList() {
  // The account is read at every send, so after a change of account the next round asks for the
  // new one without the table being told.
  request("func_stock_qry", Json{{"fund_account", ZUProfileManager::manager().currentAccount()}},
          &ZUStockTradeHomeTable::holdingsArrived);
}

void ZUStockTradeHomeTable::requestBalanceQuery() {
  request("func_balanceall_qry",
          Json{{"money_type", "0"}, {"fund_account", ZUProfileManager::manager().currentAccount()}},
          &ZUStockTradeHomeTable::balanceArrived);
}

void ZUStockTradeHomeTable::requestIncomeBalance() {
  request("func_income_balance_qry",
          Json{{"fund_account", ZUProfileManager::manager().currentAccount()}, {"money_type", "0"}},
          &ZUStockTradeHomeTable::incomeArrived);
}

void ZUStockTradeHomeTable::holdingsArrived(const Json& answer) {
  const auto* list = tavi::jsonFind(answer, "data_list");
  // A missing or null data_list leaves nullptr, while a list that is present but has no rows
  // leaves an empty array; both show no rows. The array is the table's own, since
  // cellForRowAtIndexPath writes into it.
  holdStockArray_ = list && !list->is_null() ? std::make_shared<Json>(trade::dataList(answer, "func_stock_qry")) : nullptr;
  reloadSection(holdingsSection());
}

// The first of the balance and income answers makes the model; the other's fields read 0.00 until
// it arrives.
void ZUStockTradeHomeTable::balanceArrived(const Json& answer) {
  const Json& list = trade::dataList(answer, "func_balanceall_qry");
  // Only the first row counts. An empty list, or a first element that is not an object, becomes an
  // empty object, so the model is handed an object in every case.
  const Json row = !list.empty() && list[0].is_object() ? list[0] : Json::object();
  if (!balanceModel_) {
    balanceModel_ = std::make_shared<ZUAccountBalanceInfoModel>(row);
  } else {
    // Updating the model in place keeps the incomes that an earlier answer put there; a new model
    // would show them as zero again.
    balanceModel_->updateBalance(row);
  }
  reloadSection(kSummarySection);
}

// Unlike the balance, the incomes are read from the top level of the answer, so it is passed on
// whole with no row picked out.
void ZUStockTradeHomeTable::incomeArrived(const Json& answer) {
  if (!balanceModel_) {
    balanceModel_ = std::make_shared<ZUAccountBalanceInfoModel>(answer);
  } else {
    balanceModel_->updateIncome(answer);
  }
  reloadSection(kSummarySection);
}

void ZUStockTradeHomeTable::reloadSection(long section) {
  // Reloading without animation keeps the periodic refresh from moving the page under the user.
  if (tableView_) tableView_->reloadSections({section}, UITableViewRowAnimation::None);
}

// Resetting the model as well means the next balance or income answer builds a new one, so no half
// of the previous figures survives.
void ZUStockTradeHomeTable::clearTableData() {
  balanceModel_.reset();
  holdStockArray_.reset();
  if (tableView_) tableView_->reloadData();
}

// Only the first stock found is opened. The callbacks carry the home's weak pointer and not the
// table, since the home is all they need.
void ZUStockTradeHomeTable::requestStockRealtimeWithOnlyStockCode(const std::string& code) {
  std::weak_ptr<UIViewController> weak = home_;
  ZUQ7DataManager::manager().queryTradeStocks(code, 0, [weak](std::shared_ptr<VTStockList> stocks) {
    if (!stocks || stocks->empty()) return;
    auto first = stocks->front();
    // Screens may be pushed only from the main thread. The home is locked there and not on the
    // quote thread, so the quote thread never holds a reference to it, and a home closed in the
    // meantime opens nothing.
    tavi::dispatchMain([weak, first] {
      auto home = weak.lock();
      if (!home) return;
      auto detail = ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass,
                                                           [&](ZUStockDetailScreen& s) { s.setStock(first); });
      trade::push(*home, detail, true);
    });
  });
}

// Must agree with holdingsSection(), which is the last section in both cases: index 3 of 4 on the
// real home, index 2 of 3 on the simulated one.
long ZUStockTradeHomeTable::numberOfSectionsInTableView(UITableView&) { return isRealAccount_ ? 4 : 3; }

long ZUStockTradeHomeTable::numberOfRowsInSection(UITableView&, long section) {
  // No answer yet counts as zero rows; the section's header is still shown.
  if (section == holdingsSection()) return holdStockArray_ ? static_cast<long>(holdStockArray_->size()) : 0;
  return 1;
}

UITableViewCellPtr ZUStockTradeHomeTable::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.section == kSummarySection) {
    auto cell = std::dynamic_pointer_cast<ZUStockTradeMainInfoCell>(
        table.dequeueReusableCellWithIdentifier(ZUStockTradeMainInfoCell::kClassName, indexPath));
    // Set on every dequeue, as a reused cell keeps what it was last given.
    cell->setIsTradeOrSimulator(isRealAccount_);
    // The pointer is null until the first balance or income answer, and the cell then shows zeros.
    cell->renderMainAssetInfo(balanceModel_.get());
    return cell;
  }
  if (indexPath.section == kTradeBarSection) {
    auto cell = std::dynamic_pointer_cast<ZUStockTradeMainTradeControlBarCell>(
        table.dequeueReusableCellWithIdentifier(ZUStockTradeMainTradeControlBarCell::kClassName, indexPath));
    // The weak pointer is passed on as it is, so a cell does not keep the home alive.
    cell->delegate = tradeBar_;
    return cell;
  }
  // Without the account check, the simulated home's holdings, also section 2, would come out as
  // secret bars. There {2, 0} falls through to the holding cell below.
  if (isRealAccount_ && indexPath.section == kSecretBarSection) {
    auto cell = std::dynamic_pointer_cast<ZUStockTradeMainSecretControlBarCell>(
        table.dequeueReusableCellWithIdentifier(ZUStockTradeMainSecretControlBarCell::kClassName, indexPath));
    cell->delegate = secretBar_;
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<ZUStockTradeMainMyHoldCell>(
      table.dequeueReusableCellWithIdentifier(ZUStockTradeMainMyHoldCell::kClassName, indexPath));
  // A row beyond the present array gets a cell with nothing rendered instead of an access out of
  // range.
  if (holdStockArray_ && indexPath.row < static_cast<long>(holdStockArray_->size())) {
    // Taken by reference because the mark is written into the stored row, where it stays until the
    // next holdings answer replaces the array. The is_object check matters: a string key on a
    // number, string or array would throw.
    Json& row = (*holdStockArray_)[static_cast<size_t>(indexPath.row)];
    // The first holding in the server's order carries the heavy-holding mark.
    if (indexPath.row == 0 && row.is_object()) row["heavily_hold"] = "1";
    cell->renderStock(row);
  }
  return cell;
}

std::optional<CGFloat> ZUStockTradeHomeTable::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.section == kSummarySection) return 166;
  if (indexPath.section == kTradeBarSection) return 62;
  // Serves both the secret bar of the real home and the holding rows.
  return 40;
}

std::optional<CGFloat> ZUStockTradeHomeTable::heightForHeaderInSection(UITableView&, long section) {
  // The 60 points make room for the holdings' head view; the other sections get the empty view
  // that viewForHeaderInSection returns.
  return section == holdingsSection() ? 60 : 0.1;
}

std::optional<CGFloat> ZUStockTradeHomeTable::heightForFooterInSection(UITableView&, long) { return 10; }

std::shared_ptr<UIView> ZUStockTradeHomeTable::viewForHeaderInSection(UITableView&, long section) {
  if (section == holdingsSection()) return ZUStockTradeMainMyHoldHeadView::create();
  return std::make_shared<UIView>(CGRectZero);
}

// The height has to match heightForFooterInSection. Being clear, the view lets the table's grey
// through as a gap between sections.
std::shared_ptr<UIView> ZUStockTradeHomeTable::viewForFooterInSection(UITableView&, long) { return clearView(10); }

void ZUStockTradeHomeTable::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.section != holdingsSection() || !holdStockArray_) return;
  // The index is checked against the array as it is now, which may be shorter than the one the row
  // was drawn from.
  if (indexPath.row >= static_cast<long>(holdStockArray_->size())) return;
  requestStockRealtimeWithOnlyStockCode(tavi::stringValue((*holdStockArray_)[static_cast<size_t>(indexPath.row)], "stock_code"));
}

// ---------------------------------------------------------------------------------------------
// Simulated home

void ZUStockSimulatorHomeViewController::initDatas() { ZUProfileManager::manager().setCurrentAccountType(0); }

void ZUStockSimulatorHomeViewController::initViews() {
  view()->setBackgroundColor(trade::pageGrey());
  // The home fills all three roles: owner of the table, and delegate of both bars. It must already
  // be held by a shared_ptr for sharedAs to work.
  table_ = ZUStockTradeHomeTable::make(sharedAs<ZUStockSimulatorHomeViewController>(), false);
  view()->addSubview(table_->tableView());
}

// Depends on initViews having made the table view and added it to the home's view.
void ZUStockSimulatorHomeViewController::initLayouts() { pinToEdges(table_->tableView(), view()); }

bool ZUStockSimulatorHomeViewController::alertWithoutSimulatedAccount() {
  auto& profile = ZUProfileManager::manager();
  // A missing account matters only while the simulated type is in use: an empty account with type
  // 0 alerts and returns true, with type 1 it returns false. An unset account and an empty one are
  // treated alike.
  if (!profile.simulatorAccount().value_or("").empty() || profile.currentAccountType() != 0) return false;
  showAlertWithMessage(kNoSimulatedAccount);
  return true;
}

void ZUStockSimulatorHomeViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  // Returning before resume means that no timer exists without an account, so no query is sent for
  // an empty one.
  if (alertWithoutSimulatedAccount()) return;
  // The timer's firing is the refresh: it fires on the loop's next turn, so hooks in a row refresh once.
  refresh_.resume(sharedAs<ZUStockSimulatorHomeViewController>(), kRefreshInterval,
                  &ZUStockSimulatorHomeViewController::refreshViewForUpdateData);
}

void ZUStockSimulatorHomeViewController::simulateViewDidDisappear() {
  ZUBaseViewController::simulateViewDidDisappear();
  // Paused and not destroyed: the page is only switched away from, and resume() picks the same
  // timer up again.
  refresh_.pause();
}

void ZUStockSimulatorHomeViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  // Here the page itself has left the screen, so the timer goes altogether; the next
  // simulateViewDidAppear makes a new one.
  refresh_.destroy();
}

void ZUStockSimulatorHomeViewController::refreshViewForUpdateData() { table_->refreshViewForUpdateData(); }

void ZUStockSimulatorHomeViewController::stockTradeMainTradeControlBarCellShouldProcess(long index) {
  // The account type is not looked at here, unlike in alertWithoutSimulatedAccount: a missing
  // account stops the trade screen in any case.
  if (ZUProfileManager::manager().simulatorAccount().value_or("").empty()) {
    showAlertWithMessage(kNoSimulatedAccount);
    return;
  }
  pushTradeProcess(*this, index);
}

void ZUStockSimulatorHomeViewController::actionQuickOpenAccount() {
  trade::push(*this, ZUViewControllerFactory::viewControllerWithClass("ZUQuickOpenAccountViewController"), true);
}

// ---------------------------------------------------------------------------------------------
// Real-account home

void ZURealAccountHomeViewController::initViews() {
  view()->setBackgroundColor(trade::pageGrey());
  table_ = ZUStockTradeHomeTable::make(sharedAs<ZURealAccountHomeViewController>(), true);
  view()->addSubview(table_->tableView());
}

void ZURealAccountHomeViewController::initLayouts() { pinToEdges(table_->tableView(), view()); }

// Reached through the refreshData override as well; this class starts no timer of its own.
void ZURealAccountHomeViewController::refreshViewForUpdateData() { table_->refreshViewForUpdateData(); }

// Leaves exactly one of table and overlay visible. The login state is read anew at each
// appearance, so a login made on another screen shows on return.
void ZURealAccountHomeViewController::viewDidAppear(bool animated) {
  ZUStockTradingHomeViewController::viewDidAppear(animated);
  // The table under the overlay is hidden with it: covered, its bars would still count as shown
  // controls while no touch can reach them.
  if (ZUProfileManager::manager().isTradeLogin()) {
    // There is no overlay if the user was logged in before the home first appeared.
    if (tradePreLoginListVC_) tradePreLoginListVC_->view()->setHidden(true);
    table_->tableView()->setHidden(false);
    return;
  }
  auto overlay = tradePreLoginListViewController();
  overlay->view()->setHidden(false);
  view()->bringSubviewToFront(overlay->view());
  table_->tableView()->setHidden(true);
}

std::shared_ptr<ZUTradePreLoginListViewController> ZURealAccountHomeViewController::tradePreLoginListViewController() {
  if (tradePreLoginListVC_) return tradePreLoginListVC_;
  auto overlay = std::dynamic_pointer_cast<ZUTradePreLoginListViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUTradePreLoginListViewController"));
  // Covers both a factory that returns nothing and one that returns a screen of another type.
  if (!overlay) overlay = tavi::makeUI<ZUTradePreLoginListViewController>();
  // The home owns the overlay and the overlay owns these blocks, so a strong pointer here would
  // close a cycle.
  std::weak_ptr<ZURealAccountHomeViewController> weak = sharedAs<ZURealAccountHomeViewController>();
  overlay->quickOpenAccountBlock = [weak] {
    if (auto self = weak.lock()) self->showAlertWithMessage("此功能暂未开通，敬请关注。");
  };
  overlay->tradeLoginBlock = [weak] {
    if (auto self = weak.lock()) self->showAlertWithMessage("实盘交易暂未开通，敬请关注。");
  };
  addChildViewController(overlay);
  view()->addSubview(overlay->view());
  // The constraints refer to the home's view, so the overlay's view must already be inside it.
  pinToEdges(overlay->view(), view());
  // The overlay's two boxes lead on: the Shanghai-Shenzhen box to the brokers (and their trade
  // login), the Hong Kong-US box to opening an account.
  auto bindTap = [&](const std::weak_ptr<UIView>& box, void (ZURealAccountHomeViewController::*action)()) {
    // The boxes are weak references; one that does not exist gets no action and the other is still
    // bound.
    auto view = box.lock();
    if (!view) return;
    // A view with interaction switched off receives no touches, so its recognizer would never
    // fire.
    view->setUserInteractionEnabled(true);
    view->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(tavi::bindAction(sharedAs<ZURealAccountHomeViewController>(), action)));
  };
  bindTap(overlay->huShenView, &ZURealAccountHomeViewController::actionBrokerageManage);
  bindTap(overlay->gangMeiView, &ZURealAccountHomeViewController::actionQuickOpenAccount);
  // Stored only once everything is wired, so later calls return a complete overlay and never add a
  // second child or a second set of recognizers.
  tradePreLoginListVC_ = overlay;
  return overlay;
}

// No account check here: viewDidAppear hides the table, and this bar with it, when the home
// appears without a trade login.
void ZURealAccountHomeViewController::stockTradeMainTradeControlBarCellShouldProcess(long index) {
  pushTradeProcess(*this, index);
}

void ZURealAccountHomeViewController::actionQuickOpenAccount() {
  trade::push(*this, ZUViewControllerFactory::viewControllerWithClass("ZUQuickOpenAccountViewController"), true);
}

void ZURealAccountHomeViewController::actionTradeLogin() {
  trade::push(*this, ZUViewControllerFactory::viewControllerWithClass("ZUTradeLoginViewController"), true);
}

void ZURealAccountHomeViewController::actionBrokerageManage() {
  trade::push(*this, ZUViewControllerFactory::viewControllerWithClass("ZUBrokerageManageViewController"), true);
}
