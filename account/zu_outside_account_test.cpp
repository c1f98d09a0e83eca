// The share and authorisation manager, the outside-account sign-in of the sign-in screen and the
// bind-mobile screen, against the API peer's demo users and the share kit stand-in.
#include <algorithm>

#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_complete_register_view_controller.h"
#include "account/zu_login_view_controller.h"
#include "account/zu_third_party_bind_mobile_view_controller.h"
#include "account/zu_third_party_login_binding_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"
#include "account/zu_umeng_auth_share_manager.h"
#include "platform/foundation/log.h"
#include "platform/services/share_kit.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace {

using account_testing::AccountFixture;
using account_testing::Json;
using tavi::ShareAccount;
using tavi::ShareService;

// The first field holds the open id and the second the user id. WeChat and QQ fill the first and
// Weibo the second, so wherever a test expects wb-uid-1 as open_id, the user id was chosen for
// Weibo.
const ShareAccount kWechat{"wx-open-1", "", "微信小明", "http://icon/wx"};
const ShareAccount kQQ{"qq-open-1", "", "QQ小红", "http://icon/qq"};
const ShareAccount kWeibo{"", "wb-uid-1", "微博小刚", "http://icon/wb"};

// Common ground for the tests below: a share kit with a prepared answer for each of the three
// services, a peer that knows the demo accounts, and nobody signed in. The helpers bind an account
// on the server, wait for a pushed screen and answer alerts.
class OutsideAccountTest : public ::testing::Test, public AccountFixture {
 protected:
  // The order matters. The kit is one shared object, so it is reset before the manager registers
  // with it and before the answers are set; a later reset could undo both. The logout clears a
  // session that an earlier test may have left in the shared profile.
  OutsideAccountTest() {
    peer_.useDemoOutsideAccounts();
    kit().resetForTesting();
    ZUUMengAuthShareManager::manager().initialize();
    kit().setAuthorizeAnswer(ShareService::WeChat, kWechat);
    kit().setAuthorizeAnswer(ShareService::QQ, kQQ);
    kit().setAuthorizeAnswer(ShareService::Weibo, kWeibo);
    ZUProfileManager::manager().userLogout();
  }
  // The kit outlives the test, so answers and installed flags set here must not reach the next
  // one.
  ~OutsideAccountTest() override { kit().resetForTesting(); }
  static tavi::ShareKit& kit() { return tavi::ShareKit::shared(); }

  // Binds an outside account to the demo user's number on the server, proving the number by its code
  // first as the binding screen does.
  void bindOnServer(const std::string& channel, const std::string& openId) {
    auto& manager = ZUHttpsRequestManager::manager();
    api_testing::Outcome sent, checked, outcome;
    manager.requestSMSWithMobile(ApiPeerDemoMobile(), sent.block());
    // Each step needs the one before: the code can be read from the peer only once it has been
    // sent, and the binding follows the checked code. A failed ASSERT leaves only this helper, so
    // the calling test goes on and fails at its own checks.
    ASSERT_TRUE(waitFor(sent));
    manager.requestCheckSMSWithMobile(ApiPeerDemoMobile(), peer_.lastSmsCode(ApiPeerDemoMobile()), checked.block());
    ASSERT_TRUE(waitFor(checked));
    ASSERT_TRUE(checked.result);
    manager.requestThirdPartBindWithMobileNum(ApiPeerDemoMobile(), "", "", channel, openId, "name", outcome.block());
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_TRUE(outcome.result);
    // Drops the three requests made here, so that tests which count requests or expect none see
    // only what the screen sends.
    peer_.clearRequests();
  }
  static std::string ApiPeerDemoMobile() { return tavi::ApiPeer::kDemoMobile; }

  std::shared_ptr<UIViewController> top() { return navigation()->topViewController(); }
  // Waits for the pushed screen of class T on top.
  template <class T>
  std::shared_ptr<T> waitForTop() {
    // Filled by the predicate on each try and still null if the wait runs out, which is why
    // callers assert on the result.
    std::shared_ptr<T> found;
    waitFor([&] {
      found = std::dynamic_pointer_cast<T>(top());
      return found != nullptr;
    });
    // The screen is on top as soon as the push begins; the clock then runs the transition out so
    // that the test can touch it.
    tavi::advanceClock(UIViewController::kTransitionDuration);
    return found;
  }
  // Waits for an alert and answers it with `title`.
  bool answerAlert(const std::string& message, const std::string& title) {
    // The full text is compared, so an answer never goes to a different alert that happens to be
    // on top. The result is false when the alert does not come or has no button with that title.
    if (!waitFor([&] { return tavi::topAlert() && tavi::topAlert()->alertMessage() == message; })) return false;
    tavi::advanceClock(UIViewController::kTransitionDuration);
    if (!tavi::chooseAlertAction(title)) return false;
    // The first advance ends the presentation and this one the dismissal, so a following alert can
    // be waited for and answered in the same way.
    tavi::advanceClock(UIViewController::kTransitionDuration);
    return true;
  }
};

// ---- the manager ---------------------------------------------------------------------------

