/*
 * Builds and fills the chat rows for the application's own message contents: inquiry or shared
 * stock, friend card, article, accepted greeting and trade. ZUAppMessageCell fixes the sequence
 * and its subclasses supply the steps: didInit has initSubviewsStyle create the views, then
 * setDataModel lays them out, picks the bubble and has cellContentWithModel fill them. Contents
 * are told apart by their dynamic type, and a content of another type leaves the row's texts as
 * they were. Taps, where a row handles them, go through operationTapHandler to the weakly held
 * cellDelegate, which is first asked whether it responds.
 */
#include "chat/screens/zu_app_message_cells.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "quotekit/views/rise_fall_colors.h"
#include "chat/app/zu_app_messages.h"
#include "chat/kit/zc_kit_resources.h"
#include "chat/messages/zc_message.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"

namespace {

using tavi::ConstraintMaker;
using Attr = NSLayoutAttribute;

// Takes components from 0 to 255 and scales them to 0 to 1, opaque: 136 becomes about 0.533.
UIColor rgb(double r, double g, double b) { return UIColor(r / 255, g / 255, b / 255, 1); }
const UIColor kOrange = rgb(255, 136, 26);
const UIColor kGreyText = rgb(117, 117, 117);
const UIColor kLineGrey = rgb(206, 204, 206);

std::shared_ptr<UILabel> label(const UIColor& colour, CGFloat size) {
  auto made = tavi::makeUI<UILabel>(CGRectZero);
  made->setTextColor(colour);
  made->setFont(ZUAppMessageCell::font(size));
  return made;
}

// The radius of 9 suits the height of 20 that the rows give these buttons: the ends come out
// almost as half circles.
std::shared_ptr<UIButton> outlinedButton(const std::string& title, const UIColor& colour) {
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(colour, UIControlStateNormal);
  button->titleLabel()->setFont(ZUAppMessageCell::font(10));
  button->layer().setBorderWidth(0.5);
  button->layer().setBorderColor(colour);
  button->layer().setCornerRadius(9);
  return button;
}

// Gives null both for a model without content and for a content of another type, so one check at
// the caller covers the two cases.
template <class Content>
const Content* contentOf(const ZCMessageModel& model) {
  return dynamic_cast<const Content*>(model.content.get());
}

}  // namespace

// ---- The common cell

UIFont ZUAppMessageCell::font(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }

// The insets (top 30, left 10, bottom 8, right 8) mark the borders that keep their size; the area
// inside them stretches to the bubble's size. A missing image gives null.
std::shared_ptr<UIImage> ZUAppMessageCell::imageNamedOfBundle(const std::string& name, const std::string& bundle) {
  auto image = ZCImageNamedOfBundle(name, bundle);
  return image ? image->resizableImageWithCapInsets(UIEdgeInsetsMake(30, 10, 8, 8), UIImageResizingMode::Stretch) : nullptr;
}

// The same for an image outside a bundle, with other borders: top 20, left 10, bottom 10, right
// 20.
std::shared_ptr<UIImage> ZUAppMessageCell::imageNamed(const std::string& name) {
  auto image = UIImage::imageNamed(name);
  return image ? image->resizableImageWithCapInsets(UIEdgeInsetsMake(20, 10, 10, 20)) : nullptr;
}

// The base runs first because messageContentView must exist. The bubble image goes in before
// initSubviewsStyle adds the row's own views, so that it lies beneath them.
void ZUAppMessageCell::didInit() {
  ZCMessageCell::didInit();
  bubbleBackgroundView = tavi::makeUI<UIImageView>(CGRectZero);
  messageContentView->addSubview(bubbleBackgroundView);
  initSubviewsStyle();
}

void ZUAppMessageCell::addToBubble(const std::shared_ptr<UIView>& view) { messageContentView->addSubview(view); }

