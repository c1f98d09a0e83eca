/*
 * Lets a person set a new password with a phone number and an SMS code. The registered builder
 * makes the form, fills the screen's outlets and connects the taps; initViews then styles what it
 * finds there. Fetching a code starts a countdown, whose reports come back to this screen and
 * update the fetch button. Finishing checks the fields locally, sends a digest of the password
 * with the phone number and code, and pops the screen on success. Answers hold the screen weakly,
 * so a pending request does not keep it alive.
 */
#include "account/zu_reset_password_view_controller.h"

#include <cmath>

#include "account/zu_account_support.h"
#include "api/zu_https_request_manager.h"
#include "app/nsstring_verify.h"
#include "app/uiview_shadow.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

void registerZUResetPasswordViewControllerNib() {
  // Only stored at this point; the views are built when the nib is loaded for an owner, so
  // registration has to happen before the screen loads its view.
  tavi::InterfaceBuilder::registerNib("ZUResetPasswordViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto [root, scroll, content] = zu_account::makeFormViews();
    // The height of 200 is four rows of 50, one for each field; the positions of the fields and
    // buttons below are relative to this box.
    auto box = tavi::makeUI<UIView>(CGRectMake(20, 94, w - 40, 200));
    box->setBackgroundColor(UIColor::whiteColor());
    content->addSubview(box);
    const char* placeholders[] = {"请输入手机号", "请输入验证码", "请设置新密码（6到16位字母或数字）", "请再次输入新密码"};
    std::shared_ptr<UITextField> fields[4];
    // The phone field spans the box; the code field leaves room for the fetch button and the two
    // password fields run up to their eye buttons (at w - 100), so the long hint has what room there is.
    const CGFloat fieldWidths[] = {w - 70, w - 140, w - 120, w - 120};
    for (int i = 0; i < 4; ++i) {
      // Row i starts at 50 * i. On a screen 375 wide a password field is 255 wide and ends at 270,
      // 5 short of its eye button at 275.
      fields[i] = tavi::makeUI<UITextField>(CGRectMake(15, 50 * i, fieldWidths[i], 50));
      fields[i]->setPlaceholder(placeholders[i]);
      fields[i]->setFont(UIFont::systemFontOfSize(15));
      box->addSubview(fields[i]);
      // A hairline goes on top of each row but the first, so the four fields are divided by three
      // lines.
      if (i > 0) {
        auto line = tavi::makeUI<UIView>(CGRectMake(15, 50 * i, w - 70, 0.5));
        line->setBackgroundColor(UIColor(0.88, 0.88, 0.88, 1));
        box->addSubview(line);
      }
    }
    fields[0]->setKeyboardType(UIKeyboardType::NumberPad);
    fields[1]->setKeyboardType(UIKeyboardType::NumberPad);
    fields[2]->setSecureTextEntry(true);
    // Has to run before the font is copied to the repeat field, which would otherwise miss what
    // the fitting changed.
    zu_account::fitHintToField(*fields[2]);
    fields[3]->setFont(fields[2]->font());  // the two passwords alike
    fields[3]->setSecureTextEntry(true);
    // Each button is centred in its row: the fetch button covers 60 to 90 in the row from 50 to
    // 100, and the eyes cover 105 to 145 and 155 to 195 in the two rows below.
    auto fetch = zu_account::makeFetchCodeButton(w - 140, 60, 100, 30);
    auto eye = zu_account::makeTextButton(w - 100, 105, 40, 40, "", 12);
    eye->setImage(UIImage::imageNamed("icon_completeRegister_eyebrow"), UIControlStateNormal);
    auto sureEye = zu_account::makeTextButton(w - 100, 155, 40, 40, "", 12);
    sureEye->setImage(UIImage::imageNamed("icon_completeRegister_eyebrow"), UIControlStateNormal);
    box->addSubview(fetch);
    box->addSubview(eye);
    box->addSubview(sureEye);
    auto finish = zu_account::makeDarkButton(20, 330, w - 40, 46, "完成");
    content->addSubview(finish);

    // With an owner of another type the views are still built and returned, but no outlet is
    // filled and no tap is connected.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUResetPasswordViewController>(owner)) {
      using S = ZUResetPasswordViewController;
      // The outlets are weak and are locked at each use. What keeps the views alive is the tree
      // under root, which setView hands to the screen at the end of this block.
      screenOwner->scrollView = scroll;
      screenOwner->scrollContentView = content;
      screenOwner->inputBoxView = box;
      screenOwner->phoneTF = fields[0];
      screenOwner->smsTF = fields[1];
      screenOwner->passwdTF = fields[2];
      screenOwner->repasswdTF = fields[3];
      screenOwner->fetchSMSBtn = fetch;
      screenOwner->finishBtn = finish;
      screenOwner->passwordBtn = eye;
      screenOwner->surePasswordBtn = sureEye;
      for (const auto& field : fields) field->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      scroll->setDelegate(std::shared_ptr<UIScrollViewDelegate>(screenOwner));
      fetch->addTarget(screenOwner, &S::actionFetchSMS, UIControlEventTouchUpInside);
      finish->addTarget(screenOwner, &S::actionResetAndLogin, UIControlEventTouchUpInside);
      eye->addTarget(screenOwner, &S::passwordBtnAction, UIControlEventTouchUpInside);
      sureEye->addTarget(screenOwner, &S::surePasswordBtnAction, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

std::string ZUResetPasswordViewController::textOf(const std::weak_ptr<UITextField>& field) { return zu_account::textOf(field); }

std::shared_ptr<ZUCountDownTool> ZUResetPasswordViewController::countDownTool() {
  // Made on first use and then kept, so that starting, stopping and reporting all concern the same
  // tool.
  if (!countDownTool_) {
    countDownTool_ =
        zu_account::makeCountDownTool("ZUResetPasswordViewController", sharedAs<ZUResetPasswordViewController>());
  }
  return countDownTool_;
}

void ZUResetPasswordViewController::initDatas() { countDownTool()->appendCounting(); }

void ZUResetPasswordViewController::initViews() {
  UIViewControllerNavBar::setCustomTitle(*this, "重置密码");
  zu_account::addBackItem(*this);
  if (auto box = inputBoxView.lock()) {
    box->layer().setCornerRadius(6);
    box->setAlpha(0.8);
    UIViewShadow::addDefaultShadow(*box);
  }
  // Half the button's height of 46, which gives it fully rounded ends.
  if (auto finish = finishBtn.lock()) finish->layer().setCornerRadius(23);
  zu_account::addDismissTap(*view(), tavi::bindAction(sharedAs<ZUResetPasswordViewController>(),
                                                      &ZUResetPasswordViewController::actionTapDismiss));
}

// Done at every appearance, not once in initViews, because another screen may have hidden the
// shared navigation bar in the meantime.
void ZUResetPasswordViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  zu_account::showNavigationBar(*this, animated);
}

// Also runs when another screen covers this one, not only when it is popped, so the countdown
// stops in that case too.
void ZUResetPasswordViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  countDownTool()->stopCounting();
}

void ZUResetPasswordViewController::backBtnAction() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ZUResetPasswordViewController::actionFetchSMS() {
  // The SMS is requested only if the countdown could be started; when the helper returns false,
  // nothing is sent.
  if (zu_account::startCodeCountDown(*this, textOf(phoneTF), *countDownTool())) requestSMS();
}

void ZUResetPasswordViewController::requestSMS() {
  ZUHintTool::tool().showTextHUD("正在获取验证码", zu_account::kBusyDelay);
  std::weak_ptr<ZUResetPasswordViewController> weak = sharedAs<ZUResetPasswordViewController>();
  ZUHttpsRequestManager::manager().requestSMSWithMobile(textOf(phoneTF),
                                                        zu_account::alertingAnswer(weak, zu_account::kCodeNotSentText));
}

// Reports the first problem only, in the order phone, code, empty passwords, format, mismatch.
// With "abc123" and an empty repeat the alert says that the password is empty, not that the two
// differ. Only the first password is checked for format, since the repeat must equal it anyway.
bool ZUResetPasswordViewController::verifyInputs() {
  const std::string password = textOf(passwdTF);
  const std::string repeat = textOf(repasswdTF);
  const char* failure = nullptr;
  if (!NSStringVerify::verfiyPhoneNumber(textOf(phoneTF))) {
    failure = "手机号有误";
  } else if (!NSStringVerify::verifyEmptyString(textOf(smsTF))) {
    failure = "验证码不能为空";
  } else if (!NSStringVerify::verifyEmptyString(password) || !NSStringVerify::verifyEmptyString(repeat)) {
    failure = "密码不能为空";
  } else if (!NSStringVerify::verifyPasswordString(password)) {
    failure = "密码设置格式不正确(6到16位字母或数字组成)";
  } else if (password != repeat) {
    failure = "密码不相同";
  }
  if (failure) showAlertWithMessage(failure);
  return failure == nullptr;
}

void ZUResetPasswordViewController::actionResetAndLogin() { requestResetPasswdAndLogin(); }

void ZUResetPasswordViewController::requestResetPasswdAndLogin() {
  if (!verifyInputs()) return;
  // Taken after the checks have passed. The request carries this digest and not the text that was
  // typed.
  const std::string digest = zu_account::passwordDigest(textOf(passwdTF));
  ZUHintTool::tool().showTextHUD("正在重置密码", zu_account::kBusyDelay);
  std::weak_ptr<ZUResetPasswordViewController> weak = sharedAs<ZUResetPasswordViewController>();
  ZUHttpsRequestManager::manager().requestResetPasswdWithMobile(
      textOf(phoneTF), digest, textOf(smsTF),
      zu_account::alertingAnswer<ZUResetPasswordViewController>(weak, "重置密码失败", [](auto& self) {
        // The screen arrives as self, so the handler captures nothing that could keep it alive
        // until the answer comes.
        if (auto navigation = self.navigationController()) navigation->popViewControllerAnimated(true);
      }));
}

// Each eye button is paired with its own field, so the two passwords are shown and hidden
// independently.
void ZUResetPasswordViewController::passwordBtnAction() { zu_account::toggleSecure(passwdTF.lock(), passwordBtn.lock()); }

void ZUResetPasswordViewController::surePasswordBtnAction() {
  zu_account::toggleSecure(repasswdTF.lock(), surePasswordBtn.lock());
}

void ZUResetPasswordViewController::countDownToolLeftSecond(ZUCountDownTool&, double leftSecond) {
  zu_account::showCountDown(fetchSMSBtn.lock(), leftSecond);
}

void ZUResetPasswordViewController::countDownToolDidCountDownFinished(ZUCountDownTool& tool) {
  zu_account::finishCountDown(fetchSMSBtn.lock(), tool, zu_account::kFetchCodeTitle);
}

void ZUResetPasswordViewController::actionTapDismiss() { zu_account::dismissKeyboard(*view(), scrollView.lock()); }

// Called for all four fields, as the builder makes this screen the delegate of each one.
void ZUResetPasswordViewController::textFieldDidBeginEditing(UITextField& field) {
  zu_account::keepFieldInView(scrollView.lock(), scrollContentView.lock(), field);
}

void ZUResetPasswordViewController::scrollViewDidScroll(UIScrollView& scroll) {
  // A scroll view reports scrolling done by code as well as by finger, so it is passed along with
  // the root view for the helper to tell a drag apart.
  zu_account::endEditingOnDrag(*view(), scroll);
}
