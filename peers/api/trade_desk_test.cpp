// The trading desk as a client meets it over HTTP: bodies and answers written out by hand.
#include "peers/api/trade_desk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "peers/api/api_peer.h"
#include "peers/demo/market_model.h"
#include "platform/net/loopback_testing.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kToday = 20261214;
constexpr const char* kToken = "at-desk";

Json call(const tavi::ApiPeer& peer, const std::string& path, const std::string& body) {
  tavi::LoopbackClient client(static_cast<uint16_t>(peer.port()));
  EXPECT_TRUE(client.connected());
  client.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n" +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string raw = client.read(1 << 20);
  const size_t split = raw.find("\r\n\r\n");
  return Json::parse(split == std::string::npos ? "" : raw.substr(split + 4), nullptr, false);
}

// Today's quote of a stock in thousandths, from the market the peer's world makes: the desk prices
// from it as the quote peer does, so what a test expects of a price follows from it rather than
// from whatever the world's seed made of the day.
struct Today {
  int64_t price, limitUp, limitDown;
  double last() const { return static_cast<double>(price) / 1000; }
};
Today today(const demo::MarketModel& market, const std::string& key) {
  const demo::Quote* q = market.quote(*market.world().security(key));
  return {q->price, q->limitUp, q->limitDown};
}
// A price in thousandths as an order's text, rounded to the cent.
std::string priceText(int64_t thousandths) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(thousandths) / 1000);
  return text;
}
double cents(double value) { return std::round(value * 100) / 100; }

// The simulated account's four keys, then the call's own.
std::string simulated(const std::string& own = "") {
  return std::string(R"({"access_token":"at-desk","busin_account":"S10086","password":"470258","company_id":"9999")") +
         (own.empty() ? "" : "," + own) + "}";
}

class TradeDeskTest : public testing::Test {
 protected:
  void SetUp() override { peer_.useTradeDesk(kToken, kToday); }
  Json trade(const std::string& function, const std::string& body) { return call(peer_, "/trade/" + function, body); }
  Json rows(const std::string& function, const std::string& own = "") { return trade(function, simulated(own))["data_list"]; }
  const Json* row(const Json& list, const char* key, const Json& value) {
    for (const auto& r : list) {
      if (r.value(key, Json()) == value) return &r;
    }
    return nullptr;
  }
  tavi::ApiPeer peer_;
};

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
    EXPECT_EQ(trade("func_stock_qry", c.body)["error_no"], c.errorNo);
  }
}