// Makes the whole row one tap target. Call it after the row's other views are added, so that the
// cover lies above them; a row with its own button does without it, since the cover would take the
// button's touches.
void ZUAppMessageCell::addRowTap() {
  // The cell owns the recognizers and they hold the handler; a strong pointer captured here would
  // close a cycle and keep the cell alive.
  std::weak_ptr<ZUAppMessageCell> weak = sharedAs<ZUAppMessageCell>();
  auto handler = tavi::bindBlock("operationTapHandler", [weak](tavi::Object* sender) {
    if (auto cell = weak.lock()) cell->operationTapHandler(sender);
  });
  addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(handler));
  // The kit's content area answers taps itself; a clear cover over it takes them for the row.
  auto cover = tavi::makeUI<UIView>(CGRectZero);
  // The cover starts with an empty frame; subviewsLayout gives it the bubble's size, and the
  // autoresizing mask lets it follow later changes of the content area.
  cover->setBackgroundColor(UIColor::clearColor());
  cover->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  cover->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(handler));
  messageContentView->addSubview(cover);
  rowCover_ = cover;
}

// The width is the same for these rows; the height comes from the conversation screen's table for
// the content, with 40 where there is no content or the table has no height for it.
CGSize ZUAppMessageCell::contentSize(const ZCMessageModel& model) const {
  const CGFloat height = model.content ? ZUConversationViewController::appContentHeight(*model.content).value_or(40) : 40;
  return CGSizeMake(kContentWidth, height);
}

// Runs for each message the cell is given. The base call comes first because subviewsLayout reads
// the model_ and the frames it leaves behind. With a null model nothing more is done, and the row
// keeps its former texts and bubble.
void ZUAppMessageCell::setDataModel(const std::shared_ptr<ZCMessageModel>& model) {
  ZCMessageCell::setDataModel(model);
  if (!model) return;
  subviewsLayout();
  bubbleBackgroundView->setImage(bubbleImage(model->messageDirection == MessageDirection_SEND));
  cellContentWithModel(*model);
  layoutIfNeeded();
}

// Default bubbles: a named image of the application for sent messages, the chat bundle's image for
// received ones. Subclasses may override the choice.
std::shared_ptr<UIImage> ZUAppMessageCell::bubbleImage(bool sent) const {
  return sent ? imageNamed("Combined Shape") : imageNamedOfBundle("chat_from_bg_normal@2x", "ZephCloud");
}

// Moves the kit's frames to suit these rows, then fits the bubble and the cover to the content
// area. The shifts start from the current frames, so they are right once per base layout: a second
// call without a fresh one would move the content up by another 10.
void ZUAppMessageCell::subviewsLayout() {
  if (model_ && model_->isDisplayMessageTime) {
    // Up by 12 beside the content's 10, but no higher than the row's top margin: above it the time
    // ran 2 points into the previous row, over the foot of a tall bubble.
    CGRect time = messageTimeLabel->frame();
    time.origin.y = std::max<CGFloat>(kTopMargin, time.origin.y - 12);
    messageTimeLabel->setFrame(time);
    // Without the time label shown, the content keeps the position the base gave it.
    CGRect base = baseContentView->frame();
    base.origin.y -= 10;
    baseContentView->setFrame(base);
  }
  bubbleBackgroundView->setFrame(messageContentView->bounds());
  if (rowCover_) {
    rowCover_->setFrame(messageContentView->bounds());
    // Views added after the cover would otherwise lie above it and take the tap.
    messageContentView->bringSubviewToFront(rowCover_);
  }
  // Gives the subclass its turn last, when the content area has its final frame; the inquiry row
  // sets its constraints there because they depend on the direction.
  if (model_) layoutForModel(*model_);
}

// ---- The inquiry (and shared stock) row

void ZUInquireMessageCell::initSubviewsStyle() {
  titleLabel = label(rgb(86, 86, 86), 12);
  titleLabel->setLineBreakMode(NSLineBreakMode::ByTruncatingMiddle);
  validityLabel = label(kLineGrey, 10);
  // The button is the tap target here, so this row does not call addRowTap. The handler holds the
  // cell weakly because the cell owns the button that keeps the handler.
  checkButton = outlinedButton("查看", rgb(135, 135, 135));
  std::weak_ptr<ZUInquireMessageCell> weak = sharedAs<ZUInquireMessageCell>();
  checkButton->addTarget(tavi::bindBlock("operationTapHandler", [weak](tavi::Object* sender) {
                           if (auto cell = weak.lock()) cell->operationTapHandler(sender);
                         }),
                         UIControlEventTouchUpInside);
  for (const auto& view : std::vector<std::shared_ptr<UIView>>{titleLabel, validityLabel, checkButton}) addToBubble(view);
}

