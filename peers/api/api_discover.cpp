/*
 * Serves the discover screens: banners, channels and articles, trades of other users, and
 * inquiries that friends answer by voice and others pay to hear. The constructor loads the content
 * file into State, and answer() takes the state's lock and passes each function to a State method,
 * which expects that lock held. Choices and read counts are written out at each change, while
 * inquiries, daily counts and the next id are handed out and restored as JSON through separate
 * calls. Set the keeping budget before restoring inquiries, and restore inquiries before the daily
 * counts, since each step uses the one before.
 */
#include "peers/api/api_discover.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "peers/api/api_answer.h"
#include "peers/api/keeping_budget.h"
#include "peers/api/kept_aside.h"
#include "peers/api/kept_json.h"
#include "peers/api/kept_values.h"
#include "peers/demo/demo_world.h"
#include "peers/kept_file.h"
#include "platform/foundation/clock.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using api_answer::fail;
using api_answer::integerIn;
using api_answer::ok;
using api_answer::signInFirst;
using api_answer::textIn;

// The longest question (in UTF-8 bytes) and stock code or type an inquiry keeps.
constexpr size_t kMostQuestion = 1024;
constexpr size_t kMostInquiryStockText = 64;

// "YYYY-MM-DD HH:MM" in Beijing time, as milliseconds since 1970; 0 when it does not read.
int64_t beijingMillis(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  // All five numbers must read; a date without a time gives 0, which sorts as the oldest.
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi) != 5) return 0;
  const int64_t day = demo::dayNumber(y * 10000 + mo * 100 + d);
  // Beijing is eight hours ahead, so they come off before the scaling: day number 1 at 08:00 is
  // (24 + 8 - 8) * 60 = 1440 minutes, or 86400000 milliseconds.
  return ((day * 24 + h - 8) * 60 + mi) * 60 * 1000;
}

// The day in Beijing (days since 1970-01-01 there) of a time in milliseconds since 1970.
int64_t beijingDay(int64_t millis) {
  constexpr int64_t kDayMillis = 24 * 60 * 60 * 1000;
  const int64_t shifted = millis + 8 * 60 * 60 * 1000;
  // C++ division rounds toward zero, so a time before the epoch needs one day less: one hour
  // before Beijing's first midnight divides to 0 and must give day -1.
  return shifted / kDayMillis - (shifted % kDayMillis < 0 ? 1 : 0);
}

// Now by the installed clock, in whole seconds as milliseconds, as an inquiry's times are given.
int64_t nowMillis() { return static_cast<int64_t>(Clock::current().now()) * 1000; }

// `reads` and `upvotes` are the totals shown: the content's count plus what users added. The
// content's own counts stay beside them so that only the users' share is kept in the file and the
// totals can be built again from it.
struct Article {
  int64_t id = 0;
  std::string title, digest, realUrl, picture;
  int64_t time = 0, reads = 0, upvotes = 0;
  int64_t contentUpvotes = 0;  // the content's count, before the users' own
  int64_t contentReads = 0;    // the same of the reads
};

// The order of `articles` matters: front() is taken as the latest article for titles, times and
// the order of channels, so load() sorts them once.
struct Channel {
  int64_t id = 0;
  std::string title, icon, profile, source;
  int64_t followers = 0;
  std::vector<Article> articles;  // newest first
};

// Holds channel ids rather than pointers; an id that matches no channel is skipped when the group
// is listed.
struct Group {
  int64_t id = 0;
  std::string name, picture;
  std::vector<int64_t> channels;
};

// An empty `upload` marks a reply of the content. It decides where the voice is fetched, whether
// voices() reads it from disk and whether a restored reply is charged.
struct Reply {
  int64_t user = 0;
  int64_t opinion = 0;
  int64_t time = 0;
  double seconds = 0;
  int64_t id = 0;
  std::string upload;              // the uploaded voice's file id; empty: the content's own voice file
  std::set<int64_t> upvoters;
  std::set<int64_t> heardBy;       // users who reported listening to this reply
  size_t charged = 0;              // what the reply holds, charged to its user (none for the content's)
};

// `status` alone decides what is open: below 3 the inquiry takes replies, at exactly 3 its replies
// take upvotes, and above 3 neither. A `charged` above 0 also marks an inquiry that a user
// started, which restoreAsksToday() relies on.
struct Inquiry {
  int64_t id = 0, asker = 0, time = 0, status = 0;
  std::string stock, question;
  std::set<int64_t> listeners;
  std::set<int64_t> asked;         // friends the inquiry was put to
  std::vector<Reply> replies;
  size_t charged = 0;              // what the inquiry holds, charged to its asker (none for the content's)
};

// What an inquiry a user started holds, charged to the asker: its record (in a list that grows by
// doubling), its texts and the friends it was put to. Its replies are their users'.
size_t inquiryBytes(const Inquiry& q) {
  return 2 * sizeof(Inquiry) + heapOf(q.stock) + heapOf(q.question) + q.asked.size() * treeNode(sizeof(int64_t));
}
// Doubled for the same reason as an inquiry's record. Upvotes and listeners that arrive later are
// not added, so the amount stored in `charged` is exactly the amount to give back.
size_t replyBytes(const Reply& r) { return 2 * sizeof(Reply) + heapOf(r.upload); }

}  // namespace

// All that the functions share. The methods take no lock themselves, and the mutex is not
// recursive, so the hooks they call (people, ledger, trades, uploads, base address) must not call
// back into a member of ApiDiscover that locks. Pointers into `inquiries` last only until that
// vector grows or shrinks.
struct ApiDiscover::State {
  const demo::World& world;
  std::function<std::string()> baseUrl;
  std::string folder;
  mutable std::mutex mutex;
  Json banners = Json::array();
  std::vector<Channel> channels;
  std::vector<Group> groups;
  std::map<int64_t, std::set<int64_t>> subscriptions;  // user -> channels
  std::map<int64_t, std::set<int64_t>> pushes;         // user -> channels whose pushes are on
  std::map<int64_t, std::set<int64_t>> upvotes;        // user -> articles
  std::map<int64_t, std::set<int64_t>> follows;        // user -> users whose trades the content has them follow
  std::vector<ApiDiscover::Transfer> transfers;
  std::function<std::vector<ApiDiscover::Transfer>()> tradesSource;
  std::vector<Inquiry> inquiries;
  // The least id a new inquiry takes. It only grows: a message or a link naming an inquiry deleted
  // since must not open one started later.
  int64_t nextInquiryId = 7001;
  std::map<int64_t, int64_t> points;
  ApiDiscover::PointsLedger ledger;
  int64_t price = 20;
  std::vector<int64_t> askPrices{10, 20, 50};
  int64_t dailyAsks = 3;
  // The inquiries each user started on the Beijing day `asksDay`, deleted ones among them: a deletion
  // gives no ask back. Kept with the inquiries, so a restart gives none either.
  int64_t asksDay = 0;
  std::map<int64_t, int64_t> asksToday;
  KeepingBudget* records = nullptr;      // what the inquiries and replies of users are charged to

  int64_t balance(int64_t user) const {
    if (ledger.balance) {
      // The ledger answers first. A user it has no balance for falls back to the points loaded
      // from the world, and an unknown user has 0.
      if (auto kept = ledger.balance(user)) return *kept;
    }
    auto it = points.find(user);
    return it == points.end() ? 0 : it->second;
  }
  // False when the balance does not cover `amount`.
  bool spend(int64_t user, int64_t amount, const std::string& source) {
    // Pays from the same place that balance() reads: the ledger for users it knows, the local
    // points for the rest. Taking from the other one would leave the shown balance unchanged after
    // a payment.
    if (ledger.balance && ledger.balance(user) && ledger.spend) return ledger.spend(user, amount, source);
    if (balance(user) < amount) return false;
    points[user] -= amount;
    return true;
  }

  State(const demo::World& w, std::function<std::string()> base) : world(w), baseUrl(std::move(base)) {}

  // The inquiries `user` started today; the count begins again at Beijing's midnight.
  int64_t askedToday(int64_t user) {
    // The reset happens on asking and not on a timer. startInquiry() calls this before it raises
    // the count, so the count always goes to the current day.
    if (const int64_t today = beijingDay(nowMillis()); today != asksDay) {
      asksToday.clear();
      asksDay = today;
    }
    auto it = asksToday.find(user);
    return it == asksToday.end() ? 0 : it->second;
  }

