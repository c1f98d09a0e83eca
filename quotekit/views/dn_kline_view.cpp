/*
 * Draws a candlestick chart with moving averages and price labels above one indicator pane.
 * drawRect works out from the width and the last bar how many bars fit, the first visible one and
 * the centring shift, and stores them in the view; the drawing steps read these fields, so a step
 * called by itself needs an earlier drawRect. A pane's data step finds its value range, draws its
 * marks clipped to the pane and then hands the range to drawCalInRect for the scale. Curves
 * stroked into a bitmap keep their coverage in the view from one draw to the next.
 */
#include "quotekit/views/dn_kline_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/text_layout.h"
#include "quotekit/model/quote_format_utils.h"

using dn_chart::hexColor;
using dn_chart::uiColor;

namespace {

// The top of scale label k of n rows: the top label straddles the top edge by half the gap
// between line height and font size, the bottom one likewise the bottom edge, the others are
// centred on their row line.
namespace dn_kline_view {
// With a rectangle from 100 to 200, a line height of 14 and a font size of 12, the top label
// starts at 99, the middle one of two rows at 143 and the bottom one at 187. The test for k == 0
// comes first, so n == 0 never reaches the division.
double scaleLabelTop(CGRect rect, int64_t k, int64_t n, const CGFittedText& fitted) {
  double h = fitted.size.height, fs = fitted.fontSize;
  if (k == 0) return rect.origin.y - (h - fs) / 2;
  if (k == n) return rect.origin.y + rect.size.height - (h + fs) / 2;
  return rect.origin.y + k * rect.size.height / n - h / 2;
}
}  // namespace dn_kline_view

// A bar without a time is labelled with its whole date, such as 20240102. One with a time gets the
// day of the month and the clock, so date 20240102 with time 935 becomes "2 09:35".
std::string barLabel(const VTStockKlineItem& bar) {
  char text[32];
  if (bar.time <= 0) {
    std::snprintf(text, sizeof text, "%d", bar.date);
  } else {
    std::snprintf(text, sizeof text, "%d %02d:%02d", bar.date % 100, bar.time / 100, bar.time % 100);
  }
  return text;
}

}  // namespace

// Coverage of stroked curves that outlives a draw, so that a scrolled chart can reuse it.
struct DnKlineView::KeptCurves {
  // More curves than a chart strokes in one draw (three averages and a pane's three lines), in any order.
  std::vector<CGStrokeCoverage> curves = std::vector<CGStrokeCoverage>(8);
  // Curves of the current draw that were taken over at least in part; startKeptCurves sets it back
  // to 0.
  int moved = 0;
};

DnKlineView::DnKlineView(CGRect frame)
    : DnKlineView(frame, {hexColor("#a9a9a9"), hexColor("#ffa500"), hexColor("#D500BA")}) {}

// The two background colours start fully transparent, so the boxes behind labels and titles hide
// nothing until other colours are set.
DnKlineView::DnKlineView(CGRect frame, std::vector<VTColor> lineColors)
    : UIView(frame),
      boundColor_(hexColor("#cfcfcf")),
      calBGColor(hexColor("#ffffff", 0)),
      fontColor(hexColor("#8b8b8b")),
      infoBGColor(hexColor("#ffffff", 0)) {
  // Goes through the setter because it fills the list up to three colours.
  setLineColors(std::move(lineColors));
  setMultipleTouchEnabled(true);
  setBackgroundColor(UIColor::clearColor());
}

// Defined here, where KeptCurves is complete; the owning pointer could not delete it from a place
// that sees only its declaration.
DnKlineView::~DnKlineView() = default;

// Clears the count but keeps the curves, which are what the next draw can reuse.
void DnKlineView::startKeptCurves() {
  if (keptCurves_) keptCurves_->moved = 0;
}

// Before the first stroke into a bitmap there is no store yet, and the answer is 0.
int DnKlineView::curvesMovedLastDraw() const { return keptCurves_ ? keptCurves_->moved : 0; }

void DnKlineView::setLineColors(std::vector<VTColor> colors) {
  // Three curves are drawn whatever was given; missing colours repeat the last one (or grey).
  if (colors.empty()) colors.push_back(hexColor("#a9a9a9"));
  while (colors.size() < 3) colors.push_back(colors.back());
  // From here on the list holds at least three colours; the curve steps index 0 to 2 without
  // checking.
  lineColors_ = std::move(colors);
}

// Takes new bars and settles which one is last in the window. Bars of the same period keep the
// scroll position and the focused bar, while another period starts at the newest bar without a
// focus.
void DnKlineView::setKlineDataPack(std::shared_ptr<VTKlineViewModel> pack) {
  // Without a model the position and the focus would refer to nothing, so both are reset with it.
  if (!pack) {
    klineDataPack_.reset();
    nEndIDX_ = 0;
    focusIndex = NSNotFound;
    setNeedsDisplay();
    return;
  }
  // Having no model counts as period 0, so a first model of another period also clears the
  // position.
  int32_t oldPeriod = klineDataPack_ ? klineDataPack_->getPeriod() : 0;
  if (pack->getPeriod() != oldPeriod) {
    nEndIDX_ = 0;
    focusIndex = NSNotFound;
  }
  klineDataPack_ = std::move(pack);
  // Without bars this wraps to the largest value, which the next series of bars brings back.
  if (nEndIDX_ == 0 || nEndIDX_ >= klineDataPack_->getDataSize()) nEndIDX_ = klineDataPack_->getDataSize() - 1;
  setNeedsDisplay();
}

// Accepts any code; one that has no pane leaves the lower frame empty.
void DnKlineView::setIdxType(int32_t type) {
  idxType_ = type;
  setNeedsDisplay();
}