// The side insets depend on the direction, and one cell may show a received message and later a
// sent one. The constraints are therefore remade for each model, replacing the former ones, while
// the other rows set theirs once.
void ZUInquireMessageCell::layoutForModel(const ZCMessageModel& model) {
  const bool received = model.messageDirection == MessageDirection_RECEIVE;
  auto area = messageContentView;
  tavi::remakeConstraints(titleLabel, [&](ConstraintMaker& make) {
    make.top().equalTo(tavi::anchor(area, Attr::Top)).offset(10);
    // Received rows keep 14 free on the left and 6 on the right, sent rows 10 and 12: the wider
    // inset changes sides with the bubble.
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(received ? 14 : 10);
    make.right().equalTo(tavi::anchor(area, Attr::Right)).offset(received ? -6 : -12);
  });
  tavi::remakeConstraints(validityLabel, [&](ConstraintMaker& make) {
    make.topMargin().equalTo(tavi::anchor(titleLabel, Attr::Bottom)).offset(9);
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(received ? 14 : 10);
  });
  tavi::remakeConstraints(checkButton, [&](ConstraintMaker& make) {
    make.size().equalTo(CGSizeMake(53, 20));
    make.right().equalTo(tavi::anchor(area, Attr::Right)).offset(received ? -8 : -14);
    // Centred on the validity line but 4 lower, so the button follows that label when its position
    // changes.
    make.centerY().equalTo(tavi::anchor(validityLabel, Attr::CenterY)).offset(4);
  });
}

// Serves two contents with the same labels. Both branches set the second label's colour, as the
// cell may have shown the other kind before.
void ZUInquireMessageCell::cellContentWithModel(const ZCMessageModel& model) {
  if (auto inquiry = contentOf<ZUInquireMessage>(model)) {
    titleLabel->setText(inquiry->title.value_or(""));
    // The validity arrives as text in minutes and is shown in whole hours, the rest dropped: "360"
    // gives 6小时, "90" gives 1小时. A missing value goes through the same conversion as an empty
    // text.
    const auto minutes = tavi::integerValue(nlohmann::ordered_json(inquiry->validity.value_or("")));
    validityLabel->setText(tavi::format("有效期:%d小时", static_cast<int>(minutes / 60)));
    validityLabel->setTextColor(kLineGrey);
  } else if (auto stock = contentOf<ZUStockMessage>(model)) {
    titleLabel->setText("向您分享一支股票");
    validityLabel->setText(tavi::format("价格：%@", stock->stockPrice.value_or("")));
    validityLabel->setTextColor(kGreyText);
  }
}

void ZUInquireMessageCell::operationTapHandler(tavi::Object*) {
  // lock() keeps the delegate alive for the length of the call. Without a delegate, a model or an
  // interest in inquiry taps, the tap does nothing.
  if (auto target = cellDelegate.lock(); target && target->respondsToInquireTap() && model_) {
    target->didTappedInquireMessageCell(*this, model_);
  }
}

// ---- The friend card

std::pair<std::string, UIColor> ZURecommendFriendMessageCell::incomeText(const std::string& income) {
  // The income is a fraction as text, shown as a percentage with two decimals: "0.0523" becomes
  // 5.23 and "5.23%". The colour is chosen from the same scaled number.
  const double x = tavi::doubleValue(nlohmann::ordered_json(income)) * 100;
  const UIColor colour = tavi::changeColor(x);
  // Zero or missing income gets a fixed text, with the colour that changeColor gives for that
  // number.
  if (x == 0 || income.empty()) return {"0.00%", colour};
  return {tavi::format("%.2f%%", x), colour};
}

