// The demo market: what it answers for each request kind, and two of its answers pinned to bytes
// written by hand from the wire rules (presence maps, stop-bit integers with the nullable +1 of
// optional fields, stop-bit strings, length-prefixed byte vectors, counted sequences).
#include "peers/quote/demo_market.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "peers/demo/market_model.h"
#include "peers/quote/peer_testing.h"
#include "platform/net/loopback_testing.h"

namespace quotepeer {
namespace demo_market_test {

// Parsed on the first call and shared by the encodings in this file, so the tests check against
// the default templates without paying for a parse each time.
const PeerTemplateSet& shipped() {
  static const PeerTemplateSet set = *PeerTemplateSet::parse(defaultTemplateXml());
  return set;
}

QuoteRequest request(int function, PeerRecord body) {
  QuoteRequest r;
  r.function = function;
  r.body = std::move(body);
  return r;
}

// Calls the market directly, with no socket and no encoding. A function that is not served is
// recorded as a failure but still yields an empty record, so the calling test runs on and fails on
// its own checks instead of reading an empty optional. The record comes back by value: whoever
// keeps a reference to its groups must first give the record a name.
PeerRecord answer(int function, PeerRecord body) {
  auto a = demoAnswer(request(function, std::move(body)));
  EXPECT_TRUE(a) << function;
  return a ? *a : PeerRecord();
}

// Wraps the body in the head of an answer (business 3, packet type 1) and encodes it with the
// default templates. A body that does not fit is recorded as a failure and gives an empty string,
// which is why several tests simply check that the result is not empty.
std::string encodedAnswer(int function, const PeerRecord& body) {
  PeerMessage m;
  m.head.set(kHeadBusiness, 3).set(kHeadFunction, function).set(kHeadPacketType, 1);
  m.body = body;
  auto bytes = encodeMessage(shipped(), m);
  EXPECT_TRUE(bytes) << "the answer of " << function << " does not fit its template";
  return bytes.value_or("");
}

// How many securities of the shipped demo world pass `keep`.
template <typename Keep>
size_t worldCount(Keep keep) {
  // Expected sizes are counted from the world itself, so adding a security to it does not break
  // the tests that compare against this count.
  return static_cast<size_t>(std::count_if(demo::World::shipped().securities.begin(),
                                           demo::World::shipped().securities.end(), keep));
}

// Builds one record per code type, each holding field 167. Rankings carry the list in group 20071,
// the default here; a code search needs 20022 passed in.
PeerRecord typeList(std::initializer_list<const char*> types, int group = 20071) {
  PeerRecord r;
  for (const char* t : types) r.group(group).push_back(PeerRecord().set(167, t));
  return r;
}

TEST(DemoMarketTest, ASearchAnswerIsTheseBytes) {
  PeerRecord q = typeList({"XHKG-M.ES", "XHKG-G.ES"}, 20022);
  q.set(48, "腾讯").set(20062, 20);
  const std::string name = "腾讯控股";
  // The length byte written below is 0x8C, that is 12 with the stop bit: four characters of three
  // UTF-8 bytes each. Checking it first tells a wrongly encoded source file from a wrong answer.
  ASSERT_EQ(name.size(), 12u);
  // Head: empty map, 3, 3002 (17 BA), 1. Body: map (20030), one record whose map holds 48, 55 and
  // 167: "00700" with its length, the name with its length, "XHKG-M.ES" with the stop bit on 'S'.
  EXPECT_EQ(encodedAnswer(3002, answer(3002, q)),
            bytes({0x80, 0x83, 0x17, 0xBA, 0x81,  //
                   0xC0, 0x81, 0xF0, 0x85, '0', '0', '7', '0', '0', 0x8C}) +
                name + bytes({'X', 'H', 'K', 'G', '-', 'M', '.', 'E', 0xD3}));
}

TEST(DemoMarketTest, AMarketInformationAnswerIsTheseBytes) {
  PeerRecord q;
  q.group(30065).push_back(PeerRecord().set(20018, "XBUS"));
  const std::string name = "美股板块";
  // Seven bits per byte, highest group first: 9, 84, 82 and 95 make 9*2097152 + 84*16384 + 82*128
  // + 95 = 20261215, the date plus one. The last byte, 0x5F, carries the stop bit and becomes
  // 0xDF.
  const std::string today = bytes({0x09, 0x54, 0x52, 0xDF});  // 20261214 + 1
  // Head: empty map, 3, 2002 (0F D2), 1. Body: map (30065), one market with all seven fields:
  // "XBUS", the name, the market and trading dates, summer time 0 (+1), "UTC-5", one type "BK"
  // with its name, 2 decimals (+1), scale 1000 (+1: 07 E9), the trading date and one session
  // 21:30 (+1: 10 D3) to 04:00 (+1: 03 91).
  EXPECT_EQ(encodedAnswer(2002, answer(2002, q)),
            bytes({0x80, 0x83, 0x0F, 0xD2, 0x81,  //
                   0xC0, 0x81, 0xFF, 'X', 'B', 'U', 0xD3, 0x8C}) +
                name + today + today + bytes({0x81, 'U', 'T', 'C', '-', 0xB5,  //
                                              0x81, 0xFE, 'B', 0xCB, 0x8C}) +
                name + bytes({0x83, 0x07, 0xE9}) + today + bytes({0x81, 0xE0, 0x10, 0xD3, 0x03, 0x91}));
}

TEST(DemoMarketTest, MarketInformationCoversTheSixteenMarkets) {
  PeerRecord q;
  // Sixteen market codes and an empty one, all in one request, so the empty entry must be passed
  // over without spoiling the others.
  for (const char* code : {"CCFX", "XSHG", "XSHE", "XHKG", "HKE", "HKG", "HKI", "HKM", "HKN", "XBHK", "XCFE", "XBHS",
                           "XBUS", "XNAS", "XNYS", "XASE", ""}) {
    q.group(30065).push_back(PeerRecord().set(20018, code));
  }
  const PeerRecord a = answer(2002, q);
  std::set<std::string> codes;
  for (const auto& m : a.records(30065)) {
    codes.insert(m.text(20018));
    // A market without types, or a type without sessions, would leave the client nothing to lay a
    // day out on, so both lists must be filled for every market answered.
    EXPECT_FALSE(m.records(20022).empty()) << m.text(20018);
    for (const auto& t : m.records(20022)) {
      EXPECT_GT(t.integer(20024), 0);
      EXPECT_FALSE(t.records(20025).empty());
    }
  }
  for (const char* code : {"CCFX", "XSHG", "XSHE", "XHKG-M", "XHKG-G", "XHKG-I", "HKI", "XBHK", "XBHS", "XBUS", "XNAS"}) {
    EXPECT_TRUE(codes.count(code)) << code;
  }
  // Sixteen codes, of which XHKG alone becomes three records: 16 - 1 + 3 = 18. The records are
  // counted here rather than the set above, which would hide duplicates.
  EXPECT_EQ(a.records(30065).size(), 18u) << "Hong Kong answers with three boards; the empty code is skipped";
}

TEST(DemoMarketTest, SnapshotsOfEveryKindFoundByCodeAndMarket) {
  struct Case {
    const char* code;
    const char* askedType;
    const char* answeredType;
    const char* name;
  };
  // The code alone does not name a security: 000001 is an index in Shanghai and a bank share in
  // Shenzhen. Several rows ask with the bare market, such as XSHG or HKI, and must get the full
  // code type back.
  const Case cases[] = {
      {"000001", "XSHG", "XSHG.MRI", "上证指数"},     {"000001", "XSHE.ESA", "XSHE.ESA", "平安银行"},
      {"HSI", "XHKG-I", "XHKG-I.MRI", "恒生指数"},    {"HZ5014", "HKI", "HKI.MRI", "恒生中国企业指数"},
      {"00700", "XHKG-M.ES", "XHKG-M.ES", "腾讯控股"}, {"AAPL", "XNAS.ES", "XNAS.ES", "苹果"},
      {"510300", "XSHG.EU", "XSHG.EU", "沪深300ETF"},  {"019547", "XSHG.D", "XSHG.D", "国债1916"},
      {"IF2612", "CCFX.FF.INDEX", "CCFX.FF.INDEX", "沪深300指数期货2612"},
      {"SH2HK", "XSHG", "XSHG.CNT", "沪股通额度"},
  };
  for (const auto& c : cases) {
    const PeerRecord s = demoSnapshot(c.code, c.askedType);
    EXPECT_EQ(s.text(167), c.answeredType) << c.code;
    EXPECT_EQ(s.text(55), c.name) << c.code;
    PeerRecord body;
    // The snapshot becomes the one record of a 3001 answer, so each kind of security is also tried
    // against the answer template and not just looked up.
    body.group(20030).push_back(s);
    EXPECT_FALSE(encodedAnswer(3001, body).empty()) << c.code;
  }
  const PeerRecord index = demoSnapshot("000001", "XSHG");
  EXPECT_GT(index.integer(126), 0);
  EXPECT_EQ(index.records(1009).size(), 1u);
  // An index has leaders in 1009 but no order book, while a share has five levels on both sides.
  EXPECT_TRUE(index.records(10068).empty());
  const PeerRecord share = demoSnapshot("600000", "XSHG.ESA");
  EXPECT_EQ(share.records(10068).size(), 5u);
  EXPECT_EQ(share.records(10069).size(), 5u);
  // The first record of each side is its best price, and the best bid in 10068 must lie below the
  // best ask in 10069.
  EXPECT_LT(share.records(10068)[0].integer(20067), share.records(10069)[0].integer(20067));
  EXPECT_GT(demoSnapshot("SH2HK", "XSHG").integer(95), 0);
  // Looks for the key itself, because an unknown security must come back without a name, not with
  // an empty one.
  EXPECT_FALSE(demoSnapshot("999999", "XSHG.ESA").texts.count(55));
  // The same numbers on every run and machine.
  EXPECT_EQ(demoSnapshot("600000", "XSHG.ESA").ints, share.ints);
}

TEST(DemoMarketTest, RankingsSortPageAndKnowTheConnectLists) {
  PeerRecord q = typeList({"SS.esa", "SZ.esa"});
  // Start position 0, up to 100 rows, descending (102 = 1), sorted by column 20068. The 100 must
  // stay above the number of A shares in the world, or the size check below would see a cut page.
  q.set(50002, 0).set(20047, 100).set(102, 1).set(20068, 20038);
  const auto all = answer(5001, q).records(20030);
  ASSERT_EQ(all.size(), worldCount([](const demo::Security& s) { return s.type == "XSHG.ESA" || s.type == "XSHE.ESA"; }))
      << "the A shares of both markets";
  // Equal neighbours are allowed, since two shares may have the same change rate.
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i - 1].integer(20038), all[i].integer(20038));