void DnKlineView::setNEndIDX(uint64_t index) {
  // An index past the last bar is ignored and the window stays where it was.
  if (klineDataPack_ && index < klineDataPack_->getDataSize()) nEndIDX_ = index;
  setNeedsDisplay();
}

void DnKlineView::setStickWidth(double width) {
  // Widths from 2 to 20 are accepted, both included. Others are dropped without a redraw, so the
  // spacing stickWidth_ + 1 used as a divisor stays positive.
  if (width < 2 || width > 20) return;
  stickWidth_ = width;
  setNeedsDisplay();
}

// Bars stand stickWidth_ + 1 apart, a gap of 1 point. With width 5, first bar 71 and a left edge
// of 13.5, bar 73 starts at 25.5. The index must not lie before nStartIDX, because the unsigned
// difference would wrap.
double DnKlineView::barX(CGRect rect, uint64_t i) const {
  return rect.origin.x + (stickWidth_ + 1) * static_cast<double>(i - nStartIDX);
}

double DnKlineView::barCentre(CGRect rect, uint64_t i) const { return barX(rect, i) + stickWidth_ / 2; }

// Holds the end of the window within the bars that exist, even when nEndIDX_ has wrapped. It also
// returns 0 when there are no bars, so callers must rule that out before looping up to it.
uint64_t DnKlineView::lastVisibleBar() const {
  uint64_t size = klineDataPack_ ? klineDataPack_->getDataSize() : 0;
  return size == 0 ? 0 : std::min(nEndIDX_, size - 1);
}

// The part of a pane that the bars' places cover. The last bar needs no gap after it, hence the -
// 1: 49 bars of width 5 take 293 points, less than the 295.5 of the pane at width 320. With no
// bars the width is held at 0 instead of going negative.
CGRect DnKlineView::paneMarkArea(CGRect rect) const {
  const double places = static_cast<double>(nSticks) * (stickWidth_ + 1) - 1;
  return CGRectMake(rect.origin.x, rect.origin.y, std::max(0.0, std::min(rect.size.width, places)), rect.size.height);
}

// Limits drawing to the pane for as long as the object lives. The state is saved before clipping,
// so the destructor removes the clip and also brings back the colours, line width and dash from
// before.
DnKlineView::PaneClip::PaneClip(const DnKlineView& view, CGContext& context, CGRect pane) : context_(context) {
  context_.saveGState();
  context_.clipToRect(view.paneMarkArea(pane));
}

// The scale is drawn after this has run, as its rectangle may lie outside the pane.
DnKlineView::PaneClip::~PaneClip() { context_.restoreGState(); }

// Colour for a move from previous to price, taken from the view's own colour set if it has one;
// otherwise the helper is given null.
VTColor DnKlineView::barColor(double previous, double price) const {
  return VTQuoteUtils::getColorWithPrevPrice(previous, price, kLineColors_ ? &*kLineColors_ : nullptr);
}

// Lays out and draws the whole chart. The frames come first and appear even without data;
// everything after them needs at least one bar.
void DnKlineView::drawRect(CGContext& context, CGRect rect) {
  startKeptCurves();
  const double W = rect.size.width, H = rect.size.height;
  context.setStrokeColor(uiColor(boundColor_));
  context.setLineWidth(1);
  drawBoundsInRect(CGRectMake(10, 5, W - 20, 0.65 * H), 3, context);
  drawBoundsInRect(CGRectMake(10, 0.75 * H - 5, W - 20, 0.25 * H), 1, context);
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;

  // n bars take n * (stickWidth_ + 1) - 1 points, which explains the + 1: at width 320 and bar
  // width 5, 299 / 6 gives 49. A very narrow view gives a negative number, which is raised to 0
  // before the conversion to unsigned.
  nSticks = static_cast<uint64_t>(std::max(0.0, std::floor((W - 22 + 1) / (stickWidth_ + 1))));
  if (nSticks == 0) return;
  // Nearer to the beginning than a full window, the first bar is 0, since the subtraction would
  // wrap. With 49 places, a last bar of 119 gives 71 and one of 48 gives 0.
  nStartIDX = nEndIDX_ < nSticks ? 0 : nEndIDX_ - nSticks + 1;
  // Splits what the bars leave over between both sides. At width 320 the 49 bars take 293 points,
  // leaving 13.5 on each side; 11 of these are already in the plot's left edge, so the shift is
  // 2.5.
  offsetX = (W - nSticks * (stickWidth_ + 1) + 1) / 2 - 11;

  // The plots end 1 point inside the frame, like their left edge before centring: taken at the
  // full width after the centring shift they would reach past the frame (1.5 points at width 320)
  // and the right-aligned labels and the zero line with them.
  const double plotWidth = W - 22 - offsetX;
  const CGRect dateBand = CGRectMake(10, 0.65 * H + 5, W - 20, 0.1 * H - 10);
  const CGRect pricePlot = CGRectMake(offsetX + 11, 10, plotWidth, 0.65 * H - 10);
  // Keeps the full width, unlike the plots, because drawMAInfoInRect takes the centring shift off
  // again at whichever side it places the legend.
  const CGRect legend = CGRectMake(offsetX + 11, 5, W - 22, 0.65 * H - 10);
  const CGRect pane = CGRectMake(offsetX + 11, 0.75 * H - 4, plotWidth, 0.25 * H - 2);

  // Later steps paint over earlier ones: the averages over the candles, then the legend and the
  // price labels over both.
  drawTimeCalInRect(dateBand, context);
  drawDayDatasInRect(pricePlot, context);
  drawMACurvesInRect(pricePlot, context);
  drawMAInfoInRect(legend, context);
  // One row means two labels, the highest and the lowest price of the window.
  drawPriceCalInRect(pricePlot, 1, context);

  // A null rectangle asks for no value scale beside or in the pane.
  drawIndicatorPaneInRect(pane, CGRectNull, context);
}

