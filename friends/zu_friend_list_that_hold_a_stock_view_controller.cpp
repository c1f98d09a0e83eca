#include "friends/zu_friend_list_that_hold_a_stock_view_controller.h"

void ZUFriendListThatHoldAStockViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle("持有该股的好友");
}
