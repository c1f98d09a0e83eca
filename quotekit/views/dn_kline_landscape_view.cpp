/*
 * Draws a K-line chart with a price column on the left and an indicator pane below, and handles
 * its touches. Each draw works out the visible bars from the last bar's index and the bar width,
 * then paints frames, times, bars, curves, scales and at last the focus lines. Touches change
 * those same values: a held finger sets the focus, a drag scrolls or moves the focus, and two
 * fingers change the bar width. They rely on the window and offset that drawing computes, so the
 * position formulas in both halves must agree. Frames and scales can be served from kept pixels,
 * under keys that must name all they depend on.
 */
#include "quotekit/views/dn_kline_landscape_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/text_layout.h"
#include "quotekit/views/chart_layer.h"
#include "quotekit/model/quote_format_utils.h"

using dn_chart::hexColor;
using dn_chart::uiColor;

namespace {

namespace dn_kline_landscape_view {
// How long a finger must rest before the focus appears; a drag that scrolls within this time
// cancels it.
constexpr double kHoldSeconds = 0.15;
}  // namespace dn_kline_landscape_view

// `pattern` must take exactly one double, and text beyond 95 characters is cut. The layer keys use
// "%a", which writes the value exactly, so even a tiny change gives a new key.
std::string format(const char* pattern, double value) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string format(const char* pattern, int caption, double value) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, caption, value);
  return text;
}

// A double truncated toward zero to an unsigned index; negative and NaN give 0.
uint64_t indexFrom(double value) {
  // Written as a negated test so that NaN, which fails every comparison, also ends here.
  if (!(value > 0)) return 0;
  // 2^64 is about 1.8447e19, and casting a double beyond the integer's range is undefined, so
  // large values are cut off just before it.
  if (value >= 1.8e19) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

}  // namespace

// One layer for each still part, so a change in one key, such as the price range after a scroll,
// does not discard the others.
struct DnKlineLandscapeView::StillLayers {
  ChartLayer frames, priceScale, paneScale;
};

DnKlineLandscapeView::DnKlineLandscapeView() : DnKlineView(CGRectZero) {
  setShowPriceScale(true);
  enablePreviousData_ = true;
  calBGColor = VTColor{0, 0, 0, 0};
}

DnKlineLandscapeView::DnKlineLandscapeView(CGRect frame) : DnKlineView(frame) {}

DnKlineLandscapeView::DnKlineLandscapeView(CGRect frame, std::vector<VTColor> lineColors)
    : DnKlineView(frame, std::move(lineColors)) {}

// A hold still pending must not fire for a view that is going away.
DnKlineLandscapeView::~DnKlineLandscapeView() {
  if (delayTimer) delayTimer->invalidate();
}

// leftInfoWidth enters every horizontal position, so hiding the scale also gives its 40 points to
// the chart.
void DnKlineLandscapeView::setShowPriceScale(bool show) {
  showPriceScale_ = show;
  leftInfoWidth = show ? 40.0 : 0.0;
}

// The pointer is cleared even when the timer has already fired, because touchesBegan starts a new
// hold only when it is null.
void DnKlineLandscapeView::dropHoldTimer() {
  if (delayTimer && delayTimer->isValid()) delayTimer->invalidate();
  delayTimer.reset();
}

// The inverse of focusX: bars begin at offsetX + leftInfoWidth + 11 and each takes its width plus
// a gap of 1. With offset 2, a column of 40, bars 4 wide and a window starting at 118, x = 65
// gives 12 / 5 + 118 = 120.4, so bar 120.
uint64_t DnKlineLandscapeView::focusIndexAtPoint(CGPoint point) const {
  double i = (point.x - offsetX - leftInfoWidth - 11) / (stickWidth_ + 1) + static_cast<double>(nStartIDX);
  uint64_t index = indexFrom(std::trunc(i));
  index = std::min(index, nEndIDX_);
  // A point outside the bars takes the nearest end of the window. The start is applied last, so
  // the result is never below it and `focusIndex - nStartIDX` cannot wrap.
  return std::max(index, nStartIDX);
}

// ---- Touches ----

