// The JSON form of realtime snapshots, trends and K-lines (VTQuoteUtils).
#include <cstdio>
#include <functional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"

namespace {

using json = nlohmann::ordered_json;

// The pattern must fit the type of `value`, since the compiler cannot check a pattern passed as a
// variable; a float arrives as double. The largest double under "%f" takes 317 characters with its
// sign, so the buffer holds it.
std::string printed(const char* pattern, auto value) {
  char out[400];
  std::snprintf(out, sizeof out, pattern, value);
  return out;
}

// int64_t is plain long on some platforms, while "%lld" needs long long; the cast makes the two
// agree.
std::string int64Text(int64_t value) { return printed("%lld", static_cast<long long>(value)); }
std::string intText(int32_t value) { return printed("%d", value); }
// 0.0123 gives "1.23", without the "%" that formatPercent adds, because the text is meant to be
// read back as a number.
std::string percentText(double fraction) { return printed("%.2f", fraction * 100); }
// The decimals follow the stock's code type, or are two without a stock. A price of 0 is written
// as "--".
std::string priceText(double price, const VTRealtime& r) { return VTQuoteFormatUtils::priceToString(price, r.stock.get()); }

struct StatusName {
  const char* text;
  int32_t code;
};
// Used in both directions by the trade_status rule. The codes match the indexes of
// formatTradeStatus (19 is TRADE here and 交易中 there), but only some of them have a text; a status
// such as 0 is written as an empty text.
constexpr StatusName kStatusNames[] = {
    {"BREAK", 2}, {"ENDTR", 5}, {"HALT", 7},   {"SUSP", 8},   {"OCALL", 12},
    {"POSTR", 16}, {"PRETR", 17}, {"START", 18}, {"TRADE", 19}, {"STOPT", 21},
};

// Flattens the levels into one list without marking where a level ends: a price of 10.5 with
// volume 300 and count 4 becomes "10.50,300,4", and the next level follows after another comma.
// readLevels relies on exactly three parts per level in this order.
std::string levelsText(const std::vector<VTPriceVolumeItem>& levels, const VTRealtime& r) {
  std::string text;
  for (const VTPriceVolumeItem& level : levels) {
    if (!text.empty()) text += ",";
    text += priceText(level.price, r) + "," + std::to_string(level.volume) + "," + std::to_string(level.entrustCount);
  }
  return text;
}

// Three parts per level; a text that does not split into whole levels leaves the list as it was.
void readLevels(std::vector<VTPriceVolumeItem>& levels, const json& value) {
  const std::vector<std::string> parts = tavi::split(tavi::stringValue(value), ",");
  if (parts.size() % 3 != 0) return;
  // Levels are collected in a separate list and replace the old ones in one move at the end, so
  // the snapshot does not mix old and new levels.
  std::vector<VTPriceVolumeItem> read;
  for (size_t i = 0; i + 2 < parts.size(); i += 3) {
    VTPriceVolumeItem level;
    level.price = tavi::doubleValueOf(parts[i]);
    level.volume = static_cast<uint64_t>(tavi::longLongValueOf(parts[i + 1]));
    level.entrustCount = static_cast<uint64_t>(tavi::longLongValueOf(parts[i + 2]));
    read.push_back(std::move(level));
  }
  levels = std::move(read);
}

// How one named field is turned into text and set from JSON. `write` must be set, as
// getValueForFieldName calls it without a test; fillRealtime tests `read` first.
struct FieldRule {
  std::function<std::string(const VTRealtime&)> write;
  // Null for fields that are written only.
  std::function<void(VTRealtime&, const json&)> read;
};

// Creates the stock on first use, so read rules can set its name or type without a null test. The
// stock is held by a shared pointer: a change made through this reference is seen by every other
// holder of it.
VTStock& stockOf(VTRealtime& r) {
  if (!r.stock) r.stock = std::make_shared<VTStock>();
  return *r.stock;
}

double number(const json& value) { return tavi::doubleValue(value); }
int64_t integer(const json& value) { return tavi::integerValue(value); }

// Each of these macros expands to one entry of the rule table: the field name with a lambda that
// writes the member and one that reads it. Prices are written with the stock's decimals, so
// precision beyond them is lost on the way: 10.126 at two decimals is written as "10.13" and read
// as 10.13.
#define PRICE_FIELD(name, member)                                                   \
  {name,                                                                            \
   {[](const VTRealtime& r) { return priceText(r.member, r); },                     \
    [](VTRealtime& r, const json& v) { r.member = number(v); }}}
// For whole numbers, written in full without a unit, so no digits are lost in the text.
#define INT64_FIELD(name, member)                                                   \
  {name,                                                                            \
   {[](const VTRealtime& r) { return int64Text(r.member); },                        \
    [](VTRealtime& r, const json& v) { r.member = integer(v); }}}
// These members are texts already; they pass through in both directions without being parsed or
// rounded.
#define FINANCIAL_FIELD(name, member)                                               \
  {name,                                                                            \
   {[](const VTRealtime& r) { return r.financial.member; },                         \
    [](VTRealtime& r, const json& v) { r.financial.member = tavi::stringValue(v); }}}
// The member holds a fraction and the text a percentage: 0.0123 is written as "1.23" and divided
// by 100 again on reading. The decltype cast lets one macro serve members of different
// floating-point types.
#define FRACTION_FIELD(name, member)                                                \
  {name,                                                                            \
   {[](const VTRealtime& r) { return percentText(r.member); },                      \
    [](VTRealtime& r, const json& v) { r.member = static_cast<decltype(r.member)>(number(v) / 100); }}}
// Fixed at four decimals whatever the stock's code type is, so 0.5 is written as "0.5000".
#define FOUR_DECIMALS_FIELD(name, member)                                           \
  {name,                                                                            \
   {[](const VTRealtime& r) { return printed("%.4f", r.member); },                  \
    [](VTRealtime& r, const json& v) { r.member = number(v); }}}

// The one table behind both directions: getValueForFieldName uses the write half, fillRealtime the
// read half. It is built on the first call, which C++ makes safe between threads, and is constant
// afterwards. The keys are views of string literals, so they stay valid for the whole run; a key
// made from a temporary string would dangle. The map has no order of its own, so the order of the
// columns comes from the caller's list of names.
const std::unordered_map<std::string_view, FieldRule>& fieldRules() {
  static const std::unordered_map<std::string_view, FieldRule> rules = {
      {"data_timestamp",
       {[](const VTRealtime& r) { return int64Text(r.timestamp); },
        [](VTRealtime& r, const json& v) { r.timestamp = integer(v); }}},
      {"shares_per_hand",
       {[](const VTRealtime& r) { return intText(r.hand); },
        [](VTRealtime& r, const json& v) { r.hand = static_cast<int32_t>(integer(v)); }}},
      {"prod_name",
       {[](const VTRealtime& r) { return r.stock ? r.stock->stockName : std::string(); },
        [](VTRealtime& r, const json& v) { stockOf(r).stockName = tavi::stringValue(v); }}},
      {"bid_grp",
       {[](const VTRealtime& r) { return levelsText(r.buyPriceList, r); },
        [](VTRealtime& r, const json& v) { readLevels(r.buyPriceList, v); }}},
      {"offer_grp",
       {[](const VTRealtime& r) { return levelsText(r.sellPriceList, r); },
        [](VTRealtime& r, const json& v) { readLevels(r.sellPriceList, v); }}},
      PRICE_FIELD("open_px", openPrice),
      PRICE_FIELD("high_px", highPrice),
      PRICE_FIELD("low_px", lowPrice),
      PRICE_FIELD("last_px", newPrice),
      PRICE_FIELD("preclose_px", preClosePrice),
      INT64_FIELD("business_balance", totalMoney),
      INT64_FIELD("business_amount", volume),
      PRICE_FIELD("w52_low_px", w52Low),
      PRICE_FIELD("w52_high_px", w52High),
      {"px_change",
       {[](const VTRealtime& r) { return priceText(r.priceChange, r); },
        [](VTRealtime& r, const json& v) { r.priceChange = static_cast<float>(number(v)); }}},
      FRACTION_FIELD("px_change_rate", priceChangePercent),
      INT64_FIELD("amount", amount),
      INT64_FIELD("entrust_diff", entrustDiff),
      INT64_FIELD("prev_amount", prevAmount),
      PRICE_FIELD("settlement", settlement),
      PRICE_FIELD("prev_settlement", prevSettlement),
      FINANCIAL_FIELD("market_value", totalValue),
      FINANCIAL_FIELD("circulation_value", circulationValue),
      FINANCIAL_FIELD("dyn_pb_rate", PBRate),
      FINANCIAL_FIELD("pe_rate", PE),
      // The snapshot holds the entrust rate in hundredths of a percent and the amplitude in percent
      // (as the quote data manager fills them); the texts hold percentages like the other ratios.
      {"entrust_rate",
       {[](const VTRealtime& r) { return printed("%.2f", static_cast<double>(r.entrustRate) / 100); },
        [](VTRealtime& r, const json& v) { r.entrustRate = static_cast<float>(number(v) * 100); }}},
      FRACTION_FIELD("turnover_ratio", turnoverRation),
      {"vol_ratio",
       {[](const VTRealtime& r) { return printed("%.2f", static_cast<double>(r.volumeRatio)); },
        [](VTRealtime& r, const json& v) { r.volumeRatio = static_cast<float>(number(v)); }}},
      {"amplitude",
       {[](const VTRealtime& r) { return printed("%.2f", static_cast<double>(r.amplitude)); },
        [](VTRealtime& r, const json& v) { r.amplitude = static_cast<float>(number(v)); }}},
      INT64_FIELD("current_amount", current),
      {"money_type",
       {[](const VTRealtime& r) { return r.currency; },
        [](VTRealtime& r, const json& v) { r.currency = tavi::stringValue(v); }}},
      {"trade_status",
       {[](const VTRealtime& r) {
          // A status without an entry falls through to the empty text.
          for (const StatusName& status : kStatusNames) {
            if (status.code == r.tradeStatus) return std::string(status.text);
          }
          return std::string();
        },
        [](VTRealtime& r, const json& v) {
          const std::string text = tavi::stringValue(v);
          // A text that is not in the table changes nothing, so the snapshot keeps the status it
          // had.
          for (const StatusName& status : kStatusNames) {
            if (text == status.text) r.tradeStatus = status.code;
          }
        }}},
      {"chi_spelling_grp",
       {[](const VTRealtime& r) {
          std::string joined;
          // Without a stock the field is an empty text. The spellings are joined with commas, and
          // the null reader after this lambda makes the field write-only: fillRealtime passes over
          // it.
          if (r.stock) {
            for (const std::string& spelling : r.stock->chi_spelling_grp) {
              joined += (joined.empty() ? "" : ",") + spelling;
            }
          }
          return joined;
        },
        nullptr}},
      {"hq_type_code",
       {[](const VTRealtime& r) { return r.stock ? r.stock->codeType() : std::string(); },
        [](VTRealtime& r, const json& v) { stockOf(r).setCodeType(tavi::stringValue(v)); }}},
      PRICE_FIELD("ipo_price", ipo_price),
      {"issue_date",
       {[](const VTRealtime& r) { return intText(r.issue_date); },
        [](VTRealtime& r, const json& v) { r.issue_date = static_cast<int32_t>(integer(v)); }}},
      PRICE_FIELD("up_px", highLimitPrice),
      PRICE_FIELD("down_px", lowLimitPrice),
      INT64_FIELD("business_amount_in", inside),
      INT64_FIELD("business_amount_out", outside),
      FINANCIAL_FIELD("eps", EPS),
      FINANCIAL_FIELD("bps", netAsset),
      PRICE_FIELD("iopv", iopv),
      {"exercise_date",
       {[](const VTRealtime& r) { return intText(static_cast<int32_t>(r.exercise_date)); },
        [](VTRealtime& r, const json& v) { r.exercise_date = static_cast<uint32_t>(integer(v)); }}},
      {"expire_date",
       {[](const VTRealtime& r) { return intText(static_cast<int32_t>(r.expire_date)); },
        [](VTRealtime& r, const json& v) { r.expire_date = static_cast<uint32_t>(integer(v)); }}},
      PRICE_FIELD("exercise_price", exercise_price),
      {"call_put",
       {[](const VTRealtime& r) { return r.call_put; },
        [](VTRealtime& r, const json& v) { r.call_put = tavi::stringValue(v); }}},
      {"underlying",
       {[](const VTRealtime& r) { return r.underlying; },
        [](VTRealtime& r, const json& v) { r.underlying = tavi::stringValue(v); }}},
      FRACTION_FIELD("min5_chgpct", min5_chgpct),
      FOUR_DECIMALS_FIELD("gamma_index", gamma_index),
      FOUR_DECIMALS_FIELD("delta_index", delta_index),
      FOUR_DECIMALS_FIELD("real_leverage", real_leverage),
      PRICE_FIELD("option_price", option_price),
  };
  return rules;
}

#undef PRICE_FIELD
#undef INT64_FIELD
#undef FINANCIAL_FIELD
#undef FRACTION_FIELD
#undef FOUR_DECIMALS_FIELD

// Keeps the order of the array, as each value in a row belongs to the name at the same position.
std::vector<std::string> namesOf(const json& fields) {
  std::vector<std::string> names;
  for (const json& field : tavi::arrayValue(fields)) names.push_back(tavi::stringValue(field));
  return names;
}

}  // namespace