TEST_F(OutsideAccountTest, ManagerRegistersThePropertyListValuesAndTakesEveryAddress) {
  // Nothing is called here first: the fixture's constructor has already run initialize, and this
  // reads what it handed to the kit.
  const auto& registration = kit().registration();
  EXPECT_EQ(registration.appKey, "local-push-app-key");
  EXPECT_EQ(registration.wechatAppId, "wx3b9d05a8c71e4f26");
  EXPECT_EQ(registration.wechatAppSecret, "e8b85403b0e275802ed38b2bd653df18");
  EXPECT_EQ(registration.wechatURL, "http://127.0.0.1/");
  EXPECT_EQ(registration.weiboAppKey, "5068172450");
  EXPECT_EQ(registration.weiboAppSecret, "7f31a99fd34a3eef173bd3e7009f0b65");
  EXPECT_EQ(registration.weiboRedirectURL, "https://127.0.0.1/manage/weibo_callback");
  EXPECT_EQ(registration.qqAppId, "3862017563");
  EXPECT_EQ(registration.qqAppKey, "tR8cSx6IiNe0IlRv");
  // QQ and WeChat are registered with one and the same address.
  EXPECT_EQ(registration.qqURL, registration.wechatURL);
  EXPECT_FALSE(registration.logEnabled);

  auto& manager = ZUUMengAuthShareManager::manager();
  // A foreign address and even an empty one are answered with true and still reach the kit: three
  // calls, three entries.
  for (const char* url : {"wx3b9d05a8c71e4f26://oauth", "http://elsewhere/", ""}) EXPECT_TRUE(manager.handleOpenURL(url));
  EXPECT_EQ(kit().handledURLs().size(), 3u);

  tavi::ScopedLogCapture logs;
  // The first field decides whether anything is logged, so each call is made once with true and
  // once with false. The two strings and the two numbers are joined by a space, hence "zh_CN CN"
  // and "-2 0".
  manager.onReq({true, "来自分享的消息"});
  manager.onReq({false, "not shown"});
  manager.onResp({true, "zh_CN", "CN", -2, 0});
  manager.onResp({false, "en", "US", 0, 0});
  EXPECT_TRUE(logs.contains("来自分享的消息"));
  EXPECT_TRUE(logs.contains("zh_CN CN"));
  EXPECT_TRUE(logs.contains("-2 0"));
  EXPECT_FALSE(logs.contains("not shown"));
  EXPECT_FALSE(logs.contains("en US"));

  // A code without a text gives no value rather than an empty string. 201 beside 200 shows that
  // the lookup is exact and not by range.
  struct Case {
    int64_t code;
    std::optional<std::string> text;
  } cases[] = {
      {200, "成功"}, {400, "授权用户token错误"}, {505, "用户被封禁"},
      {510, "发送失败（由于内容不符合要求或者其他原因）"}, {5007, "发送内容为空"}, {5016, "分享内容重复"},
      {5020, "授权之后没有得到用户uid"}, {5027, "token过期"}, {5050, "网络错误"}, {5051, "获取账户失败"},
      {5052, "用户取消授权"}, {5053, "用户没有登录"},
      {100031, "QQ空间应用没有在QQ互联平台上申请上传图片到相册的权限"}, {0, std::nullopt}, {201, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ZUUMengAuthShareManager::messageFromResponseCode(c.code), c.text) << c.code;
}

TEST_F(OutsideAccountTest, AuthorisationHandsTheAccountOverThenKeepsOnlyThatServicesNickname) {
  auto& profile = ZUProfileManager::manager();
  auto& manager = ZUUMengAuthShareManager::manager();
  // Stored beforehand so that the QQ authorisation can be seen to leave another service's name
  // alone, and the later WeChat failure has something to remove.
  profile.setWechatNickName("旧微信名");
  std::optional<std::string> seenInCompletion;
  std::optional<ShareAccount> handed;
  manager.authorizeQQWithCompleteBlock([&](const std::optional<ShareAccount>& account, const std::optional<std::string>& message, int code) {
    handed = account;
    // Reads the profile from inside the callback to pin the order. A caller must take the name
    // from the account it is handed, because the profile does not have it yet.
    seenInCompletion = profile.QQNickName();
    EXPECT_EQ(message, "成功");
    EXPECT_EQ(code, 200);
  });
  // The answer comes through the task queue, so the callback has not run until this drains it.
  tavi::runPendingTasks();
  EXPECT_EQ(handed, kQQ);
  EXPECT_FALSE(seenInCompletion) << "the caller runs before the manager stores the name";
  EXPECT_EQ(profile.QQNickName(), "QQ小红");
  EXPECT_EQ(profile.wechatNickName(), "旧微信名");

  // No account and code 5052. The text that comes with it is the one messageFromResponseCode gives
  // for that code.
  kit().setAuthorizeAnswer(ShareService::WeChat, std::nullopt, 5052);
  std::optional<std::string> message;
  int code = 0;
  manager.authorizeWeChatWithCompleteBlock([&](const std::optional<ShareAccount>& account, const std::optional<std::string>& text, int answer) {
    EXPECT_FALSE(account);
    message = text;
    code = answer;
  });
  tavi::runPendingTasks();
  EXPECT_EQ(code, 5052);
  EXPECT_EQ(message, "用户取消授权");
  EXPECT_FALSE(profile.wechatNickName()) << "a cancelled authorisation removes the stored name";

  // The callback may be null; the nickname is stored all the same.
  manager.authorizeWeboWithCompleteBlock(nullptr);
  tavi::runPendingTasks();
  EXPECT_EQ(profile.weiboNickName(), "微博小刚");
}

TEST_F(OutsideAccountTest, SharesGoToTheirOneTargetInTheirForm) {
  auto& manager = ZUUMengAuthShareManager::manager();
  tavi::ScopedLogCapture logs;
  // The argument order differs from method to method: here the address comes first and the title
  // last, while the next call begins with the title. Distinct texts make a swapped argument show
  // up in the comparison below.
  manager.shareInWechatSessionWithUrl("http://page", "正文", "PNG", "标题");
  manager.shareWechatCircleSessionWithTypeAppWithTitle("标题", "http://page", "PNG", "正文", "extra");
  manager.shareInTencentSessionAsTypeAppWithTitle("标题", "正文", "PNG", "http://page");
  manager.shareInWeiboSessionWithTypeAppWithTitle("微博文字", "正文", "PNG");
  manager.shareInWechatSessionAsTypeApppWithTitle("标题", "正文", "PNG", "extra");
  manager.shareInWechatSessionWithImage("PNG");
  manager.shareInTencentSessionWithImage("PNG");
  manager.shareInQzoneSessionWithTypeAppWithTitle("标题", "正文", "PNG");
  // All eight shares are started before the queue is drained, and their posts are expected in the
  // order of the calls, which lets the table below be matched by index.
  tavi::runPendingTasks();
  const auto& posts = kit().posts();
  ASSERT_EQ(posts.size(), 8u);
  // One target can take several forms: the WeChat session appears with form 4 when an address is
  // given, 3 without one and 2 for an image alone.
  struct Case {
    tavi::ShareTarget target;
    int form;
    const char* title;
    const char* url;
  } cases[] = {
      {tavi::ShareTarget::WechatSession, 4, "标题", "http://page"},
      {tavi::ShareTarget::WechatTimeline, 3, "标题", "http://page"},
      {tavi::ShareTarget::QQ, 0, "标题", "http://page"},
      {tavi::ShareTarget::Weibo, 0, "微博文字", ""},
      {tavi::ShareTarget::WechatSession, 3, "标题", ""},
      {tavi::ShareTarget::WechatSession, 2, "", ""},
      {tavi::ShareTarget::QQ, 1, "", ""},
      {tavi::ShareTarget::Qzone, 0, "标题", ""},
  };
  for (size_t i = 0; i < posts.size(); ++i) {
    EXPECT_EQ(posts[i].target, cases[i].target) << i;
    EXPECT_EQ(posts[i].messageForm, cases[i].form) << i;
    EXPECT_EQ(posts[i].title, cases[i].title) << i;
    EXPECT_EQ(posts[i].url, cases[i].url) << i;
    // The image-only forms post no content.
    EXPECT_EQ(posts[i].content, (i == 5 || i == 6) ? "" : "正文") << i;
    EXPECT_EQ(posts[i].imageData, "PNG") << i;
  }
  // Posts 1 and 4 are the two calls that were given an extra text.
  EXPECT_EQ(posts[4].extraInfo, "extra");
  EXPECT_EQ(posts[1].extraInfo, "extra");
  EXPECT_FALSE(posts[3].hasURLResource);
  EXPECT_TRUE(logs.contains("分享成功！"));
}

// ---- the sign-in screen ---------------------------------------------------------------------

TEST_F(OutsideAccountTest, ServiceButtonsShowForInstalledApplicationsWeiboAlways) {
  // All four combinations, so that neither button can depend on the other's application. Weibo's
  // installed flag is not touched here, and its button must show in every round.
  struct Case {
    bool wechat, qq;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    kit().setInstalled(ShareService::WeChat, c.wechat);
    kit().setInstalled(ShareService::QQ, c.qq);
    // The flags are set before this, and a new screen is made for each round, so the buttons are
    // laid out for the combination under test.
    auto login = showLoginTree<ZULoginViewController>();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->wxView.lock()->isHidden(), !c.wechat);
    EXPECT_EQ(login->QQView.lock()->isHidden(), !c.qq);
    EXPECT_FALSE(login->wbView.lock()->isHidden());
  }
}

