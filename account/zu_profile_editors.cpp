/*
 * Builds the nickname, signature and avatar screens in code and carries an edit from the control
 * to the server and back into the profile. The registered builders create the views and wire them
 * to the owning screen, so they have to be registered before such a screen loads its view. For the
 * two text screens, a confirm tap raises a waiting HUD and sends the text under the key in
 * DistinguishString; an answer with error number 0 stores it and pops the screen, anything else
 * goes to showFailure. Request handlers hold their screen weakly and have a separate path for when
 * it is gone. The avatar screen only supplies hooks to its base class.
 */
#include "account/zu_profile_editors.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_account_support.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/alert.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/window.h"

namespace {

namespace zu_profile_editors {
// The light grey behind the nickname and signature boxes. UIColor takes channels from 0 to 1, so
// 244 of 255 becomes about 0.957.
const UIColor kBackground(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);
}  // namespace zu_profile_editors
// Delay handed to the waiting HUD. The answer handlers hide the HUD themselves, so an early answer
// does not wait for it.
constexpr float kWaitDelay = 10.0f;
constexpr float kFailureDelay = 1.0f;

// The confirm button of the nickname and signature editors.
template <class T>
void addConfirmButton(T& screen, void (T::*action)()) {
  // The action is bound to a shared pointer of the concrete screen type T, because a pointer to a
  // member of T cannot be called through a base class pointer.
  UIViewControllerNavBar::addRightBarButtonItem(screen, nullptr, std::string("确定"),
                                                UIFont::fontWithName("PingFangSC-Regular", 16),
                                                UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1),
                                                tavi::bindAction(screen.template sharedAs<T>(), action));
}

namespace zu_profile_editors {
// T is deduced from both arguments and the two must agree. A method that a screen merely inherits
// has the base class in its pointer type and would not compile here, which is why each editor
// declares its own backItemClick.
template <class T>
void addBackButton(T& screen, void (T::*action)()) {
  UIViewControllerNavBar::addLeftBarButtonItem(screen, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(screen.template sharedAs<T>(), action));
}
}  // namespace zu_profile_editors

// Returns the overlay so the caller can keep it in its hub member; without that the answer handler
// would have nothing to hide.
std::shared_ptr<tavi::ProgressOverlay> showWaiting(const std::shared_ptr<UIView>& view) {
  return ZUHintTool::tool().showTextHUDWithIndicator("", kWaitDelay, view);
}

// Accepts a null overlay, so it may be called before any HUD was raised. On success it runs twice
// for the same hub: in the answer handler and again in the save method.
void hide(const std::shared_ptr<tavi::ProgressOverlay>& hub) {
  if (hub) hub->hideAnimated(true);
}

// The failure HUD: the answer's error_info, else the error's reason (kProfileNotChangedText when it
// gave none), 1 s in the view; nothing over the request layer's toast of a refusal it told.
void showFailure(const ZUResult& result, const std::optional<ZUError>& error, const std::shared_ptr<UIView>& view) {
  // An answer from the server passes this test whatever the error says; the error is consulted
  // only when there is no answer at all.
  if (!result && !ZUFailureUntold(error)) return;
  const std::string text = result ? tavi::stringValue(*result, "error_info")
                                  : zu_account::refusalText(error, zu_account::kProfileNotChangedText);
  ZUHintTool::tool().showHUD(text, kFailureDelay, view);
}

}  // namespace

