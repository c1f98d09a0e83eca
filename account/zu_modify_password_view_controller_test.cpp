/*
 * Drives the password screen as a user would, by filling the fields and tapping the button, and
 * then checks the alerts, the requests that reached peer_ and the state of the profile. The
 * fixture supplies the sign-in, the navigation tree and the scripted answers. Time moves by
 * advanceClock, so late answers and closing alerts need explicit steps. A test opens the screen
 * before it fills it, since the fields exist once the view has loaded.
 */
#include "account/zu_modify_password_view_controller.h"

#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_support.h"
#include "api/zu_https_request_manager.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/window.h"

namespace {

using account_testing::AccountFixture;
using account_testing::Json;

class ModifyPasswordTest : public ::testing::Test, public AccountFixture {
 protected:
  // The screen of the mode pushed on a navigation tree at the window's root.
  std::shared_ptr<ZUModifyPasswordViewController> open(bool loginMode) {
    auto screen = tavi::makeUI<ZUModifyPasswordViewController>();
    // Set before the push, because the title and the request both depend on it.
    screen->isLoginUser = loginMode;
    return push(screen);
  }
  static void fill(const std::shared_ptr<ZUModifyPasswordViewController>& screen, const std::string& original,
                   const std::string& fresh, const std::string& confirm) {
    screen->originalPassword.lock()->setText(original);
    screen->NewPassword.lock()->setText(fresh);
    screen->confirmNewPwd.lock()->setText(confirm);
  }
  static std::shared_ptr<tavi::AlertPresentation> topAlert() {
    auto alerts = tavi::visibleAlerts();
    // The last alert in the list is taken as the one on top.
    return alerts.empty() ? nullptr : alerts.back();
  }
  // Returns an empty string when no alert is up, so a missing alert shows as a failed comparison
  // and not as a null access. It also presses the button, so whatever the alert's action does has
  // run by the time it returns.
  static std::string takeAlert() {
    auto alert = topAlert();
    if (!alert) return "";
    EXPECT_EQ(alert->alertTitle(), "提示");
    const std::string message = alert->alertMessage().value_or("");
    EXPECT_TRUE(alert->chooseButton("确定"));
    // Gives the closing alert time to go, so the next look does not find it again.
    tavi::advanceClock(0.5);
    return message;
  }
};

TEST_F(ModifyPasswordTest, ChecksComeInOrderAndSendNothing) {
  auto screen = open(true);
  EXPECT_EQ(screen->title(), "修改密码");
  const char* kFormat = "密码格式不正确:（长度为6 ~ 16位的字母或数字组合）";
  struct Case {
    // Several rows break more than one rule, to pin the order. In the sixth, "abc12" is both too
    // short and different from "abc124", and the format message wins. The fourth has six spaces:
    // the length fits, but they are neither letters nor digits.
    const char *original, *fresh, *confirm, *alert;
  } cases[] = {
      {"", "abc123", "abc123", "密码不能为空"},
      {"abc123", "", "abc123", "密码不能为空"},
      {"abc123", "abc124", "", "密码不能为空"},
      {"      ", "abc124", "abc124", kFormat},
      {"abc123", "abc12", "abc12", kFormat},
      {"abc123", "abc124", "abc12", kFormat},
      {"abc123", "abc123", "abc125", "新密码不能跟原密码相同"},
      {"abc123", "abc124", "abc125", "两次输入新密码不一致"},
  };
  // One screen serves all the rows, which also shows that a failed check leaves the button
  // working.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert);
    fill(screen, c.original, c.fresh, c.confirm);
    tavi::tapButton(screen->confirmButtom.lock());
    EXPECT_EQ(takeAlert(), c.alert);
  }
  EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(ModifyPasswordTest, ASignInPasswordChangeSignsOutOnlyWhenTheAlertIsClosed) {
  signInDemoUser();
  auto screen = open(true);
  // A well-formed but wrong current password, so it passes the device checks and the refusal has
  // to come from the peer.
  fill(screen, "654321", "abc123", "abc123");
  tavi::tapButton(screen->confirmButtom.lock());
  // The refusal reads once: the request layer's toast, no alert of the screen over it.
  ASSERT_TRUE(waitFor([&] { return toast() == "原密码错误"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"原密码错误"});
  api_testing::ApiFixture::renderToPng(*window(), "password_refused");
  EXPECT_EQ(screen->NewPassword.lock()->text(), "abc123") << "fields keep their text";
  tavi::advanceClock(1.5);

  fill(screen, "123456", "abc123", "abc123");
  // This tap sends only if the refusal above has lowered changing_.
  tavi::tapButton(screen->confirmButtom.lock());
  ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }));
  const Json sent = peer_.lastBody("user", "func_user_update_passwd");
  EXPECT_EQ(sent["password"], zu_account::passwordDigest("abc123"));
  // Written out as a literal, so the digest of the typed "123456" is checked without calling
  // passwordDigest on both sides.
  EXPECT_EQ(sent["previous_pass_word"], "E10ADC3949BA59ABBE56E057F20F883E");
  EXPECT_EQ(sent["access_token"], ZUProfileManager::manager().accessToken().value_or("?"));
  auto alert = topAlert();
  EXPECT_EQ(alert->alertMessage(), "修改密码成功，请重新登录");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
  EXPECT_TRUE(ZUProfileManager::manager().isUserLogin()) << "nothing signed out before the choice";

  EXPECT_TRUE(alert->chooseButton("确定"));
  tavi::advanceClock(1);
  // The local pointer still holds the screen, so its fields can be read after the window's root
  // has changed.
  EXPECT_EQ(screen->originalPassword.lock()->text(), "");
  EXPECT_FALSE(ZUProfileManager::manager().isUserLogin());
  EXPECT_EQ(rootClass(), "ZUBaseNavigationController");
  EXPECT_EQ(navigation()->topViewController()->className(), "ZULoginViewController");
}

