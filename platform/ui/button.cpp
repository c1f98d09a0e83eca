/*
 * Stores titles, colours and images per control state and shows those that match the button's
 * current state. Setters write to the maps, then refresh() resolves each map for the current state
 * and pushes the results into the label and the two image views. A state change runs the same
 * refresh. Measuring and layout also refresh first, because the title is measured from the label
 * and not from the map. The subviews are attached by the first refresh that runs once a shared
 * pointer owns the button.
 */
#include "platform/ui/button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

UIButton::UIButton(CGRect frame, UIButtonType type) : UIControl(frame), type_(type) {
  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->setFont(UIFont::systemFontOfSize(15));
  titleLabel_->setTextAlignment(NSTextAlignment::Center);
  titleLabel_->setLineBreakMode(NSLineBreakMode::ByTruncatingMiddle);
  imageView_ = std::make_shared<UIImageView>();
  backgroundView_ = std::make_shared<UIImageView>();
  backgroundView_->setContentMode(UIViewContentMode::ScaleToFill);
  // Lets whatever lies behind show through where the button's own content does not cover it.
  setOpaque(false);
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
  return std::make_shared<UIButton>(CGRectZero, type);
}

// A value set again as it is changes nothing and asks for no layout: views that set their buttons
// from layoutSubviews would otherwise lay out without end, and a stepping clock never gets past it.
void UIButton::setTitle(std::optional<std::string> title, UIControlState state) {
  // With a title, the call changes nothing if the same text is stored; without one, if nothing is
  // stored. An empty string is a real entry, unlike nullopt: stored for the selected state it
  // shows a blank title instead of falling back to the normal one.
  if (auto it = titles_.find(state); title ? it != titles_.end() && it->second == *title : it == titles_.end()) return;
  if (title) {
    titles_[state] = std::move(*title);
  } else {
    titles_.erase(state);
  }
  refresh();
  setNeedsLayout();
  invalidateIntrinsicContentSize();
}

void UIButton::setTitleColor(std::optional<UIColor> color, UIControlState state) {
  if (auto it = titleColors_.find(state); color ? it != titleColors_.end() && it->second == *color : it == titleColors_.end()) {
    return;
  }
  if (color) {
    titleColors_[state] = *color;
  } else {
    titleColors_.erase(state);
  }
  // A colour does not alter the measured size, so the intrinsic size stays valid here, unlike
  // after a new title.
  refresh();
  setNeedsLayout();
}

void UIButton::setImage(std::shared_ptr<UIImage> image, UIControlState state) {
  // Images are compared by pointer, so a different object with the same pixels counts as a change.
  if (auto it = images_.find(state); image ? it != images_.end() && it->second == image : it == images_.end()) return;
  if (image) {
    images_[state] = std::move(image);
  } else {
    images_.erase(state);
  }
  refresh();
  setNeedsLayout();
  invalidateIntrinsicContentSize();
}

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, UIControlState state) {
  if (image) {
    backgroundImages_[state] = std::move(image);
  } else {
    backgroundImages_.erase(state);
  }
  refresh();
  setNeedsLayout();
}

std::optional<std::string> UIButton::titleForState(UIControlState state) const {
  auto it = titles_.find(state);
  return it == titles_.end() ? std::nullopt : std::optional<std::string>(it->second);
}
std::optional<UIColor> UIButton::titleColorForState(UIControlState state) const {
  auto it = titleColors_.find(state);
  return it == titleColors_.end() ? std::nullopt : std::optional<UIColor>(it->second);
}
std::shared_ptr<UIImage> UIButton::imageForState(UIControlState state) const {
  auto it = images_.find(state);
  return it == images_.end() ? nullptr : it->second;
}
std::shared_ptr<UIImage> UIButton::backgroundImageForState(UIControlState state) const {
  auto it = backgroundImages_.find(state);
  return it == backgroundImages_.end() ? nullptr : it->second;
}

std::string UIButton::currentTitle() const {
  // The lookup tries the exact state, then plain selected if that bit is set, then normal. A
  // selected and highlighted button with titles for normal and selected therefore shows the
  // selected one.
  return lookup(titles_, state()).value_or("");
}

UIColor UIButton::currentTitleColor() const {
  // A colour set for the normal state also answers for disabled and highlighted through the
  // fallback, so the automatic grey and the faded tint below apply only when the lookup finds
  // nothing.
  if (auto c = lookup(titleColors_, state())) return *c;
  if (type_ == UIButtonType::Custom) return UIColor::whiteColor();
  UIColor tint = tintColor();
  if (!isEnabled()) return UIColor::colorWithWhite(0.5, 0.5);
  return isHighlighted() ? tint.colorWithAlphaComponent(0.2) : tint;
}

