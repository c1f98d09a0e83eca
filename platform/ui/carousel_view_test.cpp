// The carousel on its own: where items sit, how a drag settles with paging and bounce, the
// current-item report, and the reuse of views that left the screen.
#include "platform/ui/carousel_view.h"

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

// Plays both roles for the carousel and writes down what it was asked and told, so a test can
// compare the calls as plain lists.
struct Source : CarouselViewDataSource, CarouselViewDelegate {
  long count = 2;
  CGFloat width = 345;
  std::vector<std::pair<long, bool>> asked;  // index, handed a view to reuse
  std::vector<long> changes;
  std::vector<long> selected;
  long numberOfItemsInCarousel(CarouselView&) override { return count; }
  std::shared_ptr<UIView> carouselViewForItemAtIndex(CarouselView&, long index,
                                                     const std::shared_ptr<UIView>& reusing) override {
    asked.emplace_back(index, reusing != nullptr);
    // Takes the handed-back view when there is one; a new view is 10 narrower than the item width,
    // so it doesn't fill its slot.
    auto view = reusing ? reusing : tavi::makeUI<UIView>(CGRectMake(0, 0, width - 10, 228));
    view->setTag(index);
    return view;
  }
  std::optional<CGFloat> carouselItemWidth(CarouselView&) override { return width; }
  void carouselCurrentItemIndexDidChange(CarouselView& carousel) override {
    changes.push_back(carousel.currentItemIndex());
  }
  void carouselDidSelectItemAtIndex(CarouselView&, long index) override { selected.push_back(index); }
};

class CarouselViewTest : public UITestBase {
 protected:
  void SetUp() override {
    UITestBase::SetUp();
    carousel_ = tavi::makeUI<CarouselView>(CGRectMake(0, 0, 355, 228));
    carousel_->setDataSource(source_);
    carousel_->setDelegate(source_);
    carousel_->setPagingEnabled(true);
    carousel_->setScrollSpeed(3.5);
    // Counted in items, not points: with four items (0 to 3) the offset may range from -0.3 to 3.3
    // during a drag.
    carousel_->setBounceDistance(0.3);
  }
  // Runs the main loop a little past the scroll animation, so checks made afterwards see the
  // resting state.
  void settle() { tavi::RunLoop::main().runFor(CarouselView::kScrollDuration + 0.05); }
  // Measures the superview the carousel puts around the item's view. The item must be loaded,
  // since a null view would be dereferenced here.
  CGFloat left(long index) { return carousel_->itemViewAtIndex(index)->superview()->frame().origin.x; }

  std::shared_ptr<Source> source_ = std::make_shared<Source>();
  std::shared_ptr<CarouselView> carousel_;
};

TEST_F(CarouselViewTest, ItemsSitInAFlatRowOneItemWidthApartAroundTheMiddle) {
  carousel_->reloadData();
  ASSERT_TRUE(carousel_->itemViewAtIndex(0));
  EXPECT_EQ(left(0), 5) << "centred: (355 - 345) / 2";
  EXPECT_EQ(left(1), 5 + 345);
  EXPECT_EQ(carousel_->currentItemIndex(), 0);
  carousel_->scrollToItemAtIndex(1, false);
  EXPECT_EQ(left(0), 5 - 345);
  EXPECT_EQ(left(1), 5);
  EXPECT_EQ(source_->changes, (std::vector<long>{1}));
}

TEST_F(CarouselViewTest, ASwipeSettlesOnTheNextItemAtMostAndTheEndsBounceBack) {
  source_->count = 4;
  carousel_->reloadData();
  struct Case {
    const char* what;
    long from;
    CGFloat dx;
    CGFloat velocity;
    long settles;
  };
  // With items 345 wide, -150 is 0.43 of an item and falls back, while -200 is 0.58 and moves on.
  // The flick covers just 0.29, so its speed has to carry it.
  const Case cases[] = {
      {"short of half an item, no speed", 0, -150, 0, 0},
      {"past half an item", 0, -200, 0, 1},
      {"a fast flick still moves one item", 0, -100, -3000, 1},
      {"back from the second", 1, 180, 0, 0},
      {"before the first", 0, 300, 0, 0},
      {"past the last", 3, -300, -2000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one carousel, so each starts from a known item without animation.
    carousel_->scrollToItemAtIndex(c.from, false);
    carousel_->dragBegan();
    carousel_->dragMoved(c.dx);
    // Unlimited, the 300 drag before the first item would reach about -0.87.
    EXPECT_GE(carousel_->scrollOffset(), -0.3);
    EXPECT_LE(carousel_->scrollOffset(), 3.3);
    carousel_->dragEnded(c.velocity);
    settle();
    EXPECT_EQ(carousel_->currentItemIndex(), c.settles);
    EXPECT_EQ(carousel_->scrollOffset(), c.settles);
  }
}

TEST_F(CarouselViewTest, ViewsThatLeaveAreHandedBackForTheItemsThatCome) {
  source_->count = 8;
  carousel_->reloadData();
  const auto first = carousel_->indexesForVisibleItems();
  EXPECT_EQ(first, (std::vector<long>{0, 1, 2})) << "the item shown and one more each side";
  carousel_->scrollToItemAtIndex(5, false);
  // Items 3 to 7 are two on either side of item 5; at item 0 there was nothing to the left, hence
  // three.
  EXPECT_EQ(carousel_->indexesForVisibleItems(), (std::vector<long>{3, 4, 5, 6, 7}));
  size_t reused = 0;
  // The flag adds as 0 or 1, so this counts the requests that came with an old view.
  for (const auto& [index, reusing] : source_->asked) reused += reusing;
  EXPECT_GT(reused, 0u);
  // The source tags old and new views alike, so the tag shows that this view was filled for item
  // 5.
  EXPECT_EQ(carousel_->itemViewAtIndex(5)->tag(), 5);
  EXPECT_FALSE(carousel_->itemViewAtIndex(0));

  // 177 is about the middle of the 355 width, where the current item sits.
  carousel_->tapAtPoint(CGPointMake(177, 100));
  EXPECT_EQ(source_->selected, (std::vector<long>{5}));
}

}  // namespace
