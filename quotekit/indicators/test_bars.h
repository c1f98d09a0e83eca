#pragma once
// Small bar lists for the indicator tests.

#include <memory>
#include <vector>

#include "quotekit/model/quote_series.h"

namespace test_bars {

struct Bar {
  double open, high, low, close;
  long long volume = 0;
};

inline std::shared_ptr<VTStockKlineItemList> make(const std::vector<Bar>& bars) {
  auto list = std::make_shared<VTStockKlineItemList>();
  for (const Bar& bar : bars) {
    VTStockKlineItem item;
    item.openPrice = bar.open;
    item.highPrice = bar.high;
    item.lowPrice = bar.low;
    item.closePrice = bar.close;
    item.volume = bar.volume;
    list->push_back(item);
  }
  return list;
}

// Bars whose open, high, low and close are all the given close.
inline std::shared_ptr<VTStockKlineItemList> closes(const std::vector<double>& closes, long long volume = 100) {
  std::vector<Bar> bars;
  for (double close : closes) bars.push_back({close, close, close, close, volume});
  return make(bars);
}

// `count` bars at one price level.
inline std::shared_ptr<VTStockKlineItemList> flat(size_t count, double price, long long volume = 100) {
  return closes(std::vector<double>(count, price), volume);
}

}  // namespace test_bars
