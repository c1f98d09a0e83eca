#include "trade/zu_trade_process_view_controller.h"

void ZUTradeProcessViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle(selectedTabIndex == 1 ? "卖出" : "买入");
}
