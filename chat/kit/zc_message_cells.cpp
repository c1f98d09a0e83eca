/*
 * Draws the rows of a conversation screen as collection view cells. didInit builds the views, then
 * setDataModel fills them, each override calling its parent first: the base cell places the time
 * and the content area, ZCMessageCell adds portrait, name, bubble position and send state, and the
 * concrete cell fills the bubble. ZCTipMessageCell hangs directly from the base and shows a fixed
 * text. For text, picture and voice a static sizeForModel gives the bubble size without a cell,
 * and contentSize returns the same value for layout. Taps go to a weakly held delegate together
 * with the last model set.
 */
#include "chat/kit/zc_message_cells.h"

#include <algorithm>
#include <cmath>

#include "chat/kit/zc_kit_resources.h"
#include "chat/kit/zcim.h"
#include "chat/messages/zc_media_contents.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/text_measure.h"

namespace {

const UIColor kTimeColor(1, 1, 1, 1);
const UIColor kTimeBackground(0.78, 0.78, 0.78, 1);
const UIColor kNameColor(0.55, 0.55, 0.55, 1);
const UIColor kReceivedText(63.0 / 255, 69.0 / 255, 63.0 / 255, 1);

UIFont kitFont(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }

// The bubbles stretch between caps of 20 points on three sides and 10 at the bottom.
std::shared_ptr<UIImage> bubbleImage(bool sent) {
  // The result is used without a null test because a missing picture comes back as the toolkit's
  // placeholder.
  auto image = ZCKitImage(sent ? "chat_to_bg_normal" : "chat_from_bg_normal");
  return image->resizableImageWithCapInsets(UIEdgeInsets{20, 20, 10, 20}, UIImageResizingMode::Stretch);
}

// A null picture gives a null pointer, which lets callers test for it and try another source. The
// scale is passed on so the bitmap keeps its size in points.
std::shared_ptr<UIImage> uiImageOf(const CGImage& image) {
  if (image.isNull()) return nullptr;
  return UIImage::imageWithBitmap(image.toBitmap(), image.scale());
}

// Shrinks to fit maxSide but never enlarges by scale; an empty size gives a full square. With
// maxSide 200 and minSide 50, 400x100 becomes 200x50, while 800x100 scales to 200x25 and is then
// raised to 200x50. Raising a side breaks the proportions, which the picture view hides by filling
// and cropping.
CGSize fitted(CGSize size, CGFloat maxSide, CGFloat minSide) {
  if (size.width <= 0 || size.height <= 0) return {maxSide, maxSide};
  const CGFloat scale = std::min(1.0, maxSide / std::max(size.width, size.height));
  return {std::max(minSide, std::round(size.width * scale)), std::max(minSide, std::round(size.height * scale))};
}

// A picture content's size in points: its thumbnail, else its full picture.
CGSize pictureSize(const std::shared_ptr<ZCMessageContent>& content) {
  auto image = std::dynamic_pointer_cast<ZCImageMessage>(content);
  if (!image) return {};
  const CGImage& thumbnail = image->thumbnailImage();
  if (!thumbnail.isNull()) return thumbnail.size();
  return image->originalImage.size();
}

}  // namespace

// ---- ZCMessageBaseCell

void ZCMessageBaseCell::didInit() {
  // Overrides call their parent's didInit first, because they add their views to baseContentView,
  // which exists only after this has run.
  UICollectionViewCell::didInit();
  messageTimeLabel = std::make_shared<UILabel>(CGRectZero);
  messageTimeLabel->setFont(kitFont(12));
  messageTimeLabel->setTextColor(kTimeColor);
  messageTimeLabel->setBackgroundColor(kTimeBackground);
  messageTimeLabel->setTextAlignment(NSTextAlignment::Center);
  messageTimeLabel->layer().setCornerRadius(4);
  // The corner radius shows on the label's background only when the label clips.
  messageTimeLabel->setClipsToBounds(true);
  messageTimeLabel->setHidden(true);
  baseContentView = std::make_shared<UIView>(CGRectZero);
  contentView()->addSubview(messageTimeLabel);
  contentView()->addSubview(baseContentView);
}

