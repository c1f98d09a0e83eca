/*
 * Drives the security list, the switch screen and the fingerprint sign-in screen through a real
 * navigation stack, with taps, a hand-moved clock and a simulated fingerprint reader. Results are
 * read from the alert, the captured log and the top view controller. Transitions and the
 * fingerprint answer do not finish inside the tap, so a test advances the clock or runs the
 * pending tasks before it looks.
 */
#include "account/zu_fingerprint_screens.h"

#include "account/account_test_support.h"
#include "account/zu_login_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/services/biometrics.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"

namespace {

using account_testing::AccountFixture;

class FingerprintTest : public ::testing::Test, public AccountFixture {
 protected:
  // The simulated reader's state is shared by the whole process, so it is put back here; otherwise
  // the last state set would carry over into later tests.
  ~FingerprintTest() override { tavi::BiometricSettings::resetForTesting(); }
};

TEST_F(FingerprintTest, SecurityRowOpensTheSwitchScreenWhichSaysItIsNotOpenAndLeaves) {
  auto security = push(tavi::makeUI<ZUSecurityViewController>());
  EXPECT_EQ(security->title(), "安全");
  auto table = security->tableView.lock();
  ASSERT_EQ(table->numberOfRowsInSection(0), 1);
  auto cell = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel()->text(), "指纹开关");
  EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryType::DisclosureIndicator);
  ASSERT_TRUE(table->tableFooterView());
  renderToPng(*window(), "account_security");

  ASSERT_TRUE(tavi::selectRow(*table, {0, 0}));
  tavi::advanceClock(UIViewController::kTransitionDuration);
  auto fingerprint = std::dynamic_pointer_cast<ZUFingerprintSwitchViewController>(nav_->topViewController());
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(fingerprint->title(), "指纹开关");
  tavi::advanceClock(UIViewController::kTransitionDuration);
  auto alert = tavi::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "提示");
  EXPECT_EQ(alert->alertMessage(), "抱歉，此功能暂未开启！");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  // Leaves time for two transitions, the alert going away and the screen popping, before the top
  // screen is compared.
  tavi::advanceClock(2 * UIViewController::kTransitionDuration);
  EXPECT_EQ(nav_->topViewController(), security);
}

TEST_F(FingerprintTest, TheCheckOnlyWritesItsOutcome) {
  struct Case {
    tavi::BiometricState state;
    const char* line;  // nullptr: nothing at all
  } cases[] = {
      {tavi::BiometricState::NotAvailable, nullptr},
      {tavi::BiometricState::Match, "验证成功"},
      {tavi::BiometricState::Mismatch, "验证失败，error："},
  };
  for (const auto& c : cases) {
    tavi::BiometricSettings::setState(c.state);
    auto screen = push(tavi::makeUI<ZUFingerprintLoginViewController>());
    EXPECT_EQ(screen->title(), "指纹登录");
    // Capturing starts only after the push, so lines written while the screen opens are not
    // counted; the NotAvailable case expects no lines at all.
    tavi::ScopedLogCapture logs;
    tavi::tapButton(screen->fingerprintLoginButton.lock());
    tavi::runPendingTasks();
    if (c.line) {
      EXPECT_TRUE(logs.contains(c.line)) << c.line;
    } else {
      EXPECT_TRUE(logs.lines().empty());
    }
    // Checked for a match too: a recognised finger must leave the user signed out and the screen
    // in place.
    EXPECT_FALSE(ZUProfileManager::manager().isUserLogin());
    EXPECT_EQ(nav_->topViewController(), screen);
  }
  auto screen = push(tavi::makeUI<ZUFingerprintLoginViewController>());
  tavi::ScopedLogCapture logs;
  tavi::tapButton(screen->otherLoginButton.lock());
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_TRUE(logs.contains("其他方式登录"));
  EXPECT_TRUE(std::dynamic_pointer_cast<ZULoginViewController>(nav_->topViewController()));
}

}  // namespace
