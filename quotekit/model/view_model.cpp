/*
 * Turns the shared quote models into the texts, counts and extremes that charts and lists draw.
 * Each pointer on the way to a value may be null, so the methods check it first and answer with a
 * neutral result such as 0, an empty optional or "(null)". Trend data are stored as one group per
 * day, and the index lookups walk these groups as if they were one series. The net-value extremes
 * first clamp the requested range and then scan it.
 */
#include "quotekit/model/view_model.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"

std::shared_ptr<VTStock> VTViewModel::stock() const { return realtime ? realtime->stock : nullptr; }

// The stock is written into the snapshot itself, so whoever else holds that snapshot sees the new
// stock too.
void VTViewModel::setStock(std::shared_ptr<VTStock> stock) {
  if (!realtime) realtime = std::make_shared<VTRealtime>();
  realtime->stock = std::move(stock);
}

std::string VTViewModel::getPriceChange() const {
  const std::shared_ptr<VTStock> security = stock();
  const int32_t decimals = VTQuoteUtils::shareInstance().getPriceDecimal(security.get());
  const double change = realtime ? realtime->priceChange : 0;
  const std::string text = VTQuoteFormatUtils::formatDouble(change, decimals);
  // The formatted text brings its own minus; just the plus is added. The unrounded change decides,
  // so 0.001 at two decimals reads "+0.00".
  return change > 0 ? "+" + text : text;
}

std::string VTViewModel::getPriceChangePercent() const {
  const float percent = realtime ? realtime->priceChangePercent : 0;
  const float change = realtime ? realtime->priceChange : 0;
  // Compares with exactly 0, so a tiny non-zero percentage goes through normal formatting. The
  // percentage is a fraction: 0.0123 becomes "+1.23%".
  if (percent == 0 && change < 0) return "-0.00%";
  const std::string text = VTQuoteFormatUtils::formatPercent(percent);
  return percent > 0 ? "+" + text : text;
}

std::string VTViewModel::description() const {
  char self[48];
  std::snprintf(self, sizeof self, "<VTViewModel: %p>", static_cast<const void*>(this));
  const std::shared_ptr<VTStock> security = stock();
  return "<" + std::string(self) + " stock:" + (security ? security->description() : "(null)") +
         ",realtime:" + (realtime ? realtime->description() : "(null)") + ",price change:" + getPriceChange() +
         ",price change percent:" + getPriceChangePercent() + ">";
}

// ---- Trend ------------------------------------------------------------------------------------

std::optional<VTStockTrendItem> VTTrendViewModel::getTrendItem(uint64_t index) const {
  if (!trendData) return std::nullopt;
  for (const VTStockTrendItemGroup& group : trendData->itemGroups) {
    // What remains of the index is relative to the current group. With groups of 3 and 2 items,
    // index 4 fails the first test, becomes 1 and picks the second item of day two. The
    // subtraction runs only when the index is at least the size, so the unsigned value cannot
    // wrap; empty groups are passed over.
    if (index < group.items.size()) return group.items[index];
    index -= group.items.size();
  }
  return std::nullopt;
}

uint64_t VTTrendViewModel::getGroupIndexByItemIndex(uint64_t index) const {
  // 0 is also the answer for the first day, so it does not tell whether there are data.
  if (!trendData) return 0;
  uint64_t groupIndex = 0;
  for (const VTStockTrendItemGroup& group : trendData->itemGroups) {
    if (index < group.items.size()) return groupIndex;
    index -= group.items.size();
    ++groupIndex;
  }
  return groupIndex;
}

std::optional<std::vector<VTTradeTime>> VTTrendViewModel::getOpenCloseTime() const {
  // The temporary shared pointer lives until the call returns, which keeps the raw pointer valid
  // during it.
  return VTQuoteUtils::shareInstance().getOpenCloseTime(stock().get());
}

int32_t VTTrendViewModel::getTradeMins() const { return VTQuoteUtils::shareInstance().getTradeMins(stock().get()); }

double VTTrendViewModel::getPrevClosePrice() const {
  const std::shared_ptr<VTStock> security = stock();
  return security ? security->preClosePrice : 0;
}

