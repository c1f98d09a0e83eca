// The holdings analysis: industries from sectors, weights, grouping and order, the pacing of the
// sector requests on the clock, and the ring and legend that show it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "friends/dynamics/zu_holdings_analysis.h"
#include "friends/dynamics/zu_stock_hold_analysis_view.h"
#include "friends/friends_test_support.h"
#include "platform/foundation/dispatch.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

using friends_testing::Json;
using Sectors = ZUHoldingsAnalysisRun::Sectors;

// Builds a sector the way industryOfSectors reads it: the code type's ending decides whether it
// counts as an industry, and the stock's name is the result.
std::shared_ptr<VTRealtime> sector(const std::string& codeType, const std::string& name) {
  auto quote = std::make_shared<VTRealtime>();
  quote->stock = std::make_shared<VTStock>();
  quote->stock->setCodeType(codeType);
  quote->stock->stockName = name;
  return quote;
}

// {title: value} of the entries, in order.
std::vector<std::pair<std::string, double>> shown(const Json& entries) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& e : entries) out.emplace_back(e["title"].get<std::string>(), e["value"].get<double>());
  return out;
}

void expectEntries(const Json& entries, const std::vector<std::pair<std::string, double>>& expected) {
  const auto got = shown(entries);
  // ASSERT leaves this helper on a size mismatch, so the loop below cannot index past the shorter
  // list. It does not end the calling test.
  ASSERT_EQ(got.size(), expected.size()) << entries.dump();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, expected[i].first) << i;
    // The tolerance covers the float steps in analysisEntries: 0.525 and 0.175 are added as floats
    // and need not give exactly 0.7.
    EXPECT_NEAR(got[i].second, expected[i].second, 1e-6) << i;
  }
}

// The concept sector stands first in the mixed list, so taking simply the first entry would fail
// here.
TEST(HoldingsAnalysisTest, TheIndustryIsTheFirstIndustrySectorElseTheFirstSector) {
  const std::vector<std::shared_ptr<VTRealtime>> conceptThenIndustry{sector("XBHS.GN", "新能源车"), sector("XBHS.HY", "银行")};
  const std::vector<std::shared_ptr<VTRealtime>> conceptOnly{sector("XBHS.GN", "白马股")};
  const std::vector<std::shared_ptr<VTRealtime>> none;
  EXPECT_EQ(ZUHoldingsAnalysis::industryOfSectors(&conceptThenIndustry), "银行");
  EXPECT_EQ(ZUHoldingsAnalysis::industryOfSectors(&conceptOnly), "白马股");
  EXPECT_EQ(ZUHoldingsAnalysis::industryOfSectors(&none), "");
  EXPECT_EQ(ZUHoldingsAnalysis::industryOfSectors(nullptr), "") << "a failed request";

  // 600570 appears twice with different names, which pins down that the earlier entry wins.
  const Json map = Json::array({{{"600570", "软件"}}, {{"000001", "银行"}}, {{"600570", "别的"}}});
  EXPECT_EQ(ZUHoldingsAnalysis::hangYeNameFromDataArray(map, "600570"), "软件");
  EXPECT_EQ(ZUHoldingsAnalysis::hangYeNameFromDataArray(map, "300750"), "-");
  EXPECT_EQ(ZUHoldingsAnalysis::stockOfHolding(Json{{"stock_code", "600570"}, {"stock_type", "XSHG.ESA"}})->codeType(), "XSHG");
}

