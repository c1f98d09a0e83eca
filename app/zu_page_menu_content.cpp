/*
 * Shows a list of views or screens side by side in a paging scroll view and keeps track of the
 * visible one. Both setters wrap their list into items through buildPages, which lays them out and
 * selects page 0. setPageIndex makes each page change: it sends the hooks to the page left and the
 * page shown, then moves the offset. A finished swipe arrives through the scroll callbacks at
 * scrollToPage, which works out the page, calls setPageIndex and then tells the delegate. The two
 * free functions at the end create the page screens and constrain menu and content inside a
 * holding screen.
 */
#include "app/zu_page_menu_content.h"

#include <cmath>

#include "app/zu_base_scroll_view.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_page_menu.h"
#include "app/zu_stock_trading_home_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/window.h"

namespace {

// Null for a view page and for a screen of another type, so callers test the result before sending
// a hook.
ZUBaseViewController* basePage(const std::shared_ptr<UIViewController>& controller) {
  return dynamic_cast<ZUBaseViewController*>(controller.get());
}

}  // namespace

std::shared_ptr<ZUPageMenuContentItem> ZUPageMenuContentItem::itemWithContent(Content content) {
  auto item = tavi::makeUI<ZUPageMenuContentItem>(UIScreen::mainScreen().bounds());
  item->content_ = std::move(content);
  if (auto view = item->contentView()) item->addSubview(view);
  // Called directly so that the content fills the item at once, without waiting for a layout pass.
  item->layoutSubviews();
  return item;
}

std::shared_ptr<UIViewController> ZUPageMenuContentItem::controller() const {
  if (auto* controller = std::get_if<std::shared_ptr<UIViewController>>(&content_)) return *controller;
  return nullptr;
}

// An item whose content is not set yet holds a null view, hence the null checks in the callers. A
// screen must not be null: the variant would then hold the other alternative and std::get would
// throw std::bad_variant_access.
std::shared_ptr<UIView> ZUPageMenuContentItem::contentView() const {
  if (auto controller = this->controller()) return controller->view();
  return std::get<std::shared_ptr<UIView>>(content_);
}

void ZUPageMenuContentItem::layoutSubviews() {
  UIView::layoutSubviews();
  if (auto view = contentView()) view->setFrame(bounds());
}

// Calling the two accessors here creates both views; the other methods use the members directly
// and rely on this having run.
void ZUPageMenuContent::didInit() {
  UIView::didInit();
  addSubview(scrollView());
  scrollView_->addSubview(scrollContentView());
}

std::shared_ptr<ZUBaseScrollView> ZUPageMenuContent::scrollView() {
  if (!scrollView_) {
    scrollView_ = tavi::makeUI<ZUBaseScrollView>(bounds());
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setPagingEnabled(true);
    scrollView_->setBounces(false);
    scrollView_->setAlwaysBounceHorizontal(false);
    scrollView_->setDelegate(sharedAs<ZUPageMenuContent>());
  }
  return scrollView_;
}

std::shared_ptr<UIView> ZUPageMenuContent::scrollContentView() {
  if (!scrollContentView_) scrollContentView_ = tavi::makeUI<UIView>(bounds());
  return scrollContentView_;
}

void ZUPageMenuContent::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
  controllers_ = std::move(controllers);
  // The braces select the vector's iterator range constructor, which converts each pointer to a
  // Content.
  buildPages({controllers_.begin(), controllers_.end()});
}

void ZUPageMenuContent::setViews(std::vector<std::shared_ptr<UIView>> views) {
  views_ = std::move(views);
  buildPages({views_.begin(), views_.end()});
}

void ZUPageMenuContent::buildPages(std::vector<ZUPageMenuContentItem::Content> contents) {
  // Items of an earlier list leave the view: they are no longer laid out, and a stale page left
  // under the new ones would still draw and take touches.
  for (auto& old : items_) old->removeFromSuperview();
  std::vector<std::shared_ptr<ZUPageMenuContentItem>> items;
  items.reserve(contents.size());
  for (auto& content : contents) {
    auto item = ZUPageMenuContentItem::itemWithContent(std::move(content));
    scrollContentView_->addSubview(item);
    items.push_back(std::move(item));
  }
  items_ = std::move(items);
  // -1 stands for no page shown so far. It keeps setPageIndex from sending a disappear hook to a
  // page of the new list that merely has the old index, and, when pageIndex_ is already 0, from
  // waking a plain page 0.
  lastPageIndex_ = -1;
  setNeedsLayout();
  // Gives the items and the scroll view their sizes before page 0 is selected. For an empty list
  // the selection below does nothing.
  layoutIfNeeded();
  setPageIndex(0);
}

