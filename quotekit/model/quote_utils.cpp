/*
 * Caches market and type information and answers from it the price scale, decimals and trading
 * hours of a stock; beside that it classifies code types by their text alone and holds the three
 * price colours. New information is merged into the cache first and then saved on the worker pool,
 * with a count of the saves still running. The cache is guarded by lock_, the save count by
 * pendingLock_ and the colours by colorLock_. Cache and colour getters return copies, so callers
 * can use the results without a lock.
 */
#include "quotekit/model/quote_utils.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include "platform/foundation/dispatch.h"
#include "quotekit/model/ascii_text.h"

// ---- Market information ---------------------------------------------------------------------

VTQuoteUtils::VTQuoteUtils(std::string filePath)
    : filePath_(std::move(filePath)),
      riseColor_(*VTColor::colorWithHex("#ed3331")),
      fallColor_(*VTColor::colorWithHex("#249b3a")),
      stableColor_(*VTColor::colorWithHex("#a3a3a3")) {}

// A save task holds a bare this pointer, so the object must outlive the last one.
VTQuoteUtils::~VTQuoteUtils() { waitForPendingSaves(); }

// Merges, never removes: markets and type items absent from the argument stay cached. The inner
// block lets go of lock_ before the save is counted and queued.
bool VTQuoteUtils::updateMaketInfo(const VTMarketDictionary& markets) {
  {
    std::lock_guard guard(lock_);
    hasUpdate_ = true;
    for (const auto& [code, market] : markets) {
      for (const VTTypeItem& item : market.typeItems) {
        auto it = marketTypeMap_.find(item.typeKey());
        if (it == marketTypeMap_.end()) {
          marketTypeMap_.emplace(item.typeKey(), item);
          continue;
        }
        // For a known key only these six fields are taken over; marketCode and marketTypeCode stay
        // as first stored.
        VTTypeItem& cached = it->second;
        cached.marketTypeName = item.marketTypeName;
        cached.priceScale = item.priceScale;
        cached.priceDecimal = item.priceDecimal;
        cached.tradeDate = item.tradeDate;
        cached.hand = item.hand;
        cached.tradeTimes = item.tradeTimes;
      }
    }
    // Markets, unlike type items, are replaced whole.
    for (const auto& [code, market] : markets) marketItems_[code] = market;
  }
  startBackgroundSave();
  return true;
}

void VTQuoteUtils::startBackgroundSave() {
  {
    std::lock_guard guard(pendingLock_);
    // Counted before the task is queued. If the task counted itself, a wait right after this call
    // could find 0 and return too early.
    ++pendingSaves_;
  }
  // On the worker pool, which finishes what it was given when the process exits.
  tavi::dispatchGlobal([this] {
    // Runs without pendingLock_, so a slow write does not hold up the counting of further saves.
    saveMarketInfoToFile();
    std::lock_guard guard(pendingLock_);
    // Notified with the lock held: a waiting destructor cannot go on until the guard is released,
    // so pendingDone_ still exists during the call.
    if (--pendingSaves_ == 0) pendingDone_.notify_all();
  });
}

// Blocks until the count is 0, including saves started while waiting. Must not be called from
// within a save task, which would wait for itself.
void VTQuoteUtils::waitForPendingSaves() {
  std::unique_lock guard(pendingLock_);
  pendingDone_.wait(guard, [this] { return pendingSaves_ == 0; });
}

// The caller must hold lock_. The key has to match exactly, case included.
std::optional<VTTypeItem> VTQuoteUtils::typeItemLocked(const std::string& codeType) const {
  auto it = marketTypeMap_.find(codeType);
  if (it == marketTypeMap_.end()) return std::nullopt;
  return it->second;
}

// The result is at least 1, so it can be used as a divisor: no stock, an unknown code type and a
// cached scale of 0 or less all give 1.
int32_t VTQuoteUtils::getPriceScale(const VTStock* stock) const {
  if (!stock) return 1;
  std::lock_guard guard(lock_);
  auto it = marketTypeMap_.find(stock->codeType());
  if (it == marketTypeMap_.end() || it->second.priceScale <= 0) return 1;
  return it->second.priceScale;
}

