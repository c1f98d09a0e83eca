/*
 * Implements five small views that draw themselves: a switch, a segmented control, a page control,
 * an activity indicator and a progress bar. Setters store state and, where the look depends on it,
 * ask for a redraw, which drawRect then does from that state and the bounds. The first three are
 * controls: their touchesEnded works out what the tap means, changes the state and sends a
 * value-changed action. Changes made through setters send no action.
 */
#include "platform/ui/simple_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/drawing_context.h"
#include "platform/ui/text_measure.h"

// ---- UISwitch

UISwitch::UISwitch(CGRect frame) : UIControl(CGRect{frame.origin, kSize}) {}

// Takes the origin and ignores the size, so a switch keeps its fixed size whatever the caller asks
// for.
void UISwitch::setFrame(CGRect frame) { UIControl::setFrame({frame.origin, kSize}); }

// The second argument has no effect here: the switch takes its new state at once.
void UISwitch::setOn(bool on, bool) {
  on_ = on;
  setNeedsDisplay();
}

void UISwitch::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  // Decided before the base class handles the touch, as that may end the tracking this test relies
  // on. The bounds grow by kTouchSlop on each side, so a finger lifted slightly outside still
  // counts.
  bool inside = !touches.empty() && isEnabled() && isTracking() &&
                CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), touches.front()->locationInView(this));
  if (inside) {
    on_ = !on_;
    setNeedsDisplay();
  }
  UIControl::touchesEnded(touches, event);
  // Sent last, so handlers read the new state and the base class has finished with the touch.
  if (inside) sendActionsForControlEvents(UIControlEventValueChanged, event);
}

std::string UISwitch::debugDescription() const { return UIView::debugDescription() + (on_ ? " on" : " off"); }

namespace {

// A capsule as two end circles and the band between them.
void fillCapsule(CGContext& context, CGRect r) {
  // For a rectangle 51 wide and 31 high, the circles are 31 across and start at x 0 and 20, and
  // the band runs from 15.5 to 35.5. The width must be at least the height, or the band's width
  // turns negative.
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
  // Off is a grey capsule with a white one laid 1.5 points inside it, so the grey shows as a rim.
  if (!on_) {
    context.setFillColor(UIColor::whiteColor());
    fillCapsule(context, CGRectInset(track, 1.5, 1.5));
  }
  const CGFloat inset = 2;
  const CGFloat diameter = track.size.height - 2 * inset;
  // On a track of 51 by 31 the thumb is 27 across and starts at x 2 when off and at 22 when on.
  const CGFloat x = on_ ? track.size.width - inset - diameter : inset;
  const CGRect thumb{{track.origin.x + x, track.origin.y + inset}, {diameter, diameter}};
  // A soft edge under the thumb, as the thumb's shadow reads on a white track.
  context.setFillColor(UIColor(0, 0, 0, 0.12));
  // Half a point larger than the thumb and one point lower, so most of what shows lies under its
  // lower edge. It must be drawn before the thumb.
  context.fillEllipseInRect(CGRectOffset(CGRectInset(thumb, -0.5, -0.5), 0, 1));
  context.setFillColor(thumbTint_.value_or(UIColor::whiteColor()));
  context.fillEllipseInRect(thumb);
}

// ---- UISegmentedControl

UISegmentedControl::UISegmentedControl(std::vector<std::string> titles) : UIControl(CGRectZero) {
  for (auto& t : titles) segments_.push_back({std::move(t), nullptr, true});
  // Sized after the segments are in place, because the fitting width depends on their titles.
  setFrame({{0, 0}, sizeThatFits({})});
}

void UISegmentedControl::setSelectedSegmentIndex(long index) {
  // An index outside the segments leaves the selection as it was; kNoSegment is let through and
  // clears it.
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

void UISegmentedControl::setImage(std::shared_ptr<UIImage> image, size_t index) {
  if (index < segments_.size()) segments_[index].image = std::move(image);
  setNeedsDisplay();
}

// The selected bit alone picks the slot, so any state without it, such as highlighted, writes the
// normal colour. An empty colour brings back the default chosen in drawRect.
void UISegmentedControl::setTitleColor(std::optional<UIColor> color, UIControlState state) {
  (state & UIControlStateSelected ? selectedColor_ : normalColor_) = color;
  setNeedsDisplay();
}
std::optional<UIColor> UISegmentedControl::titleColor(UIControlState state) const {
  return state & UIControlStateSelected ? selectedColor_ : normalColor_;
}
void UISegmentedControl::setTitleFont(std::optional<UIFont> font, UIControlState state) {
  (state & UIControlStateSelected ? selectedFont_ : normalFont_) = std::move(font);
  setNeedsDisplay();
}
std::optional<UIFont> UISegmentedControl::titleFont(UIControlState state) const {
  return state & UIControlStateSelected ? selectedFont_ : normalFont_;
}

// Returns -1 for a point outside. Three segments across 300 points are 100 wide each, so x 250
// gives 2.5, cut to index 2.
long UISegmentedControl::segmentAtPoint(CGPoint p) const {
  CGRect b = bounds();
  if (segments_.empty() || !CGRectContainsPoint(b, p) || b.size.width <= 0) return -1;
  auto i = static_cast<long>((p.x - b.origin.x) / (b.size.width / static_cast<CGFloat>(segments_.size())));
  // Guards against rounding just inside the right edge, which could give an index one past the
  // last.
  return std::min(i, static_cast<long>(segments_.size()) - 1);
}

// All segments get the width of the widest title plus 20. With three segments and a widest title
// of 40 that is 60 each, 180 by 28 in all. Images and the selected font are not measured.
CGSize UISegmentedControl::sizeThatFits(CGSize) const {
  const TextMeasurer& m = TextMeasurer::current();
  UIFont font = normalFont_.value_or(UIFont::systemFontOfSize(13));
  CGFloat widest = 0;
  for (const auto& s : segments_) widest = std::max(widest, m.widthOfLine(s.title, font) + 20);
  return {std::ceil(widest * static_cast<CGFloat>(segments_.size())), 28};
}

void UISegmentedControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  // Found before the base class call, while isTracking still describes this touch.
  long index = (!touches.empty() && isEnabled() && isTracking()) ? segmentAtPoint(touches.front()->locationInView(this)) : -1;
  UIControl::touchesEnded(touches, event);
  if (index < 0 || !segments_[static_cast<size_t>(index)].enabled) return;
  // A momentary control reports the tap but leaves selected_ alone, so a handler can't learn from
  // it which segment was hit.
  if (momentary_) {
    sendActionsForControlEvents(UIControlEventValueChanged, event);
    return;
  }
  // Tapping the segment that is already selected sends nothing.
  if (index == selected_) return;
  selected_ = index;
  setNeedsDisplay();
  sendActionsForControlEvents(UIControlEventValueChanged, event);
}

namespace {

// How far a disabled control or segment fades.
constexpr double kDisabledAlpha = 0.35;

}  // namespace

void UISegmentedControl::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  if (segments_.empty() || b.size.width <= 0 || b.size.height <= 0) return;
  const UIColor tint = tintColor();
  const CGFloat width = b.size.width / static_cast<CGFloat>(segments_.size());
  auto segmentRect = [&](size_t i) {
    return CGRect{{b.origin.x + width * static_cast<CGFloat>(i), b.origin.y}, {width, b.size.height}};
  };
  // The outline's stroke sits half a point inside the bounds so that none of it is cut off.
  const CGRect outline = CGRectInset(b, 0.5, 0.5);
  const CGFloat radius = 4;
  context.saveGState();
  if (!isEnabled()) context.setAlpha(kDisabledAlpha);

