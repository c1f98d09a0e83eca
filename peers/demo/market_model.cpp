/*
 * Makes up a whole market from a World and its seed, with no stored price history. The constructor
 * plans each stock's days by walking back from yesterday's close, then turns plans into daily bars
 * and today's minutes, and last derives the quotes; every phase reads what the one before left in
 * series_. Indexes, sectors, futures and tracking funds take their prices from the securities they
 * are made of, through recursive calls that share a cache for one day. The public methods read the
 * finished series, while older minute bars, deals and fund flows are drawn again on request from
 * fixed seeds, so repeated calls agree.
 */
#include "peers/demo/market_model.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace demo {
namespace {

// splitmix64: the same sequence on every machine. Only +, -, *, / and sqrt touch the doubles made
// from it (each exactly rounded), so the market does not depend on a math library's last bit.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call moves the state on, so the order and number of draws are part of the result: an
  // extra draw in the middle of a method changes all that the same generator gives afterwards.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // [0, 1)
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  // Mean 0, deviation 1: four uniforms summed, which is close enough to a bell for prices.
  double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772; }

 private:
  uint64_t state_;
};

// Seeds are built from this and not from std::hash, whose values differ between libraries. The
// cast to unsigned char matters for bytes above 127: plain char is signed on some machines and
// would give another hash there.
uint64_t hashOf(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// Joins two values into one seed. The arguments are not interchangeable. Nested calls build
// narrower seeds: world seed with key gives a security's seed, and that with a date gives the
// security's seed for one day.
uint64_t mix(uint64_t a, uint64_t b) {
  Random r(a ^ (b * 0xD6E8FEB86659FD93ull));
  return r.next();
}

// The values serve as indexes into kAreaDeviation and the constructor's common moves, so order and
// number must stay in step with both.
enum class Area { Mainland, HongKong, UnitedStates };

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Decides by prefix alone, so "XHKG-M.ES" is Hong Kong. A type that matches no prefix counts as
// mainland, as "XSHG.ESA" does.
Area areaOf(const std::string& type) {
  if (startsWith(type, "XNAS") || startsWith(type, "XNYS") || startsWith(type, "XASE") || startsWith(type, "XBUS")) {
    return Area::UnitedStates;
  }
  if (startsWith(type, "XHKG") || startsWith(type, "HK") || startsWith(type, "XBHK")) return Area::HongKong;
  return Area::Mainland;
}

// A day's common move in each area: its deviation and a slight upward drift.
constexpr double kAreaDeviation[] = {0.011, 0.013, 0.010};
// Added to each day's common move: 0.02% a day, about 5% over 250 days.
constexpr double kAreaDrift = 0.0002;

// Goes to the nearest multiple of the tick but not below one tick, so a price can't become zero or
// negative. With a tick of 10, 1234.6 gives 1230 and 3 gives 10.
int64_t roundTo(double value, int64_t tick) {
  const int64_t steps = std::llround(value / static_cast<double>(tick));
  return std::max<int64_t>(1, steps) * tick;
}

int minutesOf(int hhmm) { return hhmm / 100 * 60 + hhmm % 100; }
// Minutes may run past midnight: 1680 wraps to 240 and gives 400, the end of the American session.
int hhmmOf(int minutes) {
  minutes %= 24 * 60;
  return minutes / 60 * 100 + minutes % 60;
}

// The smallest tradable quantity. Volumes are cut down to whole multiples of it.
int64_t lotOf(const Security& s) {
  if (s.kind == Kind::Future) return 1;
  return areaOf(s.type) == Area::UnitedStates ? 1 : 100;
}

// Weight of a point's volume at `x` (0 the open, 1 the close) of the day: a U.
double profile(double x) {
  // d is -1 at the open, 0 at midday and 1 at the close, so the weight falls from 2.75 to 0.35 and
  // rises back to 2.75.
  const double d = 2 * x - 1;
  return 0.35 + 2.4 * d * d;
}

}  // namespace

// One moment on a day's path. Prices are whole thousandths, 10.00 being 10000, which is why money
// is volume times price divided by 1000. sessionOpen marks the first point of a session, where no
// interval leads back to the point before.
struct MarketModel::Point {
  int time = 0;
  bool sessionOpen = false;
  int64_t price = 0, high = 0, low = 0;  // high and low of the interval ending here
  int64_t volume = 0, money = 0;
};

// What a security does on one day, before its path is drawn.
struct MarketModel::Plan {
  // prevClose equals the close of the plan one day earlier, since both are rounded from the same
  // unrounded value.
  int64_t prevClose = 0, open = 0, close = 0;
  int64_t volume = 0;
  bool trades = true;
};

// series_ runs parallel to the World's securities: entry i belongs to security i, and unpriced
// securities have an entry too, so one index serves both lists.
struct MarketModel::Series {
  bool priced = false;     // quotas have no prices
  bool derived = false;    // its price is made of others'
  bool ownVolume = true;   // derived but trading on its own (futures, index funds)
  double deviation = 0;    // of its own daily move
  std::vector<std::pair<size_t, double>> parts;  // derived: (security, weight)
  // Left empty for indexes, sectors and anything unpriced; several tests below use that to tell
  // whether a security has plans of its own.
  std::vector<Plan> plans;                       // one per date
  // Oldest first. A security suspended today has no bar for today, so the last bar's date tells
  // whether it traded.
  std::vector<Bar> days;
  std::vector<Minute> trend;
  Quote quote;
};

