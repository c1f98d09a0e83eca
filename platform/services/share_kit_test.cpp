/*
 * Exercises the share kit's registration, authorisation, revocation, sharing and reopening
 * addresses, then the biometric check, which answers in the same delayed way. The kit is one
 * object shared by the whole process, so the fixture clears it before and after each test and
 * registers all three services in between. Answers arrive through the main run loop: a test makes
 * a call, checks that nothing has come back yet, runs the pending tasks and then looks at the
 * result. Tests about missing or partial registration reset the kit again and register only what
 * they need.
 */
#include "platform/services/share_kit.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/services/biometrics.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

using tavi::ShareKit;
using tavi::ShareService;

class ShareKitTest : public UITestBase {
 protected:
  // The ids matter beyond the fixture: without one a service's authorisation fails with 5051, and
  // the reopening schemes tested below are formed from them, such as "tencent" followed by the QQ
  // id.
  void SetUp() override {
    UITestBase::SetUp();
    kit().resetForTesting();
    kit().setWechat("wxd942bf71d276f696", "secret", "http://127.0.0.1/");
    kit().setQQ("3862017563", "key", "http://127.0.0.1/");
    kit().setWeiboSSO("5068172450", "secret", "https://127.0.0.1/manage/weibo_callback");
  }
  void TearDown() override {
    // Clears the shared kit while the UI fixture is still up, since installed services are also
    // registered with UIApplication.
    kit().resetForTesting();
    UITestBase::TearDown();
  }
  static ShareKit& kit() { return ShareKit::shared(); }

  // Runs an authorisation to its answer.
  int authorize(ShareService service) {
    // No kit answer used here is -1, so it marks "not answered yet". The completion writes to this
    // local by reference, so the pending tasks have to run before the helper returns.
    int code = -1;
    kit().authorize(service, [&](int answer) { code = answer; });
    EXPECT_EQ(code, -1) << "the kit answers later, never inside the call";
    tavi::runPendingTasks();
    return code;
  }
};

TEST_F(ShareKitTest, AuthorisationYieldsTheConfiguredAccountOrItsFailureCode) {
  kit().setAuthorizeAnswer(ShareService::QQ, tavi::ShareAccount{"qq-open", "", "小Q", "http://icon/q"});
  kit().setAuthorizeAnswer(ShareService::WeChat, std::nullopt, 5052);
  EXPECT_EQ(authorize(ShareService::QQ), 200);
  EXPECT_EQ(kit().accountFor(ShareService::QQ)->userName, "小Q");
  EXPECT_EQ(authorize(ShareService::WeChat), 5052);
  EXPECT_FALSE(kit().accountFor(ShareService::WeChat));
  // Nothing configured for Weibo: the account cannot be had.
  EXPECT_EQ(authorize(ShareService::Weibo), 5051);

  int revoked = -1;
  kit().cancelAuthorize(ShareService::QQ, [&](int code) { revoked = code; });
  tavi::runPendingTasks();
  EXPECT_EQ(revoked, 200);
  EXPECT_FALSE(kit().accountFor(ShareService::QQ));
  // The first revocation forgot the account, so this one finds none. Since `revoked` still holds
  // 200, a completion that never ran would fail the check too.
  kit().cancelAuthorize(ShareService::QQ, [&](int code) { revoked = code; });
  tavi::runPendingTasks();
  EXPECT_EQ(revoked, 5053);
}

TEST_F(ShareKitTest, AServiceNotRegisteredCannotAuthorise) {
  // Drops the ids SetUp registered. The account configured next would otherwise make the
  // authorisation succeed, so 5051 can only come from the missing registration.
  kit().resetForTesting();
  kit().setAuthorizeAnswer(ShareService::WeChat, tavi::ShareAccount{"wx-open", "", "微信用户", ""});
  EXPECT_EQ(authorize(ShareService::WeChat), 5051);
}

TEST_F(ShareKitTest, InstalledServicesAnswerTheirApplicationSchemes) {
  auto& application = UIApplication::sharedApplication();
  kit().setInstalled(ShareService::WeChat, true);
  EXPECT_TRUE(kit().isWechatInstalled());
  // Installing one service must leave the others as they were, both in the kit and in
  // UIApplication.
  EXPECT_FALSE(kit().isQQInstalled());
  EXPECT_TRUE(application.canOpenURL("weixin://"));
  EXPECT_FALSE(application.canOpenURL("mqq://"));
  kit().setInstalled(ShareService::WeChat, false);
  EXPECT_FALSE(application.canOpenURL("weixin://"));
}

