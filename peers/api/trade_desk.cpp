/*
 * Answers the trading and points calls of signed-in users from one desk per user, which holds a
 * simulated and a brokerage account. A call enters at answer(), which hands the desk to trade() or
 * user(); trade() proves the account by its password before the queries, orders and cancels work
 * on it. Frozen cash and shares are not stored but worked out from the open orders, so an order's
 * status decides what an account can spend. Orders and reports are charged to the budget records_
 * when one is set. addUser() must come before the restore methods, which lay kept state over the
 * seeded desk.
 */
#include "peers/api/trade_desk.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "peers/api/api_answer.h"
#include "peers/api/keeping_budget.h"
#include "peers/api/kept_values.h"
#include "peers/demo/demo_world.h"
#include "peers/demo/market_model.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using api_answer::fail;
using api_answer::money;
using api_answer::numberIn;
using api_answer::ok;
using api_answer::signInFirst;
using api_answer::passwordDigest;
using api_answer::textIn;

// The market model keeps prices in thousandths of the price unit.
constexpr double kPriceScale = 1000;
// More shares than any one order moves; past it price times amount stops being exact money.
constexpr int64_t kMostShares = 1'000'000'000;

// A price as the client writes it: a finite number, as a number or its whole text; nothing else
// (an empty, partial, "nan" or "inf" text) is a price.
std::optional<double> priceIn(const Json& body, const char* key) {
  const std::optional<double> value = numberIn(body, key);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// A count of shares: a whole number, as a number or as a text of digits; a fraction is none.
std::optional<int64_t> sharesIn(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (!it->is_string()) return std::nullopt;
  const std::string digits = it->get<std::string>();
  // Eighteen digits are sure to fit int64_t, whose greatest value has nineteen, so stoll below
  // cannot overflow. A sign is not a digit, so "-100" is no count here; a negative JSON number
  // does pass, and entrust() refuses it.
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(digits);
}

// What a user's copy-buying reports are kept to: the latest reports, each of at most so many rows
// and bytes (as JSON text), all of them together at most so many bytes. A row the client sends is a
// code and a count, some 40 bytes: a report of 500 rows stays well within.
constexpr size_t kFollowReportsKept = 32;
constexpr size_t kMostFollowRows = 500;
constexpr size_t kMostFollowReportBytes = 64 * 1024;
constexpr size_t kMostFollowBytesKept = 256 * 1024;

// A password's digest as the client sends a new one: 32 hex digits (either case).
bool isDigest(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string upperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

double number(const Json& body, const char* key) { return priceIn(body, key).value_or(0); }
int64_t integer(const Json& body, const char* key) { return std::strtoll(textIn(body, key).c_str(), nullptr, 10); }

// Two decimals, as money travels.
double cents(double value) { return std::round(value * 100) / 100; }

struct Quote {
  bool known = false;
  bool suspended = false;
  std::string name;
  std::string codeType;  // the world's full type ("XSHG.ESA"), as the quote server names the stock
  double price = 0, preClose = 0, highLimit = 0, lowLimit = 0;
};

// A Shanghai or Shenzhen stock of the model's world, as the quote server serves it today. Anything
// else (an index or a fund under the same code, a code of the other exchange) is not known.
Quote quoteOf(const demo::MarketModel& model, const std::string& code, const std::string& market) {
  Quote q;
  const demo::Security* security = model.world().find(code, market);
  const demo::Quote* quote = security && security->kind == demo::Kind::Stock ? model.quote(*security) : nullptr;
  if (!quote) return q;
  q.known = true;
  q.name = security->name;
  q.codeType = security->type;
  // A suspended stock's quote stands at its last close, which its holdings are still worth.
  q.suspended = security->suspended;
  q.price = static_cast<double>(quote->price) / kPriceScale;
  q.preClose = static_cast<double>(quote->preClose) / kPriceScale;
  q.highLimit = static_cast<double>(quote->limitUp) / kPriceScale;
  q.lowLimit = static_cast<double>(quote->limitDown) / kPriceScale;
  return q;
}

std::string exchangeType(const std::string& market) { return market == "XSHG" ? "1" : "2"; }

// The [start_date, end_date] of a history query; a missing end is today.
bool inRange(int date, const Json& body, int today) {
  // Dates are whole numbers written yyyymmdd, so comparing the numbers compares the days: 20240131
  // is below 20240201. Both ends belong to the range.
  const int64_t start = integer(body, "start_date");
  const int64_t end = body.contains("end_date") ? integer(body, "end_date") : today;
  return date >= start && date <= end;
}

}  // namespace

// The names trade() has a branch for. The two must be changed together, since a name listed here
// without a branch is answered with 9999. The list is built at the first call and lives to the end
// of the program, so the reference stays valid.
const std::vector<std::string>& TradeDesk::tradeFunctions() {
  static const std::vector<std::string> functions = {
      "func_stock_qry",          "func_balanceall_qry",        "func_income_balance_qry", "func_acct_login",
      "func_company_query",      "func_almostbuy_qry",         "func_entrust_save",       "func_comentrust_detail_qry",
      "func_entrust_cancel",     "func_entrust_qry",           "func_secu_realtime_qry",  "func_his_entrust_qry",
      "func_his_business_qry",   "func_fundaccount_resetpwd"};
  return functions;
}

const std::vector<std::string>& TradeDesk::userFunctions() {
  static const std::vector<std::string> functions = {"func_follow_stock_position", "func_user_point_query",
                                                     "func_user_mod_water"};
  return functions;
}

TradeDesk::TradeDesk(int today, const demo::MarketModel& market) : today_(today), market_(market) {}

int TradeDesk::dateDaysAgo(int days) const { return demo::dateOfDay(demo::dayNumber(today_) - days); }

// The clock as hhmmss in one whole number: 09:30:05 is 93005, without the leading zero.
// simulatedTrades() takes it apart again, so the two must agree on the form.
int TradeDesk::nowTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
}