TEST_F(OutsideAccountTest, AnUnboundAccountOpensTheBindScreenWithTheFourKeys) {
  // The pointer to a member function lets one loop press all three service buttons and hold them
  // to the same path: authorise, ask for the bind status, then open the bind screen.
  struct Case {
    void (ZULoginViewController::*action)();
    const char* channel;
    ShareAccount account;
    const char* id;
  } cases[] = {
      {&ZULoginViewController::actionWechatLogin, "1", kWechat, "wx-open-1"},
      {&ZULoginViewController::actionQQLogin, "2", kQQ, "qq-open-1"},
      {&ZULoginViewController::actionWeiBoLogin, "3", kWeibo, "wb-uid-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    // The last body and the empty list checked below must belong to this round alone.
    peer_.clearRequests();
    auto login = showLoginTree<ZULoginViewController>();
    ((*login).*c.action)();
    // Nothing has been bound on the server, so the status query answers "not bound" and the
    // sign-in turns to this screen.
    auto bind = waitForTop<ZUThirdPartyBindMobileViewController>();
    ASSERT_TRUE(bind);
    EXPECT_EQ(bind->thirdPartyUserInfoDict,
              (Json{{"open_id", c.id}, {"user_avastar", c.account.iconURL}, {"open_name", c.account.userName},
                    {"channel", c.channel}}));
    EXPECT_EQ(peer_.lastBody("user", "func_social_account_bind_status"), (Json{{"channel", c.channel}, {"open_id", c.id}}));
    EXPECT_FALSE(login->ifBinded);
    EXPECT_EQ(ZUProfileManager::manager().thirdPartNickName(), c.account.userName);
    // An unbound account must not even try the sign-in request.
    EXPECT_TRUE(peer_.requestsFor("user", "func_login_social_channel").empty());
  }
  auto& profile = ZUProfileManager::manager();
  // After three rounds all three ids are still there, because each service has its own.
  // thirdPartNickName is a single value, replaced in each round.
  EXPECT_EQ(profile.wechatOpenID(), "wx-open-1");
  EXPECT_EQ(profile.QQOpenID(), "qq-open-1");
  EXPECT_EQ(profile.weiboOpenID(), "wb-uid-1") << "Weibo is known by its user id";
}

TEST_F(OutsideAccountTest, ABoundAccountSignsInAndRunsTheChainWithoutEventOrDeviceToken) {
  bindOnServer("3", "wb-uid-1");
  // With a token stored, the missing update request further down means that this way of signing in
  // does not send it, not that there was nothing to send.
  ZUProfileManager::manager().setDeviceToken("dev-1");
  auto login = showLoginTree<ZULoginViewController>();
  login->actionWeiBoLogin();
  // The start-up chain runs only after a successful sign-in, so its first run marks the point
  // where the session below can be read.
  ASSERT_TRUE(waitFor([&] { return initializeRuns > 0; }));
  EXPECT_TRUE(login->ifBinded);
  EXPECT_EQ(peer_.lastBody("user", "func_login_social_channel"), (Json{{"channel", "3"}, {"open_id", "wb-uid-1"}}));
  auto& profile = ZUProfileManager::manager();
  EXPECT_TRUE(profile.isUserLogin());
  EXPECT_EQ(profile.userId(), "10086");
  EXPECT_EQ(profile.currentAccountType(), 0);
  EXPECT_EQ(hudTextIn(login->view()), "");
  EXPECT_TRUE(events.empty());
  // Drains the queue before looking for a device token request, so that one still waiting to be
  // sent would be caught.
  tavi::runPendingTasks();
  EXPECT_TRUE(peer_.requestsFor("user", "func_device_token_update").empty());
  // The main screen becomes the root only once the chain has reported its end.
  allFinishedReport();
  EXPECT_EQ(rootClass(), "ZUMainViewController");
}

TEST_F(OutsideAccountTest, ACancelledOrRefusedOutsideSignInStoresNothing) {
  // Cancelled with the service: the kit's text, nothing asked of the server.
  kit().setAuthorizeAnswer(ShareService::QQ, std::nullopt, 5052);
  auto login = showLoginTree<ZULoginViewController>();
  login->actionQQLogin();
  // The cancellation arrives through the queue. It ends the sign-in before the bind status is
  // asked, which the empty request list below confirms.
  tavi::runPendingTasks();
  EXPECT_EQ(toast(), "用户取消授权");
  EXPECT_TRUE(hudLasts(1.5));
  EXPECT_FALSE(ZUProfileManager::manager().QQOpenID());
  EXPECT_TRUE(peer_.requests().empty());

  // Bound, but the server refuses the sign-in: its reason, or the sign-in's own words when it gave
  // none, and the session stays the one before.
  bindOnServer("1", "wx-open-1");
  // Gives the profile a session with a known token, so that a refused sign-in can be seen to leave
  // token and user as they were.
  signIn("at-before");
  const struct {
    const char* reason;
    const char* toast;
  } refusals[] = {{"账号已冻结", "账号已冻结"}, {"", "登录失败，请稍后再试"}};
  // With a reason the toast repeats it; with an empty one the sign-in's own sentence takes its
  // place.
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.toast);
    peer_.script("user", "func_login_social_channel", tavi::ApiScript::failure(1011, refusal.reason));
    // Counted before the tap, because the request of the first round is still in the list and
    // would satisfy a plain "not empty" wait in the second.
    const size_t before = peer_.requestsFor("user", "func_login_social_channel").size();
    login->actionWechatLogin();
    ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("user", "func_login_social_channel").size() > before; }));
    // A second wait is needed: the request having reached the server does not mean that its answer
    // has been shown.
    ASSERT_TRUE(waitFor([&] { return hud() != nullptr; }));
    EXPECT_EQ(toast(), refusal.toast);
    EXPECT_TRUE(hudLasts(1.5));
    auto& profile = ZUProfileManager::manager();
    EXPECT_EQ(profile.accessToken(), "at-before");
    EXPECT_EQ(profile.userId(), "10086");
    EXPECT_EQ(initializeRuns, 0);
  }
}