const std::vector<std::string>& VTQuoteUtils::realtimeAvailableFieldnames() {
  // Each name here has an entry in fieldRules. A new name needs one too, otherwise its column is
  // written as empty texts.
  static const std::vector<std::string> names = {
      "prod_name", "bid_grp", "offer_grp", "open_px", "high_px", "low_px", "last_px", "preclose_px",
      "business_balance", "business_amount", "w52_low_px", "w52_high_px", "px_change", "px_change_rate", "amount",
      "entrust_diff", "prev_amount", "settlement", "prev_settlement", "market_value", "circulation_value",
      "dyn_pb_rate", "pe_rate", "entrust_rate", "turnover_ratio", "vol_ratio", "amplitude", "current_amount",
      "money_type", "trade_status", "chi_spelling_grp", "hq_type_code", "ipo_price", "issue_date", "up_px",
      "down_px", "business_amount_in", "business_amount_out", "eps", "bps", "iopv", "exercise_date", "expire_date",
      "exercise_price", "call_put", "underlying", "min5_chgpct", "gamma_index", "delta_index", "real_leverage",
      "option_price", "data_timestamp", "shares_per_hand"};
  return names;
}

const std::vector<std::string>& VTQuoteUtils::realtimeListFieldsNames() {
  // A shorter selection from the names above, without the price levels and the option fields.
  static const std::vector<std::string> names = {
      "prod_name", "trade_status", "last_px", "preclose_px", "business_balance", "business_amount", "px_change",
      "px_change_rate", "market_value", "circulation_value", "shares_per_hand", "turnover_ratio", "prev_settlement"};
  return names;
}

