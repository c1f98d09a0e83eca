// ZUMatchStockSearchListView: the users a same-stock search found, on a light blur over the whole
// screen. It collapses to a 68-pt strip at the bottom (its control button) and comes back up; the
// screen hides it below its view. A row (ZUMatchStockSearchListCell) shows the user, the stock that
// matched, the income ratio ("%.2f%%" of the fraction × 100) and the request state on its button:
// 0 "Match" (sends a friend request from channel 2, then the chat command "add_friend"), 1 "等待中...",
// 2 "已添加". A tap on a user goes to the screen's tapShowUserDynamic with the id and the row state.
// Status: 0 up, 1 collapsed, 2 hidden; each set when its 0.25-s slide ends.
// Main thread; made with create() (interface file "ZUMatchStockSearchListView").
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;

class ZUMatchStockSearchListCell : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "ZUMatchStockSearchListCell";
  using UITableViewCell::UITableViewCell;
  ~ZUMatchStockSearchListCell() override;

  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> nicknameLabel;
  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> incomeRatioLabel;
  std::weak_ptr<UIButton> matchButton;
  long matchFlag = 0;
  std::function<void(long long userId, long sourceChannel)> tapMatchUserBlock;
  std::function<void(long long userId, long matchFlag)> tapShowDynamicBlock;

  void awakeFromNib() override;
  // The stock's name takes the room its text needs, and the income the rest up to the button.
  void layoutSubviews() override;
  void renderSearchDict(const nlohmann::ordered_json& record, long flag);
  const nlohmann::ordered_json& userDict() const { return *userDict_; }
  void actionMatch();
  void actionShowUserDynamic();

 private:
  std::unique_ptr<nlohmann::ordered_json> userDict_;
};

class ZUMatchStockSearchListView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr CGFloat kStripHeight = 68;
  static constexpr double kSlideDuration = 0.25;
  static constexpr long kSourceChannel = 2;

  using UIView::UIView;
  ~ZUMatchStockSearchListView() override;
  static std::shared_ptr<ZUMatchStockSearchListView> create();

  std::weak_ptr<UIButton> controlButton;
  std::weak_ptr<UITableView> tableView;
  long status = 0;
  std::function<void(long long userId, long matchFlag)> tapShowUserDynamic;

  void awakeFromNib() override;
  void showInView(const std::shared_ptr<UIView>& view);
  void showInViewBottom();
  void hide();
  void actionShowOrHide();
  void renderSearchList(const nlohmann::ordered_json& users);
  void requestMatchUser(long long userId, long sourceChannel, const NSIndexPath& indexPath);
  const std::vector<long>& matchFlagList() const { return matchFlagList_; }

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 72; }

 private:
  // Slides the top edge to `top` in the superview, then runs `done`.
  void slideTo(CGFloat top, std::function<void()> animations, std::function<void()> done);

  std::vector<nlohmann::ordered_json> searchResults_;
  std::vector<long> matchFlagList_;
  unsigned slideSerial_ = 0;
  // The light blur under the rows, seen while the overlay is up.
  std::weak_ptr<UIView> ground_;
};

void registerZUMatchStockSearchListViewNibs();
