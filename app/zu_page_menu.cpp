/*
 * Builds a row of tappable titles and keeps one of them selected. A tap runs the item's tapBlock,
 * which looks up the item's position, selects it through scrollToIndex and then tells the
 * delegate. scrollToIndex is the single place that changes the highlight, the indicator line and
 * the scroll offset, and it never calls the delegate itself. The layout pass also ends in it, so a
 * new title list or a new size gets the stored selection back. Item frames have to be set before
 * it runs, because the line copies them.
 */
#include "app/zu_page_menu.h"

#include <algorithm>

#include "app/uiviewcontroller_navbar.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"

namespace {
const UIColor kOrange = UIColor::orangeColor();
const UIColor kSeparatorGrey(229 / 255.0, 229 / 255.0, 229 / 255.0, 1);
}  // namespace

// ---------------------------------------------------------------------------------------------
// Items

void ZUPageMenuItem::didInit() {
  UIView::didInit();
  addSubview(label());
}

// Made on first use, so setTitle and the menu may ask for it at any time. The flexible width and
// height let it follow the item, which the menu creates with a zero frame and sizes later.
std::shared_ptr<UILabel> ZUPageMenuItem::label() {
  if (!label_) {
    label_ = tavi::makeUI<UILabel>(bounds());
    label_->setTextAlignment(NSTextAlignment::Center);
    label_->setFont(UIFont::systemFontOfSize(12));
    label_->setTextColor(UIColor::blueColor());
    label_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  }
  return label_;
}

void ZUPageMenuItem::setTitle(std::string title) {
  title_ = std::move(title);
  label()->setText(title_);
}

void ZUPageMenuItem::setHighlight(bool highlight) {
  highlight_ = highlight;
  label()->setFont(UIFont::fontWithName(highlight ? "PingFangSC-Semibold" : "PingFangSC-Regular", 13));
}

// The recogniser is kept when taps are turned off, so turning them on again adds the same object
// instead of a second one.
void ZUPageMenuItem::validTapGesture(bool valid) {
  if (!valid) {
    if (tapGesture_) removeGestureRecognizer(tapGesture_);
    return;
  }
  if (!tapGesture_) {
    // Weak, because the item owns the recogniser and the recogniser owns this block; a strong
    // pointer would keep the item alive for good.
    std::weak_ptr<ZUPageMenuItem> weak = sharedAs<ZUPageMenuItem>();
    tapGesture_ = std::make_shared<UITapGestureRecognizer>(tavi::bindBlock("actionTap", [weak](tavi::Object*) {
      auto self = weak.lock();
      if (self && self->tapBlock) self->tapBlock(*self);
    }));
  }
  addGestureRecognizer(tapGesture_);
}

// ---------------------------------------------------------------------------------------------
// Menu

void ZUPageMenu::didInit() {
  UIView::didInit();
  titleFont_ = UIViewControllerNavBar::titleFont(13);
  scrollView_ = tavi::makeUI<UIScrollView>(bounds());
  scrollView_->setShowsHorizontalScrollIndicator(false);
  // The cast goes from the view to the menu's other base, the scroll delegate interface.
  scrollView_->setDelegate(std::dynamic_pointer_cast<UIScrollViewDelegate>(sharedAs<UIView>()));
  contentView_ = tavi::makeUI<UIView>(bounds());
  danceLine_ = tavi::makeUI<UIView>(CGRectZero);
  danceLine_->setBackgroundColor(kOrange);
  separator_ = tavi::makeUI<UIView>(CGRectZero);
  separator_->setBackgroundColor(kSeparatorGrey);
  addSubview(scrollView_);
  scrollView_->addSubview(contentView_);
  // The indicator line sits in the scrolled content so that it moves with the titles, while the
  // separator is added to the menu itself and stays in place.
  contentView_->addSubview(danceLine_);
  addSubview(separator_);
}

// Set itemAlignment before calling this: the layout runs before it returns, and assigning that
// plain field later does not request another one. selectedIndex_ is kept, so the new item at that
// index becomes the selected one; if the new list is too short for it, no item is highlighted.
void ZUPageMenu::setTitleArray(std::vector<std::string> titles) {
  titles_ = std::move(titles);
  for (const auto& item : items_) item->removeFromSuperview();
  std::vector<std::shared_ptr<ZUPageMenuItem>> items;
  // The menu owns the items and they own their tap blocks, so the blocks hold the menu weakly to
  // avoid a cycle.
  std::weak_ptr<ZUPageMenu> weak = sharedAs<ZUPageMenu>();
  for (const auto& title : titles_) {
    auto item = tavi::makeUI<ZUPageMenuItem>(CGRectZero);
    item->setTitle(title);
    item->label()->setFont(titleFont_);
    if (titleColor_) item->label()->setTextColor(*titleColor_);
    item->validTapGesture(true);
    contentView_->addSubview(item);
    item->tapBlock = [weak](ZUPageMenuItem& tapped) {
      auto self = weak.lock();
      if (!self) return;
      const auto& all = self->items_;
      // The position is searched at tap time by identity, so it refers to the current list; an
      // item that has been replaced is not found and its tap is dropped.
      auto it = std::find_if(all.begin(), all.end(), [&](const auto& i) { return i.get() == &tapped; });
      if (it == all.end()) return;
      const long index = static_cast<long>(it - all.begin());
      self->scrollToIndex(index, true, true);
      self->tellDelegate(index);
    };
    items.push_back(item);
  }
  // Must precede the layout, which places and highlights whatever items_ holds.
  items_ = std::move(items);
  setNeedsLayout();
  layoutIfNeeded();
}

