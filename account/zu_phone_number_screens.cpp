/*
 * Builds and drives the three screens through which a signed-in user replaces the mobile number:
 * the masked current number, then a check of that number and the login password, then the new
 * number with a code sent by SMS. Each screen pushes the next on the navigation stack, and success
 * at the end pops several screens at once. The layouts are built in code and registered under the
 * controllers' class names; the builders fill in the outlets that the controllers later lock
 * before use. The shared state is the number in ZUProfileManager, which the first two screens read
 * and the last one replaces once the server has accepted the change.
 */
#include "account/zu_phone_number_screens.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_support.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

// Colour components run from 0 to 1. The .0 matters: 74.0 / 255 is about 0.29, while 74 / 255 in
// integers would be 0 and give black.
const UIColor kGrey74(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);
const UIColor kLineGrey(135.0 / 255, 135.0 / 255, 135.0 / 255, 1);
constexpr float kMessageDelay = 1.0f;

using zu_account::textOf;

void addBackButton(ZUBaseViewController& screen, tavi::TargetAction action) {
  UIViewControllerNavBar::addLeftBarButtonItem(screen, UIImage::imageNamed("icon_nav_Back-1"), std::move(action));
}

// Does nothing when the screen is in no navigation controller.
void popScreen(UIViewController& screen) {
  if (auto navigation = screen.navigationController()) navigation->popViewControllerAnimated(true);
}

// The radius 23 is half of the 46 point height that the form gives its button, so the ends come
// out as half circles. A change of either number needs the other changed too.
void styleNextButton(const std::shared_ptr<UIButton>& button) {
  if (!button) return;
  button->layer().setCornerRadius(23);
  button->layer().setMasksToBounds(true);
  button->setBackgroundColor(kGrey74);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
}

void messageHUD(UIViewController& screen, const std::string& text) {
  ZUHintTool::tool().showHUD(text, kMessageDelay, screen.view());
}

// Two fields with a line under each and a wide button: the form of both steps.
struct TwoFieldForm {
  // The outlets on the controllers are weak, so once a builder returns, the fields, lines and
  // buttons stay alive through root's list of subviews.
  std::shared_ptr<UIView> root;
  std::shared_ptr<UITextField> first, second;
  std::shared_ptr<UIImageView> line, lines;
  std::shared_ptr<UIButton> button;
};