// ---- the bind-mobile screen -------------------------------------------------------------------

class BindMobileTest : public OutsideAccountTest {
 protected:
  // Reaches the bind screen the way a user does, through the sign-in screen. The channel picks the
  // button, while the account comes from the kit's answer, so a test that wants another account
  // sets that answer before calling this. The account must be unbound, or the sign-in would go
  // straight through.
  std::shared_ptr<ZUThirdPartyBindMobileViewController> open(const ShareAccount& /*account*/, const char* channel) {
    auto login = showLoginTree<ZULoginViewController>();
    if (std::string(channel) == "1") login->actionWechatLogin();
    if (std::string(channel) == "2") login->actionQQLogin();
    if (std::string(channel) == "3") login->actionWeiBoLogin();
    auto bind = waitForTop<ZUThirdPartyBindMobileViewController>();
    EXPECT_TRUE(bind);
    return bind;
  }
  // Empties both fields first so that text from an earlier call does not join the new one, then
  // types as a user would.
  void type(const std::shared_ptr<ZUThirdPartyBindMobileViewController>& bind, const std::string& phone,
            const std::string& code) {
    bind->phoneTF.lock()->setText("");
    bind->smsTF.lock()->setText("");
    EXPECT_TRUE(tavi::typeText(bind->phoneTF.lock(), phone));
    EXPECT_TRUE(tavi::typeText(bind->smsTF.lock(), code));
  }
  // Asks for a code for `phone` and types it.
  void fetchAndType(const std::shared_ptr<ZUThirdPartyBindMobileViewController>& bind, const std::string& phone) {
    type(bind, phone, "");
    // The count before the tap tells this request from earlier ones for a code.
    const size_t asked = peer_.requestsFor("user", "func_account_sendmsg").size();
    tavi::tapButton(bind->fetchSMSButton.lock());
    ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("user", "func_account_sendmsg").size() > asked; }));
    // Waits until no message is left, so that a later toast check cannot read one from this step;
    // a message that stays is printed with the failure.
    ASSERT_TRUE(waitFor([&] { return toast().empty(); })) << toast();
    // The number is typed again because type clears both fields. The code is looked up by number,
    // so it is the one sent to this phone.
    type(bind, phone, peer_.lastSmsCode(phone));
  }
};