void ZUPageMenu::setTitleFont(UIFont font) {
  titleFont_ = std::move(font);
  for (const auto& item : items_) item->label()->setFont(titleFont_);
  setNeedsLayout();
}

void ZUPageMenu::setTitleColor(UIColor color) {
  titleColor_ = color;
  for (const auto& item : items_) item->label()->setTextColor(color);
}

void ZUPageMenu::setDanceLineColor(UIColor color) { danceLine_->setBackgroundColor(color); }

void ZUPageMenu::setTitleMargin(double margin) {
  titleMargin_ = margin;
  setNeedsLayout();
}

void ZUPageMenu::setTitlePadding(double padding) {
  titlePadding_ = padding;
  setNeedsLayout();
}

// Choosing the index that is already selected still tells the delegate. With no items the index is
// only stored, and the layout inside setTitleArray applies it later.
void ZUPageMenu::setSelectedIndex(long index) {
  scrollToIndex(index, true, true);
  if (index < 0 || index >= static_cast<long>(items_.size())) {
    if (items_.empty()) selectedIndex_ = index;
    return;
  }
  tellDelegate(index);
}

void ZUPageMenu::tellDelegate(long index) {
  if (index < 0 || index >= static_cast<long>(items_.size())) return;
  if (auto d = delegate.lock()) d->pageMenuDidChoseMenuItem(*this, *items_[static_cast<size_t>(index)], index);
}

void ZUPageMenu::scrollToIndex(long index, bool centered, bool animate) {
  // An index past the items (a shorter title list) would read outside them: nothing moves.
  if (index < 0 || index >= static_cast<long>(items_.size())) return;
  // The stored index can lie outside the items, after a shorter title list or while the menu was
  // empty, so it is checked before use. The old item loses its highlight before the new one gains
  // it; in the other order, reselecting the same item would leave it plain.
  if (selectedIndex_ >= 0 && selectedIndex_ < static_cast<long>(items_.size())) {
    items_[static_cast<size_t>(selectedIndex_)]->setHighlight(false);
  }
  selectedIndex_ = index;
  auto& item = *items_[static_cast<size_t>(index)];
  item.setHighlight(true);

  double x = 0;
  for (long i = 0; i < index; ++i) x += items_[static_cast<size_t>(i)]->width() + titleMargin_;
  const CGRect menu = frame();
  // Moves the target back so that the item's middle meets the menu's middle.
  if (centered) x -= menu.size.width / 2 - item.frame().size.width / 2;
  const CGRect lineFrame = CGRectMake(item.frame().origin.x, menu.size.height - 2, item.frame().size.width, 2);
  auto line = danceLine_;
  // The block holds the line itself and not the menu, so it needs nothing from the menu when it
  // runs. A duration of 0 is used for layout passes, where the line should just be in place.
  UIView::animateWithDuration(animate ? kMoveDuration : 0, [line, lineFrame] { line->setFrame(lineFrame); });
  const double limit = scrollView_->contentSize().width - scrollView_->frame().size.width;
  // The upper limit comes first and zero last, since the limit is negative when the content is
  // narrower than the scroll view. With three equal items in a 375 wide menu and a margin of 5,
  // index 2 gives 2 * 130 - 125 = 135, the limit is 0, and the row stays at 0.
  if (x >= limit) x = limit;
  x = std::max(0.0, x);
  scrollView_->setContentOffset(CGPointMake(x, 0), animate);
}

// Takes the first item whose right edge reaches the offset, then moves on to the next one if the
// offset lies past that item's middle. With widths of 100 and a margin of 5, offset 160 falls in
// item 1, which starts at 105; 55 is more than 50, so item 2 is selected, or item 1 if it is the
// last. The delegate is not told.
void ZUPageMenu::scrollToNearest(double offsetX, bool) {
  double passed = 0;
  for (size_t k = 0; k < items_.size(); ++k) {
    const double start = passed + static_cast<double>(k) * titleMargin_;
    const double width = items_[k]->width();
    if (offsetX <= start + width) {
      size_t nearest = offsetX - start > width / 2 ? std::min(k + 1, items_.size() - 1) : k;
      scrollToIndex(static_cast<long>(nearest), false, true);
      return;
    }
    passed += width;
  }
  scrollToIndex(0, false, true);
}

void ZUPageMenu::layoutSubviews() {
  const CGRect menu = frame();
  scrollView_->setFrame(bounds());
  separator_->setFrame(CGRectMake(0, menu.size.height - 0.5, menu.size.width, 0.5));
  // Only alignment 1 places the items; with another value they keep the frames they have.
  if (itemAlignment == 1 && !items_.empty()) {
    const double width = menu.size.width / static_cast<double>(items_.size());
    double x = 0;
    for (const auto& item : items_) {
      // width_ is separate from the frame, and the offset sums in scrollToIndex and
      // scrollToNearest read it, so both must be set together.
      item->setWidth(width);
      item->setFrame(CGRectMake(x, 0, width, menu.size.height));
      x += width;
    }
    contentView_->setFrame(CGRectMake(0, 0, menu.size.width, menu.size.height));
    scrollView_->setContentSize(menu.size);
    scrollView_->setScrollsToTop(false);
  }
  // Comes after the frames and the content size, which it reads for the line and the scroll limit.
  // It is not animated, so a resize does not make the line slide.
  scrollToIndex(selectedIndex_, true, false);
  UIView::layoutSubviews();
}
