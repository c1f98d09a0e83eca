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
    return alerts.empty() ? nullptr : alerts.back();
  }
  static std::string takeAlert() {
    auto alert = topAlert();
    if (!alert) return "";
    EXPECT_EQ(alert->alertTitle(), "提示");
    const std::string message = alert->alertMessage().value_or("");
    EXPECT_TRUE(alert->chooseButton("确定"));
    tavi::advanceClock(0.5);
    return message;
  }
};

TEST_F(ModifyPasswordTest, ChecksComeInOrderAndSendNothing) {
  auto screen = open(true);
  EXPECT_EQ(screen->title(), "修改密码");
  const char* kFormat = "密码格式不正确:（长度为6 ~ 16位的字母或数字组合）";
  struct Case {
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
  fill(screen, "654321", "abc123", "abc123");
  tavi::tapButton(screen->confirmButtom.lock());
  ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }));
  EXPECT_EQ(takeAlert(), "原密码错误");
  EXPECT_EQ(screen->NewPassword.lock()->text(), "abc123") << "fields keep their text";

  fill(screen, "123456", "abc123", "abc123");
  tavi::tapButton(screen->confirmButtom.lock());
  ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }));
  const Json sent = peer_.lastBody("user", "func_user_update_passwd");
  EXPECT_EQ(sent["password"], zu_account::passwordDigest("abc123"));
  EXPECT_EQ(sent["previous_pass_word"], "E10ADC3949BA59ABBE56E057F20F883E");
  EXPECT_EQ(sent["access_token"], ZUProfileManager::manager().accessToken().value_or("?"));
  auto alert = topAlert();
  EXPECT_EQ(alert->alertMessage(), "修改密码成功，请重新登录");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
  EXPECT_TRUE(ZUProfileManager::manager().isUserLogin()) << "nothing signed out before the choice";

  EXPECT_TRUE(alert->chooseButton("确定"));
  tavi::advanceClock(1);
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
  fill(screen, "any123", "trade9", "trade9");
  tavi::tapButton(screen->confirmButtom.lock());
  ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }));
  EXPECT_EQ(takeAlert(), "修改交易密码成功");
  const Json sent = peer_.lastBody("trade", "func_fundaccount_resetpwd");
  EXPECT_EQ(sent["new_password"], zu_account::passwordDigest("trade9"));
  EXPECT_EQ(sent["busin_account"], "S10086");
  EXPECT_EQ(sent["password"], "any123") << "the current password goes as typed, for the server to judge";
  EXPECT_EQ(profile.tradePassWord(), "trade9");
  EXPECT_EQ(profile.currentAccountType(), 1);
  EXPECT_EQ(screen->NewPassword.lock()->text(), "");
  renderToPng(*screen->view(), "modify_password_screen");
}

}  // namespace
