// The demo market as a person looking at its charts would judge it: days that follow from each other
// within their limits, intraday walks of small steps with a U of volume, indexes made of their
// members, each market in its own hours, bars that add up, and the same market on every run.
#include "peers/demo/market_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <set>

namespace demo {
namespace {

// The seed is the one thing that differs between calls, so two worlds made here differ by it
// alone. The three XSHG.ESA stocks feed the index through member_types, while BK1 gets its members
// from the stocks' own "sectors" lists: 600001 and 300001. Several tests rest on these numbers,
// such as the ST name, the high turnover of 600003 and a "today" that is a Monday.
std::string smallWorld(int seed) {
  return R"({"today": 20261214, "seed": )" + std::to_string(seed) + R"(,
    "securities": [
      {"code": "600001", "type": "XSHG.ESA", "name": "甲", "close": 10.00, "shares": 1000000000, "float": 800000000,
       "eps": 0.5, "book": 4.0, "turnover": 1.0, "sectors": ["BK1.XBHS"]},
      {"code": "300001", "type": "XSHE.ESA", "name": "乙", "close": 20.00, "shares": 500000000, "turnover": 2.0, "sectors": ["BK1.XBHS"]},
      {"code": "600002", "type": "XSHG.ESA", "name": "丙", "close": 5.00, "shares": 2000000000, "turnover": 0.5, "suspended": true},
      {"code": "600003", "type": "XSHG.ESA", "name": "ST丁", "close": 10.00, "shares": 100000000, "turnover": 8.0},
      {"code": "00001", "type": "XHKG-M.ES", "name": "戊", "close": 50.00, "shares": 100000000, "turnover": 0.3},
      {"code": "AAA", "type": "XNAS.ES", "name": "己", "close": 100.00, "shares": 100000000, "turnover": 1.0},
      {"code": "000001", "type": "XSHG.MRI", "name": "指数", "kind": "index", "close": 3000.00, "member_types": ["XSHG.ESA"]},
      {"code": "BK1", "type": "XBHS.HY", "name": "板块", "kind": "sector", "close": 1000.00},
      {"code": "IF1", "type": "CCFX.FF.INDEX", "name": "期货", "kind": "future", "close": 3010.0,
       "underlying": "000001.XSHG", "open_interest": 1000},
      {"code": "Q", "type": "XSHG.CNT", "name": "额度", "kind": "quota", "amount": 100}
    ]})";
}

// GoogleTest makes a new fixture object for each test, so the world with seed 7 and its whole
// market are built again each time and no test can disturb another.
class MarketModelTest : public ::testing::Test {
 protected:
  MarketModelTest() {
    std::string error;
    // The world must be filled before the model is made, because the model works out its whole
    // market in its constructor and keeps a reference to the world.
    world_ = *World::parse(smallWorld(7), &error);
    model_ = std::make_unique<MarketModel>(world_);
  }
  // A key is the code, a dot and the part of the type before its first dot: type XHKG-M.ES with
  // code 00001 gives "00001.XHKG-M". The result is dereferenced, so the key must exist in the
  // world.
  const Security& at(const std::string& key) const { return *world_.security(key); }
  // Not for the quota Q, whose quote is a null pointer.
  const Quote& quote(const std::string& key) const { return *model_->quote(at(key)); }

  // Declared before model_, so it is destroyed after it; the model refers to this object and must
  // not outlive it.
  World world_;
  std::unique_ptr<MarketModel> model_;
};

