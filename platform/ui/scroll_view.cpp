/*
 * Moves a view's bounds origin over a larger content, by code, by a finger, to clear the keyboard,
 * and settles it after a drag. The offset changes made here go through applyOffset, which stores
 * the origin and then tells the subclass hook, the delegate and the observers, in that order. The
 * pan made in didInit feeds handlePan, which drives dragBegan, dragMoved and dragEnded; the last
 * picks a resting target and jumps to it. The run loop tasks move nothing: they report later that
 * an animation or deceleration is over, and a new drag or setContentOffset cancels them.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace {

// How far a flick carries: the home platform's normal deceleration (0.998 per millisecond) gives
// velocity (points per millisecond) × 0.998 / (1 − 0.998).
constexpr double kFlickCarry = 0.998 / (1 - 0.998);
// Points per millisecond beyond which a paging flick turns the page whatever the distance.
constexpr double kPagingFlick = 0.3;
// Past an end, the content follows the finger at this rate.
constexpr double kRubberBand = 0.5;

// The scroll view's own pan: it begins only for a movement that is its to follow.
class ScrollPanGestureRecognizer : public UIPanGestureRecognizer {
 protected:
  // The larger component decides the axis, and a tie counts as vertical: (10, 10) asks
  // takesDragVertically. Refusing here leaves the movement free for an enclosing scroll view's
  // pan.
  bool shouldBeginWithMovement(CGPoint delta) const override {
    if (!UIPanGestureRecognizer::shouldBeginWithMovement(delta)) return false;
    auto scroll = std::dynamic_pointer_cast<UIScrollView>(view());
    if (!scroll) return false;
    if (std::fabs(delta.x) > std::fabs(delta.y)) return scroll->takesDragHorizontally();
    return scroll->takesDragVertically();
  }
};

}  // namespace

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) { setClipsToBounds(true); }

// A saved bottom inset doubles as the sign that the keyboard observer is registered. That observer
// captures a bare `this`, so it has to go with the view.
UIScrollView::~UIScrollView() {
  cancelTimers();
  if (bottomBeforeKeyboard_) tavi::NotificationCenter::defaultCenter().removeObserver(this, UIKeyboardWillHideNotification);
}

// The pan is bound through sharedAs, which needs a shared owner, so it cannot be made in the
// constructor. Until this has run pan_ is null, which is why setScrollEnabled tests it.
void UIScrollView::didInit() {
  UIView::didInit();
  pan_ = std::make_shared<ScrollPanGestureRecognizer>();
  pan_->addTarget(tavi::bindAction(sharedAs<UIScrollView>(), &UIScrollView::handlePan));
  addGestureRecognizer(pan_);
}

// Zero in a task field means nothing is pending. A cancelled task takes its report with it: a drag
// that starts 0.2 s into a deceleration means the delegate gets no scrollViewDidEndDecelerating
// for the old one.
void UIScrollView::cancelTimers() {
  auto& loop = tavi::RunLoop::main();
  if (animationTask_) loop.unschedule(animationTask_);
  if (decelerationTask_) loop.unschedule(decelerationTask_);
  animationTask_ = decelerationTask_ = 0;
  decelerating_ = false;
}

void UIScrollView::setContentSize(CGSize size) {
  if (contentSize_ == size) return;
  contentSize_ = size;
  tellObservers([this](UIScrollViewObserver& o) { o.scrollViewContentSizeDidChange(*this); });
}

// Without a delegate view the scale stays as it was. Otherwise the clamped scale is stored at
// once, also for an animated change.
void UIScrollView::setZoomScale(CGFloat scale, bool animated) {
  auto delegate = delegate_.lock();
  auto view = delegate ? delegate->viewForZoomingInScrollView(*this) : nullptr;
  if (!view) return;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires: a minimum of 2 with a maximum still at 1 gives 2.
  scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
  zoomScale_ = scale;
  auto apply = [this, view, scale] {
    // Scaled about its centre, then placed so that its top-left corner is the content's.
    const CGSize size = view->bounds().size;
    // The bounds keep the unscaled size, so zooms do not compound. A 300 × 400 view at scale 2
    // gets its centre at (300, 400) and a content of 600 × 800; a later scale of 5 starts from 300
    // × 400 again.
    view->setTransform(CGAffineTransformMakeScale(scale, scale));
    view->setCenter(CGPointMake(size.width * scale / 2, size.height * scale / 2));
    setContentSize(CGSizeMake(size.width * scale, size.height * scale));
  };
  if (animated) {
    UIView::animateWithDuration(kZoomAnimationDuration, apply);
  } else {
    apply();
  }
  // Looked up again because a content size observer may have set another delegate meanwhile. The
  // call comes even when clamping left the scale unchanged, and does not wait for an animation to
  // end.
  if (auto again = delegate_.lock()) again->scrollViewDidZoom(*this);
}

// Drops each entry for this observer, duplicates included, and sweeps out those whose observer is
// already gone.
void UIScrollView::removeObserver(const UIScrollViewObserver* observer) {
  std::erase_if(observers_, [observer](const std::weak_ptr<UIScrollViewObserver>& held) {
    auto strong = held.lock();
    return !strong || strong.get() == observer;
  });
}

template <class Call>
void UIScrollView::tellObservers(Call call) {
  if (observers_.empty()) return;
  // A copy: an observer may add or remove observers (or itself) while it is told.
  auto observers = observers_;
  for (auto& held : observers) {
    // The locked pointer keeps the observer alive through its own call, even if the call drops the
    // last outside reference to it.
    if (auto observer = held.lock()) call(*observer);
  }
}

void UIScrollView::setContentInset(UIEdgeInsets insets) {
  CGPoint offset = contentOffset();
  // Keep the content where it was on screen relative to the top-left inset, as the home platform does
  // when an inset is set before any scrolling.
  bool atRest = offset.x == -contentInset_.left && offset.y == -contentInset_.top;
  // atRest compares with the old inset, so it has to be worked out before this assignment.
  contentInset_ = insets;
  // With no insets and offset 0, a new top inset of 64 moves the offset to -64; at offset 300
  // nothing moves. A change of the bottom inset alone asks for the offset already held, so nobody
  // is told.
  if (atRest) applyOffset(CGPointMake(-insets.left, -insets.top));
}

CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Content 1000 high in a view of 400 with a bottom inset of 49 ends at 649. Content shorter than
// the view would give less than the minimum, so the minimum is used; that also keeps the bounds in
// clampedOffset in the order std::clamp needs.
CGPoint UIScrollView::maximumContentOffset() const {
  CGSize size = bounds().size;
  CGPoint min = minimumContentOffset();
  return {std::max(min.x, contentSize_.width + contentInset_.right - size.width),
          std::max(min.y, contentSize_.height + contentInset_.bottom - size.height)};
}

CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
  CGPoint min = minimumContentOffset(), max = maximumContentOffset();
  return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

// Insets count as room: content exactly as high as the view can scroll once the bottom inset grows
// for a keyboard.
bool UIScrollView::hasRoomHorizontally() const {
  return scrollEnabled_ && maximumContentOffset().x > minimumContentOffset().x;
}

bool UIScrollView::hasRoomVertically() const {
  return scrollEnabled_ && maximumContentOffset().y > minimumContentOffset().y;
}

// Always bouncing means nothing without bouncing: a list that neither has room nor bounces does
// not move under a finger.
bool UIScrollView::canScrollHorizontally() const {
  return hasRoomHorizontally() || (scrollEnabled_ && bounces_ && alwaysBounceHorizontal_);
}

bool UIScrollView::canScrollVertically() const {
  return hasRoomVertically() || (scrollEnabled_ && bounces_ && alwaysBounceVertical_);
}

namespace {

// Whether a scroll view around `view` has room to move along the axis.
bool enclosedByRoom(const UIView& view, bool horizontal) {
  // Starts at the superview, so the view itself does not count, and goes on past scroll views
  // without room or with scrolling disabled, up to the root.
  for (auto v = view.superview(); v; v = v->superview()) {
    auto scroll = std::dynamic_pointer_cast<UIScrollView>(v);
    if (scroll && (horizontal ? scroll->hasRoomHorizontally() : scroll->hasRoomVertically())) return true;
  }
  return false;
}

}  // namespace

// A bounce with nothing to scroll is no reason to keep the drag from a page around that has room.
bool UIScrollView::takesDragHorizontally() const {
  // Decides whether the pan may begin. Once a drag runs, dragMoved asks canScrollHorizontally
  // instead, which ignores the views around.
  return hasRoomHorizontally() || (canScrollHorizontally() && !enclosedByRoom(*this, true));
}

bool UIScrollView::takesDragVertically() const {
  return hasRoomVertically() || (canScrollVertically() && !enclosedByRoom(*this, false));
}

void UIScrollView::setScrollEnabled(bool on) {
  scrollEnabled_ = on;
  if (pan_) pan_->setEnabled(on);
}

void UIScrollView::applyOffset(CGPoint offset) {
  CGRect b = bounds();
  // Stopping on an equal offset keeps the callbacks to one per change, and ends the recursion when
  // a callback sets the offset that is already in place.
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
  didScroll();
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
  tellObservers([this](UIScrollViewObserver& o) { o.scrollViewContentOffsetDidChange(*this); });
}

// Pending reports are cancelled first, so a second animated call 0.1 s after the first leads to
// one report, 0.3 s after the second. An animated call to the current offset still reports its
// end.
void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
  TAVI_UI_ASSERT_MAIN();
  cancelTimers();
  applyOffset(offset);
  if (!animated) return;
  std::weak_ptr<UIScrollView> weak = sharedAs<UIScrollView>();
  animationTask_ = tavi::RunLoop::main().scheduleAfter(kScrollAnimationDuration, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the delegate is told, because the delegate may start another animation, whose
    // handle must survive.
    self->animationTask_ = 0;
    if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
  });
}

// On each axis the near edge is tested first, so a rectangle that sticks out on both sides is
// aligned by its left or top edge.
void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
  CGPoint offset = contentOffset();
  CGSize size = bounds().size;
  if (rect.origin.x < offset.x) {
    offset.x = rect.origin.x;
  } else if (CGRectGetMaxX(rect) > offset.x + size.width) {
    offset.x = CGRectGetMaxX(rect) - size.width;
  }
  if (rect.origin.y < offset.y) {
    offset.y = rect.origin.y;
  } else if (CGRectGetMaxY(rect) > offset.y + size.height) {
    offset.y = CGRectGetMaxY(rect) - size.height;
  }
  offset = clampedOffset(offset);
  // When nothing has to move, a running deceleration keeps its report and no animation end is
  // announced.
  if (offset != contentOffset()) setContentOffset(offset, animated);
}

bool UIScrollView::scrollToTop() {
  if (!scrollsToTop_) return false;
  auto d = delegate();
  if (d && !d->scrollViewShouldScrollToTop(*this)) return false;
  // The horizontal offset is kept. scrollViewDidScrollToTop follows at once, ahead of the
  // animation's end report.
  setContentOffset(CGPointMake(contentOffset().x, -contentInset_.top), true);
  if (d) d->scrollViewDidScrollToTop(*this);
  return true;
}

bool UIScrollView::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  if (&recognizer != pan_.get()) return UIView::gestureRecognizerShouldBegin(recognizer);
  if (!scrollEnabled_) return false;
  if (!canCancelContentTouches_) {
    // A touch that started on the content stays with the content.
    for (const auto& touch : recognizer.trackedTouches()) {
      // A touch on the scroll view's own empty area, or one without a view, does not hold the pan
      // back.
      if (auto v = touch->view(); v && v.get() != this) return false;
    }
  }
  return true;
}

void UIScrollView::handlePan(UIGestureRecognizer* recognizer) {
  auto* pan = dynamic_cast<UIPanGestureRecognizer*>(recognizer);
  if (!pan) return;
  switch (pan->state()) {
    case UIGestureRecognizerState::Began:
      dragBegan();
      // The movement that made the pan begin already counts, so it is applied now and not with the
      // next change.
      dragMoved(pan->translationInView(nullptr));
      break;
    case UIGestureRecognizerState::Changed:
      dragMoved(pan->translationInView(nullptr));
      break;
    case UIGestureRecognizerState::Ended:
      dragEnded(pan->velocityInView(nullptr));
      break;
    case UIGestureRecognizerState::Cancelled:
      // A cancelled pan ends like a finger lifted at rest, so the delegate's begin and end calls
      // stay paired and an offset beyond an end still settles.
      dragEnded(CGPointZero);
      break;
    default:
      break;
  }
}

void UIScrollView::dragBegan() {
  cancelTimers();
  dragging_ = true;
  // dragMoved measures from this offset and not from the previous step, so a repeated translation
  // gives the same offset.
  dragStartOffset_ = contentOffset();
  if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
  tellObservers([this](UIScrollViewObserver& o) { o.scrollViewPanStateDidChange(*this, UIGestureRecognizerState::Began); });
}

void UIScrollView::dragMoved(CGPoint translation) {
  if (!dragging_) return;
  CGPoint wanted{canScrollHorizontally() ? dragStartOffset_.x - translation.x : dragStartOffset_.x,
                 canScrollVertically() ? dragStartOffset_.y - translation.y : dragStartOffset_.y};
  // From a start of 200, a finger moving down 300 wants -100; the range stops it at 0, and half of
  // the excess gives -50 when bouncing is on.
  CGPoint inside = clampedOffset(wanted);
  CGPoint offset = inside;
  if (bounces_) {
    offset.x += (wanted.x - inside.x) * kRubberBand;
    offset.y += (wanted.y - inside.y) * kRubberBand;
  }
  applyOffset(offset);
}

CGPoint UIScrollView::pagedTarget(CGPoint offset, CGPoint velocity) const {
  CGSize page = bounds().size;
  CGPoint max = maximumContentOffset();
  auto turn = [](double position, double size, double v, double last) {
    if (size <= 0) return position;
    double p = position / size;
    // With pages of 320, offset 350 is 1.09 pages: a fast forward flick gives 2, a slow release
    // rounds to 1. Floor plus one, unlike ceil, also turns the page from exactly 1.0.
    double index = v > kPagingFlick ? std::floor(p) + 1 : v < -kPagingFlick ? std::ceil(p) - 1 : std::round(p);
    // The tiny addition keeps a whole number of pages from dropping by one when the division lands
    // just below it. A partial last page is not counted.
    double lastIndex = std::floor(last / size + 1e-9);
    return std::clamp(index, 0.0, std::max(0.0, lastIndex)) * size;
  };
  return {turn(offset.x, page.width, velocity.x, max.x), turn(offset.y, page.height, velocity.y, max.y)};
}

void UIScrollView::dragEnded(CGPoint velocityPerSecond) {
  if (!dragging_) return;
  // Told before the offset and the range are read below, so an inset changed by an observer counts
  // in the target.
  tellObservers([this](UIScrollViewObserver& o) { o.scrollViewPanStateDidChange(*this, UIGestureRecognizerState::Ended); });
  CGPoint velocity{canScrollHorizontally() ? velocityPerSecond.x / 1000 : 0,
                   canScrollVertically() ? velocityPerSecond.y / 1000 : 0};
  CGPoint offset = contentOffset();
  // The finger moves content the other way: a flick to the left (negative) scrolls right.
  CGPoint scrollVelocity{-velocity.x, -velocity.y};
  CGPoint target = paging_ ? pagedTarget(offset, scrollVelocity)
                           : clampedOffset({offset.x + scrollVelocity.x * kFlickCarry,
                                            offset.y + scrollVelocity.y * kFlickCarry});
  target = adjustTargetContentOffset(target, scrollVelocity);
  auto d = delegate();
  if (d) d->scrollViewWillEndDragging(*this, scrollVelocity, &target);
  // Clamped again because both the subclass and the delegate may have moved the target outside the
  // range.
  target = clampedOffset(target);
  dragging_ = false;
  // Coming back from beyond an end also counts: a release at -50 without speed has target 0, so it
  // decelerates.
  bool decelerate = target != offset;
  if (d) d->scrollViewDidEndDragging(*this, decelerate);
  if (!decelerate) return;
  decelerating_ = true;
  if (d) d->scrollViewWillBeginDecelerating(*this);
  applyOffset(target);
  std::weak_ptr<UIScrollView> weak = sharedAs<UIScrollView>();
  decelerationTask_ = tavi::RunLoop::main().scheduleAfter(kDecelerationDuration, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->decelerationTask_ = 0;
    self->decelerating_ = false;
    if (auto delegate = self->delegate()) delegate->scrollViewDidEndDecelerating(*self);
  });
}

void UIScrollView::keepAboveKeyboard(const UIView& input) {
  // Room between the input's lower edge and the keyboard.
  constexpr CGFloat kMargin = 10;
  CGFloat height = UIKeyboard::isVisible() ? UIKeyboard::frame().size.height : 0;
  if (height <= 0) {
    const auto coming = input.inputView();
    height = coming ? coming->frame().size.height : UIKeyboard::kSystemKeyboardHeight;
  }
  const CGFloat keyboardTop = UIScreen::mainScreen().bounds().size.height - height;
  const CGRect mine = convertRectToView(bounds(), nullptr);
  UIEdgeInsets inset = contentInset();
  // The part of this view on screen below the keyboard's top: a view reaching down to 800 with the
  // keyboard's top at 500 needs 300.
  const CGFloat overlap = std::max<CGFloat>(0, CGRectGetMaxY(mine) - keyboardTop);
  if (inset.bottom < overlap) {
    // Saved once, so moving to a second field while the keyboard stays does not take the enlarged
    // inset for the original.
    if (!bottomBeforeKeyboard_) {
      bottomBeforeKeyboard_ = inset.bottom;
      // Main thread only, like the keyboard; the destructor removes the registration before `this` goes.
      tavi::NotificationCenter::defaultCenter().addObserver(
          this, UIKeyboardWillHideNotification, nullptr, [this](const tavi::Notification&) {
            tavi::NotificationCenter::defaultCenter().removeObserver(this, UIKeyboardWillHideNotification);
            // Starts from the current insets, so changes made to the other sides in the meantime
            // survive.
            UIEdgeInsets restored = contentInset();
            restored.bottom = *bottomBeforeKeyboard_;
            bottomBeforeKeyboard_.reset();
            setContentInset(restored);
          });
    }
    inset.bottom = overlap;
    // Must come before the offset is worked out, because the larger inset raises
    // maximumContentOffset.
    setContentInset(inset);
  }
  const CGRect field = input.convertRectToView(input.bounds(), nullptr);
  const CGFloat covered = CGRectGetMaxY(field) + kMargin - keyboardTop;
  if (covered <= 0) return;
  CGPoint offset = contentOffset();
  offset.y = std::min(offset.y + covered, maximumContentOffset().y);
  // An offset already at or past the limit would be lowered by the min above; this test keeps the
  // content from moving down.
  if (offset.y > contentOffset().y) setContentOffset(offset, false);
}