std::string VTQuoteUtils::getValueForFieldName(std::string_view fieldName, const VTRealtime& realtime) {
  const auto& rules = fieldRules();
  auto it = rules.find(fieldName);
  // An unknown name gives an empty text and no error, so a row keeps one value per requested field
  // and its columns do not shift.
  return it == rules.end() ? std::string() : it->second.write(realtime);
}

// One row is an object with a single entry: the key is the stock code, a dot and the code type, as
// in "123456.XSHG.ESA", and the value is the array of texts in the order of `fields`. The names
// are not repeated in the row, so it can only be read together with the same list.
json VTQuoteUtils::genJsonFromRealtime(const VTRealtime& realtime, const std::vector<std::string>& fields) {
  json values = json::array();
  for (const std::string& field : fields) values.push_back(getValueForFieldName(field, realtime));
  // Without a stock the key is a lone dot; stockFromString splits it into an empty code and an
  // empty type, so reading gives a blank stock and not a null one.
  const std::string key = realtime.stock ? realtime.stock->stockCode + "." + realtime.stock->originalCodeType() : ".";
  json row = json::object();
  row[key] = std::move(values);
  return row;
}

json VTQuoteUtils::genJsonFromRealtimes(const std::vector<std::shared_ptr<VTRealtime>>& realtimes,
                                       const std::vector<std::string>& fields) {
  json rows = json::array();
  for (const auto& realtime : realtimes) {
    // Null entries are left out, so "data" can have fewer rows than the input, and a row's index
    // need not match its place in `realtimes`.
    if (realtime) rows.push_back(genJsonFromRealtime(*realtime, fields));
  }
  // The names are stored once for all rows. Being an ordered_json, the object keeps "fields" in
  // front of "data".
  return json{{"fields", fields}, {"data", std::move(rows)}};
}

