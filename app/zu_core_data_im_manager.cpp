/*
 * Stores users, groups, group members and contacts as rows of a local object store and finds them
 * again, mostly as model objects. Public methods check their arguments, then run on the main
 * thread through onMain, where small helpers fetch, insert or delete rows in the context open at
 * that moment. Single writes look up one row by key, while list writes go through batchUpsert,
 * which reads the entity once and saves once at the end. Two finds return the stored row itself
 * instead of a model. A store must have been opened by name first; without one, finds come back
 * empty and writes change nothing.
 */
#include "app/zu_core_data_im_manager.h"

#include <map>

#include "app/zu_core_data_manager.h"
#include "platform/services/object_store.h"

using tavi::ManagedObjectPtr;
using tavi::Predicate;
using tavi::SortDescriptor;

namespace {

// Every operation runs on the main thread on the store open at the time of the call.
template <class Work>
auto onMain(Work work) {
  using Result = decltype(work());
  // A void result cannot be held in a variable, so work without a result takes its own branch.
  if constexpr (std::is_void_v<Result>) {
    ZUCoreDataManager::onMainThread([&] { work(); });
  } else {
    // The result type must have a default value, which the work then replaces. The work is
    // captured by reference, so this relies on onMainThread finishing it before returning.
    Result result{};
    ZUCoreDataManager::onMainThread([&] { result = work(); });
    return result;
  }
}

std::vector<ManagedObjectPtr> fetch(const char* entity, std::optional<Predicate> predicate,
                                    std::vector<SortDescriptor> sorts = {}) {
  auto context = ZUCoreDataManager::manager().moc();
  // Without an open store the list is empty, which the finds turn into null or an empty list and
  // deleteRows into false.
  if (!context) return {};
  return context->executeFetchRequest({entity, std::move(predicate), std::move(sorts)});
}

// Null stands for no row, so callers test the pointer and not the list.
ManagedObjectPtr first(const std::vector<ManagedObjectPtr>& rows) { return rows.empty() ? nullptr : rows.front(); }
ManagedObjectPtr last(const std::vector<ManagedObjectPtr>& rows) { return rows.empty() ? nullptr : rows.back(); }

ManagedObjectPtr insertNew(const char* entity) {
  auto context = ZUCoreDataManager::manager().moc();
  return context ? context->insertNewObject(entity) : nullptr;
}

// Deletes the rows and saves; whether there were any.
[[nodiscard]] bool deleteRows(const std::vector<ManagedObjectPtr>& rows) {
  auto context = ZUCoreDataManager::manager().moc();
  // Returns before the save when there is nothing to delete, so such a call does not write to the
  // store.
  if (!context || rows.empty()) return false;
  for (const auto& row : rows) context->deleteObject(row);
  ZUCoreDataManager::manager().saveContext();
  return true;
}

void save() { ZUCoreDataManager::manager().saveContext(); }

namespace zu_core_data_im_manager {
// A missing text and a text of no characters count as the same.
bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }
}  // namespace zu_core_data_im_manager

// The models come out in the order of the rows, so a sorted fetch gives a sorted list.
template <class Model, class Make>
std::vector<std::shared_ptr<Model>> convert(const std::vector<ManagedObjectPtr>& rows, Make make) {
  std::vector<std::shared_ptr<Model>> models;
  models.reserve(rows.size());
  for (const auto& row : rows) models.push_back(make(*row));
  return models;
}

ManagedObjectPtr findUserCDByID(const std::string& userId) {
  return first(fetch(ZUUser::kEntity, Predicate::equals("user_id", userId)));
}

ManagedObjectPtr findGroupCDByID(const std::string& groupId) {
  return first(fetch(ZUGroup::kEntity, Predicate::equals("groupId", groupId)));
}

