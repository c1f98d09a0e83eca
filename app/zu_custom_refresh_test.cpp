#include "app/zu_custom_refresh.h"

#include <gtest/gtest.h>

#include <numbers>

#include "app/app_test_support.h"
#include "platform/ui/image_view.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/ui_testing.h"

namespace {

using tavi::RefreshState;

class CustomRefreshTest : public ::testing::Test {
 protected:
  tavi::testing_support::AppFixture app_;
};

TEST_F(CustomRefreshTest, TheArrowTurnsDownWhilePulledAndBackWhenLetGo) {
  auto header = tavi::RefreshComponent::make<ZUCustomRefreshHeader>({});
  auto arrow = header->arrowImageView();
  const CGAffineTransform down = CGAffineTransformMakeRotation(0.000001 - std::numbers::pi);

  header->setState(RefreshState::Pulling);
  EXPECT_EQ(arrow->transform(), down);
  tavi::advanceClock(ZUCustomRefreshHeader::kTurnDuration / 2);
  EXPECT_NE(arrow->presentationTransform(), down) << "still turning";
  tavi::advanceClock(ZUCustomRefreshHeader::kTurnDuration / 2);
  EXPECT_EQ(arrow->presentationTransform(), down);

  header->setState(RefreshState::Idle);
  EXPECT_FALSE(arrow->isHidden());
  tavi::advanceClock(ZUCustomRefreshHeader::kTurnDuration);
  EXPECT_EQ(arrow->presentationTransform(), CGAffineTransformIdentity);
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
  EXPECT_EQ(arrow->transform(), CGAffineTransformIdentity);
  tavi::advanceClock(ZUCustomRefreshHeader::kFadeDuration * 0.9);
  EXPECT_TRUE(arrow->isHidden()) << "still fading";
  tavi::advanceClock(ZUCustomRefreshHeader::kFadeDuration * 0.2);
  EXPECT_FALSE(arrow->isHidden());
  EXPECT_FALSE(waiting->isAnimating());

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

  const std::pair<RefreshState, bool> steps[] = {
      {RefreshState::Refreshing, true}, {RefreshState::WillRefresh, true}, {RefreshState::NoMoreData, false},
      {RefreshState::Pulling, false},   {RefreshState::Refreshing, true},  {RefreshState::Idle, false},
  };
  for (const auto& [state, spinning] : steps) {
    footer->setState(state);
    EXPECT_EQ(loading->isAnimating(), spinning) << static_cast<int>(state);
  }
}

}  // namespace