void ZURecommendFriendMessageCell::initSubviewsStyle() {
  titleLabel = label(rgb(86, 86, 86), 11);
  nameLabel = label(UIColor::blackColor(), 15);
  // A label without text serves as the line: its background is the visible colour, its height 0.5.
  separatorLine = label(kLineGrey, 10);
  separatorLine->setBackgroundColor(kLineGrey);
  positionLabel = label(rgb(63, 69, 63), 10);
  incomeTitleLabel = label(rgb(63, 69, 63), 10);
  incomeLabel = label(rgb(63, 69, 63), 10);
  portraitThumb = tavi::makeUI<UIImageView>(CGRectZero);
  for (const auto& view : std::vector<std::shared_ptr<UIView>>{titleLabel, nameLabel, separatorLine, positionLabel,
                                                                incomeTitleLabel, incomeLabel, portraitThumb}) {
    addToBubble(view);
  }
  auto area = messageContentView;
  // The constraints are the same in both directions and are made once. The views are already in
  // the content area at this point, which constraints between them require.
  tavi::makeConstraints(titleLabel, [&](ConstraintMaker& make) {
    make.top().equalTo(tavi::anchor(area, Attr::Top)).offset(2);
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(20);
  });
  tavi::makeConstraints(separatorLine, [&](ConstraintMaker& make) {
    make.topMargin().equalTo(tavi::anchor(titleLabel, Attr::Bottom)).offset(8);
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(18);
    make.right().equalTo(tavi::anchor(area, Attr::Right)).offset(-18);
    make.height().equalTo(0.5);
  });
  tavi::makeConstraints(portraitThumb, [&](ConstraintMaker& make) {
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(18);
    // Measured from the title like the line, but 12 instead of 8, so the picture starts 4 below
    // the line's top edge.
    make.topMargin().equalTo(tavi::anchor(titleLabel, Attr::Bottom)).offset(12);
    make.size().equalTo(CGSizeMake(49, 49));
  });
  tavi::makeConstraints(nameLabel, [&](ConstraintMaker& make) {
    make.leftMargin().equalTo(tavi::anchor(portraitThumb, Attr::Right)).offset(15);
    make.right().equalTo(tavi::anchor(area, Attr::Right)).offset(-20);
    // Tied to the bubble's top rather than to the title. The two lines below align with this
    // label's left edge and hang from it one after the other, so moving the name moves the whole
    // text column.
    make.top().equalTo(tavi::anchor(area, Attr::Top)).offset(22);
  });
  tavi::makeConstraints(positionLabel, [&](ConstraintMaker& make) {
    make.topMargin().equalTo(tavi::anchor(nameLabel, Attr::Bottom)).offset(9);
    make.left().equalTo(tavi::anchor(nameLabel, Attr::Left));
  });
  tavi::makeConstraints(incomeTitleLabel, [&](ConstraintMaker& make) {
    make.topMargin().equalTo(tavi::anchor(positionLabel, Attr::Bottom)).offset(5);
    make.left().equalTo(tavi::anchor(nameLabel, Attr::Left));
  });
  tavi::makeConstraints(incomeLabel, [&](ConstraintMaker& make) {
    make.leftMargin().equalTo(tavi::anchor(incomeTitleLabel, Attr::Right)).offset(8);
    make.centerY().equalTo(tavi::anchor(incomeTitleLabel, Attr::CenterY));
  });
  // Last, so that the cover lies above the card's views.
  addRowTap();
}

void ZURecommendFriendMessageCell::cellContentWithModel(const ZCMessageModel& model) {
  auto card = contentOf<ZURecommendFriendMessage>(model);
  if (!card) return;
  titleLabel->setText("个人名片");
  nameLabel->setText(card->name.value_or(""));
  // A missing and an empty holding are treated alike: both show "暂无".
  const std::string position = card->position.value_or("");
  positionLabel->setText(tavi::format("重仓股票：%@", position.empty() ? std::string("暂无") : position));
  incomeTitleLabel->setText("昨日收益：");
  const auto [text, colour] = incomeText(card->income.value_or(""));
  incomeLabel->setText(text);
  incomeLabel->setTextColor(colour);
  // The default avatar stands in until the picture has loaded; a missing address is passed on as
  // an empty one.
  tavi::setImageWithURL(portraitThumb, card->portraitUrl.value_or(""), UIImage::imageNamed("icon_avatar_default"));
}

void ZURecommendFriendMessageCell::operationTapHandler(tavi::Object*) {
  if (auto target = cellDelegate.lock(); target && target->respondsToRecommendTap() && model_) {
    target->didTappedRecommendMessageCell(*this, model_);
  }
}

// ---- The article or match word