// No stock gives 0 decimals, an unknown code type gives 2.
int32_t VTQuoteUtils::getPriceDecimal(const VTStock* stock) const {
  if (!stock) return 0;
  std::lock_guard guard(lock_);
  auto it = marketTypeMap_.find(stock->codeType());
  return it == marketTypeMap_.end() ? 2 : it->second.priceDecimal;
}

// Empty only for a null stock. A cached code type answers with its own sessions, an unknown one
// with the default pair below.
std::optional<std::vector<VTTradeTime>> VTQuoteUtils::getOpenCloseTime(const VTStock* stock) const {
  if (!stock) return std::nullopt;
  {
    std::lock_guard guard(lock_);
    auto it = marketTypeMap_.find(stock->codeType());
    if (it != marketTypeMap_.end()) return it->second.tradeTimes;
  }
  // Two sessions of 120 minutes, which is the 240 that getTradeMins falls back to; the two
  // defaults have to change together.
  return std::vector<VTTradeTime>{{930, 1130}, {1300, 1500}};
}

int32_t VTQuoteUtils::getTradeMins(const VTStock* stock) const {
  if (!stock) return 0;
  std::lock_guard guard(lock_);
  auto it = marketTypeMap_.find(stock->codeType());
  return it == marketTypeMap_.end() ? 240 : it->second.tradeMins();
}

// Copied under the lock, so the caller can walk the result while an update changes the cache.
VTMarketDictionary VTQuoteUtils::marketItems() const {
  std::lock_guard guard(lock_);
  return marketItems_;
}

std::map<std::string, VTTypeItem> VTQuoteUtils::marketTypeMap() const {
  std::lock_guard guard(lock_);
  return marketTypeMap_;
}

std::optional<VTTypeItem> VTQuoteUtils::typeItem(const std::string& codeType) const {
  std::lock_guard guard(lock_);
  return typeItemLocked(codeType);
}

bool VTQuoteUtils::hasTypeItem(const std::string& codeType) const {
  std::lock_guard guard(lock_);
  return marketTypeMap_.contains(codeType);
}

bool VTQuoteUtils::hasUpdate() const {
  std::lock_guard guard(lock_);
  return hasUpdate_;
}

// ---- Classification ---------------------------------------------------------------------------

namespace {

// The screens' market table; unlike the stock's own, it has no entry for the third-board market.
// Scanned in order; the first matching prefix decides.
constexpr std::pair<std::string_view, VTMarketType> kMarketPrefixes[] = {
    {"XSHG", VTMarketType::ShanghaiShenzhen}, {"XSHE", VTMarketType::ShanghaiShenzhen},
    {"XBHS", VTMarketType::ShanghaiShenzhen}, {"XNAS", VTMarketType::UnitedStates},
    {"XNYS", VTMarketType::UnitedStates},     {"XASE", VTMarketType::UnitedStates},
    {"XBUS", VTMarketType::UnitedStates},     {"XHKG", VTMarketType::HongKong},
    {"XBHK", VTMarketType::HongKong},         {"CCFX", VTMarketType::Futures},
    {"XSGE", VTMarketType::Futures},          {"XDCE", VTMarketType::Futures},
    {"XZCE", VTMarketType::Futures},          {"CFFE", VTMarketType::Futures},
};

// Compares case as it stands, so callers decide whether to upper-case first. A prefix is enough:
// "XHKG-M.ES" matches "XHKG".
std::optional<VTMarketType> marketByPrefix(std::string_view codeType) {
  for (const auto& [prefix, type] : kMarketPrefixes) {
    if (codeType.starts_with(prefix)) return type;
  }
  return std::nullopt;
}

// A null stock becomes an empty text, which matches none of the tests below, so they answer false
// without a null check of their own.
std::string upperCodeType(const VTStock* stock) { return stock ? quotekit::asciiUpper(stock->codeType()) : ""; }

bool isOneOf(const std::string& value, std::initializer_list<std::string_view> options) {
  for (std::string_view option : options) {
    if (value == option) return true;
  }
  return false;
}

}  // namespace

