/*
 * Builds the password form in code and carries the registration from the finish button to the main
 * screen. The interface builder creates the views, hands them to the screen as weak references and
 * wires its three buttons. A press checks both fields, puts the digest into the dictionary held in
 * userInfo_ and sends that dictionary. The answer has to be stored in the profile manager before
 * the personal data is requested, because that second request takes its access token from there.
 * Only after the personal data is saved do the start-up managers run, and their completion opens
 * the main screen.
 */
#include "account/zu_complete_register_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_account_support.h"
#include "api/zu_https_request_manager.h"
#include "app/nsstring_verify.h"
#include "app/uiview_shadow.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "usagelog/usage_events.h"

using Json = nlohmann::ordered_json;

// The builder runs once per loaded screen and has to be registered before a screen asks for this
// name. For an owner of another type the views are still built and returned, but nothing is wired.
void registerZUCompleteRegisterViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUCompleteRegisterViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto scroll = tavi::makeUI<UIScrollView>(screen);
    root->addSubview(scroll);
    auto content = tavi::makeUI<UIView>(CGRectMake(20, 94, w - 40, 100));
    content->setBackgroundColor(UIColor::whiteColor());
    scroll->addSubview(content);
    // Positions are relative to the white panel, which is w - 40 wide. On a 375-point screen the
    // panel is 335 wide, the field runs from 15 to 280 and the eye button from 285 to 325.
    auto password = tavi::makeUI<UITextField>(CGRectMake(15, 0, w - 110, 50));
    password->setPlaceholder("请设置密码（6到16位字母或数字）");
    password->setSecureTextEntry(true);
    auto sure = tavi::makeUI<UITextField>(CGRectMake(15, 50, w - 110, 50));
    sure->setPlaceholder("请再次输入密码");
    sure->setSecureTextEntry(true);
    for (const auto& field : {password, sure}) field->setFont(UIFont::systemFontOfSize(15));
    // Has to come before the next line, which copies whatever font this call leaves on the first
    // field.
    zu_account::fitHintToField(*password);
    sure->setFont(password->font());  // the two passwords alike
    auto eye = zu_account::makeTextButton(w - 90, 5, 40, 40, "", 12);
    eye->setImage(UIImage::imageNamed("icon_completeRegister_eyebrow"), UIControlStateNormal);
    auto sureEye = zu_account::makeTextButton(w - 90, 55, 40, 40, "", 12);
    sureEye->setImage(UIImage::imageNamed("icon_completeRegister_eyebrow"), UIControlStateNormal);
    // Sits on the border of the two 50-point rows and ends 15 points before the panel's right
    // edge, matching its left inset.
    auto separator = tavi::makeUI<UIView>(CGRectMake(15, 50, w - 70, 0.5));
    separator->setBackgroundColor(UIColor(0.88, 0.88, 0.88, 1));
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{password, separator, sure, eye, sureEye}) {
      content->addSubview(view);
    }
    auto finish = zu_account::makeTextButton(20, 230, w - 40, 46, "完成", 17);
    finish->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    scroll->addSubview(finish);

    // The local pointers end with this lambda and the screen keeps weak ones, so the view tree
    // under root is what keeps the controls alive. Handlers therefore lock each pointer and allow
    // for null.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUCompleteRegisterViewController>(owner)) {
      using S = ZUCompleteRegisterViewController;
      screenOwner->scrollView = scroll;
      screenOwner->scrollContentView = content;
      screenOwner->loginButton = finish;
      screenOwner->passwordTF = password;
      screenOwner->surePasswordTF = sure;
      screenOwner->passwordBtn = eye;
      screenOwner->surePasswordBtn = sureEye;
      scroll->setDelegate(std::shared_ptr<UIScrollViewDelegate>(screenOwner));
      finish->addTarget(screenOwner, &S::loginButtonAction, UIControlEventTouchUpInside);
      eye->addTarget(screenOwner, &S::passwordBtnAction, UIControlEventTouchUpInside);
      sureEye->addTarget(screenOwner, &S::surePasswordBtnAction, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// Takes a copy, so the password added later does not reach the opener's object. Another call
// replaces the whole dictionary, including a digest already stored in it.
void ZUCompleteRegisterViewController::setUserInfoDict(const Json& info) { userInfo_ = std::make_shared<Json>(info); }

// Without a dictionary this returns a shared empty object, so callers can search or log the result
// without a null check. The reference to a real dictionary lasts only until setUserInfoDict is
// called again.
const Json& ZUCompleteRegisterViewController::userInfoDict() const {
  static const Json kEmpty = Json::object();
  return userInfo_ ? *userInfo_ : kEmpty;
}

void ZUCompleteRegisterViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  UIViewControllerNavBar::setCustomTitle(*this, "完成注册");
  zu_account::addBackItem(*this);
  // Runs at load time, before loginButtonAction has added the digest to the dictionary.
  zu_account::logRedacted("registration data", userInfoDict());
}

void ZUCompleteRegisterViewController::initViews() {
  if (auto button = loginButton.lock()) {
    // Half of the button's 46-point height, which gives it fully round ends.
    button->layer().setCornerRadius(23);
    button->setBackgroundColor(UIColor(57.0 / 255, 57.0 / 255, 57.0 / 255, 1));
  }
  if (auto content = scrollContentView.lock()) UIViewShadow::addDefaultShadow(*content);
  zu_account::addDismissTap(*view(), tavi::bindAction(sharedAs<ZUCompleteRegisterViewController>(), &ZUCompleteRegisterViewController::actionTapDismiss));
}

void ZUCompleteRegisterViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  zu_account::showNavigationBar(*this, animated);
}