// Gives the shortest form that is still clear, comparing formatted calendar days and not elapsed
// hours. At 00:10, a message from 23:50 is already yesterday's and reads "昨天 23:50" with the
// fallback text; one from 00:05 reads "00:05", and one from a week ago carries its full date.
std::string ZCMessageBaseCell::timeText(int64_t milliseconds) {
  // The model's times are in milliseconds, while the clock and formatDate work in seconds.
  const double time = static_cast<double>(milliseconds) / 1000.0;
  const double now = tavi::Clock::current().now();
  const std::string day = tavi::formatDate(time, "yyyy-MM-dd");
  if (day == tavi::formatDate(now, "yyyy-MM-dd")) return tavi::formatDate(time, "HH:mm");
  if (day == tavi::formatDate(now - 86400, "yyyy-MM-dd")) {
    return ZCKitString("Yesterday", "昨天") + " " + tavi::formatDate(time, "HH:mm");
  }
  return tavi::formatDate(time, "yyyy-MM-dd HH:mm");
}

// The height above the bubble. It must match the layout: setDataModel adds the same time band, and
// layoutContentArea adds the name band inside the content view under the same condition. A band
// changed in one place only makes the row height and the drawn row disagree. Sent messages get no
// name band even when the flag is set.
CGFloat ZCMessageBaseCell::rowHeadRoom(const ZCMessageModel& model) {
  CGFloat room = kTopMargin;
  if (model.isDisplayMessageTime) room += kTimeBandHeight;
  if (model.isDisplayNickname && model.messageDirection == MessageDirection_RECEIVE) room += kNameBandHeight;
  return room;
}

// Frames are worked out from the bounds at the time of the call, so the cell needs its final size
// first. A null model is stored too: it hides the time, and taps then do nothing because their
// handlers test model_.
void ZCMessageBaseCell::setDataModel(const std::shared_ptr<ZCMessageModel>& model) {
  model_ = model;
  const CGFloat width = bounds().size.width;
  CGFloat top = kTopMargin;
  if (model && model->isDisplayMessageTime) {
    const std::string text = timeText(model->displayTime());
    // The extra 12 points leave 6 on each side of the centred text. A text 68 wide makes a label
    // of 80, placed at x 148 in a row 375 wide.
    const CGFloat textWidth = TextMeasurer::current().widthOfLine(text, messageTimeLabel->font()) + 12;
    messageTimeLabel->setText(text);
    messageTimeLabel->setFrame(CGRectMake(std::round((width - textWidth) / 2), top + 5, textWidth, 20));
    messageTimeLabel->setHidden(false);
    top += kTimeBandHeight;
  } else {
    messageTimeLabel->setHidden(true);
  }
  // The floor of zero keeps the height from going negative when the cell is smaller than its
  // bands.
  baseContentView->setFrame(CGRectMake(0, top, width, std::max<CGFloat>(0, bounds().size.height - top)));
}

// ---- ZCMessageCell

void ZCMessageCell::didInit() {
  ZCMessageBaseCell::didInit();
  auto self = sharedAs<ZCMessageCell>();
  portraitImageView = std::make_shared<UIImageView>(CGRectZero);
  // Image views ignore touches by default in UIKit, so the portrait's tap needs this.
  portraitImageView->setUserInteractionEnabled(true);
  portraitImageView->addGestureRecognizer(
      std::make_shared<UITapGestureRecognizer>(tavi::bindAction(self, &ZCMessageCell::tapPortrait)));
  nickNameLabel = std::make_shared<UILabel>(CGRectZero);
  nickNameLabel->setFont(kitFont(12));
  nickNameLabel->setTextColor(kNameColor);
  messageContentView = std::make_shared<UIView>(CGRectZero);
  // The tap must stay the first recognizer added here: ZCTextMessageCell removes the front one to
  // put its own tap in place. With the long press first, that cell would lose its long press and
  // keep this tap.
  messageContentView->addGestureRecognizer(
      std::make_shared<UITapGestureRecognizer>(tavi::bindAction(self, &ZCMessageCell::tapContent)));
  auto press = std::make_shared<UILongPressGestureRecognizer>(tavi::bindAction(self, &ZCMessageCell::longPress));
  messageContentView->addGestureRecognizer(press);
  statusContentView = std::make_shared<UIView>(CGRectZero);
  messageFailedStatusView = std::make_shared<UIButton>(CGRectMake(0, 0, 20, 20));
  messageFailedStatusView->setImage(ZCKitImage("message_send_failed"), UIControlStateNormal);
  messageFailedStatusView->addTarget(tavi::bindAction(self, &ZCMessageCell::tapFailed), UIControlEventTouchUpInside);
  messageActivityIndicatorView = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
  messageActivityIndicatorView->setFrame(CGRectMake(0, 0, 20, 20));
  statusContentView->addSubview(messageFailedStatusView);
  statusContentView->addSubview(messageActivityIndicatorView);
  baseContentView->addSubview(portraitImageView);
  baseContentView->addSubview(nickNameLabel);
  baseContentView->addSubview(messageContentView);
  baseContentView->addSubview(statusContentView);
  // A profile that arrives later redraws the rows of that sender.
  std::weak_ptr<ZCMessageCell> weak = self;
  // The handler does not look at which user changed; each update makes the cell read its own
  // sender again. Registering under this is what lets the destructor remove the handler.
  tavi::NotificationCenter::defaultCenter().addObserver(this, kZCKitUserInfoUpdateNotification, nullptr,
                                                        [weak](const tavi::Notification&) {
                                                          if (auto cell = weak.lock()) cell->showSenderProfile();
                                                        });
}

