/*
 * Draws an intraday price chart with optional price, percent and volume scales, and lays a
 * crosshair with value tags over it while a finger is held down. The touch handlers draw nothing:
 * they change the hold timer, `focusX` and the focus flags, then ask for a redraw. `drawRect`
 * works out the layout, draws the chart itself or through the base class, and then draws the
 * overlay. Within the overlay the price line comes first, because it turns `focusX` into the
 * `focusIndex` that the volume line and the tags read. The delegate hears about focus from the
 * touch side and about the focused index at the end of a draw.
 */
#include "quotekit/views/dn_trend_view_touchable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/graphics/text_layout.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/views/chart_drawing.h"

using dn_chart::hexColor;
using dn_chart::uiColor;

namespace {

// How long a finger must rest before the focus line appears; a touch that ends sooner shows none.
constexpr double kHoldSeconds = 0.15;
// Marks `focusX` as having no position; `drawFocusPriceLineInRect` turns it into the plot's left
// edge.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<UITouch> anyTouch(const UITouchSet& touches) { return touches.empty() ? nullptr : touches.front(); }

// The scale rows of a label column: the top label flush with the column's top, the bottom one with
// its bottom, the others centred on their row line.
double columnLabelTop(CGRect rect, int64_t k, int64_t n, const CGFittedText& fitted) {
  // Half of h - fs is the spare space above or below the glyphs, so the end labels are shifted by
  // it to make the text itself meet the edge. With top 5, height 100, h 14 and fs 12, label 0
  // starts at 4, label 2 of 4 at 48 and label 4 at 92.
  double h = fitted.size.height, fs = fitted.fontSize;
  // Tested first, so n == 0 ends here and never reaches the division below.
  if (k == 0) return rect.origin.y - (h - fs) / 2;
  if (k == n) return rect.origin.y + rect.size.height - h + (h - fs) / 2;
  return rect.origin.y + k * rect.size.height / n - h / 2;
}

// Steps evenly from up at row 0 to down at row n: with 11, 9 and n = 4, row 1 is 10.5. A single
// row shows up.
double rowValue(double up, double down, int64_t k, int64_t n) { return n == 0 ? up : up - k * (up - down) / n; }

// Change against the previous close: 10.5 against 10 gives "5.00%". With a zero close there is no
// ratio, so the text stays "--".
std::string percentText(double price, double preClose) {
  char text[64] = "--";
  if (preClose != 0) std::snprintf(text, sizeof text, "%.2f%%", (price - preClose) / preClose * 100);
  return text;
}

// A tag's text fitted to the box less its 2-point margins, not below 8 points, clipped.
void drawTagText(CGContext& context, const std::string& text, CGPoint at, double width) {
  // The size is worked out afresh from 12 points, since callers hand over their text and its width
  // but not the font size they reached.
  CGFittedText fitted =
      CGTextLayout::fitLine(text, UIFont::systemFontOfSize(12), 8, std::max(width, 0.0), NSLineBreakMode::ByClipping);
  dn_chart::drawText(context, fitted.text, at, UIFont::systemFontOfSize(fitted.fontSize),
                     uiColor(hexColor("#8b8b8b")));
}

}  // namespace

DnTrendViewTouchable::DnTrendViewTouchable() : DnTrendView(CGRectZero), focusX(kNaN) { setShowPriceScale(true); }

// Does not go through `setShowPriceScale`, so the scale flag and column widths start from their
// own declarations.
DnTrendViewTouchable::DnTrendViewTouchable(CGRect frame) : DnTrendView(frame), focusX(kNaN) {}

// Stops a pending hold so that it cannot fire for a view that is going away.
DnTrendViewTouchable::~DnTrendViewTouchable() {
  if (delayTimer) delayTimer->invalidate();
}

// Keeps the flag and the column widths in step, since `drawRect` takes its horizontal layout from
// the widths. It requests no redraw, so the change shows at the next one.
void DnTrendViewTouchable::setShowPriceScale(bool show) {
  showPriceScale_ = show;
  leftInfoWidth = rightInfoWidth = show ? 40 : 0;
}

// An empty `delayTimer` means that no hold is pending. Clearing the pointer matters as much as
// invalidating, because `touchesBegan` starts a new hold only when it is empty.
void DnTrendViewTouchable::dropHoldTimer() {
  if (delayTimer && delayTimer->isValid()) delayTimer->invalidate();
  delayTimer.reset();
}

// ---- Touches ----

