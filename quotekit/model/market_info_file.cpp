// The market-information cache file "marketInfo": an XML property list keyed by market code.
#include <optional>

#include "platform/foundation/files.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/text.h"
#include "quotekit/model/quote_utils.h"

namespace {

using tavi::PlistArray;
using tavi::PlistDictionary;
using tavi::PlistValue;

// Tolerant readers: a file written by an older or foreign writer may hold numbers as texts or
// reals; a value of any other kind reads as 0 or empty instead of failing the whole file.
int32_t intOf(const PlistDictionary& dictionary, std::string_view key) {
  const PlistValue* value = dictionary.find(key);
  if (!value) return 0;
  if (value->isString()) return tavi::intValueOf(value->asString());
  return static_cast<int32_t>(value->asInteger());
}

std::string textOf(const PlistDictionary& dictionary, std::string_view key) {
  const PlistValue* value = dictionary.find(key);
  return value && value->isString() ? value->asString() : std::string();
}

const PlistArray* arrayOf(const PlistDictionary& dictionary, std::string_view key) {
  const PlistValue* value = dictionary.find(key);
  return value && value->isArray() ? &value->asArray() : nullptr;
}

}  // namespace

VTQuoteUtils& VTQuoteUtils::shareInstance() {
  // Never destroyed: saves started late in the process still run when it exits (the worker pool
  // finishes them before the exit-time destructors).
  static VTQuoteUtils* const shared = [] {
    auto* utils = new VTQuoteUtils(std::string());
    utils->readMarketInfoFromFile();
    return utils;
  }();
  return *shared;
}

std::string VTQuoteUtils::filePath() const {
  if (!filePath_.empty()) return filePath_;
  return tavi::joinPath(tavi::documentsDirectory(), "marketInfo");
}

PlistDictionary VTQuoteUtils::dicFromTradeTime(const VTTradeTime& session) {
  return PlistDictionary{{"openTime", session.openTime}, {"closeTime", session.closeTime}};
}

PlistDictionary VTQuoteUtils::dicFromTypeItem(const VTTypeItem& item) {
  PlistDictionary dictionary;
  if (!item.marketCode.empty()) dictionary.set("marketCode", item.marketCode);
  if (!item.marketTypeCode.empty()) dictionary.set("marketTypeCode", item.marketTypeCode);
  if (!item.marketTypeName.empty()) dictionary.set("marketTypeName", item.marketTypeName);
  dictionary.set("priceUnit", item.priceScale);
  dictionary.set("priceDecimal", item.priceDecimal);
  dictionary.set("tradeDate", item.tradeDate);
  dictionary.set("hand", item.hand);
  if (!item.tradeTimes.empty()) {
    PlistArray sessions;
    for (const VTTradeTime& session : item.tradeTimes) sessions.emplace_back(dicFromTradeTime(session));
    dictionary.set("tradeTimes", std::move(sessions));
  }
  return dictionary;
}

PlistDictionary VTQuoteUtils::dicFromCvMarket(const VTMarket& market) {
  PlistDictionary dictionary;
  if (!market.marketCode.empty()) dictionary.set("marketCode", market.marketCode);
  if (!market.marketName.empty()) dictionary.set("marketName", market.marketName);
  dictionary.set("marketDate", market.marketDate);
  dictionary.set("tradeDate", market.tradeDate);
  if (!market.timezone.empty()) dictionary.set("timezone", market.timezone);
  dictionary.set("summerTimeFlag", market.summerTimeFlag);
  if (!market.typeItems.empty()) {
    PlistArray items;
    for (const VTTypeItem& item : market.typeItems) items.emplace_back(dicFromTypeItem(item));
    dictionary.set("typeItems", std::move(items));
  }
  return dictionary;
}

void VTQuoteUtils::saveMarketInfoToFile() {
  std::lock_guard order(saveOrder_);
  PlistDictionary snapshot;
  {
    std::lock_guard guard(lock_);
    for (const auto& [code, market] : marketItems_) snapshot.set(code, dicFromCvMarket(market));
  }
  // A failed write is dropped on purpose: the next update rewrites the whole file.
  (void)tavi::writePlistFile(filePath(), PlistValue(std::move(snapshot)));
}

void VTQuoteUtils::readMarketInfoFromFile() {
  std::lock_guard guard(lock_);
  if (hasUpdate_) return;
  std::optional<PlistValue> root = tavi::readPlistFile(filePath());
  if (!root || !root->isDictionary()) return;
  for (const auto& [fileKey, value] : root->asDictionary()) {
    if (!value.isDictionary()) continue;
    const PlistDictionary& stored = value.asDictionary();
    VTMarket market;
    market.marketCode = textOf(stored, "marketCode");
    // Markets are found by their code; one stored without it could never be looked up.
    if (market.marketCode.empty()) continue;
    market.marketName = textOf(stored, "marketName");
    market.marketDate = intOf(stored, "marketDate");
    market.tradeDate = intOf(stored, "tradeDate");
    market.summerTimeFlag = intOf(stored, "summerTimeFlag") != 0;
    market.timezone = textOf(stored, "timezone");
    if (const PlistArray* items = arrayOf(stored, "typeItems")) {
      for (const PlistValue& itemValue : *items) {
        if (!itemValue.isDictionary()) continue;
        const PlistDictionary& storedItem = itemValue.asDictionary();
        VTTypeItem item;
        // The type belongs to the market it is stored under, whatever code it carries itself.
        item.marketCode = market.marketCode;
        item.marketTypeCode = textOf(storedItem, "marketTypeCode");
        item.marketTypeName = textOf(storedItem, "marketTypeName");
        item.priceDecimal = intOf(storedItem, "priceDecimal");
        item.priceScale = intOf(storedItem, "priceUnit");
        item.tradeDate = intOf(storedItem, "tradeDate");
        item.hand = intOf(storedItem, "hand");
        if (const PlistArray* sessions = arrayOf(storedItem, "tradeTimes")) {
          for (const PlistValue& sessionValue : *sessions) {
            if (!sessionValue.isDictionary()) continue;
            item.tradeTimes.emplace_back(intOf(sessionValue.asDictionary(), "openTime"),
                                         intOf(sessionValue.asDictionary(), "closeTime"));
          }
        }
        market.typeItems.push_back(item);
        marketTypeMap_[item.typeKey()] = std::move(item);
      }
    }
    marketItems_[market.marketCode] = std::move(market);
  }
}
