// The operator's chat side for the local API server: users' profiles, who is friends with whom,
// groups and their members. It answers func_user_query {"user_id"}, func_is_friend_ship
// {"to_user_id"} (for the caller named by the access token), func_friend_query (the caller's
// friends, or the one "to_user_id" names), func_query_group_info {"group_id"} ("name", "avatar" and
// "admin_id": the answer does not repeat the id) and func_query_group_users {"id"} (the members, or
// the one "to_user_ids" names, and "admin_id"), func_query_user_groups (the caller's groups:
// "group_name", "group_id", "admin_id", "group_avatar") and func_create_group {"to_user_ids" joined
// by ",", "name", "avatar"} (a group of the caller and those users, owned by the caller, its
// numeric "group_id" answered); the changes of a group by one of its members: func_join_group
// {"id", "to_user_ids"} (the known users not yet in it join), func_quit_group {"id"} (the caller
// leaves) or {"id", "to_user_ids"} (the owner removes those members; anyone else is refused with
// -1) and func_refresh_group {"id", "name" or "avatar"}, each refused with error 110 "您已不在该群" when
// the caller is not a member; and the paid listen-in: func_param_query {"businsys_param_type": "3"}
// (the price as "int_config"), func_track_status_query {"track_id"} ("track_eavesdropd" 1 once the
// caller paid) and func_track_eavesdrop {"track_id", "mod_count": the price as a number}, which
// charges the caller's points once per inquiry — but only about users and groups it knows: anything
// else falls through to the server's fixtures, so a world left empty changes nothing.
//
// A world can be read from a JSON file: {"users": [{"user_id", "nick_name", "user_avatar",
// "access_token"}], "friendships": [[a, b], ...], "groups": [{"group_id", "name", "avatar",
// "admin_id", "members": [ids]}]}. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavi {

class ChatWorld {
 public:
  struct User {
    int64_t userId = 0;
    std::string nickName;
    std::string avatar;
  };
  struct Group {
    std::string groupId;
    std::string name;
    std::string avatar;
    int64_t adminId = 0;
    std::vector<int64_t> members;
  };

  void addUser(const User& user);
  // A user of the world has chosen another name or avatar; nothing changes for anyone else.
  void changeUser(int64_t userId, const std::string& nickName, const std::string& avatar);
  // Calls carrying this access token come from the user.
  void addToken(const std::string& accessToken, int64_t userId);
  void setFriends(int64_t a, int64_t b, bool friends);
  bool areFriends(int64_t a, int64_t b) const;
  // A group as it is (replacing one of its id); groups made from now on take ids after a numeric one.
  void addGroup(const Group& group);
  // Groups made from now on take ids after a numeric `groupId` too, a group's this world does not
  // hold (kept for someone who is away).
  void keepIdsPast(const std::string& groupId);
  // Every group, by id.
  std::vector<Group> groups() const;
  // False when the JSON is not such a world.
  [[nodiscard]] bool load(const nlohmann::ordered_json& world);

  // The answer of `function` for `body` from the caller `callerId` (nothing: not the world's to answer).
  std::optional<nlohmann::ordered_json> answer(const std::string& function, const nlohmann::ordered_json& body,
                                               std::optional<int64_t> callerId);
  std::optional<int64_t> userOfToken(const std::string& accessToken) const;
  // Told of every group whose members change, as the operator tells the chat service (called
  // without the world's lock held, on the server's thread).
  using MembersListener = std::function<void(const std::string& groupId, const std::vector<int64_t>& members)>;
  void setMembersListener(MembersListener listener);
  std::optional<Group> group(const std::string& groupId) const;
  // The groups `userId` is a member of, by group id.
  std::vector<Group> groupsOf(int64_t userId) const;
  // The paid listen-in: the price, a user's points (塔豆) and an inquiry's status.
  void setListenPrice(int64_t price);
  void setPoints(int64_t userId, int64_t points);
  int64_t points(int64_t userId) const;
  void setTrackStatus(const std::string& trackId, int64_t status);

 private:
  nlohmann::ordered_json record(const User& user) const;
  // Groups made from now on take ids after a numeric `groupId`.
  void madeAfter(const std::string& groupId);
  mutable std::mutex mutex_;
  std::map<int64_t, User> users_;
  std::map<std::string, int64_t> tokens_;
  std::set<std::pair<int64_t, int64_t>> friendships_;  // (smaller, larger)
  std::map<std::string, Group> groups_;
  int64_t nextGroupId_ = 900001;
  int64_t listenPrice_ = 5;
  std::map<int64_t, int64_t> points_;
  std::map<std::string, int64_t> trackStatus_;
  std::set<std::pair<int64_t, std::string>> listened_;  // (user, inquiry) paid for
  MembersListener membersListener_;
};

}  // namespace tavi
