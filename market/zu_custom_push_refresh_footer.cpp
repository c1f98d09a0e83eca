/*
 * Keeps a strip below a scroll view's content and turns a long enough pull into one callback. The
 * scroll view is held weakly, so follow does nothing once it is gone, and refreshing_ blocks
 * another start until endRefreshing.
 */
#include "market/zu_custom_push_refresh_footer.h"

#include <algorithm>

std::shared_ptr<ZUCustomPushRefreshFooter> ZUCustomPushRefreshFooter::footerWithRefreshingBlock(
    std::function<void()> block) {
  auto footer = tavi::makeUI<ZUCustomPushRefreshFooter>(CGRectMake(0, 0, 320, kHeight));
  footer->block_ = std::move(block);
  footer->indicator_ = tavi::makeUI<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
  footer->indicator_->setHidesWhenStopped(true);
  footer->addSubview(footer->indicator_);
  return footer;
}

void ZUCustomPushRefreshFooter::attachTo(const std::shared_ptr<UIScrollView>& scrollView) {
  scrollView_ = scrollView;
  if (!scrollView) return;
  scrollView->addSubview(sharedAs<UIView>());
  follow();
}

void ZUCustomPushRefreshFooter::follow() {
  auto scrollView = scrollView_.lock();
  if (!scrollView) return;
  const CGFloat width = scrollView->bounds().size.width;
  setFrame(CGRectMake(0, scrollView->contentSize().height, width, kHeight));
  indicator_->setCenter(CGPointMake(width / 2, kHeight / 2));
}

void ZUCustomPushRefreshFooter::listDidReload(long rows) {
  follow();
  if (automaticallyHidden_) setHidden(rows == 0);
}

void ZUCustomPushRefreshFooter::scrollViewDidEndDragging(UIScrollView& scrollView) {
  if (isHidden() || refreshing_) return;
  const CGFloat visibleEnd = scrollView.contentOffset().y + scrollView.bounds().size.height;
  // Content shorter than the view counts as filling it: with 100 points of content in a 400-point
  // view contentEnd is 400, so the offset must reach 50.
  const CGFloat contentEnd = std::max(scrollView.contentSize().height, scrollView.bounds().size.height);
  if (visibleEnd >= contentEnd + kHeight) beginRefreshing();
}

void ZUCustomPushRefreshFooter::beginRefreshing() {
  if (refreshing_) return;
  // Set before the block runs, so a block that calls endRefreshing at once leaves the footer idle.
  refreshing_ = true;
  indicator_->startAnimating();
  if (block_) block_();
}

void ZUCustomPushRefreshFooter::endRefreshing() {
  refreshing_ = false;
  indicator_->stopAnimating();
}
