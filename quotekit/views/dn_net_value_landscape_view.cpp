/*
 * Turns touches on the net-value chart into either a scrolled window or a cross-hair, and draws
 * the result. A touch arms a one-shot hold timer; if it fires, focusIndex is set and later moves
 * drag the cross-hair, while a move that scrolls first cancels the timer and shifts nStartIDX and
 * nEndIDX. Both paths request a redraw. drawRect then refreshes upLimit and downLimit for the
 * shown window before the drawing steps that read them, and adds the cross-hair and its tags last,
 * over the curve.
 */
#include "quotekit/views/dn_net_value_landscape_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/date.h"
#include "platform/graphics/text_layout.h"

using dn_chart::hexColor;
using dn_chart::uiColor;

namespace {

namespace dn_net_value_landscape_view {
constexpr double kHoldSeconds = 0.15;
}  // namespace dn_net_value_landscape_view

// A tag's text in the 12-point font shrinking to 8 points within `width`, clipped.
namespace dn_net_value_landscape_view {
// The width is floored at 0 because the strips are computed by subtraction and a very narrow view
// makes them negative. The text is drawn at the size the fit arrived at, not at 12.
void drawTagText(CGContext& context, const std::string& text, CGPoint at, double width) {
  CGFittedText fitted =
      CGTextLayout::fitLine(text, UIFont::systemFontOfSize(12), 8, std::max(width, 0.0), NSLineBreakMode::ByClipping);
  dn_chart::drawText(context, fitted.text, at, UIFont::systemFontOfSize(fitted.fontSize), uiColor(hexColor("#8b8b8b")));
}
}  // namespace dn_net_value_landscape_view

}  // namespace

DnNetValueLandscapeView::DnNetValueLandscapeView(CGRect frame) : DnNetValueView(frame) {
  // Computed here as well as in setFrame, because a virtual call from the base constructor cannot
  // reach this class. The 64 points taken off are 50 on the left and 14 on the right: a width of
  // 375 gives 311 / 120, about 2.59 a step.
  pointWidth = (frame.size.width - 10 - 10 - 40 - 4) / 120;
}

DnNetValueLandscapeView::~DnNetValueLandscapeView() {
  if (delayTimer) delayTimer->invalidate();
}

void DnNetValueLandscapeView::setFrame(CGRect frame) {
  DnNetValueView::setFrame(frame);
  pointWidth = (frame.size.width - 10 - 10 - 40 - 4) / 120;
}

void DnNetValueLandscapeView::dropHoldTimer() {
  if (delayTimer && delayTimer->isValid()) delayTimer->invalidate();
  delayTimer.reset();
}

// Counts steps from the plot's left edge at x 50 and adds the window's start: 60.5 steps in, with
// the window at 0, gives slot 60. Points beside the plot are clamped to the window, the start
// winning over the end. The cap of 1.8e19 stays below the largest uint64_t, since converting a
// larger double is undefined, and a step width of 0 or less gives the start.
uint64_t DnNetValueLandscapeView::focusIndexAtPoint(CGPoint point) const {
  const double s = pointWidth > 0 ? (point.x - 10 - 40) / pointWidth + static_cast<double>(nStartIDX) : 0;
  uint64_t slot = s > 0 ? static_cast<uint64_t>(std::min(std::trunc(s), 1.8e19)) : 0;
  slot = std::min(slot, nEndIDX);
  return std::max(slot, nStartIDX);
}

// ---- Touches ----

void DnNetValueLandscapeView::touchesBegan(const UITouchSet& touches, UIEvent*) {
  if (touches.empty()) return;
  // The timer carries the touch itself, not a point, so the cross-hair appears where the finger is
  // when the hold ends. A further touch that begins while the hold is pending cancels it.
  if (!delayTimer) {
    delayTimer =
        tavi::Timer::scheduledTimer(dn_net_value_landscape_view::kHoldSeconds, sharedAs<DnNetValueLandscapeView>(),
                                    &DnNetValueLandscapeView::setFocusLineOn, touches.front(), false);
  } else if (delayTimer->isValid()) {
    dropHoldTimer();
  }
}

void DnNetValueLandscapeView::setFocusLineOn(tavi::Timer& timer) {
  const auto* touch = std::any_cast<std::shared_ptr<UITouch>>(&timer.userInfo());
  if (touch && *touch) focusIndex = focusIndexAtPoint((*touch)->locationInView(this));
  setNeedsDisplay();
  // The one-shot timer has done its work; letting go of it makes hasPendingHold false and lets a
  // later touch arm a new one.
  delayTimer.reset();
}

