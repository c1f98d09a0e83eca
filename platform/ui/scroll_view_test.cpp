/*
 * Checks scrolling, paging, zooming, nested drags and keyboard avoidance against a clock that the
 * tests advance by hand. Recorder stands in as the delegate and writes its calls as strings, so
 * one comparison covers both their order and their values. Some tests call the steps of a drag
 * directly on the scroll view, while others send touches through a window so that the recognisers
 * decide who takes them. The offset arrives at once but the end reports wait for the clock, so a
 * test has to advance it before expecting them.
 */
#include "platform/ui/scroll_view.h"

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace tavi {
namespace scroll_view_test {

// Offsets are logged as whole numbers, cut and not rounded, so a target of 299.6 reads "willEnd
// 299". Flags read 1 or 0.
class Recorder : public UIScrollViewDelegate {
 public:
  // Records the vertical offset on each call, so a non-empty list shows that the view moved even
  // if it came back afterwards.
  void scrollViewDidScroll(UIScrollView& s) override { offsets.push_back(s.contentOffset().y); }
  void scrollViewWillBeginDragging(UIScrollView& s) override { log.push_back("willBegin " + std::to_string(s.isDragging())); }
  void scrollViewWillEndDragging(UIScrollView&, CGPoint v, CGPoint* target) override {
    // Logged before the override below, so the entry holds the target that the scroll view
    // proposed.
    log.push_back("willEnd " + std::to_string(static_cast<int>(target->y)));
    velocity = v;
    if (overrideTarget) *target = *overrideTarget;
  }
  void scrollViewDidEndDragging(UIScrollView&, bool decelerate) override { log.push_back("didEnd " + std::to_string(decelerate)); }
  void scrollViewWillBeginDecelerating(UIScrollView&) override { log.push_back("willDecelerate"); }
  void scrollViewDidEndDecelerating(UIScrollView& s) override {
    log.push_back("didEndDecelerating " + std::to_string(static_cast<int>(s.contentOffset().y)));
  }
  void scrollViewDidEndScrollingAnimation(UIScrollView&) override { log.push_back("didEndAnimation"); }
  bool scrollViewShouldScrollToTop(UIScrollView&) override { return allowTop; }
  void scrollViewDidScrollToTop(UIScrollView&) override { log.push_back("didScrollToTop"); }

  std::vector<std::string> log;
  std::vector<CGFloat> offsets;
  std::optional<CGPoint> overrideTarget;
  CGPoint velocity;
  bool allowTop = true;
};

class ScrollViewTest : public ::testing::Test {
 protected:
  // Declared first so that the manual clock is in place before the scroll view is made and
  // outlives it: members are destroyed in reverse order.
  ScopedManualClock clock;
  std::shared_ptr<UIScrollView> scroll = makeUI<UIScrollView>(CGRectMake(0, 0, 320, 400));
  // The scroll view holds its delegate weakly, so the fixture has to own it.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

  void SetUp() override {
    // Content 1000 high in a view of 400 gives a largest offset of 600, the end that the tests
    // below run into.
    scroll->setContentSize(CGSizeMake(320, 1000));
    scroll->setDelegate(recorder);
  }
  void advance(double seconds) { RunLoop::main().runFor(seconds); }
};

TEST_F(ScrollViewTest, DragFollowsTheFingerAndBouncesOnlyWhenAllowed) {
  scrollBy(*scroll, CGPointMake(0, 200));
  EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 200));
  // The drag arrives in four steps of 50, and each step is told once.
  EXPECT_EQ(recorder->offsets, (std::vector<CGFloat>{50, 100, 150, 200}));
  // Released without speed inside the range, the target equals the offset, so "didEnd 0" closes
  // the log and no deceleration starts.
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"willBegin 1", "willEnd 200", "didEnd 0"}));
  EXPECT_FALSE(scroll->isDragging());

  // Past the top the content follows at half the finger's pace, then settles at the end.
  scroll->dragBegan();
  // The drag starts at 200, so a finger 300 further down wants -100, and half of that lies beyond
  // the top.
  scroll->dragMoved(CGPointMake(0, 300));
  EXPECT_EQ(scroll->contentOffset().y, -50);
  scroll->dragEnded(CGPointZero);
  EXPECT_EQ(scroll->contentOffset().y, 0);

  scroll->setBounces(false);
  scroll->dragBegan();
  // With 2000 asked for from offset 0, the range alone decides the result.
  scroll->dragMoved(CGPointMake(0, -2000));
  EXPECT_EQ(scroll->contentOffset().y, 600) << "without bouncing the offset stops at the end";
  scroll->dragEnded(CGPointZero);
}

