#include "stock/zu_stock_detail_kline_info_view_controller.h"

#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/realtime.h"

ZUStockDetailKLineInfoViewController::~ZUStockDetailKLineInfoViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUStockDetailKLineInfoViewController::setProductType(unsigned long productType) {
  productType_ = productType;
  if (built_) return;
  built_ = true;
}

void ZUStockDetailKLineInfoViewController::renderRealtime(const std::shared_ptr<VTRealtime>& value) {
  realtime = value;
}

void ZUStockDetailKLineInfoViewController::renderKLine(const std::shared_ptr<VTKlineViewModel>& klineViewModel) {
  lastKLine = klineViewModel;
}