void DnKlineView::drawIndicatorPaneInRect(CGRect rect, CGRect calRect, CGContext& context) {
  using DataStep = void (DnKlineView::*)(CGRect, CGRect, CGContext&);
  using InfoStep = void (DnKlineView::*)(CGRect, CGContext&);
  // Both tables are indexed by the indicator code, so their entries must keep the order of the
  // codes and match each other. A new indicator needs an entry in both, a higher limit in the
  // check below and a title.
  static const DataStep data[] = {
      &DnKlineView::drawVolumeDataInRect, &DnKlineView::drawKDJDataInRect,   &DnKlineView::drawMACDDataInRect,
      &DnKlineView::drawPSYDataInRect,    &DnKlineView::drawRSIDataInRect,   &DnKlineView::drawASIDataInRect,
      &DnKlineView::drawVRDataInRect,     &DnKlineView::drawBOLLDataInRect,  &DnKlineView::drawOBVDataInRect,
      &DnKlineView::drawDMADataInRect,    &DnKlineView::drawVOLCVDataInRect, &DnKlineView::drawWRDataInRect,
      &DnKlineView::drawBIASDataInRect,   &DnKlineView::drawCCIDataInRect};
  static const InfoStep info[] = {
      &DnKlineView::drawVolumeInfoInRect, &DnKlineView::drawKDJInfoInRect,   &DnKlineView::drawMACDInfoInRect,
      &DnKlineView::drawPSYInfoInRect,    &DnKlineView::drawRSIInfoInRect,   &DnKlineView::drawASIInfoInRect,
      &DnKlineView::drawVRInfoInRect,     &DnKlineView::drawBOLLInfoInRect,  &DnKlineView::drawOBVInfoInRect,
      &DnKlineView::drawDMAInfoInRect,    &DnKlineView::drawVOLCVInfoInRect, &DnKlineView::drawWRInfoInRect,
      &DnKlineView::drawBIASInfoInRect,   &DnKlineView::drawCCIInfoInRect};
  const int32_t type = idxType();
  // Keeps a code without a pane from reading past the tables. For the others the data is drawn
  // first and the title over it.
  if (type < 0 || type > 13) return;
  (this->*data[type])(rect, calRect, context);
  (this->*info[type])(rect, context);
}

void DnKlineView::drawBoundsInRect(CGRect rect, int64_t innerLine, CGContext& context) {
  dn_chart::drawFrame(context, rect, innerLine, true);
}

// Writes the date of the first visible bar at the left of the band and that of the last one near
// its place.
void DnKlineView::drawTimeCalInRect(CGRect rect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0 || nSticks == 0) return;
  const auto& bars = *klineDataPack_->stockDatas();
  // The font shrinks with the band: 37 points of height still give size 12, while 10 points give
  // size 8.
  const UIFont font = UIFont::systemFontOfSize(std::min(12.0, 0.8 * rect.size.height));
  const UIColor color = uiColor(fontColor);
  context.setStrokeColor(color);
  const double top = rect.origin.y + (rect.size.height - CGTextLayout::lineHeight(font)) / 2;
  const double right = rect.origin.x + rect.size.width;

  const uint64_t last = lastVisibleBar();
  std::string first = barLabel(bars[nStartIDX]);
  double firstWidth = CGTextLayout::widthOfLine(first, font);
  // A first label too wide for the band is moved left until it ends at the right edge.
  double firstX = rect.origin.x + firstWidth > right ? right - firstWidth : rect.origin.x;
  dn_chart::drawText(context, first, {firstX, top}, font, color);

  // A window of a single bar gets one label only.
  if (last > nStartIDX) {
    std::string text = barLabel(bars[last]);
    double width = CGTextLayout::widthOfLine(text, font);
    // Placed by the bar's share of the window. In a band 300 points wide with 49 places, the tenth
    // bar's label starts 55.1 points in. That of a full window starts at about 293.9 and is then
    // pulled back to end at the right edge.
    double x = rect.origin.x + rect.size.width * static_cast<double>(last - nStartIDX) / nSticks;
    if (x + width > right) x = right - width;
    // Left out where it would run into the first label.
    if (x >= std::floor(firstX + firstWidth)) dn_chart::drawText(context, text, {x, top}, font, color);
  }
}

