#include "market/zu_page_menu_content.h"

#include <cmath>

#include "app/zu_base_view_controller.h"

void ZUPageMenuContent::didInit() {
  UIView::didInit();
  scrollView_ = tavi::makeUI<UIScrollView>(bounds());
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setBounces(false);
  addSubview(scrollView_);
}

void ZUPageMenuContent::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
  controllers_ = std::move(controllers);
  std::vector<std::shared_ptr<UIView>> views;
  for (auto& controller : controllers_) views.push_back(controller->view());
  place(std::move(views));
}

void ZUPageMenuContent::setViews(std::vector<std::shared_ptr<UIView>> views) {
  controllers_.clear();
  place(std::move(views));
}

void ZUPageMenuContent::place(std::vector<std::shared_ptr<UIView>> views) {
  for (auto& old : pages_) old->removeFromSuperview();
  pages_ = std::move(views);
  scrollView_->setDelegate(std::dynamic_pointer_cast<UIScrollViewDelegate>(shared_from_this()));
  for (auto& page : pages_) scrollView_->addSubview(page);
  pageIndex_ = 0;
  setNeedsLayout();
  layoutIfNeeded();
  showPage(0, false);
}

void ZUPageMenuContent::setPageIndex(long index) {
  if (index < 0 || index >= static_cast<long>(pages_.size())) return;
  scrollView_->setContentOffset(CGPointMake(bounds().size.width * index, 0));
  showPage(index, false);
}

void ZUPageMenuContent::setEnableScroll(bool enable) { scrollView_->setScrollEnabled(enable); }

void ZUPageMenuContent::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  scrollView_->setFrame(bounds());
  for (size_t i = 0; i < pages_.size(); ++i) {
    pages_[i]->setFrame(CGRectMake(size.width * i, 0, size.width, size.height));
  }
  scrollView_->setContentSize(CGSizeMake(size.width * pages_.size(), size.height));
  scrollView_->setContentOffset(CGPointMake(size.width * pageIndex_, 0));
}

void ZUPageMenuContent::scrollViewDidEndDecelerating(UIScrollView& scrollView) { settle(scrollView); }

void ZUPageMenuContent::scrollViewDidEndDragging(UIScrollView& scrollView, bool decelerate) {
  if (!decelerate) settle(scrollView);
}

void ZUPageMenuContent::settle(UIScrollView& scrollView) {
  const double width = bounds().size.width;
  if (width <= 0) return;
  const long index = std::lround(scrollView.contentOffset().x / width);
  if (index == pageIndex_ || index < 0 || index >= static_cast<long>(pages_.size())) return;
  showPage(index, true);
}

void ZUPageMenuContent::showPage(long index, bool byUser) {
  const long left = pageIndex_;
  pageIndex_ = index;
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