  std::string avatar(int64_t userId) const {
    const demo::User* u = world.user(userId);
    // A `people.shown` hook takes precedence over the content's picture. A user the world does not
    // know has an empty address, and so does one without a picture when no hook is set.
    if (u && people.shown) return people.shown(*u).avatar;
    return u && !u->avatar.empty() ? baseUrl() + "/demo/" + u->avatar : std::string();
  }
  bool followed(int64_t viewer, int64_t user) const {
    // With the hook installed, the content's own follows are not consulted at all; they reach the
    // outside only through contentFollows().
    if (people.followed) return people.followed(viewer, user);
    return follows.count(viewer) > 0 && follows.at(viewer).count(user) > 0;
  }
  std::string nick(int64_t userId) const {
    const demo::User* u = world.user(userId);
    if (u && people.shown) return people.shown(*u).nick;
    return u ? u->nick : std::string();
  }

  // Fills the state from the content file, with a default for each absent field. It appends to the
  // lists and so runs once, from the constructor, before another thread can reach the state.
  void load(const Json& content) {
    for (const auto& b : content.value("banners", Json::array())) banners.push_back(b);
    for (const auto& c : content.value("channels", Json::array())) {
      Channel channel;
      channel.id = c.value("id", int64_t{0});
      channel.title = c.value("title", "");
      channel.icon = c.value("icon", "");
      channel.followers = c.value("followers", int64_t{0});
      channel.profile = c.value("profile", "");
      channel.source = c.value("source", "");
      for (const auto& a : c.value("articles", Json::array())) {
        Article article;
        article.id = a.value("id", int64_t{0});
        article.title = a.value("title", "");
        article.digest = a.value("digest", "");
        article.realUrl = a.value("real_url", "");
        article.picture = a.value("picture", "");
        article.time = beijingMillis(a.value("time", ""));
        article.reads = a.value("reads", int64_t{0});
        article.contentReads = article.reads;
        article.upvotes = a.value("upvotes", int64_t{0});
        article.contentUpvotes = article.upvotes;
        channel.articles.push_back(article);
      }
      // Newest first; articles whose time did not read have time 0 and end up last.
      std::sort(channel.articles.begin(), channel.articles.end(),
                [](const Article& a, const Article& b) { return a.time > b.time; });
      // These subscribers are counted on top of the channel's `followers`. They are only a
      // starting point: readKept() clears them in favour of the kept choices.
      for (const auto& s : c.value("subscribers", Json::array())) subscriptions[s.get<int64_t>()].insert(channel.id);
      channels.push_back(channel);
    }
    for (const auto& g : content.value("channel_groups", Json::array())) {
      Group group{g.value("id", int64_t{0}), g.value("name", ""), g.value("picture", ""), {}};
      for (const auto& id : g.value("channels", Json::array())) group.channels.push_back(id.get<int64_t>());
      groups.push_back(group);
    }
    for (const auto& t : content.value("transfers", Json::array())) {
      // An entry without "sell" counts as a purchase, since the flag is stored the other way
      // round.
      transfers.push_back(ApiDiscover::Transfer{t.value("user", int64_t{0}), t.value("stock", ""),
                                                beijingMillis(t.value("time", "")), !t.value("sell", false)});
    }
    const Json contentFollows = content.value("followed", Json::object());
    for (const auto& [user, list] : contentFollows.items()) {
      for (const auto& id : list) follows[std::strtoll(user.c_str(), nullptr, 10)].insert(id.get<int64_t>());
    }
    price = content.value("listen_price", int64_t{20});
    if (content.contains("ask_prices")) askPrices = content["ask_prices"].get<std::vector<int64_t>>();
    dailyAsks = content.value("daily_asks", dailyAsks);
    for (const auto& q : content.value("inquiries", Json::array())) {
      Inquiry inquiry;
      inquiry.id = q.value("id", int64_t{0});
      inquiry.asker = q.value("asker", int64_t{0});
      inquiry.time = beijingMillis(q.value("time", ""));
      inquiry.status = q.value("status", int64_t{0});
      inquiry.stock = q.value("stock", "");
      inquiry.question = q.value("question", "");
      for (const auto& l : q.value("listeners", Json::array())) inquiry.listeners.insert(l.get<int64_t>());
      for (const auto& a : q.value("asked", Json::array())) inquiry.asked.insert(a.get<int64_t>());
      for (const auto& r : q.value("replies", Json::array())) {
        Reply reply;
        reply.user = r.value("user", int64_t{0});
        reply.opinion = r.value("opinion", int64_t{0});
        reply.time = beijingMillis(r.value("time", ""));
        reply.seconds = r.value("seconds", 0.0);
        // The id comes from the position in the content file: the second reply of inquiry 12 is
        // 1202. voices() finds the sound file by this number, so reordering replies in the content
        // means renaming their files.
        reply.id = inquiry.id * 100 + static_cast<int64_t>(inquiry.replies.size()) + 1;
        for (const auto& u : r.value("upvoters", Json::array())) reply.upvoters.insert(u.get<int64_t>());
        // Whoever answered counts as asked even when the content does not say so; the rule that
        // only asked friends answer then holds for the content too, and keptInquiry() would
        // otherwise drop the reply.
        inquiry.asked.insert(reply.user);
        inquiry.replies.push_back(reply);
      }
      inquiries.push_back(inquiry);
    }
    for (const auto& u : world.users) points[u.id] = u.points;
  }