  // The same request turned ascending and started at position 5. The sixth smallest row is the
  // sixth from the end of the descending list, hence all.size() - 6: with 20 rows, index 14.
  q.set(102, 0).set(50002, 5).set(20047, 4);
  const auto page = answer(5001, q).records(20030);
  ASSERT_EQ(page.size(), 4u);
  EXPECT_EQ(page[0].text(48), all[all.size() - 6].text(48)) << "ascending, from the sixth";

  for (int column : {387, 97}) {
    q.set(20068, column).set(102, 1).set(50002, 0).set(20047, 6);
    const auto top = answer(5001, q).records(20030);
    ASSERT_EQ(top.size(), 6u);
    for (size_t i = 1; i < top.size(); ++i) EXPECT_GE(top[i - 1].integer(column), top[i].integer(column));
  }

  PeerRecord futures = typeList({"CCFX.FF.INDEX"});
  // No start position is set, and the whole list is still expected, so a request without 50002
  // begins at the first row.
  futures.set(20047, 100).set(20068, 114).set(102, 1);
  EXPECT_EQ(answer(5001, futures).records(20030).size(), worldCount([](const demo::Security& s) { return s.kind == demo::Kind::Future; }));

  PeerRecord shanghai = typeList({"SS"});
  // With marker 16 the rows come in group 20070 and group 20030 must be absent altogether. The
  // connect flag of the world decides who is listed.
  shanghai.set(20047, 20).set(20068, 20038).set(102, 1).set(20100, 16);
  const PeerRecord connect = answer(5001, shanghai);
  EXPECT_FALSE(connect.groups.count(20030));
  ASSERT_EQ(connect.records(20070).size(), worldCount([](const demo::Security& s) { return s.connect && s.market() == "XSHG"; }));
  // HKM is the short name of the market XHKG-M, and marker 32 picks the connect list on the Hong
  // Kong side.
  PeerRecord hongKong = typeList({"HKM"});
  hongKong.set(20047, 20).set(20068, 20038).set(102, 1).set(20100, 32);
  EXPECT_EQ(answer(5001, hongKong).records(20070).size(),
            worldCount([](const demo::Security& s) { return s.connect && s.market() == "XHKG-M"; }));
  EXPECT_FALSE(encodedAnswer(5001, connect).empty());

