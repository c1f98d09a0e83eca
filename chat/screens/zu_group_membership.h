// ZUGroupMembership: the members of one chat group as a screen that shows them keeps them (the
// group's settings and its all-members list share it), and the membership changes those screens
// make: loading the members from the operator and mirroring them into the per-user store, inviting
// friends, removing members, quitting, renaming, and recomposing and uploading the group's picture
// when a change touches the people pictured on it.
//
// The operator is the authority on membership; the store keeps the last list a screen saw, so the
// chat views can show names and avatars without asking. Every request but the picture's holds this
// object weakly, so its answer does nothing once the screen (its only owner) is gone; the picture's
// composition and upload and the group's refresh (picture or name) hold it strongly and finish after
// the screen closed (after quitting, for one). A failed request changes nothing locally; the operator's refusal 110
// (no longer in the group) deletes the group conversation with its messages and leaves the screen.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/zu_api_types.h"

class UIViewController;
class ZUBuildNewGroupViewControllerDelegate;
class ZUGroupMemberModel;
class ZUGroupModel;
class ZUUserModel;

class ZUGroupMembership : public std::enable_shared_from_this<ZUGroupMembership> {
 public:
  // The operator's refusal of a change by someone who is no longer in the group.
  static constexpr long long kNotInGroup = 110;
  static constexpr unsigned kGroupConversation = 3;

  explicit ZUGroupMembership(std::string groupId);
  ZUGroupMembership(const ZUGroupMembership&) = delete;
  ZUGroupMembership& operator=(const ZUGroupMembership&) = delete;

  // What the owning screen does around the steps; each hook must hold the screen weakly.
  // After a load, an invitation or a removal succeeded and the list changed (queued on the main queue).
  std::function<void()> reloadDisplay;
  // After quitting, or after a change the operator refused with 110: the screen leaves.
  std::function<void()> leaveGroup;
  // The group settings also takes the owner from the member load's "admin_id".
  bool takesOwnerFromAnswer = false;

  const std::string& groupId() const { return groupId_; }
  // The stored group, looked up on first use; nullptr when the store does not hold it (then nothing
  // about the group itself is stored, and nobody is its owner).
  std::shared_ptr<ZUGroupModel> groupModel();
  // The members as the screen shows them, in order.
  std::vector<std::shared_ptr<ZUGroupMemberModel>> memberModels;
  // Decided before an invitation, removal or quit; read once when its success arrives.
  bool needUpdateGroupAvatar = false;

  // Whether the signed-in user owns the group.
  bool isOwner();
  // My own entry of memberModels; nullptr when I am not listed.
  std::shared_ptr<ZUGroupMemberModel> findGroupMemberSelf() const;
  // The members other than me, in order.
  std::vector<std::shared_ptr<ZUGroupMemberModel>> groupMembersExceptMe() const;
  // The members as the contact picker's friends already chosen (id, name, avatar).
  std::vector<std::shared_ptr<ZUUserModel>> membersAsUsers() const;

  // Loads the members (func_query_group_users {"id"}): on success the list, the store and the group
  // follow the answer, then reloadDisplay; `done` hears whether it succeeded (an answer without a
  // "data_list" array counts as a failure).
  void requestMembersInGroup(std::function<void(bool loaded)> done = {});
  void transformUserModelFromDictionary(const nlohmann::ordered_json& list);
  // Replaces the stored members of the group with memberModels and has the chat views forget the
  // group members they cached.
  void saveMembersAtLocal();
  // Stores the group and shows my group nickname, when I set one, on my own entry of the list.
  void saveGroupAtLocal();
  // memberModels from the store (join time, then name).
  void getAllMembers();

  // The picture decisions before a change is sent.
  void decideAvatarForAdding(const std::vector<std::shared_ptr<ZUUserModel>>& users);
  void decideAvatarForRemoving(const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members);
  // From my stored entry; without one the decision stays as it was.
  void decideAvatarForQuitting();

  // Invites the friends (func_join_group); on success they join the end of the list, in order.
  void requestJonGroupWithIds(const std::vector<std::shared_ptr<ZUUserModel>>& users);
  // Removes the members (func_quit_group with their ids), or, for nullopt, quits the group: then my
  // entry leaves the list, the conversation, its messages and the group's stored members are
  // deleted, and leaveGroup runs. The answer is taken also when the screen that asked has gone, so
  // the phone keeps what the server keeps; a quit while one is on its way asks nothing.
  void requestQuitGroupWithIds(const std::optional<std::vector<std::shared_ptr<ZUGroupMemberModel>>>& members);
  // A quit of the group (not a removal of members) is on its way.
  [[nodiscard]] bool isQuitting() const { return quitting_; }
  void addMemberInfos(const std::vector<std::shared_ptr<ZUUserModel>>& users);
  void removeMemberInfos(const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members);

  // The avatar addresses of memberModels, in order.
  std::vector<std::string> membersAvatar() const;
  // Composes the group picture of `avatars` (nothing for none), uploads it and makes it the group's.
  void uploadGroupAvatarWithAvatars(const std::vector<std::string>& avatars);
  // Changes the group's "name" or "avatar" (a file id) on the server (func_refresh_group) and, on
  // success, in the stored group; `done` hears the outcome after that.
  void requestRefreshGroupWithInfo(const nlohmann::ordered_json& info,
                                   std::function<void(const std::optional<ZUError>& error)> done = {});

 private:
  // {"id"} and, when any, "to_user_ids": the ids joined by ",".
  nlohmann::ordered_json changeBody(const std::vector<std::string>& ids) const;
  // After the refusal 110.
  void removedFromGroup();
  // What a refresh the server accepted changes in the stored group.
  void applyRefresh(const nlohmann::ordered_json& info);
  void afterChange();

  std::string groupId_;
  std::shared_ptr<ZUGroupModel> groupModel_;
  bool groupModelRead_ = false;
  bool quitting_ = false;
};

// What both group screens open. A member's dynamics page (ZUTradeDymaicViewController) for the id,
// pushed on `screen`'s navigation stack.
void pushGroupMemberDynamics(UIViewController& screen, const std::string& userId);
// The contact picker in a navigation controller of its own, presented by `screen`: with `chosen`
// shown as already chosen (inviting), or with `removable` to choose from (removing members).
void presentGroupMemberPicker(UIViewController& screen, std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> delegate,
                              std::vector<std::shared_ptr<ZUUserModel>> chosen,
                              std::optional<std::vector<std::shared_ptr<ZUGroupMemberModel>>> removable = std::nullopt);
