/*
 * Exercises the header and the automatic footer on a real scroll view in a window, through
 * simulated fingers and direct offset changes. Each test makes a component whose block counts
 * refreshes, adds it to the list and moves the list. Since the block is posted to the main loop,
 * the count is read after runPendingTasks.
 */
#include "platform/ui/refresh_control.h"

#include "platform/ui/ui_test_fixture.h"

namespace {

using tavi::RefreshState;

class RefreshControlTest : public UITestBase {
 protected:
  void SetUp() override {
    UITestBase::SetUp();
    window_ = makeWindow();
    // The list covers y 64 to 564 of the window, so the drags starting at y 100 or 200 land on it.
    list_ = tavi::makeUI<UIScrollView>(CGRectMake(0, 64, 375, 500));
    list_->setContentSize(CGSizeMake(375, 2000));
    window_->addSubview(list_);
  }
  // A finger pulling the list down by `dy` points (negative: pushing it up) and letting go.
  void pull(double dy) { tavi::drag(window_, CGPointMake(180, 200), CGPointMake(180, 200 + dy), 5, 0.05); }

  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<UIScrollView> list_;
  int refreshes_ = 0;
};

TEST_F(RefreshControlTest, AHeaderRefreshesOnlyWhenPulledPastItsHeightAndReleased) {
  auto header = tavi::RefreshComponent::make<tavi::RefreshHeader>([this] { ++refreshes_; });
  list_->addSubview(header);
  EXPECT_EQ(header->frame(), CGRectMake(0, -54, 375, 54));

  pull(60);  // the rubber band halves the pull: 30 points, short of the header
  tavi::runPendingTasks();
  EXPECT_EQ(header->state(), RefreshState::Idle);
  EXPECT_EQ(refreshes_, 0);

  // The finger is held down here so that Pulling can be seen before the release. Its 160 points of
  // travel, halved by the rubber band, come to about 80, past the header's 54.
  tavi::Finger finger(window_, CGPointMake(180, 100));
  for (double y = 110; y <= 260; y += 10) {
    finger.moveTo(CGPointMake(180, y));
    tavi::advanceClock(0.05);
  }
  EXPECT_EQ(header->state(), RefreshState::Pulling);
  finger.lift();
  EXPECT_EQ(header->state(), RefreshState::Refreshing);
  EXPECT_EQ(list_->contentInset().top, 54);
  EXPECT_EQ(refreshes_, 0) << "the block runs on the loop's next turn";
  tavi::runPendingTasks();
  EXPECT_EQ(refreshes_, 1);
  // Gives the animated scroll to the header time to finish.
  tavi::advanceClock(1);
  EXPECT_EQ(list_->contentOffset().y, -54) << "the header stays in view while it refreshes";

  header->endRefreshing();
  EXPECT_EQ(header->state(), RefreshState::Idle);
  EXPECT_EQ(list_->contentInset().top, 0);
  EXPECT_EQ(list_->contentOffset().y, 0);
}

TEST_F(RefreshControlTest, AnAutomaticFooterLoadsAtTheEndUntilThereIsNoMoreData) {
  auto footer = tavi::RefreshComponent::make<tavi::RefreshAutoFooter>([this] { ++refreshes_; });
  list_->addSubview(footer);
  EXPECT_EQ(list_->contentInset().bottom, 44);
  EXPECT_EQ(footer->frame().origin.y, 2000);

  list_->setContentOffset(CGPointMake(0, 1000));
  EXPECT_EQ(footer->state(), RefreshState::Idle);
  // The end lies at 2000 + 44 - 500 = 1544; the earlier stop at 1000 was short of it.
  list_->setContentOffset(CGPointMake(0, 2000 + 44 - 500));
  EXPECT_EQ(footer->state(), RefreshState::Refreshing);
  tavi::runPendingTasks();
  EXPECT_EQ(refreshes_, 1);

  // More rows came: the footer moves below them.
  list_->setContentSize(CGSizeMake(375, 3000));
  // The footer starts only from Idle, so the first load has to end before the next scroll can
  // start another.
  footer->endRefreshing();
  EXPECT_EQ(footer->frame().origin.y, 3000);
  list_->setContentOffset(CGPointMake(0, 3000 + 44 - 500));
  tavi::runPendingTasks();
  EXPECT_EQ(refreshes_, 2);
  footer->endRefreshingWithNoMoreData();
  // Going back up first makes the next line a real move down. Without it the offset would not
  // change, and the count would stay at 2 whatever the state.
  list_->setContentOffset(CGPointMake(0, 100));
  list_->setContentOffset(CGPointMake(0, 3000 + 44 - 500));
  tavi::runPendingTasks();
  EXPECT_EQ(footer->state(), RefreshState::NoMoreData);
  EXPECT_EQ(refreshes_, 2) << "no more data loads nothing";

  footer->removeFromSuperview();
  EXPECT_EQ(list_->contentInset().bottom, 0) << "the footer's room leaves with it";
}

TEST_F(RefreshControlTest, AShortListDraggedUpLoadsMore) {
  // Content of 200 in a view of 500 does not fill it, so only the release of a drag can start the
  // footer, not the offset callback.
  list_->setContentSize(CGSizeMake(375, 200));
  auto footer = tavi::RefreshComponent::make<tavi::RefreshAutoFooter>([this] { ++refreshes_; });
  list_->addSubview(footer);
  pull(-80);
  tavi::runPendingTasks();
  EXPECT_EQ(refreshes_, 1);
}

TEST_F(RefreshControlTest, AnAutomaticallyHiddenFooterShowsOnlyWithContentAndStartsOnlyWhenShown) {
  // The list is a plain scroll view, not a table, so its content height of 0 is what counts as
  // empty.
  list_->setContentSize(CGSizeMake(375, 0));
  auto footer = tavi::RefreshComponent::make<tavi::RefreshAutoFooter>([this] { ++refreshes_; });
  footer->setAutomaticallyHidden(true);
  list_->addSubview(footer);
  EXPECT_TRUE(footer->isHidden());
  pull(-80);
  tavi::runPendingTasks();
  EXPECT_EQ(refreshes_, 0) << "a hidden footer never starts";

  // The size change alone brings the footer back, through its content size callback.
  list_->setContentSize(CGSizeMake(375, 2000));  // rows came
  EXPECT_FALSE(footer->isHidden());
  list_->setContentOffset(CGPointMake(0, 2000 + 44 - 500));
  tavi::runPendingTasks();
  EXPECT_EQ(refreshes_, 1);
}

}  // namespace
