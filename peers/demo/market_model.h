// The demo world's market: what every security of a World did today and on the trading days before,
// made from the world's seed so that it is the same on every machine and in every run.
//
// How it moves: each market (mainland, Hong Kong, United States) has a common move per day; a stock
// adds its own, scaled by how actively it trades, kept inside its board's daily limit (mainland: 10 %,
// 20 % on ChiNext and STAR). Walking back from the world's previous close gives the history; today's
// close is one more step. Within a day the price walks from its open to its close in small steps
// (a bridge, so there is drift and no jump), and volume follows a U over the day (busy open and close,
// a quiet noon). Indexes and sectors are computed from their members' prices weighted by shares, so
// they move as their members do; futures and index funds follow their index. Turnover, P/E, P/B and
// market values follow from price, shares, earnings and book value.
//
// Prices are whole thousandths of the price unit (index points) everywhere here, on the security's
// tick. Times are HHMM in the market's own clock as the quote server publishes it (Beijing time);
// deal times HHMMSSmmm.
//
// A MarketModel is built whole at construction and read only afterwards: any thread may read it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peers/demo/demo_world.h"

namespace demo {

// Trading sessions: (open, close) as HHMM; a close before its open is after midnight.
using Sessions = std::vector<std::pair<int, int>>;

struct Bar {
  int date = 0;  // YYYYMMDD
  int time = 0;  // HHMM of the bar's end; 0 for day, week and month bars
  int64_t open = 0, high = 0, low = 0, close = 0;
  int64_t volume = 0;
  int64_t money = 0;  // in price units
};

// One point of today's trend: the price at the end of the minute and what traded in it.
struct Minute {
  int time = 0;
  int64_t price = 0;
  int64_t volume = 0;
  int64_t money = 0;
};

struct Deal {
  int time = 0;  // HHMMSSmmm
  int64_t price = 0;
  int64_t volume = 0;
  bool buy = false;  // at or above the deal before
};

struct BookLevel {
  int64_t price = 0;
  int64_t volume = 0;
};

struct Quote {
  int64_t preClose = 0, open = 0, high = 0, low = 0, price = 0;
  int64_t volume = 0, money = 0;
  int64_t limitUp = 0, limitDown = 0;  // 0 where the board has no limit
  int64_t high52 = 0, low52 = 0;       // the last 250 trading days, today included
  int64_t averageVolume5 = 0;          // the mean volume of the five days before today
  int64_t inside = 0, outside = 0;     // volume sold to bids, bought from offers
  int64_t lastVolume = 0;              // the day's last deal
  std::vector<BookLevel> bids, asks;   // five levels each, best first (none beyond a limit)
};

// Today's traded money split by order size, each as (inflow, outflow) in price units: small,
// medium, large and super-large orders.
using FundFlow = std::vector<std::pair<double, double>>;

class MarketModel {
 public:
  static constexpr size_t kHistoryDays = 750;  // trading days of history, today included
  static constexpr size_t kMinuteDays = 60;    // trading days before today with bars of minutes
  static constexpr int kBarGrid = 5;           // minutes between the points of a past day

  // `world` must outlive the model.
  explicit MarketModel(const World& world);
  ~MarketModel();
  MarketModel(const MarketModel&) = delete;
  MarketModel& operator=(const MarketModel&) = delete;
  // The model of World::shipped(), built once.
  static const MarketModel& shipped();

  const World& world() const { return world_; }
  // Trading days of the history, oldest first, today last.
  const std::vector<int>& dates() const { return dates_; }

  // Each of these answers nothing (nullptr, empty) for a security not of this world and for quotas;
  // a suspended security has a quote at its previous close and no trend, deals or bars today.
  const Quote* quote(const Security& security) const;
  // Today's trend: the open, then every minute of every session.
  const std::vector<Minute>& trend(const Security& security) const;
  // Day bars, oldest first, today last.
  const std::vector<Bar>& days(const Security& security) const;
  // Week (7) or month (8) bars built from the day bars, each dated by its last trading day.
  std::vector<Bar> periods(const Security& security, int period) const;
  // The newest `count` bars of `length` minutes (a multiple of kBarGrid), oldest first, from today
  // and the kMinuteDays before it.
  std::vector<Bar> minuteBars(const Security& security, int length, size_t count) const;
  // The day's last `count` deals, oldest first, the last at the close.
  std::vector<Deal> deals(const Security& security, size_t count) const;
  FundFlow fundFlow(const Security& security) const;

  // The sessions of a code type's market, and the HHMM of each trend point over them.
  static const Sessions& sessionsOf(const std::string& codeType);
  static std::vector<int> trendTimes(const Sessions& sessions);
  // The price step of a security at a price.
  static int64_t tickOf(const Security& security, int64_t price);
  // The daily limit of a board as a fraction of the previous close; 0 for none.
  static double limitOf(const Security& security);

 private:
  struct Point;
  struct Plan;
  struct Series;
  // Paths of one day and grid, by security place: a derived security's parts are drawn once.
  using PathCache = std::map<size_t, std::vector<Point>>;
  const std::vector<Point>& pathOf(size_t at, size_t day, int grid, PathCache& cache) const;
  std::vector<Point> ownPath(size_t at, size_t day, int grid) const;
  // A day too old for bars of minutes: its bar alone, from its plan (derived: from its parts').
  using BarCache = std::map<size_t, Bar>;
  const Bar& summaryOf(size_t at, size_t day, BarCache& cache) const;
  // The place of a priced security of this world.
  std::optional<size_t> placeOf(const Security& security) const;

  const World& world_;
  std::vector<int> dates_;
  std::vector<std::unique_ptr<Series>> series_;  // parallel to world_.securities
};

}  // namespace demo
