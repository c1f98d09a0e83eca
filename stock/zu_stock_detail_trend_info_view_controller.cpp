#include "stock/zu_stock_detail_trend_info_view_controller.h"

#include <nlohmann/json.hpp>

#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/view_model.h"

ZUStockDetailTrendInfoViewController::~ZUStockDetailTrendInfoViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUStockDetailTrendInfoViewController::setProductType(unsigned long productType) {
  productType_ = productType;
  if (built_) return;
  built_ = true;
}

void ZUStockDetailTrendInfoViewController::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  lastRealtime = realtime;
}
void ZUStockDetailTrendInfoViewController::renderTrend(const std::shared_ptr<VTTrendViewModel>& trend) {
  lastTrend = trend;
}
void ZUStockDetailTrendInfoViewController::renderTick(const std::shared_ptr<VTTickViewModel>& tick) { lastTick = tick; }
void ZUStockDetailTrendInfoViewController::renderBidOffer(const std::shared_ptr<VTRealtimeViewModel>& realtime) {
  lastBidOffer = realtime;
}
void ZUStockDetailTrendInfoViewController::renderF10(const nlohmann::ordered_json& newsArray) {
  newsCount = newsArray.is_array() ? newsArray.size() : 0;
}
void ZUStockDetailTrendInfoViewController::renderBlockStockSortWithZhang(const std::shared_ptr<VTRealtimeList>& list) {
  lastZhang = list;
}
void ZUStockDetailTrendInfoViewController::renderBlockStockSortWithDie(const std::shared_ptr<VTRealtimeList>& list) {
  lastDie = list;
}
void ZUStockDetailTrendInfoViewController::renderFriendTransfer(
    const std::shared_ptr<const nlohmann::ordered_json>& list) {
  friendTransferArray = list;
}
