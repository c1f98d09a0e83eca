// VTQuoteUtils: the shared market-information cache with its file, the market and product
// classification of code types, and the quote colours.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quotekit/model/market_info.h"
#include "quotekit/model/quote_color.h"
#include "quotekit/model/stock.h"

namespace tavi {
class PlistDictionary;
}
class VTRealtime;
struct VTStockTrendData;
struct VTStockKline;

// Per-role colours that a chart passes in place of the shared ones; a missing role falls back to
// the shared colour of that role.
struct VTColorOptions {
  std::optional<VTColor> riseColor;
  std::optional<VTColor> fallColor;
  std::optional<VTColor> stableColor;
};

// Thread safety: every operation may be called from any thread. The cache is guarded by one lock
// that lookups take too (a lookup is one map search); copies are handed out, never references into
// the cache. The operations the home platform had as class operations forwarding to the shared
// instance are called on shareInstance() here, except the classifications, which need no instance.
class VTQuoteUtils {
 public:
  // The process's instance, created on the first call, which also reads the cache file
  // "marketInfo" in the documents folder once; later callers wait until that is done.
  static VTQuoteUtils& shareInstance();

  // A separate instance over `filePath` with an empty cache and the default colours. It does not
  // read the file (readMarketInfoFromFile does). An empty path means "marketInfo" in the documents
  // folder of the current home, looked up at each read and write (the shared instance).
  explicit VTQuoteUtils(std::string filePath);
  // Waits for saves still writing the file.
  ~VTQuoteUtils();
  VTQuoteUtils(const VTQuoteUtils&) = delete;
  VTQuoteUtils& operator=(const VTQuoteUtils&) = delete;

  // ---- Market information -------------------------------------------------------------------

  // Merges the markets of a market-information answer: a known type (by "<marketCode>.<typeCode>")
  // takes the new name, scale, decimals, trading date, lot and sessions but keeps its codes; an
  // unknown type is added; types are never removed; the given markets replace those of the same
  // code. From then on readMarketInfoFromFile does nothing. The file is then rewritten on the
  // worker pool (dispatchGlobal), also for an empty answer; the caller never waits for it. Always
  // true.
  bool updateMaketInfo(const VTMarketDictionary& markets);
  // Writes a snapshot of the markets to the file atomically. A failed write is dropped: the next
  // update writes the whole file again. Saves are written in the order their snapshots are taken.
  void saveMarketInfoToFile();
  // Restores the cache from the file unless an update has already arrived. A missing or unreadable
  // file restores nothing; entries of the wrong kind are skipped.
  void readMarketInfoFromFile();
  // The file form of one market, one type item and one session: {"marketCode", "marketName",
  // "marketDate", "tradeDate", "timezone", "summerTimeFlag", "typeItems"}, a type item with its
  // scale under "priceUnit", a session {"openTime", "closeTime"}. Empty texts and lists are left out.
  static tavi::PlistDictionary dicFromCvMarket(const VTMarket& market);
  static tavi::PlistDictionary dicFromTypeItem(const VTTypeItem& item);
  static tavi::PlistDictionary dicFromTradeTime(const VTTradeTime& session);
  // Blocks until every background save started so far has finished (tests, shutdown).
  void waitForPendingSaves();

  // Price divisor of the stock's code type; 1 for no stock, an unknown type or a scale not above 0,
  // so callers can always divide by it.
  int32_t getPriceScale(const VTStock* stock) const;
  // Price decimals of the stock's code type as stored; 0 for no stock, 2 for an unknown type.
  int32_t getPriceDecimal(const VTStock* stock) const;
  // Trading sessions of the stock's code type (possibly none); for an unknown type 930-1130 and
  // 1300-1500; nothing for no stock.
  std::optional<std::vector<VTTradeTime>> getOpenCloseTime(const VTStock* stock) const;
  // Trading minutes per day; 0 for no stock, 240 for an unknown type.
  int32_t getTradeMins(const VTStock* stock) const;

  // Snapshots of the cache.
  VTMarketDictionary marketItems() const;
  std::map<std::string, VTTypeItem> marketTypeMap() const;
  // The type item of a code type (taken as it is, no change of case), if the cache has one.
  std::optional<VTTypeItem> typeItem(const std::string& codeType) const;
  bool hasTypeItem(const std::string& codeType) const;
  bool hasUpdate() const;
  std::string filePath() const;

  // ---- Classification (no cache involved) ----------------------------------------------------

