#include "trade/trade_screens.h"

#include "platform/foundation/class_registry.h"
#include "trade/zu_trade_process_view_controller.h"

void registerTradeScreens() {
  tavi::registerClass<ZUTradeProcessViewController>(kZUTradeProcessClass, "ZUBaseViewController");
}
