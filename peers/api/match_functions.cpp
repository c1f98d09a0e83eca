/*
 * Answers a signed-in user's matching and friendship calls from tables held in memory: pairs of
 * friends, requests, match words, positions and settings. A call enters through answer(), which
 * lets go of functions and callers it does not know, then takes the one mutex and runs the branch
 * for that function. The private helpers take no lock and count on the caller holding it; the
 * mutex is not recursive, so they must not call the public methods that lock. A change of a
 * friendship, a request or a word raises revision_, and a guard in answer() writes the kept file
 * when that count has moved. Registered users have to be added before the kept file is read,
 * because reading drops rows whose users are not known yet.
 */
#include "peers/api/match_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <nlohmann/json.hpp>

#include "peers/api/api_answer.h"
#include "peers/api/kept_json.h"
#include "peers/kept_file.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using api_answer::fail;
using api_answer::kSucceeded;
using api_answer::noSuchUser;
using api_answer::numberIn;
using api_answer::ok;
using api_answer::textIn;

// A whole number within what an id holds; 0 (no one) for anything else.
int64_t idIn(const Json& body, const char* key) {
  const auto value = numberIn(body, key);
  // 9.2e18 is just under 2^63 (about 9.223e18), so the cast below cannot overflow. NaN fails the
  // equality and an infinity fails the bound, so both end as 0.
  const bool whole = value && std::floor(*value) == *value && std::fabs(*value) < 9.2e18;
  return whole ? static_cast<int64_t>(*value) : 0;
}

// The value with `decimals` digits after the point, as the server's JSON writes it.
namespace match_functions {
double rounded(double value, int decimals) {
  char text[64];
  // Going through text gives the double nearest to the short decimal: 2.0 / 3 with 4 decimals
  // becomes "0.6667", then 0.6667, with no tail of digits left by a multiplication and division.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return std::strtod(text, nullptr);
}
}  // namespace match_functions

constexpr const char* kActiveMatchKey = "customsetting.active_match";

// A number as a phone's address book keeps it ("138 0013 8002", "138-0013-8002", "(138)0013-8002",
// "+86 138 0013 8002", "0086 13800138002"; the client takes out only some of the separators) as the
// number a user signs in with: its digits, without the country code. An entry with anything else in it,
// a letter ("1380013800x2") or a "+" that does not lead "+86", is no number: "", which matches no one.
std::string signInNumber(const std::string& kept) {
  // The two bytes of U+00A0 in UTF-8, which has to be matched as a pair since the loop goes byte
  // by byte.
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  std::string digits;
  bool international = false;
  for (size_t i = 0; i < kept.size(); ++i) {
    const char c = kept[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '+' && digits.empty() && !international) {
      // Taken once and only before the first digit; a second or later "+" falls through to the
      // separator test, is not among them, and makes the whole entry no number.
      international = true;
    } else if (kept.compare(i, kNoBreakSpace.size(), kNoBreakSpace) == 0) {
      // Skips all but the last byte; the loop's own ++i steps over that one.
      i += kNoBreakSpace.size() - 1;
    } else if (std::string_view(" -().").find(c) == std::string_view::npos) {
      return "";
    }
  }
  // With a "+" the country code is required: 2 digits of "86" and 11 of the number make 13.
  // Another country's number, or one of another length, gives "".
  if (international) return digits.size() == 13 && digits.compare(0, 2, "86") == 0 ? digits.substr(2) : "";
  // The code is cut only when exactly 11 digits remain: "0086 13800138002" has 15 digits and gives
  // 13800138002, while an 11-digit number that happens to start with 86 stays whole. Digits of
  // other lengths are returned as they are and simply have to equal a user's number to match.
  for (const std::string code : {"0086", "86"}) {
    if (digits.size() == 11 + code.size() && digits.compare(0, code.size(), code) == 0) return digits.substr(code.size());
  }
  return digits;
}

}  // namespace

