/*
 * Walks a person's registration through the screens: first the number and its SMS code, then the
 * password, and at the end a signed-in user in the tab frame. Taps and typed text go in through
 * the widgets, the peer records requests and can be scripted to refuse them, and the tests read
 * back toasts, alerts, request bodies and the top of the navigation stack. Waiting for an answer
 * turns the main loop, while countdowns and transitions are moved on by advancing the clock. The
 * second fixture builds on the first, because its screen works on the dictionary that a proved
 * number produces.
 */
#include "account/zu_user_register_view_controller.h"

#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_support.h"
#include "account/zu_complete_register_view_controller.h"
#include "account/zu_login_view_controller.h"
#include "app/app_test_support.h"
#include "app/zu_base_web_view_controller.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

namespace {

using account_testing::AccountFixture;
using account_testing::Json;

constexpr char kMobile[] = "13900000001";

class RegisterTest : public ::testing::Test, public AccountFixture {
 protected:
  // The sign-in tree with the registration screen pushed from it, as a person opens it.
  std::shared_ptr<ZUUserRegisterViewController> openRegistration() {
    // Shows a new sign-in tree on each call, so a second call in one test gives a new registration
    // screen and not the earlier one.
    auto login = showLoginTree<ZULoginViewController>();
    tavi::tapButton(login->registerButton.lock());
    tavi::advanceClock(0.5);
    auto screen = std::dynamic_pointer_cast<ZUUserRegisterViewController>(navigation()->topViewController());
    // EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void. On a
    // wrong top screen the caller gets null.
    EXPECT_TRUE(screen);
    return screen;
  }
  std::string codeButtonTitle(const std::shared_ptr<ZUUserRegisterViewController>& screen) {
    return screen->fetchSMSButton.lock()->titleForState(UIControlStateNormal).value_or("");
  }
  bool codeButtonEnabled(const std::shared_ptr<ZUUserRegisterViewController>& screen) {
    return screen->fetchSMSButton.lock()->isEnabled();
  }
  void type(const std::shared_ptr<UITextField>& field, const std::string& text) {
    // Emptied first, so that the typed text is the whole content; the table tests type into the
    // same field several times.
    field->setText("");
    EXPECT_TRUE(tavi::typeText(field, text));
  }
  // Asks for a code for kMobile and waits for the answer; returns the code the server sent by SMS.
  std::string requestCode(const std::shared_ptr<ZUUserRegisterViewController>& screen) {
    type(screen->phoneTF.lock(), kMobile);
    tavi::tapButton(screen->fetchSMSButton.lock());
    // Looks at every request recorded since the test began, so it waits for the first code request
    // of a test and would pass at once for a second one.
    EXPECT_TRUE(waitFor([&] { return !peer_.requestsFor("user", "func_account_sendmsg").empty(); }));
    // The progress toast giving way to anything else marks the end of the request, whether the
    // code was sent or refused.
    EXPECT_TRUE(waitFor([&] { return toast() != "正在获取验证码"; }));
    return peer_.lastSmsCode(kMobile);
  }
  std::shared_ptr<ZUCompleteRegisterViewController> completeScreen() {
    // Null while another screen is on top, which lets the tests use it as the condition to wait
    // for.
    return std::dynamic_pointer_cast<ZUCompleteRegisterViewController>(navigation()->topViewController());
  }
};

TEST_F(RegisterTest, ACodeRequestLocksTheButtonForNinetySecondsEvenWhenRefused) {
  auto screen = openRegistration();
  EXPECT_EQ(codeButtonTitle(screen), "获取验证码");
  EXPECT_TRUE(screen->thirdView.lock()->isHidden());

  // Ten digits, one short of a mobile number. The screen stops it with an alert, and the button
  // staying enabled shows that no countdown began.
  type(screen->phoneTF.lock(), "1390000000");
  tavi::tapButton(screen->fetchSMSButton.lock());
  auto alerts = tavi::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->alertMessage(), "手机号有误");
  EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"确定"});
  EXPECT_TRUE(alerts[0]->chooseButton("确定"));
  EXPECT_TRUE(codeButtonEnabled(screen));

  peer_.script("user", "func_account_sendmsg", tavi::ApiScript::failure(1003, "发送过于频繁"));
  type(screen->phoneTF.lock(), kMobile);
  tavi::tapButton(screen->fetchSMSButton.lock());
  // Read straight after the tap, before any answer is waited for: the countdown starts with the
  // request and not with its success.
  EXPECT_EQ(codeButtonTitle(screen), "90s");
  EXPECT_FALSE(codeButtonEnabled(screen));
  EXPECT_EQ(toast(), "正在获取验证码");
  ASSERT_TRUE(waitFor([&] { return toast() == "发送过于频繁"; }));
  EXPECT_EQ(peer_.lastBody("user", "func_account_sendmsg"), (Json{{"mobile", kMobile}}));
  EXPECT_FALSE(codeButtonEnabled(screen)) << "a refused request does not unlock the button";

  // Back to the sign-in screen 20 s later and into a new registration screen 10 s after that.
  tavi::advanceClock(20);
  navigation()->popViewControllerAnimated(false);
  tavi::advanceClock(10);
  auto again = openRegistration();
  EXPECT_FALSE(codeButtonEnabled(again));
  const std::string title = codeButtonTitle(again);
  // 20 s, 10 s and the 0.5 s inside openRegistration make 30.5 s, so 59.5 s of the 90 are left.
  // The title may show that rounded up or down.
  EXPECT_TRUE(title == "60s" || title == "59s") << title;
  // 30.5 s and 61 s make 91.5 s, which is past the 90 s lock.
  tavi::advanceClock(61);
  EXPECT_TRUE(codeButtonEnabled(again));
  EXPECT_EQ(codeButtonTitle(again), "获取验证码");
  // The countdown is stored under a key that ends in the tool's tag, here the class name. Once it
  // has run out the entry must be gone, or the next screen would find an old countdown.
  EXPECT_FALSE(tavi::UserDefaults::standard().objectForKey("ZUCountDownTool_ZUUserRegisterViewController"));
  renderToPng(*again->view(), "register_screen");
}