TEST_F(ScrollViewTest, FlickDeceleratesToATargetTheDelegateMayMove) {
  // The velocity is in points per second and reaches the delegate as 0.4 per millisecond. Times
  // 499 that is 199.6, and from offset 100 the target is 299.6.
  scrollBy(*scroll, CGPointMake(0, 100), CGPointMake(0, 400));
  // 0.4 points per millisecond carries about 200 points further.
  EXPECT_NEAR(recorder->velocity.y, 0.4, 1e-9);
  EXPECT_TRUE(scroll->isDecelerating());
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"willBegin 1", "willEnd 299", "didEnd 1", "willDecelerate"}));
  // Exactly the duration is enough for the end report to come.
  advance(UIScrollView::kDecelerationDuration);
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_EQ(recorder->log.back(), "didEndDecelerating 299");

  recorder->log.clear();
  // Far beyond the largest offset of 600, to show that the delegate's choice is clamped as well.
  recorder->overrideTarget = CGPointMake(0, 5000);
  scrollBy(*scroll, CGPointMake(0, 10), CGPointMake(0, 100));
  advance(1);
  EXPECT_EQ(scroll->contentOffset().y, 600) << "a target past the end is brought inside";
}

TEST_F(ScrollViewTest, PagingStopsOnWholePagesAndFlicksTurnOnePage) {
  // Four pages of 320 make the largest offset 960, so the last page has index 3.
  scroll->setContentSize(CGSizeMake(320 * 4, 400));
  scroll->setPagingEnabled(true);
  struct Case {
    // Drag and velocity are given in the direction of scrolling, and velocity is per second: 800
    // is 0.8 per millisecond, above the 0.3 that turns a page. From 320 a drag of 30 stops at 350,
    // or 1.09 pages, and the flick goes on to page 2. From 640 backwards it stops at 610, or 1.9
    // pages, and goes to page 1. From 960 the bounce reaches 1060, and index 4 is cut to 3.
    CGFloat from, drag, velocity, page;
  } cases[] = {
      {0, 100, 0, 0},       // too short: back
      {0, 170, 0, 1},       // past half: next
      {320, 30, 800, 2},    // short but fast: next
      {640, -30, -800, 1},  // fast backwards
      {960, 200, 2000, 3},  // never past the last page
  };
  for (const Case& c : cases) {
    scroll->setContentOffset(CGPointMake(c.from, 0));
    scrollBy(*scroll, CGPointMake(c.drag, 0), CGPointMake(c.velocity, 0));
    EXPECT_EQ(scroll->contentOffset().x, c.page * 320) << c.from << " + " << c.drag;
    // Lets the deceleration run out, so each case starts with nothing pending.
    advance(1);
  }
}

TEST_F(ScrollViewTest, AnimatedOffsetScrollToTopAndInsets) {
  scroll->setContentOffset(CGPointMake(0, 300), true);
  EXPECT_EQ(scroll->contentOffset().y, 300);
  // The offset has already moved; what is still missing is the report, which waits for the clock.
  EXPECT_TRUE(recorder->log.empty());
  advance(UIScrollView::kScrollAnimationDuration);
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"didEndAnimation"}));

  // The offset is 300 and not at rest at the top, so the new insets leave it there. The largest
  // offset becomes 1000 + 49 - 400 = 649.
  scroll->setContentInset(UIEdgeInsetsMake(64, 0, 49, 0));
  EXPECT_EQ(scroll->maximumContentOffset().y, 649);
  recorder->allowTop = false;
  EXPECT_FALSE(scroll->scrollToTop());
  recorder->allowTop = true;
  EXPECT_TRUE(scroll->scrollToTop());
  EXPECT_EQ(scroll->contentOffset().y, -64);

  // From -64 the view shows content down to 336. The rectangle ends at 950, so the offset becomes
  // 950 - 400 = 550, the least that shows it.
  scroll->scrollRectToVisible(CGRectMake(0, 900, 10, 50), false);
  EXPECT_EQ(scroll->contentOffset().y, 550);
}

