/*
 * Works out how an account divides among industries and cash, in two parts that meet in an
 * industry map, an array of {code: industry} objects. A run asks for the sectors of its stocks,
 * puts each answer through industryOfSectors and collects the results in the order they arrive.
 * analysisEntries looks the holdings' codes up in such a map, weighs the holdings and merges them
 * into sorted title and value entries. Callbacks hold a run only weakly, so whoever starts one
 * must keep the returned pointer until completion.
 */
#include "friends/dynamics/zu_holdings_analysis.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/foundation/timer.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kCash = "现金";

double numberOf(const Json& info, const char* key) {
  return info.is_object() && info.contains(key) ? tavi::doubleValue(info[key]) : 0;
}

// The first UTF-16 code unit of a title (0 for an empty one).
char16_t firstUnit(const std::string& title) {
  const std::u16string units = tavi::toUtf16(title);
  return units.empty() ? 0 : units.front();
}

// One query shared by the whole process; while it is empty, runs use the default.
ZUHoldingsAnalysisRun::SectorQuery& sectorQueryOverride() {
  static ZUHoldingsAnalysisRun::SectorQuery query;
  return query;
}

}  // namespace

std::string ZUHoldingsAnalysis::industryOfSectors(const std::vector<std::shared_ptr<VTRealtime>>* sectors) {
  if (!sectors) return "";
  for (const auto& sector : *sectors) {
    if (sector && sector->stock && sector->stock->codeType().ends_with(".HY")) return sector->stock->stockName;
  }
  // No industry sector: the first entry that names a stock is used, whatever its type.
  for (const auto& sector : *sectors) {
    if (sector && sector->stock) return sector->stock->stockName;
  }
  return "";
}

std::string ZUHoldingsAnalysis::hangYeNameFromDataArray(const Json& industryMap, const std::string& stockCode) {
  if (!industryMap.is_array()) return "-";
  for (const auto& entry : industryMap) {
    if (entry.is_object() && entry.contains(stockCode)) {
      // The first match ends the search even when its value is not text. An empty name is returned
      // as "", so a stock without sectors stays distinct from one the map lacks, which gives "-".
      const auto& name = entry[stockCode];
      return name.is_string() ? name.get<std::string>() : "-";
    }
  }
  return "-";
}

double ZUHoldingsAnalysis::weightOfHolding(const Json& holding, long long from) {
  if (!holding.is_object()) return 0;
  if (from == 0) {
    // The price may be text: "10.0" with an amount of 300 weighs 3000.
    const float cost = static_cast<float>(numberOf(holding, "cost_price"));
    const auto amount = holding.contains("current_amount") ? tavi::integerValue(holding["current_amount"]) : 0;
    return static_cast<double>(cost) * static_cast<double>(amount);
  }
  const auto count = holding.contains("stock_count") ? tavi::integerValue(holding["stock_count"]) : 0;
  const float price = static_cast<float>(numberOf(holding, "lastPrice"));
  return static_cast<double>(count) * 100 * static_cast<double>(price);
}

std::shared_ptr<VTStock> ZUHoldingsAnalysis::stockOfHolding(const Json& holding) {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = tavi::stringValue(holding, "stock_code");
  const std::string type = tavi::stringValue(holding, "stock_type");
  // Without a "." find gives npos, and substr keeps the whole type.
  stock->setCodeType(type.substr(0, type.find('.')));
  return stock;
}

Json ZUHoldingsAnalysis::analysisEntries(const Json& holdings, const Json& industryMap, long long from, double stockRatio) {
  Json groups = Json::array();
  if (!holdings.is_array() || holdings.empty()) return groups;
  std::vector<double> weights;
  double total = 0;
  for (const auto& holding : holdings) {
    weights.push_back(weightOfHolding(holding, from));
    total += weights.back();
  }
  // Shares of nothing are undefined: no analysis rather than a division by zero.
  if (!(total > 0)) return groups;

  std::vector<Json> entries;
  for (size_t i = 0; i < holdings.size(); ++i) {
    // Weights of 3000 and 1000 with a ratio of 0.7 give 0.525 and 0.175.
    const double value = static_cast<double>(static_cast<float>(weights[i])) / total * stockRatio;
    entries.push_back(
        Json{{"title", hangYeNameFromDataArray(industryMap, tavi::stringValue(holdings[i], "stock_code"))},
             {"value", value}});
  }
  // By the first character of the title, empty titles last; the cash entry stays in front.
  std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
    const std::string ta = a["title"].get<std::string>(), tb = b["title"].get<std::string>();
    // Two empty titles compare as equal, which keeps the strict ordering that stable_sort
    // requires.
    if (ta.empty() || tb.empty()) return !ta.empty() && tb.empty();
    return firstUnit(ta) < firstUnit(tb);
  });
  // Inserted after the sort, which would otherwise place cash among the industries by its own
  // first character.
  entries.insert(entries.begin(), Json{{"title", kCash}, {"value", 1 - stockRatio}});

  std::string previous;
  for (const auto& entry : entries) {
    const std::string title = entry["title"].get<std::string>();
    // Only neighbours merge. 电子, 电气设备, 电子 share a first character, so the stable sort leaves them
    // in holding order and 电子 remains two groups.
    if (!groups.empty() && title == previous) {
      auto& last = groups.back();
      last["value"] = static_cast<double>(static_cast<float>(last["value"].get<double>()) +
                                          static_cast<float>(entry["value"].get<double>()));
    } else {
      groups.push_back(entry);
    }
    previous = title;
  }
  // Values that are equal as floats keep their order, so cash precedes an industry with the same
  // share.
  std::stable_sort(groups.begin(), groups.end(), [](const Json& a, const Json& b) {
    return static_cast<float>(a["value"].get<double>()) > static_cast<float>(b["value"].get<double>());
  });
  return groups;
}

