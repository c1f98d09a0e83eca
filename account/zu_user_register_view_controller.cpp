/*
 * Runs the first step of registration: it builds the form, requests an SMS code for the typed
 * phone number, has the server check the code and then pushes the next screen with the collected
 * data. The registered builder connects views and controller in both directions, outlets one way,
 * touches and delegates the other. One countdown tool links the fetch button to the screen's
 * coming and going, and its callbacks update that button. Server answers arrive later in closures
 * that don't keep the screen alive.
 */
#include "account/zu_user_register_view_controller.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_support.h"
#include "account/zu_complete_register_view_controller.h"
#include "api/zu_https_request_manager.h"
#include "app/uiview_shadow.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

void registerZUUserRegisterViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUUserRegisterViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto [root, scroll, content] = zu_account::makeFormViews();

    auto back = zu_account::makeTextButton(10, 28, 44, 30, "", 15);
    back->setImage(UIImage::imageNamed("icon_nav_Back-1"), UIControlStateNormal);
    auto title = tavi::makeUI<UILabel>(CGRectMake(0, 28, w, 30));
    title->setText("用户注册");
    title->setFont(UIFont::systemFontOfSize(17));
    title->setTextAlignment(NSTextAlignment::Center);
    auto avatar = zu_account::makeTextButton((w - 96) / 2, 80, 96, 96, "", 13);
    avatar->setBackgroundColor(UIColor(0.85, 0.85, 0.85, 1));
    auto box = tavi::makeUI<UIView>(CGRectMake(30, 200, w - 60, 100));
    box->setBackgroundColor(UIColor::whiteColor());
    auto [phone, sms, fetch] = zu_account::addPhoneCodeRows(*box, w);
    auto next = zu_account::makeDarkButton(30, 330, w - 60, 40, "下一步");
    auto policy = zu_account::makeTextButton(30, 380, w - 60, 24, "注册即表示同意《塔维炒股用户协议》", 12);
    auto third = tavi::makeUI<UIView>(CGRectMake(30, 480, w - 60, 70));
    // The element type is spelled out because the list mixes buttons, a label and plain views,
    // from which the compiler could not deduce one type.
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{back, title, avatar, box, next, policy, third}) {
      content->addSubview(view);
    }

    // With no owner, or one of another class, the view is still built and returned, but stays
    // unconnected.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUUserRegisterViewController>(owner)) {
      screenOwner->avatarButton = avatar;
      screenOwner->phoneTF = phone;
      screenOwner->smsTF = sms;
      screenOwner->fetchSMSButton = fetch;
      screenOwner->nextStepButton = next;
      screenOwner->backBtn = back;
      screenOwner->policyButton = policy;
      screenOwner->scrollView = scroll;
      screenOwner->scrollContentView = content;
      screenOwner->inputBgView = box;
      screenOwner->thirdView = third;
      // The conversion names which base of the controller is meant: the text field delegate here,
      // the scroll view delegate below.
      phone->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      sms->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      scroll->setDelegate(std::shared_ptr<UIScrollViewDelegate>(screenOwner));
      using S = ZUUserRegisterViewController;
      back->addTarget(screenOwner, &S::backBtnAction, UIControlEventTouchUpInside);
      avatar->addTarget(screenOwner, &S::actionChooseAavatar, UIControlEventTouchUpInside);
      fetch->addTarget(screenOwner, &S::actionFetchSMS, UIControlEventTouchUpInside);
      next->addTarget(screenOwner, &S::actionNextStep, UIControlEventTouchUpInside);
      policy->addTarget(screenOwner, &S::actionPolicyBtn, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

std::shared_ptr<ZUCountDownTool> ZUUserRegisterViewController::countDownTool() {
  // Built on first use and then reused, so that the fetch button and the screen's appearing and
  // disappearing all act on the same count.
  if (!countDownTool_) {
    countDownTool_ =
        zu_account::makeCountDownTool("ZUUserRegisterViewController", sharedAs<ZUUserRegisterViewController>());
  }
  return countDownTool_;
}

void ZUUserRegisterViewController::initViews() {
  if (auto third = thirdView.lock()) third->setHidden(true);
  if (auto next = nextStepButton.lock()) next->layer().setCornerRadius(20);
  if (auto avatar = avatarButton.lock()) {
    // 48 is half of the avatar button's 96, which makes it a circle, as 20 is half of the next
    // button's 40 and rounds its ends. Masking cuts an image to the same circle.
    avatar->layer().setCornerRadius(48);
    avatar->layer().setMasksToBounds(true);
  }
  if (auto box = inputBgView.lock()) {
    box->layer().setCornerRadius(6);
    // The box isn't masked as the avatar is: a layer that masks to its bounds would cut off its
    // own shadow.
    UIViewShadow::addDefaultShadow(*box);
  }
  setTitle("用户注册");
  zu_account::addBackItem(*this);
  zu_account::addDismissTap(*view(), tavi::bindAction(sharedAs<ZUUserRegisterViewController>(),
                                                      &ZUUserRegisterViewController::actionTapDismiss));
}

void ZUUserRegisterViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Pairs with stopCounting in viewDidDisappear. Both can run many times in one lifetime, for
  // example when the user opens the agreement page and returns.
  countDownTool()->appendCounting();
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

void ZUUserRegisterViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  countDownTool()->stopCounting();
}

