// ZUFriendListThatHoldAStockViewController: the friends who traded a stock: each friend once as an
// avatar under "持有该股票的好友" (at most the first 501 records are looked at) and every trade as a
// row under "近7天好友交易记录". What other screens set before they push it: the friends' trade list as
// the operator's func_query_friend_transfer gave it, and the stock. It sends no request; an avatar
// opens that friend's trade-dynamics page. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class VTStock;

class ZUFriendListThatHoldAStockViewController : public ZUBaseViewController,
                                                 public ZUFriendListThatHoldAStockScreen,
                                                 public UITableViewDataSource,
                                                 public UITableViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void initViews() override;

  std::shared_ptr<const nlohmann::ordered_json> friendTransferArray;
  void setFriendTransferArray(std::shared_ptr<const nlohmann::ordered_json> list) override {
    friendTransferArray = std::move(list);
  }
  std::shared_ptr<VTStock> stock;
  void setStock(std::shared_ptr<VTStock> value) override { stock = std::move(value); }
  std::shared_ptr<UITableView> tableView;

  // Pushes the friend's trade-dynamics page (from 1).
  void showTradeDynamicFromUser(long long userId);

  long numberOfSectionsInTableView(UITableView&) override { return 2; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
    return indexPath.section == 0 ? 131 : 60;
  }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 30; }
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 0.1; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& table, long section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& table, long section) override;
};

class ZUFriendListThatHoldAStockCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  std::shared_ptr<UIImageView> avatarImageView;
  std::shared_ptr<UILabel> nicknameLabel;
  void build();
  void renderTransferDict(const nlohmann::ordered_json& record);
};

class ZUFriendListThatHoldAStockGridCell : public UITableViewCell, public UICollectionViewDataSource, public UICollectionViewDelegate {
 public:
  using UITableViewCell::UITableViewCell;
  static constexpr size_t kMaxLookedAt = 501;
  std::shared_ptr<UICollectionView> collectionView;
  std::shared_ptr<const nlohmann::ordered_json> friendTransferArray;
  // One record per friend, in the order the friends first appear.
  std::shared_ptr<nlohmann::ordered_json> solveFriendTransferArray;
  size_t friendCount() const;
  std::function<void(long long userId)> tapUserAvatarBlock;
  void build();
  void setFriendTransferArray(std::shared_ptr<const nlohmann::ordered_json> records);
  void layoutSubviews() override;
  long numberOfItemsInSection(UICollectionView&, long) override { return static_cast<long>(friendCount()); }
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath&) override { return CGSizeMake(80, 130); }
  void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
};

class ZUFriendListThatHoldAStockListCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UIImageView> avatarImageView;
  std::shared_ptr<UILabel> nameLabel, dateLabel, directionLabel, priceLabel;
  void build();
  void renderTransferDict(const nlohmann::ordered_json& record);
};

class ZUFriendListThatHoldAStockHeadView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUFriendListThatHoldAStockHeadView> create();
  std::shared_ptr<UILabel> titleLabel;
  void render(const std::string& title);
};

class ZUFriendListThatHoldAStockFooterView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUFriendListThatHoldAStockFooterView> create();
  // Reports to the bound controller with no value and no tag.
  void actionTapMore();
};

void registerFriendListThatHoldAStockNibs();
