/*
 * Runs a looping banner strip and the two holders that fill it from JSON records. Records become
 * ZUBannerObject values, setBannerObjs turns these into items, and layoutSubviews frames the items
 * and scrolls to the current page. From then on scrollViewDidScroll derives itemIndex_ and
 * pageIndex_ from the offset, and both the timer and the end of a drag read itemIndex_ to decide
 * whether to wrap. A tap goes from item to carousel to holder, then to the holder's block or
 * delegate. registerZUBannerNibs has to run before a holder is loaded by name.
 */
#include "discover/zu_banner_view.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "app/uiview_shadow.h"
#include "platform/foundation/json.h"
#include "platform/foundation/timer.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/target_action.h"
#include "platform/ui/window.h"

namespace {

// One generator serves all items, so a colour depends on how many items were made since the last
// seeding.
std::minstd_rand& colourSource() {
  static std::minstd_rand source(20261214u);
  return source;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Items

ZUBannerItem::ZUBannerItem(std::shared_ptr<const ZUBannerObject> banner) : UIView(CGRectZero), bannerObj(std::move(banner)) {}

void ZUBannerItem::seedColours(uint32_t seed) { colourSource().seed(seed); }

void ZUBannerItem::didInit() {
  UIView::didInit();
  auto& source = colourSource();
  // Separate statements fix the order of the draws; as arguments of one call they could be
  // evaluated in any order, and a seed would no longer settle the colour.
  const double r = static_cast<double>(source() % 255) / 255;
  const double g = static_cast<double>(source() % 255) / 255;
  const double b = static_cast<double>(source() % 255) / 255;
  setBackgroundColor(UIColor(r, g, b, 1));
  imageView = tavi::makeUI<UIImageView>(bounds());
  imageView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  addSubview(imageView);
  if (bannerObj) tavi::setImageWithURL(imageView, bannerObj->bannerContent, UIImage::imageNamed("tmp1"));
  addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(tavi::bindAction(sharedAs<ZUBannerItem>(), &ZUBannerItem::tapped)));
}

void ZUBannerItem::tapped() {
  if (tapBlock) tapBlock(*this);
}

// ---------------------------------------------------------------------------------------------
// The carousel

void ZUBannerView::didInit() {
  UIView::didInit();
  scrollView_ = tavi::makeUI<UIScrollView>(bounds());
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setDelegate(sharedAs<ZUBannerView>());
  addSubview(scrollView_);
  scrollContentView_ = tavi::makeUI<UIView>(CGRectZero);
  scrollView_->addSubview(scrollContentView_);
  pageControl_ = tavi::makeUI<UIPageControl>(CGRectZero);
  addSubview(pageControl_);
}

void ZUBannerView::setBannerObjs(std::vector<ZUBannerObject> banners) {
  std::vector<std::shared_ptr<const ZUBannerObject>> objects;
  for (auto& banner : banners) objects.push_back(std::make_shared<const ZUBannerObject>(std::move(banner)));
  bannerObjs_ = objects;
  // An empty list has already replaced bannerObjs_, but the items and dots stay. Past this point
  // back() and front() need at least one banner.
  if (objects.empty()) return;
  for (const auto& item : bannerItems_) item->removeFromSuperview();
  bannerItems_.clear();
  std::vector<std::shared_ptr<const ZUBannerObject>> order;
  // A copy shares its original's object, so a tap on either reports the same banner. A, B, C
  // become C A B C A; a single A becomes A A A.
  order.push_back(objects.back());
  order.insert(order.end(), objects.begin(), objects.end());
  order.push_back(objects.front());
  // The carousel owns its items and each item owns its block, so a strong pointer here would form
  // a cycle.
  std::weak_ptr<ZUBannerView> weak = sharedAs<ZUBannerView>();
  for (const auto& object : order) {
    auto item = tavi::makeUI<ZUBannerItem>(object);
    item->tapBlock = [weak](ZUBannerItem& tapped) {
      auto self = weak.lock();
      if (!self || !tapped.bannerObj) return;
      if (auto d = self->delegate.lock()) d->bannerViewDidTapAtBannerObj(*self, *tapped.bannerObj);
    };
    scrollContentView_->addSubview(item);
    bannerItems_.push_back(item);
  }
  pageControl_->setNumberOfPages(static_cast<long>(objects.size()));
  setNeedsLayout();
  layoutIfNeeded();
}

void ZUBannerView::setAutoSwitch(bool on) {
  autoSwitch_ = on;
  // Dropping the old timer first means there is at most one, and switching on again restarts the
  // full interval.
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (!on) return;
  timer_ = tavi::Timer::scheduledTimer(kSwitchInterval, sharedAs<ZUBannerView>(), &ZUBannerView::tick, {}, true);
}

// Does not scroll by itself, but the stored page decides the position at the next layoutSubviews,
// which scrolls to item page + 1.
void ZUBannerView::setPageIndex(long page) {
  pageIndex_ = page;
  pageControl_->setCurrentPage(page);
}

void ZUBannerView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat w = bounds().size.width, h = bounds().size.height;
  const auto count = static_cast<CGFloat>(bannerItems_.size());
  scrollView_->setFrame(bounds());
  scrollContentView_->setFrame(CGRectMake(0, 0, count * w, h));
  for (size_t i = 0; i < bannerItems_.size(); ++i) {
    bannerItems_[i]->setFrame(CGRectMake(static_cast<CGFloat>(i) * w, 0, w, h));
  }
  scrollView_->setContentSize(CGSizeMake(count * w, h));
  // Working from the page rather than the old offset keeps the same banner in view when the width
  // changes: page 2 is at 1125 for width 375 and at 1242 for width 414.
  if (!bannerItems_.empty()) scrollView_->setContentOffset(CGPointMake(w * static_cast<CGFloat>(pageIndex_ + 1), 0));
  pageControl_->setFrame(CGRectMake(0, h - kPageControlHeight, w, kPageControlHeight));
}

