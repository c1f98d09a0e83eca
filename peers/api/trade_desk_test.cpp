// The trading desk as a client meets it over HTTP: bodies and answers written out by hand.
#include "peers/api/trade_desk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "peers/api/api_answer.h"
#include "peers/api/api_peer.h"
#include "peers/demo/market_model.h"
#include "platform/net/loopback_testing.h"

namespace {

using Json = nlohmann::ordered_json;

// The sample's day counts run back from this date, and the tests write dates near it by hand:
// 20261213 as the last past day, 20261214 as the day of a cancelled order. Changing it means
// changing those texts too.
constexpr int kToday = 20261214;
// The request bodies below spell this token out inside raw strings, so the two must change
// together.
constexpr const char* kToken = "at-desk";

// Sends one POST on a connection of its own and returns the parsed body. The HTTP status line is
// dropped, so tests judge an answer by its error_no alone. Content-Length is the body's size in
// bytes, which is also right for UTF-8 text.
Json call(const tavi::ApiPeer& peer, const std::string& path, const std::string& body) {
  tavi::LoopbackClient client(static_cast<uint16_t>(peer.port()));
  EXPECT_TRUE(client.connected());
  client.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n" +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string raw = client.read(1 << 20);
  const size_t split = raw.find("\r\n\r\n");
  // Skips the four characters of the blank line. With exceptions off, a reply that is missing or
  // is no JSON becomes a discarded value instead of throwing here; looking up a key in it throws
  // later.
  return Json::parse(split == std::string::npos ? "" : raw.substr(split + 4), nullptr, false);
}

// Today's quote of a stock in thousandths, from the market the peer's world makes: the desk prices
// from it as the quote peer does, so what a test expects of a price follows from it rather than
// from whatever the world's seed made of the day.
struct Today {
  // Thousandths keep the arithmetic on limits exact: 10.00 is 10000, and one cent is 10.
  int64_t price, limitUp, limitDown;
  double last() const { return static_cast<double>(price) / 1000; }
};
// The key is code and market, as in "600000.XSHG". It must name a security of this market's world
// that has a quote, since both lookups are dereferenced directly.
Today today(const demo::MarketModel& market, const std::string& key) {
  const demo::Quote* q = market.quote(*market.world().security(key));
  return {q->price, q->limitUp, q->limitDown};
}
// A price in thousandths as an order's text, rounded to the cent.
std::string priceText(int64_t thousandths) {
  char text[32];
  // 9870 becomes "9.87". The limit cases add or take away 10 before calling this, which moves the
  // text by exactly one cent.
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(thousandths) / 1000);
  return text;
}
// Products of binary fractions can miss a cent value by a tiny amount: (9.87 - 9.8) * 2000 need
// not be exactly 140. Rounding the expected value to cents makes it comparable with the number in
// the answer.
double cents(double value) { return std::round(value * 100) / 100; }

// The simulated account's four keys, then the call's own.
std::string simulated(const std::string& own = "") {
  // `own` is spliced in as ready JSON members without braces or a leading comma. The comma is
  // added here only when there is something to follow it, as a trailing one would make the body
  // invalid.
  return std::string(R"({"access_token":"at-desk","busin_account":"S10086","password":"470258","company_id":"9999")") +
         (own.empty() ? "" : "," + own) + "}";
}

// The desk's rules on the sample desk (trade_desk_seed.h), which holds one of everything, priced
// from the shipped world's market.
class TradeDeskTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each starts with its own peer and an
  // untouched sample desk. Orders placed or passwords changed in one test don't reach the next.
  void SetUp() override { peer_.useTradeDesk(kToken, kToday, tavi::sampleTradeDeskSeed("S10086")); }
  Json trade(const std::string& function, const std::string& body) { return call(peer_, "/trade/" + function, body); }
  // An answer without data_list gives null here, which iterates as an empty list, so tests that
  // loop over rows first assert that there are some or count them afterwards.
  Json rows(const std::string& function, const std::string& own = "") { return trade(function, simulated(own))["data_list"]; }
  // Returns the first row whose key equals the value, or null. The pointer leads into `list`, so a
  // temporary list may be passed only where the result is used within the same expression.
  const Json* row(const Json& list, const char* key, const Json& value) {
    for (const auto& r : list) {
      // A row without the key compares as null instead of throwing. The comparison is strict about
      // JSON types: the text "1" doesn't match the number 1.
      if (r.value(key, Json()) == value) return &r;
    }
    return nullptr;
  }
  tavi::ApiPeer peer_;
};

