// The confirmation alert over a screen: what it shows, and what each button reports after the alert
// has gone.
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"

#include <gtest/gtest.h>

#include "account/profile/zu_profile_manager.h"
#include "app/app_test_support.h"
#include "app/zu_base_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/window.h"
#include "trade/trade_screens.h"

namespace zu_stock_trade_entrust_commit_alert_view_test {

// Plays both the calling screen and the delegate. It stores each reported tag with the window's
// subviews at that moment, which lets a test check that removal came before the report.
class Page : public ZUBaseViewController, public ZUStockTradeEntrustCommitAlertViewDelegate {
 public:
  void stockTradeEntrustCommitOrCancleClickButtonIndex(long index) override {
    // What the page sees when it hears the choice: the alert and its backdrop already gone.
    const auto window = view()->window();
    // Without a window the snapshot is empty.
    heard.push_back({index, window ? window->subviews() : std::vector<std::shared_ptr<UIView>>{}});
  }
  // The snapshots own their views, so a view's address cannot be reused before a test compares it.
  std::vector<std::pair<long, std::vector<std::shared_ptr<UIView>>>> heard;
};

// Gives each test a signed-in user and a page at the window's root. The page has to be in the
// window, since showInView returns nullptr otherwise and show() uses its result unchecked.
class CommitAlertTest : public testing::Test, public tavi::testing_support::AppFixture {
 protected:
  CommitAlertTest() {
    // The confirmation acts for a signed-in user: for nobody it never shows.
    ZUProfileManager::manager().setAccessToken("at-test");
    registerTradeScreens();
    page_ = tavi::makeUI<Page>();
    window()->setRootViewController(page_);
    // Counted after the root is set, so what a test finds beyond this number was added by the
    // alert.
    baseViews_ = window()->subviews().size();
  }
  // Follows the order callers use: show, set the delegate, then fill. The sample order is the same
  // for each head title.
  std::shared_ptr<ZUStockTradeEntrustCommitAlertView> show(const std::string& head) {
    auto alert = ZUStockTradeEntrustCommitAlertView::showInView(*page_);
    alert->delegate = page_;
    alert->initWithHeadTitle(head, "S10086", "浦发银行", "600000", "200", "10.23");
    return alert;
  }
  static std::string text(const std::weak_ptr<UILabel>& label) { return label.lock()->text(); }
  // Members are built before the constructor's body, so the temporary home is in place when the
  // access token is set.
  tavi::ScopedTemporaryHome home_;
  std::shared_ptr<Page> page_;
  size_t baseViews_ = 0;
};

TEST_F(CommitAlertTest, TheHeadTitleNamesTheConfirmButton) {
  // The last head title is not one the alert knows, so its button must keep the layout's "确定".
  const std::pair<const char*, const char*> cases[] = {{"委托买入确认", "确定买入"},
                                                       {"委托卖出确认", "确定卖出"},
                                                       {"委托撤单确认", "确定撤单"},
                                                       {"委托确认", "确定"}};
  for (const auto& [head, button] : cases) {
    auto alert = show(head);
    EXPECT_EQ(alert->entrustBtn.lock()->currentTitle(), button) << head;
    // Each case gets a new alert, so a title set by one case cannot pass into the next.
    alert->removeAlertView();
  }
}

TEST_F(CommitAlertTest, ItShowsTheOrderCentredOverADimmedWindow) {
  auto alert = show("委托买入确认");
  // An assertion, because the next line indexes into the list and relies on the backdrop being
  // there.
  ASSERT_EQ(window()->subviews().size(), baseViews_ + 2) << "backdrop, then the alert above it";
  EXPECT_EQ(window()->subviews()[baseViews_], alert->bgView);
  EXPECT_EQ(alert->bgView->frame(), window()->bounds());
  EXPECT_DOUBLE_EQ(alert->bgView->alpha(), 0.5);
  const CGRect frame = alert->frame();
  EXPECT_EQ(frame.size, CGSizeMake(300, 180));
  // 150 is half the alert's width, so this compares the horizontal centres; the vertical position
  // is not checked.
  EXPECT_DOUBLE_EQ(frame.origin.x + 150, window()->bounds().size.width / 2);
  EXPECT_DOUBLE_EQ(alert->layer().cornerRadius(), 8);

  EXPECT_EQ(text(alert->messageTitleLabel), "委托买入确认");
  EXPECT_EQ(text(alert->fundAccountLabel), "S10086");
  EXPECT_EQ(text(alert->stockNameLabel), "浦发银行");
  EXPECT_EQ(text(alert->stockCodeLabel), "600000");
  EXPECT_EQ(text(alert->stockVolumeLabel), "200");
  EXPECT_EQ(text(alert->stockPriceLabel), "10.23");
  const UIColor red(1.0, 77.0 / 255, 85.0 / 255, 1.0);
  EXPECT_EQ(alert->stockVolumeLabel.lock()->textColor(), red);
  EXPECT_EQ(alert->stockPriceLabel.lock()->textColor(), red);
  // The name must stay out of the red, which shows that only chosen rows are coloured.
  EXPECT_NE(alert->stockNameLabel.lock()->textColor(), red);
  // The alert has two base classes whose addresses can differ, so it is converted to the
  // presentation base before the pointers are compared.
  EXPECT_EQ(tavi::topAlert().get(), static_cast<tavi::AlertPresentation*>(alert.get()));
}

TEST_F(CommitAlertTest, TheRowsKeepClearOfTheTitleAndTheButtons) {
  auto alert = show("委托卖出确认");
  const CGFloat titleBottom = CGRectGetMaxY(alert->messageTitleLabel.lock()->frame());
  const CGFloat buttonsTop = alert->entrustBtn.lock()->frame().origin.y;
  ASSERT_EQ(buttonsTop, alert->cancelBtn.lock()->frame().origin.y);
  // The limits start at the opposite edges, so the first row label replaces both and the loop ends
  // with the rows' full extent.
  CGFloat rowsTop = buttonsTop, rowsBottom = titleBottom;
  for (const auto& view : alert->subviews()) {
    auto label = std::dynamic_pointer_cast<UILabel>(view);
    // Skips the image, the line and the buttons, which are not labels, and the title, which is not
    // a row.
    if (!label || label == alert->messageTitleLabel.lock()) continue;
    rowsTop = std::min(rowsTop, label->frame().origin.y);
    rowsBottom = std::max(rowsBottom, CGRectGetMaxY(label->frame()));
  }
  const CGFloat above = rowsTop - titleBottom, below = buttonsTop - rowsBottom;
  // The price line once ended 2 points over the buttons' top line, 6 under the title.
  EXPECT_GE(below, 6) << "the last row sits on the buttons";
  EXPECT_GE(above, 4);
  // With rows from 46.5 to 131.5 between 40 and 138, both gaps are 6.5 and their difference is 0;
  // a point of unevenness is allowed.
  EXPECT_LE(std::abs(above - below), 1) << above << " above the rows, " << below << " below";
}

TEST_F(CommitAlertTest, EachButtonReportsItsTagAfterTheAlertIsGone) {
  const auto first = show("委托卖出确认");
  ASSERT_TRUE(tavi::chooseAlertAction("取消"));
  // What stays where the alert was, against a double tap's second tap, goes with the dismissal.
  tavi::advanceClock(tavi::kAlertDismissalDuration);
  const auto second = show("委托卖出确认");
  ASSERT_TRUE(tavi::chooseAlertAction("确定卖出"));
  ASSERT_EQ(page_->heard.size(), 2u);
  // Cancel was chosen first and confirm second, so a tag is also the position of its report in
  // `heard`.
  for (long tag : {0L, 1L}) {
    const auto& [index, views] = page_->heard[static_cast<size_t>(tag)];
    EXPECT_EQ(index, tag);
    const auto alert = tag == 0 ? first : second;
    for (const std::shared_ptr<UIView>& gone : {std::shared_ptr<UIView>(alert), alert->bgView}) {
      EXPECT_EQ(std::count(views.begin(), views.end(), gone), 0) << "the page heard before the alert went";
    }
  }
  EXPECT_EQ(tavi::topAlert(), nullptr);
}

TEST_F(CommitAlertTest, WithoutADelegateTheAlertStillGoes) {
  // Calls showInView directly, because show() would set a delegate.
  auto alert = ZUStockTradeEntrustCommitAlertView::showInView(*page_);
  alert->initWithHeadTitle("委托撤单确认", "S10086", "浦发银行", "600000", "200", "10.23");
  tavi::tapButton(alert->entrustBtn.lock());
  EXPECT_EQ(alert->superview(), nullptr);
  EXPECT_EQ(alert->bgView->superview(), nullptr);
  // The alert and backdrop are out at once, but the count returns to its base only after the
  // dismissal time, when what absorbs touches has gone too.
  tavi::advanceClock(tavi::kAlertDismissalDuration);
  EXPECT_EQ(window()->subviews().size(), baseViews_);
  EXPECT_TRUE(page_->heard.empty());
}

// What lies under the confirm button takes no tap while the alert goes, whether a tap answered it (a
// double tap's second) or the sign-in it acts for ended (a tap meant for it as it went): on the order
// page that is the price book, whose price the form would take.
TEST_F(CommitAlertTest, ATapWhereTheAlertWasAsItGoesReachesNothingBeneath) {
  // Covers the whole window, so a tap that gets past the alert is counted wherever it lands.
  auto beneath = tavi::makeUI<UIButton>(window()->bounds());
  int reached = 0;
  beneath->addTarget(tavi::TargetAction{&reached, "reached", [&](tavi::Object*, UIEvent*) { ++reached; }},
                     UIControlEventTouchUpInside);
  page_->view()->addSubview(beneath);
  for (const bool signedOut : {false, true}) {
    SCOPED_TRACE(signedOut ? "signed out" : "answered");
    reached = 0;
    page_->heard.clear();
    // Signed in again for each round, since the alert needs a user and the second round logs out.
    ZUProfileManager::manager().setAccessToken("at-test");
    auto alert = show("委托买入确认");
    const auto confirm = alert->entrustBtn.lock();
    // (75, 21) is the middle of the 150 × 42 button. It is converted while the button is still in
    // the window, as the alert is gone by the later taps.
    const CGPoint finger = confirm->convertPointToView(CGPointMake(75, 21), window().get());
    if (signedOut) {
      ZUProfileManager::manager().userLogout();
      // Logging out removes the alert within the call, with no clock advance.
      EXPECT_EQ(alert->window(), nullptr);
    } else {
      EXPECT_EQ(tavi::tapPoint(window(), finger), confirm);
      // A short gap, like that between the taps of a double tap, leaves the dismissal still
      // running.
      tavi::advanceClock(0.2);
    }
    tavi::tapPoint(window(), finger);
    EXPECT_EQ(reached, 0) << "a tap meant for the alert reached the page";
    // An answered alert reports once, so the second tap added nothing; one closed by signing out
    // reports nothing.
    EXPECT_EQ(page_->heard.size(), signedOut ? 0u : 1u);
    tavi::advanceClock(tavi::kAlertDismissalDuration);
    // The same point now hits the button beneath, which shows that the earlier zero came from the
    // absorbed touch and not from a tap that missed.
    EXPECT_EQ(tavi::tapPoint(window(), finger), beneath) << "a later tap reaches it";
    EXPECT_EQ(reached, 1);
  }
}

}  // namespace zu_stock_trade_entrust_commit_alert_view_test