void VTQuoteUtils::fillRealtime(VTRealtime& realtime, const json& values, const std::vector<std::string>& fields) {
  // Done before the loop so that the snapshot has a stock even when no field sets one.
  stockOf(realtime);
  const json& list = tavi::arrayValue(values);
  const auto& rules = fieldRules();
  // Stops at the shorter of the two lists; names without a value leave their members untouched. If
  // a name occurs twice, the later value wins.
  for (size_t i = 0; i < fields.size() && i < list.size(); ++i) {
    auto it = rules.find(fields[i]);
    // Unknown and write-only fields are passed over, but the index still moves on, so the
    // following values keep to their own names.
    if (it != rules.end() && it->second.read) it->second.read(realtime, list[i]);
  }
}

std::optional<std::vector<std::shared_ptr<VTRealtime>>> VTQuoteUtils::realtimesFromJson(const json& form) {
  const json& rows = tavi::arrayValue(form, "data");
  // No rows at all gives nullopt, while rows that are all skipped below give an empty list;
  // callers can tell the two apart.
  if (rows.empty()) return std::nullopt;
  const std::vector<std::string> fields = namesOf(tavi::arrayValue(form, "fields"));
  std::vector<std::shared_ptr<VTRealtime>> realtimes;
  for (const json& row : rows) {
    if (!row.is_object() || row.empty()) continue;
    // Only the first entry of a row counts: its key names the stock and its value is the list of
    // texts.
    const auto first = row.items().begin();
    const json& values = tavi::arrayValue(first.value());
    // Values are matched by position alone. A row of another length could put them under the wrong
    // names, so it is dropped and the remaining rows are still read.
    if (values.size() != fields.size()) continue;
    auto realtime = std::make_shared<VTRealtime>();
    // Must come before fillRealtime, whose rules write the name and code type into this stock; set
    // afterwards, it would replace what they stored. A key without a dot gives null here, and
    // fillRealtime then creates a blank stock.
    realtime->stock = stockFromString(first.key());
    fillRealtime(*realtime, values, fields);
    realtimes.push_back(std::move(realtime));
  }
  return realtimes;
}

