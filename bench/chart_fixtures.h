// Market data the chart benchmarks draw: a Shanghai stock and 120 daily bars of a gentle wave.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "quotekit/model/quote_series.h"
#include "quotekit/model/stock.h"
#include "quotekit/indicators/kline_view_model.h"

namespace bench_fixtures {

// Builds every value from fixed numbers and the bar index, so each run draws the same chart;
// klineBars wraps its series and a new shanghaiStock in one view model.
inline std::shared_ptr<VTStock> shanghaiStock() {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = "600000";
  stock->setCodeType("XSHG.ESA");
  stock->preClosePrice = 10;
  return stock;
}

inline std::shared_ptr<VTKlineViewModel> klineBars() {
  auto kline = std::make_shared<VTStockKline>();
  kline->period = 6;
  kline->klineDatas = std::make_shared<VTStockKlineItemList>();
  for (int i = 0; i < 120; ++i) {
    VTStockKlineItem bar;
    // Each month holds 28 bars, days 2 to 29: bar 27 is 20240129, bar 28 is 20240202, and the
    // last, 119, is 20240509.
    bar.date = 20240102 + (i / 28) * 100 + i % 28;
    double mid = 10 + 1.5 * std::sin(i / 9.0);
    bar.openPrice = mid + ((i % 3) - 1) * 0.1;
    bar.closePrice = mid + ((i % 5) - 2) * 0.08;
    bar.highPrice = std::max(bar.openPrice, bar.closePrice) + 0.15;
    bar.lowPrice = std::min(bar.openPrice, bar.closePrice) - 0.12;
    // The remainder runs from 0 to 12, which keeps volumes between 2,000,000 and 6,200,000.
    bar.volume = 2000000 + (i * 7919 % 13) * 350000;
    kline->klineDatas->push_back(bar);
  }
  auto model = std::make_shared<VTKlineViewModel>();
  model->setStock(shanghaiStock());
  model->setStockKline(kline);
  return model;
}

}  // namespace bench_fixtures