TEST_F(BindMobileTest, ChecksStopAtTheFirstFailureAndSendNothing) {
  auto bind = open(kWechat, "1");
  EXPECT_EQ(bind->title(), "确认身份信息");
  peer_.clearRequests();
  // Eleven digits, but beginning with 128, which is refused. The code button reports this with an
  // alert, whereas the register button below uses a toast.
  type(bind, "12800138000", "");
  tavi::tapButton(bind->fetchSMSButton.lock());
  tavi::advanceClock(UIViewController::kTransitionDuration);
  ASSERT_TRUE(tavi::topAlert());
  EXPECT_EQ(tavi::topAlert()->alertMessage(), "手机号有误");
  EXPECT_EQ(bind->fetchSMSButton.lock()->titleForState(UIControlStateNormal), "获取验证码") << "no countdown";
  // The alert has to be gone before the register button is tapped.
  EXPECT_TRUE(tavi::chooseAlertAction(tavi::topAlert()->buttonTitles().front()));
  tavi::advanceClock(UIViewController::kTransitionDuration);

  // The ten-digit number comes with a filled-in code, so the number is what fails; the other two
  // have a good number, and a code of two spaces counts as empty.
  struct Case {
    const char* phone;
    const char* code;
    const char* toast;
  } cases[] = {{"1380013800", "123456", "手机号有误"}, {"13800138000", "", "验证码不能为空"}, {"13800138000", "  ", "验证码不能为空"}};
  for (const auto& c : cases) {
    type(bind, c.phone, c.code);
    tavi::tapButton(bind->registerButton.lock());
    // Read right after the tap without waiting, since these checks are made on the device.
    EXPECT_EQ(toast(), c.toast) << c.phone << "/" << c.code;
  }
  // Two more seconds give a delayed request the chance to appear before the list is expected to be
  // empty.
  tavi::advanceClock(2);
  EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(BindMobileTest, ARegisteredNumberIsBoundThenSignedInKeepingOrReplacingTheNickname) {
  // "否" keeps the name the server has for the user and "是" takes the one from the outside account.
  struct Case {
    const char* answer;
    const char* nickName;
  } cases[] = {{"否", "塔维演示"}, {"是", "QQ小红"}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The round before ended signed in.
    ZUProfileManager::manager().userLogout();
    // A new id in each round, qq-open-1 and then qq-open-2. The first round binds its id on the
    // server, and a bound account would sign in directly without opening the bind screen.
    kit().setAuthorizeAnswer(ShareService::QQ, ShareAccount{"qq-open-" + std::to_string(++round), "", "QQ小红", ""});
    initializeRuns = 0;
    tavi::advanceClock(91);  // the code button's countdown of the round before ends: each binding takes a code of its own
    auto bind = open(kQQ, "2");
    fetchAndType(bind, ApiPeerDemoMobile());
    EXPECT_FALSE(bind->fetchSMSButton.lock()->isEnabled()) << "the countdown runs";
    tavi::tapButton(bind->registerButton.lock());
    // The demo number belongs to a registered user, so the screen offers to bind that user instead
    // of registering a new one.
    ASSERT_TRUE(answerAlert("用户已注册，是否绑定此用户？", "是"));
    const Json sent = peer_.lastBody("user", "func_social_account_bind");
    EXPECT_EQ(sent["mobile_tel"], ApiPeerDemoMobile());
    EXPECT_EQ(sent["channel"], "2");
    EXPECT_EQ(sent["open_id"], "qq-open-" + std::to_string(round));
    EXPECT_EQ(sent["open_name"], "QQ小红");
    EXPECT_EQ(sent["sex"], "");
    // The question about the user's details comes after the binding, and the sign-in goes on once
    // it is answered.
    ASSERT_TRUE(answerAlert("是否覆盖用户信息？", c.answer));
    ASSERT_TRUE(waitFor([&] { return initializeRuns > 0; }));
    auto& profile = ZUProfileManager::manager();
    EXPECT_TRUE(profile.isUserLogin());
    EXPECT_EQ(profile.currentAccountType(), 0);
    EXPECT_EQ(bind->userDict["nick_name"], c.nickName);
    EXPECT_EQ(profile.nickName(), c.nickName) << "only this device's profile holds the choice";
    EXPECT_TRUE(peer_.requestsFor("user", "func_account_update").empty());
    allFinishedReport();
    EXPECT_EQ(rootClass(), "ZUMainViewController");
    // The factory would otherwise still hold this round's main screen when the next round begins.
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
}

// The profile the sign-in asks for last is refused: the refusal reads once, as the request layer's
// toast with nothing of the screen over it, and nothing goes on.
TEST_F(BindMobileTest, ARefusedProfileAfterBindingIsToldOnce) {
  // An id that is bound nowhere, so that the bind screen opens.
  kit().setAuthorizeAnswer(ShareService::QQ, ShareAccount{"qq-open-9", "", "QQ小红", ""});
  auto bind = open(kQQ, "2");
  fetchAndType(bind, ApiPeerDemoMobile());
  // Set only now, just before the final tap, so that the refusal meets the profile query at the
  // end of this sign-in. The binding itself still succeeds, as the second question shows.
  peer_.script("user", "func_access_token_user", tavi::ApiScript::failure(1006, "请先登录"));
  tavi::tapButton(bind->registerButton.lock());
  ASSERT_TRUE(answerAlert("用户已注册，是否绑定此用户？", "是"));
  ASSERT_TRUE(answerAlert("是否覆盖用户信息？", "否"));
  ASSERT_TRUE(waitFor([&] { return toast() == "请先登录"; }));
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"请先登录"});
  // Although the binding went through, the start-up chain must not begin without a profile.
  EXPECT_EQ(initializeRuns, 0);
}