  const Channel* channel(int64_t id) const {
    for (const auto& c : channels) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
  Channel* mutableChannel(int64_t id) { return const_cast<Channel*>(channel(id)); }
  // `owner` is set only when the article is found. The pointers stay good after loading, because
  // later calls change counts inside the articles but never the lists.
  Article* article(int64_t id, const Channel** owner = nullptr) {
    for (auto& c : channels) {
      for (auto& a : c.articles) {
        if (a.id != id) continue;
        if (owner) *owner = &c;
        return &a;
      }
    }
    return nullptr;
  }
  std::string picture(const std::string& name) const { return name.empty() ? std::string() : baseUrl() + "/demo/" + name; }
  static bool has(const std::map<int64_t, std::set<int64_t>>& sets, int64_t user, int64_t id) {
    // Looks up with find() so that asking about a user without choices adds no empty set, which
    // operator[] would do.
    auto it = sets.find(user);
    return it != sets.end() && it->second.count(id) > 0;
  }
  // The content's followers and the peer's subscribers.
  int64_t subscriberCount(const Channel& c) const {
    // Example: 1000 followers in the content and two users here who subscribed give 1002.
    int64_t count = c.followers;
    for (const auto& [user, ids] : subscriptions) count += ids.count(c.id) > 0 ? 1 : 0;
    return count;
  }

  Json groupList() const {
    Json list = Json::array();
    for (const auto& g : groups) {
      list.push_back(Json{{"channel_group_id", g.id}, {"group_name", g.name}, {"group_avastar", picture(g.picture)}});
    }
    return ok(Json{{"data_list", list}});
  }

  Json groupChannels(const Json& body, int64_t viewer) const {
    const int64_t id = integerIn(body, "channel_group_id", 0);
    for (const auto& g : groups) {
      if (g.id != id) continue;
      Json list = Json::array();
      for (int64_t channelId : g.channels) {
        const Channel* c = channel(channelId);
        // A group may name a channel the content does not have; it is passed over and the others
        // are still listed.
        if (!c) continue;
        list.push_back(Json{{"channel_id", c->id},
                            {"channel_avastar", picture(c->icon)},
                            {"channel_title", c->title},
                            {"channel_last_article", c->articles.empty() ? "" : c->articles.front().title},
                            {"channel_subscribe_count", subscriberCount(*c)},
                            {"channel_subscribed", has(subscriptions, viewer, c->id) ? 1 : 0}});
      }
      return ok(Json{{"data_list", list}});
    }
    return fail(1, "频道分类不存在");
  }

  Json channelInfo(const Json& body, int64_t viewer) const {
    const Channel* c = channel(integerIn(body, "channel_id", 0));
    if (!c) return fail(1, "频道不存在");
    return ok(Json{{"channel_title", c->title},
                   {"channel_avastar", picture(c->icon)},
                   {"channel_subscribe_count", subscriberCount(*c)},
                   {"channel_profile", c->profile},
                   {"channel_subscribed", has(subscriptions, viewer, c->id) ? 1 : 0},
                   {"channel_pushed", has(pushes, viewer, c->id) ? 1 : 0},
                   {"channel_source", c->source}});
  }

  Json articleList(const Json& body, int64_t viewer) const {
    const Channel* c = channel(integerIn(body, "channel_id", 0));
    if (!c) return fail(1, "频道不存在");
    Json list = Json::array();
    for (const auto& a : c->articles) {
      Json pictures = Json::array();
      // The picture list stays an empty array when the article has none, so the field keeps its
      // type.
      if (!a.picture.empty()) pictures.push_back(Json{{"pic_url", picture(a.picture)}, {"oss_id", ""}});
      list.push_back(Json{{"article_id", a.id},
                          {"article_title", a.title},
                          {"article_flag", a.realUrl.empty() ? "2" : "1"},
                          {"real_url", a.realUrl},
                          {"upvote_count", a.upvotes},
                          {"upvoted", has(upvotes, viewer, a.id) ? 1 : 0},
                          {"create_time", a.time},
                          {"position_str", std::to_string(a.time)},
                          {"abstract_text", Json{{"pictures", pictures}, {"text", Json{{"text", a.digest}}}}},
                          {"channel_avastar", picture(c->icon)}});
    }
    return ok(Json{{"data_list", limited(list, body)}});
  }

  // An upvote counts once per user; cancelling one never given is refused.
  Json upvote(const Json& body, int64_t viewer, bool on) {
    const int64_t id = integerIn(body, "article_id", 0);
    Article* a = article(id);
    if (!a) return fail(1, "文章不存在");
    // The set decides, not the counter: the count moves only when the user's membership really
    // changes. This keeps `upvotes` equal to the content's count plus the number of users who hold
    // the article.
    const bool had = has(upvotes, viewer, id);
    if (on == had) return fail(2, on ? "已经点过赞了" : "尚未点赞");
    if (on) {
      upvotes[viewer].insert(id);
      ++a->upvotes;
    } else {
      upvotes[viewer].erase(id);
      --a->upvotes;
    }
    writeKept();
    return ok();
  }

  // What the users chose of the channels and articles, as kept: {"subscriptions", "pushes",
  // "upvotes"}, each user id's text -> ids; and how often they read each article, {"reads"}: an
  // article id's text -> the reads over the content's.
  static constexpr const char* kChoices[] = {"subscriptions", "pushes", "upvotes"};
  std::map<int64_t, std::set<int64_t>>& choices(const std::string& name) {
    // Any name besides the first two means the upvotes, so a new entry in kChoices needs its own
    // case here.
    return name == "subscriptions" ? subscriptions : name == "pushes" ? pushes : upvotes;
  }

  static constexpr const char* kReads = "reads";
  // More reads than an article is ever given is no count.
  static constexpr int64_t kMostReads = int64_t{1} << 40;

  void readKept(const Json& kept) {
    // Everything goes back to the content's counts before the kept ones are added. Without this,
    // the upvotes of the file would come on top of those already counted.
    for (const char* name : kChoices) choices(name).clear();
    for (Channel& c : channels) {
      for (Article& a : c.articles) {
        a.upvotes = a.contentUpvotes;
        a.reads = a.contentReads;
      }
    }
    if (const Json reads = kept.value(kReads, Json::object()); reads.is_object()) {
      for (const auto& [id, count] : reads.items()) {
        Article* a = article(std::strtoll(id.c_str(), nullptr, 10));
        // The file holds only the reads above the content's: a content count of 500 and a kept 20
        // give 520. An article no longer in the content, and a count out of range, are ignored.
        if (a && count.is_number_integer() && count.get<int64_t>() > 0 && count.get<int64_t>() <= kMostReads) {
          a->reads = a->contentReads + count.get<int64_t>();
        }
      }
    }
    for (const char* name : kChoices) {
      const Json byUser = kept.value(name, Json::object());
      if (!byUser.is_object()) continue;
      for (const auto& [user, ids] : byUser.items()) {
        const int64_t id = std::strtoll(user.c_str(), nullptr, 10);
        if (!ids.is_array()) continue;
        for (const auto& chosen : ids) {
          // An entry that is no whole number becomes 0 and is then dropped unless the content
          // really has an article or channel of that id.
          const int64_t which = chosen.is_number_integer() ? chosen.get<int64_t>() : 0;
          if (std::string(name) == "upvotes") {
            Article* a = article(which);
            // insert() tells whether the id was new, so an article listed twice for one user
            // raises the count once.
            if (!a || !upvotes[id].insert(which).second) continue;
            ++a->upvotes;
          } else if (channel(which)) {
            choices(name)[id].insert(which);
          }
        }
      }
    }
  }

  void writeKept() {
    // Until keepIn() has named a file, changes live in memory only.
    if (keptPath.empty()) return;
    Json kept = Json::object();
    for (const char* name : kChoices) {
      Json byUser = Json::object();
      for (const auto& [user, ids] : choices(name)) {
        // Cancelling the last choice leaves an empty set behind; such users are not written.
        if (!ids.empty()) byUser[std::to_string(user)] = Json(std::vector<int64_t>(ids.begin(), ids.end()));
      }
      kept[name] = byUser;
    }
    Json reads = Json::object();
    for (const Channel& c : channels) {
      for (const Article& a : c.articles) {
        if (a.reads > a.contentReads) reads[std::to_string(a.id)] = a.reads - a.contentReads;
      }
    }
    kept[kReads] = reads;
    // Adds back the entries keepIn() set aside. The file is written anew as a whole, so the
    // choices of users left out of this run would be lost here otherwise.
    aside.putBack(kept);
    // A failed write is only reported. The caller still answers success, and the next change tries
    // again with the full state.
    if (!peers::keepFile(keptPath, kept.dump(1))) {
      std::fprintf(stderr, "api_peer: cannot keep the channels and upvotes in %s\n", keptPath.c_str());
    }
  }

  Json addCount(const Json& body) {
    Article* a = article(integerIn(body, "article_id", 0));
    if (!a) return fail(1, "文章不存在");
    // Stops at the largest count that readKept() accepts; one more and the next start would
    // discard the article's reads altogether.
    if (a->reads - a->contentReads < kMostReads) ++a->reads;
    writeKept();
    return ok();
  }

  // Pushes are for a subscriber's channels only.
  Json push(const Json& body, int64_t viewer, bool on) {
    const int64_t id = integerIn(body, "channel_id", 0);
    if (!channel(id)) return fail(1, "频道不存在");
    // Only switching on needs a subscription. Switching off is accepted in any case and does
    // nothing when the push was not on.
    if (on && !has(subscriptions, viewer, id)) return fail(2, "请先订阅频道");
    if (on) {
      pushes[viewer].insert(id);
    } else {
      pushes[viewer].erase(id);
    }
    writeKept();
    return ok();
  }

  // The client names the charge; the peer takes its own: a price of its list per friend, for friends
  // who are users, at most ten, paid from the asker's points.
  Json startInquiry(const Json& body, int64_t viewer) {
    if (viewer == 0) return signInFirst();
    // The steps run from tests without effect to those that take something: first the request is
    // checked, then room is charged, then points are paid. Only after that are the id, the list
    // and the daily count changed, so a refused request costs no points, no ask and no id.
    if (askedToday(viewer) >= dailyAsks) return fail(5, "今天已经没有打听次数了");
    const Json users = body.value("user_list", Json::array());
    // More than ten entries are refused before a single one is looked up, which also bounds the
    // loop below.
    if (!users.is_array() || users.empty() || users.size() > 10) return fail(6, "打听好友人数不符");
    std::set<int64_t> asked;
    for (const auto& u : users) {
      const int64_t id = u.is_string() ? std::strtoll(u.get<std::string>().c_str(), nullptr, 10)
                                       : (u.is_number_integer() ? u.get<int64_t>() : 0);
      // One unknown friend, the asker, or a name given twice refuses the whole request, so the
      // size of `asked` equals the number of entries sent.
      if (!world.user(id) || id == viewer || !asked.insert(id).second) return fail(6, "打听好友不存在");
    }
    const int64_t each = integerIn(body, "mod_avg", -1);
    if (std::find(askPrices.begin(), askPrices.end(), each) == askPrices.end()) return fail(3, "打听价格不符");
    // The total is worked out here and compared with the client's: a price of 20 for three friends
    // must arrive as 60. A missing field reads as -1 and never matches.
    const int64_t total = each * static_cast<int64_t>(asked.size());
    if (integerIn(body, "mod_total", -1) != total) return fail(3, "打听价格不符");
    const std::string code = textIn(body, "track_stockcode");
    const std::string type = textIn(body, "track_stocktype");
    if (code.empty() || type.empty()) return fail(7, "请输入需要打听的股票");
    // An inquiry is kept for the rest of the run: its texts are of a question's length.
    if (code.size() > kMostInquiryStockText || type.size() > kMostInquiryStockText ||
        textIn(body, "track_content").size() > kMostQuestion) {
      return fail(8, "打听内容过长");
    }
    Inquiry q;
    q.id = nextInquiryId;
    // Takes the greater of the stored floor and one past each inquiry in the list, as the content
    // may use higher ids. With a floor of 7001 and an inquiry 7005 the new one is 7006.
    for (const auto& other : inquiries) q.id = std::max(q.id, other.id + 1);
    q.asker = viewer;
    q.time = nowMillis();
    q.stock = code + "." + type;
    q.question = textIn(body, "track_content");
    q.asked = asked;
    // Measured once all texts are in place and stored with the inquiry, so that deletion gives
    // back the same number.
    q.charged = inquiryBytes(q);
    if (auto refusal = charge(viewer, q.charged); refusal != KeepingBudget::Refusal::None) {
      return keepingRefused(refusal, "内容");
    }
    if (!spend(viewer, total, "打听")) {
      // The room was taken before the payment was tried, so a payment that fails has to return it;
      // otherwise the user's budget would shrink with each attempt.
      giveBack(viewer, q.charged);
      return fail(4, "余额不足");
    }
    // Raised past the id just used, so the id stays taken even after this inquiry is deleted.
    nextInquiryId = q.id + 1;
    inquiries.push_back(std::move(q));
    ++asksToday[viewer];
    // `q` was moved into the list, so the id is read from there.
    return ok(Json{{"track_id", inquiries.back().id}});
  }

  KeepingBudget::Refusal charge(int64_t user, size_t bytes) {
    // Without a budget nothing is limited and each charge succeeds. A charge of 0 bytes, as for
    // the content's inquiries, goes through the same call.
    return records ? records->take(user, bytes) : KeepingBudget::Refusal::None;
  }
  void giveBack(int64_t user, size_t bytes) {
    if (records) records->give(user, bytes);
  }

  // Returns a pointer into the vector: use it before an inquiry is added or erased, and never
  // after the lock is released.
  Inquiry* inquiry(int64_t id) {
    for (auto& q : inquiries) {
      if (q.id == id) return &q;
    }
    return nullptr;
  }

  bool heard(const Inquiry& q, int64_t viewer) const {
    if (viewer == 0) return false;
    // The asker hears for free, a payer is in `listeners`, and whoever answered may hear the rest
    // too. Friends who were asked but have not answered are not included; mayRead() adds them.
    if (q.asker == viewer || q.listeners.count(viewer) > 0) return true;
    return std::any_of(q.replies.begin(), q.replies.end(), [&](const Reply& r) { return r.user == viewer; });
  }

  Json channelRecord(const Channel& c, int64_t viewer) const {
    const Article* last = c.articles.empty() ? nullptr : &c.articles.front();
    const bool subscribed = viewer != 0 && subscriptions.count(viewer) > 0 && subscriptions.at(viewer).count(c.id) > 0;
    return Json{{"channel_id", c.id},
                {"channel_title", c.title},
                {"channel_index_avastar", c.icon.empty() ? std::string() : baseUrl() + "/demo/" + c.icon},
                {"channel_last_article", last ? last->title : ""},
                {"article_readcount", last ? last->reads : 0},
                {"create_time", last ? last->time : 0},
                {"channel_subscribed", subscribed ? 1 : 0}};
  }

  // Limits a list to the body's request_num when that is a positive number.
  static Json limited(const Json& list, const Json& body) {
    const int64_t limit = integerIn(body, "request_num", 0);
    // A limit that is absent, zero, negative or unreadable means the whole list. Callers sort
    // first, so the cut keeps the entries at the front.
    if (limit <= 0 || static_cast<int64_t>(list.size()) <= limit) return list;
    Json out = Json::array();
    for (int64_t i = 0; i < limit; ++i) out.push_back(list[static_cast<size_t>(i)]);
    return out;
  }

  Json latestInformation(const Json& body, int64_t viewer) const {
    std::vector<const Channel*> ordered;
    for (const auto& c : channels) ordered.push_back(&c);
    // A channel without articles counts as time 0 and goes to the end; the stable sort keeps such
    // channels in the content's order.
    auto latest = [](const Channel* c) { return c->articles.empty() ? 0 : c->articles.front().time; };
    std::stable_sort(ordered.begin(), ordered.end(), [&](auto* a, auto* b) { return latest(a) > latest(b); });
    Json list = Json::array();
    for (const auto* c : ordered) list.push_back(channelRecord(*c, viewer));
    return ok(Json{{"data_list", limited(list, body)}});
  }

  std::vector<ApiDiscover::Transfer> allTransfers() const {
    // Works on a copy, so the trades from the source are added to this answer only and do not pile
    // up in the content's list. The source runs under the state's lock.
    std::vector<ApiDiscover::Transfer> all = transfers;
    if (tradesSource) {
      for (auto& t : tradesSource()) all.push_back(std::move(t));
    }
    return all;
  }

  Json latestDynamics(const Json& body, int64_t viewer) const {
    std::vector<std::pair<int64_t, Json>> records;
    std::map<int64_t, std::vector<const ApiDiscover::Transfer*>> byUser;
    // The map holds pointers into this vector, so it has to stay a named local that is not changed
    // until the records are built.
    const std::vector<ApiDiscover::Transfer> traded = allTransfers();
    for (const auto& t : traded) {
      // The viewer's own trades are left out, as their own inquiries are further down. A user
      // enters the map only with a first trade, so each list has a front().
      if (t.user != viewer) byUser[t.user].push_back(&t);
    }
    for (auto& [user, list] : byUser) {
      std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->time > b->time; });
      Json vos = Json::array();
      for (const auto* t : list) {
        const demo::Security* s = world.security(t->stock);
        vos.push_back(Json{{"score", t->time}, {"stock_name", s ? s->name : ""}, {"stock_code", s ? s->code : ""}});
      }
      // All trades of one user make a single record, dated by the newest. Someone who traded at
      // 10:00 and 14:00 appears once, at 14:00, with both stocks.
      records.emplace_back(list.front()->time, Json{{"dynamic_type", "Transfer"},
                                                    {"dynamic_time", list.front()->time},
                                                    {"user_id", user},
                                                    {"nick_name", nick(user)},
                                                    {"user_avatar", avatar(user)},
                                                    {"user_transfer_vos", vos},
                                                    {"transfer_subscribed", followed(viewer, user) ? 1 : 0}});
    }
    for (const auto& q : inquiries) {
      if (q.asker == viewer) continue;
      Json avatars = Json::array();
      for (const auto& r : q.replies) avatars.push_back(avatar(r.user));
      records.emplace_back(q.time, Json{{"dynamic_type", "Track"},
                                        {"dynamic_time", q.time},
                                        {"user_id", q.asker},
                                        {"nick_name", nick(q.asker)},
                                        {"track_id", q.id},
                                        {"track_avastar", avatar(q.asker)},
                                        {"create_time", q.time},
                                        {"total_count", static_cast<int64_t>(q.replies.size())},
                                        {"user_avastars", avatars},
                                        {"track_eavesdropd", heard(q, viewer) ? 1 : 0}});
    }
    // Merges the two kinds by time. At equal times the stable sort leaves trades ahead of
    // inquiries, in the order they were added.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    Json list = Json::array();
    for (auto& [time, record] : records) list.push_back(std::move(record));
    return ok(Json{{"data_list", limited(list, body)}});
  }

  // The viewer's channels by id, the page after last_channel_id, request_num of them.
  Json subscribed(const Json& body, int64_t viewer) const {
    const int64_t after = integerIn(body, "last_channel_id", 0);
    std::vector<const Channel*> mine;
    for (const auto& c : channels) {
      if (viewer != 0 && subscriptions.count(viewer) > 0 && subscriptions.at(viewer).count(c.id) > 0 && c.id > after) {
        mine.push_back(&c);
      }
    }
    // Paging works by id, so the list must be in id order: with channels 2, 3, 5, 8 and 9,
    // last_channel_id 3 and request_num 2 give 5 and 8. A missing last_channel_id reads as 0 and
    // starts at the front.
    std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->id < b->id; });
    Json list = Json::array();
    for (const auto* c : mine) list.push_back(channelRecord(*c, viewer));
    return ok(Json{{"data_list", limited(list, body)}});
  }

  Json subscribe(const Json& body, int64_t viewer, bool on) {
    if (viewer == 0) return signInFirst();
    const int64_t id = integerIn(body, "channel_id", 0);
    if (!channel(id)) return fail(1, "频道不存在");
    if (on) {
      // A set, so subscribing twice succeeds and counts once, unlike an article's upvote, which is
      // refused the second time.
      subscriptions[viewer].insert(id);
    } else {
      subscriptions[viewer].erase(id);
      // Pushes go with the subscription, which keeps the rule of push(): without this line a user
      // could stay on the pushes of a channel they left.
      pushes[viewer].erase(id);
    }
    writeKept();
    return ok();
  }

  Json eavesdrop(const Json& body, int64_t viewer) {
    if (viewer == 0) return signInFirst();
    Inquiry* q = inquiry(integerIn(body, "track_id", 0));
    if (!q) return fail(1, "打听不存在");
    // Someone who may already hear it is not charged again, so a repeated request costs nothing
    // and simply reports the balance.
    if (heard(*q, viewer)) return ok(Json{{"mod_count", balance(viewer)}});
    // The price the client showed has to match the one in force; a missing price reads as -1 and
    // is refused before any points move.
    if (integerIn(body, "mod_count", -1) != price) return fail(3, "偷听价格不符");
    if (!spend(viewer, price, "偷听")) return fail(4, "塔豆不足");
    // Recorded only once the payment went through. From here on heard() lets the user read the
    // replies.
    q->listeners.insert(viewer);
    return ok(Json{{"mod_count", balance(viewer)}});
  }

  // An inquiry runs for six hours from its start, as the ask screen always asks.
  static constexpr int64_t kValidMillis = 360 * 60 * 1000;

  // The inquiries `user_id` started, newest first, as the viewer sees them.
  Json trackList(const Json& body, int64_t viewer) const {
    const int64_t user = integerIn(body, "user_id", 0);
    std::vector<const Inquiry*> started;
    for (const auto& q : inquiries) {
      if (q.asker == user) started.push_back(&q);
    }
    // Newest first; inquiries of the same time stay in the order they were added.
    std::stable_sort(started.begin(), started.end(), [](auto* a, auto* b) { return a->time > b->time; });
    Json list = Json::array();
    for (const auto* q : started) {
      int64_t up = 0, down = 0, normal = 0;
      Json avatars = Json::array();
      for (const auto& r : q->replies) {
        (r.opinion == 1 ? up : r.opinion == 2 ? down : normal) += 1;
        avatars.push_back(avatar(r.user));
      }
      const demo::Security* s = world.security(q->stock);
      // For a stock the world does not know, the code is the part before the first dot, or the
      // whole text when there is none.
      const std::string code = s ? s->code : q->stock.substr(0, q->stock.find('.'));
      list.push_back(Json{{"track_id", q->id},
                          {"track_stockcode", code},
                          {"track_stockname", s ? s->name : ""},
                          {"track_content", q->question},
                          {"total_count", static_cast<int64_t>(q->replies.size())},
                          {"up_count", up},
                          {"down_count", down},
                          {"normal_count", normal},
                          {"user_avastars", avatars},
                          {"track_status", q->status},
                          {"create_time", q->time},
                          {"valid_time", q->time + kValidMillis},
                          {"track_eavesdropd", heard(*q, viewer) ? 1 : 0}});
    }
    return ok(Json{{"data_list", list}});
  }

  // Only the asker deletes an inquiry.
  Json deleteTrack(const Json& body, int64_t viewer) {
    const int64_t id = integerIn(body, "track_id", 0);
    auto it = std::find_if(inquiries.begin(), inquiries.end(), [&](const Inquiry& q) { return q.id == id; });
    if (it == inquiries.end()) return fail(1, "打听不存在");
    if (it->asker != viewer) return fail(2, "只能删除自己的打听");
    // Asker and repliers each paid for their own part, so each gets their own amount back. This
    // must come before the erase, which ends the life of the record the amounts are read from. The
    // daily count stays as it is.
    giveBack(it->asker, it->charged);
    for (const auto& r : it->replies) giveBack(r.user, r.charged);
    inquiries.erase(it);
    return ok();
  }

  // --- answering and reading inquiries ---------------------------------------------------------

  // Who may read an inquiry's replies: its asker, the friends it was put to, and payers.
  bool mayRead(const Inquiry& q, int64_t viewer) const { return heard(q, viewer) || q.asked.count(viewer) > 0; }

  static bool replied(const Inquiry& q, int64_t viewer) {
    // Looks through the replies themselves, so there is no second list of who answered that could
    // fall out of step with them.
    return std::any_of(q.replies.begin(), q.replies.end(), [&](const Reply& r) { return r.user == viewer; });
  }

  Json repliedQuery(const Json& body, int64_t viewer) {
    const Inquiry* q = inquiry(integerIn(body, "track_id", 0));
    if (!q) return fail(1, "打听不存在");
    return ok(Json{{"has_replied", replied(*q, viewer)}});
  }

  // Only a friend the inquiry was put to answers, once, while it runs, with an opinion of 1 to 3 and
  // a voice the peer received.
  Json reply(const Json& body, int64_t viewer) {
    Inquiry* q = inquiry(integerIn(body, "track_id", 0));
    if (!q) return fail(1, "打听不存在");
    // Tested before the status and the voice, so that someone who was not asked learns only this.
    if (q->asked.count(viewer) == 0) return fail(2, "没有向你打听");
    if (replied(*q, viewer)) return fail(3, "你已经回答过这条打听");
    if (q->status >= 3) return fail(4, "打听已结束");
    const int64_t opinion = integerIn(body, "track_reply_flag", 0);
    if (opinion < 1 || opinion > 3) return fail(5, "请选择看法");
    const std::string voice = textIn(body, "msg_key");
    // The voice has to be uploaded first and named by its key. Without an upload hook no voice can
    // be confirmed, and every reply is refused.
    if (voice.empty() || !uploaded || !uploaded(voice)) return fail(6, "语音不存在");
    auto seconds = body.find("msg_content");
    // The length must be a JSON number above 0. Text is not accepted here, unlike in the fields
    // read with integerIn().
    if (seconds == body.end() || !seconds->is_number() || seconds->get<double>() <= 0) return fail(7, "语音时长不符");
    Reply r;
    r.user = viewer;
    r.opinion = opinion;
    r.time = nowMillis();
    r.seconds = seconds->get<double>();
    // After the inquiry's others: a kept reply left out leaves its id unused.
    r.id = q->id * 100 + 1;
    // With replies 700101 and 700103 left on inquiry 7001 the next is 700104; counting the replies
    // instead would give 700103 a second time.
    for (const auto& other : q->replies) r.id = std::max(r.id, other.id + 1);
    r.upload = voice;
    r.charged = replyBytes(r);
    if (auto refusal = charge(viewer, r.charged); refusal != KeepingBudget::Refusal::None) {
      return keepingRefused(refusal, "内容");
    }
    q->replies.push_back(std::move(r));
    return ok();
  }

  // Where a reply's voice is fetched: the content's own file, or the upload through the download
  // route of the caller's token.
  std::string voiceAddress(const Reply& r, const Json& body) const {
    // This address has to match the path under which voices() offers the content's file, or the
    // client would fetch nothing.
    if (r.upload.empty()) return baseUrl() + "/demo/voices/" + std::to_string(r.id) + "/reply.aac";
    return baseUrl() + "/user/func_file_download/" + r.upload + "/" + textIn(body, "access_token");
  }

  Json detail(const Json& body, int64_t viewer) const {
    // The lookup is shared with the methods that change inquiries and is therefore not const; the
    // result is held as const here and only read.
    const Inquiry* q = const_cast<State*>(this)->inquiry(integerIn(body, "track_id", 0));
    if (!q) return fail(1, "打听不存在");
    if (!mayRead(*q, viewer)) return fail(8, "请先偷听");
    const demo::Security* s = world.security(q->stock);
    const auto dot = q->stock.find('.');
    // Indexed by the opinion itself, 1 to 3, so slot 0 stays unused.
    int64_t counts[4] = {0, 0, 0, 0};
    Json list = Json::array();
    for (const auto& r : q->replies) {
      // Opinions from the content or the kept file are not checked on loading, so the range test
      // here keeps an odd value from writing outside the array.
      if (r.opinion >= 1 && r.opinion <= 3) ++counts[r.opinion];
      list.push_back(Json{{"track_reply_id", r.id},
                          {"user_avastar", avatar(r.user)},
                          {"nick_name", nick(r.user)},
                          {"reply_time", r.time},
                          {"upvote_count", static_cast<int64_t>(r.upvoters.size())},
                          {"eavesdrop_count", static_cast<int64_t>(r.heardBy.size())},
                          {"msg_content", r.seconds},
                          {"msg_key", voiceAddress(r, body)},
                          {"reply_eavesdrop", r.heardBy.count(viewer) > 0 ? 1 : 0},
                          {"reply_upvoted", r.upvoters.count(viewer) > 0 ? 1 : 0}});
    }
    return ok(Json{{"data_list", list},
                   {"track_status", q->status},
                   {"user_avastar", avatar(q->asker)},
                   {"nick_name", nick(q->asker)},
                   {"total_count", static_cast<int64_t>(q->replies.size())},
                   {"eavesdrop_count", static_cast<int64_t>(q->listeners.size())},
                   {"track_stockcode", s ? s->code : q->stock.substr(0, dot)},
                   {"track_stockname", s ? s->name : ""},
                   {"track_stocktype", dot == std::string::npos ? "" : q->stock.substr(dot + 1)},
                   {"track_content", q->question},
                   {"up_count", counts[1]},
                   {"down_count", counts[2]},
                   {"normal_count", counts[3]}});
  }

  Json statusQuery(const Json& body, int64_t viewer) {
    const Inquiry* q = inquiry(integerIn(body, "track_id", 0));
    if (!q) return fail(1, "打听不存在");
    // Open to any signed-in viewer, as it gives away only the status and whether the replies may
    // be heard.
    return ok(Json{{"track_status", q->status}, {"track_eavesdropd", heard(*q, viewer) ? 1 : 0}});
  }

  // A reply of an inquiry the viewer may read; the failure otherwise.
  std::pair<Reply*, Json> readableReply(const Json& body, int64_t viewer) {
    Inquiry* q = inquiry(integerIn(body, "track_id", 0));
    if (!q) return {nullptr, fail(1, "打听不存在")};
    // Replies are looked up only after the right to read is settled, so a viewer without it cannot
    // tell which reply ids exist. The first of the pair is null exactly when the second holds a
    // refusal.
    if (!mayRead(*q, viewer)) return {nullptr, fail(8, "请先偷听")};
    const int64_t id = integerIn(body, "track_reply_id", 0);
    for (auto& r : q->replies) {
      if (r.id == id) return {&r, Json()};
    }
    return {nullptr, fail(9, "回答不存在")};
  }
  static Json counts(const Reply& r) {
    return ok(Json{{"upvote_count", static_cast<int64_t>(r.upvoters.size())},
                   {"eavesdrop_count", static_cast<int64_t>(r.heardBy.size())}});
  }

  Json replyHeard(const Json& body, int64_t viewer) {
    auto [r, failure] = readableReply(body, viewer);
    if (!r) return failure;
    // A set of users: playing the same voice again does not raise the count.
    r->heardBy.insert(viewer);
    return counts(*r);
  }

  // Upvotes count in the voting period (status 3) only, once per user, in the caller's own name.
  Json upvoteReply(const Json& body, int64_t viewer, bool on) {
    auto [r, failure] = readableReply(body, viewer);
    if (!r) return failure;
    // The inquiry is certain to be found: readableReply() has just found it by the same id, and
    // the lock has been held since.
    if (inquiry(integerIn(body, "track_id", 0))->status != 3) return fail(10, "有效点赞时间已过");
    // The name is compared only when an upvote is given. Cancelling uses the viewer's own entry in
    // any case, so no name is needed.
    if (on && integerIn(body, "upvote_user_id", 0) != viewer) return fail(11, "点赞用户不符");
    if (on == (r->upvoters.count(viewer) > 0)) return fail(2, on ? "已经点过赞了" : "尚未点赞");
    if (on) {
      r->upvoters.insert(viewer);
    } else {
      r->upvoters.erase(viewer);
    }
    return counts(*r);
  }

  // --- kept over a restart ---------------------------------------------------------------------

  static Json idList(const std::set<int64_t>& ids) { return Json(std::vector<int64_t>(ids.begin(), ids.end())); }

  Json keptInquiries() const {
    // Writes all inquiries, the content's too, because upvotes, listeners and status change on
    // those as well and restore() replaces the whole list. keptInquiry() reads the same keys, so
    // the two change together.
    Json list = Json::array();
    for (const auto& q : inquiries) {
      Json replies = Json::array();
      for (const auto& r : q.replies) {
        replies.push_back(Json{{"reply_id", r.id},       {"user", r.user},     {"opinion", r.opinion},
                               {"time", r.time},         {"seconds", r.seconds}, {"voice", r.upload},
                               {"upvoters", idList(r.upvoters)}, {"heard_by", idList(r.heardBy)}});
      }
      // "charged" is written as yes or no and not as bytes: the size is measured again on reading,
      // since the records may then take a different amount of memory.
      list.push_back(Json{{"track_id", q.id},       {"asker", q.asker},       {"time", q.time},
                          {"status", q.status},     {"stock", q.stock},       {"question", q.question},
                          {"charged", q.charged > 0}, {"asked", idList(q.asked)}, {"listeners", idList(q.listeners)},
                          {"replies", replies}});
    }
    return list;
  }

  // The ids of a kept list that `keep` takes; false when it is no list of whole numbers.
  static bool keptIds(const Json& row, const char* key, const std::function<bool(int64_t)>& keep,
                      std::set<int64_t>& out) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_array()) return false;
    for (const auto& id : *it) {
      // One entry of another type makes the list invalid, whereas an id that `keep` does not take
      // is just passed over. `out` may be partly filled on failure, so the caller must discard the
      // record.
      if (!id.is_number_integer()) return false;
      if (keep(id.get<int64_t>())) out.insert(id.get<int64_t>());
    }
    return true;
  }

  // A kept inquiry as keptInquiries() writes it, its users those `known` names; nullopt when it is not
  // such a record or its asker is unknown. Not charged yet.
  std::optional<Inquiry> keptInquiry(const Json& entry, const std::function<bool(int64_t)>& known) const {
    Inquiry q;
    const auto charged = entry.is_object() ? entry.find("charged") : entry.end();
    const auto replies = entry.is_object() ? entry.find("replies") : entry.end();
    // Friends are checked against the world and not `known`, because startInquiry() lets an
    // inquiry be put only to users of the world.
    const auto inWorld = [this](int64_t id) { return world.user(id) != nullptr; };
    // The test for an object comes first and stops the chain, so the later reads work on an object
    // only. The stock may be 129 characters long: 64 for the code, the dot, and 64 for the type.
    if (!entry.is_object() || !keptWhole(entry, "track_id", q.id) || !keptWhole(entry, "asker", q.asker) ||
        !keptWhole(entry, "time", q.time) || !keptWhole(entry, "status", q.status) ||
        !keptText(entry, "stock", q.stock, 2 * kMostInquiryStockText + 1) ||
        !keptText(entry, "question", q.question, kMostQuestion) || charged == entry.end() || !charged->is_boolean() ||
        !keptIds(entry, "asked", inWorld, q.asked) || !keptIds(entry, "listeners", known, q.listeners) ||
        replies == entry.end() || !replies->is_array() || !known(q.asker)) {
      return std::nullopt;
    }
    // A reply of the wrong form drops the whole inquiry, while one that breaks only the rules
    // about its user is passed over and the rest stay.
    for (const auto& row : *replies) {
      Reply r;
      if (!row.is_object() || !keptWhole(row, "reply_id", r.id) || !keptWhole(row, "user", r.user) ||
          !keptWhole(row, "opinion", r.opinion) || !keptWhole(row, "time", r.time) ||
          !keptNumber(row, "seconds", r.seconds) || !keptText(row, "voice", r.upload) ||
          !keptIds(row, "upvoters", known, r.upvoters) || !keptIds(row, "heard_by", known, r.heardBy)) {
        return std::nullopt;
      }
      // Only a friend it was put to answers an inquiry, once.
      if (q.asked.count(r.user) == 0 || replied(q, r.user) || !known(r.user)) continue;
      q.replies.push_back(std::move(r));
    }
    // Measured after the friends are filtered, so the charge covers what is held now and may be
    // less than at the start.
    if (charged->get<bool>()) q.charged = inquiryBytes(q);
    return q;
  }

  std::vector<ApiDiscover::KeptVoice> restore(const Json& kept, const std::function<bool(int64_t)>& known) {
    // The new list is built apart and swapped in at the end, so the inquiries in memory stay
    // complete until then. Their room is given back only after the kept ones have been charged.
    std::vector<Inquiry> read;
    std::vector<ApiDiscover::KeptVoice> voices;
    for (const auto& entry : kept) {
      std::optional<Inquiry> q = keptInquiry(entry, known);
      // Of two entries with the same id the first one stays; an id must name a single inquiry, as
      // every lookup stops at the first match.
      if (!q || std::any_of(read.begin(), read.end(), [&](const Inquiry& other) { return other.id == q->id; })) continue;
      if (charge(q->asker, q->charged) != KeepingBudget::Refusal::None) {
        std::fprintf(stderr, "api_peer: the kept inquiry %lld no longer fits\n", static_cast<long long>(q->id));
        continue;
      }
      std::vector<Reply> replies;
      for (auto& r : q->replies) {
        // Only uploaded voices are charged and reported. A reply of the content comes back without
        // either.
        if (!r.upload.empty()) {
          r.charged = replyBytes(r);
          if (charge(r.user, r.charged) != KeepingBudget::Refusal::None) {
            std::fprintf(stderr, "api_peer: the kept reply %lld no longer fits\n", static_cast<long long>(r.id));
            // A reply that no longer fits is left out alone, and its inquiry stays. Its voice is
            // not reported either, so the returned list names only uploads that a restored reply
            // uses.
            continue;
          }
          voices.push_back({r.id, r.user, r.upload});
        }
        replies.push_back(std::move(r));
      }
      q->replies = std::move(replies);
      read.push_back(std::move(*q));
    }
    for (const auto& q : inquiries) {
      giveBack(q.asker, q.charged);
      for (const auto& r : q.replies) giveBack(r.user, r.charged);
    }
    inquiries = std::move(read);
    return voices;
  }

  std::function<bool(const std::string& fileId)> uploaded;
  ApiDiscover::People people;
  std::string keptPath;  // "" while nothing is kept
  KeptAside aside;       // what the kept file holds of the users left out of the run
};