// Each refused case spoils one of the four keys and keeps the other three right, so the number
// returned tells which check failed: 1006 for the token, 2001 for the account, 2002 for the
// password and 2003 for the company. The last case shows that the brokerage account passes with
// its own account, password and company.
TEST_F(TradeDeskTest, EveryTradeCallIsCheckedForItsFourKeys) {
  struct Case {
    const char* name;
    std::string body;
    int64_t errorNo;
  };
  const Case cases[] = {
      {"no token of a user", R"({"busin_account":"S10086","password":"470258","company_id":"9999"})", 1006},
      {"another user's token", R"({"access_token":"at-other","busin_account":"S10086","password":"470258","company_id":"9999"})", 1006},
      {"an account the user does not have", R"({"access_token":"at-desk","busin_account":"S99","password":"470258","company_id":"9999"})", 2001},
      {"a wrong password", R"({"access_token":"at-desk","busin_account":"S10086","password":"000000","company_id":"9999"})", 2002},
      {"a wrong company", R"({"access_token":"at-desk","busin_account":"S10086","password":"470258","company_id":"91000"})", 2003},
      {"the brokerage account", R"({"access_token":"at-desk","busin_account":"31000123","password":"135790","company_id":"91000"})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected value is a number, so an error_no written as the text "0" would fail here. The
    // balance query is the exception, as the next test shows.
    EXPECT_EQ(trade("func_stock_qry", c.body)["error_no"], c.errorNo);
  }
}

TEST_F(TradeDeskTest, HoldingsAndBalanceCarryTheServersTypes) {
  const double last = today(demo::MarketModel::shipped(), "600000.XSHG").last();
  const Json holdings = rows("func_stock_qry", R"("fund_account":"S10086")");
  const Json* pufa = row(holdings, "stock_code", "600000");
  ASSERT_TRUE(pufa);
  // The whole row is compared. ordered_json keeps members in sequence and compares them in that
  // sequence, so a renamed, missing, additional or moved key fails, as does a number turned into
  // text.
  EXPECT_EQ(*pufa, (Json{{"stock_code", "600000"},
                         {"stock_name", "浦发银行"},
                         {"stock_type", "XSHG.ESA"},
                         {"exchange_type", "1"},
                         {"current_amount", 2000},
                         {"enable_amount", 1400},  // 1700 sellable, 300 held by today's waiting sell
                         {"last_price", last},
                         {"cost_price", 9.8},
                         {"market_value", cents(last * 2000)},
                         {"income_balance", cents((last - 9.8) * 2000)}}));

  const Json balance = trade("func_balanceall_qry", simulated(R"("money_type":"0","fund_account":"S10086")"));
  EXPECT_EQ(balance["error_no"], "0") << "this server writes the balance query's number as a text";
  const Json first = balance["data_list"][0];
  EXPECT_EQ(first["money_type"], "0");
  // Cash held by waiting buys stays in current_balance and leaves only enable_balance: 5500 +
  // 24000 is 29500, and 512345.60 less 29500.00 is 482845.60.
  EXPECT_EQ(first["current_balance"], "512345.60");
  // Two waiting buys hold 5.50 x 1000 + 240.00 x 100.
  EXPECT_EQ(first["enable_balance"], "482845.60");

  const Json income = trade("func_income_balance_qry", simulated(R"("fund_account":"S10086","money_type":"0")"));
  // Unlike the balances above, which are texts with two decimals, the income fields are JSON
  // numbers.
  EXPECT_TRUE(income["sum_income_float"].is_number());
  EXPECT_TRUE(income["real_hold_income"].is_number());
}

// Takes one desk through refused orders, then a fill, a waiting order and a market-price order,
// and finally the cancel. The steps build on each other: the later checks count on the refusals
// having changed nothing.
TEST_F(TradeDeskTest, AnOrderIsJudgedByTheDemoMarketsPrices) {
  // 000002 is suspended in the shipped world.
  const Today pufa = today(demo::MarketModel::shipped(), "600000.XSHG");
  const Today maotai = today(demo::MarketModel::shipped(), "600519.XSHG");
  // The fill and the waiting order further down need a last price strictly between the limits. A
  // stock sitting at a limit would make both cases mean something else, so the test stops here.
  ASSERT_LT(pufa.price, pufa.limitUp) << "the world's day leaves room for a buy above the last price";
  ASSERT_GT(pufa.price, pufa.limitDown) << "and for one below it";
  const std::string last = priceText(pufa.price);
  // Price and amount go out as texts. The exchange must fit the code: "A01" goes with the XSHG
  // stocks and "A02" with the XSHE ones. `prop` "0" is an order at the given price; "Q" is used
  // below with a price of 0.00.
  auto order = [&](const std::string& code, const std::string& aasexch, const std::string& bs, const std::string& price,
                   const std::string& amount, const std::string& prop = "0") {
    return trade("func_entrust_save",
                 simulated(R"("entrust_type":"0","entrust_prop":")" + prop + R"(","entrust_bs":")" + bs +
                           R"(","aasexch_type":")" + aasexch + R"(","prod_code":")" + code + R"(","entrust_amount":")" +
                           amount + R"(","entrust_price":")" + price + "\""));
  };
  struct Case {
    const char* name;
    Json answer;
    int64_t errorNo;
  };
  // The orders are sent while this table is being built, from top to bottom, and the loop below
  // only compares the stored answers. Each row breaks one rule and keeps to those with lower
  // numbers: 1500 shares are whole lots within the 2000 held, yet more than the 1400 sellable, so
  // the answer is 2015.
  const Case refused[] = {
      {"an unknown code", order("699999", "A01", "1", "10.00", "100"), 2010},
      {"a code of the other exchange", order("600000", "A02", "1", "10.00", "100"), 2010},
      {"a suspended stock", order("000002", "A02", "1", "8.00", "100"), 2011},
      {"150 shares", order("600000", "A01", "1", last, "150"), 2012},
      {"no shares", order("600000", "A01", "1", last, "0"), 2012},
      {"a cent above the upper limit", order("600000", "A01", "1", priceText(pufa.limitUp + 10), "100"), 2013},
      {"a cent below the lower limit", order("600000", "A01", "2", priceText(pufa.limitDown - 10), "100"), 2013},
      {"more cash than there is", order("600519", "A01", "1", priceText(maotai.limitDown), "30000"), 2014},
      {"more shares than are sellable", order("600000", "A01", "2", last, "1500"), 2015},
      // Ten digits, all the form's amount field takes: whole lots, but past what the account has.
      {"a buy of 9999999900 shares", order("600000", "A01", "1", last, "9999999900"), 2014},
      {"a sell of 9999999900 shares", order("600000", "A01", "2", last, "9999999900"), 2015},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer["error_no"], c.errorNo);
  }

  // A buy at the upper limit crosses the last price; one at the lower limit waits below it.
  const Json filled = order("600000", "A01", "1", priceText(pufa.limitUp), "100");
  // Without an accepted order there is no entrust_no to look up, so the test stops here.
  ASSERT_EQ(filled["error_no"], 0);
  ASSERT_TRUE(filled["entrust_no"].is_number_integer());
  const Json waiting = order("600000", "A01", "1", priceText(pufa.limitDown), "200");
  const Json market = order("000001", "A02", "1", "0.00", "100", "Q");
  ASSERT_EQ(market["error_no"], 0) << "a market-price order takes the last price";

  // From here on this name hides the function today() for the rest of the test, so quotes have to
  // be fetched above this line. The pointers f and w lead into this list.
  const Json today = rows("func_entrust_qry");
  const Json* f = row(today, "entrust_no", filled["entrust_no"]);
  const Json* w = row(today, "entrust_no", waiting["entrust_no"]);
  ASSERT_TRUE(f && w);
  // Statuses met in this test are "8" for a filled order, "2" for a waiting one and "6" for a
  // cancelled one.
  EXPECT_EQ((*f)["entrust_status"], "8");
  EXPECT_EQ((*f)["business_price"], pufa.last()) << "a buy above the last price fills at the last price";
  EXPECT_EQ((*f)["prod_code"], "600000");
  EXPECT_FALSE(f->contains("stock_name")) << "today's rows name their stock by code only";
  EXPECT_EQ((*w)["entrust_status"], "2");
  EXPECT_EQ((*row(today, "entrust_no", market["entrust_no"]))["entrust_status"], "8");
  // 600000 is the first position of the sample, and 2000 + 100 makes 2100. The market-price buy
  // was of 000001 and doesn't count here.
  EXPECT_EQ(rows("func_stock_qry")[0]["current_amount"], 2100) << "the filled 100 joined the position";

  // Only waiting orders can be cancelled, and once.
  const Json cancellable = rows("func_comentrust_detail_qry");
  EXPECT_TRUE(row(cancellable, "entrust_no", waiting["entrust_no"]));
  EXPECT_FALSE(row(cancellable, "entrust_no", filled["entrust_no"]));
  // The number comes back as an integer but the cancel call sends it as text, together with the
  // order's day in init_date.
  const std::string no = std::to_string(waiting["entrust_no"].get<int64_t>());
  const std::string cancel = R"("entrust_no":")" + no + R"(","init_date":"20261214")";
  EXPECT_EQ(trade("func_entrust_cancel", simulated(cancel))["error_no"], 0);
  // The first cancel ended the waiting, so the very same request now gets 2020. The number "1" in
  // the next call gets 2021 instead.
  EXPECT_EQ(trade("func_entrust_cancel", simulated(cancel))["error_no"], 2020);
  EXPECT_EQ(trade("func_entrust_cancel", simulated(R"("entrust_no":"1","init_date":"20261214")"))["error_no"], 2021);
  // A cancelled order stays in today's list with its new status and leaves only the list of orders
  // that can be cancelled.
  EXPECT_EQ((*row(rows("func_entrust_qry"), "entrust_no", waiting["entrust_no"]))["entrust_status"], "6");
  EXPECT_FALSE(row(rows("func_comentrust_detail_qry"), "entrust_no", waiting["entrust_no"]));
}