// After a call that finds its page, lastPageIndex_ equals pageIndex_. After a first build it goes
// from -1 to 0 without a hook for a plain page; the holding screen's setPageIndex(0) then finds 0
// and wakes the page.
void ZUPageMenuContent::setPageIndex(long index) {
  if (!hasPage(index)) return;
  if (index == pageIndex_) {
    auto controller = items_[static_cast<size_t>(index)]->controller();
    const bool tradingHome = dynamic_cast<ZUStockTradingHomeViewController*>(controller.get()) != nullptr;
    if ((lastPageIndex_ == 0 || tradingHome) && basePage(controller)) basePage(controller)->simulateViewDidAppear();
    lastPageIndex_ = pageIndex_;
    return;
  }
  // Stored before the hooks run, so a page that asks for pageIndex in its hook gets the new one.
  // The page left is told first, so it can stop its work before the shown page starts.
  pageIndex_ = index;
  if (hasPage(lastPageIndex_) && lastPageIndex_ != index) {
    if (auto* left = basePage(items_[static_cast<size_t>(lastPageIndex_)]->controller())) left->simulateViewDidDisappear();
  }
  if (auto* shown = basePage(items_[static_cast<size_t>(index)]->controller())) shown->simulateViewDidAppear();
  scrollView_->setContentOffset(CGPointMake(scrollView_->bounds().size.width * static_cast<double>(index), 0), false);
  lastPageIndex_ = pageIndex_;
}

void ZUPageMenuContent::setEnableScroll(bool enable) {
  enableScroll_ = enable;
  scrollView_->setScrollEnabled(enable);
}

void ZUPageMenuContent::scrollToPage(UIScrollView& scrollView) {
  const double width = frame().size.width;
  // Avoids a division by zero before the first layout.
  if (width <= 0) return;
  // Rounds to the nearest page: at width 375, offset 250 gives 437.5 / 375, so page 1, while
  // offset 60 gives 247.5 / 375, so page 0.
  const long landed = static_cast<long>(std::floor((scrollView.contentOffset().x + width / 2) / width));
  // A swipe that springs back ends here; going on would wake page 0 or a trading home again and
  // report a change that did not happen.
  if (landed == pageIndex_ || !hasPage(landed)) return;
  setPageIndex(landed);
  if (auto target = delegate.lock()) target->pageMenuContentDidScrollToPageIndex(*this, pageIndex_);
}

void ZUPageMenuContent::scrollViewDidEndDragging(UIScrollView& scrollView, bool decelerate) {
  // If the view is still gliding its offset is not final, and scrollViewDidEndDecelerating settles
  // the page instead.
  if (!decelerate) scrollToPage(scrollView);
}

void ZUPageMenuContent::scrollViewDidEndDecelerating(UIScrollView& scrollView) { scrollToPage(scrollView); }

void ZUPageMenuContent::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = frame().size;
  const double contentWidth = size.width * static_cast<double>(items_.size());
  scrollView_->setFrame(bounds());
  scrollContentView_->setFrame(CGRectMake(0, 0, contentWidth, size.height));
  for (size_t i = 0; i < items_.size(); ++i) {
    items_[i]->setFrame(CGRectMake(size.width * static_cast<double>(i), 0, size.width, size.height));
  }
  scrollView_->setContentSize(CGSizeMake(contentWidth, size.height));
  // The offset is in points, so a new width needs a new one: page 1 moves from 375 to 667 when the
  // width does. The content size is set first so that the offset lies within it.
  scrollView_->setContentOffset(CGPointMake(scrollView_->bounds().size.width * static_cast<double>(pageIndex_), 0), false);
}

void setPageScreens(ZUPageMenuContent& content, UIViewController& holder, const std::vector<std::string>& classes,
                    const std::function<void(long, const std::shared_ptr<UIViewController>&)>& prepare) {
  std::vector<std::shared_ptr<UIViewController>> pages;
  for (size_t i = 0; i < classes.size(); ++i) {
    auto page = ZUViewControllerFactory::viewControllerWithClass(classes[i]);
    if (!page) page = tavi::makeUI<ZUBaseViewController>();
    // Runs before the screen is added to the holder and before its view is requested here, so
    // values that the view needs while loading can be set in it.
    if (prepare) prepare(static_cast<long>(i), page);
    holder.addChildViewController(page);
    page->view()->setFrame(holder.view()->bounds());
    pages.push_back(page);
  }
  content.setViewControllers(std::move(pages));
}

// Menu and content should already be in the holder's view, as Auto Layout relates only views with
// a common ancestor.
void pinPageMenu(UIViewController& holder, ZUPageMenu& menu, ZUPageMenuContent& content, CGFloat menuHeight,
                 PageContentBottom bottom) {
  std::weak_ptr<UIView> weak = holder.view();
  auto self = holder.sharedAs<UIViewController>();
  auto top = tavi::topLayoutGuide(self);
  // A null guide is what tells the content's constraints to end at the bottom of the view.
  auto bottomGuide = bottom == PageContentBottom::BottomGuide ? tavi::bottomLayoutGuide(self) : nullptr;
  tavi::makeConstraints(menu.sharedAs<UIView>(), [weak, top, menuHeight](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(tavi::anchor(top, NSLayoutAttribute::Bottom));
    make.left().right().equalTo(v);
    make.height().equalTo(menuHeight);
  });
  std::weak_ptr<UIView> weakMenu = menu.sharedAs<UIView>();
  tavi::makeConstraints(content.sharedAs<UIView>(), [weak, weakMenu, bottomGuide](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    auto m = weakMenu.lock();
    if (!v || !m) return;
    make.left().right().equalTo(v);
    make.top().equalTo(tavi::anchor(m, NSLayoutAttribute::Bottom));
    if (bottomGuide) {
      make.bottom().equalTo(tavi::anchor(bottomGuide, NSLayoutAttribute::Top));
    } else {
      make.bottom().equalTo(v);
    }
  });
}
