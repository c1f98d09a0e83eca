// The rows of an inquiry's detail: the summary of opinions (a ring chart of the counts of "看好",
// "看衰" and "无感") and one row per voice reply, with its voice bubble (longer for a longer reply),
// its playing waves, the listeners and the good button. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;
class ZUInquireTipsTableViewCell;

// A ring of coloured shares of a whole, drawn from value and colour items.
class ZURingChartView : public UIView {
 public:
  struct Item {
    double value = 0;
    UIColor color;
  };
  using UIView::UIView;
  void setItems(std::vector<Item> items);
  [[nodiscard]] const std::vector<Item>& items() const { return items_; }
  CGFloat innerRadius = 30;
  CGFloat outerRadius = 41;

  bool drawsContent() const override { return true; }
  void drawRect(CGContext& context, CGRect rect) override;

 private:
  std::vector<Item> items_;
};

class ZUTipsTableViewCellDelegate {
 public:
  virtual ~ZUTipsTableViewCellDelegate() = default;
  // The bubble was tapped: play the reply at `ossid` (the record's "msg_key").
  virtual void tipsTableViewCellPlaySoundAtURL(ZUInquireTipsTableViewCell& cell, const std::string& ossid,
                                               const NSIndexPath& indexPath) = 0;
  // The good button was tapped; `upvoted` is whether it was chosen.
  virtual void tipsTableViewCellEavesdropDidtappedAtIndexPath(ZUInquireTipsTableViewCell& cell,
                                                              const NSIndexPath& indexPath, bool upvoted) = 0;
};

class ZUInquireTipsTableViewCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  static constexpr int kAnimationFrames = 31;
  static constexpr double kAnimationLoop = 0.9;

  std::weak_ptr<ZUTipsTableViewCellDelegate> delegate;
  NSIndexPath currentIndexPath;
  std::weak_ptr<UIView> shadowBackView;
  std::weak_ptr<UIImageView> portraitImageView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> timeLabel;
  std::weak_ptr<UILabel> goodCountLabel;
  std::weak_ptr<UILabel> earCountLabel;
  std::weak_ptr<UIButton> bubbleButton;
  std::weak_ptr<UIImageView> animationImageView;
  std::weak_ptr<UIButton> goodButton;
  std::weak_ptr<UILabel> durationLabel;
  // The bubble's right margin in the card at the longest reply, from the interface file.
  CGFloat bubbleBaseRightMargin = 0;
  CGFloat bubbleBtnRightMarginConstraint = 0;
  std::string ossid;

  // The reply record and the inquiry's status (3: the voting period).
  void displayCellWithInfo(const nlohmann::ordered_json& info, int64_t trackStatus);
  void updateCountLabelsVoteCount(const std::string& voteCount, const std::string& eavesdropCount);
  void updateBubbleStatus();
  void updateVoteWithStatus(bool upvoted);
  void stopAnimation();
  // Plays the waves for `seconds`, or stops them when they play.
  void animationWithDuration(double seconds);
  // Seconds the reply is shown with: "msg_content" kept within 1 to 60.
  [[nodiscard]] static double durationOf(const nlohmann::ordered_json& info);

  void layoutSubviews() override;
  void bubbleTapped();
  void goodTapped();

 private:
  uint64_t animation_ = 0;
  double duration_ = 1;
};

class ZUInquireOtherTipsTableViewCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UIView> shadowBackView;
  std::weak_ptr<ZURingChartView> chartView;
  std::weak_ptr<UILabel> goodCountLabel;
  std::weak_ptr<UILabel> badCountLabel;
  std::weak_ptr<UILabel> normalCountLabel;

  // The detail answer; nothing for null.
  void dispalyCellWithInfo(const nlohmann::ordered_json* info);
};

void registerZUInquireTipsNibs();
