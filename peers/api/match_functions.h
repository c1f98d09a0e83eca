// The operator's matching side for the local API server, kept from the demo world: where each user
// was last, who is friends with whom, the friend requests waiting and answered, and each user's
// match word with its switch. It answers, for the caller its access token names:
//   func_query_nearby_user {"user_lat", "user_lng", "distance"} (numbers or texts; metres): the other
//     users within the distance of the position sent, nearest first, with "distance" and
//     "position_str" ("<longitude>,<latitude>"); the caller is now at that position;
//   func_match_stock_position {"user_stockcodes", "user_lat", "user_lng", "distance"}: the users
//     within the distance who hold one of the codes, with the first of those they hold;
//   func_match_stock_optional {"user_stock": [{"stock_code", "stock_market"}]}: the users watching
//     one of those stocks, with the first of them they watch;
//   func_friend_add {"to_user_id", "source_channel"}: a request kept (once) for the other user;
//   func_contacts_query {"contact_mobile_list": [numbers]}: one entry {"mobile_no", "user_id",
//     "nick_name"} per number of a user (numbers of nobody are left out), with "friend_status" 1
//     for friends and 2 while a request of the caller waits, none otherwise;
//   func_delete_friend_ship {"to_user_id"}: the two are friends no more;
//   func_friend_action {"to_user_id", "friend_status"}: "1" accepts that user's request (the two are
//     friends, the request stays, marked accepted), "3" drops it;
//   func_new_match_query, func_new_match_clear: the requests the caller received, newest first, and
//     clearing them;
//   func_query_match_user {"user_matchcode"} or {"user_id"}, func_user_query {"match_word"},
//     func_match_word_friend {"user_matchcode", "match_flag"}: a user by a match word that is
//     switched on (the last one befriends the two at once), or by id;
//   func_query_match_user {"mobile"}: the user of that number in "data_list", or an empty list;
//   func_active_match_word, func_close_match_word, func_change_match_word, func_user_setting_query
//     {"setting_key": "customsetting.active_match"}: the caller's own word and switch;
//   func_friend_query, func_is_friend_ship {"to_user_id"}: friendships as they are now ("is_friend":
//     "0" the caller, "1" friends, "2" a request of the caller waits, "3" anyone else; "error_info"
//     "成功", which the chat tab's scanner checks).
// Friendships, requests and match words start as the world gives them, or as a file kept from an
// earlier run left them (keepFriendshipsIn).
// Each user's three privacy settings (changeSettings) hold for everyone else: a user who refuses friend
// requests ("customsetting.accept" "1") is befriended only by match word, func_friend_add to them is
// refused; one who is not to be found by number ("customsetting.search_by_mobile" "0") is left out
// of the two searches by number but for their friends, who know them already; one who is not to be
// found nearby ("customsetting.active_location" "0") is left out of the two searches by position.
// The matched and nearby records carry "user_id", "nick_name", "user_avatar", "user_profile",
// "profile", "sex" (1 male, 0 female), "stock_code", "stock_name" (the heaviest holding, or the one
// matched), "stock_ratio" and "income_ratio" (figuresOf), "backgroud" (the cover, setCoverOf),
// "friend_status" (1 friends) and "match_send_flag" (1: a request of the caller waits). A refusal carries error_no:
// 1 a parameter missing, 10001 no such user, 10030 no match word of that kind,
// 10031 the caller's word is off, 10040 already friends, 10041 no such request, 10042 not friends,
// 10043 the other user refuses friend requests. A caller who is
// neither a user of the world nor one added (addUser) gets nothing from here (the fixtures answer).
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "peers/api/kept_aside.h"
#include "peers/api/shown_user.h"
#include "peers/demo/demo_world.h"

namespace tavi {

class MatchWorld {
 public:
  // `lastPrice` gives a security's price now (by key), `shown` how a user shows (name, picture,
  // signature). It is called with this world's lock held, as setCoverOf's is.
  MatchWorld(const demo::World& world, std::function<double(const std::string& key)> lastPrice, ShowUser shown);