// Each builder receives its owner as a plain UIResponder and casts it. An owner of another class
// still gets the root view back in the returned list, but no outlet, delegate or view is set on
// it.
void registerZUProfileEditorNibs() {
  tavi::InterfaceBuilder::registerNib("ZUNicknameViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    auto box = tavi::makeUI<UIView>(CGRectMake(0, 84, screen.size.width, 44));
    box->setBackgroundColor(UIColor::whiteColor());
    // The field keeps 15 points free on either side: on a screen 375 wide it is 345 wide.
    auto field = tavi::makeUI<UITextField>(CGRectMake(15, 0, screen.size.width - 30, 44));
    field->setFont(UIFont::systemFontOfSize(16));
    box->addSubview(field);
    root->addSubview(box);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUNicknameViewController>(owner)) {
      // nickNameTF is a weak pointer. The field lives through the view tree root, box, field, so
      // code that uses the outlet locks it first and copes with null.
      screenOwner->nickNameTF = field;
      // The screen is both a controller and a text field delegate; the explicit conversion picks
      // the delegate base. Without this line the 16 unit limit in shouldChangeCharactersInRange is
      // not applied.
      field->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  tavi::InterfaceBuilder::registerNib("ZUPersonalizedSignatureViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    auto box = tavi::makeUI<UIView>(CGRectMake(0, 84, w, 130));
    box->setBackgroundColor(UIColor::whiteColor());
    auto text = tavi::makeUI<UITextView>(CGRectMake(10, 5, w - 20, 95));
    text->setFont(UIFont::systemFontOfSize(16));
    // Caption and count share the strip below the text, which ends at y 100 in a box 130 high. On
    // a screen 375 wide the caption spans x 205 to 305 and the count 310 to 365, leaving 10 points
    // at the right edge.
    auto badgeTitle = tavi::makeUI<UILabel>(CGRectMake(w - 170, 102, 100, 22));
    badgeTitle->setText("剩余字数");
    badgeTitle->setFont(UIFont::systemFontOfSize(13));
    badgeTitle->setTextAlignment(NSTextAlignment::Right);
    auto badge = tavi::makeUI<UILabel>(CGRectMake(w - 65, 102, 55, 22));
    badge->setFont(UIFont::systemFontOfSize(13));
    badge->setTextAlignment(NSTextAlignment::Right);
    badge->setTextColor(UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1));
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{text, badgeTitle, badge}) box->addSubview(view);
    root->addSubview(box);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUPersonalizedSignatureViewController>(owner)) {
      screenOwner->signatureText = text;
      // badgeLabel is the changing count and badgeNumLabel the fixed caption beside it. Swapping
      // the two would overwrite the caption on the first edit.
      screenOwner->badgeLabel = badge;
      screenOwner->badgeNumLabel = badgeTitle;
      text->setDelegate(std::shared_ptr<UITextViewDelegate>(screenOwner));
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  tavi::InterfaceBuilder::registerNib("ZUDisplayHeadViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(UIColor::blackColor());
    const CGFloat side = screen.size.width;
    // A square as wide as the screen, centred vertically: on 375 × 667 it starts at y (667 - 375)
    // / 2 = 146.
    auto image = tavi::makeUI<UIImageView>(CGRectMake(0, (screen.size.height - side) / 2, side, side));
    image->setContentMode(UIViewContentMode::ScaleAspectFit);
    image->setBackgroundColor(UIColor(0.25, 0.25, 0.25, 1));
    // Stands in until initViews asks for the user's own picture.
    image->setImage(UIImage::imageNamed("icon_avatar_default"));
    root->addSubview(image);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUDisplayHeadViewController>(owner)) {
      screenOwner->displayImageView = image;
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// ---- nickname ---------------------------------------------------------------------------------

void ZUNicknameViewController::initViews() {
  setTitle("昵称修改");
  zu_profile_editors::addBackButton(*this, &ZUNicknameViewController::backItemClick);
  addConfirmButton(*this, &ZUNicknameViewController::preserved);
}

void ZUNicknameViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  if (auto field = nickNameTF.lock()) {
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    field->setAutocapitalizationType(UITextAutocapitalizationType::None);
    // A profile without a nickname opens as an empty field, which preserved() will not send until
    // something is typed.
    field->setText(ZUProfileManager::manager().nickName().value_or(""));
    field->becomeFirstResponder();
  }
  // The key under which the request sends the text. It has to be set before the confirm button can
  // lead to requestUpdateNickNmae.
  DistinguishString = "nick_name";
  view()->setBackgroundColor(zu_profile_editors::kBackground);
}

void ZUNicknameViewController::backItemClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Computes the length the text would have after the edit and refuses the whole edit if it exceeds
// kMaxLength; nothing is cut to fit. With 15 units in the field and 3 selected, pasting 4 gives 15
// - 3 + 4 = 16 and passes, pasting 5 gives 17 and is refused. Lengths are UTF-16 units, so a
// character outside the basic plane, such as most emoji, counts as 2.
bool ZUNicknameViewController::shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                                             const std::string& replacement) {
  const size_t before = tavi::utf16Length(field.text());
  // Start and length are clamped to the text because the values are unsigned: a range reaching
  // past the end would otherwise make the subtraction wrap to a huge number. For 10 units and a
  // location of 20, start becomes 10 and removed 0.
  const size_t start = std::min(range.location, before);
  const size_t removed = std::min(range.length, before - start);
  return before - removed + tavi::utf16Length(replacement) <= kMaxLength;
}

void ZUNicknameViewController::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  ZUBaseViewController::touchesBegan(touches, event);
  // A touch that reaches the screen itself, outside the field, closes the keyboard.
  view()->endEditing(true);
}

// Ends editing, refuses an empty nickname with an alert, and only then raises the HUD and sends. A
// missing field counts as empty, so no request goes out for it.
void ZUNicknameViewController::preserved() {
  view()->endEditing(true);
  auto field = nickNameTF.lock();
  if (!field || field->text().empty()) {
    auto alert = tavi::makeUI<UIAlertView>(std::string("提示"), std::string("昵称不能为空!"), nullptr,
                                           std::string("确定"), std::vector<std::string>{});
    alert->show();
    return;
  }
  // The HUD is stored before the request starts, so the answer handler finds it however soon it
  // runs.
  hub = showWaiting(view());
  requestUpdateNickNmae();
}

