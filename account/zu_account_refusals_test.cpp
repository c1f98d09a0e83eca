// A refusal that gives no reason, on every screen that asks for an SMS code or sends one for checking,
// and on the registration that signs the new user in: the screen says what failed in its own words,
// never an empty box.
#include "account/account_test_support.h"
#include "account/zu_account_support.h"
#include "account/zu_complete_register_view_controller.h"
#include "account/zu_phone_number_screens.h"
#include "account/zu_reset_password_view_controller.h"
#include "account/zu_third_party_bind_mobile_view_controller.h"
#include "account/zu_user_register_view_controller.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"

namespace {

using account_testing::AccountFixture;

class AccountRefusalTest : public ::testing::Test, public AccountFixture {
 protected:
  static void type(const std::weak_ptr<UITextField>& field, const std::string& text) {
    field.lock()->setText("");
    EXPECT_TRUE(tavi::typeText(field.lock(), text));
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.clearScripts();
    peer_.script("user", c.function, tavi::ApiScript::failure(1003, ""));
    const size_t before = peer_.requestsFor("user", c.function).size();
    c.act(*this);
    ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("user", c.function).size() > before; }));
    // The busy words ("正在…", or the registration's "完成注册") give way to what the screen says of the
    // refusal.
    ASSERT_TRUE(waitFor([&] {
      const auto shown = messagesShown();
      return shown.empty() || (shown.back().rfind("正在", 0) != 0 && shown.back() != "完成注册");
    }));
    EXPECT_EQ(messagesShown(), std::vector<std::string>{c.shown});
    for (const auto& alert : tavi::visibleAlerts()) (void)alert->chooseButton("确定");
    tavi::advanceClock(3);
  }
}

}  // namespace