  // Market class by prefix of the upper-cased code type; Other when nothing matches or it is empty.
  static VTMarketType getMarketType(const std::string& codeType);
  // Market class by prefix of the code type as it is (no change of case); ShanghaiShenzhen when
  // nothing matches, Other only for an empty code type.
  static VTMarketType getStockCategoryByType(const std::string& codeType);
  static VTMarketType getStockCategory(const VTStock* stock);
  // The upper-cased code type contains ".MRI".
  static bool isIndex(const VTStock* stock);
  // The upper-cased code type begins with "XBHS.", "XBHK." or "XBUS.".
  static bool isBlock(const VTStock* stock);
  // The upper-cased code type is exactly "XSHG.D", "XSHE.D" or "XHKG-M.DB".
  static bool isDebenture(const VTStock* stock);
  // The upper-cased code type is exactly one of the six exchange-traded and listed fund types.
  static bool isFund(const VTStock* stock);

  // ---- Colours --------------------------------------------------------------------------------

  VTColor riseColor() const;
  VTColor fallColor() const;
  VTColor stableColor() const;
  // Each colour given replaces that role's colour; a missing one leaves it.
  void setRiseColor(std::optional<VTColor> rise, std::optional<VTColor> fallColor,
                    std::optional<VTColor> stableColor);
  // Fall colour when the new price is above 0 and below the previous one, stable colour when the
  // two are equal, else rise colour (a new price of 0 or below is never shown falling). The shared
  // instance's colours unless `options` names that role.
  static VTColor getColorWithPrevPrice(double prevPrice, double newPrice, const VTColorOptions* options = nullptr);
  // Rise colour above 0, fall colour below 0, stable colour otherwise (0, -0 and NaN).
  static VTColor getColorWithPriceChange(double change);

  // ---- JSON form of quote data -----------------------------------------------------------------
  // Every value is written as a text; readers accept texts or numbers and read what the writers
  // write (prices rounded to the decimals they were written with). Ratios travel as percentages.

  // The 53 realtime field names the mapping knows, and the 13 of a quote-list row, in order.
  static const std::vector<std::string>& realtimeAvailableFieldnames();
  static const std::vector<std::string>& realtimeListFieldsNames();
  // The text of one field of a snapshot; empty for a name the mapping does not know.
  static std::string getValueForFieldName(std::string_view fieldName, const VTRealtime& realtime);
  // A row {"<code>.<original code type>": [texts of the fields in order]}.
  static nlohmann::ordered_json genJsonFromRealtime(const VTRealtime& realtime, const std::vector<std::string>& fields);
  // The list form {"fields": [...], "data": [rows]}; null members are skipped.
  static nlohmann::ordered_json genJsonFromRealtimes(const std::vector<std::shared_ptr<VTRealtime>>& realtimes,
                                                     const std::vector<std::string>& fields);
  // Snapshots of the list form, rows whose value count differs from the field count skipped;
  // nothing when "data" is missing or empty.
  static std::optional<std::vector<std::shared_ptr<VTRealtime>>> realtimesFromJson(const nlohmann::ordered_json& json);
  // Sets the fields named in `fields` from the values at the same index of the array `values`;
  // unknown names and "chi_spelling_grp" are skipped. Gives the snapshot a stock if it has none.
  static void fillRealtime(VTRealtime& realtime, const nlohmann::ordered_json& values,
                           const std::vector<std::string>& fields);
  // The stock of a row key "<code>.<code type>": split at the last point, moving left while the
  // code type is unknown to the shared cache and the code still holds a point. Null without a point.
  static std::shared_ptr<VTStock> stockFromString(std::string_view key);
  // A new, empty snapshot; the argument is not read.
  static std::shared_ptr<VTRealtime> genReatimeFromJson(const nlohmann::ordered_json& json);
  // {"trends": [{"date", "trend": [{"hq_px", "avg_px", "business_amount", "business_balance",
  // "wavg_px", "min_time"}]}]} and back.
  static nlohmann::ordered_json genJsonFromTrendData(const VTStockTrendData& trendData);
  static std::shared_ptr<VTStockTrendData> trendDataFromJson(const nlohmann::ordered_json& json);
  // {"period", "kline": [{"open_px", "high_px", "low_px", "close_px", "date", "min_time",
  // "settlement", "business_balance", "business_amount"}]} and back; an empty "kline" list leaves
  // the series without a bar list.
  static nlohmann::ordered_json genJsonFromKlineData(const VTStockKline& kline);
  static std::shared_ptr<VTStockKline> klineDataFromJson(const nlohmann::ordered_json& json);

 private:
  std::optional<VTTypeItem> typeItemLocked(const std::string& codeType) const;
  void startBackgroundSave();

  const std::string filePath_;

  mutable std::mutex lock_;  // guards the two maps and hasUpdate_
  VTMarketDictionary marketItems_;
  std::map<std::string, VTTypeItem> marketTypeMap_;
  bool hasUpdate_ = false;

  std::mutex saveOrder_;  // one save at a time, so the newest snapshot is written last

  std::mutex pendingLock_;
  std::condition_variable pendingDone_;
  int pendingSaves_ = 0;

  mutable std::mutex colorLock_;
  VTColor riseColor_;
  VTColor fallColor_;
  VTColor stableColor_;
};