  PeerRecord sectors = typeList({"XBHS.HY"});
  sectors.set(20047, 6).set(20068, 20038).set(102, 1);
  const auto industry = answer(5001, sectors).records(20030);
  // The world may hold fewer than six industry sectors, so the page is the smaller of the two. The
  // template argument is spelled out because the int 6 and the size_t count would not deduce to
  // one type.
  ASSERT_EQ(industry.size(), std::min<size_t>(6, worldCount([](const demo::Security& s) { return s.type == "XBHS.HY"; })));
  EXPECT_GT(industry[0].integer(126), 0) << "a sector counts its members";
}

TEST(DemoMarketTest, SectorMembersAndTheSectorsOfAStock) {
  // A sector is asked for by its own code and market, and its members are then sorted and paged
  // with the same fields as a ranking.
  PeerRecord q = PeerRecord().set(48, "2").set(167, "XBUS").set(50002, 0).set(20047, 10).set(102, 1).set(20068, 20038);
  const auto members = answer(8001, q).records(20030);
  ASSERT_EQ(members.size(), 5u);
  for (size_t i = 1; i < members.size(); ++i) EXPECT_GE(members[i - 1].integer(20038), members[i].integer(20038));
  std::set<std::string> codes;
  for (const auto& m : members) codes.insert(m.text(48));
  // Compared as a set, because the order of the members follows the day's change rates and has
  // just been checked.
  EXPECT_EQ(codes, (std::set<std::string>{"BABA", "JD", "PDD", "BIDU", "NIO"}));
  EXPECT_EQ(answer(8001, PeerRecord().set(48, "HSHY01").set(167, "XBHK.HSHY").set(20047, 10)).records(20030).size(), 4u);

  // The reverse question: a stock goes in and its sectors come out. Their order is pinned too, by
  // index.
  const auto sectors = answer(8002, PeerRecord().set(48, "600519").set(167, "XSHG.ESA")).records(20030);
  ASSERT_EQ(sectors.size(), 2u);
  EXPECT_EQ(sectors[0].text(55), "酿酒行业");
  EXPECT_EQ(sectors[1].text(55), "白马股");
}

