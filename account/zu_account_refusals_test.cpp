// A refusal that gives no reason, on every screen that asks for an SMS code or sends one for checking,
// on the registration that signs the new user in, and on the screens that change the profile or read
// the privacy settings: the screen says what failed in its own words, never an empty box.
#include "account/account_test_support.h"
#include "account/zu_account_support.h"
#include "account/zu_complete_register_view_controller.h"
#include "account/zu_person_info_setting_view_controller.h"
#include "account/zu_phone_number_screens.h"
#include "account/zu_profile_editors.h"
#include "account/zu_reset_password_view_controller.h"
#include "account/zu_setting_view_controller.h"
#include "account/zu_third_party_bind_mobile_view_controller.h"
#include "account/zu_user_register_view_controller.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/progress_overlay.h"

namespace {

using account_testing::AccountFixture;

class AccountRefusalTest : public ::testing::Test, public AccountFixture {
 protected:
  static void type(const std::weak_ptr<UITextField>& field, const std::string& text) {
    field.lock()->setText("");
    EXPECT_TRUE(tavi::typeText(field.lock(), text));
  }
  // The overlays not fading out.
  std::vector<std::shared_ptr<tavi::ProgressOverlay>> overlays() const {
    std::vector<std::shared_ptr<tavi::ProgressOverlay>> live;
    for (const auto& overlay : tavi::findViews<tavi::ProgressOverlay>(window())) {
      if (!overlay->isFinished()) live.push_back(overlay);
    }
    return live;
  }
  // Whether the screen still shows that it waits: one of the overlays it showed as it sent (`waiting`;
  // the profile screens' mascot has no words), or the busy words ("正在…", the registration's "完成注册").
  bool busy(const std::vector<std::shared_ptr<tavi::ProgressOverlay>>& waiting) const {
    for (const auto& overlay : overlays()) {
      if (!tavi::isVisibleOnScreen(*overlay)) continue;
      const std::string text = overlay->detailsText();
      if (std::ranges::find(waiting, overlay) != waiting.end() || text.rfind("正在", 0) == 0 || text == "完成注册") {
        return true;
      }
    }
    return false;
  }
};

TEST_F(AccountRefusalTest, ARefusalWithoutAReasonIsToldInTheScreensOwnWords) {
  struct Case {
    const char* name;
    const char* function;  // what the server refuses, with no error_info
    std::function<void(AccountRefusalTest&)> act;
    std::string shown;
  };
  const Case cases[] = {
      {"reset password, code", "func_account_sendmsg",
       [](AccountRefusalTest& t) {
         auto s = t.push(tavi::makeUI<ZUResetPasswordViewController>());
         type(s->phoneTF, "13800138000");
         tavi::tapButton(s->fetchSMSBtn.lock());
       },
       zu_account::kCodeNotSentText},
      {"reset password, reset", "func_user_reset_passwd",
       [](AccountRefusalTest& t) {
         auto s = t.push(tavi::makeUI<ZUResetPasswordViewController>());
         type(s->phoneTF, "13800138000");
         type(s->smsTF, "123456");
         type(s->passwdTF, "abc12345");
         type(s->repasswdTF, "abc12345");
         tavi::tapButton(s->finishBtn.lock());
       },
       "重置密码失败"},
      {"bind mobile, code", "func_account_sendmsg",
       [](AccountRefusalTest& t) {
         auto s = t.push(tavi::makeUI<ZUThirdPartyBindMobileViewController>());
         type(s->phoneTF, "13800138000");
         tavi::tapButton(s->fetchSMSButton.lock());
       },
       zu_account::kCodeNotSentText},
      {"bind mobile, check", "func_check_verify",
       [](AccountRefusalTest& t) {
         auto s = t.push(tavi::makeUI<ZUThirdPartyBindMobileViewController>());
         type(s->phoneTF, "13800138000");
         type(s->smsTF, "123456");
         tavi::tapButton(s->registerButton.lock());
       },
       zu_account::kCodeNotCheckedText},
      {"change phone number, code", "func_account_sendmsg",
       [](AccountRefusalTest& t) {
         auto s = t.push(tavi::makeUI<ZUChangePhoneNumberController>());
         type(s->NewPhoneNumberTF, "13900138000");
         tavi::tapButton(s->verficationCodeButton.lock());
       },
       zu_account::kCodeNotSentText},
      {"register, code", "func_account_sendmsg",
       [](AccountRefusalTest& t) {
         auto s = t.push(tavi::makeUI<ZUUserRegisterViewController>());
         type(s->phoneTF, "13900000001");
         tavi::tapButton(s->fetchSMSButton.lock());
       },
       zu_account::kCodeNotSentText},
      {"complete registration", "func_account_register",
       [](AccountRefusalTest& t) {
         auto s = t.push(tavi::makeUI<ZUCompleteRegisterViewController>());
         type(s->passwordTF, "abc12345");
         type(s->surePasswordTF, "abc12345");
         tavi::tapButton(s->loginButton.lock());
       },
       zu_account::kIncompleteSignInText},
      {"personal information, sex", "func_account_update",
       [](AccountRefusalTest& t) {
         t.signInDemoUser();
         auto s = t.push(tavi::makeUI<ZUPersonInfoSettingViewController>());
         // What the sex sheet's "男" runs once the sheet has gone (the sheet is tested with the screen).
         s->loadAnimation();
         s->requestUpdateUserInfo("sex", "1", "");
       },
       zu_account::kProfileNotChangedText},
      {"personal information, region", "func_account_update",
       [](AccountRefusalTest& t) {
         t.signInDemoUser();
         t.push(tavi::makeUI<ZUPersonInfoSettingViewController>())->selectOnlyCountry("日本");
       },
       zu_account::kProfileNotChangedText},
      {"nickname", "func_account_update",
       [](AccountRefusalTest& t) {
         t.signInDemoUser();
         auto s = t.push(tavi::makeUI<ZUNicknameViewController>());
         type(s->nickNameTF, "股神");
         s->preserved();
       },
       zu_account::kProfileNotChangedText},
      {"signature", "func_account_update",
       [](AccountRefusalTest& t) {
         t.signInDemoUser();
         t.push(tavi::makeUI<ZUPersonalizedSignatureViewController>())->rightItemClick();
       },
       zu_account::kProfileNotChangedText},
      // Last: its three queries go out at once, and the answers of the later ones may still come.
      {"settings, privacy", "func_user_setting_query",
       [](AccountRefusalTest& t) {
         t.signInDemoUser();
         t.push(tavi::makeUI<ZUSettingViewController>());
       },
       "获取隐私设置失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.clearScripts();
    peer_.script("user", c.function, tavi::ApiScript::failure(1003, ""));
    const size_t before = peer_.requestsFor("user", c.function).size();
    c.act(*this);
    const auto waiting = overlays();
    ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("user", c.function).size() > before; }));
    // The busy words, or the overlay the screen showed as it sent, give way to what it says of the refusal.
    ASSERT_TRUE(waitFor([&] { return !messagesShown().empty() && !busy(waiting); }));
    EXPECT_EQ(messagesShown(), std::vector<std::string>{c.shown});
    for (const auto& alert : tavi::visibleAlerts()) (void)alert->chooseButton("确定");
    tavi::advanceClock(3);
  }
}

}  // namespace