// The world is held by reference, not copied, so it must outlive this object; pointers to its
// users are handed around inside the class.
MatchWorld::MatchWorld(const demo::World& world, std::function<double(const std::string&)> lastPrice,
                       ShowUser shown)
    : world_(world), lastPrice_(std::move(lastPrice)), shown_(std::move(shown)) {
  for (const auto& u : world_.users) {
    // The smaller id always comes first, so a friendship listed by both users becomes one entry,
    // and each lookup has to order its pair the same way.
    for (int64_t id : u.friends) friendships_.insert({std::min(u.id, id), std::max(u.id, id)});
    for (int64_t id : u.asked) requests_.push_back({u.id, id, "2", false, ++serial_});
    words_[u.id] = {u.matchWord, u.matchOpen};
    if (u.position) positions_[u.id] = *u.position;
  }
}

MatchWorld::Figures MatchWorld::figuresOf(const demo::User& user) const {
  double value = 0, cost = 0;
  for (const auto& h : user.holdings) {
    value += lastPrice_(h.stock) * static_cast<double>(h.amount);
    cost += h.cost * static_cast<double>(h.amount);
  }
  // Without a desk the cash equals the holdings, so the share is 0.5 whenever they are worth
  // anything. For 100 shares at 12 that cost 10 each, value is 1200 and cost 1000: the ratios are
  // 1200 / 2400 = 0.5 and 200 / 1000 = 0.2. The tests against 0 below keep an empty account from
  // dividing by zero.
  const double cash = user.desk ? user.desk->cash : value;
  return Figures{value + cash > 0 ? match_functions::rounded(value / (value + cash), 4) : 0.0,
                 cost > 0 ? match_functions::rounded((value - cost) / cost, 4) : 0.0};
}

void MatchWorld::setCoverOf(std::function<std::string(const demo::User&)> coverOf) { coverOf_ = std::move(coverOf); }

void MatchWorld::keepFriendshipsIn(const std::string& path, const std::set<int64_t>& leftOut) {
  std::lock_guard lock(mutex_);
  // Set before the read, so that changes are still saved to this path when there is no file yet or
  // it was set aside.
  keptPath_ = path;
  // A missing member reads as null, which is no array, so a file lacking either list is refused
  // whole. Words are not asked for here, as a file may lack them.
  std::optional<Json> read = readKeptJson(path, "friendships", [](const Json& kept) {
    return kept.value("friendships", Json()).is_array() && kept.value("requests", Json()).is_array();
  });
  if (!read) return;
  Json& kept = *read;
  // Must come before the loops that read: entries() takes the left-out users' rows out of `kept`,
  // while those loops would drop them as unknown and the next save would lose them.
  aside_ = KeptAside(leftOut);
  // A pair is itself a list of ids, so it goes to names() directly; requests and words are objects
  // and are picked by their keys instead.
  aside_.entries(kept, "friendships", [this](const Json& pair) { return aside_.names(pair); });
  // Requests made from now on are newer than theirs.
  for (const auto& r : aside_.entries(kept, "requests", aside_.naming({"from", "to"}))) {
    serial_ = std::max(serial_, idIn(r, "serial"));
  }
  for (const auto& w : aside_.entries(kept, "words", aside_.naming({"user_id"}))) {
    const auto text = w.find("word");
    // newWord() tests against this set, so a word belonging to a left-out user is not given to
    // someone else before that user returns.
    if (text != w.end() && text->is_string()) wordsAside_.insert(text->get<std::string>());
  }
  // The file replaces the world's friendships rather than adding to them; otherwise a pair
  // unfriended in an earlier run would be friends again after a restart.
  friendships_.clear();
  for (const auto& pair : kept["friendships"]) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer()) continue;
    const int64_t a = pair[0].get<int64_t>(), b = pair[1].get<int64_t>();
    // befriend() raises revision_ here, yet loading causes no write: answer() compares only with
    // the count at its own start. Any of the world's requests it marks are cleared just below.
    if (userOf(a) && userOf(b) && a != b) befriend(a, b);
  }
  requests_.clear();
  for (const auto& r : kept["requests"]) {
    if (!r.is_object()) continue;
    const int64_t from = idIn(r, "from"), to = idIn(r, "to");
    if (!userOf(from) || !userOf(to)) continue;
    requests_.push_back({from, to, textIn(r, "channel"), r.value("accepted", false), idIn(r, "serial")});
    // Keeps serial_ at the highest number seen, so the next ++serial_ is new: after kept serials 3
    // and 7 the next request gets 8.
    serial_ = std::max(serial_, requests_.back().serial);
  }
  // Words are laid over the world's without clearing first, so a user with no row in the file
  // keeps the word the world gave.
  for (const auto& w : kept.value("words", Json::array())) {
    const demo::User* u = w.is_object() ? userOf(idIn(w, "user_id")) : nullptr;
    // A word is the world's or one newWord() made: a few characters.
    const auto text = u ? w.find("word") : w.end();
    if (text == w.end() || !text->is_string() || text->get<std::string>().size() > 64) continue;
    const auto open = w.find("open");
    // A switch that is missing or not a boolean reads as off, so a damaged row does not open a
    // word to others.
    words_[u->id] = {text->get<std::string>(), open != w.end() && open->is_boolean() && open->get<bool>()};
  }
}

