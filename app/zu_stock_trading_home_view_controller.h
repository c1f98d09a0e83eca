// ZUStockTradingHomeViewController: the trading home page of a linked brokerage account, page 1 of
// the trade tab. While it is the visible page and a trade login holds, it refreshes every 8 s; the
// page content wakes it each time the trade tab comes into view. What a refresh fetches belongs to
// the trading screens (refreshData). Make it with tavi::makeUI. Main thread only.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"

namespace tavi {
class Timer;
}

class ZUStockTradingHomeViewController : public ZUBaseViewController {
 public:
  static constexpr double kRefreshInterval = 8.0;

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUStockTradingHomeViewController() override;

  // With a trade login: refreshes now and resumes the 8-s timer (made on the first call); several
  // calls in a row are one. Without one: nothing.
  void simulateViewDidAppear() override;
  // Pauses the timer.
  void simulateViewDidDisappear() override;

  virtual void refreshData() {}
  const std::shared_ptr<tavi::Timer>& refreshTimer() const { return refreshTimer_; }

 private:
  std::shared_ptr<tavi::Timer> refreshTimer_;
};
