/*
 * Ties a phone number to an outside account and signs the user in. The confirm button starts a
 * chain of requests: check the code, ask whether the number is registered, then either bind and
 * sign in or go on to the registration screen. Sign-in ends with saving the user, loading personal
 * data, running the managers' initialization and showing the main screen. thirdPartyUserInfoDict
 * has to be filled beforehand, since the avatar address, channel and open_id come from it. The
 * steps hold the screen weakly, so the chain stops when the screen is gone.
 */
#include "account/zu_third_party_bind_mobile_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_account_support.h"
#include "account/zu_complete_register_view_controller.h"
#include "api/zu_https_request_manager.h"
#include "app/uiview_shadow.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;

namespace zu_third_party_bind_mobile_view_controller {
// The named namespace keeps this short name apart from the C library's global log function.
void log(const std::string& line) { tavi::logMessage(tavi::LogLevel::Info, "account", line); }
}  // namespace zu_third_party_bind_mobile_view_controller

}  // namespace

void registerZUThirdPartyBindMobileViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUThirdPartyBindMobileViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto [root, scroll, content] = zu_account::makeFormViews();
    auto avatar = zu_account::makeTextButton((w - 96) / 2, 90, 96, 96, "", 13);
    avatar->setBackgroundColor(UIColor(0.85, 0.85, 0.85, 1));
    auto hint = tavi::makeUI<UILabel>(CGRectMake(30, 196, w - 60, 20));
    hint->setText("请绑定手机号，完成登录");
    hint->setFont(UIFont::systemFontOfSize(13));
    hint->setTextColor(UIColor(0.5, 0.5, 0.5, 1));
    hint->setTextAlignment(NSTextAlignment::Center);
    auto box = tavi::makeUI<UIView>(CGRectMake(30, 230, w - 60, 100));
    box->setBackgroundColor(UIColor::whiteColor());
    auto [phone, sms, fetch] = zu_account::addPhoneCodeRows(*box, w);
    auto confirm = zu_account::makeDarkButton(30, 360, w - 60, 40, "确定");
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{avatar, hint, box, confirm}) content->addSubview(view);
    // The outlets and delegates are set before setView, so the form is fully wired when the screen
    // receives its view. For another kind of owner the root is returned unwired.
    if (auto screen = std::dynamic_pointer_cast<ZUThirdPartyBindMobileViewController>(owner)) {
      using S = ZUThirdPartyBindMobileViewController;
      screen->avatarButton = avatar;
      screen->phoneTF = phone;
      screen->smsTF = sms;
      screen->fetchSMSButton = fetch;
      screen->registerButton = confirm;
      screen->scrollView = scroll;
      screen->scrollContentView = content;
      screen->BgView = box;
      phone->setDelegate(std::shared_ptr<UITextFieldDelegate>(screen));
      sms->setDelegate(std::shared_ptr<UITextFieldDelegate>(screen));
      scroll->setDelegate(std::shared_ptr<UIScrollViewDelegate>(screen));
      fetch->addTarget(screen, &S::fetchSMSAction, UIControlEventTouchUpInside);
      confirm->addTarget(screen, &S::registerAction, UIControlEventTouchUpInside);
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// Made on first use, because sharedAs needs a screen already owned by a shared pointer and so
// cannot serve in a constructor. Callers go through this method rather than the member, which is
// null until then.
std::shared_ptr<ZUCountDownTool> ZUThirdPartyBindMobileViewController::countDownTool() {
  if (!countDownTool_) {
    countDownTool_ = zu_account::makeCountDownTool("ZUThirdPartyBindMobileViewController",
                                                   sharedAs<ZUThirdPartyBindMobileViewController>());
  }
  return countDownTool_;
}

void ZUThirdPartyBindMobileViewController::initDatas() { countDownTool()->appendCounting(); }

void ZUThirdPartyBindMobileViewController::initViews() {
  if (auto avatar = avatarButton.lock()) {
    avatar->layer().setCornerRadius(48);
    avatar->layer().setMasksToBounds(true);
    // The default picture goes in first, so the button has one when no address is given or while
    // the real one loads.
    avatar->setImage(UIImage::imageNamed("icon_avatar_default"), UIControlStateNormal);
    // Read once, here: collectionThirdPartyUserInfoDict later blanks this entry, which does not
    // affect the picture already requested.
    const std::string url = tavi::stringValue(thirdPartyUserInfoDict, "user_avastar");
    if (!url.empty()) ZUAccountHooks::loadButtonImage(url, avatar);
  }
  setTitle("确认身份信息");
  zu_account::addBackItem(*this);
  // Half of the button's height of 40, which rounds its ends.
  if (auto button = registerButton.lock()) button->layer().setCornerRadius(20);
  if (auto box = BgView.lock()) UIViewShadow::addDefaultShadow(*box);
  zu_account::addDismissTap(*view(), tavi::bindAction(sharedAs<ZUThirdPartyBindMobileViewController>(),
                                                      &ZUThirdPartyBindMobileViewController::actionTapDismiss));
}

void ZUThirdPartyBindMobileViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  zu_account::showNavigationBar(*this, animated);
}

