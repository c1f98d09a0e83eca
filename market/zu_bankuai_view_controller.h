// ZUBankuaiViewController: the "板块" page of the market tab. Two sector cards one under the other,
// the six Shanghai/Shenzhen industry sectors and the six concept sectors with the highest change
// rate, refreshed every 5 s while the page is the tab's visible page. A tile asks the tab for the
// sector's detail screen; a card's arrow opens the full ranking of that sector kind. Answers arrive
// on the quote network thread and reach the cards on the main queue.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"
#include "market/zu_market_common.h"
#include "market/zu_stock_plate_view.h"
#include "platform/ui/scroll_view.h"

class ZUBankuaiViewController : public ZUBaseViewController, public ZUStockPlateViewDelegate {
 public:
  static constexpr double kRefreshInterval = 5.0;

  using ZUBaseViewController::ZUBaseViewController;

  void initViews() override;
  void initLayouts() override;
  void simulateViewDidAppear() override;
  void simulateViewDidDisappear() override;

  void requetData();
  void requestHangYeBanKuai();
  void requestGaiNianBanKuai();
  void renderHangYeStockPlateView(const std::vector<std::shared_ptr<VTRealtime>>& list);
  void renderGaiNianStockPlateView(const std::vector<std::shared_ptr<VTRealtime>>& list);

  void stockPlateViewDidSelectedStock(ZUStockPlateView& view, const std::shared_ptr<VTStock>& stock) override;
  void stockPlateViewTapMore(ZUStockPlateView& view, long plateIndex) override;

  [[nodiscard]] std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }
  [[nodiscard]] std::shared_ptr<UIView> scrollContentView() const { return scrollContentView_; }
  [[nodiscard]] std::shared_ptr<ZUStockPlateHangYeView> hangYeStockPlateView();
  [[nodiscard]] std::shared_ptr<ZUStockPlateGaiNianView> gaiNianStockPlateView();
  [[nodiscard]] bool isRefreshTimerRunning() const { return refresh_.isRunning(); }

 private:
  void stopTimer();
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIView> scrollContentView_;
  std::shared_ptr<ZUStockPlateHangYeView> hangYeStockPlateView_;
  std::shared_ptr<ZUStockPlateGaiNianView> gaiNianStockPlateView_;
  market::RepeatingRefresh refresh_;
};