ZCMessageCell::~ZCMessageCell() { tavi::NotificationCenter::defaultCenter().removeObserver(this); }

// Runs after the base has placed the content view, since the frames below are relative to it. With
// a null model it returns early and the views keep what they last showed.
void ZCMessageCell::setDataModel(const std::shared_ptr<ZCMessageModel>& model) {
  ZCMessageBaseCell::setDataModel(model);
  if (!model) return;
  auto& kit = ZCIM::shareZCIM();
  const CGSize portrait = kit.globalMessagePortraitSize();
  const bool sent = model->messageDirection == MessageDirection_SEND;
  const CGFloat width = bounds().size.width;
  // Sent rows have the portrait at the right edge, received rows at the left.
  portraitImageView->setFrame(
      CGRectMake(sent ? width - kPortraitMargin - portrait.width : kPortraitMargin, 0, portrait.width, portrait.height));
  // Half the width makes a circle of a square portrait: 40 points wide gives a radius of 20. Other
  // styles get slightly rounded corners.
  portraitImageView->layer().setCornerRadius(
      kit.globalMessageAvatarStyle() == ZCUserAvatarStyle::Cycle ? portrait.width / 2 : 4);
  portraitImageView->setClipsToBounds(true);
  const bool showName = !sent && model->isDisplayNickname;
  nickNameLabel->setHidden(!showName);
  nickNameLabel->setFrame(
      CGRectMake(kPortraitMargin + portrait.width + kContentGap, 0, kContentMaxWidth, kNameBandHeight - 2));
  showSenderProfile();
  // contentSize is virtual, so the concrete cell's bubble size is used here, before that cell has
  // filled its own views.
  layoutContentArea(contentSize(*model));
  updateStatusContentView(model);
}

// Called when a model is set and again on each profile update, so it must bear repeating. It draws
// with what the caches hold now; on a miss it asks for the profile and meanwhile shows the user id
// and the default portrait.
void ZCMessageCell::showSenderProfile() {
  if (!model_) return;
  auto& kit = ZCIM::shareZCIM();
  std::shared_ptr<ZCUserInfo> user;
  // In a group, a received message prefers the profile kept for that group's member; without one,
  // the general profile is used.
  if (model_->conversationType == ConversationType_GROUP && model_->messageDirection == MessageDirection_RECEIVE) {
    user = kit.infoCache().cachedGroupUserInfo(model_->senderUserId, model_->targetId);
  }
  if (!user) user = kit.getUserInfoCache(model_->senderUserId);
  if (!user) {
    // Asked once; the answer comes back through the update notification.
    if (model_->conversationType == ConversationType_GROUP) {
      kit.infoCache().groupUserInfo(model_->senderUserId, model_->targetId, nullptr);
    } else {
      kit.infoCache().userInfo(model_->senderUserId, nullptr);
    }
  }
  nickNameLabel->setText(user ? user->name() : model_->senderUserId);
  auto placeholder = ZCKitImage("default_portrait");
  const std::string portrait = user ? user->portraitUri.value_or("") : "";
  // rfind with position 0 matches only at the start, so this is a prefix test. An empty or other
  // kind of address gets the placeholder.
  if (portrait.rfind("http://", 0) == 0 || portrait.rfind("https://", 0) == 0) {
    // Skips the load when the view already has this address, so a profile update does not restart
    // the same picture.
    if (tavi::imageURLOfView(*portraitImageView) != portrait) tavi::setImageWithURL(portraitImageView, portrait, placeholder);
  } else {
    // The view forgets the picture it showed: the same picture asked for again once the profile
    // is back loads anew.
    tavi::setImageWithoutURL(portraitImageView, placeholder);
  }
}