// Needs mutex_ held by the caller. It writes the whole state each time, not the change alone, so a
// save that failed is made good by the next one that succeeds.
void MatchWorld::writeKept() const {
  Json friendships = Json::array();
  for (const auto& [a, b] : friendships_) friendships.push_back(Json::array({a, b}));
  Json requests = Json::array();
  for (const auto& r : requests_) {
    requests.push_back(Json{
        {"from", r.from}, {"to", r.to}, {"channel", r.channel}, {"accepted", r.accepted}, {"serial", r.serial}});
  }
  Json words = Json::array();
  for (const auto& [id, w] : words_) words.push_back(Json{{"user_id", id}, {"word", w.text}, {"open", w.open}});
  Json kept{{"friendships", friendships}, {"requests", requests}, {"words", words}};
  // Has to run before the dump, or the rows of the left-out users would vanish from the file with
  // this save.
  aside_.putBack(kept);
  if (!peers::keepFile(keptPath_, kept.dump(1))) {
    std::fprintf(stderr, "api_peer: cannot keep the friendships in %s\n", keptPath_.c_str());
  }
}

// Takes the lock, so code already under it, the callbacks given to this class included, must look
// in friendships_ directly instead of calling this.
bool MatchWorld::areFriends(int64_t a, int64_t b) const {
  std::lock_guard lock(mutex_);
  return friendships_.count({std::min(a, b), std::max(a, b)}) > 0;
}

// Gives the word even while its switch is off; only ownerOfOpenWord() looks at the switch.
std::string MatchWorld::matchWord(int64_t userId) const {
  std::lock_guard lock(mutex_);
  auto it = words_.find(userId);
  return it == words_.end() ? std::string() : it->second.text;
}

// The direction counts: a request from `to` to `from` is not found. The pointer leads into
// requests_ and holds only until that vector changes.
const MatchWorld::Request* MatchWorld::pending(int64_t from, int64_t to) const {
  for (const auto& r : requests_) {
    if (r.from == from && r.to == to && !r.accepted) return &r;
  }
  return nullptr;
}

const demo::User* MatchWorld::userByMobile(const std::string& mobile) const {
  // Without this, an empty number would match the first user who has none; signInNumber() returns
  // "" for an entry that is no number and relies on it.
  if (mobile.empty()) return nullptr;
  for (const demo::User& u : everyone()) {
    // Compares the current number, so after a change the user is no longer found by the old one.
    // The pointer stays good after the list from everyone() is gone, since that holds references
    // to the users themselves.
    if (mobileOf(u) == mobile) return &u;
  }
  return nullptr;
}

const std::string& MatchWorld::mobileOf(const demo::User& user) const {
  auto changed = mobiles_.find(user.id);
  return changed == mobiles_.end() ? user.mobile : changed->second;
}

