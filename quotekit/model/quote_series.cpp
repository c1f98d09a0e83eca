#include "quotekit/model/quote_series.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The base debugging description of an object: its class and address, as the home platform printed it.
std::string baseDescription(const char* className, const void* self) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "<%s: %p>", className, self);
  return buffer;
}

std::string formatted(const char* format, auto... args) {
  int length = std::snprintf(nullptr, 0, format, args...);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

}  // namespace

std::string VTStockTrendItem::description() const {
  return formatted("<%s price:%f,avg:%f,wavg:%f,vol:%" PRId64 ",money:%" PRId64 ">",
                   baseDescription("VTStockTrendItem", this).c_str(), price, avg, wavg, vol, money);
}

int64_t VTStockTrendItemGroup::minuteVolume(size_t index) const {
  if (index >= items.size()) return 0;
  if (index == 0) return items[0].vol;
  return items[index].vol - items[index - 1].vol;
}

std::string VTStockKlineItem::description() const {
  // The field labels are kept as the debugging output always printed them, odd spellings included.
  return formatted(
      "<<%s> date:%d,time:%d,openPrice:%f,highprice:%f,lowprice%f,closePrice:%f,money:%" PRId64
      ",volume:%" PRId64 ">",
      baseDescription("VTStockKlineItem", this).c_str(), date, time, openPrice, highPrice, lowPrice, closePrice,
      money, volume);
}

std::string VTStockTickItem::description() const {
  return formatted("<%s %d %f %" PRId64 ">", baseDescription("VTStockTickItem", this).c_str(), time, price,
                   volume);
}