void DnTrendViewTouchable::touchesBegan(const UITouchSet& touches, UIEvent*) {
  std::shared_ptr<UITouch> touch = anyTouch(touches);
  if (!touch) return;
  if (touch->tapCount() == 1 && !isMultitouch) {
    if (!delayTimer) {
      // The touch travels as the timer's user info, so the position is read when the timer fires
      // and includes movement made during the wait.
      delayTimer = tavi::Timer::scheduledTimer(kHoldSeconds, sharedAs<DnTrendViewTouchable>(),
                                               &DnTrendViewTouchable::setFocusLineOn, touch, false);
    } else if (delayTimer->isValid()) {
      // A second finger coming down while the first one waits cancels the hold.
      dropHoldTimer();
    }
  } else if (touch->tapCount() >= 2) {
    // Blocks new holds and line movement until `touchesEnded` clears the flag.
    isMultitouch = true;
  }
}

void DnTrendViewTouchable::touchesMoved(const UITouchSet& touches, UIEvent*) {
  if (touches.size() == 1 && !isMultitouch) {
    // Movement before the hold completes is ignored here; `setFocusLineOn` reads the position
    // itself.
    if (showFocusline) {
      focusX = touches.front()->locationInView(this).x;
      setNeedsDisplay();
    }
  } else if (touches.size() >= 2) {
    // Two moving fingers cancel a pending hold. A line already showing stays where it is until the
    // touches end.
    dropHoldTimer();
    isMultitouch = true;
  }
}

// Ends the focus whichever finger lifts, as the touch set is not looked at. The delegate gets
// `trendViewWillLoseFocus` even after a short tap that never gained focus, so it must accept that
// call unpaired.
void DnTrendViewTouchable::touchesEnded(const UITouchSet&, UIEvent*) {
  isMultitouch = false;
  focusX = kNaN;
  dropHoldTimer();
  showFocusline = false;
  setNeedsDisplay();
  if (auto listener = delegate()) listener->trendViewWillLoseFocus();
}

void DnTrendViewTouchable::touchesCancelled(const UITouchSet& touches, UIEvent* event) { touchesEnded(touches, event); }

void DnTrendViewTouchable::setFocusLineOn(tavi::Timer& timer) {
  // The pointer form of `any_cast` gives null on a type mismatch instead of throwing. The type
  // must match what `touchesBegan` stores, or the focus starts at the left edge.
  const auto* touch = std::any_cast<std::shared_ptr<UITouch>>(&timer.userInfo());
  focusX = touch && *touch ? (*touch)->locationInView(this).x : kNaN;
  // Comes after the touch is read, because `touch` points into the timer's user info.
  delayTimer.reset();
  showFocusline = true;
  setNeedsDisplay();
  if (auto listener = delegate()) listener->trendViewWillGetFocus();
}

// ---- Drawing ----

