/*
 * Checks the refresh header and footer by setting states and moving the test clock by hand. The
 * first three tests call setState on a component that is in no list; the last two put one into a
 * real table inside the fixture's window, where scrolling and layout drive it. Animated values are
 * read twice over: transform() gives the goal, set at once, and presentationTransform() what is on
 * screen at that moment.
 */
#include "app/zu_custom_refresh.h"

#include <gtest/gtest.h>

#include <numbers>

#include "app/app_test_support.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"

namespace {

using tavi::RefreshState;

class CustomRefreshTest : public ::testing::Test {
 protected:
  // A new fixture object is made for each test, so no test sees another's window or views.
  tavi::testing_support::AppFixture app_;
};

TEST_F(CustomRefreshTest, TheArrowTurnsDownWhilePulledAndBackWhenLetGo) {
  auto header = tavi::RefreshComponent::make<ZUCustomRefreshHeader>({});
  auto arrow = header->arrowImageView();
  // Written exactly as in setState, because the matrices are compared for equality and another way
  // of writing half a turn could differ in the last digits.
  const CGAffineTransform down = CGAffineTransformMakeRotation(0.000001 - std::numbers::pi);

  header->setState(RefreshState::Pulling);
  EXPECT_EQ(arrow->transform(), down);
  // Half of 0.25 seconds: the goal is already set, but the picture must still be on its way.
  tavi::advanceClock(ZUCustomRefreshHeader::kTurnDuration / 2);
  EXPECT_NE(arrow->presentationTransform(), down) << "still turning";
  tavi::advanceClock(ZUCustomRefreshHeader::kTurnDuration / 2);
  EXPECT_EQ(arrow->presentationTransform(), down);

  header->setState(RefreshState::Idle);
  EXPECT_FALSE(arrow->isHidden());
  tavi::advanceClock(ZUCustomRefreshHeader::kTurnDuration);
  EXPECT_EQ(arrow->presentationTransform(), CGAffineTransformIdentity);
  // A finished turn must not leave its animation attached to the arrow.
  EXPECT_EQ(arrow->runningAnimationCount(), 0u);
}

TEST_F(CustomRefreshTest, TheArrowComesBackOnlyAfterTheFadeAndNotWhenANewRefreshStarted) {
  auto header = tavi::RefreshComponent::make<ZUCustomRefreshHeader>({});
  auto arrow = header->arrowImageView();
  auto waiting = header->waittingImageView();
  EXPECT_EQ(waiting->alpha(), 0);

  header->setState(RefreshState::Refreshing);
  EXPECT_TRUE(arrow->isHidden());
  EXPECT_EQ(waiting->alpha(), 1);
  EXPECT_TRUE(waiting->isAnimating());

  header->setState(RefreshState::Idle);
  // No clock step is needed: coming from Refreshing, the hidden arrow is set upright without
  // animation.
  EXPECT_EQ(arrow->transform(), CGAffineTransformIdentity);
  // The fade takes 0.4 seconds. This step stops at 0.36, with the arrow still hidden, and the next
  // one reaches 0.44, past the end.
  tavi::advanceClock(ZUCustomRefreshHeader::kFadeDuration * 0.9);
  EXPECT_TRUE(arrow->isHidden()) << "still fading";
  tavi::advanceClock(ZUCustomRefreshHeader::kFadeDuration * 0.2);
  EXPECT_FALSE(arrow->isHidden());
  EXPECT_FALSE(waiting->isAnimating());

  // No time passes between these three states, so the completion of the fade belongs to a refresh
  // already replaced. It must see Refreshing and leave the images alone, although 0.8 seconds go
  // by.
  header->setState(RefreshState::Refreshing);
  header->setState(RefreshState::Idle);
  header->setState(RefreshState::Refreshing);  // again, before the fade ended
  tavi::advanceClock(ZUCustomRefreshHeader::kFadeDuration * 2);
  EXPECT_TRUE(arrow->isHidden());
  EXPECT_TRUE(waiting->isAnimating());
}

TEST_F(CustomRefreshTest, TheFooterSpinsOnlyWhileItLoads) {
  auto footer = tavi::RefreshComponent::make<ZUCustomPushRefreshFooter>({});
  EXPECT_EQ(footer->frame().size.height, 50);
  auto loading = footer->loading();
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->activityIndicatorViewStyle(), UIActivityIndicatorViewStyle::Gray);

  // The order matters, since some states only keep what was there: WillRefresh follows Refreshing
  // and still spins, Pulling follows NoMoreData and stays still.
  const std::pair<RefreshState, bool> steps[] = {
      {RefreshState::Refreshing, true}, {RefreshState::WillRefresh, true}, {RefreshState::NoMoreData, false},
      {RefreshState::Pulling, false},   {RefreshState::Refreshing, true},  {RefreshState::Idle, false},
  };
  for (const auto& [state, spinning] : steps) {
    footer->setState(state);
    EXPECT_EQ(loading->isAnimating(), spinning) << static_cast<int>(state);
  }
}

// A list of `rows` rows of 75 points.
class Rows : public UITableViewDataSource {
 public:
  // Open to the test, which changes it between reloads; the table learns of a change only through
  // reloadData.
  long rows = 0;
  long numberOfRowsInSection(UITableView&, long) override { return rows; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
  }
};

