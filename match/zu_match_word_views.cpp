/*
 * Builds and drives two views: a box that shows one character on a coloured background, and a card
 * that shows one user from a lookup answer. The box creates its two subviews on first use and
 * stacks them when it wakes; after that setStatus swaps the background and setText the character.
 * The card is loaded by create() under the name registered at the end, so that registration has to
 * come first. The view tree owns the card's parts and the card refers to them weakly, so a method
 * skips a part that is gone. Button taps end in two blocks set from outside.
 */
#include "match/zu_match_word_views.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"
#include "quotekit/views/rise_fall_colors.h"
#include "app/uiimage_create.h"
#include "app/uiview_shadow.h"
#include "match/zu_match_common.h"
#include "platform/foundation/json.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

using zumatch::grey;
using zumatch::rgb;

// ---- The box

std::shared_ptr<UIImageView> ZUMatchWordSingleInputView::bgImageView() {
  // Created on the first call, so setStatus and setText also work before awakeFromNib, which is
  // what puts the view into the tree.
  if (!bgImageView_) {
    bgImageView_ = tavi::makeUI<UIImageView>(bounds());
    // The 40 × 40 picture is stretched to the box, 50 × 56 on the match word screen; with a single
    // colour the distortion doesn't show.
    bgImageView_->setContentMode(UIViewContentMode::ScaleToFill);
    bgImageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  }
  return bgImageView_;
}

std::shared_ptr<UITextField> ZUMatchWordSingleInputView::inputTextField() {
  if (!inputTextField_) {
    inputTextField_ = tavi::makeUI<UITextField>(bounds());
    inputTextField_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    inputTextField_->setTextAlignment(NSTextAlignment::Center);
    inputTextField_->setTextColor(grey(74));
    inputTextField_->setFont(zumatch::pingFangSemibold(36));
    // It only shows the character; the screen's hidden field takes the typing.
    inputTextField_->setEnabled(false);
    inputTextField_->setBackgroundColor(UIColor::clearColor());
    inputTextField_->setText("");
    UIViewShadow::addDefaultDownShadow(*inputTextField_);
  }
  return inputTextField_;
}

void ZUMatchWordSingleInputView::awakeFromNib() {
  UIView::awakeFromNib();
  setBackgroundColor(UIColor::clearColor());
  // The getters may have created the subviews earlier with other bounds, so the frames are set
  // again. The background is added first to lie beneath the character.
  bgImageView()->setFrame(bounds());
  inputTextField()->setFrame(bounds());
  addSubview(bgImageView());
  addSubview(inputTextField());
  // status_ starts at 0 without a picture; this call draws the first one. A status set before this
  // point is reset.
  setStatus(0);
}

void ZUMatchWordSingleInputView::setStatus(long status) {
  status_ = status;
  const UIColor colour = status == 0 ? grey(216) : rgb(108, 211, 141, 0.68);
  bgImageView()->setImage(UIImageCreate::imageFromColor(colour, CGSizeMake(40, 40), 0));
}

void ZUMatchWordSingleInputView::setText(const std::string& text) {
  text_ = text;
  inputTextField()->setText(text);
}

// ---- The card

std::shared_ptr<ZUMatchWordUserInfoView> ZUMatchWordUserInfoView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchWordUserInfoView>("ZUMatchWordUserInfoView");
}

void ZUMatchWordUserInfoView::awakeFromNib() {
  UIView::awakeFromNib();
  // 18 is half the 36-point button height and 30 half the 60-point avatar side given in the
  // interface file, so look here when those sizes change.
  if (auto ok = okButton.lock()) zumatch::border(*ok, grey(155), 0.5, 18);
  if (auto cancel = cancelButton.lock()) zumatch::border(*cancel, grey(151), 0.5, 18);
  if (auto avatar = avatarImageView.lock()) UIViewShadow::addAvatarDefaultBorder(*avatar, 30);
}

void ZUMatchWordUserInfoView::renderUserInfo(const nlohmann::ordered_json& answer) {
  const auto* list = tavi::jsonFind(answer, "data_list");
  // Without a usable first entry the card keeps what it showed before. Entries after the first are
  // ignored.
  if (!list || !list->is_array() || list->empty()) return;
  const auto& user = (*list)[0];
  // A missing key gives an empty string, so a label is overwritten and can't keep the text of a
  // user shown earlier.
  auto text = [&](const char* key) {
    const auto* value = tavi::jsonFind(user, key);
    return value ? tavi::stringValue(*value) : std::string();
  };
  if (auto avatar = avatarImageView.lock()) tavi::setImageWithURL(avatar, text("user_avatar"), UIImage::imageNamed("icon_avatar_default"));
  if (auto name = nameLabel.lock()) name->setText(text("nick_name"));
  if (auto profile = profileLabel.lock()) profile->setText(tavi::oneLine(text("profile")));
  if (auto stock = stockLabel.lock()) {
    const std::string prefix = "重仓股票：";
    const std::string name = text("stock_name");
    NSAttributedString line(prefix + (name.empty() ? "--" : name));
    // The "--" shown for a missing name gets no black of its own.
    if (!name.empty()) {
      TextAttributes black;
      black.foregroundColor = UIColor::blackColor();
      // Ranges count UTF-16 units, not bytes. The prefix is 5 units but 15 bytes in UTF-8, so a
      // four-character name has the range 5, 4; byte lengths would miss it.
      line.addAttributes(black,
                         tavi::Utf16Range{tavi::utf16Length(prefix), tavi::utf16Length(name)});
    }
    stock->setAttributedText(line);
  }
  if (auto income = incomeRatioLabel.lock()) {
    const float ratio = zumatch::incomeRatio(user);
    const std::string prefix = "昨日收益：";
    // The text takes a percentage and the colour the plain ratio: 0.05 is passed on as 5 here and
    // as 0.05 below.
    const std::string figure = zumatch::percentText(ratio * 100);
    const UIColor colour = tavi::changeColor(ratio, grey(74));
    NSAttributedString line(prefix + figure);
    TextAttributes coloured;
    coloured.foregroundColor = colour;
    line.addAttributes(coloured,
                       tavi::Utf16Range{tavi::utf16Length(prefix), tavi::utf16Length(figure)});
    income->setAttributedText(line);
  }
}