// Gathers the filled orders of the simulated accounts that carry placedHere. It reads the orders
// still kept, so one that dropOldestEnded() removed is no longer among the trades.
std::vector<TradeDesk::Trade> TradeDesk::simulatedTrades() const {
  std::vector<Trade> trades;
  for (const auto& [userId, desk] : desks_) {
    for (const auto& o : desk.simulated.orders) {
      if (!o.placedHere || o.type != "0" || o.status != "8") continue;
      // The order's day and time of day as nowTime wrote them, on the machine's clock.
      std::tm local{};
      local.tm_year = o.date / 10000 - 1900;
      local.tm_mon = o.date / 100 % 100 - 1;
      local.tm_mday = o.date % 100;
      local.tm_hour = o.time / 10000;
      local.tm_min = o.time / 100 % 100;
      local.tm_sec = o.time % 100;
      local.tm_isdst = -1;
      trades.push_back({userId, o.code, o.market, static_cast<int64_t>(std::mktime(&local)) * 1000, o.bs == "1"});
    }
  }
  return trades;
}

// Builds the user's desk aside and then puts it in place of any desk the user had, so a second
// call drops that desk's orders, reports and spendings.
void TradeDesk::addUser(int64_t userId, const TradeDeskSeed& seed) {
  Desk desk;
  auto build = [&](Account& account, const TradeDeskAccount& from) {
    account.account = from.account;
    account.password = UserPassword::given(passwordDigest(from.password));
    account.companyId = from.companyId;
    account.cash = from.cash;
    account.reserved = from.reserved;
    account.beginCash = from.cash;
    account.initialAssets = from.initialAssets;
    for (const auto& p : from.positions) account.positions.push_back({p.code, p.market, p.amount, p.enableAmount, p.costPrice});
    for (const auto& e : from.entrusts) {
      Order order{dateDaysAgo(e.daysAgo), e.time,   nextEntrustNo_++, e.code,        e.market, e.bs, e.type,
                  e.status,            "0",    e.price,          e.businessPrice, e.amount, e.businessAmount};
      account.orders.push_back(order);
    }
    // dropOldestEnded() takes the first match as the oldest, and orders placed later are appended,
    // so the seeded ones must stand in time order too. Orders of the same day and time keep the
    // seed's order.
    std::stable_sort(account.orders.begin(), account.orders.end(), [](const Order& a, const Order& b) {
      return a.date != b.date ? a.date < b.date : a.time < b.time;
    });
    for (const auto& d : from.deals) {
      account.deals.push_back({dateDaysAgo(d.daysAgo), d.time, d.code, d.market, d.bs, d.realType, d.realStatus,
                               d.price, d.amount});
    }
  };
  build(desk.simulated, seed.simulated);
  build(desk.brokerage, seed.brokerage);
  desk.brokers = seed.brokers;
  desk.points = seed.points;
  int index = 0;
  for (const auto& r : seed.pointRecords) {
    // Asia/Shanghai is UTC+8 all year.
    const int64_t day = demo::dayNumber(dateDaysAgo(r.daysAgo));
    // Ten in the morning is minute 600: 36000 seconds less the 28800 of eight hours leaves 7200,
    // which is 02:00 UTC of the same day.
    const int64_t seconds = day * 86400 + r.minuteOfDay * 60 - 8 * 3600;
    char position[16];
    std::snprintf(position, sizeof position, "P%04d", ++index);
    desk.records.push_back({seconds * 1000, r.source, position, r.type, r.amount});
  }
  desks_[userId] = std::move(desk);
}

std::optional<int64_t> TradeDesk::points(int64_t userId) const {
  auto it = desks_.find(userId);
  return it == desks_.end() ? std::nullopt : std::optional<int64_t>(it->second.points);
}

bool TradeDesk::spendPoints(int64_t userId, int64_t amount, const std::string& source) {
  auto it = desks_.find(userId);
  if (it == desks_.end() || amount < 0 || it->second.points < amount) return false;
  Desk& desk = it->second;
  desk.points -= amount;
  char position[16];
  std::snprintf(position, sizeof position, "S%04lld", static_cast<long long>(nextSpending_++));
  const int64_t now = static_cast<int64_t>(std::time(nullptr)) * 1000;
  // Records stand newest first, since pointRecords() serves them from the front. The last field
  // marks the spending as one keptPoints() has to write out.
  desk.records.insert(desk.records.begin(), Points{now, source, position, 1, amount, true});
  return true;
}

// Gives the spendings but neither the balance nor the seeded records, because addUser() brings
// those back and restorePoints() takes the spendings off again. Null means there is no such user;
// an empty array, that nothing was spent.
Json TradeDesk::keptPoints(int64_t userId) const {
  auto it = desks_.find(userId);
  if (it == desks_.end()) return Json();
  Json spent = Json::array();
  for (const auto& r : it->second.records) {
    if (!r.spentHere) continue;
    spent.push_back(Json{{"at", r.at}, {"source", r.source}, {"position", r.position}, {"amount", r.amount}});
  }
  return spent;
}

// Takes kept spendings off the points addUser() gave and puts their records in front. It must run
// once per seeded desk: the same list applied twice is charged twice. The rows are read aside
// first, so one bad row leaves the points, the records and the numbering untouched.
bool TradeDesk::restorePoints(int64_t userId, const Json& spent) {
  auto it = desks_.find(userId);
  if (it == desks_.end() || !spent.is_array()) return false;
  Desk& desk = it->second;
  std::vector<Points> read;
  int64_t total = 0;
  for (const auto& row : spent) {
    Points r;
    r.type = 1;
    r.spentHere = true;
    // Comparing with what is left after the earlier rows keeps the sum within the points: with 100
    // points, a row of 60 passes and one of 50 after it is refused, as 40 are left.
    if (!row.is_object() || !keptWhole(row, "at", r.at) || !keptText(row, "source", r.source) ||
        !keptText(row, "position", r.position) || !keptWhole(row, "amount", r.amount) || r.amount <= 0 ||
        r.amount > desk.points - total) {
      return false;
    }
    total += r.amount;
    read.push_back(std::move(r));
  }
  // Spendings of this run take positions after the kept ones.
  for (const auto& r : read) {
    if (r.position.size() > 1 && r.position[0] == 'S') {
      nextSpending_ = std::max<int64_t>(nextSpending_, std::strtoll(r.position.c_str() + 1, nullptr, 10) + 1);
    }
  }
  desk.points -= total;
  desk.records.insert(desk.records.begin(), read.begin(), read.end());
  return true;
}