// Places the bubble beside the portrait, below the name if one shows. The 20-point status view
// sits 5 points left of the bubble and is centred on its height: for a bubble 40 high at top 0 it
// lies at y 10.
void ZCMessageCell::layoutContentArea(CGSize size) {
  const CGSize portrait = ZCIM::shareZCIM().globalMessagePortraitSize();
  const bool sent = model_ && model_->messageDirection == MessageDirection_SEND;
  const CGFloat top = model_ && !sent && model_->isDisplayNickname ? kNameBandHeight : 0;
  const CGFloat width = bounds().size.width;
  const CGFloat x = sent ? width - kPortraitMargin - portrait.width - kContentGap - size.width
                         : kPortraitMargin + portrait.width + kContentGap;
  messageContentView->setFrame(CGRectMake(x, top, size.width, size.height));
  statusContentView->setFrame(CGRectMake(x - 25, top + (size.height - 20) / 2, 20, 20));
}

// The failed button and the spinner share one container, so hiding it is enough for received rows.
// For sent rows both are set again each time, because a reused cell may still show another
// message's state.
void ZCMessageCell::updateStatusContentView(const std::shared_ptr<ZCMessageModel>& model) {
  const bool sent = model && model->messageDirection == MessageDirection_SEND;
  statusContentView->setHidden(!sent);
  if (!sent) return;
  messageFailedStatusView->setHidden(model->sentStatus != SentStatus_FAILED);
  if (model->sentStatus == SentStatus_SENDING) {
    messageActivityIndicatorView->startAnimating();
  } else {
    messageActivityIndicatorView->stopAnimating();
  }
}

// The delegate is weak and may be gone, and a cell may have no model; in either case the tap is
// dropped. The other handlers follow the same rule.
void ZCMessageCell::tapPortrait() {
  if (auto target = delegate.lock(); target && model_) target->didTapCellPortrait(model_->senderUserId);
}

void ZCMessageCell::tapContent() {
  if (auto target = delegate.lock(); target && model_) target->didTapMessageCell(model_);
}

void ZCMessageCell::tapFailed() {
  if (auto target = delegate.lock(); target && model_) target->didTapmessageFailedStatusViewForResend(model_);
}

void ZCMessageCell::longPress() {
  if (auto target = delegate.lock(); target && model_) target->didLongTouchMessageCell(model_);
}

// ---- ZCAttributedLabel

void ZCAttributedLabel::setText(std::string text) {
  // Detection must come before the text is moved away, and before applyAttributes, which styles
  // whatever items_ holds. The items' positions are valid for this text only.
  items_ = ZCDetectLinksAndPhoneNumbers(text);
  UILabel::setText(std::move(text));
  applyAttributes();
}

// Replaces the whole style of a kind, defaults included: links given a style without an underline
// lose it. Text already shown is restyled at once.
void ZCAttributedLabel::setAttributesForKind(unsigned kind, TextAttributes attributes) {
  kinds_[kind] = std::move(attributes);
  applyAttributes();
}