TEST_F(TradeDeskTest, APriceOrAmountThatIsNoFiniteNumberInRangeIsRefused) {
  const Today pufa = today(demo::MarketModel::shipped(), "600000.XSHG");
  // Here price and amount are pasted in as raw JSON, without quotes added. A case can therefore
  // send a text, a bare number or an object, and must bring its own quotes when it means a text.
  auto order = [&](const std::string& price, const std::string& amount, const std::string& prop = "0") {
    return trade("func_entrust_save", simulated(R"("entrust_type":"0","entrust_prop":")" + prop +
                                                R"(","entrust_bs":"1","aasexch_type":"A01","prod_code":"600000",)" +
                                                R"("entrust_amount":)" + amount + R"(,"entrust_price":)" + price));
  };
  const std::string last = "\"" + priceText(pufa.price) + "\"";
  struct Case {
    const char* name;
    std::string price, amount;
    int64_t errorNo;
  };
  // Each case pairs one bad value with a good one, so 2013 points at the price and 2012 at the
  // amount. "1e2" is refused although it equals 100. The last amount is a multiple of 100 just 7
  // below the largest int64_t, so it passes as a count and must be refused for cash; an integer
  // product with the price would overflow.
  const Case cases[] = {
      {"a price of nan", R"("nan")", R"("100")", 2013},
      {"a price of NAN in capitals", R"("NAN")", R"("100")", 2013},
      {"an infinite price", R"("inf")", R"("100")", 2013},
      {"a price past what a double holds", R"("1e999")", R"("100")", 2013},
      {"a negative price", R"("-1")", R"("100")", 2013},
      {"a price with words after it", R"("10abc")", R"("100")", 2013},
      {"no price", R"("")", R"("100")", 2013},
      {"a price that is an object", R"({})", R"("100")", 2013},
      {"an amount of nan", last, R"("nan")", 2012},
      {"an amount with a fraction", last, "100.5", 2012},
      {"an amount in exponent form", last, R"("1e2")", 2012},
      {"an amount with words after it", last, R"("100abc")", 2012},
      {"a negative amount", last, "-100", 2012},
      {"an amount past what a count holds", last, R"("99999999999999999999")", 2012},
      {"an amount past any one order, in whole lots", last, "9223372036854775800", 2014},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(order(c.price, c.amount)["error_no"], c.errorNo);
  }
  // Nothing above froze cash it cannot count: a market buy past the cash is still refused.
  EXPECT_EQ(order(R"("0")", R"("100000000")", "U")["error_no"], 2014);
  // This is the enable_balance of an untouched sample desk, so no refused order left cash on hold.
  // A NaN among the held amounts would make later comparisons with it false and let buys through.
  const Json balance = trade("func_balanceall_qry", simulated(R"("money_type":"0")"));
  EXPECT_EQ(balance["data_list"][0]["enable_balance"], "482845.60");
  EXPECT_EQ(order(last, "100")["error_no"], 0) << "a good price and amount, as numbers or texts, still trade";
}