std::vector<Json> TradeDesk::followReports(int64_t userId) const {
  std::vector<Json> reports;
  if (auto it = desks_.find(userId); it != desks_.end()) {
    for (const auto& report : it->second.followed) reports.push_back(Json::parse(report));
  }
  return reports;
}

Json TradeDesk::answer(const std::string& node, const std::string& function, const Json& body,
                       std::optional<int64_t> userId) {
  if (!userId || !desks_.count(*userId)) return signInFirst();
  Desk& desk = desks_[*userId];
  if (node != "trade") return user(desk, *userId, function, body);
  // An order is kept (a cancelled one only while it is among the latest), for the rest of the run
  // and over a restart where the peer keeps the accounts: its charge goes back if it is refused.
  const bool keeps = function == "func_entrust_save";
  // The charge is taken before the order is tried, so a full budget stops the order instead of
  // being found out after cash has moved.
  if (keeps && records_) {
    if (auto refusal = records_->take(*userId, kOrderBytes); refusal != KeepingBudget::Refusal::None) {
      return keepingRefused(refusal, "内容");
    }
  }
  Json answer = trade(desk, *userId, function, body);
  // An answer without error_no counts as a success. Only func_entrust_save comes this far, so the
  // text "0" that balance() writes is not compared with the number 0 here.
  if (keeps && records_ && answer.value("error_no", Json(0)) != Json(0)) records_->give(*userId, kOrderBytes);
  return answer;
}

// Picks which of the desk's two accounts a call means and proves it, in the order name, password,
// company code, so the first mismatch decides the error. failure is filled exactly when null is
// returned. The pointer leads into the desk, so changes through it are changes to the user's
// account.
TradeDesk::Account* TradeDesk::account(Desk& desk, const Json& body, Json& failure) {
  const std::string name = textIn(body, "busin_account");
  Account* found = nullptr;
  for (Account* a : {&desk.simulated, &desk.brokerage}) {
    if (!name.empty() && a->account == name) found = a;
  }
  if (!found) {
    failure = fail(2001, "资金账号不存在");
  } else if (!found->password.is(passwordDigest(textIn(body, "password")))) {
    failure = fail(2002, "交易密码错误");
  } else if (textIn(body, "company_id") != found->companyId) {
    failure = fail(2003, "营业部代码错误");
  } else {
    return found;
  }
  return nullptr;
}

// Two functions are settled before account() is asked: the list of brokers needs no account, and
// the login carries its password under another key. The rest work on an account whose password has
// been proved, so a new function that needs this belongs below that check.
Json TradeDesk::trade(Desk& desk, int64_t userId, const std::string& function, const Json& body) {
  if (function == "func_company_query") return brokers(desk);
  if (function == "func_acct_login") {
    // The login names the brokerage account itself: its own busin_account, fundaccount_pwd and
    // company_id, not the account the other calls carry.
    const Account& real = desk.brokerage;
    if (textIn(body, "busin_account") != real.account || textIn(body, "company_id") != real.companyId) {
      return fail(2001, "资金账号不存在");
    }
    if (!real.password.is(passwordDigest(textIn(body, "fundaccount_pwd")))) return fail(2002, "交易密码错误");
    return ok();
  }
  Json failure;
  Account* a = account(desk, body, failure);
  if (!a) return failure;
  if (function == "func_fundaccount_resetpwd") return changePassword(desk, *a, body);
  if (function == "func_stock_qry") return holdings(*a);
  if (function == "func_balanceall_qry") return balance(*a);
  if (function == "func_income_balance_qry") return income(*a);
  if (function == "func_almostbuy_qry") return almostBuy(*a, body);
  if (function == "func_entrust_save" || function == "func_entrust_cancel") {
    Json answer = function == "func_entrust_save" ? entrust(*a, body) : cancel(*a, body);
    // Runs after a cancel as well as after an order, since either can end one more order than the
    // account keeps. Each order dropped gives back the charge answer() took for it.
    if (const size_t dropped = dropOldestEnded(*a); dropped > 0 && records_) records_->give(userId, dropped * kOrderBytes);
    return answer;
  }
  if (function == "func_comentrust_detail_qry") return orders(*a, true, true, body);
  if (function == "func_entrust_qry") return orders(*a, true, false, body);
  if (function == "func_his_entrust_qry") return orders(*a, false, false, body);
  if (function == "func_secu_realtime_qry") return deals(*a, true, body);
  if (function == "func_his_business_qry") return deals(*a, false, body);
  return fail(9999, "未知功能");
}