void ZUUserRegisterViewController::backBtnAction() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

std::string ZUUserRegisterViewController::phone() const { return zu_account::textOf(phoneTF); }

void ZUUserRegisterViewController::actionFetchSMS() {
  if (zu_account::startCodeCountDown(*this, phone(), *countDownTool())) requestSMS();
}

void ZUUserRegisterViewController::requestSMS() {
  ZUHintTool::tool().showTextHUD("正在获取验证码", zu_account::kBusyDelay);
  // The code the server hands back is never used: the user types the one the SMS brings.
  ZUHttpsRequestManager::manager().requestSMSWithMobile(phone(), [](const ZUResult&, const std::optional<ZUError>& error) {
    // The busy text goes first, since hiding it after the error toast would take the toast away.
    // The closure captures nothing, so an answer that comes after the screen has closed touches
    // the shared hint tool alone.
    ZUHintTool::tool().hideHUD();
    if (!error) return;
    ZUHintTool::tool().showTextHUD(zu_account::refusalText(error, zu_account::kCodeNotSentText),
                                   zu_account::kInputToastDelay);
  });
}

void ZUUserRegisterViewController::actionPolicyBtn() {
  auto web = tavi::makeUI<ZUBaseWebViewController>();
  web->urlString = ZUHttpsRequestManager::hostBaseUrl().value_or("") + "/user/html/agreement.html";
  web->setTitle("塔维炒股用户协议");
  if (auto navigation = navigationController()) navigation->pushViewController(web, true);
}

void ZUUserRegisterViewController::actionNextStep() { requestCheckSMS(); }

void ZUUserRegisterViewController::requestCheckSMS() {
  auto smsField = smsTF.lock();
  // A missing field counts as an empty code. A refusal by verifyPhoneAndCode ends the attempt
  // before the busy text shows or a request is sent.
  const std::string code = smsField ? smsField->text() : "";
  if (!zu_account::verifyPhoneAndCode(phone(), code)) return;
  ZUHintTool::tool().showTextHUD("正在校验验证码", zu_account::kBusyDelay);
  // Weak, so a slow answer doesn't keep a closed screen alive.
  std::weak_ptr<ZUUserRegisterViewController> weak = sharedAs<ZUUserRegisterViewController>();
  ZUHttpsRequestManager::manager().requestCheckSMSWithMobile(
      phone(), code, [weak](const ZUResult&, const std::optional<ZUError>& error) {
        // Runs before the check for a living screen, so the busy text is taken down even if the
        // user has left.
        ZUHintTool::tool().hideHUD();
        if (error) {
          ZUHintTool::tool().showTextHUD(zu_account::refusalText(error, zu_account::kCodeNotCheckedText),
                                         zu_account::kInputToastDelay);
          return;
        }
        auto self = weak.lock();
        if (!self) return;
        auto complete = tavi::makeUI<ZUCompleteRegisterViewController>();
        complete->setUserInfoDict(self->collectUserInfo());
        if (auto navigation = self->navigationController()) navigation->pushViewController(complete, true);
      });
}

// A missing device token or code field becomes an empty string, so the result has all seven keys
// in every case. The nickname starts as the masked phone number, and the avatar entry is a fixed
// text.
nlohmann::ordered_json ZUUserRegisterViewController::collectUserInfo() const {
  auto smsField = smsTF.lock();
  const std::string mobile = phone();
  // Each inner pair becomes a member of one JSON object, and ordered_json keeps them in the order
  // written.
  return nlohmann::ordered_json{
      {"mobile_tel", mobile},
      {"nick_name", ZUMaskedMobile(mobile)},
      {"device_id", UIDevice::currentDevice().identifierForVendor()},
      {"user_avastar", "not used"},
      {"device_type", "0"},
      {"device_token", ZUProfileManager::manager().deviceToken().value_or("")},
      {"verify_code", smsField ? smsField->text() : ""},
  };
}

// The tool reports here while it counts; the weakly held button is locked anew at each report.
void ZUUserRegisterViewController::countDownToolLeftSecond(ZUCountDownTool&, double leftSecond) {
  zu_account::showCountDown(fetchSMSButton.lock(), leftSecond);
}

void ZUUserRegisterViewController::countDownToolDidCountDownFinished(ZUCountDownTool& tool) {
  zu_account::finishCountDown(fetchSMSButton.lock(), tool, zu_account::kFetchCodeTitle);
}

void ZUUserRegisterViewController::actionTapDismiss() { zu_account::dismissKeyboard(*view(), scrollView.lock()); }

// Serves both text fields, as the builder made the controller the delegate of each; the argument
// tells which one is being edited.
void ZUUserRegisterViewController::textFieldDidBeginEditing(UITextField& field) {
  zu_account::keepFieldInView(scrollView.lock(), scrollContentView.lock(), field);
}

// Called on each change of the scroll offset, many times in a single drag, so the work done here
// has to stay small.
void ZUUserRegisterViewController::scrollViewDidScroll(UIScrollView& scroll) {
  zu_account::endEditingOnDrag(*view(), scroll);
}