  // The answer of `function` for `body` from `caller`; nothing when it is not this world's to answer.
  std::optional<nlohmann::ordered_json> answer(const std::string& function, const nlohmann::ordered_json& body,
                                               std::optional<int64_t> caller);
  // What a user's dynamics page shows of their account, whichever way it was opened: the share of
  // the account the community holdings are worth ("stock_ratio") and their gain over their cost
  // ("income_ratio"), fractions to four places. A user without a desk counts as much cash as
  // holdings. Takes no lock.
  struct Figures {
    double stockRatio = 0;
    double incomeRatio = 0;
  };
  Figures figuresOf(const demo::User& user) const;
  // The records also carry the user's cover ("backgroud") as `coverOf` gives it; set before the
  // first answer. It is called with this world's lock held: it may take no lock taken around a
  // call of this world.
  void setCoverOf(std::function<std::string(const demo::User& user)> coverOf);
  // The caller's match word now ("" for none).
  std::string matchWord(int64_t userId) const;
  bool areFriends(int64_t a, int64_t b) const;
  // The friendships, friend requests and match words (with their switches) an earlier run kept in
  // the file at `path` replace the world's (those of users the world no longer has left out), and
  // from now on every change the users make to them is written there, the owner's alone: a
  // restarted server agrees with what its clients kept. An unreadable file is set aside
  // (readKeptJson) and leaves the world's; a file with no words (from before they were kept) leaves
  // the world's words. Those of the users `leftOut` (of the run) are set aside, and are in every file
  // written (kept_aside.h); their words are nobody else's meanwhile.
  void keepFriendshipsIn(const std::string& path, const std::set<int64_t>& leftOut = {});
  // A user registered on the server, from now on found, matched and befriended as the world's users
  // are, with nothing held or watched; those kept from an earlier run are added before keepFriendshipsIn.
  void addUser(const demo::User& user);
  // The user's number is `mobile` from now on: the searches by number find the user by it, not by
  // the world's.
  void changeMobile(int64_t userId, const std::string& mobile);
  // The user's settings are `settings` (setting key -> value) from now on: the privacy settings among
  // them decide who finds and befriends the user. A switch is on when its value is "1" (text or
  // number); a setting the user never made is as the client shows it then: requests taken, found by
  // number and nearby.
  void changeSettings(int64_t userId, const nlohmann::ordered_json& settings);

 private:
  struct Request {
    int64_t from = 0;
    int64_t to = 0;
    std::string channel;
    bool accepted = false;
    int64_t serial = 0;
  };
  struct Word {
    std::string text;
    bool open = false;
  };
  struct Privacy {
    bool refusesRequests = false;
    bool foundByNumber = true;
    bool foundNearby = true;
  };

  nlohmann::ordered_json record(const demo::User& user, int64_t caller) const;
  // The caller's request to `to` that waits (not accepted), or nullptr.
  const Request* pending(int64_t from, int64_t to) const;
  // Every change of the friendships and the requests goes through these (a change of a word counts
  // itself in revision_), so that none is left out of the kept file.
  void befriend(int64_t a, int64_t b);
  [[nodiscard]] bool unfriend(int64_t a, int64_t b);
  void addRequest(const Request& request);
  void removeRequests(const std::function<bool(const Request&)>& which);
  // A user of the world or one added, by id (nullptr for none); all of them, the world's first.
  const demo::User* userOf(int64_t id) const;
  std::vector<std::reference_wrapper<const demo::User>> everyone() const;
  const demo::User* ownerOfOpenWord(const std::string& word) const;
  const demo::User* userByMobile(const std::string& mobile) const;
  // The number the user has now: the one changed to, or the world's.
  const std::string& mobileOf(const demo::User& user) const;
  // The user of `mobile` as `caller` may find them by it: nullptr for a user hiding from that search.
  const demo::User* foundByNumber(const std::string& mobile, int64_t caller) const;
  Privacy privacyOf(int64_t userId) const;
  void writeKept() const;
  std::string newWord();

  const demo::World& world_;
  std::function<double(const std::string&)> lastPrice_;
  ShowUser shown_;
  std::function<std::string(const demo::User&)> coverOf_;
  mutable std::mutex mutex_;
  std::set<std::pair<int64_t, int64_t>> friendships_;  // (smaller, larger)
  std::vector<Request> requests_;
  std::map<int64_t, Word> words_;
  std::map<int64_t, demo::Position> positions_;
  std::deque<demo::User> added_;  // the users registered on the server
  std::map<int64_t, std::string> mobiles_;  // numbers changed from the world's
  std::map<int64_t, Privacy> privacy_;       // the users who changed a privacy setting
  int64_t serial_ = 0;
  uint64_t revision_ = 0;  // counts the changes of friendships_, requests_ and words_
  uint64_t wordSeed_ = 0x5eed;
  std::string keptPath_;  // "" while nothing is kept
  KeptAside aside_;       // what the kept file holds of the users left out of the run
  std::set<std::string> wordsAside_;  // their words
};

}  // namespace tavi