// Open and close as hhmm. A close that is not later than its open lies on the next day, as in the
// American session, and code that walks a session has to add 24 hours.
const Sessions& MarketModel::sessionsOf(const std::string& codeType) {
  static const Sessions mainland = {{930, 1130}, {1300, 1500}};
  static const Sessions hongKong = {{930, 1200}, {1300, 1600}};
  static const Sessions unitedStates = {{2130, 400}};
  switch (areaOf(codeType)) {
    case Area::HongKong: return hongKong;
    case Area::UnitedStates: return unitedStates;
    default: return mainland;
  }
}

// Both ends of a session are included: the mainland has 121 + 121 = 242 points, Hong Kong 151 +
// 181 = 332 and the United States 391. minuteBars compares today's trend with this count.
std::vector<int> MarketModel::trendTimes(const Sessions& sessions) {
  std::vector<int> out;
  for (const auto& [open, close] : sessions) {
    int minute = minutesOf(open);
    int end = minutesOf(close);
    if (end <= minute) end += 24 * 60;
    for (; minute <= end; ++minute) out.push_back(hhmmOf(minute));
  }
  return out;
}

// The result is in thousandths, so 10 is a step of 0.01 and a future's 200 is 0.2. The price
// matters just for Hong Kong stocks; other kinds return before the table.
int64_t MarketModel::tickOf(const Security& s, int64_t price) {
  switch (s.kind) {
    case Kind::Future: return 200;
    case Kind::Fund:
    case Kind::Bond: return 1;
    case Kind::Index:
    case Kind::Sector:
    case Kind::Quota: return 10;
    case Kind::Stock: break;
  }
  if (areaOf(s.type) != Area::HongKong) return 10;
  // Hong Kong's spread table: the step grows with the price.
  static const std::pair<int64_t, int64_t> kSteps[] = {{250, 1},      {500, 5},       {10000, 10}, {20000, 20},
                                                        {100000, 50}, {200000, 100}, {500000, 200}};
  // The first row with a bound above the price wins, so a bound belongs to the next row: 9990
  // moves in steps of 10, but 10000 in steps of 20.
  for (const auto& [below, step] : kSteps) {
    if (price < below) return step;
  }
  return 500;
}

// Returns the largest daily move as a fraction of the previous close. 0 stands for no limit, not
// for a price that can't move, so callers test for more than 0 first.
double MarketModel::limitOf(const Security& s) {
  if (areaOf(s.type) != Area::Mainland || (s.kind != Kind::Stock && s.kind != Kind::Fund)) return 0;
  // Tested before the name, so a stock with one of these prefixes keeps 20% even with ST in its
  // name.
  if (s.kind == Kind::Stock && (startsWith(s.code, "300") || startsWith(s.code, "301") || startsWith(s.code, "688") ||
                                startsWith(s.code, "689"))) {
    return 0.2;
  }
  if (s.name.find("ST") != std::string::npos) return 0.05;
  return 0.1;
}

// Defined here because Series is complete only in this file, and destroying the unique_ptrs in
// series_ needs the complete type.
MarketModel::~MarketModel() = default;

// The first call builds the whole market and pays for it; later calls return the same object.
const MarketModel& MarketModel::shipped() {
  static const MarketModel model(World::shipped());
  return model;
}

