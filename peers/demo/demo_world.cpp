/*
 * Turns a JSON text into a World, rejects it unless its parts fit together, and answers lookups on
 * the result. Control runs from shipped to load to parse, which reads the lists with one Fields
 * reader per object and then hands the filled value to check. The readers share one error string
 * that keeps the first message, so reading goes on past a faulty field with default values and the
 * outcome is decided at the end. Lookups are linear scans that return pointers into the World's
 * own vectors, so the World must outlive them unchanged. The calendar helpers map YYYYMMDD dates
 * to day counts, which lets trading days be stepped one by one.
 */
#include "peers/demo/demo_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/foundation/files.h"

namespace demo {
namespace {

using Json = nlohmann::json;

// Reads fields of one JSON object, remembering the first thing that is wrong and where.
class Fields {
 public:
  // Keeps references to the JSON object and the caller's error string, so both must outlive the
  // reader. The error string must start empty, because fail writes only into an empty one.
  Fields(const Json& object, std::string where, std::string* error)
      : object_(object), where_(std::move(where)), error_(error) {
    // After this failure find returns nullptr for each key, so the getters yield defaults and the
    // message about the object itself stays the reported one.
    if (!object_.is_object()) fail("is not an object");
  }

  std::string text(const char* key, bool required = false) {
    const Json* value = find(key, required);
    if (!value) return {};
    // The comma expression records the failure and then returns the default. The caller gets a
    // usable value and learns of the problem only through the shared error string.
    if (!value->is_string()) return fail(std::string(key) + " is not a text"), std::string();
    return value->get<std::string>();
  }
  double number(const char* key, bool required = false) {
    const Json* value = find(key, required);
    if (!value) return 0;
    if (!value->is_number()) return fail(std::string(key) + " is not a number"), 0.0;
    return value->get<double>();
  }
  int64_t integer(const char* key, bool required = false) {
    const Json* value = find(key, required);
    if (!value) return 0;
    // A number written with a fraction is refused even if it is whole: 100 passes, 100.0 does not.
    if (!value->is_number_integer()) return fail(std::string(key) + " is not a whole number"), int64_t{0};
    return value->get<int64_t>();
  }
  bool flag(const char* key) {
    const Json* value = find(key, false);
    if (!value) return false;
    if (!value->is_boolean()) return fail(std::string(key) + " is not true or false"), false;
    return value->get<bool>();
  }
  std::vector<std::string> texts(const char* key) {
    std::vector<std::string> out;
    const Json* value = find(key, false);
    if (!value) return out;
    if (!value->is_array()) return fail(std::string(key) + " is not a list"), out;
    for (const auto& item : *value) {
      // Reading stops at the first item of the wrong type and returns those gathered so far; the
      // recorded error makes parse discard them with the world.
      if (!item.is_string()) return fail(std::string(key) + " holds something other than texts"), out;
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  std::vector<double> numbers(const char* key) {
    std::vector<double> out;
    const Json* value = find(key, false);
    if (!value) return out;
    if (!value->is_array()) return fail(std::string(key) + " is not a list"), out;
    for (const auto& item : *value) {
      if (!item.is_number()) return fail(std::string(key) + " holds something other than numbers"), out;
      out.push_back(item.get<double>());
    }
    return out;
  }
  std::vector<int64_t> integers(const char* key) {
    std::vector<int64_t> out;
    const Json* value = find(key, false);
    if (!value) return out;
    if (!value->is_array()) return fail(std::string(key) + " is not a list"), out;
    for (const auto& item : *value) {
      if (!item.is_number_integer()) return fail(std::string(key) + " holds something other than whole numbers"), out;
      out.push_back(item.get<int64_t>());
    }
    return out;
  }
  // The list under `key` (an empty list when absent).
  const Json& list(const char* key) {
    // Static because the method returns a reference: an absent or mistyped list needs an empty
    // array that outlives the call, so callers can loop over the result without a test.
    static const Json kEmpty = Json::array();
    const Json* value = find(key, false);
    if (!value) return kEmpty;
    if (!value->is_array()) return fail(std::string(key) + " is not a list"), kEmpty;
    return *value;
  }
  // nullptr stands for both an absent key and a value of the wrong type; only the latter leaves an
  // error.
  const Json* object(const char* key) {
    const Json* value = find(key, false);
    if (value && !value->is_object()) return fail(std::string(key) + " is not an object"), nullptr;
    return value;
  }
  const std::string& where() const { return where_; }
  void fail(const std::string& what) {
    // The first message wins. Later ones are often consequences of the defaults returned after the
    // first fault and would hide its cause.
    if (error_->empty()) *error_ = where_ + ": " + what;
  }

 private:
  const Json* find(const char* key, bool required) {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    // An explicit null counts as absent, so it gives the default for an optional field and an
    // error for a required one.
    if (it == object_.end() || it->is_null()) {
      if (required) fail(std::string("has no ") + key);
      return nullptr;
    }
    return &*it;
  }

  const Json& object_;
  std::string where_;
  std::string* error_;
};

// An unknown name gives nullopt rather than an error, because only the caller knows which entry to
// blame.
std::optional<Kind> kindOf(const std::string& text) {
  static const std::map<std::string, Kind> kinds = {
      {"", Kind::Stock},       {"stock", Kind::Stock}, {"index", Kind::Index},   {"future", Kind::Future},
      {"fund", Kind::Fund},    {"bond", Kind::Bond},   {"sector", Kind::Sector}, {"quota", Kind::Quota}};
  auto it = kinds.find(text);
  if (it == kinds.end()) return std::nullopt;
  return it->second;
}

// Changes ASCII letters only, whatever the locale. The bytes of multi-byte UTF-8 characters lie
// outside a to z and pass through untouched.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Serves both a user's holdings and a desk's positions; `where` tells them apart in the message.
// Whether the stock exists is left to check, once all securities are known.
Holding readHolding(const Json& json, const std::string& where, std::string* error) {
  Fields f(json, where, error);
  Holding h;
  h.stock = f.text("stock", true);
  h.amount = f.integer("amount", true);
  h.cost = f.number("cost");
  return h;
}

Article readArticle(const Json& json, const std::string& where, std::string* error) {
  Fields f(json, where, error);
  Article a;
  a.id = f.integer("id", true);
  a.kind = f.text("kind");
  a.stocks = f.texts("stocks");
  a.date = f.text("date", true);
  a.media = f.text("media");
  a.title = f.text("title", true);
  a.content = f.text("content");
  return a;
}

// Every key and id the world names must be one it defines.
void check(const World& w, std::string* error) {
  auto fail = [&](const std::string& what) {
    // Same rule as in Fields: the first finding is kept and the walk continues, so code after a
    // call to fail must still cope with the bad value.
    if (error->empty()) *error = what;
  };
  std::set<std::string> keys;
  // insert reports false in `second` when the key was already there. Two code types of one market
  // share a key, so the same code under both counts as a duplicate.
  for (const auto& s : w.securities) {
    if (!keys.insert(s.key()).second) fail("securities " + s.key() + ": comes twice");
  }
  auto known = [&](const std::string& key, const std::string& where) {
    if (!w.security(key)) fail(where + ": no security " + key);
  };
  for (const auto& s : w.securities) {
    const std::string where = "securities " + s.key();
    for (const auto& sector : s.sectors) {
      // Looked up by hand instead of through `known`, since the entry must not only exist but also
      // be of kind Sector.
      const Security* found = w.security(sector);
      if (!found) {
        fail(where + ": no sector " + sector);
      } else if (found->kind != Kind::Sector) {
        fail(where + ": " + sector + " is not a sector");
      }
    }
    for (const auto& member : s.members) known(member, where);
    if (!s.underlying.empty()) known(s.underlying, where);
    // The underlying is looked up again before its kind is read, because the line above only
    // records a missing key and does not leave the loop.
    if ((s.kind == Kind::Future || s.kind == Kind::Fund) && !s.underlying.empty() && w.security(s.underlying) &&
        w.security(s.underlying)->kind != Kind::Index) {
      fail(where + ": " + s.underlying + " is not an index");
    }
    if (s.kind == Kind::Future && s.underlying.empty()) fail(where + ": a future follows an index");
    // Quotas are exempt because they carry an amount left instead of a price.
    if (s.kind != Kind::Quota && s.close <= 0) fail(where + ": no close");
    // membersOf counts stocks only, so an index that names nothing but funds or bonds also fails
    // here.
    if (s.kind == Kind::Index && w.membersOf(s).empty()) fail(where + ": an index without members");
  }
  std::set<int64_t> ids;
  for (const auto& u : w.users) {
    const std::string where = "users " + std::to_string(u.id);
    if (!ids.insert(u.id).second) fail(where + ": comes twice");
    for (const auto& key : u.watch) known(key, where);
    for (const auto& h : u.holdings) known(h.stock, where);
    for (int64_t id : u.friends) {
      if (!w.user(id)) fail(where + ": no friend " + std::to_string(id));
    }
    for (int64_t id : u.groups) {
      if (!w.group(id)) fail(where + ": no group " + std::to_string(id));
    }
    for (int64_t id : u.asked) {
      // Besides having to exist, the person asked must be someone else: a request to oneself is
      // rejected with the same message.
      if (!w.user(id) || id == u.id) fail(where + ": asks no user " + std::to_string(id));
    }
    if (u.matchOpen && u.matchWord.empty()) fail(where + ": a match word switched on is not empty");
    if (u.desk) {
      if (!w.broker(u.desk->broker)) fail(where + ": no broker " + u.desk->broker);
      for (const auto& h : u.desk->positions) known(h.stock, where);
    }
  }
  for (const auto& g : w.groups) {
    const std::string where = "groups " + std::to_string(g.id);
    if (!w.user(g.owner)) fail(where + ": no owner " + std::to_string(g.owner));
    for (int64_t id : g.members) {
      if (!w.user(id)) fail(where + ": no member " + std::to_string(id));
    }
  }
  for (const auto& a : w.articles) {
    for (const auto& key : a.stocks) known(key, "articles " + std::to_string(a.id));
  }
}

}  // namespace

// Uses the haversine formula, which stays accurate for points close together. One degree of
// latitude on the same meridian gives 6371000 × π / 180, about 111,195 metres.
double distanceMetres(const Position& a, const Position& b) {
  constexpr double kRadius = 6371000;
  constexpr double kDegree = 3.14159265358979323846 / 180;
  const double dLat = (b.latitude - a.latitude) * kDegree;
  const double dLng = (b.longitude - a.longitude) * kDegree;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.latitude * kDegree) * std::cos(b.latitude * kDegree) * std::sin(dLng / 2) * std::sin(dLng / 2);
  // Rounding can push the root slightly above 1 for points on opposite sides of the earth; asin
  // would then return NaN, so the value is capped.
  return 2 * kRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

namespace {

// Splits the digits by division: 20240105 gives 2024, then 202401 % 100 = 1, then 5, printed as
// 2024-01-05. The zero padding is what lets such dates be compared as plain text.
std::string dashedDate(int date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date / 10000, date / 100 % 100, date % 100);
  return text;
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty, as an empty string matches everywhere and the loop
// would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// A type without a "." is returned whole, since find then gives npos and substr takes everything.
std::string Security::market() const { return type.substr(0, type.find('.')); }

const World& World::shipped() {
  // A function-local static is initialised once even when several threads arrive together. A
  // failed load is therefore not tried again: the empty World stays for the life of the process.
  static const World world = [] {
    std::string error;
    if (auto loaded = load(tavi::sourceTreePath(DEMO_WORLD_FILE), &error)) return *loaded;
    std::fprintf(stderr, "demo world: %s\n", error.c_str());
    return World();
  }();
  return world;
}

std::optional<World> World::load(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto world = parse(text.str(), error);
  if (!world) {
    *error = path + ": " + *error;
    return std::nullopt;
  }
  const size_t slash = path.rfind('/');
  // Relative file names resolve against the folder of the file: "a/b/world.json" gives "a/b", and
  // a bare "world.json" gives ".".
  world->folder = slash == std::string::npos ? "." : path.substr(0, slash);
  return world;
}

std::optional<World> World::parse(std::string_view text, std::string* error) {
  // A message left from an earlier call would block new ones and make a good text look faulty,
  // since success is judged by this string being empty.
  error->clear();
  // With exceptions off, a syntax error yields a discarded value, which is tested next.
  const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    *error = "not JSON";
    return std::nullopt;
  }
  World w;
  Fields top(json, "world", error);
  w.today = static_cast<int>(top.integer("today", true));
  w.seed = static_cast<uint64_t>(top.integer("seed"));
  // Judged only when the date itself was read. tradingDaysBefore(0) returns today as it stands, so
  // a weekend date here would surface as a trading day.
  if (error->empty() && !isWeekday(dayNumber(w.today))) top.fail("today is not a weekday");