void ZUCompleteRegisterViewController::passwordBtnAction() { zu_account::toggleSecure(passwordTF.lock(), passwordBtn.lock()); }

void ZUCompleteRegisterViewController::surePasswordBtnAction() {
  zu_account::toggleSecure(surePasswordTF.lock(), surePasswordBtn.lock());
}

// The format rule is tested on the first field alone; the second is covered by the comparison,
// since equal texts share the same format. Each failed check shows its own hint and returns before
// the dictionary is touched.
void ZUCompleteRegisterViewController::loginButtonAction() {
  auto passwordField = passwordTF.lock();
  auto sureField = surePasswordTF.lock();
  const std::string password = passwordField ? passwordField->text() : "";
  const std::string repeat = sureField ? sureField->text() : "";
  auto& hint = ZUHintTool::tool();
  if (!NSStringVerify::verifyPasswordString(password)) {
    hint.showTextHUD("密码设置不符合条件（6到16位字母或数字组成）", zu_account::kInputToastDelay);
    return;
  }
  // verifyEmptyString is true for a text that has content, hence the negations. A valid first
  // password with an empty second field gets this hint and not the one about differing passwords.
  if (!NSStringVerify::verifyEmptyString(password) || !NSStringVerify::verifyEmptyString(repeat)) {
    hint.showTextHUD("密码不能为空", zu_account::kInputToastDelay);
    return;
  }
  if (password != repeat) {
    hint.showTextHUD("两次密码不相同", zu_account::kInputToastDelay);
    return;
  }
  // With no dictionary from the opener, the request carries the password entry alone. A retry
  // overwrites the earlier digest, so the latest input is the one sent.
  if (!userInfo_) userInfo_ = std::make_shared<Json>(Json::object());
  (*userInfo_)["password"] = zu_account::passwordDigest(password);
  requestRegister();
}

void ZUCompleteRegisterViewController::requestRegister() {
  ZUHintTool::tool().showTextHUDWithIndicator("完成注册");
  std::weak_ptr<ZUCompleteRegisterViewController> weak = sharedAs<ZUCompleteRegisterViewController>();
  ZUHttpsRequestManager::manager().requestRegisterUserWithDataDictionary(
      userInfoDict(), [weak](const ZUResult& result, const std::optional<ZUError>& error) {
        auto& hint = ZUHintTool::tool();
        // Comes before every branch, so the progress indicator is gone whether the request failed,
        // was incomplete or succeeded.
        hint.hideHUD();
        if (error || !result) {
          // A registration signs the new user in: a refusal that gives no reason is a failed sign-in.
          hint.showTextHUD(zu_account::refusalText(error, zu_account::kIncompleteSignInText),
                           zu_account::kInputToastDelay);
          return;
        }
        // The failure hint above needs no screen, but storing the answer does: if the screen has
        // been released by now, the answer is dropped.
        auto self = weak.lock();
        if (!self) return;
        zu_account::logRedacted("registration answer", *result);
        // Has to precede the save, so that an incomplete answer never overwrites the stored
        // profile.
        if (!zu_account::isCompleteSignInAnswer(*result)) {
          hint.showTextHUD(zu_account::kIncompleteSignInText, zu_account::kInputToastDelay);
          return;
        }
        auto& profile = ZUProfileManager::manager();
        profile.saveUserInfoFromDictionary(*result);
        const Json& info = self->userInfoDict();
        // The value is the digest sent with the request, not the typed text. The type check
        // matters because get<std::string>() throws on any other JSON type.
        if (auto it = info.find("password"); it != info.end() && it->is_string()) {
          profile.setSimulatorPassword(it->get<std::string>());
        }
        // Both nested callbacks capture the weak pointer, so neither the request nor the start-up
        // chain keeps the screen alive. If it is gone when the chain ends, the main screen is not
        // opened from here.
        self->requestUserPersonalInformationWithCompleteBlock([weak] {
          ZUAccountHooks::runInitializeManagers([weak] {
            if (auto screen = weak.lock()) screen->managerInitializeToolDidAllFinished();
          });
        });
        // Sent as soon as the registration is stored, whatever the outcome of the personal data
        // request.
        ZUAccountHooks::sendUsageEvent(tavi::kUsageEventRegistration);
      });
}

// The block runs only after the data has been saved. On failure the user sees a hint and the
// start-up chain does not begin, although the registration answer is already stored.
void ZUCompleteRegisterViewController::requestUserPersonalInformationWithCompleteBlock(
    std::function<void()> completeBlock) {
  // Unlike the sign-in screen, the account in use is left as it was.
  ZUHttpsRequestManager::manager().requestSearchUserDataWithToken(
      ZUProfileManager::manager().accessToken().value_or(""),
      [completeBlock](const ZUResult& result, const std::optional<ZUError>& error) {
        if (error || !result) {
          ZUHintTool::tool().showTextHUD("获取个人信息失败", zu_account::kBusyDelay);
          return;
        }
        ZUProfileManager::manager().saveUserPersonalInformationFromDictionary(*result);
        if (completeBlock) completeBlock();
      });
}

void ZUCompleteRegisterViewController::backBtnAction() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ZUCompleteRegisterViewController::actionTapDismiss() { zu_account::dismissKeyboard(*view(), scrollView.lock()); }

void ZUCompleteRegisterViewController::scrollViewDidScroll(UIScrollView& scroll) {
  zu_account::endEditingOnDrag(*view(), scroll);
}

void ZUCompleteRegisterViewController::managerInitializeToolDidAllFinished() {
  ZUViewControllerFactory::factory().showMainViewController();
}
