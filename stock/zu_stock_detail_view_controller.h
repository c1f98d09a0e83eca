// ZUStockDetailViewController: the stock detail screen that every stock link opens. The opener sets
// the stock before the view loads; the screen shows it in a paged container (trend page, and the
// K-line page for stocks and indexes), refreshes it every 3.0 s while visible, lays a landscape chart
// over the window while the phone is held sideways, relays the pages' chart and news notifications,
// and shares the stock to chat friends.
//
// What callers may rely on:
//  - The refresh timer runs from viewWillAppear to viewDidDisappear, fires at once, and again at
//    once on every page change. Each round asks the snapshot; on the trend page also the trend and
//    then 30 ticks (stocks) or the sector's 20 rising and 20 falling members (sectors); always
//    5,000 K-lines of the period in force with the candle mode.
//  - Quote answers arrive on the quote session's thread; the screen builds their view models there
//    and stores them and redraws on the main queue, so the main thread never sees a half-replaced
//    model. A nil answer (a failed or timed-out request) changes nothing: the pages keep showing
//    the last snapshot, trend, ticks, K-lines and members until the next answer with data.
//  - The landscape chart asks the portrait period until a period was chosen in it.
// Main thread only (apart from the quote handlers); make it with makeUI, or by class name
// (stock_routes.h), and push it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/zu_base_view_controller.h"
#include "app/zu_page_menu_content.h"
#include "chat/screens/chat_routes.h"
#include "platform/foundation/timer.h"
#include "quote/zu_q7_data_manager.h"
#include "stock/stock_routes.h"

class VTStock;
class VTRealtime;
class VTRealtimeViewModel;
class VTTrendViewModel;
class VTTickViewModel;
class VTKlineViewModel;
class ZUStockDetailTrendInfoViewController;
class ZUStockDetailKLineInfoViewController;
class ZUStockDetailLandscapeView;

class ZUStockDetailViewController : public ZUBaseViewController,
                                    public ZUStockDetailScreen,
                                    public ZUPageMenuContentDelegate,
                                    public ZUBuildNewGroupViewControllerDelegate {
 public:
  static constexpr double kRefreshInterval = 3.0;
  static constexpr int32_t kKLineCount = 5000;
  static constexpr int32_t kTickCount = 30;
  static constexpr int32_t kMemberCount = 20;
  static constexpr int32_t kSortByChangeRate = 20038;
  static constexpr double kLandscapeDelay = 0.5;
  static constexpr const char* kShareDone = "分享成功";

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUStockDetailViewController() override;

  // ---- Set by the opener before the view loads
  std::shared_ptr<VTStock> stock;
  void setStock(std::shared_ptr<VTStock> value) override { stock = std::move(value); }
  bool isFromSearch = false;
  void setIsFromSearch(bool value) override { isFromSearch = value; }
  // The quote data manager asked; the shared one unless set before the first refresh.
  std::shared_ptr<ZUQ7DataManager> quoteManager;

  // ---- Pages, created on first use
  std::shared_ptr<ZUPageMenuContent> pageMenuContent();
  std::shared_ptr<ZUStockDetailTrendInfoViewController> trendInfoVC();
  std::shared_ptr<ZUStockDetailKLineInfoViewController> klineInfoVC();

  // ---- State (main thread)
  std::shared_ptr<VTRealtime> realtime;
  std::shared_ptr<VTRealtimeViewModel> realtimeViewModel;
  std::shared_ptr<VTTrendViewModel> trendViewModel;
  std::shared_ptr<VTTickViewModel> tickViewModel;
  std::shared_ptr<VTKlineViewModel> klineViewModel;
  // The market news loaded so far (an array; null until the first page).
  std::shared_ptr<nlohmann::ordered_json> f10NewsArray;
  std::shared_ptr<VTRealtimeList> blockStockSortZhang;
  std::shared_ptr<VTRealtimeList> blockStockSortDie;
  std::shared_ptr<ZUStockDetailLandscapeView> stockDetailLandscapeView;
  long curPageIndex = 0;
  std::shared_ptr<tavi::Timer> timer;
  long klinePeroid = 6;
  // 0 until a period is chosen on the landscape chart.
  long landscapeKlinePeroid = 0;
  long klineCandleMode = 0;
  long pageNo = 1;
  // The id of the last news item loaded (a text or a number as the server gave it); none once a
  // page ended without one.
  std::shared_ptr<nlohmann::ordered_json> startId;

  // ---- Life
  void initDatas() override;
  void initViews() override;
  void initLayouts() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;
  bool shouldAutorotate() const override { return true; }
  UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
  bool prefersStatusBarHidden() const override;

  // ---- Actions
  void actionSearch();
  void actionShare();

  // ---- Refresh
  void updateDatas();
  void requestKLine(long period);
  // The period K-lines are asked with now.
  long periodInForce() const;
  void requestBlockSortZhang();
  void requestBlockSortDie();
  void requestFriendTransfer();
  void requestF10List();
  void updateViews();
  // Quote answers asked and not yet stored on the main queue (or dropped).
  int answersInFlight() const { return inFlight_->load(); }

  // ---- Notifications and delegates
  void dealWithFocusedOn(bool focused);
  void dealKLinePeriodChange(long period);
  void dealLandscapeKLinePeriodChange(long period);
  void dealKLineCandleModeChange(long mode);
  void dealF10(const nlohmann::ordered_json& newsDict);
  void orientationChanged();
  void pageMenuContentDidScrollToPageIndex(ZUPageMenuContent& content, long pageIndex) override;
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override;

 private:
  std::shared_ptr<ZUQ7DataManager> manager();
  // A token held by a quote handler until its answer is stored or dropped.
  std::shared_ptr<void> inFlightToken();
  void observeNotifications();
  // The top of its navigation stack: the detail a person sees and touches.
  bool isOnTop() const;
  void showLandscapeView();
  void removeLandscapeView();
  void appendNewsPage(const nlohmann::ordered_json& data);
  // Runs `store` on the main queue while the screen lives, then redraws.
  static void onMain(std::weak_ptr<ZUStockDetailViewController> weak,
                     std::function<void(ZUStockDetailViewController&)> store);

  std::shared_ptr<ZUPageMenuContent> pageMenuContent_;
  std::shared_ptr<ZUStockDetailTrendInfoViewController> trendInfoVC_;
  std::shared_ptr<ZUStockDetailKLineInfoViewController> klineInfoVC_;
  bool observingOrientation_ = false;
  bool statusBarHidden_ = false;
  std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
};