// Stops the count when the screen goes out of view, also when the registration screen is pushed
// over it.
void ZUThirdPartyBindMobileViewController::viewDidDisappear(bool animated) {
  ZUBaseViewController::viewDidDisappear(animated);
  countDownTool()->stopCounting();
}

void ZUThirdPartyBindMobileViewController::backBtnAction() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

std::string ZUThirdPartyBindMobileViewController::phone() const { return zu_account::textOf(phoneTF); }

std::string ZUThirdPartyBindMobileViewController::code() const { return zu_account::textOf(smsTF); }

// The helper gets the number and the count-down tool and decides whether a code may be requested;
// when it answers false, no request goes out.
void ZUThirdPartyBindMobileViewController::fetchSMSAction() {
  if (zu_account::startCodeCountDown(*this, phone(), *countDownTool())) requestSMS();
}

void ZUThirdPartyBindMobileViewController::requestSMS() {
  ZUHintTool::tool().showTextHUD("正在获取验证码", zu_account::kBusyDelay);
  // The request may outlast the screen, so the answer handler gets a weak pointer and does not
  // prolong its life.
  std::weak_ptr<ZUThirdPartyBindMobileViewController> weak = sharedAs<ZUThirdPartyBindMobileViewController>();
  // The code the server hands back is never used: the user types the one the SMS brings.
  ZUHttpsRequestManager::manager().requestSMSWithMobile(phone(),
                                                        zu_account::alertingAnswer(weak, zu_account::kCodeNotSentText));
}

void ZUThirdPartyBindMobileViewController::registerAction() { requestCheckSMS(); }

bool ZUThirdPartyBindMobileViewController::verifyInputs() { return zu_account::verifyPhoneAndCode(phone(), code()); }

// Runs the chain from the code check to the user's decision. Each stage takes the weak pointer and
// locks it anew, because an answer or an alert button may come long after the stage before it,
// when the screen may be gone.
void ZUThirdPartyBindMobileViewController::requestCheckSMS() {
  if (!verifyInputs()) return;
  ZUHintTool::tool().showTextHUD("正在校验验证码", zu_account::kBusyDelay);
  using Screen = ZUThirdPartyBindMobileViewController;
  std::weak_ptr<Screen> weak = sharedAs<Screen>();
  ZUHttpsRequestManager::manager().requestCheckSMSWithMobile(
      phone(), code(), zu_account::alertingAnswer<Screen>(weak, zu_account::kCodeNotCheckedText, [weak](auto& self) {
        self.checkIfRegisteredWithCompleteBlock([weak] {
          auto screen = weak.lock();
          if (!screen) return;
          // checkIfRegisteredWithCompleteBlock sets this flag before it runs the block, so it
          // belongs to the answer that has just come in.
          if (screen->registered) {
            // Only the yes button carries the block. After a no the chain ends, and the user can
            // press confirm again.
            screen->showAlertViewWithMessage("用户已注册，是否绑定此用户？", [weak] {
              if (auto bind = weak.lock()) {
                // Signing in waits for the bind request to be answered; started side by side, it
                // could reach the server before the account is tied to the number.
                bind->userBindWithCompleteBlock([weak] {
                  if (auto login = weak.lock()) login->userThirdPartLogin();
                });
              }
            });
            return;
          }
          screen->showAlertViewWithMessage("用户未注册，是否完成注册？", [weak] {
            auto again = weak.lock();
            if (!again) return;
            auto complete = tavi::makeUI<ZUCompleteRegisterViewController>();
            // The dictionary is gathered when the user agrees, so it holds the number and code
            // that are in the fields at that moment.
            complete->setUserInfoDict(again->collectionThirdPartyUserInfoDict());
            if (auto navigation = again->navigationController()) navigation->pushViewController(complete, true);
          });
        });
      }));
}

