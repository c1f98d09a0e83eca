// ZUStockMarketMainViewController: the root screen of the market tab. A page menu over five pages
// (watch list, indexes, Shanghai/Shenzhen, sectors, Hong Kong and US) and the one place where those
// pages ask for other screens: a page passes a value and a tag up, and the tab pushes the screen.
// Loading it starts the process-wide realtime polling; its search button opens the stock search.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "app/zu_page_menu.h"
#include "app/zu_page_menu_content.h"

class ZUStockMarketMainViewController : public ZUBaseViewController,
                                        public ZUPageMenuDelegate,
                                        public ZUPageMenuContentDelegate {
 public:
  static constexpr const char* kTimerRefreshStart = "TimerRefreshStart";
  static constexpr const char* kTimerRefreshStop = "TimerRefreshStop";
  static constexpr const char* kSearchClass = "ZUStockSearchViewController";

  using ZUBaseViewController::ZUBaseViewController;

  // Page classes in menu order, with their menu and navigation titles.
  struct PageSpec {
    const char* pageClass;
    const char* menuTitle;
    const char* navigationTitle;
  };
  static const PageSpec kPages[5];

  void initDatas() override;
  void initViews() override;
  void initLayouts() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void actionSearchStock();
  [[nodiscard]] std::shared_ptr<ZUPageMenu> pageMenu();
  [[nodiscard]] std::shared_ptr<ZUPageMenuContent> pageMenuContent();
  // The navigation title shown now.
  [[nodiscard]] const std::string& customTitle() const { return customTitle_; }

  void pageMenuDidChoseMenuItem(ZUPageMenu& menu, ZUPageMenuItem& item, long index) override;
  void pageMenuContentDidScrollToPageIndex(ZUPageMenuContent& content, long index) override;
  // The routing of what the pages pass up.
  void passParamFromViewController(const std::any& value, const std::shared_ptr<UIViewController>& from,
                                   const std::string& tag) override;

 private:
  void setTitleText(const std::string& title);
  void pushStockDetail(const std::any& value, bool hidesBottomBar);
  void pushSortList(const std::any& value, bool isBlock);

  std::shared_ptr<ZUPageMenu> pageMenu_;
  std::shared_ptr<ZUPageMenuContent> pageMenuContent_;
  std::string customTitle_;
};
