/*
 * Builds tappable items and the box that places them in a row. An item creates just the subviews
 * its icon and title call for, and layoutSubviews frames whichever exist. The box installs its own
 * block in each item, so a tap runs from the item's recognizer through tapBlock to
 * controlSelectedBlock.
 */
#include "discover/zu_cell_control_box.h"

#include "platform/ui/font.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

std::shared_ptr<CellControlItem> CellControlItem::initWithTitle(std::optional<std::string> title,
                                                                std::shared_ptr<UIImage> icon,
                                                                const UIColor& backgroundColor) {
  auto item = tavi::makeUI<CellControlItem>(CGRectZero);
  item->title = std::move(title);
  item->icon = std::move(icon);
  item->bgColor = backgroundColor;
  item->setBackgroundColor(backgroundColor);
  // The kinds are bits: an icon and a title give 1 | 2 = 3. An empty string is still a title; only
  // nullopt leaves the bit clear.
  item->displayType = (item->icon ? kIcon : kNone) | (item->title ? kTitle : kNone);
  if (item->displayType & kIcon) item->iconImageView()->setImage(item->icon);
  if (item->displayType & kTitle) item->titleLabel()->setText(*item->title);
  item->addGestureRecognizer(
      std::make_shared<UITapGestureRecognizer>(tavi::bindActionUnretained(item.get(), &CellControlItem::actionTap)));
  return item;
}

// The first call adds the label to the item, even when displayType has no title bit.
std::shared_ptr<UILabel> CellControlItem::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = tavi::makeUI<UILabel>(CGRectZero);
    titleLabel_->setFont(UIFont::systemFontOfSize(9));
    titleLabel_->setTextColor(UIColor(0.33, 0.33, 0.33, 1));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    addSubview(titleLabel_);
  }
  return titleLabel_;
}

std::shared_ptr<UIImageView> CellControlItem::iconImageView() {
  if (!iconImageView_) {
    iconImageView_ = tavi::makeUI<UIImageView>(CGRectZero);
    iconImageView_->setContentMode(UIViewContentMode::Center);
    addSubview(iconImageView_);
  }
  return iconImageView_;
}

void CellControlItem::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  if (iconImageView_) iconImageView_->setFrame(CGRectMake(0, 0, size.width, size.height));
  // The title covers the lowest 13 points of the icon's frame: at height 60 it starts at 47.
  if (titleLabel_) titleLabel_->setFrame(CGRectMake(0, size.height - kTitleHeight, size.width, kTitleHeight));
}

void CellControlItem::actionTap() {
  if (tapBlock) tapBlock(*this);
}

std::shared_ptr<CellControlBox> CellControlBox::initWithItem(std::vector<std::shared_ptr<CellControlItem>> items) {
  auto box = tavi::makeUI<CellControlBox>(CGRectZero);
  box->items = std::move(items);
  std::weak_ptr<CellControlBox> weak = box;
  for (size_t i = 0; i < box->items.size(); ++i) {
    box->addSubview(box->items[i]);
    // This replaces a tap block the item already had. The index is fixed here, so reordering items
    // later does not change what a tap reports. The weak pointer avoids a cycle, as the box owns
    // the items.
    box->items[i]->setTapBlock([weak, i](CellControlItem&) {
      auto strong = weak.lock();
      if (strong && strong->controlSelectedBlock) strong->controlSelectedBlock(static_cast<long>(i));
    });
  }
  return box;
}

void CellControlBox::layoutSubviews() {
  UIView::layoutSubviews();
  CGFloat x = 0;
  for (const auto& item : items) {
    item->setFrame(CGRectMake(x, 0, CellControlItem::kWidth, bounds().size.height));
    x += CellControlItem::kWidth;
  }
}
