/*
 * Fills the class registry with the matching screens in one straight run of calls, without
 * building a screen. A screen's interface file is registered first and its class directly after
 * it, under the name that openers use and with "ZUBaseViewController" as the second name. Names
 * come from the constants of match_routes.h where one exists and are written out here otherwise.
 */
#include "match/match_screens.h"

#include "match/match_routes.h"
#include "match/zu_location_item_view_controller.h"
#include "match/zu_location_view_controller.h"
#include "match/zu_match_location_view_controller.h"
#include "match/zu_match_stock_view_controller.h"
#include "match/zu_match_same_stock_view_controller.h"
#include "match/zu_match_stock_collection_view.h"
#include "match/zu_match_stock_search_list_view.h"
#include "match/zu_match_view_controller.h"
#include "match/zu_match_code_view_controller.h"
#include "match/zu_match_face_to_face_view_controller.h"
#include "match/zu_match_word_view_controller.h"
#include "match/zu_my_match_word_e3_view_controller.h"
#include "match/zu_my_match_word_view_controller.h"
#include "match/zu_nearby_people_view_controller.h"
#include "match/zu_received_match_view_controller.h"
#include "match/zu_received_new_match_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerMatchScreens() {
  // These two calls register interface files alone: no class name is entered for either view here,
  // unlike the screens below.
  registerZUMatchStockCollectionViewNibs();
  registerZUMatchStockSearchListViewNibs();
  registerZUMatchSameStockViewControllerNib();
  // The key is the same constant that openers include, so registration and lookup cannot drift
  // apart in spelling.
  tavi::registerClass<ZUMatchSameStockViewController>(kZUMatchSameStockClass, "ZUBaseViewController");
  registerZUMatchViewControllerNib();
  tavi::registerClass<ZUMatchViewController>(kZUMatchClass, "ZUBaseViewController");
  registerZUMatchWordViewControllerNib();
  tavi::registerClass<ZUMatchWordViewController>(kZUMatchWordClass, "ZUBaseViewController");
  registerZULocationViewControllerNib();
  tavi::registerClass<ZULocationViewController>(kZULocationClass, "ZUBaseViewController");
  // The one screen in this list with no interface file registered beside it.
  tavi::registerClass<ZULocationItemViewController>(kZULocationItemClass, "ZUBaseViewController");
  registerZUNearbyPeopleViewControllerNib();
  // match_routes.h has no constant for this name, so whoever makes the screen by name has to spell
  // exactly this string. The same holds for the face-to-face screen and the older own match word
  // below.
  tavi::registerClass<ZUNearbyPeopleViewController>("ZUNearbyPeopleViewController", "ZUBaseViewController");
  registerZUReceivedNewMatchViewControllerNib();
  tavi::registerClass<ZUReceivedNewMatchViewController>(kZUReceivedNewMatchClass, "ZUBaseViewController");
  registerZUReceivedMatchViewControllerNib();
  tavi::registerClass<ZUReceivedMatchViewController>(kZUReceivedMatchClass, "ZUBaseViewController");
  registerZUMatchFaceToFaceViewControllerNib();
  tavi::registerClass<ZUMatchFaceToFaceViewController>("ZUMatchFaceToFaceViewController", "ZUBaseViewController");
  registerZUMatchCodeViewControllerNib();
  tavi::registerClass<ZUMatchCodeViewController>(kZUMatchCodeClass, "ZUBaseViewController");
  registerZUMyMatchWordE3ViewControllerNib();
  tavi::registerClass<ZUMyMatchWordE3ViewController>(kZUMyMatchWordE3Class, "ZUBaseViewController");
  registerZUMatchStockViewControllerNibs();
  tavi::registerClass<ZUMatchStockViewController>(kZUMatchStockClass, "ZUBaseViewController");
  registerZUMatchLocationViewControllerNibs();
  tavi::registerClass<ZUMatchLocationViewController>(kZUMatchLocationClass, "ZUBaseViewController");
  registerZUMyMatchWordViewControllerNib();
  tavi::registerClass<ZUMyMatchWordViewController>("ZUMyMatchWordViewController", "ZUBaseViewController");
}
