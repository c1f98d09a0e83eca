// The nearby list's prototype screen, and the controls that lead to the matching screens no other
// screen opens.
#include "match/zu_location_item_view_controller.h"

#include "match/match_routes.h"
#include "match/match_test_support.h"
#include "match/zu_location_item_view.h"
#include "match/zu_location_view_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace {

using match_testing::MatchFixture;

// Drives the screens by taps at places in the window instead of calling their actions, so a
// control that is hidden or covered fails the test.
class MatchWaysInTest : public ::testing::Test, public MatchFixture {
 protected:
  // Whether a tap that reached `hit` reached `target` (itself or a view inside it).
  static bool hitsWithin(std::shared_ptr<UIView> hit, const std::shared_ptr<UIView>& target) {
    // A tap can land on a label inside the button, so the walk climbs the superviews until it
    // meets the target. A null hit ends the loop at once and counts as a miss.
    for (; hit; hit = hit->superview()) {
      if (hit == target) return true;
    }
    return false;
  }
  // Taps the visible button whose title is `title` in the window, as a finger would.
  void tapTitled(const std::string& title) {
    // Frames must be current here, because the tap point is worked out from them.
    window()->layoutIfNeeded();
    auto found = tavi::findViewWithText(window(), title);
    ASSERT_TRUE(found) << title << " is not on screen";
    // The text may belong to a label within the button; the climb ends at the nearest enclosing
    // UIButton, or at null when there is none.
    std::shared_ptr<UIView> view = found;
    while (view && !std::dynamic_pointer_cast<UIButton>(view)) view = view->superview();
    ASSERT_TRUE(view) << title << " is no button";
    EXPECT_TRUE(tavi::isVisibleOnScreen(*view)) << title;
    const CGRect place = view->convertRectToView(view->bounds(), window().get());
    EXPECT_TRUE(hitsWithin(tavi::tapPoint(window(), CGPointMake(CGRectGetMidX(place), CGRectGetMidY(place))), view))
        << title << " is covered";
    // Gives the transition started by the tap time to finish before the caller looks at the top
    // screen.
    tavi::advanceClock(0.6);
  }
};

TEST_F(MatchWaysInTest, EachScreenNoOtherOpensHasAControlWherePeopleLookFirst) {
  signInDemoUser();
  struct Case {
    const char* opener;  // the screen a person is on
    const char* control;
    const char* opened;
  };
  const Case cases[] = {
      {kZUMatchSameStockClass, "卡片选股", kZUMatchStockClass},
      {kZUReceivedNewMatchClass, "卡片查看", kZUReceivedMatchClass},
      {kZUMatchClass, "好友推荐", kZUMatchLocationClass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    push(ZUViewControllerFactory::viewControllerWithClass(c.opener));
    tavi::advanceClock(0.6);
    // An assertion, not an expectation: on any other screen the tap below would prove nothing.
    ASSERT_EQ(topClass(), c.opener);
    tapTitled(c.control);
    EXPECT_EQ(topClass(), c.opened);
  }
}

TEST_F(MatchWaysInTest, ThePrototypeListOpensFromTheNearbyBarAndItsOrangeButtonClosesIt) {
  signInDemoUser();
  atBothWidths([&](CGFloat width) {
    push(std::make_shared<ZULocationViewController>());
    tavi::advanceClock(0.6);
    tapTitled("列表");
    // Presented by the nearby screen's container, the navigation controller.
    auto prototype = std::dynamic_pointer_cast<ZULocationItemViewController>(nav_->presentedViewController());
    ASSERT_TRUE(prototype);
    EXPECT_EQ(prototype->className(), kZULocationItemClass);
    auto table = prototype->tableView.lock();
    ASSERT_TRUE(table);
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 10);
    EXPECT_EQ(prototype->heightForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(9, 0)), 88.5);
    EXPECT_EQ(prototype->heightForHeaderInSection(*table, 0), 80);
    // The cast tells the nib's cell from the plain fallback cell, which would give null here.
    auto row = std::dynamic_pointer_cast<ZULocationItemTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(row) << "a nearby row";
    EXPECT_EQ(row->nameLabel.lock()->text(), "") << "left unfilled";
    auto button = prototype->backButton();
    ASSERT_TRUE(button);
    // The button is centred, so its x follows the width: 140 at 320 points and 167.5 at 375.
    EXPECT_EQ(button->frame(), CGRectMake(width / 2 - 20, 20, 40, 30));
    EXPECT_EQ(button->backgroundColor(), UIColor::orangeColor());
    renderToPng(*prototype->view(), "match_location_prototype_" + std::to_string(static_cast<int>(width)));

    const CGRect place = button->convertRectToView(button->bounds(), window().get());
    EXPECT_TRUE(hitsWithin(tavi::tapPoint(window(), CGPointMake(CGRectGetMidX(place), CGRectGetMidY(place))), button));
    tavi::advanceClock(0.6);
    EXPECT_EQ(nav_->presentedViewController(), nullptr) << "dismissed";
    // The prototype was presented and not pushed, so the nearby screen is still the top of the
    // navigation stack.
    EXPECT_EQ(topClass(), "ZULocationViewController");
  });
}

}  // namespace