// A refusal that gives no reason is still told, in the screen's own words: an empty box said nothing.
TEST_F(RegisterTest, ACodeRefusedWithoutAReasonSaysTheCodeWasNotSent) {
  auto screen = openRegistration();
  peer_.script("user", "func_account_sendmsg", tavi::ApiScript::failure(1003, ""));
  type(screen->phoneTF.lock(), kMobile);
  tavi::tapButton(screen->fetchSMSButton.lock());
  ASSERT_TRUE(waitFor([&] { return toast() != "正在获取验证码"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"获取验证码失败"});
}

// The rows go from the number to the code: a short number with a filled code, then a good number
// with a blank code, then a good number with a wrong code. Each must leave the registration screen
// on top, and the real code still works after the failed tries.
TEST_F(RegisterTest, CodeCheckStopsAtTheFirstFailureAndPushesTheCompleteScreenWithTheDictionary) {
  auto screen = openRegistration();
  const std::string code = requestCode(screen);
  ASSERT_FALSE(code.empty());
  struct Case {
    const char* phone;
    const char* code;
    const char* toast;
  } cases[] = {
      {"139", "123456", "手机号有误"},
      {kMobile, "  ", "验证码不能为空"},
      {kMobile, "000000", "验证码错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    type(screen->phoneTF.lock(), c.phone);
    type(screen->smsTF.lock(), c.code);
    tavi::tapButton(screen->nextStepButton.lock());
    ASSERT_TRUE(waitFor([&] { return toast() == c.toast; }));
    EXPECT_EQ(navigation()->topViewController(), screen);
  }
  type(screen->phoneTF.lock(), kMobile);
  type(screen->smsTF.lock(), code);
  tavi::tapButton(screen->nextStepButton.lock());
  EXPECT_EQ(toast(), "正在校验验证码");
  ASSERT_TRUE(waitFor([&] { return completeScreen() != nullptr; }));
  const Json expected{{"mobile_tel", kMobile},
                      {"nick_name", "139****0001"},
                      {"device_id", UIDevice::currentDevice().identifierForVendor()},
                      {"user_avastar", "not used"},
                      {"device_type", "0"},
                      {"device_token", ""},
                      {"verify_code", code}};
  // Compared as text, so the order of the keys is checked along with their values.
  EXPECT_EQ(completeScreen()->userInfoDict().dump(), expected.dump());
}

TEST_F(RegisterTest, MaskingANumberNeverReadsPastItsEnd) {
  // The first three characters stay, up to four after them become stars, and the rest follows
  // unchanged. "13800" has only two characters after the third, so it gives "138**", and "138" has
  // none to mask.
  const std::pair<const char*, const char*> cases[] = {
      {"13800138000", "138****8000"}, {"1380013", "138****"}, {"13800", "138**"}, {"138", "138"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(ZUMaskedMobile(in), out) << in;
}

TEST_F(RegisterTest, TheAgreementOpensUnderTheBaseUrl) {
  auto screen = openRegistration();
  tavi::tapButton(screen->policyButton.lock());
  auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(navigation()->topViewController());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->urlString, peer_.baseUrl() + "/user/html/agreement.html");
  EXPECT_EQ(web->title(), "塔维炒股用户协议");
}

class CompleteRegisterTest : public RegisterTest {
 protected:
  // A registration screen that proved kMobile, with the complete screen on top.
  std::shared_ptr<ZUCompleteRegisterViewController> proveNumber() {
    auto screen = openRegistration();
    const std::string code = requestCode(screen);
    // requestCode has already typed this number; typing it again leaves the same text in the
    // field.
    type(screen->phoneTF.lock(), kMobile);
    type(screen->smsTF.lock(), code);
    tavi::tapButton(screen->nextStepButton.lock());
    EXPECT_TRUE(waitFor([&] { return completeScreen() != nullptr; }));
    tavi::advanceClock(0.5);
    return completeScreen();
  }
  void finish(const std::shared_ptr<ZUCompleteRegisterViewController>& screen, const std::string& password,
              const std::string& repeat) {
    type(screen->passwordTF.lock(), password);
    type(screen->surePasswordTF.lock(), repeat);
    // Returns right after the tap. Callers read the toast at once for local checks and wait for
    // whatever the server answers.
    tavi::tapButton(screen->loginButton.lock());
  }
};

// The registration road as a finger takes it: 注册 on the sign-in screen, the number proved, 下一步;
// 完成注册 shows its title and a back button in the bar, which leads back to the registration
// screen (its own back button, the bar hidden again) and from there to the sign-in screen.
TEST_F(CompleteRegisterTest, TheCompleteScreenShowsItsBarAndTheWayBackToSignIn) {
  auto login = showLoginTree<ZULoginViewController>();
  tavi::advanceClock(0.5);
  ASSERT_TRUE(tavi::tapView(login->registerButton.lock()));
  tavi::advanceClock(1.0);
  auto registration = std::dynamic_pointer_cast<ZUUserRegisterViewController>(navigation()->topViewController());
  ASSERT_TRUE(registration);
  const std::string code = requestCode(registration);
  // The number is still in its field from requestCode, so only the code is typed.
  type(registration->smsTF.lock(), code);
  ASSERT_TRUE(tavi::tapView(registration->nextStepButton.lock()));
  ASSERT_TRUE(waitFor([&] { return completeScreen() != nullptr; }));
  tavi::advanceClock(1.0);
  EXPECT_TRUE(barShowsTitle("完成注册"));
  renderToPng(*window(), "complete_register_from_registration");

  ASSERT_TRUE(tapBarBack());
  tavi::advanceClock(1.0);
  // Compares pointers: going back must lead to the very screen that was left, not to a new one.
  EXPECT_EQ(navigation()->topViewController(), registration);
  EXPECT_TRUE(navigation()->isNavigationBarHidden()) << "the registration screen draws its own top";
  ASSERT_TRUE(tavi::tapView(registration->backBtn.lock()));
  tavi::advanceClock(1.0);
  EXPECT_EQ(navigation()->topViewController(), login);
}

TEST_F(CompleteRegisterTest, BothHintsReadWholeOrEndInAnEllipsisAtBothPhoneSizes) {
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    // Pushed directly, without a proved number, since only the two hints are looked at and nothing
    // is sent.
    auto screen = push(tavi::makeUI<ZUCompleteRegisterViewController>());
    for (const auto& field : {screen->passwordTF, screen->surePasswordTF}) expectHintReadable(*field.lock());
    renderToPng(*window(), "complete_register_" + std::to_string(static_cast<int>(width)));
  });
}

// The first three rows repeat the password exactly, so only the rule can fail: 5 characters, 17
// characters, and a hyphen. The last two use a valid password, so the empty and the differing
// repeat are what is caught.
TEST_F(CompleteRegisterTest, PasswordChecksComeInOrder) {
  auto screen = proveNumber();
  const char* kRule = "密码设置不符合条件（6到16位字母或数字组成）";
  struct Case {
    const char* password;
    const char* repeat;
    const char* toast;
  } cases[] = {
      {"abc12", "abc12", kRule},
      {"abcdefgh123456789", "abcdefgh123456789", kRule},
      {"abc-123", "abc-123", kRule},
      {"abc123", "", "密码不能为空"},
      {"abc123", "abc124", "两次密码不相同"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    finish(screen, c.password, c.repeat);
    EXPECT_EQ(toast(), c.toast);
    EXPECT_TRUE(hudLasts(1.5));
  }
  // All five rows were stopped on the screen; no registration reached the peer.
  EXPECT_TRUE(peer_.requestsFor("user", "func_account_register").empty());
}

TEST_F(CompleteRegisterTest, ARegistrationSignsTheNewUserInAndShowsTheTabFrame) {
  auto screen = proveNumber();
  finish(screen, "abc123", "abc123");
  EXPECT_EQ(toast(), "完成注册");
  ASSERT_TRUE(waitFor([&] { return initializeRuns > 0; }));

  const Json sent = peer_.lastBody("user", "func_account_register");
  // Read after the tap, when the screen's dictionary already holds the password, so it must match
  // the sent body key for key.
  Json expected = screen->userInfoDict();
  EXPECT_EQ(sent.dump(), expected.dump());
  // The password does not travel as typed: the body and the profile's simulatorPassword hold the
  // same 32 hexadecimal digits.
  EXPECT_EQ(sent["password"], "E9127669AE41DA83E319FFEE3B3DE314");
  auto& profile = ZUProfileManager::manager();
  EXPECT_EQ(profile.simulatorPassword(), "E9127669AE41DA83E319FFEE3B3DE314");
  EXPECT_TRUE(profile.isUserLogin());
  EXPECT_EQ(profile.nickName(), "139****0001");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventId, "registration");
  EXPECT_EQ(events[0].duration, 200);
  EXPECT_EQ(events[0].other["terminal"], "0");
  // The fallback "?" makes a missing user id fail the comparison.
  EXPECT_EQ(events[0].other["userid"], profile.userId().value_or("?"));
  EXPECT_TRUE(events[0].other.contains("registrationtime"));

  // The tab frame is expected only after this report, not as soon as the initialization has
  // started.
  allFinishedReport();
  EXPECT_EQ(rootClass(), "ZUMainViewController");
}

TEST_F(CompleteRegisterTest, RefusedRegistrationAndFailedProfileQueryKeepTheScreen) {
  auto screen = proveNumber();
  peer_.script("user", "func_account_register", tavi::ApiScript::failure(1005, "该手机号已注册"));
  finish(screen, "abc123", "abc123");
  ASSERT_TRUE(waitFor([&] { return toast() == "该手机号已注册"; }));
  EXPECT_FALSE(ZUProfileManager::manager().isUserLogin());
  EXPECT_EQ(completeScreen(), screen);

  // Takes the refusal away, so that the second try registers and fails one step later, at the
  // profile query.
  peer_.clearScripts();
  peer_.script("user", "func_access_token_user", tavi::ApiScript::failure(1006, "请先登录"));
  finish(screen, "abc123", "abc123");
  // The screen shows its own words here and not the server's "请先登录", unlike the refused
  // registration above, which is shown as the server worded it.
  ASSERT_TRUE(waitFor([&] { return toast() == "获取个人信息失败"; }));
  EXPECT_TRUE(hudLasts(10));
  // The registration itself succeeded, so the user counts as signed in although the screen stays
  // and the initialization has not run.
  EXPECT_TRUE(ZUProfileManager::manager().isUserLogin());
  EXPECT_EQ(initializeRuns, 0);
  EXPECT_EQ(completeScreen(), screen);
}

TEST_F(CompleteRegisterTest, EyeButtonsShowAndHideTheirField) {
  auto screen = proveNumber();
  EXPECT_TRUE(screen->passwordTF.lock()->isSecureTextEntry());
  tavi::tapButton(screen->passwordBtn.lock());
  EXPECT_FALSE(screen->passwordTF.lock()->isSecureTextEntry());
  EXPECT_EQ(screen->passwordBtn.lock()->imageForState(UIControlStateNormal)->name(), "icon_completeRegister_eye");
  // Each eye button acts on its own field: the repeat stays hidden while the password shows.
  EXPECT_TRUE(screen->surePasswordTF.lock()->isSecureTextEntry());
  tavi::tapButton(screen->passwordBtn.lock());
  EXPECT_TRUE(screen->passwordTF.lock()->isSecureTextEntry());
  EXPECT_EQ(screen->passwordBtn.lock()->imageForState(UIControlStateNormal)->name(), "icon_completeRegister_eyebrow");
  tavi::tapButton(screen->surePasswordBtn.lock());
  EXPECT_FALSE(screen->surePasswordTF.lock()->isSecureTextEntry());
  renderToPng(*screen->view(), "complete_register_screen");
}

}  // namespace
