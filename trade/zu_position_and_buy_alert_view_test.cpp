// The copy-buying confirmation as it goes: what lies under it takes no tap meant for it.
#include "trade/zu_position_and_buy_alert_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "app/app_test_support.h"
#include "app/zu_base_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"
#include "trade/trade_screens.h"

namespace zu_position_and_buy_alert_view_test {

class Page : public ZUBaseViewController, public ZUPositionAndBuyAlertViewDelegate {
 public:
  void commitPositionBuy() override { ++commits; }
  int commits = 0;
};

class PositionAndBuyAlertTest : public testing::Test, public tavi::testing_support::AppFixture {
 protected:
  PositionAndBuyAlertTest() {
    // The confirmation acts for a signed-in user: for nobody it never shows.
    ZUProfileManager::manager().setAccessToken("at-test");
    registerTradeScreens();
    page_ = tavi::makeUI<Page>();
    window()->setRootViewController(page_);
  }
  tavi::ScopedTemporaryHome home_;
  std::shared_ptr<Page> page_;
};

// What lies under a button of the confirmation takes no tap while it goes, however it goes: answered
// (a double tap's second tap) or closed as the sign-in it acts for ended (a tap meant for 确认跟买 as
// it went, in the second before the sign-in screen).
TEST_F(PositionAndBuyAlertTest, ATapWhereTheAlertWasAsItGoesReachesNothingBeneath) {
  auto beneath = tavi::makeUI<UIButton>(window()->bounds());
  int reached = 0;
  beneath->addTarget(tavi::TargetAction{&reached, "reached", [&](tavi::Object*, UIEvent*) { ++reached; }},
                     UIControlEventTouchUpInside);
  page_->view()->addSubview(beneath);
  enum class Close { Commit, Cancel, SignOut };
  struct Case {
    const char* name;
    Close close;
    int commits;
  };
  const Case cases[] = {
      {"confirmed", Close::Commit, 1}, {"cancelled", Close::Cancel, 0}, {"signed out", Close::SignOut, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reached = 0;
    page_->commits = 0;
    ZUProfileManager::manager().setAccessToken("at-test");
    const nlohmann::ordered_json items = nlohmann::ordered_json::array(
        {{{"shares", "浦发银行"}, {"sharesCode", "600000"}, {"sharesNum", "100"}, {"price", 10.23}}});
    auto alert = ZUPositionAndBuyAlertView::showInView(*page_, 315, items);
    ASSERT_TRUE(alert);
    alert->delegate = page_;
    alert->layoutIfNeeded();
    const auto button = (c.close == Close::Cancel ? alert->cancleBtn : alert->commitBtn).lock();
    ASSERT_TRUE(button);
    const CGPoint finger = button->convertPointToView(CGPointMake(20, 20), window().get());
    if (c.close == Close::SignOut) {
      ZUProfileManager::manager().userLogout();
      EXPECT_EQ(alert->window(), nullptr);
    } else {
      EXPECT_EQ(tavi::tapPoint(window(), finger), button);
      tavi::advanceClock(0.2);
    }
    tavi::tapPoint(window(), finger);
    EXPECT_EQ(reached, 0) << "a tap meant for the alert reached the page";
    EXPECT_EQ(page_->commits, c.commits);
    tavi::advanceClock(tavi::kAlertDismissalDuration);
    EXPECT_EQ(tavi::tapPoint(window(), finger), beneath) << "a later tap reaches it";
    EXPECT_EQ(reached, 1);
  }
}

}  // namespace zu_position_and_buy_alert_view_test