// Draws wicks and bodies of the visible bars on the scale from top to bottom, which must differ
// because their difference is a divisor. The caller also makes sure that there are bars.
void DnKlineView::drawCandles(CGContext& context, CGRect rect, double top, double bottom, bool ownColour) {
  const auto& bars = *klineDataPack_->stockDatas();
  const double rectBottom = rect.origin.y + rect.size.height;
  const double range = top - bottom;
  // Bars are gathered by colour, so that each colour is set once and its wicks and bodies go out
  // in one stroke and one fill.
  struct Batch {
    VTColor color;
    std::vector<CGPoint> wicks;
    std::vector<CGRect> bodies;
  };
  std::vector<Batch> batches;
  for (uint64_t i = nStartIDX; i <= lastVisibleBar(); ++i) {
    const VTStockKlineItem& bar = bars[i];
    VTColor color;
    // With ownColour a bar is judged by its open and close alone. Without it, a bar that closed
    // where it opened takes its colour from the close before.
    if (ownColour || bar.closePrice != bar.openPrice) {
      color = barColor(bar.openPrice, bar.closePrice);
    } else {
      // The first bar of all has no earlier close and is compared with its own, which means no
      // change.
      color = barColor(i == 0 ? bar.closePrice : bars[i - 1].closePrice, bar.closePrice);
    }
    auto batch = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) { return b.color == color; });
    if (batch == batches.end()) batch = batches.insert(batches.end(), Batch{color, {}, {}});

    double x = barX(rect, i), centre = barCentre(rect, i);
    // Prices run downwards from the top: on a scale from 11 to 10 over 200 points, a high of 10.9
    // lies 20 points below the upper edge.
    double highY = rect.origin.y + rect.size.height * (top - bar.highPrice) / range;
    double wick = rect.size.height * (bar.highPrice - bar.lowPrice) / range;
    // Keeps the wick from running past the lower edge and from having a negative length.
    wick = std::max(0.0, std::min(wick, rectBottom - highY));
    batch->wicks.push_back({centre, highY});
    batch->wicks.push_back({centre, highY + wick});

    double bodyTop = rect.origin.y + rect.size.height * (top - std::max(bar.openPrice, bar.closePrice)) / range;
    // An equal open and close would give no height at all; 1 point keeps the body visible as a
    // line.
    double height = std::max(1.0, rect.size.height * std::fabs(bar.closePrice - bar.openPrice) / range);
    // Comes after the minimum, so a body at the very bottom may be thinner than 1 point but does
    // not leave the plot.
    height = std::min(height, rectBottom - bodyTop);
    batch->bodies.push_back(CGRectMake(x, bodyTop, stickWidth_, height));
  }
  // Clears a dash pattern that may still be set in the context, which would break up the wicks.
  context.setLineDash(0, {});
  for (const Batch& batch : batches) {
    context.setStrokeColor(uiColor(batch.color));
    context.setFillColor(uiColor(batch.color));
    // The points are read in pairs, which is why each wick adds exactly two.
    context.strokeLineSegments(batch.wicks);
    context.beginPath();
    for (const CGRect& body : batch.bodies) context.addRect(body);
    context.fillPath();
  }
}

void DnKlineView::drawDayDatasInRect(CGRect rect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  double top = klineDataPack_->getTopPriceFrom(nStartIDX, nEndIDX_);
  double bottom = klineDataPack_->getBottomPriceFrom(nStartIDX, nEndIDX_);
  // A window with a single price has no range to divide by. Widened by 0.01 each way, 10 becomes
  // 9.99 to 10.01 and the candles lie at half height.
  if (top == bottom) {
    top += 0.01;
    bottom -= 0.01;
  }
  drawCandles(context, rect, top, bottom, false);
}

// Strokes one curve through the bars' centres, from bar `from` to the last visible one, with
// value(i) giving its height. `from` must not lie before nStartIDX, and top must differ from
// bottom.
template <class Value>
void DnKlineView::strokeSeries(CGContext& context, CGRect rect, double top, double bottom, const VTColor& color,
                               uint64_t from, Value value) {
  // The curve may begin only after the window ends: with 20 bars a thirty-bar average would start
  // at bar 29, so nothing is stroked.
  if (from > lastVisibleBar()) return;
  context.setStrokeColor(uiColor(color));
  context.beginPath();
  for (uint64_t i = from; i <= lastVisibleBar(); ++i) {
    double y = rect.origin.y + rect.size.height * (top - value(i)) / (top - bottom);
    // The first point opens the path, the others extend it. A single point leaves a path without
    // any segment.
    if (i == from) {
      context.moveToPoint(barCentre(rect, i), y);
    } else {
      context.addLineToPoint(barCentre(rect, i), y);
    }
  }
  // Only a bitmap can reuse coverage; other contexts, such as a recording, get a plain stroke.
  auto* bitmap = dynamic_cast<CGBitmapContext*>(&context);
  if (bitmap == nullptr) {
    context.strokePath();
    return;
  }
  // Made at the first curve that needs it, so a view never drawn into a bitmap does without the
  // store.
  if (!keptCurves_) keptCurves_ = std::make_unique<KeptCurves>();
  std::vector<CGStrokeCoverage>& curves = keptCurves_->curves;
  bitmap->strokePathKeepingCoverage(curves);
  // The line just stroked is the one used last.
  auto kept = std::max_element(curves.begin(), curves.end(),
                               [](const CGStrokeCoverage& a, const CGStrokeCoverage& b) { return a.lastUse < b.lastUse; });
  // An entry without corners is not counted, nor is one whose freshColumns reach the difference
  // tested here, so a curve rasterised wholly anew leaves the count as it was.
  if (!kept->corners.empty() && kept->freshColumns < kept->x1 - kept->x0) ++keptCurves_->moved;
}

void DnKlineView::drawMACurvesInRect(CGRect rect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  double top = klineDataPack_->getTopPriceFrom(nStartIDX, nEndIDX_);
  double bottom = klineDataPack_->getBottomPriceFrom(nStartIDX, nEndIDX_);
  // Compared as floats, so prices that differ by less than a float can hold count as flat. The
  // candles widen such a window, while the averages are left out.
  if (static_cast<float>(top) == static_cast<float>(bottom)) return;
  context.setLineWidth(1);
  context.setLineDash(0, {});
  const int32_t periods[] = {5, 10, 30};
  for (int k = 0; k < 3; ++k) {
    // An average over n bars exists from bar n - 1 on: the thirty-bar one starts at bar 29 when
    // the window begins at 0, and at bar 71 when it begins there.
    int32_t n = periods[k];
    strokeSeries(context, rect, top, bottom, lineColors_[k], std::max<uint64_t>(nStartIDX, n - 1),
                 [&](uint64_t i) { return klineDataPack_->getMA(n, i); });
  }
}

