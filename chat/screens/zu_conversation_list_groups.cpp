// The chat tab's groups: the stored groups follow the operator's list of mine on every appearance,
// and a group is created from the friends the picker chose.
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "chat/app/zu_group_avatar_manager.h"
#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_message.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "chat/screens/zu_group_list_view_controller.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/graphics/image.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"

namespace {

namespace zu_conversation_list_groups {
constexpr const char* kTag = "ZUConversationListViewController";
}  // namespace zu_conversation_list_groups
using Json = nlohmann::ordered_json;

}  // namespace

// ---- Group sync

void ZUConversationListViewController::requestGroupListServer() {
  // The answer can arrive after the screen has been closed, so the callback holds it weakly and
  // keeps nothing alive just to receive a list.
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  ZUHttpsRequestManager::manager().requestGroupListWithInfo(
      Json{{"admin_id", ZUProfileManager::manager().userId().value_or("")}},
      [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto list = weak.lock();
        // An error ends the sync without a log line, and a reply without the array ends it below
        // with one. Either way the stored groups are untouched, so a failed request does not empty
        // the list. An empty array is still an array and is passed on as a list of no groups.
        if (!list || error) return;
        const Json* entries = answer ? tavi::jsonFind(*answer, "data_list") : nullptr;
        if (!entries || !entries->is_array()) {
          TAVI_LOG(Warning, zu_conversation_list_groups::kTag,
                   "group list without a data_list array: the stored groups stay");
          return;
        }
        list->updateLocalGroupInfoAndReplaceGroups(*entries);
      });
}

void ZUConversationListViewController::updateLocalGroupInfoAndReplaceGroups(const Json& entries) {
  // The list reads the stored groups itself; the models made here are not needed.
  (void)ZUGroupListViewController::replaceStoredGroups(entries);
  // The stored groups decide which group conversations are rows: the rows are read again, and the
  // badge counted again, rather than the rows read before a group came (or while the groups were
  // being replaced) drawn again.
  refreshConversationTableViewIfNeeded();
  // Counted only after replaceStoredGroups has run, because the groups it leaves behind settle
  // which conversations belong to the list.
  refreshBadge();
}

// ---- Group creation

std::string ZUConversationListViewController::groupName(const std::vector<std::shared_ptr<ZUUserModel>>& users) {
  // The name starts with the operator's nickname and takes at most the first two friends: "A" with
  // friends "B", "C" and "D" gives "A、B、C".
  std::string name = ZUProfileManager::manager().nickName().value_or("");
  for (size_t i = 0; i < users.size() && i < 2; ++i) name += "、" + users[i]->name();
  if (tavi::utf16Length(name) < kGroupNameLimit) return name;
  // Length is measured in UTF-16 units, and the dots are added after the cut, so the result can be
  // three units longer than kGroupNameLimit.
  return tavi::utf16Prefix(name, kGroupNameLimit) + "...";
}

Json ZUConversationListViewController::generateGroupInfoParam(const std::vector<std::shared_ptr<ZUUserModel>>& users,
                                                              const std::string& avatar) {
  // The ids travel as one comma-separated string: users "5" and "8" give "5,8". The operator is
  // not among them and goes to the server only through the name.
  std::string ids;
  for (const auto& user : users) {
    if (!ids.empty()) ids += ",";
    ids += user->userId.value_or("");
  }
  // saveGroupLocalWithInfo reads "name" and "avatar" back from this same object, so renaming a key
  // here means changing it there too.
  return Json{{"to_user_ids", ids}, {"name", groupName(users)}, {"avatar", avatar}};
}

