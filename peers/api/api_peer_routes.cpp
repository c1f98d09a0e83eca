// The local API server's HTTP routes: how a function is answered, uploads and downloads, the open API.
#include "peers/api/api_peer_internal.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "peers/api/api_answer.h"

namespace tavi {
namespace {

using api_answer::fail;
using api_answer::ok;
using api_answer::textIn;

// The upload token a signed-out client sends.
constexpr char kUploadFallbackToken[] = "c4b8e05d7a19f26b3e8d0c5a71f4b96e";
// How many open-API tokens stay good: any client with the credentials may ask for one, and the
// oldest go first past this.
constexpr size_t kOpenApiTokensKept = 1000;

// What a signed-out client calls: signing in, registering and resetting a password by the SMS codes
// sent for them, signing in with an outside account, and the content anyone may read. Every other
// function on node "user" acts for the user its access token names and is refused without one.
const std::set<std::string> kSignedOutFunctions = {
    "func_login_mobile_passwd",   "func_long_login",           "func_account_sendmsg",
    "func_check_verify",          "func_account_register",     "func_user_reset_passwd",
    "func_query_mobile_registed", "func_login_social_channel", "func_social_account_bind_status",
    "func_social_account_bind",   "func_banner_query",         "func_latest_dynamic_query",
    "func_latest_information_query", "func_param_query"};

PeerAnswer badRequest(const std::string& why) { return PeerAnswer::json(Json{{"error", why}}, 400); }
PeerAnswer unauthorized(const std::string& why) {
  return PeerAnswer::json(Json{{"error", "invalid_client"}, {"error_description", why}}, 401);
}

}  // namespace

void ApiPeer::Impl::route(const std::string& node, const std::string& function) {
  const std::string path = "/" + node + "/" + function;
  http->on("*", path, [this, node, function](const PeerRequest& request) { return answer(node, function, request); });
}

// {"user": {"func_x": {...}}, "trade": {...}} into `into`, each function routed.
bool ApiPeer::Impl::loadFixtures(const std::string& path, std::map<std::string, Json>& into) {
  std::ifstream file(path);
  if (!file) return false;
  Json all = Json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (all.is_discarded() || !all.is_object()) return false;
  for (auto& [node, functions] : all.items()) {
    if (!functions.is_object()) return false;
    for (auto& [function, answer] : functions.items()) {
      {
        std::lock_guard lock(mutex);
        into["/" + node + "/" + function] = answer;
      }
      route(node, function);
    }
  }
  return true;
}

PeerAnswer ApiPeer::Impl::scripted(const std::string& key, const std::function<PeerAnswer()>& normal,
                                   const PeerRequest* request) {
  std::optional<ApiScript> script;
  {
    std::lock_guard lock(mutex);
    if (auto it = scripts.find(key); it != scripts.end()) script = it->second;
  }
  if (script && !script->onlyWithBodyKey.empty()) {
    const Json body = request ? request->json() : Json();
    if (!body.is_object() || !body.contains(script->onlyWithBodyKey)) script.reset();
  }
  if (!script) return normal();
  switch (script->kind) {
    case ApiScript::Kind::Failure: {
      Json body = fail(script->errorNo, script->errorInfo);
      if (script->extErrorNo != 0 || !script->extErrorInfo.empty()) {
        body["ext_error_no"] = script->extErrorNo;
        body["ext_error_info"] = script->extErrorInfo;
      }
      return PeerAnswer::json(body);
    }
    case ApiScript::Kind::SignedInElsewhere:
      return PeerAnswer::json(api_answer::signedInElsewhere());
    case ApiScript::Kind::Status: {
      PeerAnswer failed = PeerAnswer::json(Json{{"error", "scripted status"}}, script->status);
      failed.clockDelay = script->delay;
      return failed;
    }
    case ApiScript::Kind::NotJson:
      return PeerAnswer::text("<html>maintenance</html>", "application/json");
    case ApiScript::Kind::WrongContentType:
      return PeerAnswer::text(ok().dump(), "text/plain");
    case ApiScript::Kind::Delay: {
      PeerAnswer late = normal();
      late.clockDelay = script->delay;
      return late;
    }
    case ApiScript::Kind::Drop:
      return PeerAnswer::dropped();
    case ApiScript::Kind::Silence:
      return PeerAnswer::silent();
  }
  return normal();
}

PeerAnswer ApiPeer::Impl::answer(const std::string& node, const std::string& function, const PeerRequest& request) {
  return scripted("/" + node + "/" + function, [&] {
    if (function == "func_file_upload") return upload(request);
    BodyRefusal refusal;
    Json body = request.json(&refusal);
    if (body.is_discarded()) return PeerAnswer::json(Json{{"error", refusal.why}}, refusal.status);
    if (!body.is_object()) return badRequest("the body is not a JSON object");
    // A brokerage or simulated account is reached only by a signed-in user, like everything on
    // node "user" but what a signed-out client calls.
    const bool open = node == "user" && kSignedOutFunctions.count(function);
    if (!tokenKnown(body) && !testFixture(node, function)) {
      // A phone whose sign-in a newer one of the same user replaced is told so, whatever it calls
      // (the long login with its long token too): it signs out, rather than being asked to sign in.
      if (carriesReplacedToken(body)) return PeerAnswer::json(api_answer::signedInElsewhere());
      if (!open) return PeerAnswer::json(api_answer::signInFirst());
    }
    const std::optional<int64_t> caller = callerOf(body);
    // The users in an answer carry what the caller set about them (a remark, a subscription).
    const auto aboutUsers = [&](Json answer) {
      if (caller) friendSettings->fillRecords(answer, *caller);
      return PeerAnswer::json(answer);
    };
    if (node == "user") {
      if (auto kept = favouriteAnswer(function, body)) return PeerAnswer::json(*kept);
      if (auto chatAnswer = chat->answer(function, body, caller)) return aboutUsers(std::move(*chatAnswer));
    }
    {
      // A fixture a test set wins over the demo world and the demo users.
      std::lock_guard lock(mutex);
      auto it = fixtures.find("/" + node + "/" + function);
      if (it != fixtures.end()) return PeerAnswer::json(it->second);
    }
    if (node == "user") {
      if (auto settings = friendSettings->answer(function, body, caller)) return PeerAnswer::json(*settings);
      if (auto matched = match->answer(function, body, caller)) return aboutUsers(std::move(*matched));
    }
    if (auto answer = deskAnswer(node, function, body)) return PeerAnswer::json(*answer);
    if (node == "user" && discover) {
      int64_t viewer = 0;
      {
        std::lock_guard lock(mutex);
        if (DemoUser* user = userByToken(textIn(body, "access_token"))) viewer = user->userId;
      }
      if (auto answer = discover->answer(function, body, viewer)) {
        if (ApiDiscover::changesInquiries(function) && ZUErrorNumber(*answer) == 0) saveInquiries();
        return PeerAnswer::json(*answer);
      }
      if (auto answer = ranking->answer(function, body, viewer)) return PeerAnswer::json(*answer);
    }
    if (node == "user") {
      if (auto trades = transferAnswer(function, body)) return PeerAnswer::json(*trades);
    }
    if (auto fromWorld = worldAnswer(node, function, body)) return aboutUsers(std::move(*fromWorld));
    if (node == "user") {
      if (auto refused = unservedWorldCall(function, body)) return PeerAnswer::json(*refused);
    }
    {
      std::lock_guard lock(mutex);
      auto it = fileFixtures.find("/" + node + "/" + function);
      if (it != fileFixtures.end()) return PeerAnswer::json(it->second);
    }
    if (node == "user") {
      if (auto demo = demoUser(function, body)) {
        if (function == "func_access_token_user" && ZUErrorNumber(*demo) == 0) {
          (*demo)["match_word"] = match->matchWord((*demo)["user_id"].get<int64_t>());
        }
        return PeerAnswer::json(*demo);
      }
    }
    return PeerAnswer::json(Json{{"error", "no fixture"}}, 404);
  }, &request);
}

// The changes this server keeps for nobody (it opens the simulated account at the first sign-in):
// what a person is told after "本地服务器不支持".
const std::map<std::string, std::string>& ApiPeer::Impl::changesNotKept() {
  static const std::map<std::string, std::string> changes = {{"func_account_trade_register", "单独开通模拟账户"}};
  return changes;
}

// The group changes and the paid listen-in are the worlds' own: a call that none of them took (no
// user behind its token, a group none of them has) is refused here, as are the changes above, never
// answered "ok" with nothing kept.
std::optional<Json> ApiPeer::Impl::unservedWorldCall(const std::string& function, const Json& body) {
  static const std::set<std::string> kGroupChanges = {"func_create_group", "func_join_group", "func_quit_group",
                                                      "func_refresh_group"};
  const bool groupChange = kGroupChanges.count(function) > 0;
  const auto notKept = changesNotKept().find(function);
  if (!groupChange && notKept == changesNotKept().end() && function != "func_track_eavesdrop" &&
      function != "func_track_status_query") {
    return std::nullopt;
  }
  if (!callerOf(body)) return api_answer::signInFirst();
  if (notKept != changesNotKept().end()) return fail(kNotKeptHere, "本地服务器不支持" + notKept->second);
  if (function == "func_create_group") return fail(-1, "创建群组失败");
  if (groupChange) return fail(kUnknownGroup, "该群不存在");
  return std::nullopt;
}

// Whether the access token is one the peer issued or a test gave it, for any user.
bool ApiPeer::Impl::tokenKnown(const Json& body) {
  const std::string token = textIn(body, "access_token");
  if (token.empty()) return false;
  if (chat->userOfToken(token)) return true;
  std::lock_guard lock(mutex);
  return userByToken(token) || deskTokens.count(token) || favouriteTokens.count(token);
}

// A fixture a test set is that test's word: it answers whoever asks.
bool ApiPeer::Impl::testFixture(const std::string& node, const std::string& function) {
  std::lock_guard lock(mutex);
  return fixtures.count("/" + node + "/" + function) > 0;
}

// The user an access token names: one the chat world knows, else a signed-in demo user.
std::optional<int64_t> ApiPeer::Impl::callerOf(const Json& body) {
  const std::string token = textIn(body, "access_token");
  if (auto id = chat->userOfToken(token)) return id;
  std::lock_guard lock(mutex);
  if (DemoUser* user = userByToken(token)) return user->userId;
  return std::nullopt;
}

PeerAnswer ApiPeer::Impl::upload(const PeerRequest& request) {
  const PeerPart* token = request.part("access_token");
  const PeerPart* file = request.part("file");
  if (!token || !file || !request.part("type") || !request.part("file_mark")) {
    return badRequest("a multipart body with access_token, type, file_mark and file is expected");
  }
  const auto owner = uploadOwner(token->content);
  if (const Json* refused = std::get_if<Json>(&owner)) return PeerAnswer::json(*refused);
  std::string fileId;
  {
    std::lock_guard lock(mutex);
    fileId = next(kUploadPrefix);
    const auto refusal = keepFile(fileId, *file, std::get<int64_t>(owner));
    if (refusal != KeepingBudget::Refusal::None) return PeerAnswer::json(keepingRefused(refusal, "文件"));
  }
  {
    std::lock_guard lock(mutex);
    if (uploadDataFailure) {
      Json answer = ok(Json{{"data", Json{{"error_no", uploadDataFailure->first}}}});
      answer["error_info"] = uploadDataFailure->second;
      return PeerAnswer::json(answer);
    }
  }
  // The stored picture's address is oss_prefix + oss_id + "/" + an access token: the download route.
  return PeerAnswer::json(ok(Json{{"file_id", fileId},
                                  {"data", Json{{"error_no", 0}, {"oss_prefix", downloadPrefix()}, {"oss_id", fileId}}}}));
}

std::variant<int64_t, Json> ApiPeer::Impl::uploadOwner(const std::string& token) const {
  // A signed-out client's uploads are all one owner's: everyone's who is not signed in.
  if (token == kUploadFallbackToken) return int64_t{0};
  {
    std::lock_guard signIns(signInsMutex);
    if (auto it = accessTokens.find(token); it != accessTokens.end()) return it->second;
  }
  if (auto id = chat->userOfToken(token)) return *id;
  // A phone whose sign-in a newer one replaced is told so.
  if (replacedToken("access_token", token)) return api_answer::signedInElsewhere();
  return api_answer::signInFirst();
}

// An upload's sender, from its form's first part, which the client makes its access token: one
// nobody signed in with is refused at once, as the whole upload would be, so that a flood of uploads
// from nobody holds no place of the server for long; a signed-in person's is vouched for. A
// signed-out client's token, another first part, or a test's scripted answer leaves the upload to
// be answered whole. Asked on the gate's one thread: it never waits for `mutex` (signInsMutex).
FirstPartVerdict ApiPeer::Impl::uploadSender(std::string_view name, std::string_view token) {
  if (name != "access_token" || token == kUploadFallbackToken || uploadScripted) return {};
  const auto owner = uploadOwner(std::string(token));
  if (const Json* refused = std::get_if<Json>(&owner)) return FirstPartVerdict::refused(PeerAnswer::json(*refused));
  return FirstPartVerdict::vouched(std::to_string(std::get<int64_t>(owner)));
}

// Called with the lock held: keeps `part` as the file `id` for `owner`, in place of any file of that
// id; past the owner's or everyone's bound nothing changes.
KeepingBudget::Refusal ApiPeer::Impl::keepFile(const std::string& id, PeerPart part, int64_t owner) {
  auto content = std::make_shared<const std::string>(std::move(part.content));
  KeptFile kept{std::move(part), content, owner, 0};
  kept.bytes = treeNode(sizeof(std::pair<const std::string, KeptFile>)) + heapOf(id) + heapOf(kept.info.name) +
               heapOf(kept.info.filename) + heapOf(kept.info.contentType) + sharedString(*content);
  auto old = files.find(id);
  const bool replacing = old != files.end() && old->second.owner == owner;
  const auto refusal = fileBudget->replace(owner, replacing ? old->second.bytes : 0, kept.bytes);
  if (refusal != KeepingBudget::Refusal::None) return refusal;
  if (old != files.end() && !replacing) fileBudget->give(old->second.owner, old->second.bytes);
  files[id] = std::move(kept);
  return refusal;
}

// A user's chosen avatar is everyone's to see, as the world's pictures are: it is served without a
// token at "/user/avatars/<user id>/<file id>.png" while it is the user's avatar.
std::optional<PeerAnswer> ApiPeer::Impl::chosenAvatar(const PeerRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  std::string fileId;
  {
    std::lock_guard avatarsLock(avatarsMutex);
    for (const auto& [userId, chosen] : chosenAvatars) {
      if (request.path == avatarPath(userId, chosen)) fileId = chosen;
    }
  }
  std::lock_guard lock(mutex);
  auto file = fileId.empty() ? files.end() : files.find(fileId);
  if (file == files.end()) return std::nullopt;
  const std::string& type = file->second.info.contentType;
  return PeerAnswer::sharing(file->second.content, type.empty() ? "image/png" : type);
}

// Download addresses carry the file id and a signed-in user's access token as path segments:
// "/user/func_file_download/<file id>/<token>". Anything else the routes do not take is no fixture.
PeerAnswer ApiPeer::Impl::download(const PeerRequest& request) {
  static const std::string kDownloads = "/user/func_file_download/";
  const std::string& path = request.path;
  const size_t split = path.find('/', kDownloads.size());
  if ((request.method == "GET" || request.method == "HEAD") && path.rfind(kDownloads, 0) == 0 &&
      split != std::string::npos && path.find('/', split + 1) == std::string::npos) {
    const std::string id = path.substr(kDownloads.size(), split - kDownloads.size());
    std::lock_guard lock(mutex);
    auto file = files.find(id);
    if (file != files.end() && userByToken(path.substr(split + 1))) {
      // Served from the one copy kept: a copy per reader, made before the server knew it had room
      // for the answer, took 40 readers of a 16 MB file past the serving bound by half a gigabyte.
      const std::string& type = file->second.info.contentType;
      return PeerAnswer::sharing(file->second.content, type.empty() ? "application/octet-stream" : type);
    }
  }
  return PeerAnswer::json(Json{{"error", "no fixture"}}, 404);
}

PeerAnswer ApiPeer::Impl::token(const PeerRequest& request) {
  if (request.header("Authorization") != "Basic " + credentials) return unauthorized("unknown client");
  if (request.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
    return unauthorized("a form body is expected");
  }
  if (request.param("grant_type") != "client_credentials" || request.param("redirect_uri") != "NKVPro" ||
      request.param("open_id").empty()) {
    return unauthorized("grant_type, redirect_uri and open_id are expected");
  }
  std::lock_guard lock(mutex);
  const std::string issued = secret("oa-");
  openApiTokens.push_back(issued);
  if (openApiTokens.size() > kOpenApiTokensKept) openApiTokens.erase(openApiTokens.begin());
  return PeerAnswer::json(Json{{"access_token", issued},
                               {"token_type", "Bearer"},
                               {"expires_in", 86400},
                               {"scope", "quote info"},
                               {"refresh_token", secret("rf-")}});
}

bool ApiPeer::Impl::bearerOk(const PeerRequest& request) {
  const std::string value = request.header("Authorization");
  std::lock_guard lock(mutex);
  for (const auto& issued : openApiTokens) {
    if (value == "Bearer " + issued) return true;
  }
  return false;
}

PeerAnswer ApiPeer::Impl::openApi(const std::string& path, const PeerRequest& request) {
  return scripted(path, [&] {
    if (!bearerOk(request)) return unauthorized("a bearer token is expected");
    {
      std::lock_guard lock(mutex);
      auto it = openApiFixtures.find(path);
      if (it != openApiFixtures.end()) return PeerAnswer::json(it->second);
    }
    if (path == "/quote/v1/market/list") {
      return PeerAnswer::json(Json{{"data", Json::array({{{"finance_mic", "SS"}, {"finance_name", "上海证券交易所"}},
                                                         {{"finance_mic", "SZ"}, {"finance_name", "深圳证券交易所"}},
                                                         {{"finance_mic", "HKM"}, {"finance_name", "香港主板"}}})}});
    }
    if (auto answer = content->openApi(path, request.params)) return PeerAnswer::json(*answer);
    return PeerAnswer::json(Json{{"data", Json::array()}});
  });
}

// The F10 page of the stock named by "s"; a code of no stock gets 404.
PeerAnswer ApiPeer::Impl::f10(bool hongKong, const PeerRequest& request) {
  if (auto page = content->f10Page(hongKong, request.param("s"))) return PeerAnswer::text(*page, "text/html");
  return PeerAnswer::text("<html><body>没有这只股票的资料</body></html>", "text/html", 404);
}

}  // namespace tavi
