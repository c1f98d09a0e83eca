/*
 * Builds the sign-in form in code and runs both ways of signing in from it. A password sign-in
 * checks the input, sends a digest, stores the answer, loads the personal profile and starts the
 * start-up chain, whose final report brings up the main screen. An outside account is first
 * authorised and checked for a bound mobile number, then joins the same route or goes to the
 * binding screen. The steps hand data on through ZUProfileManager, so each must store its result
 * before the next one starts. Callbacks hold the screen weakly, since an answer may arrive after
 * it has gone.
 */
#include "account/zu_login_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_account_support.h"
#include "account/zu_third_party_bind_mobile_view_controller.h"
#include "account/zu_umeng_auth_share_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/nsstring_verify.h"
#include "app/uiview_shadow.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/foundation/log.h"
#include "platform/ui/window.h"
#include "usagelog/networks_tallier.h"
#include "usagelog/usage_events.h"

namespace {

const UIColor kButtonGrey(57.0 / 255, 57.0 / 255, 57.0 / 255, 1);

std::shared_ptr<UITextField> makeField(CGRect frame, const std::string& placeholder) {
  auto field = tavi::makeUI<UITextField>(frame);
  field->setPlaceholder(placeholder);
  field->setFont(UIFont::systemFontOfSize(15));
  field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
  return field;
}

std::shared_ptr<UIButton> makeButton(CGRect frame, const std::string& title, const UIColor& color, CGFloat size) {
  auto button = tavi::makeUI<UIButton>(frame);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(color, UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(size));
  return button;
}

// One service: a round icon over its name, the whole view a button.
std::shared_ptr<UIView> makeServiceView(CGRect frame, const std::string& image, const std::string& name,
                                        std::shared_ptr<UIImageView>& icon, std::shared_ptr<UIButton>& button) {
  static constexpr zu_account::IconTileStyle kStyle{44, 0, 1, 50, 16, 0.55};
  auto tile = zu_account::makeIconTile(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height, image,
                                       name, kStyle);
  icon = tile.icon;
  button = tile.button;
  return tile.view;
}

// Registers a builder under the interface's name; the layout code runs when an interface is
// loaded, not here. Frames are worked out from the main screen's width at that moment.
void registerLoginNib() {
  tavi::InterfaceBuilder::registerNib("ZULoginViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto [root, scroll, content] = zu_account::makeFormViews();

    auto logo = tavi::makeUI<UILabel>(CGRectMake(0, 90, w, 40));
    logo->setText("塔维炒股");
    logo->setFont(UIFont::boldSystemFontOfSize(30));
    logo->setTextColor(kButtonGrey);
    logo->setTextAlignment(NSTextAlignment::Center);
    content->addSubview(logo);

    // The box is 30 points in from both screen edges and holds two rows of 50. Its fields keep 15
    // points free on either side: on a screen 375 wide the box is 315 and a field 285.
    auto box = tavi::makeUI<UIView>(CGRectMake(30, 170, w - 60, 100));
    box->setBackgroundColor(UIColor::whiteColor());
    auto phone = makeField(CGRectMake(15, 0, w - 90, 50), "请输入手机号");
    phone->setKeyboardType(UIKeyboardType::NumberPad);
    // Lies at the top edge of the password row, whose frame also begins at 50, and is added before
    // that field.
    auto separator = tavi::makeUI<UIView>(CGRectMake(15, 50, w - 90, 0.5));
    separator->setBackgroundColor(UIColor(0.88, 0.88, 0.88, 1));
    auto password = makeField(CGRectMake(15, 50, w - 90, 50), "请输入密码");
    password->setSecureTextEntry(true);
    box->addSubview(phone);
    box->addSubview(separator);
    box->addSubview(password);
    content->addSubview(box);

    auto login = makeButton(CGRectMake(30, 300, w - 60, 44), "登录", UIColor::whiteColor(), 17);
    auto forget = makeButton(CGRectMake(30, 356, 100, 24), "忘记密码?", UIColor(0.45, 0.45, 0.45, 1), 14);
    // Mirrors the forgotten-password button: 100 wide and ending 30 from the right edge, so at
    // width 375 it spans 245 to 345.
    auto reg = makeButton(CGRectMake(w - 130, 356, 100, 24), "注册新用户", UIColor(0.45, 0.45, 0.45, 1), 14);
    content->addSubview(login);
    content->addSubview(forget);
    content->addSubview(reg);

    auto middle = tavi::makeUI<UIView>(CGRectMake(30, 440, w - 60, 20));
    auto middleLabel = tavi::makeUI<UILabel>(CGRectMake(0, 0, w - 60, 20));
    middleLabel->setText("第三方账号登录");
    middleLabel->setFont(UIFont::systemFontOfSize(13));
    middleLabel->setTextColor(UIColor(0.6, 0.6, 0.6, 1));
    middleLabel->setTextAlignment(NSTextAlignment::Center);
    middle->addSubview(middleLabel);
    content->addSubview(middle);

    // The three services share the width between the margins. At width 375 a cell is 105 wide and
    // they start at 30, 135 and 240, ending at 345, the same right edge as the box.
    const CGFloat cell = (w - 60) / 3;
    std::shared_ptr<UIImageView> wxIcon, qqIcon, wbIcon;
    std::shared_ptr<UIButton> wxButton, qqButton, wbButton;
    auto wx = makeServiceView(CGRectMake(30, 480, cell, 70), "icon_login_wechat", "微信", wxIcon, wxButton);
    auto qq = makeServiceView(CGRectMake(30 + cell, 480, cell, 70), "icon_login_qq", "QQ", qqIcon, qqButton);
    auto wb = makeServiceView(CGRectMake(30 + 2 * cell, 480, cell, 70), "icon_login_weibo", "微博", wbIcon, wbButton);
    content->addSubview(wx);
    content->addSubview(qq);
    content->addSubview(wb);

    // Outlets, delegates and button targets are connected only for an owner of this class; for
    // another owner the views are built and returned unconnected.
    if (auto screenOwner = std::dynamic_pointer_cast<ZULoginViewController>(owner)) {
      // The outlets are weak pointers and own nothing. The views live on through the tree under
      // root, which is why the screen must receive root as its view before the local pointers go
      // out of scope.
      screenOwner->scrollView = scroll;
      screenOwner->scrollContentView = content;
      screenOwner->inputBoxView = box;
      screenOwner->loginButton = login;
      screenOwner->forgetPassword = forget;
      screenOwner->registerButton = reg;
      screenOwner->middleView = middle;
      screenOwner->phoneNumber = phone;
      screenOwner->passwordNumber = password;
      screenOwner->wechatImgView = wxIcon;
      screenOwner->QQImgView = qqIcon;
      screenOwner->weiboImgView = wbIcon;
      screenOwner->wxView = wx;
      screenOwner->QQView = qq;
      screenOwner->wbView = wb;
      phone->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      password->setDelegate(std::shared_ptr<UITextFieldDelegate>(screenOwner));
      scroll->setDelegate(std::shared_ptr<UIScrollViewDelegate>(screenOwner));
      login->addTarget(screenOwner, &ZULoginViewController::actionLogin, UIControlEventTouchUpInside);
      forget->addTarget(screenOwner, &ZULoginViewController::actionForgetPassword, UIControlEventTouchUpInside);
      reg->addTarget(screenOwner, &ZULoginViewController::actionRegister, UIControlEventTouchUpInside);
      wxButton->addTarget(screenOwner, &ZULoginViewController::actionWechatLogin, UIControlEventTouchUpInside);
      qqButton->addTarget(screenOwner, &ZULoginViewController::actionQQLogin, UIControlEventTouchUpInside);
      wbButton->addTarget(screenOwner, &ZULoginViewController::actionWeiBoLogin, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

}  // namespace

// Makes the file-local registration callable from outside; it has to run before the interface is
// loaded by name.
void registerZULoginViewControllerNib() { registerLoginNib(); }

// Fills in what the layout leaves open: the remembered number, the colours and corners, the tap
// that closes the keyboard, and which services are offered. Outlets are locked one by one, so a
// view that is not there is skipped.
void ZULoginViewController::initViews() {
  setTitle("用户登录");
  if (auto field = phoneNumber.lock()) field->setText(ZUProfileManager::manager().mobile_no().value_or(""));
  if (auto button = loginButton.lock()) {
    button->setBackgroundColor(kButtonGrey);
    // Half of the button's height of 44, which gives it fully rounded ends.
    button->layer().setCornerRadius(22);
  }
  if (auto box = inputBoxView.lock()) box->layer().setCornerRadius(6);
  for (const auto& icon : {wechatImgView.lock(), QQImgView.lock(), weiboImgView.lock()}) {
    if (icon) UIViewShadow::addDefaultShadow(*icon);
  }
  zu_account::addDismissTap(*view(), tavi::bindAction(sharedAs<ZULoginViewController>(), &ZULoginViewController::actionTapDismiss));
  auto& application = UIApplication::sharedApplication();
  // WeChat and QQ are offered only if an installed app answers their URL scheme; Weibo is not
  // tested and stays visible. The frames are fixed, so hiding WeChat leaves its third of the row
  // empty and QQ does not move over. The question is asked once per set-up, so an app installed
  // later shows up only on a new screen.
  if (auto wx = wxView.lock()) wx->setHidden(!application.canOpenURL("weixin://"));
  if (auto qq = QQView.lock()) qq->setHidden(!application.canOpenURL("mqq://"));
}

void ZULoginViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
  // Paired with closePage in viewWillDisappear. A screen that is covered and then returned to is
  // therefore logged as a new visit.
  tavi::NetworksTallier::sharedInstance().openPage("LoginViewOpen", nullptr);
}

void ZULoginViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  tavi::NetworksTallier::sharedInstance().closePage("LoginViewClose", nullptr);
}

// Checks run from the most general to the most specific and stop at the first failure, so one tap
// gives one message and a rejected input sends nothing. For the number 12800138000 with password
// 1234, both wrong, only the number is reported.
void ZULoginViewController::actionLogin() {
  auto phoneField = phoneNumber.lock();
  auto passwordField = passwordNumber.lock();
  const std::string phone = phoneField ? phoneField->text() : "";
  const std::string password = passwordField ? passwordField->text() : "";
  auto& hint = ZUHintTool::tool();
  // The verify functions return true for acceptable input, so verifyEmptyString is true when there
  // is text; hence the negation.
  if (!NSStringVerify::verifyEmptyString(phone) || !NSStringVerify::verifyEmptyString(password)) {
    hint.showTextHUD("手机号或密码为空", zu_account::kInputToastDelay);
    return;
  }
  if (!NSStringVerify::verfiyPhoneNumber(phone)) {
    hint.showTextHUD("手机号格式不正确", zu_account::kInputToastDelay);
    return;
  }
  if (!NSStringVerify::verifyPasswordString(password)) {
    hint.showTextHUD("密码格式不正确（6到16位字母或数字组成）", zu_account::kInputToastDelay);
    return;
  }
  // requestLoginWithPhone passes its second argument on unchanged, so the digest has to be made
  // here, after the format check, which needs the plain text.
  requestLoginWithPhone(phone, zu_account::passwordDigest(password));
}

// The target is created by class name. If the factory yields nothing or the screen is in no
// navigation stack, the tap has no effect.
void ZULoginViewController::actionForgetPassword() {
  auto screen = ZUViewControllerFactory::viewControllerWithClass("ZUResetPasswordViewController");
  if (auto navigation = navigationController(); navigation && screen) navigation->pushViewController(screen, true);
}

void ZULoginViewController::actionRegister() {
  auto screen = ZUViewControllerFactory::viewControllerWithClass("ZUUserRegisterViewController");
  if (auto navigation = navigationController(); navigation && screen) navigation->pushViewController(screen, true);
}

// Shows the busy overlay, sends the request and continues in the callback: failure and incomplete
// answers end in a toast, a complete one is stored and followed by the profile query and the
// start-up chain.
void ZULoginViewController::requestLoginWithPhone(const std::string& phone, const std::string& passwd) {
  ZUHintTool::tool().showTextHUD("正在前往塔维", zu_account::kBusyDelay, view());
  std::weak_ptr<ZULoginViewController> weak = sharedAs<ZULoginViewController>();
  ZUHttpsRequestManager::manager().requestLoginWithMobile(
      phone, passwd, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // With the screen gone the answer is dropped before anything is saved, so the profile
        // stays untouched.
        if (!self) return;
        auto& hint = ZUHintTool::tool();
        // The overlay has to go before the outcome is known, since the failure branches below
        // return with just a toast.
        hint.hideHUDInView(self->view());
        // Both conditions are needed: an answer can be missing without an error, and the code
        // below dereferences it.
        if (error || !result) {
          // A refusal that gives no reason is still a failed sign-in.
          hint.showTextHUD(zu_account::refusalText(error, zu_account::kIncompleteSignInText),
                           zu_account::kInputToastDelay);
          return;
        }
        zu_account::logRedacted("sign-in answer", *result);
        // Must stand before the save. An answer can report success and still lack a token or the
        // user id; storing it would overwrite a usable session with a broken one.
        if (!zu_account::isCompleteSignInAnswer(*result)) {
          hint.showTextHUD(zu_account::kIncompleteSignInText, zu_account::kInputToastDelay);
          return;
        }
        // Must come before the profile query, which takes its access token from the profile and
        // not from this answer.
        ZUProfileManager::manager().saveUserInfoFromDictionary(*result);
        // Puts the overlay back for the second request. It is taken down by runStartUpChain on
        // success and by the query's failure branch otherwise.
        hint.showTextHUD("正在前往塔维", zu_account::kBusyDelay, self->view());
        self->requestUserPersonalInformationWithCompleteBlock([weak] {
          if (auto screen = weak.lock()) screen->runStartUpChain();
        });
        // Sent without waiting for the profile query, so a sign-in is counted even if that query
        // fails. It follows the save because the event carries the user's id.
        ZUAccountHooks::sendUsageEvent(tavi::kUsageEventLogin);
      });
}

// Last stage of a password sign-in. It takes the overlay down, starts the chain and then sends the
// push token without waiting for the chain; the main screen appears only when the chain reports
// that it has finished.
void ZULoginViewController::runStartUpChain() {
  ZUHintTool::tool().hideHUDInView(view());
  std::weak_ptr<ZULoginViewController> weak = sharedAs<ZULoginViewController>();
  ZUAccountHooks::runInitializeManagers([weak] {
    if (auto self = weak.lock()) self->managerInitializeToolDidAllFinished();
  });
  auto& profile = ZUProfileManager::manager();
  const std::string deviceToken = profile.deviceToken().value_or("");
  // Skipped when no token is known. No callback is passed, so the outcome of this update does not
  // affect the sign-in.
  if (!deviceToken.empty()) ZUHttpsRequestManager::manager().requestUpdateDeviceTokenWithToken(deviceToken, 0, nullptr);
}

// Loads the personal data with the stored token. completeBlock is called only on success; after a
// failure the chain simply does not go on, and the session saved earlier remains stored.
void ZULoginViewController::requestUserPersonalInformationWithCompleteBlock(std::function<void()> completeBlock) {
  auto& profile = ZUProfileManager::manager();
  // Set before the request goes out, so the account type is 0 even if the query fails.
  profile.setCurrentAccountType(0);
  std::weak_ptr<ZULoginViewController> weak = sharedAs<ZULoginViewController>();
  ZUHttpsRequestManager::manager().requestSearchUserDataWithToken(
      profile.accessToken().value_or(""),
      [weak, completeBlock](const ZUResult& result, const std::optional<ZUError>& error) {
        if (error || !result) {
          // Without this the sign-in would end silently under the busy overlay; the user may retry.
          // A refusal the request layer told already reads in its toast alone.
          if (auto self = weak.lock()) {
            ZUHintTool::tool().hideHUDInView(self->view());
            if (!error || !error->told) {
              ZUHintTool::tool().showTextHUD("获取个人信息失败", zu_account::kBusyDelay, self->view());
            }
          }
          return;
        }
        // Saved whether or not the screen still exists, because the data belongs to the profile.
        // For the same reason completeBlock can run after the screen has gone, so callers check
        // their own weak pointer.
        ZUProfileManager::manager().saveUserPersonalInformationFromDictionary(*result);
        if (completeBlock) completeBlock();
      });
}

namespace {

// One row per service: how the account is found and where the profile keeps it.
struct OutsideService {
  tavi::ShareService service;
  // Sent to the server as the service's identifier and compared as text in
  // ifThirdPartBindedWithChannel; the two places must agree.
  const char* channel;
  // Pointers to member functions, so one routine can serve the three services without branching on
  // the service at each step.
  void (ZUUMengAuthShareManager::*authorize)(ZUUMengAuthShareManager::AuthCompleteBlock);
  void (ZUProfileManager::*setOpenID)(const ZUProfileManager::Text&);
  void (ZUProfileManager::*setNickName)(const ZUProfileManager::Text&);
};

// The order counts: the three button actions pick a row by position, 0 for WeChat, 1 for QQ and 2
// for Weibo. A row inserted in between would send a button to the wrong service.
const OutsideService kOutsideServices[] = {
    {tavi::ShareService::WeChat, "1", &ZUUMengAuthShareManager::authorizeWeChatWithCompleteBlock,
     &ZUProfileManager::setWechatOpenID, &ZUProfileManager::setWechatNickName},
    {tavi::ShareService::QQ, "2", &ZUUMengAuthShareManager::authorizeQQWithCompleteBlock,
     &ZUProfileManager::setQQOpenID, &ZUProfileManager::setQQNickName},
    {tavi::ShareService::Weibo, "3", &ZUUMengAuthShareManager::authorizeWeboWithCompleteBlock,
     &ZUProfileManager::setWeiboOpenID, &ZUProfileManager::setWeiboNickName},
};

}  // namespace

void ZULoginViewController::actionWechatLogin() { outsideAccountLogin(0); }
void ZULoginViewController::actionQQLogin() { outsideAccountLogin(1); }
void ZULoginViewController::actionWeiBoLogin() { outsideAccountLogin(2); }

// Runs in nested steps: authorise with the service, store the id and name, ask whether the account
// is bound, then either push the binding screen or sign in by id and channel. The index is used
// unchecked and must be 0 to 2.
void ZULoginViewController::outsideAccountLogin(int index) {
  // The reference refers to a table that lives as long as the program, so the authorisation
  // callback may keep it after this function returns.
  const OutsideService& row = kOutsideServices[index];
  std::weak_ptr<ZULoginViewController> weak = sharedAs<ZULoginViewController>();
  (ZUUMengAuthShareManager::manager().*row.authorize)([weak, &row](const std::optional<tavi::ShareAccount>& account,
                                                                   const std::optional<std::string>& message, int) {
    auto self = weak.lock();
    if (!self) return;
    // No account means the authorisation did not succeed; the message comes from the share
    // manager, or is empty if it gave none.
    if (!account) {
      ZUHintTool::tool().showTextHUD(message.value_or(""), zu_account::kInputToastDelay);
      return;
    }
    // Weibo answers no open id: its user id stands in for it.
    const std::string openId = row.service == tavi::ShareService::Weibo ? account->uid : account->openId;
    // The id must be in the profile before the bind check, which takes no id from here but reads
    // it back by channel. Id and names stay stored even if the sign-in goes no further.
    auto& profile = ZUProfileManager::manager();
    (profile.*row.setOpenID)(openId);
    (profile.*row.setNickName)(account->userName);
    // Kept in addition to the service's own name field, so the name of the account last authorised
    // can be read without knowing its service.
    profile.setThirdPartNickName(account->userName);
    nlohmann::ordered_json info{{"open_id", openId}, {"user_avastar", account->iconURL},
                                {"open_name", account->userName}, {"channel", row.channel}};
    tavi::logMessage(tavi::LogLevel::Info, "account", info.dump());
    const std::string channel = row.channel;
    // Id, channel and dictionary are captured by value, because the answer comes after this
    // callback's locals have gone.
    self->ifThirdPartBindedWithChannel(channel, [weak, info, openId, channel] {
      auto screen = weak.lock();
      if (!screen) return;
      // A failed check also leaves ifBinded false, so such a user is led to the binding screen and
      // not told of an error.
      if (!screen->ifBinded) {
        auto bind = tavi::makeUI<ZUThirdPartyBindMobileViewController>();
        // Set before the push, so the binding screen already has the data when its view loads.
        bind->thirdPartyUserInfoDict = info;
        if (auto navigation = screen->navigationController()) navigation->pushViewController(bind, true);
        return;
      }
      ZUHttpsRequestManager::manager().requestThirdPartyLoginWithOpenID(
          openId, channel, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
            auto again = weak.lock();
            if (!again) return;
            if (error || !result) {
              // A refusal that gives no reason is still a failed sign-in, as with a password.
              ZUHintTool::tool().showTextHUD(zu_account::refusalText(error, zu_account::kIncompleteSignInText),
                                             zu_account::kInputToastDelay);
              return;
            }
            zu_account::logRedacted("outside sign-in answer", *result);
            // The same gate as for a password: nothing is written to the profile until the answer
            // is known to be complete.
            if (!zu_account::isCompleteSignInAnswer(*result)) {
              ZUHintTool::tool().showTextHUD(zu_account::kIncompleteSignInText, zu_account::kInputToastDelay);
              return;
            }
            ZUProfileManager::manager().saveUserInfoFromDictionary(*result);
            // The chain starts only after the personal data is stored. It is called directly and
            // not through runStartUpChain, as this route has put up no busy overlay that would
            // need hiding.
            again->requestUserPersonalInformationWithCompleteBlock([weak] {
              if (auto screen = weak.lock()) {
                ZUAccountHooks::runInitializeManagers([weak] {
                  if (auto last = weak.lock()) last->managerInitializeToolDidAllFinished();
                });
              }
            });
          });
    });
  });
}

