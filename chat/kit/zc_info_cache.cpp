/*
 * Keeps profiles of users, groups and group members in three maps, each paired with a map of
 * requests still unanswered. A lookup goes through lookUp(), which answers from the map or notes
 * the caller as waiting and asks the provider; the answer returns through answered(), which keeps
 * it and calls those waiting. Kept answers, refreshes and clears end in changedLocked(), which
 * saves and posts the change. One non-recursive mutex guards all of this: the functions named
 * Locked expect it held, and it is released before a provider or completion is called.
 */
#include "chat/kit/zc_info_cache.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"

using Json = nlohmann::ordered_json;

namespace {

// The group id comes first so that the members of one group lie side by side in the ordered map,
// which clearGroupUserInfo() relies on. Keys are split at the first newline, so a group id must
// not contain one. User "7" in group "g1" gives "g1\n7".
std::string memberKey(const std::string& userId, const std::string& groupId) { return groupId + "\n" + userId; }

// Leaves out what is not set, so that it reads back as not set and not as an empty string.
Json userRecord(const ZCUserInfo& user) {
  Json record = Json::object();
  if (user.storedName()) record["name"] = *user.storedName();
  if (user.portraitUri) record["portraitUri"] = *user.portraitUri;
  return record;
}

// A record that is no object gives null, which the loader skips; a field that is missing or no
// string is left unset. The id comes from the key, as the record does not hold it.
std::shared_ptr<ZCUserInfo> userFromRecord(const std::string& userId, const Json& record) {
  if (!record.is_object()) return nullptr;
  std::optional<std::string> name, portrait;
  if (auto* value = tavi::jsonFind(record, "name"); value && value->is_string()) name = value->get<std::string>();
  if (auto* value = tavi::jsonFind(record, "portraitUri"); value && value->is_string()) {
    portrait = value->get<std::string>();
  }
  return std::make_shared<ZCUserInfo>(userId, name, portrait);
}

}  // namespace

void ZCIMInfoCache::setUserInfoDataSource(std::shared_ptr<ZCIMUserInfoDataSource> provider) {
  std::lock_guard lock(mutex_);
  userProvider_ = std::move(provider);
}

void ZCIMInfoCache::setGroupInfoDataSource(std::shared_ptr<ZCIMGroupInfoDataSource> provider) {
  std::lock_guard lock(mutex_);
  groupProvider_ = std::move(provider);
}

void ZCIMInfoCache::setGroupUserInfoDataSource(std::shared_ptr<ZCIMGroupUserInfoDataSource> provider) {
  std::lock_guard lock(mutex_);
  groupUserProvider_ = std::move(provider);
}

// Only sets the flag. The file is read in open(), so the flag must be on before that call for the
// saved profiles to come back.
void ZCIMInfoCache::setPersistent(bool persistent) {
  std::lock_guard lock(mutex_);
  persistent_ = persistent;
}

bool ZCIMInfoCache::isPersistent() const {
  std::lock_guard lock(mutex_);
  return persistent_;
}

void ZCIMInfoCache::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  path_ = path;
  if (persistent_) loadLocked();
}

void ZCIMInfoCache::close() {
  std::lock_guard lock(mutex_);
  // Requests already sent carry the old number, so answered() drops their late answers even if
  // another user has signed in by then.
  ++generation_;
  // The maps are emptied without changedLocked(), so the file keeps its contents; with no path,
  // later changes are not written until open() is called again.
  path_.clear();
  users_.clear();
  groups_.clear();
  groupUsers_.clear();
  pendingUsers_.clear();
  pendingGroups_.clear();
  pendingGroupUsers_.clear();
}