TEST(HoldingsAnalysisTest, SharesByIndustryWithCashGroupedAndOrdered) {
  // The weights are 10 × 300 = 3000 and 5 × 200 = 1000. One price and one amount are text, so the
  // conversion from strings is covered as well.
  const Json own = Json::array({{{"stock_code", "A"}, {"cost_price", "10.0"}, {"current_amount", 300}},
                                {{"stock_code", "B"}, {"cost_price", 5.0}, {"current_amount", "200"}}});
  struct Case {
    const char* name;
    Json holdings;
    Json industries;
    long long from;
    double ratio;
    std::vector<std::pair<std::string, double>> expected;
  };
  // At a ratio of 0.7 the own holdings come to 0.7 × 3000 / 4000 = 0.525 and 0.175, beside 0.3 in
  // cash. In the adjacency case the weights 100, 200 and 100 at 0.8 give 0.2, 0.4 and 0.2; cash,
  // also 0.2, leads its equals because it stood in front before the stable sort. The holding
  // without a lastPrice weighs 0, so the total is 0 and the list is empty.
  const Case cases[] = {
      {"two industries", own, Json::array({{{"A", "软件"}}, {{"B", "银行"}}}), 0, 0.7,
       {{"软件", 0.525}, {"现金", 0.3}, {"银行", 0.175}}},
      {"one industry", own, Json::array({{{"B", "银行"}}, {{"A", "银行"}}}), 0, 0.7, {{"银行", 0.7}, {"现金", 0.3}}},
      {"only adjacent titles merge", Json::array({{{"stock_code", "A"}, {"stock_count", 1}, {"lastPrice", 1}},
                                                  {{"stock_code", "B"}, {"stock_count", 2}, {"lastPrice", 1}},
                                                  {{"stock_code", "C"}, {"stock_count", 1}, {"lastPrice", 1}}}),
       Json::array({{{"A", "电子"}}, {{"B", "电气设备"}}, {{"C", "电子"}}}), 1, 0.8,
       {{"电气设备", 0.4}, {"现金", 0.2}, {"电子", 0.2}, {"电子", 0.2}}},
      {"no sector goes last", Json::array({{{"stock_code", "A"}, {"stock_count", 1}, {"lastPrice", 1}},
                                           {{"stock_code", "B"}, {"stock_count", 1}, {"lastPrice", 1}}}),
       Json::array({{{"A", ""}}, {{"B", "银行"}}}), 1, 1.0, {{"银行", 0.5}, {"", 0.5}, {"现金", 0.0}}},
      {"before the ratio came", own, Json::array({{{"A", "软件"}}, {{"B", "银行"}}}), 0, 0.0,
       {{"现金", 1.0}, {"软件", 0.0}, {"银行", 0.0}}},
      {"weights that add up to 0", Json::array({{{"stock_code", "A"}, {"stock_count", 3}}}), Json::array({{{"A", "银行"}}}), 1, 0.5, {}},
      {"no holdings", Json::array(), Json::array(), 0, 0.5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectEntries(ZUHoldingsAnalysis::analysisEntries(c.holdings, c.industries, c.from, c.ratio), c.expected);
  }
  // Another user's holding: 3 × 100 × 12.5.
  EXPECT_DOUBLE_EQ(ZUHoldingsAnalysis::weightOfHolding(Json{{"stock_count", 3}, {"lastPrice", 12.5}}, 1), 3750);
  EXPECT_DOUBLE_EQ(ZUHoldingsAnalysis::weightOfHolding(Json{{"cost_price", "abc"}, {"current_amount", 5}}, 0), 0) << "bad values read as 0";
}

// Lets a test decide when each sector request is answered: the fake query records the code and
// parks the answer callback, and the test calls it later by index.
class AnalysisRunTest : public ::testing::Test, public friends_testing::FriendsFixture {
 protected:
  // The override outlives the test and its lambda captures this fixture, so it has to be cleared
  // before the fixture goes away.
  ~AnalysisRunTest() override { ZUHoldingsAnalysisRun::setSectorQueryForTesting({}); }
  std::vector<std::function<void(Sectors)>> pending;
  std::vector<std::string> asked;
  void fakeQuery() {
    ZUHoldingsAnalysisRun::setSectorQueryForTesting([this](const std::shared_ptr<VTStock>& stock, std::function<void(Sectors)> answer) {
      asked.push_back(stock->stockCode);
      pending.push_back(std::move(answer));
    });
  }
  // Only the code is set; the fake query and the industry map need nothing else.
  static std::vector<std::shared_ptr<VTStock>> stocks(std::initializer_list<const char*> codes) {
    std::vector<std::shared_ptr<VTStock>> out;
    for (const char* code : codes) {
      auto stock = std::make_shared<VTStock>();
      stock->stockCode = code;
      out.push_back(stock);
    }
    return out;
  }
};

// Walks four stocks through both ways of sending: B goes out on the permit that A's answer
// returns, C and D go out on the timer while B stays unanswered.
TEST_F(AnalysisRunTest, OneRequestInFlightWhileAnswersAreQuickOneMoreEvery30msWhileSlow) {
  fakeQuery();
  std::optional<Json> done;
  // The run has to stay in a variable. Its callbacks hold it weakly, so without an owner the
  // answers would be dropped and done would stay unset.
  auto run = ZUHoldingsAnalysisRun::start(stocks({"A", "B", "C", "D"}), [&](const Json& map) { done = map; });
  EXPECT_EQ(asked, std::vector<std::string>{"A"});
  // A quick answer lets the next go at once.
  pending[0](std::make_shared<std::vector<std::shared_ptr<VTRealtime>>>(std::vector{sector("XBHS.HY", "软件")}));
  // Answers reach the run through dispatchMain, so the queued task has to run before B is asked
  // for.
  tavi::runPendingTasks();
  EXPECT_EQ(asked, (std::vector<std::string>{"A", "B"}));
  // B is slow: C goes after 30 ms on the clock, D after 30 more.
  tavi::advanceClock(0.02);
  // 20 ms is still inside the 30 ms wait; the next step brings it to 35 ms.
  EXPECT_EQ(asked.size(), 2u);
  tavi::advanceClock(0.015);
  EXPECT_EQ(asked.size(), 3u);
  tavi::advanceClock(0.035);
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_FALSE(done);
  // Answers from another thread, in any order; the run completes on the main thread with all four.
  std::thread([&] {
    // A null answer stands for a failed request. It must count as an answer, or the run would
    // never complete.
    pending[3](nullptr);
    pending[1](std::make_shared<std::vector<std::shared_ptr<VTRealtime>>>(std::vector{sector("XBHS.GN", "白马股")}));
    pending[2](std::make_shared<std::vector<std::shared_ptr<VTRealtime>>>());
  }).join();
  // The thread only queued its answers; the run handles them here, on the main thread.
  tavi::runPendingTasks();
  ASSERT_TRUE(done);
  // The entries follow the order of the answers, not of the stocks. Both the failed request for D
  // and the empty list for C give "".
  EXPECT_EQ(*done, Json::parse(R"([{"A":"软件"},{"D":""},{"B":"白马股"},{"C":""}])"));

  // No holdings completes at once with an empty map, so the page shows no stale analysis.
  std::optional<Json> empty;
  // Dropping the returned run is fine here, because completion has already been called inside
  // start.
  ZUHoldingsAnalysisRun::start({}, [&](const Json& map) { empty = map; });
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(AnalysisRunTest, TheRingAndTheLegendShareTheirColours) {
  auto view = tavi::makeUI<ZUStockHoldAnalysisView>(CGRectMake(0, 0, 355, 225));
  view->setBackgroundColor(UIColor::whiteColor());
  const Json entries = Json::array({{{"title", "软件"}, {"value", 0.525}}, {{"title", "现金"}, {"value", 0.3}},
                                    {{"title", "银行"}, {"value", 0.1236}}, {{"title", ""}, {"value", 0.0514}}});
  view->setDatas(entries);
  view->layoutIfNeeded();
  ASSERT_EQ(view->colors().size(), 84u);
  EXPECT_EQ(view->colors()[0], UIColor(127 / 255.0, 223 / 255.0, 199 / 255.0, 1));
  // Colour 0 comes back at index 21, and the 84 colours make four rounds of 21.
  EXPECT_EQ(view->colors()[21], view->colors()[0]);
  EXPECT_EQ(view->colors()[20], UIColor(194 / 255.0, 182 / 255.0, 96 / 255.0, 1));

  auto pie = view->pieChart();
  ASSERT_EQ(pie->sliceLayerArray.size(), 4u);
  EXPECT_TRUE(pie->titleLayerArray.empty());
  // The radius follows the smaller side, so the ring fits a chart that is not square.
  const double m = std::min(pie->bounds().size.width, pie->bounds().size.height);
  const auto& first = *pie->sliceLayerArray[0];
  EXPECT_NEAR(first.startAngle, std::numbers::pi / 6, 1e-9);
  // The first slice starts at 30 degrees and spans 0.525 × 360 = 189, ending at 219 degrees.
  EXPECT_NEAR(first.endAngle, std::numbers::pi / 6 + 0.525 * 2 * std::numbers::pi, 1e-9);
  EXPECT_NEAR(first.radius, (m - 10) * 0.375, 1e-9);
  EXPECT_NEAR(first.lineWidth(), first.radius * 2 / 3, 1e-9);
  EXPECT_NEAR(pie->sliceLayerArray[1]->startAngle, first.endAngle, 1e-9) << "slices follow one another";
  // Slice i and legend row i both take colour i, which is what lets a reader match them.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(pie->sliceLayerArray[i]->strokeColor(), view->colors()[i]);

  auto table = view->tableView();
  auto legend = std::dynamic_pointer_cast<ZUStockHoldAnalysisCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0)));
  ASSERT_TRUE(legend);
  // Row 2 is the third entry: 0.1236 is shown as a percentage with two decimals.
  EXPECT_EQ(legend->ratioLabel()->text(), "12.36%");
  EXPECT_EQ(legend->titleLabel()->text(), "银行");
  EXPECT_EQ(legend->colorSquare()->backgroundColor(), view->colors()[2]);
  renderToPng(*view, "dynamics_analysis_355");

  // One entry of 1 is a full ring from 30 degrees round to 30 degrees.
  view->setDatas(Json::array({{{"title", "现金"}, {"value", 1.0}}}));
  view->layoutIfNeeded();
  // One slice where there were four: new data replaces the old slices instead of adding to them.
  ASSERT_EQ(pie->sliceLayerArray.size(), 1u);
  EXPECT_NEAR(pie->sliceLayerArray[0]->endAngle - pie->sliceLayerArray[0]->startAngle, 2 * std::numbers::pi, 1e-9);
  auto zero = std::dynamic_pointer_cast<ZUStockHoldAnalysisCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  // Rendered directly, since a share of 0 is not among the entries shown.
  zero->render("x", UIColor::whiteColor(), 0);
  EXPECT_EQ(zero->ratioLabel()->text(), "0.00%");
}

}  // namespace
