/*
 * Builds the accounts, brokers and points a user's desk starts with, as plain data with no state
 * kept between calls. sampleTradeDeskSeed writes the full sample; worldTradeDeskSeed and
 * openedTradeDeskSeed start from it and overwrite the points and, where there is one to describe,
 * the simulated account. Whatever they leave alone, such as the brokerage account, the brokers and
 * the point records, stays the sample's, so a change there reaches all three. Rows carry their age
 * in days, 0 being today, rather than a date.
 */
#include "peers/api/trade_desk_seed.h"

#include <array>

#include "peers/demo/demo_world.h"

namespace tavi {

namespace {

// Every entrust_status code the server writes, and three it never should: the lists show both.
constexpr std::array<const char*, 29> kPastStatuses = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                       "A", "B", "C", "D", "E", "F", "G", "H", "J", "M",
                                                       "U", "V", "W", "X", "Y", "Z", "I", "a", "10"};

struct Listed {
  std::string code;
  std::string market;
  double price;
};

// The sample's past orders: stocks of the shipped demo market, each with a price near its own.
std::vector<Listed> sampleTraded() {
  return {{"600000", "XSHG", 10.18}, {"601398", "XSHG", 5.60},   {"000001", "XSHE", 11.25},
          {"600036", "XSHG", 33.60}, {"000858", "XSHE", 134.80}, {"300059", "XSHE", 15.35}};
}

// Orders and deals of the days before on `traded` (cycled): every status code, buys, sells, a
// cancel and a rejected deal.
void addPastRows(TradeDeskAccount& account, const std::vector<Listed>& traded) {
  // The loops below take an index modulo the list's size, so an empty list must leave here; the
  // account then gets no past rows.
  if (traded.empty()) return;
  for (size_t i = 0; i < kPastStatuses.size(); ++i) {
    // For i = 8 this gives status "8", nine days ago, the third stock of six, a sell of 400
    // shares, filled whole at its limit price.
    const Listed& s = traded[i % traded.size()];
    const int day = 1 + static_cast<int>(i % 9);
    const bool buy = i % 3 != 2;
    // The std::string makes this a comparison of text; two const char* would compare addresses.
    const bool dealt = std::string(kPastStatuses[i]) == "8" || std::string(kPastStatuses[i]) == "7";
    const int64_t amount = 100 * static_cast<int64_t>(1 + i % 5);
    account.entrusts.push_back({day, 93000 + static_cast<int>(i) * 1011, s.code, s.market, buy ? "1" : "2",
                                i % 7 == 6 ? "2" : "0", kPastStatuses[i], s.price, amount, dealt ? s.price : 0,
                                dealt ? amount : 0});
  }
  // These deals are made up on their own and do not pair with the orders above.
  for (int i = 0; i < 12; ++i) {
    const Listed& s = traded[static_cast<size_t>(i) % traded.size()];
    TradeDeskDeal deal{1 + i % 8, 94500 + i * 1307, s.code, s.market, i % 2 == 0 ? "1" : "2", "0", "0",
                       s.price, 100 * (1 + i % 4)};
    if (i == 5) deal.realType = "2";
    if (i == 9) deal.realStatus = "2";
    account.deals.push_back(deal);
  }
}

}  // namespace

