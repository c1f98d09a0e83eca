/*
 * Builds and runs a form of three secure fields that changes either the sign-in password or the
 * trade password, as isLoginUser says. A tap on the confirm button passes through the device
 * checks, then raises changing_ and the busy overlay and sends one request. The answer lowers both
 * before it looks at anything else, and then tells the outcome or drops it when another user is
 * signed in. The form's controls are held by the view tree and reached here through weak pointers,
 * so code that touches them locks first.
 */
#include "account/zu_modify_password_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_support.h"
#include "api/zu_https_request_manager.h"
#include "app/nsstring_verify.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/json.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

// The owner's fields are weak: the rows hold the text fields and the root holds the rows, so
// setView(root) is what keeps them alive once this block returns. An owner of another class gets
// the bare root with nothing wired.
void registerZUModifyPasswordViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUModifyPasswordViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    const char* placeholders[] = {"请输入原密码", "请输入新密码（6到16位字母或数字）", "请再次输入新密码"};
    std::shared_ptr<UITextField> fields[3];
    for (int i = 0; i < 3; ++i) {
      // The tops fall at 84, 135 and 186. Rows are 50 high on a step of 51, so one point of the
      // root's grey shows between them as a divider. The last row ends at 236, above the button at
      // 270.
      auto row = tavi::makeUI<UIView>(CGRectMake(0, 84 + 51 * i, w, 50));
      row->setBackgroundColor(UIColor::whiteColor());
      fields[i] = tavi::makeUI<UITextField>(CGRectMake(15, 0, w - 30, 50));
      fields[i]->setPlaceholder(placeholders[i]);
      fields[i]->setSecureTextEntry(true);
      fields[i]->setFont(UIFont::systemFontOfSize(15));
      row->addSubview(fields[i]);
      root->addSubview(row);
    }
    auto confirm = zu_account::makeTextButton(20, 270, w - 40, 46, "确认修改", 17);
    root->addSubview(confirm);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUModifyPasswordViewController>(owner)) {
      screenOwner->originalPassword = fields[0];
      screenOwner->NewPassword = fields[1];
      screenOwner->confirmNewPwd = fields[2];
      screenOwner->confirmButtom = confirm;
      confirm->addTarget(screenOwner, &ZUModifyPasswordViewController::confirmClick, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

std::string ZUModifyPasswordViewController::textOf(const std::weak_ptr<UITextField>& field) {
  return zu_account::textOf(field);
}

void ZUModifyPasswordViewController::initViews() {
  // The mode is read here for the title and again in requestUpdatePasswd for the call, so a flag
  // changed in between would send a different change from the one the title names.
  setTitle(isLoginUser ? "修改密码" : "修改交易密码");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUModifyPasswordViewController>(), &ZUModifyPasswordViewController::backItemClick));
}

void ZUModifyPasswordViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  initControl();
}

void ZUModifyPasswordViewController::initControl() {
  // The toolkit's text field has no shrink-to-fit; the placeholders are written to fit.
  for (const auto& weak : {originalPassword, NewPassword, confirmNewPwd}) {
    if (auto field = weak.lock()) field->setClearButtonMode(UITextFieldViewMode::Always);
  }
  if (auto button = confirmButtom.lock()) {
    // Half of the button's height of 46, which makes both ends full half circles. A new height in
    // the nib needs a new radius here.
    button->layer().setCornerRadius(23);
    button->layer().setMasksToBounds(true);
    button->setBackgroundColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  }
  view()->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
}

void ZUModifyPasswordViewController::backItemClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ZUModifyPasswordViewController::confirmClick() {
  // Comes before the changing_ test, so the keyboard closes even when the tap is otherwise
  // ignored.
  view()->endEditing(true);
  if (changing_) return;
  judgeTextFieldString();
}

// The first rule broken decides the message, so the order matters. With "abc123", "abc123",
// "abc125" both of the last two rules are broken, and the user is told that the new password
// equals the old one. The old password must pass the format check too, in both modes.
void ZUModifyPasswordViewController::judgeTextFieldString() {
  const std::string original = textOf(originalPassword);
  const std::string fresh = textOf(NewPassword);
  const std::string confirm = textOf(confirmNewPwd);
  const char* kFormat = "密码格式不正确:（长度为6 ~ 16位的字母或数字组合）";
  const char* failure = nullptr;
  // Emptiness is the empty text exactly: spaces fail the format checks instead.
  if (original.empty() || fresh.empty() || confirm.empty()) {
    failure = "密码不能为空";
  } else if (!NSStringVerify::verifyPasswordString(original) || !NSStringVerify::verifyPasswordString(fresh) ||
             !NSStringVerify::verifyPasswordString(confirm)) {
    failure = kFormat;
  } else if (fresh == original) {
    failure = "新密码不能跟原密码相同";
  } else if (confirm != fresh) {
    failure = "两次输入新密码不一致";
  }
  if (failure) {
    showAlertWithMessage(failure);
    return;
  }
  // Raised before the request goes out, because the answer's callback is what lowers it.
  changing_ = true;
  loadAnimation();
  requestUpdatePasswd();
}

