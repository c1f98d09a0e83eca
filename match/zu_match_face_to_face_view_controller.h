// ZUMatchFaceToFaceViewController (face to face): while the user holds a press on the match icon the
// radar runs and the users within 60 m come up on it; when the press ends, a row of avatars and a
// paged row of cards show them. A card adds its user (channel 1, then "add_friend") or is dismissed.
// A friend request that arrives meanwhile ("match_friend" from the chat manager, with the sender's
// "user_id") shows the sender's card, whose add accepts the request, stores the friend and posts
// "RefreshFriend". Avatars that are file ids load through an address made for each load, never
// kept. No screen opens it; the factory makes it by class name. Interface file
// "ZUMatchFaceToFaceViewController". Main thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/collection_view.h"

class UIButton;
class UIGestureRecognizer;
class UIImageView;
class UILabel;
class ZUMatchRadarView;

class ZUMatchRadarIconCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  std::weak_ptr<UIImageView> avatarImageView;
  void awakeFromNib() override;
  void renderUser(const nlohmann::ordered_json& user);
};

class ZUMatchRadarCardCell;
class ZUMatchRadarCardCellDelegate {
 public:
  virtual ~ZUMatchRadarCardCellDelegate() = default;
  virtual void matchRadarCardCellCancelMatchedUser(ZUMatchRadarCardCell& cell, const nlohmann::ordered_json& user) = 0;
  virtual void matchRadarCardCellAddMatchedUser(ZUMatchRadarCardCell& cell, const nlohmann::ordered_json& user) = 0;
};

class ZUMatchRadarCardCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  ~ZUMatchRadarCardCell() override;
  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> nicknameLabel;
  std::weak_ptr<UILabel> profileLabel;
  std::weak_ptr<UILabel> stockInfoLabel;
  std::weak_ptr<UILabel> matchedInfoLabel;
  std::weak_ptr<UIButton> cancelButton;
  std::weak_ptr<UIButton> addButton;
  std::weak_ptr<ZUMatchRadarCardCellDelegate> delegate;
  std::unique_ptr<nlohmann::ordered_json> userInfoDict;

  void awakeFromNib() override;
  void renderUser(const nlohmann::ordered_json& user, bool isMatched);
  void actionCancel();
  void actionAdd();
};

class ZUMatchFaceToFaceViewController : public ZUBaseViewController,
                                        public UICollectionViewDataSource,
                                        public UICollectionViewDelegate,
                                        public ZUMatchRadarCardCellDelegate {
 public:
  using Json = nlohmann::ordered_json;
  ZUMatchFaceToFaceViewController();
  ~ZUMatchFaceToFaceViewController() override;

  std::weak_ptr<UIImageView> bgImageView;
  std::weak_ptr<UIView> topPhoneView;
  std::weak_ptr<UIView> iconsView;
  std::weak_ptr<UIView> cardsView;
  std::weak_ptr<UIView> bottomPhoneView;
  std::weak_ptr<UIImageView> matchIcon;
  std::weak_ptr<UICollectionView> iconCollectionView;
  std::weak_ptr<UICollectionViewFlowLayout> iconFlowLayout;
  std::weak_ptr<UICollectionView> cardCollectionView;
  std::weak_ptr<UICollectionViewFlowLayout> cardFlowLayout;

  std::shared_ptr<ZUMatchRadarView> radarView() const { return radarView_; }
  const std::vector<Json>& foundUserArray() const { return foundUserArray_; }
  const std::vector<int64_t>& matchedUserIdArray() const { return matchedUserIdArray_; }
  // Whom the cards show: users the radar found (a card's add asks to be friends) or the sender of a
  // request that arrived (a card's add accepts it).
  enum class Status { FoundNearby, RequestArrived };
  Status status() const { return status_; }
  // The top picture's offset from the view's top (−200 while a press lasts).
  CGFloat topPhoneOffset() const { return topPhoneOffset_; }

  void initDatas() override;
  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void step0Setting();
  void step1Setting();
  void step2Setting();
  void actionLongPress(UIGestureRecognizer* recognizer);
  void requstNearbyUsers();
  void showMatchUsersInRadar();
  void friendAddRequest(const tavi::Notification& notification);

  long numberOfItemsInSection(UICollectionView&, long section) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  std::optional<UIEdgeInsets> insetForSectionAtIndex(UICollectionView&, long) override;
  void didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  void matchRadarCardCellCancelMatchedUser(ZUMatchRadarCardCell& cell, const Json& user) override;
  void matchRadarCardCellAddMatchedUser(ZUMatchRadarCardCell& cell, const Json& user) override;

 private:
  void moveTopPhone(CGFloat offset);
  void reloadRows();
  void markMatched(int64_t userId);

  std::shared_ptr<ZUMatchRadarView> radarView_;
  std::vector<Json> foundUserArray_;
  std::vector<int64_t> matchedUserIdArray_;
  Status status_ = Status::FoundNearby;
  std::unique_ptr<Json> tobeAddUserInfoDict_;
  CGFloat topPhoneOffset_ = 0;
  tavi::NotificationCenter::Token friendObserver_;
};

void registerZUMatchFaceToFaceViewControllerNib();
