/*
 * Serves profile lookups by moving to the main queue, trying the local store and, for users and
 * groups, falling back to a server request. Ids and callback are captured by value, because the
 * caller's references may be gone when the block runs. A hit ends the block early; a miss builds
 * the profile from the answer's JSON. Member lookups go through storedMember, which can also write
 * to the store. When no profile is found the completion is not called, so a caller must not depend
 * on being called back.
 */
#include "chat/app/zu_zeph_data_source.h"

#include <nlohmann/json.hpp>

#include "api/zu_https_request_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"

using Json = nlohmann::ordered_json;

std::shared_ptr<ZUZephDataSource> ZUZephDataSource::shareInstance() {
  static auto provider = std::make_shared<ZUZephDataSource>();
  return provider;
}

void ZUZephDataSource::getUserInfoWithUserId(const std::string& userId,
                                             std::function<void(std::shared_ptr<ZCUserInfo>)> completion) {
  tavi::dispatchMain([userId, completion = std::move(completion)] {
    if (auto friendModel = ZUCoreDataIMManager::manager().findUserByID(userId)) {
      // The friend model itself is handed over, so the view shows its own name; the member lookup
      // below shows the remark instead.
      if (completion) completion(friendModel);
      return;
    }
    ZUHttpsRequestManager::manager().requestUserInfoWithInfo(
        Json{{"user_id", userId}}, [completion](const ZUResult& answer, const std::optional<ZUError>& error) {
          if (error || !answer) return;
          if (completion) completion(ZUUserModel::initWithUserInfo(*answer));
        });
  });
}

void ZUZephDataSource::getGroupInfoWithGroupId(const std::string& groupId,
                                               std::function<void(std::shared_ptr<ZCGroup>)> completion) {
  tavi::dispatchMain([groupId, completion = std::move(completion)] {
    if (auto group = ZUCoreDataIMManager::manager().findGroupByID(groupId)) {
      if (completion) completion(group);
      return;
    }
    ZUHttpsRequestManager::manager().requestGroupInfoWithGroupId(
        groupId, [groupId, completion](const ZUResult& answer, const std::optional<ZUError>& error) {
          if (error || !answer) return;
          auto group = std::make_shared<ZUGroupModel>();
          // The id comes from the request, while the other fields are read from the answer.
          group->groupId = groupId;
          group->groupName = tavi::stringValue(*answer, "name");
          group->portraitUri = tavi::stringValue(*answer, "avatar");
          group->ownerId = tavi::stringValue(*answer, "admin_id");
          group->note = "";
          // The completion runs before the insert, so a completion that looks in the store does
          // not find the fetched group there yet. The insert happens even without a completion.
          if (completion) completion(group);
          ZUCoreDataIMManager::manager().insertGroup(group);
        });
  });
}

void ZUZephDataSource::getUserInfoWithUserId(const std::string& userId, const std::string& groupId,
                                             std::function<void(std::shared_ptr<ZCUserInfo>)> completion) {
  tavi::dispatchMain([userId, groupId, completion = std::move(completion)] {
    // storedMember runs before the completion is tested, so a friend is stored as a member even
    // when nobody wants the answer.
    if (auto member = storedMember(userId, groupId); member && completion) completion(member);
  });
}

std::shared_ptr<ZCUserInfo> ZUZephDataSource::storedMember(const std::string& userId, const std::string& groupId) {
  auto& store = ZUCoreDataIMManager::manager();
  if (auto member = store.findMember(userId, groupId)) {
    return std::make_shared<ZCUserInfo>(userId, member->uName, member->uPortraitUrl);
  }
  // The member record is tried first, so once a friend is stored as a member, that record's name
  // is the one shown, even if the remark changes later.
  if (auto friendModel = store.findUserByID(userId)) {
    saveGroupMemberWithUserModel(*friendModel, groupId);
    return std::make_shared<ZCUserInfo>(userId, friendModel->note, friendModel->portraitUri);
  }
  return nullptr;
}

void ZUZephDataSource::saveGroupMemberWithUserModel(const ZUUserModel& user, const std::string& groupId) {
  auto member = std::make_shared<ZUGroupMemberModel>();
  member->uPortraitUrl = user.portraitUri;
  member->uName = user.note;
  member->uId = user.userId;
  member->groupId = groupId;
  member->createTime = 0;
  ZUCoreDataIMManager::manager().insertMember(member);
}

std::optional<Json> ZUZephDataSource::findRightInfoFromList(const Json& list, const std::string& userId) {
  std::optional<Json> found;
  if (!list.is_array()) return found;
  // The wanted id takes the same JSON conversion as the records' ids, so "007" and 7 meet as 7.
  const int64_t wanted = tavi::integerValue(Json(userId));
  for (const auto& record : list) {
    // There is no early exit, so a later match replaces an earlier one; entries that are not
    // objects are passed over.
    if (record.is_object() && tavi::integerValue(record, "user_id") == wanted) found = record;
  }
  return found;
}
