// The rows of the app's own contents in a conversation: an inquiry or shared stock
// (ZUInquireMessageCell), a friend card (ZURecommendFriendMessageCell), an article or match word
// (ZUInformationMessageCell), the friend-accepted greeting (ZUAcceptMessageCell) and a friend's trade
// with its follow button (ZUTradeDynamicMessageCell).
//
// Each is a kit message cell (portrait, time, sender name) whose 200-point content area holds a
// bubble and the cell's own views, placed with constraints from the area's edges (top/left "margin"
// ties use the view's 8-point layout margins). Sizes come from the conversation screen. A row that
// shows its time lifts the time line 12 points and the content 10. Taps go to `cellDelegate` only
// where it answers them (respondsTo…); portrait taps reach the screen as the kit's own do. The inquiry row reports only its "查看" button, the card and
// article rows the whole row, the trade row its stock name and its button. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "chat/kit/zc_message_cells.h"

class UIButton;
class UIImage;
class UIImageView;
class UILabel;
namespace tavi {
class Constraint;
}

// What the five cells tell their screen. Every operation is optional.
class ZUAppMessageCellDelegate {
 public:
  virtual ~ZUAppMessageCellDelegate() = default;
  virtual bool respondsToInquireTap() const { return false; }
  virtual void didTappedInquireMessageCell(ZCMessageBaseCell&, const std::shared_ptr<ZCMessageModel>&) {}
  virtual bool respondsToRecommendTap() const { return false; }
  virtual void didTappedRecommendMessageCell(ZCMessageBaseCell&, const std::shared_ptr<ZCMessageModel>&) {}
  virtual bool respondsToInformationTap() const { return false; }
  virtual void didTappedInformationMessageCell(ZCMessageBaseCell&, const std::shared_ptr<ZCMessageModel>&) {}
  // The trade row's follow button, and its stock name.
  virtual bool respondsToTradeTap() const { return false; }
  virtual void didTappedMessageCell(ZCMessageBaseCell&, const std::shared_ptr<ZCMessageModel>&) {}
  virtual bool respondsToStockLabelTap() const { return false; }
  virtual void didTappedStockLabelWithModel(const std::shared_ptr<ZCMessageModel>&) {}
  virtual bool respondsToPortraitTap() const { return false; }
  virtual void didTapCellPortrait(const std::string& /*userId*/) {}
};

class ZUAppMessageCell : public ZCMessageCell {
 public:
  static constexpr CGFloat kContentWidth = 200;

  using ZCMessageCell::ZCMessageCell;
  void didInit() override;
  void setDataModel(const std::shared_ptr<ZCMessageModel>& model) override;
  CGSize contentSize(const ZCMessageModel& model) const override;

  std::shared_ptr<UIImageView> bubbleBackgroundView;
  std::weak_ptr<ZUAppMessageCellDelegate> cellDelegate;

  // "<name>.png" from a folder of the resources, stretched between caps 30, 10, 8, 8.
  static std::shared_ptr<UIImage> imageNamedOfBundle(const std::string& name, const std::string& bundle);
  // An application image, tiled between caps 20, 10, 10, 20.
  static std::shared_ptr<UIImage> imageNamed(const std::string& name);
  // "PingFangSC-Regular" of `size`.
  static UIFont font(CGFloat size);

 protected:
  virtual void initSubviewsStyle() = 0;
  virtual void cellContentWithModel(const ZCMessageModel& model) = 0;
  // Constraints that depend on the row (the inquiry cell's direction); the others are made once.
  virtual void layoutForModel(const ZCMessageModel& model) { (void)model; }
  // The kit's incoming bubble for received rows, "Combined Shape" for sent ones.
  virtual std::shared_ptr<UIImage> bubbleImage(bool sent) const;
  void subviewsLayout();
  void addToBubble(const std::shared_ptr<UIView>& view);
  // Whole-row taps of the card and article cells.
  void addRowTap();
  virtual void operationTapHandler(tavi::Object* /*sender*/) {}

 private:
  std::shared_ptr<UIView> rowCover_;
};

class ZUInquireMessageCell : public ZUAppMessageCell {
 public:
  using ZUAppMessageCell::ZUAppMessageCell;
  std::shared_ptr<UILabel> titleLabel;
  std::shared_ptr<UILabel> validityLabel;
  std::shared_ptr<UIButton> checkButton;

 protected:
  void initSubviewsStyle() override;
  void cellContentWithModel(const ZCMessageModel& model) override;
  void layoutForModel(const ZCMessageModel& model) override;
  void operationTapHandler(tavi::Object* sender) override;
};

class ZURecommendFriendMessageCell : public ZUAppMessageCell {
 public:
  using ZUAppMessageCell::ZUAppMessageCell;
  std::shared_ptr<UILabel> titleLabel;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> separatorLine;
  std::shared_ptr<UILabel> positionLabel;
  std::shared_ptr<UILabel> incomeTitleLabel;
  std::shared_ptr<UILabel> incomeLabel;
  std::shared_ptr<UIImageView> portraitThumb;

  // "%.2f%%" of the income × 100 ("0.00%" for none or 0) and its colour.
  static std::pair<std::string, UIColor> incomeText(const std::string& income);

 protected:
  void initSubviewsStyle() override;
  void cellContentWithModel(const ZCMessageModel& model) override;
  void operationTapHandler(tavi::Object* sender) override;
};

class ZUInformationMessageCell : public ZUAppMessageCell {
 public:
  using ZUAppMessageCell::ZUAppMessageCell;
  std::shared_ptr<UILabel> titleLabel;
  std::shared_ptr<UILabel> separatorLine;
  std::shared_ptr<UILabel> summaryLabel;
  std::shared_ptr<UIImageView> thumbImageView;

 protected:
  void initSubviewsStyle() override;
  void cellContentWithModel(const ZCMessageModel& model) override;
  void operationTapHandler(tavi::Object* sender) override;
};

class ZUAcceptMessageCell : public ZUAppMessageCell {
 public:
  using ZUAppMessageCell::ZUAppMessageCell;
  std::shared_ptr<UILabel> titleLabel;

 protected:
  void initSubviewsStyle() override;
  void cellContentWithModel(const ZCMessageModel& model) override;
  std::shared_ptr<UIImage> bubbleImage(bool sent) const override;
};

class ZUTradeDynamicMessageCell : public ZUAppMessageCell {
 public:
  using ZUAppMessageCell::ZUAppMessageCell;
  std::shared_ptr<UILabel> stockLabel;
  std::shared_ptr<UILabel> priceLabel;
  std::shared_ptr<UIButton> operationButton;

 protected:
  void initSubviewsStyle() override;
  void cellContentWithModel(const ZCMessageModel& model) override;
  void operationTapHandler(tavi::Object* sender) override;
};