TEST_F(CustomRefreshTest, AnAutomaticallyHiddenFooterStaysOutOfTheWayOfAnEmptyTable) {
  auto rows = std::make_shared<Rows>();
  auto table = tavi::makeUI<UITableView>(CGRectMake(0, 64, 375, 500), UITableViewStyle::Plain);
  table->setRowHeight(75);
  table->setDataSource(rows);
  app_.window()->addSubview(table);
  int loads = 0;
  auto footer = tavi::RefreshComponent::make<ZUCustomPushRefreshFooter>([&] { ++loads; });
  // Set before the footer has a table, so hiding is first decided when it joins the table.
  footer->setAutomaticallyHidden(true);
  table->addSubview(footer);
  table->layoutIfNeeded();
  // The finger moves 400 points up, as a user does to reach the end of the list.
  auto pushUp = [&] { tavi::drag(app_.window(), CGPointMake(180, 500), CGPointMake(180, 100), 8, 0.05); };

  EXPECT_TRUE(footer->isHidden()) << "no rows";
  pushUp();
  tavi::runPendingTasks();
  // A hidden footer refuses Refreshing, so neither its state nor the load count moves.
  EXPECT_EQ(footer->state(), RefreshState::Idle);
  EXPECT_EQ(loads, 0);

  // Ten rows of 75 points make 750, more than the table's 500, so the push has something to scroll
  // and can reach the footer.
  rows->rows = 10;
  table->reloadData();
  // The layout brings the new content size to the footer, which then counts the rows again.
  table->layoutIfNeeded();
  EXPECT_FALSE(footer->isHidden()) << "rows came";
  pushUp();
  tavi::runPendingTasks();
  EXPECT_EQ(footer->state(), RefreshState::Refreshing);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(footer->loading()->isAnimating());

  // A plain scroll view has no rows to count: the footer shows while it has content.
  auto plain = tavi::makeUI<UIScrollView>(CGRectMake(0, 0, 375, 500));
  plain->setContentSize(CGSizeMake(375, 900));
  auto other = tavi::RefreshComponent::make<ZUCustomPushRefreshFooter>({});
  other->setAutomaticallyHidden(true);
  plain->addSubview(other);
  // The switch is on, but the scroll view is no table, so the row count never decides anything
  // here.
  EXPECT_FALSE(other->isHidden());
}

// A list under a navigation bar, its header added before the bar's inset reached the list (as a
// screen adds it while its view loads): nobody pulls, so nothing of the header shows.
TEST_F(CustomRefreshTest, AListNobodyPullsShowsNothingOfItsHeader) {
  auto screen = tavi::makeUI<UIViewController>();
  auto root = tavi::makeUI<UIView>(CGRectMake(0, 0, 375, 667));
  root->setBackgroundColor(UIColor::whiteColor());
  auto table = tavi::makeUI<UITableView>(root->bounds(), UITableViewStyle::Plain);
  root->addSubview(table);
  screen->setView(root);
  auto header = tavi::RefreshComponent::make<ZUCustomRefreshHeader>({});
  // Added while the list has no navigation bar yet; the controller that brings the bar is made on
  // the next line.
  table->addSubview(header);
  auto stack = tavi::makeUI<UINavigationController>(screen);
  app_.window()->setRootViewController(stack);
  tavi::advanceClock(1.0);
  app_.window()->layoutIfNeeded();
  ASSERT_GT(table->contentInset().top, 0) << "the bar's inset reached the list";
  // The resting offset is minus the inset: an inset of 64 puts the top of the content 64 points
  // down, just below the bar.
  table->setContentOffset(CGPointMake(0, -table->contentInset().top));  // at rest, its top under the bar
  // The content starts at 0, so a header whose lower edge is at or below that value in y covers no
  // row.
  EXPECT_LE(CGRectGetMaxY(header->frame()), 0) << "the header stays above the list's content";
  // At scale 1 a pixel is a point, so the positions below can be read as view coordinates.
  const CGImage picture = UIViewRenderer::imageOfView(*app_.window(), 1);
  EXPECT_TRUE(picture.writePNG(tavi::testOutputPath("idle_refresh_header.png")));
  int dark = 0;  // the arrow's ink behind the status bar and below the navigation bar, around the middle
  // Two bands of 20 rows, from 0 and from 64, each 55 pixels wide around 187.5, the middle of the
  // 375-point screen. A pixel with red under 0.6 counts as ink; the root view is white.
  for (int y : {0, 64}) {
    for (int row = y; row < y + 20; ++row) {
      for (int x = 160; x < 215; ++x) dark += picture.pixelAt(x, row).red() < 0.6;
    }
  }
  EXPECT_EQ(dark, 0);
  EXPECT_TRUE(header->isHidden());
  // Pulled down, it shows.
  table->setContentOffset(CGPointMake(0, -table->contentInset().top - 30));
  // Thirty points past the resting offset are enough to bring the header out, so it was hidden for
  // want of a pull and not for good.
  EXPECT_FALSE(header->isHidden());
}

}  // namespace