// A scheme counts only with the registered id in it: the "wx" address made of zeros has the right
// shape but the wrong id and is refused.
TEST_F(ShareKitTest, TakesOnlyTheReopeningAddressesOfRegisteredServices) {
  struct Case {
    const char* url;
    bool taken;
  } cases[] = {
      {"wxd942bf71d276f696://oauth?code=1", true},
      {"tencent3862017563://qzapp", true},
      {"wb5068172450://response", true},
      {"wx0000000000000000://oauth", false},
      {"http://127.0.0.1/", false},
      {"no scheme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kit().handleOpenURL(c.url), c.taken) << c.url;
  // Refused addresses are recorded as well, so all six are expected here and not just the three
  // taken.
  EXPECT_EQ(kit().handledURLs().size(), std::size(cases));
}

TEST_F(ShareKitTest, TheEnvironmentConfiguresApplicationsAndAnswers) {
  // After this reset only WeChat and QQ are registered again. Weibo can still be listed as
  // installed, because installation does not depend on registration.
  kit().resetForTesting();
  kit().setWechat("wxd942bf71d276f696", "secret", "http://127.0.0.1/");
  kit().setQQ("3862017563", "key", "http://127.0.0.1/");
  ::setenv("TAVI_SHARE_INSTALLED", "qq,weibo", 1);
  ::setenv("TAVI_SHARE_AUTHORIZE", "demo", 1);
  kit().configureFromEnvironment();
  EXPECT_FALSE(kit().isWechatInstalled());
  EXPECT_TRUE(kit().isQQInstalled());
  EXPECT_TRUE(UIApplication::sharedApplication().canOpenURL("sinaweibo://"));
  // WeChat is absent from the installed list yet authorises, so the demo answer does not need the
  // service's application.
  EXPECT_EQ(authorize(ShareService::WeChat), 200);
  ::setenv("TAVI_SHARE_AUTHORIZE", "5052", 1);
  // A second call replaces the demo answers with the failure code, so QQ now yields 5052.
  kit().configureFromEnvironment();
  EXPECT_EQ(authorize(ShareService::QQ), 5052);
  ::unsetenv("TAVI_SHARE_INSTALLED");
  ::unsetenv("TAVI_SHARE_AUTHORIZE");
}

TEST_F(ShareKitTest, PostsAreRecordedAndAnsweredLater) {
  tavi::SharePost post;
  post.target = tavi::ShareTarget::WechatTimeline;
  post.title = "标题";
  int code = -1;
  kit().post(post, [&](int answer) { code = answer; });
  EXPECT_EQ(code, -1);
  tavi::runPendingTasks();
  // No share code was configured, so the default of 200 is answered.
  EXPECT_EQ(code, 200);
  // ASSERT stops the test here when nothing was recorded, which keeps the index below in range.
  ASSERT_EQ(kit().posts().size(), 1u);
  EXPECT_EQ(kit().posts()[0].title, "标题");
}

// Each state is checked twice: whether the policy can be evaluated, and what evaluating it
// answers. Evaluation still replies when biometrics are not available, with false.
TEST_F(ShareKitTest, BiometricsAnswerFromTheSetting) {
  struct Case {
    tavi::BiometricState state;
    bool canEvaluate;
    bool success;
  } cases[] = {
      {tavi::BiometricState::NotAvailable, false, false},
      {tavi::BiometricState::Match, true, true},
      {tavi::BiometricState::Mismatch, true, false},
  };
  for (const auto& c : cases) {
    tavi::BiometricSettings::setState(c.state);
    tavi::LAContext context;
    tavi::LAError error;
    EXPECT_EQ(context.canEvaluatePolicy(tavi::LAPolicy::DeviceOwnerAuthenticationWithBiometrics, &error),
              c.canEvaluate);
    // The optional tells "no reply yet" from a reply of false; a plain bool could not show that
    // the answer came later.
    std::optional<bool> replied;
    context.evaluatePolicy(tavi::LAPolicy::DeviceOwnerAuthenticationWithBiometrics, "指纹验证",
                           [&](bool success, std::optional<tavi::LAError>) { replied = success; });
    EXPECT_FALSE(replied);
    tavi::runPendingTasks();
    EXPECT_EQ(replied, c.success);
  }
  // The setting is static and would otherwise carry the last case's state into later tests.
  tavi::BiometricSettings::resetForTesting();
}

}  // namespace
