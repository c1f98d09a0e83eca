// ZUTradeProcessViewController: the trade screen. A four-item page menu ("买入" "卖出" "撤单"
// "查询") over the buy, sell, cancel-order and query pages; the navigation title is "交易" with the
// page's name under it. The opener sets the page it opens on and, for buy and sell, the stock that
// page starts with, before the view loads. While a chart of a page holds a focus line
// ("FocusedOn" YES) the pages cannot be swiped; the screen observes it while it is on screen.
// Main thread only.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"
#include "app/zu_page_menu.h"
#include "app/zu_page_menu_content.h"
#include "platform/foundation/notification_center.h"
#include "trade/trade_routes.h"

class VTStock;

class ZUTradeProcessViewController : public ZUBaseViewController,
                                     public ZUTradeProcessScreen,
                                     public ZUPageMenuDelegate,
                                     public ZUPageMenuContentDelegate {
 public:
  static constexpr const char* kFocusedOn = "FocusedOn";
  static constexpr CGFloat kMenuHeight = 30;

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUTradeProcessViewController() override;

  // 0 buy, 1 sell, 2 cancel orders, 3 queries; follows the page shown.
  long selectedTabIndex = 0;
  void setSelectedTabIndex(long index) override { selectedTabIndex = index; }
  std::shared_ptr<VTStock> quoteStock;
  void setQuoteStock(std::shared_ptr<VTStock> stock) override { quoteStock = std::move(stock); }

  std::shared_ptr<ZUPageMenu> pageMenu();
  std::shared_ptr<ZUPageMenuContent> pageMenuContent();

  void initViews() override;
  void initLayouts() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;

  void pageMenuDidChoseMenuItem(ZUPageMenu& menu, ZUPageMenuItem& item, long index) override;
  void pageMenuContentDidScrollToPageIndex(ZUPageMenuContent& content, long pageIndex) override;
  // "FocusedOn": YES locks the paging, NO frees it.
  void dealWithFocusedOn(bool focused);

 private:
  void observeFocus();
  std::shared_ptr<ZUPageMenu> pageMenu_;
  std::shared_ptr<ZUPageMenuContent> pageMenuContent_;
  tavi::NotificationCenter::Token focusToken_;
};
