/*
 * Keeps users, tokens, friendships, groups and listen-in payments in maps behind one mutex, and
 * answers the client's chat functions from them. load or the setters fill the maps; answer then
 * picks a branch by function name and returns nothing when the call is not about anything the maps
 * hold. A change of members is made under the lock, copied out, and passed to the listener once
 * the lock is released. The mutex is not recursive, so code that holds it may use the private
 * helpers record and madeAfter but not the public methods that lock.
 */
#include "peers/api/chat_functions.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "peers/api/api_answer.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using api_answer::kSucceeded;
using api_answer::ok;
using api_answer::textIn;

// An id written as a number or as digits; nothing for anything else.
std::optional<int64_t> idOf(const Json& body, const char* key) {
  // find gives end() for a missing key and also for a body that is no object, so both count as no
  // id.
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_string()) {
    const std::string text = it->get<std::string>();
    // At most 18 digits are taken because the largest int64_t has 19, so stoll below cannot
    // overflow. A sign or a space makes the text no id, so "-5" is refused here although the
    // number -5 is taken above.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(text);
  }
  return std::nullopt;
}

// The ids of a "to_user_ids" text ("1,2,3"), in order; pieces that are no id are left out.
std::vector<int64_t> idsOf(const std::string& ids) {
  std::vector<int64_t> out;
  size_t start = 0;
  // With "1,2,3" (size 5) the pieces start at 0, 2 and 4; the last finds no comma, so min ends it
  // at 5 and start becomes 6, which stops the loop. An empty text gives one empty piece, which is
  // no id. Repeated ids stay in the result, so callers that add members check for them.
  while (start <= ids.size()) {
    const size_t comma = std::min(ids.find(',', start), ids.size());
    if (auto id = idOf(Json{{"id", ids.substr(start, comma - start)}}, "id")) out.push_back(*id);
    start = comma + 1;
  }
  return out;
}

