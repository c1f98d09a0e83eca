// View models: what the chart and list views of the quote screens read instead of the models.
// Screens create and fill them on the main thread and hand them to the views; no lock is taken,
// so a view model is used by one thread at a time. The models they hold are shared, not copied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quotekit/model/market_info.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

// The base of every view model: a realtime snapshot and, through it, the security.
class VTViewModel {
 public:
  VTViewModel() = default;
  virtual ~VTViewModel() = default;
  VTViewModel(const VTViewModel&) = delete;
  VTViewModel& operator=(const VTViewModel&) = delete;

  // The snapshot the view model reads; may be null.
  std::shared_ptr<VTRealtime> realtime;

  // The snapshot's stock; null without a snapshot.
  std::shared_ptr<VTStock> stock() const;
  // Binds a security before any data arrive: makes an empty snapshot first when there is none.
  void setStock(std::shared_ptr<VTStock> stock);

  // The price change with the decimals of the stock's code type, "+" in front of a rise.
  std::string getPriceChange() const;
  // The change in percent, "+" in front of a rise; "-0.00%" for a fall too small to show.
  std::string getPriceChangePercent() const;

  std::string description() const;
};

// The intraday (trend) chart: one or five days of minutes.
class VTTrendViewModel : public VTViewModel {
 public:
  std::shared_ptr<VTStockTrendData> trendData;

  // The item at an index counted over all day groups in order; nothing past the last item.
  std::optional<VTStockTrendItem> getTrendItem(uint64_t index) const;
  // The day group the index falls in; the number of groups past the last item.
  uint64_t getGroupIndexByItemIndex(uint64_t index) const;
  // Trading sessions and minutes of the stock's code type from the shared market information.
  std::optional<std::vector<VTTradeTime>> getOpenCloseTime() const;
  int32_t getTradeMins() const;
  // The stock's previous close; 0 without a stock.
  double getPrevClosePrice() const;
  // Extremes of prices and (non-zero) average prices, always spanning the previous close so the
  // chart can centre its scale on it.
  double getHighestPrice() const;
  double getLowestPrice() const;
  // The largest volume of one minute; minute volumes never cross two days.
  float getMaxVolume() const;
  uint64_t getTrendsCount() const;
  bool isDay5Trend() const;
};

// The tick list.
class VTTickViewModel : public VTViewModel {
 public:
  std::shared_ptr<VTDealDetails> dealDetails;

  uint64_t dataCount() const;
};

// A fund's net-value chart.
class VTNetValueViewModel : public VTViewModel {
 public:
  std::shared_ptr<VTStockNetValueData> netValueData;

  std::optional<VTStockNetValueItem> getNetValueItem(uint64_t index) const;
  uint64_t getNetValueCount() const;
  // Extremes of the unit net value over points first..last (clamped to the series). Without points
  // both give 0; a range that is empty after clamping gives 0 and the largest float.
  double getTopNetValueFrom(uint64_t first, uint64_t last) const;
  double getBottomNetValueFrom(uint64_t first, uint64_t last) const;
};