// secondWidthCut shortens the second field from the right to leave room for a button beside it. On
// a screen 320 wide, a cut of 110 gives 320 - 40 - 110 = 170, so the field spans 20 to 190. The
// line below it keeps the full width of 280.
TwoFieldForm makeTwoFieldForm(const std::string& firstPlaceholder, const std::string& secondPlaceholder,
                              const std::string& buttonTitle, CGFloat secondWidthCut) {
  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat w = screen.size.width;
  TwoFieldForm form;
  form.root = tavi::makeUI<UIView>(screen);
  form.first = tavi::makeUI<UITextField>(CGRectMake(20, 90, w - 40, 44));
  form.first->setPlaceholder(firstPlaceholder);
  // Each line starts where its field ends: 90 + 44 = 134 here and 144 + 44 = 188 for the second.
  // Moving a field means moving its line.
  form.line = tavi::makeUI<UIImageView>(CGRectMake(20, 134, w - 40, 0.5));
  form.second = tavi::makeUI<UITextField>(CGRectMake(20, 144, w - 40 - secondWidthCut, 44));
  form.second->setPlaceholder(secondPlaceholder);
  form.lines = tavi::makeUI<UIImageView>(CGRectMake(20, 188, w - 40, 0.5));
  form.button = zu_account::makeTextButton(20, 230, w - 40, 46, buttonTitle, 17);
  for (const auto& field : {form.first, form.second}) field->setFont(UIFont::systemFontOfSize(15));
  // The element type is spelled out because the views have different classes; a bare braced list,
  // as in the loop above, needs elements of one type.
  for (const auto& view : std::vector<std::shared_ptr<UIView>>{form.first, form.line, form.second, form.lines, form.button}) {
    form.root->addSubview(view);
  }
  return form;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Interface files

void registerZUPhoneNumberScreensNibs() {
  tavi::InterfaceBuilder::registerNib("ZUPhoneNumViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    auto hint = tavi::makeUI<UILabel>(CGRectMake(0, 110, w, 20));
    hint->setText("当前绑定的手机号");
    hint->setFont(UIFont::systemFontOfSize(14));
    hint->setTextColor(UIColor(0.55, 0.55, 0.55, 1));
    hint->setTextAlignment(NSTextAlignment::Center);
    auto number = tavi::makeUI<UILabel>(CGRectMake(0, 140, w, 34));
    number->setFont(UIFont::systemFontOfSize(26));
    number->setTextAlignment(NSTextAlignment::Center);
    auto button = zu_account::makeTextButton(20, 230, w - 40, 46, "更换手机号", 17);
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(kGrey74);
    root->addSubview(hint);
    root->addSubview(number);
    root->addSubview(button);
    // Outlets, the button's target and the screen's view are set when the owner is this
    // controller. For another owner the view tree is still built and returned, with nothing
    // connected.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUPhoneNumViewController>(owner)) {
      screenOwner->phoneNumber = number;
      screenOwner->ModifyPhoneNumButton = button;
      button->addTarget(screenOwner, &ZUPhoneNumViewController::ModifyPhoneNumClick, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  tavi::InterfaceBuilder::registerNib("ZUVerifyPhoneNumberController", [](const std::shared_ptr<UIResponder>& owner) {
    auto form = makeTwoFieldForm("请输入原手机号", "请输入登录密码", "下一步", 0);
    form.first->setKeyboardType(UIKeyboardType::NumberPad);
    form.second->setSecureTextEntry(true);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUVerifyPhoneNumberController>(owner)) {
      screenOwner->OriginalPhoneNumTF = form.first;
      screenOwner->loginPasswordTF = form.second;
      screenOwner->lineImageView = form.line;
      screenOwner->linesImageView = form.lines;
      screenOwner->nextButton = form.button;
      // The number field alone gets the screen as its delegate; the password field is given none
      // here, so its typing isn't passed to the screen for approval.
      form.first->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      form.button->addTarget(screenOwner, &ZUVerifyPhoneNumberController::nextStepClick, UIControlEventTouchUpInside);
      screenOwner->setView(form.root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{form.root};
  });
  tavi::InterfaceBuilder::registerNib("ZUChangePhoneNumberController", [](const std::shared_ptr<UIResponder>& owner) {
    auto form = makeTwoFieldForm("请输入新手机号", "请输入验证码", "确定", 110);
    form.first->setKeyboardType(UIKeyboardType::NumberPad);
    form.second->setKeyboardType(UIKeyboardType::NumberPad);
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    // Fills the gap left by the cut of 110. At width 320 it spans 200 to 300, ten points right of
    // the field and flush with the line's right end. Its middle, 151 + 15 = 166, is also the
    // field's, 144 + 22.
    auto fetch = zu_account::makeTextButton(w - 120, 151, 100, 30, zu_account::kFetchCodeTitle, 14);
    form.root->addSubview(fetch);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUChangePhoneNumberController>(owner)) {
      using S = ZUChangePhoneNumberController;
      screenOwner->NewPhoneNumberTF = form.first;
      screenOwner->VerificationCodeTF = form.second;
      screenOwner->lineImageView = form.line;
      screenOwner->linesImageView = form.lines;
      screenOwner->nextStepButton = form.button;
      screenOwner->verficationCodeButton = fetch;
      // Unlike in step 1, both fields report to the screen, so the code is subject to the
      // delegate's checks as well as the number.
      form.first->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      form.second->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      form.button->addTarget(screenOwner, &S::nextStepClick, UIControlEventTouchUpInside);
      fetch->addTarget(screenOwner, &S::getVerficationCodeClick, UIControlEventTouchUpInside);
      screenOwner->setView(form.root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{form.root};
  });
}

// ---------------------------------------------------------------------------------------------
// The masked number

void ZUPhoneNumViewController::initViews() {
  setTitle("设置手机号");
  addBackButton(*this, tavi::bindAction(sharedAs<ZUPhoneNumViewController>(), &ZUPhoneNumViewController::backItemClick));
}

void ZUPhoneNumViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor::whiteColor());
  if (auto label = phoneNumber.lock()) label->setTextColor(UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1));
  if (auto button = ModifyPhoneNumButton.lock()) {
    button->layer().setCornerRadius(23);
    button->setTitleColor(kGrey74, UIControlStateNormal);
  }
}

void ZUPhoneNumViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Read on each appearance and not once at load, so a number stored while this screen was covered
  // shows when it comes back. With no number in the profile, the mask gets an empty string.
  if (auto label = phoneNumber.lock()) label->setText(ZUMaskedMobile(ZUProfileManager::manager().mobile_no().value_or("")));
}

void ZUPhoneNumViewController::ModifyPhoneNumClick() {
  if (auto navigation = navigationController()) {
    navigation->pushViewController(tavi::makeUI<ZUVerifyPhoneNumberController>(), true);
  }
}

void ZUPhoneNumViewController::backItemClick() { popScreen(*this); }

// ---------------------------------------------------------------------------------------------
// The typing limit

bool ZUPhoneNumberFieldLimit::shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                                            const std::string& replacement) {
  // Deletions pass whatever the length, so a text that is already too long can still be shortened.
  if (replacement.empty()) return true;
  const size_t before = tavi::utf16Length(field.text());
  // The range is clamped to the text so that the unsigned subtractions can't wrap. With 5 units in
  // the field and a range at 3 of length 10, start is 3 and removed is min(10, 2) = 2. A location
  // past the end removes nothing.
  const size_t start = std::min(range.location, before);
  const size_t removed = std::min(range.length, before - start);
  // Judges the length the text would have after the edit, in UTF-16 units like the range.
  // Replacing 3 of 11 units with 2 gives 11 - 3 + 2 = 10, so a paste over a selection is counted
  // fairly.
  return before - removed + tavi::utf16Length(replacement) <= kMaxLength;
}

