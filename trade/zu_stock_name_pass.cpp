/*
 * Fills stock names into shared JSON rows through a chain of asynchronous steps.
 * requestSearchStockWithKey applies an answer on the main queue and calls setCurrentIndex, which
 * hops to a worker queue and either requests the next code or returns to the main queue to finish.
 * Each hop checks for cancellation again.
 */
#include "trade/zu_stock_name_pass.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/stock.h"
#include "trade/zu_trade_common.h"

ZUStockNamePass::~ZUStockNamePass() = default;

std::shared_ptr<ZUStockNamePass> ZUStockNamePass::start(std::shared_ptr<nlohmann::ordered_json> rows,
                                                        std::function<void()> done) {
  auto pass = std::shared_ptr<ZUStockNamePass>(new ZUStockNamePass());
  pass->rows_ = std::move(rows);
  pass->done_ = std::move(done);
  if (pass->rows_ && pass->rows_->is_array()) {
    // One code per row, repeats included, so an index into codes_ is also the row's index.
    for (const auto& row : *pass->rows_) pass->codes_.push_back(tavi::stringValue(row, "prod_code"));
  }
  if (pass->codes_.empty()) {
    pass->finished_ = true;
    return pass;
  }
  pass->currentIndex_ = 0;
  pass->requestSearchStockWithKey(pass->codes_[0]);
  return pass;
}

void ZUStockNamePass::requestSearchStockWithKey(const std::string& key) {
  // The callbacks hold the pass, so it outlives an owner that lets go during a search.
  auto self = shared_from_this();
  ZUQ7DataManager::manager().queryTradeStocks(key, 0, [self](std::shared_ptr<VTStockList> stocks) {
    tavi::dispatchMain([self, stocks] {
      if (self->cancelled_) return;
      if (stocks && stocks->size() == 1 && stocks->front()) {
        const VTStock& found = *stocks->front();
        for (auto& row : *self->rows_) {
          // Compares with the answer's code, not the key that was searched.
          if (!row.is_object() || tavi::stringValue(row, "prod_code") != found.stockCode) continue;
          row["stock_name"] = found.stockName;
          row["stock_code"] = found.stockCode;
        }
      }
      self->setCurrentIndex(self->currentIndex_ + 1);
    });
  });
}

void ZUStockNamePass::setCurrentIndex(long index) {
  currentIndex_ = index;
  auto self = shared_from_this();
  tavi::dispatchGlobal([self, index] {
    if (self->cancelled_) return;
    if (index < static_cast<long>(self->codes_.size())) {
      self->requestSearchStockWithKey(self->codes_[static_cast<size_t>(index)]);
      return;
    }
    tavi::dispatchMain([self] {
      if (self->cancelled_ || self->finished_) return;
      self->finished_ = true;
      // Moved out first, so what the callback captured is released once it has run.
      auto done = std::move(self->done_);
      self->done_ = nullptr;
      if (done) done();
    });
  });
}