void ZUMatchWordUserInfoView::renderAppearanceWhenUserFind() {
  // Removes the gradient that renderAppearanceWhenUserRequestSend may have left, so a card can be
  // used again for another user.
  if (auto background = titleBgImageView.lock()) background->setImage(nullptr);
  if (auto title = titleLabel.lock()) {
    title->setTextColor(grey(135));
    title->setText("您将添加此用户为好友");
  }
}

void ZUMatchWordUserInfoView::renderAppearanceWhenUserRequestSend() {
  auto title = titleView.lock();
  // The gradient is drawn at the title view's size, so both views are needed; the text below
  // changes even if one is gone.
  if (auto background = titleBgImageView.lock(); background && title) {
    background->setImage(UIImageCreate::imageWithGradientFromColor(rgb(61, 217, 150), rgb(172, 236, 81, 0.57),
                                                                   title->bounds().size, 0));
  }
  if (auto label = titleLabel.lock()) {
    label->setTextColor(UIColor::whiteColor());
    label->setText("✓ 已添加对方为好友");
  }
}

void ZUMatchWordUserInfoView::actionOK() {
  // Calling an empty std::function throws, so a tap with no block set must stop here.
  if (addFriendBlock) addFriendBlock();
}

void ZUMatchWordUserInfoView::actionCancel() {
  if (cancelFriendBlock) cancelFriendBlock();
}

// ---- The interface files

void registerZUMatchWordViewsNibs() {
  tavi::InterfaceBuilder::registerNib("ZUMatchWordUserInfoView", [](const std::shared_ptr<UIResponder>&) {
    // Read at each load rather than at registration. Centred parts derive from it: at a width of
    // 375 the avatar starts at (375 - 60) / 2 = 157.5.
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto card = tavi::makeUI<ZUMatchWordUserInfoView>(CGRectMake(0, 0, w, 402));
    card->setBackgroundColor(UIColor::clearColor());
    auto title = tavi::makeUI<UIView>(CGRectMake(0, 0, w, 44));
    auto titleBg = tavi::makeUI<UIImageView>(title->bounds());
    auto titleLabel = zumatch::label(title->bounds(), zumatch::pingFang(16), grey(135), 1);
    title->addSubview(titleBg);
    title->addSubview(titleLabel);
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake((w - 60) / 2, 66, 60, 60));
    avatar->setBackgroundColor(grey(216));
    auto name = zumatch::label(CGRectMake(20, 138, w - 40, 24), zumatch::pingFang(18), grey(51), 1);
    auto profile = zumatch::label(CGRectMake(20, 166, w - 40, 20), zumatch::pingFang(13), grey(135), 1);
    auto stock = zumatch::label(CGRectMake(20, 206, w - 40, 22), zumatch::pingFang(15), grey(135), 1);
    auto income = zumatch::label(CGRectMake(20, 234, w - 40, 22), zumatch::pingFang(15), grey(135), 1);
    auto ok = zumatch::button(CGRectMake((w - 240) / 2, 290, 240, 36), "加为好友", zumatch::pingFang(15), grey(74));
    auto cancel = zumatch::button(CGRectMake((w - 240) / 2, 340, 240, 36), "取消", zumatch::pingFang(15), grey(151));
    // The card takes ownership here. The outlets set below are weak and would be empty after the
    // return if a part were left out of this list.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{title, avatar, name, profile, stock, income, ok, cancel}) card->addSubview(v);
    card->titleView = title;
    card->titleBgImageView = titleBg;
    card->titleLabel = titleLabel;
    card->avatarImageView = avatar;
    card->nameLabel = name;
    card->profileLabel = profile;
    card->stockLabel = stock;
    card->incomeRatioLabel = income;
    card->okButton = ok;
    card->cancelButton = cancel;
    ok->addTarget(card, &ZUMatchWordUserInfoView::actionOK, UIControlEventTouchUpInside);
    cancel->addTarget(card, &ZUMatchWordUserInfoView::actionCancel, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{card};
  });
}