TEST(TradeDeskFollowReports, OnlyTheLatestReportsAreKept) {
  // This test drives the desk object directly, without HTTP or a token: the user is given as the
  // id 7, both when the seed is added and with each call.
  tavi::TradeDesk desk(kToday, demo::MarketModel::shipped());
  desk.addUser(7, tavi::sampleTradeDeskSeed("S7"));
  // The stock_count serves as a serial number from 0 to 99, so the row found at the end tells
  // which report survived.
  for (int i = 0; i < 100; ++i) {
    const Json body{{"data_list", Json::array({Json{{"stock_code", "600000"}, {"stock_count", std::to_string(i)}}})}};
    ASSERT_EQ(desk.answer("user", "func_follow_stock_position", body, 7)["error_no"], 0);
  }
  const auto kept = desk.followReports(7);
  ASSERT_FALSE(kept.empty());
  // At most 32 of the 100 reports remain. Since the last one kept is number 99, it is the older
  // ones that give way.
  EXPECT_LE(kept.size(), 32u);
  EXPECT_EQ(kept.back()[0]["stock_count"], "99") << "the newest report is the one kept";
  Json huge = Json::array();
  for (int i = 0; i < 10000; ++i) huge.push_back(Json{{"stock_code", "600000"}, {"stock_count", "1"}});
  // Too many rows in one report is 1001, whereas too many bytes, tested next, is 1002.
  EXPECT_EQ(desk.answer("user", "func_follow_stock_position", Json{{"data_list", huge}}, 7)["error_no"], 1001);

  // Few rows of large texts: each report is bounded in bytes, and so is what one user keeps.
  auto report = [](size_t bytes, int serial) {
    // `bytes` sets the length of one text, so a report can be large with a single row and the
    // limit on rows plays no part.
    return Json{{"data_list", Json::array({Json{{"stock_code", std::string(bytes, 'x')}, {"stock_count", std::to_string(serial)}}})}};
  };
  // 70 KiB is refused and the 60 KiB reports below are accepted, so the limit for one report lies
  // between the two.
  EXPECT_EQ(desk.answer("user", "func_follow_stock_position", report(70 * 1024, 0), 7)["error_no"], 1002);
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(desk.answer("user", "func_follow_stock_position", report(60 * 1024, i), 7)["error_no"], 0);
  }
  size_t keptBytes = 0;
  for (const auto& r : desk.followReports(7)) keptBytes += r.dump().size();
  // 32 reports of 60 KiB would come to 1920 KiB. Within 256 KiB only four of them fit, so the byte
  // limit takes hold well before the count of 32 does.
  EXPECT_LE(keptBytes, 256u * 1024);
  // Trimming to the byte limit must still leave the report that was just accepted, number 31.
  ASSERT_FALSE(desk.followReports(7).empty());
  EXPECT_EQ(desk.followReports(7).back()[0]["stock_count"], "31") << "the newest report is the one kept";
}