template <class Profile, class Ask>
void ZCIMInfoCache::lookUp(std::map<std::string, std::shared_ptr<Profile>>& kept,
                           std::map<std::string, Pending<Profile>>& pending, const std::string& key,
                           std::function<void(std::shared_ptr<Profile>)> completion, Ask ask) {
  std::shared_ptr<Profile> hit;
  bool askNow = false;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto it = kept.find(key); it != kept.end()) {
      hit = it->second;
    } else {
      const double now = tavi::Clock::current().now();
      auto [it2, fresh] = pending.try_emplace(key);
      Pending<Profile>& request = it2->second;
      if (completion) request.waiting.push_back(std::move(completion));
      // A new entry is asked at once, an old one again after 30 seconds: asked at 100, a lookup at
      // 129 only waits, while one at 130 asks anew and the earlier callers stay in the list.
      if (fresh || now - request.askedAt >= kRequestTimeout) {
        request.askedAt = now;
        askNow = true;
        ++providerRequests_;
      }
      generation = generation_;
    }
  }
  // Runs without the lock, so the completion may call the cache again. It is still intact here, as
  // only a miss moves it into the waiting list.
  if (hit) {
    if (completion) completion(hit);
    return;
  }
  // ask() takes the mutex itself, and a provider may answer before it returns, which brings
  // answered() to the same mutex; holding it here would deadlock.
  if (askNow && !ask(generation)) {
    // No provider: nobody will answer, so nobody waits.
    std::lock_guard lock(mutex_);
    pending.erase(key);
  }
}

template <class Profile>
void ZCIMInfoCache::answered(std::map<std::string, std::shared_ptr<Profile>>& kept,
                             std::map<std::string, Pending<Profile>>& pending, const std::string& key,
                             uint64_t generation, std::shared_ptr<Profile> profile) {
  // Declared outside the locked block, so the completions are called, or on an empty answer
  // destroyed, after the mutex is released.
  std::vector<std::function<void(std::shared_ptr<Profile>)>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;  // a request of an earlier sign-in
    if (auto it = pending.find(key); it != pending.end()) {
      waiting = std::move(it->second.waiting);
      pending.erase(it);
    }
    // Comes after the erase, so an empty answer ends the request and the next lookup asks at once
    // instead of waiting out the timeout.
    if (!profile) return;
    kept[key] = profile;
    // Users and group members share one profile type, so only the map's address tells them apart.
    // For groups that comparison would not compile, hence the compile-time branch. Key "g1\n7" is
    // split into user "7" and group "g1".
    if constexpr (std::is_same_v<Profile, ZCGroup>) {
      changedLocked("", key);
    } else if (&kept == &groupUsers_) {
      const auto split = key.find('\n');
      changedLocked(key.substr(split + 1), key.substr(0, split));
    } else {
      changedLocked(key, "");
    }
  }
  for (auto& completion : waiting) completion(profile);
}

void ZCIMInfoCache::userInfo(const std::string& userId, UserCompletion completion) {
  if (userId.empty()) return;
  // The id is captured by value, as the provider may answer long after the caller's string is
  // gone. The provider is copied under the lock and called without it, so replacing the data
  // source meanwhile cannot destroy it during the call.
  lookUp(users_, pendingUsers_, userId, std::move(completion), [this, userId](uint64_t generation) {
    std::shared_ptr<ZCIMUserInfoDataSource> provider;
    {
      std::lock_guard lock(mutex_);
      provider = userProvider_;
    }
    if (!provider) return false;
    provider->getUserInfoWithUserId(userId, [this, userId, generation](std::shared_ptr<ZCUserInfo> user) {
      answered(users_, pendingUsers_, userId, generation, std::move(user));
    });
    return true;
  });
}

void ZCIMInfoCache::groupInfo(const std::string& groupId, GroupCompletion completion) {
  if (groupId.empty()) return;
  lookUp(groups_, pendingGroups_, groupId, std::move(completion), [this, groupId](uint64_t generation) {
    std::shared_ptr<ZCIMGroupInfoDataSource> provider;
    {
      std::lock_guard lock(mutex_);
      provider = groupProvider_;
    }
    if (!provider) return false;
    provider->getGroupInfoWithGroupId(groupId, [this, groupId, generation](std::shared_ptr<ZCGroup> group) {
      answered(groups_, pendingGroups_, groupId, generation, std::move(group));
    });
    return true;
  });
}

