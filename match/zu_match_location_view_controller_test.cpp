/*
 * Drives the location match screen through one pass: it builds the screen through the controller
 * factory, checks the carousel's frame, its six sample items and the static map's address, swipes
 * once, and looks at the card that lands in the middle. The steps share one screen and run in
 * order, so the refresh check relies on the carousel still standing on card 1 after the swipe.
 */
#include "match/zu_match_location_view_controller.h"

#include "match/match_routes.h"
#include "match/match_test_support.h"
#include "platform/ui/image_view.h"
#include "platform/ui/bar_item.h"

namespace {

using match_testing::MatchFixture;

class MatchLocationCarouselTest : public ::testing::Test, public MatchFixture {};

TEST_F(MatchLocationCarouselTest, SixSampleCardsEachWithTheSameTwoMarkerMapPagedOneAtATime) {
  auto screen = push(std::static_pointer_cast<ZUMatchLocationViewController>(
      ZUViewControllerFactory::viewControllerWithClass(kZUMatchLocationClass)));
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), "好友推荐");
  auto carousel = screen->carousel();
  // Layout is forced here so that the frame below is the laid-out one.
  screen->view()->layoutIfNeeded();
  EXPECT_EQ(carousel->frame(), CGRectMake(0, 64 + 45, screen->view()->bounds().size.width, 380))
      << "45 points below the navigation bar";
  EXPECT_EQ(carousel->numberOfItems(), 6);
  EXPECT_EQ(screen->datas().front(), "item 0");
  EXPECT_EQ(screen->datas().back(), "item 5");

  // The map's address: the configured service, the fixed markers and styles, encoded for a query.
  const std::string url = ZUMatchLocationItemView::mapUrl();
  // "%7C" is the encoded "|" between the two markers and the two styles.
  EXPECT_NE(url.find("/staticimage/v2?ak=L0ca1StaticMapKey00000000000000AB&mcode=com.tavi.stock&width=400&height=200"
                     "&markers=113.1,39.8%7C113.5,39.6&zoom=10&markerStyles=m,A%7Cm,B,0xff0000"),
            std::string::npos)
      << url;

  // A swipe to the left moves one card, however far the finger flicks.
  carousel->dragBegan();
  // The drag of 400 points is longer than the 320 between neighbouring cards.
  carousel->dragMoved(-400);
  carousel->dragEnded(-3000);
  // Time is moved by hand so that the scroll can settle before the index is read.
  tavi::advanceClock(0.5);
  EXPECT_EQ(carousel->currentItemIndex(), 1);
  auto card = std::dynamic_pointer_cast<ZUMatchLocationItemView>(carousel->itemViewAtIndex(1));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->frame().size, CGSizeMake(225, 380));
  EXPECT_EQ(card->layer().cornerRadius(), 6);
  const auto next = screen->carouselItemTransformForOffset(*carousel, 1, CATransform3DIdentity);
  EXPECT_DOUBLE_EQ(next->m41, 320);
  EXPECT_DOUBLE_EQ(next->m43, -10);

  // "换一批" is there and changes nothing.
  auto right = screen->navigationItem().rightBarButtonItems();
  ASSERT_FALSE(right.empty());
  screen->actionRefresh();
  EXPECT_EQ(carousel->numberOfItems(), 6);
  EXPECT_EQ(carousel->currentItemIndex(), 1);
  // The picture arrives asynchronously, and the rendering below should include it.
  ASSERT_TRUE(waitFor([&] { return card->mapSnapshot.lock()->image() != nullptr; })) << "the API peer draws the map";
  renderToPng(*window(), "match_location_carousel");
}

}  // namespace