const demo::User* MatchWorld::foundByNumber(const std::string& mobile, int64_t caller) const {
  const demo::User* u = userByMobile(mobile);
  // Callers always find themselves, whatever their own setting. A hidden user passes only the
  // friendship test on the next line, and the answer is then the same as for a number nobody has.
  if (!u || u->id == caller || privacyOf(u->id).foundByNumber) return u;
  return friendships_.count({std::min(u->id, caller), std::max(u->id, caller)}) ? u : nullptr;
}

MatchWorld::Privacy MatchWorld::privacyOf(int64_t userId) const {
  auto it = privacy_.find(userId);
  return it == privacy_.end() ? Privacy{} : it->second;
}

void MatchWorld::addUser(const demo::User& user) {
  std::lock_guard lock(mutex_);
  // An id already known is ignored, so the first entry stands. added_ is a deque because push_back
  // leaves references to its elements valid, which pointers from userOf() depend on.
  if (!userOf(user.id)) added_.push_back(user);
}

const demo::User* MatchWorld::userOf(int64_t id) const {
  if (const demo::User* u = world_.user(id)) return u;
  auto added = std::find_if(added_.begin(), added_.end(), [id](const demo::User& u) { return u.id == id; });
  return added == added_.end() ? nullptr : &*added;
}

std::vector<std::reference_wrapper<const demo::User>> MatchWorld::everyone() const {
  std::vector<std::reference_wrapper<const demo::User>> all(world_.users.begin(), world_.users.end());
  all.insert(all.end(), added_.begin(), added_.end());
  return all;
}

void MatchWorld::changeMobile(int64_t userId, const std::string& mobile) {
  std::lock_guard lock(mutex_);
  mobiles_[userId] = mobile;
}

void MatchWorld::changeSettings(int64_t userId, const Json& settings) {
  // `unset` answers for a key that is missing, or for settings that are no object. A key that is
  // present counts as on only for "1" or 1; anything else, true included, is off.
  const auto switchOf = [&](const char* key, bool unset) {
    const auto value = settings.is_object() ? settings.find(key) : settings.end();
    if (!settings.is_object() || value == settings.end()) return unset;
    return (value->is_string() && value->get<std::string>() == "1") || (value->is_number() && *value == 1);
  };
  // All three switches are built anew, so a key missing from this call goes back to its default
  // rather than keeping what an earlier call set.
  const Privacy privacy{switchOf("customsetting.accept", false), switchOf("customsetting.search_by_mobile", true),
                        switchOf("customsetting.active_location", true)};
  std::lock_guard lock(mutex_);
  privacy_[userId] = privacy;
}

void MatchWorld::befriend(int64_t a, int64_t b) {
  // Only a new pair counts as a change, but the requests are looked through either way, so one
  // left waiting between two who are friends already is closed too.
  if (friendships_.insert({std::min(a, b), std::max(a, b)}).second) ++revision_;
  // A request between the two either way is answered by the friendship however it came (the other's
  // request accepted, a match word): left waiting, 新的Match offered 接受 for it after every restart.
  for (Request& r : requests_) {
    if (!r.accepted && ((r.from == a && r.to == b) || (r.from == b && r.to == a))) {
      r.accepted = true;
      ++revision_;
    }
  }
}

// Requests between the two stay as they were; pending() passes over accepted ones, so either user
// can ask again afterwards.
bool MatchWorld::unfriend(int64_t a, int64_t b) {
  if (friendships_.erase({std::min(a, b), std::max(a, b)}) == 0) return false;
  ++revision_;
  return true;
}

// Does not look for a duplicate; the caller checks pending() first. Appending keeps the newest
// last, which func_new_match_query reads backwards.
void MatchWorld::addRequest(const Request& request) {
  requests_.push_back(request);
  ++revision_;
}

void MatchWorld::removeRequests(const std::function<bool(const Request&)>& which) {
  const size_t before = requests_.size();
  requests_.erase(std::remove_if(requests_.begin(), requests_.end(), which), requests_.end());
  if (requests_.size() != before) ++revision_;
}

