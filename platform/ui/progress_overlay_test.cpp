/*
 * Drives ProgressOverlay on a 375 by 667 host view with a clock the tests move by hand, so delays
 * and fades are checked at chosen instants. The timing tests show an overlay, ask for a hide or a
 * second show, step the clock, then compare the finished flag, hidden flag and superview, which
 * need not change together. The remaining tests cover which of two overlays the static lookups
 * pick and how the bezel is laid out.
 */
#include "platform/ui/progress_overlay.h"

#include <gtest/gtest.h>

#include "platform/ui/label.h"
#include "platform/ui/ui_test_fixture.h"

namespace tavi {
namespace {

class ProgressOverlayTest : public UITestBase {
 protected:
  std::shared_ptr<UIView> host = std::make_shared<UIView>(CGRectMake(0, 0, 375, 667));
};

TEST_F(ProgressOverlayTest, DelayedHideFinishesAtOnceFadesLaterAndLeavesOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool animated;
    bool removeOnHide;
  };
  const Case cases[] = {{"animated, removed", true, true},
                        {"animated, kept", true, false},
                        {"at once, removed", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto overlay = ProgressOverlay::showHUDAddedTo(host, c.animated);
    overlay->setRemoveFromSuperViewOnHide(c.removeOnHide);
    overlay->hideAnimated(c.animated, 1.0);
    // The two steps straddle the 1.0 second delay: at 0.99 nothing has begun, at 1.01 the hide has
    // started but the fade has not had its time.
    advanceClock(0.99);
    EXPECT_FALSE(overlay->isFinished());
    EXPECT_EQ(overlay->alpha(), 1);
    advanceClock(0.02);
    EXPECT_TRUE(overlay->isFinished());
    EXPECT_EQ(ProgressOverlay::HUDForView(host), nullptr) << "a hiding overlay is no longer the view's HUD";
    advanceClock(ProgressOverlay::kFadeDuration);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(overlay->superview() == host, !c.removeOnHide);
    // The kept overlay would otherwise stay a subview of the shared host while the next case runs.
    overlay->removeFromSuperview();
  }
}

TEST_F(ProgressOverlayTest, EarlyHideDropsTheDelayedShow) {
  auto overlay = ProgressOverlay::showHUDAddedTo(host, true);
  overlay->showAfterDelay(0.2, 2.0);
  overlay->hideAnimated(true);
  advanceClock(0.5);
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_EQ(overlay->superview(), nullptr);
  // The clock now stands 3.5 seconds after the hide, past 0.2 and 2.0 even when added together, so
  // a timer left over from showAfterDelay would have fired.
  advanceClock(3.0);
  EXPECT_EQ(overlay->superview(), nullptr) << "the overlay never comes back by itself";
}

TEST_F(ProgressOverlayTest, ShowDuringTheFadeOutKeepsTheOverlay) {
  auto overlay = ProgressOverlay::showHUDAddedTo(host, true);
  overlay->hideAnimated(true);
  advanceClock(ProgressOverlay::kFadeDuration / 2);
  overlay->showAnimated(false);
  // One and a half fade durations have now passed since the hide, so the end of the interrupted
  // fade had its chance to remove the overlay.
  advanceClock(ProgressOverlay::kFadeDuration);
  EXPECT_EQ(overlay->superview(), host);
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_FALSE(overlay->isFinished());
}

TEST_F(ProgressOverlayTest, HideForViewTakesTheTopmostShowingOverlay) {
  EXPECT_FALSE(ProgressOverlay::hideHUDForView(host, false)) << "nothing to hide";
  auto lower = ProgressOverlay::showHUDAddedTo(host, false);
  auto upper = ProgressOverlay::showHUDAddedTo(host, false);
  EXPECT_EQ(ProgressOverlay::HUDForView(host), upper);
  EXPECT_TRUE(ProgressOverlay::hideHUDForView(host, false));
  EXPECT_EQ(upper->superview(), nullptr);
  EXPECT_EQ(ProgressOverlay::HUDForView(host), lower);
}

TEST_F(ProgressOverlayTest, BezelHoldsTheCustomViewAboveTheTextOnlyInCustomViewMode) {
  auto overlay = ProgressOverlay::showHUDAddedTo(host, false);
  auto mascot = std::make_shared<UIView>(CGRectMake(0, 0, 60, 40));
  overlay->setCustomView(mascot);
  overlay->setDetailsText("加载中");
  overlay->setMode(ProgressOverlay::Mode::CustomView);
  overlay->layoutIfNeeded();
  // A copy of the frame, taken before the mode changes, so that the height in Text mode can be
  // compared with it below.
  CGRect bezel = overlay->bezelView()->frame();
  EXPECT_EQ(CGRectGetMidX(bezel), 375 / 2.0);
  EXPECT_EQ(CGRectGetMidY(bezel), 667 / 2.0);
  EXPECT_FALSE(mascot->isHidden());
  EXPECT_LE(CGRectGetMaxY(mascot->frame()), overlay->detailsLabel()->frame().origin.y);
  EXPECT_LE(CGRectGetMaxY(overlay->detailsLabel()->frame()), bezel.size.height);

  overlay->setMode(ProgressOverlay::Mode::Text);
  overlay->layoutIfNeeded();
  EXPECT_TRUE(mascot->isHidden());
  EXPECT_LT(overlay->bezelView()->frame().size.height, bezel.size.height) << "text alone makes a smaller box";
}

}  // namespace
}  // namespace tavi
