/*
 * Builds the friend card in code under a nib name, loads it by that name, fills it from a JSON
 * user record and lays it over a controller's view. The nib must be registered before a card is
 * presented. Presenting stores the mobile number and match flag first, because filling the content
 * reads both. Button taps travel through a weak delegate as index 1 or 0, and the card stays up
 * until hiddenView removes its backdrop.
 */
#include "friends/zu_friend_info_view.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"
#include "quotekit/views/rise_fall_colors.h"
#include "platform/foundation/json.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/view_controller.h"

using Json = nlohmann::ordered_json;

namespace {

std::shared_ptr<UILabel> label(CGRect frame, CGFloat size, UIColor colour) {
  auto made = std::make_shared<UILabel>(frame);
  made->setFont(UIFont::fontWithName("PingFangSC-Regular", size));
  made->setTextColor(colour);
  made->setTextAlignment(NSTextAlignment::Center);
  return made;
}

}  // namespace

void registerFriendInfoViewNib() {
  tavi::InterfaceBuilder::registerNib(ZUFriendInfoView::kNib, [](const std::shared_ptr<UIResponder>&) {
    const UIColor dark(63.0 / 255, 69.0 / 255, 63.0 / 255, 1);
    const UIColor grey(117.0 / 255, 117.0 / 255, 117.0 / 255, 1);
    // The subview frames below are fixed numbers laid out for this 300 by 400 size, so a presenter
    // passing another frame should check that they still fit.
    auto card = tavi::makeUI<ZUFriendInfoView>(CGRectMake(0, 0, 300, 400));
    card->setBackgroundColor(UIColor::whiteColor());
    card->layer().setCornerRadius(6);
    card->avatarImageView = std::make_shared<UIImageView>(CGRectMake(88, 24, 124, 124));
    card->nameLabel = label(CGRectMake(20, 160, 240, 24), 18, dark);
    card->genderImageView = std::make_shared<UIImageView>(CGRectMake(262, 164, 16, 16));
    card->profileLabel = label(CGRectMake(20, 190, 260, 20), 13, grey);
    card->mobileLabel = label(CGRectMake(20, 218, 260, 20), 14, dark);
    card->positionLabel = label(CGRectMake(20, 246, 260, 20), 14, dark);
    card->incomeLabel = label(CGRectMake(20, 274, 260, 28), 22, dark);
    // Two 120-point buttons with 20 points at the left, between and at the right: 20 + 120 + 20 +
    // 120 + 20 = 300. A corner radius of 22 is half the 44-point height, which gives round ends.
    card->cancelButton = tavi::makeUI<UIButton>(CGRectMake(20, 330, 120, 44));
    card->cancelButton->setTitle("取消", UIControlStateNormal);
    card->cancelButton->setTitleColor(dark, UIControlStateNormal);
    card->cancelButton->layer().setBorderWidth(0.5);
    card->cancelButton->layer().setBorderColor(grey);
    card->cancelButton->layer().setCornerRadius(22);
    card->matchButton = tavi::makeUI<UIButton>(CGRectMake(160, 330, 120, 44));
    card->matchButton->setTitle("加好友", UIControlStateNormal);
    card->matchButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    card->matchButton->setBackgroundColor(UIColor(255.0 / 255, 77.0 / 255, 85.0 / 255, 1));
    card->matchButton->layer().setCornerRadius(22);
    for (const std::shared_ptr<UIView>& view : std::vector<std::shared_ptr<UIView>>{
             card->avatarImageView, card->nameLabel, card->genderImageView, card->profileLabel, card->mobileLabel,
             card->positionLabel, card->incomeLabel, card->cancelButton, card->matchButton}) {
      card->addSubview(view);
    }
    card->matchButton->addTarget(card, &ZUFriendInfoView::matchAction, UIControlEventTouchUpInside);
    card->cancelButton->addTarget(card, &ZUFriendInfoView::cancelAction, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{card};
  });
}

std::shared_ptr<ZUFriendInfoView> ZUFriendInfoView::presentInfoViewAtController(
    const std::shared_ptr<UIViewController>& controller, const Json& info, const std::optional<std::string>& mobile,
    CGRect frame, bool matchFun) {
  if (!controller || !controller->view()) return nullptr;
  // The owner holds the card only weakly, so `loaded` is what keeps it alive until the backdrop
  // takes it as a subview.
  ZUFriendInfoViewOwner owner;
  auto loaded = tavi::InterfaceBuilder::loadObject<ZUFriendInfoView>(kNib);
  owner.friendInfoView = loaded;
  auto card = owner.friendInfoView.lock();
  if (!card) return nullptr;
  // The cast gives null for a controller that does not adopt the delegate class; the card still
  // shows, but its buttons then do nothing.
  card->delegateViewController = std::dynamic_pointer_cast<ZUFriendInfoViewDelegate>(controller);
  card->mobile = mobile;
  card->hasMatch = matchFun;
  card->setFriendInfo(info);
  card->setFrame(frame);

  auto host = controller->view();
  auto backdrop = std::make_shared<UIView>(host->bounds());
  backdrop->setBackgroundColor(UIColor(0, 0, 0, 0.5));
  backdrop->addSubview(card);
  host->addSubview(backdrop);
  // Weak because the backdrop already holds the card as a subview; a strong pointer back would
  // form a cycle and neither would be freed.
  card->backView = backdrop;
  card->layer().setShadowColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
  card->layer().setShadowOffset(CGSizeMake(10, 10));
  card->layer().setShadowRadius(10);
  card->layer().setShadowOpacity(0.5);
  const CGRect bounds = host->bounds();
  // Runs after setFrame, so only the frame's size matters and its origin is overridden. For a 375
  // by 667 view the centre is (187.5, 343.5).
  card->setCenter(CGPointMake(bounds.size.width / 2, bounds.size.height / 2 + 10));
  return card;
}

void ZUFriendInfoView::setFriendInfo(const Json& info) {
  // Anything but an object is replaced by an empty one, so the lookups below fall to their
  // defaults. The reference keeps the temporary alive until the method ends.
  const Json& user = info.is_object() ? info : Json::object();
  // Half of the 124-point avatar, which makes a circle once clipping is on.
  avatarImageView->layer().setCornerRadius(62);
  avatarImageView->layer().setBorderWidth(3);
  avatarImageView->layer().setBorderColor(UIColor::whiteColor());
  avatarImageView->setClipsToBounds(true);
  tavi::setImageWithURL(avatarImageView, tavi::stringValue(user, "user_avatar"),
                        UIImage::imageNamed("icon_avatar_default"));
  nameLabel->setText(tavi::stringValue(user, "nick_name"));
  profileLabel->setText(tavi::oneLine(tavi::stringValue(user, "profile")));
  const bool male = user.contains("sex") && tavi::integerValue(user["sex"]) == 1;
  genderImageView->setImage(UIImage::imageNamed(male ? "icon_register_boy" : "icon_register_girl"));
  mobileLabel->setText(mobile ? "手机号：" + *mobile : "");
  const std::string stock = tavi::stringValue(user, "stock_name");
  positionLabel->setText("重仓股票：" + (stock.empty() ? std::string("暂无") : stock));
  // The contains check comes first because indexing a const JSON object with a missing key is not
  // allowed. A ratio of 0.0523 becomes 5.23 and prints as "5.23%".
  const float ratio = user.contains("income_ratio") ? static_cast<float>(tavi::doubleValue(user["income_ratio"])) : 0.0f;
  const float percent = ratio * 100;
  incomeLabel->setTextColor(tavi::changeColor(percent));
  incomeLabel->setText(percent != 0 ? tavi::format("%.2f%%", static_cast<double>(percent)) : "0.00%");
  matchButton->setHidden(!hasMatch);
}

void ZUFriendInfoView::matchAction() {
  if (auto delegate = delegateViewController.lock()) delegate->friendInfoViewBtnDidTouchedAtIndex(*this, 1);
}

void ZUFriendInfoView::cancelAction() {
  if (auto delegate = delegateViewController.lock()) delegate->friendInfoViewBtnDidTouchedAtIndex(*this, 0);
}

// Resetting the weak pointer lets a second call find no backdrop and do nothing.
void ZUFriendInfoView::hiddenView() {
  if (auto backdrop = backView.lock(); backdrop && backdrop->superview()) backdrop->removeFromSuperview();
  backView.reset();
}