TEST_F(TradeDeskTest, HoldingsAndBalanceCarryTheServersTypes) {
  const double last = today(demo::MarketModel::shipped(), "600000.XSHG").last();
  const Json holdings = rows("func_stock_qry", R"("fund_account":"S10086")");
  const Json* pufa = row(holdings, "stock_code", "600000");
  ASSERT_TRUE(pufa);
  EXPECT_EQ(*pufa, (Json{{"stock_code", "600000"},
                         {"stock_name", "浦发银行"},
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
  EXPECT_EQ(first["current_balance"], "512345.60");
  // Two waiting buys hold 5.50 x 1000 + 240.00 x 100.
  EXPECT_EQ(first["enable_balance"], "482845.60");

  const Json income = trade("func_income_balance_qry", simulated(R"("fund_account":"S10086","money_type":"0")"));
  EXPECT_TRUE(income["sum_income_float"].is_number());
  EXPECT_TRUE(income["real_hold_income"].is_number());
}

TEST_F(TradeDeskTest, AnOrderIsJudgedByTheDemoMarketsPrices) {
  // 000002 is suspended in the shipped world.
  const Today pufa = today(demo::MarketModel::shipped(), "600000.XSHG");
  const Today maotai = today(demo::MarketModel::shipped(), "600519.XSHG");
  ASSERT_LT(pufa.price, pufa.limitUp) << "the world's day leaves room for a buy above the last price";
  ASSERT_GT(pufa.price, pufa.limitDown) << "and for one below it";
  const std::string last = priceText(pufa.price);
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
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer["error_no"], c.errorNo);
  }

  // A buy at the upper limit crosses the last price; one at the lower limit waits below it.
  const Json filled = order("600000", "A01", "1", priceText(pufa.limitUp), "100");
  ASSERT_EQ(filled["error_no"], 0);
  ASSERT_TRUE(filled["entrust_no"].is_number_integer());
  const Json waiting = order("600000", "A01", "1", priceText(pufa.limitDown), "200");
  const Json market = order("000001", "A02", "1", "0.00", "100", "Q");
  ASSERT_EQ(market["error_no"], 0) << "a market-price order takes the last price";

  const Json today = rows("func_entrust_qry");
  const Json* f = row(today, "entrust_no", filled["entrust_no"]);
  const Json* w = row(today, "entrust_no", waiting["entrust_no"]);
  ASSERT_TRUE(f && w);
  EXPECT_EQ((*f)["entrust_status"], "8");
  EXPECT_EQ((*f)["business_price"], pufa.last()) << "a buy above the last price fills at the last price";
  EXPECT_EQ((*f)["prod_code"], "600000");
  EXPECT_FALSE(f->contains("stock_name")) << "today's rows name their stock by code only";
  EXPECT_EQ((*w)["entrust_status"], "2");
  EXPECT_EQ((*row(today, "entrust_no", market["entrust_no"]))["entrust_status"], "8");
  EXPECT_EQ(rows("func_stock_qry")[0]["current_amount"], 2100) << "the filled 100 joined the position";

  // Only waiting orders can be cancelled, and once.
  const Json cancellable = rows("func_comentrust_detail_qry");
  EXPECT_TRUE(row(cancellable, "entrust_no", waiting["entrust_no"]));
  EXPECT_FALSE(row(cancellable, "entrust_no", filled["entrust_no"]));
  const std::string no = std::to_string(waiting["entrust_no"].get<int64_t>());
  const std::string cancel = R"("entrust_no":")" + no + R"(","init_date":"20261214")";
  EXPECT_EQ(trade("func_entrust_cancel", simulated(cancel))["error_no"], 0);
  EXPECT_EQ(trade("func_entrust_cancel", simulated(cancel))["error_no"], 2020);
  EXPECT_EQ(trade("func_entrust_cancel", simulated(R"("entrust_no":"1","init_date":"20261214")"))["error_no"], 2021);
  EXPECT_EQ((*row(rows("func_entrust_qry"), "entrust_no", waiting["entrust_no"]))["entrust_status"], "6");
  EXPECT_FALSE(row(rows("func_comentrust_detail_qry"), "entrust_no", waiting["entrust_no"]));
}

TEST_F(TradeDeskTest, PastListsKeepToTheAskedDaysAndShowEveryStatus) {
  const Json all = rows("func_his_entrust_qry", R"("fund_account":"S10086","start_date":"20261201","end_date":"20261213")");
  std::set<std::string> statuses;
  for (const auto& r : all) {
    statuses.insert(r["entrust_status"].get<std::string>());
    EXPECT_TRUE(r["stock_name"].is_string() && !r["stock_name"].get<std::string>().empty());
    EXPECT_TRUE(r["entrust_date"].is_number_integer());
  }
  EXPECT_EQ(statuses.size(), 29u) << "the 26 codes and three unknown ones";
  EXPECT_TRUE(statuses.count("M") && statuses.count("a") && statuses.count("10"));

  const Json oneDay = rows("func_his_entrust_qry", R"("fund_account":"S10086","start_date":"20261213","end_date":"20261213")");
  ASSERT_FALSE(oneDay.empty());
  for (const auto& r : oneDay) EXPECT_EQ(r["entrust_date"], 20261213);
  EXPECT_TRUE(rows("func_his_business_qry", R"("start_date":"20261215","end_date":"20261230")").empty());

  const Json deals = rows("func_his_business_qry", R"("start_date":"20261201","end_date":"20261213")");
  ASSERT_FALSE(deals.empty());
  EXPECT_TRUE(deals[0]["occur_amount"].is_number_integer() && deals[0]["init_date"].is_number_integer());
  EXPECT_TRUE(row(deals, "real_type", "2") && row(deals, "real_status", "2"));
  const Json todayDeals = rows("func_secu_realtime_qry", R"("fund_account":"S10086")");
  ASSERT_EQ(todayDeals.size(), 2u);
  EXPECT_TRUE(todayDeals[0]["business_time"].is_number_integer() && todayDeals[0]["business_amount"].is_number_integer());
}

TEST_F(TradeDeskTest, TheLoginNamesTheBrokerageAccountAndTheBrokersShowEveryBinding) {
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
  std::set<int> binds;
  for (const auto& b : brokers) binds.insert(b["bind_status"].get<int>());
  EXPECT_EQ(binds, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(brokers[1]["company_status"], 2);
}

TEST_F(TradeDeskTest, PointsComePagedByTheLastRowsPositionAndCopyReportsAreKept) {
  EXPECT_EQ(call(peer_, "/user/func_user_point_query", R"({"access_token":"at-desk"})")["current_amount"], 1280);
  std::vector<std::string> positions;
  std::string after;
  for (int page = 0; page < 4; ++page) {
    const std::string body = after.empty() && page == 0 ? R"({"access_token":"at-desk"})"
                                                        : R"({"access_token":"at-desk","position_str":")" + after + "\"}";
    const Json list = call(peer_, "/user/func_user_mod_water", body)["data_list"];
    for (const auto& r : list) {
      positions.push_back(r["position_str"]);
      EXPECT_TRUE(r["occur_time"].is_number_integer() && r["mod_type"].is_number_integer());
    }
    if (!list.empty()) after = positions.back();
  }
  EXPECT_EQ(positions.size(), 25u) << "10, 10, 5, then nothing";
  EXPECT_EQ(std::set<std::string>(positions.begin(), positions.end()).size(), 25u);

  EXPECT_EQ(call(peer_, "/user/func_follow_stock_position",
                 R"({"access_token":"at-desk","data_list":[{"stock_code":"600000","stock_count":"100"}]})")["error_no"],
            0);
  EXPECT_EQ(call(peer_, "/user/func_follow_stock_position", R"({"access_token":"at-desk","data_list":{}})")["error_no"],
            1001);
}

TEST_F(TradeDeskTest, FixturesAndScriptsStillComeFirst) {
  peer_.script("trade", "func_stock_qry", tavi::ApiScript::failure(7, "系统维护"));
  EXPECT_EQ(trade("func_stock_qry", simulated())["error_no"], 7);
  peer_.clearScripts();
  peer_.setFixture("trade", "func_stock_qry", Json{{"error_no", 0}, {"data_list", "not a list"}});
  EXPECT_EQ(trade("func_stock_qry", simulated())["data_list"], "not a list");
}

}  // namespace
