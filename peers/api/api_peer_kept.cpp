// What the local API server keeps on disk across runs.
#include "peers/api/api_peer_internal.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "peers/api/api_answer.h"
#include "peers/kept_file.h"

namespace tavi {
namespace {

using api_answer::textIn;

// Where a user's chosen avatar picture is kept: beside the numbers and avatars, by user id.
std::string keptPicturePath(const std::string& accountsPath, int64_t userId) {
  return accountsPath + ".avatar-" + std::to_string(userId);
}

}  // namespace

void ApiPeer::Impl::loadTokens() {
  if (tokensPath.empty()) return;
  std::ifstream file(tokensPath);
  if (!file) return;
  const Json kept = Json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (!kept.is_object()) {
    log("cannot read the kept sign-ins in " + tokensPath);
    return;
  }
  std::lock_guard lock(mutex);
  for (const auto& entry : kept.value("users", Json::array())) {
    DemoUser* user = entry.is_object() ? userByMobile(textIn(entry, "mobile")) : nullptr;
    if (!user) continue;
    user->accessToken = textIn(entry, "access_token");
    user->userToken = textIn(entry, "user_token");
    user->authId = textIn(entry, "auth_id");
    user->longToken = textIn(entry, "long_token");
    user->chatToken = textIn(entry, "zephcloud_token");
    if (!user->accessToken.empty() || !user->longToken.empty()) openAccount(*user);
  }
}

// Called with the lock held.
void ApiPeer::Impl::saveTokens() {
  if (tokensPath.empty()) return;
  Json list = Json::array();
  for (const auto& user : users) {
    if (user.accessToken.empty() && user.longToken.empty()) continue;
    list.push_back(Json{{"mobile", user.mobile},
                        {"access_token", user.accessToken},
                        {"user_token", user.userToken},
                        {"auth_id", user.authId},
                        {"long_token", user.longToken},
                        {"zephcloud_token", user.chatToken}});
  }
  if (!peers::keepFile(tokensPath, Json{{"users", list}}.dump(1))) {
    log("cannot keep the sign-ins in " + tokensPath);
  }
}

// The world's users as they changed themselves in earlier runs: their numbers and the avatars they
// chose, with the pictures. (Someone who registered in a run is gone at the next start, and so is
// what they changed.)
void ApiPeer::Impl::loadAccounts() {
  if (accountsPath.empty()) return;
  std::ifstream file(accountsPath);
  if (!file) return;
  const Json kept = Json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (!kept.is_object() || !kept.value("users", Json()).is_array()) {
    log("cannot read the kept numbers and avatars in " + accountsPath);
    return;
  }
  std::lock_guard lock(mutex);
  for (const auto& entry : kept["users"]) {
    DemoUser* user = entry.is_object() ? userById(idIn(entry, "user_id")) : nullptr;
    if (!user || !worldUser(user->userId)) continue;
    const std::string mobile = textIn(entry, "mobile");
    if (mobile != user->mobile && mobile.size() == 11 && !userByMobile(mobile)) changeNumber(*user, mobile);
    const std::string avatar = textIn(entry, "avatar");
    if (avatar.rfind(kUploadPrefix, 0) != 0) continue;
    std::ifstream pictureFile(keptPicturePath(accountsPath, user->userId), std::ios::binary);
    std::stringstream picture;
    picture << pictureFile.rdbuf();
    if (!pictureFile || keepFile(avatar, PeerPart{"file", "avatar", textIn(entry, "avatar_type"), picture.str()},
                                 user->userId) != KeepingBudget::Refusal::None) {
      log("cannot read the kept avatar of user " + std::to_string(user->userId));
      continue;
    }
    {
      std::lock_guard avatarsLock(avatarsMutex);
      chosenAvatars[user->userId] = avatar;
    }
    // Uploads of this run take ids after it: an address a client kept names the same picture.
    counter = std::max(counter, idIn(Json{{"id", avatar.substr(std::string(kUploadPrefix).size())}}, "id"));
  }
}

// Called with the lock held.
void ApiPeer::Impl::saveAccounts() {
  if (accountsPath.empty()) return;
  std::map<int64_t, std::string> avatars;
  {
    std::lock_guard avatarsLock(avatarsMutex);
    avatars = chosenAvatars;
  }
  Json list = Json::array();
  for (const auto& user : users) {
    const demo::User* u = worldUser(user.userId);
    auto avatar = avatars.find(user.userId);
    if (!u || (u->mobile == user.mobile && avatar == avatars.end())) continue;
    Json entry{{"user_id", user.userId}, {"mobile", user.mobile}};
    if (avatar != avatars.end()) {
      auto picture = files.find(avatar->second);
      entry["avatar"] = avatar->second;
      entry["avatar_type"] = picture == files.end() ? "" : picture->second.info.contentType;
    }
    list.push_back(entry);
  }
  if (!peers::keepFile(accountsPath, Json{{"users", list}}.dump(1))) {
    log("cannot keep the numbers and avatars in " + accountsPath);
  }
}

// Called with the lock held.
void ApiPeer::Impl::keepAvatarPicture(int64_t userId, const std::string& picture) {
  if (accountsPath.empty() || !worldUser(userId)) return;
  if (!peers::keepFile(keptPicturePath(accountsPath, userId), picture)) {
    log("cannot keep the avatar of user " + std::to_string(userId));
  }
}

}  // namespace tavi