void ZUInformationMessageCell::initSubviewsStyle() {
  titleLabel = label(rgb(74, 74, 74), 11);
  // One line in a fixed height of 20: a long title is cut at its end instead of pushing the line
  // and the summary down.
  titleLabel->setNumberOfLines(1);
  titleLabel->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
  separatorLine = label(kLineGrey, 10);
  separatorLine->setBackgroundColor(kLineGrey);
  summaryLabel = label(rgb(155, 155, 155), 10);
  // No line limit: the summary wraps within the space between the line and the bubble's foot, and
  // what does not fit is cut at the end.
  summaryLabel->setNumberOfLines(0);
  summaryLabel->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
  thumbImageView = tavi::makeUI<UIImageView>(CGRectZero);
  for (const auto& view : std::vector<std::shared_ptr<UIView>>{titleLabel, separatorLine, summaryLabel, thumbImageView}) {
    addToBubble(view);
  }
  auto area = messageContentView;
  tavi::makeConstraints(titleLabel, [&](ConstraintMaker& make) {
    make.top().equalTo(tavi::anchor(area, Attr::Top)).offset(4);
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(16);
    make.right().equalTo(tavi::anchor(area, Attr::Right)).offset(-16);
    make.height().equalTo(20);
  });
  tavi::makeConstraints(separatorLine, [&](ConstraintMaker& make) {
    make.topMargin().equalTo(tavi::anchor(titleLabel, Attr::Bottom)).offset(10);
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(18);
    make.right().equalTo(tavi::anchor(area, Attr::Right)).offset(-18);
    make.height().equalTo(0.5);
  });
  tavi::makeConstraints(thumbImageView, [&](ConstraintMaker& make) {
    make.right().equalTo(tavi::anchor(area, Attr::Right)).offset(-12);
    make.topMargin().equalTo(tavi::anchor(separatorLine, Attr::Bottom)).offset(15);
    make.size().equalTo(CGSizeMake(38, 38));
  });
  tavi::makeConstraints(summaryLabel, [&](ConstraintMaker& make) {
    make.top().equalTo(tavi::anchor(separatorLine, Attr::Top)).offset(4);
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(16);
    make.bottom().equalTo(tavi::anchor(area, Attr::Bottom)).offset(-4);
    // Bound to the picture's left edge, so the text stays 8 clear of it; widening the picture
    // narrows the summary.
    make.rightMargin().equalTo(tavi::anchor(thumbImageView, Attr::Left)).offset(-8);
  });
  addRowTap();
}

// The picture is requested anew for each model with the default icon as placeholder, so a reused
// cell does not go on showing the former article's picture.
void ZUInformationMessageCell::cellContentWithModel(const ZCMessageModel& model) {
  auto info = contentOf<ZUInfomationMessage>(model);
  if (!info) return;
  titleLabel->setText(info->title.value_or(""));
  summaryLabel->setText(info->summary.value_or(""));
  tavi::setImageWithURL(thumbImageView, info->thumbUrl.value_or(""), UIImage::imageNamed("icon_avatar_default"));
}

void ZUInformationMessageCell::operationTapHandler(tavi::Object*) {
  if (auto target = cellDelegate.lock(); target && target->respondsToInformationTap() && model_) {
    target->didTappedInformationMessageCell(*this, model_);
  }
}

// ---- The friend-accepted greeting

void ZUAcceptMessageCell::initSubviewsStyle() {
  titleLabel = label(rgb(74, 74, 74), 16);
  // At most two lines, broken between words. The label is tied to all four sides of the bubble, so
  // its size comes from contentSize and not from its text.
  titleLabel->setNumberOfLines(2);
  titleLabel->setLineBreakMode(NSLineBreakMode::ByWordWrapping);
  addToBubble(titleLabel);
  auto area = messageContentView;
  tavi::makeConstraints(titleLabel, [&](ConstraintMaker& make) {
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(12);
    make.top().equalTo(tavi::anchor(area, Attr::Top)).offset(4);
    make.right().equalTo(tavi::anchor(area, Attr::Right)).offset(-12);
    make.bottom().equalTo(tavi::anchor(area, Attr::Bottom)).offset(-4);
  });
}

// Both directions take their image from the chat bundle, unlike the other rows; the text colour
// set in cellContentWithModel has to match it.
std::shared_ptr<UIImage> ZUAcceptMessageCell::bubbleImage(bool sent) const {
  return imageNamedOfBundle(sent ? "chat_to_bg_normal@2x" : "chat_from_bg_normal@2x", "ZephCloud");
}