std::shared_ptr<UIImage> UIButton::currentImage() const { return lookup(images_, state()).value_or(nullptr); }
std::shared_ptr<UIImage> UIButton::currentBackgroundImage() const {
  return lookup(backgroundImages_, state()).value_or(nullptr);
}

void UIButton::stateDidChange() {
  refresh();
  // The new state's title or image may have another size, so the pieces must be placed again.
  setNeedsLayout();
}

void UIButton::refresh() {
  if (!attached_) {
    // Subviews join on first use: the constructor cannot hand out shared_from_this().
    if (weak_from_this().expired()) return;
    // Set before the subviews are added, so a refresh triggered from inside addSubview would not
    // add them twice. An early return above loses nothing: the maps keep the values for a later
    // refresh.
    attached_ = true;
    // The order of adding is the stacking order: background at the back, then image, then title.
    addSubview(backgroundView_);
    addSubview(imageView_);
    addSubview(titleLabel_);
  }
  titleLabel_->setText(lookup(titles_, state()).value_or(""));
  titleLabel_->setTextColor(currentTitleColor());
  imageView_->setImage(currentImage());
  backgroundView_->setImage(currentBackgroundImage());
  setNeedsDisplay();
}

CGSize UIButton::titleSize() const {
  // Without text the title takes no room at all, not even the height of an empty line.
  if (titleLabel_->text().empty()) return CGSizeZero;
  return titleLabel_->sizeThatFits({0, 0});
}

CGSize UIButton::sizeThatFits(CGSize) const {
  // The label must hold the current title before it is measured, hence the refresh from a const
  // method. The proposed size is ignored.
  const_cast<UIButton*>(this)->refresh();
  CGSize title = titleSize();
  auto image = currentImage();
  CGSize img = image ? image->size() : CGSizeZero;
  CGSize size{img.width + title.width, std::max(img.height, title.height)};
  // The background sets a minimum before the insets are added. A 20 point image and 50 point title
  // make 70; a 100 point background raises that to 100, and insets of 8 left and right give 116.
  if (auto bg = currentBackgroundImage()) {
    size.width = std::max(size.width, bg->size().width);
    size.height = std::max(size.height, bg->size().height);
  }
  size.width += contentEdgeInsets_.left + contentEdgeInsets_.right;
  size.height += contentEdgeInsets_.top + contentEdgeInsets_.bottom;
  return size;
}

CGSize UIButton::intrinsicContentSize() const { return sizeThatFits(CGSizeZero); }

void UIButton::layoutSubviews() {
  UIControl::layoutSubviews();
  refresh();
  CGRect content = UIEdgeInsetsInsetRect(bounds(), contentEdgeInsets_);
  auto image = currentImage();
  CGSize img = image ? image->size() : CGSizeZero;
  CGSize title = titleSize();
  // The title gives way and the image does not: with 100 points of room, a 30 point image and a 90
  // point title, the title is cut to 70.
  title.width = std::min(title.width, std::max(0.0, content.size.width - img.width));
  CGFloat total = img.width + title.width;
  CGFloat x = content.origin.x;
  // With 100 points of room and a group 60 wide, centring moves x by 20 and right alignment by 40.
  // Fill is treated as centre.
  switch (contentHorizontalAlignment()) {
    case UIControlContentHorizontalAlignment::Center:
    case UIControlContentHorizontalAlignment::Fill: x += (content.size.width - total) / 2; break;
    case UIControlContentHorizontalAlignment::Right: x += content.size.width - total; break;
    case UIControlContentHorizontalAlignment::Left: break;
  }
  // Image and title are each placed by their own height, so they line up even when one is taller.
  auto yFor = [&](CGFloat h) {
    switch (contentVerticalAlignment()) {
      case UIControlContentVerticalAlignment::Top: return content.origin.y;
      case UIControlContentVerticalAlignment::Bottom: return CGRectGetMaxY(content) - h;
      default: return content.origin.y + (content.size.height - h) / 2;
    }
  };
  // Insets move a piece by half their difference and leave its size alone: left 10 and right 0
  // shift it 5 points right, while equal insets cancel out.
  auto shift = [](CGRect r, UIEdgeInsets i) {
    return CGRectOffset(r, (i.left - i.right) / 2, (i.top - i.bottom) / 2);
  };
  imageView_->setFrame(shift({{x, yFor(img.height)}, img}, imageEdgeInsets_));
  titleLabel_->setFrame(shift({{x + img.width, yFor(title.height)}, title}, titleEdgeInsets_));
  // The background covers the whole button, content insets included.
  backgroundView_->setFrame(bounds());
}

std::string UIButton::debugDescription() const {
  std::string text = UIView::debugDescription();
  std::string title = currentTitle();
  if (!title.empty()) text += " \"" + title + "\"";
  if (!isEnabled()) text += " disabled";
  if (isSelected()) text += " selected";
  return text;
}