// Finds the row by its key or inserts one, and copies the model in.
template <class Entity>
void upsert(ManagedObjectPtr row, const tavi::Object& model) {
  // The row stays null when no store is open, and then nothing is copied. Saving is left to the
  // caller.
  if (!row) row = insertNew(Entity::kEntity);
  if (row) Entity::copyDataFrom(*row, model);
}

const std::vector<SortDescriptor> kByUserId{{"user_id"}};

// A batch looks every key up in one fetch instead of one fetch per element: the stored rows of the
// entity by key (the first row of a key, or the last where finds take the last), grown by the rows
// the batch inserts, so a key given twice in one batch is found the second time as a find would.
class RowsByKey {
 public:
  // Reads every row of the entity, whatever the size of the batch. If two rows share a key,
  // lastWins false keeps the first one met and true lets the second replace it; the choice has to
  // match the find that later reads the entity.
  template <class KeyOf>
  RowsByKey(const char* entity, KeyOf keyOf, bool lastWins) : entity_(entity) {
    for (auto& row : fetch(entity, std::nullopt)) {
      auto key = keyOf(*row);
      if (lastWins || !rows_.contains(key)) rows_[key] = std::move(row);
    }
  }
  ManagedObjectPtr find(const std::string& key) const {
    auto found = rows_.find(key);
    return found == rows_.end() ? nullptr : found->second;
  }
  ManagedObjectPtr findOrInsert(const std::string& key) {
    if (auto row = find(key)) return row;
    auto row = insertNew(entity_);
    // The new row is remembered under its key, so the next model with that key gets this row and
    // not another insert.
    if (row) rows_[key] = row;
    return row;
  }

 private:
  // The text is not copied, so the entity name has to outlive this object.
  const char* entity_;
  std::map<std::string, ManagedObjectPtr> rows_;
};

// A missing value reads as an empty text, as the value_or("") on the model side does, so both
// sides build the same key.
std::string textOf(const tavi::ManagedObject& row, const char* key) { return row.stringValue(key).value_or(""); }
// The separator keeps different pairs apart: without it, group "1" with user "23" and group "12"
// with user "3" would both give "123".
std::string memberKey(const std::string& groupId, const std::string& userId) { return groupId + '\x1f' + userId; }

// Decides what happens to a row that already has the model's key: Overwrite copies the model over
// it, Keep leaves it as it is.
enum class Stored { Overwrite, Keep };

// The batch inserts: every model in order finds its row by key or gets a new one and is copied in
// (or, with Stored::Keep, leaves a row already stored alone); one save after the loop.
template <class Model, class RowKey, class ModelKey, class Copy>
void batchUpsert(const char* entity, const std::vector<std::shared_ptr<Model>>& models, RowKey rowKey,
                 ModelKey modelKey, Copy copy, Stored stored = Stored::Overwrite, bool lastRowWins = false) {
  // An empty list returns before the entity is read.
  if (models.empty()) return;
  onMain([&] {
    // Built inside the main-thread block, so the lookup, the inserts and the save all happen in
    // one run on the same thread.
    RowsByKey rows(entity, rowKey, lastRowWins);
    for (const auto& model : models) {
      if (!model) continue;
      const std::string key = modelKey(*model);
      // Rows added earlier in this batch count as stored too. If a key comes twice, Keep holds on
      // to the first model's values, while Overwrite ends with the last one's.
      if (stored == Stored::Keep && rows.find(key)) continue;
      if (auto row = rows.findOrInsert(key)) copy(*row, *model);
    }
    save();
  });
}

auto userIdOfRow = [](const tavi::ManagedObject& row) { return textOf(row, "user_id"); };
auto recordIdOfRow = [](const tavi::ManagedObject& row) { return textOf(row, "recordId"); };
// Shared by both contact inserts and paired with recordIdOfRow above; the two must read the same
// id, or stored contacts would not be recognised and would be inserted again.
auto recordIdOf = [](const ZUContactModel& contact) { return contact.recordId.value_or(""); };

}  // namespace