TEST_F(BindMobileTest, AnUnknownNumberGoesOnToRegistrationWithTheOutsideAccount) {
  auto bind = open(kWeibo, "3");
  // No user has this number on the server, which leads to the question about registering instead
  // of the one about binding.
  fetchAndType(bind, "13900000077");
  tavi::tapButton(bind->registerButton.lock());
  ASSERT_TRUE(answerAlert("用户未注册，是否完成注册？", "是"));
  auto complete = waitForTop<ZUCompleteRegisterViewController>();
  ASSERT_TRUE(complete);
  // The bind screen hands over the outside account, the number with its code and the device's
  // details in one object. The outside name is also put in as the nickname.
  const Json& info = complete->userInfoDict();
  EXPECT_EQ(info["open_id"], "wb-uid-1");
  EXPECT_EQ(info["open_name"], "微博小刚");
  EXPECT_EQ(info["channel"], "3");
  EXPECT_EQ(info["mobile_tel"], "13900000077");
  EXPECT_EQ(info["nick_name"], "微博小刚");
  EXPECT_EQ(info["user_avastar"], "") << "the outside avatar is not registered";
  EXPECT_EQ(info["verify_code"], peer_.lastSmsCode("13900000077"));
  EXPECT_EQ(info["device_type"], "0");
  EXPECT_TRUE(info.contains("device_id"));
  EXPECT_TRUE(info.contains("device_token"));
  // Nothing is bound beforehand: the registration request carries the open id, and that is what
  // ties the account to the new user.
  EXPECT_TRUE(peer_.requestsFor("user", "func_social_account_bind").empty());

  // The registration ends signed in, with the outside account now known to the server.
  EXPECT_TRUE(tavi::typeText(complete->passwordTF.lock(), "abc123"));
  EXPECT_TRUE(tavi::typeText(complete->surePasswordTF.lock(), "abc123"));
  tavi::tapButton(complete->loginButton.lock());
  ASSERT_TRUE(waitFor([&] { return initializeRuns > 0; }));
  EXPECT_EQ(peer_.lastBody("user", "func_account_register")["open_id"], "wb-uid-1");
  EXPECT_TRUE(ZUProfileManager::manager().isUserLogin());
  api_testing::Outcome status;
  // Asks the server itself with the channel and id the sign-in would use; "1" means that the next
  // sign-in with this account needs no bind screen.
  ZUHttpsRequestManager::manager().requestThirdPartIfBindedWithChannel("3", "wb-uid-1", status.block());
  ASSERT_TRUE(waitFor(status));
  ASSERT_TRUE(status.result);
  EXPECT_EQ((*status.result)["bind_status"], "1");
  // Ends the session of the first half, so that the second half starts from the sign-in screen
  // signed out.
  ZUProfileManager::manager().userLogout();

  // "否" on the question leaves the user on the screen (once the code button is free again).
  tavi::advanceClock(95);
  // Another id and, below, another number, since wb-uid-1 is now bound and 13900000077 is now
  // registered; either would lead away from the question wanted here.
  kit().setAuthorizeAnswer(ShareService::Weibo, ShareAccount{"", "wb-uid-2", "微博小刚", ""});
  auto again = open(kWeibo, "3");
  fetchAndType(again, "13900000078");
  tavi::tapButton(again->registerButton.lock());
  ASSERT_TRUE(answerAlert("用户未注册，是否完成注册？", "否"));
  tavi::runPendingTasks();
  // The same object is still on top, so declining neither leaves the screen nor opens a new one.
  EXPECT_EQ(top(), again);
}

TEST_F(BindMobileTest, TheCountdownResumesAfterLeavingAndTheScreenRenders) {
  auto bind = open(kWechat, "1");
  fetchAndType(bind, "13900000079");
  // Time on the screen and time away from it count alike: 30 and 10 seconds of a 90 second
  // countdown leave the 50 shown below.
  tavi::advanceClock(30);
  navigation()->popViewControllerAnimated(false);
  tavi::advanceClock(10);
  // A new sign-in makes a new bind screen, so the remaining time cannot be kept in the screen that
  // was popped.
  auto again = open(kWechat, "1");
  EXPECT_EQ(again->fetchSMSButton.lock()->titleForState(UIControlStateNormal), "50s");
  EXPECT_FALSE(again->fetchSMSButton.lock()->isEnabled());
  renderToPng(*window(), "account_bind_mobile");
}

// ---- the binding screen -----------------------------------------------------------------------

