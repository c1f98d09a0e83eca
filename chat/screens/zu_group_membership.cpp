/*
 * Keeps the member list of one group the same in memory, in the per-user store and on the
 * operator's server. A membership change is sent first; its success answer then edits
 * memberModels, writes the list to the store, recomposes the picture if a decide call made
 * beforehand asked for it, and queues the screen's redraw. A member load runs from the answer
 * through memberModels into the store and back, so the list takes the stored order. The object
 * must be owned by a shared_ptr, because requests refer to it through weak_from_this or
 * shared_from_this. Two free functions at the end open the pages both group screens share.
 */
#include "chat/screens/zu_group_membership.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "chat/screens/chat_routes.h"
#include "chat/app/zephyun_manager.h"
#include "friends/friends_routes.h"
#include "chat/app/zu_group_avatar_manager.h"
#include "chat/kit/zcim.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"

namespace {

namespace zu_group_membership {
constexpr const char* kTag = "ZUGroupMembership";
}  // namespace zu_group_membership
using Json = nlohmann::ordered_json;

// Gives "" when the profile holds no user id, so a caller for whom "" could match something has to
// rule it out, as isOwner does.
std::string myUserId() { return ZUProfileManager::manager().userId().value_or(""); }

// A vector of shared_ptr<T> does not convert to a vector of shared_ptr<tavi::Object>, though each
// element does. This copies the pointers one by one; the objects themselves stay shared.
template <class T>
std::vector<std::shared_ptr<tavi::Object>> asObjects(const std::vector<std::shared_ptr<T>>& items) {
  return {items.begin(), items.end()};
}

}  // namespace

ZUGroupMembership::ZUGroupMembership(std::string groupId) : groupId_(std::move(groupId)) {}

// The flag, not the pointer, records that the lookup was done, so a group the store does not hold
// is looked up once and stays nullptr for this object's life. Later calls return the same object,
// which is how an owner or name set on it reaches the next saveGroupAtLocal.
std::shared_ptr<ZUGroupModel> ZUGroupMembership::groupModel() {
  if (!groupModelRead_) {
    groupModel_ = ZUCoreDataIMManager::manager().findGroupByID(groupId_);
    groupModelRead_ = true;
  }
  return groupModel_;
}

bool ZUGroupMembership::isOwner() {
  auto group = groupModel();
  const std::string me = myUserId();
  // An owner stored as "" would equal a missing user id; the check on me keeps that from counting
  // as ownership.
  return group && group->ownerId && !me.empty() && *group->ownerId == me;
}

// Returns the list's own entry, not a copy: saveGroupAtLocal renames me through it and
// groupMembersExceptMe compares against it by pointer.
std::shared_ptr<ZUGroupMemberModel> ZUGroupMembership::findGroupMemberSelf() const {
  const std::string me = myUserId();
  for (const auto& member : memberModels) {
    if (member->uId.value_or("") == me) return member;
  }
  return nullptr;
}

std::vector<std::shared_ptr<ZUGroupMemberModel>> ZUGroupMembership::groupMembersExceptMe() const {
  auto self = findGroupMemberSelf();
  std::vector<std::shared_ptr<ZUGroupMemberModel>> others;
  std::copy_if(memberModels.begin(), memberModels.end(), std::back_inserter(others),
               [&](const auto& member) { return member != self; });
  return others;
}

std::vector<std::shared_ptr<ZUUserModel>> ZUGroupMembership::membersAsUsers() const {
  std::vector<std::shared_ptr<ZUUserModel>> users;
  for (const auto& member : memberModels) {
    users.push_back(std::make_shared<ZUUserModel>(member->uId, member->uName, member->uPortraitUrl));
  }
  return users;
}

// ---- Loading and mirroring