ApiDiscover::ApiDiscover(const demo::World& world, const std::string& contentPath, std::function<std::string()> baseUrl)
    : state_(std::make_unique<State>(world, std::move(baseUrl))) {
  // Pictures and voices are looked for beside the content file. A path without a slash means the
  // current folder.
  const auto slash = contentPath.find_last_of('/');
  state_->folder = slash == std::string::npos ? std::string(".") : contentPath.substr(0, slash);
  std::ifstream file(contentPath);
  Json content = file ? Json::parse(file, nullptr, /*allow_exceptions=*/false) : Json(Json::value_t::discarded);
  // A missing or malformed file is reported and treated as empty content, so the object still
  // works: lists come back empty, and prices and limits keep their defaults.
  if (content.is_discarded() || !content.is_object()) {
    std::fprintf(stderr, "api_peer: cannot read the discover content %s\n", contentPath.c_str());
    content = Json::object();
  }
  state_->load(content);
}

ApiDiscover::~ApiDiscover() = default;

const std::vector<std::string>& ApiDiscover::functions() {
  // Each name here has its branch in answer(); a new function needs both, since answer() gives
  // nullopt for a name it has no branch for.
  static const std::vector<std::string> names = {
      "func_banner_query",       "func_latest_dynamic_query", "func_latest_information_query",
      "func_channel_subscribe",  "func_channel_unsubscribe",
      "func_param_query",        "func_track_eavesdrop",      "func_user_subscribe_query",
      "func_channel_class_query", "func_channels_query",      "func_channel_info",
      "func_article_query",      "func_article_upvote",       "func_article_upvote_cancel",
      "func_article_add_count",  "func_channel_push",         "func_channel_unpush",
      "func_user_point_query",   "func_track_daily_count_query", "func_track_start",
      "func_track_query",        "func_track_del",
      "func_track_replied_query", "func_track_reply",         "func_track_detail_query",
      "func_track_status_query", "func_track_reply_eavesdrop", "func_track_upvote",
      "func_track_upvote_cancel"};
  return names;
}

