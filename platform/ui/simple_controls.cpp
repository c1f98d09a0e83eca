#include "platform/ui/simple_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/drawing_context.h"
#include "platform/ui/text_measure.h"

// ---- UISwitch

UISwitch::UISwitch(CGRect frame) : UIControl(CGRect{frame.origin, kSize}) {}

void UISwitch::setFrame(CGRect frame) { UIControl::setFrame({frame.origin, kSize}); }

void UISwitch::setOn(bool on, bool) {
  on_ = on;
  setNeedsDisplay();
}

void UISwitch::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  bool inside = !touches.empty() && isEnabled() && isTracking() &&
                CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), touches.front()->locationInView(this));
  if (inside) {
    on_ = !on_;
    setNeedsDisplay();
  }
  UIControl::touchesEnded(touches, event);
  if (inside) sendActionsForControlEvents(UIControlEventValueChanged, event);
}

std::string UISwitch::debugDescription() const { return UIView::debugDescription() + (on_ ? " on" : " off"); }

namespace {

// A capsule as two end circles and the band between them.
void fillCapsule(CGContext& context, CGRect r) {
  const CGFloat d = r.size.height;
  context.fillEllipseInRect({r.origin, {d, d}});
  context.fillEllipseInRect({{r.origin.x + r.size.width - d, r.origin.y}, {d, d}});
  context.fillRect({{r.origin.x + d / 2, r.origin.y}, {r.size.width - d, d}});
}

}  // namespace

void UISwitch::drawRect(CGContext& context, CGRect) {
  const CGRect track = bounds();
  const UIColor rim(229.0 / 255, 229.0 / 255, 229.0 / 255, 1);
  const UIColor onColor = onTint_.value_or(UIColor(76.0 / 255, 217.0 / 255, 100.0 / 255, 1));
  context.setFillColor(on_ ? onColor : rim);
  fillCapsule(context, track);
  if (!on_) {
    context.setFillColor(UIColor::whiteColor());
    fillCapsule(context, CGRectInset(track, 1.5, 1.5));
  }
  const CGFloat inset = 2;
  const CGFloat diameter = track.size.height - 2 * inset;
  const CGFloat x = on_ ? track.size.width - inset - diameter : inset;
  const CGRect thumb{{track.origin.x + x, track.origin.y + inset}, {diameter, diameter}};
  // A soft edge under the thumb, as the thumb's shadow reads on a white track.
  context.setFillColor(UIColor(0, 0, 0, 0.12));
  context.fillEllipseInRect(CGRectOffset(CGRectInset(thumb, -0.5, -0.5), 0, 1));
  context.setFillColor(thumbTint_.value_or(UIColor::whiteColor()));
  context.fillEllipseInRect(thumb);
}

// ---- UISegmentedControl

UISegmentedControl::UISegmentedControl(std::vector<std::string> titles) : UIControl(CGRectZero) {
  for (auto& t : titles) segments_.push_back({std::move(t), nullptr, true});
  setFrame({{0, 0}, sizeThatFits({})});
}

void UISegmentedControl::setSelectedSegmentIndex(long index) {
  if (index != kNoSegment && (index < 0 || static_cast<size_t>(index) >= segments_.size())) return;
  selected_ = index;
  setNeedsDisplay();
}

std::string UISegmentedControl::titleForSegmentAtIndex(size_t index) const {
  return index < segments_.size() ? segments_[index].title : std::string();
}

void UISegmentedControl::setTitle(std::string title, size_t index) {
  if (index < segments_.size()) segments_[index].title = std::move(title);
  setNeedsDisplay();
}

std::shared_ptr<UIImage> UISegmentedControl::imageForSegmentAtIndex(size_t index) const {
  return index < segments_.size() ? segments_[index].image : nullptr;
}

void UISegmentedControl::setImage(std::shared_ptr<UIImage> image, size_t index) {
  if (index < segments_.size()) segments_[index].image = std::move(image);
}

void UISegmentedControl::insertSegmentWithTitle(std::string title, size_t index, bool) {
  index = std::min(index, segments_.size());
  segments_.insert(segments_.begin() + static_cast<long>(index), {std::move(title), nullptr, true});
  if (selected_ != kNoSegment && static_cast<size_t>(selected_) >= index) ++selected_;
}

void UISegmentedControl::removeSegmentAtIndex(size_t index, bool) {
  if (index >= segments_.size()) return;
  segments_.erase(segments_.begin() + static_cast<long>(index));
  if (selected_ == static_cast<long>(index)) {
    selected_ = kNoSegment;
  } else if (selected_ > static_cast<long>(index)) {
    --selected_;
  }
}

void UISegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = kNoSegment;
}