void ZUAcceptMessageCell::cellContentWithModel(const ZCMessageModel& model) {
  auto accept = contentOf<ZUAcceptMessage>(model);
  if (!accept) return;
  titleLabel->setText(accept->message.value_or(""));
  // White on the sent bubble, dark grey on the received one. It is set for each model, because the
  // cell may change direction between messages.
  titleLabel->setTextColor(model.messageDirection == MessageDirection_SEND ? UIColor::whiteColor() : rgb(74, 74, 74));
}

// ---- A friend's trade

void ZUTradeDynamicMessageCell::initSubviewsStyle() {
  stockLabel = label(kOrange, 14);
  // A label takes no touches by default; without this its tap recognizer would stay silent.
  stockLabel->setUserInteractionEnabled(true);
  priceLabel = label(kGreyText, 12);
  operationButton = outlinedButton("跟买", kOrange);
  std::weak_ptr<ZUTradeDynamicMessageCell> weak = sharedAs<ZUTradeDynamicMessageCell>();
  // One handler serves the label and the button, and operationTapHandler tells them apart by the
  // sender. With two tap targets in the row there is no cover from addRowTap.
  auto handler = tavi::bindBlock("operationTapHandler", [weak](tavi::Object* sender) {
    if (auto cell = weak.lock()) cell->operationTapHandler(sender);
  });
  stockLabel->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(handler));
  operationButton->addTarget(handler, UIControlEventTouchUpInside);
  for (const auto& view : std::vector<std::shared_ptr<UIView>>{stockLabel, priceLabel, operationButton}) addToBubble(view);
  auto area = messageContentView;
  tavi::makeConstraints(stockLabel, [&](ConstraintMaker& make) {
    make.top().equalTo(tavi::anchor(area, Attr::Top)).offset(5);
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(20);
  });
  tavi::makeConstraints(priceLabel, [&](ConstraintMaker& make) {
    make.topMargin().equalTo(tavi::anchor(stockLabel, Attr::Bottom)).offset(14);
    make.left().equalTo(tavi::anchor(area, Attr::Left)).offset(20);
  });
  tavi::makeConstraints(operationButton, [&](ConstraintMaker& make) {
    make.size().equalTo(CGSizeMake(53, 20));
    make.right().equalTo(tavi::anchor(area, Attr::Right)).offset(-8);
    make.bottom().equalTo(tavi::anchor(area, Attr::Bottom)).offset(-7);
  });
}

void ZUTradeDynamicMessageCell::cellContentWithModel(const ZCMessageModel& model) {
  auto trade = contentOf<ZUTradeDynamicMessage>(model);
  if (!trade) return;
  NSAttributedString stock(tavi::format("%@【%@】", trade->stockName.value_or(""), trade->stockCode.value_or("")));
  TextAttributes underline;
  underline.foregroundColor = kOrange;
  underline.font = font(14);
  underline.underline = true;
  // The range covers the whole text, counted in UTF-16 units: "ABC【123】" has 8, so the range is 0
  // to 8 and the brackets are underlined too.
  stock.addAttributes(underline, tavi::Utf16Range{0, stock.length()});
  stockLabel->setAttributedText(stock);
  priceLabel->setText(tavi::format("价格：%@", trade->price.value_or("")));
  // Only a buy or a sell can be followed: any other kind of trade offers no button.
  const std::string kind = trade->tradeType.value_or("");
  // Set for each model, so a button hidden for one trade comes back when the cell later shows a
  // buy or a sell. A missing kind counts as neither.
  operationButton->setHidden(kind != "1" && kind != "2");
  if (kind == "1") operationButton->setTitle("跟买", UIControlStateNormal);
  if (kind == "2") operationButton->setTitle("跟卖", UIControlStateNormal);
}

void ZUTradeDynamicMessageCell::operationTapHandler(tavi::Object* sender) {
  auto target = cellDelegate.lock();
  if (!target || !model_) return;
  // The button asks to follow the trade; any other sender is taken as a tap on the stock's name. A
  // button tap the delegate does not respond to ends here and does not fall through to the stock
  // tap.
  if (dynamic_cast<UIButton*>(sender)) {
    if (target->respondsToTradeTap()) target->didTappedMessageCell(*this, model_);
  } else if (target->respondsToStockLabelTap()) {
    target->didTappedStockLabelWithModel(model_);
  }
}
