// What the local API server keeps on disk across runs.
#include "peers/api/api_peer_internal.h"

#include <fstream>

#include "peers/api/api_answer.h"
#include "peers/kept_file.h"

namespace tavi {
namespace {

using api_answer::textIn;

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

}  // namespace tavi