// Stores the answer in registered and then runs the block. The flag becomes false both when the
// server's flag is not one and when there is no result; the block runs either way, but not once
// the screen is gone.
void ZUThirdPartyBindMobileViewController::checkIfRegisteredWithCompleteBlock(std::function<void()> completeBlock) {
  std::weak_ptr<ZUThirdPartyBindMobileViewController> weak = sharedAs<ZUThirdPartyBindMobileViewController>();
  ZUHttpsRequestManager::manager().requestIfMobileRegisteredWithMobile(
      phone(), code(), [weak, completeBlock](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (!self) return;
        self->registered = result && zu_account::answerFlagIsOne(*result, "mobile_registed");
        if (completeBlock) completeBlock();
      });
}

// Sends the number with the channel and open_id that identify the outside account. The answer
// handler does not need the screen, so a new nickname is kept even if the user has left; the block
// passed in does its own check.
void ZUThirdPartyBindMobileViewController::userBindWithCompleteBlock(std::function<void()> completeBlock) {
  auto& profile = ZUProfileManager::manager();
  openName = profile.thirdPartNickName().value_or("");
  ZUHttpsRequestManager::manager().requestThirdPartBindWithMobileNum(
      phone(), profile.nickName().value_or(""), "", tavi::stringValue(thirdPartyUserInfoDict, "channel"),
      tavi::stringValue(thirdPartyUserInfoDict, "open_id"), openName,
      [completeBlock](const ZUResult& result, const std::optional<ZUError>&) {
        // A result alone is not success: the error number inside it must be 0 as well.
        if (result && ZUErrorNo(*result) == 0) {
          zu_third_party_bind_mobile_view_controller::log("第三方绑定成功！");
          // This name counts again later: answering no to the cover question puts the profile's
          // nickname into the saved user data.
          ZUProfileManager::manager().setNickName(tavi::stringValue(*result, "nick_name"));
        } else {
          zu_third_party_bind_mobile_view_controller::log("第三方绑定失败！");
        }
        if (completeBlock) completeBlock();
      });
}

// Signs in with the outside account and asks which nickname to keep before anything from the
// answer is saved to the profile.
void ZUThirdPartyBindMobileViewController::userThirdPartLogin() {
  std::weak_ptr<ZUThirdPartyBindMobileViewController> weak = sharedAs<ZUThirdPartyBindMobileViewController>();
  ZUHttpsRequestManager::manager().requestThirdPartyLoginWithOpenID(
      tavi::stringValue(thirdPartyUserInfoDict, "open_id"), tavi::stringValue(thirdPartyUserInfoDict, "channel"),
      [weak](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (!self || !result) return;
        zu_account::logRedacted("outside sign-in answer", *result);
        // Checked before userDict is replaced, so an incomplete answer reaches neither the member
        // nor the profile.
        if (!zu_account::isCompleteSignInAnswer(*result)) {
          ZUHintTool::tool().showTextHUD(zu_account::kIncompleteSignInText, zu_account::kInputToastDelay);
          return;
        }
        // Kept in a member because the alert's choice still changes its nickname before the
        // dictionary is saved below.
        self->userDict = *result;
        self->showCoverAlertViewWithMessage("是否覆盖用户信息？", [weak] {
          auto screen = weak.lock();
          if (!screen) return;
          // The save comes before the next request, which reads the access token from the profile.
          ZUProfileManager::manager().saveUserInfoFromDictionary(screen->userDict);
          screen->requestUserPersonalInformationWithCompleteBlock([weak] {
            ZUAccountHooks::runInitializeManagers([weak] {
              if (auto last = weak.lock()) last->managerInitializeToolDidAllFinished();
            });
          });
        });
      });
}

// Fetches the personal data with the profile's token, using an empty string if there is none. The
// block runs only on success, so after a failure the managers are not initialized and the main
// screen does not open.
void ZUThirdPartyBindMobileViewController::requestUserPersonalInformationWithCompleteBlock(
    std::function<void()> completeBlock) {
  auto& profile = ZUProfileManager::manager();
  profile.setCurrentAccountType(0);
  std::weak_ptr<ZUThirdPartyBindMobileViewController> weak = sharedAs<ZUThirdPartyBindMobileViewController>();
  ZUHttpsRequestManager::manager().requestSearchUserDataWithToken(
      profile.accessToken().value_or(""),
      [weak, completeBlock](const ZUResult& result, const std::optional<ZUError>& error) {
        if (error || !result) {
          // Without this the sign-in would end silently; the user may retry. A refusal the request
          // layer told already reads in its toast alone.
          if (error && error->told) return;
          if (auto self = weak.lock()) ZUHintTool::tool().showTextHUD("获取个人信息失败", zu_account::kBusyDelay, self->view());
          return;
        }
        // Saved before the block runs, so the managers start with the personal data already in the
        // profile.
        ZUProfileManager::manager().saveUserPersonalInformationFromDictionary(*result);
        if (completeBlock) completeBlock();
      });
}

