// The daily income ranking: a two-item switch ("模拟榜", "实盘榜") in the navigation bar over two
// pages. Every switch asks the chosen page's ranking again (nothing is cached) and shows the busy
// HUD until it answers; a page is placed over the whole screen when its first answer arrives and
// stays, the switch only hiding and showing the two.
//
// The simulated page lists every ranked user with upvotes: a tap on the diamond upvotes the user (or
// takes the upvote back) at once on the screen and tells the server without waiting for it. The asks
// about one user go one at a time (a quick take-back waits for the upvote's answer), a refused one
// is taken back on the row, and a ranking answer does not undo a tap made while it came; a tap on a row
// or one of the first three places opens that user's trade-dynamics page. The real page only shows;
// when its ranking is empty a placeholder covers it whose two buttons say that real accounts are
// not open yet.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/zu_base_view_controller.h"
#include "app/zu_server_switch.h"
#include "platform/ui/table_view.h"

class UIImageView;
class UISegmentedControl;
class ZUDayIncomeRankCell;
class ZUDayIncomeRankNotLoginRealView;
class ZURealDayIncomeRankHeadView;
class ZUSimulatorDayIncomeRankHeadView;

class ZUDayIncomeRankSimulatorViewController : public ZUBaseViewController,
                                               public UITableViewDataSource,
                                               public UITableViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  nlohmann::ordered_json simulatorRankingDict;
  nlohmann::ordered_json simulatorRankingList = nlohmann::ordered_json::array();
  // One {"upvote_count", "upvote_status"} per entry of the list, same order.
  nlohmann::ordered_json upvoteStatusArray = nlohmann::ordered_json::array();
  std::weak_ptr<UITableView> tableView;
  std::weak_ptr<UIImageView> bgImageView;

  void initViews() override;
  [[nodiscard]] std::shared_ptr<ZUSimulatorDayIncomeRankHeadView> simulatorRankHeadView();
  // An answer, or null after a failure (an empty list).
  void setSimulatorRankingDict(const nlohmann::ordered_json& answer);
  // Gives (1) or takes back (0) the upvote; `done(kept)` once the server answered. Holds no screen.
  static void requestIncomeRankingLikeToUserId(long long userId, int like, std::function<void(bool kept)> done);
  void openUser(long long userId);

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(simulatorRankingList.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 0; }
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  void upvote(ZUDayIncomeRankCell& cell, bool like);
  // Shows the viewer's upvote of `userId` as `on` on its row (and the header for the viewer's own).
  void showUpvote(long long userId, bool on);
  std::shared_ptr<ZUSimulatorDayIncomeRankHeadView> head_;
  // The users whose diamond the person tapped here: what the server is asked to keep for each.
  std::map<long long, ZUServerSwitch> upvotes_;
};

class ZUDayIncomeRankRealViewController : public ZUBaseViewController,
                                          public UITableViewDataSource,
                                          public UITableViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  nlohmann::ordered_json realRankingDict;
  nlohmann::ordered_json realRankingList = nlohmann::ordered_json::array();
  std::weak_ptr<UITableView> tableView;
  std::weak_ptr<UIImageView> bgImageView;

  void initViews() override;
  [[nodiscard]] std::shared_ptr<ZURealDayIncomeRankHeadView> realRankHeadView();
  [[nodiscard]] std::shared_ptr<ZUDayIncomeRankNotLoginRealView> notLoginRealView();
  void setRealRankingDict(const nlohmann::ordered_json& answer);
  void loginTradeAccount();
  void openTradeAccount();

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(realRankingList.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 60; }
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override;

 private:
  std::shared_ptr<ZURealDayIncomeRankHeadView> head_;
  std::shared_ptr<ZUDayIncomeRankNotLoginRealView> placeholder_;
};

class ZUDayIncomeRankViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  void initViews() override;
  [[nodiscard]] std::shared_ptr<UISegmentedControl> segmentedControl();
  [[nodiscard]] std::shared_ptr<ZUDayIncomeRankSimulatorViewController> simulatorVC();
  [[nodiscard]] std::shared_ptr<ZUDayIncomeRankRealViewController> realVC();
  // Shows page 0 (simulated) or 1 (real) and asks its ranking; other values only hide both.
  void setSelectedSegmentIndex(long index);
  void actionSegmentedSelected();

 private:
  void placePage(const std::shared_ptr<ZUBaseViewController>& page);
  std::shared_ptr<UISegmentedControl> segmented_;
  std::shared_ptr<ZUDayIncomeRankSimulatorViewController> simulator_;
  std::shared_ptr<ZUDayIncomeRankRealViewController> real_;
};

void registerZUDayIncomeRankNibs();