void ZUBannerView::scrollViewDidScroll(UIScrollView& scrollView) {
  const CGFloat w = bounds().size.width;
  if (w <= 0 || bannerItems_.empty()) return;
  // Half a width is added to round to the nearest item. With width 375, offset 187 still gives
  // item 0 and offset 188 gives item 1.
  itemIndex_ = static_cast<long>(std::floor((scrollView.contentOffset().x + w / 2) / w));
  long page = itemIndex_ - 1;
  // With three banners, item 3 is page 2 and item 4, the trailing copy, is page 0. The leading
  // copy would give -1 and shows page 0 until the wrap sets the last page.
  if (itemIndex_ == static_cast<long>(bannerItems_.size()) - 1) page = 0;
  if (page < 0) page = 0;
  setPageIndex(page);
}

void ZUBannerView::scrollViewDidEndDecelerating(UIScrollView&) { updateScrollPositionIfNecessary(); }

void ZUBannerView::jumpToItem(long item) {
  if (item < 0 || item >= static_cast<long>(bannerItems_.size())) return;
  scrollView_->scrollRectToVisible(bannerItems_[static_cast<size_t>(item)]->frame(), false);
}

// The index and page are set before the jump, so switchToNextItem can read the new index at once.
// With three banners there are five items: item 4 becomes item 1 on page 0, item 0 becomes item 3
// on page 2, and items 1 to 3 stay put.
void ZUBannerView::updateScrollPositionIfNecessary() {
  const auto count = static_cast<long>(bannerItems_.size());
  if (count == 0) return;
  // An item index past the last (the strip pulled beyond its end) wraps like the last item, so a
  // tick never aims at an item that does not exist.
  if (itemIndex_ >= count - 1) {
    itemIndex_ = 1;
    setPageIndex(0);
    jumpToItem(1);
  } else if (itemIndex_ <= 0) {
    itemIndex_ = count - 2;
    setPageIndex(count - 3);
    jumpToItem(count - 2);
  }
}

void ZUBannerView::switchToNextItem() {
  if (bannerItems_.empty()) return;
  // A tick that lands on the trailing copy leaves the strip there, and the next tick wraps before
  // it moves: with three banners, item 4 jumps to 1, then animates to 2. After the wrap the index
  // is at most count - 2, so a next item exists.
  updateScrollPositionIfNecessary();
  const long next = itemIndex_ + 1;
  if (next >= static_cast<long>(bannerItems_.size())) return;
  scrollView_->scrollRectToVisible(bannerItems_[static_cast<size_t>(next)]->frame(), true);
}

std::vector<ZUBannerObject> ZUBannerObjectsFromRecords(const nlohmann::ordered_json& records) {
  std::vector<ZUBannerObject> banners;
  if (!records.is_array()) return banners;
  for (const auto& record : records) {
    // The limit counts accepted banners, not entries read: 2 strings followed by 12 objects still
    // give 10 banners.
    if (banners.size() == 10) break;
    if (!record.is_object()) continue;
    banners.push_back(ZUBannerObject{tavi::stringValue(record, "banner_content"), tavi::integerValue(record, "banner_id"),
                                     tavi::stringValue(record, "banner_url")});
  }
  return banners;
}

// ---------------------------------------------------------------------------------------------
// Holders

