// ZUStockTradingHomeViewController: the trading home page of a linked brokerage account, page 1 of
// the trade tab. While it is the visible page and a trade login holds, it refreshes every 8 s: the
// page content wakes it each time the trade tab comes into view (so it tells this class apart), a
// wake resumes the timer firing now (wakes in a row refresh once), hiding the page pauses it, and
// the view's disappearance destroys it. What a refresh fetches and shows belongs to the trading
// screens, which subclass it (refreshData). Make it with tavi::makeUI. Main thread only.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"

namespace tavi {
class Timer;
}

class ZUStockTradingHomeViewController : public ZUBaseViewController {
 public:
  static constexpr double kRefreshInterval = 8.0;
  static constexpr long kBankTransferTag = 100;
  static constexpr long kTradePasswordTag = 200;

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUStockTradingHomeViewController() override;

  // With a trade login: resumes the 8-s timer firing now (made on the first call). Without one:
  // nothing.
  void simulateViewDidAppear() override;
  // Pauses the timer.
  void simulateViewDidDisappear() override;
  // Destroys the timer; the next wake makes a new one.
  void viewDidDisappear(bool animated) override;

  // The timer's action.
  virtual void refreshData() {}
  const std::shared_ptr<tavi::Timer>& refreshTimer() const { return refreshTimer_; }

  // The transfer and password bar: 200 pushes the trade-password screen (the password screen made
  // by its class name starts in trade-password mode), 100 the bank-securities transfer screen, both
  // with the bottom bar hidden; any other tag nothing.
  void bankTransferAndChangePassword(long tag);

 private:
  std::shared_ptr<tavi::Timer> refreshTimer_;
};