// Both the stock code and the code type may contain dots, so the split is searched from the right.
// For "AB.C.XSHG.ESA" it first tries "ESA" as the type, then "XSHG.ESA"; if the shared cache knows
// that one, the code is "AB.C".
std::shared_ptr<VTStock> VTQuoteUtils::stockFromString(std::string_view key) {
  size_t split = key.rfind('.');
  // A key without a dot has no code type, so no stock is made of it.
  if (split == std::string_view::npos) return nullptr;
  const VTQuoteUtils& shared = shareInstance();
  for (;;) {
    // A view into `key`, which is enough for the search; the stock gets its own copy once the
    // split is accepted.
    const std::string_view code = key.substr(0, split);
    const std::string codeType(key.substr(split + 1));
    // A code without a dot left is accepted even if its type is unknown, so "123456.XNAS.ES" still
    // gives "123456" when the cache does not know XNAS.ES. This also ends the loop.
    if (code.find('.') == std::string_view::npos || shared.hasTypeItem(codeType)) {
      auto stock = std::make_shared<VTStock>();
      stock->stockCode = std::string(code);
      stock->setCodeType(codeType);
      return stock;
    }
    // Finds a dot each time, since a code without one has returned above; the code gets shorter in
    // every round.
    split = code.rfind('.');
  }
}

std::shared_ptr<VTRealtime> VTQuoteUtils::genReatimeFromJson(const json&) { return std::make_shared<VTRealtime>(); }

// Writes one object per date with its points nested under "trend". The names of the members must
// match those in trendDataFromJson.
json VTQuoteUtils::genJsonFromTrendData(const VTStockTrendData& trendData) {
  json groups = json::array();
  for (const VTStockTrendItemGroup& group : trendData.itemGroups) {
    json points = json::array();
    for (const VTStockTrendItem& item : group.items) {
      // Numbers are stored as texts, prices with six decimals, independent of the stock's code
      // type; a finer price is rounded to the nearest millionth.
      points.push_back(json{{"hq_px", printed("%f", item.price)},
                            {"avg_px", printed("%f", item.avg)},
                            {"business_amount", int64Text(item.vol)},
                            {"business_balance", int64Text(item.money)},
                            {"wavg_px", printed("%f", item.wavg)},
                            {"min_time", intText(item.time)}});
    }
    groups.push_back(json{{"date", intText(group.date)}, {"trend", std::move(points)}});
  }
  return json{{"trends", std::move(groups)}};
}

