// ZUZephDataSource: the application's provider of the chat views' profiles (the kit asks it for
// the users, groups and group members it has no profile of; zc_info_cache.h). It answers from the
// signed-in user's store of friends, groups and members, and only then from the operator's server:
//   - a user: a stored friend, else func_user_query (the fetched user is not stored);
//   - a group: a stored group, else func_query_group_info (the fetched group is answered, then
//     stored);
//   - a group member: a stored member, else a stored friend (then stored as a member of the group,
//     named by the friend's remark); no server step here (the chat manager's own lookup adds one).
// A request the server fails is never answered (the API client tells the user).
//
// Threads: the kit asks from its own threads; the store belongs to the main queue, so every request
// moves there first and runs its steps there in order; completions run on the main queue.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "chat/kit/zc_info_cache.h"

class ZUUserModel;

class ZUZephDataSource : public ZCIMUserInfoDataSource,
                         public ZCIMGroupInfoDataSource,
                         public ZCIMGroupUserInfoDataSource {
 public:
  static std::shared_ptr<ZUZephDataSource> shareInstance();

  void getUserInfoWithUserId(const std::string& userId,
                             std::function<void(std::shared_ptr<ZCUserInfo>)> completion) override;
  void getGroupInfoWithGroupId(const std::string& groupId,
                               std::function<void(std::shared_ptr<ZCGroup>)> completion) override;
  void getUserInfoWithUserId(const std::string& userId, const std::string& groupId,
                             std::function<void(std::shared_ptr<ZCUserInfo>)> completion) override;

  // Stores a friend as a member of `groupId`, named by the friend's remark (no join time). Main thread.
  static void saveGroupMemberWithUserModel(const ZUUserModel& user, const std::string& groupId);
  // The record of `userId` in a list of user records, the ids compared as integers ("007" is 7); the
  // last match; nothing when none matches.
  [[nodiscard]] static std::optional<nlohmann::ordered_json> findRightInfoFromList(const nlohmann::ordered_json& list,
                                                                     const std::string& userId);
  // The stored member, else the stored friend (stored as a member first), as the views show them;
  // nothing when neither is stored. Main thread.
  static std::shared_ptr<ZCUserInfo> storedMember(const std::string& userId, const std::string& groupId);
};
