/*
 * Registers the stock screens and views under their names, so that they can be made without their
 * headers. registerStockScreens has to run before the first of them is looked up by name, as the
 * test fixture does before it pushes a screen. Nibs are registered by functions that live beside
 * the views they build, while some controller classes are registered here directly.
 */
#include "stock/stock_screens.h"

#include "platform/foundation/class_registry.h"
#include "stock/zu_f10_more_news_view_controller.h"
#include "stock/zu_f10_news_detail_view_controller.h"
#include "stock/zu_f10_news_fund_flow_view.h"
#include "stock/zu_stock_detail_block_stock_sort_view.h"
#include "stock/zu_stock_detail_f10_list_view.h"
#include "stock/zu_stock_detail_friend_trade_info_view.h"
#include "stock/zu_stock_detail_kline_info_view.h"
#include "stock/zu_stock_detail_kline_info_view_controller.h"
#include "stock/zu_stock_detail_realtime_views.h"
#include "stock/zu_stock_detail_trend_info_view.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"
#include "stock/zu_stock_detail_view_controller.h"
#include "stock/zu_stock_equity_info_view_controller.h"
#include "stock/zu_tick_bid_view.h"
#include "stock/zu_trend_bottom_bar_view.h"

void registerStockScreens() {
  registerZUStockDetailTrendInfoViewControllerNib();
  registerZUStockDetailKLineInfoViewControllerNib();
  registerZUStockDetailKLineInfoViewNib();
  registerZUStockDetailBlockStockSortViewNib();
  registerZUStockDetailF10ListViewNib();
  registerZUF10NewsFundFlowViewNib();
  registerZUStockEquityInfoViewControllerNib();
  // This call registers the controller's class as well as its nib, which is why the class has no
  // registerClass line of its own here.
  registerZUF10MoreNewsViewControllerNib();
  tavi::registerClass<ZUF10NewsDetailViewController>("ZUF10NewsDetailViewController", "ZUBaseViewController");
  registerStockDetailRealtimeNibs();
  registerZUTickBidViewNib();
  registerZUStockDetailTrendInfoViewNib();
  registerZUTrendBottomBarViewNib();
  registerZUStockDetailFriendTradeInfoViewNib();
  // The name comes from the constant in stock_routes.h that other subsystems use to open the
  // screen, so both sides stay in step.
  tavi::registerClass<ZUStockDetailViewController>(kZUStockDetailClass, "ZUBaseViewController");
  tavi::registerClass<ZUStockDetailTrendInfoViewController>("ZUStockDetailTrendInfoViewController", "ZUBaseViewController");
  tavi::registerClass<ZUStockDetailKLineInfoViewController>("ZUStockDetailKLineInfoViewController", "ZUBaseViewController");
}
