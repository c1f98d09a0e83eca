/*
 * Drives the password-reset screen as a person would, from the link on the sign-in screen through
 * typed fields and tapped buttons, against a scripted server peer. Outside the first test,
 * openReset brings the screen up; fill types the four inputs, and takeAlert reads and closes the
 * alert that follows. Refusals from the server are read as toasts instead. Time moves through
 * advanceClock, so page transitions and the 90 second countdown pass without real waiting.
 */
#include "account/zu_reset_password_view_controller.h"

#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_login_view_controller.h"
#include "app/app_test_support.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"

namespace {

using account_testing::AccountFixture;
using account_testing::Json;

class ResetPasswordTest : public ::testing::Test, public AccountFixture {
 protected:
  // Enters through the sign-in screen's link instead of building the screen directly, so there is
  // a sign-in screen beneath it to pop back to. The half second lets the push settle before the
  // top of the stack is read.
  std::shared_ptr<ZUResetPasswordViewController> openReset() {
    auto login = showLoginTree<ZULoginViewController>();
    tavi::tapButton(login->forgetPassword.lock());
    tavi::advanceClock(0.5);
    auto screen = std::dynamic_pointer_cast<ZUResetPasswordViewController>(navigation()->topViewController());
    EXPECT_TRUE(screen);
    return screen;
  }
  static void fill(const std::shared_ptr<ZUResetPasswordViewController>& screen, const std::string& phone,
                   const std::string& code, const std::string& password, const std::string& repeat) {
    const std::pair<std::shared_ptr<UITextField>, std::string> fields[] = {
        {screen->phoneTF.lock(), phone}, {screen->smsTF.lock(), code},
        {screen->passwdTF.lock(), password}, {screen->repasswdTF.lock(), repeat}};
    // Emptied before typing, so a second fill in the same test does not depend on what the first
    // one left in the fields.
    for (const auto& [field, text] : fields) {
      field->setText("");
      EXPECT_TRUE(tavi::typeText(field, text));
    }
  }
  // The message of the alert on top, which is then closed with "确定".
  static std::string takeAlert() {
    // No alert gives an empty string, which makes the caller's comparison fail with a readable
    // difference. Closing the alert also leaves the screen free for the next case.
    auto alerts = tavi::visibleAlerts();
    if (alerts.empty()) return "";
    auto alert = alerts.back();
    EXPECT_EQ(alert->alertTitle(), "提示");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
    const std::string message = alert->alertMessage().value_or("");
    EXPECT_TRUE(alert->chooseButton("确定"));
    return message;
  }
};

// A person who tapped 忘记密码? finds the screen's title and a back button in the bar, and the back
// button takes them to the sign-in screen again, which hides the bar once more.
TEST_F(ResetPasswordTest, FromTheSignInScreenTheBarShowsTheTitleAndItsBackButtonLeadsBack) {
  auto login = showLoginTree<ZULoginViewController>();
  tavi::advanceClock(0.5);
  ASSERT_TRUE(navigation()->isNavigationBarHidden()) << "the sign-in screen draws its own top";
  ASSERT_TRUE(tavi::tapView(login->forgetPassword.lock()));
  tavi::advanceClock(1.0);
  ASSERT_TRUE(std::dynamic_pointer_cast<ZUResetPasswordViewController>(navigation()->topViewController()));
  EXPECT_TRUE(barShowsTitle("重置密码"));
  renderToPng(*window(), "reset_password_from_sign_in");

  ASSERT_TRUE(tapBarBack());
  tavi::advanceClock(1.0);
  // Compares the object, not just its class: the back button must uncover the same sign-in screen,
  // not build another.
  EXPECT_EQ(navigation()->topViewController(), login);
  EXPECT_TRUE(navigation()->isNavigationBarHidden());
}

// The screen is opened inside the callback, once for each width, so its layout is made for the
// width under test. The width also goes into the picture's name, so the second run does not
// overwrite the first.
TEST_F(ResetPasswordTest, EveryHintReadsWholeOrEndsInAnEllipsisAtBothPhoneSizes) {
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    auto screen = openReset();
    for (const auto& field : {screen->phoneTF, screen->smsTF, screen->passwdTF, screen->repasswdTF}) {
      expectHintReadable(*field.lock());
    }
    renderToPng(*window(), "reset_password_" + std::to_string(static_cast<int>(width)));
  });
}