void ZUGroupMembership::requestMembersInGroup(std::function<void(bool loaded)> done) {
  // If the screen has closed by the time of the answer, lock() fails and `done` is not called
  // either.
  std::weak_ptr<ZUGroupMembership> weak = weak_from_this();
  ZUHttpsRequestManager::manager().requestGroupMembersWithInfo(
      Json{{"id", groupId_}}, [weak, done](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        // An error and a missing answer both become nullptr here, so the one check below covers
        // them along with a wrong shape. The log is left for requests that reported no error.
        const Json* list = (error || !answer) ? nullptr : tavi::jsonFind(*answer, "data_list");
        if (!list || !list->is_array()) {
          if (!error)
            TAVI_LOG(Warning, zu_group_membership::kTag, "member list without a data_list array: the members stay");
          if (done) done(false);
          return;
        }
        // The order from here on matters. The owner is set before saveGroupAtLocal so that it is
        // stored with the group, and the members are written before that call puts my nickname on
        // my entry, so the nickname stays out of the stored members. The reread comes last and
        // replaces the list with the stored entries.
        self->transformUserModelFromDictionary(*list);
        if (const Json* owner = tavi::jsonFind(*answer, "admin_id"); owner && self->takesOwnerFromAnswer) {
          if (auto group = self->groupModel()) group->ownerId = tavi::stringValue(*owner);
        }
        self->saveMembersAtLocal();
        self->saveGroupAtLocal();
        self->getAllMembers();
        // `done` runs at once with the new list in place, while reloadDisplay is only queued, so
        // the screen's own handling comes before the redraw.
        if (done) done(true);
        self->afterChange();
      });
}

void ZUGroupMembership::transformUserModelFromDictionary(const Json& list) {
  // Cleared first, so an empty answer gives an empty list, which saveMembersAtLocal then mirrors
  // as a group without stored members.
  memberModels.clear();
  for (const auto& entry : list) {
    if (!entry.is_object()) {
      TAVI_LOG(Warning, zu_group_membership::kTag, "a member entry that is not an object is left out");
      continue;
    }
    memberModels.push_back(ZUGroupMemberModel::initWithMemberInfo(entry, groupId_));
  }
}

void ZUGroupMembership::saveMembersAtLocal() {
  auto& store = ZUCoreDataIMManager::manager();
  // Inserting alone would leave people in the store who are no longer in the list, hence the
  // delete before it.
  store.deleteMembersInGroup(groupId_);
  store.insertMembers(memberModels);
  // The chat views ask the information provider again for the members they show next.
  ZCIM::shareZCIM().clearGroupUserInfoCache();
}

void ZUGroupMembership::saveGroupAtLocal() {
  auto group = groupModel();
  if (!group) return;
  ZUCoreDataIMManager::manager().insertGroup(group);
  const std::string note = group->note.value_or("");
  if (note.empty()) return;
  // Renames the entry in memory only; the stored member row is not written again here, and the
  // next getAllMembers brings back the stored name.
  if (auto self = findGroupMemberSelf()) self->uName = note;
}

void ZUGroupMembership::getAllMembers() {
  auto stored = ZUCoreDataIMManager::manager().findMembersByGroupId(groupId_);
  // An unreadable store (nullopt) is told apart from one without members: the first keeps the
  // list, the second empties it.
  if (!stored) {
    TAVI_LOG(Warning, zu_group_membership::kTag, "the stored members cannot be read: the list stays");
    return;
  }
  memberModels = std::move(*stored);
}

// ---- Changes

void ZUGroupMembership::decideAvatarForAdding(const std::vector<std::shared_ptr<ZUUserModel>>& users) {
  // Call this before the request is sent, while memberModels still shows the group as it was. The
  // last argument tells adding (true) from removing (false).
  needUpdateGroupAvatar = ZUGroupAvatarManager::needUpdateGroupAvatarWithUsers(asObjects(users), memberModels, true);
}

void ZUGroupMembership::decideAvatarForRemoving(const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members) {
  needUpdateGroupAvatar = ZUGroupAvatarManager::needUpdateGroupAvatarWithUsers(asObjects(members), memberModels, false);
}

void ZUGroupMembership::decideAvatarForQuitting() {
  auto mine = ZUCoreDataIMManager::manager().findMember(myUserId(), groupId_);
  if (!mine) return;
  decideAvatarForRemoving({mine});
}

Json ZUGroupMembership::changeBody(const std::vector<std::string>& ids) const {
  if (ids.empty()) return Json{{"id", groupId_}};
  std::string joined;
  // The comma goes in front of an id once something is joined: "10089" and "10088" give
  // "10089,10088".
  for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
  return Json{{"id", groupId_}, {"to_user_ids", joined}};
}

