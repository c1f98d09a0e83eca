/*
 * Gives the market one way to get a stock's detail screen and enters the market's own screens in
 * the class registry. A detail request goes to the maker the application has set, or to the screen
 * factory while none is set. The factory finds screens by class name, so the registration has to
 * run before a market screen is asked for by name.
 */
#include "market/zu_market_routes.h"

#include "app/zu_view_controller_factory.h"
#include "market/zu_bankuai_view_controller.h"
#include "market/zu_gang_mei_stock_view_controller.h"
#include "market/zu_hu_gang_tong_list_view_controller.h"
#include "market/zu_hu_shen_view_controller.h"
#include "market/zu_my_stock_view_controller.h"
#include "market/zu_stock_market_main_view_controller.h"
#include "market/zu_stock_indexes_more_view_controller.h"
#include "market/zu_stock_indexes_view_controller.h"
#include "market/zu_stock_search_view_controller.h"
#include "market/zu_stock_sort_list_view_controller.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/view_controller.h"

namespace {
// A function-local static is built on first use, so a maker can be set at any point of start-up.
// It begins empty, which is what sends requests to the factory; setting an empty function brings
// that state back.
ZUMarketRoutes::DetailMaker& maker() {
  static ZUMarketRoutes::DetailMaker instance;
  return instance;
}
}  // namespace

void ZUMarketRoutes::setStockDetailMaker(DetailMaker value) { maker() = std::move(value); }

std::shared_ptr<UIViewController> ZUMarketRoutes::stockDetailViewController(const std::shared_ptr<VTStock>& stock,
                                                                            bool isFromSearch) {
  // The maker's answer is final: a nullptr from it is returned as it is, without trying the
  // factory. On the factory path stock and isFromSearch are not passed on.
  if (maker()) return maker()(stock, isFromSearch);
  return ZUViewControllerFactory::viewControllerWithClass(kStockDetailClass);
}

void registerMarketClasses() {
  tavi::registerClass<ZUMyStockViewController>("ZUMyStockViewController", "ZUBaseViewController");
  tavi::registerClass<ZUStockMarketMainViewController>("ZUStockMarketMainViewController", "ZUBaseViewController");
  tavi::registerClass<ZUStockSortListViewController>("ZUStockSortListViewController", "ZUBaseViewController");
  // Returns at once when its nibs are already registered; the list view's own load calls it too,
  // so either may come first.
  registerMyStockListNibs();
  tavi::registerClass<ZUStockSearchViewController>("ZUStockSearchViewController", "ZUBaseViewController");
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
