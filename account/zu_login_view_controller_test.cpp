/*
 * Runs the sign-in screen against a scripted server and a simulated keyboard, from the input
 * checks to the main screen. The fixture stands in for the start-up chain: it counts the starts,
 * records usage events and keeps the finished report so that a test can fire it itself. Requests
 * are answered asynchronously, so the tests wait for a visible effect before reading the profile
 * or the recorded requests. The last two tests measure the form's position and the drawn caret in
 * window coordinates.
 */
#include "account/zu_login_view_controller.h"

#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/caret_testing.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/window.h"

namespace {

using account_testing::AccountFixture;
using account_testing::Json;

// The digest of the demo password "123456".
constexpr char kDemoDigest[] = "E10ADC3949BA59ABBE56E057F20F883E";

class LoginTest : public ::testing::Test, public AccountFixture {
 protected:
  // Shows a new sign-in tree at each call, so initViews runs again and picks up the profile and
  // URL schemes as they are at that moment.
  std::shared_ptr<ZULoginViewController> screen() {
    auto login = showLoginTree<ZULoginViewController>();
    EXPECT_TRUE(login);
    return login;
  }
  // Both fields are emptied first because the screen fills in the remembered number; typing would
  // otherwise add to it.
  void type(const std::shared_ptr<ZULoginViewController>& login, const std::string& phone,
            const std::string& password) {
    login->phoneNumber.lock()->setText("");
    login->passwordNumber.lock()->setText("");
    EXPECT_TRUE(tavi::typeText(login->phoneNumber.lock(), phone));
    EXPECT_TRUE(tavi::typeText(login->passwordNumber.lock(), password));
  }
};

// Each case breaks a particular rule: blanks count as empty, the number must have the right form,
// and the password must be 6 to 16 letters or digits, so 5 and 17 characters and an underscore
// fail. In the fourth case number and password are both wrong, and the number's message must win.
TEST_F(LoginTest, InputChecksStopAtTheFirstFailureAndSendNothing) {
  auto login = screen();
  struct Case {
    const char* phone;
    const char* password;
    const char* toast;
  } cases[] = {
      {"", "123456", "手机号或密码为空"},
      {"   ", "123456", "手机号或密码为空"},
      {"13800138000", "", "手机号或密码为空"},
      {"12800138000", "1234", "手机号格式不正确"},
      {"1380013800", "123456", "手机号格式不正确"},
      {"13800138000", "12345", "密码格式不正确（6到16位字母或数字组成）"},
      {"13800138000", "12345678901234567", "密码格式不正确（6到16位字母或数字组成）"},
      {"13800138000", "abc_123", "密码格式不正确（6到16位字母或数字组成）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.phone) + "/" + c.password);
    type(login, c.phone, c.password);
    tavi::tapButton(login->loginButton.lock());
    EXPECT_EQ(toast(), c.toast);
    EXPECT_TRUE(hudLasts(1.5));
  }
  // Gives a request that was sent late the chance to show up before the list is found empty.
  tavi::advanceClock(1);
  EXPECT_TRUE(peer_.requests().empty());
}

// The pass without a device token and the pass with one differ only in the final update request;
// the rest of the chain must be the same.
TEST_F(LoginTest, PasswordSignInRunsTheChainAndShowsTheTabFrameOnItsReport) {
  struct Case {
    const char* deviceToken;
    bool tokenSent;
  } cases[] = {{"", false}, {"dev-token-1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deviceToken);
    // The second pass would otherwise begin with the session the first one stored.
    ZUProfileManager::manager().userLogout();
    ZUProfileManager::manager().setDeviceToken(*c.deviceToken ? std::optional<std::string>(c.deviceToken)
                                                               : std::nullopt);
    // Requests, events and the run counter are cleared for each pass. A counter left at 1 would
    // satisfy the wait below at once, before the second sign-in had been answered.
    peer_.clearRequests();
    events.clear();
    initializeRuns = 0;
    auto login = screen();
    type(login, "13800138000", "123456");
    tavi::tapButton(login->loginButton.lock());
    EXPECT_EQ(hudTextIn(login->view()), "正在前往塔维");

    // The chain starts only after both the sign-in and the profile query have been answered, so
    // from here on both request bodies can be read.
    ASSERT_TRUE(waitFor([&] { return initializeRuns > 0; }));
    const Json body = peer_.lastBody("user", "func_login_mobile_passwd");
    EXPECT_EQ(body["mobile_no"], "13800138000");
    EXPECT_EQ(body["pass_word"], kDemoDigest);
    // Shows the order of the steps: the query can carry the new token only if the sign-in answer
    // was stored first.
    EXPECT_EQ(peer_.lastBody("user", "func_access_token_user")["access_token"],
              ZUProfileManager::manager().accessToken().value_or("?"));
    auto& profile = ZUProfileManager::manager();
    EXPECT_TRUE(profile.isUserLogin());
    EXPECT_EQ(profile.currentAccountType(), 0);
    EXPECT_EQ(profile.nickName(), "塔维演示");
    EXPECT_EQ(hudTextIn(login->view()), "") << "the chain shows its own HUD";

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, "login");
    EXPECT_EQ(events[0].duration, 200);
    EXPECT_EQ(events[0].other["userid"], profile.userId().value_or("?"));
    EXPECT_EQ(events[0].other["terminal"], "0");
    EXPECT_TRUE(events[0].other.contains("logintime"));

    if (c.tokenSent) {
      // The update is sent after the chain has started, so it may still be on its way when the
      // wait above ends.
      ASSERT_TRUE(waitFor([&] { return !peer_.requestsFor("user", "func_device_token_update").empty(); }));
      const Json update = peer_.lastBody("user", "func_device_token_update");
      EXPECT_EQ(update["device_token"], "dev-token-1");
      EXPECT_EQ(update["terminal_type"], 0);
    } else {
      tavi::runPendingTasks();
      EXPECT_TRUE(peer_.requestsFor("user", "func_device_token_update").empty());
    }

    // Starting the chain must not change the root; the main screen may come only with the report
    // fired below.
    EXPECT_EQ(rootClass(), "ZUBaseNavigationController");
    ASSERT_TRUE(allFinishedReport);
    allFinishedReport();
    EXPECT_EQ(rootClass(), "ZUMainViewController");
    // Lets go of the main screen, so the next pass does not meet the one built here.
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
}

// Covers a plain refusal, a refusal with empty text, and answers that report success but lack the
// access token or have an empty user id. The last three must give the same general message.
TEST_F(LoginTest, AFailedOrIncompleteSignInLeavesTheProfileAsItWas) {
  struct Case {
    const char* name;
    std::optional<Json> fixture;  // nothing: the demo server refuses the password
    const char* toast;
  } cases[] = {
      {"refused", std::nullopt, "手机号或密码错误"},
      {"refused without a reason", Json{{"error_no", 1001}, {"error_info", ""}}, "登录失败，请稍后再试"},
      {"no token", Json{{"error_no", 0}, {"error_info", ""}, {"user_id", 10086}, {"user_token", "ut"}},
       "登录失败，请稍后再试"},
      {"empty user id", Json{{"error_no", "0"}, {"access_token", "at"}, {"user_token", "ut"}, {"user_id", ""}},
       "登录失败，请稍后再试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a known session, so an overwritten profile can be told from an untouched one.
    // The token is the telling value, as the answer without a token carries the same user id,
    // 10086.
    signIn("at-before");
    if (c.fixture) peer_.setFixture("user", "func_login_mobile_passwd", *c.fixture);
    auto login = screen();
    // Without a fixture the demo server judges the password itself, so that case has to send a
    // wrong one.
    type(login, "13800138000", c.fixture ? "123456" : "654321");
    tavi::tapButton(login->loginButton.lock());
    // The busy overlay is hidden as soon as the answer arrives; its disappearance marks the moment
    // when the toast can be read.
    ASSERT_TRUE(waitFor([&] { return hudTextIn(login->view()).empty(); }));
    tavi::runPendingTasks();
    EXPECT_EQ(toast(), c.toast);
    EXPECT_EQ(ZUProfileManager::manager().accessToken(), "at-before");
    EXPECT_EQ(ZUProfileManager::manager().userId(), "10086");
    EXPECT_EQ(initializeRuns, 0);
    EXPECT_TRUE(events.empty());
  }
}

// The password refused, the person taps away from the form, taps the password field again and types
// the right one: it replaces the refused one, as the phone's password field does, so the right
// password alone is sent and signs in (before, the two went together and were refused again).
TEST_F(LoginTest, APasswordRetypedAfterARefusalIsSentAlone) {
  ZUProfileManager::manager().userLogout();
  auto login = screen();
  auto password = login->passwordNumber.lock();
  type(login, "13800138000", "654321");
  tavi::tapButton(login->loginButton.lock());
  ASSERT_TRUE(waitFor([&] { return hudTextIn(login->view()).empty(); }));
  tavi::runPendingTasks();
  ASSERT_EQ(toast(), "手机号或密码错误");

  auto window = login->view()->window();
  (void)tavi::tapPoint(window, CGPointMake(20, 620));  // below the form: ends editing
  ASSERT_FALSE(password->isFirstResponder());
  ASSERT_TRUE(tavi::tapView(password));
  ASSERT_TRUE(password->isFirstResponder());
  // Keys go in one at a time because only the first after refocusing replaces the old text and the
  // others append. Replacing at each key would leave 6; never replacing would leave 654321123456.
  for (const char* key : {"1", "2", "3", "4", "5", "6"}) ASSERT_TRUE(password->insertText(key));
  EXPECT_EQ(password->text(), "123456");
  tavi::tapButton(login->loginButton.lock());
  ASSERT_TRUE(waitFor([&] { return initializeRuns > 0; }));
  EXPECT_EQ(peer_.lastBody("user", "func_login_mobile_passwd")["pass_word"], kDemoDigest);
  EXPECT_TRUE(ZUProfileManager::manager().isUserLogin());
}

// The sign-in succeeds and the query after it is refused: the stored session stays, but the chain
// does not start and the sign-in tree remains on show.
TEST_F(LoginTest, AFailedProfileQueryStopsWithAMessageAndNoChain) {
  peer_.script("user", "func_access_token_user", tavi::ApiScript::failure(1006, "请先登录"));
  auto login = screen();
  type(login, "13800138000", "123456");
  tavi::tapButton(login->loginButton.lock());
  // The refusal reads once: the request layer's toast, nothing of the screen over it.
  ASSERT_TRUE(waitFor([&] { return toast() == "请先登录"; }));
  // The complete list of messages is compared, so a second text from the screen itself would fail
  // the test even if it had replaced the first only briefly.
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"请先登录"});
  api_testing::ApiFixture::renderToPng(*window(), "sign_in_profile_refused");
  EXPECT_TRUE(ZUProfileManager::manager().isUserLogin()) << "the session stays stored";
  EXPECT_EQ(initializeRuns, 0);
  // Lets time pass to show that neither the overlay nor the main screen turns up afterwards.
  tavi::advanceClock(10.3);
  EXPECT_EQ(hudTextIn(login->view()), "");
  EXPECT_EQ(rootClass(), "ZUBaseNavigationController");
}

TEST_F(LoginTest, SetUpShowsTheLastNumberAndOnlyTheInstalledServices) {
  ZUProfileManager::manager().setMobile_no("13912345678");
  auto login = screen();
  EXPECT_EQ(login->title(), "用户登录");
  EXPECT_EQ(login->phoneNumber.lock()->text(), "13912345678");
  EXPECT_TRUE(login->wxView.lock()->isHidden());
  EXPECT_TRUE(login->QQView.lock()->isHidden());
  // No scheme is registered at this point, which hides WeChat and QQ; Weibo is not tested for an
  // app and stays.
  EXPECT_FALSE(login->wbView.lock()->isHidden());
  EXPECT_DOUBLE_EQ(login->loginButton.lock()->layer().cornerRadius(), 22);
  EXPECT_TRUE(navigation()->isNavigationBarHidden());

  auto& application = UIApplication::sharedApplication();
  // A second screen is needed after this, because the schemes are queried only during set-up and
  // the first screen would not change.
  application.registerURLScheme("weixin", [](const std::string&) { return true; });
  auto again = screen();
  EXPECT_FALSE(again->wxView.lock()->isHidden());
  EXPECT_TRUE(again->QQView.lock()->isHidden());
  // The application object is shared, so a scheme left registered would make WeChat visible in
  // later tests.
  application.unregisterURLScheme("weixin");
  renderToPng(*again->view(), "login_screen");
}

}  // namespace

namespace login_keyboard_test {

// Where `view` stands in its window.
CGFloat windowTop(const std::shared_ptr<UIView>& view) { return view->convertRectToView(view->bounds(), nullptr).origin.y; }

}  // namespace login_keyboard_test

// A person taps the number field, then the password field, then the button: the form lifts once,
// only as far as the keyboard would cover a field, never down, and nothing moves between the
// password field's tap and the button's.
TEST_F(LoginTest, FocusLiftsTheFormOnlyByTheKeyboardsOverlapAndNeverUnderTheFinger) {
  using login_keyboard_test::windowTop;
  auto login = screen();
  auto phone = login->phoneNumber.lock();
  auto password = login->passwordNumber.lock();
  auto button = login->loginButton.lock();
  tavi::advanceClock(0.5);  // the screen as the person first sees it, laid out
  login->view()->window()->layoutIfNeeded();
  // Positions with no keyboard shown, the baseline for the lifts measured below.
  const CGFloat phoneTop = windowTop(phone), passwordTop = windowTop(password), buttonTop = windowTop(button);
  const CGFloat keyboardTop = UIScreen::mainScreen().bounds().size.height - UIKeyboard::kSystemKeyboardHeight;

  ASSERT_TRUE(tavi::tapView(phone));
  tavi::advanceClock(0.5);
  ASSERT_TRUE(phone->isFirstResponder());
  // Positive when the form has moved up, since y grows downwards; a negative value would mean that
  // it moved down.
  const CGFloat lift = phoneTop - windowTop(phone);
  EXPECT_GE(lift, 0) << "the form never moves down";
  const CGFloat phoneBottom = CGRectGetMaxY(phone->convertRectToView(phone->bounds(), nullptr));
  EXPECT_LE(phoneBottom, keyboardTop) << "the field shows above the keyboard";
  // The left side is the field's bottom edge as it was before the lift: the field is 50 high at y
  // 0 in its box, so it comes to phoneTop + 50. The 10 points leave out a field that only just
  // clears the keyboard.
  if (CGRectGetMaxY(phone->frame()) + phoneTop - phone->frame().origin.y < keyboardTop - 10) {
    EXPECT_EQ(lift, 0) << "a field clear of the keyboard moves nothing";
  }

  const CGFloat passwordBefore = windowTop(password);
  ASSERT_TRUE(tavi::tapView(password));
  tavi::advanceClock(0.5);
  ASSERT_TRUE(password->isFirstResponder());
  // A standstill is required only if the field is now clear of the keyboard; on a short screen the
  // form may have to lift for the password field as well.
  if (CGRectGetMaxY(password->convertRectToView(password->bounds(), nullptr)) <= keyboardTop) {
    EXPECT_EQ(windowTop(password), passwordBefore) << "the tapped field stays under the finger";
  }
  EXPECT_LE(windowTop(password), passwordTop);
  EXPECT_LE(windowTop(button), buttonTop);
  // Measured after the password field has focus, so only movement caused by the tap on the button
  // itself would show.
  const CGFloat buttonBefore = windowTop(button);
  EXPECT_TRUE(tavi::tapView(button)) << "the button is where the finger goes";
  EXPECT_EQ(windowTop(button), buttonBefore);
}

// A tap on the number field and the typing: the window's picture shows the caret right after the
// typed number, in the field's tint, and none in the password field.
TEST_F(LoginTest, TheNumberFieldShowsItsCaretAfterTheTypedNumber) {
  auto login = screen();
  auto phone = login->phoneNumber.lock();
  auto password = login->passwordNumber.lock();
  auto window = login->view()->window();
  tavi::advanceClock(0.5);
  window->layoutIfNeeded();
  ASSERT_TRUE(tavi::tapView(phone));
  tavi::advanceClock(0.5);  // the form lifted clear of the keyboard
  ASSERT_TRUE(phone->isFirstResponder());
  // Removes a number filled in from the profile; the caret's expected place is worked out from the
  // typed digits alone.
  phone->setText("");
  EXPECT_TRUE(tavi::typeText(phone, "138001"));
  window->layoutIfNeeded();

  const CGImage picture = UIViewRenderer::imageOfView(*window, 2);
  EXPECT_TRUE(picture.writePNG(tavi::testOutputPath("caret_sign_in.png")));  // for a person to look at
  // The field's strip in window coordinates, matching the picture, which is drawn from the whole
  // window.
  const CGRect band = caret_testing::bandOf(*phone, nullptr);
  const auto caret = caret_testing::caretOn(picture, band, phone->tintColor());
  ASSERT_TRUE(caret) << "no caret in the number field";
  // The caret must begin where the six digits end, measured in the field's own font, so a caret
  // left at the start or at the end of the field fails.
  EXPECT_NEAR(caret->left, band.origin.x + CGTextLayout::widthOfLine("138001", phone->font()), 0.5);
  EXPECT_NEAR(caret->right - caret->left, kCaretWidth, 0.5);
  // Only the focused field may draw a caret; searching the password field's strip in the same
  // picture shows that the other has none.
  EXPECT_FALSE(caret_testing::caretOn(picture, caret_testing::bandOf(*password, nullptr), password->tintColor()));
}