TEST_F(TradeDeskTest, PastListsKeepToTheAskedDaysAndShowEveryStatus) {
  // The range ends on the day before today, so this is the past list alone. Dates are sent as
  // texts and come back as integers.
  const Json all = rows("func_his_entrust_qry", R"("fund_account":"S10086","start_date":"20261201","end_date":"20261213")");
  std::set<std::string> statuses;
  for (const auto& r : all) {
    statuses.insert(r["entrust_status"].get<std::string>());
    // Past rows carry the stock's name, which today's rows leave out.
    EXPECT_TRUE(r["stock_name"].is_string() && !r["stock_name"].get<std::string>().empty());
    EXPECT_TRUE(r["entrust_date"].is_number_integer());
  }
  EXPECT_EQ(statuses.size(), 29u) << "the 26 codes and three unknown ones";
  EXPECT_TRUE(statuses.count("M") && statuses.count("a") && statuses.count("10"));

  const Json oneDay = rows("func_his_entrust_qry", R"("fund_account":"S10086","start_date":"20261213","end_date":"20261213")");
  // Both ends of the range are included, so the same day twice asks for that day. The list must
  // not be empty, or the loop below would check nothing.
  ASSERT_FALSE(oneDay.empty());
  for (const auto& r : oneDay) EXPECT_EQ(r["entrust_date"], 20261213);
  // A range lying wholly after today is answered with an empty list.
  EXPECT_TRUE(rows("func_his_business_qry", R"("start_date":"20261215","end_date":"20261230")").empty());

  const Json deals = rows("func_his_business_qry", R"("start_date":"20261201","end_date":"20261213")");
  ASSERT_FALSE(deals.empty());
  EXPECT_TRUE(deals[0]["occur_amount"].is_number_integer() && deals[0]["init_date"].is_number_integer());
  // The marks of a cancel and of a rejected deal are texts, while amounts and dates are numbers.
  EXPECT_TRUE(row(deals, "real_type", "2") && row(deals, "real_status", "2"));
  const Json todayDeals = rows("func_secu_realtime_qry", R"("fund_account":"S10086")");
  ASSERT_EQ(todayDeals.size(), 2u);
  EXPECT_TRUE(todayDeals[0]["business_time"].is_number_integer() && todayDeals[0]["business_amount"].is_number_integer());
}

TEST_F(TradeDeskTest, TheLoginNamesTheBrokerageAccountAndTheBrokersShowEveryBinding) {
  // The login judges fundaccount_pwd. The `password` member stays 470258 in all three calls, so
  // the answers differ only by account and brokerage password.
  auto login = [&](const std::string& account, const std::string& password) {
    return trade("func_acct_login", R"({"access_token":"at-desk","busin_account":")" + account +
                                        R"(","fundaccount_pwd":")" + password + R"(","company_id":"91000","password":"470258"})");
  };
  EXPECT_EQ(login("31000123", "135790")["error_no"], 0);
  EXPECT_EQ(login("31000123", "111111")["error_no"], 2002);
  EXPECT_EQ(login("31000999", "135790")["error_no"], 2001);

  const Json brokers = rows("func_company_query");
  ASSERT_EQ(brokers.size(), 4u);
  EXPECT_EQ(brokers[0]["fund_account_no"], "0031000123") << "the bound account as a text with its zeros";
  EXPECT_EQ(brokers[1]["fund_account_no"], 58001234) << "and as a number";
  // Four brokers share three binding states, so the set is compared instead of the list.
  std::set<int> binds;
  for (const auto& b : brokers) binds.insert(b["bind_status"].get<int>());
  EXPECT_EQ(binds, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(brokers[1]["company_status"], 2);
}