// Stores one report and lets the oldest go to make room. It first works out which leave, then asks
// the budget, and changes the desk last, so a refusal leaves the kept reports as they were.
Json TradeDesk::follow(Desk& desk, int64_t userId, const Json& body) {
  const auto it = body.find("data_list");
  if (it == body.end() || !it->is_array()) return fail(1001, "参数错误");
  // Only the latest reports are kept: a client reporting without end must not grow the server.
  if (it->size() > kMostFollowRows) return fail(1001, "参数错误");
  std::string text = it->dump();
  if (text.size() > kMostFollowReportBytes) return fail(1002, "上报的持仓过大");
  text.shrink_to_fit();
  const size_t bytes = heldBytes(text);
  // The oldest reports of the user's own that leave to make room.
  size_t leaving = 0, freed = 0;
  // With 32 reports kept, the count test drops one and is content with 31; the byte test may drop
  // more. The loop ends at the latest when none is left, and the new report is then the only one
  // kept.
  while (leaving < desk.followed.size() &&
         (desk.followed.size() - leaving >= kFollowReportsKept || desk.followedBytes - freed + bytes > kMostFollowBytesKept)) {
    freed += heldBytes(desk.followed[leaving++]);
  }
  if (records_) {
    if (auto refusal = records_->replace(userId, freed, bytes); refusal != KeepingBudget::Refusal::None) {
      return keepingRefused(refusal, "内容");
    }
  }
  desk.followed.erase(desk.followed.begin(), desk.followed.begin() + static_cast<std::ptrdiff_t>(leaving));
  desk.followed.push_back(std::move(text));
  // followedBytes has to stay the sum of heldBytes over followed, as the loop above and
  // restoreAccounts() count on it. freed is part of that sum, so the subtraction cannot go below
  // zero.
  desk.followedBytes = desk.followedBytes - freed + bytes;
  return ok();
}

Json TradeDesk::user(Desk& desk, int64_t userId, const std::string& function, const Json& body) {
  if (function == "func_follow_stock_position") return follow(desk, userId, body);
  if (function == "func_user_point_query") return ok(Json{{"current_amount", desk.points}});
  if (function == "func_user_mod_water") return pointRecords(desk, body);
  return fail(9999, "未知功能");
}

// The caller proved the current password as for every call (`password`); the new one comes as its
// digest, as the client sends it. The simulated account's password is the client's own fixed one:
// changed, it would shut the client out of that account.
Json TradeDesk::changePassword(Desk& desk, Account& account, const Json& body) {
  if (&account != &desk.brokerage) return fail(2005, "模拟账户不能修改交易密码");
  const std::string fresh = textIn(body, "new_password");
  if (!isDigest(fresh)) return fail(2004, "新交易密码格式不正确");
  account.password = UserPassword::chosen(upperCase(fresh));
  return ok();
}

// The trade password travels apart from the accounts: accountJson() does not write it, so a caller
// that wants a changed password to outlast the run reads it here and hands it back through
// useTradePassword().
std::optional<UserPassword> TradeDesk::tradePassword(int64_t userId) const {
  auto desk = desks_.find(userId);
  if (desk == desks_.end()) return std::nullopt;
  return desk->second.brokerage.password;
}

void TradeDesk::useTradePassword(int64_t userId, const UserPassword& password) {
  if (auto desk = desks_.find(userId); desk != desks_.end()) desk->second.brokerage.password = password;
}

// ---- Queries

Json TradeDesk::holdings(const Account& account) const {
  Json list = Json::array();
  for (const auto& p : account.positions) {
    if (p.amount <= 0) continue;
    // A stock without a quote gets price 0 and an empty name, so its market value is 0 and its
    // income shows the loss of the whole cost.
    const Quote q = quoteOf(market_, p.code, p.market);
    // "stock_type" as the community's pages read a holding: the own dynamics page and the
    // same-stock cards ask the quote server about the stock under that type.
    list.push_back(Json{{"stock_code", p.code},
                        {"stock_name", q.name},
                        {"stock_type", q.codeType.empty() ? p.market : q.codeType},
                        {"exchange_type", exchangeType(p.market)},
                        {"current_amount", p.amount},
                        {"enable_amount", p.enableAmount - frozenShares(account, p.code, p.market)},
                        {"last_price", q.price},
                        {"cost_price", p.costPrice},
                        {"market_value", cents(q.price * static_cast<double>(p.amount))},
                        {"income_balance", cents((q.price - p.costPrice) * static_cast<double>(p.amount))}});
  }
  return ok(Json{{"data_list", list}});
}

// Adds up the cash that cannot be spent: the account's reserved sum and what today's open buy
// orders may still cost. It is worked out anew at each call, so cancelling or filling an order
// frees its cash just by changing the status.
double TradeDesk::frozenCash(const Account& account) const {
  double frozen = account.reserved;
  for (const auto& o : account.orders) {
    // Statuses "2" and "7" are the open ones, which cancel() accepts too. An order of 500 shares
    // at 10 with 200 already traded freezes 300 * 10 = 3000.
    if (o.date == today_ && o.bs == "1" && o.type == "0" && (o.status == "2" || o.status == "7")) {
      frozen += o.price * static_cast<double>(o.amount - o.businessAmount);
    }
  }
  return frozen;
}

// The counterpart for sells: shares in today's open sell orders of one stock. Placing a sell does
// not lower enableAmount, only fill() does, so a caller must subtract this to learn what can still
// be sold.
int64_t TradeDesk::frozenShares(const Account& account, const std::string& code, const std::string& market) const {
  int64_t frozen = 0;
  for (const auto& o : account.orders) {
    if (o.date == today_ && o.bs == "2" && o.type == "0" && (o.status == "2" || o.status == "7") && o.code == code &&
        o.market == market) {
      frozen += o.amount - o.businessAmount;
    }
  }
  return frozen;
}

Json TradeDesk::balance(const Account& account) const {
  double marketValue = 0;
  for (const auto& p : account.positions) {
    marketValue += quoteOf(market_, p.code, p.market).price * static_cast<double>(p.amount);
  }
  const double enable = account.cash - frozenCash(account);
  Json row{{"money_type", "0"},
           {"current_balance", money(account.cash)},
           {"begin_balance", money(account.beginCash)},
           {"enable_balance", money(enable)},
           {"fetch_cash", money(enable)},
           {"fetch_balance", money(enable)},
           {"market_value", money(marketValue)},
           {"asset_balance", money(account.cash + marketValue)},
           {"fund_balance", money(account.cash)}};
  // This server writes the balance query's error_no as a text.
  return Json{{"error_no", "0"}, {"error_info", ""}, {"data_list", Json::array({row})}};
}