// Reads the id from the profile by channel, so the caller must have stored it first. Channel 2,
// for example, asks about the stored QQ id; a value other than 1 or 2 is treated as Weibo, and an
// id never stored goes out as empty text.
void ZULoginViewController::ifThirdPartBindedWithChannel(const std::string& channel,
                                                         std::function<void()> completeBlock) {
  auto& profile = ZUProfileManager::manager();
  const std::string openId = (channel == "1"   ? profile.wechatOpenID()
                              : channel == "2" ? profile.QQOpenID()
                                               : profile.weiboOpenID())
                                 .value_or("");
  std::weak_ptr<ZULoginViewController> weak = sharedAs<ZULoginViewController>();
  ZUHttpsRequestManager::manager().requestThirdPartIfBindedWithChannel(
      channel, openId, [weak, completeBlock](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (!self) return;
        // Assigned before completeBlock runs, because the caller's block reads it at once. The
        // error is not looked at: without a result the flag is false.
        self->ifBinded = result && zu_account::answerFlagIsOne(*result, "bind_status");
        if (completeBlock) completeBlock();
      });
}

// Both sign-in routes end here, once the start-up tasks have reported completion. Calling it
// earlier would show the main screen before its managers are ready.
void ZULoginViewController::managerInitializeToolDidAllFinished() {
  ZUViewControllerFactory::factory().showMainViewController();
}

void ZULoginViewController::actionTapDismiss() { zu_account::dismissKeyboard(*view(), scrollView.lock()); }

void ZULoginViewController::textFieldDidBeginEditing(UITextField& field) {
  // Lifted only as far as the keyboard covers the field: the form once moved down by a formula of
  // the field's place, a different distance for each field, under the finger going to the next.
  if (auto scroll = scrollView.lock()) scroll->keepAboveKeyboard(field);
}

// Starting to drag the form closes the keyboard; the helper gets the scroll view to decide whether
// this movement counts as a drag.
void ZULoginViewController::scrollViewDidScroll(UIScrollView& scroll) {
  zu_account::endEditingOnDrag(*view(), scroll);
}
