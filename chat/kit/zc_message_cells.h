// The rows of a conversation screen. Every row is a ZCMessageBaseCell handed its row model with
// setDataModel; the kit's own contents (text, picture, voice, location) have cells of their own, any
// other content the tip cell unless the screen gives a cell for it (zc_conversation_view_controller.h).
//
// A ZCMessageCell lays a row out the same way for every content:
//   - 5 points of top margin, then, when the row shows its time, a 35-point band with the time;
//   - the portrait (ZCIM's message portrait size and shape) at the row's edge, 10 points in: left
//     for received rows, right for sent ones; a tap on it goes to the delegate's didTapCellPortrait;
//   - for received rows that show it, the sender's name in a 15-point band beside the portrait;
//   - the content area beside the portrait, at most kContentMaxWidth wide, sized by the cell class
//     (contentSizeForModel); subclasses put their views into messageContentView;
//   - beside the content of a sent row, its state: a spinner while sending, a red mark after a
//     failure (a tap on it asks the delegate to send again).
// A row is as high as its head room (rowHeadRoom) plus the taller of its content and its portrait.
//
// Main thread only, like every view.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chat/kit/zc_data_detector.h"
#include "chat/kit/zc_kit_models.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"

class UIImageView;
class UIButton;
class UIActivityIndicatorView;

// What a conversation screen hears from its rows. Every call has an empty default.
class ZCMessageCellDelegate {
 public:
  virtual ~ZCMessageCellDelegate() = default;
  // A tap on the message's content.
  virtual void didTapMessageCell(const std::shared_ptr<ZCMessageModel>& /*model*/) {}
  // A tap on a link (text-checking kind 32) or a phone number (kind 2048) inside a text row.
  virtual void didTapUrlInMessageCell(const std::string& /*url*/, const std::shared_ptr<ZCMessageModel>& /*model*/) {}
  virtual void didTapPhoneNumberInMessageCell(const std::string& /*number*/,
                                              const std::shared_ptr<ZCMessageModel>& /*model*/) {}
  // A tap on a row's portrait, with the id of the user it shows.
  virtual void didTapCellPortrait(const std::string& /*userId*/) {}
  virtual void didLongTouchMessageCell(const std::shared_ptr<ZCMessageModel>& /*model*/) {}
  // A tap on the failure mark of a sent row.
  virtual void didTapmessageFailedStatusViewForResend(const std::shared_ptr<ZCMessageModel>& /*model*/) {}
};

// Base of every row: the model, the delegate and the time band.
class ZCMessageBaseCell : public UICollectionViewCell {
 public:
  static constexpr CGFloat kTopMargin = 5;
  static constexpr CGFloat kTimeBandHeight = 35;
  static constexpr CGFloat kNameBandHeight = 15;

  using UICollectionViewCell::UICollectionViewCell;
  void didInit() override;

  // Shows `model` (the conversation screen calls it before the row shows).
  virtual void setDataModel(const std::shared_ptr<ZCMessageModel>& model);
  std::shared_ptr<ZCMessageModel> model() const { return model_; }
  std::weak_ptr<ZCMessageCellDelegate> delegate;

  // "HH:mm" today, the kit's "Yesterday" and the time, else the date and the time.
  static std::string timeText(int64_t milliseconds);
  // The room above a row's content: the top margin, the time band when the row shows its time, the
  // name band when a received row shows its sender's name.
  static CGFloat rowHeadRoom(const ZCMessageModel& model);

  std::shared_ptr<UILabel> messageTimeLabel;
  // Everything below the time band.
  std::shared_ptr<UIView> baseContentView;

 protected:
  std::shared_ptr<ZCMessageModel> model_;
};

class ZCMessageCell : public ZCMessageBaseCell {
 public:
  static constexpr CGFloat kContentMaxWidth = 200;
  static constexpr CGFloat kPortraitMargin = 10;
  static constexpr CGFloat kContentGap = 8;

  using ZCMessageBaseCell::ZCMessageBaseCell;
  ~ZCMessageCell() override;
  void didInit() override;
  void setDataModel(const std::shared_ptr<ZCMessageModel>& model) override;
  // The sent state of a row shown now (the screen calls it when a send ends).
  void updateStatusContentView(const std::shared_ptr<ZCMessageModel>& model);

  // The size of the content area for `model` (the kit's cells answer for their contents).
  virtual CGSize contentSize(const ZCMessageModel& model) const { (void)model; return {kContentMaxWidth, 40}; }