  const bool hasSelection = !momentary_ && selected_ != kNoSegment && static_cast<size_t>(selected_) < segments_.size();
  if (hasSelection) {
    // The clip to the rounded outline keeps the fill of an end segment out of the corners. It
    // lives in its own saved state, so the outline, dividers and titles drawn next are not
    // clipped.
    context.saveGState();
    context.beginPath();
    context.addRoundedRect(outline, radius);
    context.clip();
    context.setFillColor(tint);
    context.fillRect(segmentRect(static_cast<size_t>(selected_)));
    context.restoreGState();
  }

  context.setStrokeColor(tint);
  context.setLineWidth(1);
  // Clears any dash pattern the context may still carry, which would break up the outline and
  // dividers.
  context.setLineDash(0, {});
  context.beginPath();
  context.addRoundedRect(outline, radius);
  context.strokePath();
  std::vector<CGPoint> dividers;
  for (size_t i = 1; i < segments_.size(); ++i) {
    // Rounding and then adding half a point makes the one-point line cover a whole column. With
    // three segments across 100 points the dividers stand at 33.5 and 67.5.
    const CGFloat x = std::round(b.origin.x + width * static_cast<CGFloat>(i)) + 0.5;
    dividers.push_back({x, b.origin.y});
    dividers.push_back({x, b.origin.y + b.size.height});
  }
  if (!dividers.empty()) context.strokeLineSegments(dividers);

