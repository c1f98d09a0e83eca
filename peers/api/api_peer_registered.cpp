// The users registered on the local API server, kept over a restart with what they change of their
// accounts, in a file of their own beside the world's users' accounts.
#include "peers/api/api_peer_internal.h"

#include <algorithm>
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

// The users registered in earlier runs may each be taken again with the number and password they
// sign in with, the simulated account every user has, and what else they changed (takeKeptChanges),
// when their id is nobody else's and they fit the registered users' share again (charged here; their
// numbers are settled with the world's users', takeKeptNumbers). An entry left out stays in the file,
// its id and number given to nobody else, until it fits again. A file that cannot be read is set aside
// rather than written over at the next change, so the accounts it may hold can still be had by hand.
std::map<int64_t, ApiPeer::Impl::RegisteredCandidate> ApiPeer::Impl::registeredCandidates(const Json& entries) {
  std::map<int64_t, RegisteredCandidate> candidates;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    const int64_t userId = idIn(entry, "user_id");
    const auto leaveOut = [&](const std::string& why) {
      log("the kept registered user " + std::to_string(userId) + " is left out: " + why);
      leftOutRegistered.push_back(entry);
    };
    std::optional<UserPassword> password = UserPassword::read(entry.value("password", Json()));
    if (userId <= 0 || textIn(entry, "mobile").size() != 11 || !password) {
      leaveOut("it has no id, number or password a registration makes");
    } else if (userById(userId) || candidates.count(userId)) {
      leaveOut("another user has the id");
    } else if (recordBudget->join(userId, kRegisteredUserBytes) != KeepingBudget::Refusal::None) {
      leaveOut("it no longer fits");
    } else {
      candidates[userId] = {&entry, std::move(*password)};
    }
  }
  return candidates;
}

void ApiPeer::Impl::takeRegistered(const RegisteredCandidate& candidate) {
  const Json& entry = *candidate.entry;
  const int64_t userId = idIn(entry, "user_id");
  // Taking nothing, this passes no bound.
  (void)fileBudget->join(userId, 0);
  DemoUser& user = addRegistered(userId, textIn(entry, "mobile"), candidate.password, textIn(entry, "nick_name"));
  takeKeptChanges(user, entry);
  // As others see the user: the name and the avatar taken back.
  showChanged(user);
  openAccount(user);
}

bool ApiPeer::Impl::numberTaken(const std::string& mobile) {
  return userByMobile(mobile) || std::any_of(leftOutRegistered.begin(), leftOutRegistered.end(),
                                             [&](const Json& entry) { return textIn(entry, "mobile") == mobile; });
}

int64_t ApiPeer::Impl::nextRegisteredId() {
  int64_t userId = registeredIdsFrom;
  for (const auto& user : users) userId = std::max(userId, user.userId + 1);
  for (const auto& entry : leftOutRegistered) userId = std::max(userId, idIn(entry, "user_id") + 1);
  return userId;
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
  for (const auto& entry : leftOutRegistered) list.push_back(entry);
  if (!peers::keepFile(registeredPath, Json{{"users", list}}.dump(1))) {
    log("cannot keep the registered users in " + registeredPath);
  }
}

}  // namespace tavi