// Writes the three averages of one bar, each in its curve's colour: of the focused bar if there is
// one, otherwise of the last bar in the window.
void DnKlineView::drawMAInfoInRect(CGRect rect, CGContext& context) {
  if (!klineDataPack_) return;
  const UIFont font = UIFont::systemFontOfSize(12);
  uint64_t bar = focusIndex != NSNotFound ? focusIndex : nEndIDX_;
  const int32_t periods[] = {5, 10, 30};
  std::string texts[3];
  double widths[3], boxWidth = 0, boxHeight = 0;
  // A first pass only measures, because the box must be filled before the texts and its total
  // width is needed to place it at the right.
  for (int k = 0; k < 3; ++k) {
    char text[64];
    std::snprintf(text, sizeof text, "MA%d:%.2f ", periods[k], klineDataPack_->getMA(periods[k], bar));
    texts[k] = text;
    CGSize size = CGTextLayout::sizeOfLine(text, font);
    widths[k] = size.width;
    boxWidth += size.width;
    boxHeight = std::max(boxHeight, size.height);
  }
  // Undoes the centring shift, so the legend stays 11 points from the view's edge however many
  // bars fit.
  double x = rect.origin.x - offsetX;
  // A focused bar in the left half of the window would be hidden under the legend: move it right.
  if (focusIndex != NSNotFound && focusIndex - nStartIDX < nSticks / 2) {
    x = rect.origin.x + rect.size.width - boxWidth - offsetX;
  }
  dn_chart::fillBox(context, CGRectMake(x, rect.origin.y, boxWidth, boxHeight), infoBGColor);
  for (int k = 0; k < 3; ++k) {
    dn_chart::drawText(context, texts[k], {x, rect.origin.y}, font, uiColor(lineColors_[k]));
    // Each text ends in a space that is part of its measured width, which separates it from the
    // next.
    x += widths[k];
  }
}

// Writes rowNumber + 1 price labels, right-aligned and evenly spaced from the highest to the
// lowest price.
void DnKlineView::drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) {
  if (rowNumber < 0 || !klineDataPack_) return;
  float top = static_cast<float>(klineDataPack_->getTopPriceFrom(nStartIDX, nEndIDX_));
  float bottom = static_cast<float>(klineDataPack_->getBottomPriceFrom(nStartIDX, nEndIDX_));
  // The same widening as for the candles, so that the labels of a flat window match where its
  // candles lie: 10.01 at the top and 9.99 at the bottom.
  if (top == bottom) {
    top += 0.01f;
    bottom -= 0.01f;
  }
  const UIFont font = UIFont::systemFontOfSize(12);
  std::shared_ptr<VTStock> stock = klineDataPack_->stock();
  const int64_t n = rowNumber;
  for (int64_t k = 0; k <= n; ++k) {
    // With no rows there is a single label, the top price, and the division by n is avoided.
    float v = n == 0 ? top : top - k * (top - bottom) / n;
    std::string text = VTQuoteFormatUtils::priceToString(v, stock.get());
    CGFittedText fitted = CGTextLayout::fitLine(text, font, 5, rect.size.width, NSLineBreakMode::ByTruncatingHead);
    double y = dn_kline_view::scaleLabelTop(rect, k, n, fitted);
    // Aligned by the fitted width, which can be smaller than that of the full text.
    double x = rect.origin.x + rect.size.width - fitted.size.width;
    dn_chart::fillBox(context, CGRectMake(x, y, fitted.size.width, fitted.size.height), calBGColor);
    dn_chart::drawText(context, fitted.text, {x, y}, font.fontWithSize(fitted.fontSize), uiColor(fontColor));
  }
}

// ---- Indicator panes ----

void DnKlineView::drawCalInRect(CGRect rect, int64_t rowNumber, float upLimit, float downLimit, CGContext& context) {
  // The plain chart passes a null rectangle to get no scale, so this return is an ordinary case.
  if (CGRectIsNull(rect) || CGRectIsEmpty(rect) || rowNumber < 0) return;
  // While a list is set, the scale is noted with its limits and not drawn, so that it can be
  // painted apart from the curves.
  if (heldScales_) {
    heldScales_->push_back({rect, rowNumber, upLimit, downLimit});
    return;
  }
  const UIFont font = UIFont::systemFontOfSize(12);
  const int32_t type = idxType();
  // These panes count shares, and their values are written with volume units; the others get two
  // decimals.
  const bool volumeLike = type == DnKlineIdxTypeVolume || type == DnKlineIdxTypeOBV || type == DnKlineIdxTypeVOLCV;
  std::shared_ptr<VTStock> stock = klineDataPack_ ? klineDataPack_->stock() : nullptr;
  const bool shanghaiShenzhen = stock && stock->marketType() == VTMarketType::ShanghaiShenzhen;
  const int64_t n = rowNumber;
  for (int64_t k = 0; k <= n; ++k) {
    // Two rows over 100 to 95 give 100, 97.5 and 95. With n == 0 only the upper limit is written.
    float v = n == 0 ? upLimit : upLimit - (upLimit - downLimit) * k / n;
    std::string text;
    if (volumeLike) {
      // Zero is written bare, without decimals or a unit.
      if (v == 0) {
        text = "0";
      } else {
        // The fraction is dropped towards zero. A middle value of -720000000 shares on a Shanghai
        // or Shenzhen stock is written as "-720.00万手".
        auto whole = static_cast<int64_t>(v);
        text = shanghaiShenzhen ? VTQuoteFormatUtils::amountToHand(whole) : VTQuoteFormatUtils::amountToString(whole, 0);
      }
    } else {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.2f", v);
      text = buffer;
    }
    CGFittedText fitted = CGTextLayout::fitLine(text, font, 5, rect.size.width, NSLineBreakMode::ByTruncatingHead);
    double y = dn_kline_view::scaleLabelTop(rect, k, n, fitted);
    // Ends 1 point before the right edge, unlike the price labels, and has no box behind it.
    double x = rect.origin.x + rect.size.width - 1 - fitted.size.width;
    dn_chart::drawText(context, fitted.text, {x, y}, font.fontWithSize(fitted.fontSize), uiColor(fontColor));
  }
}

