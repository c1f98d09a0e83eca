/*
 * Checks UIView animations against a clock the tests advance by hand. Tests change properties
 * inside an animations block and then read two sides: the model value, new at once, and the
 * presentation value, which follows the clock. Completions write to locals captured by reference,
 * so those locals have to stay in scope until the clock or the pending tasks have delivered them.
 */
#include <gtest/gtest.h>

#include "platform/ui/ui_test_fixture.h"
#include "platform/ui/view.h"

namespace {

class AnimationTest : public UITestBase {};

TEST_F(AnimationTest, ModelTakesNewValuesAtOnceAndCompletionWaitsForTheClock) {
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  std::vector<bool> done;
  UIView::animateWithDuration(
      0.3, 0.2, UIViewAnimationOptionCurveLinear, [&] {
        view->setAlpha(0.6);
        view->setFrame(CGRectMake(100, 0, 100, 100));
      },
      [&](bool finished) { done.push_back(finished); });
  EXPECT_DOUBLE_EQ(view->alpha(), 0.6);
  EXPECT_EQ(view->frame().origin.x, 100);
  EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1.0);  // the delay has not passed

  // Take off the 0.2 s delay and 0.15 s of 0.3 s has run, so alpha is 1 - 0.4 * 0.5 = 0.8 and x is
  // 100 * 0.5 = 50.
  tavi::advanceClock(0.35);  // half-way through the linear part
  EXPECT_NEAR(view->presentationAlpha(), 0.8, 1e-9);
  EXPECT_NEAR(view->presentationFrame().origin.x, 50, 1e-9);
  EXPECT_TRUE(done.empty());

  tavi::advanceClock(0.15);
  EXPECT_EQ(done, std::vector<bool>{true});
  EXPECT_EQ(view->runningAnimationCount(), 0u);
  EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0.6);
}

TEST_F(AnimationTest, ChainedCompletionsRunInTurnAndLeaveNothingBehind) {
  // The flash of a list cell: up to 0.6 in 0.3 s, down to 0 in 0.5 s, then removed.
  auto cell = std::make_shared<UIView>(CGRectMake(0, 0, 300, 44));
  auto flash = std::make_shared<UIView>(cell->bounds());
  cell->addSubview(flash);
  flash->setAlpha(0);
  UIView::animateWithDuration(0.3, [&] { flash->setAlpha(0.6); }, [&](bool) {
    // Starts at about 0.3 s and ends at about 0.8 s, though one advance covers 0 to 0.79: the
    // clock has to run the first completion at its own time, or the fade would end near 1.29 s and
    // the last check would fail.
    UIView::animateWithDuration(0.5, [&] { flash->setAlpha(0); }, [&](bool) { flash->removeFromSuperview(); });
  });
  tavi::advanceClock(0.79);
  EXPECT_EQ(cell->subviews().size(), 1u);
  tavi::advanceClock(0.02);
  EXPECT_TRUE(cell->subviews().empty());
}

TEST_F(AnimationTest, ALaterAnimationOfThePropertyInterruptsTheEarlierOne) {
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  std::vector<std::string> done;
  UIView::animateWithDuration(1.0, [&] { view->setAlpha(0); }, [&](bool f) { done.push_back(f ? "first finished" : "first interrupted"); });
  tavi::advanceClock(0.5);
  UIView::animateWithDuration(1.0, [&] { view->setAlpha(1); }, [&](bool f) { done.push_back(f ? "second finished" : "second interrupted"); });
  EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);  // starts from what is on screen
  tavi::advanceClock(0.01);
  EXPECT_EQ(done, std::vector<std::string>{"first interrupted"});
  // The second animation runs from 0.5 s to 1.5 s; 0.5 + 0.01 + 1.0 = 1.51 s passes its end.
  tavi::advanceClock(1.0);
  EXPECT_EQ(done, (std::vector<std::string>{"first interrupted", "second finished"}));
}

TEST_F(AnimationTest, ZeroDurationAndDisabledAnimationsStillCompleteFromTheRunLoop) {
  auto view = std::make_shared<UIView>();
  int completions = 0;
  UIView::animateWithDuration(0, [&] { view->setAlpha(0.5); }, [&](bool) { ++completions; });
  EXPECT_EQ(completions, 0);  // never inside the call
  tavi::runPendingTasks();
  EXPECT_EQ(completions, 1);

  // With animations off the 2 s are dropped: the completion comes with the next pending tasks,
  // without a move of the clock.
  UIView::setAnimationsEnabled(false);
  UIView::animateWithDuration(2, [&] { view->setAlpha(1); }, [&](bool) { ++completions; });
  EXPECT_EQ(view->runningAnimationCount(), 0u);
  tavi::runPendingTasks();
  EXPECT_EQ(completions, 2);
}

TEST_F(AnimationTest, SpringSettlesOnTheFinalValue) {
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
  bool finished = false;
  UIView::animateWithDuration(0.5, 0, 0.7, 0, 0, [&] { view->setCenter({105, 5}); }, [&](bool f) { finished = f; });
  tavi::advanceClock(0.25);
  EXPECT_GT(view->presentationFrame().origin.x, 0);
  tavi::advanceClock(0.25);
  EXPECT_TRUE(finished);
  // An exact compare: the centre 105 less half the width of 10 gives 100, and the end must land on
  // it, not merely near it as a spring curve would.
  EXPECT_EQ(view->presentationFrame().origin.x, 100);
}

TEST_F(AnimationTest, TransitionRunsTheChangeAtOnceAndRecordsItsKind) {
  auto window = makeWindow();
  bool completed = false;
  UIView::transitionWithView(window, 0.3, UIViewAnimationOptionTransitionCrossDissolve,
                             [&] { window->setBackgroundColor(UIColor::redColor()); }, [&](bool) { completed = true; });
  EXPECT_EQ(window->backgroundColor(), UIColor::redColor());
  EXPECT_EQ(tavi::lastViewTransition().options, UIViewAnimationOptionTransitionCrossDissolve);
  EXPECT_EQ(tavi::lastViewTransition().view.lock(), window);
  tavi::advanceClock(0.3);
  EXPECT_TRUE(completed);
}

}  // namespace