// The brokerage account's password changes on the desk: the current one is judged as on every call,
// and from then on the calls and the login take the new one only, also on a desk given again.
TEST_F(TradeDeskTest, TheBrokeragePasswordChangesForEveryLaterCallAndLogin) {
  // The new password travels as a digest, while the current one is sent as plain text, here and in
  // later calls.
  const std::string newDigest = tavi::api_answer::passwordDigest("246810");
  auto brokerage = [](const std::string& password, const std::string& own = "") {
    return R"({"access_token":"at-desk","busin_account":"31000123","password":")" + password +
           R"(","company_id":"91000")" + (own.empty() ? "" : "," + own) + "}";
  };
  // The lambda's plain return type copies error_no out of the temporary answer, so nothing refers
  // to a destroyed object afterwards.
  auto change = [&](const std::string& body) { return trade("func_fundaccount_resetpwd", body)["error_no"]; };
  auto login = [&](const std::string& password) {
    return trade("func_acct_login", R"({"access_token":"at-desk","busin_account":"31000123","fundaccount_pwd":")" +
                                        password + R"(","company_id":"91000","password":"470258"})")["error_no"];
  };
  struct Refusal {
    const char* name;
    std::string body;
    int64_t errorNo;
  };
  // A refusal must leave the old password working, which the login inside the loop checks after
  // each case. The digest of the current password isn't accepted in its place, and a new password
  // that is missing or not a digest gets 2004. The simulated account's password can't be changed
  // this way: 2005.
  const Refusal refusals[] = {
      {"no token", R"({"busin_account":"31000123","password":"135790","company_id":"91000","new_password":")" + newDigest + "\"}",
       1006},
      {"a wrong current password", brokerage("135791", R"("new_password":")" + newDigest + "\""), 2002},
      {"the current password's digest", brokerage(tavi::api_answer::passwordDigest("135790"), R"("new_password":")" + newDigest + "\""),
       2002},
      {"a new password that is no digest", brokerage("135790", R"("new_password":"246810")"), 2004},
      {"no new password", brokerage("135790"), 2004},
      {"the simulated account", simulated(R"("new_password":")" + newDigest + "\""), 2005},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(change(r.body), r.errorNo);
    EXPECT_EQ(login("135790"), 0) << "nothing changed";
  }
  EXPECT_EQ(trade("func_stock_qry", simulated())["error_no"], 0) << "the simulated account keeps the client's password";

  EXPECT_EQ(change(brokerage("135790", R"("new_password":")" + newDigest + "\"")), 0);
  // The change was sent as a digest, yet the call that follows gives "246810" itself and passes.
  EXPECT_EQ(trade("func_stock_qry", brokerage("246810"))["error_no"], 0);
  EXPECT_EQ(trade("func_stock_qry", brokerage("135790"))["error_no"], 2002);
  EXPECT_EQ(login("246810"), 0);
  EXPECT_EQ(login("135790"), 2002);

  // A desk given again (the server's desks made anew) takes the chosen password too.
  peer_.useTradeDesk(kToken, kToday, tavi::sampleTradeDeskSeed("S10086"));
  // The seed given again still carries 135790, so the chosen password must be kept apart from it
  // and win over it.
  EXPECT_EQ(login("246810"), 0);
  EXPECT_EQ(login("135790"), 2002);
}

TEST_F(TradeDeskTest, PointsComePagedByTheLastRowsPositionAndCopyReportsAreKept) {
  EXPECT_EQ(call(peer_, "/user/func_user_point_query", R"({"access_token":"at-desk"})")["current_amount"], 1280);
  std::vector<std::string> positions;
  std::string after;
  // Three pages hold the 25 records; the fourth asks for what follows the last one and must come
  // back empty.
  for (int page = 0; page < 4; ++page) {
    // The first request has no position_str. Each later one names the position of the last row
    // received.
    const std::string body = after.empty() && page == 0 ? R"({"access_token":"at-desk"})"
                                                        : R"({"access_token":"at-desk","position_str":")" + after + "\"}";
    const Json list = call(peer_, "/user/func_user_mod_water", body)["data_list"];
    for (const auto& r : list) {
      positions.push_back(r["position_str"]);
      EXPECT_TRUE(r["occur_time"].is_number_integer() && r["mod_type"].is_number_integer());
    }
    // An empty page leaves the position where it was.
    if (!list.empty()) after = positions.back();
  }
  EXPECT_EQ(positions.size(), 25u) << "10, 10, 5, then nothing";
  // A page that began with the named row again, instead of the one after it, would repeat a
  // position and make this set smaller than the list.
  EXPECT_EQ(std::set<std::string>(positions.begin(), positions.end()).size(), 25u);

  EXPECT_EQ(call(peer_, "/user/func_follow_stock_position",
                 R"({"access_token":"at-desk","data_list":[{"stock_code":"600000","stock_count":"100"}]})")["error_no"],
            0);
  // data_list must be an array; an object, even an empty one, is refused with the same number as
  // too many rows.
  EXPECT_EQ(call(peer_, "/user/func_follow_stock_position", R"({"access_token":"at-desk","data_list":{}})")["error_no"],
            1001);
  const std::string large = R"({"access_token":"at-desk","data_list":[{"stock_code":")" + std::string(100 * 1024, '6') +
                            R"(","stock_count":"100"}]})";
  // The whole answer is compared, so the user-facing text is pinned along with the number.
  EXPECT_EQ(call(peer_, "/user/func_follow_stock_position", large), Json::parse(R"({"error_no":1002,"error_info":"上报的持仓过大"})"));
}