std::optional<Json> ApiDiscover::answer(const std::string& function, const Json& body, int64_t viewer) {
  State& s = *state_;
  // What a user changes or owns is answered for the demo users only; another token keeps the fixture
  // file's answer, as it had before this content.
  if (viewer == 0 && function != "func_banner_query" && function != "func_latest_dynamic_query" &&
      function != "func_latest_information_query" && function != "func_param_query") {
    return std::nullopt;
  }
  // Held for the whole answer, so each request sees and leaves a consistent state, and the State
  // methods can pass pointers among themselves.
  std::lock_guard lock(s.mutex);
  if (function == "func_banner_query") {
    Json list = Json::array();
    for (const auto& b : s.banners) {
      list.push_back(Json{{"banner_id", b.value("id", int64_t{0})},
                          {"banner_content", s.baseUrl() + "/demo/" + b.value("picture", "")},
                          {"banner_url", s.baseUrl() + "/" + b.value("page", "")}});
    }
    return ok(Json{{"data_list", list}});
  }
  if (function == "func_latest_dynamic_query") return s.latestDynamics(body, viewer);
  if (function == "func_latest_information_query") return s.latestInformation(body, viewer);
  if (function == "func_user_subscribe_query") return s.subscribed(body, viewer);
  if (function == "func_channel_subscribe") return s.subscribe(body, viewer, true);
  if (function == "func_channel_unsubscribe") return s.subscribe(body, viewer, false);
  if (function == "func_param_query") {
    // Only this one parameter type is answered here, with the price that eavesdrop() will ask for.
    // The other types give nullopt.
    if (textIn(body, "businsys_param_type") != "3") return std::nullopt;
    return ok(Json{{"data_list", Json::array({Json{{"int_config", s.price}}})}});
  }
  if (function == "func_track_eavesdrop") return s.eavesdrop(body, viewer);
  if (function == "func_user_point_query") return ok(Json{{"current_amount", s.balance(viewer)}});
  if (function == "func_track_daily_count_query") {
    // What is left of the day: a limit of 3 with 2 started gives 1. It does not go below 0, even
    // if the count exceeds the limit.
    return ok(Json{{"num", std::max<int64_t>(0, s.dailyAsks - s.askedToday(viewer))}});
  }
  if (function == "func_track_start") return s.startInquiry(body, viewer);
  if (function == "func_track_replied_query") return s.repliedQuery(body, viewer);
  if (function == "func_track_reply") return s.reply(body, viewer);
  if (function == "func_track_detail_query") return s.detail(body, viewer);
  if (function == "func_track_status_query") return s.statusQuery(body, viewer);
  if (function == "func_track_reply_eavesdrop") return s.replyHeard(body, viewer);
  if (function == "func_track_upvote") return s.upvoteReply(body, viewer, true);
  if (function == "func_track_upvote_cancel") return s.upvoteReply(body, viewer, false);
  if (function == "func_channel_class_query") return s.groupList();
  if (function == "func_channels_query") return s.groupChannels(body, viewer);
  if (function == "func_channel_info") return s.channelInfo(body, viewer);
  if (function == "func_article_query") return s.articleList(body, viewer);
  if (function == "func_article_upvote") return s.upvote(body, viewer, true);
  if (function == "func_article_upvote_cancel") return s.upvote(body, viewer, false);
  if (function == "func_article_add_count") return s.addCount(body);
  if (function == "func_channel_push") return s.push(body, viewer, true);
  if (function == "func_channel_unpush") return s.push(body, viewer, false);
  if (function == "func_track_query") return s.trackList(body, viewer);
  if (function == "func_track_del") return s.deleteTrack(body, viewer);
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> ApiDiscover::pictures() const {
  std::vector<std::pair<std::string, std::string>> out;
  // The set makes each file be read once, however many banners and articles show it.
  std::set<std::string> names;
  for (const auto& b : state_->banners) names.insert(b.value("picture", ""));
  for (const auto& c : state_->channels) {
    for (const auto& a : c.articles) {
      if (!a.picture.empty()) names.insert(a.picture);
    }
  }
  for (const auto& name : names) {
    std::ifstream file(state_->folder + "/" + name, std::ios::binary);
    // A picture that cannot be opened is left out and the others are still returned.
    if (!file) continue;
    std::stringstream bytes;
    bytes << file.rdbuf();
    out.emplace_back("/demo/" + name, bytes.str());
  }
  return out;
}

std::optional<std::string> ApiDiscover::sharePage(const std::string& path, const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  char* end = nullptr;
  const long long number = std::strtoll(id.c_str(), &end, 10);
  // The id has to be a number from start to end: "12abc" and "" have no page.
  if (id.empty() || !end || *end != '\0') return std::nullopt;
  // Enough for text between tags, which is where these pages put it; quotes are left as they are,
  // so it does not suit attribute values.
  auto escaped = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else out += c;
    }
    return out;
  };
  if (path == kSharedChannelPage) {
    const Channel* c = state_->channel(number);
    if (!c) return std::nullopt;
    std::string html = "<html><body><h1>" + escaped(c->title) + "</h1><p>" + escaped(c->profile) + "</p>";
    for (const auto& a : c->articles) html += "<p>" + escaped(a.title) + "</p>";
    return html + "</body></html>";
  }
  if (path == kSharedArticlePage) {
    const Channel* owner = nullptr;
    const Article* a = state_->article(number, &owner);
    if (!a) return std::nullopt;
    // `owner` needs no test: article() sets it whenever it returns an article.
    return "<html><body><h1>" + escaped(a->title) + "</h1><p>" + escaped(owner->title) + "</p><p>" +
           escaped(a->digest) + "</p></body></html>";
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> ApiDiscover::voices() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& q : state_->inquiries) {
    for (const auto& r : q.replies) {
      // Uploads are fetched through the download route, so only the content's replies are read
      // here. Reply 1202 comes from "voices/1202.aac" and is offered under
      // "/demo/voices/1202/reply.aac", the address voiceAddress() gives out.
      if (!r.upload.empty()) continue;
      std::ifstream file(state_->folder + "/voices/" + std::to_string(r.id) + ".aac", std::ios::binary);
      if (!file) continue;
      std::stringstream bytes;
      bytes << file.rdbuf();
      out.emplace_back("/demo/voices/" + std::to_string(r.id) + "/reply.aac", bytes.str());
    }
  }
  return out;
}