// The local record is built from what was sent, with only the id taken from the server's answer.
// The avatar is sent as an upload id and is turned into a portrait address here.
std::shared_ptr<ZUGroupModel> ZUConversationListViewController::saveGroupLocalWithInfo(const Json& info,
                                                                                       const std::string& groupId) {
  auto group = std::make_shared<ZUGroupModel>();
  group->groupName = tavi::stringValue(info, "name");
  group->groupId = groupId;
  group->portraitUri = ZUGroupAvatarManager::groupAvatarWithOssid(tavi::stringValue(info, "avatar"));
  ZUCoreDataIMManager::manager().insertGroup(group);
  return group;
}

// Creation is a chain in which each step starts inside the callback of the one before: compose the
// avatar, upload it, create the group with the upload id, store the group, open its chat. A step
// that fails ends the chain through fail.
void ZUConversationListViewController::viewControllerDidSelectedItem(
    ZUBuildNewGroupViewController&, const std::vector<std::shared_ptr<ZUUserModel>>& items) {
  // Two chosen friends and the operator make three members, the smallest group accepted here.
  if (items.size() < 2) {
    ZUHintTool::tool().showTextHUD(kTooFewMembers, 1.5f);
    return;
  }
  // The operator's picture comes first, then one entry per friend. A missing picture stays in as
  // an empty string, so two friends always give three entries.
  std::vector<std::string> urls{ZUProfileManager::manager().userAvatar().value_or("")};
  for (const auto& user : items) urls.push_back(user->portraitUri.value_or(""));
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  // Captures nothing, so it can be copied into each callback and does not depend on the screen
  // still being there.
  auto fail = [](const char* why) {
    TAVI_LOG(Warning, zu_conversation_list_groups::kTag, std::string("group not created: ") + why);
    ZUHintTool::tool().showTextHUD(kCreateFailed, 1.5f);
  };
  // The chosen friends are captured by value, because the reference this method was given cannot
  // be relied on once it has returned.
  ZUGroupAvatarManager::manager().mixImagesWithUrls(urls, [weak, items, fail](std::shared_ptr<UIImage> image) {
    if (!weak.lock()) return;
    const std::string png = image ? ZUGroupAvatarManager::pngData(*image) : std::string();
    // No image and an image that could not be encoded both end up as an empty string, so one check
    // covers the two.
    if (png.empty()) return fail("no avatar composed");
    ZUHttpsRequestManager::manager().requestUploadFile(
        png, "img", "group_avatar", [weak, items, fail](const ZUResult& answer, const std::optional<ZUError>& error) {
          if (!weak.lock()) return;
          const Json* data = (error || !answer) ? nullptr : tavi::jsonFind(*answer, "data");
          const std::string ossId = data && data->is_object() ? tavi::stringValue(*data, "oss_id") : std::string();
          // An error, an absent answer, a missing "data" object and an empty "oss_id" all arrive
          // here as an empty id. No group is asked for without an uploaded avatar.
          if (ossId.empty()) return fail("avatar not uploaded");
          const Json info = generateGroupInfoParam(items, ossId);
          ZUHttpsRequestManager::manager().requestCreateGroupWithInfo(
              info, [weak, info, fail](const ZUResult& created, const std::optional<ZUError>& createError) {
                auto list = weak.lock();
                if (!list) return;
                const Json* id = (createError || !created) ? nullptr : tavi::jsonFind(*created, "group_id");
                if (!id || id->is_null() || tavi::stringValue(*id).empty()) return fail("no group id");
                auto group = list->saveGroupLocalWithInfo(info, tavi::stringValue(*id));
                // A late answer finds the person elsewhere: the group is kept (群聊 lists it) and
                // its conversation does not cover the screen they went on to.
                if (!isTopOfItsNavigation(*list)) return;
                // The id always has a value here, since saveGroupLocalWithInfo has just set it.
                list->openGroupConversation(*group->groupId, group->groupName.value_or(""));
              });
        });
  });
}

void ZUConversationListViewController::openGroupConversation(const std::string& groupId, const std::string& name) {
  auto chat = ZUConversationViewController::groupConversationScreen(groupId, name);
  if (auto navigation = navigationController()) navigation->pushViewController(chat, true);
}