TEST_F(TradeDeskTest, FixturesAndScriptsStillComeFirst) {
  // Error 7 is none of the desk's numbers used in these tests, so getting it back shows that the
  // script answered a call the desk would have accepted.
  peer_.script("trade", "func_stock_qry", tavi::ApiScript::failure(7, "系统维护"));
  EXPECT_EQ(trade("func_stock_qry", simulated())["error_no"], 7);
  peer_.clearScripts();
  // The desk gives rows in this place, so a text here can only come from the fixture. The script
  // is cleared beforehand, which leaves the fixture alone in front of the desk.
  peer_.setFixture("trade", "func_stock_qry", Json{{"error_no", 0}, {"data_list", "not a list"}});
  EXPECT_EQ(trade("func_stock_qry", simulated())["data_list"], "not a list");
}

}  // namespace

namespace {

// A world of this test's own: one user with a desk, one without; two stocks of which the desk holds
// one, and an index under a stock's code.
const char kDeskWorld[] = R"({
  "today": 20261214, "seed": 5,
  "securities": [
    {"code": "000001", "type": "XSHG.MRI", "name": "甲指数", "kind": "index", "close": 3000,
     "member_types": ["XSHG.ESA"]},
    {"code": "600001", "type": "XSHG.ESA", "name": "甲股份", "close": 10.00, "shares": 1000000000, "turnover": 1.0},
    {"code": "000001", "type": "XSHE.ESA", "name": "乙银行", "close": 20.00, "shares": 1000000000, "turnover": 1.0}
  ],
  "brokers": [{"id": "77", "name": "演示券商"}],
  "users": [
    {"id": 501, "mobile": "13900000501", "password": "pw", "nick": "一号", "points": 42,
     "desk": {"broker": "77", "account": "D501", "cash": 5000, "available": 4000,
              "positions": [{"stock": "600001.XSHG", "amount": 300, "cost": 9.0}]}},
    {"id": 502, "mobile": "13900000502", "password": "pw", "nick": "二号"}
  ]
})";

// Runs the same trade calls on a desk built from a small world instead of the sample. One world
// feeds both the peer and the test's own market, so expected prices can be worked out from
// market_. Unlike the sample fixture, it gets its token from a real login.
class WorldDeskTest : public testing::Test {
 protected:
  // Members are built in the order they are declared, whatever the order written here: parsing
  // writes into error_, and the market and the peer need the finished world_.
  WorldDeskTest() : world_(*demo::World::parse(kDeskWorld, &error_)), market_(world_), peer_(options()) {}
  tavi::ApiPeer::Options options() {
    tavi::ApiPeer::Options o;
    // The peer is given a pointer to the world, so world_ must outlive it. Being declared earlier,
    // it is destroyed later.
    o.world = &world_;
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(error_.empty()) << error_;
    // No token and no seed are passed, so the desk comes from the world in the options and calls
    // are tied to the user by the login that follows.
    peer_.useTradeDesk({}, kToday);
    // "pw" as its upper-case MD5 digest.
    token_ = call(peer_, "/user/func_login_mobile_passwd",
                  R"({"mobile_no":"13900000501","pass_word":"8FE4C11451281C094A6578E6DDBF5EED"})")
                 .value("access_token", "");
    // A refused login has no access_token and leaves this empty; stopping here keeps the tests
    // from failing later with 1006 on each call.
    ASSERT_FALSE(token_.empty());
  }
  // The account and company are those of the world's desk. The world gives no trading password;
  // 470258 is the same one the sample's simulated account takes.
  Json trade(const std::string& function, const std::string& own = "") {
    return call(peer_, "/trade/" + function,
                R"({"access_token":")" + token_ + R"(","busin_account":"D501","password":"470258","company_id":"77")" +
                    (own.empty() ? "" : "," + own) + "}");
  }

  // Keep this order of declaration: the constructor relies on error_ coming before world_, and
  // world_ before market_ and peer_.
  std::string error_;
  demo::World world_;
  demo::MarketModel market_;
  tavi::ApiPeer peer_;
  std::string token_;
};