bool contains(const std::vector<int64_t>& ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

void ChatWorld::addUser(const User& user) {
  std::lock_guard lock(mutex_);
  users_[user.userId] = user;
}

// An id that is not in the world is ignored; no user is made for it.
void ChatWorld::changeUser(int64_t userId, const std::string& nickName, const std::string& avatar) {
  std::lock_guard lock(mutex_);
  if (auto user = users_.find(userId); user != users_.end()) {
    user->second.nickName = nickName;
    user->second.avatar = avatar;
  }
}

// The user need not exist yet, which is why answer checks users_ as well as the caller's id. A
// token added again moves to the new user.
void ChatWorld::addToken(const std::string& accessToken, int64_t userId) {
  std::lock_guard lock(mutex_);
  tokens_[accessToken] = userId;
}

void ChatWorld::setFriends(int64_t a, int64_t b, bool friends) {
  std::lock_guard lock(mutex_);
  // The pair is sorted so that (7, 3) and (3, 7) are one entry. Every lookup in friendships_ must
  // sort the same way, or it misses friends. Adding a pair twice or erasing an absent one changes
  // nothing.
  const auto key = std::minmax(a, b);
  if (friends) {
    friendships_.insert(key);
  } else {
    friendships_.erase(key);
  }
}

bool ChatWorld::areFriends(int64_t a, int64_t b) const {
  std::lock_guard lock(mutex_);
  return friendships_.count(std::minmax(a, b)) != 0;
}

void ChatWorld::addGroup(const Group& group) {
  std::lock_guard lock(mutex_);
  groups_[group.groupId] = group;
  // Moves the counter on so that func_create_group cannot later hand out this id and overwrite the
  // group.
  madeAfter(group.groupId);
}

void ChatWorld::keepIdsPast(const std::string& groupId) {
  std::lock_guard lock(mutex_);
  madeAfter(groupId);
}

// Called with the lock held.
void ChatWorld::madeAfter(const std::string& groupId) {
  // Adding "900005" while the next id is 900001 makes the next one 900006. A lower number or an id
  // such as "g1" leaves the counter alone, so it only ever grows.
  if (const auto id = idOf(Json{{"id", groupId}}, "id"); id && *id >= nextGroupId_) nextGroupId_ = *id + 1;
}

// Returns copies, which stay valid after the lock is gone. The order is that of text, so "10"
// comes before "9".
std::vector<ChatWorld::Group> ChatWorld::groups() const {
  std::lock_guard lock(mutex_);
  std::vector<Group> out;
  for (const auto& [id, group] : groups_) out.push_back(group);
  return out;
}

std::optional<int64_t> ChatWorld::userOfToken(const std::string& accessToken) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(accessToken);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

// Takes no lock of its own, since addUser, addToken, setFriends and addGroup each take it; holding
// it here would deadlock. Entries are added as they are read, so those before a malformed one
// remain when it returns false.
bool ChatWorld::load(const Json& world) {
  if (!world.is_object()) return false;
  for (const auto& user : world.value("users", Json::array())) {
    auto id = idOf(user, "user_id");
    if (!id) return false;
    addUser({*id, textIn(user, "nick_name"), textIn(user, "user_avatar")});
    if (user.contains("access_token")) addToken(textIn(user, "access_token"), *id);
  }
  for (const auto& pair : world.value("friendships", Json::array())) {
    // Friend ids must be JSON integers here, unlike a user_id, which may also be digits in a text.
    // Whether the two users exist is not checked.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer()) return false;
    setFriends(pair[0].get<int64_t>(), pair[1].get<int64_t>(), true);
  }
  for (const auto& group : world.value("groups", Json::array())) {
    Group made;
    made.groupId = textIn(group, "group_id");
    made.name = textIn(group, "name");
    made.avatar = textIn(group, "avatar");
    // A missing or unreadable admin becomes 0, and members that are not integers are skipped; only
    // an empty group id makes the load fail.
    made.adminId = idOf(group, "admin_id").value_or(0);
    for (const auto& member : group.value("members", Json::array())) {
      if (member.is_number_integer()) made.members.push_back(member.get<int64_t>());
    }
    if (made.groupId.empty()) return false;
    addGroup(made);
  }
  return true;
}

// Builds the profile that func_user_query and func_friend_query share. Fields the world keeps
// nothing for get fixed values, so the client still finds the keys. It takes no lock, because
// answer calls it with the lock held.
Json ChatWorld::record(const User& user) const {
  return Json{{"user_id", user.userId},          {"nick_name", user.nickName}, {"user_avatar", user.avatar},
              {"friend_remark", ""},             {"user_profile", ""},         {"user_subscribe_status", "0"},
              {"stock_name", ""},                {"income_ratio", ""}};
}

void ChatWorld::setMembersListener(MembersListener listener) {
  std::lock_guard lock(mutex_);
  membersListener_ = std::move(listener);
}

std::optional<ChatWorld::Group> ChatWorld::group(const std::string& groupId) const {
  std::lock_guard lock(mutex_);
  auto it = groups_.find(groupId);
  if (it == groups_.end()) return std::nullopt;
  return it->second;
}

std::vector<ChatWorld::Group> ChatWorld::groupsOf(int64_t userId) const {
  std::lock_guard lock(mutex_);
  std::vector<Group> out;
  for (const auto& [id, group] : groups_) {
    if (contains(group.members, userId)) out.push_back(group);
  }
  return out;
}

void ChatWorld::setListenPrice(int64_t price) {
  std::lock_guard lock(mutex_);
  listenPrice_ = price;
}

// Sets the balance outright and does not add to it.
void ChatWorld::setPoints(int64_t userId, int64_t points) {
  std::lock_guard lock(mutex_);
  points_[userId] = points;
}

// Uses find, so asking about a user without points gives 0 and makes no entry.
int64_t ChatWorld::points(int64_t userId) const {
  std::lock_guard lock(mutex_);
  auto it = points_.find(userId);
  return it == points_.end() ? 0 : it->second;
}

void ChatWorld::setTrackStatus(const std::string& trackId, int64_t status) {
  std::lock_guard lock(mutex_);
  trackStatus_[trackId] = status;
}

std::optional<Json> ChatWorld::answer(const std::string& function, const Json& body, std::optional<int64_t> callerId) {
  if (function == "func_create_group") {
    // A unique_lock, because it has to be released before the listener runs.
    std::unique_lock lock(mutex_);
    if (!callerId || !users_.count(*callerId)) return std::nullopt;
    Group made;
    // The id is used up even if the group is refused below, so numbers may have gaps.
    made.groupId = std::to_string(nextGroupId_++);
    made.name = textIn(body, "name");
    made.avatar = textIn(body, "avatar");
    made.adminId = *callerId;
    made.members.push_back(*callerId);
    for (int64_t id : idsOf(textIn(body, "to_user_ids"))) {
      // Skips unknown users, the caller's own id and repeats. Caller 10086 sending
      // "10086,10087,10087" ends with two members and is refused below, as a group needs the
      // caller and at least two others.
      if (users_.count(id) && !contains(made.members, id)) made.members.push_back(id);
    }
    if (made.members.size() < 3) return Json{{"error_no", -1}, {"error_info", "人数不足"}};
    groups_[made.groupId] = made;
    // The listener is copied under the lock and called after unlocking, so it may call back into
    // the world without deadlock, and setMembersListener may replace it meanwhile.
    auto listener = membersListener_;
    lock.unlock();
    if (listener) listener(made.groupId, made.members);
    return ok(Json{{"group_id", std::stoll(made.groupId)}}, kSucceeded);
  }
  if (function == "func_join_group" || function == "func_quit_group" || function == "func_refresh_group") {
    std::unique_lock lock(mutex_);
    auto group = groups_.find(textIn(body, "id"));
    if (!callerId || !users_.count(*callerId) || group == groups_.end()) return std::nullopt;
    Group& g = group->second;
    // 110: the caller is no longer in the group (removed, or quit on another phone).
    if (!contains(g.members, *callerId)) return Json{{"error_no", 110}, {"error_info", "您已不在该群"}};
    // Any member may do this. Only the keys that were sent change, and it returns before the
    // listener because the members stay the same.
    if (function == "func_refresh_group") {
      if (body.contains("name")) g.name = textIn(body, "name");
      if (body.contains("avatar")) g.avatar = textIn(body, "avatar");
      return ok(Json::object(), kSucceeded);
    }
    const std::vector<int64_t> ids = idsOf(textIn(body, "to_user_ids"));
    if (function == "func_join_group") {
      for (int64_t id : ids) {
        // Members are appended in the order sent, and each is checked against the growing list, so
        // an id sent twice joins once.
        if (users_.count(id) && !contains(g.members, id)) g.members.push_back(id);
      }
    } else if (!body.contains("to_user_ids")) {
      // The presence of the key decides between leaving and removing: without "to_user_ids" the
      // caller leaves, while an empty text counts as a removal of nobody.
      std::erase(g.members, *callerId);
    } else {
      if (g.adminId != *callerId) return Json{{"error_no", -1}, {"error_info", "只有群主可以移除成员"}};
      // The owner's own id is passed over, so "10086,10088" sent by owner 10086 removes 10088
      // alone.
      std::erase_if(g.members, [&](int64_t member) { return member != *callerId && contains(ids, member); });
    }
    // g refers into groups_, which another thread may change once the lock is released, so the id
    // and members are copied first.
    const std::string id = g.groupId;
    const std::vector<int64_t> members = g.members;
    auto listener = membersListener_;
    lock.unlock();
    if (listener) listener(id, members);
    return ok(Json::object(), kSucceeded);
  }
  std::lock_guard lock(mutex_);
  // The branches that test this are skipped for an unknown caller, who then reaches the final
  // return of nothing.
  const bool knownCaller = callerId && users_.count(*callerId);
  if (function == "func_param_query" && knownCaller && textIn(body, "businsys_param_type") == "3") {
    return ok(Json{{"data_list", Json::array({Json{{"int_config", listenPrice_}}})}}, kSucceeded);
  }
  if (function == "func_track_status_query" && knownCaller) {
    const std::string track = textIn(body, "track_id");
    auto status = trackStatus_.find(track);
    // Payment is looked up for this caller and this inquiry together; an inquiry without a set
    // status answers 1.
    return ok(Json{{"track_eavesdropd", listened_.count({*callerId, track}) ? 1 : 0},
                   {"track_status", status == trackStatus_.end() ? 1 : status->second}}, kSucceeded);
  }
  if (function == "func_track_eavesdrop" && knownCaller) {
    const std::string track = textIn(body, "track_id");
    // Stands before the price and balance checks, so a repeated call succeeds even after the price
    // rose or the points ran out.
    if (listened_.count({*callerId, track})) return ok(Json::object(), kSucceeded);  // paid once, never again
    auto count = body.find("mod_count");
    // The client must name the current price as a JSON integer; if the price has changed since it
    // asked, the call is refused and nothing is charged.
    if (count == body.end() || !count->is_number_integer() || count->get<int64_t>() != listenPrice_) {
      return Json{{"error_no", -1}, {"error_info", "参数错误"}};
    }
    // A user without an entry gets one of 0 here. A balance equal to the price is enough: 5 points
    // at price 5 leave 0. The charge and the record of it happen under one lock, so two calls at
    // once cannot both charge.
    int64_t& balance = points_[*callerId];
    if (balance < listenPrice_) return Json{{"error_no", -1}, {"error_info", "塔豆不足"}};
    balance -= listenPrice_;
    listened_.insert({*callerId, track});
    return ok(Json::object(), kSucceeded);
  }
  if (function == "func_query_user_groups") {
    if (!callerId || !users_.count(*callerId)) return std::nullopt;
    Json list = Json::array();
    for (const auto& [id, group] : groups_) {
      if (std::find(group.members.begin(), group.members.end(), *callerId) == group.members.end()) continue;
      list.push_back(Json{{"group_name", group.name}, {"group_id", group.groupId}, {"admin_id", group.adminId},
                          {"group_avatar", group.avatar}});
    }
    return ok(Json{{"data_list", list}}, kSucceeded);
  }
  if (function == "func_user_query") {
    auto id = idOf(body, "user_id");
    auto user = id ? users_.find(*id) : users_.end();
    if (user == users_.end()) return std::nullopt;
    return ok(record(user->second), kSucceeded);
  }
  if (function == "func_is_friend_ship") {
    auto other = idOf(body, "to_user_id");
    if (!other || !callerId || !users_.count(*other) || !users_.count(*callerId)) return std::nullopt;
    // "0": the caller's own page, "1": friends, "3": anyone else. This world keeps no friend requests,
    // so it never answers "2" (a request of the caller waits), which the matching world does.
    const char* status = *other == *callerId ? "0" : friendships_.count(std::minmax(*other, *callerId)) ? "1" : "3";
    return ok(Json{{"is_friend", status}}, kSucceeded);
  }
  if (function == "func_friend_query") {
    if (!callerId || !users_.count(*callerId)) return std::nullopt;
    // A missing or unreadable id means no filter, and all friends are listed.
    auto only = idOf(body, "to_user_id");
    Json list = Json::array();
    for (const auto& [id, user] : users_) {
      // Walks the users rather than the pairs, so a friendship with an id that is no user is not
      // listed.
      if (id == *callerId || !friendships_.count(std::minmax(id, *callerId))) continue;
      if (only && *only != id) continue;
      list.push_back(record(user));
    }
    return ok(Json{{"data_list", list}}, kSucceeded);
  }
  if (function == "func_query_group_info") {
    auto group = groups_.find(textIn(body, "group_id"));
    if (group == groups_.end()) return std::nullopt;
    return ok(Json{{"name", group->second.name},
                   {"avatar", group->second.avatar},
                   {"admin_id", group->second.adminId}}, kSucceeded);
  }
  if (function == "func_query_group_users") {
    auto group = groups_.find(textIn(body, "id"));
    if (group == groups_.end()) return std::nullopt;
    // Read as a single id in spite of the plural key: "10087" picks one member, while
    // "10087,10088" is no id and lists them all.
    auto only = idOf(body, "to_user_ids");
    Json list = Json::array();
    for (int64_t member : group->second.members) {
      if (only && *only != member) continue;
      auto user = users_.find(member);
      // A group may hold ids that are no known users, since addGroup does not check them; they are
      // listed with an empty name and avatar.
      Json entry{{"user_id", member}, {"nick_name", user != users_.end() ? user->second.nickName : ""},
                 {"group_remark", ""}, {"user_avatar", user != users_.end() ? user->second.avatar : ""},
                 {"create_time", 1700000000}};
      list.push_back(entry);
    }
    return ok(Json{{"data_list", list}, {"admin_id", group->second.adminId}}, kSucceeded);
  }
  return std::nullopt;
}

}  // namespace tavi