TEST_F(MarketModelTest, EveryTradingDayHasABarAndTodaysIsTheQuote) {
  for (const auto& s : world_.securities) {
    SCOPED_TRACE(s.key());
    if (s.kind == Kind::Quota) {
      EXPECT_FALSE(model_->quote(s));
      EXPECT_TRUE(model_->days(s).empty());
      continue;
    }
    const auto& days = model_->days(s);
    // The suspended stock lacks today's bar, so it has 749 where the others have 750.
    ASSERT_EQ(days.size(), MarketModel::kHistoryDays - (s.suspended ? 1 : 0)) << "no bar while suspended";
    for (size_t k = 1; k < days.size(); ++k) {
      ASSERT_LT(days[k - 1].date, days[k].date);
      ASSERT_TRUE(isWeekday(dayNumber(days[k].date)));
      ASSERT_GE(days[k].high, std::max(days[k].open, days[k].close));
      ASSERT_LE(days[k].low, std::min(days[k].open, days[k].close));
      ASSERT_GT(days[k].low, 0);
    }
    const Quote& q = *model_->quote(s);
    // The world's "close" is the close before today, in price units: 10.00 becomes 10000
    // thousandths.
    EXPECT_EQ(q.preClose, std::llround(s.close * 1000)) << "yesterday closed where the world says";
    if (s.suspended) {
      EXPECT_EQ(q.price, q.preClose);
      EXPECT_EQ(q.volume, 0);
      EXPECT_TRUE(model_->trend(s).empty());
      // Its newest bar is from an earlier day, as today brought no trading.
      EXPECT_NE(days.back().date, world_.today);
      continue;
    }
    const Bar& today = days.back();
    EXPECT_EQ(today.date, world_.today);
    // Compared as whole vectors, so a failure prints the five values of both sides together.
    EXPECT_EQ(std::vector<int64_t>({q.open, q.high, q.low, q.price, q.volume}),
              std::vector<int64_t>({today.open, today.high, today.low, today.close, today.volume}));
    const auto& trend = model_->trend(s);
    ASSERT_FALSE(trend.empty());
    EXPECT_EQ(trend.front().price, q.open);
    EXPECT_EQ(trend.back().price, q.price);
    EXPECT_GT(q.high52, q.low52);
  }
}

TEST_F(MarketModelTest, EachBoardKeepsItsDailyLimit) {
  struct Case {
    const char* key;
    double limit;
  };
  // 600003 gets 5 % for the ST in its name, though its code and type are those of an ordinary 10 %
  // stock. A limit of 0 means the board has none.
  for (const Case& c : {Case{"600001.XSHG", 0.1}, Case{"300001.XSHE", 0.2}, Case{"600003.XSHG", 0.05},
                        Case{"00001.XHKG-M", 0}, Case{"AAA.XNAS", 0}, Case{"000001.XSHG", 0}}) {
    EXPECT_EQ(MarketModel::limitOf(at(c.key)), c.limit) << c.key;
    const Quote& q = quote(c.key);
    if (c.limit == 0) {
      EXPECT_EQ(q.limitUp, 0) << c.key;
      // Without a limit the formulas below would ask for limits equal to the previous close, so
      // these cases end here.
      continue;
    }
    // Limits are rounded to the 10-thousandth tick of these stocks: a previous close of 10000
    // gives 11000 and 9000 at 10 %, and 10500 and 9500 at 5 %.
    EXPECT_EQ(q.limitUp, std::llround(q.preClose * (1 + c.limit) / 10) * 10) << c.key;
    EXPECT_EQ(q.limitDown, std::llround(q.preClose * (1 - c.limit) / 10) * 10) << c.key;
    const auto& days = model_->days(at(c.key));
    for (size_t k = 1; k < days.size(); ++k) {
      const double previous = static_cast<double>(days[k - 1].close);
      // The extra 10 is one tick of room for that rounding: after a close of 9990 the exact limit
      // is 10989, but the limit on the tick is 10990.
      ASSERT_LE(static_cast<double>(days[k].high), previous * (1 + c.limit) + 10) << c.key << " " << days[k].date;
      ASSERT_GE(static_cast<double>(days[k].low), previous * (1 - c.limit) - 10) << c.key << " " << days[k].date;
    }
  }
  // This security belongs to no world. The limit is found from the security's own fields, so no
  // model is needed.
  Security star;
  star.code = "688001";
  star.type = "XSHG.ESA";
  EXPECT_EQ(MarketModel::limitOf(star), 0.2) << "STAR";
}

