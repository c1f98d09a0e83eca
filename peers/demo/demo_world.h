// The demo world every local server answers from under scripts/run: the securities (what the quote
// server trades), the demo users with their relations, holdings and trade desks (what the API
// server signs in and lists), and the content (news, announcements, research, market news, company
// profiles). One JSON file, world.json beside this header, holds it; README.md in this folder
// describes its shape.
//
// A security is named everywhere in the world by its key "<code>.<market>", the market being its quote
// code type up to the first "." ("600570.XSHG", "00700.XHKG-M", "HSI.XHKG-I"). Reading checks that
// every such key, user id and group id resolves, so a stock one server names is always one the quote
// server serves.
//
// A World is a value, read once and never changed; any number of threads may read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

enum class Kind { Stock, Index, Future, Fund, Bond, Sector, Quota };

struct Security {
  std::string code;
  std::string type;  // the quote code type, "XSHG.ESA"
  std::string name;
  std::string initials;  // the name's pinyin initials in capitals ("PAYH" for 平安银行): a search by 简拼
  Kind kind = Kind::Stock;
  double close = 0;  // the previous trading day's close, in price units (index points)
  int64_t shares = 0;       // total shares (fund units)
  int64_t floatShares = 0;  // shares that trade
  double eps = 0;           // earnings per share over the last year, in price units
  double book = 0;          // book value per share
  double turnover = 0;      // a usual day's volume, in percent of the float
  bool suspended = false;
  bool connect = false;     // in its market's list of the cross-border connect
  double amount = 0;        // quotas: what is left of the day's quota
  int64_t openInterest = 0; // futures: contracts open
  std::vector<std::string> sectors;      // sector keys ("BK0475.XBHS") the security belongs to
  std::vector<std::string> members;      // indexes: member keys
  std::vector<std::string> memberTypes;  // indexes: every stock of these code types is a member
  std::string underlying;                // futures and funds: the index they follow
  std::string intro;                     // the company in one sentence

  // The code type up to its first ".".
  std::string market() const;
  // Its key in the world: "<code>.<market>".
  std::string key() const { return code + "." + market(); }
};

struct Holding {
  std::string stock;  // a security key
  int64_t amount = 0;
  double cost = 0;  // per share
};

struct Position {
  double longitude = 0;
  double latitude = 0;
};

// Metres between two positions on the earth (a sphere of radius 6371 km).
double distanceMetres(const Position& a, const Position& b);

struct Desk {
  std::string broker;   // a broker id
  std::string account;  // the trading account at that broker
  double cash = 0;
  double available = 0;
  std::vector<Holding> positions;
};

struct User {
  int64_t id = 0;
  std::string mobile;
  std::string password;  // as typed; servers keep what their sign-in compares
  std::string nick;
  std::string profile;  // the line under the name
  std::string sex;      // "1" male, "2" female
  std::string province, city;
  std::string avatar;  // a picture file, relative to the world's folder ("" for none)
  std::vector<std::string> watch;  // security keys, in the order the user added them
  std::vector<Holding> holdings;   // what the community sees the user hold
  std::vector<int64_t> friends;
  std::vector<int64_t> groups;
  std::string matchWord;   // five characters; others add the user as a friend with it while it is on
  bool matchOpen = false;  // the match word is switched on
  // Where the user's phone last was, in degrees; absent for a user nobody finds nearby.
  std::optional<Position> position;
  std::vector<int64_t> asked;  // users this user sent a friend request that waits for an answer
  int64_t points = 0;  // the points balance
  std::optional<Desk> desk;
};

struct Group {
  int64_t id = 0;
  std::string name;
  int64_t owner = 0;
  std::vector<int64_t> members;
};

struct Broker {
  std::string id;
  std::string name;
};

// A news item, announcement or research report, as the content servers hand it out.
struct Article {
  int64_t id = 0;
  std::string kind;  // "news", "announcement", "research"; market news has ""
  std::vector<std::string> stocks;  // the securities it is about
  std::string date;                 // "YYYY-MM-DD"
  std::string media;
  std::string title;
  std::string content;  // paragraphs separated by line feeds
};

// An article written once for every security of some markets: "{name}", "{code}" and "{sector}"
// (the first sector's name, or "相关") are filled in per security; the date is `daysAgo` trading
// days before today.
struct ArticleTemplate {
  std::string kind;
  std::vector<std::string> markets;
  int daysAgo = 0;
  std::string media;
  std::string title;
  std::string content;
};

class World {
 public:
  // world.json beside this header, read once. A world that does not read is reported on standard
  // error and is empty, so a server still starts (and serves nothing from it).
  static const World& shipped();
  // nullopt with `error` set (what and where) when the text is not a world or a key or id does not resolve.
  static std::optional<World> parse(std::string_view json, std::string* error);
  static std::optional<World> load(const std::string& path, std::string* error);

  int today = 0;  // YYYYMMDD, a weekday
  uint64_t seed = 0;
  std::string folder;  // where relative file names point; "" for a parsed text
  std::vector<Security> securities;
  std::vector<Broker> brokers;
  std::vector<User> users;
  std::vector<Group> groups;
  std::vector<Article> articles;
  std::vector<ArticleTemplate> templates;
  std::vector<Article> marketNews;  // newest first

  // By key ("600570.XSHG"), or by code and market or code type ("XSHG", "XSHG.ESA"); nullptr when
  // the world has none.
  const Security* security(const std::string& key) const;
  const Security* find(const std::string& code, const std::string& typeOrMarket) const;
  const User* user(int64_t id) const;
  const User* userByMobile(const std::string& mobile) const;
  const Group* group(int64_t id) const;
  const Broker* broker(const std::string& id) const;

  // The members of an index or a sector, in world order (sectors: every security naming it).
  std::vector<const Security*> membersOf(const Security& indexOrSector) const;
  // The sectors a security belongs to.
  std::vector<const Security*> sectorsOf(const Security& security) const;
  // Articles of `kind` about `security`, newest first (same day: higher id first): those written for
  // it and the templates of its market filled in for it. A template's article id is stable:
  // 1,000,000 + the security's place in the world × 100 + the template's place.
  std::vector<Article> articlesAbout(const Security& security, const std::string& kind) const;
  // The date `days` trading days (weekdays) before today, "YYYY-MM-DD".
  std::string tradingDaysBefore(int days) const;
};

// Calendar helpers on YYYYMMDD dates.
int64_t dayNumber(int date);     // days since 1970-01-01
int dateOfDay(int64_t day);      // the inverse
bool isWeekday(int64_t day);
// `count` weekdays ending with `last` (itself a weekday), oldest first.
std::vector<int> weekdaysUpTo(int last, size_t count);

}  // namespace demo
