// The views of the daily income ranking: the two page headers (the signed-in user's place and
// upvotes, and the first three users: with medals and tappable on the simulated page, with crowns on
// the real page), the row of one ranked user, and the real page's placeholder for users without a
// real account. Each comes from the interface file named after its class (registerDayIncomeRankNibs);
// the headers and the placeholder through their `create`. Answers are read tolerantly: a missing or
// mistyped field reads as 0 or "". Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

class UIButton;
class UIImageView;
class UILabel;

// The colour of a place number: the three reds of the first three places, black for the rest.
[[nodiscard]] UIColor ZUDayIncomeRankColorOfPlace(long long place);
// The text and colour of an income ratio given as a fraction (0.0123 is "+1.23%" in red).
struct ZUDayIncomeRatioText {
  std::string text;
  UIColor color;
};
[[nodiscard]] ZUDayIncomeRatioText ZUDayIncomeRatioTextOf(const nlohmann::ordered_json& ratio);

// What both headers share: the own place and upvotes and the first three places.
class ZUDayIncomeRankHeadBase : public UIView {
 public:
  using UIView::UIView;
  std::weak_ptr<UILabel> myRankLabel;
  std::weak_ptr<UILabel> myUpvoteCountLabel;
  std::weak_ptr<UIImageView> rank1Avatar, rank2Avatar, rank3Avatar;
  std::weak_ptr<UILabel> rank1Nickname, rank2Nickname, rank3Nickname;

  void awakeFromNib() override;
  // Fills the own place and upvotes and as many of the three places as the answer has entries;
  // places beyond them keep what they showed. A null answer reads as empty.
  virtual void renderRanking(const nlohmann::ordered_json& answer);

 protected:
  // The simulated header clips its portraits and shows a placeholder while they load.
  [[nodiscard]] virtual bool roundsPortraits() const = 0;
};

class ZUSimulatorDayIncomeRankHeadView : public ZUDayIncomeRankHeadBase {
 public:
  static constexpr long kFirstPlaceTag = 100;
  using ZUDayIncomeRankHeadBase::ZUDayIncomeRankHeadBase;
  [[nodiscard]] static std::shared_ptr<ZUSimulatorDayIncomeRankHeadView> create();

  std::weak_ptr<UIImageView> rank1Medal, rank2Medal, rank3Medal;
  nlohmann::ordered_json simulatorRankingDict;
  std::function<void(long long userId)> tapAtAvatarBlock;

  void renderRanking(const nlohmann::ordered_json& answer) override;
  void setTapAtAvatarBlock(std::function<void(long long)> block) { tapAtAvatarBlock = std::move(block); }
  // A tap on the place whose view carries `tag` (100 to 102).
  void actionShowUserDynamic(long tag);
  // Adds `offset` to the own upvote count shown.
  void updateUpvoteCountWithOffset(long long offset);

 protected:
  bool roundsPortraits() const override { return true; }
};

class ZURealDayIncomeRankHeadView : public ZUDayIncomeRankHeadBase {
 public:
  using ZUDayIncomeRankHeadBase::ZUDayIncomeRankHeadBase;
  [[nodiscard]] static std::shared_ptr<ZURealDayIncomeRankHeadView> create();
  std::weak_ptr<UIImageView> rank1Crown, rank2Crown, rank3Crown;

 protected:
  bool roundsPortraits() const override { return false; }
};

class ZUDayIncomeRankCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UILabel> rankNumLabel;
  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> nicknameLabel;
  std::weak_ptr<UILabel> incomeRatioLabel;
  std::weak_ptr<UILabel> upvoteCountLabel;
  std::weak_ptr<UIImageView> diamodImageView;
  nlohmann::ordered_json upvoteDict;
  std::function<void(ZUDayIncomeRankCell&)> upvoteLikeBlock;
  std::function<void(ZUDayIncomeRankCell&)> upvoteNotLikeBlock;

  // `upvote` is {"upvote_count", "upvote_status"} or null (0 upvotes, not upvoted).
  void renderRankingInfoDict(const nlohmann::ordered_json& entry, const nlohmann::ordered_json& upvote);
  void actionTapDiamond();
};

class ZUDayIncomeRankNotLoginRealView : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUDayIncomeRankNotLoginRealView> create();
  std::weak_ptr<UIButton> loginButton;
  std::weak_ptr<UIButton> openButton;
  std::function<void()> loginTradeAccountBlock;
  std::function<void()> openTradeAccountBlock;

  void awakeFromNib() override;
  void actionLoginTradeAccount();
  void actionOpenTradeAccount();
};

void registerDayIncomeRankNibs();
