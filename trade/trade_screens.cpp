/*
 * Makes the trade subsystem reachable by name: its view controllers go into the class registry,
 * and the register...Nib calls add the cells and views that are loaded from interface files.
 * Callers elsewhere then pass a class name to the screen factory and work through the interfaces
 * of the routes header, without including a trade screen's own header. Nothing here creates a
 * screen.
 */
#include "trade/trade_screens.h"

#include "platform/foundation/class_registry.h"
#include "trade/zu_brokerage_manage_view_controller.h"
#include "trade/zu_my_wallet_view_controller.h"
#include "trade/zu_position_and_buy_view_controller.h"
#include "trade/zu_stock_bank_transaction_view_controller.h"
#include "trade/zu_trade_login_view_controller.h"
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"
#include "trade/zu_stock_trade_homes.h"
#include "trade/zu_stock_trade_main_cells.h"
#include "trade/zu_stock_trade_main_view_controller.h"
#include "trade/zu_trade_account_screens.h"
#include "trade/zu_trade_process_buy_info_cell.h"
#include "trade/zu_trade_process_order_view_controller.h"
#include "trade/zu_trade_process_search_view.h"
#include "trade/zu_trade_process_view_controller.h"
#include "trade/zu_trade_process_withdraw_view_controller.h"
#include "trade/zu_trade_query_lists.h"

// Has to run before a trade screen is asked for by name. The test fixture shows the order: toolkit
// classes first, then this, then classes of its own that name ZUBaseViewController as parent.
void registerTradeScreens() {
  // The second argument is the parent's registered name. Both names are plain strings, so the
  // compiler does not notice a misspelt one.
  tavi::registerClass<ZUBaseViewController>("ZUBaseViewController", "UIViewController");
  tavi::registerClass<ZUTradeProcessViewController>(kZUTradeProcessClass, "ZUBaseViewController");
  tavi::registerClass<ZUStockTradeMainViewController>(kZUStockTradeMainClass, "ZUBaseViewController");
  tavi::registerClass<ZUStockSimulatorHomeViewController>("ZUStockSimulatorHomeViewController", "ZUBaseViewController");
  // The registered name differs from the C++ class here; lookups must use
  // ZUStockTradingHomeViewController.
  tavi::registerClass<ZURealAccountHomeViewController>("ZUStockTradingHomeViewController", "ZUBaseViewController");
  tavi::registerClass<ZUTradePreLoginListViewController>("ZUTradePreLoginListViewController", "ZUBaseViewController");
  tavi::registerClass<ZUQuickOpenAccountViewController>("ZUQuickOpenAccountViewController", "ZUBaseViewController");
  tavi::registerClass<ZUTradePasswdModifyViewController>("ZUTradePasswdModifyViewController", "ZUBaseViewController");
  tavi::registerClass<ZUTradeProcessBuyViewController>("ZUTradeProcessBuyViewController", "ZUBaseViewController");
  tavi::registerClass<ZUTradeProcessSellViewController>("ZUTradeProcessSellViewController", "ZUBaseViewController");
  tavi::registerClass<ZUTradeProcessWithdrawViewController>("ZUTradeProcessWithdrawViewController", "ZUBaseViewController");
  tavi::registerClass<ZUTradeProcessSearchViewController>("ZUTradeProcessSearchViewController", "ZUBaseViewController");
  tavi::registerClass<ZUDailyEntrustViewController>("ZUDailyEntrustViewController", "ZUBaseViewController");
  tavi::registerClass<ZUTradeDailyVolumeViewController>("ZUTradeDailyVolumeViewController", "ZUBaseViewController");
  // This literal must stay equal to kZUTradeLoginClass, which is what other subsystems look up.
  tavi::registerClass<ZUTradeLoginViewController>("ZUTradeLoginViewController", "ZUBaseViewController");
  tavi::registerClass<ZUBrokerageManageViewController>("ZUBrokerageManageViewController", "ZUBaseViewController");
  tavi::registerClass<ZUStockBankTransactionViewController>("ZUStockBankTransactionViewController", "ZUBaseViewController");
  tavi::registerClass<ZUPositionAndBuyViewController>(kZUPositionAndBuyClass, "ZUBaseViewController");
  tavi::registerClass<ZUMyWalletViewController>(kZUMyWalletClass, "ZUBaseViewController");
  registerStockTradeMainCellNibs();
  registerMyWalletNibs();
  registerPositionAndBuyNibs();
  registerPositionAndBuyAlertNibs();
  registerTradeLoginNib();
  registerBrokerageManageNibs();
  registerStockBankTransactionNibs();
  registerTradeQueryListNibs();
  registerTradeDailyVolumeDateChoseCellNib();
  registerTradeProcessWithdrawNibs();
  registerTradeProcessBuyInfoCellNib();
  // Other screens load the search list through kZUTradeProcessSearchViewNib, so they too depend on
  // this call.
  registerTradeProcessSearchViewNibs();
  registerStockTradeEntrustCommitAlertViewNib();
  registerTradeAccountScreenNibs();
}
