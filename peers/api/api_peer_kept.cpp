// What the local API server keeps on disk across runs.
#include "peers/api/api_peer_internal.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "peers/api/api_answer.h"
#include "peers/api/kept_json.h"
#include "peers/api/kept_values.h"
#include "peers/kept_file.h"

namespace tavi {
namespace {

using api_answer::textIn;

// Where the accounts' file keeps the id the next registration takes at the least.
constexpr char kRegisteredIdsFromKey[] = "registered_ids_from";
// The ids a registration may take: a client reads them as doubles, exact below 2^53.
constexpr int64_t kMostRegisteredId = int64_t{1} << 53;

// Where a user's chosen avatar or cover picture is kept: beside the file `beside`, by kind and user id.
std::string keptPicturePath(const std::string& beside, const char* kind, int64_t userId) {
  return beside + "." + kind + "-" + std::to_string(userId);
}

// The outside accounts as kept: [{"channel", "open_id", "open_name"}].
Json socialOf(const DemoUser& user) {
  Json list = Json::array();
  for (const auto& [channel, account] : user.social) {
    list.push_back(Json{{"channel", channel}, {"open_id", account.first}, {"open_name", account.second}});
  }
  return list;
}

}  // namespace

// The sign-ins kept from an earlier run, each filed by its user's id (an older file filed them by
// number, which a number taken back otherwise than it was kept gave to another user), each user's
// sign-in generations, and the replaced sign-ins whose tokens name no generation (an older file kept
// every replaced sign-in so, a few per user). Those of users left out of the run are set aside: no
// call is theirs.
void ApiPeer::Impl::loadTokens() {
  if (tokensPath.empty()) return;
  std::optional<Json> kept = readKept(tokensPath, "sign-ins");
  takeSignInKey(kept.has_value());
  if (!kept) return;
  std::lock_guard lock(mutex);
  tokensAside = KeptAside(leftOutIds);
  for (const char* list : {"users", "generations", "replaced"}) {
    tokensAside.entries(*kept, list, tokensAside.naming({"user_id"}));
  }
  for (const auto& entry : kept->value("generations", Json::array())) {
    const DemoUser* user = entry.is_object() ? userById(idIn(entry, "user_id")) : nullptr;
    const Json latest = user ? entry.value("latest", Json()) : Json();
    if (!latest.is_number_unsigned()) continue;
    SignInGenerations read;
    read.latest = latest.get<uint64_t>();
    for (const auto& signedOut : entry.value("signed_out", Json::array())) {
      if (signedOut.is_number_unsigned()) read.signOut(signedOut.get<uint64_t>());
    }
    std::lock_guard signIns(signInsMutex);
    generations[user->userId] = std::move(read);
  }
  for (const auto& entry : kept->value("users", Json::array())) {
    DemoUser* user = !entry.is_object()           ? nullptr
                     : entry.contains("user_id") ? userById(idIn(entry, "user_id"))
                                                 : userByMobile(textIn(entry, "mobile"));
    if (!user) continue;
    setAccessToken(*user, textIn(entry, "access_token"));
    user->userToken = textIn(entry, "user_token");
    user->authId = textIn(entry, "auth_id");
    user->longToken = textIn(entry, "long_token");
    user->chatToken = textIn(entry, "zephcloud_token");
    if (const std::string device = textIn(entry, "device_token"); device.size() <= kMostDeviceTokenText) {
      user->deviceToken = device;
    }
    if (!user->accessToken.empty() || !user->longToken.empty()) openAccount(*user);
    // The sign-in held is the latest, whatever the generations kept say.
    if (auto named = signInTokens.read("at-", user->accessToken); named && named->userId == user->userId) {
      std::lock_guard signIns(signInsMutex);
      SignInGenerations& own = generations[user->userId];
      own.latest = std::max(own.latest, named->generation);
    }
  }
  for (const auto& entry : kept->value("replaced", Json::array())) {
    const DemoUser* user = entry.is_object() ? userById(idIn(entry, "user_id")) : nullptr;
    if (!user) continue;
    ReplacedSignIn replaced{user->userId, {}};
    for (const auto& [key, kind] : kSignInTokenKeys) replaced.tokens[key] = textIn(entry, key);
    keepReplaced(std::move(replaced));
  }
}

// The key the tokens are signed with, kept beside the sign-ins readable by the server's owner alone:
// taken again when the sign-ins were, else a new one (no token signed before is of a sign-in kept).
void ApiPeer::Impl::takeSignInKey(bool signInsKept) {
  const std::string path = tokensPath + ".key";
  const auto keyIn = [](const Json& file) { return SignInTokens::withKey(textIn(file, "key")); };
  // Read either way: one that cannot be taken is set aside, as every kept file is.
  const std::optional<Json> file =
      readKeptJson(path, "sign-in key", [&](const Json& read) { return keyIn(read).has_value(); });
  if (file && signInsKept) {
    signInTokens = *keyIn(*file);
    return;
  }
  if (!peers::keepFile(path, Json{{"key", signInTokens.keyText()}}.dump())) {
    log("cannot keep the sign-in key in " + path);
  }
}

// Called with the lock held.
void ApiPeer::Impl::saveTokens() {
  if (tokensPath.empty()) return;
  Json list = Json::array();
  for (const auto& user : users) {
    if (user.accessToken.empty() && user.longToken.empty() && user.deviceToken.empty()) continue;
    Json entry{{"user_id", user.userId}};
    for (const auto& [key, token] : tokensOf(user)) entry[key] = token;
    entry["zephcloud_token"] = user.chatToken;
    entry["device_token"] = user.deviceToken;
    list.push_back(std::move(entry));
  }
  Json generationList = Json::array();
  Json replaced = Json::array();
  {
    std::lock_guard signIns(signInsMutex);
    for (const auto& user : users) {
      auto own = generations.find(user.userId);
      if (own == generations.end()) continue;
      generationList.push_back(
          Json{{"user_id", user.userId}, {"latest", own->second.latest}, {"signed_out", own->second.signedOut}});
    }
    for (const auto& signIn : replacedSignIns) {
      Json entry{{"user_id", signIn.userId}};
      for (const auto& [key, token] : signIn.tokens) entry[key] = token;
      replaced.push_back(std::move(entry));
    }
  }
  Json kept{{"users", list}, {"generations", generationList}, {"replaced", replaced}};
  tokensAside.putBack(kept);
  if (!peers::keepFile(tokensPath, kept.dump(1))) {
    log("cannot keep the sign-ins in " + tokensPath);
  }
}

// The world's users as they changed themselves in earlier runs, their numbers and what else
// takeKeptChanges takes, and the users registered in earlier runs (kept in a file of their own),
// whose numbers are settled together with the world's users'.
void ApiPeer::Impl::loadAccounts() {
  std::optional<Json> accountsFile = readKeptJson(accountsPath, "accounts", [](const Json& read) {
    return read.value("users", Json()).is_array();
  });
  const Json kept = accountsFile ? std::move((*accountsFile)["users"]) : Json::array();
  const std::optional<Json> registeredFile = readKeptJson(registeredPath, "registered users", [](const Json& read) {
    return read.value("users", Json()).is_array();
  });
  std::lock_guard lock(mutex);
  if (int64_t idsFrom = 0; accountsFile && keptWhole(*accountsFile, kRegisteredIdsFromKey, idsFrom) && idsFrom > 0 &&
                           idsFrom < kMostRegisteredId) {
    registeredIdsFrom = idsFrom;
  }
  std::vector<std::pair<DemoUser*, const Json*>> entries;
  std::map<DemoUser*, std::string> moves;
  for (const auto& entry : kept) {
    DemoUser* user = entry.is_object() ? userById(idIn(entry, "user_id")) : nullptr;
    if (!user || !worldUser(user->userId)) continue;
    entries.emplace_back(user, &entry);
    const std::string mobile = textIn(entry, "mobile");
    if (mobile != user->mobile && mobile.size() == 11) moves[user] = mobile;
  }
  for (const auto& [user, entry] : entries) takeKeptChanges(*user, *entry);
  const std::map<int64_t, RegisteredCandidate> candidates =
      registeredFile ? registeredCandidates((*registeredFile)["users"]) : std::map<int64_t, RegisteredCandidate>();
  std::map<int64_t, std::string> registered;
  for (const auto& [userId, candidate] : candidates) registered[userId] = textIn(*candidate.entry, "mobile");
  takeKeptNumbers(std::move(moves), registered);
  for (const auto& [userId, candidate] : candidates) {
    if (registered.count(userId)) {
      takeRegistered(candidate);
    } else {
      recordBudget->give(userId, kRegisteredUserBytes);
      leftOutRegistered.push_back(*candidate.entry);
    }
  }
  for (const auto& entry : leftOutRegistered) {
    const int64_t userId = idIn(entry, "user_id");
    if (userId <= 0 || userById(userId)) continue;
    leftOutIds.insert(userId);
    // Their pictures are theirs again once they are back: no upload of this run takes the ids.
    keepUploadIdsPast(textIn(entry, "avatar"));
    keepUploadIdsPast(textIn(entry.value("settings", Json()), "customsetting.background"));
  }
}

// Called with the lock held, before the registered users are added: the numbers the world's users
// moved to and those the registered users (id -> number) are kept with, taken together. Users trade
// numbers (one moves to a new number, another takes the one left free), so a number read one entry
// at a time may still be its earlier holder's. A number several users would end with (files edited
// by hand) is said in the log and taken by none of those who moved to it, who keep the numbers they
// had; a registered user, who has no number to go back to, keeps it only when no one else stays with
// it, and is otherwise left out (dropped from `registered`).
void ApiPeer::Impl::takeKeptNumbers(std::map<DemoUser*, std::string> moves, std::map<int64_t, std::string>& registered) {
  const auto named = [](const std::vector<int64_t>& ids) {
    std::string text;
    for (int64_t id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
    return text;
  };
  for (bool settled = false; !settled;) {
    std::map<std::string, std::vector<int64_t>> holders;  // number -> the users who would end with it
    for (auto& user : users) {
      auto move = moves.find(&user);
      holders[move == moves.end() ? user.mobile : move->second].push_back(user.userId);
    }
    for (const auto& [userId, mobile] : registered) holders[mobile].push_back(userId);
    settled = true;
    for (const auto& [number, ids] : holders) {
      if (ids.size() < 2) continue;
      std::vector<int64_t> moved, staying, leftOut;
      for (int64_t id : ids) {
        if (registered.count(id)) continue;
        DemoUser* user = userById(id);
        if (moves.erase(user)) {
          moved.push_back(id);
        } else {
          staying.push_back(id);
        }
      }
      const size_t registeredHere = ids.size() - moved.size() - staying.size();
      if (!staying.empty() || registeredHere > 1) {
        for (int64_t id : ids) {
          if (registered.erase(id)) leftOut.push_back(id);
        }
      }
      // Two of the world's users with one number of the world's own are the world's to settle.
      if (moved.empty() && leftOut.empty()) continue;
      settled = false;
      std::string outcome;
      if (!moved.empty()) outcome += "; not moved to it: " + named(moved);
      if (!leftOut.empty()) outcome += "; left out (registered): " + named(leftOut);
      log("the users " + named(ids) + " are kept with one number, " + number + outcome);
    }
  }
  for (const auto& [user, mobile] : moves) changeNumber(*user, mobile);
}

// Called with the lock held: what a user changed of the account in earlier runs, as keptChanges
// wrote it: passwords, profile, settings, outside accounts, watch list, the avatar and cover chosen
// with their pictures. What the records' bounds count is counted again as it is read back; what no
// longer fits is left out.
void ApiPeer::Impl::takeKeptChanges(DemoUser& user, const Json& entry) {
  if (auto password = UserPassword::read(entry.value("password", Json()))) user.password = std::move(*password);
  if (auto password = UserPassword::read(entry.value("trade_password", Json()))) tradePasswords[user.userId] = *password;
  for (const auto& social : entry.value("outside_accounts", Json::array())) {
    if (!social.is_object()) continue;
    const std::string channel = textIn(social, "channel");
    const std::string openId = textIn(social, "open_id"), openName = textIn(social, "open_name");
    if (isOutsideAccount(channel, openId, openName)) user.social[channel] = {openId, openName};
  }
  if (const Json profile = entry.value("profile", Json()); profile.is_object()) {
    Json changed = user.profile;
    for (const auto& [key, value] : profile.items()) {
      if (key != "mobile_no" && (value.is_string() || value.is_number())) changed[key] = value;
    }
    const std::string nickName = entry.contains("nick_name") ? textIn(entry, "nick_name") : user.nickName;
    if (recordBudget->replace(user.userId, heldBytes(user.profile) + heldBytes(user.nickName),
                              heldBytes(changed) + heldBytes(nickName)) == KeepingBudget::Refusal::None) {
      user.profile = std::move(changed);
      user.nickName = nickName;
      showChanged(user);
    }
  }
  const std::string& beside = picturesBeside(user.userId);
  if (const Json settings = entry.value("settings", Json()); settings.is_object() &&
      recordBudget->take(user.userId, heldBytes(settings)) == KeepingBudget::Refusal::None) {
    user.settings = settings;
    match->changeSettings(user.userId, user.settings);
    const std::string cover = textIn(settings, "customsetting.background");
    const std::string picture = keptPicturePath(beside, "cover", user.userId);
    if (settings.contains("customsetting.background") &&
        (cover.rfind(kUploadPrefix, 0) != 0 ||
         readKeptPicture(picture, user.userId, cover, textIn(entry, "cover_type")))) {
      std::lock_guard coversLock(coversMutex);
      chosenCovers[user.userId] = cover;
    }
  }
  if (const Json watch = keptWatchList(entry.value("watch_list", Json())); watch.is_array() &&
      recordBudget->replace(user.userId, heldBytes(watchLists[user.userId]), heldBytes(watch)) ==
          KeepingBudget::Refusal::None) {
    watchLists[user.userId] = watch;
  }
  const std::string avatar = textIn(entry, "avatar");
  const std::string picture = keptPicturePath(beside, "avatar", user.userId);
  if (avatar.rfind(kUploadPrefix, 0) == 0 && readKeptPicture(picture, user.userId, avatar, textIn(entry, "avatar_type"))) {
    std::lock_guard avatarsLock(avatarsMutex);
    chosenAvatars[user.userId] = avatar;
  }
}

// Called with the lock held.
bool ApiPeer::Impl::readKeptPicture(const std::string& path, int64_t owner, const std::string& fileId,
                                    const std::string& type) {
  std::ifstream pictureFile(path, std::ios::binary);
  std::stringstream picture;
  picture << pictureFile.rdbuf();
  if (!pictureFile ||
      keepFile(fileId, PeerPart{"file", "picture", type, picture.str()}, owner) != KeepingBudget::Refusal::None) {
    log("cannot read the kept upload " + path);
    return false;
  }
  keepUploadIdsPast(fileId);
  return true;
}

// Called with the lock held: an address a client kept names the same picture, and no other.
void ApiPeer::Impl::keepUploadIdsPast(const std::string& fileId) {
  if (fileId.rfind(kUploadPrefix, 0) != 0) return;
  counter = std::max(counter, idIn(Json{{"id", fileId.substr(std::string(kUploadPrefix).size())}}, "id"));
}

// Called with the lock held.
void ApiPeer::Impl::saveAccounts() {
  // Every change of an account comes here: a registered user's is kept in the file of their own.
  saveRegistered();
  if (accountsPath.empty()) return;
  Json list = Json::array();
  for (const auto& user : users) {
    const demo::User* u = worldUser(user.userId);
    if (!u) continue;
    Json entry = keptChanges(user);
    Json startedWith = worldProfile(*u);
    startedWith["mobile_no"] = user.mobile;  // kept apart
    if (user.nickName != u->nick || user.profile != startedWith) {
      entry["nick_name"] = user.nickName;
      entry["profile"] = user.profile;
    }
    if (auto watch = watchLists.find(user.userId); watch != watchLists.end() && watch->second != worldWatchList(*u)) {
      entry["watch_list"] = watch->second;
    }
    if (entry.size() > 2 || u->mobile != user.mobile) list.push_back(entry);
  }
  if (!peers::keepFile(accountsPath, Json{{"users", list}, {kRegisteredIdsFromKey, nextRegisteredId()}}.dump(1))) {
    log("cannot keep the accounts in " + accountsPath);
  }
}

// Called with the lock held: the user's id and number, and what takeKeptChanges takes back but the
// profile and the watch list, whose keeping tells apart a world user's from a registered user's.
Json ApiPeer::Impl::keptChanges(const DemoUser& user) const {
  std::string avatar;
  {
    std::lock_guard avatarsLock(avatarsMutex);
    if (auto it = chosenAvatars.find(user.userId); it != chosenAvatars.end()) avatar = it->second;
  }
  Json entry{{"user_id", user.userId}, {"mobile", user.mobile}};
  if (user.password.isChosen()) entry["password"] = user.password.kept();
  if (auto trade = tradePasswords.find(user.userId); trade != tradePasswords.end()) {
    entry["trade_password"] = trade->second.kept();
  }
  if (!user.settings.empty()) entry["settings"] = user.settings;
  if (auto cover = files.find(textIn(user.settings, "customsetting.background")); cover != files.end()) {
    entry["cover_type"] = cover->second.info.contentType;
  }
  if (!user.social.empty()) entry["outside_accounts"] = socialOf(user);
  if (!avatar.empty()) {
    auto picture = files.find(avatar);
    entry["avatar"] = avatar;
    entry["avatar_type"] = picture == files.end() ? "" : picture->second.info.contentType;
  }
  return entry;
}

// Called with the lock held.
void ApiPeer::Impl::keepPicture(int64_t userId, const char* kind, const std::string& picture) {
  const std::string& beside = picturesBeside(userId);
  if (beside.empty()) return;
  if (!peers::keepFile(keptPicturePath(beside, kind, userId), picture)) {
    log(std::string("cannot keep the ") + kind + " of user " + std::to_string(userId));
  }
}

// Where a user's chosen pictures are kept: beside the file their account is kept in.
const std::string& ApiPeer::Impl::picturesBeside(int64_t userId) const {
  return worldUser(userId) ? accountsPath : registeredPath;
}

// A watch list as kept: rows of a stock's "stock_code", "stock_market" and "stock_name", each text as
// long as a save takes. Null when the value is not such a list.
Json ApiPeer::Impl::keptWatchList(const Json& kept) {
  if (!kept.is_array()) return Json();
  Json list = Json::array();
  for (const auto& row : kept) {
    if (!row.is_object()) return Json();
    Json stock;
    for (const char* key : {"stock_code", "stock_market", "stock_name"}) {
      const Json value = row.value(key, Json());
      if (!value.is_string() || value.get<std::string>().size() > kMostStockText) return Json();
      stock[key] = value;
    }
    list.push_back(stock);
  }
  return list;
}

// The demo world's groups as the users made and changed them in earlier runs, each with its members,
// name and picture (the upload it names, kept beside the file). A group made in a run is charged to
// its maker again; one that no longer fits, or names as its owner someone the server no longer knows
// (of the world, or registered in an earlier run), is left out, as are such members. The groups of
// users left out of the run, and their places in others' groups, are set aside until they are back:
// their groups keep their ids and pictures meanwhile.
void ApiPeer::Impl::loadGroups() {
  Json kept{{"groups", readKeptList(groupsPath, "groups", "groups")}};
  std::lock_guard lock(mutex);
  if (!leftOutIds.empty()) {
    groupsAside = KeptAside(leftOutIds);
    for (const auto& group : groupsAside.entries(kept, "groups", groupsAside.naming({"admin_id"}))) {
      demoGroups.keepIdsPast(textIn(group, "group_id"));
      keepUploadIdsPast(textIn(group, "avatar"));
    }
    for (const auto& entry : kept["groups"]) {
      if (!entry.is_object() || !entry.contains("group_id")) continue;
      groupsAside.ids(kept, KeptAside::Place("groups").where("group_id", entry["group_id"]).in("members"));
    }
  }
  for (const auto& entry : kept["groups"]) {
    if (!entry.is_object()) continue;
    ChatWorld::Group group{textIn(entry, "group_id"), textIn(entry, "name"), textIn(entry, "avatar"),
                           idIn(entry, "admin_id"), {}};
    // A group's id names the file its picture is kept in, and is answered as a number.
    if (group.groupId.empty() || group.groupId.size() > 18 ||
        group.groupId.find_first_not_of("0123456789") != std::string::npos || group.name.size() > kMostGroupName ||
        group.avatar.size() > kMostGroupName || !userById(group.adminId)) {
      continue;
    }
    for (const auto& member : entry.value("members", Json::array())) {
      const int64_t id = member.is_number_integer() ? member.get<int64_t>() : 0;
      if (userById(id) && std::find(group.members.begin(), group.members.end(), id) == group.members.end()) {
        group.members.push_back(id);
      }
    }
    const bool made = !demoGroups.group(group.groupId);
    if (made && recordBudget->take(group.adminId, groupBytes(group.members.size())) != KeepingBudget::Refusal::None) {
      log("the kept group " + group.groupId + " no longer fits");
      continue;
    }
    if (group.avatar.rfind(kUploadPrefix, 0) == 0 &&
        readKeptPicture(groupsPath + ".avatar-" + group.groupId, group.adminId, group.avatar, textIn(entry, "avatar_type"))) {
      keptGroupPictures[group.groupId] = group.avatar;
    }
    demoGroups.addGroup(group);
  }
}

std::optional<Json> ApiPeer::Impl::readKept(const std::string& path, const char* what) {
  return readKeptJson(path, what);
}

Json ApiPeer::Impl::readKeptList(const std::string& path, const char* key, const char* what) {
  std::optional<Json> kept = readKeptJson(path, what, [key](const Json& read) { return read.value(key, Json()).is_array(); });
  if (!kept) return Json::array();
  return std::move((*kept)[key]);
}

// Called with the lock held.
void ApiPeer::Impl::giveDesk(int64_t userId, const TradeDeskSeed& seed) {
  desk->addUser(userId, seed);
  if (auto chosen = tradePasswords.find(userId); chosen != tradePasswords.end()) {
    desk->useTradePassword(userId, chosen->second);
  }
  auto kept = keptDesks.find(userId);
  if (kept != keptDesks.end() && !desk->restoreAccounts(userId, kept->second)) {
    log("cannot take the kept trading accounts of user " + std::to_string(userId));
  }
  auto spent = keptPoints.find(userId);
  if (spent != keptPoints.end() && !desk->restorePoints(userId, spent->second)) {
    log("cannot take the kept points of user " + std::to_string(userId));
  }
}

// Called with the lock held: the accounts of `changed` as they are now, beside the others kept.
void ApiPeer::Impl::saveDesks(int64_t changed) {
  if (desksPath.empty() || !userById(changed)) return;
  keptDesks[changed] = desk->keptAccounts(changed);
  Json list = Json::array();
  for (const auto& [userId, accounts] : keptDesks) list.push_back(Json{{"user_id", userId}, {"accounts", accounts}});
  Json kept{{"users", list}};
  desksAside.putBack(kept);
  if (!peers::keepFile(desksPath, kept.dump())) log("cannot keep the trading accounts in " + desksPath);
}

// Called with the lock held.
void ApiPeer::Impl::saveGroups() {
  if (groupsPath.empty()) return;
  Json list = Json::array();
  for (const auto& g : demoGroups.groups()) {
    Json entry{{"group_id", g.groupId}, {"name", g.name}, {"avatar", g.avatar}, {"admin_id", g.adminId}, {"members", g.members}};
    auto picture = g.avatar.rfind(kUploadPrefix, 0) == 0 ? files.find(g.avatar) : files.end();
    if (picture != files.end()) {
      entry["avatar_type"] = picture->second.info.contentType;
      // Written once for each picture a group takes.
      auto& written = keptGroupPictures[g.groupId];
      if (written != g.avatar) {
        if (peers::keepFile(groupsPath + ".avatar-" + g.groupId, *picture->second.content)) {
          written = g.avatar;
        } else {
          log("cannot keep the picture of group " + g.groupId);
        }
      }
    }
    list.push_back(entry);
  }
  Json kept{{"groups", list}};
  groupsAside.putBack(kept);
  if (!peers::keepFile(groupsPath, kept.dump(1))) log("cannot keep the groups in " + groupsPath);
}

}  // namespace tavi
