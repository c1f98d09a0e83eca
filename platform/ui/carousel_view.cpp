/*
 * Shows a row of items around a scroll offset counted in items, creating views only for those near
 * the middle. reloadData() must run first, since the count starts at zero and nothing is laid out
 * until it is known. From then on drags and programmatic scrolls change the offset through
 * setScrollOffset(), which lays out the items and then reports a new current item. Layout keeps
 * three stores in step: containers by index, the data source's views by index, and a pool of views
 * waiting for reuse.
 */
#include "platform/ui/carousel_view.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/run_loop.h"
#include "platform/ui/gesture.h"
#include "platform/ui/target_action.h"

void CarouselView::didInit() {
  UIView::didInit();
  // The recognisers are made here, not in a constructor, because sharedAs() needs the view to be
  // owned by a shared pointer already.
  pan_ = std::make_shared<UIPanGestureRecognizer>(tavi::bindAction(sharedAs<CarouselView>(), &CarouselView::handlePan));
  addGestureRecognizer(pan_);
  tap_ = std::make_shared<UITapGestureRecognizer>(tavi::bindAction(sharedAs<CarouselView>(), &CarouselView::handleTap));
  addGestureRecognizer(tap_);
}

CarouselView::~CarouselView() { cancelAnimation(); }

CGFloat CarouselView::itemWidth() {
  if (auto delegate = delegate_.lock()) {
    if (auto width = delegate->carouselItemWidth(*this); width && *width > 0) return *width;
  }
  // The result is always above zero, even before the view has a size, because the layout and drag
  // code divide by it.
  return bounds().size.width > 0 ? bounds().size.width : 1;
}

long CarouselView::currentItemIndex() const {
  if (count_ <= 0) return -1;
  // The clamp matters while the row is pulled past an end: an offset of -0.8 rounds to -1 but
  // still means item 0.
  return std::clamp(static_cast<long>(std::lround(offset_)), 0L, count_ - 1);
}

void CarouselView::reloadData() {
  for (auto& [index, container] : visible_) container->removeFromSuperview();
  visible_.clear();
  itemViews_.clear();
  // Pooled views are dropped too, so the data source is not offered views from before the reload.
  pool_.clear();
  auto source = dataSource_.lock();
  count_ = source ? std::max(0L, source->numberOfItemsInCarousel(*this)) : 0;
  // An offset of 7 with only 3 items left becomes 2. The current index is then recorded without
  // telling the delegate.
  offset_ = count_ > 0 ? std::clamp(offset_, 0.0, static_cast<CGFloat>(count_ - 1)) : 0;
  lastCurrent_ = currentItemIndex();
  layoutItems();
}

std::shared_ptr<UIView> CarouselView::itemViewAtIndex(long index) const {
  auto it = itemViews_.find(index);
  return it == itemViews_.end() ? nullptr : it->second;
}

std::vector<long> CarouselView::indexesForVisibleItems() const {
  std::vector<long> out;
  for (const auto& [index, view] : visible_) out.push_back(index);
  return out;
}

void CarouselView::layoutSubviews() {
  UIView::layoutSubviews();
  layoutItems();
}

void CarouselView::setScrollOffset(CGFloat offset) {
  offset_ = offset;
  layoutItems();
  const long current = currentItemIndex();
  if (current != lastCurrent_) {
    // Stored before the call, so a delegate that scrolls again from its callback is compared with
    // the new index. Layout has already run, so it also finds the new views in place.
    lastCurrent_ = current;
    if (auto delegate = delegate_.lock()) delegate->carouselCurrentItemIndexDidChange(*this);
  }
}

// Items within the view plus one at each side get views, each in a container the item width wide
// centred on the view's middle and moved by its transform.
void CarouselView::layoutItems() {
  auto source = dataSource_.lock();
  if (!source || count_ <= 0) return;
  const CGFloat width = itemWidth();
  const CGSize size = bounds().size;
  // With items as wide as a 320 point view, reach is ceil(0.5) + 1 = 2, so offset 3 among ten
  // items covers 1 to 5.
  const long reach = static_cast<long>(std::ceil(size.width / width / 2)) + 1;
  const long first = std::max(0L, static_cast<long>(std::floor(offset_)) - reach);
  const long last = std::min(count_ - 1, static_cast<long>(std::ceil(offset_)) + reach);

  // Items that left are recycled before new ones are made, so their views can be reused in the
  // same pass.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (it->first < first || it->first > last) {
      it->second->removeFromSuperview();
      if (auto view = itemViews_[it->first]) pool_.push_back(view);
      itemViews_.erase(it->first);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  auto delegate = delegate_.lock();
  for (long index = first; index <= last; ++index) {
    // Creates an empty slot for a new index. References into a std::map survive other inserts, so
    // this one can be filled further down.
    auto& container = visible_[index];
    if (!container) {
      std::shared_ptr<UIView> reuse;
      if (!pool_.empty()) {
        reuse = pool_.back();
        pool_.pop_back();
      }
      auto view = source->carouselViewForItemAtIndex(*this, index, reuse);
      container = tavi::makeUI<UIView>(CGRectMake(0, 0, width, size.height));
      // If the source returns no view, the empty container still stays in visible_, so the source
      // is not asked again at every layout and a tap there still reports the index.
      if (view) {
        // A reused view may still sit in its former container.
        view->removeFromSuperview();
        container->addSubview(view);
        itemViews_[index] = view;
      }
      addSubview(container);
    }
    const CGFloat itemOffset = static_cast<CGFloat>(index) - offset_;
    CATransform3D base = CATransform3DIdentity;
    base.m34 = perspective_;
    CATransform3D transform = CATransform3DTranslate(base, itemOffset * width, 0, 0);
    if (delegate) {
      if (auto custom = delegate->carouselItemTransformForOffset(*this, itemOffset, base)) transform = *custom;
    }
    container->layer().setTransform(CATransform3DIdentity);
    // Only the translation of the transform is used. In a 320 point view, a 100 point item one
    // step right of the middle lands at 110 + 100 = 210.
    container->setFrame(CGRectMake((size.width - width) / 2 + transform.m41, transform.m42, width, size.height));
  }
}