TEST(DemoMarketTest, ADaysTrendFollowsTheMarketsSessions) {
  struct Case {
    const char* code;
    const char* type;
    size_t points;
    int first, last;
  };
  // Both ends of a session count as points. Shanghai has two sessions of two hours, 121 + 121 =
  // 242; Hong Kong has 9:30 to 12:00 and 13:00 to 16:00, 151 + 181 = 332; New York has 390 minutes
  // in one session, 391. That session crosses midnight, so its last time, 400, is smaller than its
  // first, 2130.
  const Case cases[] = {{"600000", "XSHG.ESA", 242, 930, 1500},
                        {"00700", "XHKG-M.ES", 332, 930, 1600},
                        {"AAPL", "XNAS.ES", 391, 2130, 400}};
  for (const auto& c : cases) {
    const PeerRecord a = answer(6001, PeerRecord().set(48, c.code).set(167, c.type).set(20041, 0));
    // The rows are a reference into the answer, which therefore has a name and lives as long as
    // they are read.
    const auto& rows = a.records(20043);
    ASSERT_EQ(rows.size(), c.points) << c.code;
    EXPECT_EQ(rows.front().integer(10014), c.first);
    EXPECT_EQ(rows.back().integer(10014), c.last);
    EXPECT_EQ(rows.back().integer(44), demoSnapshot(c.code, c.type).integer(31)) << "the trend ends at the price";
    // Volume is a running total for the day, and strictly greater means that each minute after the
    // first must add some.
    for (size_t i = 1; i < rows.size(); ++i) ASSERT_GT(rows[i].integer(387), rows[i - 1].integer(387)) << "cumulative";
  }
  EXPECT_TRUE(answer(6001, PeerRecord().set(48, "000002").set(167, "XSHE.ESA")).records(20043).empty()) << "suspended";
}