class BindingTest : public OutsideAccountTest {
 protected:
  using Screen = ZUThirdPartyLoginBindingController;
  // The base constructor logs out, so the sign-in has to come here, after it. The mobile number is
  // stored too because the bind request sends it as mobile_tel.
  BindingTest() {
    signInDemoUser();
    ZUProfileManager::manager().setMobile_no(ApiPeerDemoMobile());
  }
  // Returns only after the three status queries of the opening, one per service, so a test may
  // clear the requests and then count new ones from zero.
  std::shared_ptr<Screen> open() {
    auto screen = push(tavi::makeUI<Screen>());
    EXPECT_TRUE(waitForQueries(3));
    return screen;
  }
  // Counts from the last clearRequests, so after clearing, 1 means that the screen has asked
  // again. The count is a minimum, not an exact number.
  bool waitForQueries(size_t count) {
    if (!waitFor([&] { return peer_.requestsFor("user", "func_social_account_info").size() >= count; })) return false;
    settle();  // the answers arrive and the rows show them
    return true;
  }
  // Lets loopback answers arrive and the run loop drain.
  void settle() {
    // The condition is never met, so each wait uses its full time: 5 times 0.05 makes a quarter of
    // a second. Tests use it before checking that something did not happen.
    for (int i = 0; i < 5; ++i) waitFor([] { return false; }, 0.05);
  }
  // Hides the fixture's waitFor by name, so the form that takes an Outcome is not available in
  // these tests; bindOnServer still uses it because it belongs to the base class.
  static bool waitFor(const std::function<bool()>& pred, double seconds = 30.0) {
    return tavi::RunLoop::main().runUntil(pred, seconds);
  }
  // A switch moved by the user.
  static void flip(const std::shared_ptr<UISwitch>& toggle, bool on) {
    // Setting the value alone is not a user's move. The event sent after it is what reaches the
    // screen's handler, which then finds the switch already in its new position.
    toggle->setOn(on);
    toggle->sendActionsForControlEvents(UIControlEventValueChanged);
  }
  static std::pair<bool, std::string> row(const std::weak_ptr<UISwitch>& toggle, const std::weak_ptr<UILabel>& label) {
    return {toggle.lock()->isOn(), label.lock()->text()};
  }
};