void DnTrendViewTouchable::drawRect(CGContext& context, CGRect rect) {
  // Released before the delegate hears of the focus: no callback runs under the view's lock.
  std::unique_lock<std::recursive_mutex> guard(lock);
  const double W = rect.size.width, H = rect.size.height;
  const double L = leftInfoWidth, R = rightInfoWidth;
  std::shared_ptr<DnTrendViewFocusDelegate> listener = delegate();

  // `volumePlot` stays null in the layout without a volume area, and the overlay tests for that
  // before drawing the volume line.
  CGRect pricePlot, volumePlot = CGRectNull, leftColumn, rightColumn, focusBand;
  if (showPriceScale_ || showVolume_) {
    // Price takes the top 65% of the height, the time band the next 10% and volume the last 25%.
    // Each plot sits 2 points inside its frame: with W 320, H 200 and 40-point columns, the price
    // frame spans x 50 to 270 and y 5 to 135, the plot x 52 to 268 and y 7 to 133.
    pricePlot = CGRectMake(L + 12, 7, W - 24 - L - R, 0.65 * H - 4);
    volumePlot = CGRectMake(L + 12, 0.75 * H - 3, W - 24 - L - R, 0.25 * H - 4);
    leftColumn = CGRectMake(10, 5, L, 0.65 * H);
    rightColumn = CGRectMake(W - 10 - R, 5, R, 0.65 * H);
    focusBand = CGRectMake(L + 10, 0.65 * H + 5, W - 20 - L - R, 0.1 * H - 10);
  } else {
    // Without volume, price takes 90% of the height and the time band the last tenth.
    pricePlot = CGRectMake(L + 12, 7, W - 24 - L - R, 0.9 * H - 4);
    leftColumn = CGRectMake(10, 5, L, 0.9 * H);
    rightColumn = CGRectMake(W - 10 - R, 5, R, 0.9 * H);
    focusBand = CGRectMake(L + 10, 0.9 * H + 5, W - 20 - L - R, 0.1 * H - 10);
  }

  if (!showPriceScale_) {
    // Runs with the lock held; the mutex is recursive, so the same thread may take it again.
    DnTrendView::drawRect(context, rect);
  } else {
    context.setStrokeColor(uiColor(boundColor_));
    drawBoundsInRect(CGRectMake(L + 10, 5, W - 20 - L - R, 0.65 * H), 3, context);
    drawBoundsInRect(CGRectMake(L + 10, 0.75 * H - 5, W - 20 - L - R, 0.25 * H), 1, context);
    // With no data only the frames are drawn, and `focusedOn` is not called.
    if (!trendDataPack_) return;
    // Must come before the reads of `timeCount` and the two limits below.
    computeRangeAndAxis();
    if (timeCount >= 2) {
      drawTimeLineInRect(pricePlot, context);
      drawTimeLineInRect(CGRectMake(L + 12, 0.75 * H - 5, W - 24 - L - R, 0.25 * H), context);
      drawTimeCalInRect(CGRectMake(L + 12, 0.65 * H + 5, W - 20 - L - R, 0.1 * H - 10), context);
    }
    // Equal limits would make the price-to-height division below divide by zero.
    if (trendDataPack_->getTrendsCount() == 0 || upLimit == downLimit) return;
    drawPriceCalInRect(leftColumn, 4, context);
    drawPercentCalInRect(rightColumn, 4, context);
    drawVolumeCalInRect(CGRectMake(10, 0.75 * H - 5, L, 0.25 * H), 1, trendDataPack_->getMaxVolume(), context);
    drawPriceCurvesInRect(pricePlot, context);
    drawVolumeChartInRect(volumePlot, context);
  }

  // With the columns hidden the base may have drawn nothing to focus on: no overlay without items.
  const bool canFocus = showFocusline && trendDataPack_ && trendDataPack_->getTrendsCount() > 0 && upLimit != downLimit;
  if (canFocus) {
    context.setStrokeColor(uiColor(boundColor_));
    // Has to run before the other focus methods: it clamps `focusX` and sets `focusIndex`, which
    // they use.
    drawFocusPriceLineInRect(pricePlot, context);
    if (!CGRectIsNull(volumePlot)) drawFocusVolumeLineInRect(volumePlot, context);
    drawFocusPriceInRect(leftColumn, context);
    drawFocusPercentInRect(rightColumn, context);
    drawFocusTimeInRect(focusBand, context);
  }
  // Copied while the lock is still held, so the delegate gets the index that was just drawn.
  // `NSNotFound` stands for no focus.
  const auto focused = canFocus ? focusIndex : NSNotFound;
  guard.unlock();
  if (listener) listener->focusedOn(focused);
}

// Gives the x of the focused item rather than of the finger, so the line snaps from one minute to
// the next.
double DnTrendViewTouchable::focusedX(CGRect rect) const {
  if (timeCount < 2) return rect.origin.x;
  return xOfMinute(rect, static_cast<double>(focusIndex));
}

// A non-empty result also proves that `trendDataPack_` is set, which `drawFocusPriceInRect` relies
// on when it asks for the stock.
std::optional<VTStockTrendItem> DnTrendViewTouchable::focusedItem() const {
  return trendDataPack_ ? trendDataPack_->getTrendItem(focusIndex) : std::nullopt;
}

void DnTrendViewTouchable::drawFocusPriceLineInRect(CGRect rect, CGContext& context) {
  if (!trendDataPack_) return;
  const double left = rect.origin.x, right = rect.origin.x + rect.size.width;
  // NaN is handled apart because `std::clamp` would pass it through, and it cannot be converted to
  // an index. The clamped value is stored, as the tags are placed from it.
  focusX = std::isnan(focusX) ? left : std::clamp(focusX, left, right);
  const uint64_t count = trendDataPack_->getTrendsCount();
  if (count == 0) return;
  // Fewer than two minute positions leave no step to divide by: the first item at the left edge.
  if (timeCount < 2) {
    focusIndex = 0;
  } else {
    // Rounds to the nearest minute: with width 216 and 109 positions the step is 2, so a finger
    // 42.5 points in gives floor(21.25 + 0.5) = 21.
    double step = rect.size.width / (timeCount - 1);
    focusIndex = static_cast<uint64_t>(std::floor((focusX - left) / step + 0.5));
  }
  // The axis can have more positions than there are items, so a finger past the last item stays on
  // that item. The subtraction needs the zero check above.
  if (focusIndex >= count) focusIndex = count - 1;
  std::optional<VTStockTrendItem> item = focusedItem();
  const double x = focusedX(rect), y = yOfPrice(rect, item ? item->price : 0);
  context.saveGState();
  // Clears any dash pattern so the lines are solid; the save and restore keep this from reaching
  // later drawing.
  context.setLineDash(0, {});
  context.setStrokeColor(uiColor(hexColor("#69889e")));
  context.strokeLineSegments({{x, rect.origin.y}, {x, rect.origin.y + rect.size.height}, {left, y}, {right, y}});
  context.restoreGState();
  dn_chart::drawFocusDot(context, {x, y});
}

