// The realtime snapshot of one security, built whole from each realtime answer and replaced, never
// updated, by the next. Plain models: no lock; prices are in price units (already divided by the
// price scale), volumes in shares, rates are fractions unless a member says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quotekit/model/stock.h"

// Trade status codes of VTRealtime::tradeStatus; VTQuoteFormatUtils::formatTradeStatus gives their
// display names. Screens treat Halted and Stopped as halted.
enum VTTradeStatus : int32_t {
  VTTradeStatusNewProduct = 0,
  VTTradeStatusBetweenPhases = 1,
  VTTradeStatusBreak = 2,
  VTTradeStatusMarketClosed = 3,
  VTTradeStatusToBeRemoved = 4,
  VTTradeStatusEndOfDay = 5,
  VTTradeStatusFixedPriceAuction = 6,
  VTTradeStatusHalted = 7,
  VTTradeStatusSuspended = 8,
  VTTradeStatusIntradayAuction = 9,
  VTTradeStatusIntradayAuctionBalancing = 10,
  VTTradeStatusIntradayAuction2 = 11,
  VTTradeStatusCallAuction = 12,
  VTTradeStatusOpeningAuctionBalancing = 13,
  VTTradeStatusOpeningAuctionPreBalancing = 14,
  VTTradeStatusNonTrading = 15,
  VTTradeStatusPostTrade = 16,
  VTTradeStatusPreTrade = 17,
  VTTradeStatusNotOpen = 18,
  VTTradeStatusTrading = 19,
  VTTradeStatusVolatilityInterruption = 20,
  VTTradeStatusStopped = 21,
  VTTradeStatusCircuitBreakRecoverable = 22,
  VTTradeStatusCircuitBreakFinal = 23,
};

// Financial figures as ready-made display texts (empty when absent).
struct VTFinancialItem {
  std::string totalShares;
  std::string circulationShares;
  std::string netAsset;
  std::string ROE;
  std::string PE;
  std::string PBRate;
  std::string EPS;
  std::string stockHolders;
  std::string totalValue;
  std::string circulationValue;

  std::string description() const;
};

// One level of the bid or offer queue. A price of 0 is an empty level.
struct VTPriceVolumeItem {
  double price = 0;
  uint64_t volume = 0;
  // Volumes of the single orders queued at the level, shares.
  std::vector<int64_t> entrustQueue;
  uint64_t entrustCount = 0;

  std::string description() const;
};

class VTRealtime {
 public:
  std::shared_ptr<VTStock> stock;
  int64_t timestamp = 0;
  int32_t tradeMinutes = 0;
  std::string currency;
  int32_t tradeStatus = 0;
  double openPrice = 0;
  double highPrice = 0;
  double lowPrice = 0;
  double newPrice = 0;
  double closePrice = 0;
  double preClosePrice = 0;
  int64_t volume = 0;
  int64_t totalMoney = 0;
  // Shown instead of totalMoney when strictly between 0 and 100000.
  double totalMoneyDouble = 0;
  int64_t current = 0;
  double turnoverRation = 0;
  int64_t totalBuy = 0;
  int64_t totalSell = 0;
  int32_t hand = 0;
  float priceChange = 0;
  float priceChangePercent = 0;
  int32_t riseSpeed = 0;
  double w52High = 0;
  double w52Low = 0;
  double popc = 0;
  double highLimitPrice = 0;
  double lowLimitPrice = 0;
  int64_t outside = 0;
  int64_t inside = 0;
  float volumeRatio = 0;
  // Percent as the quote data manager fills it (5.23 is 5.23 %).
  float amplitude = 0;
  float min5_chgpct = 0;
  double averagePrice = 0;
  double weightingAveragePrice = 0;
  // Hundredths of a percent as the quote data manager fills it (2345 is 23.45 %).
  float entrustRate = 0;
  int64_t entrustDiff = 0;
  double fundNetValue = 0;
  double iopv = 0;
  double premium = 0;
  double premiumRate = 0;
  // Best level first.
  std::vector<VTPriceVolumeItem> buyPriceList;
  std::vector<VTPriceVolumeItem> sellPriceList;
  VTFinancialItem financial;
  double ipo_price = 0;
  int32_t issue_date = 0;
  int32_t totalStocks = 0;
  int32_t riseCount = 0;
  int32_t fallCount = 0;
  // Leading members of an index or sector; empty until a converter fills them.
  std::vector<std::shared_ptr<VTRealtime>> riseLeading;
  std::vector<std::shared_ptr<VTRealtime>> fallLeading;
  int64_t amount = 0;
  int64_t prevAmount = 0;
  int64_t amountDelta = 0;
  double prevSettlement = 0;
  double settlement = 0;
  uint32_t exercise_date = 0;
  uint32_t expire_date = 0;
  double exercise_price = 0;
  std::string call_put;
  std::string underlying;
  double gamma_index = 0;
  double delta_index = 0;
  double real_leverage = 0;
  double option_price = 0;

  std::string description() const;
};