  for (const auto& item : top.list("securities")) {
    // Entries are named by zero-based position. The count so far equals that position because each
    // item is pushed even when it is faulty.
    Fields f(item, "securities " + std::to_string(w.securities.size()), error);
    Security s;
    s.code = f.text("code", true);
    s.type = upper(f.text("type", true));
    s.name = f.text("name", true);
    s.initials = upper(f.text("initials"));
    const auto kind = kindOf(f.text("kind"));
    if (!kind) f.fail("kind is not one of stock, index, future, fund, bond, sector, quota");
    // Stock is a mere placeholder for an unknown kind; the failure recorded above already ensures
    // that the world is not returned.
    s.kind = kind.value_or(Kind::Stock);
    s.close = f.number("close");
    s.shares = f.integer("shares");
    // Tests for the key instead of a zero value: without "float" all shares trade, while an
    // explicit 0 stays 0.
    s.floatShares = item.contains("float") ? f.integer("float") : s.shares;
    s.eps = f.number("eps");
    s.book = f.number("book");
    s.turnover = f.number("turnover");
    s.suspended = f.flag("suspended");
    s.connect = f.flag("connect");
    s.amount = f.number("amount");
    s.openInterest = f.integer("open_interest");
    s.sectors = f.texts("sectors");
    s.members = f.texts("members");
    s.memberTypes = f.texts("member_types");
    // Upper-cased like the securities' own types, because membersOf compares the two as exact
    // text.
    for (auto& type : s.memberTypes) type = upper(type);
    s.underlying = f.text("underlying");
    s.intro = f.text("intro");
    // World::security splits a key at its first ".", so a code containing one would be cut in the
    // wrong place and never found.
    if (s.code.empty() || s.code.find('.') != std::string::npos) f.fail("a code is not empty and holds no \".\"");
    w.securities.push_back(std::move(s));
  }
  for (const auto& item : top.list("brokers")) {
    Fields f(item, "brokers " + std::to_string(w.brokers.size()), error);
    // Braced initialisers are evaluated left to right, so a missing id is reported before a
    // missing name.
    w.brokers.push_back({f.text("id", true), f.text("name", true)});
  }
  for (const auto& item : top.list("users")) {
    Fields f(item, "users " + std::to_string(w.users.size()), error);
    User u;
    u.id = f.integer("id", true);
    u.mobile = f.text("mobile", true);
    u.password = f.text("password", true);
    u.nick = f.text("nick", true);
    u.profile = f.text("profile");
    u.sex = f.text("sex");
    u.province = f.text("province");
    u.city = f.text("city");
    u.avatar = f.text("avatar");
    u.watch = f.texts("watch");
    for (const auto& h : f.list("holdings")) u.holdings.push_back(readHolding(h, f.where() + " holdings", error));
    u.friends = f.integers("friends");
    u.groups = f.integers("groups");
    u.matchWord = f.text("match_word");
    u.matchOpen = f.flag("match_open");
    const std::vector<double> position = f.numbers("position");
    // Longitude comes first, in the list and in Position. An absent or empty list leaves the
    // position unset without an error; a list of another length or out of range is a fault.
    if (position.size() == 2 && position[0] >= -180 && position[0] <= 180 && position[1] >= -90 && position[1] <= 90) {
      u.position = Position{position[0], position[1]};
    } else if (!position.empty()) {
      f.fail("position is not [longitude, latitude]");
    }
    u.asked = f.integers("asked");
    u.points = f.integer("points");
    if (const Json* desk = f.object("desk")) {
      Fields d(*desk, f.where() + " desk", error);
      Desk k;
      k.broker = d.text("broker", true);
      k.account = d.text("account", true);
      k.cash = d.number("cash");
      // Without its own figure, the whole cash balance counts as available; an explicit 0 is kept.
      k.available = desk->contains("available") ? d.number("available") : k.cash;
      for (const auto& h : d.list("positions")) k.positions.push_back(readHolding(h, d.where() + " positions", error));
      u.desk = std::move(k);
    }
    w.users.push_back(std::move(u));
  }
  for (const auto& item : top.list("groups")) {
    Fields f(item, "groups " + std::to_string(w.groups.size()), error);
    Group g;
    g.id = f.integer("id", true);
    g.name = f.text("name", true);
    g.owner = f.integer("owner", true);
    g.members = f.integers("members");
    w.groups.push_back(std::move(g));
  }
  if (const Json* content = top.object("content")) {
    Fields c(*content, "content", error);
    for (const auto& item : c.list("articles")) {
      w.articles.push_back(readArticle(item, "content articles " + std::to_string(w.articles.size()), error));
    }
    for (const auto& item : c.list("templates")) {
      Fields f(item, "content templates " + std::to_string(w.templates.size()), error);
      ArticleTemplate t;
      t.kind = f.text("kind", true);
      t.markets = f.texts("markets");
      // These are bare markets such as "XSHG", not full code types, since articlesAbout compares
      // them with Security::market().
      for (auto& market : t.markets) market = upper(market);
      t.daysAgo = static_cast<int>(f.integer("days_ago"));
      t.media = f.text("media");
      t.title = f.text("title", true);
      t.content = f.text("content");
      w.templates.push_back(std::move(t));
    }
    for (const auto& item : c.list("market_news")) {
      w.marketNews.push_back(readArticle(item, "content market_news " + std::to_string(w.marketNews.size()), error));
    }
    // Dates in YYYY-MM-DD form sort as text in calendar order. The stable sort keeps items of one
    // day in the order of the file.
    std::stable_sort(w.marketNews.begin(), w.marketNews.end(),
                     [](const Article& a, const Article& b) { return a.date > b.date; });
  }
  // References are resolved only once every list is filled, so entries may name others that come
  // later. After a read error the check is skipped, as defaults would produce misleading findings.
  if (error->empty()) check(w, error);
  if (!error->empty()) return std::nullopt;
  return w;
}

// Splits at the first "." and leaves the rest to find, which cuts it down to the market again.
// "600570.XSHG.ESA" thus reaches the same security as "600570.XSHG".
const Security* World::security(const std::string& key) const {
  const size_t dot = key.find('.');
  if (dot == std::string::npos) return nullptr;
  return find(key.substr(0, dot), key.substr(dot + 1));
}

// The market is matched without regard to case, the code exactly. Anything after the first "." of
// the second argument is ignored.
const Security* World::find(const std::string& code, const std::string& typeOrMarket) const {
  const std::string asked = upper(typeOrMarket);
  const std::string market = asked.substr(0, asked.find('.'));
  for (const auto& s : securities) {
    if (s.code == code && s.market() == market) return &s;
  }
  return nullptr;
}

const User* World::user(int64_t id) const {
  for (const auto& u : users) {
    if (u.id == id) return &u;
  }
  return nullptr;
}

const User* World::userByMobile(const std::string& mobile) const {
  for (const auto& u : users) {
    if (u.mobile == mobile) return &u;
  }
  return nullptr;
}

const Group* World::group(int64_t id) const {
  for (const auto& g : groups) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

const Broker* World::broker(const std::string& id) const {
  for (const auto& b : brokers) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

// Membership is stored on opposite sides: a stock lists its sectors, while an index lists its
// members by key or by full code type. Only stocks can be members, and an owner of any other kind
// gives an empty list. Walking the securities once keeps world order and avoids duplicates when a
// stock matches both ways.
std::vector<const Security*> World::membersOf(const Security& owner) const {
  std::vector<const Security*> out;
  const std::string key = owner.key();
  for (const auto& s : securities) {
    if (s.kind != Kind::Stock) continue;
    bool member = false;
    if (owner.kind == Kind::Sector) {
      member = std::find(s.sectors.begin(), s.sectors.end(), key) != s.sectors.end();
    } else if (owner.kind == Kind::Index) {
      member = std::find(owner.members.begin(), owner.members.end(), s.key()) != owner.members.end() ||
               std::find(owner.memberTypes.begin(), owner.memberTypes.end(), s.type) != owner.memberTypes.end();
    }
    if (member) out.push_back(&s);
  }
  return out;
}

// Follows the order of the security's own list, which makes the front entry the first sector it
// names; articlesAbout relies on that.
std::vector<const Security*> World::sectorsOf(const Security& security) const {
  std::vector<const Security*> out;
  for (const auto& key : security.sectors) {
    if (const Security* sector = this->security(key)) out.push_back(sector);
  }
  return out;
}

std::vector<Article> World::articlesAbout(const Security& security, const std::string& kind) const {
  std::vector<Article> out;
  const std::string key = security.key();
  for (const auto& a : articles) {
    if (a.kind == kind && std::find(a.stocks.begin(), a.stocks.end(), key) != a.stocks.end()) out.push_back(a);
  }
  const auto sectors = sectorsOf(security);
  const std::string sector = sectors.empty() ? "相关" : sectors.front()->name;
  // The index of the security in the world, needed for the article ids below. It equals the list's
  // size if the security is not part of this world.
  size_t place = 0;
  while (place < securities.size() && securities[place].key() != key) ++place;
  for (size_t i = 0; i < templates.size(); ++i) {
    const ArticleTemplate& t = templates[i];
    if (t.kind != kind || std::find(t.markets.begin(), t.markets.end(), security.market()) == t.markets.end()) continue;
    auto fill = [&](std::string text) {
      // Replacements run one after another over the whole text, so a placeholder contained in an
      // inserted name would be filled in as well by the later passes.
      return replaced(replaced(replaced(std::move(text), "{name}", security.name), "{code}", security.code), "{sector}",
                      sector);
    };
    Article a;
    // Place 3 with template 7 gives 1000000 + 300 + 7 = 1000307. `i` counts skipped templates too,
    // so the id does not depend on the kind asked for. Ids stay distinct for up to 100 templates;
    // reordering securities or templates changes them.
    a.id = 1000000 + static_cast<int64_t>(place) * 100 + static_cast<int64_t>(i);
    a.kind = kind;
    a.stocks = {key};
    a.date = tradingDaysBefore(t.daysAgo);
    a.media = t.media;
    a.title = fill(t.title);
    a.content = fill(t.content);
    out.push_back(std::move(a));
  }
  std::stable_sort(out.begin(), out.end(), [](const Article& a, const Article& b) {
    return a.date != b.date ? a.date > b.date : a.id > b.id;
  });
  return out;
}

// Steps back a day at a time and counts weekdays only; public holidays count as trading days. From
// Monday 20240108, one day back passes Sunday and Saturday and yields 2024-01-05. Zero or less
// returns today.
std::string World::tradingDaysBefore(int days) const {
  int64_t day = dayNumber(today);
  for (int left = days; left > 0;) {
    --day;
    if (isWeekday(day)) --left;
  }
  return dashedDate(dateOfDay(day));
}

// Counts in years that begin in March, which puts the leap day last, and in eras of 400 years,
// which all have 146097 days. For 20240301: era 5, year 24 of it, day 0, so 730485 + 8766 - 719468
// = 19783. The date is not validated.
int64_t dayNumber(int date) {
  int y = date / 10000;
  const int m = date / 100 % 100, d = date % 100;
  // January and February belong to the year that began the previous March.
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are shifted first to get the floor.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year: March is month 0 and January month 10, so 1 January gives (1530 +
  // 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The subtraction moves day 0 to 1970-01-01; that date gives 4 × 146097 + 135080 = 719468 before
  // it.
  return era * 146097 + doe - 719468;
}

int dateOfDay(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out of the day count so that dividing by 365 gives the year of the era.
  // Day 8766 becomes 8766 - 6 = 8760, which is year 24.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 close a March-based year, so the calendar year is one higher; this undoes the
  // shift made in dayNumber.
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return y * 10000 + m * 100 + d;
}

// Day 0 (1970-01-01) was a Thursday.
bool isWeekday(int64_t day) { return ((day % 7) + 7 + 3) % 7 < 5; }

// Collects backwards and reverses at the end. Three days up to 20240108 are 20240104, 20240105 and
// 20240108. If `last` falls on a weekend, the list ends with the Friday before it.
std::vector<int> weekdaysUpTo(int last, size_t count) {
  std::vector<int> out;
  for (int64_t day = dayNumber(last); out.size() < count; --day) {
    if (isWeekday(day)) out.push_back(dateOfDay(day));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace demo
