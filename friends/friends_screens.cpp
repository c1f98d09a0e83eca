/*
 * Makes the friends screens available by name: one call registers the nibs of their views and
 * cells, and the view controller classes under the strings by which the screen factory finds them.
 * Other subsystems then open a screen with a constant from friends_routes.h and set it up through
 * the interface declared there, without the concrete class. The call has to come before the first
 * such screen is asked for.
 */
#include "friends/friends_screens.h"

#include "app/zu_alter_text_view_controller.h"
#include "app/zu_common_table_view_cell.h"
#include "friends/dynamics/zu_my_trade_dynamic_change_background_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_views.h"
#include "friends/dynamics/zu_my_trade_dynamic_setting_view_controller.h"
#include "friends/dynamics/zu_stock_hold_analysis_view.h"
#include "friends/dynamics/zu_stranger_dynamic_view_controller.h"
#include "friends/qr_code_view_controller.h"
#include "friends/zu_add_new_friend_view_controller.h"
#include "friends/zu_contact_table_view_cell.h"
#include "friends/zu_contact_view_controller.h"
#include "friends/zu_friend_info_view.h"
#include "friends/zu_friend_setting_view_controller.h"
#include "friends/zu_trade_dynamic_setting_friend_mark_view_controller.h"
#include "friends/zu_friend_order_view_controller.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "friends/zu_friend_list_that_hold_a_stock_view_controller.h"
#include "friends/zu_region_view_controller.h"
#include "platform/foundation/class_registry.h"

// The friends tests' fixture runs this for each test, many times in one process, so a registration
// added here has to bear being repeated. A new screen needs its class registered here, and its
// nibs too if it has any.
void registerFriendsScreens() {
  registerFriendsCellNib();
  registerContactCellNib();
  registerContactViewNib();
  tavi::registerClass<ZUContactViewController>(kZUContactClass, "ZUBaseViewController");
  registerFriendOrderNib();
  registerZUCommonTableViewCellNib();
  registerZUAlterTextViewControllerNib();  // the friend settings' remark editor
  registerAddNewFriendNib();
  registerFriendSettingNib();
  registerFriendInfoViewNib();
  tavi::registerClass<ZUFriendSettingViewController>(kZUFriendSettingClass, "ZUBaseViewController");
  registerTradeDynamicSettingFriendMarkNib();
  tavi::registerClass<ZUTradeDynamicSettingFriendMarkViewController>(kZUTradeDynamicSettingFriendMarkClass,
                                                                     "ZUBaseViewController");
  registerTradeDynamicViewNibs();
  registerStockHoldAnalysisNib();
  registerMyTradeDynamicNib();
  registerFriendListThatHoldAStockNibs();
  registerMyTradeDynamicSettingNib();
  registerChangeBackgroundNib();
  tavi::registerClass<ZUMyTradeDynamicChangeBackgroundViewController>(kZUMyTradeDynamicChangeBackgroundClass,
                                                                      "ZUBaseViewController");
  tavi::registerClass<ZUMyTradeDynamicSettingViewController>(kZUMyTradeDynamicSettingClass, "ZUBaseViewController");
  registerStrangerDynamicNibs();
  // Openers set this screen up through ZUStrangerPageScreen, so the class registered under the
  // name must go on implementing that interface.
  tavi::registerClass<ZUStrangerDynamicViewController>(kZUStrangerDynamicClass, "ZUBaseViewController");
  tavi::registerClass<ZUMyTradeDynamicViewController>(kZUMyTradeDynamicClass, "ZUBaseViewController");
  tavi::registerClass<ZUTradeDymaicViewController>(kZUTradeDymaicClass, "ZUBaseViewController");
  tavi::registerClass<ZUAddNewFriendViewController>(kZUAddNewFriendClass, "ZUBaseViewController");
  tavi::registerClass<QRCodeViewController>(kQRCodeViewControllerClass, "ZUBaseViewController");
  // The name comes from the class here, while friends_routes.h gives openers kZUFriendOrderClass;
  // the two strings must stay equal or the picker is not found.
  tavi::registerClass<ZUFriendOrderViewController>(ZUFriendOrderViewController::kClassName, "ZUBaseViewController");
  tavi::registerClass<ZUFriendListThatHoldAStockViewController>(kZUFriendListThatHoldAStockClass, "ZUBaseViewController");
  registerRegionNibs();
  tavi::registerClass<ZURegionViewController>(kZURegionClass, "ZUBaseViewController");
  // These two have no constant in friends_routes.h, so code that asks for them by name has to
  // repeat the literal exactly.
  tavi::registerClass<ZURegionDetailedViewController>("ZURegionDetailedViewController", "ZUBaseViewController");
  tavi::registerClass<ZURegionCitiesViewController>("ZURegionCitiesViewController", "ZUBaseViewController");
}
