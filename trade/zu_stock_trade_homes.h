// The two pages of the trade tab: the simulated home (page 0) and the real-account home (page 1,
// registered as "ZUStockTradingHomeViewController"). Each shows the account summary, the bar of the
// four trade actions (the real home also the transfer and password bar) and the holdings, fetched
// by three queries for the account in use when the page becomes visible and every 8 s while it
// stays so. The real home is covered by the pre-login overlay until a trade login.
//
// ZUStockTradeHomeTable is the table both homes show: its rows, the three queries and what their
// answers change. Main thread only; the quote search of a tapped holding answers on the quote
// thread and is carried to the main queue.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/zu_base_view_controller.h"
#include "app/zu_stock_trading_home_view_controller.h"
#include "platform/ui/table_view.h"
#include "trade/zu_stock_trade_main_cells.h"
#include "trade/zu_trade_common.h"

class ZUAccountBalanceInfoModel;
class ZUTradePreLoginListViewController;

class ZUStockTradeHomeTable : public UITableViewDataSource,
                              public UITableViewDelegate,
                              public std::enable_shared_from_this<ZUStockTradeHomeTable> {
 public:
  // `home` shows the table and takes the bars' taps.
  template <class Home>
  static std::shared_ptr<ZUStockTradeHomeTable> make(const std::shared_ptr<Home>& home, bool isRealAccount) {
    return make(home, home, home, isRealAccount);
  }

  std::shared_ptr<UITableView> tableView() const { return tableView_; }
  const std::shared_ptr<ZUAccountBalanceInfoModel>& balanceModel() const { return balanceModel_; }
  // The holding rows of the last answer; nullptr before it.
  const std::shared_ptr<nlohmann::ordered_json>& holdStockArray() const { return holdStockArray_; }
  long holdingsSection() const { return isRealAccount_ ? 3 : 2; }

  // The three queries at once, not waiting for one another.
  void refreshViewForUpdateData();
  void requestHoldList();
  void requestBalanceQuery();
  void requestIncomeBalance();
  // Opens the stock detail of an A share found by its code; nothing when the search finds none.
  void requestStockRealtimeWithOnlyStockCode(const std::string& code);
  void clearTableData();

  long numberOfSectionsInTableView(UITableView&) override;
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long section) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  static std::shared_ptr<ZUStockTradeHomeTable> make(
      const std::shared_ptr<UIViewController>& home,
      const std::shared_ptr<ZUStockTradeMainTradeControlBarCellDelegate>& tradeBar,
      const std::shared_ptr<ZUStockTradeMainSecretControlBarCellDelegate>& secretBar, bool isRealAccount);
  void reloadSection(long section);
  void request(const char* function, const nlohmann::ordered_json& body,
               void (ZUStockTradeHomeTable::*arrived)(const nlohmann::ordered_json&));
  void holdingsArrived(const nlohmann::ordered_json& answer);
  void balanceArrived(const nlohmann::ordered_json& answer);
  void incomeArrived(const nlohmann::ordered_json& answer);

  std::weak_ptr<UIViewController> home_;
  std::weak_ptr<ZUStockTradeMainTradeControlBarCellDelegate> tradeBar_;
  std::weak_ptr<ZUStockTradeMainSecretControlBarCellDelegate> secretBar_;
  bool isRealAccount_ = false;
  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<ZUAccountBalanceInfoModel> balanceModel_;
  std::shared_ptr<nlohmann::ordered_json> holdStockArray_;
};

class ZUStockSimulatorHomeViewController : public ZUBaseViewController,
                                           public ZUStockTradeMainTradeControlBarCellDelegate,
                                           public ZUStockTradeMainSecretControlBarCellDelegate {
 public:
  static constexpr double kRefreshInterval = 8.0;
  static constexpr const char* kNoSimulatedAccount = "模拟账户生成失败，模拟交易暂不可用，请重新登录或联系客服。";

  using ZUBaseViewController::ZUBaseViewController;
  // Selects the simulated account at load.
  void initDatas() override;
  void initViews() override;
  void initLayouts() override;
  void simulateViewDidAppear() override;
  void simulateViewDidDisappear() override;
  void viewDidDisappear(bool animated) override;

  void refreshViewForUpdateData();
  void stockTradeMainTradeControlBarCellShouldProcess(long index) override;
  void actionQuickOpenAccount();

  const std::shared_ptr<ZUStockTradeHomeTable>& table() const { return table_; }
  const trade::PausableRefresh& refresh() const { return refresh_; }

 private:
  // The simulated account is missing while it is in use: the alert, and true.
  [[nodiscard]] bool alertWithoutSimulatedAccount();

  std::shared_ptr<ZUStockTradeHomeTable> table_;
  trade::PausableRefresh refresh_;
};

class ZURealAccountHomeViewController : public ZUStockTradingHomeViewController,
                                        public ZUStockTradeMainTradeControlBarCellDelegate,
                                        public ZUStockTradeMainSecretControlBarCellDelegate {
 public:
  using ZUStockTradingHomeViewController::ZUStockTradingHomeViewController;
  void initViews() override;
  void initLayouts() override;
  // Hides the overlay after a trade login; shows it (made on first need) without one.
  void viewDidAppear(bool animated) override;

  void refreshData() override { refreshViewForUpdateData(); }
  void refreshViewForUpdateData();
  void stockTradeMainTradeControlBarCellShouldProcess(long index) override;
  void bankTransferAndChangePassword(long tag) override { ZUStockTradingHomeViewController::bankTransferAndChangePassword(tag); }
  void actionQuickOpenAccount();
  void actionTradeLogin();
  void actionBrokerageManage();

  const std::shared_ptr<ZUStockTradeHomeTable>& table() const { return table_; }
  const std::shared_ptr<ZUTradePreLoginListViewController>& tradePreLoginListVC() const { return tradePreLoginListVC_; }

 private:
  std::shared_ptr<ZUTradePreLoginListViewController> tradePreLoginListViewController();

  std::shared_ptr<ZUStockTradeHomeTable> table_;
  std::shared_ptr<ZUTradePreLoginListViewController> tradePreLoginListVC_;
};

// Opens the trade screen on `index` (0 buy, 1 sell, 2 cancel, 3 query) from `from`, bottom bar
// hidden.
void pushTradeProcess(UIViewController& from, long index);