TEST_F(BindingTest, OpeningShowsEachRowFromItsOwnQuery) {
  // Bound before the screen opens, since the rows are filled by the queries made on opening.
  bindOnServer("1", "wx-open-1");
  // The server was given "name" as this account's name, so the text expected in the row is the
  // nickname stored on this device.
  ZUProfileManager::manager().setWechatNickName("微信小明");
  auto screen = open();
  EXPECT_EQ(screen->title(), "第三方登录绑定");
  std::vector<std::string> channels;
  for (const auto& request : peer_.requestsFor("user", "func_social_account_info")) {
    channels.push_back(request.json()["channel"]);
    EXPECT_EQ(request.json()["access_token"], ZUProfileManager::manager().accessToken().value_or("?"));
  }
  // Sent at once on separate connections: the server may see them in any order.
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(channels, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(row(screen->wxSwitch, screen->wxLabel), std::make_pair(true, std::string("微信小明")));
  EXPECT_EQ(row(screen->QQSwitch, screen->QQLabel), std::make_pair(false, std::string("未绑定")));
  EXPECT_EQ(row(screen->wbSwitch, screen->wbLaebl), std::make_pair(false, std::string("未绑定")));
  renderToPng(*window(), "account_binding");
}

TEST_F(BindingTest, TheStatusKeyIsFoundAnywhereInTheList) {
  // All three queries receive this same list. Its single known key is Weibo's, in fourth place, so
  // the Weibo switch must turn on and the other two must not react to a list that is merely not
  // empty.
  Json list = Json::array();
  for (const char* key : {"customsetting.a", "customsetting.b", "customsetting.c", "customsetting.weibo_name"}) {
    list.push_back(Json{{"setting_key", key}, {"setting_value", "x"}});
  }
  peer_.setFixture("user", "func_social_account_info", Json{{"error_no", 0}, {"data_list", list}});
  auto screen = open();
  EXPECT_TRUE(screen->wbSwitch.lock()->isOn()) << "the fourth row counts too";
  EXPECT_FALSE(screen->wxSwitch.lock()->isOn());
  EXPECT_FALSE(screen->QQSwitch.lock()->isOn());
}

TEST_F(BindingTest, BindingAuthorisesBindsAndAsksAgain) {
  auto screen = open();
  // Leaves out the three queries of the opening, so that the query awaited at the end is the one
  // made after binding.
  peer_.clearRequests();
  // QQ has no installed check: its authorisation starts even without the application.
  flip(screen->QQSwitch.lock(), true);
  // The tag records which service the question is about, and it is set before the alert is
  // answered.
  EXPECT_EQ(screen->tag, Screen::kTagQQ);
  ASSERT_TRUE(answerAlert("绑定QQ账号后你将可以使用QQ账号登录塔维炒股，你确定要绑定吗？", "确定"));
  ASSERT_TRUE(waitFor([&] { return !peer_.requestsFor("user", "func_social_account_bind_airline").empty(); }));
  const Json sent = peer_.lastBody("user", "func_social_account_bind_airline");
  EXPECT_EQ(sent["mobile_tel"], ApiPeerDemoMobile());
  EXPECT_EQ(sent["channel"], "2");
  EXPECT_EQ(sent["open_id"], "qq-open-1");
  EXPECT_EQ(sent["open_name"], "QQ小红");
  EXPECT_EQ(sent["access_token"], ZUProfileManager::manager().accessToken().value_or("?"));
  ASSERT_TRUE(waitFor([&] { return toast() == "用户绑定成功！"; }));
  // The row is compared after this new query, so it shows what the server now holds and not just
  // the switch the user moved.
  ASSERT_TRUE(waitForQueries(1));
  EXPECT_EQ(row(screen->QQSwitch, screen->QQLabel), std::make_pair(true, std::string("QQ小红")));
}

TEST_F(BindingTest, AMissingApplicationOrACancelledAuthorisationOnlyTurnsTheSwitchOff) {
  auto screen = open();
  peer_.clearRequests();
  // Neither application is marked as installed in the kit. The question still comes first, and the
  // check for the application follows the answer "确定".
  struct Case {
    std::weak_ptr<UISwitch> Screen::*toggle;
    const char* question;
    const char* toast;
  } cases[] = {
      {&Screen::wxSwitch, "绑定微信账号后你将可以使用微信账号登录塔维炒股，你确定要绑定吗？", "未安装微信APP"},
      {&Screen::wbSwitch, "绑定微博账号后你将可以使用微博账号登录塔维炒股，你确定要绑定吗？", "未安装微博APP"},
  };
  for (const auto& c : cases) {
    flip(((*screen).*c.toggle).lock(), true);
    ASSERT_TRUE(answerAlert(c.question, "确定"));
    EXPECT_FALSE(((*screen).*c.toggle).lock()->isOn());
    EXPECT_EQ(toast(), c.toast);
  }
  // Without the application the kit is never asked.
  EXPECT_TRUE(kit().authorizations().empty());

  kit().setInstalled(ShareService::WeChat, true);
  // Code 5052 is the user's own cancellation and is treated as silence; 5050 further down is a
  // failure and is reported.
  kit().setAuthorizeAnswer(ShareService::WeChat, std::nullopt, 5052);
  flip(screen->wxSwitch.lock(), true);
  ASSERT_TRUE(answerAlert("绑定微信账号后你将可以使用微信账号登录塔维炒股，你确定要绑定吗？", "确定"));
  // Gives an unwanted alert or request time to appear before both are checked to be absent.
  settle();
  EXPECT_FALSE(screen->wxSwitch.lock()->isOn());
  EXPECT_TRUE(tavi::visibleAlerts().empty()) << "a cancellation shows nothing";
  EXPECT_TRUE(peer_.requests().empty()) << "nothing sent, not even a status query";

  // Any other failure shows the kit's text and asks the server again.
  kit().setAuthorizeAnswer(ShareService::WeChat, std::nullopt, 5050);
  flip(screen->wxSwitch.lock(), true);
  ASSERT_TRUE(answerAlert("绑定微信账号后你将可以使用微信账号登录塔维炒股，你确定要绑定吗？", "确定"));
  // A failed authorisation is told in an alert, unlike the toast for a missing application.
  ASSERT_TRUE(waitFor([] { return tavi::topAlert() && tavi::topAlert()->alertMessage() == "网络错误"; }));
  ASSERT_TRUE(waitForQueries(1));
  EXPECT_FALSE(screen->wxSwitch.lock()->isOn());
}

TEST_F(BindingTest, CancellingAQuestionSendsNothingAndRestoresTheServersState) {
  bindOnServer("3", "wb-uid-1");
  auto screen = open();
  ASSERT_TRUE(screen->wbSwitch.lock()->isOn());
  peer_.clearRequests();
  // The switch is already off when the question appears, so "取消" has to bring it back. The screen
  // does that by asking the server, and the answer turns it on again.
  flip(screen->wbSwitch.lock(), false);
  ASSERT_TRUE(answerAlert("解绑微博账号后你将无法使用微博账号登录塔维炒股，你确定要解绑吗？", "取消"));
  ASSERT_TRUE(waitForQueries(1));
  EXPECT_TRUE(screen->wbSwitch.lock()->isOn());
  EXPECT_TRUE(peer_.requestsFor("user", "func_social_account_unbind").empty());
}

TEST_F(BindingTest, UnbindingRevokesTheKitsAuthorisationThenAsksAgain) {
  bindOnServer("1", "wx-open-1");
  auto screen = open();
  peer_.clearRequests();
  flip(screen->wxSwitch.lock(), false);
  ASSERT_TRUE(answerAlert("解绑微信账号后你将无法使用微信账号登录塔维炒股，你确定要解绑吗？", "确定"));
  ASSERT_TRUE(waitFor([&] { return toast() == "用户解绑成功！"; }));
  EXPECT_EQ(peer_.lastBody("user", "func_social_account_unbind")["channel"], "1");
  ASSERT_TRUE(waitForQueries(1));
  // Revoked once and for WeChat alone, after the server had agreed to the unbinding.
  EXPECT_EQ(kit().revocations(), std::vector<ShareService>{ShareService::WeChat});
  EXPECT_EQ(row(screen->wxSwitch, screen->wxLabel), std::make_pair(false, std::string("未绑定")));

  // Unbinding what the server does not hold fails and asks again, without revoking.
  peer_.clearRequests();
  // The QQ switch is off already, but the event is sent all the same and brings up the question,
  // which allows a refused unbinding to be tried.
  flip(screen->QQSwitch.lock(), false);
  ASSERT_TRUE(answerAlert("解绑QQ账号后你将无法使用QQ账号登录塔维炒股，你确定要解绑吗？", "确定"));
  ASSERT_TRUE(waitFor([&] { return toast() == "用户解绑失败！"; }));
  ASSERT_TRUE(waitForQueries(1));
  // Still the one revocation from the first half: when the server refuses, the kit's authorisation
  // is left in place.
  EXPECT_EQ(kit().revocations().size(), 1u);
}

}  // namespace
