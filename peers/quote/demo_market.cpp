/*
 * Answers quote requests from the demo market model, in records of numbered fields. On
 * construction each security becomes an Entry with prices as raw integers and rates worked out; a
 * second pass links indexes and sectors to their members and computes turnover. DemoMarket::answer
 * picks a handler by function number, and the handlers find or filter entries and mostly return
 * snapshotOf records, while charts and deals are read from the model on each request. Entries are
 * not changed after construction and point into the model, which must therefore outlive the
 * market.
 */
#include "peers/quote/demo_market.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "peers/demo/market_model.h"

namespace quotepeer {
namespace {

// The quote server's clock as its snapshots carry it.
constexpr int64_t kSnapshotTime = 1765700000;

// ---------------------------------------------------------------------------------------------
// Markets

using demo::Sessions;
const Sessions& kMainland = demo::MarketModel::sessionsOf("XSHG");
const Sessions& kHongKong = demo::MarketModel::sessionsOf("XHKG");
const Sessions& kUnitedStates = demo::MarketModel::sessionsOf("XNAS");
// Open and close are written as hour times 100 plus minutes: one session from 9:30 to 23:30.
const Sessions kForeignExchange = {{930, 2330}};

// scale is the number of raw units in one unit of price: at 1000 a price of 12.34 travels as
// 12340, at 10 a price of 3456.2 travels as 34562. decimals is only passed on to the client and
// takes no part in the arithmetic here. sessions is not owned and must live as long as the table.
struct TypeEntry {
  const char* code;
  const char* name;
  int decimals;
  int scale;
  const Sessions* sessions;
};

// marketInformation matches asked, while typeOf matches code. Several rows may share one asked
// code: a client asking for XHKG gets the three records XHKG-M, XHKG-G and XHKG-I.
struct MarketEntry {
  const char* asked;   // the market code a client asks for
  const char* code;    // the market record's code
  const char* name;
  const char* timezone;
  std::vector<TypeEntry> types;
};

// Built on first use and kept until the program ends, so the pointers typeOf returns into it stay
// valid.
const std::vector<MarketEntry>& markets() {
  static const std::vector<MarketEntry> all = {
      {"CCFX", "CCFX", "中国金融期货交易所", "UTC+8", {{"FF.INDEX", "股指期货", 1, 10, &kMainland}}},
      {"XSHG", "XSHG", "上海证券交易所", "UTC+8",
       {{"ESA", "A股", 2, 1000, &kMainland},
        {"MRI", "指数", 2, 1000, &kMainland},
        {"EU", "基金", 3, 1000, &kMainland},
        {"D", "债券", 3, 1000, &kMainland},
        {"CNT", "互联互通", 2, 1000, &kMainland}}},
      {"XSHE", "XSHE", "深圳证券交易所", "UTC+8", {{"ESA", "A股", 2, 1000, &kMainland}, {"MRI", "指数", 2, 1000, &kMainland}}},
      {"XHKG", "XHKG-M", "香港主板", "UTC+8", {{"ES", "港股", 3, 1000, &kHongKong}}},
      {"XHKG", "XHKG-G", "香港创业板", "UTC+8", {{"ES", "港股", 3, 1000, &kHongKong}}},
      {"XHKG", "XHKG-I", "香港指数", "UTC+8", {{"MRI", "指数", 2, 1000, &kHongKong}}},
      {"HKE", "HKE", "香港权证", "UTC+8", {{"ES", "权证", 3, 1000, &kHongKong}}},
      {"HKG", "HKG", "香港创业板(港股通)", "UTC+8", {{"ES", "港股", 3, 1000, &kHongKong}}},
      {"HKI", "HKI", "恒生指数系列", "UTC+8", {{"MRI", "指数", 2, 1000, &kHongKong}}},
      {"HKM", "HKM", "香港主板(港股通)", "UTC+8", {{"ES", "港股", 3, 1000, &kHongKong}}},
      {"HKN", "HKN", "香港牛熊证", "UTC+8", {{"ES", "牛熊证", 3, 1000, &kHongKong}}},
      {"XBHK", "XBHK", "港股板块", "UTC+8", {{"HSHY", "恒生行业", 2, 1000, &kHongKong}}},
      {"XCFE", "XCFE", "外汇交易中心", "UTC+8", {{"FX", "外汇", 4, 10000, &kForeignExchange}}},
      {"XBHS", "XBHS", "沪深板块", "UTC+8", {{"HY", "行业板块", 2, 1000, &kMainland}, {"GN", "概念板块", 2, 1000, &kMainland}}},
      {"XBUS", "XBUS", "美股板块", "UTC-5", {{"BK", "美股板块", 2, 1000, &kUnitedStates}}},
      {"XNAS", "XNAS", "纳斯达克", "UTC-5", {{"ES", "美股", 3, 1000, &kUnitedStates}}},
      {"XNYS", "XNYS", "纽约证券交易所", "UTC-5", {{"ES", "美股", 3, 1000, &kUnitedStates}}},
      {"XASE", "XASE", "美国证券交易所", "UTC-5", {{"ES", "美股", 3, 1000, &kUnitedStates}}},
  };
  return all;
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// the bytes of UTF-8 text can be.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Without a dot find returns npos and substr keeps the whole text, so "xshg.esa" and "xshg" both
// give "XSHG".
std::string marketOf(const std::string& codeType) { return upper(codeType.substr(0, codeType.find('.'))); }

// The client's short market names.
std::string normalisedType(const std::string& text) {
  // Only the part before the first dot is replaced: "ss.esa" becomes "XSHG.ESA" and "hk" becomes
  // "XHKG". Other markets are just put in upper case.
  std::string t = upper(text);
  const std::string market = t.substr(0, t.find('.'));
  const std::string rest = t.substr(market.size());
  if (market == "SS") return "XSHG" + rest;
  if (market == "SZ") return "XSHE" + rest;
  if (market == "HK") return "XHKG" + rest;
  return t;
}

// Splits at the first dot only, because a type code may hold a dot itself: "CCFX.FF.INDEX" is
// market CCFX and type FF.INDEX. The rest must match in full, so a type with a further suffix
// gives null, and the constructor then falls back to a scale of 1000.
const TypeEntry* typeOf(const std::string& codeType) {
  const std::string market = marketOf(codeType);
  const std::string type = upper(codeType.find('.') == std::string::npos ? "" : codeType.substr(codeType.find('.') + 1));
  for (const auto& m : markets()) {
    if (market != m.code) continue;
    for (const auto& t : m.types) {
      if (type == t.code) return &t;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Securities as the quote server states them: prices in raw units of their type's scale.

struct Entry {
  // Points into the model's world. entryOf uses this address as the entry's identity.
  const demo::Security* world = nullptr;
  std::string code, codeType, name;
  demo::Kind kind = demo::Kind::Stock;
  int scale = 1000;
  // Named after the marker values 16 and 32, by which ranking selects them.
  bool connect16 = false, connect32 = false, suspended = false;
  // The prices and change are in raw units. changePercent, amplitude and turnover are in
  // hundredths of a percent, so 299 is 2.99 %; volumeRatio is in thousandths. amount is filled for
  // quotas only.
  int64_t preClose = 0, open = 0, high = 0, low = 0, price = 0, volume = 0, money = 0, change = 0, changePercent = 0;
  int64_t turnover = 0, openInterest = 0, amount = 0, amplitude = 0, volumeRatio = 0, current = 0;
  int64_t limitUp = 0, limitDown = 0, high52 = 0, low52 = 0, inside = 0, outside = 0;
  // Points into Impl::entries and is empty for other kinds.
  std::vector<const Entry*> members;  // indexes and sectors
};

bool isBreadth(const Entry& e) { return e.kind == demo::Kind::Index || e.kind == demo::Kind::Sector; }

}  // namespace

struct DemoMarket::Impl {
  const demo::MarketModel& model;
  // One entry per security, in the model's order. Entry::members points into this vector, so it
  // must not grow or be reordered once the constructor's second pass has begun.
  std::vector<Entry> entries;

  explicit Impl(const demo::MarketModel& m) : model(m) {
    const demo::World& world = model.world();
    entries.reserve(world.securities.size());
    for (const auto& s : world.securities) {
      Entry e;
      e.world = &s;
      e.code = s.code;
      e.codeType = s.type;
      e.name = s.name;
      e.kind = s.kind;
      const TypeEntry* type = typeOf(s.type);
      e.scale = type ? type->scale : 1000;
      e.connect16 = s.connect && s.market() == "XSHG";
      // A prefix test, so the boards XHKG-M and XHKG-G count as well.
      e.connect32 = s.connect && s.market().rfind("XHKG", 0) == 0;
      e.suspended = s.suspended;
      // A quota has an amount and no prices, so the rest of the loop is skipped.
      if (s.kind == demo::Kind::Quota) {
        e.amount = static_cast<int64_t>(s.amount);
        entries.push_back(std::move(e));
        continue;
      }
      // A security without a quote keeps its entry, with every price left at 0.
      if (const demo::Quote* q = model.quote(s)) {
        e.preClose = raw(e, q->preClose);
        e.price = raw(e, q->price);
        e.open = raw(e, q->open);
        e.high = raw(e, q->high);
        e.low = raw(e, q->low);
        e.volume = q->volume;
        e.money = q->money;
        // Taken from the raw prices, so the change sent equals price minus previous close even
        // where raw() cut digits off.
        e.change = e.price - e.preClose;
        e.changePercent = perTenThousand(e.change, e.preClose);
        e.amplitude = perTenThousand(e.high - e.low, e.preClose);
        // Today's volume against the five-day average: 3000000 against 2000000 gives 1500, which
        // is 1.5. Without an average it is 0, which also avoids the division by zero.
        e.volumeRatio = q->averageVolume5 ? q->volume * 1000 / q->averageVolume5 : 0;
        e.current = q->lastVolume;
        e.limitUp = raw(e, q->limitUp);
        e.limitDown = raw(e, q->limitDown);
        e.high52 = raw(e, q->high52);
        e.low52 = raw(e, q->low52);
        e.inside = q->inside;
        e.outside = q->outside;
      }
      e.openInterest = s.openInterest;
      entries.push_back(std::move(e));
    }
    // A second pass, because an index or sector may stand before its members in the list and
    // entryOf only finds entries that already exist.
    for (auto& e : entries) {
      int64_t floatShares = e.world->floatShares;
      // An index or sector is measured against the float shares of all its members together. A
      // volume of 5000000 over 1000000000 shares gives 50, which is 0.50 %.
      if (isBreadth(e)) {
        floatShares = 0;
        for (const demo::Security* m : world.membersOf(*e.world)) {
          if (const Entry* member = entryOf(*m)) {
            e.members.push_back(member);
            floatShares += m->floatShares;
          }
        }
      }
      e.turnover = floatShares > 0 ? perTenThousand(e.volume, floatShares) : 0;
    }
  }

  // The model states prices in thousandths. At scale 10 the price 3456200 becomes 34562, at scale
  // 10000 the price 7123 becomes 71230. It multiplies first because scale / 1000 alone would be 0
  // at scale 10; digits beyond the scale are cut off.
  static int64_t raw(const Entry& e, int64_t thousandths) { return thousandths * e.scale / 1000; }

  // A share in hundredths of a percent, rounded to the nearest: cut off, a rise of 2.998 % was sent as 2.99 %.
  static int64_t perTenThousand(int64_t part, int64_t whole) {
    if (whole == 0) return 0;
    // Doubling both sides lets half of whole be added without a fraction: 1 of 3 gives (20000 + 3)
    // / 6 = 3333. For a negative part the half is subtracted, since integer division cuts towards
    // zero: -2 of 3 gives -40003 / 6 = -6667. whole is taken to be positive.
    const int64_t twice = 2 * part * 10000;
    return (twice + (twice < 0 ? -whole : whole)) / (2 * whole);
  }

  // Compares addresses, so the security must come from the very world the entries were built from;
  // an equal copy is not found.
  const Entry* entryOf(const demo::Security& s) const {
    for (const auto& e : entries) {
      if (e.world == &s) return &e;
    }
    return nullptr;
  }

  // Only the market part of codeType counts, so "ss", "XSHG" and "XSHG.ESA" all find the same
  // entry. The first match in the model's order wins, and null means there is none.
  const Entry* find(const std::string& code, const std::string& codeType) const {
    const std::string market = marketOf(normalisedType(codeType));
    for (const auto& e : entries) {
      if (e.code == code && marketOf(e.codeType) == market) return &e;
    }
    return nullptr;
  }

  static PeerRecord leader(const Entry& e) {
    return PeerRecord().set(48, e.code).set(55, e.name).set(167, e.codeType).set(31, e.price).set(20038, e.changePercent);
  }

  // The members of an index or a sector, by change rate, highest first.
  static std::vector<const Entry*> constituents(const Entry& e) {
    // Sorts a copy, since the entry's own list is shared by every request. The stable sort keeps
    // members with equal rates in the model's order.
    std::vector<const Entry*> out = e.members;
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->changePercent > b->changePercent; });
    return out;
  }

  // Sets the fields all kinds share and returns as soon as the rest does not apply: a quota after
  // its amount, an index or sector after its member counts, a suspended or unquoted security
  // before the order book.
  PeerRecord snapshotOf(const Entry& e) const {
    PeerRecord r;
    r.set(48, e.code).set(55, e.name).set(167, e.codeType);
    if (e.kind == demo::Kind::Quota) return r.set(10178, kSnapshotTime).set(10135, "TRADE").set(95, e.amount);
    const auto times = demo::MarketModel::trendTimes(demo::MarketModel::sessionsOf(e.codeType));
    // Takes one point per session off the trend times: 242 points in two sessions are sent as 240
    // minutes.
    const int64_t minutes = static_cast<int64_t>(times.size() - demo::MarketModel::sessionsOf(e.codeType).size());
    r.set(10178, kSnapshotTime).set(20059, minutes).set(10135, e.suspended ? "SUSP" : "TRADE");
    // The previous close goes out under 140, 10204 and, further down, 20039. In kline 10204 is the
    // close of a bar instead.
    r.set(140, e.preClose).set(10018, e.open).set(31, e.price).set(332, e.high).set(333, e.low).set(10204, e.preClose);
    r.set(387, e.volume).set(8504, e.money).set(30, e.current);
    r.set(20037, e.change).set(20038, e.changePercent);
    r.set(20035, e.low52).set(20036, e.high52).set(20039, e.preClose);
    // The prefix "XN" covers both XNAS and XNYS; XASE needs its own test.
    const bool america = e.codeType.rfind("XN", 0) == 0 || e.codeType.rfind("XASE", 0) == 0;
    r.set(72, e.kind == demo::Kind::Future ? 1 : america ? 1 : 100).set(97, e.turnover).set(46, e.amplitude).set(34, e.volumeRatio);
    r.set(95, e.money / 100);
    if (isBreadth(e)) {
      const auto members = constituents(e);
      // Members that did not move are counted in neither, so 124 and 125 may add up to less than
      // the total in 126.
      int rise = 0, fall = 0;
      for (auto* m : members) {
        if (m->changePercent > 0) ++rise;
        if (m->changePercent < 0) ++fall;
      }
      r.set(124, rise).set(125, fall).set(126, static_cast<int64_t>(members.size()));
      // constituents puts the highest rate first, so the front is the strongest member and the
      // back the weakest. A single member fills both groups; without members both are left out.
      if (!members.empty()) {
        r.group(1009).push_back(leader(*members.front()));
        r.group(1010).push_back(leader(*members.back()));
      }
      return r;
    }
    // An upper limit of 0 stands for no limit, and then neither limit is sent.
    if (e.limitUp) r.set(20028, e.limitUp).set(20029, e.limitDown);
    r.set(20033, e.inside).set(20034, e.outside);
    const demo::Security& s = *e.world;
    // Back in whole units of price for the ratios below, which are then scaled again: 12.34 over
    // earnings of 0.5 is 24.68, sent as 24680 at scale 1000.
    const double price = static_cast<double>(e.price) / e.scale;
    if (s.kind == demo::Kind::Stock) {
      // Only zero earnings are skipped, to avoid the division; negative earnings give a negative
      // ratio. The book value below must be positive.
      if (s.eps != 0) r.set(20064, static_cast<int64_t>(std::llround(price / s.eps * e.scale)));
      r.set(112, static_cast<int64_t>(std::llround(s.eps * e.scale)));
      if (s.book > 0) r.set(45, static_cast<int64_t>(std::llround(price / s.book * e.scale)));
    }
    if (s.shares > 0) {
      // Shares times the raw price, divided by the scale, gives whole units of money: 1000000
      // shares at 12340 and scale 1000 give 12340000.
      r.set(91, s.shares * e.price / e.scale).set(111, s.floatShares * e.price / e.scale);
      r.set(20063, s.shares).set(110, s.floatShares);
    }
    const demo::Quote* q = model.quote(s);
    // Without a live quote there is no order book, so the price levels, their totals and the rate
    // in 99 are all missing from the record.
    if (e.suspended || !q) return r;
    int64_t bids = 0, asks = 0;
    for (const auto& level : q->bids) {
      r.group(10068).push_back(PeerRecord().set(20067, raw(e, level.price)).set(39, level.volume));
      bids += level.volume;
    }
    for (const auto& level : q->asks) {
      r.group(10069).push_back(PeerRecord().set(20067, raw(e, level.price)).set(39, level.volume));
      asks += level.volume;
    }
    // 99 is unsigned on the wire: a negative rate travels in its 32-bit two's complement form.
    const int64_t rate = bids + asks > 0 ? (bids - asks) * 10000 / (bids + asks) : 0;
    // With 300 bid and 700 asked the rate is -4000 and travels as 4294963296. An empty book gives
    // 0.
    r.set(99, static_cast<int64_t>(static_cast<uint32_t>(rate))).set(10043, bids).set(10044, asks);
    return r;
  }

  // Empty codes are passed over, and each other code gets one record for every table row that
  // matches it.
  PeerRecord marketInformation(const PeerRecord& q) const {
    const int today = model.world().today;
    PeerRecord a;
    for (const auto& asked : q.records(30065)) {
      const std::string code = upper(asked.text(20018));
      if (code.empty()) continue;
      bool known = false;
      for (const auto& m : markets()) {
        if (code != m.asked) continue;
        known = true;
        PeerRecord record;
        record.set(20018, m.code).set(20019, m.name).set(230, today).set(75, today).set(20021, 0).set(128, m.timezone);
        for (const auto& t : m.types) {
          PeerRecord type;
          type.set(167, t.code).set(20023, t.name).set(71, t.decimals).set(20024, t.scale).set(75, today);
          for (const auto& [open, close] : *t.sessions) type.group(20025).push_back(PeerRecord().set(20026, open).set(20027, close));
          record.group(20022).push_back(std::move(type));
        }
        a.group(30065).push_back(std::move(record));
      }
      // An unknown market is still answered, with its code as its name and no types.
      if (!known) a.group(30065).push_back(PeerRecord().set(20018, code).set(20019, code));
    }
    return a;
  }

  // A column not listed here ranks by change rate.
  static int64_t sortValue(const Entry& e, int64_t column) {
    switch (column) {
      case 387: return e.volume;
      case 97: return e.turnover;
      case 114: return e.openInterest;
      case 31: return e.price;
      case 8504: return e.money;
      default: return e.changePercent;
    }
  }

  // Takes the list by value because it is sorted in place. Snapshots are built only for the part
  // asked for, after sorting.
  std::vector<PeerRecord> ranked(std::vector<const Entry*> list, const PeerRecord& q) const {
    const int64_t column = q.integer(20068);
    const bool descending = q.integer(102) != 0;
    std::stable_sort(list.begin(), list.end(), [&](const Entry* a, const Entry* b) {
      const int64_t x = sortValue(*a, column), y = sortValue(*b, column);
      if (x != y) return descending ? x > y : x < y;
      // Equal values are ordered by code in both directions, so pages asked for one after another
      // neither repeat nor miss an entry.
      return a->code < b->code;
    });
    // A negative start counts as 0, and a count of 0 or less means the whole list. Start 20 and
    // count 10 on a list of 25 gives the five entries from 20 to 24.
    const int64_t start = std::max<int64_t>(0, q.integer(50002));
    const int64_t count = q.integer(20047) > 0 ? q.integer(20047) : static_cast<int64_t>(list.size());
    std::vector<PeerRecord> out;
    for (int64_t i = start; i < static_cast<int64_t>(list.size()) && i < start + count; ++i) {
      out.push_back(snapshotOf(*list[static_cast<size_t>(i)]));
    }
    return out;
  }

  // The asked type may be the full type, a leading part of it or just the market: "XSHG.ESA" also
  // matches "XSHG.ESA.M", and "ss" matches everything in XSHG. The dot added before the prefix
  // test keeps "XSHG.ES" from matching "XSHG.ESA".
  static bool matchesType(const Entry& e, const std::string& asked) {
    const std::string t = normalisedType(asked);
    const std::string own = upper(e.codeType);
    return own == t || own.rfind(t + ".", 0) == 0 || (t.find('.') == std::string::npos && marketOf(own) == t);
  }

  PeerRecord ranking(const PeerRecord& q) const {
    // A marker of 16 or 32 takes precedence over a type list in the same request.
    const int64_t marker = q.integer(20100);
    std::vector<const Entry*> list;
    for (const auto& e : entries) {
      if (e.kind == demo::Kind::Quota) continue;
      bool in = false;
      if (marker == 16) {
        in = e.connect16;
      } else if (marker == 32) {
        in = e.connect32;
      } else if (q.records(20071).empty()) {
        in = e.kind == demo::Kind::Stock;  // no type list: every stock
      } else {
        // The asked types are joined by "or", and an entry that matches several of them is still
        // listed once.
        for (const auto& type : q.records(20071)) in = in || matchesType(e, type.text(167));
      }
      if (in) list.push_back(&e);
    }
    PeerRecord a;
    // The connect lists come in the other list group, which the client reads when 20030 is absent.
    a.group(marker == 16 || marker == 32 ? 20070 : 20030) = ranked(list, q);
    return a;
  }

  PeerRecord sectorMembers(const PeerRecord& q) const {
    PeerRecord a;
    // An unknown code and the code of an index or stock all end in the else branch, since only a
    // Sector entry has its members listed.
    const Entry* sector = find(q.text(48), q.text(167));
    std::vector<const Entry*> list;
    if (sector && sector->kind == demo::Kind::Sector) {
      list = sector->members;
    } else {
      // A code that names no sector is ranked as its whole market.
      for (const auto& e : entries) {
        if (e.kind == demo::Kind::Stock && marketOf(e.codeType) == marketOf(normalisedType(q.text(167)))) list.push_back(&e);
      }
    }
    a.group(20030) = ranked(list, q);
    return a;
  }

  PeerRecord sectorsOf(const PeerRecord& q) const {
    PeerRecord a;
    const Entry* stock = find(q.text(48), q.text(167));
    // An unknown stock gets an empty record, not a failure.
    if (!stock) return a;
    for (const demo::Security* sector : model.world().sectorsOf(*stock->world)) {
      if (const Entry* e = entryOf(*sector)) a.group(20030).push_back(snapshotOf(*e));
    }
    return a;
  }

  // A code or initials must start with the text, while a name may hold it anywhere: "600" finds
  // the code 600001 but not 160060. Hits come in the model's order, without ranking.
  PeerRecord search(const PeerRecord& q) const {
    PeerRecord a;
    const std::string text = q.text(48);
    // The limit is 20 when the client asks for none; the loop stops as soon as it is reached.
    const int64_t most = q.integer(20062) > 0 ? q.integer(20062) : 20;
    auto& found = a.group(20030);
    if (text.empty()) return a;
    for (const auto& e : entries) {
      if (static_cast<int64_t>(found.size()) >= most) break;
      if (e.kind == demo::Kind::Quota) continue;
      const bool typed = q.records(20022).empty() ||
                         std::any_of(q.records(20022).begin(), q.records(20022).end(),
                                     [&](const PeerRecord& t) { return matchesType(e, t.text(167)); });
      // By code, by name, or by the name's pinyin initials (简拼), which a client writes in either case.
      const bool hit = upper(e.code).rfind(upper(text), 0) == 0 || e.name.find(text) != std::string::npos ||
                       (e.world && !e.world->initials.empty() && e.world->initials.rfind(upper(text), 0) == 0);
      if (typed && hit) found.push_back(PeerRecord().set(48, e.code).set(55, e.name).set(167, e.codeType));
    }
    return a;
  }

  PeerRecord trend(const PeerRecord& q) const {
    PeerRecord a;
    // Set before the lookup, so a request for an unknown security is answered with its own code
    // and type and no points.
    a.set(48, q.text(48)).set(167, q.text(167));
    const Entry* e = find(q.text(48), q.text(167));
    if (!e || e->kind == demo::Kind::Quota) return a;
    // Running totals from the first minute on. The average is money over volume, in raw units: 100
    // shares at 10.00 and 300 at 10.20 make 4060 * 1000 / 400 = 10150. Until something has traded,
    // the mean of the prices stands in; count is raised before that division, so it is at least 1.
    int64_t volume = 0, money = 0, sum = 0, count = 0;
    for (const auto& minute : model.trend(*e->world)) {
      const int64_t price = raw(*e, minute.price);
      volume += minute.volume;
      money += minute.money;
      sum += price;
      ++count;
      // An index's traded money over its volume is no price of it: its line is the mean of its points.
      const int64_t average = isBreadth(*e) || volume == 0 ? sum / count : money * e->scale / volume;
      a.group(20043).push_back(PeerRecord()
                                   .set(44, price)
                                   .set(49, average)
                                   .set(50, (average + price) / 2)
                                   .set(10014, minute.time)
                                   .set(387, volume)
                                   .set(8504, money));
    }
    return a;
  }

  PeerRecord kline(const PeerRecord& q) const {
    PeerRecord a;
    const int asked = static_cast<int>(q.integer(20044));
    // Sends back the period as asked, even where day bars are given in its place.
    a.set(48, q.text(48)).set(167, q.text(167)).set(20044, asked);
    // A period outside 2 to 8 (the landscape chart asks 0 before one is chosen) gets day bars.
    const int period = asked >= 2 && asked <= 8 ? asked : 6;
    const Entry* e = find(q.text(48), q.text(167));
    if (!e || e->kind == demo::Kind::Quota) return a;
    // Clamped before the cast, because a negative count would turn into a huge size_t.
    const size_t count = static_cast<size_t>(std::clamp<int64_t>(q.integer(20047), 0, 5000));
    std::vector<demo::Bar> bars;
    if (period <= 5) {
      // Indexed by period: 2 to 5 stand for bars of 5, 15, 30 and 60 minutes. The first two places
      // are never read, as period is at least 2 here.
      static const int kLengths[] = {0, 0, 5, 15, 30, 60};
      bars = model.minuteBars(*e->world, kLengths[period], count);
    } else {
      bars = period == 6 ? model.days(*e->world) : model.periods(*e->world, period);
      // Cuts from the front, so the last bars remain: with 300 bars and a count of 200 the first
      // 100 go.
      if (bars.size() > count) bars.erase(bars.begin(), bars.end() - static_cast<std::ptrdiff_t>(count));
    }
    auto& out = a.group(20050);
    for (const auto& bar : bars) {
      out.push_back(PeerRecord()
                        .set(10204, raw(*e, bar.close))
                        .set(10018, raw(*e, bar.open))
                        .set(333, raw(*e, bar.low))
                        .set(332, raw(*e, bar.high))
                        .set(8504, bar.money)
                        .set(387, bar.volume)
                        .set(20041, bar.date)
                        .set(10014, bar.time));
    }
    return a;
  }

  PeerRecord ticks(const PeerRecord& q) const {
    PeerRecord a;
    a.set(48, q.text(48)).set(167, q.text(167));
    const Entry* e = find(q.text(48), q.text(167));
    if (!e || e->kind == demo::Kind::Quota) return a;
    // Clamped like the count in kline, but to at most 1000 deals.
    const size_t count = static_cast<size_t>(std::clamp<int64_t>(q.integer(20047), 0, 1000));
    auto& out = a.group(106);
    for (const auto& deal : model.deals(*e->world, count)) {
      out.push_back(PeerRecord()
                        .set(44, raw(*e, deal.price))
                        .set(387, deal.volume)
                        .set(20014, deal.time)
                        .set(109, deal.buy ? 1 : 0));
    }
    return a;
  }
};

DemoMarket::DemoMarket(const demo::MarketModel& model) : impl_(std::make_unique<Impl>(model)) {}
// Defined here, where Impl is a complete type, because deleting it through the pointer needs that.
DemoMarket::~DemoMarket() = default;

// Built on the first call and then shared by demoAnswer and demoSnapshot; C++ makes that first
// construction happen once even when threads race for it.
const DemoMarket& DemoMarket::shipped() {
  static const DemoMarket market(demo::MarketModel::shipped());
  return market;
}

PeerRecord DemoMarket::snapshot(const std::string& code, const std::string& codeType) const {
  if (const Entry* e = impl_->find(code, codeType)) return impl_->snapshotOf(*e);
  // An unknown security comes back as just the code and type asked for, so the caller still gets a
  // record.
  return PeerRecord().set(48, code).set(167, codeType);
}

// nullopt means this market does not serve the function at all; a served function that finds
// nothing returns a record with little or nothing in it.
std::optional<PeerRecord> DemoMarket::answer(const QuoteRequest& request) const {
  const PeerRecord& q = request.body;
  switch (request.function) {
    case 2002:
      return impl_->marketInformation(q);
    case 3001: {
      PeerRecord a;
      // One record for each stock asked, in the same order, unknown ones included.
      for (const auto& stock : q.records(20030)) a.group(20030).push_back(snapshot(stock.text(48), stock.text(167)));
      return a;
    }
    case 3002:
      return impl_->search(q);
    case 5001:
      return impl_->ranking(q);
    case 6001:
      return impl_->trend(q);
    case 6002:
      return impl_->kline(q);
    case 6005:
      return impl_->ticks(q);
    case 8001:
      return impl_->sectorMembers(q);
    case 8002:
      return impl_->sectorsOf(q);
    default:
      return std::nullopt;
  }
}

std::optional<PeerRecord> demoAnswer(const QuoteRequest& request) { return DemoMarket::shipped().answer(request); }

PeerRecord demoSnapshot(const std::string& code, const std::string& codeType) {
  return DemoMarket::shipped().snapshot(code, codeType);
}

}  // namespace quotepeer