TEST_F(ScrollViewTest, EnclosingScrollViewTakesTheDragsItsContentCannotScrollAndCancelsContentTouches) {
  resetUIState();
  auto window = makeUI<UIWindow>(CGRectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto outer = makeUI<UIScrollView>(CGRectMake(0, 0, 320, 480));
  outer->setContentSize(CGSizeMake(320, 2000));
  window->addSubview(outer);
  // A horizontal strip inside: it scrolls sideways only.
  auto strip = makeUI<UIScrollView>(CGRectMake(0, 100, 320, 100));
  // As high as the strip itself, so there is no vertical room, and the strip does not always
  // bounce. Its pan therefore refuses a vertical drag.
  strip->setContentSize(CGSizeMake(1000, 100));
  outer->addSubview(strip);

  drag(window, CGPointMake(200, 150), CGPointMake(200, 50));
  EXPECT_GT(outer->contentOffset().y, 0) << "a vertical drag on the strip scrolls the page";
  EXPECT_EQ(strip->contentOffset().x, 0);

  // Back to the start, so that the same window point lies on the strip again.
  outer->setContentOffset(CGPointZero);
  // The page is exactly as wide as its content, so its own pan refuses the sideways drag and the
  // strip's takes it.
  drag(window, CGPointMake(300, 150), CGPointMake(100, 150));
  EXPECT_GT(strip->contentOffset().x, 0) << "a sideways drag scrolls the strip";
  EXPECT_EQ(outer->contentOffset().y, 0);

  // A content view that tracks touches hears them cancelled once the scroll view takes the drag.
  class Tracker : public UIView {
   public:
    using UIView::UIView;
    void touchesBegan(const UITouchSet&, UIEvent*) override { log.push_back("began"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { log.push_back("cancelled"); }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log.push_back("ended"); }
    std::vector<std::string> log;
  };
  auto tracker = makeUI<Tracker>(CGRectMake(0, 300, 320, 100));
  outer->addSubview(tracker);
  outer->setContentOffset(CGPointZero);
  drag(window, CGPointMake(100, 350), CGPointMake(100, 250));
  // No "ended" after "cancelled": once the page's pan begins, the touch is over for the content.
  EXPECT_EQ(tracker->log, (std::vector<std::string>{"began", "cancelled"}));

  // The touch starts on the tracker and not on the page itself, so the page's pan may not begin
  // and the tracker sees the touch through to its end.
  outer->setCanCancelContentTouches(false);
  outer->setContentOffset(CGPointZero);
  tracker->log.clear();
  drag(window, CGPointMake(100, 350), CGPointMake(100, 250));
  EXPECT_EQ(outer->contentOffset().y, 0) << "a touch that began on content stays with it";
  EXPECT_EQ(tracker->log.back(), "ended");
}

// A short list inside a page (a legend beside a chart, a few rows under a title): an upward drag that
// starts on it scrolls the list when it has rows to bring up, and otherwise the page around it,
// whether the list bounces or not; a list that always bounces keeps the drag where nothing around
// it scrolls that way (a pull on a short list under a pager).
TEST_F(ScrollViewTest, AListThatCannotScrollADragPassesItToThePageAroundIt) {
  resetUIState();
  auto window = makeUI<UIWindow>(CGRectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  struct Case {
    const char* what;
    CGFloat listContent;  // the list is 200 high
    bool bounces;
    bool pageScrolls;  // the page around it has room upwards and downwards, else only sideways
    bool listMoves;
  };
  const Case cases[] = {
      {"a short list that does not bounce", 150, false, true, false},
      {"a short list that bounces", 150, true, true, false},
      {"a list with rows below", 500, true, true, true},
      {"a list with rows below that does not bounce", 500, false, true, true},
      {"a short list under a pager", 150, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = makeUI<UIScrollView>(CGRectMake(0, 0, 320, 480));
    // The pager is 480 high, like its content, so it has sideways room alone and does not take an
    // upward drag from the list.
    page->setContentSize(c.pageScrolls ? CGSizeMake(320, 2000) : CGSizeMake(320 * 3, 480));
    window->addSubview(page);
    auto list = makeUI<UIScrollView>(CGRectMake(20, 100, 200, 200));
    // On in each case; where bounces is off it has no effect, so the short list in the first case
    // does not move.
    list->setAlwaysBounceVertical(true);
    list->setBounces(c.bounces);
    list->setContentSize(CGSizeMake(200, c.listContent));
    page->addSubview(list);
    auto moved = std::make_shared<Recorder>();
    list->setDelegate(moved);

    // Both points lie on the list, which covers 100 to 300 in the window, so the choice between
    // list and page is left to their pans.
    drag(window, CGPointMake(100, 250), CGPointMake(100, 150));
    EXPECT_EQ(page->contentOffset().y > 0, c.pageScrolls && !c.listMoves) << "the page scrolled";
    // The recorded calls are checked and not the final offset: the short list under the pager is
    // pulled to 50 and then settles back at 0.
    EXPECT_EQ(!moved->offsets.empty(), c.listMoves) << "the list moved";
    advanceClock(1);
    // Removed so that the next case's touches land on its own page.
    page->removeFromSuperview();
  }
}

// A form in a scroll view the size of the screen: a field taking focus lifts the content by the part
// the keyboard would cover and no more, once; a field already clear of it moves nothing.
TEST(KeyboardAvoidanceTest, ContentMovesOnlyByTheKeyboardsOverlapOfTheField) {
  ScopedManualClock clock;
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  // No keyboard is shown in this test and the field brings no input view of its own, so the system
  // keyboard's height is the one that counts.
  const CGFloat keyboardTop = screen.height - UIKeyboard::kSystemKeyboardHeight;
  struct Case {
    // The field is 30 high. With its top 20 above the keyboard's, the lower edge is 10 below it,
    // and the margin of 10 makes 20 to move. Starting at 40 the same field already clears the
    // margin by 20. At the very bottom the margin is lost, because the range ends at the
    // keyboard's height.
    const char* name;
    CGFloat fieldTop;
    CGFloat startOffset;
    CGFloat expectedOffset;
  } cases[] = {
      {"clear of the keyboard", 100, 0, 0},
      {"partly covered: its lower edge and a 10-pt margin come above the keyboard", keyboardTop - 20, 0, 20},
      {"already lifted enough", keyboardTop - 20, 40, 40},
      {"at the very bottom: as far as the content and inset allow", screen.height - 30, 0,
       UIKeyboard::kSystemKeyboardHeight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = makeUI<UIWindow>(CGRectMake(0, 0, screen.width, screen.height));
    auto scroll = makeUI<UIScrollView>(CGRectMake(0, 0, screen.width, screen.height));
    scroll->setContentSize(screen);
    window->addSubview(scroll);
    auto field = makeUI<UITextField>(CGRectMake(20, c.fieldTop, 200, 30));
    scroll->addSubview(field);
    // An offset set by code is not clamped, so 40 holds although the content is no larger than the
    // view.
    scroll->setContentOffset(CGPointMake(0, c.startOffset));
    scroll->keepAboveKeyboard(*field);
    EXPECT_EQ(scroll->contentOffset().y, c.expectedOffset);
    EXPECT_EQ(scroll->contentInset().bottom, UIKeyboard::kSystemKeyboardHeight) << "the covered part stays in reach";
  }
}

// Editing ends: the keyboard goes and the room made for it goes too, back to the inset the page had,
// so the form can no longer be scrolled past its end into empty space. The next editing makes room again.
TEST(KeyboardAvoidanceTest, TheRoomMadeForTheKeyboardGoesWithIt) {
  ScopedManualClock clock;
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  auto window = makeUI<UIWindow>(CGRectMake(0, 0, screen.width, screen.height));
  window->makeKeyAndVisible();
  auto scroll = makeUI<UIScrollView>(CGRectMake(0, 0, screen.width, screen.height));
  scroll->setContentSize(screen);
  // An inset other than zero, so that putting the old value back can be told apart from clearing
  // it.
  scroll->setContentInset(UIEdgeInsets{0, 0, 12, 0});
  window->addSubview(scroll);
  auto field = makeUI<UITextField>(CGRectMake(20, screen.height - 60, 200, 30));
  scroll->addSubview(field);
  // The second round shows that the saved inset and the keyboard observer are set up afresh after
  // the first hiding removed them.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(field->becomeFirstResponder());
    scroll->keepAboveKeyboard(*field);
    // The inset grows to the overlap; the overlap is not added to the 12 that was there.
    EXPECT_EQ(scroll->contentInset().bottom, UIKeyboard::kSystemKeyboardHeight);
    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(UIKeyboard::isVisible());
    // Already restored when resignFirstResponder returns, without the clock being advanced.
    EXPECT_EQ(scroll->contentInset().bottom, 12);
  }
}

}  // namespace scroll_view_test
}  // namespace tavi

namespace tavi {
namespace scroll_view_test {

TEST_F(ScrollViewTest, StatusBarTapScrollsTheOnlyScrollViewThatScrollsToTop) {
  resetUIState();
  auto window = makeUI<UIWindow>(CGRectMake(0, 0, 320, 480));
  window->makeKeyAndVisible();
  window->addSubview(scroll);
  auto menu = makeUI<UIScrollView>(CGRectMake(0, 0, 320, 30));
  // The menu has sideways room alone, yet it still counts as a candidate until its scrollsToTop is
  // turned off.
  menu->setContentSize(CGSizeMake(1000, 30));
  window->addSubview(menu);
  scroll->setContentOffset(CGPointMake(0, 300));
  EXPECT_EQ(tapStatusBar(window), nullptr) << "two candidates: neither scrolls";
  EXPECT_EQ(scroll->contentOffset().y, 300);
  menu->setScrollsToTop(false);
  EXPECT_EQ(tapStatusBar(window), scroll);
  // No insets are set here, so the top is offset 0, and it is reached before the animation's time
  // has passed.
  EXPECT_EQ(scroll->contentOffset().y, 0);
  EXPECT_EQ(recorder->log.back(), "didScrollToTop");
}

}  // namespace scroll_view_test
}  // namespace tavi

namespace scroll_view_test {

// Offers `content` as the view to scale and counts the zoom calls; a null `content` would mean no
// zooming.
struct Zoomer : UIScrollViewDelegate {
  std::shared_ptr<UIView> content;
  int zooms = 0;
  std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView&) override { return content; }
  void scrollViewDidZoom(UIScrollView&) override { ++zooms; }
};

TEST(ScrollViewZoomTest, TheDelegatesViewIsScaledWithinTheLimitsAndTheContentFollowsIt) {
  tavi::ScopedManualClock clock;
  auto scroll = tavi::makeUI<UIScrollView>(CGRectMake(0, 0, 300, 400));
  auto zoomer = std::make_shared<Zoomer>();
  zoomer->content = std::make_shared<UIView>(CGRectMake(0, 0, 300, 400));
  scroll->addSubview(zoomer->content);
  scroll->setDelegate(zoomer);
  // Both limits are 1, so 3 is clamped to 1. The delegate is still told, which makes this the
  // first of the four calls counted below.
  scroll->setZoomScale(3);
  EXPECT_EQ(scroll->zoomScale(), 1) << "the default limits allow no zoom";
  scroll->setMinimumZoomScale(1);
  scroll->setMaximumZoomScale(5);
  scroll->setZoomScale(2);
  EXPECT_EQ(scroll->contentSize(), CGSizeMake(600, 800));
  // The origin stays at (0, 0) because the centre moves along with the scale, to (300, 400) here.
  EXPECT_EQ(zoomer->content->frame(), CGRectMake(0, 0, 600, 800));
  scroll->setZoomScale(9, true);
  // The clamped scale can be read before the animation has run; the content size is checked after
  // its time has passed.
  EXPECT_EQ(scroll->zoomScale(), 5);
  tavi::advanceClock(UIScrollView::kZoomAnimationDuration);
  EXPECT_EQ(scroll->contentSize(), CGSizeMake(1500, 2000));
  scroll->setZoomScale(0.2);
  EXPECT_EQ(scroll->zoomScale(), 1);
  // One call for each of 3, 2, 9 and 0.2, whether or not the limits changed the value.
  EXPECT_EQ(zoomer->zooms, 4);

  auto plain = tavi::makeUI<UIScrollView>(CGRectMake(0, 0, 300, 400));
  plain->setMaximumZoomScale(5);
  plain->setZoomScale(2);
  EXPECT_EQ(plain->zoomScale(), 1) << "no delegate view: nothing zooms";
  tavi::RunLoop::main().discardPending();
}

}  // namespace scroll_view_test
