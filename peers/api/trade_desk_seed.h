// What a user's trading desk holds when the API peer starts: the simulated account and the
// brokerage account with their cash and positions, the orders and deals of today and of the days
// before, the brokers offered, and the points balance with its records. Kept apart from the desk's
// rules (trade_desk.h) so that the data can come from a world of demo data without touching them.
// Stocks are named by code and market ("XSHG", "XSHE").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {
class World;
struct User;
}  // namespace demo

namespace tavi {

struct TradeDeskPosition {
  std::string code;
  std::string market;  // "XSHG" or "XSHE"
  int64_t amount = 0;
  int64_t enableAmount = 0;
  double costPrice = 0;
};

// An order. `daysAgo` 0 is today; `status` is the server's entrust_status code as it travels.
struct TradeDeskEntrust {
  int daysAgo = 0;
  int time = 0;  // HHMMSS
  std::string code;
  std::string market;
  std::string bs;    // "1" buy, "2" sell
  std::string type;  // "0" an order, "2" a cancel order
  std::string status;
  double price = 0;
  int64_t amount = 0;
  double businessPrice = 0;
  int64_t businessAmount = 0;
};

// A deal. real_type 2 marks a cancel, real_status 2 a rejected deal.
struct TradeDeskDeal {
  int daysAgo = 0;
  int time = 0;
  std::string code;
  std::string market;
  std::string bs;
  std::string realType = "0";
  std::string realStatus = "0";
  double price = 0;
  int64_t amount = 0;
};

struct TradeDeskAccount {
  std::string account;
  std::string password;
  std::string companyId;
  double cash = 0;
  // Cash held back beside what waiting buys hold: what may be spent is cash less both.
  double reserved = 0;
  // What the account started with; its total income is measured against it.
  double initialAssets = 0;
  std::vector<TradeDeskPosition> positions;
  std::vector<TradeDeskEntrust> entrusts;
  std::vector<TradeDeskDeal> deals;
};

// One row of the broker list as func_company_query answers it, before JSON.
struct TradeDeskBroker {
  std::string companyId;
  std::string name;
  std::string profile;
  std::string fundAccountNo;  // "" when the user has no account there
  bool fundAccountAsNumber = false;
  int bindStatus = 3;
  int companyStatus = 1;
};

struct TradeDeskPointRecord {
  int daysAgo = 0;
  int minuteOfDay = 0;  // Asia/Shanghai
  std::string source;
  int type = 0;  // 0 received, 1 spent
  int64_t amount = 0;
};

struct TradeDeskSeed {
  TradeDeskAccount simulated;  // its account name is the demo user's simulated account
  TradeDeskAccount brokerage;
  std::vector<TradeDeskBroker> brokers;
  int64_t points = 0;
  std::vector<TradeDeskPointRecord> pointRecords;  // newest first
};

// A desk with one of everything the trading screens show: five positions (one suspended, one with
// shares a waiting sell holds), today's orders in each state with their deals, past orders with
// every status code the server writes, past deals with a cancel and a rejection, a brokerage
// account, brokers in each binding state and pages of point records. Tests that pin rows use it as
// their fixture. `simulatedAccount` names its simulated account.
TradeDeskSeed sampleTradeDeskSeed(const std::string& simulatedAccount);

// The desk of a user of the demo world, as scripts/run shows it: the simulated account is the
// user's world desk (account, broker, cash and what of it is available, positions, all sellable),
// the points balance is the user's, and nothing was ordered today yet, so all of it stands as the
// world says. What the world does not describe comes from the sample: past orders and deals (on
// the world's own Shanghai and Shenzhen stocks, at their last close), the brokerage account, the
// brokers and the point records. A user without a world desk gets the sample's simulated account
// without a name, which no trade call can address, until an account is opened for it
// (openedTradeDeskSeed).
TradeDeskSeed worldTradeDeskSeed(const demo::World& world, const demo::User& user);

// The desk of a user whose simulated account the operator opens now, a world user without a desk
// or one who registered while the peer runs: `account` at `broker` with `cash` and nothing bought or
// ordered yet, `points` to spend; the brokerage account, brokers and point records as the sample's.
TradeDeskSeed openedTradeDeskSeed(const std::string& account, const std::string& broker, double cash, int64_t points);

}  // namespace tavi