// Draws the visible volumes as bars standing on the pane's bottom, scaled so that `top` would fill
// its height. ownColour judges a bar by its own open and close, otherwise the close before
// decides.
void DnKlineView::drawVolumeBars(CGContext& context, CGRect rect, double top, bool ownColour) {
  const auto& bars = *klineDataPack_->stockDatas();
  const double bottom = rect.origin.y + rect.size.height;
  struct Batch {
    VTColor color;
    std::vector<CGRect> rects;
  };
  std::vector<Batch> batches;
  for (uint64_t i = nStartIDX; i <= lastVisibleBar(); ++i) {
    const VTStockKlineItem& bar = bars[i];
    // Left out before the minimum height below would give it a visible bar. When the whole window
    // has no volume, and `top` is 0, this also keeps the division from being reached.
    if (bar.volume < 1) continue;
    double height = std::max(1.0, rect.size.height * static_cast<double>(bar.volume) / top);
    // Leaves 3 points free at the top: in a pane of 115.5 points the largest bar is 112.5 high,
    // while one with 0.4 of its volume keeps its true 46.2.
    height = std::min(height, rect.size.height - 3);
    VTColor color = ownColour ? barColor(bar.openPrice, bar.closePrice)
                              : barColor(i == 0 ? bar.closePrice : bars[i - 1].closePrice, bar.closePrice);
    auto batch = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) { return b.color == color; });
    if (batch == batches.end()) batch = batches.insert(batches.end(), Batch{color, {}});
    batch->rects.push_back(CGRectMake(barX(rect, i), bottom - height, stickWidth_, height));
  }
  for (const Batch& batch : batches) {
    context.setFillColor(uiColor(batch.color));
    context.beginPath();
    for (const CGRect& r : batch.rects) context.addRect(r);
    context.fillPath();
  }
}

// Shared by the panes made of lines: strokes up to three series on one scale in the order given,
// later ones over earlier ones, and then writes the scale. If top equals bottom, neither lines nor
// scale are drawn, so a pane that wants to show a flat window has to widen the range before
// calling.
void DnKlineView::drawLinePane(CGRect rect, CGRect calRect, CGContext& context, float top, float bottom,
                               std::initializer_list<std::function<float(uint64_t)>> series) {
  if (top == bottom) return;
  {
    // The inner block ends the clip before the scale is drawn. Inside it, a line along the pane's
    // top value loses its outer half.
    PaneClip clip(*this, context, rect);
    context.setLineWidth(1);
    context.setLineDash(0, {});
    size_t k = 0;
    // The position in the list picks the colour, so no more than three series may be passed.
    for (const auto& value : series) strokeSeries(context, rect, top, bottom, lineColors_[k++], nStartIDX, value);
  }
  drawCalInRect(calRect, 2, top, bottom, context);
}

void DnKlineView::drawVolumeDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  // The scale always starts at 0. Unlike in the line panes there is no check for a flat range, so
  // a window without volume still gets its scale when one is asked for.
  float top = klineDataPack_->getTopDealAmountDuringDaysFrom(nStartIDX, nEndIDX_);
  {
    PaneClip clip(*this, context, rect);
    drawVolumeBars(context, rect, top, false);
  }
  drawCalInRect(calRect, 2, top, 0, context);
}

void DnKlineView::drawKDJDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto kdj = klineDataPack_->getKlineKDJ();
  float top = kdj->getKDJTopValueFrom(nStartIDX, nEndIDX_);
  float bottom = kdj->getKDJBottomValueFrom(nStartIDX, nEndIDX_);
  // A lower bound of 100 means that no line goes below 100. Going down to 95 gives such a window a
  // range, where equal bounds would leave the pane empty.
  if (bottom == 100) bottom = 95;
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return kdj->getKData(i); },
               [&](uint64_t i) { return kdj->getDData(i); }, [&](uint64_t i) { return kdj->getJData(i); }});
}

// Does not use drawLinePane because the zero line and the bars have to lie beneath the two curves
// within the same clip.
void DnKlineView::drawMACDDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto macd = klineDataPack_->getKlineMACD();
  float top = macd->getMACDTopValueFrom(nStartIDX, nEndIDX_);
  float bottom = macd->getMACDBottomValueFrom(nStartIDX, nEndIDX_);
  // Tested before y is used, which divides by the difference.
  if (top == bottom) return;
  auto y = [&](double v) { return rect.origin.y + rect.size.height * (top - v) / (top - bottom); };
  // Held in an optional so that it can be ended by hand before the scale, while the values above
  // remain in scope.
  std::optional<PaneClip> clip(std::in_place, *this, context, rect);
  context.setLineWidth(1);
  context.setLineDash(0, {});
  // With a top of 0.3 and a bottom of -0.1 the zero line lies three quarters of the way down.
  const double zero = y(0);
  context.setStrokeColor(uiColor(boundColor_));
  context.strokeLineSegments({{rect.origin.x, zero}, {rect.origin.x + rect.size.width, zero}});
  // Each bar in the colour of its sign; bars of one colour share a stroke.
  struct Batch {
    VTColor color;
    std::vector<CGPoint> segments;
  };
  std::vector<Batch> batches;
  for (uint64_t i = nStartIDX; i <= lastVisibleBar(); ++i) {
    float value = macd->getMACD(i);
    VTColor color = VTQuoteUtils::getColorWithPriceChange(value);
    auto batch = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) { return b.color == color; });
    if (batch == batches.end()) batch = batches.insert(batches.end(), Batch{color, {}});
    batch->segments.push_back({barCentre(rect, i), zero});
    // A bar runs from the zero line to its value, so positive ones rise from it and negative ones
    // hang below.
    batch->segments.push_back({barCentre(rect, i), y(value)});
  }
  for (const Batch& batch : batches) {
    context.setStrokeColor(uiColor(batch.color));
    context.strokeLineSegments(batch.segments);
  }
  strokeSeries(context, rect, top, bottom, lineColors_[0], nStartIDX, [&](uint64_t i) { return macd->getDIFF(i); });
  strokeSeries(context, rect, top, bottom, lineColors_[1], nStartIDX, [&](uint64_t i) { return macd->getDea(i); });
  // Lifts the clip, as the scale's rectangle may lie beside the pane.
  clip.reset();
  drawCalInRect(calRect, 2, top, bottom, context);
}