  const UIFont defaultFont = UIFont::systemFontOfSize(13);
  const TextMeasurer& measurer = TextMeasurer::current();
  for (size_t i = 0; i < segments_.size(); ++i) {
    const Segment& segment = segments_[i];
    const CGRect r = segmentRect(i);
    const bool selected = hasSelection && static_cast<size_t>(selected_) == i;
    if (segment.image) {
      const CGSize size = segment.image->size();
      // Images shrink to fit with 2 points free on each side but are not enlarged. A 40 by 20
      // image in a 28 by 28 segment has ratios 0.6 and 1.2, so it is shown at 24 by 12.
      const CGFloat scale = std::min<CGFloat>({1, size.width > 0 ? (r.size.width - 4) / size.width : 1,
                                               size.height > 0 ? (r.size.height - 4) / size.height : 1});
      // In a segment narrower or lower than 4 points the scale is negative; this turns it into an
      // empty size.
      const CGSize shown{size.width * std::max<CGFloat>(0, scale), size.height * std::max<CGFloat>(0, scale)};
      context.saveGState();
      if (!segment.enabled) context.setAlpha(kDisabledAlpha);
      context.drawImage(*segment.image, {{r.origin.x + (r.size.width - shown.width) / 2,
                                          r.origin.y + (r.size.height - shown.height) / 2}, shown});
      context.restoreGState();
      // An image takes the place of the title, which is then not drawn.
      continue;
    }
    if (segment.title.empty()) continue;
    // A selected segment without a font of its own uses the normal one, then the system default.
    const UIFont font = selected ? selectedFont_.value_or(normalFont_.value_or(defaultFont)) : normalFont_.value_or(defaultFont);
    // White stands out on the tint that fills the selected segment; the others sit on no fill and
    // use the tint itself.
    UIColor color = selected ? selectedColor_.value_or(UIColor::whiteColor()) : normalColor_.value_or(tint);
    // Multiplies the colour's own alpha, so a half-clear title of 0.5 fades to 0.175.
    if (!segment.enabled) color = color.colorWithAlphaComponent(color.alpha() * kDisabledAlpha);
    const CGFloat lineHeight = measurer.lineHeight(font);
    const CGRect line{{r.origin.x + 2, r.origin.y + (r.size.height - lineHeight) / 2}, {r.size.width - 4, lineHeight}};
    context.drawText(segment.title, line, {font, color, NSTextAlignment::Center, false});
  }
  context.restoreGState();
}

std::string UISegmentedControl::debugDescription() const {
  std::string text = UIView::debugDescription() + " [";
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (i) text += "|";
    // The selected title gets a star, as in [One|*Two].
    text += (static_cast<long>(i) == selected_ ? "*" : "") + segments_[i].title;
  }
  return text + "]";
}

// ---- UIPageControl

void UIPageControl::setNumberOfPages(long pages) {
  pages_ = std::max(0L, pages);
  // Brings the current page back into the new range: on page index 4 of 5, cutting to 3 pages
  // moves it to 2.
  setCurrentPage(current_);
  updateHidden();
}

