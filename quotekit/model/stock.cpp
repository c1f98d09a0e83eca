/*
 * Derives what kind of security a code type names and maps a security to and from JSON.
 * setCodeType() is the one place that writes the code type and brings short market names to the
 * server's form. market(), marketType() and productType() work from the stored text at each call,
 * so a new code type takes effect at once. stockFromJson() goes through the same setter, which
 * keeps restored securities classified like fresh ones.
 */
#include "quotekit/model/stock.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"
#include "quotekit/model/ascii_text.h"

namespace {

// The stock's own market table counts the third-board market "NEEQ" with Shanghai and Shenzhen,
// unlike the code-type classifier of VTQuoteUtils.
VTMarketType marketTypeOfUpper(std::string_view upper) {
  // Scanned in order; the first matching prefix decides.
  static constexpr std::pair<std::string_view, VTMarketType> kPrefixes[] = {
      {"XSHG", VTMarketType::ShanghaiShenzhen}, {"XSHE", VTMarketType::ShanghaiShenzhen},
      {"XBHS", VTMarketType::ShanghaiShenzhen}, {"NEEQ", VTMarketType::ShanghaiShenzhen},
      {"XNAS", VTMarketType::UnitedStates},     {"XNYS", VTMarketType::UnitedStates},
      {"XASE", VTMarketType::UnitedStates},     {"XBUS", VTMarketType::UnitedStates},
      {"XHKG", VTMarketType::HongKong},         {"XBHK", VTMarketType::HongKong},
      {"CCFX", VTMarketType::Futures},          {"XSGE", VTMarketType::Futures},
      {"XDCE", VTMarketType::Futures},          {"XZCE", VTMarketType::Futures},
      {"CFFE", VTMarketType::Futures},
  };
  // The text must already be upper-case. Matching by prefix lets longer types through, so
  // "XSHG.ESB" and "XHKG-M.DB" find their market; an empty text ends as Other.
  for (const auto& [prefix, type] : kPrefixes) {
    if (upper.starts_with(prefix)) return type;
  }
  return VTMarketType::Other;
}

}  // namespace

void VTStock::setCodeType(const std::string& value) {
  codeType_ = value;
  // This runs before any rewriting: after a first write of "hk" the code type is "XHKG" and the
  // original stays "hk". Later writes, including an empty one, leave it alone.
  if (originalCodeType_.empty()) originalCodeType_ = value;
  // The value was stored above, so returning here keeps a dotted one with its case. Readers that
  // compare code types therefore have to ignore case.
  if (value.empty() || value.find('.') != std::string::npos) return;
  std::string upper = quotekit::asciiUpper(value);
  if (upper == "HK") {
    codeType_ = "XHKG";
  } else if (upper == "DCE") {
    codeType_ = "XDCE";
  } else if (upper == "SZ") {
    codeType_ = "XSHE";
  } else if (upper == "SS") {
    codeType_ = "XSHG";
  } else if (upper == "CZCE") {
    codeType_ = "XZCE";
  } else {
    // Names without a short form are only upper-cased: "xshg" becomes "XSHG".
    codeType_ = std::move(upper);
  }
}

// Without a "." find() returns npos, and substr() then takes the whole text.
std::string VTStock::market() const { return codeType_.substr(0, codeType_.find('.')); }

VTMarketType VTStock::marketType() const { return marketTypeOfUpper(quotekit::asciiUpper(codeType_)); }

VTProductType VTStock::productType() const {
  const std::string upper = quotekit::asciiUpper(codeType_);
  // Sectors first: a sector board's code type stays a sector even when it names an index type.
  for (std::string_view prefix : {"XBHS", "XBHK", "XBUS"}) {
    if (upper.starts_with(prefix)) return VTProductType::Sector;
  }
  if (upper.find(".MRI") != std::string::npos) return VTProductType::Index;
  // Bonds need the exact code type, whereas the funds below match by prefix, so that "XSHG.EM.ETF"
  // counts as a fund.
  if (upper == "XSHG.D" || upper == "XSHE.D" || upper == "XHKG-M.DB") return VTProductType::Bond;
  for (std::string_view prefix : {"XSHG.EU", "XSHG.EM", "XSHE.EU", "XSHE.EM"}) {
    if (upper.starts_with(prefix)) return VTProductType::Fund;
  }
  // Whatever matched nothing above lands here, including futures such as "XDCE" and unknown or
  // empty code types.
  return VTProductType::Stock;
}

nlohmann::ordered_json VTStock::jsonObject() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (!stockCode.empty()) json["stockCode"] = stockCode;
  // The normalised form is written, so the original code type does not survive a round trip
  // through JSON.
  if (!codeType_.empty()) json["codeType"] = codeType_;
  if (!stockName.empty()) json["stockName"] = stockName;
  if (preClosePrice > 0) json["prevPrice"] = preClosePrice;
  return json;
}

std::shared_ptr<VTStock> VTStock::stockFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return nullptr;
  std::string code = tavi::stringValue(json, "stockCode");
  std::string codeType = tavi::stringValue(json, "codeType");
  if (code.empty() || codeType.empty()) return nullptr;
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = std::move(code);
  // Upper-casing first also reaches dotted values, which the setter would keep as written. The
  // original code type of a restored stock is thus the upper-cased text, not the one in the JSON.
  stock->setCodeType(quotekit::asciiUpper(codeType));
  stock->stockName = tavi::stringValue(json, "stockName");
  stock->preClosePrice = tavi::doubleValue(json, "prevPrice");
  return stock;
}

std::string VTStock::description() const {
  char self[32];
  std::snprintf(self, sizeof self, "%p", static_cast<const void*>(this));
  return "<<VTStock: " + std::string(self) + "> StockName:" + stockName + " StockCode:" + stockCode +
         " CodeType:" + codeType_ + ">";
}