const demo::User* MatchWorld::ownerOfOpenWord(const std::string& word) const {
  if (word.empty()) return nullptr;
  for (const auto& [id, w] : words_) {
    // Words are walked by ascending user id, so if two users had the same open word the smaller id
    // would win.
    if (w.open && w.text == word) return userOf(id);
  }
  return nullptr;
}

std::string MatchWorld::newWord() {
  static const char kLetters[] = "abcdefghjkmnpqrstuvwxyz23456789";
  for (;;) {
    std::string word;
    for (int i = 0; i < 5; ++i) {
      wordSeed_ = wordSeed_ * 6364136223846793005ULL + 1442695040888963407ULL;
      // The step wraps modulo 2^64 and the letter comes from the high bits, because the low bits
      // of such a generator repeat after short periods. sizeof counts the closing zero, hence the
      // - 1: 31 characters to choose from.
      word += kLetters[(wordSeed_ >> 33) % (sizeof kLetters - 1)];
    }
    // Closed words count as taken too, since they can be switched on again. The seed starts from
    // the same value in every run, so this test is what keeps new words apart from those kept
    // earlier.
    const bool taken = wordsAside_.count(word) > 0 || std::any_of(words_.begin(), words_.end(), [&](const auto& entry) {
                         return entry.second.text == word;
                       });
    if (!taken) return word;
  }
}

Json MatchWorld::record(const demo::User& u, int64_t caller) const {
  // The heaviest holding by what it is worth now.
  const demo::Holding* heaviest = nullptr;
  // Starts below zero so that a holding worth 0 can still be chosen. The strict comparison leaves
  // the first of equals in place: worths 500, 800, 800 pick the second.
  double heaviestValue = -1;
  for (const auto& h : u.holdings) {
    const double worth = lastPrice_(h.stock) * static_cast<double>(h.amount);
    if (worth > heaviestValue) heaviest = &h, heaviestValue = worth;
  }
  const demo::Security* stock = heaviest ? world_.security(heaviest->stock) : nullptr;
  const bool friends = friendships_.count({std::min(u.id, caller), std::max(u.id, caller)}) > 0;
  // A stranger's page is opened from these records too (by number): it shows what the user's page shows.
  const Figures figures = figuresOf(u);
  const ShownUser shown = shown_(u);
  return Json{{"user_id", u.id},
              {"nick_name", shown.nick},
              {"user_avatar", shown.avatar},
              {"user_profile", shown.profile},
              {"profile", shown.profile},
              {"sex", u.sex == "2" ? 0 : 1},
              {"friend_remark", ""},
              {"user_subscribe_status", "0"},
              {"stock_code", stock ? stock->code : ""},
              {"stock_name", stock ? stock->name : ""},
              {"stock_ratio", figures.stockRatio},
              {"income_ratio", figures.incomeRatio},
              {"backgroud", coverOf_ ? coverOf_(u) : std::string()},
              {"friend_status", friends ? 1 : 0},
              {"match_send_flag", pending(caller, u.id) ? 1 : 0}};
}

