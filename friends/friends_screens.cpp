#include "friends/friends_screens.h"

#include "friends/zu_friend_list_that_hold_a_stock_view_controller.h"
#include "friends/zu_user_pages.h"
#include "platform/foundation/class_registry.h"

void registerFriendsScreens() {
  tavi::registerClass<ZUFriendListThatHoldAStockViewController>(kZUFriendListThatHoldAStockClass, "ZUBaseViewController");
  tavi::registerClass<ZUMyTradeDynamicViewController>(kZUMyTradeDynamicClass, "ZUBaseViewController");
  tavi::registerClass<ZUStrangerDynamicViewController>(kZUStrangerDynamicClass, "ZUBaseViewController");
}
