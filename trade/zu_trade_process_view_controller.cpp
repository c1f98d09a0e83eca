#include "trade/zu_trade_process_view_controller.h"

#include "platform/foundation/class_registry.h"

void ZUTradeProcessViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle(selectedTabIndex == 1 ? "卖出" : "买入");
}

void registerTradeProcessViewController() {
  tavi::registerClass<ZUTradeProcessViewController>("ZUTradeProcessViewController", "ZUBaseViewController");
}