void ApiDiscover::setUploads(std::function<bool(const std::string& fileId)> uploaded) {
  // The hook is called from reply() while this lock is held.
  std::lock_guard lock(state_->mutex);
  state_->uploaded = std::move(uploaded);
}

void ApiDiscover::keepIn(const std::string& path, const std::function<bool(int64_t)>& isUser,
                         const std::set<int64_t>& leftOut) {
  std::optional<Json> kept = readKeptJson(path, "channels and upvotes");
  KeptAside aside(leftOut);
  if (kept) {
    // Takes the entries of the left-out users before the filter below, which would drop them as
    // unknown and so lose them at the next write.
    for (const char* name : State::kChoices) aside.members(*kept, name);
    // Asked before the state's lock is taken: `isUser` takes the server's own.
    for (auto& [name, byUser] : kept->items()) {
      // "reads" is keyed by article ids, so the test for known users must not touch it.
      if (!byUser.is_object() || name == State::kReads) continue;
      Json known = Json::object();
      for (auto& [user, ids] : byUser.items()) {
        const int64_t id = std::strtoll(user.c_str(), nullptr, 10);
        // Choices of users that neither the world nor the server knows are dropped. Text that is
        // no number reads as 0, and 0 is not put to `isUser`.
        if (state_->world.user(id) || (id != 0 && isUser && isUser(id))) known[user] = std::move(ids);
      }
      byUser = std::move(known);
    }
  }
  std::lock_guard lock(state_->mutex);
  state_->keptPath = path;
  state_->aside = std::move(aside);
  // Without a readable file the content's subscriptions and counts stay, and the first change
  // writes them to `path` along with it.
  if (kept) state_->readKept(*kept);
}