void ZUGroupMembership::requestJonGroupWithIds(const std::vector<std::shared_ptr<ZUUserModel>>& users) {
  std::vector<std::string> ids;
  for (const auto& user : users) ids.push_back(user->userId.value_or(""));
  std::weak_ptr<ZUGroupMembership> weak = weak_from_this();
  ZUHttpsRequestManager::manager().requestJoinGroupWithInfo(
      changeBody(ids), [weak, users](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self || error) return;
        // The new entries are built from the chosen friends, not from the answer, and the longer
        // list then replaces the stored one.
        self->addMemberInfos(users);
        self->saveMembersAtLocal();
        if (self->needUpdateGroupAvatar) {
          // Cleared before the upload starts, so one decision leads to one picture.
          self->needUpdateGroupAvatar = false;
          self->uploadGroupAvatarWithAvatars(self->membersAvatar());
        }
        self->afterChange();
      });
}

void ZUGroupMembership::requestQuitGroupWithIds(
    const std::optional<std::vector<std::shared_ptr<ZUGroupMemberModel>>>& members) {
  std::vector<std::string> ids;
  if (members) {
    for (const auto& member : *members) ids.push_back(member->uId.value_or(""));
  }
  const bool quitting = !members;
  // Only a second quit is turned away. A removal may still be sent while a quit is under way, and
  // the || on the next line keeps the flag set in that case.
  if (quitting && quitting_) return;
  quitting_ = quitting_ || quitting;
  // Held by the answer: the person may have left the settings, and the group is still left (or the
  // members still removed) on the server.
  auto self = shared_from_this();
  ZUHttpsRequestManager::manager().requestQuitGroupWithInfo(
      quitting ? Json{{"id", groupId_}} : changeBody(ids),
      [self, members, quitting](const ZUResult&, const std::optional<ZUError>& error) {
        // Cleared on a refusal as well as a success, so a failed quit can be tried again.
        if (quitting) self->quitting_ = false;
        if (error) {
          if (error->code == kNotInGroup) self->removedFromGroup();
          return;
        }
        std::vector<std::shared_ptr<ZUGroupMemberModel>> removed;
        if (members) {
          removed = *members;
        } else if (auto mine = self->findGroupMemberSelf()) {
          removed.push_back(mine);
        }
        // Taken out before membersAvatar is read, so the new picture shows only the people who
        // remain.
        self->removeMemberInfos(removed);
        self->saveMembersAtLocal();
        if (self->needUpdateGroupAvatar) {
          self->needUpdateGroupAvatar = false;
          self->uploadGroupAvatarWithAvatars(self->membersAvatar());
        }
        if (!quitting) return self->afterChange();
        ZephYunManager::shareZYManager().deleteConversationAndMessagesWithTargetId(self->groupId_, kGroupConversation);
        // saveMembersAtLocal has just stored the members who remain; after a quit those go too.
        ZUCoreDataIMManager::manager().deleteMembersInGroup(self->groupId_);
        if (self->leaveGroup) self->leaveGroup();
      });
}

// Unlike a successful quit, this leaves the group's stored members in place.
void ZUGroupMembership::removedFromGroup() {
  ZephYunManager::shareZYManager().deleteConversationAndMessagesWithTargetId(groupId_, kGroupConversation);
  if (leaveGroup) leaveGroup();
}

void ZUGroupMembership::afterChange() {
  if (!reloadDisplay) return;
  std::weak_ptr<ZUGroupMembership> weak = weak_from_this();
  tavi::dispatchMain([weak] {
    // The hook is looked at again because both the object and the hook may have gone between
    // queuing and running.
    if (auto self = weak.lock(); self && self->reloadDisplay) self->reloadDisplay();
  });
}

// Fills just the group id, name, user id and picture. The next member load replaces these entries
// with the operator's.
void ZUGroupMembership::addMemberInfos(const std::vector<std::shared_ptr<ZUUserModel>>& users) {
  for (const auto& user : users) {
    auto member = std::make_shared<ZUGroupMemberModel>();
    member->groupId = groupId_;
    member->uName = user->name();
    member->uId = user->userId;
    member->uPortraitUrl = user->portraitUri;
    memberModels.push_back(member);
  }
}

// Matches by user id because the members passed in may be objects from an earlier list: each
// successful load replaces every entry of memberModels.
void ZUGroupMembership::removeMemberInfos(const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members) {
  std::erase_if(memberModels, [&](const auto& entry) {
    return std::any_of(members.begin(), members.end(),
                       [&](const auto& gone) { return gone->uId.value_or("") == entry->uId.value_or(""); });
  });
}

// ---- The group's picture and name