TradeDeskSeed sampleTradeDeskSeed(const std::string& simulatedAccount) {
  TradeDeskSeed seed;

  auto& sim = seed.simulated;
  sim.account = simulatedAccount;
  sim.password = "470258";  // the client's fixed simulated trade password
  sim.companyId = "9999";
  sim.cash = 512'345.60;
  sim.initialAssets = 750'000.00;
  // Of the 3000 shares of 000001 only 2000 are sellable: the other 1000 match today's filled buy
  // below.
  sim.positions = {{"600000", "XSHG", 2000, 1700, 9.80},
                   {"600519", "XSHG", 100, 100, 1650.00},
                   {"000001", "XSHE", 3000, 2000, 11.60},
                   {"000002", "XSHE", 500, 500, 8.20},  // suspended today
                   {"300750", "XSHE", 200, 200, 190.00}};
  // A withdrawn order takes two rows: the 600036 buy with status "6", then a row of type "2" that
  // repeats its price and amount with nothing filled.
  sim.entrusts = {
      {0, 93105, "601398", "XSHG", "1", "0", "2", 5.50, 1000, 0, 0},
      {0, 100211, "600000", "XSHG", "2", "0", "7", 10.20, 500, 10.20, 200},
      {0, 101540, "000001", "XSHE", "1", "0", "8", 10.50, 1000, 10.50, 1000},
      {0, 130522, "600036", "XSHG", "1", "0", "6", 32.00, 200, 0, 0},
      {0, 130530, "600036", "XSHG", "1", "2", "8", 32.00, 200, 0, 0},
      {0, 142000, "002594", "XSHE", "1", "0", "2", 240.00, 100, 0, 0},
  };
  // Each deal repeats the filled price and amount of its order above, one second later, so change
  // them together.
  sim.deals = {{0, 100212, "600000", "XSHG", "2", "0", "0", 10.20, 200},
               {0, 101541, "000001", "XSHE", "1", "0", "0", 10.50, 1000}};
  addPastRows(sim, sampleTraded());

  auto& real = seed.brokerage;
  real.account = "31000123";
  real.password = "135790";
  real.companyId = "91000";
  real.cash = 186'420.35;
  real.initialAssets = 385'000.00;
  real.positions = {{"600519", "XSHG", 100, 100, 1600.00}, {"000858", "XSHE", 300, 300, 128.50}};
  real.entrusts = {{0, 95012, "000858", "XSHE", "2", "0", "2", 140.00, 100, 0, 0},
                   {2, 101500, "600519", "XSHG", "1", "0", "8", 1600.00, 100, 1600.00, 100}};
  real.deals = {{2, 101501, "600519", "XSHG", "1", "0", "0", 1600.00, 100}};

  seed.brokers = {
      {"91000", "汇岚证券", "沪深A股实盘交易，万二点五佣金", "0031000123", false, 1, 1},
      {"91001", "滨江证券", "老用户专享两融服务", "58001234", true, 1, 2},
      {"91002", "东湖证券", "绑定已过期，请重新绑定", "62000555", false, 2, 1},
      {"91003", "南山证券", "新开户送 Level-2 行情", "", false, 3, 1},
  };

  seed.points = 1280;
  const char* sources[] = {"每日签到", "问股回答被采纳", "偷听问答", "邀请好友注册", "提问", "分享交易动态"};
  for (int i = 0; i < 25; ++i) {
    // Both tests depend only on i % 6, as the source does, so a source keeps one type throughout.
    // For i = 4 the record is a day old, type 1, for 50 points. The balance above is set apart and
    // is not the sum of these records.
    const int type = (i % 3 == 2 || i % 6 == 4) ? 1 : 0;
    seed.pointRecords.push_back({i / 3, 9 * 60 + (i * 97) % (14 * 60), sources[i % 6], type, 10 * (1 + i % 5)});
  }
  return seed;
}

TradeDeskSeed worldTradeDeskSeed(const demo::World& world, const demo::User& user) {
  TradeDeskSeed seed = sampleTradeDeskSeed("");
  seed.points = user.points;
  if (!user.desk) return seed;
  const demo::Desk& desk = *user.desk;
  auto& sim = seed.simulated;
  sim.account = desk.account;
  sim.companyId = desk.broker;
  sim.cash = desk.cash;
  // With cash 1000 and 800 available, 200 is held back; more available than cash gives 0, never a
  // negative reserve.
  sim.reserved = desk.available < desk.cash ? desk.cash - desk.available : 0;
  sim.positions.clear();
  // Must be set before the loop, which adds each holding's cost: cash 50000 and 1000 shares at 12
  // make 62000.
  sim.initialAssets = desk.cash;
  for (const auto& holding : desk.positions) {
    const demo::Security* security = world.security(holding.stock);
    if (!security) continue;  // the world's reader resolves every key; a world built by hand may not
    // The amount is given twice, so the whole holding is sellable from the start.
    sim.positions.push_back({security->code, security->market(), holding.amount, holding.amount, holding.cost});
    // Its income is measured from what the positions cost.
    sim.initialAssets += holding.cost * static_cast<double>(holding.amount);
  }
  // Today's sample orders and deals would move cash and shares away from what the world says.
  sim.entrusts.clear();
  // This empties the sample's past rows as well, so addPastRows runs again below with this world's
  // stocks.
  sim.deals.clear();
  std::vector<Listed> traded;
  for (const auto& security : world.securities) {
    const std::string market = security.market();
    // Past rows take the close as their price, so a stock without a positive one is passed over.
    if (security.kind != demo::Kind::Stock || (market != "XSHG" && market != "XSHE") || security.close <= 0) continue;
    traded.push_back({security.code, market, security.close});
    if (traded.size() == 6) break;
  }
  addPastRows(sim, traded);
  return seed;
}

// A newly opened account: initial assets equal the cash, with no holdings, orders or deals, past
// ones included.
TradeDeskSeed openedTradeDeskSeed(const std::string& account, const std::string& broker, double cash, int64_t points) {
  TradeDeskSeed seed = sampleTradeDeskSeed(account);
  seed.points = points;
  TradeDeskAccount& sim = seed.simulated;
  sim.companyId = broker;
  sim.cash = cash;
  sim.reserved = 0;
  sim.initialAssets = cash;
  sim.positions.clear();
  sim.entrusts.clear();
  sim.deals.clear();
  return seed;
}

}  // namespace tavi