TEST_F(ResetPasswordTest, ChecksComeInOrderAndTheConfirmationIsOnlyCompared) {
  auto screen = openReset();
  // The rows follow the order of the checks: phone, code, empty passwords, format, equality. The
  // lengths sit just outside the range: "abc12" has 5 characters and "abcdefgh123456789" has 17. A
  // repeat of " " is reported as empty, not as different. In the last row the repeat "abc" is too
  // short for the format rule, yet the answer is that the two differ, so the format is tested on
  // the first password only.
  const char* kFormat = "密码设置格式不正确(6到16位字母或数字组成)";
  struct Case {
    const char *phone, *code, *password, *repeat, *alert;
  } cases[] = {
      {"12800138000", "1234", "abc123", "abc123", "手机号有误"},
      {"1380013800", "1234", "abc123", "abc123", "手机号有误"},
      {"13800138000", "   ", "abc123", "abc123", "验证码不能为空"},
      {"13800138000", "1234", "", "abc123", "密码不能为空"},
      {"13800138000", "1234", "abc123", " ", "密码不能为空"},
      {"13800138000", "1234", "abc12", "abc12", kFormat},
      {"13800138000", "1234", "abcdefgh123456789", "abcdefgh123456789", kFormat},
      {"13800138000", "1234", "abc_123", "abc_123", kFormat},
      {"13800138000", "1234", "abc123", "abc124", "密码不相同"},
      {"13800138000", "1234", "abc123", "abc", "密码不相同"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert);
    fill(screen, c.phone, c.code, c.password, c.repeat);
    tavi::tapButton(screen->finishBtn.lock());
    EXPECT_EQ(takeAlert(), c.alert);
  }
  // After all ten refusals no reset request may have left the device.
  EXPECT_TRUE(peer_.requestsFor("user", "func_user_reset_passwd").empty());
}

TEST_F(ResetPasswordTest, AResetSendsTheDigestAndPopsBackToSignIn) {
  auto screen = openReset();
  peer_.script("user", "func_user_reset_passwd", tavi::ApiScript::failure(1004, "验证码错误"));
  // 16 characters, the longest password the format check lets through; the checks test refuses one
  // of 17.
  fill(screen, "13800138000", "123456", "abcdefgh12345678", "abcdefgh12345678");
  tavi::tapButton(screen->finishBtn.lock());
  EXPECT_EQ(toast(), "正在重置密码");
  // Read once: the request layer's toast, with no alert of the same over it.
  ASSERT_TRUE(waitFor([&] { return messagesShown() == std::vector<std::string>{"验证码错误"}; }));
  // Gives a second message time to appear; without this pause the next checks could pass just
  // before a duplicate showed up.
  tavi::advanceClock(0.5);
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"验证码错误"});
  EXPECT_TRUE(tavi::visibleAlerts().empty()) << "the toast, not an alert";
  EXPECT_EQ(navigation()->topViewController(), screen);
  EXPECT_EQ(screen->passwdTF.lock()->text(), "abcdefgh12345678") << "inputs stay";

  // The server resets only with the code it sent to the number.
  peer_.clearScripts();
  // With the scripts cleared the peer answers by its own rules, so a code has to be requested
  // through the button and read back from the peer before the reset can succeed.
  tavi::tapButton(screen->fetchSMSBtn.lock());
  ASSERT_TRUE(waitFor([&] { return !peer_.lastSmsCode("13800138000").empty(); }));
  const std::string code = peer_.lastSmsCode("13800138000");
  fill(screen, "13800138000", code, "abcdefgh12345678", "abcdefgh12345678");
  tavi::tapButton(screen->finishBtn.lock());
  ASSERT_TRUE(waitFor([&] { return navigation()->topViewController() != screen; }));
  const Json sent = peer_.lastBody("user", "func_user_reset_passwd");
  EXPECT_EQ(sent["mobile_tel"], "13800138000");
  EXPECT_EQ(sent["verify_code"], code);
  // The body carries 32 upper-case hex digits in place of the typed text.
  EXPECT_EQ(sent["password"], "B02E7DA048F08C2499AAB9F7FB42A80F");
  EXPECT_EQ(navigation()->topViewController()->className(), "ZULoginViewController");
  // A successful reset leaves the person signed out; they still have to sign in with the new
  // password.
  EXPECT_FALSE(ZUProfileManager::manager().isUserLogin());
}

