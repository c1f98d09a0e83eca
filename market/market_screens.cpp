/*
 * Ties the market's screen classes to string names in the class registry, so a screen can be made
 * by name without its header. One function does it all in a straight run: screen types are
 * registered directly, each with ZUBaseViewController as its parent name, and the interface files
 * go through helper functions that take no arguments.
 */
#include "market/market_screens.h"

#include "market/market_routes.h"

#include "market/zu_bankuai_view_controller.h"
#include "market/zu_gang_mei_stock_view_controller.h"
#include "market/zu_hu_gang_tong_list_view_controller.h"
#include "market/zu_hu_shen_view_controller.h"
#include "market/zu_my_stock_view_controller.h"
#include "market/zu_stock_indexes_more_view_controller.h"
#include "market/zu_stock_indexes_view_controller.h"
#include "market/zu_stock_market_main_view_controller.h"
#include "market/zu_stock_search_view_controller.h"
#include "market/zu_stock_sort_list_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerMarketScreens() {
  // The parent is given by name only and is not registered here; the market test fixture, for one,
  // registers ZUBaseViewController itself.
  tavi::registerClass<ZUMyStockViewController>("ZUMyStockViewController", "ZUBaseViewController");
  tavi::registerClass<ZUStockMarketMainViewController>("ZUStockMarketMainViewController", "ZUBaseViewController");
  tavi::registerClass<ZUStockSortListViewController>("ZUStockSortListViewController", "ZUBaseViewController");
  registerMyStockListNibs();
  // The name comes from market_routes.h, which other subsystems use to open the search, so both
  // sides change together.
  tavi::registerClass<ZUStockSearchViewController>(kZUStockSearchClass, "ZUBaseViewController");
  tavi::registerClass<ZUStockIndexesViewController>("ZUStockIndexesViewController", "ZUBaseViewController");
  tavi::registerClass<ZUStockIndexesMoreViewController>("ZUStockIndexesMoreViewController", "ZUBaseViewController");
  tavi::registerClass<ZUBankuaiViewController>("ZUBankuaiViewController", "ZUBaseViewController");
  tavi::registerClass<ZUGangMeiStockViewController>("ZUGangMeiStockViewController", "ZUBaseViewController");
  tavi::registerClass<ZUHuShenViewController>("ZUHuShenViewController", "ZUBaseViewController");
  tavi::registerClass<ZUHuGangTongListViewController>("ZUHuGangTongListViewController", "ZUBaseViewController");
  registerStockSortListNibs();
  registerHuGangTongNibs();
  registerHuShenNibs();
  registerStockPlateNibs();
  registerGangMeiNibs();
  registerStockIndexesMoreNibs();
  registerStockSearchNibs();
}
