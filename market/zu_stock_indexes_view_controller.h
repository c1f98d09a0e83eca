// ZUStockIndexesViewController: the "股指" page of the market tab. Three sections of index tiles:
// six domestic indexes, the nine index futures the quote server ranks first, and the Hang Seng
// index, refreshed every 5 s while the page is the tab's visible page. A tile opens the stock's
// detail screen; a section's arrow opens the longer list of that section.
//
// Each snapshot is placed by the stock it answers, and only a round that answers all sixteen is
// shown. Answers arrive on the quote network thread; the grid is touched on the main queue only.
#pragma once

#include <memory>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "market/zu_market_common.h"
#include "app/zu_stock_indexes_view.h"

class ZUStockIndexesViewController : public ZUBaseViewController, public ZUStockIndexesViewDelegate {
 public:
  static constexpr double kRefreshInterval = 5.0;
  static constexpr int kFutureCount = 9;
  static constexpr size_t kTileCount = 16;

  using ZUBaseViewController::ZUBaseViewController;

  void initViews() override;
  void initLayouts() override;
  void simulateViewDidAppear() override;
  void simulateViewDidDisappear() override;

  void requestStockIndexes();
  // Shows the snapshots of `asked` (16 stocks in tile order) when every one of them is answered.
  void renderStockIndexesView(const std::vector<std::shared_ptr<VTStock>>& asked,
                              const std::vector<std::shared_ptr<VTRealtime>>& answer);
  void stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView& view,
                                             const std::shared_ptr<VTRealtime>& realtime) override;

  [[nodiscard]] std::shared_ptr<ZUStockIndexesView> stockIndexesView();
  [[nodiscard]] bool isRefreshTimerRunning() const { return refresh_.isRunning(); }

  // The six domestic indexes in tile order.
  [[nodiscard]] static std::vector<std::shared_ptr<VTStock>> domesticIndexStocks();
  [[nodiscard]] static std::shared_ptr<VTStock> otherIndexStock();
  // The snapshots of `answer` in the order of `asked`; empty unless each asked stock is answered.
  [[nodiscard]] static std::vector<std::shared_ptr<VTRealtime>> placeByStock(
      const std::vector<std::shared_ptr<VTStock>>& asked, const std::vector<std::shared_ptr<VTRealtime>>& answer);

 private:
  void stopTimer();

  std::shared_ptr<ZUStockIndexesView> stockIndexesView_;
  market::RepeatingRefresh refresh_;
};

// Copies of the ranked futures' stocks, code type kept whole.
[[nodiscard]] std::vector<std::shared_ptr<VTStock>> rankedFutureStocks(
    const std::vector<std::shared_ptr<VTRealtime>>& ranking);
