/*
 * Drives the phone-number screens on a real navigation stack against a local API server: button
 * taps and field texts go in, and the tests read back alerts, toasts, request bodies, the profile
 * and the top screen. Each test starts signed in with 13800138000 as the profile's number;
 * openChain builds the stack, and reachStepTwo goes on through step one with a matching number and
 * password. Screen time moves only where a test advances the clock, while server answers are
 * awaited with waitFor. The last test also restarts the server on the same files to show that the
 * change was kept.
 */
#include "account/zu_phone_number_screens.h"

#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_support.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

using account_testing::AccountFixture;
using account_testing::Json;

// Against the local API server, which keeps the changed number in files of its own so that a test
// can start it again on them.
class PhoneChangeTest : public ::testing::Test, public api_testing::KeptServerFiles, public AccountFixture {
 protected:
  // Bases are built in the order they are listed, so KeptServerFiles exists before keptOptions()
  // is handed to AccountFixture. Keep that order in the class head.
  PhoneChangeTest() : AccountFixture(keptOptions()) {
    signIn();
    // The expectations below depend on this number: the mask 138****8000, and step one's
    // comparison, which stops a different number before anything is sent.
    ZUProfileManager::manager().setMobile_no("13800138000");
  }
  // [a root, the personal-information stand-in, the masked-number screen] at the window's root.
  std::shared_ptr<ZUPhoneNumViewController> openChain() {
    // Kept in a member so that the last test can compare the top screen with this very object.
    // With both steps pushed, step two is first from the top, step one second, the masked screen
    // third and this one fourth.
    personal_ = tavi::makeUI<ZUBaseViewController>();
    auto masked = tavi::makeUI<ZUPhoneNumViewController>();
    showStack({tavi::makeUI<ZUBaseViewController>(), personal_, masked});
    return masked;
  }
  template <class T>
  std::shared_ptr<T> top() {
    // Null when the top screen is of another type, which lets reachStepTwo use it as the condition
    // to wait on.
    return std::dynamic_pointer_cast<T>(nav_->topViewController());
  }
  static std::string takeAlert() {
    auto alerts = tavi::visibleAlerts();
    // No alert reads as an empty text, so a caller expecting a message fails on the comparison
    // instead of crashing here.
    if (alerts.empty()) return "";
    const std::string message = alerts.back()->alertMessage().value_or("");
    EXPECT_TRUE(alerts.back()->chooseButton("确定"));
    // Gives the dismissal time to run, so that the next call does not find the same alert again.
    tavi::advanceClock(0.5);
    return message;
  }
  static void set(const std::weak_ptr<UITextField>& field, const std::string& text) { field.lock()->setText(text); }
  // A refusal reads once: the request layer's toast in the window, nothing of the screen over it.
  // The window as a person sees it goes to renders/<picture>.png.
  void expectToldOnce(const std::string& text, const std::string& picture) {
    // A fatal failure in here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(waitFor([&] { return toast() == text; }));
    EXPECT_EQ(messagesShown(), std::vector<std::string>{text});
    api_testing::ApiFixture::renderToPng(*window(), picture);
  }
  std::shared_ptr<ZUChangePhoneNumberController> reachStepTwo() {
    auto masked = openChain();
    tavi::tapButton(masked->ModifyPhoneNumButton.lock());
    tavi::advanceClock(0.5);
    auto step1 = top<ZUVerifyPhoneNumberController>();
    set(step1->OriginalPhoneNumTF, "13800138000");
    set(step1->loginPasswordTF, "123456");
    tavi::tapButton(step1->nextButton.lock());
    // An ASSERT cannot be used in a function that returns a value. If step two never appears the
    // result is null, which is why callers assert on it first.
    EXPECT_TRUE(waitFor([&] { return top<ZUChangePhoneNumberController>() != nullptr; }));
    tavi::advanceClock(0.5);
    return top<ZUChangePhoneNumberController>();
  }

  std::shared_ptr<UIViewController> personal_;
};

