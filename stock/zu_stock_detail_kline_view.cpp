/*
 * Draws the price chart, an optional volume pane and an indicator pane, using the base class for
 * curves, titles and focus lines. drawRect sets the panes' shares of the height and draws the
 * frames, then computeWindow chooses the visible bars and the left offset. The pane methods read
 * that shared window, so they must run after it, and bars of one index line up across panes. The
 * listener hears the focus at the end of a draw that had data.
 */
#include "stock/zu_stock_detail_kline_view.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/views/chart_drawing.h"

using dn_chart::uiColor;

namespace {

// The fall colour when the new price is above 0 and below the previous one, else the rise colour:
// an unchanged bar (and the first bar, compared with itself) takes the rise colour here.
UIColor riseOrFall(double previous, double price) {
  const auto& utils = VTQuoteUtils::shareInstance();
  return uiColor(price > 0 && price < previous ? utils.fallColor() : utils.riseColor());
}

}  // namespace

void ZUStockDetailKLineView::didInit() {
  DnKlineLandscapeView::didInit();
  // A pane's title sits at its top-left corner, where a line at the pane's top value runs through
  // it; on a clear box the two were drawn over each other. A light box keeps the title legible and
  // still lets the line show through.
  infoBGColor = dn_chart::hexColor("#ffffff", 0.7);
}

// Fits as many sticks as the width allows, ending at nEndIDX_. With W 375 and sticks of 5, (375 -
// 21) / 6 gives 59; an end index of 199 then starts at 141, and offsetX is (375 - 354 + 1) / 2 -
// 11 = 0.
void ZUStockDetailKLineView::computeWindow(double W) {
  const float quotient = static_cast<float>((W - 21) / (stickWidth_ + 1));
  // A width under 21 makes the quotient negative, which must not be converted to an unsigned
  // count. With 0 sticks the start lands one past the end, and the drawing loops have nothing to
  // do.
  nSticks = static_cast<uint64_t>(std::max(0.0f, std::floor(quotient)));
  nStartIDX = nEndIDX_ < nSticks ? 0 : nEndIDX_ - nSticks + 1;
  // Splits the leftover width evenly. The + 1 is there because the last stick needs no gap after
  // it, and the 11 taken off is added back by drawRect in X0.
  offsetX = (W - static_cast<float>(nSticks) * (stickWidth_ + 1) + 1) / 2 - 11;
}