// Rebuilds the styled text from the plain text each time, so styles from an earlier call do not
// pile up.
void ZCAttributedLabel::applyAttributes() {
  if (items_.empty()) {
    // A reused label may still carry the styled text of an earlier message with links; it has to
    // be cleared or the old styling would stay.
    if (attributedText()) {
      // Copied before the styled text is cleared, so the result does not depend on what clearing
      // does to text(). The base setText is called by name to avoid detecting items again and
      // re-entering this method.
      std::string plain = text();
      setAttributedText(std::nullopt);
      UILabel::setText(std::move(plain));
    }
    return;
  }
  NSAttributedString attributed(text());
  for (const auto& item : items_) {
    TextAttributes attributes;
    if (auto it = kinds_.find(item.kind); it != kinds_.end()) {
      attributes = it->second;
    } else {
      // Until a screen says otherwise: blue, links underlined.
      attributes.foregroundColor = UIColor(0.16, 0.44, 0.84, 1);
      if (item.kind == ZCDetectedItem::kLink) attributes.underline = true;
    }
    attributed.addAttributes(attributes, item.range);
  }
  setAttributedText(attributed);
}

// Finds the link or number under a point in the label's own coordinates by wrapping the text again
// with the same font and width and measuring along the line. The result points into items_, so it
// holds only until the next setText. Null means plain text or empty space.
const ZCDetectedItem* ZCAttributedLabel::itemAtPoint(CGPoint point) const {
  if (items_.empty()) return nullptr;
  const auto& measurer = TextMeasurer::current();
  const std::string& whole = text();
  const auto lines = measurer.wrapLines(whole, font(), bounds().size.width);
  const CGFloat lineHeight = measurer.lineHeight(font());
  const auto lineIndex = static_cast<size_t>(std::max<CGFloat>(0, point.y) / lineHeight);
  if (lineIndex >= lines.size()) return nullptr;
  // Where each line starts in the whole text (wrapping may drop the spaces it breaks at).
  size_t start = 0;
  // Searching on from the end of the previous line keeps repeated words from matching too early.
  // For "ab cd" wrapped as "ab" and "cd", the first ends at 2 and the second is found at 3, past
  // the dropped space.
  for (size_t i = 0; i <= lineIndex; ++i) {
    const size_t found = whole.find(lines[i], start);
    if (found == std::string::npos) return nullptr;
    if (i == lineIndex) start = found;
    else start = found + lines[i].size();
  }
  const std::string& line = lines[lineIndex];
  size_t byte = 0;
  while (byte < line.size()) {
    // Steps over UTF-8 continuation bytes (10xxxxxx), so that a prefix is never cut inside a
    // character, which could not be measured properly.
    size_t next = byte + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    // Stops at the first character whose right edge passes the point. With characters 10 wide and
    // x 25, the prefixes measure 10, 20 and 30, so the third is hit. Whole prefixes are measured,
    // not single characters added up.
    if (measurer.widthOfLine(line.substr(0, next), font()) > point.x) break;
    byte = next;
  }
  // The point lies to the right of the line's last character.
  if (byte >= line.size()) return nullptr;
  // Back to a byte offset in the whole text, the unit of the items' byteStart and byteLength.
  const size_t at = start + byte;
  for (const auto& item : items_) {
    if (at >= item.byteStart && at < item.byteStart + item.byteLength) return &item;
  }
  return nullptr;
}

// ---- ZCTextMessageCell

namespace {
// The near inset is on the left of received bubbles and on the right of sent ones; both together
// are taken off the width the text may use.
constexpr CGFloat kTextInsetNear = 18;  // on the bubble's tail side
constexpr CGFloat kTextInsetFar = 12;
constexpr CGFloat kTextInsetVertical = 10;
}  // namespace

void ZCTextMessageCell::didInit() {
  ZCMessageCell::didInit();
  bubbleBackgroundView = std::make_shared<UIImageView>(CGRectZero);
  textLabel = std::make_shared<ZCAttributedLabel>(CGRectZero);
  textLabel->setFont(kitFont(kTextFontSize));
  // Zero means no limit on lines, as in UIKit, so long texts wrap and don't get cut.
  textLabel->setNumberOfLines(0);
  messageContentView->addSubview(bubbleBackgroundView);
  messageContentView->addSubview(textLabel);
  // The content's own tap decides between a link, a number and the message.
  auto self = sharedAs<ZCTextMessageCell>();
  std::weak_ptr<ZCTextMessageCell> weak = self;
  auto tap = std::make_shared<UITapGestureRecognizer>();
  // The recognizer owns this block, so a strong pointer back to it would keep both alive for good.
  std::weak_ptr<UITapGestureRecognizer> weakTap = tap;
  tap->addTarget(tavi::bindBlock("text tap", [weak, weakTap](tavi::Object*) {
    auto cell = weak.lock();
    auto recognizer = weakTap.lock();
    // The location is taken in the label's coordinates, which itemAtPoint expects; the content
    // view's would be off by the text insets.
    if (cell && recognizer) cell->tapText(recognizer->locationInView(cell->textLabel.get()));
  }));
  // The front recognizer is the plain message tap added by ZCMessageCell::didInit. Left in place,
  // it would report a message tap alongside the link or number.
  messageContentView->removeGestureRecognizer(messageContentView->gestureRecognizers().front());
  messageContentView->addGestureRecognizer(tap);
}