void DnNetValueLandscapeView::touchesMoved(const UITouchSet& touches, UIEvent*) {
  if (touches.empty()) return;
  const std::shared_ptr<UITouch>& touch = touches.front();
  if (focusIndex != NSNotFound) {
    focusIndex = focusIndexAtPoint(touch->locationInView(this));
    setNeedsDisplay();
    return;
  }
  const uint64_t count = netValueViewModel_ ? netValueViewModel_->getNetValueCount() : 0;
  const double dx = touch->locationInView(this).x - touch->previousLocationInView(this).x;
  bool scrolled = false;
  // Values run newest first, so a drag to the right moves towards older ones. A full window 0 to
  // 120 becomes 1 to 121, while a short one such as 0 to 49 grows to 0 to 50. The count check
  // keeps count - 1 from wrapping round.
  if (dx > 0 && count > 0 && nEndIDX < count - 1) {
    ++nEndIDX;
    if (nEndIDX - nStartIDX >= 120) ++nStartIDX;
    scrolled = true;
  } else if (dx < 0 && nStartIDX > 0) {
    --nStartIDX;
    if (nEndIDX - nStartIDX >= 120) --nEndIDX;
    scrolled = true;
  }
  if (scrolled) {
    dropHoldTimer();
    setNeedsDisplay();
  }
  // Near the oldest loaded value ask for older ones; fewer than 20 values are never near it.
  if (count >= 20 && nEndIDX >= count - 20) {
    if (auto listener = delegate()) listener->loadPreviousNetValue();
  }
}

void DnNetValueLandscapeView::touchesEnded(const UITouchSet&, UIEvent*) {
  focusIndex = NSNotFound;
  dropHoldTimer();
  setNeedsDisplay();
}

void DnNetValueLandscapeView::touchesCancelled(const UITouchSet& touches, UIEvent* event) { touchesEnded(touches, event); }

// ---- Drawing ----

void DnNetValueLandscapeView::drawRect(CGContext& context, CGRect rect) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const double W = rect.size.width, H = rect.size.height;
  context.setStrokeColor(uiColor(boundColor_));
  drawBoundsInRect(CGRectMake(50, 5, W - 60, 0.9 * H), 3, context);
  if (!netValueViewModel_) return;
  upLimit = netValueViewModel_->getTopNetValueFrom(nStartIDX, nEndIDX);
  downLimit = netValueViewModel_->getBottomNetValueFrom(nStartIDX, nEndIDX);
  drawPriceCalInRect(CGRectMake(12, 7, W - 64, 0.9 * H - 4), 4, context);
  if (netValueViewModel_->getNetValueCount() == 0) return;
  drawTimeLineInRect(CGRectMake(50, 5, W - 64, 0.9 * H), context);
  // A flat window has no height to scale by, so the curve, cross-hair and tags are all left out.
  if (upLimit == downLimit) return;
  drawPriceCurvesInRect(CGRectMake(52, 7, W - 64, 0.9 * H - 4), context);
  if (focusIndex == NSNotFound) return;
  drawFocusLineInRect(CGRectMake(50, 5, W - 64, 0.9 * H - 4), context);
  drawFocusPriceInRect(CGRectMake(10, 5, 40, 0.9 * H - 4), context);
  drawFocusTimeInRect(CGRectMake(50, 0.9 * H + 5, W - 60, 0.1 * H - 5), context);
}

void DnNetValueLandscapeView::drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) {
  if (rowNumber < 0) return;
  const UIFont font = UIFont::systemFontOfSize(12);
  const int64_t n = rowNumber;
  const float spacing = n == 0 ? 0.0f : static_cast<float>(rect.size.height / static_cast<double>(n));
  for (int64_t i = 0; i <= n; ++i) {
    const double value = n == 0 ? upLimit : upLimit - static_cast<double>(i) * ((upLimit - downLimit) / static_cast<double>(n));
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    CGFittedText fitted = CGTextLayout::fitLine(text, font, 5, rect.size.width, NSLineBreakMode::ByTruncatingHead);
    const double h = fitted.size.height, f = fitted.fontSize;
    const double yi = rect.origin.y + static_cast<double>(spacing * static_cast<float>(i));
    double y;
    // The outer labels are shifted by half the line's padding so that their glyphs, not their line
    // boxes, meet the plot's top and bottom; the ones between are centred on their row.
    if (i == 0) {
      y = yi - (h - f) / 2;
    } else if (i == n) {
      y = rect.origin.y + rect.size.height - h + (h - f) / 2;
    } else {
      y = yi - h / 2;
    }
    dn_chart::drawText(context, fitted.text, {rect.origin.x, y}, font.fontWithSize(f), uiColor(hexColor("#8b8b8b")));
  }
}