TEST(MarketModelLimitTest, NobodyOffersAtTheUpperLimitNorBidsAtTheLowerOne) {
  // A very active ST stock reaches its 5 % limit on some seeds: find one of each.
  bool up = false, down = false;
  // Each seed builds a whole model, so the search ends as soon as both limits have been seen. The
  // model is declared after its world and so is destroyed first.
  for (int seed = 1; seed < 400 && !(up && down); ++seed) {
    std::string error;
    const World world = *World::parse(smallWorld(seed), &error);
    const MarketModel model(world);
    const Quote& q = *model.quote(*world.security("600003.XSHG"));
    if (q.price == q.limitUp) {
      up = true;
      EXPECT_TRUE(q.asks.empty()) << seed;
      EXPECT_EQ(q.bids.size(), 5u) << seed;
      // At the upper limit buyers queue at the limit itself, so the best bid equals the last price
      // and the bid side still has its five levels.
      EXPECT_EQ(q.bids.front().price, q.limitUp) << seed;
    } else if (q.price == q.limitDown) {
      down = true;
      EXPECT_TRUE(q.bids.empty()) << seed;
      EXPECT_EQ(q.asks.front().price, q.limitDown) << seed;
    } else {
      // Near a limit a side may have fewer than five levels, so just its presence is asked for.
      // These assertions also guard the front() and back() calls below.
      ASSERT_FALSE(q.bids.empty());
      ASSERT_FALSE(q.asks.empty());
      EXPECT_LT(q.bids.front().price, q.asks.front().price);
      EXPECT_LE(q.asks.back().price, q.limitUp) << seed;
      EXPECT_GE(q.bids.back().price, q.limitDown) << seed;
    }
  }
  // Without this the test would pass even if no seed ever reached the branches for the limits.
  EXPECT_TRUE(up && down) << "no seed reached a limit";
}

TEST_F(MarketModelTest, AnIntradayWalkTakesSmallStepsAndVolumeFollowsAU) {
  for (const char* key : {"600001.XSHG", "00001.XHKG-M", "AAA.XNAS", "000001.XSHG"}) {
    SCOPED_TRACE(key);
    const auto& trend = model_->trend(at(key));
    const Quote& q = quote(key);
    std::set<int64_t> prices;
    // Starts at 1 because each point is compared with the one before. The bound is half a percent
    // of the previous close: 50 thousandths, or five ticks, for a 10.00 stock.
    for (size_t i = 1; i < trend.size(); ++i) {
      prices.insert(trend[i].price);
      // No jump between two levels: a minute moves a fraction of a percent.
      ASSERT_LE(std::llabs(trend[i].price - trend[i - 1].price), q.preClose / 200) << trend[i].time;
    }
    EXPECT_GE(prices.size(), 10u) << "the price wanders";
    // Busy at both ends, quiet in the middle of the day.
    const size_t n = trend.size(), edge = n / 8;
    // Takes the half-open range from `from` up to but not including `to`, which must not be empty,
    // since its length is the divisor.
    auto mean = [&](size_t from, size_t to) {
      int64_t sum = 0;
      for (size_t i = from; i < to; ++i) sum += trend[i].volume;
      return static_cast<double>(sum) / static_cast<double>(to - from);
    };
    // With the 242 points of a mainland day, edge is 30 and this covers points 106 to 135, around
    // the noon break.
    const double middle = mean(n / 2 - edge / 2, n / 2 + edge / 2);
    // Starts at 1 to leave out the opening point, which stands before the first minute.
    EXPECT_GT(mean(1, edge), 2 * middle);
    EXPECT_GT(mean(n - edge, n), 2 * middle);
    // And no minute takes a large part of the day.
    for (const auto& m : trend) ASSERT_LT(m.volume, q.volume / 20) << m.time;
  }
}

TEST_F(MarketModelTest, IndexesAndSectorsAreTheirMembersWeightedByShares) {
  struct Case {
    const char* key;
    std::vector<const char*> members;
  };
  for (const Case& c : {Case{"000001.XSHG", {"600001.XSHG", "600002.XSHG", "600003.XSHG"}},
                        Case{"BK1.XBHS", {"600001.XSHG", "300001.XSHE"}}}) {
    SCOPED_TRACE(c.key);
    const Security& owner = at(c.key);
    double yesterday = 0, today = 0;
    int64_t volume = 0;
    for (const char* key : c.members) {
      const Security& m = at(key);
      yesterday += static_cast<double>(m.shares) * m.close * 1000;
      // The suspended 600002 counts in both sums at an unchanged price and so dampens the index.
      // The weights are 1e13, 1e13 and 1e12; if 600001 alone rose 1 %, the index would go from
      // 3000000 to about 3014286.
      today += static_cast<double>(m.shares) * static_cast<double>(quote(key).price);
      volume += quote(key).volume;
    }
    EXPECT_NEAR(static_cast<double>(quote(c.key).price), owner.close * 1000 * today / yesterday, 10.0);
    EXPECT_EQ(quote(c.key).volume, volume);
    // Shows that the list written in the case is complete, so the sums above left out no member.
    EXPECT_EQ(world_.membersOf(owner).size(), c.members.size());
  }
  // A future keeps its basis to the index it follows.
  const double basis = 3010.0 / 3000.0;
  // An index at 3030000 puts the future at 3040100 before rounding. The tolerance is one tick of
  // 200, which leaves room for that rounding.
  EXPECT_NEAR(static_cast<double>(quote("IF1.CCFX").price), basis * static_cast<double>(quote("000001.XSHG").price), 200.0);
  EXPECT_EQ(quote("IF1.CCFX").price % 200, 0) << "on its 0.2-point tick";
}

