// The holdings analysis of a trade-dynamics page: the shares of the whole account by industry plus
// the cash share, as {"title", "value"} entries (HoldingsAnalysisEntry) whose values add up to 1.
//
// ZUHoldingsAnalysis holds the computation; ZUHoldingsAnalysisRun asks the sectors of every held
// stock, one request in flight while answers come within 30 ms and one more every 30 ms (on the
// clock) while they are slow, and hands the industry map to its completion on the main thread.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class VTRealtime;
class VTStock;

namespace tavi {
class Timer;
}

class ZUHoldingsAnalysis {
 public:
  using Json = nlohmann::ordered_json;
  // The stock's industry from its sectors: the first whose code type ends with ".HY", else the
  // first, else "" (none, or no answer).
  static std::string industryOfSectors(const std::vector<std::shared_ptr<VTRealtime>>* sectors);
  // The industry of the first {code: industry} entry of the map whose key is the code, else "-".
  static std::string hangYeNameFromDataArray(const Json& industryMap, const std::string& stockCode);
  // The weight of one holding: own page (from 0) "cost_price" × "current_amount"; another user's
  // "stock_count" × 100 × "lastPrice".
  static double weightOfHolding(const Json& holding, long long from);
  // The finished analysis: "现金" (1 − stockRatio) first, each holding's share of stockRatio by its
  // industry, grouped where the character sort makes equal titles adjacent, then ordered by value,
  // largest first (stable). No holdings, or weights that add up to 0, give an empty list.
  static Json analysisEntries(const Json& holdings, const Json& industryMap, long long from, double stockRatio);
  // The stock a holding names for the sector request: code "stock_code", code type the part of
  // "stock_type" before its first ".".
  static std::shared_ptr<VTStock> stockOfHolding(const Json& holding);
};

class ZUHoldingsAnalysisRun : public std::enable_shared_from_this<ZUHoldingsAnalysisRun> {
 public:
  using Json = nlohmann::ordered_json;
  using Sectors = std::shared_ptr<std::vector<std::shared_ptr<VTRealtime>>>;
  // Asks the sectors of one stock; `answer` may be called on any thread, once, with nullptr on error.
  using SectorQuery = std::function<void(const std::shared_ptr<VTStock>& stock, std::function<void(Sectors)> answer)>;
  static constexpr double kPacing = 0.03;

  // The quote data manager's sector request (the default for every run).
  static SectorQuery defaultSectorQuery();
  // Replaces the query every new run uses (tests); an empty one restores the default.
  static void setSectorQueryForTesting(SectorQuery query);

  // Starts the run over the stocks; `completion` gets the industry map once every stock answered.
  static std::shared_ptr<ZUHoldingsAnalysisRun> start(std::vector<std::shared_ptr<VTStock>> stocks,
                                                      std::function<void(const Json& industryMap)> completion);
  ~ZUHoldingsAnalysisRun();
  size_t requestsSent() const { return next_; }

 private:
  ZUHoldingsAnalysisRun() = default;
  void pump();
  void send();
  void answered(size_t index, const Sectors& sectors);

  std::vector<std::shared_ptr<VTStock>> stocks_;
  std::function<void(const Json&)> completion_;
  SectorQuery query_;
  std::shared_ptr<Json> industryMap_;
  size_t next_ = 0;
  size_t answers_ = 0;
  int permits_ = 1;
  std::shared_ptr<tavi::Timer> timer_;
};