// Static, so a row can be measured before it has a cell. Text measuring 100.3 by 20.4 gives a
// bubble of 131 by 41: both are rounded up, then 30 is added across and 20 down. Rounding up keeps
// the label at least as wide as the measured text, so it does not wrap differently. The height
// never goes below 40.
CGSize ZCTextMessageCell::sizeForModel(const ZCMessageModel& model) {
  auto text = std::dynamic_pointer_cast<ZCTextMessage>(model.content);
  const std::string content = text ? text->content.value_or("") : "";
  const CGFloat maxText = kContentMaxWidth - kTextInsetNear - kTextInsetFar;
  const CGSize textSize = TextMeasurer::current().sizeOfText(content, kitFont(kTextFontSize), maxText);
  return {std::ceil(std::min(maxText, textSize.width)) + kTextInsetNear + kTextInsetFar,
          std::max<CGFloat>(40, std::ceil(textSize.height) + 2 * kTextInsetVertical)};
}

CGSize ZCTextMessageCell::contentSize(const ZCMessageModel& model) const { return sizeForModel(model); }

void ZCTextMessageCell::setDataModel(const std::shared_ptr<ZCMessageModel>& model) {
  ZCMessageCell::setDataModel(model);
  if (!model) return;
  const bool sent = model->messageDirection == MessageDirection_SEND;
  auto text = std::dynamic_pointer_cast<ZCTextMessage>(model->content);
  textLabel->setTextColor(sent ? UIColor::whiteColor() : kReceivedText);
  // Content of another type, or none, shows as empty text; setting it also clears the previous
  // row's links.
  textLabel->setText(text ? text->content.value_or("") : "");
  const CGSize size = contentSize(*model);
  bubbleBackgroundView->setImage(bubbleImage(sent));
  bubbleBackgroundView->setFrame(CGRectMake(0, 0, size.width, size.height));
  // Sent text starts at 12 and leaves 18 on the right; received text starts at 18 and leaves 12.
  textLabel->setFrame(CGRectMake(sent ? kTextInsetFar : kTextInsetNear, kTextInsetVertical,
                                 size.width - kTextInsetNear - kTextInsetFar, size.height - 2 * kTextInsetVertical));
}

// A link or number takes the tap for itself; anywhere else in the bubble counts as a tap on the
// message.
void ZCTextMessageCell::tapText(const CGPoint& point) {
  auto target = delegate.lock();
  if (!target || !model_) return;
  if (const ZCDetectedItem* item = textLabel->itemAtPoint(point)) {
    if (item->kind == ZCDetectedItem::kLink) {
      target->didTapUrlInMessageCell(item->value, model_);
    } else {
      target->didTapPhoneNumberInMessageCell(item->value, model_);
    }
    return;
  }
  target->didTapMessageCell(model_);
}

// ---- ZCImageMessageCell

void ZCImageMessageCell::didInit() {
  ZCMessageCell::didInit();
  bubbleBackgroundView = std::make_shared<UIImageView>(CGRectZero);
  pictureView = std::make_shared<UIImageView>(CGRectZero);
  pictureView->setContentMode(UIViewContentMode::ScaleAspectFill);
  pictureView->setClipsToBounds(true);
  pictureView->layer().setCornerRadius(6);
  messageContentView->addSubview(bubbleBackgroundView);
  messageContentView->addSubview(pictureView);
}

// Uses the thumbnail's size when there is one, so the bubble matches the picture setDataModel
// prefers to show.
CGSize ZCImageMessageCell::sizeForModel(const ZCMessageModel& model) {
  return fitted(pictureSize(model.content), kMaxSide, kMinSide);
}