double VTTrendViewModel::getHighestPrice() const {
  double highest = getPrevClosePrice();
  if (!trendData) return highest;
  for (const VTStockTrendItemGroup& group : trendData->itemGroups) {
    for (const VTStockTrendItem& item : group.items) {
      if (item.price > highest) highest = item.price;
      if (item.wavg > 0 && item.wavg > highest) highest = item.wavg;
    }
  }
  return highest;
}

double VTTrendViewModel::getLowestPrice() const {
  // With a previous close of 0, as without a stock, no positive price can lower the result and it
  // stays 0.
  double lowest = getPrevClosePrice();
  if (!trendData) return lowest;
  for (const VTStockTrendItemGroup& group : trendData->itemGroups) {
    for (const VTStockTrendItem& item : group.items) {
      if (item.price < lowest) lowest = item.price;
      // An average of 0 means none is known and must not pull the scale down to 0. The price above
      // has no such test, so a price of 0 does count.
      if (item.wavg > 0 && item.wavg < lowest) lowest = item.wavg;
    }
  }
  return lowest;
}

float VTTrendViewModel::getMaxVolume() const {
  float largest = 0;
  if (!trendData) return largest;
  for (const VTStockTrendItemGroup& group : trendData->itemGroups) {
    for (size_t i = 0; i < group.items.size(); ++i) {
      // Item volumes are running totals, so the group works out the minute's share: totals of 100,
      // 250 and 250 peak at 150. A float holds whole numbers exactly up to 16777216; larger
      // volumes may be rounded.
      const auto volume = static_cast<float>(group.minuteVolume(i));
      if (volume > largest) largest = volume;
    }
  }
  return largest;
}

uint64_t VTTrendViewModel::getTrendsCount() const {
  uint64_t count = 0;
  if (trendData) {
    for (const VTStockTrendItemGroup& group : trendData->itemGroups) count += group.items.size();
  }
  return count;
}

bool VTTrendViewModel::isDay5Trend() const { return trendData && trendData->isDay5Trend; }

// ---- Ticks and net values -----------------------------------------------------------------------

uint64_t VTTickViewModel::dataCount() const {
  return dealDetails && dealDetails->dealItems ? dealDetails->dealItems->size() : 0;
}

std::optional<VTStockNetValueItem> VTNetValueViewModel::getNetValueItem(uint64_t index) const {
  // The count is 0 when either pointer is null, so this one test also guards the dereference
  // below.
  if (index >= getNetValueCount()) return std::nullopt;
  return (*netValueData->netValues)[index];
}

uint64_t VTNetValueViewModel::getNetValueCount() const {
  return netValueData && netValueData->netValues ? netValueData->netValues->size() : 0;
}

namespace {

// Clamps first..last to a series of `count` points; false when nothing is left to look at.
bool clampRange(uint64_t count, uint64_t& first, uint64_t& last) {
  // Needs a count above 0, or the unsigned count - 1 would wrap; both callers rule out an empty
  // series first.
  if (last >= count) last = count - 1;
  // A start past the end goes back to 0, not to the last point: with 5 points, 9..2 becomes 0..2,
  // while 3..1 stays crossed and is refused.
  if (first >= count) first = 0;
  return first <= last;
}

}  // namespace

double VTNetValueViewModel::getTopNetValueFrom(uint64_t first, uint64_t last) const {
  const uint64_t count = getNetValueCount();
  if (count == 0 || !clampRange(count, first, last)) return 0;
  // Starting at 0 means the result is never negative, even if all values in the range are.
  double top = 0;
  for (uint64_t i = first; i <= last; ++i) top = std::max(top, (*netValueData->netValues)[i].unitNetValue);
  return top;
}

double VTNetValueViewModel::getBottomNetValueFrom(uint64_t first, uint64_t last) const {
  const uint64_t count = getNetValueCount();
  if (count == 0) return 0;
  if (!clampRange(count, first, last)) return FLT_MAX;
  double bottom = FLT_MAX;
  for (uint64_t i = first; i <= last; ++i) bottom = std::min(bottom, (*netValueData->netValues)[i].unitNetValue);
  return bottom;
}