// Rebuilds the groups and their points in stored order. The result is an object even when "trends"
// holds nothing; it then has no groups.
std::shared_ptr<VTStockTrendData> VTQuoteUtils::trendDataFromJson(const json& form) {
  auto data = std::make_shared<VTStockTrendData>();
  for (const json& storedGroup : tavi::arrayValue(form, "trends")) {
    VTStockTrendItemGroup group;
    // The integer is read wide and narrowed, since dates and times are held in 32 bits; 20160305
    // fits easily.
    group.date = static_cast<int32_t>(tavi::integerValue(storedGroup, "date"));
    for (const json& point : tavi::arrayValue(storedGroup, "trend")) {
      VTStockTrendItem item;
      item.price = tavi::doubleValue(point, "hq_px");
      item.avg = tavi::doubleValue(point, "avg_px");
      item.wavg = tavi::doubleValue(point, "wavg_px");
      item.time = static_cast<int32_t>(tavi::integerValue(point, "min_time"));
      // Amounts are read as integers and not through a double, which is exact only up to 2^53.
      item.vol = tavi::integerValue(point, "business_amount");
      item.money = tavi::integerValue(point, "business_balance");
      group.items.push_back(item);
    }
    // The group is moved only once its points are complete, which saves copying them.
    data->itemGroups.push_back(std::move(group));
  }
  return data;
}

json VTQuoteUtils::genJsonFromKlineData(const VTStockKline& kline) {
  json bars = json::array();
  // A K-line without a list is written with an empty "kline" array, the same form an empty list
  // takes, so the two cannot be told apart when read back.
  if (kline.klineDatas) {
    for (const VTStockKlineItem& bar : *kline.klineDatas) {
      // The bars carry the same kind of texts as the trend points: six decimals for prices, plain
      // digits for dates and amounts. klineDataFromJson looks these names up again.
      bars.push_back(json{{"open_px", printed("%f", bar.openPrice)},
                          {"high_px", printed("%f", bar.highPrice)},
                          {"low_px", printed("%f", bar.lowPrice)},
                          {"close_px", printed("%f", bar.closePrice)},
                          {"date", intText(bar.date)},
                          {"min_time", intText(bar.time)},
                          {"settlement", printed("%f", bar.settlement)},
                          {"business_balance", int64Text(bar.money)},
                          {"business_amount", int64Text(bar.volume)}});
    }
  }
  return json{{"period", intText(kline.period)}, {"kline", std::move(bars)}};
}

std::shared_ptr<VTStockKline> VTQuoteUtils::klineDataFromJson(const json& form) {
  auto kline = std::make_shared<VTStockKline>();
  // Read before the test for bars, so the period is kept even when there are none.
  kline->period = static_cast<int32_t>(tavi::integerValue(form, "period"));
  const json& bars = tavi::arrayValue(form, "kline");
  // Returns without creating a list, so users of the result have to test klineDatas before going
  // through it, as genJsonFromKlineData does.
  if (bars.empty()) return kline;
  kline->klineDatas = std::make_shared<VTStockKlineItemList>();
  for (const json& stored : bars) {
    VTStockKlineItem bar;
    bar.openPrice = tavi::doubleValue(stored, "open_px");
    bar.highPrice = tavi::doubleValue(stored, "high_px");
    bar.lowPrice = tavi::doubleValue(stored, "low_px");
    bar.closePrice = tavi::doubleValue(stored, "close_px");
    bar.settlement = tavi::doubleValue(stored, "settlement");
    // Date and time are separate integers, both narrowed to 32 bits like the period.
    bar.date = static_cast<int32_t>(tavi::integerValue(stored, "date"));
    bar.time = static_cast<int32_t>(tavi::integerValue(stored, "min_time"));
    bar.money = tavi::integerValue(stored, "business_balance");
    bar.volume = tavi::integerValue(stored, "business_amount");
    // Bars are appended in stored order; nothing here sorts them or removes a repeated date.
    kline->klineDatas->push_back(bar);
  }
  return kline;
}
