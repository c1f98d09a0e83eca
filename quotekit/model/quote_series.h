#pragma once
// The series that the charts and lists draw: minute trends grouped by trading day, K-line bars, the tick list
// of single deals and a fund's net values.
//
// Plain models with public data members: no locks, no equality, no copying of a series' identity beyond what
// C++ values give. A series is built whole from one answer and replaced, not updated, by the next one. Lists
// that the readers tell apart as "absent" and "empty" are held through std::shared_ptr (null = absent); a view
// model or an indicator that keeps such a list shares the very same list object.
//
// Prices are doubles in price units (already divided by the price scale of the code type); volumes are shares.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VTStock;

// One minute of a trend. `vol` is cumulative from the start of the day: the volume of one minute is the
// difference to the previous item of the same day group, and a day's first item stands for itself.
struct VTStockTrendItem {
  double price = 0;
  double avg = 0;
  double wavg = 0;  // weighted average (the chart's average line); 0 when there is none
  int64_t vol = 0;
  int64_t money = 0;
  int32_t time = 0;  // HHMM
  int32_t date = 0;  // yyyymmdd

  // "<VTStockTrendItem: 0x...> price:...,avg:...,wavg:...,vol:...,money:...>", for debugging only.
  std::string description() const;
};

// One trading day of a trend, items in time order.
struct VTStockTrendItemGroup {
  std::vector<VTStockTrendItem> items;
  int32_t date = 0;  // yyyymmdd

  // The volume of the minute at `index` of this day: the item's cumulative volume less the one before it;
  // the day's first item stands for itself. Minute volumes never cross a day boundary. 0 out of range.
  int64_t minuteVolume(size_t index) const;
};

// A trend series: one group for a one-day trend, five for a five-day trend, oldest day first.
struct VTStockTrendData {
  std::vector<VTStockTrendItemGroup> itemGroups;
  int32_t crc = 0;  // carried with the series; nothing here computes or checks it
  bool isDay5Trend = false;
};

// One K-line bar.
struct VTStockKlineItem {
  int32_t date = 0;  // yyyymmdd
  int32_t time = 0;  // HHMM, for bars shorter than a day
  double openPrice = 0;
  double highPrice = 0;
  double lowPrice = 0;
  double closePrice = 0;
  double settlement = 0;  // futures
  int64_t money = 0;
  int64_t volume = 0;

  std::string description() const;
};

// The bar list of a K-line series, oldest bar first. Shared, not copied, by the view model and the indicators.
using VTStockKlineItemList = std::vector<VTStockKlineItem>;

// A K-line series. A new series has no bar list until one is set.
struct VTStockKline {
  std::shared_ptr<VTStockKlineItemList> klineDatas;
  int32_t period = 0;  // the period code that the answer carries (the request's period)
};

// One deal of the tick list.
struct VTStockTickItem {
  int32_t time = 0;  // HHMMSSmmm: hours = time / 10000000, minutes = time % 10000000 / 100000
  uint8_t tradeFlag = 0;  // 0: at the bid (seller-initiated); anything else: at the offer (buyer-initiated)
  double price = 0;
  int64_t volume = 0;
  int64_t count = 0;      // orders behind the deal, as an answer may carry it
  int32_t transKind = 0;  // as an answer may carry it

  bool isBuyerInitiated() const { return tradeFlag != 0; }
  std::string description() const;
};

// The tick list of one security, oldest deal first. A new object has neither stock nor list.
struct VTDealDetails {
  std::shared_ptr<VTStock> stock;
  std::shared_ptr<std::vector<VTStockTickItem>> dealItems;
};

// One point of a fund's net-value series.
struct VTStockNetValueItem {
  double unitNetValue = 0;
  double addUpUnitNetValue = 0;
  double dailyProfit = 0;
  double latestWeeklyYield = 0;
  std::optional<double> endDate;  // the point's date, as wall seconds since 1970 (tavi::Clock's scale)
};

// A fund's net-value series, oldest first. A new object has no list until one is set.
struct VTStockNetValueData {
  std::shared_ptr<std::vector<VTStockNetValueItem>> netValues;
};