// Completes the outside account's data for the registration screen. It writes into the member
// itself and returns that, so channel, open_id and other entries not named here stay in place, and
// a second call simply overwrites the same keys with current values.
Json ZUThirdPartyBindMobileViewController::collectionThirdPartyUserInfoDict() {
  auto& profile = ZUProfileManager::manager();
  thirdPartyUserInfoDict["mobile_tel"] = phone();
  thirdPartyUserInfoDict["nick_name"] = profile.thirdPartNickName().value_or("");
  thirdPartyUserInfoDict["device_id"] = UIDevice::currentDevice().identifierForVendor();
  thirdPartyUserInfoDict["user_avastar"] = "";
  thirdPartyUserInfoDict["verify_code"] = code();
  thirdPartyUserInfoDict["device_token"] = profile.deviceToken().value_or("");
  thirdPartyUserInfoDict["device_type"] = "0";
  return thirdPartyUserInfoDict;
}

// Asks a yes-or-no question where only yes goes on; no has no handler and just closes the alert.
// showCoverAlertViewWithMessage differs in that both of its answers continue.
void ZUThirdPartyBindMobileViewController::showAlertViewWithMessage(const std::string& message,
                                                                    std::function<void()> completeBlock) {
  auto alert = UIAlertController::alertControllerWithTitle(std::string("提示"), message, UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("是", UIAlertActionStyle::Default, [completeBlock](UIAlertAction&) {
    if (completeBlock) completeBlock();
  }));
  alert->addAction(UIAlertAction::actionWithTitle("否", UIAlertActionStyle::Cancel));
  presentViewController(alert, true);
}

void ZUThirdPartyBindMobileViewController::showCoverAlertViewWithMessage(const std::string& message,
                                                                         std::function<void()> completeBlock) {
  std::weak_ptr<ZUThirdPartyBindMobileViewController> weak = sharedAs<ZUThirdPartyBindMobileViewController>();
  // One handler serves both buttons, so they differ only in the nickname: yes takes the outside
  // account's name, no the profile's. If the outside name is "Sun" and the profile holds "Moon",
  // yes saves "Sun" and no saves "Moon". A missing name becomes an empty string.
  auto choose = [weak, completeBlock](bool cover) {
    auto self = weak.lock();
    if (!self) return;
    auto& profile = ZUProfileManager::manager();
    zu_third_party_bind_mobile_view_controller::log(cover ? "执行覆盖用户信息命令" : "不覆盖");
    self->userDict["nick_name"] = (cover ? profile.thirdPartNickName() : profile.nickName()).value_or("");
    // Runs after the nickname is set, because the sign-in block saves userDict as its first step.
    if (completeBlock) completeBlock();
  };
  auto alert = UIAlertController::alertControllerWithTitle(std::string("提示"), message, UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("是", UIAlertActionStyle::Default, [choose](UIAlertAction&) { choose(true); }));
  alert->addAction(UIAlertAction::actionWithTitle("否", UIAlertActionStyle::Cancel, [choose](UIAlertAction&) { choose(false); }));
  presentViewController(alert, true);
}

// Called by the count-down tool while it runs. The button is a weak outlet, so the helper may be
// given null.
void ZUThirdPartyBindMobileViewController::countDownToolLeftSecond(ZUCountDownTool&, double leftSecond) {
  zu_account::showCountDown(fetchSMSButton.lock(), leftSecond);
}

void ZUThirdPartyBindMobileViewController::countDownToolDidCountDownFinished(ZUCountDownTool& tool) {
  zu_account::finishCountDown(fetchSMSButton.lock(), tool, zu_account::kFetchCodeTitle);
}

// The last step of signing in, reached from the block given to runInitializeManagers once the
// personal data is saved.
void ZUThirdPartyBindMobileViewController::managerInitializeToolDidAllFinished() {
  ZUViewControllerFactory::factory().showMainViewController();
}

// Runs for both the phone and the code field, since the nib makes this screen the delegate of
// each.
void ZUThirdPartyBindMobileViewController::textFieldDidBeginEditing(UITextField& field) {
  zu_account::keepFieldInView(scrollView.lock(), scrollContentView.lock(), field);
}

void ZUThirdPartyBindMobileViewController::actionTapDismiss() { zu_account::dismissKeyboard(*view(), scrollView.lock()); }

// The nib also makes the screen the scroll view's delegate, so this runs on each scroll movement,
// and the helper receives the scroll view to judge whether editing should end.
void ZUThirdPartyBindMobileViewController::scrollViewDidScroll(UIScrollView& scroll) {
  zu_account::endEditingOnDrag(*view(), scroll);
}