void DnKlineView::drawPSYDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto psy = klineDataPack_->getKlinePSY();
  float top = psy->getPSYAndPSYMATopValueFrom(nStartIDX, nEndIDX_);
  float bottom = psy->getPSYAndPSYMABottomValueFrom(nStartIDX, nEndIDX_);
  // When every value is 0 the range would be empty and nothing would be drawn; with 1 as its top
  // the lines run along the pane's bottom.
  if (top <= 0) top = 1;
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return psy->getPSY(i); },
               [&](uint64_t i) { return psy->getPSYMA(i); }});
}

void DnKlineView::drawRSIDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto rsi = klineDataPack_->getKlineRSI();
  // The range spans all three periods, so that the lines share one scale and can be compared by
  // height.
  float top = std::max({rsi->getRSITopValue(6, nStartIDX, nEndIDX_), rsi->getRSITopValue(12, nStartIDX, nEndIDX_),
                        rsi->getRSITopValue(24, nStartIDX, nEndIDX_)});
  float bottom = std::min({rsi->getRSIBottomValue(6, nStartIDX, nEndIDX_),
                           rsi->getRSIBottomValue(12, nStartIDX, nEndIDX_),
                           rsi->getRSIBottomValue(24, nStartIDX, nEndIDX_)});
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return rsi->getRSI(6, i); },
               [&](uint64_t i) { return rsi->getRSI(12, i); }, [&](uint64_t i) { return rsi->getRSI(24, i); }});
}

void DnKlineView::drawASIDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto asi = klineDataPack_->getKlineASI();
  // Covers the index and its average together, since one scale serves both lines.
  float top = std::max(asi->getASITopValueFrom(nStartIDX, nEndIDX_), asi->getASIMATopValueFrom(nStartIDX, nEndIDX_));
  float bottom =
      std::min(asi->getASIBottomValueFrom(nStartIDX, nEndIDX_), asi->getASIMABottomValueFrom(nStartIDX, nEndIDX_));
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return asi->getASI(i); },
               [&](uint64_t i) { return asi->getASIMA(i); }});
}

// A single line, in the first colour, on the range of its own values.
void DnKlineView::drawVRDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto vr = klineDataPack_->getKlineVR();
  float top = vr->getVRTopValueFrom(nStartIDX, nEndIDX_);
  float bottom = vr->getVRBottomValueFrom(nStartIDX, nEndIDX_);
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return vr->getVR(i); }});
}

void DnKlineView::drawBOLLDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto boll = klineDataPack_->getKlineBOLL();
  // Prices can go beyond the bands and the bands beyond the prices, so the range takes in both and
  // one scale fits candles and lines.
  float top = std::max(boll->getUPTopValueFrom(nStartIDX, nEndIDX_),
                       static_cast<float>(klineDataPack_->getTopPriceFrom(nStartIDX, nEndIDX_)));
  float bottom = std::min(boll->getDOWNBottomValueFrom(nStartIDX, nEndIDX_),
                          static_cast<float>(klineDataPack_->getBottomPriceFrom(nStartIDX, nEndIDX_)));
  // drawLinePane makes the same check, but the candles are drawn before it and divide by this
  // range.
  if (top == bottom) return;
  {
    // The candles have a clip of their own, closed before the lines are drawn over them.
    PaneClip clip(*this, context, rect);
    drawCandles(context, rect, top, bottom, true);
  }
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return boll->getBOLLDataMB(i); },
               [&](uint64_t i) { return boll->getBOLLDataUP(i); }, [&](uint64_t i) { return boll->getBOLLDataDN(i); }});
}

void DnKlineView::drawOBVDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto obv = klineDataPack_->getKlineOBV();
  float top = obv->getOBVTopValueFrom(nStartIDX, nEndIDX_);
  float bottom = obv->getOBVBottomValueFrom(nStartIDX, nEndIDX_);
  // The values may be negative throughout the window; the scale then writes them in the same
  // volume units.
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return obv->getOBV(i); }});
}

void DnKlineView::drawDMADataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto dma = klineDataPack_->getKlineDMA();
  // The difference line and its average share one scale, so the range is taken over both.
  float top = std::max(dma->getAMATopValueFrom(nStartIDX, nEndIDX_), dma->getDDDTopValueFrom(nStartIDX, nEndIDX_));
  float bottom =
      std::min(dma->getAMABottomValueFrom(nStartIDX, nEndIDX_), dma->getDDDBottomValueFrom(nStartIDX, nEndIDX_));
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return dma->getDMA_DDD(i); },
               [&](uint64_t i) { return dma->getDMA_AMA(i); }});
}

