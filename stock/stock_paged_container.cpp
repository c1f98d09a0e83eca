/*
 * Keeps several view controllers' views side by side in a paging scroll view and tracks which one
 * is current. setViewControllers, setPageIndex and a finished swipe all end in showPage, which
 * alone moves pageIndex_ between pages and notifies them. Layout works the other way round and
 * derives the scroll offset from pageIndex_.
 */
#include "stock/stock_paged_container.h"

#include <cmath>

#include "app/zu_base_view_controller.h"

void StockPagedContainer::didInit() {
  UIView::didInit();
  scrollView_ = tavi::makeUI<UIScrollView>(bounds());
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setBounces(false);
  addSubview(scrollView_);
}

void StockPagedContainer::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
  for (auto& old : controllers_) {
    // viewIfLoaded skips a controller whose view was never made, so none is loaded just to be
    // removed.
    if (auto view = old->viewIfLoaded()) view->removeFromSuperview();
  }
  controllers_ = std::move(controllers);
  scrollView_->setDelegate(std::dynamic_pointer_cast<UIScrollViewDelegate>(shared_from_this()));
  for (auto& controller : controllers_) scrollView_->addSubview(controller->view());
  pageIndex_ = 0;
  setNeedsLayout();
  layoutIfNeeded();
  showPage(0, false);
}

void StockPagedContainer::setPageIndex(long index) {
  if (index < 0 || index >= static_cast<long>(controllers_.size())) return;
  scrollView_->setContentOffset(CGPointMake(bounds().size.width * index, 0));
  showPage(index, false);
}

void StockPagedContainer::setEnableScroll(bool enable) { scrollView_->setScrollEnabled(enable); }
bool StockPagedContainer::enableScroll() const { return scrollView_->isScrollEnabled(); }

void StockPagedContainer::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  scrollView_->setFrame(bounds());
  for (size_t i = 0; i < controllers_.size(); ++i) {
    controllers_[i]->view()->setFrame(CGRectMake(size.width * i, 0, size.width, size.height));
  }
  scrollView_->setContentSize(CGSizeMake(size.width * controllers_.size(), size.height));
  // The offset is set again from pageIndex_ because it depends on the width: page 2 sits at 750
  // when pages are 375 wide, but at 1334 when they are 667 wide.
  scrollView_->setContentOffset(CGPointMake(size.width * pageIndex_, 0));
}

void StockPagedContainer::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
  const double width = bounds().size.width;
  if (width <= 0) return;
  // Rounding absorbs a small deviation from the page edge: 740 / 375 is about 1.97 and gives page
  // 2, where plain truncation would give 1.
  const long index = static_cast<long>(std::lround(scrollView.contentOffset().x / width));
  if (index == pageIndex_ || index < 0 || index >= static_cast<long>(controllers_.size())) return;
  showPage(index, true);
}

void StockPagedContainer::showPage(long index, bool byUser) {
  const long left = pageIndex_;
  pageIndex_ = index;
  if (left != index && left < static_cast<long>(controllers_.size())) {
    if (auto page = std::dynamic_pointer_cast<ZUBaseViewController>(controllers_[left])) page->simulateViewDidDisappear();
  }
  // Page 0 passes even when it is already current, because setViewControllers resets pageIndex_ to
  // 0 before calling here; without that case the first page would get no appear call. The size
  // test covers an empty controller list.
  if (index < static_cast<long>(controllers_.size()) && (left != index || index == 0)) {
    if (auto page = std::dynamic_pointer_cast<ZUBaseViewController>(controllers_[index])) page->simulateViewDidAppear();
  }
  if (byUser) {
    if (auto target = delegate.lock()) target->pageContainerDidScrollToPageIndex(*this, index);
  }
}