std::optional<Json> MatchWorld::answer(const std::string& function, const Json& body, std::optional<int64_t> caller) {
  static const std::set<std::string> kFunctions = {
      "func_query_nearby_user", "func_match_stock_position", "func_match_stock_optional", "func_friend_add",
      "func_friend_action",     "func_new_match_query",      "func_new_match_clear",      "func_query_match_user",
      "func_match_word_friend", "func_active_match_word",    "func_close_match_word",     "func_change_match_word",
      "func_friend_query",      "func_is_friend_ship",       "func_user_setting_query",   "func_user_query",
      "func_contacts_query",    "func_delete_friend_ship"};
  // Nothing, as opposed to a refusal, tells the caller of this method that the question is not
  // answered here.
  if (!kFunctions.count(function)) return std::nullopt;
  // Two functions answer other questions too: only these forms are ours.
  if (function == "func_user_setting_query" && textIn(body, "setting_key") != kActiveMatchKey) return std::nullopt;
  if (function == "func_user_query" && !body.contains("match_word")) return std::nullopt;
  // Whatever the answer changed of the friendships and requests is written again once the answer
  // is made and the lock below let go.
  struct WriteKept {
    MatchWorld& world;
    uint64_t before = 0;
    ~WriteKept() {
      std::lock_guard lock(world.mutex_);
      if (world.revision_ != before && !world.keptPath_.empty()) world.writeKept();
    }
  } writeKept{*this};
  // Declared after writeKept so that it is destroyed first: the guard's destructor locks the same
  // mutex and would deadlock if the two were swapped.
  std::lock_guard lock(mutex_);
  // Read under the lock, so it is the count before this call's own changes. If another thread
  // makes a change before the guard runs, the file may be written twice, each time with the full
  // state.
  writeKept.before = revision_;
  // Anyone else is left to the fixtures, as every answer of the world is.
  const demo::User* me = caller ? userOf(*caller) : nullptr;
  if (!me) return std::nullopt;
  const int64_t myId = me->id;

  if (function == "func_query_nearby_user" || function == "func_match_stock_position") {
    const auto latitude = numberIn(body, "user_lat");
    const auto longitude = numberIn(body, "user_lng");
    const auto distance = numberIn(body, "distance");
    if (!latitude || !longitude || !distance) return fail(1, "参数错误");
    const demo::Position here{*longitude, *latitude};
    // Recorded even when nobody is found, so others can find the caller from now on. Positions do
    // not raise revision_ and are not in the kept file.
    positions_[myId] = here;
    std::vector<std::string> codes;
    if (function == "func_match_stock_position") {
      if (auto it = body.find("user_stockcodes"); it != body.end() && it->is_array()) {
        for (const auto& code : *it) {
          if (code.is_string()) codes.push_back(code.get<std::string>());
        }
      }
    }
    std::vector<std::pair<double, Json>> found;
    for (const demo::User& u : everyone()) {
      auto at = positions_.find(u.id);
      if (u.id == myId || at == positions_.end() || !privacyOf(u.id).foundNearby) continue;
      const double metres = demo::distanceMetres(here, at->second);
      if (metres > *distance) continue;
      Json row = record(u, myId);
      if (function == "func_match_stock_position") {
        const demo::Security* held = nullptr;
        // Takes the first match in the order of the user's holdings, not of the codes sent, and
        // puts it over the heaviest holding that record() filled in. With no codes sent nobody
        // matches and the list is empty.
        for (const auto& h : u.holdings) {
          const demo::Security* s = world_.security(h.stock);
          if (s && std::find(codes.begin(), codes.end(), s->code) != codes.end()) {
            held = s;
            break;
          }
        }
        if (!held) continue;
        row["stock_code"] = held->code;
        row["stock_name"] = held->name;
      }
      row["distance"] = match_functions::rounded(metres, 1);
      char position[64];
      std::snprintf(position, sizeof position, "%f,%f", at->second.longitude, at->second.latitude);
      row["position_str"] = position;
      found.emplace_back(metres, std::move(row));
    }
    // Sorts by the unrounded metres, so 10.01 and 10.04 are ordered although both show as 10.0.
    // Equal distances keep the order of everyone().
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json list = Json::array();
    for (auto& [metres, row] : found) list.push_back(std::move(row));
    return ok(Json{{"data_list", list}});
  }
  if (function == "func_match_stock_optional") {
    std::vector<std::pair<std::string, std::string>> asked;
    if (auto it = body.find("user_stock"); it != body.end() && it->is_array()) {
      for (const auto& s : *it) {
        if (!s.is_object()) continue;
        const std::string market = textIn(s, "stock_market");
        // Only the part of the market before the first dot is compared; with no dot, find() gives
        // npos and substr() keeps the whole text.
        asked.emplace_back(textIn(s, "stock_code"), market.substr(0, market.find('.')));
      }
    }
    if (asked.empty()) return fail(1, "参数错误");
    Json list = Json::array();
    for (const demo::User& u : everyone()) {
      if (u.id == myId) continue;
      for (const auto& key : u.watch) {
        const demo::Security* s = world_.security(key);
        if (!s || std::find(asked.begin(), asked.end(), std::make_pair(s->code, s->market())) == asked.end()) continue;
        Json row = record(u, myId);
        row["stock_code"] = s->code;
        row["stock_name"] = s->name;
        list.push_back(row);
        // One row per user, for the first asked stock in their watch list, however many match.
        break;
      }
    }
    return ok(Json{{"data_list", list}});
  }
  if (function == "func_friend_add") {
    const int64_t to = idIn(body, "to_user_id");
    if (!userOf(to) || to == myId) return noSuchUser();
    if (friendships_.count({std::min(to, myId), std::max(to, myId)})) return fail(10040, "已是好友关系");
    if (privacyOf(to).refusesRequests) return fail(10043, "对方不接受好友申请");
    // Asking again while a request waits succeeds without adding a second one.
    if (!pending(myId, to)) addRequest({myId, to, textIn(body, "source_channel"), false, ++serial_});
    return ok();
  }
  if (function == "func_contacts_query") {
    auto asked = body.find("contact_mobile_list");
    if (asked == body.end() || !asked->is_array()) return fail(1, "参数错误");
    Json list = Json::array();
    for (const auto& number : *asked) {
      const demo::User* user = number.is_string() ? foundByNumber(signInNumber(number.get<std::string>()), myId) : nullptr;
      if (!user) continue;
      // The number goes back as it was sent, separators and all, so the client can find its own
      // entry: "138-0013-8002" is looked up as 13800138002 but returned unchanged.
      Json row{{"mobile_no", number}, {"user_id", user->id}, {"nick_name", shown_(*user).nick}};
      if (friendships_.count({std::min(user->id, myId), std::max(user->id, myId)})) {
        row["friend_status"] = 1;
      } else if (pending(myId, user->id)) {
        row["friend_status"] = 2;
      }
      list.push_back(std::move(row));
    }
    return ok(Json{{"data_list", list}});
  }
  if (function == "func_friend_action") {
    // Here "to_user_id" names the one who sent the request, and the caller is its receiver.
    const int64_t from = idIn(body, "to_user_id");
    const std::string status = textIn(body, "friend_status");
    if (!userOf(from)) return noSuchUser();
    if (status == "1" && friendships_.count({std::min(from, myId), std::max(from, myId)})) {
      return fail(10040, "已是好友关系");
    }
    auto it = std::find_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.from == from && r.to == myId; });
    if (it == requests_.end()) return fail(10041, "没有该好友请求");
    if (status == "1") {
      // Marked before befriend(), which then passes over this request. Counting the change more
      // than once does no harm, since only a difference in revision_ matters.
      it->accepted = true;
      ++revision_;
      befriend(from, myId);
      return ok();
    }
    if (status == "3") {
      // Drops the record alone; if the request had been accepted, the friendship stays.
      requests_.erase(it);
      ++revision_;
      return ok();
    }
    return fail(1, "参数错误");
  }
  if (function == "func_delete_friend_ship") {
    const int64_t other = idIn(body, "to_user_id");
    if (!userOf(other) || other == myId) return noSuchUser();
    if (!unfriend(other, myId)) return fail(10042, "不是好友关系");
    return ok();
  }
  if (function == "func_new_match_query") {
    Json list = Json::array();
    for (auto r = requests_.rbegin(); r != requests_.rend(); ++r) {
      if (r->to != myId) continue;
      // userOf() finds the sender here: a request comes from a user of the world, a row whose ids
      // were checked on loading, or a caller already looked up, and this class removes no users.
      Json row = record(*userOf(r->from), myId);
      // Replaces the number from record() with a text about the request, not the friendship: it
      // remains "1" after the two have unfriended.
      row["friend_status"] = r->accepted ? "1" : "";
      row["source_channel"] = r->channel;
      list.push_back(row);
    }
    return ok(Json{{"data_list", list}});
  }
  if (function == "func_new_match_clear") {
    // Takes accepted requests as well as waiting ones; friendships made from them are not touched.
    removeRequests([&](const Request& r) { return r.to == myId; });
    return ok();
  }
  // Has to stand before the next branch, which takes the same function with any other body and
  // refuses when it finds nobody.
  if (function == "func_query_match_user" && body.contains("mobile")) {
    // The add-friend search: a number nobody has is no failure, only nobody found.
    const demo::User* u = foundByNumber(textIn(body, "mobile"), myId);
    return ok(Json{{"data_list", u ? Json::array({record(*u, myId)}) : Json::array()}});
  }
  if (function == "func_query_match_user") {
    const demo::User* u = body.contains("user_matchcode") ? ownerOfOpenWord(textIn(body, "user_matchcode"))
                                                          : userOf(idIn(body, "user_id"));
    if (!u) return fail(10030, "口令不存在或已关闭");
    return ok(Json{{"data_list", Json::array({record(*u, myId)})}});
  }
  if (function == "func_user_query") {
    const demo::User* u = ownerOfOpenWord(textIn(body, "match_word"));
    // A word that is unknown or off is a success without data here, unlike the refusal the other
    // word lookups give.
    return u ? ok(record(*u, myId)) : ok();
  }
  if (function == "func_match_word_friend") {
    const demo::User* u = ownerOfOpenWord(textIn(body, "user_matchcode"));
    if (!u) return fail(10030, "口令不存在或已关闭");
    if (u->id == myId) return fail(10001, "不能添加自己为好友");
    if (friendships_.count({std::min(u->id, myId), std::max(u->id, myId)})) return fail(10040, "已是好友关系");
    // Comes before record(), so the row returned already shows the two as friends.
    befriend(u->id, myId);
    return ok(Json{{"data_list", Json::array({record(*u, myId)})}});
  }
  // Makes an empty, closed entry for a caller who has none, without counting it as a change. The
  // reference stays valid through the branches below, as a std::map does not move its elements.
  Word& word = words_[myId];
  if (function == "func_active_match_word") {
    word.open = true;
    // Only a user without a word gets a new one; switching off keeps the text, so switching on
    // again brings back the same word.
    if (word.text.empty()) word.text = newWord();
    ++revision_;
    return ok(Json{{"match_word", word.text}});
  }
  if (function == "func_close_match_word") {
    word.open = false;
    ++revision_;
    return ok();
  }
  if (function == "func_change_match_word") {
    if (!word.open) return fail(10031, "请先开启塔维口令");
    // The old word is still in words_ while the new one is drawn, so the two cannot be equal.
    word.text = newWord();
    ++revision_;
    return ok(Json{{"match_word", word.text}});
  }
  if (function == "func_user_setting_query") {
    return ok(Json{{"data_list", Json::array({Json{{"setting_key", kActiveMatchKey}, {"setting_value", word.open ? "1" : "0"}}})}});
  }
  if (function == "func_friend_query") {
    // Missing or malformed, it reads as 0, which asks for all the caller's friends.
    const int64_t only = idIn(body, "to_user_id");
    Json list = Json::array();
    for (const demo::User& u : everyone()) {
      if (u.id == myId || (only != 0 && only != u.id)) continue;
      if (!friendships_.count({std::min(u.id, myId), std::max(u.id, myId)})) continue;
      Json row = record(u, myId);
      row["mobile_no"] = mobileOf(u);
      list.push_back(row);
    }
    return ok(Json{{"data_list", list}});
  }
  // func_is_friend_ship: "0" the caller, "1" a friend, "2" a request of the caller waits, "3" anyone else.
  const int64_t other = idIn(body, "to_user_id");
  // The order decides: friendship is tested before a waiting request. A request the other user
  // sent to the caller gives "3", as does an id nobody has.
  const char* status = other == myId                                                          ? "0"
                       : friendships_.count({std::min(other, myId), std::max(other, myId)}) ? "1"
                       : pending(myId, other)                                               ? "2"
                                                                                            : "3";
  return ok(Json{{"is_friend", status}}, kSucceeded);
}

}  // namespace tavi