CGSize ZCImageMessageCell::contentSize(const ZCMessageModel& model) const { return sizeForModel(model); }

void ZCImageMessageCell::setDataModel(const std::shared_ptr<ZCMessageModel>& model) {
  ZCMessageCell::setDataModel(model);
  if (!model) return;
  const CGSize size = contentSize(*model);
  bubbleBackgroundView->setImage(bubbleImage(model->messageDirection == MessageDirection_SEND));
  bubbleBackgroundView->setFrame(CGRectMake(0, 0, size.width, size.height));
  // Inset by 3 points on each side, so the bubble shows as a rim around the picture.
  pictureView->setFrame(CGRectMake(3, 3, size.width - 6, size.height - 6));
  auto image = std::dynamic_pointer_cast<ZCImageMessage>(model->content);
  std::shared_ptr<UIImage> shown;
  if (image) {
    shown = uiImageOf(image->thumbnailImage());
    // Same order as pictureSize: the full picture only when no thumbnail exists. With neither,
    // null clears what a reused cell showed before.
    if (!shown) shown = uiImageOf(image->originalImage);
  }
  pictureView->setImage(shown);
}

// ---- ZCVoiceMessageCell

void ZCVoiceMessageCell::didInit() {
  ZCMessageCell::didInit();
  bubbleBackgroundView = std::make_shared<UIImageView>(CGRectZero);
  playVoiceView = std::make_shared<UIImageView>(CGRectMake(0, 0, 20, 20));
  voiceDurationLabel = std::make_shared<UILabel>(CGRectZero);
  voiceDurationLabel->setFont(kitFont(13));
  messageContentView->addSubview(bubbleBackgroundView);
  messageContentView->addSubview(playVoiceView);
  messageContentView->addSubview(voiceDurationLabel);
}

CGSize ZCVoiceMessageCell::sizeForModel(const ZCMessageModel& model) {
  auto voice = std::dynamic_pointer_cast<ZCVoiceMessage>(model.content);
  // The length counts between 1 and 60 seconds, and missing content counts as 1. So 10 seconds
  // gives a width of 90, and 60 or more gives 190, unless the content area is narrower.
  const int64_t seconds = voice ? std::clamp<int64_t>(voice->duration, 1, 60) : 1;
  // Longer voices get longer bubbles, up to the content area.
  return {std::min<CGFloat>(kContentMaxWidth, 70 + 2 * static_cast<CGFloat>(seconds)), 40};
}

CGSize ZCVoiceMessageCell::contentSize(const ZCMessageModel& model) const { return sizeForModel(model); }

void ZCVoiceMessageCell::setDataModel(const std::shared_ptr<ZCMessageModel>& model) {
  ZCMessageCell::setDataModel(model);
  if (!model) return;
  const bool sent = model->messageDirection == MessageDirection_SEND;
  const CGSize size = contentSize(*model);
  bubbleBackgroundView->setImage(bubbleImage(sent));
  bubbleBackgroundView->setFrame(CGRectMake(0, 0, size.width, size.height));
  const std::string side = sent ? "to" : "from";
  std::vector<std::shared_ptr<UIImage>> frames;
  for (int i = 1; i <= 3; ++i) frames.push_back(ZCKitImage("chat_" + side + "_voice_" + std::to_string(i)));
  // The last frame is the still picture shown while nothing plays.
  playVoiceView->setImage(frames.back());
  playVoiceView->setAnimationImages(frames);
  playVoiceView->setAnimationDuration(1.0);
  // The icon sits on the tail side and the duration beside it. In a bubble 90 wide, a sent row has
  // the label from 12 to 42 and the icon from 52; a received row has the icon from 18 to 38 and
  // the label from 48 to 78.
  playVoiceView->setFrame(CGRectMake(sent ? size.width - 20 - 18 : 18, 10, 20, 20));
  auto voice = std::dynamic_pointer_cast<ZCVoiceMessage>(model->content);
  voiceDurationLabel->setText(std::to_string(voice ? voice->duration : 0) + "\"");
  voiceDurationLabel->setTextColor(sent ? UIColor::whiteColor() : kReceivedText);
  voiceDurationLabel->setTextAlignment(sent ? NSTextAlignment::Left : NSTextAlignment::Right);
  voiceDurationLabel->setFrame(sent ? CGRectMake(12, 10, size.width - 60, 20) : CGRectMake(48, 10, size.width - 60, 20));
  // A reused cell may still be animating for another message. Setting a model therefore stops the
  // animation, and a row that is playing must be told so again afterwards.
  setPlaying(false);
}