void ZUModifyPasswordViewController::loadAnimation() {
  // The overlay is kept in hub so that the answer can take it down early. Its own time limit may
  // end first, so changing_ and not the overlay is what blocks a second tap.
  hub = ZUHintTool::tool().showTextHUDWithIndicator("", zu_account::kBusyDelay, view());
}

void ZUModifyPasswordViewController::hideHub() {
  if (hub) hub->hideAnimated(true);
}

void ZUModifyPasswordViewController::requestUpdatePasswd() {
  // Read once and captured by value: the user can edit the field while the answer is coming, and
  // the profile must keep the password that was sent.
  const std::string fresh = textOf(NewPassword);
  const std::string newDigest = zu_account::passwordDigest(fresh);
  const std::string oldDigest = zu_account::passwordDigest(textOf(originalPassword));
  // A strong reference held by the callback keeps the screen alive until the answer, even if the
  // user has gone back meanwhile.
  auto self = sharedAs<ZUModifyPasswordViewController>();
  auto& manager = ZUHttpsRequestManager::manager();
  // The person signed out (and maybe another signed in) while the answer was coming: the change was
  // the first user's, and neither the next user's trade password nor their session is touched by it.
  const auto changer = ZUProfileManager::manager().userId();
  auto stillChanger = [changer] { return ZUProfileManager::manager().userId() == changer; };
  if (isLoginUser) {
    // The new digest goes before the old one here, while the trade call below takes the old
    // password first. Both are strings, so a swap would still compile.
    manager.requestUpdateUserPasswdWithToken(
        ZUProfileManager::manager().accessToken().value_or(""), newDigest, oldDigest,
        [self, stillChanger](const ZUResult& result, const std::optional<ZUError>& error) {
          // Done ahead of the early returns below, so a failure or a change of user still frees
          // the button.
          self->changing_ = false;
          self->hideHub();
          if (!stillChanger()) return;
          if (!result) {
            // An alert would cover the request layer's toast of a refusal it told.
            if (ZUFailureUntold(error)) self->showAlertWithMessage(error->localizedDescription);
            return;
          }
          // A result can still carry a refusal: a non-zero number means the password was not
          // changed, and error_info holds the text to show. The fields keep their content for
          // another try.
          if (ZUErrorNo(*result) == 0) {
            self->creatAlertView("修改密码成功，请重新登录", "Success");
          } else {
            self->showAlertWithMessage(tavi::stringValue(*result, "error_info"));
          }
        });
    return;
  }
  // The trade password travels as typed, as every trade call carries it; the desk judges it.
  manager.requestModifyPasswordWithOldPassword(
      textOf(originalPassword), newDigest,
      [self, fresh, stillChanger](const ZUResult& result, const std::optional<ZUError>&) {
        self->changing_ = false;
        self->hideHub();
        if (!stillChanger()) return;
        if (!result) return;  // the trade sending has shown the failure
        if (ZUErrorNo(*result) != 0) {
          self->showAlertWithMessage(tavi::stringValue(*result, "error_info"));
          return;
        }
        auto& profile = ZUProfileManager::manager();
        // Kept as typed: later trade calls send the trade password in this form.
        profile.setTradePassWord(fresh);
        // Set together with the password, and after the user check, so neither value reaches
        // another user's profile.
        profile.setCurrentAccountType(1);
        self->showAlertWithMessage("修改交易密码成功");
        self->clearInputTextField();
      });
}

// Closing the alert signs the user out when sign is exactly "Success"; with another value it just
// closes.
void ZUModifyPasswordViewController::creatAlertView(const std::string& message, const std::string& sign) {
  auto alert = UIAlertController::alertControllerWithTitle(std::string("提示"), message, UIAlertControllerStyle::Alert);
  std::weak_ptr<ZUModifyPasswordViewController> weak = sharedAs<ZUModifyPasswordViewController>();
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Cancel, [weak, sign](UIAlertAction&) {
    if (sign != "Success") return;
    // The screen may be gone by now, so clearing is optional. The sign-out that follows is static
    // and needs no screen.
    if (auto self = weak.lock()) self->clearInputTextField();
    showLoginInterface();
  }));
  // An answer that came after the person left this screen is told over the screen they are on: this
  // one, gone with the answer, could neither show the alert nor close it.
  std::shared_ptr<UIViewController> presenter = sharedAs<UIViewController>();
  auto window = UIApplication::sharedApplication().keyWindow();
  if (!view()->window() && window && window->rootViewController()) {
    // Goes to the end of the presentation chain: if the root presents A and A presents B, the
    // alert is presented from B. Without a key window or a root controller the presenter stays
    // this screen.
    presenter = window->rootViewController();
    while (presenter->presentedViewController()) presenter = presenter->presentedViewController();
  }
  presenter->presentViewController(alert, true);
}

void ZUModifyPasswordViewController::clearInputTextField() {
  for (const auto& weak : {originalPassword, NewPassword, confirmNewPwd}) {
    if (auto field = weak.lock()) field->setText("");
  }
}

void ZUModifyPasswordViewController::showLoginInterface() {
  // The session ends before the sign-in screen is asked for, so that screen comes up with nobody
  // signed in.
  ZUProfileManager::manager().userLogout();
  ZUViewControllerFactory::factory().showLoginViewControllerAfterSignOut();
}