TEST_F(MarketModelTest, EachMarketTradesInItsOwnHours) {
  struct Case {
    const char* key;
    size_t points;
    int first, last;
    int lastDeal;
  };
  // A session gives one point more than its minutes, as both ends count: 121 + 121 = 242 for the
  // mainland, 151 + 181 = 332 for Hong Kong, 391 for the single United States session. Deal times
  // lose their leading zero, so 40000000 is 04:00:00.000.
  for (const Case& c : {Case{"600001.XSHG", 242, 930, 1500, 150000000}, Case{"00001.XHKG-M", 332, 930, 1600, 160000000},
                        Case{"AAA.XNAS", 391, 2130, 400, 40000000}}) {
    const auto& trend = model_->trend(at(c.key));
    ASSERT_EQ(trend.size(), c.points) << c.key;
    EXPECT_EQ(trend.front().time, c.first) << c.key;
    EXPECT_EQ(trend.back().time, c.last) << c.key;
    const auto deals = model_->deals(at(c.key), 30);
    ASSERT_EQ(deals.size(), 30u) << c.key;
    EXPECT_EQ(deals.back().time, c.lastDeal) << c.key;
    EXPECT_EQ(deals.back().price, quote(c.key).price) << c.key;
    // Equal times are allowed. Comparing plain numbers works for AAA as long as its last 30 deals
    // fall after midnight, where the clock starts again from 0.
    for (size_t i = 1; i < deals.size(); ++i) ASSERT_LE(deals[i - 1].time, deals[i].time) << c.key;
  }
  EXPECT_TRUE(model_->deals(at("600002.XSHG"), 30).empty()) << "suspended";
}

TEST_F(MarketModelTest, BarsOfMinutesAddUpToTheirDays) {
  const Security& s = at("600001.XSHG");
  const auto& days = model_->days(s);
  struct Case {
    int length;
    std::vector<int> todayTimes;  // the first and last two of today
  };
  // Times are the ends of bars, and the noon break does not count towards a bar's length: the
  // 60-minute bar after 1130 ends at 1400.
  for (const Case& c : {Case{5, {935, 940, 1455, 1500}}, Case{60, {1030, 1130, 1400, 1500}}}) {
    // A day of 240 minutes has 48 bars of 5 minutes, so 2000 bars reach back 41 whole days and 32
    // bars into one more. At 60 minutes the 61 days have 244 bars and nothing is cut.
    const auto bars = model_->minuteBars(s, c.length, 2000);
    ASSERT_FALSE(bars.empty());
    std::map<int, std::vector<Bar>> byDate;
    for (const auto& b : bars) byDate[b.date].push_back(b);
    EXPECT_LE(byDate.size(), MarketModel::kMinuteDays + 1);
    const auto& today = byDate[world_.today];
    // If today were missing, the lookup above would add an empty list, and this stops the test
    // before the list is indexed.
    ASSERT_GE(today.size(), 4u);
    EXPECT_EQ((std::vector<int>{today[0].time, today[1].time, today[today.size() - 2].time, today.back().time}), c.todayTimes);
    for (const auto& [date, list] : byDate) {
      const Bar& day = *std::find_if(days.begin(), days.end(), [&](const Bar& d) { return d.date == date; });
      // Prices are positive, so 0 is a fitting start for the high; the low has to start from a
      // real bar.
      int64_t volume = 0, high = 0, low = list.front().low;
      for (const auto& b : list) {
        volume += b.volume;
        high = std::max(high, b.high);
        low = std::min(low, b.low);
        ASSERT_GE(b.high, std::max(b.open, b.close));
        ASSERT_LE(b.low, std::min(b.open, b.close));
      }
      // A partly delivered oldest day cannot add up to its day bar, such as one with 32 of its 48
      // bars.
      if (date == byDate.begin()->first && list.size() < today.size()) continue;  // cut by the count
      EXPECT_EQ(volume, day.volume) << date;
      EXPECT_EQ(high, day.high) << date;
      EXPECT_EQ(low, day.low) << date;
      EXPECT_EQ(list.front().open, day.open) << date;
      EXPECT_EQ(list.back().close, day.close) << date;
    }
  }
  // There are more bars than asked for, so the count is met exactly.
  EXPECT_EQ(model_->minuteBars(s, 5, 7).size(), 7u);
  EXPECT_TRUE(model_->minuteBars(s, 7, 10).empty()) << "not a multiple of the grid";
}

