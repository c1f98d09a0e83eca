// The market information the quote server sends at start-up (function 2002): per market code type
// the price scale, price decimals, lot size, trading date and trading sessions. Plain values, copied
// freely; the shared cache of them is VTQuoteUtils (quote_utils.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One trading session, times as HHMM. A close not after the open ends on the next day.
struct VTTradeTime {
  int32_t openTime = 0;
  int32_t closeTime = 0;

  VTTradeTime() = default;
  VTTradeTime(int32_t open, int32_t close) : openTime(open), closeTime(close) {}
  static VTTradeTime initWithOpenTime(int32_t open, int32_t close) { return {open, close}; }
  bool operator==(const VTTradeTime&) const = default;

  std::string description() const;
};

// One market type of a market, found by its type key "<marketCode>.<marketTypeCode>", which equals
// the code type of the stocks of that type.
struct VTTypeItem {
  std::string marketCode;
  std::string marketTypeCode;
  std::string marketTypeName;
  int32_t priceScale = 0;
  int32_t priceDecimal = 0;
  int32_t tradeDate = 0;
  int32_t hand = 0;
  std::vector<VTTradeTime> tradeTimes;

  // Trading minutes per day over all sessions; a session that ends on the next day counts across
  // midnight (2100-230 is 330 minutes, equal times a whole day). No sessions give 0.
  int32_t tradeMins() const;
  std::string typeKey() const { return marketCode + "." + marketTypeCode; }
  bool operator==(const VTTypeItem&) const = default;

  std::string description() const;
};

struct VTMarket {
  std::string marketCode;
  std::string marketName;
  int32_t marketDate = 0;
  int32_t tradeDate = 0;
  std::string timezone;
  bool summerTimeFlag = false;
  std::vector<VTTypeItem> typeItems;

  bool operator==(const VTMarket&) const = default;

  std::string description() const;
};

// Markets by market code, as the answer of function 2002 is converted.
using VTMarketDictionary = std::map<std::string, VTMarket>;