void DnKlineLandscapeView::touchesBegan(const UITouchSet& touches, UIEvent*) {
  if (touches.empty()) return;
  const std::shared_ptr<UITouch>& touch = touches.front();
  if (touch->tapCount() == 1 && !isMultitouch) {
    // The first finger starts the hold. Another single tap that begins while the hold is pending
    // cancels it, since it may be the start of a pinch.
    if (!delayTimer) {
      delayTimer = tavi::Timer::scheduledTimer(dn_kline_landscape_view::kHoldSeconds, sharedAs<DnKlineLandscapeView>(),
                                               &DnKlineLandscapeView::setFocusLineOn, touch, false);
    } else if (delayTimer->isValid()) {
      dropHoldTimer();
    }
  } else if (touch->tapCount() >= 2) {
    // Blocks one-finger scrolling until touchesEnded clears the flag.
    isMultitouch = true;
  }
}

// Runs when the hold time is over. The timer carries the touch itself, so the position is asked
// for now and not taken from the moment the finger went down.
void DnKlineLandscapeView::setFocusLineOn(tavi::Timer& timer) {
  const auto* touch = std::any_cast<std::shared_ptr<UITouch>>(&timer.userInfo());
  if (touch && *touch) focusIndex = focusIndexAtPoint((*touch)->locationInView(this));
  setNeedsDisplay();
  delayTimer.reset();
  if (auto listener = delegate()) listener->klineViewWillGetFocus();
}

void DnKlineLandscapeView::touchesMoved(const UITouchSet& touches, UIEvent*) {
  if (touches.size() == 2) {
    pinch(touches);
    return;
  }
  if (touches.size() != 1 || isMultitouch) return;
  const std::shared_ptr<UITouch>& touch = touches.front();
  // Once a bar is focused, the finger moves the focus along the window and no longer scrolls it.
  if (isFocused()) {
    focusIndex = focusIndexAtPoint(touch->locationInView(this));
    setNeedsDisplay();
    return;
  }
  const double dx = touch->locationInView(this).x - touch->previousLocationInView(this).x;
  const uint64_t count = klineDataPack_ ? klineDataPack_->getDataSize() : 0;
  bool scrolled = false;
  // Dragging right shows earlier bars, one bar for each move event however far the finger went. A
  // start above 0 means the end is above 0 too, so the unsigned decrement cannot wrap.
  if (dx > 0 && nStartIDX > 0) {
    setNEndIDX(nEndIDX_ - 1);
    scrolled = true;
  } else if (dx < 0 && count > 0 && nStartIDX < count - 1) {
    setNEndIDX(nEndIDX_ + 1);
    scrolled = true;
  }
  // A drag that scrolled never turns into a focus.
  if (scrolled) dropHoldTimer();
  // Asked on every unfocused one-finger move while the first bar is in view, even if nothing
  // scrolled, so the listener must cope with repeated requests.
  if (nStartIDX == 0 && enablePreviousData_) {
    if (auto listener = delegate()) listener->loadPreviousData();
  }
}