// ---- Run

ZUHoldingsAnalysisRun::SectorQuery ZUHoldingsAnalysisRun::defaultSectorQuery() {
  return [](const std::shared_ptr<VTStock>& stock, std::function<void(Sectors)> answer) {
    ZUQ7DataManager::manager().queryStockBlocks(stock, [answer](std::shared_ptr<VTRealtimeList> sectors) {
      if (answer) answer(std::move(sectors));
    });
  };
}

// A run copies the query when it starts, so a change here does not reach runs already going.
void ZUHoldingsAnalysisRun::setSectorQueryForTesting(SectorQuery query) { sectorQueryOverride() = std::move(query); }

std::shared_ptr<ZUHoldingsAnalysisRun> ZUHoldingsAnalysisRun::start(std::vector<std::shared_ptr<VTStock>> stocks,
                                                                    std::function<void(const Json&)> completion) {
  // The private constructor rules out make_shared. A shared_ptr must own the run before pump,
  // which calls shared_from_this.
  std::shared_ptr<ZUHoldingsAnalysisRun> run(new ZUHoldingsAnalysisRun());
  run->stocks_ = std::move(stocks);
  run->completion_ = std::move(completion);
  run->query_ = sectorQueryOverride() ? sectorQueryOverride() : defaultSectorQuery();
  run->industryMap_ = std::make_shared<Json>(Json::array());
  // With nothing to ask, completion runs before start returns.
  if (run->stocks_.empty()) {
    if (run->completion_) run->completion_(*run->industryMap_);
    return run;
  }
  run->pump();
  return run;
}

ZUHoldingsAnalysisRun::~ZUHoldingsAnalysisRun() {
  if (timer_) timer_->invalidate();
}

void ZUHoldingsAnalysisRun::send() {
  // The captured index ties a late answer to its stock, however far next_ has moved on by then.
  const size_t index = next_++;
  std::weak_ptr<ZUHoldingsAnalysisRun> weak = shared_from_this();
  // The answer may come on the quote session's thread: the run lives on the main thread.
  query_(stocks_[index], [weak, index](Sectors sectors) {
    tavi::dispatchMain([weak, index, sectors] {
      if (auto run = weak.lock()) run->answered(index, sectors);
    });
  });
}

// Sends what the permits allow, then arms one timer for the next stock. Dropping the old timer
// first restarts the 30 ms wait after each answer.
void ZUHoldingsAnalysisRun::pump() {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  while (permits_ > 0 && next_ < stocks_.size()) {
    --permits_;
    send();
  }
  if (next_ >= stocks_.size()) return;
  // No permit: the next request goes anyway once 30 ms have passed without an answer.
  std::weak_ptr<ZUHoldingsAnalysisRun> weak = shared_from_this();
  timer_ = tavi::Timer::scheduledTimer(kPacing, false, [weak](tavi::Timer&) {
    auto run = weak.lock();
    if (!run || run->next_ >= run->stocks_.size()) return;
    // This request takes no permit, yet its answer gives one back, so each timer send raises by
    // one the number of requests that may be in flight.
    run->send();
    run->pump();
  });
}

void ZUHoldingsAnalysisRun::answered(size_t index, const Sectors& sectors) {
  ++permits_;
  // A null answer is recorded too, with an empty industry, so a failed request still counts
  // towards completion.
  industryMap_->push_back(Json{{stocks_[index]->stockCode, ZUHoldingsAnalysis::industryOfSectors(sectors.get())}});
  if (++answers_ == stocks_.size()) {
    if (timer_) timer_->invalidate();
    // Moved out first, so the run no longer holds the callback or what it captured once the call
    // is over.
    auto completion = std::move(completion_);
    if (completion) completion(*industryMap_);
    return;
  }
  pump();
}