void ZCIMInfoCache::groupUserInfo(const std::string& userId, const std::string& groupId, UserCompletion completion) {
  if (userId.empty() || groupId.empty()) return;
  const std::string key = memberKey(userId, groupId);
  lookUp(groupUsers_, pendingGroupUsers_, key, std::move(completion), [this, userId, groupId, key](uint64_t generation) {
    std::shared_ptr<ZCIMGroupUserInfoDataSource> provider;
    {
      std::lock_guard lock(mutex_);
      provider = groupUserProvider_;
    }
    if (!provider) return false;
    provider->getUserInfoWithUserId(userId, groupId, [this, key, generation](std::shared_ptr<ZCUserInfo> user) {
      answered(groupUsers_, pendingGroupUsers_, key, generation, std::move(user));
    });
    return true;
  });
}

std::shared_ptr<ZCUserInfo> ZCIMInfoCache::cachedUserInfo(const std::string& userId) const {
  std::lock_guard lock(mutex_);
  auto it = users_.find(userId);
  return it == users_.end() ? nullptr : it->second;
}

std::shared_ptr<ZCGroup> ZCIMInfoCache::cachedGroupInfo(const std::string& groupId) const {
  std::lock_guard lock(mutex_);
  auto it = groups_.find(groupId);
  return it == groups_.end() ? nullptr : it->second;
}

std::shared_ptr<ZCUserInfo> ZCIMInfoCache::cachedGroupUserInfo(const std::string& userId,
                                                               const std::string& groupId) const {
  std::lock_guard lock(mutex_);
  auto it = groupUsers_.find(memberKey(userId, groupId));
  return it == groupUsers_.end() ? nullptr : it->second;
}

void ZCIMInfoCache::refreshUserInfo(std::shared_ptr<ZCUserInfo> user, const std::string& userId) {
  if (!user || userId.empty()) return;
  std::lock_guard lock(mutex_);
  users_[userId] = std::move(user);
  changedLocked(userId, "");
}

void ZCIMInfoCache::refreshGroupInfo(std::shared_ptr<ZCGroup> group, const std::string& groupId) {
  if (!group || groupId.empty()) return;
  std::lock_guard lock(mutex_);
  groups_[groupId] = std::move(group);
  changedLocked("", groupId);
}

void ZCIMInfoCache::refreshGroupUserInfo(std::shared_ptr<ZCUserInfo> user, const std::string& userId,
                                         const std::string& groupId) {
  if (!user || userId.empty() || groupId.empty()) return;
  std::lock_guard lock(mutex_);
  groupUsers_[memberKey(userId, groupId)] = std::move(user);
  changedLocked(userId, groupId);
}

void ZCIMInfoCache::clearUserInfo() {
  std::lock_guard lock(mutex_);
  users_.clear();
  // Without its pending entry a request no longer holds back the next lookup, which asks the
  // provider at once.
  pendingUsers_.clear();
  changedLocked("", "");
}

void ZCIMInfoCache::clearGroupInfo() {
  std::lock_guard lock(mutex_);
  groups_.clear();
  pendingGroups_.clear();
  changedLocked("", "");
}

void ZCIMInfoCache::clearGroupUserInfo(const std::string& groupId) {
  std::lock_guard lock(mutex_);
  const std::string prefix = groupId + "\n";
  // lower_bound() jumps to the first key of the group, and the loop ends at the first key without
  // the prefix. The newline belongs to the prefix, so clearing "g1" leaves "g10\n7" alone.
  for (auto it = groupUsers_.lower_bound(prefix); it != groupUsers_.end() && it->first.rfind(prefix, 0) == 0;) {
    it = groupUsers_.erase(it);
  }
  for (auto it = pendingGroupUsers_.lower_bound(prefix);
       it != pendingGroupUsers_.end() && it->first.rfind(prefix, 0) == 0;) {
    it = pendingGroupUsers_.erase(it);
  }
  changedLocked("", groupId);
}

