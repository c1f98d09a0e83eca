// ZUTradeProcessViewController: the trade screen with its buy, sell, cancel-order and query pages.
// What other screens set before they push it: the page it opens on and the stock the buy or sell
// page starts with. The pages themselves belong to simulated trading. Main thread only.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"
#include "trade/trade_routes.h"

class VTStock;

class ZUTradeProcessViewController : public ZUBaseViewController, public ZUTradeProcessScreen {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void viewDidLoad() override;

  // 0 buy, 1 sell.
  long selectedTabIndex = 0;
  void setSelectedTabIndex(long index) override { selectedTabIndex = index; }
  std::shared_ptr<VTStock> quoteStock;
  void setQuoteStock(std::shared_ptr<VTStock> stock) override { quoteStock = std::move(stock); }
};
