/*
 * Computes the trading minutes of a market type and writes the market values out as nested text
 * for logs and debugging.
 */
#include "quotekit/model/market_info.h"

#include "platform/foundation/text.h"

namespace {

// The address tells instances apart, so equal values still give different texts.
std::string selfText(const char* className, const void* self) { return tavi::format("<%s: %p>", className, self); }

}  // namespace

int32_t VTTypeItem::tradeMins() const {
  int32_t minutes = 0;
  for (const VTTradeTime& session : tradeTimes) {
    // HHMM values can't be subtracted directly: 1130 - 930 is 200, but the session lasts (11 - 9)
    // * 60 + 30 - 30 = 120 minutes.
    minutes += (session.closeTime / 100 - session.openTime / 100) * 60 + session.closeTime % 100 -
               session.openTime % 100;
    // For 2100 to 230 the sum above is (2 - 21) * 60 + 30 = -1110, and one day more gives 330.
    if (session.closeTime <= session.openTime) minutes += 1440;
  }
  return minutes;
}

std::string VTTradeTime::description() const {
  return tavi::format("<%s; open time: %d; close time: %d>", selfText("VTTradeTime", this).c_str(), openTime,
                      closeTime);
}

std::string VTTypeItem::description() const {
  std::string sessions = "(";
  // The separator goes before each entry but the first, so an empty list prints as "()".
  for (size_t i = 0; i < tradeTimes.size(); ++i) sessions += (i ? ", " : "") + tradeTimes[i].description();
  sessions += ")";
  return tavi::format("<%s; marketCode: %s; marketTypeCode: %s; marketTypeName: %s; priceScale: %d; priceDecimal: %d; "
                      "tradeDate: %d; hand: %d; tradeTimes: %s>",
                      selfText("VTTypeItem", this).c_str(), marketCode.c_str(), marketTypeCode.c_str(),
                      marketTypeName.c_str(), priceScale, priceDecimal, tradeDate, hand, sessions.c_str());
}

// Nests the full text of each type, which in turn contains its sessions.
std::string VTMarket::description() const {
  std::string types = "(";
  for (size_t i = 0; i < typeItems.size(); ++i) types += (i ? ", " : "") + typeItems[i].description();
  types += ")";
  return tavi::format("<%s; marketCode: %s; marketName: %s; marketDate: %d; tradeDate: %d; timezone: %s; "
                      "summerTimeFlag: %s; typeItems: %s;>",
                      selfText("VTMarket", this).c_str(), marketCode.c_str(), marketName.c_str(), marketDate, tradeDate,
                      timezone.c_str(), summerTimeFlag ? "YES" : "NO", types.c_str());
}