void ApiDiscover::setKeepingBudget(KeepingBudget* records) {
  std::lock_guard lock(state_->mutex);
  // The budget is not owned and must outlive its use here. Set it before inquiries are restored:
  // what is restored without one is never charged to it.
  state_->records = records;
}

bool ApiDiscover::changesInquiries(const std::string& function) {
  // The functions after which keptInquiries() can give something else, for a caller that keeps
  // inquiries. Pure queries are absent, and a new function that changes an inquiry has to be
  // added.
  static const std::set<std::string> changes = {"func_track_start",           "func_track_del",
                                                "func_track_eavesdrop",       "func_track_reply",
                                                "func_track_reply_eavesdrop", "func_track_upvote",
                                                "func_track_upvote_cancel"};
  return changes.count(function) > 0;
}

Json ApiDiscover::keptInquiries() const {
  std::lock_guard lock(state_->mutex);
  return state_->keptInquiries();
}

int64_t ApiDiscover::nextInquiryId() const {
  std::lock_guard lock(state_->mutex);
  int64_t next = state_->nextInquiryId;
  // Covers inquiries of the content above the floor too, so the number handed out is past every id
  // in use, not only past those started here.
  for (const auto& q : state_->inquiries) next = std::max(next, q.id + 1);
  return next;
}

