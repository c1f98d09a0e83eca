#include "peers/quote/demo_market.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace quotepeer {

uint64_t DemoRandom::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int64_t DemoRandom::between(int64_t low, int64_t high) {
  if (high <= low) return low;
  return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
}

namespace {

constexpr uint64_t kSeed = 20261214;
constexpr int kToday = 20261214;  // a Monday

// ---------------------------------------------------------------------------------------------
// Markets

using Sessions = std::vector<std::pair<int, int>>;
const Sessions kMainland = {{930, 1130}, {1300, 1500}};
const Sessions kHongKong = {{930, 1200}, {1300, 1600}};
const Sessions kUnitedStates = {{2130, 400}};
const Sessions kForeignExchange = {{930, 2330}};

struct TypeEntry {
  const char* code;
  const char* name;
  int decimals;
  int scale;
  const Sessions* sessions;
};

struct MarketEntry {
  const char* asked;   // the market code a client asks for
  const char* code;    // the market record's code
  const char* name;
  const char* timezone;
  std::vector<TypeEntry> types;
};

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

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string marketOf(const std::string& codeType) { return upper(codeType.substr(0, codeType.find('.'))); }

// The client's short market names.
std::string normalisedType(const std::string& text) {
  std::string t = upper(text);
  const std::string market = t.substr(0, t.find('.'));
  const std::string rest = t.substr(market.size());
  if (market == "SS") return "XSHG" + rest;
  if (market == "SZ") return "XSHE" + rest;
  if (market == "HK") return "XHKG" + rest;
  return t;
}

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
// Securities

enum class Kind { Stock, Index, Future, Fund, Bond, Sector, Instrument };

struct Security {
  std::string code, codeType, name;
  Kind kind = Kind::Stock;
  int64_t preClose = 0;  // in raw units of its type
  int64_t fixedPrice = 0;  // today's price when the demo pins it
  bool connect16 = false, connect32 = false, suspended = false;
  std::vector<std::string> members;  // sectors: member codes
  // Generated.
  int64_t price = 0, open = 0, high = 0, low = 0, volume = 0, money = 0, change = 0, changePercent = 0;
  int64_t turnover = 0, openInterest = 0, amount = 0, amplitude = 0, volumeRatio = 0;
  int64_t pe = 0, eps = 0, pb = 0, totalShares = 0, circulationShares = 0;
  int scale = 1000;
};

struct Universe {
  std::vector<Security> securities;
};

Security make(const char* code, const char* codeType, const char* name, Kind kind, int64_t preClose) {
  Security s;
  s.code = code;
  s.codeType = codeType;
  s.name = name;
  s.kind = kind;
  s.preClose = preClose;
  return s;
}

Universe build() {
  Universe u;
  auto& v = u.securities;
  const Kind S = Kind::Stock, I = Kind::Index, F = Kind::Future, B = Kind::Sector;
  // Indexes.
  v.push_back(make("000001", "XSHG.MRI", "上证指数", I, 3231020));
  v.push_back(make("000016", "XSHG.MRI", "上证50", I, 2650330));
  v.push_back(make("000300", "XSHG.MRI", "沪深300", I, 3850120));
  v.push_back(make("399001", "XSHE.MRI", "深证成指", I, 10398110));
  v.push_back(make("399006", "XSHE.MRI", "创业板指", I, 2080450));
  v.push_back(make("399905", "XSHE.MRI", "中证500", I, 5620780));
  v.push_back(make("HSI", "XHKG-I.MRI", "恒生指数", I, 19850230));
  v.push_back(make("HZ5014", "HKI.MRI", "恒生中国企业指数", I, 7050110));
  // Index futures (scale 10).
  const char* futures[][3] = {{"IF2612", "沪深300指数期货2612", "38524"}, {"IF2701", "沪深300指数期货2701", "38490"},
                              {"IF2703", "沪深300指数期货2703", "38412"}, {"IH2612", "上证50指数期货2612", "26510"},
                              {"IH2701", "上证50指数期货2701", "26488"}, {"IC2612", "中证500指数期货2612", "56150"},
                              {"IC2701", "中证500指数期货2701", "56020"}, {"IM2612", "中证1000指数期货2612", "60310"},
                              {"IM2701", "中证1000指数期货2701", "60180"}};
  for (const auto& f : futures) v.push_back(make(f[0], "CCFX.FF.INDEX", f[1], F, std::stoll(f[2])));
  // A shares.
  const char* shanghai[][3] = {{"600000", "浦发银行", "10150"}, {"600519", "贵州茅台", "1702500"},
                               {"601398", "工商银行", "5620"},  {"601318", "中国平安", "48300"},
                               {"600036", "招商银行", "33800"}, {"600030", "中信证券", "21400"},
                               {"601012", "隆基绿能", "18900"}, {"600900", "长江电力", "28750"}};
  for (const auto& s : shanghai) {
    v.push_back(make(s[0], "XSHG.ESA", s[1], S, std::stoll(s[2])));
    v.back().connect16 = true;
  }
  const char* shenzhen[][3] = {{"000001", "平安银行", "11300"}, {"000002", "万科A", "7850"},
                               {"000858", "五粮液", "135200"},  {"000333", "美的集团", "66100"},
                               {"300750", "宁德时代", "201300"}, {"002594", "比亚迪", "245600"},
                               {"300059", "东方财富", "15400"}};
  for (const auto& s : shenzhen) v.push_back(make(s[0], "XSHE.ESA", s[1], S, std::stoll(s[2])));
  for (auto& s : v) s.suspended = s.code == "000002";
  v[static_cast<size_t>(std::find_if(v.begin(), v.end(), [](const Security& s) { return s.code == "600000"; }) - v.begin())]
      .fixedPrice = 10230;  // the price older tests of the session read
  // Hong Kong.
  const char* hongKong[][4] = {{"00700", "腾讯控股", "385000", "1"}, {"00941", "中国移动", "78250", "1"},
                               {"00005", "汇丰控股", "68900", "1"},  {"01299", "友邦保险", "55300", "0"},
                               {"02318", "中国平安", "42150", "1"},  {"03690", "美团", "125600", "1"},
                               {"09988", "阿里巴巴", "86450", "0"},  {"01810", "小米集团", "18760", "1"}};
  for (const auto& s : hongKong) {
    v.push_back(make(s[0], "XHKG-M.ES", s[1], S, std::stoll(s[2])));
    v.back().connect32 = s[3][0] == '1';
  }
  v.push_back(make("08083", "XHKG-G.ES", "中国有赞", S, 125));
  // United States.
  const char* us[][4] = {{"AAPL", "XNAS.ES", "苹果", "195120"},  {"MSFT", "XNAS.ES", "微软", "415300"},
                         {"TSLA", "XNAS.ES", "特斯拉", "245800"}, {"NVDA", "XNAS.ES", "英伟达", "125600"},
                         {"JD", "XNAS.ES", "京东", "28450"},      {"PDD", "XNAS.ES", "拼多多", "135900"},
                         {"BIDU", "XNAS.ES", "百度", "98700"},    {"BABA", "XNYS.ES", "阿里巴巴", "86200"},
                         {"NIO", "XNYS.ES", "蔚来", "5680"},      {"IMO", "XASE.ES", "帝国石油", "71300"}};
  for (const auto& s : us) v.push_back(make(s[0], s[1], s[2], S, std::stoll(s[3])));
  // A fund and a bond.
  v.push_back(make("510300", "XSHG.EU", "沪深300ETF", Kind::Fund, 3850));
  v.push_back(make("019547", "XSHG.D", "国债1916", Kind::Bond, 100230));
  // Sectors.
  auto sector = [&](const char* code, const char* type, const char* name, std::vector<std::string> members) {
    v.push_back(make(code, type, name, B, 1000000));
    v.back().members = std::move(members);
  };
  sector("BK0475", "XBHS.HY", "银行", {"600000", "601398", "600036", "000001"});
  sector("BK0477", "XBHS.HY", "酿酒行业", {"600519", "000858"});
  sector("BK0473", "XBHS.HY", "证券", {"600030", "300059"});
  sector("BK0428", "XBHS.HY", "电力行业", {"600900"});
  sector("BK0900", "XBHS.GN", "新能源车", {"300750", "002594", "601012"});
  sector("BK0815", "XBHS.GN", "白马股", {"600519", "000333", "000858", "601318"});
  sector("HSHY01", "XBHK.HSHY", "资讯科技业", {"00700", "03690", "09988", "01810"});
  sector("HSHY02", "XBHK.HSHY", "金融业", {"00005", "01299", "02318"});
  sector("HSHY03", "XBHK.HSHY", "电讯业", {"00941"});
  sector("1", "XBUS.BK", "热点美股", {"AAPL", "MSFT", "TSLA", "NVDA", "IMO"});
  sector("2", "XBUS.BK", "热点中概股", {"BABA", "JD", "PDD", "BIDU", "NIO"});
  // The connect amounts.
  v.push_back(make("SH2HK", "XSHG.CNT", "沪股通额度", Kind::Instrument, 0));
  v.push_back(make("HK2SH", "XSHG.CNT", "港股通额度", Kind::Instrument, 0));

  DemoRandom random(kSeed);
  for (auto& s : v) {
    const TypeEntry* type = typeOf(s.codeType);
    s.scale = type ? type->scale : 1;
    if (s.kind == Kind::Instrument) {
      s.amount = random.between(1000000000, 13000000000);
      continue;
    }
    s.changePercent = s.suspended ? 0 : random.between(-1000, 1000);
    s.price = s.fixedPrice ? s.fixedPrice : s.preClose * (10000 + s.changePercent) / 10000;
    s.changePercent = s.preClose ? (s.price - s.preClose) * 10000 / s.preClose : 0;
    s.change = s.price - s.preClose;
    s.open = s.suspended ? 0 : s.preClose * (10000 + random.between(-200, 200)) / 10000;
    s.high = std::max({s.price, s.open, s.preClose}) * (10000 + random.between(0, 150)) / 10000;
    s.low = std::min({s.price, s.open > 0 ? s.open : s.price, s.preClose}) * (10000 - random.between(0, 150)) / 10000;
    if (s.suspended) s.high = s.low = 0;
    s.volume = s.suspended ? 0 : random.between(100000, 500000000) / 100 * 100;
    s.money = s.scale ? s.volume * s.price / s.scale : 0;
    s.turnover = s.suspended ? 0 : random.between(10, 2500);
    s.openInterest = s.kind == Kind::Future ? random.between(10000, 200000) : 0;
    s.amplitude = s.preClose ? (s.high - s.low) * 10000 / s.preClose : 0;
    s.volumeRatio = random.between(300, 3000);
    s.eps = random.between(-500, 5000);
    s.pe = s.eps ? s.price * 1000 / s.eps : 0;
    s.pb = random.between(300, 9000);
    s.totalShares = random.between(100, 3000) * 10000000;
    s.circulationShares = s.totalShares / 10 * random.between(5, 10);
  }
  return u;
}

const Universe& universe() {
  static const Universe u = build();
  return u;
}

const Security* find(const std::string& code, const std::string& codeType) {
  const std::string market = marketOf(normalisedType(codeType));
  for (const auto& s : universe().securities) {
    if (s.code == code && marketOf(s.codeType) == market) return &s;
  }
  return nullptr;
}

bool isBreadth(const Security& s) { return s.kind == Kind::Index || s.kind == Kind::Sector; }

PeerRecord leader(const Security& s) {
  return PeerRecord().set(48, s.code).set(55, s.name).set(167, s.codeType).set(31, s.price).set(20038, s.changePercent);
}

// The members of an index or a sector, by change rate, highest first.
std::vector<const Security*> constituents(const Security& s) {
  std::vector<const Security*> out;
  for (const auto& other : universe().securities) {
    if (other.kind != Kind::Stock) continue;
    const bool member = s.kind == Kind::Sector
                            ? std::find(s.members.begin(), s.members.end(), other.code) != s.members.end()
                            : marketOf(other.codeType) == marketOf(s.codeType);
    if (member) out.push_back(&other);
  }
  std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->changePercent > b->changePercent; });
  return out;
}

