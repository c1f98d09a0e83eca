// ZUStockTradeMainViewController: the root of tab 3 ("交易"). A two-segment control in the
// navigation bar ("模拟炒股", "A股实盘") switches between the simulated home and the real-account
// home, which cannot be swiped. The segment decides the account in use at every appearance and at
// every change: the simulated account, or the brokerage account only on segment 1 after a trade
// login; then the selected page is woken. Main thread only.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"
#include "app/zu_page_menu_content.h"

class UISegmentedControl;

class ZUStockTradeMainViewController : public ZUBaseViewController, public ZUPageMenuContentDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void initViews() override;
  void initLayouts() override;
  void viewDidAppear(bool animated) override;
  // Repeats the appearance step after the network came back.
  void networkReachability() override;

  std::shared_ptr<UISegmentedControl> segmentedControl();
  std::shared_ptr<ZUPageMenuContent> pageMenuContent();

  // The account-type rule, then the selected page's wake.
  void actionSegmentedControlChanged(UISegmentedControl* control);
  void pageMenuContentDidScrollToPageIndex(ZUPageMenuContent& content, long pageIndex) override;
  void actionBrokerageManage();

 private:
  std::shared_ptr<UISegmentedControl> segmentedControl_;
  std::shared_ptr<ZUPageMenuContent> pageMenuContent_;
};