void ZUStockDetailKLineView::drawRect(CGContext& context, CGRect rect) {
  const double W = rect.size.width, H = rect.size.height;
  P_ = showVolume_ ? 0.5 : 0.65;
  I_ = showVolume_ ? 0.2 : 0.25;
  const double P = P_, I = I_;
  const UIColor bound = uiColor(boundColor_);
  const bool hasData = klineDataPack_ && klineDataPack_->getDataSize() > 0;
  auto listener = delegate();
  auto report = [&] {
    // Also reported when nothing is focused, as NSNotFound, which is how the listener learns that
    // a focus has ended.
    if (listener) listener->focusedOn(focusIndex);
  };
  context.setStrokeColor(bound);
  context.setLineWidth(1);
  if (showVolume_) {
    drawBoundsInRect(CGRectMake(10, 5, W - 20, P * H), 3, context);
    drawBoundsInRect(CGRectMake(10, P * H + 23, W - 20, I * H), 1, context);
    // Without data the empty frames stay, and the listener is not called.
    if (!hasData) return;
    computeWindow(W);
    const double X0 = offsetX + 11;
    const CGRect A = CGRectMake(X0, 10, W - 22, P * H - 10);
    // The dates have the row between the price frame (ending at P·H + 5) and the volume frame
    // (starting at P·H + 23) to themselves; centred lower, on 0.54·H, they sat on the volume
    // frame's top edge and over its title.
    drawTimeCalInRect(CGRectMake(10, P * H + 5, W - 20, 18), context);
    drawDayDatasInRect(A, context);
    drawMACurvesInRect(A, context);
    drawMAInfoInRect(CGRectMake(X0, 5, W - 22, P * H - 10), context);
    // At a height of 470 this runs from 259.5 to 351.5, just inside the volume frame's 258 to 352.
    const CGRect V = CGRectMake(X0, P * H + 1 + 0.05 * H, W - 22, I * H - 2);
    drawVolumeDataInRect(V, CGRectMake(10, (1 - I) * H - 5, 0, I * H), context);
    drawVolumeInfoInRect(V, context);
    if (focusIndex != NSNotFound) {
      drawFocusLineInRect(A, context);
      drawIndexFocusLineInRect(V, context);
    }
    // Drawing the panes may have changed the stroke colour, so it is set again before the next
    // frame.
    context.setStrokeColor(bound);
    // At a height of 470 this frame runs from 367.6 to 461.6.
    drawBoundsInRect(CGRectMake(10, 0.08 * H + (P + I) * H + 1, W - 20, I * H), 1, context);
    const CGRect X = CGRectMake(X0, 0.08 * H + (P + I) * H + 1, W - 22, I * H - 2);
    drawIndicatorPaneInRect(X, CGRectMake(10, (1 - I) * H - 5, 0, 0.2 * H), context);
    context.setStrokeColor(bound);
    if (focusIndex != NSNotFound) {
      drawFocusLineInRect(A, context);
      drawIndexFocusLineInRect(X, context);
    }
    report();
    return;
  }
  drawBoundsInRect(CGRectMake(10, 5, W - 20, P * H), 3, context);
  drawBoundsInRect(CGRectMake(10, (1 - I) * H - 5, W - 20, I * H), 1, context);
  if (!hasData) return;
  computeWindow(W);
  const double X0 = offsetX + 11;
  const CGRect A = CGRectMake(X0, 10, W - 22, P * H - 10);
  // The dates fill the gap between the frames exactly: at a height of 470 the price frame ends at
  // 310.5, this row is 37 high, and the indicator frame starts at 347.5.
  drawTimeCalInRect(CGRectMake(10, P * H + 5, W - 20, (1 - P - I) * H - 10), context);
  drawDayDatasInRect(A, context);
  drawMACurvesInRect(A, context);
  drawMAInfoInRect(CGRectMake(X0, 5, W - 22, P * H - 10), context);
  drawPriceCalInRect(CGRectMake(10, 6, 0, P * H), 4, context);
  const CGRect X = CGRectMake(X0, (1 - I) * H - 4, W - 22, I * H - 2);
  drawIndicatorPaneInRect(X, CGRectMake(10, (1 - I) * H - 5, 0, I * H), context);
  if (focusIndex != NSNotFound) {
    drawFocusLineInRect(A, context);
    drawIndexFocusLineInRect(X, context);
  }
  report();
}

void ZUStockDetailKLineView::drawVolumeDataInRect(CGRect R, CGRect S, CGContext& context) {
  if (!klineDataPack_ || !klineDataPack_->stockDatas()) return;
  const auto& bars = *klineDataPack_->stockDatas();
  const float M = klineDataPack_->getTopDealAmountDuringDaysFrom(nStartIDX, nEndIDX_);
  std::optional<PaneClip> clip(std::in_place, *this, context, R);
  for (uint64_t i = nStartIDX; i <= nEndIDX_ && i < bars.size(); ++i) {
    const auto& b = bars[i];
    // The previous bar may lie left of the window, so the first visible bar is still coloured
    // against its real predecessor.
    const auto& p = i == 0 ? b : bars[i - 1];
    const double x = R.origin.x + (stickWidth_ + 1) * static_cast<double>(i - nStartIDX);
    double h = 0;
    // A volume below 1 draws nothing, a tiny one gets at least 1 point, and the tallest stays 3
    // points under the pane's top. In a pane 92 high with M 1000, a volume of 5 goes from 0.46 to
    // 1 and a volume of 1000 from 92 to 89.
    if (b.volume >= 1 && M > 0) {
      h = R.size.height * (static_cast<float>(b.volume) / M);
      if (h < 1) h = 1;
    }
    if (h > R.size.height - 3) h = R.size.height - 3;
    const UIColor c = riseOrFall(p.closePrice, b.closePrice);
    const CGRect bar = CGRectMake(x + 0.5, R.origin.y + R.size.height - h, stickWidth_ - 1, h);
    if (h <= 0) continue;
    if (p.closePrice > b.closePrice) {
      context.setFillColor(c);
      context.setStrokeColor(c);
      context.fillRect(bar);
    } else {
      context.setFillColor(UIColor::whiteColor());
      context.setStrokeColor(c);
      // The white fill covers the inner half of the outline, so the outline is stroked again on
      // top.
      context.strokeRect(bar);
      context.fillRect(bar);
      context.strokeRect(bar);
    }
  }
  // Ends the clip to R before the scale is drawn, since S lies outside R.
  clip.reset();
  drawCalInRect(S, 2, M, 0, context);
}