ZUCoreDataIMManager& ZUCoreDataIMManager::manager() {
  static ZUCoreDataIMManager instance;
  return instance;
}

void ZUCoreDataIMManager::initializeWithStoreFileName(const std::string& name) {
  ZUCoreDataManager::manager().initializeWithStoreFileName(name);
}

std::shared_ptr<tavi::ObjectContext> ZUCoreDataIMManager::moc() const { return ZUCoreDataManager::manager().moc(); }

// Users

void ZUCoreDataIMManager::insertUesr(const std::shared_ptr<ZUUserModel>& user) {
  // A stored user is changed through updateDataFrom, while a new one gets the full copyDataFrom.
  // The null row passed to upsert is what makes it insert, since the lookup has just found
  // nothing.
  if (!user) return;
  onMain([&] {
    if (auto stored = findUserCDByID(user->userId.value_or(""))) {
      ZUUser::updateDataFrom(*stored, *user);
    } else {
      upsert<ZUUser>(nullptr, *user);
    }
    save();
  });
}

void ZUCoreDataIMManager::insertUsers(const std::vector<std::shared_ptr<ZUUserModel>>& users) {
  // Unlike insertUesr, this adds unknown users and leaves stored ones untouched, so it does not
  // refresh a user already in the store.
  batchUpsert(ZUUser::kEntity, users, userIdOfRow, [](const ZUUserModel& user) { return user.userId.value_or(""); },
              ZUUser::copyDataFrom, Stored::Keep);
}

bool ZUCoreDataIMManager::deleteUser(const std::shared_ptr<ZUUserModel>& user) {
  if (!user) return false;
  // Deletes every row with this id, not just the first one that a find would return.
  return onMain([&] { return deleteRows(fetch(ZUUser::kEntity, Predicate::equals("user_id", user->userId.value_or("")))); });
}

bool ZUCoreDataIMManager::deleteUserById(const std::string& userId) {
  // Looks the user up first, so an empty or unknown id gives false without a delete.
  auto user = findUserByID(userId);
  return user ? deleteUser(user) : false;
}

std::shared_ptr<ZUUserModel> ZUCoreDataIMManager::findUserByID(const std::string& userId) {
  // An empty id is answered with null before the store is asked.
  if (userId.empty()) return nullptr;
  return onMain([&]() -> std::shared_ptr<ZUUserModel> {
    auto row = findUserCDByID(userId);
    return row ? ZUUserModel::initWithUser(*row) : nullptr;
  });
}

std::shared_ptr<ZUUserModel> ZUCoreDataIMManager::findUserByMobile(const std::string& mobile) {
  if (mobile.empty()) return nullptr;
  return onMain([&]() -> std::shared_ptr<ZUUserModel> {
    // With several users on one number, the first row fetched is returned.
    auto row = first(fetch(ZUUser::kEntity, Predicate::equals("mobile_no", mobile)));
    return row ? ZUUserModel::initWithUser(*row) : nullptr;
  });
}

std::shared_ptr<ZUUserModel> ZUCoreDataIMManager::findFriendByID(const std::string& userId) {
  auto user = findUserByID(userId);
  // A stored user who is not a friend gives null, the same as an unknown id.
  return user && user->isFriend() ? user : nullptr;
}

std::vector<std::shared_ptr<ZUUserModel>> ZUCoreDataIMManager::findAllUsers() {
  return onMain([&] { return convert<ZUUserModel>(fetch(ZUUser::kEntity, std::nullopt, kByUserId), ZUUserModel::initWithUser); });
}

std::vector<std::shared_ptr<ZUUserModel>> ZUCoreDataIMManager::findAllFriends() {
  auto users = findAllUsers();
  // Friends are picked out after the conversion, because isFriend is asked of the model and not of
  // the row. The order by user_id stays.
  std::erase_if(users, [](const auto& user) { return !user->isFriend(); });
  return users;
}