  std::shared_ptr<UIImageView> portraitImageView;
  std::shared_ptr<UILabel> nickNameLabel;
  std::shared_ptr<UIView> messageContentView;
  std::shared_ptr<UIView> statusContentView;
  std::shared_ptr<UIButton> messageFailedStatusView;
  std::shared_ptr<UIActivityIndicatorView> messageActivityIndicatorView;

 protected:
  // Places the content area for a content of `size` (after the portrait and the name).
  void layoutContentArea(CGSize size);
  void showSenderProfile();
  void tapPortrait();
  void tapContent();
  void tapFailed();
  void longPress();
};

// A text label that finds the links and phone numbers of its text, draws them in their colours and
// tells which one a point falls on.
class ZCAttributedLabel : public UILabel {
 public:
  using UILabel::UILabel;
  void setText(std::string text);
  const std::vector<ZCDetectedItem>& detectedItems() const { return items_; }
  // How a kind of item is drawn (links: kind 32, phone numbers: kind 2048); by default both are
  // blue and links underlined.
  void setAttributesForKind(unsigned kind, TextAttributes attributes);
  // The item under `point` (the label's coordinates), if any.
  const ZCDetectedItem* itemAtPoint(CGPoint point) const;

 private:
  void applyAttributes();
  std::vector<ZCDetectedItem> items_;
  std::map<unsigned, TextAttributes> kinds_;
};

class ZCTextMessageCell : public ZCMessageCell {
 public:
  static constexpr CGFloat kTextFontSize = 16;
  using ZCMessageCell::ZCMessageCell;
  void didInit() override;
  void setDataModel(const std::shared_ptr<ZCMessageModel>& model) override;
  CGSize contentSize(const ZCMessageModel& model) const override;
  static CGSize sizeForModel(const ZCMessageModel& model);

  std::shared_ptr<UIImageView> bubbleBackgroundView;
  std::shared_ptr<ZCAttributedLabel> textLabel;

 private:
  void tapText(const CGPoint& point);
};

class ZCImageMessageCell : public ZCMessageCell {
 public:
  // A picture is shown within this square, never smaller than kMinSide on a side.
  static constexpr CGFloat kMaxSide = 120;
  static constexpr CGFloat kMinSide = 50;
  using ZCMessageCell::ZCMessageCell;
  void didInit() override;
  void setDataModel(const std::shared_ptr<ZCMessageModel>& model) override;
  CGSize contentSize(const ZCMessageModel& model) const override;
  static CGSize sizeForModel(const ZCMessageModel& model);

  std::shared_ptr<UIImageView> bubbleBackgroundView;
  std::shared_ptr<UIImageView> pictureView;
};

class ZCVoiceMessageCell : public ZCMessageCell {
 public:
  using ZCMessageCell::ZCMessageCell;
  void didInit() override;
  void setDataModel(const std::shared_ptr<ZCMessageModel>& model) override;
  CGSize contentSize(const ZCMessageModel& model) const override;
  static CGSize sizeForModel(const ZCMessageModel& model);
  // Starts or stops the speaker's animation (the screen calls it while the voice plays).
  void setPlaying(bool playing);
  bool isPlaying() const;

  std::shared_ptr<UIImageView> bubbleBackgroundView;
  std::shared_ptr<UIImageView> playVoiceView;
  std::shared_ptr<UILabel> voiceDurationLabel;
};

class ZCLocationMessageCell : public ZCMessageCell {
 public:
  static constexpr CGSize kSize{180, 135};
  using ZCMessageCell::ZCMessageCell;
  void didInit() override;
  void setDataModel(const std::shared_ptr<ZCMessageModel>& model) override;
  CGSize contentSize(const ZCMessageModel&) const override { return kSize; }

  std::shared_ptr<UIImageView> bubbleBackgroundView;
  std::shared_ptr<UIImageView> pictureView;
  std::shared_ptr<UILabel> locationNameLabel;
};

// A row of a content the kit cannot show and the screen gave no cell for: a grey line of text.
class ZCTipMessageCell : public ZCMessageBaseCell {
 public:
  static constexpr CGFloat kTipHeight = 30;
  using ZCMessageBaseCell::ZCMessageBaseCell;
  void didInit() override;
  void setDataModel(const std::shared_ptr<ZCMessageModel>& model) override;

  std::shared_ptr<UILabel> tipMessageLabel;
};