// Two figures: the gain since the start, which is all the account is worth now less initialAssets,
// and the day's gain, price less previous close over the holdings. Cash of 40000 and holdings of
// 70000 against initial assets of 100000 give 10000.
Json TradeDesk::income(const Account& account) const {
  double marketValue = 0, today = 0;
  for (const auto& p : account.positions) {
    const Quote q = quoteOf(market_, p.code, p.market);
    marketValue += q.price * static_cast<double>(p.amount);
    today += (q.price - q.preClose) * static_cast<double>(p.amount);
  }
  return ok(Json{{"sum_income_float", cents(account.cash + marketValue - account.initialAssets)},
                 {"real_hold_income", cents(today)}});
}

Json TradeDesk::almostBuy(const Account& account, const Json& body) const {
  const double price = number(body, "entrust_price");
  const double enable = account.cash - frozenCash(account);
  int64_t shares = 0;
  // Rounds down to lots of 100: with 10000 to spend at 12.34, 10000 / 12.34 / 100 is 8.1, so 800
  // shares. A price of 0 is left out, as it would divide by zero.
  if (price > 0) shares = static_cast<int64_t>(std::floor(enable / price / 100)) * 100;
  return ok(Json{{"enable_amount", std::max<int64_t>(0, shares)}});
}

Json TradeDesk::orders(const Account& account, bool today, bool cancellable, const Json& body) const {
  Json list = Json::array();
  for (const auto& o : account.orders) {
    // Keeps today's orders when today is asked for and those of other days when it is not; one
    // comparison serves both.
    if (today != (o.date == today_)) continue;
    if (!today && !inRange(o.date, body, today_)) continue;
    if (cancellable && !(o.type == "0" && (o.status == "2" || o.status == "7"))) continue;
    Json row{{"init_date", o.date},  {"entrust_no", o.no},           {"prod_code", o.code},
             {"exchange_type", exchangeType(o.market)},              {"entrust_bs", o.bs},
             {"entrust_type", o.type}, {"entrust_status", o.status}, {"entrust_price", o.price},
             {"entrust_amount", o.amount}, {"business_price", o.businessPrice},
             {"business_amount", o.businessAmount}};
    if (today) {
      // Today's rows name their stock by code only: the client looks the names up.
      row["entrust_time"] = o.time;
    } else {
      row["stock_code"] = o.code;
      row["stock_name"] = quoteOf(market_, o.code, o.market).name;
      row["entrust_date"] = o.date;
    }
    list.push_back(std::move(row));
  }
  return ok(Json{{"data_list", list}});
}

Json TradeDesk::deals(const Account& account, bool today, const Json& body) const {
  Json list = Json::array();
  for (const auto& d : account.deals) {
    if (today != (d.date == today_)) continue;
    if (!today && !inRange(d.date, body, today_)) continue;
    Json row{{"stock_code", d.code},     {"stock_name", quoteOf(market_, d.code, d.market).name},
             {"entrust_bs", d.bs},        {"real_type", d.realType},
             {"real_status", d.realStatus}, {"business_price", d.price},
             {"business_balance", cents(d.price * static_cast<double>(d.amount))}};
    // The two queries name the same amount differently: business_amount for today, occur_amount in
    // the history, whose rows carry the date instead of the time.
    if (today) {
      row["business_time"] = d.time;
      row["business_amount"] = d.amount;
    } else {
      row["init_date"] = d.date;
      row["occur_amount"] = d.amount;
    }
    list.push_back(std::move(row));
  }
  return ok(Json{{"data_list", list}});
}

Json TradeDesk::brokers(const Desk& desk) const {
  Json list = Json::array();
  for (const auto& b : desk.brokers) {
    Json row{{"company_id", b.companyId},         {"company_name", b.name},
             {"company_profile", b.profile},       {"company_avastar", ""},
             {"bind_status", b.bindStatus},        {"company_status", b.companyStatus}};
    if (b.fundAccountAsNumber) {
      row["fund_account_no"] = std::strtoll(b.fundAccountNo.c_str(), nullptr, 10);
    } else {
      row["fund_account_no"] = b.fundAccountNo;
    }
    list.push_back(std::move(row));
  }
  return ok(Json{{"data_list", list}});
}

// Serves the records ten at a time. The client names the last position it has and the page starts
// after it, so a spending put in front between two calls does not shift the pages. With 25 records
// the third page has five.
Json TradeDesk::pointRecords(const Desk& desk, const Json& body) const {
  constexpr size_t kPage = 10;
  const std::string after = textIn(body, "position_str");
  size_t start = 0;
  if (!after.empty()) {
    // A position that is not found leaves start at the end, so the page is empty rather than the
    // first one again.
    start = desk.records.size();
    for (size_t i = 0; i < desk.records.size(); ++i) {
      if (desk.records[i].position == after) start = i + 1;
    }
  }
  Json list = Json::array();
  for (size_t i = start; i < desk.records.size() && list.size() < kPage; ++i) {
    const auto& r = desk.records[i];
    list.push_back(Json{{"occur_time", r.at},
                        {"mod_source", r.source},
                        {"mod_type", r.type},
                        {"mod_amount", r.amount},
                        {"position_str", r.position}});
  }
  return ok(Json{{"data_list", list}});
}

// ---- Orders