void DnTrendViewTouchable::drawFocusVolumeLineInRect(CGRect rect, CGContext& context) {
  const double x = focusedX(rect);
  context.saveGState();
  context.setLineDash(0, {});
  context.setStrokeColor(uiColor(hexColor("#69889e")));
  context.strokeLineSegments({{x, rect.origin.y}, {x, rect.origin.y + rect.size.height}});
  context.restoreGState();
}

void DnTrendViewTouchable::drawFocusPriceInRect(CGRect rect, CGContext& context) {
  std::optional<VTStockTrendItem> item = focusedItem();
  if (!item) return;
  std::shared_ptr<VTStock> stock = trendDataPack_->stock();
  const std::string text = VTQuoteFormatUtils::priceToString(item->price, stock.get());
  const UIFont font = UIFont::systemFontOfSize(12);
  CGFittedText fitted = rect.size.width > 0
                            ? CGTextLayout::fitLine(text, font, 5, rect.size.width - 4, NSLineBreakMode::ByTruncatingHead)
                            : CGFittedText{text, 12, CGTextLayout::sizeOfLine(text, font)};
  const double tw = fitted.size.width, th = fitted.size.height;
  const double bottom = rect.origin.y + rect.size.height;
  // Centres the tag on the price's height: limits 11 and 9, price 10.5, top 5 and height 130 give
  // 37.5, and a text height of 14 puts y at 29.5. It relies on `drawRect` having ruled out equal
  // limits.
  double y = rect.origin.y + rect.size.height * (upLimit - item->price) / (upLimit - downLimit) - th / 2 - 1;
  y = std::max(rect.origin.y, std::min(y, bottom - th));
  double x = std::max(rect.origin.x, rect.origin.x + rect.size.width - tw - 4);
  // Without a column the tag stands just right of the focus line.
  if (rect.size.width <= 0 || focusX < x + tw + 4) x = focusX;
  dn_chart::drawTagBox(context, CGRectMake(x, y, tw + 4, th + 2));
  drawTagText(context, fitted.text, {x + 2, y + 1}, tw);
}

void DnTrendViewTouchable::drawFocusPercentInRect(CGRect rect, CGContext& context) {
  std::optional<VTStockTrendItem> item = focusedItem();
  if (!item) return;
  const std::string text = percentText(item->price, preClosePrice);
  const UIFont font = UIFont::systemFontOfSize(12);
  CGFittedText fitted = rect.size.width > 0
                            ? CGTextLayout::fitLine(text, font, 5, rect.size.width - 4, NSLineBreakMode::ByTruncatingHead)
                            : CGFittedText{text, 12, CGTextLayout::sizeOfLine(text, font)};
  const double tw = fitted.size.width, th = fitted.size.height;
  const double bottom = rect.origin.y + rect.size.height, right = rect.origin.x + rect.size.width;
  double y = rect.origin.y + rect.size.height * (upLimit - item->price) / (upLimit - downLimit) - th / 2 - 1;
  y = std::max(rect.origin.y, std::min(y, bottom - th));
  double x = rect.origin.x;
  // Text starts at the column's left edge and moves left only when it would pass the right one.
  if (x + tw + 4 > right) x = right - tw - 4;
  // Without a column the tag stands just left of the focus line.
  if (rect.size.width <= 0 || focusX > x) x = focusX - tw - 4;
  dn_chart::drawTagBox(context, CGRectMake(x, y, tw + 4, th + 2));
  drawTagText(context, fitted.text, {x + 2, y + 1}, tw);
}

