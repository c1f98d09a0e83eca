#include "stock/zu_stock_detail_landscape_view.h"

void ZUStockDetailLandscapeView::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) { lastRealtime = realtime; }
void ZUStockDetailLandscapeView::renderTrend(const std::shared_ptr<VTTrendViewModel>& trend) { lastTrend = trend; }
void ZUStockDetailLandscapeView::renderTick(const std::shared_ptr<VTTickViewModel>& tick,
                                            const std::shared_ptr<VTRealtimeViewModel>& bidOffer) {
  lastTick = tick;
  lastBidOffer = bidOffer;
}
void ZUStockDetailLandscapeView::renderKline(const std::shared_ptr<VTKlineViewModel>& kline) { lastKline = kline; }