void ZUNicknameViewController::requestUpdateNickNmae() {
  auto field = nickNameTF.lock();
  const std::string text = field ? field->text() : "";
  // A weak pointer keeps a pending request from holding the screen alive after the user has gone
  // back.
  std::weak_ptr<ZUNicknameViewController> weak = sharedAs<ZUNicknameViewController>();
  auto& profile = ZUProfileManager::manager();
  ZUHttpsRequestManager::manager().requestUpdateUserDataWithToken(
      profile.accessToken().value_or(""), DistinguishString, text,
      [weak, text, sender = profile.userId()](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) {
          // With the screen gone there is no field to read, so the text captured at sending is
          // stored instead. The inner lambda borrows the handler's copy by reference and is valid
          // only while this call runs.
          zu_account::keepProfileUpdateWithoutScreen(result, sender, [&text] {
            ZUProfileManager::manager().setNickName(text);
            ZUAvatarChangingViewController::refreshUserInfoCache();
          });
          return;
        }
        // Hidden before the outcome is examined, so a failure HUD does not appear together with
        // the waiting one.
        hide(self->hub);
        if (result && ZUErrorNo(*result) == 0) {
          self->saveNickNameStringOfBack();
          return;
        }
        showFailure(result, error, self->view());
      });
}

// Runs after the server has accepted the nickname. The profile is written before the cache
// refresh, and popping the screen comes last.
void ZUNicknameViewController::saveNickNameStringOfBack() {
  auto field = nickNameTF.lock();
  ZUProfileManager::manager().setNickName(field ? field->text() : "");
  refreshUserInfoCache();
  hide(hub);
  backItemClick();
}

// Forwards to the static method of the avatar class. The handler path without a screen calls that
// one directly, having no instance to go through.
void ZUNicknameViewController::refreshUserInfoCache() { ZUAvatarChangingViewController::refreshUserInfoCache(); }

// ---- signature --------------------------------------------------------------------------------

void ZUPersonalizedSignatureViewController::initViews() {
  setTitle("设置签名");
  zu_profile_editors::addBackButton(*this, &ZUPersonalizedSignatureViewController::backItemClick);
  addConfirmButton(*this, &ZUPersonalizedSignatureViewController::rightItemClick);
}

void ZUPersonalizedSignatureViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  maxTextNumber = 20;
  // A text view is a scroll view, and UIKit would otherwise be free to add a top inset for the
  // navigation bar and push the text down inside its box.
  setAutomaticallyAdjustsScrollViewInsets(false);
  // The server's key for the signature, passed along with the text by requestUpdateProfile.
  DistinguishString = "profile";
  view()->setBackgroundColor(zu_profile_editors::kBackground);
  if (auto label = badgeNumLabel.lock()) label->setTextColor(UIColor(114.0 / 255, 114.0 / 255, 114.0 / 255, 1));
  if (auto text = signatureText.lock()) {
    text->setText(ZUProfileManager::manager().profile().value_or(""));
    text->becomeFirstResponder();
  }
}

// The builder leaves the count label blank, and textViewDidBeginEditing fills it only for an empty
// signature. This call gives a stored signature its count.
void ZUPersonalizedSignatureViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  settingBadgeString();
}

void ZUPersonalizedSignatureViewController::backItemClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Shows what is left, not what is used: a signature of 5 units gives "15/20", an empty one just
// "20". The "/20" is literal text here and in textViewDidChange, so a change of maxTextNumber has
// to be carried into both.
void ZUPersonalizedSignatureViewController::settingBadgeString() {
  auto text = signatureText.lock();
  auto badge = badgeLabel.lock();
  if (!text || !badge) return;
  const size_t length = tavi::utf16Length(text->text());
  badge->setText(length > 0 ? std::to_string(maxTextNumber - static_cast<int>(length)) + "/20"
                            : std::to_string(maxTextNumber));
}

void ZUPersonalizedSignatureViewController::textViewDidBeginEditing(UITextView& textView) {
  if (auto badge = badgeLabel.lock(); badge && textView.text().empty()) badge->setText(std::to_string(maxTextNumber));
}

// Looks only at where the edit starts. With 20 units present, typing at the end starts at 20 and
// is refused, while deleting the last unit starts at 19 and passes. An edit that starts earlier is
// let through whatever its size; textViewDidChange then cuts the result.
bool ZUPersonalizedSignatureViewController::shouldChangeTextInRange(UITextView&, tavi::Utf16Range range,
                                                                    const std::string&) {
  return range.location < static_cast<size_t>(maxTextNumber);
}

