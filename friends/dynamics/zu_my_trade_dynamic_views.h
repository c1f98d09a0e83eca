// The views of a trade-dynamics page: the head (background, avatar, nickname, profile), the five
// section cells with their inner rows, the section title head, the empty-state views and the grid
// form of the favourite stocks. The page hands each cell what it shows; cells report taps through a
// callback the page sets or the notifications "BuyStock" (a transfer dictionary), "StockDetail" (a
// VTStock) and "AddNewStock" (none). The head follows "UpdateBackground" (the new picture's address)
// only when it is the signed-in user's own head. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class VTRealtime;
class VTStock;

namespace tavi {
class Notification;
}

using ZUJsonList = std::shared_ptr<const nlohmann::ordered_json>;
using ZURealtimeList = std::shared_ptr<const std::vector<std::shared_ptr<VTRealtime>>>;

inline constexpr const char* kZUBuyStockNotification = "BuyStock";
inline constexpr const char* kZUStockDetailNotification = "StockDetail";
inline constexpr const char* kZUAddNewStockNotification = "AddNewStock";
inline constexpr const char* kZUUpdateBackgroundNotification = "UpdateBackground";

// The address a background picture is fetched from: an operator picture without a file name takes
// the current token as an added segment, only on the operator's host; anything else unchanged.
std::string backgroundLoadingAddress(const std::string& address);

// Rise red, fall green and the given colour for 0.
UIColor ZUDynamicSignColor(double value, UIColor zero);

class ZUMyTradeDynamicTopHead : public UIView {
 public:
  using UIView::UIView;
  ~ZUMyTradeDynamicTopHead() override;
  static std::shared_ptr<ZUMyTradeDynamicTopHead> create();

  std::shared_ptr<UIImageView> backgroundImageView, avatarImageView;
  std::shared_ptr<UILabel> nicknameLabel, profileLabel;
  std::function<void()> changeBackgroundImageBlock;
  // The head of the signed-in user's own page follows "UpdateBackground"; others ignore it.
  bool followsBackgroundUpdates = false;

  // "user_avatar", "nick_name", "profile" and "backgroud" (an address; else the picture "Group 11").
  void renderUserInfo(const nlohmann::ordered_json& info);
  void actionChangeBackgroundImage();
  void updateBacgroundImage(const tavi::Notification& notification);
  // Shows the picture blurred, fading in over 0.2 s; a cover asked for before it no longer lands.
  void showBlurred(const std::shared_ptr<UIImage>& image);
  void build();

 private:
  void loadBackground(const std::string& address);
  // A downloaded cover is decoded and blurred on the picture queue; it shows if no newer cover was
  // asked for meanwhile.
  void blurAndShow(const std::shared_ptr<UIImage>& image, uint64_t request);
  void fadeIn(const std::shared_ptr<UIImage>& image);
  // Counts the covers asked for, so a download or blur of an older one that ends late is dropped.
  uint64_t coverRequest_ = 0;
};

class ZUMyTradeDynamicBriefInfoCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UILabel> stockRatioLabel, incomeRatioLabel, inquireNumLabel;
  std::shared_ptr<UIButton> inquireButton;
  std::function<void()> showInquireListBlock;
  void build();
  void renderStockRatio(double ratio);
  void renderIncomeRatio(double ratio);
  void renderInquireNum(long long count);
  void actionShowInquireList();
};

class ZUMyTradeDynamicTransferTableCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UILabel> entrustDirectionLabel, stockNameLabel, stockCodeLabel, dealPriceLabel;
  std::shared_ptr<UIButton> orderButton;
  std::shared_ptr<const nlohmann::ordered_json> transferDict;
  void build();
  void renderTransferDict(const nlohmann::ordered_json& transfer);
  void actionBuy();
};

class ZUMyTradeDynamicTransferCell : public UITableViewCell, public UITableViewDataSource, public UITableViewDelegate {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UITableView> tableView;
  ZUJsonList userTransferArray;
  void build();
  // A non-empty list replaces the rows; an empty one changes nothing.
  void renderUserTransfer(const ZUJsonList& transfers);
  void layoutSubviews() override;
  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 44; }
};

class ZUMyTradeDynamicStockHoldTableCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UILabel> stockNameLabel, stockCodeLabel, maskLabel, changeRateLabel;
  void build();
  void renderTradeBaseInfo(const nlohmann::ordered_json& holding, bool isMostHold);
  void renderTradeRealtime(const VTRealtime& realtime);
  void setHighlighted(bool highlighted, bool animated) override;
};

class ZUMyTradeDynamicStockHoldCell : public UITableViewCell, public UITableViewDataSource, public UITableViewDelegate {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UITableView> tableView;
  std::function<void(const std::shared_ptr<VTStock>&)> tapStockBlock;
  ZUJsonList tradeStockBaseInfoArray;
  ZURealtimeList tradeStockRealtimeArray;
  long long mostHoldIndex = 0;
  void build();
  void renderStockTradeBaseInfo(const ZUJsonList& holdings);
  void renderStockRealtimeArray(const ZURealtimeList& quotes);
  void layoutSubviews() override;
  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 30; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 5; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) override;
  // Row i opens quote i's stock; a row whose quote has not come opens its holding's own code.
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
};

class ZUMyTradeDynamicMyFavoriteStockInnerCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UILabel> stockNameLabel, stockCodeLabel, lastPriceLabel, changeRateLabel;
  void build();
  void renderStockRealtime(const VTRealtime& realtime);
  void setHighlighted(bool highlighted, bool animated) override;
};

class ZUMyTradeDynamicMyFavoriteStockCell : public UITableViewCell, public UITableViewDataSource, public UITableViewDelegate {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UITableView> tableView;
  ZURealtimeList favStockRealtimeArray;
  void build();
  void renderFavoriteStockRealtimeArray(const ZURealtimeList& quotes);
  void layoutSubviews() override;
  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 40; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
};

class ZUMyTradeDynamicMyFavStockCollectionCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  std::shared_ptr<UILabel> stockNameLabel, stockCodeLabel, lastPriceLabel, changeRateLabel;
  void build();
  void renderStockRealtime(const VTRealtime& realtime);
  void setHighlighted(bool highlighted) override;
};

class ZUMyTradeDynamicMyFavStockAddCollectionCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  void build();
};

class ZUMyTradeDynamicMyFavStockCell : public UITableViewCell,
                                       public UICollectionViewDataSource,
                                       public UICollectionViewDelegate {
 public:
  using UITableViewCell::UITableViewCell;
  std::shared_ptr<UICollectionView> collectionView;
  ZURealtimeList favStockRealtimeArray;
  long long from = 0;
  void build();
  // `from` 0 (the own page) adds the add chip.
  void renderFavoriteStockRealtimeArray(const ZURealtimeList& quotes, long long fromType);
  void layoutSubviews() override;
  long numberOfItemsInSection(UICollectionView&, long) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
  void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
};

class ZUMyTradeDynamicTitleHead : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUMyTradeDynamicTitleHead> create();
  std::shared_ptr<UIView> contentView;
  std::shared_ptr<UILabel> titleLabel;
  void renderTitle(const std::string& title);
};

class ZUMyTradeDynamicStockHoldTableHead : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUMyTradeDynamicStockHoldTableHead> create();
};

class ZUDynamicEmptyView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUDynamicEmptyView> create();
};

class ZUMyTradeEmptyView : public UIView {
 public:
  using UIView::UIView;
  // A new empty-state view with the tips, pinned over all of `view`.
  static std::shared_ptr<ZUMyTradeEmptyView> showEmptyViewIn(const std::shared_ptr<UIView>& view, const std::string& tips);
  std::shared_ptr<UILabel> infoLabel();

 private:
  std::shared_ptr<UILabel> infoLabel_;
};

// Registers the interface files of the cells (named like their reuse identifiers) and views.
void registerTradeDynamicViewNibs();

// How the signed-in user stands to `userId`, as the server answers it: 0 the user, 1 a friend, 2 the
// user's request waits, 3 anyone else. `answered` hears it on the main thread, and nothing on a failure.
void askFriendRelation(long long userId, std::function<void(long long relation)> answered);
