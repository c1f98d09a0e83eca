// The nearby list over the map (ZULocationItemView) with its rows, and the searching rings
// (ZULocationSearchAnimateView). The list asks "func_query_nearby_user" for the users within 10000 m
// of the position kept in the profile, once as it loads and again whenever asked; a row shows the
// user's avatar, name, distance ("523m"), stock, income (the ratio × 100: "+5.00%" red, "-0.20%"
// green, "0.00" black) and a Match button ("等待中..." and off while a request waits). The header's
// arrow slides the list down to uncover the map and up again. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;

namespace tavi {
class Timer;
}

class ZULocationItemTableViewCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  ~ZULocationItemTableViewCell() override;

  std::weak_ptr<UIButton> matchBtn;
  std::weak_ptr<UIButton> iconBtn;
  std::weak_ptr<UIImageView> iconImage;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> distanceLabel;
  std::weak_ptr<UILabel> stockLabel;
  std::weak_ptr<UILabel> incomeLabel;
  std::function<void(const nlohmann::ordered_json& user)> iconBlock2;
  // The user id goes on as the server delivered it (a number or a text), for a request that echoes it.
  std::function<void(const nlohmann::ordered_json& userId, const std::shared_ptr<UIButton>& button)> matchBlock;
  std::string userId;
  std::unique_ptr<nlohmann::ordered_json> userInfoDict;

  void awakeFromNib() override;
  // Lays the row out from its own width: the Match button at the right edge, the distance before
  // it, and the room left shared by the stock and the income.
  void layoutSubviews() override;
  void iconBtnAction();
  void matchBtnAction();
};

class ZULocationNobodyTableViewCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  void awakeFromNib() override;
};

class ZULocationItemView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr CGFloat kRowHeight = 88.5;
  static constexpr CGFloat kNobodyRowHeight = 370;
  static constexpr CGFloat kHeaderHeight = 60;

  using UIView::UIView;
  ~ZULocationItemView() override;
  // Loads the interface file; the list asks for the users once as it loads.
  static std::shared_ptr<ZULocationItemView> create();

  std::weak_ptr<UITableView> tableView;
  std::shared_ptr<UIButton> backBtn;
  long userNumber = 0;
  bool tableShow = false;
  // How far the navigation bar reaches into the superview from its top: the list slid up starts
  // below it, so the header's arrow stays where a finger can reach it.
  CGFloat topInset = 0;
  std::function<void(const nlohmann::ordered_json& user)> iconBlock;
  std::function<void(const nlohmann::ordered_json& userId, const std::shared_ptr<UIButton>& button)> matchBlock;
  const std::vector<nlohmann::ordered_json>& nearbyInfo() const { return nearbyInfo_; }

  void awakeFromNib() override;
  // One list request; `completion` after its answer (success or failure), never when the profile
  // holds no position (then the HUD "获取不到您的定位，请开启定位服务").
  void requestNearbyUserNumberWithCompleteBlock(std::function<void()> completion);
  // One list request without completion; `completion` at once.
  void refetchNearbyListWithCompleteBlock(std::function<void()> completion);
  // The header's arrow: slides the list down to uncover the map, or back up, over 0.3 s.
  void actionBack();

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return kHeaderHeight; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) override;

 private:
  std::vector<nlohmann::ordered_json> nearbyInfo_;
};

// Four blue rings growing a point every 0.03 s from 20 points above the centre, fading as
// they grow and wrapping every ⌊width / 8⌋ ticks. The timer lives only while it animates.
class ZULocationSearchAnimateView : public UIView {
 public:
  explicit ZULocationSearchAnimateView(CGRect frame);
  ~ZULocationSearchAnimateView() override;

  void animate(bool on);
  bool isAnimating() const { return timer_ != nullptr; }
  long count() const { return count_; }
  // One redraw step: the counter moves on, wrapping, and the whole view is redrawn.
  void tick();

  bool drawsContent() const override { return true; }
  void drawRect(CGContext& context, CGRect rect) override;

 private:
  std::shared_ptr<tavi::Timer> timer_;
  long count_ = 0;
};

// The income of a nearby row: the ratio × 100 with its sign, as the cards of the same answer show it.
struct ZULocationIncome {
  std::string text;
  UIColor colour;
};
ZULocationIncome locationIncome(const nlohmann::ordered_json& user);
// "523m" of a "distance" of 523.7.
std::string locationDistance(const nlohmann::ordered_json& user);

void registerZULocationItemViewNibs();