PeerRecord snapshotOf(const Security& s) {
  PeerRecord r;
  r.set(48, s.code).set(55, s.name).set(167, s.codeType);
  if (s.kind == Kind::Instrument) return r.set(10178, 1765700000).set(10135, "TRADE").set(95, s.amount);
  r.set(10178, 1765700000).set(20059, 240).set(10135, s.suspended ? "SUSP" : "TRADE");
  r.set(140, s.preClose).set(10018, s.open).set(31, s.price).set(332, s.high).set(333, s.low).set(10204, s.preClose);
  r.set(387, s.volume).set(8504, s.money).set(30, s.volume / 1000 / 100 * 100);
  r.set(20037, s.change).set(20038, s.changePercent);
  r.set(20035, s.preClose * 7 / 10).set(20036, s.preClose * 13 / 10).set(20039, s.preClose);
  r.set(72, 100).set(97, s.turnover).set(46, s.amplitude).set(34, s.volumeRatio);
  // 99 is unsigned on the wire: a negative rate travels in its 32-bit two's complement form.
  r.set(99, static_cast<int64_t>(static_cast<uint32_t>((s.changePercent * 3) % 10000))).set(10043, s.volume / 3).set(10044, s.volume / 4).set(95, s.money / 100);
  if (isBreadth(s)) {
    const auto members = constituents(s);
    int rise = 0, fall = 0;
    for (auto* m : members) {
      if (m->changePercent > 0) ++rise;
      if (m->changePercent < 0) ++fall;
    }
    r.set(124, rise).set(125, fall).set(126, static_cast<int64_t>(members.size()));
    if (!members.empty()) {
      r.group(1009).push_back(leader(*members.front()));
      r.group(1010).push_back(leader(*members.back()));
    }
    return r;
  }
  r.set(20028, s.preClose * 11 / 10).set(20029, s.preClose * 9 / 10);
  r.set(20033, s.volume / 2 - s.volume / 20).set(20034, s.volume / 2 + s.volume / 20);
  r.set(20064, s.pe).set(112, s.eps).set(91, s.totalShares * s.price / s.scale).set(111, s.circulationShares * s.price / s.scale);
  r.set(20063, s.totalShares).set(110, s.circulationShares).set(45, s.pb);
  if (s.suspended) return r;
  const int64_t tick = s.scale >= 1000 ? s.scale / 100 : 1;
  for (int level = 1; level <= 5; ++level) {
    r.group(10068).push_back(PeerRecord().set(20067, s.price - tick * level).set(39, 100 * (level * 37 % 50 + 1)));
    r.group(10069).push_back(PeerRecord().set(20067, s.price + tick * level).set(39, 100 * (level * 53 % 50 + 1)));
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Dates and sessions

int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return y * 10000 + m * 100 + d;
}

int64_t dayNumber(int date) { return daysFromCivil(date / 10000, date / 100 % 100, date % 100); }
bool weekday(int64_t day) { return (day + 3) % 7 < 5; }  // day 0 (1970-01-01) was a Thursday

const Sessions& sessionsOf(const std::string& codeType) {
  const TypeEntry* type = typeOf(codeType);
  return type ? *type->sessions : kMainland;
}

// Minutes of the day (HHMM) at which a trend has a point: each session's open, then every minute
// up to its close; a session ending after midnight runs across it.
std::vector<int> trendMinutes(const Sessions& sessions) {
  std::vector<int> out;
  for (const auto& [open, close] : sessions) {
    int minute = open / 100 * 60 + open % 100;
    int end = close / 100 * 60 + close % 100;
    if (end <= minute) end += 24 * 60;
    for (; minute <= end; ++minute) out.push_back(minute % (24 * 60) / 60 * 100 + minute % 60);
  }
  return out;
}

uint64_t hashOf(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// ---------------------------------------------------------------------------------------------
// Answers

PeerRecord marketInformation(const PeerRecord& q) {
  PeerRecord a;
  for (const auto& asked : q.records(30065)) {
    const std::string code = upper(asked.text(20018));
    if (code.empty()) continue;
    bool known = false;
    for (const auto& m : markets()) {
      if (code != m.asked) continue;
      known = true;
      PeerRecord record;
      record.set(20018, m.code).set(20019, m.name).set(230, kToday).set(75, kToday).set(20021, 0).set(128, m.timezone);
      for (const auto& t : m.types) {
        PeerRecord type;
        type.set(167, t.code).set(20023, t.name).set(71, t.decimals).set(20024, t.scale).set(75, kToday);
        for (const auto& [open, close] : *t.sessions) type.group(20025).push_back(PeerRecord().set(20026, open).set(20027, close));
        record.group(20022).push_back(std::move(type));
      }
      a.group(30065).push_back(std::move(record));
    }
    if (!known) a.group(30065).push_back(PeerRecord().set(20018, code).set(20019, code));
  }
  return a;
}

int64_t sortValue(const Security& s, int64_t column) {
  switch (column) {
    case 387: return s.volume;
    case 97: return s.turnover;
    case 114: return s.openInterest;
    case 31: return s.price;
    case 8504: return s.money;
    default: return s.changePercent;
  }
}

std::vector<PeerRecord> ranked(std::vector<const Security*> list, const PeerRecord& q) {
  const int64_t column = q.integer(20068);
  const bool descending = q.integer(102) != 0;
  std::stable_sort(list.begin(), list.end(), [&](const Security* a, const Security* b) {
    const int64_t x = sortValue(*a, column), y = sortValue(*b, column);
    if (x != y) return descending ? x > y : x < y;
    return a->code < b->code;
  });
  const int64_t start = std::max<int64_t>(0, q.integer(50002));
  const int64_t count = q.integer(20047) > 0 ? q.integer(20047) : static_cast<int64_t>(list.size());
  std::vector<PeerRecord> out;
  for (int64_t i = start; i < static_cast<int64_t>(list.size()) && i < start + count; ++i) out.push_back(snapshotOf(*list[i]));
  return out;
}

bool matchesType(const Security& s, const std::string& asked) {
  const std::string t = normalisedType(asked);
  const std::string own = upper(s.codeType);
  return own == t || own.rfind(t + ".", 0) == 0 || (t.find('.') == std::string::npos && marketOf(own) == t);
}

PeerRecord ranking(const PeerRecord& q) {
  const int64_t marker = q.integer(20100);
  std::vector<const Security*> list;
  for (const auto& s : universe().securities) {
    if (s.kind == Kind::Instrument) continue;
    bool in = false;
    if (marker == 16) {
      in = s.connect16;
    } else if (marker == 32) {
      in = s.connect32;
    } else if (q.records(20071).empty()) {
      in = s.kind == Kind::Stock;  // no type list: every stock
    } else {
      for (const auto& type : q.records(20071)) in = in || matchesType(s, type.text(167));
    }
    if (in) list.push_back(&s);
  }
  PeerRecord a;
  // The connect lists come in the other list group, which the client reads when 20030 is absent.
  a.group(marker == 16 || marker == 32 ? 20070 : 20030) = ranked(list, q);
  return a;
}

PeerRecord sectorMembers(const PeerRecord& q) {
  PeerRecord a;
  const Security* sector = find(q.text(48), q.text(167));
  std::vector<const Security*> list;
  if (sector && sector->kind == Kind::Sector) {
    list = constituents(*sector);
  } else {
    // A code that names no sector is ranked as its whole market.
    for (const auto& s : universe().securities) {
      if (s.kind == Kind::Stock && marketOf(s.codeType) == marketOf(normalisedType(q.text(167)))) list.push_back(&s);
    }
  }
  a.group(20030) = ranked(list, q);
  return a;
}

PeerRecord sectorsOf(const PeerRecord& q) {
  PeerRecord a;
  const Security* stock = find(q.text(48), q.text(167));
  if (!stock) return a;
  for (const auto& s : universe().securities) {
    if (s.kind == Kind::Sector && std::find(s.members.begin(), s.members.end(), stock->code) != s.members.end()) {
      a.group(20030).push_back(snapshotOf(s));
    }
  }
  return a;
}

PeerRecord search(const PeerRecord& q) {
  PeerRecord a;
  const std::string text = q.text(48);
  const int64_t most = q.integer(20062) > 0 ? q.integer(20062) : 20;
  auto& found = a.group(20030);
  if (text.empty()) return a;
  for (const auto& s : universe().securities) {
    if (static_cast<int64_t>(found.size()) >= most) break;
    if (s.kind == Kind::Instrument) continue;
    const bool typed = q.records(20022).empty() ||
                       std::any_of(q.records(20022).begin(), q.records(20022).end(),
                                   [&](const PeerRecord& t) { return matchesType(s, t.text(167)); });
    const bool hit = upper(s.code).rfind(upper(text), 0) == 0 || s.name.find(text) != std::string::npos;
    if (typed && hit) found.push_back(PeerRecord().set(48, s.code).set(55, s.name).set(167, s.codeType));
  }
  return a;
}

PeerRecord trend(const PeerRecord& q) {
  PeerRecord a;
  a.set(48, q.text(48)).set(167, q.text(167));
  const Security* s = find(q.text(48), q.text(167));
  if (!s || s->kind == Kind::Instrument || s->suspended) return a;
  const auto minutes = trendMinutes(sessionsOf(s->codeType));
  DemoRandom random(kSeed ^ hashOf(s->code + s->codeType));
  const int64_t n = static_cast<int64_t>(minutes.size());
  int64_t volume = 0, money = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t drift = s->preClose + (s->price - s->preClose) * (i + 1) / n;
    const int64_t noise = s->preClose * random.between(-30, 30) / 10000;
    const int64_t price = i == n - 1 ? s->price : std::max<int64_t>(1, drift + noise);
    const int64_t step = std::max<int64_t>(100, s->volume / n / 100 * 100 + random.between(-5, 5) * 100);
    volume += step;
    money += step * price / std::max(1, s->scale);
    const int64_t average = volume ? money * s->scale / volume : price;
    a.group(20043).push_back(PeerRecord()
                                 .set(44, price)
                                 .set(49, average)
                                 .set(50, (average + price) / 2)
                                 .set(10014, minutes[static_cast<size_t>(i)])
                                 .set(387, volume)
                                 .set(8504, money));
  }
  return a;
}

// Bar ends of one trading day for intraday periods of `length` minutes.
std::vector<int> barTimes(const Sessions& sessions, int length) {
  std::vector<int> out;
  for (const auto& [open, close] : sessions) {
    int minute = open / 100 * 60 + open % 100;
    int end = close / 100 * 60 + close % 100;
    if (end <= minute) end += 24 * 60;
    for (int t = minute + length; t <= end; t += length) out.push_back(t % (24 * 60) / 60 * 100 + t % 60);
  }
  return out;
}

// Trading days (weekdays) up to today, newest first; for weeks the last weekday of each week, for
// months the last weekday of each month.
std::vector<int> barDates(int period, size_t count) {
  std::vector<int> out;
  int64_t day = dayNumber(kToday);
  int lastKey = -1;
  while (out.size() < count && day > 0) {
    if (weekday(day)) {
      const int date = civilFromDays(day);
      const int key = period == 7 ? static_cast<int>((day + 3) / 7) : period == 8 ? date / 100 : date;
      if (key != lastKey) out.push_back(date);
      lastKey = key;
    }
    --day;
  }
  return out;
}

PeerRecord kline(const PeerRecord& q) {
  PeerRecord a;
  const int asked = static_cast<int>(q.integer(20044));
  a.set(48, q.text(48)).set(167, q.text(167)).set(20044, asked);
  // A period outside 2 to 8 (the landscape chart asks 0 before one is chosen) gets day bars.
  const int period = asked >= 2 && asked <= 8 ? asked : 6;
  const Security* s = find(q.text(48), q.text(167));
  if (!s || s->kind == Kind::Instrument) return a;
  const size_t count = static_cast<size_t>(std::clamp<int64_t>(q.integer(20047), 0, 5000));
  // (date, time) of every bar, newest first.
  std::vector<std::pair<int, int>> stamps;
  if (period >= 6) {
    for (int date : barDates(period, count)) stamps.emplace_back(date, 0);
  } else {
    static const int kLengths[] = {0, 0, 5, 15, 30, 60};
    const auto times = barTimes(sessionsOf(s->codeType), kLengths[period]);
    for (int date : barDates(6, count / std::max<size_t>(1, times.size()) + 1)) {
      for (auto it = times.rbegin(); it != times.rend() && stamps.size() < count; ++it) stamps.emplace_back(date, *it);
    }
  }
  if (stamps.size() > count) stamps.resize(count);
  DemoRandom random(kSeed ^ hashOf(s->code + s->codeType) ^ static_cast<uint64_t>(period));
  // Walk back from today's close.
  std::vector<PeerRecord> bars;
  int64_t close = std::max<int64_t>(s->price, 1);
  const int64_t swing = period >= 6 ? 250 : 60;  // in 1/10000 of the price
  for (const auto& [date, time] : stamps) {
    const int64_t open = std::max<int64_t>(1, close * (10000 + random.between(-swing, swing)) / 10000);
    const int64_t high = std::max(open, close) * (10000 + random.between(0, swing / 2)) / 10000;
    const int64_t low = std::max<int64_t>(1, std::min(open, close) * (10000 - random.between(0, swing / 2)) / 10000);
    const int64_t volume = random.between(10000, 5000000) / 100 * 100;
    bars.push_back(PeerRecord()
                       .set(10204, close)
                       .set(10018, open)
                       .set(333, low)
                       .set(332, high)
                       .set(8504, volume * close / std::max(1, s->scale))
                       .set(387, volume)
                       .set(20041, date)
                       .set(10014, time));
    close = open;
  }
  std::reverse(bars.begin(), bars.end());
  a.group(20050) = std::move(bars);
  return a;
}

PeerRecord ticks(const PeerRecord& q) {
  PeerRecord a;
  a.set(48, q.text(48)).set(167, q.text(167));
  const Security* s = find(q.text(48), q.text(167));
  if (!s || s->kind == Kind::Instrument || s->suspended) return a;
  const int64_t count = std::clamp<int64_t>(q.integer(20047), 0, 1000);
  DemoRandom random(kSeed ^ hashOf(s->code) ^ 6005);
  const int64_t tick = s->scale >= 1000 ? s->scale / 100 : 1;
  std::vector<PeerRecord> deals;
  int seconds = 15 * 3600;  // the last deal at 15:00:00
  for (int64_t i = 0; i < count; ++i) {
    const int64_t price = std::max<int64_t>(1, s->price + tick * random.between(-2, 2));
    const int time = (seconds / 3600) * 10000000 + (seconds / 60 % 60) * 100000 + (seconds % 60) * 1000;
    deals.push_back(PeerRecord().set(44, price).set(387, random.between(1, 200) * 100).set(20014, time).set(109, static_cast<int64_t>(random.next() % 2)));
    seconds -= static_cast<int>(random.between(1, 9));
  }
  std::reverse(deals.begin(), deals.end());
  a.group(106) = std::move(deals);
  return a;
}

}  // namespace

PeerRecord demoSnapshot(const std::string& code, const std::string& codeType) {
  if (const Security* s = find(code, codeType)) return snapshotOf(*s);
  return PeerRecord().set(48, code).set(167, codeType);
}

std::optional<PeerRecord> demoAnswer(const PeerRequest& request) {
  const PeerRecord& q = request.body;
  switch (request.function) {
    case 2002:
      return marketInformation(q);
    case 3001: {
      PeerRecord a;
      for (const auto& stock : q.records(20030)) a.group(20030).push_back(demoSnapshot(stock.text(48), stock.text(167)));
      return a;
    }
    case 3002:
      return search(q);
    case 5001:
      return ranking(q);
    case 6001:
      return trend(q);
    case 6002:
      return kline(q);
    case 6005:
      return ticks(q);
    case 8001:
      return sectorMembers(q);
    case 8002:
      return sectorsOf(q);
    default:
      return std::nullopt;
  }
}

}  // namespace quotepeer
