// The users registered on the local API server, kept over a restart with what they change of their
// accounts, in a file of their own beside the world's users' accounts.
#include "peers/api/api_peer_internal.h"

#include <utility>

#include "peers/api/api_answer.h"
#include "peers/api/kept_json.h"
#include "peers/kept_file.h"

namespace tavi {
namespace {

using api_answer::textIn;

}  // namespace

// Called with the lock held.
DemoUser& ApiPeer::Impl::addRegistered(int64_t userId, const std::string& mobile, UserPassword password,
                                       const std::string& nickName) {
  DemoUser user;
  user.userId = userId;
  user.mobile = mobile;
  user.password = std::move(password);
  user.nickName = nickName;
  user.profile = Json{{"mobile_no", mobile}};
  watchLists[userId] = Json::array();
  // Found by number, befriended and matched by word as the world's users are.
  demo::User matched;
  matched.id = userId;
  matched.mobile = mobile;
  matched.nick = nickName;
  match->addUser(matched);
  // A member of groups as the world's users are.
  demoGroups.addUser({userId, nickName, avatarOf(userId)});
  users.push_back(std::move(user));
  return users.back();
}

// The users registered in earlier runs, each with the number and password they sign in with, the
// simulated account every user has, and what else they changed (takeKeptChanges). Each is charged
// to the registered users' share again: one who no longer fits, or whose id or number another user
// has now, is left out. A file that cannot be read is set aside rather than written over at the next
// change, so the accounts it may hold can still be had by hand.
void ApiPeer::Impl::loadRegistered() {
  const std::optional<Json> kept = readKeptJson(registeredPath, "registered users", [](const Json& read) {
    return read.value("users", Json()).is_array();
  });
  if (!kept) return;
  std::lock_guard lock(mutex);
  for (const auto& entry : (*kept)["users"]) {
    if (!entry.is_object()) continue;
    const int64_t userId = idIn(entry, "user_id");
    const std::string mobile = textIn(entry, "mobile");
    std::optional<UserPassword> password = UserPassword::read(entry.value("password", Json()));
    if (userId <= 0 || userById(userId) || mobile.size() != 11 || userByMobile(mobile) || !password) {
      log("the kept registered user " + std::to_string(userId) +
          " is left out: another user has the id or the number, or it has no password a registration makes");
      continue;
    }
    if (recordBudget->join(userId, kRegisteredUserBytes) != KeepingBudget::Refusal::None) {
      log("the kept registered user " + std::to_string(userId) + " no longer fits");
      continue;
    }
    // Taking nothing, this passes no bound.
    (void)fileBudget->join(userId, 0);
    DemoUser& user = addRegistered(userId, mobile, std::move(*password), textIn(entry, "nick_name"));
    takeKeptChanges(user, entry);
    // As others see the user: the name and the avatar taken back.
    showChanged(user);
    openAccount(user);
  }
}

// Called with the lock held: every registered user's account as it is now.
void ApiPeer::Impl::saveRegistered() {
  if (registeredPath.empty()) return;
  Json list = Json::array();
  for (const auto& user : users) {
    if (worldUser(user.userId)) continue;
    Json entry = keptChanges(user);
    entry["nick_name"] = user.nickName;
    entry["profile"] = user.profile;
    if (auto watch = watchLists.find(user.userId); watch != watchLists.end()) entry["watch_list"] = watch->second;
    list.push_back(std::move(entry));
  }
  if (!peers::keepFile(registeredPath, Json{{"users", list}}.dump(1))) {
    log("cannot keep the registered users in " + registeredPath);
  }
}

}  // namespace tavi
