// The inquiries one user started ("track" on the server), in the server's order, asked again each
// time the screen is about to appear.
//
// Two kinds, chosen by setType before the screen is shown:
//  - 1 "我的打听": the signed-in user's; each row shows the time left (or "已完成"), any row opens
//    the inquiry, and the ask button starts a new one;
//  - 0 "TA的打听": the user named by setOtherUserId; a row opens once the viewer has paid to listen
//    in (the server's "track_eavesdropd" 1, a payment made on this screen, or an inquiry the server
//    opens to everyone, "track_status" above 3). Otherwise the first tap covers the row with a pay
//    button, which asks the price, confirms it and pays, in the listen-in flow the discover lists
//    share (ZUListenIn): one payment on its way per inquiry, and its answer opens the inquiry
//    only over this list.
// Any row can be pushed 60 points aside to reveal a delete control; deleting asks first and removes
// the row once the server agrees.
//
// Inquiries open as the detail screen (kZUCheckInquireClass) through the screen factory. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "app/zu_base_view_controller.h"
#include "app/zu_listen_in_payments.h"
#include "discover/discover_routes.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/gesture.h"
#include "platform/ui/table_view.h"

class CellControlBox;
class UIButton;
class UIImageView;
class UILabel;
class UIPanGestureRecognizer;

class ZUInquireListTableViewCellDelegate {
 public:
  virtual ~ZUInquireListTableViewCellDelegate() = default;
  [[nodiscard]] virtual bool respondsToDidTapedOnDeleteButton() const { return true; }
  virtual void didTapedOnDeleteButtonWithInfo(const nlohmann::ordered_json& info) = 0;
};

// One inquiry on a card; the card slides left over the delete control under it.
class ZUInquireListTableViewCell : public UITableViewCell, public UIGestureRecognizerDelegate {
 public:
  // The card's offset when open, and the offset beyond which a released card opens.
  static constexpr CGFloat kOpenOffset = -60;
  static constexpr CGFloat kOpenThreshold = -30;
  // The tag of the pay cover a screen lays over a locked row.
  static constexpr long kPayCoverTag = 1002;

  using UITableViewCell::UITableViewCell;

  std::weak_ptr<UIView> shaowBackView;
  std::weak_ptr<UIView> topSubView;
  std::weak_ptr<UIView> bottomSubView;
  std::weak_ptr<UILabel> stockLabel;
  std::weak_ptr<UILabel> contentLabel;
  std::weak_ptr<UILabel> answerCountLabel;
  std::weak_ptr<UIView> portraitsBackView;
  std::weak_ptr<UIImageView> moreImageView;
  std::weak_ptr<UILabel> goodLabel;
  std::weak_ptr<UILabel> badLabel;
  std::weak_ptr<UILabel> normalLabel;
  std::weak_ptr<UILabel> timeLabel;
  std::weak_ptr<UILabel> restTimeLabel;
  nlohmann::ordered_json user_avastars = nlohmann::ordered_json::array();
  nlohmann::ordered_json info;
  std::shared_ptr<CellControlBox> controlBox;
  CGFloat offsetX = 0;
  CGPoint panStartPoint;
  CGPoint originPoint;
  std::weak_ptr<ZUInquireListTableViewCellDelegate> cellDelegate;
  // The time label's colour from the interface file, for running inquiries.
  UIColor runningTimeColor;

  void awakeFromNib() override;
  // Closed: the card 8 points inside the row's sides, offset 0.
  void initConstraint();
  void displayCellWithInfo(const nlohmann::ordered_json& inquiry, bool me);
  void setCellDelegate(const std::shared_ptr<ZUInquireListTableViewCellDelegate>& delegate) { cellDelegate = delegate; }
  // How many portraits the strip holds: 5 on screens narrower than 375 points, 6 otherwise.
  [[nodiscard]] static size_t portraitSlots();

  void layoutSubviews() override;
  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
  void handlePan(UIPanGestureRecognizer* pan);
  void updateOffsetX(CGFloat delta);
  void animatePosition();

 private:
  void placeCard();
  void cellStyleConfig();
};

class ZUInquireListViewController : public ZUBaseViewController,
                                    public ZUInquireListScreen,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate,
                                    public ZUInquireListTableViewCellDelegate {
 public:
  static constexpr CGFloat kRowHeight = 170;
  static constexpr const char* kCellIdentifier = "inquire cell";

  using ZUBaseViewController::ZUBaseViewController;

  long long type = 0;
  std::optional<std::string> otherUserId;
  std::weak_ptr<UITableView> tableView;
  std::weak_ptr<UIButton> inquireButton;
  // The table's distance above the screen's bottom; 0 where the ask button is hidden.
  std::shared_ptr<tavi::Constraint> tableBottomConstraint;
  nlohmann::ordered_json inquires = nlohmann::ordered_json::array();
  nlohmann::ordered_json eavesdropInfo;
  // The inquiries whose deletion is on its way: tapping delete on one again asks nothing, as a
  // second deletion would be refused and tell of a failure while the first succeeds.
  std::set<std::string> deletingTracks;

  void setType(long long value) override { type = value; }
  void setOtherUserId(std::string userId) override { otherUserId = std::move(userId); }

  void initViews() override;
  void viewWillAppear(bool animated) override;

  void requestInquireListData();
  void enterTrackControllerWithInquireinfo(const nlohmann::ordered_json& inquiry);
  // The listen-in flow for the inquiry in eavesdropInfo.
  void eavesDropAction();
  void actionInquireBtn();
  void didTapedOnDeleteButtonWithInfo(const nlohmann::ordered_json& info) override;

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(inquires.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

  // The pay cover over a row's card, made when a locked row is first tapped.
  [[nodiscard]] static std::shared_ptr<UIView> payCoverOf(UITableViewCell& cell);
  // What was paid for on this screen.
  [[nodiscard]] const ZUListenInPayments& payments() const { return payments_; }

 private:
  [[nodiscard]] bool isOwnList() const { return type == 1; }
  [[nodiscard]] bool opensWithoutPaying(const nlohmann::ordered_json& inquiry) const;
  void addPayCover(UITableViewCell& cell, const nlohmann::ordered_json& inquiry);
  // Pays `price` to listen in on `inquiry`; `answered` hears whether the server took it.
  void payToListen(const nlohmann::ordered_json& inquiry, int64_t price, std::function<void(bool taken)> answered);

  ZUListenInPayments payments_;
};

void registerZUInquireListNibs();
