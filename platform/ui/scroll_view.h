// UIScrollView: a view whose bounds origin (the content offset) moves over a larger content,
// by code or by a person's drag.
//
// What callers and subclasses may rely on:
//  - contentOffset is bounds.origin. Every change of it (by code, by a drag, by paging) calls
//    scrollViewDidScroll on the delegate and the didScroll() hook of subclasses, once per change.
//  - setContentOffset(animated) moves at once and tells scrollViewDidEndScrollingAnimation
//    kScrollAnimationDuration later on the main run loop's clock.
//  - A drag: scrollViewWillBeginDragging, then the offset follows the finger (beyond the ends only
//    when bouncing, at half the finger's movement), then scrollViewWillEndDragging with the
//    velocity (points per millisecond) and the target offset it may change, then
//    scrollViewDidEndDragging(decelerate). When the target differs from the offset the view
//    decelerates: scrollViewWillBeginDecelerating, the offset reaches the target at once, and
//    scrollViewDidEndDecelerating comes kDecelerationDuration later on the clock. The target is
//    always inside the scrollable range; with paging it is a whole page.
//  - The rule for nested scrolling: the scroll view's pan begins only for a movement along an axis
//    it takes a drag in (takesDragHorizontally/Vertically: its content has room that way, or it
//    always bounces that way and no scroll view around it has room); once it begins it takes the
//    touch, and the content's touches are cancelled (the recogniser cancels touches in view),
//    unless canCancelContentTouches is off, in which case a touch that began on content is left to
//    the content. An enclosing scroll view therefore takes the drags its content cannot scroll,
//    a short list that only bounces among them. Always bouncing needs bouncing on.
//  - Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/gesture.h"
#include "platform/ui/view.h"

class UIScrollView;