std::vector<uint64_t> DnNetValueLandscapeView::getDatePoint() {
  std::vector<uint64_t> marks;
  for (uint64_t i = nStartIDX; i < nEndIDX; ++i) {
    if (monthOf(i) != monthOf(i + 1)) marks.push_back(i);
  }
  return marks;
}

void DnNetValueLandscapeView::drawFocusLineInRect(CGRect rect, CGContext& context) {
  if (focusIndex == NSNotFound || !netValueViewModel_) return;
  auto top = static_cast<float>(netValueViewModel_->getTopNetValueFrom(nStartIDX, nEndIDX));
  auto bottom = static_cast<float>(netValueViewModel_->getBottomNetValueFrom(nStartIDX, nEndIDX));
  // Limits that are equal as floats are spread by 0.01 each way, because their difference is the
  // divisor below.
  if (top == bottom) {
    top += 0.01f;
    bottom -= 0.01f;
  }
  const double v = valueAt(focusedValueIndex());
  // The unsigned subtraction relies on focusIndex not being below nStartIDX; focusIndexAtPoint
  // ensures that, and touchesMoved does not scroll while a focus is set. The 2 added to y bridges
  // the gap between this rectangle's top at 5 and the curve's at 7.
  const double x = rect.origin.x + pointWidth * static_cast<double>(focusIndex - nStartIDX) + pointWidth / 2;
  const double y = rect.origin.y + rect.size.height * (top - v) / (top - bottom) + 2;
  context.saveGState();
  context.setLineDash(0, {});
  context.setStrokeColor(uiColor(hexColor("#69889e")));
  context.strokeLineSegments({{x, rect.origin.y},
                              {x, rect.origin.y + rect.size.height + 4},
                              {rect.origin.x, y},
                              {rect.origin.x + rect.size.width + 4, y}});
  context.restoreGState();
  dn_chart::drawFocusDot(context, {x, y});
}

void DnNetValueLandscapeView::drawFocusPriceInRect(CGRect rect, CGContext& context) {
  if (focusIndex == NSNotFound || upLimit == downLimit) return;
  const double v = valueAt(focusedValueIndex());
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  CGFittedText fitted =
      CGTextLayout::fitLine(text, UIFont::systemFontOfSize(12), 5, rect.size.width, NSLineBreakMode::ByTruncatingHead);
  const double tw = fitted.size.width, th = fitted.size.height;
  const double centre = rect.origin.y + rect.size.height * (upLimit - v) / (upLimit - downLimit);
  double ty = centre - th / 2;
  // Keeps the tag's text inside the strip. With a strip from 5 to 226 and text 14 high, the top
  // value would start at -2 and is moved to 5; the bottom value would start at 219 and is moved to
  // 212.
  if (ty < rect.origin.y) {
    ty = rect.origin.y;
  } else if (ty > rect.origin.y + rect.size.height - th) {
    ty = rect.origin.y + rect.size.height - th;
  }
  dn_chart::drawTagBox(context, CGRectMake(rect.origin.x - 2, ty, tw + 4, th + 2));
  dn_net_value_landscape_view::drawTagText(context, fitted.text, {rect.origin.x, ty}, rect.size.width);
}

void DnNetValueLandscapeView::drawFocusTimeInRect(CGRect rect, CGContext& context) {
  if (focusIndex == NSNotFound || !netValueViewModel_) return;
  std::optional<VTStockNetValueItem> item = netValueViewModel_->getNetValueItem(focusedValueIndex());
  const std::string text = item && item->endDate ? tavi::formatDate(*item->endDate, "yyyy-MM-dd") : "";
  const CGSize size = CGTextLayout::sizeOfLine(text, UIFont::systemFontOfSize(12));
  // Steps here are a 120th of the strip, 315 / 120 = 2.625 for a 375-wide view, so slot 60 centres
  // the date on 207.5. Slot 120 centres on the right edge at 365 and is pushed back by half the
  // text width.
  double x = rect.origin.x + (rect.size.width / 120) * static_cast<double>(focusIndex - nStartIDX) - size.width / 2;
  if (x < rect.origin.x) {
    x = rect.origin.x;
  } else if (x + size.width > rect.origin.x + rect.size.width) {
    x = rect.origin.x + rect.size.width - size.width;
  }
  dn_chart::drawTagBox(context, CGRectMake(x, rect.origin.y, size.width + 4, size.height + 2));
  dn_net_value_landscape_view::drawTagText(context, text, {x + 2, rect.origin.y}, rect.size.width);
}
