/*
 * Ties a repeating refresh timer to the page's visibility and turns a button tag into a pushed
 * screen. simulateViewDidAppear makes the timer on first need; hiding and waking only move its
 * fire date, so one timer object serves until viewDidDisappear drops it. The field may thus be
 * null at any time, and the other methods check it first.
 */
#include "app/zu_stock_trading_home_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/log.h"
#include "platform/foundation/timer.h"
#include "platform/ui/navigation_controller.h"

ZUStockTradingHomeViewController::~ZUStockTradingHomeViewController() {
  // Stops the timer at once; otherwise it would live until its next firing found the page gone.
  if (refreshTimer_) refreshTimer_->invalidate();
}

void ZUStockTradingHomeViewController::simulateViewDidAppear() {
  ZUBaseViewController::simulateViewDidAppear();
  if (!ZUProfileManager::manager().isTradeLogin()) return;
  if (!refreshTimer_) {
    // The page owns the timer and the timer owns this block, so a strong capture would form a
    // cycle and keep the page alive.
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
  refreshTimer_->setFireDate(tavi::kDistantPast);
}

void ZUStockTradingHomeViewController::simulateViewDidDisappear() {
  ZUBaseViewController::simulateViewDidDisappear();
  if (refreshTimer_) refreshTimer_->setFireDate(tavi::kDistantFuture);
}

void ZUStockTradingHomeViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  if (refreshTimer_) refreshTimer_->invalidate();
  // Resetting matters as much as invalidating: a dead timer left in the field would pass the null
  // check in simulateViewDidAppear and never be replaced.
  refreshTimer_.reset();
}

void ZUStockTradingHomeViewController::bankTransferAndChangePassword(long tag) {
  std::shared_ptr<UIViewController> screen;
  if (tag == kTradePasswordTag) {
    TAVI_LOG(Info, "trade", "修改交易密码");
    screen = ZUViewControllerFactory::viewControllerWithClass("ZUModifyPasswordViewController");
  } else if (tag == kBankTransferTag) {
    screen = ZUViewControllerFactory::viewControllerWithClass("ZUStockBankTransactionViewController");
  }
  auto navigation = navigationController();
  // An unknown tag leaves the screen null, as does a class name the factory cannot make.
  if (!screen || !navigation) return;
  screen->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(screen, true);
}