// Optional calls with empty defaults.
class UIScrollViewDelegate {
 public:
  virtual ~UIScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(UIScrollView&) {}
  virtual void scrollViewWillBeginDragging(UIScrollView&) {}
  // `targetContentOffset` may be changed to stop elsewhere.
  virtual void scrollViewWillEndDragging(UIScrollView&, CGPoint /*velocity*/, CGPoint* /*targetContentOffset*/) {}
  virtual void scrollViewDidEndDragging(UIScrollView&, bool /*decelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(UIScrollView&) {}
  virtual void scrollViewDidEndDecelerating(UIScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(UIScrollView&) {}
  virtual bool scrollViewShouldScrollToTop(UIScrollView&) { return true; }
  virtual void scrollViewDidScrollToTop(UIScrollView&) {}
  // The view zooming scales (nullptr: the scroll view does not zoom).
  virtual std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView&) { return nullptr; }
  // After every change of the zoom scale.
  virtual void scrollViewDidZoom(UIScrollView&) {}
};

// Parts that ride on a scroll view (a refresh header or footer) watch it without being its
// delegate, which stays the screen's. Optional calls with empty defaults.
class UIScrollViewObserver {
 public:
  virtual ~UIScrollViewObserver() = default;
  // After the delegate heard of the change.
  virtual void scrollViewContentOffsetDidChange(UIScrollView&) {}
  virtual void scrollViewContentSizeDidChange(UIScrollView&) {}
  // Began when a drag starts; Ended when the finger lifts, before the view settles, so an observer
  // may still change the insets the settling respects.
  virtual void scrollViewPanStateDidChange(UIScrollView&, UIGestureRecognizerState) {}
};

class UIScrollView : public UIView {
 public:
  static constexpr double kScrollAnimationDuration = 0.3;
  static constexpr double kDecelerationDuration = 0.5;

  UIScrollView() : UIScrollView(CGRectZero) {}
  explicit UIScrollView(CGRect frame);
  ~UIScrollView() override;
  void didInit() override;

  CGSize contentSize() const { return contentSize_; }
  virtual void setContentSize(CGSize size);
  CGPoint contentOffset() const { return bounds().origin; }
  void setContentOffset(CGPoint offset) { setContentOffset(offset, false); }
  virtual void setContentOffset(CGPoint offset, bool animated);
  UIEdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(UIEdgeInsets insets);
  UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(UIEdgeInsets insets) { indicatorInsets_ = insets; }
  // Scrolls the least needed to show `rect` (content coordinates).
  void scrollRectToVisible(CGRect rect, bool animated);
  // Keyboard avoidance for `input` (a text input inside this scroll view) as it takes focus: the
  // bottom inset grows to the keyboard's overlap of this scroll view, so everything stays within
  // reach, and the content moves up once, by the part of the input the keyboard covers and a small
  // margin. An input clear of the keyboard moves nothing, so a control the person is about to tap
  // stays under the finger; the content never moves down. The keyboard is the one shown, else the
  // one the input brings (its input view, or the system keyboard). When the keyboard goes, the bottom
  // inset is what it was before, so a page whose editing ended keeps no empty room below.
  void keepAboveKeyboard(const UIView& input);
  // The smallest and largest offsets a drag settles at.
  CGPoint minimumContentOffset() const;
  CGPoint maximumContentOffset() const;

  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool on) { paging_ = on; }
  bool bounces() const { return bounces_; }
  void setBounces(bool on) { bounces_ = on; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool on);
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool on) { scrollsToTop_ = on; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
  bool canCancelContentTouches() const { return canCancelContentTouches_; }
  void setCanCancelContentTouches(bool on) { canCancelContentTouches_ = on; }
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool on) { delaysContentTouches_ = on; }

  bool isTracking() const { return dragging_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIScrollViewDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<UIPanGestureRecognizer> panGestureRecognizer() const { return pan_; }
  // Held weakly; an observer added twice is told twice.
  void addObserver(const std::shared_ptr<UIScrollViewObserver>& observer) { observers_.push_back(observer); }
  void removeObserver(const UIScrollViewObserver* observer);

  // What a tap on the status bar does: to the top (animated) when scrollsToTop is on and the
  // delegate agrees; returns whether it scrolled.
  bool scrollToTop();

  // The steps of a drag, as the pan recogniser drives them (tests may drive them directly):
  // translation is the finger's movement since the drag began, velocity in points per second.
  void dragBegan();
  void dragMoved(CGPoint translation);
  void dragEnded(CGPoint velocity);

  // Zooming scales the delegate's viewForZoomingInScrollView about its top-left corner, between the
  // minimum and the maximum scale (both 1 by default: no zoom); the content size follows the
  // scaled view. An animated change takes kZoomAnimationDuration on the clock.
  static constexpr double kZoomAnimationDuration = 0.3;
  CGFloat minimumZoomScale() const { return minimumZoomScale_; }
  void setMinimumZoomScale(CGFloat scale) { minimumZoomScale_ = scale; }
  CGFloat maximumZoomScale() const { return maximumZoomScale_; }
  void setMaximumZoomScale(CGFloat scale) { maximumZoomScale_ = scale; }
  CGFloat zoomScale() const { return zoomScale_; }
  void setZoomScale(CGFloat scale) { setZoomScale(scale, false); }
  void setZoomScale(CGFloat scale, bool animated);

  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
  // Whether the content has room to move along the axis (scrolling enabled).
  bool hasRoomHorizontally() const;
  bool hasRoomVertically() const;
  // Whether a drag moves the content along the axis: it has room, or it always bounces that way
  // while bouncing is on.
  bool canScrollHorizontally() const;
  bool canScrollVertically() const;
  // Whether a drag along the axis is this scroll view's: its content has room, or it would bounce
  // and no scroll view around it has room to move instead.
  bool takesDragHorizontally() const;
  bool takesDragVertically() const;

 protected:
  // After every change of the offset, before the delegate hears of it (lists lay out rows here).
  virtual void didScroll() {}
  // Where a drag that would rest at `proposed` rests instead (before the delegate's say);
  // `velocity` in points per millisecond in the scroll direction.
  virtual CGPoint adjustTargetContentOffset(CGPoint proposed, CGPoint /*velocity*/) {
    return proposed;
  }

 private:
  void applyOffset(CGPoint offset);
  CGPoint clampedOffset(CGPoint offset) const;
  CGPoint pagedTarget(CGPoint offset, CGPoint velocity) const;
  void handlePan(UIGestureRecognizer* recognizer);
  void cancelTimers();
  template <class Call>
  void tellObservers(Call call);

  CGSize contentSize_;
  UIEdgeInsets contentInset_;
  // The bottom inset before keepAboveKeyboard grew it, while the keyboard stays.
  std::optional<CGFloat> bottomBeforeKeyboard_;
  UIEdgeInsets indicatorInsets_;
  std::weak_ptr<UIScrollViewDelegate> delegate_;
  std::vector<std::weak_ptr<UIScrollViewObserver>> observers_;
  std::shared_ptr<UIPanGestureRecognizer> pan_;
  CGPoint dragStartOffset_;
  uint64_t animationTask_ = 0;
  uint64_t decelerationTask_ = 0;
  bool paging_ = false;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool scrollEnabled_ = true;
  bool scrollsToTop_ = true;
  bool showsHorizontal_ = true;
  bool showsVertical_ = true;
  bool canCancelContentTouches_ = true;
  bool delaysContentTouches_ = true;
  bool dragging_ = false;
  bool decelerating_ = false;
  CGFloat minimumZoomScale_ = 1;
  CGFloat maximumZoomScale_ = 1;
  CGFloat zoomScale_ = 1;
};

using UIScrollViewPtr = std::shared_ptr<UIScrollView>;