Json TradeDesk::entrust(Account& account, const Json& body) {
  // The refusals all come before the first change to the account, so a refused order leaves no
  // trace in it. A new check belongs above the point where the order is built.
  const std::string aasexch = textIn(body, "aasexch_type");
  const std::string market = aasexch == "A01" ? "XSHG" : aasexch == "A02" ? "XSHE" : "";
  const std::string code = textIn(body, "prod_code");
  const Quote q = market.empty() ? Quote{} : quoteOf(market_, code, market);
  if (!q.known) return fail(2010, "证券代码不存在");
  if (q.suspended) return fail(2011, "该证券停牌，暂不能交易");
  const std::string bs = textIn(body, "entrust_bs");
  if (bs != "1" && bs != "2") return fail(2016, "委托方向错误");
  const std::optional<int64_t> shares = sharesIn(body, "entrust_amount");
  if (!shares || *shares <= 0 || *shares % 100 != 0) return fail(2012, "委托数量必须是100的整数倍");
  const int64_t amount = *shares;
  const std::string prop = textIn(body, "entrust_prop");
  const bool marketPrice = prop == "U" || prop == "Q";
  // An order of prop "U" or "Q" takes the current price, whatever entrust_price says, and so meets
  // the crossing test below and fills at once if the checks pass.
  const std::optional<double> asked = marketPrice ? std::optional<double>(q.price) : priceIn(body, "entrust_price");
  // A price that is no number would make every comparison below false and pass them all.
  if (!asked || *asked <= 0) return fail(2013, "委托价格超出涨跌停限制");
  const double price = *asked;
  // Limits are compared in whole cents: the exchanges round them to the cent.
  // Every mainland board has limits; a model without them (0) checks none.
  const bool limited = q.highLimit > 0;
  // A limit of 10.996 rounds to 1100 cents, so a price of 11.00 passes, though it is above the
  // limit as a plain number.
  const double priceInCents = std::round(price * 100);
  if (limited && (priceInCents > std::round(q.highLimit * 100) || priceInCents < std::round(q.lowLimit * 100))) {
    return fail(2013, "委托价格超出涨跌停限制");
  }
  // Cash already frozen by open buys is not available a second time. The 1e-6 lets an order for
  // exactly the available cash pass despite rounding in the floating-point product.
  if (bs == "1" && price * static_cast<double>(amount) > account.cash - frozenCash(account) + 1e-6) {
    return fail(2014, "可用资金不足");
  }
  if (bs == "2") {
    // Stays 0 for a stock the account does not hold. Shares bought today are not in enableAmount,
    // and those in open sells are taken off, so the same shares cannot be offered twice.
    int64_t sellable = 0;
    for (const auto& p : account.positions) {
      if (p.code == code && p.market == market) sellable = p.enableAmount - frozenShares(account, code, market);
    }
    if (amount > sellable) return fail(2015, "可卖数量不足");
  }
  // Whole lots past any account's cash or holdings were told so above; this fence only keeps price
  // times amount exact money, should an account ever have that much.
  if (amount > kMostShares) return fail(2017, "委托数量超出上限");
  Order order;
  order.date = today_;
  order.time = nowTime();
  order.no = nextEntrustNo_++;
  order.code = code;
  order.market = market;
  order.bs = bs;
  order.type = "0";
  order.status = "2";
  order.prop = marketPrice ? prop : "0";
  order.price = price;
  order.amount = amount;
  order.placedHere = true;
  account.orders.push_back(order);
  // A buy asking at least the current price, or a sell asking at most that, fills at the current
  // price, not the asked one: a buy at 10.20 with the stock at 10.00 costs 10.00 a share, so it
  // cannot cost more than was checked. Any other order stays open, with its cash or shares frozen.
  const bool crosses = bs == "1" ? price >= q.price : price <= q.price;
  // fill() must get the stored order, not the local copy, or the list would go on showing it as
  // open. The local one then serves just for its number.
  if (crosses) fill(account, account.orders.back(), q.price);
  return ok(Json{{"entrust_no", order.no}});
}

// Settles the whole rest of an order at one price. It checks nothing itself and relies on
// entrust() having proved the cash or the shares. It adds to deals and positions but not to
// orders, so the caller's reference into orders stays valid.
void TradeDesk::fill(Account& account, Order& order, double price) {
  const int64_t amount = order.amount - order.businessAmount;
  order.status = "8";
  order.businessAmount = order.amount;
  order.businessPrice = price;
  account.deals.push_back({order.date, order.time, order.code, order.market, order.bs, "0", "0", price, amount});
  auto it = std::find_if(account.positions.begin(), account.positions.end(),
                         [&](const Position& p) { return p.code == order.code && p.market == order.market; });
  const double value = price * static_cast<double>(amount);
  if (order.bs == "1") {
    account.cash -= value;
    if (it == account.positions.end()) {
      // New shares start with none sellable; restoreAccounts() makes them sellable once the kept
      // account is read on a later day.
      account.positions.push_back({order.code, order.market, amount, 0, price});
    } else {
      // The average cost over old and new shares, worked out before the amount grows: 100 held at
      // 10 and 300 bought at 12 give (1000 + 3600) / 400 = 11.5.
      it->costPrice = (it->costPrice * static_cast<double>(it->amount) + value) / static_cast<double>(it->amount + amount);
      it->amount += amount;  // bought today, sellable tomorrow
    }
  } else if (it != account.positions.end()) {
    account.cash += value;
    it->amount -= amount;
    it->enableAmount -= amount;
    // A sold-out position is removed, so a later buy of the stock starts with its own cost price.
    if (it->amount <= 0) account.positions.erase(it);
  }
}

Json TradeDesk::cancel(Account& account, const Json& body) {
  const int64_t no = integer(body, "entrust_no");
  const int64_t date = integer(body, "init_date");
  for (auto& o : account.orders) {
    // Number and date must both match, and the row must be an order itself: a cancel row, of type
    // "2", cannot be cancelled.
    if (o.no != no || o.date != date || o.type != "0") continue;
    if (o.status != "2" && o.status != "7") return fail(2020, "该委托不能撤单");
    // "5" marks an order cancelled after part of it traded, "6" one cancelled with nothing traded.
    // Leaving the open statuses is what frees the cash or shares.
    o.status = o.businessAmount > 0 ? "5" : "6";
    // A copy is needed, as push_back below may move the orders and leave o dangling; nothing reads
    // o after it. The copy also carries over placedHere, price and amount.
    Order cancelOrder = o;
    cancelOrder.no = nextEntrustNo_++;
    cancelOrder.time = nowTime();
    cancelOrder.type = "2";
    cancelOrder.status = "8";
    cancelOrder.businessAmount = 0;
    cancelOrder.businessPrice = 0;
    // Ties this row to the order it withdraws, so dropOldestEnded() can remove both together.
    cancelOrder.withdraws = o.no;
    account.orders.push_back(cancelOrder);
    return ok(Json{{"entrust_no", cancelOrder.no}});
  }
  return fail(2021, "委托不存在");
}