void ZCIMInfoCache::clearAllGroupUserInfo() {
  std::lock_guard lock(mutex_);
  groupUsers_.clear();
  pendingGroupUsers_.clear();
  changedLocked("", "");
}

size_t ZCIMInfoCache::providerRequests() const {
  std::lock_guard lock(mutex_);
  return providerRequests_;
}

void ZCIMInfoCache::changedLocked(const std::string& userId, const std::string& groupId) {
  saveLocked();
  Json info = Json::object();
  if (!userId.empty()) info["userId"] = userId;
  if (!groupId.empty()) info["groupId"] = groupId;
  tavi::dispatchMain([info] {
    tavi::NotificationCenter::defaultCenter().post(kZCKitUserInfoUpdateNotification, nullptr, {}, info);
  });
}

void ZCIMInfoCache::saveLocked() const {
  if (!persistent_ || path_.empty()) return;
  Json file{{"users", Json::object()}, {"groups", Json::object()}, {"groupUsers", Json::object()}};
  // The pointers need no check: answered(), the refresh functions and the loader all turn null
  // away, so the maps never hold one.
  for (const auto& [id, user] : users_) file["users"][id] = userRecord(*user);
  for (const auto& [id, group] : groups_) {
    Json record = Json::object();
    if (group->groupName) record["groupName"] = *group->groupName;
    if (group->portraitUri) record["portraitUri"] = *group->portraitUri;
    file["groups"][id] = record;
  }
  for (const auto& [key, user] : groupUsers_) {
    const auto split = key.find('\n');
    // The first access to a group creates its inner object, so user "9" of "g1" lands under
    // "groupUsers", then "g1", then "9".
    file["groupUsers"][key.substr(0, split)][key.substr(split + 1)] = userRecord(*user);
  }
  // Names and portraits of other people: readable by the user alone.
  if (!tavi::writeFileAtomically(path_, tavi::jsonString(file), {.mode = 0600, .sync = false, .parentMode = 0700})) {
    tavi::logMessage(tavi::LogLevel::Warning, "ChatKit", "profile cache not written");
  }
}

void ZCIMInfoCache::loadLocked() {
  // Cleared before reading, so a missing or unreadable file leaves the cache empty instead of
  // holding what was there before.
  users_.clear();
  groups_.clear();
  groupUsers_.clear();
  auto text = tavi::readFile(path_);
  if (!text) return;
  auto file = tavi::parseJson(*text);
  if (!file || !file->is_object()) {
    tavi::logMessage(tavi::LogLevel::Warning, "ChatKit", "profile cache unreadable; starting empty");
    return;
  }
  for (const auto& [id, record] : tavi::dictValue(*file, "users").items()) {
    if (auto user = userFromRecord(id, record)) users_[id] = user;
  }
  for (const auto& [id, record] : tavi::dictValue(*file, "groups").items()) {
    if (!record.is_object()) continue;
    std::optional<std::string> name, portrait;
    if (auto* v = tavi::jsonFind(record, "groupName"); v && v->is_string()) name = v->get<std::string>();
    if (auto* v = tavi::jsonFind(record, "portraitUri"); v && v->is_string()) portrait = v->get<std::string>();
    groups_[id] = std::make_shared<ZCGroup>(id, name, portrait);
  }
  for (const auto& [groupId, members] : tavi::dictValue(*file, "groupUsers").items()) {
    if (!members.is_object()) continue;
    for (const auto& [userId, record] : members.items()) {
      if (auto user = userFromRecord(userId, record)) groupUsers_[memberKey(userId, groupId)] = user;
    }
  }
}