void DnTrendViewTouchable::drawFocusTimeInRect(CGRect rect, CGContext& context) {
  std::optional<VTStockTrendItem> item = focusedItem();
  if (!item) return;
  char text[32];
  // The time is hours times 100 plus minutes: 935 prints as "9:35" and 1305 as "13:05". Negative
  // values become 0 before the cast, which would otherwise make them huge.
  const unsigned long time = static_cast<unsigned long>(std::max(item->time, 0));
  std::snprintf(text, sizeof text, "%lu:%02lu", time / 100, time % 100);
  const CGSize size = CGTextLayout::sizeOfLine(text, UIFont::systemFontOfSize(12));
  // The divisor is the position count plus one, as the chart has always placed this tag.
  double x = rect.origin.x + static_cast<double>(focusIndex) * rect.size.width / (timeCount + 1) - size.width / 2;
  // Keeps the text inside the band near both ends of the day; if the text is wider than the band,
  // the left edge wins.
  x = std::max(rect.origin.x, std::min(x, rect.origin.x + rect.size.width - size.width));
  const double y = rect.origin.y + rect.size.height / 2 - size.height / 2;
  dn_chart::drawTagBox(context, CGRectMake(x, y, size.width + 4, size.height + 2));
  drawTagText(context, text, {x + 2, y}, size.width);
}

void DnTrendViewTouchable::drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) {
  if (rowNumber < 0) return;
  const UIFont font = UIFont::systemFontOfSize(12);
  std::shared_ptr<VTStock> stock = trendDataPack_ ? trendDataPack_->stock() : nullptr;
  // Draws one label more than there are rows, as both ends are labelled: limits 11 and 9 with 4
  // rows give 11, 10.5, 10, 9.5 and 9.
  for (int64_t k = 0; k <= rowNumber; ++k) {
    const double v = rowValue(upLimit, downLimit, k, rowNumber);
    CGFittedText fitted = CGTextLayout::fitLine(VTQuoteFormatUtils::priceToString(v, stock.get()), font, 5,
                                                rect.size.width, NSLineBreakMode::ByTruncatingHead);
    dn_chart::drawText(context, fitted.text, {rect.origin.x + 1, columnLabelTop(rect, k, rowNumber, fitted)},
                       font.fontWithSize(fitted.fontSize), uiColor(VTQuoteUtils::getColorWithPrevPrice(preClosePrice, v)));
  }
}

void DnTrendViewTouchable::drawPercentCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) {
  if (rowNumber < 0) return;
  const UIFont font = UIFont::systemFontOfSize(12);
  for (int64_t k = 0; k <= rowNumber; ++k) {
    const double v = rowValue(upLimit, downLimit, k, rowNumber);
    const std::string text = percentText(v, preClosePrice);
    CGFittedText fitted = CGTextLayout::fitLine(text, font, 5, rect.size.width, NSLineBreakMode::ByTruncatingHead);
    const double x = rect.origin.x + rect.size.width - fitted.size.width - 1;
    // The colour comes from the rounded text, so a change shown as "0.00%" is coloured as no
    // change. `strtod` stops at the percent sign and reads "--" as 0.
    VTColor color = VTQuoteUtils::getColorWithPriceChange(std::strtod(text.c_str(), nullptr));
    dn_chart::drawText(context, fitted.text, {x, columnLabelTop(rect, k, rowNumber, fitted)},
                       font.fontWithSize(fitted.fontSize), uiColor(color));
  }
}

void DnTrendViewTouchable::drawVolumeCalInRect(CGRect rect, int64_t rowNumber, float upLimitValue, CGContext& context) {
  // With the columns hidden the rectangle has no width, so nothing is drawn.
  if (CGRectIsNull(rect) || CGRectIsEmpty(rect) || rowNumber < 0) return;
  const UIFont font = UIFont::systemFontOfSize(12);
  std::shared_ptr<VTStock> stock = trendDataPack_ ? trendDataPack_->stock() : nullptr;
  const bool lots = stock && stock->marketType() == VTMarketType::ShanghaiShenzhen;
  const double u = upLimitValue;
  for (int64_t k = 0; k <= rowNumber; ++k) {
    // With one row this gives the maximum at the top and 0 at the bottom.
    const double v = rowNumber == 0 ? u : u - k * u / rowNumber;
    std::string text = "0";
    if (v > 0) {
      // The fraction is dropped because the formatters are given whole amounts.
      const auto whole = static_cast<int64_t>(v);
      text = lots ? VTQuoteFormatUtils::amountToHand(whole) : VTQuoteFormatUtils::amountToString(whole, 0);
    }
    CGFittedText fitted = CGTextLayout::fitLine(text, font, 5, rect.size.width, NSLineBreakMode::ByTruncatingHead);
    const double x = rect.origin.x + rect.size.width - fitted.size.width - 1;
    dn_chart::drawText(context, fitted.text, {x, columnLabelTop(rect, k, rowNumber, fitted)},
                       font.fontWithSize(fitted.fontSize), uiColor(hexColor("#8b8b8b")));
  }
}