// ---------------------------------------------------------------------------------------------
// Step 1

void ZUVerifyPhoneNumberController::initViews() {
  view()->setBackgroundColor(UIColor::whiteColor());
  for (const auto& line : {lineImageView.lock(), linesImageView.lock()}) {
    if (line) line->setBackgroundColor(kLineGrey);
  }
  styleNextButton(nextButton.lock());
  setTitle("验证手机号");
  addBackButton(*this,
                tavi::bindAction(sharedAs<ZUVerifyPhoneNumberController>(), &ZUVerifyPhoneNumberController::backItemClick));
}

void ZUVerifyPhoneNumberController::backItemClick() { popScreen(*this); }

void ZUVerifyPhoneNumberController::loadAnimation() {
  // Kept in hub so that the reply's handler can take the indicator down again.
  hub = ZUHintTool::tool().showTextHUDWithIndicator("", zu_account::kBusyDelay, view());
}

void ZUVerifyPhoneNumberController::nextStepClick() {
  const std::string number = textOf(OriginalPhoneNumTF);
  const std::string password = textOf(loginPasswordTF);
  if (number.empty() || password.empty()) {
    showAlertWithMessage("手机号或者登录密码不能为空!");
    return;
  }
  // Checked on the device before a request is spent. When the profile holds no number, the
  // comparison is with an empty string, and as number isn't empty here, the step is refused.
  if (number != ZUProfileManager::manager().mobile_no().value_or("")) {
    showAlertWithMessage("输入原手机号有误！");
    return;
  }
  loadAnimation();
  requestChangePhoneNumber();
}

void ZUVerifyPhoneNumberController::requestChangePhoneNumber() {
  // The handler holds the screen strongly, so it outlives a step back made before the answer
  // comes, and hub and the navigation lookup remain valid to use.
  auto self = sharedAs<ZUVerifyPhoneNumberController>();
  ZUHttpsRequestManager::manager().requestchangePhoneNumberCheckInformation(
      textOf(OriginalPhoneNumTF), zu_account::passwordDigest(textOf(loginPasswordTF)),
      [self](const ZUResult& result, const std::optional<ZUError>& error) {
        if (self->hub) self->hub->hideAnimated(true);
        // There are three outcomes: no result at all, a result whose error number isn't 0 and
        // carries its text in error_info, and success. Only the last opens step 2. Reading error
        // relies on ZUFailureUntold being true just when there is an error.
        if (!result) {
          if (ZUFailureUntold(error)) messageHUD(*self, error->localizedDescription);
          return;
        }
        if (ZUErrorNo(*result) != 0) {
          messageHUD(*self, tavi::stringValue(*result, "error_info"));
          return;
        }
        if (auto navigation = self->navigationController()) {
          navigation->pushViewController(tavi::makeUI<ZUChangePhoneNumberController>(), true);
        }
      });
}

// ---------------------------------------------------------------------------------------------
// Step 2

std::shared_ptr<ZUCountDownTool> ZUChangePhoneNumberController::countDownTool() {
  // Made on first use and then kept, so the appearance, disappearance and button handlers all work
  // on the same countdown. The tool is given this screen, whose two countdown methods at the end
  // of the file update the button.
  if (!countDownTool_) {
    countDownTool_ =
        zu_account::makeCountDownTool("ZUChangePhoneNumberController", sharedAs<ZUChangePhoneNumberController>());
  }
  return countDownTool_;
}

void ZUChangePhoneNumberController::initViews() {
  view()->setBackgroundColor(UIColor::whiteColor());
  for (const auto& line : {lineImageView.lock(), linesImageView.lock()}) {
    if (line) line->setBackgroundColor(kLineGrey);
  }
  styleNextButton(nextStepButton.lock());
  if (auto button = verficationCodeButton.lock()) button->setTitleColor(kGrey74, UIControlStateNormal);
  setTitle("更改手机号");
  addBackButton(*this,
                tavi::bindAction(sharedAs<ZUChangePhoneNumberController>(), &ZUChangePhoneNumberController::backItemClick));
}

void ZUChangePhoneNumberController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  initData();
}

