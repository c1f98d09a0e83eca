// The identity of a security on the quote side: code, code type and the two classifications that
// screens and converters derive from the code type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// Market class of a code type.
enum class VTMarketType : uint32_t {
  Other = 0,
  ShanghaiShenzhen = 1,
  UnitedStates = 2,
  HongKong = 3,
  Futures = 4,
};

// Product class of a code type.
enum class VTProductType : uint32_t {
  Stock = 1,
  Index = 2,
  Sector = 3,
  Fund = 4,
  Bond = 5,
};

// One security. A plain model: no lock, shared between the request that asked for it, the snapshots
// built for it and the screens that show it, so it is held by std::shared_ptr. An empty text stands
// for an absent one.
class VTStock {
 public:
  VTStock() = default;
  virtual ~VTStock() = default;

  std::string stockCode;
  std::string stockName;
  // Previous close in price units (already divided by the price scale).
  double preClosePrice = 0;
  // Stored and returned only.
  uint64_t specialMarker = 0;
  // Pinyin forms of the name; only the JSON mapping of quote data reads them.
  std::vector<std::string> chi_spelling_grp;

  const std::string& codeType() const { return codeType_; }
  // Normalising write: a value without "." is upper-cased and the short market names "HK", "DCE",
  // "SZ", "SS" and "CZCE" become the quote server's market codes; a value with "." is kept as
  // written. The first non-empty value ever written is kept, unchanged, as originalCodeType().
  void setCodeType(const std::string& value);
  const std::string& originalCodeType() const { return originalCodeType_; }

  // The code type up to its first "." (the whole code type when it has none).
  std::string market() const;
  VTMarketType marketType() const;
  // A stock without a code type counts as a plain stock.
  VTProductType productType() const;

  // The dictionary form {"stockCode", "codeType", "stockName", "prevPrice"} kept by the search
  // history and fixed index lists; absent values and a previous close of 0 or below are left out.
  nlohmann::ordered_json jsonObject() const;
  // A new stock from the dictionary form, or nullptr when the value is not an object or its code or
  // code type is missing or empty. The code type is upper-cased before the normalising write.
  static std::shared_ptr<VTStock> stockFromJson(const nlohmann::ordered_json& json);

  // Debugging text.
  std::string description() const;

 private:
  std::string codeType_;
  std::string originalCodeType_;
};

// A sector: a stock whose code names a sector list (for example code "2", code type "XBUS").
class VTBlockItem : public VTStock {
 public:
  int32_t blockLevel = 0;
};