// Removes the oldest filled and cancelled orders past a set number of each, so an account does not
// grow with its use. Open orders, cancel rows and orders without placedHere are not counted. The
// result counts orders alone, not the deals and cancel rows that leave with them, because the
// budget is charged per order.
size_t TradeDesk::dropOldestEnded(Account& account) {
  auto& orders = account.orders;
  const auto filled = [](const Order& o) { return o.placedHere && o.type == "0" && o.status == "8"; };
  const auto cancelled = [](const Order& o) { return o.placedHere && o.type == "0" && (o.status == "5" || o.status == "6"); };
  size_t dropped = 0;
  // Orders stand oldest first; each kind drops its oldest until the latest that it keeps remain.
  const auto dropPast = [&](const auto& ended, size_t kept, const auto& dropCompanion) {
    size_t count = static_cast<size_t>(std::count_if(orders.begin(), orders.end(), ended));
    for (; count > kept; --count, ++dropped) {
      const auto oldest = std::find_if(orders.begin(), orders.end(), ended);
      // Copied before the erase, which destroys the element; dropCompanion still needs its fields
      // and may erase from orders itself.
      const Order order = *oldest;
      orders.erase(oldest);
      dropCompanion(order);
    }
  };
  dropPast(filled, kFilledOrdersKept, [&](const Order& order) {
    // Its deal: an order fills whole, at once, making one deal of its own date, time and amount at
    // its business price. Deals alike in all that are alike in everything a list shows.
    auto& deals = account.deals;
    const auto deal = std::find_if(deals.begin(), deals.end(), [&](const Deal& d) {
      return d.date == order.date && d.time == order.time && d.code == order.code && d.market == order.market &&
             d.bs == order.bs && d.amount == order.amount && d.price == order.businessPrice;
    });
    if (deal != deals.end()) deals.erase(deal);
  });
  dropPast(cancelled, kCancelledOrdersKept, [&](const Order& order) {
    const auto row = std::find_if(orders.begin(), orders.end(), [&](const Order& o) { return o.withdraws == order.no; });
    if (row != orders.end()) orders.erase(row);
  });
  return dropped;
}

// ---- Kept over a restart

Json TradeDesk::accountJson(const Account& a) {
  // The keys here are the ones readAccount() demands, and it refuses an account that lacks one of
  // them, so a field added here belongs there too. The password and companyId are left out and
  // come from the seeded account.
  Json positions = Json::array();
  for (const auto& p : a.positions) {
    positions.push_back(Json{{"code", p.code}, {"market", p.market}, {"amount", p.amount},
                             {"enable_amount", p.enableAmount}, {"cost_price", p.costPrice}});
  }
  Json orders = Json::array();
  for (const auto& o : a.orders) {
    orders.push_back(Json{{"date", o.date}, {"time", o.time}, {"no", o.no}, {"code", o.code}, {"market", o.market},
                          {"bs", o.bs}, {"type", o.type}, {"status", o.status}, {"prop", o.prop}, {"price", o.price},
                          {"business_price", o.businessPrice}, {"amount", o.amount},
                          {"business_amount", o.businessAmount}, {"placed_here", o.placedHere},
                          {"withdraws", o.withdraws}});
  }
  Json deals = Json::array();
  for (const auto& d : a.deals) {
    deals.push_back(Json{{"date", d.date}, {"time", d.time}, {"code", d.code}, {"market", d.market}, {"bs", d.bs},
                         {"real_type", d.realType}, {"real_status", d.realStatus}, {"price", d.price},
                         {"amount", d.amount}});
  }
  return Json{{"account", a.account}, {"cash", a.cash},           {"initial_assets", a.initialAssets},
              {"begin_cash", a.beginCash}, {"reserved", a.reserved}, {"positions", positions},
              {"orders", orders},        {"deals", deals}};
}

// Reads a kept account over the seeded one, all or nothing. The account name must be the seed's,
// so that one account's state is not laid over another's. Rows are gathered in a copy, which also
// carries over what is not kept, and a is replaced at the end.
bool TradeDesk::readAccount(const Json& kept, Account& a) {
  if (!kept.is_object() || kept.value("account", "") != a.account) return false;
  Account read = a;
  read.positions.clear();
  read.orders.clear();
  read.deals.clear();
  if (!keptNumber(kept, "cash", read.cash) || !keptNumber(kept, "initial_assets", read.initialAssets) ||
      !keptNumber(kept, "begin_cash", read.beginCash) || !keptNumber(kept, "reserved", read.reserved)) {
    return false;
  }
  for (const char* list : {"positions", "orders", "deals"}) {
    // The loops below index kept by these names, which for a const object is undefined if the key
    // is missing.
    if (!kept.value(list, Json()).is_array()) return false;
  }
  for (const auto& row : kept["positions"]) {
    Position p;
    if (!row.is_object() || !keptText(row, "code", p.code) || !keptText(row, "market", p.market) ||
        !keptWhole(row, "amount", p.amount) || !keptWhole(row, "enable_amount", p.enableAmount) ||
        !keptNumber(row, "cost_price", p.costPrice)) {
      return false;
    }
    read.positions.push_back(p);
  }
  for (const auto& row : kept["orders"]) {
    Order o;
    const auto here = row.is_object() ? row.find("placed_here") : row.end();
    if (!row.is_object() || !keptWhole(row, "date", o.date) || !keptWhole(row, "time", o.time) ||
        !keptWhole(row, "no", o.no) ||
        !keptText(row, "code", o.code) || !keptText(row, "market", o.market) || !keptText(row, "bs", o.bs) ||
        !keptText(row, "type", o.type) || !keptText(row, "status", o.status) || !keptText(row, "prop", o.prop) ||
        !keptNumber(row, "price", o.price) || !keptNumber(row, "business_price", o.businessPrice) ||
        !keptWhole(row, "amount", o.amount) || !keptWhole(row, "business_amount", o.businessAmount) ||
        here == row.end() || !here->is_boolean() || !keptWhole(row, "withdraws", o.withdraws)) {
      return false;
    }
    o.placedHere = here->get<bool>();
    read.orders.push_back(o);
  }
  for (const auto& row : kept["deals"]) {
    Deal d;
    if (!row.is_object() || !keptWhole(row, "date", d.date) || !keptWhole(row, "time", d.time) || !keptText(row, "code", d.code) ||
        !keptText(row, "market", d.market) || !keptText(row, "bs", d.bs) || !keptText(row, "real_type", d.realType) ||
        !keptText(row, "real_status", d.realStatus) || !keptNumber(row, "price", d.price) || !keptWhole(row, "amount", d.amount)) {
      return false;
    }
    read.deals.push_back(d);
  }
  a = std::move(read);
  return true;
}