std::optional<std::vector<std::shared_ptr<ZUUserModel>>> ZUCoreDataIMManager::findAllUsersByName(const std::string& text) {
  // No search text gives nullopt, while a search without matches gives an empty list, so callers
  // can tell the two apart. The search looks at the "note" field.
  if (text.empty()) return std::nullopt;
  return onMain([&] {
    return std::optional(convert<ZUUserModel>(fetch(ZUUser::kEntity, Predicate::contains("note", text), kByUserId),
                                              ZUUserModel::initWithUser));
  });
}

void ZUCoreDataIMManager::deleteAllUsers() {
  onMain([&] { (void)deleteRows(fetch(ZUUser::kEntity, std::nullopt, kByUserId)); });  // none stored is fine
}

// Groups

void ZUCoreDataIMManager::insertGroup(const std::shared_ptr<ZUGroupModel>& group) {
  // The id is the row's key, so a group without one is not stored. The dereference below relies on
  // this check.
  if (!group || zu_core_data_im_manager::isEmpty(group->groupId)) return;
  onMain([&] {
    upsert<ZUGroup>(findGroupCDByID(*group->groupId), *group);
    save();
  });
}

void ZUCoreDataIMManager::insertGroups(const std::vector<std::shared_ptr<ZUGroupModel>>& groups) {
  // Groups already stored are overwritten, and a groupId given twice ends as one row with the
  // later values.
  batchUpsert(
      ZUGroup::kEntity, groups, [](const tavi::ManagedObject& row) { return textOf(row, "groupId"); },
      [](const ZUGroupModel& group) { return group.groupId.value_or(""); }, ZUGroup::copyDataFrom);
}

bool ZUCoreDataIMManager::deleteGroup(const std::shared_ptr<ZUGroupModel>& group) {
  if (!group || zu_core_data_im_manager::isEmpty(group->groupId)) return false;
  // Asks for group rows only; the group's members are removed by deleteMembersInGroup.
  return onMain([&] { return deleteRows(fetch(ZUGroup::kEntity, Predicate::equals("groupId", *group->groupId))); });
}

std::vector<std::shared_ptr<ZUGroupModel>> ZUCoreDataIMManager::findAllGroup() {
  return onMain([&] {
    return convert<ZUGroupModel>(fetch(ZUGroup::kEntity, std::nullopt, {{"groupId"}}), ZUGroupModel::initWithGroup);
  });
}

void ZUCoreDataIMManager::deleteAllGroups() {
  // One fetch and one save for the whole entity, and no save when it is already empty.
  onMain([&] { (void)deleteRows(fetch(ZUGroup::kEntity, std::nullopt)); });  // none stored is fine
}

std::shared_ptr<ZUGroupModel> ZUCoreDataIMManager::findGroupByID(const std::string& groupId) {
  if (groupId.empty()) return nullptr;
  return onMain([&]() -> std::shared_ptr<ZUGroupModel> {
    auto row = findGroupCDByID(groupId);
    return row ? ZUGroupModel::initWithGroup(*row) : nullptr;
  });
}

// Members

void ZUCoreDataIMManager::insertMembers(const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members) {
  // A row holds the group's id under "targetId" while the model calls it groupId, and the key is
  // made of group and user together, so one user can be in several groups. The last row of a pair
  // is the one updated because findMembersByGroupId also returns the last; updating the first
  // would leave that find with old values.
  batchUpsert(
      ZUGroupMember::kEntity, members,
      [](const tavi::ManagedObject& row) { return memberKey(textOf(row, "targetId"), textOf(row, "uId")); },
      [](const ZUGroupMemberModel& member) { return memberKey(member.groupId.value_or(""), member.uId.value_or("")); },
      ZUGroupMember::copyDataFrom, Stored::Overwrite, /*lastRowWins=*/true);
}