// Ignores case and answers Other for an unknown prefix: "xhkg.es" is HongKong.
VTMarketType VTQuoteUtils::getMarketType(const std::string& codeType) {
  return marketByPrefix(quotekit::asciiUpper(codeType)).value_or(VTMarketType::Other);
}

// Differs from getMarketType in two ways: case counts, and an unknown prefix is taken as
// ShanghaiShenzhen. Only an empty code type gives Other.
VTMarketType VTQuoteUtils::getStockCategoryByType(const std::string& codeType) {
  if (codeType.empty()) return VTMarketType::Other;
  return marketByPrefix(codeType).value_or(VTMarketType::ShanghaiShenzhen);
}

VTMarketType VTQuoteUtils::getStockCategory(const VTStock* stock) {
  return getStockCategoryByType(stock ? stock->codeType() : std::string());
}

bool VTQuoteUtils::isIndex(const VTStock* stock) { return upperCodeType(stock).find(".MRI") != std::string::npos; }

// The point belongs to the prefix, so a bare "XBHS" is no block.
bool VTQuoteUtils::isBlock(const VTStock* stock) {
  const std::string upper = upperCodeType(stock);
  return upper.starts_with("XBHS.") || upper.starts_with("XBHK.") || upper.starts_with("XBUS.");
}

// Compares whole code types, so a longer one that merely begins with "XSHG.D" does not count.
bool VTQuoteUtils::isDebenture(const VTStock* stock) {
  return isOneOf(upperCodeType(stock), {"XSHG.D", "XSHE.D", "XHKG-M.DB"});
}

bool VTQuoteUtils::isFund(const VTStock* stock) {
  return isOneOf(upperCodeType(stock),
                 {"XSHG.EU", "XSHE.EU", "XSHG.EM.ETF", "XSHE.EM.LOF", "XSHE.EM.ETF", "XSHG.EM.LOF"});
}

// ---- Colours ------------------------------------------------------------------------------------

VTColor VTQuoteUtils::riseColor() const {
  std::lock_guard guard(colorLock_);
  return riseColor_;
}

VTColor VTQuoteUtils::fallColor() const {
  std::lock_guard guard(colorLock_);
  return fallColor_;
}

VTColor VTQuoteUtils::stableColor() const {
  std::lock_guard guard(colorLock_);
  return stableColor_;
}

// A colour passed as nullopt keeps its value. The given ones change under one hold of the lock.
void VTQuoteUtils::setRiseColor(std::optional<VTColor> rise, std::optional<VTColor> fall,
                                std::optional<VTColor> stable) {
  std::lock_guard guard(colorLock_);
  if (rise) riseColor_ = *rise;
  if (fall) fallColor_ = *fall;
  if (stable) stableColor_ = *stable;
}

// Each colour comes from options when set there, otherwise from the shared instance, so options
// may be null or partly filled. For example, 9.8 against a previous 10 takes the fall colour.
VTColor VTQuoteUtils::getColorWithPrevPrice(double prevPrice, double newPrice, const VTColorOptions* options) {
  const VTQuoteUtils& shared = shareInstance();
  if (newPrice > 0 && newPrice < prevPrice) {
    return options && options->fallColor ? *options->fallColor : shared.fallColor();
  }
  if (newPrice == prevPrice) return options && options->stableColor ? *options->stableColor : shared.stableColor();
  return options && options->riseColor ? *options->riseColor : shared.riseColor();
}

// Only the sign counts; a change of exactly 0 gives the stable colour.
VTColor VTQuoteUtils::getColorWithPriceChange(double change) {
  const VTQuoteUtils& shared = shareInstance();
  if (change > 0) return shared.riseColor();
  if (change < 0) return shared.fallColor();
  return shared.stableColor();
}