TEST_F(PhoneChangeTest, TheNumberIsShownMaskedAndShortNumbersAreMaskedAsFarAsTheyGo) {
  auto masked = openChain();
  EXPECT_EQ(masked->title(), "设置手机号");
  EXPECT_EQ(masked->phoneNumber.lock()->text(), "138****8000");
  // Five digits leave only two after the first three, so both become stars and no tail is shown:
  // 13800 gives 138**.
  ZUProfileManager::manager().setMobile_no("13800");
  masked->viewWillAppear(false);
  EXPECT_EQ(masked->phoneNumber.lock()->text(), "138**");
  renderToPng(*masked->view(), "phone_number_screen");
}

TEST_F(PhoneChangeTest, StepOneChecksThenAsksTheServer) {
  auto masked = openChain();
  tavi::tapButton(masked->ModifyPhoneNumButton.lock());
  tavi::advanceClock(0.5);
  auto step1 = top<ZUVerifyPhoneNumberController>();
  ASSERT_TRUE(step1);
  EXPECT_EQ(step1->title(), "验证手机号");
  struct Case {
    const char *number, *password, *alert;
  } cases[] = {
      {"", "123456", "手机号或者登录密码不能为空!"},
      {"13800138000", "", "手机号或者登录密码不能为空!"},
      {"13800138000 ", "123456", "输入原手机号有误！"},
      {"13900138000", "123456", "输入原手机号有误！"},
  };
  // The third number has a trailing blank: it is compared as typed, not trimmed. It is also 12
  // units long, which shows that setText does not pass through the 11-unit limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert);
    set(step1->OriginalPhoneNumTF, c.number);
    set(step1->loginPasswordTF, c.password);
    tavi::tapButton(step1->nextButton.lock());
    EXPECT_EQ(takeAlert(), c.alert);
  }
  // All four cases were stopped on the phone; none reached the server.
  EXPECT_TRUE(peer_.requests().empty());

  // The server checks the password.
  set(step1->OriginalPhoneNumTF, "13800138000");
  set(step1->loginPasswordTF, "x");
  tavi::tapButton(step1->nextButton.lock());
  expectToldOnce("登录密码错误", "phone_refused_password");
  EXPECT_EQ(top<ZUVerifyPhoneNumberController>(), step1);
  const Json sent = peer_.lastBody("user", "func_user_verified_info");
  EXPECT_EQ(sent["mobile_tel"], "13800138000");
  EXPECT_EQ(sent["password"], zu_account::passwordDigest("x"));
  EXPECT_EQ(sent["access_token"], "at-test");
}

TEST_F(PhoneChangeTest, NumberFieldsTakeAtMostElevenCharacters) {
  auto step2 = reachStepTwo();
  ASSERT_TRUE(step2);
  auto field = step2->NewPhoneNumberTF.lock();
  field->setText("");
  EXPECT_FALSE(tavi::typeText(field, "139001380001")) << "the twelfth digit is refused";
  EXPECT_EQ(field->text(), "13900138000");
  EXPECT_TRUE(step2->shouldChangeCharactersInRange(*field, {0, 11}, "13912345678")) << "a paste over a selection";
  // The field holds 11 units here: replacing all 11 with 11 stays at 11, but replacing one with
  // two gives 11 - 1 + 2 = 12.
  EXPECT_FALSE(step2->shouldChangeCharactersInRange(*field, {5, 1}, "12"));
  EXPECT_TRUE(tavi::deleteBackward(field));
}