void ZUChangePhoneNumberController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  // Counterpart of the appendCounting call made on each appearance; the two have to stay paired.
  countDownTool()->stopCounting();
}

void ZUChangePhoneNumberController::initData() { countDownTool()->appendCounting(); }

void ZUChangePhoneNumberController::backItemClick() { popScreen(*this); }

void ZUChangePhoneNumberController::loadAnimation() {
  hub = ZUHintTool::tool().showTextHUDWithIndicator("", zu_account::kBusyDelay, view());
}

void ZUChangePhoneNumberController::getVerficationCodeClick() {
  // The SMS is requested only if startCodeCountDown returns true for the typed number.
  if (zu_account::startCodeCountDown(*this, textOf(NewPhoneNumberTF), *countDownTool())) requestSMS();
}

void ZUChangePhoneNumberController::requestSMS() {
  ZUHintTool::tool().showTextHUD("正在获取验证码", zu_account::kBusyDelay);
  // Held weakly, unlike in the other requests: the answer's main duty is to clear the window's
  // indicator, which needs no screen.
  std::weak_ptr<ZUChangePhoneNumberController> weak = sharedAs<ZUChangePhoneNumberController>();
  ZUHttpsRequestManager::manager().requestSMSWithMobile(
      textOf(NewPhoneNumberTF), [weak](const ZUResult&, const std::optional<ZUError>& error) {
        // A refusal's toast took the place of "正在获取验证码" in the window already, and stays.
        if (error && error->told) return;
        // Comes before the lock, so the indicator goes away even if the screen has already been
        // destroyed. The message after it needs the screen's view and is skipped in that case.
        ZUHintTool::tool().hideHUD();
        auto self = weak.lock();
        if (self && error) messageHUD(*self, zu_account::refusalText(error, zu_account::kCodeNotSentText));
      });
}

void ZUChangePhoneNumberController::nextStepClick() {
  if (textOf(VerificationCodeTF).empty() || textOf(NewPhoneNumberTF).empty()) {
    showAlertWithMessage("手机号或验证码不能为空!");
    return;
  }
  loadAnimation();
  requestChangePhoneNumberVerificationChack();
}

void ZUChangePhoneNumberController::requestChangePhoneNumberVerificationChack() {
  auto self = sharedAs<ZUChangePhoneNumberController>();
  // Copied when the request is sent. The field can be edited while the answer is on its way, and
  // the number stored in the profile must be the one the server checked.
  const std::string number = textOf(NewPhoneNumberTF);
  ZUHttpsRequestManager::manager().requestchangePhoneNumberCheckVerificationCode(
      textOf(VerificationCodeTF), number,
      [self, number, sender = ZUProfileManager::manager().userId()](const ZUResult& result,
                                                                    const std::optional<ZUError>& error) {
        // Stands before the sender check, so the indicator is also removed when the answer is then
        // dropped.
        if (self->hub) self->hub->hideAnimated(true);
        // The person signed out (and maybe another signed in) while the answer was coming: the number
        // is the first user's, never the profile of whoever is signed in now.
        if (sender != ZUProfileManager::manager().userId()) return;
        if (!result) {
          if (ZUFailureUntold(error)) messageHUD(*self, error->localizedDescription);
          return;
        }
        if (ZUErrorNo(*result) != 0) {
          messageHUD(*self, tavi::stringValue(*result, "error_info"));
          return;
        }
        // Given no view of this screen, which is about to be popped.
        ZUHintTool::tool().showTextHUD("修改成功");
        // Stored before the pop, so a screen that reads the profile as it reappears finds the new
        // number.
        ZUProfileManager::manager().setMobile_no(number);
        auto navigation = self->navigationController();
        if (!navigation) return;
        const auto& stack = navigation->viewControllers();
        // Goes back past all three screens of this flow. With root, A, number, step 1 and step 2
        // on the stack, the size is 5 and index 5 - 4 = 1 is A. With exactly four screens it is
        // the root.
        if (stack.size() >= 4) {
          navigation->popToViewController(stack[stack.size() - 4], true);
        } else {
          // With fewer than four screens, size - 4 would be no valid index, so the root is the
          // target.
          navigation->popToRootViewControllerAnimated(true);
        }
      });
}

void ZUChangePhoneNumberController::countDownToolLeftSecond(ZUCountDownTool&, double leftSecond) {
  zu_account::showCountDown(verficationCodeButton.lock(), leftSecond);
}

void ZUChangePhoneNumberController::countDownToolDidCountDownFinished(ZUCountDownTool& tool) {
  // Passes the title the button was built with, so a finished countdown and a fresh screen use the
  // same text.
  zu_account::finishCountDown(verficationCodeButton.lock(), tool, zu_account::kFetchCodeTitle);
}
