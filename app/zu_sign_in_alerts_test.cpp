// Confirmations tied to the sign-in: whatever their kind, they go unanswered the moment the user is
// signed out, and a tap where their button was reaches nothing of theirs; one answered just before
// keeps its answer.
#include "app/zu_sign_in_alerts.h"

#include <gtest/gtest.h>

#include "account/profile/zu_profile_manager.h"
#include "app/app_test_support.h"
#include "platform/foundation/files.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/list_test_helpers.h"

namespace {

// An alert of its own kind, as the trade pages draw theirs: a view over the window with one button.
class OwnAlert : public UIView {
 public:
  using UIView::UIView;
  std::vector<std::string>* heard = nullptr;
  std::shared_ptr<UIButton> button;
  void show(UIWindow& window) {
    setFrame(window.bounds());
    button = std::make_shared<UIButton>(CGRectMake(100, 300, 175, 44));
    button->setTitle("确定", UIControlStateNormal);
    button->addTarget(sharedAs<OwnAlert>(), &OwnAlert::tapped, UIControlEventTouchUpInside);
    addSubview(button);
    window.addSubview(sharedAs<UIView>());
  }
  void tapped(UIButton*) {
    if (heard) heard->push_back("确定");
    removeFromSuperview();
  }
  void closeUnanswered() { removeFromSuperview(); }
};

class SignInAlertsTest : public testing::Test, public tavi::testing_support::AppFixture {
 protected:
  SignInAlertsTest() {
    screen_ = tavi::makeUI<UIViewController>();
    window()->setRootViewController(screen_);
    // The screen beneath takes a touch anywhere, as the order page's price book does under 确定买入.
    beneath_ = std::make_shared<UIButton>(window()->bounds());
    beneath_->addTarget(tavi::bindBlock("beneath", [this](tavi::Object*) { ++touchedBeneath_; }),
                        UIControlEventTouchUpInside);
    screen_->view()->addSubview(beneath_);
    signIn();
  }
  static void signIn() {
    auto& profile = ZUProfileManager::manager();
    profile.setAccessToken("at-test");
    profile.setUserToken("ut-test");
    profile.setUserId("10086");
  }
  // A confirmation with 取消 and 确定 that records the button chosen, presented on the screen.
  std::shared_ptr<UIAlertController> present(UIAlertControllerStyle style) {
    auto alert = UIAlertController::alertControllerWithTitle(std::string("支付"), std::string("10塔豆，打听此消息"), style);
    for (const char* title : {"取消", "确定"}) {
      alert->addAction(UIAlertAction::actionWithTitle(
          title, std::string(title) == "取消" ? UIAlertActionStyle::Cancel : UIAlertActionStyle::Default,
          [this, title](UIAlertAction&) { heard_.push_back(title); }));
    }
    screen_->presentViewController(alert, true);
    ZUSignInAlerts::closeAtSignOut(alert);
    return alert;
  }
  CGPoint centreOf(const std::shared_ptr<UIView>& view) const {
    const CGRect frame = view->convertRectToView(view->bounds(), window().get());
    return CGPointMake(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
  }

  tavi::ScopedTemporaryHome home_;
  std::shared_ptr<UIViewController> screen_;
  std::shared_ptr<UIButton> beneath_;
  int touchedBeneath_ = 0;
  std::vector<std::string> heard_;
};

TEST_F(SignInAlertsTest, AConfirmationGoesUnansweredAsTheUserIsSignedOut) {
  struct Case {
    const char* name;
    UIAlertControllerStyle style;
    double shownFor;  // before the sign-out; the presentation takes 0.3 s
  };
  for (const Case& c : {Case{"an alert", UIAlertControllerStyle::Alert, 1.0},
                        Case{"a sheet", UIAlertControllerStyle::ActionSheet, 1.0},
                        Case{"an alert still coming in", UIAlertControllerStyle::Alert, 0.1}}) {
    SCOPED_TRACE(c.name);
    heard_.clear();
    signIn();
    auto alert = present(c.style);
    tavi::RunLoop::main().runFor(c.shownFor);
    window()->layoutIfNeeded();
    const auto button = tavi::findViewWithText(alert->view(), "确定");
    ASSERT_TRUE(button);
    const CGPoint ok = centreOf(button);

    ZUProfileManager::manager().userLogout();
    EXPECT_TRUE(tavi::visibleAlerts().empty());
    EXPECT_EQ(screen_->presentedViewController(), nullptr);
    EXPECT_FALSE(alert->view()->window());
    touchedBeneath_ = 0;
    (void)tavi::tapPoint(window(), ok);
    EXPECT_EQ(touchedBeneath_, 0) << "a tap meant for 确定 as the alert went";
    tavi::RunLoop::main().runFor(1);
    EXPECT_TRUE(tavi::visibleAlerts().empty()) << "nothing came back with the presentation's end";
    EXPECT_TRUE(heard_.empty()) << heard_.front();
    (void)tavi::tapPoint(window(), ok);
    EXPECT_EQ(touchedBeneath_, 1) << "the screen beneath, once the alert's time to go has passed";
  }
}

// An alert made once the user signed out (a price answered just after, the handler of a choice made
// just before) acts for nobody: it never shows, and no button of it can be chosen.
TEST_F(SignInAlertsTest, AConfirmationMadeAfterTheSignOutNeverShows) {
  ZUProfileManager::manager().userLogout();
  for (const auto style : {UIAlertControllerStyle::Alert, UIAlertControllerStyle::ActionSheet}) {
    auto alert = present(style);
    EXPECT_TRUE(tavi::visibleAlerts().empty());
    EXPECT_EQ(screen_->presentedViewController(), nullptr);
    EXPECT_FALSE(alert->view()->window());
    tavi::RunLoop::main().runFor(1);
    EXPECT_TRUE(tavi::visibleAlerts().empty()) << "nothing came with the presentation's end";
  }
  auto own = tavi::makeUI<OwnAlert>(CGRectZero);
  own->heard = &heard_;
  own->show(*window());
  ZUSignInAlerts::closeAtSignOut(own, &OwnAlert::closeUnanswered);
  EXPECT_FALSE(own->window());
  EXPECT_TRUE(heard_.empty()) << heard_.front();
}

TEST_F(SignInAlertsTest, AnAlertOfItsOwnKindGoesWithoutTellingItsOwner) {
  auto alert = tavi::makeUI<OwnAlert>(CGRectZero);
  alert->heard = &heard_;
  alert->show(*window());
  ZUSignInAlerts::closeAtSignOut(alert, &OwnAlert::closeUnanswered);
  const CGPoint ok = centreOf(alert->button);
  ZUProfileManager::manager().userLogout();
  EXPECT_FALSE(alert->window());
  (void)tavi::tapPoint(window(), ok);
  EXPECT_TRUE(heard_.empty());
}

// 确定 tapped just before the sign-out: the alert is already leaving, and the choice is the person's.
TEST_F(SignInAlertsTest, AChoiceMadeBeforeTheSignOutStands) {
  auto alert = present(UIAlertControllerStyle::Alert);
  tavi::RunLoop::main().runFor(1);
  window()->layoutIfNeeded();
  (void)tavi::tapPoint(window(), centreOf(tavi::findViewWithText(alert->view(), "确定")));
  ZUProfileManager::manager().userLogout();
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(heard_, std::vector<std::string>{"确定"});
}

}  // namespace