TEST_F(ResetPasswordTest, TheCodeButtonCountsApartFromRegistrationAndResumesOnReturn) {
  auto screen = openReset();
  // A number refused on the device starts no countdown, so the button stays usable for a corrected
  // entry.
  fill(screen, "138", "", "", "");
  tavi::tapButton(screen->fetchSMSBtn.lock());
  EXPECT_EQ(takeAlert(), "手机号有误");
  EXPECT_TRUE(screen->fetchSMSBtn.lock()->isEnabled());

  peer_.script("user", "func_account_sendmsg", tavi::ApiScript::failure(1003, "发送过于频繁"));
  fill(screen, "13800138000", "", "", "");
  tavi::tapButton(screen->fetchSMSBtn.lock());
  // The countdown starts with the tap, before any answer, and the server's refusal does not stop
  // it: the button is still locked after the toast.
  EXPECT_EQ(screen->fetchSMSBtn.lock()->titleForState(UIControlStateNormal), "90s");
  // The refusal is read once: the request layer's toast, with no alert of the same over it.
  ASSERT_TRUE(waitFor([&] { return messagesShown() == std::vector<std::string>{"发送过于频繁"}; }));
  tavi::advanceClock(0.5);
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"发送过于频繁"});
  EXPECT_TRUE(tavi::visibleAlerts().empty()) << "the toast, not an alert";
  EXPECT_FALSE(screen->fetchSMSBtn.lock()->isEnabled());

  tavi::advanceClock(30);
  navigation()->popViewControllerAnimated(false);
  tavi::advanceClock(0.5);
  auto login = std::dynamic_pointer_cast<ZULoginViewController>(navigation()->topViewController());
  // The detour through registration shows that opening and leaving that screen neither stops nor
  // restarts this countdown.
  tavi::tapButton(login->registerButton.lock());
  tavi::advanceClock(0.5);
  auto registration = navigation()->topViewController();
  EXPECT_EQ(registration->className(), "ZUUserRegisterViewController");
  navigation()->popViewControllerAnimated(false);
  tavi::advanceClock(0.5);

  auto again = openReset();
  EXPECT_FALSE(again->fetchSMSBtn.lock()->isEnabled());
  // The clock steps since the tap are 0.5, 30 and four more of 0.5, together 32.5 s. That leaves
  // 57.5 of the 90 seconds, shown as "58s".
  EXPECT_EQ(again->fetchSMSBtn.lock()->titleForState(UIControlStateNormal), "58s");  // 32 s after the request
  // Another 58 s makes 90.5, just past the end, so the button unlocks and gets its usual title
  // back.
  tavi::advanceClock(58);
  EXPECT_TRUE(again->fetchSMSBtn.lock()->isEnabled());
  EXPECT_EQ(again->fetchSMSBtn.lock()->titleForState(UIControlStateNormal), "获取验证码");
  renderToPng(*again->view(), "reset_password_screen");
}

}  // namespace