TEST(DemoMarketTest, KlinesOfEveryPeriod) {
  PeerRecord q = PeerRecord().set(48, "600000").set(167, "XSHG.ESA").set(20044, 6).set(20061, 1).set(20046, 1).set(20047, 5000);
  const PeerRecord days = answer(6002, q);
  const auto& bars = days.records(20050);
  // The request asks for 5000 bars, more than the history holds. Raising kHistoryDays beyond that
  // number would need a larger request here.
  ASSERT_EQ(bars.size(), demo::MarketModel::kHistoryDays) << "the whole history, less than asked";
  EXPECT_EQ(days.integer(20044), 6);
  EXPECT_EQ(bars.back().integer(20041), 20261214);
  EXPECT_EQ(bars[bars.size() - 2].integer(20041), 20261211) << "the weekend is skipped";
  // In a bar 10204 is the close, so it is compared with the latest price, field 31. The 10204 of a
  // snapshot is a different figure: the wire test shows it equal to the previous close.
  EXPECT_EQ(bars.back().integer(10204), demoSnapshot("600000", "XSHG.ESA").integer(31));
  for (size_t i = 1; i < bars.size(); ++i) {
    ASSERT_LT(bars[i - 1].integer(20041), bars[i].integer(20041));
    // The high (332) and the low (333) must enclose both the open (10018) and the close, or a
    // candle could not be drawn.
    ASSERT_GE(bars[i].integer(332), std::max(bars[i].integer(10018), bars[i].integer(10204)));
    ASSERT_LE(bars[i].integer(333), std::min(bars[i].integer(10018), bars[i].integer(10204)));
  }
  EXPECT_FALSE(encodedAnswer(6002, days).empty());

  struct Case {
    int period;
    int lastDate, lastTime, previousTime;
  };
  // Periods 2 to 5 are bars of 5, 15, 30 and 60 minutes, stamped with the minute they end: the bar
  // before 1500 is 1455, 1445, 1430 or 1400. Weeks (7) and months (8) have no time and give 0, and
  // their last bar is dated today although the period is still running.
  const Case cases[] = {{2, 20261214, 1500, 1455}, {3, 20261214, 1500, 1445}, {4, 20261214, 1500, 1430},
                        {5, 20261214, 1500, 1400}, {7, 20261214, 0, 0},       {8, 20261214, 0, 0}};
  for (const auto& c : cases) {
    q.set(20044, c.period).set(20047, 30);
    const auto list = answer(6002, q).records(20050);
    ASSERT_EQ(list.size(), 30u) << c.period;
    EXPECT_EQ(list.back().integer(20041), c.lastDate) << c.period;
    EXPECT_EQ(list.back().integer(10014), c.lastTime) << c.period;
    // Index 28 is the bar before the last, and the size check above makes it valid to read.
    EXPECT_EQ(list[28].integer(10014), c.previousTime) << c.period;
  }
  q.set(20044, 7);
  EXPECT_EQ(answer(6002, q).records(20050)[28].integer(20041), 20261211) << "the Friday of last week";
  q.set(20044, 8);
  EXPECT_EQ(answer(6002, q).records(20050)[28].integer(20041), 20261130) << "the last weekday of November";
  // Period 0 is echoed back as asked, while the bars themselves fall back to days, as the date of
  // the previous bar shows.
  q.set(20044, 0);
  const PeerRecord unchosen = answer(6002, q);
  EXPECT_EQ(unchosen.integer(20044), 0);
  EXPECT_EQ(unchosen.records(20050)[28].integer(20041), 20261211) << "day bars";
}

TEST(DemoMarketTest, TicksEndAtTheClose) {
  const auto ticks = answer(6005, PeerRecord().set(48, "600000").set(167, "XSHG.ESA").set(20047, 30)).records(106);
  ASSERT_EQ(ticks.size(), 30u);
  // The time is written as digits, hours first and milliseconds last: 150000000 is 15:00:00.000.
  // Within one day such numbers sort in time order, so the loop below can compare them directly,
  // and it allows no two deals at the same moment.
  EXPECT_EQ(ticks.back().integer(20014), 150000000);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_LT(ticks[i - 1].integer(20014), ticks[i].integer(20014));
}

