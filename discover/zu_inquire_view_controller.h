// ZUInquireViewController: the ask-friends (inquiry) screen. What other screens set before they
// push it: the stock it asks about. The inquiry itself belongs to news, discover and inquiries.
// Main thread only.
#pragma once

#include <string>

#include "app/zu_base_view_controller.h"
#include "discover/discover_routes.h"

class ZUInquireViewController : public ZUBaseViewController, public ZUInquireScreen {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void viewDidLoad() override;

  std::string stockCode;
  std::string stockName;
  std::string stockType;  // the code type
  void setStockCode(std::string value) override { stockCode = std::move(value); }
  void setStockName(std::string value) override { stockName = std::move(value); }
  void setStockType(std::string value) override { stockType = std::move(value); }
};
