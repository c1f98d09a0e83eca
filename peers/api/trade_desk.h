// TradeDesk: the operator API's trading functions as a stand-in server keeps them for its demo
// users: a simulated and a brokerage account each with cash, positions, today's and past orders
// and deals; the brokers; points and their records. Prices, limits, names and suspensions come
// from the market model the desk is given: the API peer hands it its demo world's, the one the
// quote peer serves, so an order the client places against the quote peer's prices is judged by
// the same prices and holdings are worth what the quote screens show.
//
// Trade functions (node "trade") name the account by busin_account, password and company_id, and
// the caller by access_token: the desk answers for the demo user the peer found for the token
// (error 1006 without one), error 2001 for an account the user does not have, 2002 for a wrong
// password, 2003 for a wrong company id. func_fundaccount_resetpwd changes the brokerage account's
// password to "new_password", the MD5 digest of the new one (2004 for anything else; 2005 for the
// simulated account, whose password the client fixes), after the same checks of the current one;
// every later call and the login take the new password (the API peer keeps it, tradePassword, and
// gives it to the user's desk again, useTradePassword). An order (func_entrust_save) is checked further: a known
// Shanghai or Shenzhen stock that trades, an amount that is a positive whole multiple of 100 (at
// most a billion shares), a limit price that is a finite number within the day's limits (market-price orders, entrust_prop "U" or "Q", take the last
// price), enough cash or sellable shares. It fills at once when its price crosses the last price
// (a buy at or above it, a sell at or below it), else it waits until func_entrust_cancel.
//
// Answers carry error_no as a number, except the balance query, whose server writes it as the text
// "0". Rows keep the server's loose types: counts and prices as numbers, codes as texts; today's
// orders name their stock only by prod_code.
//
// Not thread-safe: the API peer calls it under its lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "peers/api/trade_desk_seed.h"
#include "peers/api/user_password.h"

namespace demo {
class MarketModel;
}

namespace tavi {

class KeepingBudget;

class TradeDesk {
 public:
  static const std::vector<std::string>& tradeFunctions();
  // Desk functions on node "user": the copy-buying report and the points.
  static const std::vector<std::string>& userFunctions();

  // `today` as yyyymmdd: the day orders are placed on and the past rows count back from. `market`
  // (it must outlive the desk) prices everything.
  TradeDesk(int today, const demo::MarketModel& market);

  int today() const { return today_; }
  // Gives the user a desk from `seed` (replacing one it had).
  void addUser(int64_t userId, const TradeDeskSeed& seed);
  // From now on the orders a user places and the copy-buying reports the user sends are charged to
  // the user in `records` (it must outlive the desk; nullptr charges nothing): past its bounds the
  // order or the report is refused (keepingRefused) and nothing is kept. A cancel is never refused;
  // the ended orders an account no longer keeps (past the latest filled and cancelled) give their
  // charge back.
  void setKeepingBudget(KeepingBudget* records) { records_ = records; }
  bool hasUser(int64_t userId) const { return desks_.count(userId) > 0; }
  // An order of a simulated account placed through the desk and filled: a trade the community sees.
  struct Trade {
    int64_t userId = 0;
    std::string code, market;
    int64_t at = 0;  // milliseconds since 1970: when the order was placed, by the desk's clock
    bool buy = true;
  };
  std::vector<Trade> simulatedTrades() const;
  // The brokerage account's password now: the seed's, or one the user chose (isChosen) by
  // func_fundaccount_resetpwd or useTradePassword. Nothing for a user without a desk.
  std::optional<UserPassword> tradePassword(int64_t userId) const;
  // From now on the user's brokerage account takes `password` in place of its seed's, until the
  // user's desk is given again (addUser) or the user changes it.
  void useTradePassword(int64_t userId, const UserPassword& password);
  // A user's two accounts as they are now, for keeping over a restart (their passwords apart,
  // tradePassword, and their points, keptPoints): cash, positions, orders and deals, the day they
  // are of, and the copy-buying reports kept. Null for a user without a desk.
  nlohmann::ordered_json keptAccounts(int64_t userId) const;
  // The user's accounts as keptAccounts() gave them, over the seed's of the user's desk. A later day
  // begins as a market's does: what was bought is sellable, the day's opening cash is what the
  // account holds, and the orders still waiting were withdrawn at the close. The orders placed
  // through the desk, and the copy-buying reports, are charged to the user again. False, and nothing
  // changed, for a user without a desk, a value that is not such accounts, or orders past the
  // user's bound.
  [[nodiscard]] bool restoreAccounts(int64_t userId, const nlohmann::ordered_json& kept);

  // The answer to a desk function; `userId` is the user the access token names, if any.
  nlohmann::ordered_json answer(const std::string& node, const std::string& function,
                                const nlohmann::ordered_json& body, std::optional<int64_t> userId);

  // The user's points, or nullopt for a user without a desk.
  std::optional<int64_t> points(int64_t userId) const;
  // Takes `amount` points from the user for `source` (a record of points spent, newest first);
  // false, changing nothing, for a user without a desk or without that many points.
  [[nodiscard]] bool spendPoints(int64_t userId, int64_t amount, const std::string& source);
  // The points the user spent through the desk, for keeping over a restart: their records, newest
  // first (the balance is the seed's less them). Null for a user without a desk.
  nlohmann::ordered_json keptPoints(int64_t userId) const;
  // The spendings keptPoints() gave, taken again from the points of the user's desk as its seed gave
  // them, their records before the seed's. False, and nothing changed, for a user without a desk, a
  // value that is not such records, or spendings past the balance.
  [[nodiscard]] bool restorePoints(int64_t userId, const nlohmann::ordered_json& spent);