TEST_F(PhoneChangeTest, StepTwoCodeButtonCountsDownAndResumes) {
  auto step2 = reachStepTwo();
  ASSERT_TRUE(step2);
  EXPECT_EQ(step2->title(), "更改手机号");
  set(step2->NewPhoneNumberTF, "1390013800");
  tavi::tapButton(step2->verficationCodeButton.lock());
  EXPECT_EQ(takeAlert(), "手机号有误");

  peer_.script("user", "func_account_sendmsg", tavi::ApiScript::failure(1003, "发送过于频繁"));
  set(step2->NewPhoneNumberTF, "13900138000");
  tavi::tapButton(step2->verficationCodeButton.lock());
  // The countdown starts with the tap, before the server has answered.
  EXPECT_EQ(step2->verficationCodeButton.lock()->titleForState(UIControlStateNormal), "90s");
  EXPECT_EQ(toast(), "正在获取验证码");
  expectToldOnce("发送过于频繁", "phone_refused_code_request");
  EXPECT_EQ(peer_.lastBody("user", "func_account_sendmsg")["mobile"], "13900138000");

  // The countdown goes on while no step-two screen is open: 90 - 20 - 10 leaves 60 for the new
  // controller.
  tavi::advanceClock(20);
  nav_->popViewControllerAnimated(false);
  tavi::advanceClock(10);
  auto again = tavi::makeUI<ZUChangePhoneNumberController>();
  nav_->pushViewController(again, false);
  tavi::runPendingTasks();
  EXPECT_FALSE(again->verficationCodeButton.lock()->isEnabled());
  EXPECT_EQ(again->verficationCodeButton.lock()->titleForState(UIControlStateNormal), "60s");
}

// The server checks the code sent to the new number, and only the number it took signs in, also
// after a restart of the servers.
TEST_F(PhoneChangeTest, StepTwoChangesTheNumberAndLandsOnPersonalInformation) {
  signInDemoUser();  // the session the server issued: the change carries its tokens
  auto step2 = reachStepTwo();
  ASSERT_TRUE(step2);
  set(step2->NewPhoneNumberTF, "");
  set(step2->VerificationCodeTF, "1234");
  tavi::tapButton(step2->nextStepButton.lock());
  EXPECT_EQ(takeAlert(), "手机号或验证码不能为空!");

  const std::string newNumber = "13912345678";
  set(step2->NewPhoneNumberTF, newNumber);
  tavi::tapButton(step2->verficationCodeButton.lock());
  ASSERT_TRUE(waitForRequests("func_account_sendmsg", 1));
  // The request is counted as it arrives, before the server has made the code.
  ASSERT_TRUE(waitFor([&] { return !peer_.lastSmsCode(newNumber).empty(); }));
  const std::string code = peer_.lastSmsCode(newNumber);
  // A six-digit code also guarantees that the four-digit guess below cannot be right by chance.
  ASSERT_EQ(code.size(), 6u);
  tavi::advanceClock(1);
  set(step2->VerificationCodeTF, "1234");  // four digits, as a person may guess
  tavi::tapButton(step2->nextStepButton.lock());
  expectToldOnce("验证码错误", "phone_refused_code");
  EXPECT_EQ(ZUProfileManager::manager().mobile_no(), "13800138000");
  tavi::advanceClock(1);

  set(step2->VerificationCodeTF, code);
  tavi::tapButton(step2->nextStepButton.lock());
  ASSERT_TRUE(waitFor([&] { return nav_->topViewController() == personal_; }));
  const Json sent = peer_.lastBody("user", "func_user_check_code");
  EXPECT_EQ(sent["mobile"], newNumber);
  EXPECT_EQ(sent["verify_code"], code);
  EXPECT_EQ(toast(), "修改成功");
  EXPECT_EQ(ZUProfileManager::manager().mobile_no(), newNumber);

  // Signing in again: the new number is the account's, the old one nobody's.
  auto signsIn = [](const std::string& mobile) {
    api_testing::Outcome outcome;
    ZUHttpsRequestManager::manager().requestLoginWithMobile(mobile, tavi::md5HexUpper("123456"), outcome.block());
    // A missing answer fails the test here, so a false result for the old number cannot pass off a
    // timeout as a refusal.
    EXPECT_TRUE(waitFor(outcome));
    return outcome.result && !outcome.error && (*outcome.result)["user_id"] == tavi::ApiPeer::kDemoUserId;
  };
  EXPECT_TRUE(signsIn(newNumber));
  EXPECT_FALSE(signsIn("13800138000"));
  api_testing::RestartedApiPeer restarted(keptOptions());
  EXPECT_TRUE(signsIn(newNumber));
  EXPECT_FALSE(signsIn("13800138000"));
  // One request for each of the two sign-ins above, so neither answer came from the first server.
  EXPECT_EQ(restarted.peer.requestsFor("user", "func_login_mobile_passwd").size(), 2u) << "asked of the restarted server";
}

}  // namespace