// Accepts the World's own object or a copy with the same code and market, so a Security taken from
// another World works too. An unpriced one gives nullopt as an unknown one does, which is how the
// public methods come to answer with null or an empty list.
std::optional<size_t> MarketModel::placeOf(const Security& security) const {
  const auto& all = world_.securities;
  for (size_t i = 0; i < all.size(); ++i) {
    if (&all[i] == &security || (all[i].code == security.code && all[i].market() == security.market())) {
      if (series_[i]->priced) return i;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

MarketModel::MarketModel(const World& world) : world_(world) {
  const auto& all = world.securities;
  if (world.today == 0) return;
  // The last date is today. At least two dates are needed, since yesterday's close is stored at
  // today - 1.
  dates_ = weekdaysUpTo(world.today, kHistoryDays);
  const size_t days = dates_.size();
  const size_t today = days - 1;

  // The areas' common moves.
  std::vector<double> common[3];
  for (int area = 0; area < 3; ++area) {
    Random r(mix(world.seed, 0xA4EA0000ull + static_cast<uint64_t>(area)));
    // normal() stays within about 3.46 either way, so a mainland common move can't pass 0.0002 +
    // 0.011 * 3.46, some 3.8%.
    for (size_t k = 0; k < days; ++k) common[area].push_back(kAreaDrift + kAreaDeviation[area] * r.normal());
  }

  for (const auto& s : all) {
    auto series = std::make_unique<Series>();
    series->priced = s.kind != Kind::Quota;
    // A fund without an underlying is not derived: it gets its own walk like a stock.
    series->derived = s.kind == Kind::Index || s.kind == Kind::Sector || s.kind == Kind::Future ||
                      (s.kind == Kind::Fund && !s.underlying.empty());
    series->ownVolume = !(s.kind == Kind::Index || s.kind == Kind::Sector);
    series->days.reserve(days);
    series_.push_back(std::move(series));
  }

  // Pointer subtraction, valid just for a pointer into this World's securities; a copied Security
  // would give a meaningless index.
  auto indexOf = [&](const Security* s) { return static_cast<size_t>(s - all.data()); };
  for (size_t i = 0; i < all.size(); ++i) {
    const Security& s = all[i];
    Series& series = *series_[i];
    if (!series.priced) continue;
    // The seed comes from the key and not from the place in the list, so adding or moving other
    // securities leaves this one's own draws unchanged.
    const uint64_t own = mix(world.seed, hashOf(s.key()));
    Random r(own);
    if (s.kind == Kind::Index || s.kind == Kind::Sector) {
      // Weighted by shares and scaled so that yesterday's members make yesterday's close.
      const auto members = world.membersOf(s);
      double value = 0;
      for (const Security* m : members) value += static_cast<double>(m->shares) * m->close;
      // For 100 shares at 10 and 300 at 20 the value is 7000. An index closing at 3500 gives them
      // weights 50 and 150, and 50 * 10 + 150 * 20 is 3500 again. A total of 0 adds no parts,
      // which avoids the division and leaves the index unpriced.
      for (const Security* m : members) {
        if (value > 0) series.parts.emplace_back(indexOf(m), s.close * static_cast<double>(m->shares) / value);
      }
      if (series.parts.empty()) series.priced = false;
      continue;
    }
    // Livelier stocks swing more: a turnover of 1 gives 0.0125 and anything from 6 up stays at the
    // cap of 0.03.
    double deviation = s.kind == Kind::Bond ? 0.0006 : std::clamp(0.009 + 0.0035 * s.turnover, 0.009, 0.03);
    if (series.derived) {
      const Security* underlying = world.security(s.underlying);
      if (!underlying || underlying->close <= 0) {
        series.priced = false;
        continue;
      }
      // The weight is the ratio of the two closes: a fund at 4 on an index at 4000 has weight
      // 0.001 and follows the index move for move. Its own plan below still supplies volume,
      // yesterday's close and whether it trades.
      series.parts.emplace_back(indexOf(underlying), s.close / underlying->close);
      deviation = kAreaDeviation[static_cast<int>(areaOf(s.type))];
    }
    series.deviation = deviation;
    // Bonds ignore the area's common move; the others take between 0.7 and 1.3 times as much of
    // it.
    const double beta = s.kind == Kind::Bond ? 0.0 : 0.7 + 0.6 * r.uniform();
    const double limit = limitOf(s);
    // A move stays just inside the limit, 9.99% where the limit is 10%. Without a limit it stops
    // at 35%, which also keeps 1 + move well above zero for the divisions below.
    const double most = limit > 0 ? limit * 0.999 : 0.35;
    std::vector<double> moves(days);
    for (size_t k = 0; k < days; ++k) {
      const double move = beta * common[static_cast<int>(areaOf(s.type))][k] + deviation * r.normal();
      moves[k] = std::clamp(move, -most, most);
    }
    // Set after all moves are drawn, so a suspension doesn't shift the generator for the draws
    // that follow.
    if (s.suspended) moves[today] = 0;
    // Walk back from yesterday's close; today is one step on.
    std::vector<double> closes(days);
    // The World's close is yesterday's, here turned into thousandths. Going back divides by each
    // day's move: a close of 10000 after a rise of 2% means 9803.9 the day before. The values stay
    // unrounded so that rounding errors don't add up over the history.
    closes[today - 1] = s.close * 1000;
    closes[today] = closes[today - 1] * (1 + moves[today]);
    for (size_t k = today - 1; k > 0; --k) closes[k - 1] = closes[k] / (1 + moves[k]);
    const int64_t lot = lotOf(s);
    series.plans.resize(days);
    for (size_t k = 0; k < days; ++k) {
      Plan& plan = series.plans[k];
      // The first day has no earlier close, so its own move is undone to get one.
      const double previous = k > 0 ? closes[k - 1] : closes[0] / (1 + moves[0]);
      plan.prevClose = roundTo(previous, tickOf(s, std::llround(previous)));
      plan.close = roundTo(closes[k], tickOf(s, std::llround(closes[k])));
      double open = previous * (1 + deviation * 0.3 * r.normal());
      if (limit > 0) open = std::clamp(open, previous * (1 - limit), previous * (1 + limit));
      plan.open = roundTo(open, tickOf(s, std::llround(open)));
      // Volume varies from 0.6 to 1.4 times the usual and grows with the size of the move: two
      // deviations double it.
      const double activity = (0.6 + 0.8 * r.uniform()) * (1 + 0.5 * std::fabs(moves[k]) / deviation);
      // Turnover is a percentage of the floating shares: 1,000,000 of them at 2 make 20,000 a day.
      // A future trades 55% of its open interest.
      const double usual = s.kind == Kind::Future ? static_cast<double>(s.openInterest) * 0.55
                                                  : static_cast<double>(s.floatShares) * s.turnover / 100;
      plan.volume = static_cast<int64_t>(usual * activity / static_cast<double>(lot)) * lot;
    }
    // Replaces the plan just made. Clearing trades gives a flat path without volume and keeps
    // today's bar out of the series.
    if (s.suspended) {
      Plan& plan = series.plans[today];
      plan.open = plan.close = plan.prevClose;
      plan.volume = 0;
      plan.trades = false;
    }
  }

  // Every day's bar, each security once a day (derived ones reuse their parts'): from its path on
  // the days with bars of minutes, so that those add up to it, from its plan before.
  for (size_t k = 0; k < days; ++k) {
    // The last kMinuteDays days before today and today itself get paths; minuteBars goes back no
    // further. The sum stands on the left because today - kMinuteDays would wrap around in a short
    // history.
    if (k + kMinuteDays < today) {
      BarCache cache;
      for (size_t i = 0; i < all.size(); ++i) {
        if (series_[i]->priced) series_[i]->days.push_back(summaryOf(i, k, cache));
      }
      continue;
    }
    // The grid is part of the path's seed, so a day drawn on another grid is another path.
    // minuteBars has to use the same grids for its bars to add up to these days.
    const int grid = k == today ? 1 : kBarGrid;
    // A new cache for each day, because entries are keyed by the security alone and would
    // otherwise return another day's path.
    PathCache cache;
    for (size_t i = 0; i < all.size(); ++i) {
      Series& series = *series_[i];
      if (!series.priced) continue;
      const std::vector<Point>& path = pathOf(i, k, grid, cache);
      // A path is empty when the members have different numbers of points, as with stocks of two
      // markets; such a day gets no bar.
      if (path.empty() || (k == today && !series.plans.empty() && !series.plans[today].trades)) continue;
      Bar bar;
      bar.date = dates_[k];
      bar.open = path.front().price;
      bar.close = path.back().price;
      bar.high = bar.low = bar.open;
      for (const auto& p : path) {
        bar.high = std::max({bar.high, p.high, p.price});
        bar.low = std::min({bar.low, p.low, p.price});
        bar.volume += p.volume;
        bar.money += p.money;
      }
      series.days.push_back(bar);
      if (k == today) {
        for (const auto& p : path) series.trend.push_back({p.time, p.price, p.volume, p.money});
      }
    }
  }

  // Today's quotes.
  for (size_t i = 0; i < all.size(); ++i) {
    const Security& s = all[i];
    Series& series = *series_[i];
    if (!series.priced) continue;
    Quote& q = series.quote;
    const double limit = limitOf(s);
    // Indexes and sectors have no plans, so their previous close comes straight from the World.
    q.preClose = series.plans.size() == days ? series.plans[today].prevClose
                                             : roundTo(s.close * 1000, tickOf(s, std::llround(s.close * 1000)));
    if (limit > 0) {
      // Both limits go to the nearest tick: from 10040 at 10% the upper is 11044, rounded to
      // 11040, and the lower 9036, rounded to 9040.
      q.limitUp = roundTo(static_cast<double>(q.preClose) * (1 + limit), tickOf(s, q.preClose));
      q.limitDown = roundTo(static_cast<double>(q.preClose) * (1 - limit), tickOf(s, q.preClose));
    }
    const bool tradedToday = !series.days.empty() && series.days.back().date == world.today;
    q.price = tradedToday ? series.days.back().close : q.preClose;
    if (tradedToday) {
      const Bar& bar = series.days.back();
      q.open = bar.open;
      q.high = bar.high;
      q.low = bar.low;
      q.volume = bar.volume;
      q.money = bar.money;
    }
    const size_t count = series.days.size();
    q.high52 = q.low52 = q.price;
    // Covers the last 250 bars, today's included, or all of them in a shorter history. The
    // comparison comes first because count is unsigned.
    for (size_t k = count > 250 ? count - 250 : 0; k < count; ++k) {
      q.high52 = std::max(q.high52, series.days[k].high);
      q.low52 = std::min(q.low52, series.days[k].low);
    }
    // Today's bar is left out of the five-day average, as it would be compared with itself.
    const size_t before = tradedToday ? count - 1 : count;
    if (before >= 5) {
      int64_t sum = 0;
      for (size_t k = before - 5; k < before; ++k) sum += series.days[k].volume;
      q.averageVolume5 = sum / 5;
    }
    // Starts from the previous close, so the first minute is judged by the gap at the open. Volume
    // goes inside when the price falls, outside when it rises, and is split when it stays: 5
    // becomes 2 and 3, so no share is lost.
    int64_t previous = q.preClose;
    for (const auto& m : series.trend) {
      if (m.price < previous) {
        q.inside += m.volume;
      } else if (m.price > previous) {
        q.outside += m.volume;
      } else {
        q.inside += m.volume / 2;
        q.outside += m.volume - m.volume / 2;
      }
      previous = m.price;
    }
    if (s.kind == Kind::Index || s.kind == Kind::Sector || !tradedToday) continue;
    // deals() reads this security's finished trend, so the quotes have to come after the loop that
    // fills it. A count of 1 returns the closing deal.
    const auto last = deals(s, 1);
    if (!last.empty()) q.lastVolume = last.back().volume;
    // The book: the last price on the bid, the next steps on the offer; nobody offers at the upper
    // limit, nobody bids at the lower one.
    Random r(mix(world.seed, hashOf(s.key()) ^ 0xB00Cull));
    const int64_t lot = lotOf(s);
    const int64_t perMinute = q.volume / static_cast<int64_t>(std::max<size_t>(1, series.trend.size()));
    // The upper bound for a level's size in lots. With 6000 shares a minute and lots of 100 it is
    // 60 / 3 * 2 = 40, so a level holds 1 to 40 lots. It is at least 2, which keeps the remainder
    // below defined.
    const uint64_t depth = static_cast<uint64_t>(std::max<int64_t>(1, perMinute / lot / 3)) * 2;
    const int64_t tick = tickOf(s, q.price);
    const bool atUp = q.limitUp != 0 && q.price >= q.limitUp;
    const bool atDown = q.limitDown != 0 && q.price <= q.limitDown;
    for (int level = 0; level < 5; ++level) {
      const int64_t bid = q.price - tick * level;
      // At the lower limit there is no bid to hold the last price, so the offers start at that
      // price instead of one step above it.
      const int64_t ask = q.price + tick * (atDown ? level : level + 1);
      if (!atDown && bid > 0 && (q.limitDown == 0 || bid >= q.limitDown)) {
        q.bids.push_back({bid, lot * (1 + static_cast<int64_t>(r.next() % depth))});
      }
      if (!atUp && (q.limitUp == 0 || ask <= q.limitUp)) {
        q.asks.push_back({ask, lot * (1 + static_cast<int64_t>(r.next() % depth))});
      }
    }
  }
}

// Recursive: a future asks for its index, and the index for its stocks. The cache makes sure a
// stock shared by several indexes is drawn once. The returned reference points into the cache and
// lives no longer than it does.
const std::vector<MarketModel::Point>& MarketModel::pathOf(size_t at, size_t day, int grid, PathCache& cache) const {
  if (auto found = cache.find(at); found != cache.end()) return found->second;
  const Series& series = *series_[at];
  std::vector<Point> out;
  if (series.priced && !series.derived) out = ownPath(at, day, grid);
  if (series.priced && series.derived) {
    // Made of its parts' paths on the same grid.
    std::vector<const std::vector<Point>*> parts;
    // These pointers stay in use while later parts are inserted, so PathCache has to be a
    // container that doesn't move its entries when it grows.
    for (const auto& [part, weight] : series.parts) parts.push_back(&pathOf(part, day, grid, cache));
    const size_t n = parts.empty() ? 0 : parts.front()->size();
    bool same = n > 0;
    for (const auto* p : parts) same = same && p->size() == n;  // members of another market: nothing
    std::vector<Point> volumes;
    // Drawn for its volumes alone; the prices of this path are not used, since the price comes
    // from the parts.
    if (same && series.ownVolume) volumes = ownPath(at, day, grid);
    const Security& s = world_.securities[at];
    for (size_t i = 0; same && i < n; ++i) {
      double price = 0, high = 0, low = 0;
      int64_t volume = 0, money = 0;
      for (size_t j = 0; j < parts.size(); ++j) {
        const double w = series.parts[j].second;
        const Point& member = (*parts[j])[i];
        price += w * static_cast<double>(member.price);
        high += w * static_cast<double>(member.high);
        low += w * static_cast<double>(member.low);
        volume += member.volume;
        money += member.money;
      }
      Point p;
      p.time = (*parts.front())[i].time;
      p.sessionOpen = (*parts.front())[i].sessionOpen;
      p.price = roundTo(price, tickOf(s, std::llround(price)));
      p.high = p.low = p.price;
      if (i > 0 && !p.sessionOpen) {
        // The members' extremes summed overstate the interval's range: half of the excess is nearer.
        const double before = static_cast<double>(out.back().price);
        const double top = std::max(price, before), bottom = std::min(price, before);
        // With the body's top at 1000 and the members' highs summing to 1020, the high becomes
        // 1010. The outer max keeps rounding from putting the high below the price.
        p.high = std::max(p.price, roundTo(top + std::max(0.0, high - top) * 0.5, tickOf(s, p.price)));
        p.low = std::min(p.price, roundTo(bottom - std::max(0.0, bottom - low) * 0.5, tickOf(s, p.price)));
      }
      if (volumes.size() == n) {
        p.volume = volumes[i].volume;
        // A futures contract is worth 300 times its points.
        p.money = p.volume * p.price / 1000 * (s.kind == Kind::Future ? 300 : 1);
      } else {
        p.volume = volume;
        p.money = money;
      }
      out.push_back(p);
    }
  }
  return cache.emplace(at, std::move(out)).first->second;
}

// Builds an old day's bar from the plan without drawing a path, which keeps a long history cheap.
// As with pathOf, one cache serves one day.
const Bar& MarketModel::summaryOf(size_t at, size_t day, BarCache& cache) const {
  if (auto found = cache.find(at); found != cache.end()) return found->second;
  const Security& s = world_.securities[at];
  const Series& series = *series_[at];
  Bar bar;
  bar.date = dates_[day];
  const double limit = limitOf(s);
  if (!series.derived && series.plans.size() > day) {
    const Plan& plan = series.plans[day];
    Random r(mix(mix(world_.seed, hashOf(s.key())), static_cast<uint64_t>(dates_[day]) * 31));
    // Half a usual day's move. It sets how far the high and low reach beyond the open and close,
    // with a floor for very quiet securities.
    const double reach = static_cast<double>(plan.prevClose) * std::max(series.deviation, 0.0005) * 0.5;
    double top = static_cast<double>(std::max(plan.open, plan.close)) + std::fabs(r.normal()) * reach;
    double bottom = static_cast<double>(std::min(plan.open, plan.close)) - std::fabs(r.normal()) * reach;
    if (limit > 0) {
      top = std::min(top, static_cast<double>(plan.prevClose) * (1 + limit));
      bottom = std::max(bottom, static_cast<double>(plan.prevClose) * (1 - limit));
    }
    bar.open = plan.open;
    bar.close = plan.close;
    // The wick was cut to the price limit above; the max with open and close keeps rounding from
    // leaving the high inside the body.
    bar.high = std::max(std::max(plan.open, plan.close), roundTo(top, tickOf(s, plan.close)));
    bar.low = std::min(std::min(plan.open, plan.close), roundTo(bottom, tickOf(s, plan.close)));
    bar.volume = plan.volume;
    bar.money = plan.volume * ((bar.open + bar.high + bar.low + bar.close) / 4) / 1000;
  } else if (series.derived) {
    double open = 0, close = 0, high = 0, low = 0;
    // Prices are weighted, but volume and money are plain sums over the members. For a security
    // that trades on its own, both sums are replaced further down.
    for (const auto& [part, weight] : series.parts) {
      const Bar& b = summaryOf(part, day, cache);
      open += weight * static_cast<double>(b.open);
      close += weight * static_cast<double>(b.close);
      high += weight * static_cast<double>(b.high);
      low += weight * static_cast<double>(b.low);
      bar.volume += b.volume;
      bar.money += b.money;
    }
    bar.open = roundTo(open, tickOf(s, std::llround(open)));
    bar.close = roundTo(close, tickOf(s, std::llround(close)));
    // As for paths: half of the members' summed excess over the body.
    const double top = static_cast<double>(std::max(bar.open, bar.close));
    const double bottom = static_cast<double>(std::min(bar.open, bar.close));
    bar.high = std::max(bar.open, std::max(bar.close, roundTo(top + std::max(0.0, high - top) * 0.5, tickOf(s, bar.close))));
    bar.low = std::min(bar.open, std::min(bar.close, roundTo(bottom - std::max(0.0, bottom - low) * 0.5, tickOf(s, bar.close))));
    if (series.ownVolume && series.plans.size() > day) {
      bar.volume = series.plans[day].volume;
      bar.money = bar.volume * bar.close / 1000 * (s.kind == Kind::Future ? 300 : 1);
    }
  }
  return cache.emplace(at, bar).first->second;
}

// Seed, key, date and grid fix every draw, so minuteBars can draw a past day again and get the
// path its daily bar was made from.
std::vector<MarketModel::Point> MarketModel::ownPath(size_t at, size_t day, int grid) const {
  const Security& s = world_.securities[at];
  const Series& series = *series_[at];
  if (series.plans.size() <= day) return {};
  const Plan& plan = series.plans[day];
  std::vector<Point> points;
  for (const auto& [open, close] : sessionsOf(s.type)) {
    int minute = minutesOf(open);
    int end = minutesOf(close);
    if (end <= minute) end += 24 * 60;
    // The close is itself a point only if the grid divides the session's length, so the grid has
    // to fit all sessions.
    for (int t = minute; t <= end; t += grid) {
      Point p;
      p.time = hhmmOf(t);
      p.sessionOpen = t == minute;
      points.push_back(p);
    }
  }
  const size_t n = points.size();
  // A flat path still has all its points, so an index with a suspended member finds equal lengths
  // and keeps its own path.
  if (!plan.trades) {
    for (auto& p : points) p.price = p.high = p.low = plan.prevClose;
    return points;
  }
  Random r(mix(mix(world_.seed, hashOf(s.key())), static_cast<uint64_t>(dates_[day]) * 31 + static_cast<uint64_t>(grid)));
  // A bridge from the open to the close: a walk with the straight line's drift, pinned at both ends.
  const double open = static_cast<double>(plan.open), close = static_cast<double>(plan.close);
  // Dividing by the root of the number of steps makes the day's total wander about 0.8 of the
  // daily deviation, whatever the grid.
  const double step = static_cast<double>(plan.prevClose) * std::max(series.deviation, 0.0005) * 0.8 /
                      std::sqrt(static_cast<double>(n > 1 ? n - 1 : 1));
  // Half of each step is the market's own that minute, so members move together and their index
  // wanders as a market does instead of averaging into a straight line.
  Random market(mix(mix(world_.seed, 0xC033ull + static_cast<uint64_t>(areaOf(s.type))),
                    static_cast<uint64_t>(dates_[day]) * 31 + static_cast<uint64_t>(grid)));
  std::vector<double> walk(n, 0.0);
  // The squares of the two factors, 0.49 and 0.51, add up to 1, so a step keeps deviation 1. The
  // market generator must give exactly one draw per step here, or members of one area would no
  // longer share the same sequence.
  for (size_t i = 1; i < n; ++i) walk[i] = walk[i - 1] + 0.7 * market.normal() + 0.71414284285428499 * r.normal();
  const double limit = limitOf(s);
  const double low = limit > 0 ? static_cast<double>(plan.prevClose) * (1 - limit) : 0;
  const double high = limit > 0 ? static_cast<double>(plan.prevClose) * (1 + limit) : 1e18;
  for (size_t i = 0; i < n; ++i) {
    const double t = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 1;
    // Subtracting t times the walk's end removes the noise at both ends. If the walk ends at 4 and
    // stands at 3 halfway, the price there is 3 - 0.5 * 4 = 1 step off the straight line.
    double price = open + (close - open) * t + step * (walk[i] - t * walk[n - 1]);
    price = std::clamp(price, low, high);
    // The ends take the planned prices as they are, so the bar built from this path opens and
    // closes as planned.
    points[i].price = i == 0 ? plan.open : i == n - 1 ? plan.close : roundTo(price, tickOf(s, std::llround(price)));
  }
  // What the price touched between two points.
  for (size_t i = 0; i < n; ++i) {
    Point& p = points[i];
    p.high = p.low = p.price;
    // No range at the start of a session, as the interval before it is a break, nor on the minute
    // grid, where the points themselves give the high and low.
    if (i == 0 || grid == 1 || p.sessionOpen) continue;
    const double top = static_cast<double>(std::max(p.price, points[i - 1].price)) + std::fabs(r.normal()) * step * 0.5;
    const double bottom = static_cast<double>(std::min(p.price, points[i - 1].price)) - std::fabs(r.normal()) * step * 0.5;
    p.high = std::max(p.price, roundTo(std::min(top, high), tickOf(s, p.price)));
    p.low = std::min(p.price, roundTo(std::max(bottom, low), tickOf(s, p.price)));
  }
  // Volume over the day: a U, with the opening auction busier still, and busier where the price moves.
  std::vector<double> weights(n);
  double total = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0;
    double w = profile(x) * (0.55 + 0.9 * r.uniform());
    if (i > 0 && step > 0) {
      // A jump between two points raises the weight, at most to 2.5 times.
      w *= 1 + std::min(1.5, 0.4 * std::fabs(static_cast<double>(points[i].price - points[i - 1].price)) / step);
    }
    if (i == 0) w *= 3;
    weights[i] = w;
    total += w;
  }
  const int64_t lot = lotOf(s);
  for (size_t i = 0; i < n; ++i) {
    Point& p = points[i];
    // Each share is cut to whole lots, so the points add up to slightly less than the plan. The
    // daily bar sums the points and therefore agrees with them.
    p.volume = static_cast<int64_t>(static_cast<double>(plan.volume) * weights[i] / total / static_cast<double>(lot)) * lot;
    p.money = p.volume * p.price / 1000;
  }
  return points;
}

const Quote* MarketModel::quote(const Security& security) const {
  const auto at = placeOf(security);
  return at ? &series_[*at]->quote : nullptr;
}

// The shared empty list gives the returned reference something lasting to point to when the
// security has no price.
const std::vector<Minute>& MarketModel::trend(const Security& security) const {
  static const std::vector<Minute> kNone;
  const auto at = placeOf(security);
  return at ? series_[*at]->trend : kNone;
}

const std::vector<Bar>& MarketModel::days(const Security& security) const {
  static const std::vector<Bar> kNone;
  const auto at = placeOf(security);
  return at ? series_[*at]->days : kNone;
}

std::vector<Bar> MarketModel::periods(const Security& security, int period) const {
  std::vector<Bar> out;
  int64_t lastKey = -1;
  for (const Bar& day : days(security)) {
    const int64_t number = dayNumber(day.date);
    // Period 8 groups by month, 20261214 becoming 202612; any other value groups by week. For
    // weeks to start on Monday, dayNumber plus 3 has to be divisible by 7 on Mondays.
    const int64_t key = period == 8 ? day.date / 100 : (number + 3) / 7;  // weeks from Monday
    if (key != lastKey || out.empty()) {
      out.push_back(day);
      lastKey = key;
      continue;
    }
    Bar& bar = out.back();
    // A period carries the date of its last trading day so far and keeps the open of its first.
    bar.date = day.date;
    bar.high = std::max(bar.high, day.high);
    bar.low = std::min(bar.low, day.low);
    bar.close = day.close;
    bar.volume += day.volume;
    bar.money += day.money;
  }
  return out;
}

std::vector<Bar> MarketModel::minuteBars(const Security& security, int length, size_t count) const {
  std::vector<Bar> out;
  const auto at = placeOf(security);
  // Past days exist on kBarGrid alone, so a length that is not a multiple of it can't be built and
  // gives an empty list.
  if (!at || length <= 0 || length % kBarGrid != 0 || count == 0) return out;
  const Series* series = series_[*at].get();
  const Security* owner = &world_.securities[*at];
  const Sessions& sessions = sessionsOf(owner->type);
  size_t perDay = 0;
  for (const auto& [open, close] : sessions) {
    int span = minutesOf(close) - minutesOf(open);
    if (span <= 0) span += 24 * 60;
    // Rounded up for each session, since a bar doesn't span the break: with bars of 60 minutes
    // Hong Kong's 150 and 180 minutes make 3 + 3.
    perDay += static_cast<size_t>((span + length - 1) / length);
  }
  const size_t today = dates_.size() - 1;
  // Two days beyond the full ones: one for the remainder and one in case today has no bars. For 10
  // bars at 4 a day that is 2 + 2 = 4 days.
  const size_t wanted = std::min({dates_.size(), count / perDay + 2, kMinuteDays + 1});
  std::vector<std::vector<Bar>> byDay;
  for (size_t back = 0; back < wanted; ++back) {
    const size_t day = today - back;
    std::vector<Point> path;
    if (day == today) {
      // Today's trend, minute by minute.
      const auto times = trendTimes(sessions);
      // A security that didn't trade today has no trend; an empty day goes in and the older days
      // supply the bars.
      if (series->trend.size() != times.size()) {
        byDay.emplace_back();
        continue;
      }
      for (size_t i = 0; i < times.size(); ++i) {
        Point p;
        p.time = series->trend[i].time;
        p.price = p.high = p.low = series->trend[i].price;
        p.volume = series->trend[i].volume;
        p.money = series->trend[i].money;
        path.push_back(p);
      }
      // The trend doesn't store where sessions begin, so the marks are put back by looking for the
      // opening times. The index runs on from one session to the next, as both lists are in time
      // order.
      size_t i = 0;
      for ([[maybe_unused]] const auto& [open, close] : sessions) {
        while (i < path.size() && path[i].time != open) ++i;
        if (i < path.size()) path[i].sessionOpen = true;
      }
    } else {
      PathCache cache;
      path = pathOf(*at, day, kBarGrid, cache);
    }
    const int grid = day == today ? 1 : kBarGrid;
    std::vector<Bar> bars;
    for (size_t start = 0; start < path.size();) {
      size_t end = start + 1;
      while (end < path.size() && !path[end].sessionOpen) ++end;
      // One session: points [start, end), each `grid` minutes apart.
      const int open = minutesOf(path[start].time);
      const size_t step = static_cast<size_t>(length / grid);
      // Neighbouring bars share a point: the close of one is the open of the next. The last bar of
      // a session may be shorter, as 11:30 to 12:00 is with bars of 60 minutes.
      for (size_t from = start; from + 1 < end; from += step) {
        const size_t to = std::min(from + step, end - 1);
        Bar bar;
        bar.date = dates_[day];
        bar.time = hhmmOf(open + static_cast<int>(to - start) * grid);
        bar.open = path[from].price;
        bar.close = path[to].price;
        bar.high = bar.low = bar.open;
        // The shared point's volume belongs to the earlier bar, so later bars start one point on.
        // The first bar of a session includes its opening point, or that volume would be lost.
        for (size_t i = from == start ? from : from + 1; i <= to; ++i) {
          bar.high = std::max({bar.high, path[i].high, path[i].price});
          bar.low = std::min({bar.low, path[i].low, path[i].price});
          bar.volume += path[i].volume;
          bar.money += path[i].money;
        }
        bars.push_back(bar);
      }
      start = end;
    }
    byDay.push_back(std::move(bars));
  }
  // Days were collected newest first and are joined in reverse; the cut below then drops the
  // oldest bars.
  for (auto it = byDay.rbegin(); it != byDay.rend(); ++it) out.insert(out.end(), it->begin(), it->end());
  if (out.size() > count) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(count));
  return out;
}

// Draws from the close backwards, so a longer list ends with the same times, prices and volumes as
// a shorter one. The result is turned round at the end and runs oldest first.
std::vector<Deal> MarketModel::deals(const Security& security, size_t count) const {
  std::vector<Deal> out;
  const auto at = placeOf(security);
  if (!at || series_[*at]->trend.size() < 2 || count == 0) return out;
  const Series* series = series_[*at].get();
  Random r(mix(world_.seed, hashOf(security.key()) ^ 0xDEA1ull));
  const int64_t lot = lotOf(security);
  // Backwards from the close: the closing deal, then a few deals in each minute before it.
  const auto& trend = series->trend;
  // The time is hhmmss with milliseconds: 1500 * 100000 is 150000000, or 15:00:00.000. The closing
  // deal takes an eighth of the last minute's volume, in whole lots and at least one.
  out.push_back({trend.back().time * 100000, trend.back().price, std::max(lot, trend.back().volume / 8 / lot * lot), false});
  for (size_t i = trend.size() - 1; i > 0 && out.size() < count; --i) {
    const Minute& minute = trend[i];
    const int start = minutesOf(minute.time) - 1;
    const int many = 3 + static_cast<int>(r.next() % 8);
    int second = 59;
    for (int d = 0; d < many && out.size() < count && second > 0; ++d) {
      // Seconds count down by 1 to 50 / many, so the gaps add up to 50 at most and all of a
      // minute's deals fit into it.
      second -= 1 + static_cast<int>(r.next() % static_cast<uint64_t>(std::max(1, 50 / many)));
      if (second < 0) break;
      const int64_t tick = tickOf(security, minute.price);
      const int64_t jitter = static_cast<int64_t>(r.next() % 3) - 1;
      const int64_t lo = std::min(trend[i - 1].price, minute.price), hi = std::max(trend[i - 1].price, minute.price);
      // A deal may lie one tick outside the two minutes' prices but not below one tick.
      const int64_t price = std::clamp(minute.price + jitter * tick, std::max(tick, lo - tick), hi + tick);
      // Half, once or one and a half times an even share, in whole lots: 5000 shares over 5 deals
      // give 500, 1000 or 1500.
      const int64_t volume = std::max(lot, minute.volume / many / lot * lot * (1 + static_cast<int64_t>(r.next() % 3)) / 2 / lot * lot);
      const int hhmm = hhmmOf(start);
      out.push_back({hhmm * 100000 + second * 1000, price, volume, false});
    }
  }
  std::reverse(out.begin(), out.end());
  int64_t previous = trend[trend.size() > out.size() ? trend.size() - out.size() - 1 : 0].price;
  for (auto& deal : out) {
    // A deal at an unchanged price counts as a buy.
    deal.buy = deal.price >= previous;
    previous = deal.price;
  }
  return out;
}

// Returns four pairs of money in and money out, from the smallest orders to the largest, or an
// empty list when the security has no quote or no previous close.
FundFlow MarketModel::fundFlow(const Security& security) const {
  FundFlow flow;
  const Quote* q = quote(security);
  if (!q || q->preClose <= 0) return flow;
  Random r(mix(world_.seed, hashOf(security.key()) ^ 0xF10Full));
  const double move = static_cast<double>(q->price - q->preClose) / static_cast<double>(q->preClose);
  // Small orders lean against the day's move, large ones with it.
  const double shares[] = {0.34, 0.30, 0.21, 0.15};
  const double lean[] = {-1.5, 1.0, 3.0, 4.5};
  const double money = static_cast<double>(q->money);
  for (int size = 0; size < 4; ++size) {
    const double part = money * shares[size] * (0.85 + 0.3 * r.uniform());
    // On a rise of 2% the largest orders lean 4.5 * 0.02 = 0.09, so between 55% and 63% of their
    // money flows in, while the smallest fall a little below half. The clamp keeps both directions
    // present on extreme days.
    const double in = std::clamp(0.5 + lean[size] * move * (0.6 + 0.8 * r.uniform()), 0.15, 0.85);
    flow.emplace_back(std::round(part * in), std::round(part * (1 - in)));
  }
  return flow;
}

}  // namespace demo
