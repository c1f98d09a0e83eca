#include "app/zu_stock_trading_home_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/timer.h"

ZUStockTradingHomeViewController::~ZUStockTradingHomeViewController() {
  if (refreshTimer_) refreshTimer_->invalidate();
}

void ZUStockTradingHomeViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  if (!ZUProfileManager::manager().isTradeLogin()) return;
  if (!refreshTimer_) {
    std::weak_ptr<ZUStockTradingHomeViewController> weak = sharedAs<ZUStockTradingHomeViewController>();
    refreshTimer_ = tavi::Timer::scheduledTimer(kRefreshInterval, true, [weak](tavi::Timer& timer) {
      if (auto page = weak.lock()) {
        page->refreshData();
      } else {
        timer.invalidate();
      }
    });
  }
  // Firing now refreshes once and keeps the cadence from here; calls in a row land on one firing.
  refreshTimer_->setFireDate(tavi::Clock::current().now());
}

void ZUStockTradingHomeViewController::simulateViewDidDisappear() {
  ZUBaseViewController::simulateViewDidDisappear();
  if (refreshTimer_) refreshTimer_->setFireDate(tavi::kDistantFuture);
}