std::vector<std::string> ZUGroupMembership::membersAvatar() const {
  std::vector<std::string> avatars;
  // A member without a picture contributes "", so positions in the result match those in
  // memberModels.
  for (const auto& member : memberModels) avatars.push_back(member->uPortraitUrl.value_or(""));
  return avatars;
}

void ZUGroupMembership::uploadGroupAvatarWithAvatars(const std::vector<std::string>& avatars) {
  auto self = shared_from_this();
  // Three steps, each begun in the answer of the one before: compose, upload, refresh the group. A
  // failure in the first two ends the chain before the server or the stored group hears of a new
  // picture.
  ZUGroupAvatarManager::manager().mixImagesWithUrls(avatars, [self](std::shared_ptr<UIImage> image) {
    const std::string png = image ? ZUGroupAvatarManager::pngData(*image) : std::string();
    if (png.empty())
      return TAVI_LOG(Warning, zu_group_membership::kTag, "no group picture composed: the old one stays");
    ZUHttpsRequestManager::manager().requestUploadFile(
        png, "img", "group_avatar", [self](const ZUResult& answer, const std::optional<ZUError>& error) {
          const Json* data = (error || !answer) ? nullptr : tavi::jsonFind(*answer, "data");
          const std::string ossId = data && data->is_object() ? tavi::stringValue(*data, "oss_id") : std::string();
          if (ossId.empty())
            return TAVI_LOG(Warning, zu_group_membership::kTag,
                            "the group picture was not uploaded: the old one stays");
          // What is sent is the file id from the upload; applyRefresh derives the stored picture
          // address from the same id.
          self->requestRefreshGroupWithInfo(Json{{"avatar", ossId}, {"id", self->groupId_}});
        });
  });
}

void ZUGroupMembership::requestRefreshGroupWithInfo(const Json& info,
                                                    std::function<void(const std::optional<ZUError>&)> done) {
  auto self = shared_from_this();
  ZUHttpsRequestManager::manager().requestRefreshGroupWithInfo(
      info, [self, info, done = std::move(done)](const ZUResult&, const std::optional<ZUError>& error) {
        if (!error) self->applyRefresh(info);
        if (done) done(error);
      });
}

// Only the keys that were sent are changed: {"name", "id"} leaves the picture alone and {"avatar",
// "id"} the name. Without a stored group nothing is written and the kit is not told.
void ZUGroupMembership::applyRefresh(const Json& info) {
  auto group = groupModel();
  if (!group) return;
  if (info.contains("name")) group->groupName = tavi::stringValue(info, "name");
  if (info.contains("avatar")) {
    group->portraitUri = ZUGroupAvatarManager::groupAvatarWithOssid(tavi::stringValue(info, "avatar"));
  }
  saveGroupAtLocal();
  // The kit's copy tells the screens showing the group (its conversation's title, the chat list's
  // row) that it changed: the answer may come after the person left these settings.
  ZCIM::shareZCIM().infoCache().refreshGroupInfo(std::make_shared<ZCGroup>(group->groupId, group->groupName, group->portraitUri),
                                                 groupId_);
}

// ---- What both screens open

void pushGroupMemberDynamics(UIViewController& screen, const std::string& userId) {
  auto navigation = screen.navigationController();
  // The id is handed over while the page is being made, so it is set before the push. Without a
  // navigation controller or a page nothing happens.
  auto page = ZUScreenWithClass<ZUTradeDymaicScreen>(
      kZUTradeDymaicClass, [&](ZUTradeDymaicScreen& dynamics) { dynamics.setUserId(tavi::longLongValueOf(userId)); });
  if (navigation && page) navigation->pushViewController(page, true);
}

void presentGroupMemberPicker(UIViewController& screen, std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> delegate,
                              std::vector<std::shared_ptr<ZUUserModel>> chosen,
                              std::optional<std::vector<std::shared_ptr<ZUGroupMemberModel>>> removable) {
  auto picker = ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass, [&](ZUBuildNewGroupScreen& s) {
    s.setDelegate(std::move(delegate));
    // `removable` decides the mode: when it has a value, `chosen` is not used.
    if (removable) {
      s.setGroupMembers(std::move(*removable));
    } else {
      s.setModelsExit(std::move(chosen));
    }
  });
  if (picker) screen.presentViewController(tavi::makeUI<ZUBaseNavigationController>(picker), true);
}