  // What the user's copy-buying reported, in order received (each a data_list array): the latest
  // 32 reports of at most 500 rows and 64 KiB of JSON each, 256 KiB held in all (each kept as its
  // JSON text), older ones dropped to make room; a longer report is refused (1001), a larger one too
  // (1002).
  std::vector<nlohmann::ordered_json> followReports(int64_t userId) const;

 private:
  struct Order {
    int date = 0;
    int time = 0;
    int64_t no = 0;
    std::string code, market, bs, type, status, prop = "0";
    double price = 0, businessPrice = 0;
    int64_t amount = 0, businessAmount = 0;
    bool placedHere = false;  // placed through the desk (not from the seed), so charged to its user
    int64_t withdraws = 0;    // a cancel row made through the desk: the number of the order it withdrew
  };
  struct Deal {
    int date = 0, time = 0;
    std::string code, market, bs, realType = "0", realStatus = "0";
    double price = 0;
    int64_t amount = 0;
  };
  // What one order placed holds: its row and, once it ends, the deal it made or the row that
  // cancelled it, in lists that grow by doubling. A cancel takes no more, so that a user at the bound
  // can still withdraw an order.
  static constexpr size_t kOrderBytes = 2 * (sizeof(Order) + std::max(sizeof(Order), sizeof(Deal)));
  // Of the orders placed through the desk that ended, each account keeps the latest so many filled
  // ones with their deals and the latest so many cancelled ones (those withdrawn at a close too) with
  // their cancel rows, so that trading all day, day after day, holds no more than that. Waiting
  // orders all stay: the account's money bounds them, and a close ends them.
  static constexpr size_t kFilledOrdersKept = 100;
  static constexpr size_t kCancelledOrdersKept = 100;
  struct Position {
    std::string code, market;
    int64_t amount = 0, enableAmount = 0;
    double costPrice = 0;
  };
  struct Account {
    std::string account, companyId;
    UserPassword password;  // compared by its MD5 digest
    double cash = 0, initialAssets = 0, beginCash = 0;
    double reserved = 0;  // held back beside what waiting buys hold
    std::vector<Position> positions;
    std::vector<Order> orders;  // oldest first
    std::vector<Deal> deals;
  };
  struct Points {
    int64_t at = 0;  // milliseconds since 1970
    std::string source, position;
    int type = 0;
    int64_t amount = 0;
    bool spentHere = false;  // spent through the desk (not from the seed), so kept over a restart
  };
  struct Desk {
    Account simulated, brokerage;
    std::vector<TradeDeskBroker> brokers;
    int64_t points = 0;
    std::vector<Points> records;  // newest first
    // Kept as their text, which holds a report in a fraction of what its parsed rows would.
    std::vector<std::string> followed;
    size_t followedBytes = 0;  // what the texts hold
  };

  nlohmann::ordered_json trade(Desk& desk, int64_t userId, const std::string& function,
                               const nlohmann::ordered_json& body);
  nlohmann::ordered_json user(Desk& desk, int64_t userId, const std::string& function,
                              const nlohmann::ordered_json& body);
  nlohmann::ordered_json follow(Desk& desk, int64_t userId, const nlohmann::ordered_json& body);
  // The reports of keptAccounts()' "followed", as follow() would have kept them, and what they hold.
  static std::vector<std::string> keptFollowReports(const nlohmann::ordered_json& kept, size_t& bytes);
  Account* account(Desk& desk, const nlohmann::ordered_json& body, nlohmann::ordered_json& failure);

  nlohmann::ordered_json holdings(const Account& account) const;
  nlohmann::ordered_json balance(const Account& account) const;
  nlohmann::ordered_json income(const Account& account) const;
  nlohmann::ordered_json almostBuy(const Account& account, const nlohmann::ordered_json& body) const;
  nlohmann::ordered_json entrust(Account& account, const nlohmann::ordered_json& body);
  nlohmann::ordered_json cancel(Account& account, const nlohmann::ordered_json& body);
  // Drops the oldest ended orders past what an account keeps, with their deals and cancel rows; how
  // many of those were placed through the desk (each held its charge).
  static size_t dropOldestEnded(Account& account);
  nlohmann::ordered_json orders(const Account& account, bool today, bool cancellable,
                                const nlohmann::ordered_json& body) const;
  nlohmann::ordered_json deals(const Account& account, bool today, const nlohmann::ordered_json& body) const;
  nlohmann::ordered_json brokers(const Desk& desk) const;
  nlohmann::ordered_json changePassword(Desk& desk, Account& account, const nlohmann::ordered_json& body);
  nlohmann::ordered_json pointRecords(const Desk& desk, const nlohmann::ordered_json& body) const;

  // A holding sold whole leaves the account: no screen lists it.
  void fill(Account& account, Order& order, double price);
  // An account as keptAccounts() writes it, and read back into `account` (whose number it must
  // carry); false, and `account` as it was, when anything is missing or of another kind.
  static nlohmann::ordered_json accountJson(const Account& account);
  [[nodiscard]] static bool readAccount(const nlohmann::ordered_json& kept, Account& account);
  double frozenCash(const Account& account) const;
  int64_t frozenShares(const Account& account, const std::string& code, const std::string& market) const;
  int dateDaysAgo(int days) const;
  static int nowTime();

  int today_;
  const demo::MarketModel& market_;
  int64_t nextEntrustNo_ = 1001;
  int64_t nextSpending_ = 1;
  std::map<int64_t, Desk> desks_;
  KeepingBudget* records_ = nullptr;
};

}  // namespace tavi