void ZUStockDetailKLineView::drawDayDatasInRect(CGRect R, CGContext& context) {
  if (!klineDataPack_ || !klineDataPack_->stockDatas() || nStartIDX > nEndIDX_) return;
  const auto& bars = *klineDataPack_->stockDatas();
  double top = klineDataPack_->getTopPriceFrom(nStartIDX, nEndIDX_);
  double bottom = klineDataPack_->getBottomPriceFrom(nStartIDX, nEndIDX_);
  // When all prices in the window are equal the range would be 0 and the divisions below would
  // fail. The 0.02 spread puts the flat line in the middle of the pane.
  if (top == bottom) {
    top += 0.01;
    bottom -= 0.01;
  }
  const double range = top - bottom;
  const double floorY = R.origin.y + R.size.height;
  for (uint64_t i = nStartIDX; i <= nEndIDX_ && i < bars.size(); ++i) {
    const auto& b = bars[i];
    const auto& p = i == 0 ? b : bars[i - 1];
    const double x = R.origin.x + (stickWidth_ + 1) * static_cast<double>(i - nStartIDX);
    // Screen y grows downward, so the distance is taken from the top price. With top 12, bottom 10
    // and a pane 200 high, a high of 11.5 lies 50 points below the pane's top.
    const double yh = R.origin.y + R.size.height * (top - b.highPrice) / range;
    double length = std::max(0.0, R.size.height * (b.highPrice - b.lowPrice) / range);
    if (yh + length > floorY) length = std::max(0.0, floorY - yh);
    const double centre = x + stickWidth_ / 2;
    const double yb = R.origin.y + R.size.height * (top - std::max(b.openPrice, b.closePrice)) / range;
    const double hb = R.size.height * std::abs(b.closePrice - b.openPrice) / range;
    const CGRect body = CGRectMake(x + 0.5, yb, stickWidth_ - 1, hb);
    context.beginPath();
    context.moveToPoint(centre, yh);
    context.addLineToPoint(centre, yh + length);
    if (b.closePrice == b.openPrice) {
      // A doji shows as its wick alone, coloured against the previous close.
      const UIColor c = riseOrFall(p.closePrice, b.closePrice);
      context.setStrokeColor(c);
      context.setFillColor(c);
      context.strokePath();
      continue;
    }
    // The candle compares the close with its own open, while the volume bar uses the previous
    // close. After a close of 10, a bar opening at 11 and closing at 10.5 has a filled
    // fall-coloured candle above a hollow rise-coloured volume bar.
    const UIColor c = riseOrFall(b.openPrice, b.closePrice);
    context.setStrokeColor(c);
    if (b.closePrice > b.openPrice) {
      context.setFillColor(UIColor::whiteColor());
      context.addRect(body);
      // Strokes the wick and outline together and empties the path. The white fill then hides the
      // wick inside the body, and the last stroke restores the outline it covered.
      context.strokePath();
      context.fillRect(body);
      context.strokeRect(body);
    } else {
      context.setFillColor(c);
      context.addRect(body);
      context.strokePath();
      context.fillRect(body);
    }
  }
}

void ZUStockDetailKLineView::drawCalInRect(CGRect rect, int64_t rowNumber, float upLimit, float downLimit,
                                           CGContext& context) {
  // A rectangle of zero width counts as empty, so a caller passing one, as drawRect does for the
  // volume scale, gets no scale.
  if (CGRectIsNull(rect) || CGRectIsEmpty(rect) || rowNumber < 0) return;
  DnKlineLandscapeView::drawCalInRect(rect, rowNumber, upLimit, downLimit, context);
}