void DnKlineLandscapeView::pinch(const UITouchSet& touches) {
  dropHoldTimer();
  isMultitouch = true;
  const CGPoint p1 = touches.front()->locationInView(this), p2 = touches.back()->locationInView(this);
  const CGPoint q1 = touches.front()->previousLocationInView(this), q2 = touches.back()->previousLocationInView(this);
  const CGPoint mid{(q1.x + q2.x) / 2, (q1.y + q2.y) / 2};
  // Found before the bar width changes, because focusIndexAtPoint divides by the current width and
  // must name the bar the fingers were on.
  const uint64_t m = focusIndexAtPoint(mid);
  auto squared = [](CGPoint a, CGPoint b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
  // Only the sign matters, so comparing squared distances is enough: positive when the fingers
  // move apart.
  const double delta = squared(p1, p2) - squared(q1, q2);
  if (delta > 0) {
    // The limit is tested before scaling, so the requested width may go a little past it: 14.9
    // leads to 16.39, and on the other side 2.1 leads to 1.89.
    if (stickWidth_ < 15) setStickWidth(stickWidth_ * 1.1);
  } else if (delta < 0) {
    if (stickWidth_ > 2) setStickWidth(stickWidth_ * 0.9);
  } else {
    return;
  }
  // Keep the bar under the fingers near them. Near the right edge of a short series the sum is
  // negative, which no bar index can hold: the window then ends at the first bar.
  const double end = static_cast<double>(m) + (frame().size.width - mid.x - 11) / (stickWidth_ + 1);
  // The end is the bar under the fingers plus the bars that fit to its right. With bar 100 at x =
  // 269, a width of 480 and bars 4 wide, that is 100 + 200 / 5 = 140.
  setNEndIDX(indexFrom(std::trunc(end)));
}

// Any finger that lifts ends scrolling, pinch and focus together. The delegate hears of a lost
// focus even when none had been set, so its handler must allow for that.
void DnKlineLandscapeView::touchesEnded(const UITouchSet&, UIEvent*) {
  isMultitouch = false;
  focusIndex = NSNotFound;
  dropHoldTimer();
  setNeedsDisplay();
  if (auto listener = delegate()) listener->klineViewWillLoseFocus();
}

void DnKlineLandscapeView::touchesCancelled(const UITouchSet& touches, UIEvent* event) { touchesEnded(touches, event); }

// ---- Drawing ----

void DnKlineLandscapeView::drawFrames(CGContext& context, CGRect rect) {
  // Uses only the size of `rect`, so positions are right for a rectangle that starts at the view's
  // origin. At a height of 400 the price frame runs from 5 to 265 and the pane from 295 to 395,
  // with the time labels in between.
  const double W = rect.size.width, H = rect.size.height, L = leftInfoWidth;
  context.setStrokeColor(uiColor(boundColor_));
  context.setLineWidth(1);
  drawBoundsInRect(CGRectMake(L + 10, 5, W - 20 - L, 0.65 * H), 3, context);
  drawBoundsInRect(CGRectMake(L + 10, 0.75 * H - 5, W - 20 - L, 0.25 * H), 1, context);
}

// Needs a data pack, which drawRect has checked before. The height is left out because ChartLayer
// compares the area by itself.
std::string DnKlineLandscapeView::priceScaleKey() const {
  auto [top, bottom] = windowPriceRange();
  std::shared_ptr<VTStock> stock = klineDataPack_->stock();
  std::string key = format("%a ", top) + format("%a ", bottom) + format("%a ", leftInfoWidth);
  // The formatted prices stand for the stock's number format: the same range shown with other
  // decimals must not reuse the old pixels.
  key += VTQuoteFormatUtils::priceToString(top, stock.get()) + " " + VTQuoteFormatUtils::priceToString(bottom, stock.get());
  key += format(" %a", calBGColor.red) + format(" %a", calBGColor.green) + format(" %a", calBGColor.blue) +
         format(" %a", calBGColor.alpha);
  return key;
}

// Holds every argument of the collected scale calls besides the indicator, market kind and font
// colour. Anything new that drawCalInRect comes to depend on must be added here, or stale labels
// would be put down.
std::string DnKlineLandscapeView::paneScaleKey(const std::vector<ScaleCall>& calls) const {
  std::shared_ptr<VTStock> stock = klineDataPack_->stock();
  // volumeText picks its unit by this same test, so equal limits can read differently in another
  // market.
  const bool shanghaiShenzhen = stock && stock->marketType() == VTMarketType::ShanghaiShenzhen;
  std::string key = std::to_string(idxType()) + (shanghaiShenzhen ? " s" : " o");
  key += format(" %a", fontColor.red) + format(" %a", fontColor.green) + format(" %a", fontColor.blue) +
         format(" %a", fontColor.alpha);
  for (const ScaleCall& call : calls) {
    key += format(" %a", call.rect.origin.x) + format(" %a", call.rect.origin.y) + format(" %a", call.rect.size.width) +
           format(" %a", call.rect.size.height) + " " + std::to_string(call.rowNumber) +
           format(" %a", call.upLimit) + format(" %a", call.downLimit);
  }
  return key;
}

void DnKlineLandscapeView::drawRect(CGContext& context, CGRect rect) {
  startKeptCurves();
  const double W = rect.size.width, H = rect.size.height, L = leftInfoWidth;
  // Only this class's own steps are known to depend on nothing but what the layers' keys hold: a
  // subclass may replace them, and a recording context keeps the calls.
  auto* bitmap = dynamic_cast<CGBitmapContext*>(&context);
  // typeid asks for exactly this class, where a dynamic_cast would also accept subclasses.
  // Dropping the layers means that a later bitmap draw starts without old pixels.
  if (bitmap == nullptr || typeid(*this) != typeid(DnKlineLandscapeView)) {
    stillLayers_.reset();
  } else if (!stillLayers_) {
    stillLayers_ = std::make_unique<StillLayers>();
  }
  // The labels of the price column and the pane's scale stay left of the frames.
  const CGRect column = CGRectMake(0, 0, std::floor(L + 10), H);
  stillPartsFromLayers_ = 0;

  if (stillLayers_) {
    // When the frames come from kept pixels, drawFrames never touches this context, so stroke
    // colour, width and dash are set here for the steps that follow.
    context.setStrokeColor(uiColor(boundColor_));
    context.setLineWidth(1);
    context.setLineDash(0, {});
    const std::string key = format("%a ", W) + format("%a ", H) + format("%a ", L) + format("%a ", boundColor_.red) +
                            format("%a ", boundColor_.green) + format("%a ", boundColor_.blue) +
                            format("%a", boundColor_.alpha);
    // put returns true when the pixels were reused, so the sum counts the parts served from layers
    // in this draw.
    stillPartsFromLayers_ += stillLayers_->frames.put(*bitmap, rect, key, [&](CGContext& c) { drawFrames(c, rect); });
  } else {
    drawFrames(context, rect);
  }
  // Without bars the frames are all that is drawn, and the delegate's focusedOn is not called.
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;

  // The number of bars that fit. With W = 480, L = 40 and bars 4 wide, 419 / 5 = 83.8 gives 83. A
  // view too narrow gives 0 and ends the draw, which also avoids a negative cast.
  const float sticks = static_cast<float>((W - L - 21) / (stickWidth_ + 1));
  nSticks = sticks > 0 ? static_cast<uint64_t>(std::floor(sticks)) : 0;
  if (nSticks == 0) return;
  // Both ends are included, hence the + 1: an end of 200 with 83 bars starts at 118. A shorter
  // series starts at 0, which keeps the subtraction from wrapping.
  nStartIDX = nEndIDX_ < nSticks ? 0 : nEndIDX_ - nSticks + 1;
  // Centres the bars in the frame. In the same example (520 - 415 + 1) / 2 - 51 = 2, so the bars
  // start at X0 = 53 and end at 467, 3 points from either side of the frame that spans 50 to 470.
  offsetX = (L + W - static_cast<double>(static_cast<float>(nSticks)) * (stickWidth_ + 1) + 1) / 2 - 11 - L;
  const double X0 = offsetX + 11 + L;

  drawTimeCalInRect(CGRectMake(L + 10, 0.65 * H + 5, W - 20 - L, (1 - 0.65 - 0.25) * H - 10), context);
  const CGRect pricePlot = CGRectMake(X0, 10, W - 22 - L, 0.65 * H - 10);
  drawDayDatasInRect(pricePlot, context);
  drawMACurvesInRect(pricePlot, context);
  drawMAInfoInRect(CGRectMake(X0, 5, W - 22 - L, 0.65 * H - 10), context);
  if (showPriceScale_) {
    const CGRect priceColumn = CGRectMake(10, 6, L, 0.65 * H);
    if (stillLayers_) {
      stillPartsFromLayers_ += stillLayers_->priceScale.put(*bitmap, column, priceScaleKey(),
                                   [&](CGContext& c) { drawPriceCalInRect(priceColumn, 4, c); });
    } else {
      drawPriceCalInRect(priceColumn, 4, context);
    }
  }

  const CGRect pane = CGRectMake(X0, 0.75 * H - 4, W - 22 - L, 0.25 * H - 2);
  const CGRect paneScale = CGRectMake(10, 0.75 * H - 5, L, 0.25 * H);
  if (stillLayers_) {
    // The scale sits in the column, apart from the pane's lines and title, so it may come after them.
    std::vector<ScaleCall> calls;
    // While heldScales_ is set, the pane's scale calls are gathered in `calls`. It must be null
    // again before the layer runs drawCalInRect, so that those calls paint, and before the local
    // list goes away.
    heldScales_ = &calls;
    drawIndicatorPaneInRect(pane, paneScale, context);
    heldScales_ = nullptr;
    if (!calls.empty()) {
      stillPartsFromLayers_ += stillLayers_->paneScale.put(*bitmap, column, paneScaleKey(calls), [&](CGContext& c) {
        for (const ScaleCall& call : calls) drawCalInRect(call.rect, call.rowNumber, call.upLimit, call.downLimit, c);
      });
    }
  } else {
    drawIndicatorPaneInRect(pane, paneScale, context);
  }
  // Drawn last so that the focus lines lie over bars, curves and pane.
  if (isFocused()) {
    drawFocusLineInRect(pricePlot, context);
    drawIndexFocusLineInRect(pane, context);
  }
  // Sent at the end of every full draw, also with NSNotFound when nothing is focused.
  if (auto listener = delegate()) listener->focusedOn(focusIndex);
}

std::pair<float, float> DnKlineLandscapeView::windowPriceRange() const {
  auto top = static_cast<float>(klineDataPack_->getTopPriceFrom(nStartIDX, nEndIDX_));
  auto bottom = static_cast<float>(klineDataPack_->getBottomPriceFrom(nStartIDX, nEndIDX_));
  // A flat window would make the price range zero, and focus positions are divided by it. A window
  // at 10 becomes 10.01 to 9.99, which puts its price in the middle.
  if (top == bottom) {
    top += 0.01f;
    bottom -= 0.01f;
  }
  return {top, bottom};
}

// The centre of the focused bar, given a `rect` that starts at the first bar: with X0 = 53, bars 4
// wide and bar 120 in a window from 118, 53 + 2 + 10 = 65. The focus must not lie before the
// window, as the subtraction is unsigned.
double DnKlineLandscapeView::focusX(CGRect rect) const {
  return rect.origin.x + stickWidth_ / 2 + (stickWidth_ + 1) * static_cast<double>(focusIndex - nStartIDX);
}

void DnKlineLandscapeView::drawFocusLineInRect(CGRect rect, CGContext& context) {
  // The focus is kept between draws while the series may change, so it is checked against the
  // present size before the close is read.
  if (!isFocused() || !klineDataPack_ || focusIndex >= klineDataPack_->getDataSize()) return;
  auto [top, bottom] = windowPriceRange();
  const double x = focusX(rect);
  const double close = (*klineDataPack_->stockDatas())[focusIndex].closePrice;
  // Prices grow upwards and y grows downwards: in a range of 11 to 9, a close of 10.5 lies a
  // quarter of the way down.
  const double y = rect.origin.y + rect.size.height * (top - close) / (top - bottom);
  context.saveGState();
  context.setStrokeColor(uiColor(hexColor("#69889e")));
  // The vertical line reaches 5 points past the plot at both ends, which meets the frame's edges.
  // Taking offsetX off the horizontal one ties it to the frame, from L + 11 to W - 11, instead of
  // to the centred bars.
  context.strokeLineSegments({{x, rect.origin.y - 5},
                              {x, rect.origin.y + rect.size.height + 5},
                              {rect.origin.x - offsetX, y},
                              {rect.origin.x + rect.size.width - offsetX, y}});
  context.restoreGState();
  dn_chart::drawFocusDot(context, {x, y});
}

void DnKlineLandscapeView::drawIndexFocusLineInRect(CGRect rect, CGContext& context) {
  if (!isFocused()) return;
  const double x = focusX(rect);
  context.saveGState();
  context.setStrokeColor(uiColor(hexColor("#69889e")));
  context.strokeLineSegments({{x, rect.origin.y}, {x, rect.origin.y + rect.size.height}});
  context.restoreGState();
}

// Writes rowNumber + 1 prices from top to bottom: 11 to 9 in 4 rows reads 11, 10.5, 10, 9.5 and 9.
void DnKlineLandscapeView::drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) {
  if (rowNumber < 0 || !klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto [top, bottom] = windowPriceRange();
  const UIFont font = UIFont::systemFontOfSize(12);
  std::shared_ptr<VTStock> stock = klineDataPack_->stock();
  for (int64_t i = 0; i <= rowNumber; ++i) {
    // Zero rows means a single label with the top price, and the test keeps the division from
    // meeting zero.
    const float price = rowNumber == 0 ? top : top - (top - bottom) * static_cast<float>(i) / static_cast<float>(rowNumber);
    // The fitted text may come back with another font size, so the size, position and font below
    // all use the fitted values.
    CGFittedText fitted = CGTextLayout::fitLine(VTQuoteFormatUtils::priceToString(price, stock.get()), font, 5,
                                                rect.size.width, NSLineBreakMode::ByTruncatingHead);
    const double w = fitted.size.width, h = fitted.size.height, f = fitted.fontSize;
    double y;
    if (i == 0) {
      y = rect.origin.y - (h - f) / 2;
    } else if (i == rowNumber) {
      y = rect.origin.y + rect.size.height - (h + f) / 2;
    } else {
      y = rect.origin.y + rect.size.height * static_cast<double>(i) / static_cast<double>(rowNumber) - h / 2;
    }
    const double x = rect.origin.x + rect.size.width - w - 1;
    // Painted before the text so that the label stands on its own background.
    dn_chart::fillBox(context, CGRectMake(x, y, w, h), calBGColor);
    dn_chart::drawText(context, fitted.text, {x, y}, font.fontWithSize(f), uiColor(hexColor("#8b8b8b")));
  }
}

// ---- Value rows ----

std::string DnKlineLandscapeView::volumeText(int64_t volume) const {
  std::shared_ptr<VTStock> stock = klineDataPack_ ? klineDataPack_->stock() : nullptr;
  if (stock && stock->marketType() == VTMarketType::ShanghaiShenzhen) return VTQuoteFormatUtils::amountToHand(volume);
  return VTQuoteFormatUtils::amountToString(volume, 0);
}

// Measures all texts first, because the background box and a right-hand start both need the total
// width.
void DnKlineLandscapeView::drawValueRow(CGRect rect, CGContext& context, const std::vector<std::string>& texts) {
  const UIFont font = UIFont::systemFontOfSize(12);
  std::vector<double> widths;
  double boxWidth = 0, boxHeight = 0;
  for (const std::string& text : texts) {
    CGSize size = CGTextLayout::sizeOfLine(text, font);
    widths.push_back(size.width);
    boxWidth += size.width;
    boxHeight = std::max(boxHeight, size.height);
  }
  // Values sit at the right edge while the focus is in the left half of the window.
  double x = (focusIndex - nStartIDX < nSticks / 2 ? rect.origin.x + rect.size.width - boxWidth : rect.origin.x) - offsetX;
  // With 83 bars in the window, a focus on the first 41 puts the row on the right, where it does
  // not cover the focused bar. Taking offsetX off keeps the row still when the centring changes.
  dn_chart::fillBox(context, CGRectMake(x, rect.origin.y, boxWidth, boxHeight), infoBGColor);
  for (size_t k = 0; k < texts.size(); ++k) {
    // Values beyond the last line colour share it. lineColors_ must hold at least one colour, or
    // the unsigned size() - 1 would wrap.
    dn_chart::drawText(context, texts[k], {x, rect.origin.y}, font, uiColor(lineColors_[std::min(k, lineColors_.size() - 1)]));
    x += widths[k];
  }
}

// Defines one override per indicator: the base class draws the row unless a bar is focused and
// data is present. `Rows` is evaluated only after those tests, so it may use klineDataPack_ and
// the focused index `b`. It must stand in parentheses, because the preprocessor splits arguments
// at bare commas.
#define DN_VALUE_ROW(Name, Rows)                                                       \
  void DnKlineLandscapeView::Name(CGRect rect, CGContext& context) {                   \
    if (!isFocused() || !klineDataPack_) {                                             \
      DnKlineView::Name(rect, context);                                                \
      return;                                                                          \
    }                                                                                  \
    [[maybe_unused]] const uint64_t b = focusIndex; /* not every row reads it */       \
    drawValueRow(rect, context, Rows);                                                 \
  }

// A focused index past the end of the data shows a volume of 0 instead of reading outside the
// list.
DN_VALUE_ROW(drawVolumeInfoInRect, (std::vector<std::string>{volumeText(
    b < klineDataPack_->getDataSize() ? (*klineDataPack_->stockDatas())[b].volume : 0)}))
DN_VALUE_ROW(drawKDJInfoInRect, ([&] {
  // The lambda is called on the spot, which lets the row fetch the indicator once and still be a
  // single expression for the macro.
  auto kdj = klineDataPack_->getKlineKDJ();
  return std::vector<std::string>{format("K:%.2f ", kdj->getKData(b)), format("D:%.2f ", kdj->getDData(b)),
                                  format("J:%.2f ", kdj->getJData(b))};
}()))
DN_VALUE_ROW(drawMACDInfoInRect, ([&] {
  auto macd = klineDataPack_->getKlineMACD();
  return std::vector<std::string>{format("DIFF:%.2f ", macd->getDIFF(b)), format("DEA:%.2f ", macd->getDea(b)),
                                  format("MACD:%.2f ", macd->getMACD(b))};
}()))
DN_VALUE_ROW(drawPSYInfoInRect, ([&] {
  auto psy = klineDataPack_->getKlinePSY();
  return std::vector<std::string>{format("PSY:%.2f ", psy->getPSY(b)), format("PSYMA:%.2f ", psy->getPSYMA(b))};
}()))
DN_VALUE_ROW(drawRSIInfoInRect, ([&] {
  auto rsi = klineDataPack_->getKlineRSI();
  // The period goes to both the caption and getRSI, so the two must be changed together.
  return std::vector<std::string>{format("RSI%d:%.2f ", 6, rsi->getRSI(6, b)), format("RSI%d:%.2f ", 12, rsi->getRSI(12, b)),
                                  format("RSI%d:%.2f ", 24, rsi->getRSI(24, b))};
}()))
DN_VALUE_ROW(drawASIInfoInRect, ([&] {
  auto asi = klineDataPack_->getKlineASI();
  return std::vector<std::string>{format("ASI:%.2f ", asi->getASI(b)), format("ASIMA:%.2f ", asi->getASIMA(b))};
}()))
DN_VALUE_ROW(drawVRInfoInRect, (std::vector<std::string>{format("VR:%f", klineDataPack_->getKlineVR()->getVR(b))}))
DN_VALUE_ROW(drawBOLLInfoInRect, ([&] {
  auto boll = klineDataPack_->getKlineBOLL();
  return std::vector<std::string>{format("MID:%.2f ", boll->getBOLLDataMB(b)), format("UPPER:%.2f ", boll->getBOLLDataUP(b)),
                                  format("LOWER:%.2f ", boll->getBOLLDataDN(b))};
}()))
DN_VALUE_ROW(drawOBVInfoInRect, (std::vector<std::string>{
    "OBV:" + volumeText(static_cast<int64_t>(std::trunc(klineDataPack_->getKlineOBV()->getOBV(b))))}))
DN_VALUE_ROW(drawDMAInfoInRect, ([&] {
  auto dma = klineDataPack_->getKlineDMA();
  return std::vector<std::string>{format("DDD:%.2f ", dma->getDMA_DDD(b)), format("AMA:%.2f ", dma->getDMA_AMA(b))};
}()))
DN_VALUE_ROW(drawVOLCVInfoInRect, ([&] {
  auto vol = klineDataPack_->getKlineVOL();
  const float values[] = {vol->getVOL5(b), vol->getVOL10(b), vol->getVOL20(b)};
  const int periods[] = {5, 10, 20};
  std::vector<std::string> texts;
  for (int k = 0; k < 3; ++k) {
    // The averages are cut to whole numbers before formatting, so 1234.9 counts as 1234, and then
    // take the same unit as the volume itself.
    texts.push_back("MA" + std::to_string(periods[k]) + ":" + volumeText(static_cast<int64_t>(values[k])) + " ");
  }
  return texts;
}()))
DN_VALUE_ROW(drawWRInfoInRect, ([&] {
  auto wr = klineDataPack_->getKlineWR();
  // The periods 14 and 28 are caption text only: unlike getRSI, these getters are not given a
  // period.
  return std::vector<std::string>{format("WR%d:%.2f ", 14, wr->getWR1(b)), format("WR%d:%.2f ", 28, wr->getWR2(b))};
}()))
DN_VALUE_ROW(drawBIASInfoInRect, ([&] {
  auto bias = klineDataPack_->getKlineBIAS();
  return std::vector<std::string>{format("BIAS%d:%.2f ", 6, bias->getBIAS1(b)), format("BIAS%d:%.2f ", 12, bias->getBIAS2(b)),
                                  format("BIAS%d:%.2f ", 24, bias->getBIAS3(b))};
}()))
DN_VALUE_ROW(drawCCIInfoInRect, (std::vector<std::string>{format("CCI:%.2f ", klineDataPack_->getKlineCCI()->getCCI(b))}))

#undef DN_VALUE_ROW