void UIPageControl::setCurrentPage(long page) {
  // With no pages the upper bound is held at 0, since clamp needs a bound that is not below the
  // lower one.
  current_ = std::clamp(page, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

void UIPageControl::updateHidden() {
  // When the option is off, visibility is left as it is, so a caller's own setHidden stands.
  if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

CGSize UIPageControl::sizeForNumberOfPages(long pages) const {
  // Dots are 7 wide and start 16 apart, and the last has no gap of 9 after it: three pages take 3
  // * 16 - 9 = 39.
  return {pages > 0 ? static_cast<CGFloat>(pages) * 16 - 9 : 0, 37};
}

void UIPageControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  // Read first, because the base class may end tracking when it handles the touch.
  bool tracked = isTracking();
  UIControl::touchesEnded(touches, event);
  if (!tracked || touches.empty() || !isEnabled() || pages_ == 0) return;
  CGPoint p = touches.front()->locationInView(this);
  CGRect b = bounds();
  CGFloat dotsWidth = sizeForNumberOfPages(pages_).width;
  // The centre of the current dot. With three pages in a width of 100, the dots start at 30.5, so
  // for index 1 the centre is at 50; a tap at 49 goes back and one at 50 goes on.
  CGFloat currentX = b.origin.x + (b.size.width - dotsWidth) / 2 + static_cast<CGFloat>(current_) * 16 + 3.5;
  long next = p.x < currentX ? current_ - 1 : current_ + 1;
  // At either end a tap outward changes nothing and sends no action.
  if (next < 0 || next >= pages_) return;
  current_ = next;
  setNeedsDisplay();
  sendActionsForControlEvents(UIControlEventValueChanged, event);
}

void UIPageControl::drawRect(CGContext& context, CGRect) {
  if (pages_ <= 0) return;
  const CGRect b = bounds();
  // The same places touchesEnded measures a tap against.
  const CGFloat left = b.origin.x + (b.size.width - sizeForNumberOfPages(pages_).width) / 2;
  // Centres the 7-point dots vertically; in a height of 37 they start at 15.
  const CGFloat top = b.origin.y + (b.size.height - 7) / 2;
  const UIColor other = tint_.value_or(UIColor::colorWithWhite(1, 0.35));
  const UIColor current = currentTint_.value_or(UIColor::whiteColor());
  for (long i = 0; i < pages_; ++i) {
    context.setFillColor(i == current_ ? current : other);
    context.fillEllipseInRect({{left + static_cast<CGFloat>(i) * 16, top}, {7, 7}});
  }
}

std::string UIPageControl::debugDescription() const {
  // Pages are counted from 1 here, so index 0 of three pages reads page 1/3.
  return UIView::debugDescription() + " page " + std::to_string(current_ + 1) + "/" + std::to_string(pages_);
}

// ---- UIActivityIndicatorView

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : UIView(CGRectZero), style_(style) {
  setFrame({{0, 0}, sizeThatFits({})});
  // A new indicator is stopped, so it starts out hidden until startAnimating shows it.
  setHidden(true);
  // Lets touches go to what lies beneath the indicator.
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // While stopped, the new setting shows at once; while animating, the view stays visible and
  // stopAnimating applies it.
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

// Draws the same twelve spokes whether animating or stopped, as animating_ plays no part here.
void UIActivityIndicatorView::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  // Half the shorter side, so the ring stays round and fits in a view that is not square.
  const CGFloat outer = std::min(b.size.width, b.size.height) / 2;
  if (outer <= 0) return;
  const bool large = style_ == UIActivityIndicatorViewStyle::WhiteLarge;
  const UIColor base = color_.value_or(style_ == UIActivityIndicatorViewStyle::Gray ? UIColor::grayColor()
                                                                                     : UIColor::whiteColor());
  const CGFloat width = large ? 3 : 2;
  const CGPoint centre{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  context.saveGState();
  context.setLineWidth(width);
  context.setLineCap(CGLineCap::Round);
  context.setLineDash(0, {});
  for (int k = 0; k < 12; ++k) {
    // The first spoke points straight up and each next one is 30 degrees further clockwise, since
    // y grows downward.
    const double angle = -M_PI / 2 + k * M_PI / 6;
    const double c = std::cos(angle), s = std::sin(angle);
    // Each spoke is fainter than the one before, from full alpha at the first to 0.23 of it at the
    // twelfth.
    context.setStrokeColor(base.colorWithAlphaComponent(base.alpha() * (1 - 0.07 * k)));
    // The outer end stops half a line width short, because the round cap adds that much. At size
    // 20 with width 2, spokes run from 4.5 to 9 and the cap reaches 10.
    const CGFloat from = outer * 0.45, to = outer - width / 2;
    context.strokeLineSegments({{centre.x + from * c, centre.y + from * s}, {centre.x + to * c, centre.y + to * s}});
  }
  context.restoreGState();
}

std::string UIActivityIndicatorView::debugDescription() const {
  return UIView::debugDescription() + (animating_ ? " animating" : " stopped");
}

// ---- UIProgressView

UIProgressView::UIProgressView(UIProgressViewStyle style) : UIView(CGRectMake(0, 0, 0, 2)), style_(style) {
  setOpaque(false);
}

void UIProgressView::setProgress(float progress, bool) {
  // Keeps the value within 0 and 1, so the filled part can't be wider than the bar.
  progress_ = std::clamp(progress, 0.0f, 1.0f);
  setNeedsDisplay();
}

// The offered width is taken as it is; the style decides the height alone.
CGSize UIProgressView::sizeThatFits(CGSize size) const { return {size.width, style_ == UIProgressViewStyle::Bar ? 2.5 : 2}; }

void UIProgressView::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  if (b.size.width <= 0 || b.size.height <= 0) return;
  std::optional<UIColor> track = trackTint_;
  // Without a track tint the default style falls back to grey, while the bar style draws no track
  // and lets the background show.
  if (!track && style_ == UIProgressViewStyle::Default) track = UIColor(182.0 / 255, 182.0 / 255, 182.0 / 255, 1);
  // An image wins over a tint for the track, and likewise for the filled part below.
  if (trackImage_) {
    context.drawImage(*trackImage_, b);
  } else if (track) {
    context.setFillColor(*track);
    context.fillRect(b);
  }
  // At progress 0.25 a bar 200 wide is filled for 50 points.
  const CGRect done{b.origin, {b.size.width * progress_, b.size.height}};
  if (done.size.width <= 0) return;
  // The image is drawn into the filled part, so its target width changes with the progress.
  if (progressImage_) {
    context.drawImage(*progressImage_, done);
  } else {
    context.setFillColor(progressTint_.value_or(tintColor()));
    context.fillRect(done);
  }
}

std::string UIProgressView::debugDescription() const {
  char buf[32];
  // The clamped value prints as at most 1.00, so the text fits well within the buffer.
  std::snprintf(buf, sizeof buf, " progress=%.2f", progress_);
  return UIView::debugDescription() + buf;
}