TEST(DemoMarketTest, SearchByCodePrefixChineseNameAndInitials) {
  // Returns the hits as code and type joined by a dot, in the order of the answer. Comparing whole
  // vectors therefore pins the order as well as the matches.
  auto found = [](const std::string& text, std::initializer_list<const char*> types, int most) {
    PeerRecord q = typeList(types, 20022);
    q.set(48, text).set(20062, most);
    std::vector<std::string> codes;
    // Held by name: the records live inside the answer, which a range-for over its member would free.
    const PeerRecord result = answer(3002, q);
    for (const auto& r : result.records(20030)) codes.push_back(r.text(48) + "." + r.text(167));
    return codes;
  };
  // 600036 comes before 600030, so the hits are not sorted by code.
  EXPECT_EQ(found("6000", {"XSHG.ESA", "XSHE.ESA"}, 100),
            (std::vector<std::string>{"600000.XSHG.ESA", "600036.XSHG.ESA", "600030.XSHG.ESA"}));
  // A Chinese text may match inside a name: 601318 is found here, yet its initials begin with zgp,
  // as a search below shows.
  EXPECT_EQ(found("平安", {"XSHG.ESA", "XSHE.ESA"}, 100),
            (std::vector<std::string>{"601318.XSHG.ESA", "000001.XSHE.ESA"}));
  EXPECT_EQ(found("阿里巴巴", {"XHKG-M.ES", "XNYS.ES"}, 20).size(), 2u);
  EXPECT_EQ(found("0", {"XSHG.ESA", "XSHE.ESA"}, 3).size(), 3u) << "at most as many as asked";
  // An empty text is a prefix of every code, but it must find nothing rather than the whole
  // market.
  EXPECT_TRUE(found("", {"XSHG.ESA"}, 20).empty());
  // By the name's pinyin initials, in either case and as a prefix.
  EXPECT_EQ(found("payh", {"XSHG.ESA", "XSHE.ESA"}, 20), (std::vector<std::string>{"000001.XSHE.ESA"}));
  EXPECT_EQ(found("GZMT", {"XSHG.ESA", "XSHE.ESA"}, 20), (std::vector<std::string>{"600519.XSHG.ESA"}));
  EXPECT_EQ(found("zgp", {"XSHG.ESA", "XSHE.ESA"}, 20), (std::vector<std::string>{"601318.XSHG.ESA"}));
  EXPECT_TRUE(found("qqqq", {"XSHG.ESA", "XSHE.ESA"}, 20).empty());
}

TEST(DemoMarketTest, ARequestThatDoesNotDecodeGetsAHeadError) {
  QuotePeer peer({"", "secret", ""});
  ASSERT_TRUE(peer.start());
  // The port is read from the peer after it has started, and no login is sent on this connection,
  // so the error has to come without a session.
  tavi::LoopbackClient client(peer.port());
  ASSERT_TRUE(client.connected());
  // Head: map (user key), 3, 3001, 0, key 01 02 03 04. Body: map (61, 20030), 61 = 2, one record
  // announced and none following.
  ASSERT_TRUE(client.write(packet('M', 3001, bytes({0xC0, 0x83, 0x17, 0xB9, 0x80, 0x84, 1, 2, 3, 4, 0xE0, 0x83, 0x81}))));
  // Answer head: map (user key, error number, error text), 3, 3001, 1, the key, 6 (+1), the text;
  // then the answer template's empty body, its presence map alone.
  const std::string text = "request does not decode";
  // The length of the text fits one stop-bit byte because it is below 128: 23 characters give
  // 0x97.
  const std::string message = bytes({0xD8, 0x83, 0x17, 0xB9, 0x81, 0x84, 1, 2, 3, 4, 0x87, 0x80 | static_cast<int>(text.size())}) +
                              text + bytes({0x80});
  // Reads exactly the 15-byte packet header and the message expected behind it, then compares all
  // of it.
  EXPECT_EQ(client.read(15 + message.size()), packet('M', 3001, message));
}

