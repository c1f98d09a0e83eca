/*
 * Gives users and groups their value behaviour: equality, a matching hash, and a keyed JSON
 * archive that can be read back. Equality and hash work on the same three fields, so a change to
 * one must be checked against the other.
 */
#include "chat/messages/zc_user_models.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"

namespace {

size_t combine(size_t seed, const std::optional<std::string>& value) {
  // An absent value gets a fixed number of its own, so it is mixed in like a present one and still
  // shifts the result.
  size_t h = value ? std::hash<std::string>{}(*value) : 0x9e3779b9u;
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

namespace zc_user_models {
std::optional<std::string> archivedString(const nlohmann::ordered_json& archive, const char* key) {
  const auto* value = tavi::jsonFind(archive, key);
  // A value of another type counts as absent: the number 7 under "userId" gives no id.
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}
}  // namespace zc_user_models

}  // namespace

ZCUserInfo::ZCUserInfo(std::optional<std::string> userId, std::optional<std::string> name,
                       std::optional<std::string> portrait)
    : userId(std::move(userId)), portraitUri(std::move(portrait)), name_(std::move(name)) {}

std::string ZCUserInfo::name() const {
  if (name_) return *name_;
  return "user<" + userId.value_or("(null)") + ">";
}

bool ZCUserInfo::isKindOfReceiverClass(const ZCUserInfo&) const { return true; }

bool ZCUserInfo::isEqual(const tavi::Object* other) const {
  if (other == this) return true;
  const auto* user = dynamic_cast<const ZCUserInfo*>(other);
  // The receiver decides which classes it accepts, so with a subclass that overrides this check
  // a.isEqual(b) and b.isEqual(a) can differ.
  if (!user || !isKindOfReceiverClass(*user)) return false;
  // Two profiles without an id are unequal even when all else matches; only the same object
  // passes, through the first line.
  if (!userId || !user->userId || *userId != *user->userId) return false;
  // Compares stored names, not what name() returns: with id "7", a stored "user<7>" and no stored
  // name read alike but are unequal.
  return name_ == user->name_ && portraitUri == user->portraitUri;
}

size_t ZCUserInfo::hash() const { return combine(combine(combine(17, userId), name_), portraitUri); }

void ZCUserInfo::encodeWithCoder(nlohmann::ordered_json& archive) const {
  if (userId) archive["userId"] = *userId;
  // Written even when no name is stored, so the fallback becomes a stored name on reading back: id
  // "7" without a name returns with "user<7>".
  archive["name"] = name();
  if (portraitUri) archive["portraitUri"] = *portraitUri;
}

std::shared_ptr<ZCUserInfo> ZCUserInfo::initWithCoder(const nlohmann::ordered_json* archive) {
  auto user = std::make_shared<ZCUserInfo>();
  // No archive gives an empty profile, not a null pointer.
  if (!archive) return user;
  user->userId = zc_user_models::archivedString(*archive, "userId");
  user->name_ = zc_user_models::archivedString(*archive, "name");
  user->portraitUri = zc_user_models::archivedString(*archive, "portraitUri");
  return user;
}

ZCGroup::ZCGroup(std::optional<std::string> groupId, std::optional<std::string> groupName,
                 std::optional<std::string> portraitUri)
    : groupId(std::move(groupId)), groupName(std::move(groupName)), portraitUri(std::move(portraitUri)) {}

// Accepts any group because isEqual has already cast to ZCGroup; a subclass overrides this to
// narrow it.
bool ZCGroup::isKindOfReceiverClass(const ZCGroup&) const { return true; }

bool ZCGroup::isEqual(const tavi::Object* other) const {
  if (other == this) return true;
  const auto* group = dynamic_cast<const ZCGroup*>(other);
  if (!group || !isKindOfReceiverClass(*group)) return false;
  if (!groupId || !group->groupId || *groupId != *group->groupId) return false;
  return groupName == group->groupName && portraitUri == group->portraitUri;
}

// Starts from a different seed than ZCUserInfo, so a user and a group with the same strings
// normally hash apart.
size_t ZCGroup::hash() const { return combine(combine(combine(29, groupId), groupName), portraitUri); }

void ZCGroup::encodeWithCoder(nlohmann::ordered_json& archive) const {
  if (groupId) archive["groupId"] = *groupId;
  // Unlike a user's name, an absent group name is left out and stays absent after reading back.
  if (groupName) archive["groupName"] = *groupName;
  if (portraitUri) archive["portraitUri"] = *portraitUri;
}

std::shared_ptr<ZCGroup> ZCGroup::initWithCoder(const nlohmann::ordered_json* archive) {
  auto group = std::make_shared<ZCGroup>();
  if (!archive) return group;
  group->groupId = zc_user_models::archivedString(*archive, "groupId");
  group->groupName = zc_user_models::archivedString(*archive, "groupName");
  group->portraitUri = zc_user_models::archivedString(*archive, "portraitUri");
  return group;
}