void ZUCoreDataIMManager::insertMember(const std::shared_ptr<ZUGroupMemberModel>& member) {
  // Goes through the batch so that a single member follows the same key and overwrite rules, at
  // the cost of reading all member rows.
  if (member) insertMembers({member});
}

std::shared_ptr<tavi::ManagedObject> ZUCoreDataIMManager::findMembersByGroupId(const std::string& groupId,
                                                                                const std::string& userId) {
  // Both halves of the key are needed. The result is the stored row and not a copy, so it should
  // be read on the main thread, as findMember does.
  if (groupId.empty() || userId.empty()) return nullptr;
  return onMain([&] {
    return last(fetch(ZUGroupMember::kEntity, Predicate::equals("targetId", groupId) && Predicate::equals("uId", userId)));
  });
}

std::optional<std::vector<std::shared_ptr<ZUGroupMemberModel>>> ZUCoreDataIMManager::findMembersByGroupId(
    const std::string& groupId) {
  // No group id gives nullopt, while a group without stored members gives an empty list.
  if (groupId.empty()) return std::nullopt;
  return onMain([&] {
    // Sorted by createTime first; the name decides between members with the same time.
    const std::vector<SortDescriptor> order{{"createTime"}, {"uName", true, true}};
    return std::optional(convert<ZUGroupMemberModel>(
        fetch(ZUGroupMember::kEntity, Predicate::equals("targetId", groupId), order), ZUGroupMemberModel::initWithGroupMember));
  });
}

std::shared_ptr<ZUGroupMemberModel> ZUCoreDataIMManager::findMember(const std::string& userId, const std::string& groupId) {
  // The arguments change places here: this method takes the user first, the one it calls takes the
  // group first. Both are strings, so the compiler would not notice a swap.
  auto row = findMembersByGroupId(groupId, userId);
  if (!row) return nullptr;
  // Reading the row's values goes back to the main thread, since the lookup's own block has
  // already ended.
  return onMain([&] { return ZUGroupMemberModel::initWithGroupMember(*row); });
}

void ZUCoreDataIMManager::deleteMembersInGroup(const std::string& groupId) {
  // Without a group id nothing is deleted.
  if (groupId.empty()) return;
  // A group without stored members is fine.
  onMain([&] { (void)deleteRows(fetch(ZUGroupMember::kEntity, Predicate::equals("targetId", groupId))); });
}

// Contacts

std::shared_ptr<tavi::ManagedObject> ZUCoreDataIMManager::findContactById(const std::string& recordId) {
  // Returns the stored row itself, not a ZUContactModel, and null for an empty or unknown id.
  if (recordId.empty()) return nullptr;
  return onMain([&] { return first(fetch(ZUContact::kEntity, Predicate::equals("recordId", recordId))); });
}

void ZUCoreDataIMManager::insertContacts(const std::vector<std::shared_ptr<ZUContactModel>>& contacts) {
  // Contacts already stored are overwritten by recordId; contacts missing from the list stay in
  // the store.
  batchUpsert(ZUContact::kEntity, contacts, recordIdOfRow, recordIdOf, ZUContact::copyDataFrom);
}

void ZUCoreDataIMManager::insertContactsWithoutStatus(const std::vector<std::shared_ptr<ZUContactModel>>& contacts) {
  // Differs from insertContacts in the copy function alone, which is used for newly inserted rows
  // as well as for stored ones.
  batchUpsert(ZUContact::kEntity, contacts, recordIdOfRow, recordIdOf, ZUContact::copyDataFromWithoutStatus);
}

std::vector<std::shared_ptr<ZUContactModel>> ZUCoreDataIMManager::findAllContacts() {
  return onMain([&] {
    // Ordered by recordId, not by name; lists shown by letter need their own sorting.
    return convert<ZUContactModel>(fetch(ZUContact::kEntity, std::nullopt, {{"recordId"}}), ZUContactModel::initWithContact);
  });
}
