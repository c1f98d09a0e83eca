// ZUMyTradeDynamicViewController: a user's trade-dynamics page ("动态"): a head (background, avatar,
// nickname, profile) over five sections: the ratios and the inquiry count, the latest transfers
// (at most 30), the holdings analysis, the holdings and the favourite stocks. `from` 0 is the
// signed-in user's own page (its holdings are those of the simulated account); any other value
// another user's, with a settings button (from 1) and a bar to send a message and copy the holdings.
// Everything is asked again on every appearance and pull to refresh. Quotes are paired with the
// holdings by code and market and stored on the main thread, where the newest answer wins.
//
// ZUTradeDymaicViewController: the container "动态" that asks "func_is_friend_ship" as it loads and
// embeds the own page (is_friend 0), a friend's page (1, with a settings button), or the stranger's
// page (2 and 3, match flag is_friend − 1). While it shows a stranger's page, a friend stored
// ("add_friend", or the friends list stored) makes it ask again, and a friendship now puts the
// friend's page in the stranger's place. Main thread only.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/zu_base_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_views.h"
#include "friends/friends_routes.h"
#include "platform/ui/button.h"
#include "platform/ui/table_view.h"

class ZUDynamicEmptyView;
class ZUHoldingsAnalysisRun;
class ZUMyTradeDynamicTopHead;

class ZUMyTradeDynamicViewController : public ZUBaseViewController,
                                       public ZUUserPageScreen,
                                       public UITableViewDataSource,
                                       public UITableViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  ~ZUMyTradeDynamicViewController() override;

  void setUserId(long long value) override { userId = value; }
  void setFrom(long long value) override { from = value; }

  long long from = 0;
  long long userId = 0;
  std::shared_ptr<const nlohmann::ordered_json> userInfoDict;
  std::shared_ptr<UITableView> tableView;
  std::shared_ptr<UIView> bottomControlView;
  std::shared_ptr<UIButton> sendMessageButton, stockCopyButton;
  std::shared_ptr<ZUMyTradeDynamicTopHead> topHead;
  double stockRatio = 0;
  double incomeRatio = 0;
  long long inquireNum = 0;
  ZUJsonList userTransferArray;
  std::shared_ptr<const nlohmann::ordered_json> stockAnalysisDataArray;
  ZUJsonList tradeStockBaseInfoArray;
  // Quote i belongs to holding i (nullptr where none came).
  ZURealtimeList tradeStockRealtimeArray;
  ZURealtimeList favoriteStockRealtimeArray;
  std::shared_ptr<ZUDynamicEmptyView> emptyView;
  bool emptyViewHidden() const;

  void initDatas() override;
  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void requsetNecessaryDatas();
  void requestUserInfo();
  void requestUserTransferQuery();
  void rqeuestTrackCount();
  void requestUserStockListSelf();
  void requestUserStockListOther();
  void requestFavoriteStockList();
  // Starts an analysis run over the current holdings; a newer run supersedes an older one.
  void analysisUserStockHold();

  void actionDynamicSetting();
  void actionSendMessage();
  void actionCopyStockHold();
  void showInquireList();
  void actionChangeBackground();

  long numberOfSectionsInTableView(UITableView&) override { return 5; }
  long numberOfRowsInSection(UITableView&, long) override { return 1; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 0.1; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& table, long section) override;

 private:
  // Whether a section's title head is shown (40 points) or only a hairline.
  bool sectionShowsTitle(long section) const;
  void reload();
  void hideEmptyView();
  void askHoldingQuotes(ZUJsonList holdings, bool mergePrices);
  // Weighs the holdings of the last completed run with its sectors and the current stock ratio.
  void analyseWithLastSectors();
  // Reacts to the page notifications only while this page (or its container) is on top.
  bool isOnTop();
  void observe();
  void showLoadingHUD();
  void hideLoadingHUD();

  bool emptyViewHidden_ = false;
  unsigned holdingsGeneration_ = 0;
  unsigned favouritesGeneration_ = 0;
  unsigned analysisGeneration_ = 0;
  std::shared_ptr<ZUHoldingsAnalysisRun> analysisRun_;
  // The holdings and the industry map of the last completed run; nullptr before one completes.
  ZUJsonList analysisHoldings_;
  ZUJsonList analysisSectors_;
};

class ZUTradeDymaicViewController : public ZUBaseViewController, public ZUTradeDymaicScreen {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  ~ZUTradeDymaicViewController() override;
  void setUserId(long long value) override { userId = value; }
  long long userId = 0;
  std::shared_ptr<UIViewController> dynamicVC;

  void initViews() override;
  void viewDidLoad() override;
  void actionDynamicSetting();

 private:
  void askRelation();
  // The page for an "is_friend" answer in place of the one shown.
  void showRelation(long long relation);
  void embed(const std::shared_ptr<UIViewController>& screen);
};

void registerMyTradeDynamicNib();
