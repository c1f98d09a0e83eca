/*
 * Draws a price trend over the trading sessions and a candle chart, each in a frame inset from the
 * view. The frame is stroked before any data is looked at, so a view without data shows an empty
 * box. Each drawRect then works out its scale or visible range into members before it calls the
 * curve and label drawing.
 */
#include "discover/inquiries/zu_constant_charts.h"

#include <cmath>

#include "quotekit/views/chart_drawing.h"

namespace {

// Minutes of a session given by open and close times as HHMM numbers.
int32_t sessionMinutes(const VTTradeTime& session) {
  // Hours and minutes are subtracted apart, as HHMM is no plain count: 930 to 1130 gives 2 * 60 +
  // 0 = 120, not 200.
  return (session.closeTime / 100 - session.openTime / 100) * 60 + (session.closeTime % 100 - session.openTime % 100);
}

}  // namespace

void ZUConstantTrendView::drawRect(CGContext& context, CGRect rect) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const double W = rect.size.width, H = rect.size.height;
  const CGRect frame = CGRectMake(10, 5, W - 20, 0.95 * H);
  context.setStrokeColor(dn_chart::uiColor(boundColor()));
  drawBoundsInRect(frame, 3, context);
  if (!trendDataPack_) return;
  computeRangeAndAxis();
  int32_t minutes = 0;
  for (const auto& session : trendDataPack_->getOpenCloseTime().value_or(std::vector<VTTradeTime>{})) {
    minutes += sessionMinutes(session);
  }
  // The axis runs over the sessions' minutes, the last minute at the frame's right side.
  timeCount = minutes + 1;
  // Without sessions timeCount is 1, too few points for an axis.
  if (timeCount < 2) return;
  drawTimeLineInRect(frame, context);
  if (trendDataPack_->getTrendsCount() == 0 || upLimit == downLimit) return;
  const CGRect plot = CGRectMake(12, 7, frame.size.width - 4, frame.size.height - 4);
  drawPriceCurvesInRect(plot, context);
  drawPriceCalInRect(plot, 1, context);
  drawPercentCalInRect(plot, 1, context);
}

ZUConstantKlineView::ZUConstantKlineView(CGRect frame) : DnKlineView(frame) { setClipsToBounds(false); }

void ZUConstantKlineView::drawRect(CGContext& context, CGRect rect) {
  const double W = rect.size.width, H = rect.size.height;
  const CGRect frame = CGRectMake(10, 5, W - 20, 0.9 * H);
  context.setStrokeColor(dn_chart::uiColor(boundColor()));
  context.setLineWidth(1);
  drawBoundsInRect(frame, 3, context);
  if (!klineDataPack_ || klineDataPack_->getDataSize() == 0) return;
  // The last stick needs no gap, hence the + 1: a 300 wide frame with sticks of 5 holds floor(299
  // / 6) = 49.
  nSticks = static_cast<uint64_t>(std::max(0.0, std::floor((frame.size.width - 2 + 1) / (stickWidth_ + 1))));
  if (nSticks == 0) return;
  // The end index is included: 99 with 49 sticks starts at 51. The test keeps the subtraction from
  // going below zero.
  nStartIDX = nEndIDX_ < nSticks ? 0 : nEndIDX_ - nSticks + 1;
  offsetX = (W - nSticks * (stickWidth_ + 1) + 1) / 2 - 11;
  const CGRect plot = CGRectMake(offsetX + 11, 10, frame.size.width - 2, frame.size.height - 10);
  drawDayDatasInRect(plot, context);
  drawMACurvesInRect(plot, context);
  drawPriceCalInRect(plot, 1, context);
}