TEST_F(ModifyPasswordTest, ATradePasswordChangeKeepsTheTypedPasswordAndSelectsTheRealAccount) {
  signIn();
  auto& profile = ZUProfileManager::manager();
  profile.setTradeAccount("T001");
  auto screen = open(false);
  EXPECT_EQ(screen->title(), "修改交易密码");
  // "any123" meets the format and nothing more is asked of it on the device.
  fill(screen, "any123", "trade9", "trade9");
  tavi::tapButton(screen->confirmButtom.lock());
  ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }));
  EXPECT_EQ(takeAlert(), "修改交易密码成功");
  const Json sent = peer_.lastBody("trade", "func_fundaccount_resetpwd");
  EXPECT_EQ(sent["new_password"], zu_account::passwordDigest("trade9"));
  EXPECT_EQ(sent["busin_account"], "S10086");
  EXPECT_EQ(sent["password"], "any123") << "the current password goes as typed, for the server to judge";
  // The profile has the typed text while the request had the digest; the two forms must not be
  // mixed up.
  EXPECT_EQ(profile.tradePassWord(), "trade9");
  EXPECT_EQ(profile.currentAccountType(), 1);
  EXPECT_EQ(screen->NewPassword.lock()->text(), "");
  renderToPng(*screen->view(), "modify_password_screen");
}

// The change is answered late, past the busy overlay: the person types another new password and
// taps again meanwhile. One change goes to the server and, for the trade password, the one it
// took is the one kept, not what the fields hold when the answer comes.
TEST_F(ModifyPasswordTest, ATapWhileAChangeIsLateSendsNothingMoreAndTheSentPasswordIsKept) {
  struct Case {
    bool loginMode;
    const char* node;
    const char* function;
    const char* told;
  } cases[] = {
      {false, "trade", "func_fundaccount_resetpwd", "修改交易密码成功"},
      {true, "user", "func_user_update_passwd", "修改密码成功，请重新登录"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // Signs in anew for each case, since closing the success alert of a sign-in password change
    // ends the session.
    signInDemoUser();
    ZUProfileManager::manager().setTradeAccount("T001");
    auto screen = open(c.loginMode);
    const tavi::ApiScript late = tavi::ApiScript::late(15);
    peer_.script(c.node, c.function, late);
    fill(screen, "123456", "trade9", "trade9");
    tavi::tapButton(screen->confirmButtom.lock());
    ASSERT_TRUE(waitFor([&] { return peer_.requestsFor(c.node, c.function).size() == 1; }));
    // 11 of the 15 seconds: the overlay has gone but the answer is still out, so only changing_
    // can stop the next tap.
    tavi::advanceClock(11);
    // Different from the text sent, so a callback that read the fields late would keep "other7"
    // and fail the check below.
    fill(screen, "123456", "other7", "other7");
    tavi::tapButton(screen->confirmButtom.lock());
    tavi::advanceClock(late.delay);
    ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }));
    tavi::advanceClock(1);
    EXPECT_EQ(peer_.requestsFor(c.node, c.function).size(), 1u);
    EXPECT_EQ(tavi::visibleAlerts().size(), 1u);
    EXPECT_EQ(topAlert()->alertMessage(), c.told);
    if (!c.loginMode) {
      EXPECT_EQ(ZUProfileManager::manager().tradePassWord().value_or(""), "trade9");
    }
    while (topAlert()) takeAlert();
    // Drops the late answer so that it does not carry over into the next case.
    peer_.clearScripts();
  }
}

// A trade password change answered after its user signed out and another signed in: the next user's
// trade password and account stay as they were.
TEST_F(ModifyPasswordTest, ATradePasswordChangeAnsweredAfterASignOutIsNotTheNextUsers) {
  signInDemoUser();
  auto& profile = ZUProfileManager::manager();
  profile.setTradeAccount("T001");
  auto screen = open(false);
  const tavi::ApiScript late = tavi::ApiScript::late(5);
  peer_.script("trade", "func_fundaccount_resetpwd", late);
  fill(screen, "123456", "trade9", "trade9");
  tavi::tapButton(screen->confirmButtom.lock());
  // The request must have reached the peer before the sign-out, or the test would not cover an
  // answer that is already on its way.
  ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("trade", "func_fundaccount_resetpwd").size() == 1; }));
  profile.userLogout();
  signInDemoUser("13800138001");
  // Read after the second sign-in, so the comparison is with the next user's own values.
  const auto before = profile.tradePassWord();
  const int32_t accountType = profile.currentAccountType();
  // One second past the scripted delay, so the answer is due before the checks that nothing
  // changed.
  tavi::advanceClock(late.delay + 1);
  tavi::runPendingTasks();
  EXPECT_EQ(profile.tradePassWord(), before);
  EXPECT_EQ(profile.currentAccountType(), accountType);
  EXPECT_TRUE(tavi::visibleAlerts().empty()) << "the first user's success is not told to the next";
}

}  // namespace