void ZUBannerCell::renderBannerList(const nlohmann::ordered_json& records) {
  auto carousel = bannerView.lock();
  if (!carousel) return;
  carousel->delegate = sharedAs<ZUBannerCell>();
  std::string rendered = records.dump();
  // The dump keeps key order, so the same fields in another order count as a change. The check for
  // items lets a render that produced none run again with the same records.
  if (rendered == renderedRecords_ && !carousel->bannerItems().empty()) return;
  renderedRecords_ = std::move(rendered);
  carousel->setBannerObjs(ZUBannerObjectsFromRecords(records));
  carousel->setAutoSwitch(true);
  carousel->delegate = sharedAs<ZUBannerCell>();
}

void ZUBannerCell::actionShowSideMenu() {
  if (tapShowSideMenu) tapShowSideMenu();
}

void ZUBannerCell::bannerViewDidTapAtBannerObj(ZUBannerView&, const ZUBannerObject& banner) {
  if (tapABannerBlock) tapABannerBlock(banner);
}

std::shared_ptr<ZUDiscoverTableHeadView> ZUDiscoverTableHeadView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUDiscoverTableHeadView>("ZUDiscoverTableHeadView");
}

void ZUDiscoverTableHeadView::renderBanner(const nlohmann::ordered_json& records) {
  auto carousel = bannerView.lock();
  if (!carousel) return;
  carousel->setBannerObjs(ZUBannerObjectsFromRecords(records));
  carousel->setAutoSwitch(true);
  carousel->delegate = sharedAs<ZUDiscoverTableHeadView>();
}

void ZUDiscoverTableHeadView::tapAtIndex(long index) {
  auto d = delegate.lock();
  if (d && d->respondsToDidTapAtTabIndex()) d->discoverTableHeadDidTapAtTabIndex(*this, index);
}
void ZUDiscoverTableHeadView::actionDayIncomeSort() { tapAtIndex(0); }
void ZUDiscoverTableHeadView::actionNews() { tapAtIndex(1); }
void ZUDiscoverTableHeadView::actionMatch() { tapAtIndex(2); }

void ZUDiscoverTableHeadView::bannerViewDidTapAtBannerObj(ZUBannerView&, const ZUBannerObject& banner) {
  auto d = delegate.lock();
  if (d && d->respondsToDidTapBanner()) d->discoverTableHeadDidTapBanner(*this, banner);
}

void registerZUBannerNibs() {
  tavi::InterfaceBuilder::registerNib("ZUBannerCell", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto cell = tavi::makeUI<ZUBannerCell>(UITableViewCellStyle::Default, "ZUBannerCell");
    // w is floating point and is multiplied first; 186 / 375 on its own would be integer division
    // and give 0. A width of 750 gives a height of 372.
    cell->setFrame(CGRectMake(0, 0, w, w * 186 / 375));
    auto carousel = tavi::makeUI<ZUBannerView>(cell->contentView()->bounds());
    carousel->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    cell->contentView()->addSubview(carousel);
    cell->bannerView = carousel;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUDiscoverTableHeadView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    const CGFloat bannerHeight = w * 186 / 375;
    auto head = tavi::makeUI<ZUDiscoverTableHeadView>(UITableViewCellStyle::Default, "ZUDiscoverTableHeadView");
    head->setFrame(CGRectMake(0, 0, w, bannerHeight + 85));
    auto content = head->contentView();
    auto carousel = tavi::makeUI<ZUBannerView>(CGRectMake(0, 0, w, bannerHeight));
    // Only the width stretches, so the banner does not grow down over the buttons placed at
    // bannerHeight.
    carousel->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    content->addSubview(carousel);
    head->bannerView = carousel;
    const char* titles[] = {"收益排行", "资讯", "匹配"};
    void (ZUDiscoverTableHeadView::*actions[])() = {&ZUDiscoverTableHeadView::actionDayIncomeSort,
                                                    &ZUDiscoverTableHeadView::actionNews,
                                                    &ZUDiscoverTableHeadView::actionMatch};
    for (int i = 0; i < 3; ++i) {
      auto button = tavi::makeUI<UIButton>(CGRectMake(w * i / 3, bannerHeight, w / 3, 85));
      button->setTitle(std::string(titles[i]), UIControlStateNormal);
      button->setTitleColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1), UIControlStateNormal);
      // The head holds its buttons through the content view, so an action that retained the head
      // would close a cycle.
      button->addTarget(tavi::bindActionUnretained(head.get(), actions[i]), UIControlEventTouchUpInside);
      content->addSubview(button);
    }
    // The card's drop shadow.
    content->layer().setShadowColor(UIColor(0, 0, 0, 1));
    content->layer().setShadowOffset(CGSizeMake(0, 3));
    content->layer().setShadowRadius(3);
    content->layer().setShadowOpacity(0.2f);
    // The shadow falls outside the content view's bounds, where clipping would cut it off.
    content->setClipsToBounds(false);
    return std::vector<std::shared_ptr<tavi::Object>>{head};
  });
}