void ApiDiscover::restoreNextInquiryId(int64_t next) {
  std::lock_guard lock(state_->mutex);
  // The floor is only ever raised; a kept number that is lower, not positive or above the greatest
  // allowed id changes nothing.
  if (next > 0 && next <= kMostInquiryId) state_->nextInquiryId = std::max(state_->nextInquiryId, next);
}

Json ApiDiscover::keptAsksToday() const {
  std::lock_guard lock(state_->mutex);
  Json users = Json::array();
  for (const auto& [user, count] : state_->asksToday) users.push_back(Json{{"user_id", user}, {"count", count}});
  // The day goes with the counts, so that restoreAsksToday() can tell whether they still apply.
  return Json{{"day", state_->asksDay}, {"users", users}};
}

void ApiDiscover::restoreAsksToday(const Json& kept) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  s.asksToday.clear();
  s.asksDay = beijingDay(nowMillis());
  // What the users started today and kept: all there is in a file from before the counts were kept.
  for (const auto& q : s.inquiries) {
    // Only inquiries a user started are charged, so `charged` separates them from the content's.
    // The inquiries must already be restored, or this recount finds none.
    if (q.charged > 0 && beijingDay(q.time) == s.asksDay) ++s.asksToday[q.asker];
  }
  int64_t day = 0;
  // Counts of another day, or in the wrong form, are ignored and the recount above stands.
  if (!kept.is_object() || !keptWhole(kept, "day", day) || day != s.asksDay || !kept.value("users", Json()).is_array()) {
    return;
  }
  for (const auto& row : kept["users"]) {
    int64_t user = 0, count = 0;
    if (row.is_object() && keptWhole(row, "user_id", user) && keptWhole(row, "count", count) && count > 0) {
      // The greater of the two counts wins, as the recount misses deleted inquiries. With a limit
      // of 3, a kept count of 5 is first cut to 3, and against a recount of 2 the result is 3.
      s.asksToday[user] = std::max(s.asksToday[user], std::min(count, s.dailyAsks));
    }
  }
}

std::vector<ApiDiscover::KeptVoice> ApiDiscover::voicesIn(const Json& keptInquiries) {
  // Reads its argument only, so it needs no lock. The list must have the form keptInquiries()
  // writes: the keys are taken without a test.
  std::vector<KeptVoice> voices;
  for (const auto& q : keptInquiries) {
    for (const auto& r : q["replies"]) {
      if (!r["voice"].get_ref<const std::string&>().empty()) {
        voices.push_back({r["reply_id"].get<int64_t>(), r["user"].get<int64_t>(), r["voice"].get<std::string>()});
      }
    }
  }
  return voices;
}

std::vector<ApiDiscover::KeptVoice> ApiDiscover::restoreInquiries(const Json& keptInquiries,
                                                                 const std::function<bool(int64_t userId)>& known) {
  std::lock_guard lock(state_->mutex);
  // `known` is called with the state's lock held, unlike `isUser` in keepIn(), so it must not call
  // back into a member that takes this lock.
  return state_->restore(keptInquiries, known);
}

void ApiDiscover::setPeople(People people) {
  std::lock_guard lock(state_->mutex);
  // Names, avatars and follows are asked of these hooks at each answer and not stored, so a change
  // there shows at the next request.
  state_->people = std::move(people);
}

std::vector<std::pair<int64_t, int64_t>> ApiDiscover::contentFollows() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& [viewer, users] : state_->follows) {
    for (int64_t user : users) out.emplace_back(viewer, user);
  }
  return out;
}

void ApiDiscover::setTrackStatus(int64_t trackId, int64_t status) {
  std::lock_guard lock(state_->mutex);
  // An unknown id is ignored. Setting 3 ends the replies and opens the upvotes; a higher value
  // closes both.
  if (Inquiry* q = state_->inquiry(trackId)) q->status = status;
}

std::vector<std::pair<std::string, std::string>> ApiDiscover::pages() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& b : state_->banners) {
    out.emplace_back("/" + b.value("page", ""), "<html><body><h1>" + b.value("title", "") + "</h1></body></html>");
  }
  return out;
}

std::vector<ApiDiscover::Transfer> ApiDiscover::transfers() const {
  std::lock_guard lock(state_->mutex);
  // Calls the trades source under the lock, so the source must not ask this object for its
  // transfers.
  return state_->allTransfers();
}

void ApiDiscover::setTradesSource(std::function<std::vector<Transfer>()> source) {
  std::lock_guard lock(state_->mutex);
  state_->tradesSource = std::move(source);
}

int64_t ApiDiscover::points(int64_t userId) const {
  std::lock_guard lock(state_->mutex);
  return state_->balance(userId);
}

void ApiDiscover::setPointsLedger(PointsLedger ledger) {
  std::lock_guard lock(state_->mutex);
  // Replaces the ledger from the next request on. Points spent locally before are not carried over
  // to it.
  state_->ledger = std::move(ledger);
}

}  // namespace tavi
