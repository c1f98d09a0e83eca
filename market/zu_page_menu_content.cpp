/*
 * Holds a row of page views and moves between them by resetting their frames. Both setters end in
 * place, which swaps the views and shows page 0. Later moves, by setPageIndex or a finished swipe,
 * go through showPage, which updates the index, lays out and then sends the appearance calls. With
 * plain views controllers_ is empty, so paging still works but no controller is told.
 */
#include "market/zu_page_menu_content.h"

#include <cmath>

#include "app/zu_base_view_controller.h"
#include "platform/ui/gesture.h"
#include "platform/ui/target_action.h"

void ZUPageMenuContent::didInit() {
  UIView::didInit();
  setClipsToBounds(true);
  pan_ = std::make_shared<UIPanGestureRecognizer>(
      tavi::bindAction(sharedAs<ZUPageMenuContent>(), &ZUPageMenuContent::handlePan));
  addGestureRecognizer(pan_);
}

void ZUPageMenuContent::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
  controllers_ = std::move(controllers);
  std::vector<std::shared_ptr<UIView>> views;
  for (auto& controller : controllers_) views.push_back(controller->view());
  place(std::move(views));
}

void ZUPageMenuContent::setViews(std::vector<std::shared_ptr<UIView>> views) {
  // Cleared so that showPage cannot call controllers whose pages are gone.
  controllers_.clear();
  place(std::move(views));
}

void ZUPageMenuContent::place(std::vector<std::shared_ptr<UIView>> views) {
  for (auto& old : pages_) old->removeFromSuperview();
  pages_ = std::move(views);
  for (auto& page : pages_) addSubview(page);
  // With the index already 0, showPage sees no page being left: it sends no disappear call and
  // only page 0 appears.
  pageIndex_ = 0;
  setNeedsLayout();
  layoutIfNeeded();
  showPage(0, false);
}

void ZUPageMenuContent::setPageIndex(long index) {
  if (index < 0 || index >= static_cast<long>(pages_.size())) return;
  showPage(index, false);
}

void ZUPageMenuContent::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  for (size_t i = 0; i < pages_.size(); ++i) {
    // With page 1 shown at width 300, pages 0, 1 and 2 stand at x = -300, 0 and 300.
    const long slot = static_cast<long>(i) - pageIndex_;
    pages_[i]->setFrame(CGRectMake(size.width * slot, 0, size.width, size.height));
    // Only the shown page and its neighbours are drawn.
    pages_[i]->setHidden(std::labs(slot) > 1);
  }
}

void ZUPageMenuContent::swipeEnded(double translation, double velocity) {
  if (!enableScroll_ || pages_.empty()) return;
  const double width = bounds().size.width;
  long target = pageIndex_;
  // At width 300 a drag of -101 turns the page and -100 does not. A drag of -20 still does at
  // velocity -600, but not at +600: a flick counts only in the direction of the drag.
  if (translation < -width / 3 || (translation < 0 && velocity < -kFlickSpeed)) target = pageIndex_ + 1;
  if (translation > width / 3 || (translation > 0 && velocity > kFlickSpeed)) target = pageIndex_ - 1;
  if (target < 0 || target >= static_cast<long>(pages_.size()) || target == pageIndex_) {
    setNeedsLayout();
    return;
  }
  showPage(target, true);
}

void ZUPageMenuContent::showPage(long index, bool byUser) {
  const long left = pageIndex_;
  pageIndex_ = index;
  // Index and layout are settled before the calls below, so a controller or delegate that reads
  // pageIndex() gets the new page.
  setNeedsLayout();
  layoutIfNeeded();
  const long count = static_cast<long>(controllers_.size());
  if (left != index && left < count) {
    if (auto page = std::dynamic_pointer_cast<ZUBaseViewController>(controllers_[left])) page->simulateViewDidDisappear();
  }
  if (index < count && (left != index || index == 0)) {
    if (auto page = std::dynamic_pointer_cast<ZUBaseViewController>(controllers_[index])) page->simulateViewDidAppear();
  }
  if (byUser) {
    if (auto target = delegate.lock()) target->pageMenuContentDidScrollToPageIndex(*this, index);
  }
}

bool ZUPageMenuContent::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  if (&recognizer != pan_.get()) return UIView::gestureRecognizerShouldBegin(recognizer);
  if (!enableScroll_) return false;
  const CGPoint moved = pan_->translationInView(this);
  return std::fabs(moved.x) > std::fabs(moved.y);
}

void ZUPageMenuContent::handlePan(UIGestureRecognizer* recognizer) {
  auto* pan = dynamic_cast<UIPanGestureRecognizer*>(recognizer);
  if (!pan) return;
  if (pan->state() == UIGestureRecognizerState::Ended) {
    swipeEnded(pan->translationInView(this).x, pan->velocityInView(this).x);
  }
}