// Writes the day along with the accounts, since restoreAccounts() tells from it whether a day has
// passed. Null for a user without a desk.
Json TradeDesk::keptAccounts(int64_t userId) const {
  auto it = desks_.find(userId);
  if (it == desks_.end()) return Json();
  Json kept{{"day", today_},
            {"simulated", accountJson(it->second.simulated)},
            {"brokerage", accountJson(it->second.brokerage)}};
  if (!it->second.followed.empty()) {
    Json followed = Json::array();
    for (const auto& report : it->second.followed) followed.push_back(Json::parse(report));
    kept["followed"] = std::move(followed);
  }
  return kept;
}

// The copy-buying reports of a kept desk, oldest first, within what follow() keeps of them: the
// latest, each as a report it takes. A report of another kind is left out.
std::vector<std::string> TradeDesk::keptFollowReports(const Json& kept, size_t& bytes) {
  std::vector<std::string> reports;
  bytes = 0;
  const auto followed = kept.find("followed");
  if (followed == kept.end() || !followed->is_array()) return reports;
  // Runs from the newest back, so that what the limits cut off is the oldest.
  for (auto report = followed->rbegin(); report != followed->rend() && reports.size() < kFollowReportsKept; ++report) {
    if (!report->is_array() || report->size() > kMostFollowRows) continue;
    std::string text = report->dump();
    if (text.size() > kMostFollowReportBytes) continue;
    text.shrink_to_fit();
    // Stops at the first report that does not fit instead of trying older, smaller ones, so no
    // older report is kept in place of a newer one.
    if (bytes + heldBytes(text) > kMostFollowBytesKept) break;
    bytes += heldBytes(text);
    reports.insert(reports.begin(), std::move(text));
  }
  return reports;
}

// Everything is read, brought up to today and cut to size in copies; the budget is asked next, and
// the desk and the entrust counter change last, so each false return leaves both as they were.
bool TradeDesk::restoreAccounts(int64_t userId, const Json& kept) {
  auto it = desks_.find(userId);
  if (it == desks_.end() || !kept.is_object()) return false;
  const auto day = kept.find("day");
  if (day == kept.end() || !day->is_number_integer()) return false;
  Desk& desk = it->second;
  Account simulated = desk.simulated, brokerage = desk.brokerage;
  if (!readAccount(kept.value("simulated", Json()), simulated) || !readAccount(kept.value("brokerage", Json()), brokerage)) {
    return false;
  }
  // Raised past the numbers of both accounts, so that an order placed later does not repeat a kept
  // one's number, by which cancel() finds it.
  int64_t nextEntrustNo = nextEntrustNo_;
  for (Account* a : {&simulated, &brokerage}) {
    for (const auto& o : a->orders) nextEntrustNo = std::max(nextEntrustNo, o.no + 1);
    // A file from before the accounts kept only so much holds more; it is read back within it.
    std::erase_if(a->positions, [](const Position& p) { return p.amount <= 0; });
    // If the kept day lies before today, the account is carried into the new day: the opening cash
    // is the cash now, all shares held become sellable, and orders still open end as "5" when part
    // traded or "6" when not. On the same day these stay as they were kept.
    if (day->get<int64_t>() < today_) {
      a->beginCash = a->cash;
      for (auto& p : a->positions) p.enableAmount = p.amount;
      for (auto& o : a->orders) {
        if (o.type == "0" && (o.status == "2" || o.status == "7")) o.status = o.businessAmount > 0 ? "5" : "6";
      }
    }
    (void)dropOldestEnded(*a);
  }
  size_t followedBytes = 0;
  std::vector<std::string> followed = keptFollowReports(kept, followedBytes);
  // Charged as when they were placed: a cancel row rides on its order's charge.
  size_t charged = followedBytes;
  for (const Account* a : {&simulated, &brokerage}) {
    for (const auto& o : a->orders) charged += o.placedHere && o.withdraws == 0 ? kOrderBytes : 0;
  }
  // Hands over just the reports' charge the desk holds, not that of orders placed in this run, so
  // restoring belongs before the user's first order.
  if (records_ && records_->replace(userId, desk.followedBytes, charged) != KeepingBudget::Refusal::None) return false;
  nextEntrustNo_ = nextEntrustNo;
  desk.simulated = std::move(simulated);
  desk.brokerage = std::move(brokerage);
  desk.followed = std::move(followed);
  desk.followedBytes = followedBytes;
  return true;
}

}  // namespace tavi
