// ZUInquireViewController: the ask-friends (inquiry) screen. What other screens set before they
// push it: the stock it asks about. The inquiry itself belongs to news, discover and inquiries.
// Main thread only.
#pragma once

#include <string>

#include "app/zu_base_view_controller.h"

class ZUInquireViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void viewDidLoad() override;

  std::string stockCode;
  std::string stockName;
  std::string stockType;  // the code type
  void setStockCode(std::string value) { stockCode = std::move(value); }
  void setStockName(std::string value) { stockName = std::move(value); }
  void setStockType(std::string value) { stockType = std::move(value); }
};

void registerInquireViewController();
