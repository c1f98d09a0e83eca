// The demo world's file: the shipped one reads and names only what it defines, a broken one says
// what and where, and articles written once are filled in for every security.
#include "peers/demo/demo_world.h"

#include <gtest/gtest.h>

#include <set>

#include "peers/demo/market_model.h"
#include "platform/foundation/files.h"

namespace demo {
namespace {

// Keys from watch lists, holdings, desk positions and articles are gathered into one list and
// resolved together near the end, so a new source of stock names needs just one more insert here.
// The same key may be gathered many times; it is then merely checked again.
TEST(DemoWorldTest, TheShippedWorldReadsAndEveryStockItNamesIsPriced) {
  std::string error;
  // This separate load is here for its error text: when the file is refused, the assertion prints
  // the reason. The checks below run on the shared instance instead.
  const auto loaded = World::load(tavi::sourceTreePath(DEMO_WORLD_FILE), &error);
  ASSERT_TRUE(loaded) << error;
  const World& world = World::shipped();
  ASSERT_FALSE(world.securities.empty());
  const MarketModel& market = MarketModel::shipped();
  std::vector<std::string> named;
  for (const auto& u : world.users) {
    named.insert(named.end(), u.watch.begin(), u.watch.end());
    for (const auto& h : u.holdings) named.push_back(h.stock);
    if (u.desk) {
      for (const auto& h : u.desk->positions) named.push_back(h.stock);
    }
    // A friendship the API lists for one side exists for the other.
    for (int64_t id : u.friends) {
      const User* other = world.user(id);
      ASSERT_TRUE(other);
      // Friendship is stored on both sides, so each id in one list must have its mirror in the
      // other user's list.
      EXPECT_NE(std::find(other->friends.begin(), other->friends.end(), u.id), other->friends.end())
          << u.id << " and " << id;
    }
    EXPECT_FALSE(u.avatar.empty()) << u.id << ": every demo user has a picture";
    // A match word is typed into five boxes; two users never share one.
    EXPECT_EQ(u.matchWord.empty() || u.matchWord.size() == 5, true) << u.id << ": " << u.matchWord;
    for (const auto& other : world.users) {
      // An empty word means the user has none, and many users may be without one, so the
      // comparison leaves those out.
      if (other.id != u.id && !u.matchWord.empty()) {
        EXPECT_NE(other.matchWord, u.matchWord) << u.id << " and " << other.id;
      }
    }
  }
  // Someone is near the demo user for every way of matching by position: the radar's 60 m, and more
  // than a page of ten cards within 10 km.
  const User& me = *world.userByMobile("13800138000");
  // The position is dereferenced for every distance below, so a missing one has to stop the test
  // here.
  ASSERT_TRUE(me.position);
  size_t within60 = 0, within10k = 0;
  for (const auto& u : world.users) {
    // The demo user would count as their own neighbour at distance 0, and a user without a
    // position can't be measured.
    if (u.id == me.id || !u.position) continue;
    const double metres = distanceMetres(*me.position, *u.position);
    // A comparison adds 0 or 1. Someone within 60 m is counted in both totals, since 60 m is also
    // within 10 km.
    within60 += metres <= 60;
    within10k += metres <= 10000;
  }
  EXPECT_GE(within60, 2u);
  // More than ten means at least eleven, so the cards spill over onto a second page of ten.
  EXPECT_GT(within10k, 10u);
  for (const auto& a : world.articles) named.insert(named.end(), a.stocks.begin(), a.stocks.end());
  // With no names the loop below would pass without checking anything.
  ASSERT_FALSE(named.empty());
  for (const auto& key : named) {
    const Security* s = world.security(key);
    ASSERT_TRUE(s) << key;
    // quote() gives null for a security the market can't price, such as a quota or an index
    // without valued members, so naming one of those fails here too.
    EXPECT_TRUE(market.quote(*s)) << key << " is named but not traded";
    EXPECT_FALSE(s->name.empty()) << key;
  }
  // The demo user's watch list starts with the stock the matching fixtures name.
  ASSERT_TRUE(world.userByMobile("13800138000"));
  EXPECT_EQ(world.userByMobile("13800138000")->watch.front(), "600570.XSHG");
}

TEST(DemoWorldTest, AWorldThatDoesNotHoldTogetherSaysWhatAndWhere) {
  // A valid row for the cases whose fault lies elsewhere: listed twice, listed beside a watch list
  // that names another code, or listed after a security that claims it as its sector. That last
  // order shows that a reference to a later row is still looked up.
  const std::string stock = R"({"code": "600001", "type": "XSHG.ESA", "name": "甲", "close": 10})";
  struct Case {
    const char* name;
    std::string json;
    const char* error;
  };
  // The expected texts show two ways of saying where. A fault inside one row gives its place in
  // the list, counted from 0; a fault between rows gives the security's key or the user's id. So
  // the same lone user with id 1 is "users 0" for a bad position and "users 1" for an unknown
  // friend.
  const Case cases[] = {
      {"not JSON", "{", "not JSON"},
      {"a Saturday", R"({"today": 20261212})", "world: today is not a weekday"},
      {"no code", R"({"today": 20261214, "securities": [{"type": "XSHG.ESA", "name": "甲", "close": 1}]})",
       "securities 0: has no code"},
      {"a kind of its own", R"({"today": 20261214, "securities": [{"code": "1", "type": "X.Y", "name": "甲", "close": 1, "kind": "bond fund"}]})",
       "securities 0: kind is not one of"},
      {"twice", R"({"today": 20261214, "securities": [)" + stock + "," + stock + "]}",
       "securities 600001.XSHG: comes twice"},
      {"a watched stock nobody trades",
       R"({"today": 20261214, "securities": [)" + stock +
           R"(], "users": [{"id": 1, "mobile": "1", "password": "p", "nick": "n", "watch": ["600002.XSHG"]}]})",
       "users 1: no security 600002.XSHG"},
      {"a friend nobody is",
       R"({"today": 20261214, "users": [{"id": 1, "mobile": "1", "password": "p", "nick": "n", "friends": [2]}]})",
       "users 1: no friend 2"},
      {"a sector that is a stock",
       R"({"today": 20261214, "securities": [{"code": "600002", "type": "XSHG.ESA", "name": "乙", "close": 1, "sectors": ["600001.XSHG"]}, )" +
           stock + "]}",
       "securities 600002.XSHG: 600001.XSHG is not a sector"},
      {"an index of nothing",
       R"({"today": 20261214, "securities": [{"code": "000001", "type": "XSHG.MRI", "name": "指数", "kind": "index", "close": 3000}]})",
       "securities 000001.XSHG: an index without members"},
      {"a desk at no broker",
       R"({"today": 20261214, "users": [{"id": 1, "mobile": "1", "password": "p", "nick": "n", "desk": {"broker": "9", "account": "A"}}]})",
       "users 1: no broker 9"},
      {"a price that is text", R"({"today": 20261214, "securities": [{"code": "1", "type": "X.Y", "name": "甲", "close": "1"}]})",
       "securities 0: close is not a number"},
      {"latitude first",
       R"({"today": 20261214, "users": [{"id": 1, "mobile": "1", "password": "p", "nick": "n", "position": [30.27, 120.15, 0]}]})",
       "users 0: position is not [longitude, latitude]"},
      {"a latitude past the pole",
       R"({"today": 20261214, "users": [{"id": 1, "mobile": "1", "password": "p", "nick": "n", "position": [120.15, 95]}]})",
       "users 0: position is not [longitude, latitude]"},
      {"a request to oneself",
       R"({"today": 20261214, "users": [{"id": 1, "mobile": "1", "password": "p", "nick": "n", "asked": [1]}]})",
       "users 1: asks no user 1"},
      {"a switched-on word that is empty",
       R"({"today": 20261214, "users": [{"id": 1, "mobile": "1", "password": "p", "nick": "n", "match_open": true}]})",
       "users 1: a match word switched on is not empty"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(World::parse(c.json, &error)) << c.name;
    // rfind with position 0 tests for a prefix, so a message may go on after the expected text,
    // for example to list the allowed kinds.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
  }
}

TEST(DemoWorldTest, TemplatesAreFilledInForEverySecurityOfTheirMarketsNewestFirst) {
  std::string error;
  const auto world = World::parse(R"({
    "today": 20261214,
    "securities": [
      {"code": "BK1", "type": "XBHS.HY", "name": "银行", "kind": "sector", "close": 1000},
      {"code": "600001", "type": "XSHG.ESA", "name": "甲银行", "close": 10, "sectors": ["BK1.XBHS"]},
      {"code": "00001", "type": "XHKG-M.ES", "name": "乙", "close": 10}
    ],
    "content": {
      "articles": [{"id": 7, "kind": "news", "stocks": ["600001.XSHG"], "date": "2026-12-10", "title": "专稿"}],
      "templates": [
        {"kind": "news", "markets": ["XSHG"], "days_ago": 0, "media": "塔维", "title": "{name}({code})今日", "content": "{sector}板块"},
        {"kind": "news", "markets": ["XSHG", "XHKG-M"], "days_ago": 1, "title": "{name}昨日", "content": "{sector}"},
        {"kind": "research", "markets": ["XSHG"], "title": "{name}研报"}
      ]
    }
  })",
                                  &error);
  ASSERT_TRUE(world) << error;
  const auto news = world->articlesAbout(*world->security("600001.XSHG"), "news");
  // Two templates of kind news cover XSHG and one written article names the stock, which makes
  // three. The research template stays out because of its kind.
  ASSERT_EQ(news.size(), 3u);
  EXPECT_EQ(news[0].title, "甲银行(600001)今日");
  // {sector} becomes the name of the sector the stock lists, not its key BK1.XBHS.
  EXPECT_EQ(news[0].content, "银行板块");
  EXPECT_EQ(news[0].date, "2026-12-14");
  EXPECT_EQ(news[0].media, "塔维");
  // The stock is at place 1 among the securities and the template at place 0, giving 1000100.
  // Moving a row in either list therefore changes the ids of filled-in articles.
  EXPECT_EQ(news[0].id, 1000000 + 1 * 100 + 0) << "stable: the security's and the template's places";
  EXPECT_EQ(news[1].date, "2026-12-11") << "one trading day before a Monday is the Friday";
  // The written article keeps its own id. It is dated 2026-12-10, a day before the second
  // template's date, so it sorts last.
  EXPECT_EQ(news[2].id, 7);
  const auto hongKong = world->articlesAbout(*world->security("00001.XHKG-M"), "news");
  ASSERT_EQ(hongKong.size(), 1u) << "only the template of its market";
  // Without a sector the placeholder becomes a fixed general word, so no gap or raw {sector} is
  // left in the text.
  EXPECT_EQ(hongKong[0].content, "相关") << "a security in no sector";
  EXPECT_TRUE(world->articlesAbout(*world->security("00001.XHKG-M"), "research").empty());
}

TEST(DemoWorldTest, TradingDaysSkipWeekends) {
  World w;
  // The date is all that tradingDaysBefore needs, so the rest of the World stays empty.
  w.today = 20261214;  // a Monday
  struct Case {
    int days;
    const char* date;
  };
  // Five trading days back from a Monday is the Monday before, across one weekend; six crosses a
  // second weekend and lands on a Friday.
  for (const Case& c : {Case{0, "2026-12-14"}, Case{1, "2026-12-11"}, Case{5, "2026-12-07"}, Case{6, "2026-12-04"}}) {
    EXPECT_EQ(w.tradingDaysBefore(c.days), c.date) << c.days;
  }
  // The list runs oldest first and includes the given day as its last entry, which the market
  // model relies on to find today.
  EXPECT_EQ(weekdaysUpTo(20261214, 3), (std::vector<int>{20261210, 20261211, 20261214}));
  // 1 January 2027 is a Friday and is in the list: weekends are skipped, public holidays are not.
  EXPECT_EQ(weekdaysUpTo(20270104, 3), (std::vector<int>{20261231, 20270101, 20270104})) << "across the year";
}

}  // namespace
}  // namespace demo
