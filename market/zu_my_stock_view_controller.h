// ZUMyStockViewController: the watch-list page of the market tab. A strip of three domestic index
// quotes over the watch list; the operator server's favourites are the master copy, mirrored into
// the signed-in user's favourites store on each successful answer.
//
// The page's 5 s refresh (index quotes, then the favourites) runs from simulateViewDidAppear to
// simulateViewDidDisappear, and from 0.2 s after viewWillAppear to viewWillDisappear; each start
// replaces the previous timer and fires at once. Main thread only; quote answers are carried to
// the main queue before they touch the strip.
#pragma once

#include <memory>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "market/zu_market_common.h"
#include "market/zu_my_stock_list_view.h"
#include "app/zu_stock_indexes_view.h"

class ZUMyStockViewController : public ZUBaseViewController,
                                public ZUMyStockListViewDelegate,
                                public ZUStockIndexesViewDelegate {
 public:
  static constexpr double kRefreshInterval = 5.0;
  static constexpr double kAppearDelay = 0.2;
  static constexpr const char* kIndexSection = "国内指数";

  using ZUBaseViewController::ZUBaseViewController;

  void initViews() override;
  void initLayouts() override;
  void simulateViewDidAppear() override;
  void simulateViewDidDisappear() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void requestRealtimeList();
  void requestIndexRealtimeList();
  void requestFavStocks();
  void requestDeleteStock(const std::shared_ptr<VTStock>& stock);

  [[nodiscard]] std::shared_ptr<ZUStockIndexesView> stockIndexesView();
  [[nodiscard]] std::shared_ptr<ZUMyStockListView> myStockListView();
  [[nodiscard]] const std::vector<std::shared_ptr<VTRealtime>>& realtimeArray() const { return realtimeArray_; }
  [[nodiscard]] bool isRefreshTimerRunning() const { return refresh_.isRunning(); }

  void stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView& view,
                                             const std::shared_ptr<VTRealtime>& realtime) override;
  void myStockListViewShouldAddNewStock() override;
  void myStockListViewShouldDeleteStock(const std::shared_ptr<VTStock>& stock) override;
  void myStockListViewDidSelectStock(const std::shared_ptr<VTStock>& stock) override;

 private:
  void startRefreshTimer();
  void stopRefreshTimer();
  void pushDetail(const std::shared_ptr<VTStock>& stock);
  // A favourite added or taken away on another screen (a stock's detail, the search) is in the
  // local store already: the list shows the change as the page comes back, without waiting for the
  // server's list, which may be slow.
  void showFavouritesChangedElsewhere();

  std::shared_ptr<ZUStockIndexesView> stockIndexesView_;
  std::shared_ptr<ZUMyStockListView> myStockListView_;
  std::vector<std::shared_ptr<VTRealtime>> realtimeArray_;
  market::RepeatingRefresh refresh_;
};