TEST_F(WorldDeskTest, TheSimulatedAccountIsTheUsersWorldDeskAtItsMarketsPrices) {
  const Today held = today(market_, "600001.XSHG");
  const Json holdings = trade("func_stock_qry")["data_list"];
  // A single row shows that none of the sample's five positions were mixed in.
  ASSERT_EQ(holdings.size(), 1u) << holdings;
  EXPECT_EQ(holdings[0], (Json{{"stock_code", "600001"},
                               {"stock_name", "甲股份"},
                               {"stock_type", "XSHG.ESA"},
                               {"exchange_type", "1"},
                               {"current_amount", 300},
                               {"enable_amount", 300},
                               {"last_price", held.last()},
                               {"cost_price", 9.0},
                               {"market_value", cents(held.last() * 300)},
                               {"income_balance", cents((held.last() - 9.0) * 300)}}));
  const Json balance = trade("func_balanceall_qry")["data_list"][0];
  EXPECT_EQ(balance["current_balance"], "5000.00");
  EXPECT_EQ(balance["enable_balance"], "4000.00") << "what the world holds back stays held";
  char asset[32];
  // Total assets count all 5000 of cash, including the 1000 that can't be spent, plus the shares
  // at the last price.
  std::snprintf(asset, sizeof asset, "%.2f", 5000 + held.last() * 300);
  EXPECT_EQ(balance["asset_balance"], asset);
  // The start is taken as 5000 + 300 * 9.00 = 7700, so the cash cancels out and only the gain on
  // the shares is left. At a last price of 10.00 that would be 300.
  EXPECT_EQ(trade("func_income_balance_qry")["sum_income_float"], cents((held.last() - 9.0) * 300))
      << "measured from what the positions cost";
  EXPECT_EQ(call(peer_, "/user/func_user_point_query", R"({"access_token":")" + token_ + "\"}")["current_amount"], 42);

  EXPECT_TRUE(trade("func_entrust_qry")["data_list"].empty()) << "nothing ordered today yet";
  EXPECT_TRUE(trade("func_secu_realtime_qry")["data_list"].empty());
  const Json past = trade("func_his_entrust_qry", R"("start_date":"20261201","end_date":"20261213")")["data_list"];
  ASSERT_FALSE(past.empty());
  std::set<std::string> named;
  for (const auto& r : past) {
    // Code and name are joined because the world's index has the code 000001 too; the name proves
    // that the bank's stock was meant.
    named.insert(r["stock_code"].get<std::string>() + " " + r["stock_name"].get<std::string>());
  }
  EXPECT_EQ(named, (std::set<std::string>{"600001 甲股份", "000001 乙银行"})) << "the world's own stocks";
}

TEST_F(WorldDeskTest, OrdersAreJudgedByTheWorldsMarketAndSpendOnlyWhatIsAvailable) {
  const Today held = today(market_, "600001.XSHG");
  // Takes the price in thousandths, so 3000000 below is 3000.00, the index's own close.
  auto buy = [&](const std::string& code, const std::string& aasexch, int64_t thousandths, int amount) {
    return trade("func_entrust_save", R"("entrust_type":"0","entrust_prop":"0","entrust_bs":"1","aasexch_type":")" +
                                          aasexch + R"(","prod_code":")" + code + R"(","entrust_amount":")" +
                                          std::to_string(amount) + R"(","entrust_price":")" + priceText(thousandths) +
                                          "\"");
  };
  EXPECT_EQ(buy("000001", "A01", 3000000, 100)["error_no"], 2010) << "an index is not traded";
  EXPECT_EQ(buy("600001", "A01", held.limitUp + 10, 100)["error_no"], 2013) << "the world's own limit";
  // 4000 may be spent, not the 5000 of cash.
  const int64_t affordable = static_cast<int64_t>(4000 / held.last() / 100) * 100;
  // The expected amount is cut down to whole lots of 100. At 10.30, 4000 would pay for 388 shares,
  // which makes 300.
  const Json almost = trade("func_almostbuy_qry", R"("entrust_price":")" + priceText(held.price) + "\"");
  EXPECT_EQ(almost["enable_amount"], affordable);
  // One lot more than affordable already costs over 4000 at the last price, and more still at the
  // limit, so the refusal doesn't depend on which of the two the desk reckons with.
  EXPECT_EQ(buy("600001", "A01", held.limitUp, static_cast<int>(affordable + 100))["error_no"], 2014);
  ASSERT_EQ(buy("600001", "A01", held.limitUp, 100)["error_no"], 0);
  const Json row = trade("func_stock_qry")["data_list"][0];
  EXPECT_EQ(row["current_amount"], 400);
  EXPECT_EQ(row["enable_amount"], 300) << "bought today, sellable tomorrow";
  char enable[32];
  // The order was placed at the upper limit but filled at the last price, so only the last price
  // times 100 is gone from the 4000.
  std::snprintf(enable, sizeof enable, "%.2f", 4000 - held.last() * 100);
  EXPECT_EQ(trade("func_balanceall_qry")["data_list"][0]["enable_balance"], enable);
}

}  // namespace