void CarouselView::cancelAnimation() {
  if (animationTask_) tavi::RunLoop::main().unschedule(animationTask_);
  animationTask_ = 0;
}

void CarouselView::scrollToItemAtIndex(long index, bool animated) {
  if (count_ <= 0) return;
  // An earlier settle still waiting would otherwise override this scroll when it fired.
  cancelAnimation();
  const CGFloat target = static_cast<CGFloat>(std::clamp(index, 0L, count_ - 1));
  if (!animated) {
    setScrollOffset(target);
    return;
  }
  std::weak_ptr<CarouselView> weak = sharedAs<CarouselView>();
  // The offset stays as it is until the delay is over, then jumps to the target in one step.
  animationTask_ = tavi::RunLoop::main().scheduleAfter(kScrollDuration, [weak, target] {
    if (auto self = weak.lock()) {
      // Cleared first, because the delegate may start another scroll from within
      // setScrollOffset(), and that task's id must survive.
      self->animationTask_ = 0;
      self->setScrollOffset(target);
    }
  });
}

void CarouselView::dragBegan() {
  cancelAnimation();
  // Both the drag position and the paging limit are measured from here, so this must come before
  // dragMoved() and dragEnded().
  dragStart_ = offset_;
}

void CarouselView::dragMoved(CGFloat dx) {
  if (count_ <= 0) return;
  const CGFloat lowest = -bounceDistance_;
  const CGFloat highest = static_cast<CGFloat>(count_ - 1) + bounceDistance_;
  // dx counts from the start of the drag, so it is not accumulated. Starting at item 2 of 5 with
  // 100 point items, dx = -150 gives 3.5, and dx = 400 would give -2 but stops at -1 with the
  // default bounce.
  setScrollOffset(std::clamp(dragStart_ - dx / itemWidth(), lowest, highest));
}

void CarouselView::dragEnded(CGFloat velocity) {
  if (count_ <= 0) return;
  // A leftward swipe has negative velocity and so raises the offset. From 2.3 at -6000 with 200
  // point items and speed 1, it carries to 5.3 and rounds to 5; with paging and a drag begun at
  // item 2, it is held to 3.
  const CGFloat carried = offset_ - velocity * scrollSpeed_ / itemWidth() * 0.1;
  CGFloat target = std::round(carried);
  if (paging_) {
    const CGFloat from = std::round(dragStart_);
    target = std::clamp(target, from - 1, from + 1);
  }
  scrollToItemAtIndex(static_cast<long>(std::clamp(target, 0.0, static_cast<CGFloat>(count_ - 1))), true);
}

void CarouselView::tapAtPoint(CGPoint point) {
  for (const auto& [index, container] : visible_) {
    // Containers are tried in index order, so the lower index wins where frames overlap. Returning
    // straight after the callback means the loop never continues over a map the delegate may have
    // changed.
    if (CGRectContainsPoint(container->frame(), point)) {
      if (auto delegate = delegate_.lock()) delegate->carouselDidSelectItemAtIndex(*this, index);
      return;
    }
  }
}

bool CarouselView::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  if (&recognizer != pan_.get()) return UIView::gestureRecognizerShouldBegin(recognizer);
  const CGPoint moved = pan_->translationInView(this);
  // Equal movement on both axes does not start the pan.
  return std::fabs(moved.x) > std::fabs(moved.y);
}

void CarouselView::handlePan(UIGestureRecognizer* recognizer) {
  auto* pan = dynamic_cast<UIPanGestureRecognizer*>(recognizer);
  if (!pan) return;
  switch (pan->state()) {
    case UIGestureRecognizerState::Began:
      dragBegan();
      break;
    case UIGestureRecognizerState::Changed:
      dragMoved(pan->translationInView(this).x);
      break;
    case UIGestureRecognizerState::Ended:
    // A cancelled drag settles as well, so the row is not left between two items.
    case UIGestureRecognizerState::Cancelled:
      dragEnded(pan->velocityInView(this).x);
      break;
    default:
      break;
  }
}

void CarouselView::handleTap(UIGestureRecognizer* recognizer) {
  if (recognizer) tapAtPoint(recognizer->locationInView(this));
}