void UISegmentedControl::setEnabledForSegment(bool enabled, size_t index) {
  if (index < segments_.size()) segments_[index].enabled = enabled;
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(size_t index) const {
  return index < segments_.size() && segments_[index].enabled;
}

void UISegmentedControl::setTitleColor(std::optional<UIColor> color, UIControlState state) {
  (state & UIControlStateSelected ? selectedColor_ : normalColor_) = color;
}
std::optional<UIColor> UISegmentedControl::titleColor(UIControlState state) const {
  return state & UIControlStateSelected ? selectedColor_ : normalColor_;
}
void UISegmentedControl::setTitleFont(std::optional<UIFont> font, UIControlState state) {
  (state & UIControlStateSelected ? selectedFont_ : normalFont_) = std::move(font);
}
std::optional<UIFont> UISegmentedControl::titleFont(UIControlState state) const {
  return state & UIControlStateSelected ? selectedFont_ : normalFont_;
}

long UISegmentedControl::segmentAtPoint(CGPoint p) const {
  CGRect b = bounds();
  if (segments_.empty() || !CGRectContainsPoint(b, p) || b.size.width <= 0) return -1;
  auto i = static_cast<long>((p.x - b.origin.x) / (b.size.width / static_cast<CGFloat>(segments_.size())));
  return std::min(i, static_cast<long>(segments_.size()) - 1);
}

CGSize UISegmentedControl::sizeThatFits(CGSize) const {
  const TextMeasurer& m = TextMeasurer::current();
  UIFont font = normalFont_.value_or(UIFont::systemFontOfSize(13));
  CGFloat widest = 0;
  for (const auto& s : segments_) widest = std::max(widest, m.widthOfLine(s.title, font) + 20);
  return {std::ceil(widest * static_cast<CGFloat>(segments_.size())), 28};
}

void UISegmentedControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  long index = (!touches.empty() && isEnabled() && isTracking()) ? segmentAtPoint(touches.front()->locationInView(this)) : -1;
  UIControl::touchesEnded(touches, event);
  if (index < 0 || !segments_[static_cast<size_t>(index)].enabled) return;
  if (momentary_) {
    sendActionsForControlEvents(UIControlEventValueChanged, event);
    return;
  }
  if (index == selected_) return;
  selected_ = index;
  setNeedsDisplay();
  sendActionsForControlEvents(UIControlEventValueChanged, event);
}

std::string UISegmentedControl::debugDescription() const {
  std::string text = UIView::debugDescription() + " [";
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (i) text += "|";
    text += (static_cast<long>(i) == selected_ ? "*" : "") + segments_[i].title;
  }
  return text + "]";
}

// ---- UIPageControl

void UIPageControl::setNumberOfPages(long pages) {
  pages_ = std::max(0L, pages);
  setCurrentPage(current_);
  updateHidden();
}

void UIPageControl::setCurrentPage(long page) {
  current_ = std::clamp(page, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

void UIPageControl::updateHidden() {
  if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

CGSize UIPageControl::sizeForNumberOfPages(long pages) const {
  return {pages > 0 ? static_cast<CGFloat>(pages) * 16 - 9 : 0, 37};
}

void UIPageControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  bool tracked = isTracking();
  UIControl::touchesEnded(touches, event);
  if (!tracked || touches.empty() || !isEnabled() || pages_ == 0) return;
  CGPoint p = touches.front()->locationInView(this);
  CGRect b = bounds();
  CGFloat dotsWidth = sizeForNumberOfPages(pages_).width;
  CGFloat currentX = b.origin.x + (b.size.width - dotsWidth) / 2 + static_cast<CGFloat>(current_) * 16 + 3.5;
  long next = p.x < currentX ? current_ - 1 : current_ + 1;
  if (next < 0 || next >= pages_) return;
  current_ = next;
  setNeedsDisplay();
  sendActionsForControlEvents(UIControlEventValueChanged, event);
}

std::string UIPageControl::debugDescription() const {
  return UIView::debugDescription() + " page " + std::to_string(current_ + 1) + "/" + std::to_string(pages_);
}

// ---- UIActivityIndicatorView

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : UIView(CGRectZero), style_(style) {
  setFrame({{0, 0}, sizeThatFits({})});
  setHidden(true);
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
  style_ = style;
  setNeedsDisplay();
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  if (!animating_) setHidden(hides);
}

void UIActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const {
  return style_ == UIActivityIndicatorViewStyle::WhiteLarge ? CGSize{37, 37} : CGSize{20, 20};
}

std::string UIActivityIndicatorView::debugDescription() const {
  return UIView::debugDescription() + (animating_ ? " animating" : " stopped");
}

// ---- UIProgressView

UIProgressView::UIProgressView(UIProgressViewStyle style) : UIView(CGRectMake(0, 0, 0, 2)), style_(style) {
  setOpaque(false);
}

void UIProgressView::setProgress(float progress, bool) {
  progress_ = std::clamp(progress, 0.0f, 1.0f);
  setNeedsDisplay();
}

CGSize UIProgressView::sizeThatFits(CGSize size) const { return {size.width, style_ == UIProgressViewStyle::Bar ? 2.5 : 2}; }

std::string UIProgressView::debugDescription() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, " progress=%.2f", progress_);
  return UIView::debugDescription() + buf;
}