void ZCVoiceMessageCell::setPlaying(bool playing) {
  if (playing) {
    playVoiceView->startAnimating();
  } else {
    playVoiceView->stopAnimating();
  }
}

bool ZCVoiceMessageCell::isPlaying() const { return playVoiceView->isAnimating(); }

// ---- ZCLocationMessageCell

void ZCLocationMessageCell::didInit() {
  ZCMessageCell::didInit();
  bubbleBackgroundView = std::make_shared<UIImageView>(CGRectZero);
  pictureView = std::make_shared<UIImageView>(CGRectZero);
  pictureView->setContentMode(UIViewContentMode::ScaleAspectFill);
  pictureView->setClipsToBounds(true);
  // This background shows wherever there is no map picture, so the bubble is not left blank.
  pictureView->setBackgroundColor(UIColor(0.85, 0.87, 0.84, 1));
  locationNameLabel = std::make_shared<UILabel>(CGRectZero);
  locationNameLabel->setFont(kitFont(12));
  locationNameLabel->setTextColor(UIColor::whiteColor());
  locationNameLabel->setBackgroundColor(UIColor(0, 0, 0, 0.5));
  messageContentView->addSubview(bubbleBackgroundView);
  messageContentView->addSubview(pictureView);
  messageContentView->addSubview(locationNameLabel);
}

// The bubble has a fixed size, whatever the content's picture measures.
void ZCLocationMessageCell::setDataModel(const std::shared_ptr<ZCMessageModel>& model) {
  ZCMessageCell::setDataModel(model);
  if (!model) return;
  bubbleBackgroundView->setImage(bubbleImage(model->messageDirection == MessageDirection_SEND));
  bubbleBackgroundView->setFrame(CGRectMake(0, 0, kSize.width, kSize.height));
  pictureView->setFrame(CGRectMake(3, 3, kSize.width - 6, kSize.height - 6));
  // The name band is 24 high and ends 3 points above the bubble's bottom, level with the picture's
  // lower edge.
  locationNameLabel->setFrame(CGRectMake(3, kSize.height - 27, kSize.width - 6, 24));
  auto location = std::dynamic_pointer_cast<ZCLocationMessage>(model->content);
  pictureView->setImage(location ? uiImageOf(location->thumbnailImage) : nullptr);
  // The leading space acts as left padding inside the dark band. Content of another type leaves
  // the text empty.
  locationNameLabel->setText(location ? " " + location->locationName.value_or("") : "");
}

// ---- ZCTipMessageCell

void ZCTipMessageCell::didInit() {
  ZCMessageBaseCell::didInit();
  tipMessageLabel = std::make_shared<UILabel>(CGRectZero);
  tipMessageLabel->setFont(kitFont(12));
  tipMessageLabel->setTextColor(UIColor::whiteColor());
  tipMessageLabel->setBackgroundColor(kTimeBackground);
  tipMessageLabel->setTextAlignment(NSTextAlignment::Center);
  tipMessageLabel->layer().setCornerRadius(4);
  tipMessageLabel->setClipsToBounds(true);
  baseContentView->addSubview(tipMessageLabel);
}

// The text does not depend on the model, so a null model shows it too. The 16 points added to the
// measured width leave 8 on each side of the centred text.
void ZCTipMessageCell::setDataModel(const std::shared_ptr<ZCMessageModel>& model) {
  ZCMessageBaseCell::setDataModel(model);
  const std::string text = ZCKitString("UnknownMessageTip", "当前版本暂不支持查看此消息");
  const CGFloat width = TextMeasurer::current().widthOfLine(text, tipMessageLabel->font()) + 16;
  tipMessageLabel->setText(text);
  tipMessageLabel->setFrame(CGRectMake(std::round((bounds().size.width - width) / 2), 5, width, 20));
}
