// ZUMatchStockViewController ("Match相同股票"): matching by the simulated account's holdings on one
// page. The held stocks come as cards on the carousel at the top (ZUMatchStockHoldCollectionViewCell);
// the chosen ones show as removable tags in section 0 of the collection below, in the order chosen;
// the find button sends their codes with the user's position and a distance of 1000
// ("func_match_stock_position") and shows the users found three to a row in section 1 (titled
// "共找到%li人"). A user's cell opens a card (ZUMatchStockUserInfoAlertView) with the user's heaviest
// holding, yesterday's income and a button that asks to be friends ("func_friend_add", channel 1).
// Without holdings the find button reads "去交易" and opens the trade screen's buy page.
// Interface file "ZUMatchStockViewController". Main thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "api/zu_api_types.h"
#include "app/zu_base_view_controller.h"
#include "match/zu_match_stock_hold_collection_view_cell.h"
#include "platform/ui/collection_view.h"

class UIButton;
class UIImageView;
class UILabel;

// The tag of a chosen stock, with its delete control.
class ZUMatchStockTagCollectionViewCell : public UICollectionViewCell {
 public:
  static constexpr const char* kIdentifier = "ZUMatchStockTagCollectionViewCell";
  using UICollectionViewCell::UICollectionViewCell;

  std::weak_ptr<UIView> boxView;
  std::weak_ptr<UILabel> stockNameLabel;
  std::function<void(ZUMatchStockTagCollectionViewCell& cell)> deleteBlock;

  void awakeFromNib() override;
  void render(const std::string& text);
  void actionDelete();
};

// A user found: avatar, nickname and the sex icon.
class ZUMatchStockUserCollectionViewCell : public UICollectionViewCell {
 public:
  static constexpr const char* kIdentifier = "ZUMatchStockUserCollectionViewCell";
  using UICollectionViewCell::UICollectionViewCell;

  std::weak_ptr<UIView> boxView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UIImageView> sexIcon;
  // The image name the sex icon shows ("icon_female" for a "sex" of 0, else "icon_male").
  std::string sexIconName;

  void renderUserDict(const nlohmann::ordered_json& user);
  void layoutSubviews() override;
};

// Laid over the collection while no user was found for the chosen stocks. No behaviour.
class ZUMatchUserEmptyView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUMatchUserEmptyView> create();
};

class ZUMatchStockUserInfoAlertViewDelegate {
 public:
  virtual ~ZUMatchStockUserInfoAlertViewDelegate() = default;
};

// The card of a user found, over the whole screen until its cancel button is pressed; asking to be
// friends from it does not close it (the matched mark shows on success).
class ZUMatchStockUserInfoAlertView : public UIView {
 public:
  using Json = nlohmann::ordered_json;
  using UIView::UIView;
  ~ZUMatchStockUserInfoAlertView() override;
  static std::shared_ptr<ZUMatchStockUserInfoAlertView> create();
  // A new card for the record, over the controller's view (its bounds as the frame).
  static std::shared_ptr<ZUMatchStockUserInfoAlertView> showInView(UIViewController& controller, const Json& userInfoDict);

  std::weak_ptr<UIView> infoBoxView;
  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> nicknameLabel;
  std::weak_ptr<UILabel> profileLabel;
  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> incomeLabel;
  std::weak_ptr<UIImageView> matchedImageView;
  std::weak_ptr<UIButton> matchButton;
  std::weak_ptr<UIButton> cancelButton;
  std::weak_ptr<ZUMatchStockUserInfoAlertViewDelegate> delegate;

  const Json& userInfoDict() const;
  void setUserInfoDict(const Json& record);
  void awakeFromNib() override;
  void actionMatchUser();
  void actionCancel();

 private:
  std::unique_ptr<Json> userInfoDict_;
};

class ZUMatchStockViewController : public ZUBaseViewController,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegate,
                                   public ZUMatchStockUserInfoAlertViewDelegate {
 public:
  using Json = nlohmann::ordered_json;
  static constexpr CGFloat kCarouselHeight = 174;
  static constexpr CGFloat kBottomHeight = 60;
  static constexpr double kFindDistance = 1000;

  ZUMatchStockViewController();
  ~ZUMatchStockViewController() override;

  std::weak_ptr<UIButton> findButton;

  std::shared_ptr<ZUMatchStockHoldCollectionViewCell> stockHoldView();
  std::shared_ptr<UICollectionView> collectionView();
  std::shared_ptr<ZUMatchUserEmptyView> matchUserEmptyView();
  const Json& userStockArray() const { return *userStockArray_; }
  const ZUMatchChoseStatusArray& userStockChoseStatusArray() const { return *userStockChoseStatusArray_; }
  // The chosen holdings' records, in the order chosen.
  Json chosedUserStockArray() const;
  const Json& findUserArray() const { return *findUserArray_; }

  void initDatas() override;
  void initViews() override;
  void initLayouts() override;

  void actionFind();
  void actionTrade();
  void actionTradeLogin();
  void actionTradeQuickOpen();
  // What the carousel reports after it flipped the card's state.
  void choseOneStock(long index);
  // What a tag's delete control does with the tag's index.
  void deleteTagAtIndex(long index);

  long numberOfSectionsInCollectionView(UICollectionView&) override { return 2; }
  long numberOfItemsInSection(UICollectionView&, long section) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  void didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;

  // The size of a tag showing `name`.
  static CGSize tagSize(const std::string& name);
  // The size of the user cell at `item` for a view `viewWidth` wide.
  static CGSize userCellSize(CGFloat viewWidth, long item);

 private:
  void requestHoldings();
  void requestFindUserOfStock();
  void answerFind(const ZUResult& result, const std::optional<ZUError>& error);
  void setFindTitle(const std::string& title);
  void pushScreen(const std::shared_ptr<UIViewController>& screen);

  std::shared_ptr<ZUMatchStockHoldCollectionViewCell> stockHoldView_;
  std::shared_ptr<UICollectionView> collectionView_;
  std::shared_ptr<ZUMatchUserEmptyView> matchUserEmptyView_;
  std::unique_ptr<Json> userStockArray_;
  std::shared_ptr<ZUMatchChoseStatusArray> userStockChoseStatusArray_;
  // The chosen holdings as places in userStockArray_, in the order chosen: a tag always belongs to
  // exactly one card, whatever the records hold.
  std::vector<size_t> chosenOrder_;
  std::unique_ptr<Json> findUserArray_;
};

void registerZUMatchStockViewControllerNibs();
