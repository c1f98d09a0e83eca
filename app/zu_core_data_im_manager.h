// ZUCoreDataIMManager: the signed-in user's cached friends, groups, group members and address-book
// contacts in the per-user store. One row per key: every insert looks its key up first. Results
// are model copies. The friends and group lists refresh the cache by clearing a table and inserting
// the server's list again; the chat screens read users, groups and members next to messages.
//
// Every call works on the store open now (ZUCoreDataManager), so a store reopened after a sign-in
// serves at once; without one, finds find nothing and writes are dropped. Main thread only; calls
// from other threads (the chat kit asks on its own) are carried there and wait.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/zu_im_models.h"

namespace tavi {
class ObjectContext;
class ManagedObject;
}  // namespace tavi

class ZUCoreDataIMManager {
 public:
  static ZUCoreDataIMManager& manager();

  void initializeWithStoreFileName(const std::string& name);
  std::shared_ptr<tavi::ObjectContext> moc() const;

  // Users, by user id as text (so "100" sorts before "99").
  // Updates a stored user with what the model holds (ZUUser::updateDataFrom), or stores a new one.
  void insertUesr(const std::shared_ptr<ZUUserModel>& user);
  void insertUsers(const std::vector<std::shared_ptr<ZUUserModel>>& users);  // keeps stored ones
  [[nodiscard]] bool deleteUser(const std::shared_ptr<ZUUserModel>& user);
  [[nodiscard]] bool deleteUserById(const std::string& userId);
  std::shared_ptr<ZUUserModel> findUserByID(const std::string& userId);
  std::shared_ptr<ZUUserModel> findUserByMobile(const std::string& mobile);
  // The stored user when a friend (ZUUserModel::isFriend), else nothing: a user kept only for a
  // conversation is no friend.
  std::shared_ptr<ZUUserModel> findFriendByID(const std::string& userId);
  std::vector<std::shared_ptr<ZUUserModel>> findAllUsers();
  // The stored users who are friends (ZUUserModel::isFriend), in the same order.
  std::vector<std::shared_ptr<ZUUserModel>> findAllFriends();
  // Users whose note (the remark, else the nick name) contains `text`, case and accents counting;
  // nullopt for an empty text.
  std::optional<std::vector<std::shared_ptr<ZUUserModel>>> findAllUsersByName(const std::string& text);
  void deleteAllUsers();

  // Groups, by group id; inserts overwrite stored groups.
  void insertGroup(const std::shared_ptr<ZUGroupModel>& group);
  void insertGroups(const std::vector<std::shared_ptr<ZUGroupModel>>& groups);
  [[nodiscard]] bool deleteGroup(const std::shared_ptr<ZUGroupModel>& group);
  std::vector<std::shared_ptr<ZUGroupModel>> findAllGroup();
  void deleteAllGroups();
  std::shared_ptr<ZUGroupModel> findGroupByID(const std::string& groupId);

  // Members, by (group id, user id); inserts overwrite stored members.
  void insertMembers(const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members);
  void insertMember(const std::shared_ptr<ZUGroupMemberModel>& member);
  // The stored row (the last match), for the upsert.
  std::shared_ptr<tavi::ManagedObject> findMembersByGroupId(const std::string& groupId, const std::string& userId);
  // By join time, then by name ignoring case; nullopt for an empty id.
  std::optional<std::vector<std::shared_ptr<ZUGroupMemberModel>>> findMembersByGroupId(const std::string& groupId);
  std::shared_ptr<ZUGroupMemberModel> findMember(const std::string& userId, const std::string& groupId);
  void deleteMembersInGroup(const std::string& groupId);

  // Contacts, by record id.
  void insertContacts(const std::vector<std::shared_ptr<ZUContactModel>>& contacts);
  // A stored contact keeps the status the server gave it.
  void insertContactsWithoutStatus(const std::vector<std::shared_ptr<ZUContactModel>>& contacts);
  std::vector<std::shared_ptr<ZUContactModel>> findAllContacts();
  std::shared_ptr<tavi::ManagedObject> findContactById(const std::string& recordId);

  ZUCoreDataIMManager(const ZUCoreDataIMManager&) = delete;
  ZUCoreDataIMManager& operator=(const ZUCoreDataIMManager&) = delete;

 private:
  ZUCoreDataIMManager() = default;
};