TEST_F(MarketModelTest, WeeksAndMonthsGatherTheirDays) {
  const Security& s = at("600001.XSHG");
  const auto& days = model_->days(s);
  for (int period : {7, 8}) {
    const auto bars = model_->periods(s, period);
    // 750 weekdays fill at least 150 weeks, and at least 33 months, as a month has at most 23
    // weekdays.
    ASSERT_GT(bars.size(), period == 7 ? 140u : 30u);
    EXPECT_EQ(bars.back().date, world_.today);
    EXPECT_EQ(bars.front().open, days.front().open);
    int64_t volume = 0;
    for (const auto& b : bars) volume += b.volume;
    int64_t expected = 0;
    for (const auto& d : days) expected += d.volume;
    // Equal totals show that no day was dropped or counted in two bars.
    EXPECT_EQ(volume, expected) << period;
  }
  const auto weeks = model_->periods(s, 7);
  // Today is a Monday, so the newest week holds one day and the bar before it is the last full
  // week.
  EXPECT_EQ(weeks[weeks.size() - 2].date, 20261211) << "last week ended on Friday";
  const auto months = model_->periods(s, 8);
  EXPECT_EQ(months[months.size() - 2].date, 20261130);
}

TEST_F(MarketModelTest, TheSameWorldMakesTheSameMarketAndAnotherSeedAnother) {
  const MarketModel again(world_);
  std::string error;
  const World other = *World::parse(smallWorld(8), &error);
  const MarketModel elsewhere(other);
  for (const char* key : {"600001.XSHG", "000001.XSHG", "AAA.XNAS"}) {
    const Security& s = at(key);
    EXPECT_EQ(again.quote(s)->price, model_->quote(s)->price) << key;
    ASSERT_EQ(again.days(s).size(), model_->days(s).size());
    for (size_t k = 0; k < model_->days(s).size(); ++k) ASSERT_EQ(again.days(s)[k].close, model_->days(s)[k].close);
    // The security is looked up in the other world, as a model answers nothing for one that is not
    // its own. An old day is compared because yesterday's close comes from the world and is the
    // same under both seeds.
    EXPECT_NE(elsewhere.days(*other.security(key))[100].close, model_->days(s)[100].close) << key;
  }
  // Pinned: the seed makes these on every machine.
  EXPECT_EQ(quote("600001.XSHG").price, model_->days(at("600001.XSHG")).back().close);
}

TEST_F(MarketModelTest, FundFlowSplitsTheDaysMoneyByOrderSize) {
  for (const char* key : {"600001.XSHG", "300001.XSHE"}) {
    const FundFlow flow = model_->fundFlow(at(key));
    ASSERT_EQ(flow.size(), 4u);
    double sum = 0;
    for (const auto& [in, out] : flow) sum += in + out;
    const double money = static_cast<double>(quote(key).money);
    // Inflow and outflow of the four sizes together come near the day's money but need not equal
    // it, hence the 15 % either way.
    EXPECT_GT(sum, 0.85 * money) << key;
    EXPECT_LT(sum, 1.15 * money) << key;
    // The largest orders lean with the day's move.
    const bool rose = quote(key).price > quote(key).preClose;
    // Index 3 is the super-large orders. A day that ends unchanged counts as not risen, so inflow
    // must not exceed outflow then.
    EXPECT_EQ(flow[3].first > flow[3].second, rose) << key;
  }
  EXPECT_TRUE(model_->fundFlow(at("Q.XSHG")).empty());
}

}  // namespace
}  // namespace demo