TEST(DemoMarketTest, SnapshotFiguresFollowFromPriceSharesAndEarnings) {
  for (const auto& s : demo::World::shipped().securities) {
    // A suspended stock has no volume and no money, so the average price below would divide zero
    // by zero.
    if (s.kind != demo::Kind::Stock || s.suspended) continue;
    SCOPED_TRACE(s.key());
    const PeerRecord r = demoSnapshot(s.code, s.type);
    EXPECT_EQ(r.text(55), s.name);
    const double scale = 1000, price = static_cast<double>(r.integer(31)) / scale;
    ASSERT_GT(price, 0);
    // P/E and P/B at the price's scale, market values in currency units, turnover in 1/10000.
    EXPECT_NEAR(static_cast<double>(r.integer(20064)) / scale, price / s.eps, 0.01);
    EXPECT_NEAR(static_cast<double>(r.integer(45)) / scale, price / s.book, 0.01);
    // Multiplied before dividing, in integers, so a fraction of a currency unit is dropped. The
    // wire test has an example: 24468000000 shares at 28340 give 693423120000.
    EXPECT_EQ(r.integer(91), s.shares * r.integer(31) / 1000);
    EXPECT_EQ(r.integer(111), s.floatShares * r.integer(31) / 1000);
    // Volume over floating shares in hundredths of a percent, rounded: 106763900 * 10000 /
    // 24468000000 is 43.6, so 44, or 0.44 %.
    EXPECT_EQ(r.integer(97), std::llround(static_cast<double>(r.integer(387)) * 10000 / static_cast<double>(s.floatShares)));
    // A day's money is its volume at about the day's prices.
    const double average = static_cast<double>(r.integer(8504)) / static_cast<double>(r.integer(387));
    // A tenth of a percent of slack on both sides, so rounding in the money does not fail a stock
    // whose prices hardly moved.
    EXPECT_GE(average, static_cast<double>(r.integer(333)) / scale * 0.999);
    EXPECT_LE(average, static_cast<double>(r.integer(332)) / scale * 1.001);
    // Busier on a day of a large move, but within a few times the usual turnover.
    EXPECT_LT(static_cast<double>(r.integer(97)) / 100, 8 * s.turnover);
  }
  // What looked wrong before: a top liquor maker trading hundreds of billions at a P/E in the
  // thousands, and indexes moving 9 % in a day.
  const PeerRecord liquor = demoSnapshot("600519", "XSHG.ESA");
  EXPECT_LT(liquor.integer(8504), 20000000000 * 5) << "under 1,000 亿";
  // The ratio is held at a scale of 1000, so these two bounds mean a P/E between 10 and 60.
  EXPECT_GT(liquor.integer(20064), 10 * 1000);
  EXPECT_LT(liquor.integer(20064), 60 * 1000);
  for (const auto& s : demo::World::shipped().securities) {
    if (s.kind != demo::Kind::Index && s.kind != demo::Kind::Sector) continue;
    EXPECT_LT(std::abs(demoSnapshot(s.code, s.type).integer(20038)), 500) << s.key() << ": under 5 %";
  }
  // Shares of the previous close are rounded to the nearest hundredth of a percent, not cut off.
  for (const auto& s : demo::World::shipped().securities) {
    const PeerRecord r = demoSnapshot(s.code, s.type);
    const double preClose = static_cast<double>(r.integer(140));
    // Guards the divisions below. A connect amount instrument such as SH2HK has no previous close
    // in its snapshot.
    if (preClose <= 0) continue;
    // Rounding matters for falls as well: -410 on 28750 is -142.6 hundredths of a percent and must
    // give -143, where cutting off would give -142.
    EXPECT_EQ(r.integer(20038), std::llround(static_cast<double>(r.integer(20037)) * 10000 / preClose)) << s.key();
    EXPECT_EQ(r.integer(46), std::llround(static_cast<double>(r.integer(332) - r.integer(333)) * 10000 / preClose))
        << s.key();
  }
}

TEST(DemoMarketTest, AShareAtItsLimitsAndAHongKongShareWithout) {
  // The previous close plus 10 %, to the cent (10.15 gives 11.17 and 9.14).
  const PeerRecord mainland = demoSnapshot("600000", "XSHG.ESA");
  // The two limits below are worked out from this close, so a changed close stops the test here.
  // 10.15 * 1.1 = 11.165 and 10.15 * 0.9 = 9.135, and both halves go up to the next cent.
  ASSERT_EQ(mainland.integer(140), 10150);
  EXPECT_EQ(mainland.integer(20028), 11170);
  EXPECT_EQ(mainland.integer(20029), 9140);
  const PeerRecord growth = demoSnapshot("300750", "XSHE.ESA");
  // The tolerance of 10 is one cent at the scale of 1000, which leaves room for rounding the limit
  // to the cent.
  EXPECT_NEAR(static_cast<double>(growth.integer(20028)), growth.integer(140) * 1.2, 10) << "ChiNext: 20 %";
  EXPECT_NEAR(static_cast<double>(growth.integer(20029)), growth.integer(140) * 0.8, 10);
  const PeerRecord hongKong = demoSnapshot("00700", "XHKG-M.ES");
  // The field must be missing, not zero, since a zero could be taken for a limit price.
  EXPECT_FALSE(hongKong.ints.count(20028)) << "no daily limit in Hong Kong";
  EXPECT_EQ(hongKong.records(10068).size(), 5u);
}

}  // namespace demo_market_test
}  // namespace quotepeer