void ZUPersonalizedSignatureViewController::textViewDidChange(UITextView& textView) {
  auto badge = badgeLabel.lock();
  // Measured before the cut and not updated after it. Pasting 5 units at the end of 18 gives 23:
  // the text is cut to 20, and the badge shows "0/20" because 23 exceeds the limit.
  const size_t length = tavi::utf16Length(textView.text());
  const size_t limit = static_cast<size_t>(maxTextNumber);
  if (length > limit) textView.setText(tavi::utf16Prefix(textView.text(), limit));
  if (!badge) return;
  if (length == 0) {
    badge->setText(std::to_string(maxTextNumber));
  } else {
    badge->setText(std::to_string(length > limit ? 0 : maxTextNumber - static_cast<int>(length)) + "/20");
  }
}

void ZUPersonalizedSignatureViewController::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  ZUBaseViewController::touchesBegan(touches, event);
  view()->endEditing(true);
}

// Unlike the nickname's confirm action there is no check for empty text, since clearing the
// signature is a valid edit.
void ZUPersonalizedSignatureViewController::rightItemClick() {
  view()->endEditing(true);
  hub = showWaiting(view());
  requestUpdateProfile();
}

// Follows the same course as the nickname request: weak screen, text and user id captured at
// sending. The path without a screen only stores the signature and refreshes no chat cache.
void ZUPersonalizedSignatureViewController::requestUpdateProfile() {
  auto text = signatureText.lock();
  const std::string value = text ? text->text() : "";
  std::weak_ptr<ZUPersonalizedSignatureViewController> weak = sharedAs<ZUPersonalizedSignatureViewController>();
  auto& profile = ZUProfileManager::manager();
  ZUHttpsRequestManager::manager().requestUpdateUserDataWithToken(
      profile.accessToken().value_or(""), DistinguishString, value,
      [weak, value, sender = profile.userId()](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) {
          zu_account::keepProfileUpdateWithoutScreen(result, sender, [&value] {
            ZUProfileManager::manager().setProfile(value);
          });
          return;
        }
        hide(self->hub);
        if (result && ZUErrorNo(*result) == 0) {
          self->saveProfileStringOfBack();
          return;
        }
        showFailure(result, error, self->view());
      });
}

void ZUPersonalizedSignatureViewController::saveProfileStringOfBack() {
  auto text = signatureText.lock();
  // An empty signature is kept as the empty text, not removed: the personal page then shows it
  // empty rather than "未填写".
  ZUProfileManager::manager().setProfile(text ? text->text() : "");
  hide(hub);
  backItemClick();
}

// ---- avatar -----------------------------------------------------------------------------------

void ZUDisplayHeadViewController::initViews() {
  setTitle("头像");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUDisplayHeadViewController>(), &ZUDisplayHeadViewController::actionBackClick));
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, UIImage::imageNamed("icon_rightItem_black"),
      tavi::bindAction(sharedAs<ZUDisplayHeadViewController>(), &ZUDisplayHeadViewController::rightItemClick));
  // Needs displayImageView wired by the builder beforehand. A profile without an avatar passes an
  // empty address.
  ZUAccountHooks::loadImage(ZUProfileManager::manager().userAvatar().value_or(""), displayImageView.lock());
}

// The action sheet is inherited from the base class, which calls back into pictureData,
// avatarUpdated and avatarUpdateFailed below.
void ZUDisplayHeadViewController::rightItemClick() { creatActionSheet("拍照", albumTitle()); }

void ZUDisplayHeadViewController::actionBackClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ZUDisplayHeadViewController::completeHints(const std::string& text) {
  ZUHintTool::tool().showTextHUD(text, 0.5f);
}

// Returns a function rather than the bytes, so the scaling happens when the caller runs it. The
// bitmap is captured by value, which leaves the function independent of the UIImage passed in.
std::function<std::string()> ZUDisplayHeadViewController::pictureData(const UIImage& edited) const {
  return [pixels = edited.bitmap()] { return zu_account::imageWithImageScaledToSize(pixels, 512, 512); };
}

// Reads the address from the profile, so the new one must be stored there before this hook is
// called; otherwise the old picture is loaded again.
void ZUDisplayHeadViewController::avatarUpdated() {
  completeHints("上传成功");
  refreshUserInfoCache();
  ZUAccountHooks::loadImage(ZUProfileManager::manager().userAvatar().value_or(""), displayImageView.lock());
}

void ZUDisplayHeadViewController::avatarUpdateFailed(const std::string& text) {
  ZUHintTool::tool().showHUD(text, 1.0f, view());
}
