// ZUStockDetailTrendInfoViewController: page 0 of the stock detail screen, a vertical column of
// blocks about one stock, index or sector. Which blocks exist is decided once, by setProductType;
// the page asks for nothing itself: the detail screen pushes every answer in through the render
// operations (main queue) and the page hands each to the block that shows it.
// Main thread only; make it with makeUI, then setStock and setProductType after its view loaded.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/zu_base_view_controller.h"
#include "app/zu_custom_refresh.h"
#include "platform/ui/geometry.h"
#include "platform/ui/scroll_view.h"
#include "quote/zu_q7_data_manager.h"
#include "stock/zu_stock_detail_realtime_views.h"
#include "stock/zu_trend_bottom_bar_view.h"

class VTStock;
class VTRealtime;
class UIScrollView;
class ZUStockDetailRealtimeInfoView;
class ZUStockDetailRealtimeExtraInfoView;
class ZUStockDetailRealtimeInfoGangBlockView;
class ZUStockDetailTrendInfoView;
class ZUStockDetailFriendTradeInfoView;
class ZUTrendBottomBarView;
class ZUStockDetailBlockStockSortView;
class ZUStockDetailF10ListView;
class ZUF10NewsView;
class VTTrendViewModel;
class VTTickViewModel;
class VTRealtimeViewModel;

class ZUStockDetailTrendInfoViewController : public ZUBaseViewController,
                                             public ZUStockDetailRealtimeInfoViewDelegate,
                                             public ZUTrendBottomBarViewDelegate {
 public:
  static constexpr CGFloat kHeaderHeight = 80;
  static constexpr CGFloat kExtraHeight = 110;
  static constexpr CGFloat kTrendHeight = 360;
  static constexpr CGFloat kFriendsHeight = 60;
  static constexpr CGFloat kGangHeaderHeight = 60;
  static constexpr CGFloat kMembersHeight = 284;
  static constexpr CGFloat kF10PanelHeight = 247;
  static constexpr CGFloat kNewsListHeight = 75;
  static constexpr CGFloat kBottomBarHeight = 50;
  static constexpr CGFloat kContentPadding = 60;

  static constexpr const char* kFocusedOn = "FocusedOn";
  static constexpr const char* kStockDetail = "StockDetail";
  static constexpr const char* kF10Height = "F10Height";
  static constexpr const char* kMoreF10 = "MoreF10";

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUStockDetailTrendInfoViewController() override;

  std::shared_ptr<VTStock> stock;
  void setStock(std::shared_ptr<VTStock> value) { stock = std::move(value); }
  unsigned long productType() const { return productType_; }
  // Builds the blocks of the type; only the first call builds.
  void setProductType(unsigned long productType);

  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  void renderTrend(const std::shared_ptr<VTTrendViewModel>& trend);
  void renderTick(const std::shared_ptr<VTTickViewModel>& tick);
  void renderBidOffer(const std::shared_ptr<VTRealtimeViewModel>& realtime);
  void renderF10(const nlohmann::ordered_json& newsArray);
  void renderBlockStockSortWithZhang(const std::shared_ptr<VTRealtimeList>& list);
  void renderBlockStockSortWithDie(const std::shared_ptr<VTRealtimeList>& list);
  // The server's data_list, or null when the query failed.
  void renderFriendTransfer(const std::shared_ptr<const nlohmann::ordered_json>& list);

  // ---- From the interface file
  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIView> scrollContentView;
  // The content view's height (the interface file's height constraint).
  CGFloat contentHeight = 0;

  // ---- Blocks (those the product type builds)
  std::shared_ptr<ZUStockDetailRealtimeInfoView> realtimeInfoView;
  std::shared_ptr<ZUStockDetailRealtimeExtraInfoView> realtimeExtraInfoView;
  std::shared_ptr<ZUStockDetailRealtimeInfoGangBlockView> realtimeInfoGangBlockView;
  std::shared_ptr<ZUStockDetailTrendInfoView> trendInfoView;
  std::shared_ptr<ZUStockDetailFriendTradeInfoView> friendTradeInfoView;
  std::shared_ptr<ZUStockDetailBlockStockSortView> blockStockSortView;
  std::shared_ptr<ZUStockDetailF10ListView> f10ListView;
  // The F10 and news panel of a mainland or Hong Kong stock.
  std::shared_ptr<ZUF10NewsView> f10NewsView;
  CGFloat newsListHeight = kNewsListHeight;
  // The index page's load-more footer below the column: scrolled to, it posts "MoreF10" and the
  // detail screen asks the next news page. The column is no table, so the footer shows before
  // the first page too (that is how the first page is asked). renderF10 ends the refreshing; a
  // failed page ends it too and shows the error's text.
  std::shared_ptr<ZUCustomPushRefreshFooter> newsFooter;
  void endNewsRefreshingWithError(const std::string& message);
  std::shared_ptr<ZUTrendBottomBarView> trendBottomBarView();
  bool hasBottomBar() const { return trendBottomBarView_ != nullptr; }
  // Heights the page keeps for the blocks that change theirs.
  CGFloat extraHeight = kExtraHeight;
  CGFloat friendsHeight = 0;
  CGFloat membersHeight = kMembersHeight;
  // The F10 panel's height: its wanted content height + its 37-point tab bar.
  CGFloat f10Height = kF10PanelHeight;

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  // Places the blocks, then sets the content height to the lowest block's bottom + 60.
  void updateViews(bool animated);

  // ---- Delegates
  void stockDetailRealtimeInfoViewShouldExpandMoreInfo(ZUStockDetailRealtimeInfoView& view, bool expand) override;
  void trendBottomBarViewShouldBuy(ZUTrendBottomBarView& bar) override;
  void trendBottomBarViewShouldSell(ZUTrendBottomBarView& bar) override;
  void trendBottomBarViewShouldDaTing(ZUTrendBottomBarView& bar) override;

  // What the page was handed last (the blocks read them).
  std::shared_ptr<VTRealtime> lastRealtime;
  std::shared_ptr<VTTrendViewModel> lastTrend;
  std::shared_ptr<VTTickViewModel> lastTick;
  std::shared_ptr<VTRealtimeViewModel> lastBidOffer;
  std::shared_ptr<VTRealtimeList> lastZhang;
  std::shared_ptr<VTRealtimeList> lastDie;
  std::shared_ptr<const nlohmann::ordered_json> friendTransferArray;
  size_t newsCount = 0;

 private:
  void setupDefaultViews();
  void setupStockViews();
  void setupIndexViews();
  void setupBlockViews();
  void setupBlockViewsForGang();
  void setupF10ViewBelowView(const std::shared_ptr<UIView>& anchor);
  void placeBlocks();
  void setMembersHeight(const std::shared_ptr<VTRealtimeList>& list);
  void fitContentToBlocks();
  void pushScreen(const std::shared_ptr<UIViewController>& screen);
  void openTrade(long tabIndex);
  bool isOnTop() const;

  unsigned long productType_ = 0;
  bool built_ = false;
  std::shared_ptr<ZUTrendBottomBarView> trendBottomBarView_;
};

void registerZUStockDetailTrendInfoViewControllerNib();