void DnKlineView::drawVOLCVDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto vol = klineDataPack_->getKlineVOL();
  // The largest single volume counts as well as the three averages, since bars and lines are drawn
  // on the same scale.
  float top = std::max({vol->getVOL5TopValueFrom(nStartIDX, nEndIDX_), vol->getVOL10TopValueFrom(nStartIDX, nEndIDX_),
                        vol->getVOL20TopValueFrom(nStartIDX, nEndIDX_),
                        klineDataPack_->getTopDealAmountDuringDaysFrom(nStartIDX, nEndIDX_)});
  // Nothing was traded in the window, so there is neither a bar nor a line to show, and the scale
  // is left out too.
  if (top == 0) return;
  {
    PaneClip clip(*this, context, rect);
    // Colours the bars by their own open and close, unlike the plain volume pane, which goes by
    // the close before.
    drawVolumeBars(context, rect, top, true);
  }
  float bottom = 0;
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return vol->getVOL5(i); },
               [&](uint64_t i) { return vol->getVOL10(i); }, [&](uint64_t i) { return vol->getVOL20(i); }});
}

void DnKlineView::drawWRDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto wr = klineDataPack_->getKlineWR();
  float top = std::max(wr->getWR1TopValueFrom(nStartIDX, nEndIDX_), wr->getWR2TopValueFrom(nStartIDX, nEndIDX_));
  float bottom = std::min(wr->getWR1BottomValueFrom(nStartIDX, nEndIDX_), wr->getWR2BottomValueFrom(nStartIDX, nEndIDX_));
  // As with PSY, a window of zeros gets the range 0 to 1, so its lines and scale are still drawn.
  if (top <= 0) top = 1;
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return wr->getWR1(i); },
               [&](uint64_t i) { return wr->getWR2(i); }});
}

void DnKlineView::drawBIASDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto bias = klineDataPack_->getKlineBIAS();
  // The range is asked for by period, while the lines are read through numbered getters, so a
  // change to the periods has to be made in both places.
  float top = std::max({bias->getBIASTopValue(6, nStartIDX, nEndIDX_), bias->getBIASTopValue(12, nStartIDX, nEndIDX_),
                        bias->getBIASTopValue(24, nStartIDX, nEndIDX_)});
  float bottom = std::min({bias->getBIASBottomValue(6, nStartIDX, nEndIDX_),
                           bias->getBIASBottomValue(12, nStartIDX, nEndIDX_),
                           bias->getBIASBottomValue(24, nStartIDX, nEndIDX_)});
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return bias->getBIAS1(i); },
               [&](uint64_t i) { return bias->getBIAS2(i); }, [&](uint64_t i) { return bias->getBIAS3(i); }});
}

void DnKlineView::drawCCIDataInRect(CGRect rect, CGRect calRect, CGContext& context) {
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  auto cci = klineDataPack_->getKlineCCI();
  float top = cci->getCCITopValueFrom(nStartIDX, nEndIDX_);
  float bottom = cci->getCCIBottomValueFrom(nStartIDX, nEndIDX_);
  // Values on both sides of zero need no special care: the range comes from the data, and no zero
  // line is drawn.
  drawLinePane(rect, calRect, context, top, bottom, {[&](uint64_t i) { return cci->getCCI(i); }});
}

// The one place where pane titles are written. The info steps take them from here, and a code
// without a pane gives an empty text.
std::string DnKlineView::paneTitle(int32_t idxType) {
  switch (idxType) {
    case DnKlineIdxTypeVolume: return "成交量";
    case DnKlineIdxTypeKDJ: return "KDJ(9,3,3)";
    case DnKlineIdxTypeMACD: return "MACD(12,26,9)";
    case DnKlineIdxTypePSY: return "PSY(12,6)";
    case DnKlineIdxTypeRSI: return "RSI(6,12,24)";
    case DnKlineIdxTypeASI: return "ASI";
    case DnKlineIdxTypeVR: return "VR(24)";
    case DnKlineIdxTypeBOLL: return "BOLL(20,2)";
    case DnKlineIdxTypeOBV: return "OBV";
    case DnKlineIdxTypeDMA: return "DMA(10,50,10)";
    case DnKlineIdxTypeVOLCV: return "VOL-CV(5,10,20)";
    case DnKlineIdxTypeWR: return "WR(14,28)";
    case DnKlineIdxTypeBIAS: return "BIAS(6,12,24)";
    case DnKlineIdxTypeCCI: return "CCI(14)";
    default: return "";
  }
}

// Puts the title in the pane's upper left corner, over a box of its own size in infoBGColor. The
// data was drawn before, so an opaque box hides what lies under the title.
void DnKlineView::drawTitle(CGRect rect, CGContext& context, const std::string& title) {
  const UIFont font = UIFont::systemFontOfSize(12);
  CGSize size = CGTextLayout::sizeOfLine(title, font);
  dn_chart::fillBox(context, CGRectMake(rect.origin.x, rect.origin.y, size.width, size.height), infoBGColor);
  dn_chart::drawText(context, title, rect.origin, font, uiColor(fontColor));
}

// This and the following info steps name their own code instead of asking idxType(), so each
// writes its own title even when called directly while another pane is selected.
void DnKlineView::drawVolumeInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeVolume)); }
void DnKlineView::drawKDJInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeKDJ)); }
void DnKlineView::drawMACDInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeMACD)); }
void DnKlineView::drawPSYInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypePSY)); }
void DnKlineView::drawRSIInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeRSI)); }
void DnKlineView::drawASIInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeASI)); }
void DnKlineView::drawVRInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeVR)); }
void DnKlineView::drawBOLLInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeBOLL)); }
void DnKlineView::drawOBVInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeOBV)); }
void DnKlineView::drawDMAInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeDMA)); }
void DnKlineView::drawVOLCVInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeVOLCV)); }
void DnKlineView::drawWRInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeWR)); }
void DnKlineView::drawBIASInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeBIAS)); }
void DnKlineView::drawCCIInfoInRect(CGRect rect, CGContext& c) { drawTitle(rect, c, paneTitle(DnKlineIdxTypeCCI)); }
