#include "friends/zu_friend_list_that_hold_a_stock_view_controller.h"

#include "platform/foundation/class_registry.h"

void ZUFriendListThatHoldAStockViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle("持有该股的好友");
}

void registerFriendListThatHoldAStockViewController() {
  tavi::registerClass<ZUFriendListThatHoldAStockViewController>("ZUFriendListThatHoldAStockViewController",
                                                                "ZUBaseViewController");
}
