#include "peers/api/api_peer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include <openssl/rand.h>

#include "peers/api/api_answer.h"
#include "peers/api/api_demo_content.h"
#include "peers/api/api_discover.h"
#include "peers/api/api_ranking.h"
#include "peers/api/match_functions.h"
#include "peers/api/peer_picture.h"
#include "peers/api/static_map.h"
#include "peers/api/chat_functions.h"
#include "peers/api/group_service_link.h"
#include "peers/api/keeping_budget.h"
#include "peers/demo/market_model.h"
#include "peers/api/trade_desk.h"
#include "peers/http/test_certificates.h"
#include "peers/kept_file.h"
#include "platform/foundation/files.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using api_answer::fail;
using api_answer::money;
using api_answer::ok;
using api_answer::passwordDigest;
using api_answer::textIn;

// The open-API client's credentials the demo server knows: 100 Base64 characters.
constexpr char kDefaultClientCredentials[] =
    "Jr3uRrOjI4jJhUqGtq3yr8HshWz4LEMRBoyNrIRbXBM8uJ9yG1xFhvICl0HURlVIn0xqI9kBmJBmZqpHxqjlK7NfQTPaDFVxFB==";
// When the demo world's members joined their groups (its groups have no history).
constexpr int64_t kGroupJoinTime = 1700000000;
// A group change naming a group that no world has (110 is kept for a caller who left the group).
constexpr int64_t kUnknownGroup = 111;
// A read naming a user that no world has, as the matching side answers it.
constexpr int64_t kUnknownUser = 10001;
// What a QR code the peer draws may say: a user's own code is a few characters.
constexpr size_t kMostQrContent = 256;
// The upload token a signed-out client sends.
constexpr char kUploadFallbackToken[] = "c4b8e05d7a19f26b3e8d0c5a71f4b96e";

const char* const kUserFunctions[] = {
    "func_login_mobile_passwd", "func_long_login",        "func_account_sendmsg",  "func_check_verify",
    "func_account_register",    "func_access_token_user", "func_account_update",   "func_user_setting_query",
    "func_user_setting_update", "func_user_token_logout", "func_file_upload",      "func_user_update_passwd",
    "func_user_reset_passwd",   "func_qrcode_generate",
};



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

struct DemoUser {
  std::string mobile;
  std::string passwordDigest;
  int64_t userId = 0;
  std::string nickName;
  std::string longToken;
  std::string accessToken;
  std::string userToken;
  std::string authId;
  std::string chatToken;  // what the chat server signs the user in by
  std::string businAccount;
  std::string companyId;
  Json profile = Json::object();  // profile, sex, mobile_no, province_name, city_name, avastar, nick_name
  Json settings = Json::object();
  std::string avatar;  // the picture's address; "" for none
  int64_t points = 100;
  // Outside accounts bound to this user: channel ("1", "2", "3") → open id, and the name it came with.
  std::map<std::string, std::pair<std::string, std::string>> social;
};

// A secret of `bytes` random bytes from the system's secure source, in lower-case hex: tokens that
// nobody can work out from the ones issued before. The server cannot run without that source.
std::string randomHex(size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) std::abort();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : random) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// An SMS code: six decimal digits from the secure source, each value as likely as any other.
std::string randomSmsCode() {
  constexpr uint32_t kCodes = 1000000;
  constexpr uint32_t kFairBelow = UINT32_MAX - UINT32_MAX % kCodes;  // no value more likely than another
  uint32_t value = 0;
  do {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) std::abort();
  } while (value >= kFairBelow);
  char code[8];
  std::snprintf(code, sizeof code, "%06u", value % kCodes);
  return code;
}

// How many wrong guesses an SMS code stands before it is void: a guesser must ask for codes again and
// again, which a person's phone would show.
constexpr int kMostWrongCodeGuesses = 5;
// How many numbers' codes are kept: anyone may ask for codes, so the oldest go first past this.
constexpr size_t kSmsCodesKept = 1000;
// How many open-API tokens stay good: any client with the credentials may ask for one, and the
// oldest go first past this.
constexpr size_t kOpenApiTokensKept = 1000;

// The profile fields a user changes (func_account_update) and how long any of them may be: a
// nickname, a signature, an avatar's address, a sex, a number, a province and a city.
const std::set<std::string> kProfileFields = {"avastar", "nick_name", "profile", "sex", "mobile_no", "province_name",
                                              "city_name"};
constexpr size_t kMostProfileText = 1024;
// The longest setting (key and value as JSON), watch-list code, market or name (in UTF-8 bytes), and
// group name a user makes the server keep.
constexpr size_t kMostSettingText = 1024;
constexpr size_t kMostStockText = 64;
constexpr size_t kMostGroupName = 256;
// What an account keeps of a call that changes it: a password's digest (32 characters; tests send
// shorter ones), a nickname, an outside account of one of the three services.
constexpr size_t kMostPasswordText = 64;
constexpr size_t kMostOutsideText = 256;
bool fitsAnAccount(const Json& body) {
  static const std::set<std::string> kChannels = {"1", "2", "3"};
  if (body.contains("channel") && !kChannels.count(textIn(body, "channel"))) return false;
  return textIn(body, "password").size() <= kMostPasswordText && textIn(body, "nick_name").size() <= kMostProfileText &&
         textIn(body, "open_id").size() <= kMostOutsideText && textIn(body, "open_name").size() <= kMostOutsideText;
}
// What a user registered here holds: the user's record, the watch list and the desk opened for the
// user (both accounts, the brokers offered), rounded up.
constexpr size_t kRegisteredUserBytes = 12 * 1024;
// What one group made by a user holds at most: its record with a name of the longest, its members.
size_t groupBytes(size_t members) {
  return treeNode(sizeof(std::pair<const std::string, ChatWorld::Group>)) + heapBlock(kMostGroupName + 1) +
         heapBlock(members * sizeof(int64_t));
}


}  // namespace

ApiScript ApiScript::failure(int64_t errorNo, std::string errorInfo, int64_t extErrorNo, std::string extErrorInfo) {
  ApiScript script;
  script.kind = Kind::Failure;
  script.errorNo = errorNo;
  script.errorInfo = std::move(errorInfo);
  script.extErrorNo = extErrorNo;
  script.extErrorInfo = std::move(extErrorInfo);
  return script;
}

ApiScript ApiScript::signedInElsewhere() {
  ApiScript script;
  script.kind = Kind::SignedInElsewhere;
  return script;
}

ApiScript ApiScript::of(Kind kind) {
  ApiScript script;
  script.kind = kind;
  return script;
}

struct ApiPeer::Impl {
  mutable std::mutex mutex;
  std::map<std::string, Json> fixtures;         // "/node/function": set by a test
  std::map<std::string, Json> fileFixtures;     // "/node/function": from the fixture file
  const demo::World* world = nullptr;
  std::unique_ptr<demo::MarketModel> ownMarket;  // for a world of a test's own
  const demo::MarketModel* market = nullptr;
  std::unique_ptr<ApiDemoContent> content;
  std::unique_ptr<ApiDiscover> discover;  // banners, channels, dynamics, inquiries
  std::unique_ptr<ApiRanking> ranking;    // the daily income ranking and its upvotes
  std::unique_ptr<MatchWorld> match;
  std::map<int64_t, Json> watchLists;  // demo users' watch lists, as they change them
  std::map<std::string, Json> openApiFixtures;  // open-API path
  std::map<std::string, ApiScript> scripts;
  std::vector<DemoUser> users;
  // The code last sent to each number; it is good until it is used, replaced or guessed wrong too
  // often. A code that a check or the registered-number query accepted stands for the number in the
  // binding that follows them (which carries no code).
  struct SmsCode {
    std::string code;
    uint64_t sent = 0;  // the order codes were sent in
    int wrongGuesses = 0;
    bool good = true;
    bool checked = false;
  };
  std::map<std::string, SmsCode> smsCodes;
  uint64_t smsCodesSent = 0;
  std::vector<std::string> openApiTokens;  // oldest first
  // Files received through func_file_upload and drawn QR codes, by file id, with whom they are
  // charged to.
  struct KeptFile {
    PeerPart part;
    int64_t owner = 0;
    size_t bytes = 0;
  };
  std::map<std::string, KeptFile> files;
  // What the users make the peer keep (Options::Keeping).
  std::unique_ptr<KeepingBudget> fileBudget;
  std::unique_ptr<KeepingBudget> recordBudget;
  // Set: the upload is judged a success but its data object carries this failure.
  std::optional<std::pair<int64_t, std::string>> uploadDataFailure;
  std::map<int64_t, Json> favourites;               // user id -> the user's list, in order saved
  std::map<std::string, int64_t> favouriteTokens;  // access token -> user id
  // The demo users' trading desks, after useTradeDesk.
  std::unique_ptr<TradeDesk> desk;
  std::map<std::string, int64_t> deskTokens;  // access token -> user id
  int64_t counter = 0;
  std::string tokensPath;  // where the sign-ins are kept; "" for nowhere
  // The chat server's group service, told of every chat token issued ("" until tellGroupService).
  std::string chatServiceUrl;
  std::string chatServiceKey;
  std::string credentials;
  std::string caPath;
  std::string certificateFolder;
  std::shared_ptr<ChatWorld> chat = std::make_shared<ChatWorld>();
  // The demo world's groups as its users change them: created, joined, left, renamed.
  ChatWorld demoGroups;
  // Last: stopped first, so no responder runs on a half-destroyed peer.
  std::unique_ptr<HttpPeer> http;

  ~Impl() {
    // Stopped before the pointer is cleared: a responder still running reads `http` itself.
    http->stop();
    http.reset();
    if (!certificateFolder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(certificateFolder, ignored);
    }
  }

  std::string next(const char* prefix) { return prefix + std::to_string(++counter); }
  // A token of the kind `prefix` names ("at-", "ut-", …): the prefix and 128 random bits.
  static std::string secret(const char* prefix) { return prefix + randomHex(16); }

  void log(const std::string& line) {
    std::fprintf(stderr, "api_peer: %s\n", line.c_str());
  }

  // --- routing -------------------------------------------------------------------------------

  void route(const std::string& node, const std::string& function) {
    const std::string path = "/" + node + "/" + function;
    http->on("*", path, [this, node, function](const PeerRequest& request) { return answer(node, function, request); });
  }

  // {"user": {"func_x": {...}}, "trade": {...}} into `into`, each function routed.
  bool loadFixtures(const std::string& path, std::map<std::string, Json>& into) {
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

  PeerAnswer scripted(const std::string& key, const std::function<PeerAnswer()>& normal) {
    std::optional<ApiScript> script;
    {
      std::lock_guard lock(mutex);
      if (auto it = scripts.find(key); it != scripts.end()) script = it->second;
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
        return PeerAnswer::json(fail(20, "账号已在其他设备登录"));
      case ApiScript::Kind::Status:
        return PeerAnswer::json(Json{{"error", "scripted status"}}, script->status);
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

  PeerAnswer answer(const std::string& node, const std::string& function, const PeerRequest& request) {
    return scripted("/" + node + "/" + function, [&] {
      if (function == "func_file_upload") return upload(request);
      BodyRefusal refusal;
      Json body = request.json(&refusal);
      if (body.is_discarded()) return PeerAnswer::json(Json{{"error", refusal.why}}, refusal.status);
      if (!body.is_object()) return badRequest("the body is not a JSON object");
      // A brokerage or simulated account is reached only by a signed-in user, like everything on
      // node "user" but what a signed-out client calls.
      const bool open = node == "user" && kSignedOutFunctions.count(function);
      if (!open && !tokenKnown(body) && !testFixture(node, function)) return PeerAnswer::json(fail(1006, "请先登录"));
      if (node == "user") {
        if (auto kept = favouriteAnswer(function, body)) return PeerAnswer::json(*kept);
        if (auto chatAnswer = chat->answer(function, body, callerOf(body))) return PeerAnswer::json(*chatAnswer);
      }
      {
        // A fixture a test set wins over the demo world and the demo users.
        std::lock_guard lock(mutex);
        auto it = fixtures.find("/" + node + "/" + function);
        if (it != fixtures.end()) return PeerAnswer::json(it->second);
      }
      if (node == "user") {
        if (auto matched = match->answer(function, body, callerOf(body))) return PeerAnswer::json(*matched);
      }
      if (auto answer = deskAnswer(node, function, body)) return PeerAnswer::json(*answer);
      if (node == "user" && discover) {
        int64_t viewer = 0;
        {
          std::lock_guard lock(mutex);
          if (DemoUser* user = userByToken(textIn(body, "access_token"))) viewer = user->userId;
        }
        if (auto answer = discover->answer(function, body, viewer)) return PeerAnswer::json(*answer);
        if (auto answer = ranking->answer(function, body, viewer)) return PeerAnswer::json(*answer);
      }
      if (auto fromWorld = worldAnswer(node, function, body)) return PeerAnswer::json(*fromWorld);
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
    });
  }

  // The group changes and the paid listen-in are the worlds' own: a call that none of them took
  // (no user behind its token, or a group none of them has) is refused here rather than handed a
  // canned success from the fixture file.
  std::optional<Json> unservedWorldCall(const std::string& function, const Json& body) {
    static const std::set<std::string> kGroupChanges = {"func_create_group", "func_join_group", "func_quit_group",
                                                        "func_refresh_group"};
    const bool groupChange = kGroupChanges.count(function) > 0;
    if (!groupChange && function != "func_track_eavesdrop" && function != "func_track_status_query") {
      return std::nullopt;
    }
    if (!callerOf(body)) return fail(1006, "请先登录");
    if (function == "func_create_group") return fail(-1, "创建群组失败");
    if (groupChange) return fail(kUnknownGroup, "该群不存在");
    return std::nullopt;
  }

  static int64_t ZUErrorNumber(const Json& answer) {
    auto it = answer.find("error_no");
    return it != answer.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  }

  // --- favourites kept per user ------------------------------------------------------------

  std::optional<Json> favouriteAnswer(const std::string& function, const Json& body) {
    if (function != "func_user_stock_query" && function != "func_user_stock_save" &&
        function != "func_user_stock_delete") {
      return std::nullopt;
    }
    std::lock_guard lock(mutex);
    if (favourites.empty()) return std::nullopt;
    if (function == "func_user_stock_query") {
      const std::string id = textIn(body, "user_id");
      int64_t userId = 0;
      try {
        userId = id.empty() ? 0 : std::stoll(id);
      } catch (...) {
        return fail(4, "无权限");
      }
      auto it = favourites.find(userId);
      return ok(Json{{"data_list", it == favourites.end() ? Json::array() : it->second}});
    }
    const std::string token = textIn(body, "access_token");
    std::optional<int64_t> userId;
    if (auto it = favouriteTokens.find(token); it != favouriteTokens.end()) userId = it->second;
    if (!userId) {
      if (DemoUser* user = userByToken(token)) userId = user->userId;
    }
    if (!userId) return fail(4, "无权限");
    Json& list = favourites[*userId];
    const std::string code = textIn(body, "stock_code");
    const std::string market = textIn(body, "stock_market");
    auto same = [&](const Json& f) { return f.value("stock_code", "") == code && f.value("stock_market", "") == market; };
    if (function == "func_user_stock_save") {
      if (code.empty() || market.empty()) return fail(1, "参数错误");
      if (std::none_of(list.begin(), list.end(), same)) {
        list.push_back(Json{{"stock_code", code}, {"stock_market", market}, {"stock_name", textIn(body, "stock_name")}});
      }
      return ok();
    }
    Json kept = Json::array();
    for (const auto& f : list) {
      if (!same(f)) kept.push_back(f);
    }
    list = kept;
    return ok();
  }

  // --- trading desks -------------------------------------------------------------------------

  std::optional<Json> deskAnswer(const std::string& node, const std::string& function, const Json& body) {
    const auto& functions = node == "trade" ? TradeDesk::tradeFunctions() : TradeDesk::userFunctions();
    if (std::find(functions.begin(), functions.end(), function) == functions.end()) return std::nullopt;
    std::lock_guard lock(mutex);
    if (!desk) return std::nullopt;
    const std::string token = textIn(body, "access_token");
    std::optional<int64_t> userId;
    if (DemoUser* user = userByToken(token)) {
      userId = user->userId;
      if (!desk->hasUser(user->userId) && !user->businAccount.empty()) desk->addUser(user->userId, openedDesk(*user));
    } else if (auto it = deskTokens.find(token); !token.empty() && it != deskTokens.end()) {
      userId = it->second;
    }
    return desk->answer(node, function, body, userId);
  }

  // The desks of the world's users (the demo user's `demoUserDesk` when given), from now on in
  // place of the desk functions' fixtures.
  void useTradeDesk(const std::string& accessToken, int today, const TradeDeskSeed* demoUserDesk);


  // Whether the access token is one the peer issued or a test gave it, for any user.
  bool tokenKnown(const Json& body) {
    const std::string token = textIn(body, "access_token");
    if (token.empty()) return false;
    if (chat->userOfToken(token)) return true;
    std::lock_guard lock(mutex);
    return userByToken(token) || deskTokens.count(token) || favouriteTokens.count(token);
  }

  // A fixture a test set is that test's word: it answers whoever asks.
  bool testFixture(const std::string& node, const std::string& function) {
    std::lock_guard lock(mutex);
    return fixtures.count("/" + node + "/" + function) > 0;
  }

  // The user an access token names: one the chat world knows, else a signed-in demo user.
  std::optional<int64_t> callerOf(const Json& body) {
    const std::string token = textIn(body, "access_token");
    if (auto id = chat->userOfToken(token)) return id;
    std::lock_guard lock(mutex);
    if (DemoUser* user = userByToken(token)) return user->userId;
    return std::nullopt;
  }

  // --- demo users ----------------------------------------------------------------------------

  DemoUser* userByToken(const std::string& token) {
    for (auto& user : users) {
      if (!token.empty() && user.accessToken == token) return &user;
    }
    return nullptr;
  }
  DemoUser* userBySocial(const std::string& channel, const std::string& openId) {
    for (auto& user : users) {
      auto it = user.social.find(channel);
      if (!openId.empty() && it != user.social.end() && it->second.first == openId) return &user;
    }
    return nullptr;
  }
  DemoUser* userByMobile(const std::string& mobile) {
    for (auto& user : users) {
      if (user.mobile == mobile) return &user;
    }
    return nullptr;
  }
  DemoUser* userById(int64_t id) {
    for (auto& user : users) {
      if (user.userId == id) return &user;
    }
    return nullptr;
  }
  // Called with the lock held: whether `code` is the code sent to `mobile` and still good. A right
  // code that `uses` up is gone afterwards (registration, reset); one only checked stays for the
  // steps after the check, marked checked. Too many wrong guesses void the code.
  enum class CodeUse { Check, UseUp };
  bool codeSentTo(const std::string& mobile, const std::string& code, CodeUse use = CodeUse::UseUp) {
    auto it = smsCodes.find(mobile);
    if (it == smsCodes.end() || !it->second.good) return false;
    SmsCode& sent = it->second;
    if (sent.code != code) {
      sent.good = ++sent.wrongGuesses < kMostWrongCodeGuesses;
      return false;
    }
    if (use == CodeUse::UseUp) sent.good = false;
    sent.checked = true;
    return true;
  }
  // Called with the lock held: whether the code sent to `mobile` passed a check and is still good;
  // it is used up.
  bool numberProven(const std::string& mobile) {
    auto it = smsCodes.find(mobile);
    if (it == smsCodes.end() || !it->second.good || !it->second.checked) return false;
    it->second.good = false;
    return true;
  }
  // Called with the lock held.
  std::string sendSmsCode(const std::string& mobile) {
    SmsCode& sent = smsCodes[mobile];
    sent = SmsCode{randomSmsCode(), ++smsCodesSent};
    if (smsCodes.size() > kSmsCodesKept) {
      auto oldest = std::min_element(smsCodes.begin(), smsCodes.end(),
                                     [](const auto& a, const auto& b) { return a.second.sent < b.second.sent; });
      smsCodes.erase(oldest);
    }
    return sent.code;
  }

  // A world user without a simulated account gets one on signing in, and a new user on registering,
  // as the operator opens one for every user: the same account, at the same broker, with the same
  // cash and nothing held.
  void openAccount(DemoUser& user) {
    if (!user.businAccount.empty()) return;
    user.businAccount = "S" + std::to_string(user.userId);
    user.companyId = world->brokers.empty() ? "9999" : world->brokers.front().id;
    if (desk) desk->addUser(user.userId, openedDesk(user));
  }
  TradeDeskSeed openedDesk(const DemoUser& user) const {
    return openedTradeDeskSeed(user.businAccount, user.companyId, kOpeningCash, user.points);
  }

  // --- sign-ins kept across runs ---------------------------------------------------------------

  void loadTokens() {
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
  void saveTokens() {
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

  Json signInAnswer(DemoUser& user) {
    openAccount(user);
    user.accessToken = secret("at-");
    user.userToken = secret("ut-");
    user.authId = secret("auth-");
    user.longToken = secret("lt-");
    // The chat server signs in the user its token names ("zc-<user id>.<secret>"), once told of it.
    user.chatToken = "zc-" + std::to_string(user.userId) + "." + randomHex(16);
    saveTokens();
    if (!chatServiceUrl.empty()) {
      (void)postChatToken(chatServiceUrl, chatServiceKey, user.userId, user.chatToken);  // logged inside
    }
    return ok(Json{{"access_token", user.accessToken},
                   {"auth_id", user.authId},
                   {"long_token", user.longToken},
                   {"nick_name", user.nickName},
                   {"zephcloud_token", user.chatToken},
                   {"user_avatar", user.avatar},
                   {"user_id", user.userId},
                   {"user_token", user.userToken},
                   {"mod_count", user.points},
                   {"busin_account", user.businAccount},
                   {"company_id", user.companyId}});
  }

  std::optional<Json> demoUser(const std::string& function, const Json& body) {
    static const std::set<std::string> kAccountChanges = {"func_user_reset_passwd", "func_account_register",
                                                          "func_social_account_bind", "func_social_account_bind_airline",
                                                          "func_user_update_passwd"};
    if (kAccountChanges.count(function) && !fitsAnAccount(body)) return fail(1, "参数错误");
    std::lock_guard lock(mutex);
    if (function == "func_login_mobile_passwd") {
      DemoUser* user = userByMobile(textIn(body, "mobile_no"));
      if (!user || user->passwordDigest != textIn(body, "pass_word")) return fail(1001, "手机号或密码错误");
      return signInAnswer(*user);
    }
    if (function == "func_long_login") {
      DemoUser* user = userByMobile(textIn(body, "mobile_tel"));
      if (!user || user->longToken.empty() || user->longToken != textIn(body, "long_token")) {
        return fail(1002, "登录已过期，请重新登录");
      }
      user->authId = secret("auth-");
      user->userToken = secret("ut-");
      saveTokens();
      return ok(Json{{"auth_id", user->authId}, {"user_token", user->userToken}});
    }
    if (function == "func_account_sendmsg") {
      const std::string mobile = textIn(body, "mobile");
      if (mobile.size() != 11) return fail(1003, "手机号码格式不正确");
      // The code goes to the phone, which here is the server's log: the answer does not carry it.
      log("sms code for " + mobile + ": " + sendSmsCode(mobile));
      return ok();
    }
    if (function == "func_check_verify") {
      if (!codeSentTo(textIn(body, "mobile"), textIn(body, "verify_code"), CodeUse::Check)) return fail(1004, "验证码错误");
      return ok();
    }
    if (function == "func_user_reset_passwd") {
      const std::string mobile = textIn(body, "mobile_tel");
      if (!codeSentTo(mobile, textIn(body, "verify_code"))) return fail(1004, "验证码错误");
      DemoUser* owner = userByMobile(mobile);
      if (!owner) return fail(1009, "用户不存在");
      owner->passwordDigest = textIn(body, "password");
      return ok();
    }
    if (function == "func_account_register") {
      // The registration screen sends its dictionary as it is, with the number under "mobile_tel".
      const std::string mobile = body.contains("mobile_tel") ? textIn(body, "mobile_tel") : textIn(body, "mobile");
      DemoUser user;
      user.userId = 1;
      for (const auto& other : users) user.userId = std::max(user.userId, other.userId + 1);
      // Every user registered here is kept for the rest of the run: all of them together are bounded.
      if (auto refusal = recordBudget->take(user.userId, kRegisteredUserBytes); refusal != KeepingBudget::Refusal::None) {
        return keepingRefused(refusal, "内容");
      }
      const auto refuse = [&](int64_t errorNo, const char* info) {
        recordBudget->give(user.userId, kRegisteredUserBytes);
        return fail(errorNo, info);
      };
      if (!codeSentTo(mobile, textIn(body, "verify_code"))) return refuse(1004, "验证码错误");
      if (userByMobile(mobile)) return refuse(1005, "该手机号已注册");
      user.mobile = mobile;
      user.passwordDigest = textIn(body, "password");
      user.nickName = textIn(body, "nick_name");
      user.profile = Json{{"mobile_no", mobile}};
      // A registration that completes an outside sign-in binds that account too.
      if (!textIn(body, "open_id").empty()) user.social[textIn(body, "channel")] = {textIn(body, "open_id"), textIn(body, "open_name")};
      watchLists[user.userId] = Json::array();
      users.push_back(user);
      return signInAnswer(users.back());
    }
    if (function == "func_query_mobile_registed") {
      if (!codeSentTo(textIn(body, "mobile"), textIn(body, "verify_code"), CodeUse::Check)) return fail(1004, "验证码错误");
      return ok(Json{{"mobile_registed", userByMobile(textIn(body, "mobile")) ? "1" : "0"}});
    }
    if (function == "func_social_account_bind_status") {
      return ok(Json{{"bind_status", userBySocial(textIn(body, "channel"), textIn(body, "open_id")) ? "1" : "0"}});
    }
    if (function == "func_login_social_channel") {
      DemoUser* bound = userBySocial(textIn(body, "channel"), textIn(body, "open_id"));
      if (!bound) return fail(1008, "该账号未绑定");
      return signInAnswer(*bound);
    }
    if (function == "func_social_account_bind") {
      // The binding carries no code: the number is the caller's once the code sent to it passed the
      // check just before, and the binding uses that code up.
      const std::string mobile = textIn(body, "mobile_tel");
      DemoUser* owner = userByMobile(mobile);
      if (!owner) return fail(1009, "用户不存在");
      if (!numberProven(mobile)) return fail(1004, "验证码错误");
      owner->social[textIn(body, "channel")] = {textIn(body, "open_id"), textIn(body, "open_name")};
      return ok(Json{{"nick_name", owner->nickName}});
    }
    DemoUser* user = userByToken(textIn(body, "access_token"));
    if (function == "func_social_account_bind_airline") {
      if (!user) return fail(1006, "请先登录");
      user->social[textIn(body, "channel")] = {textIn(body, "open_id"), textIn(body, "open_name")};
      return ok();
    }
    if (function == "func_social_account_unbind") {
      if (!user) return fail(1006, "请先登录");
      if (user->social.erase(textIn(body, "channel")) == 0) return fail(1010, "该账号未绑定");
      return ok();
    }
    if (function == "func_social_account_info") {
      // Every bound account of the user, whatever channel was asked for.
      if (!user) return fail(1006, "请先登录");
      static const std::map<std::string, std::string> kStatusKeys = {
          {"1", "customsetting.wechat_name"}, {"2", "customsetting.qq_name"}, {"3", "customsetting.weibo_name"}};
      Json list = Json::array();
      for (const auto& [channel, account] : user->social) {
        auto key = kStatusKeys.find(channel);
        if (key != kStatusKeys.end()) list.push_back(Json{{"setting_key", key->second}, {"setting_value", account.second}});
      }
      return ok(Json{{"data_list", list}});
    }
    if (function == "func_access_token_user") {
      if (!user) return fail(1006, "请先登录");
      Json answer = ok(user->profile);
      answer["nick_name"] = user->nickName;
      answer["user_id"] = user->userId;
      answer["user_avatar"] = user->avatar;
      return answer;
    }
    if (function == "func_account_update") {
      if (!user) return fail(1006, "请先登录");
      // Only the profile's own fields, each a text or a number of a profile's length.
      Json profile = user->profile;
      std::string nickName = user->nickName;
      for (const auto& [key, value] : body.items()) {
        if (key == "access_token") continue;
        if (!kProfileFields.count(key) || !(value.is_string() || value.is_number())) return fail(1, "参数错误");
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        if (text.size() > kMostProfileText) return fail(1, "资料内容过长");
        if (key == "nick_name") nickName = text;
        profile[key] = value;
      }
      const auto refusal = recordBudget->replace(user->userId, heldBytes(user->profile) + heldBytes(user->nickName),
                                                 heldBytes(profile) + heldBytes(nickName));
      if (refusal != KeepingBudget::Refusal::None) return keepingRefused(refusal, "内容");
      user->profile = std::move(profile);
      user->nickName = std::move(nickName);
      return ok();
    }
    if (function == "func_user_setting_query") {
      if (!user) return fail(1006, "请先登录");
      const std::string key = textIn(body, "setting_key");
      Json list = Json::array();
      if (user->settings.contains(key)) list.push_back(Json{{"setting_key", key}, {"setting_value", user->settings[key]}});
      return ok(Json{{"data_list", list}});
    }
    if (function == "func_user_setting_update") {
      if (!user) return fail(1006, "请先登录");
      const std::string key = textIn(body, "setting_key");
      const Json value = body.value("setting_value", Json());
      if (key.empty() || key.size() + value.dump().size() > kMostSettingText) return fail(1, "参数错误");
      Json settings = user->settings;
      settings[key] = value;
      const auto refusal = recordBudget->replace(user->userId, heldBytes(user->settings), heldBytes(settings));
      if (refusal != KeepingBudget::Refusal::None) return keepingRefused(refusal, "内容");
      user->settings = std::move(settings);
      return ok();
    }
    if (function == "func_user_token_logout") {
      if (!user || user->userToken != textIn(body, "user_token")) return fail(1006, "请先登录");
      user->accessToken.clear();
      saveTokens();
      return ok();
    }
    if (function == "func_qrcode_generate") {
      if (!user) return fail(1006, "请先登录");
      const std::string content = textIn(body, "content");
      std::string picture = content.size() <= kMostQrContent ? qrCodePng(content) : std::string();
      if (picture.empty()) return fail(1, "参数错误");
      // One picture per user, drawn again at each ask: the client asks whenever its card appears.
      const std::string fileId = "qr-" + std::to_string(user->userId);
      const auto refusal = keepFile(fileId, PeerPart{"file", "qrcode.png", "image/png", std::move(picture)}, user->userId);
      if (refusal != KeepingBudget::Refusal::None) return keepingRefused(refusal, "文件");
      return ok(Json{{"data", Json{{"oss_prefix", downloadPrefix()}, {"oss_id", fileId}}}});
    }
    if (function == "func_user_update_passwd") {
      if (!user) return fail(1006, "请先登录");
      if (user->passwordDigest != textIn(body, "previous_pass_word")) return fail(1007, "原密码错误");
      user->passwordDigest = textIn(body, "password");
      return ok();
    }
    return std::nullopt;
  }

  // --- the demo world ------------------------------------------------------------------------

  const demo::User* worldUser(int64_t id) const { return world->user(id); }

  static int64_t idIn(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end()) return 0;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_string()) {
      char* end = nullptr;
      const std::string digits = it->get<std::string>();
      const long long value = std::strtoll(digits.c_str(), &end, 10);
      return end && *end == '\0' && !digits.empty() ? value : 0;
    }
    return 0;
  }

  std::string avatarOf(const demo::User& u) const {
    return u.avatar.empty() ? std::string() : http->baseUrl() + "/demo/" + u.avatar;
  }

  // A group picture's address from its file id: the download address, whose last part stands where
  // the client puts its own access token.
  std::string groupAvatar(const std::string& fileId) const {
    return fileId.empty() ? std::string() : http->baseUrl() + "/user/func_file_download/" + fileId + "/-";
  }

  // A user record as the friend, group and match lists carry it.
  Json userRecord(const demo::User& u) const {
    return userRecord(u.id, u.nick, avatarOf(u), u.profile, u.mobile, u.points);
  }
  static Json userRecord(int64_t id, const std::string& nick, const std::string& avatar, const std::string& profile,
                         const std::string& mobile, int64_t points) {
    return Json{{"user_id", id},          {"nick_name", nick},     {"user_avatar", avatar},
                {"user_profile", profile}, {"mobile_no", mobile}, {"friend_remark", ""},
                {"user_subscribe_status", "0"}, {"mod_count", points}};
  }
  // The page of someone who registered here: who they are, and nothing held or gained yet.
  static Json newcomerPage(const DemoUser& user) {
    const std::string profile = textIn(user.profile, "profile");
    Json record = userRecord(user.userId, user.nickName, user.avatar, profile, user.mobile, user.points);
    record["profile"] = profile;
    record["stock_ratio"] = 0.0;
    record["income_ratio"] = 0.0;
    return record;
  }

  Json stockRow(const std::string& key) const {
    const demo::Security* s = world->security(key);
    return Json{{"stock_code", s->code}, {"stock_market", s->type}, {"stock_name", s->name}};
  }

  // A holding as the dynamics pages read it: also "stock_type" and "stock_count" (lots of 100).
  Json holdingRow(const demo::Holding& h) const {
    Json row = stockRow(h.stock);
    row["stock_type"] = row["stock_market"];
    row["stock_count"] = h.amount / 100;
    return row;
  }

  // The user query of a dynamics page: the user record with "profile" and the share of the
  // community holdings in the account ("stock_ratio") and their gain on cost ("income_ratio").
  Json userPage(const demo::User& u) const {
    Json record = userRecord(u);
    record["profile"] = u.profile;
    double value = 0, cost = 0;
    for (const auto& h : u.holdings) {
      value += lastPrice(h.stock) * static_cast<double>(h.amount);
      cost += h.cost * static_cast<double>(h.amount);
    }
    const double cash = u.desk ? u.desk->cash : value;
    record["stock_ratio"] = value + cash > 0 ? value / (value + cash) : 0.0;
    record["income_ratio"] = cost > 0 ? (value - cost) / cost : 0.0;
    return record;
  }

  // The price a holding is valued at: today's last, in price units.
  double lastPrice(const std::string& key) const {
    const demo::Security* s = world->security(key);
    const demo::Quote* q = s ? market->quote(*s) : nullptr;
    return q ? static_cast<double>(q->price) / 1000 : 0;
  }

  const demo::User* deskOwner(const Json& body) const {
    for (const char* key : {"fund_account", "busin_account"}) {
      const std::string account = textIn(body, key);
      for (const auto& u : world->users) {
        if (!account.empty() && u.desk && u.desk->account == account) return &u;
      }
    }
    return nullptr;
  }

  // What the demo world answers for one of its users; nothing when the body names none of them.
  std::optional<Json> worldAnswer(const std::string& node, const std::string& function, const Json& body) {
    std::lock_guard lock(mutex);
    DemoUser* signedIn = userByToken(textIn(body, "access_token"));
    const demo::User* me = signedIn ? worldUser(signedIn->userId) : nullptr;
    if (node == "trade") {
      if (function == "func_company_query") {
        Json list = Json::array();
        for (const auto& b : world->brokers) list.push_back(Json{{"company_id", b.id}, {"company_name", b.name}});
        return ok(Json{{"data_list", list}});
      }
      const demo::User* owner = deskOwner(body);
      if (!owner) return std::nullopt;
      const demo::Desk& desk = *owner->desk;
      double value = 0;
      Json rows = Json::array();
      for (const auto& h : desk.positions) {
        const double price = lastPrice(h.stock);
        value += price * static_cast<double>(h.amount);
        Json row = stockRow(h.stock);
        row["stock_type"] = row["stock_market"];
        row["current_amount"] = h.amount;
        row["enable_amount"] = h.amount;
        row["last_price"] = money(price);
        row["cost_price"] = money(h.cost);
        row["market_value"] = money(price * static_cast<double>(h.amount));
        row["income_balance"] = money((price - h.cost) * static_cast<double>(h.amount));
        rows.push_back(row);
      }
      if (function == "func_stock_qry") return ok(Json{{"data_list", rows}});
      if (function == "func_balanceall_qry") {
        return ok(Json{{"data_list", Json::array({Json{{"money_type", "0"},
                                                       {"current_balance", money(desk.cash)},
                                                       {"enable_balance", money(desk.available)},
                                                       {"fetch_cash", money(desk.available)},
                                                       {"fetch_balance", money(desk.available)},
                                                       {"begin_balance", money(desk.cash)},
                                                       {"market_value", money(value)},
                                                       {"fund_balance", money(desk.cash)},
                                                       {"asset_balance", money(desk.cash + value)}}})}});
      }
      return std::nullopt;
    }
    if (node != "user") return std::nullopt;
    if (function == "func_user_stock_query") {
      auto it = watchLists.find(idIn(body, "user_id"));
      if (it == watchLists.end()) return fail(kUnknownUser, "用户不存在");
      return ok(Json{{"data_list", it->second}});
    }
    if (function == "func_user_stock_save" || function == "func_user_stock_delete") {
      if (!signedIn) return std::nullopt;
      Json& saved = watchLists[signedIn->userId];
      Json list = saved;
      const std::string code = textIn(body, "stock_code"), type = textIn(body, "stock_market");
      const std::string name = textIn(body, "stock_name");
      if (code.empty() || type.empty() || code.size() > kMostStockText || type.size() > kMostStockText ||
          name.size() > kMostStockText) {
        return fail(1, "参数错误");
      }
      // A stock is one whatever form of its market the client writes ("XSHG" or "XSHG.ESA").
      auto same = [&](const Json& f) {
        const std::string other = f.value("stock_market", "");
        return f.value("stock_code", "") == code && other.substr(0, other.find('.')) == type.substr(0, type.find('.'));
      };
      if (function == "func_user_stock_save") {
        if (std::none_of(list.begin(), list.end(), same)) {
          const demo::Security* s = world->find(code, type);
          list.push_back(Json{{"stock_code", code}, {"stock_market", s ? s->type : type}, {"stock_name", s ? s->name : name}});
        }
      } else {
        Json left = Json::array();
        for (const auto& f : list) {
          if (!same(f)) left.push_back(f);
        }
        list = left;
      }
      // The list as it is now is what the user has made the server keep.
      const auto refusal = recordBudget->replace(signedIn->userId, heldBytes(saved), heldBytes(list));
      if (refusal != KeepingBudget::Refusal::None) return keepingRefused(refusal, "内容");
      saved = std::move(list);
      return ok();
    }
    if (function == "func_stock_position_qry") {
      const demo::User* u = worldUser(idIn(body, "user_id"));
      // Someone who registered here holds nothing the community sees yet.
      if (!u && userById(idIn(body, "user_id"))) return ok(Json{{"data_list", Json::array()}});
      if (!u) return fail(kUnknownUser, "用户不存在");
      Json rows = Json::array();
      for (const auto& h : u->holdings) {
        Json row = holdingRow(h);
        row["current_amount"] = h.amount;
        row["cost_price"] = money(h.cost);
        rows.push_back(row);
      }
      return ok(Json{{"data_list", rows}});
    }
    if (function == "func_user_query" && body.contains("user_id")) {
      const int64_t id = idIn(body, "user_id");
      if (const demo::User* u = worldUser(id)) return ok(userPage(*u));
      if (const DemoUser* newcomer = userById(id)) return ok(newcomerPage(*newcomer));
      return fail(kUnknownUser, "用户不存在");
    }
    if (function == "func_query_user_groups" || function == "func_query_group_info" ||
        function == "func_query_group_users") {
      // Groups are asked for by "group_id" or, as the member lists do, by "id".
      auto numeric = [](const std::string& id) -> Json { return idIn(Json{{"id", id}}, "id") != 0 ? Json(std::stoll(id)) : Json(id); };
      if (function == "func_query_group_info" || function == "func_query_group_users") {
        const std::string id = body.contains("group_id") ? textIn(body, "group_id") : textIn(body, "id");
        auto g = demoGroups.group(id);
        if (!g) return fail(kUnknownGroup, "该群不存在");
        if (function == "func_query_group_info") return ok(Json{{"name", g->name}, {"avatar", groupAvatar(g->avatar)}, {"admin_id", g->adminId}});
        const int64_t only = idIn(body, "to_user_ids");
        Json members = Json::array();
        for (int64_t member : g->members) {
          const demo::User* u = worldUser(member);
          if (!u || (only != 0 && only != member)) continue;
          Json row = userRecord(*u);
          row["create_time"] = kGroupJoinTime;
          members.push_back(row);
        }
        return ok(Json{{"data_list", members}, {"admin_id", g->adminId}});
      }
      const demo::User* u = worldUser(idIn(body, "admin_id"));
      if (!u) u = me;
      const int64_t whose = u ? u->id : signedIn ? signedIn->userId : 0;
      if (whose == 0) return std::nullopt;
      Json list = Json::array();
      for (const auto& g : demoGroups.groupsOf(whose)) {
        list.push_back(Json{{"group_id", numeric(g.groupId)}, {"group_name", g.name}, {"admin_id", g.adminId},
                            {"group_avatar", groupAvatar(g.avatar)}});
      }
      return ok(Json{{"data_list", list}});
    }
    if (me && (function == "func_create_group" || function == "func_join_group" || function == "func_quit_group" ||
               function == "func_refresh_group")) {
      if (textIn(body, "name").size() > kMostGroupName || textIn(body, "avatar").size() > kMostGroupName) {
        return fail(1, "群名称过长");
      }
      if (function != "func_create_group") return demoGroups.answer(function, body, me->id);
      // A group made is kept for the rest of the run, charged to its maker: its name at its
      // longest, and as many members as were asked for or the world has.
      const std::string asked = textIn(body, "to_user_ids");
      const size_t members = std::min<size_t>(std::count(asked.begin(), asked.end(), ',') + 2, world->users.size() + 1);
      if (auto refusal = recordBudget->take(me->id, groupBytes(members)); refusal != KeepingBudget::Refusal::None) {
        return keepingRefused(refusal, "内容");
      }
      auto made = demoGroups.answer(function, body, me->id);
      if (!made || ZUErrorNumber(*made) != 0) recordBudget->give(me->id, groupBytes(members));
      return made;
    }
    if (!me) return std::nullopt;
    if (function == "func_friend_query") {
      const int64_t only = idIn(body, "to_user_id");
      Json list = Json::array();
      for (int64_t id : me->friends) {
        if (only == 0 || only == id) list.push_back(userRecord(*worldUser(id)));
      }
      return ok(Json{{"data_list", list}});
    }
    if (function == "func_is_friend_ship") {
      const demo::User* other = worldUser(idIn(body, "to_user_id"));
      if (!other) return std::nullopt;
      // "0": the caller's own page, "1": friends, "3": strangers (requests are the match world's).
      const bool friends = std::find(me->friends.begin(), me->friends.end(), other->id) != me->friends.end();
      return ok(Json{{"is_friend", other->id == me->id ? "0" : friends ? "1" : "3"}});
    }
    if (function == "func_active_match_word") return ok(Json{{"match_word", me->matchWord}});
    if (function == "func_match_stock_position") {
      // Everyone else holding one of the asked stocks, once, with the first of them they hold.
      std::vector<std::string> codes;
      if (auto it = body.find("user_stockcodes"); it != body.end() && it->is_array()) {
        for (const auto& code : *it) {
          if (code.is_string()) codes.push_back(code.get<std::string>());
        }
      }
      Json list = Json::array();
      for (const auto& u : world->users) {
        if (u.id == me->id) continue;
        for (const auto& h : u.holdings) {
          const demo::Security* s = world->security(h.stock);
          if (!s || std::find(codes.begin(), codes.end(), s->code) == codes.end()) continue;
          Json row = userRecord(u);
          row["stock_code"] = s->code;
          row["stock_name"] = s->name;
          row["friend_status"] = std::find(me->friends.begin(), me->friends.end(), u.id) != me->friends.end() ? 1 : 0;
          list.push_back(row);
          break;
        }
      }
      return ok(Json{{"data_list", list}});
    }
    return std::nullopt;
  }

  // --- files ---------------------------------------------------------------------------------

  PeerAnswer upload(const PeerRequest& request) {
    const PeerPart* token = request.part("access_token");
    const PeerPart* file = request.part("file");
    if (!token || !file || !request.part("type") || !request.part("file_mark")) {
      return badRequest("a multipart body with access_token, type, file_mark and file is expected");
    }
    std::string fileId;
    {
      std::lock_guard lock(mutex);
      // A signed-out client's uploads are all one owner's: everyone's who is not signed in.
      int64_t owner = 0;
      if (token->content != kUploadFallbackToken) {
        if (DemoUser* user = userByToken(token->content)) {
          owner = user->userId;
        } else if (auto id = chat->userOfToken(token->content)) {
          owner = *id;
        } else {
          return PeerAnswer::json(fail(1006, "请先登录"));
        }
      }
      fileId = next("file-");
      const auto refusal = keepFile(fileId, *file, owner);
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

  std::string downloadPrefix() const { return http->baseUrl() + "/user/func_file_download/"; }

  // Called with the lock held: keeps `part` as the file `id` for `owner`, in place of any file of that
  // id; past the owner's or everyone's bound nothing changes.
  KeepingBudget::Refusal keepFile(const std::string& id, PeerPart part, int64_t owner) {
    KeptFile kept{std::move(part), owner, 0};
    kept.bytes = treeNode(sizeof(std::pair<const std::string, KeptFile>)) + heapOf(id) + heapOf(kept.part.name) +
                 heapOf(kept.part.filename) + heapOf(kept.part.contentType) + heapOf(kept.part.content);
    auto old = files.find(id);
    const bool replacing = old != files.end() && old->second.owner == owner;
    const auto refusal = fileBudget->replace(owner, replacing ? old->second.bytes : 0, kept.bytes);
    if (refusal != KeepingBudget::Refusal::None) return refusal;
    if (old != files.end() && !replacing) fileBudget->give(old->second.owner, old->second.bytes);
    files[id] = std::move(kept);
    return refusal;
  }

  // Download addresses carry the file id and a signed-in user's access token as path segments:
  // "/user/func_file_download/<file id>/<token>". Anything else the routes do not take is no fixture.
  PeerAnswer download(const PeerRequest& request) {
    static const std::string kDownloads = "/user/func_file_download/";
    const std::string& path = request.path;
    const size_t split = path.find('/', kDownloads.size());
    if ((request.method == "GET" || request.method == "HEAD") && path.rfind(kDownloads, 0) == 0 &&
        split != std::string::npos && path.find('/', split + 1) == std::string::npos) {
      const std::string id = path.substr(kDownloads.size(), split - kDownloads.size());
      std::lock_guard lock(mutex);
      auto file = files.find(id);
      if (file != files.end() && userByToken(path.substr(split + 1))) {
        const PeerPart& part = file->second.part;
        return PeerAnswer::text(part.content, part.contentType.empty() ? "application/octet-stream" : part.contentType);
      }
    }
    return PeerAnswer::json(Json{{"error", "no fixture"}}, 404);
  }

  // --- open API ------------------------------------------------------------------------------

  PeerAnswer token(const PeerRequest& request) {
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

  bool bearerOk(const PeerRequest& request) {
    const std::string value = request.header("Authorization");
    std::lock_guard lock(mutex);
    for (const auto& issued : openApiTokens) {
      if (value == "Bearer " + issued) return true;
    }
    return false;
  }

  PeerAnswer openApi(const std::string& path, const PeerRequest& request) {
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
  PeerAnswer f10(bool hongKong, const PeerRequest& request) {
    if (auto page = content->f10Page(hongKong, request.param("s"))) return PeerAnswer::text(*page, "text/html");
    return PeerAnswer::text("<html><body>没有这只股票的资料</body></html>", "text/html", 404);
  }
};

ApiPeer::ApiPeer() : ApiPeer(Options{}) {}

ApiPeer::ApiPeer(const Options& options) : impl_(std::make_shared<Impl>()) {
  Impl& impl = *impl_;
  impl.credentials = options.clientCredentials.empty() ? kDefaultClientCredentials : options.clientCredentials;
  HttpPeer::Options httpOptions;
  httpOptions.port = options.port;
  if (options.https) {
    char folder[] = "/tmp/api_peer_XXXXXX";
    if (::mkdtemp(folder)) {
      impl.certificateFolder = folder;
      if (auto certificates = TestCertificates::create(folder)) {
        httpOptions.certificatePath = certificates->serverCertificatePath;
        httpOptions.privateKeyPath = certificates->serverKeyPath;
        impl.caPath = certificates->caCertificatePath;
      }
    }
  }
  impl.http = std::make_unique<HttpPeer>(httpOptions);
  impl.http->setDefault([&impl](const PeerRequest& request) { return impl.download(request); });
  impl.fileBudget = std::make_unique<KeepingBudget>(options.keeping.filesPerUser, options.keeping.files);
  impl.recordBudget = std::make_unique<KeepingBudget>(options.keeping.recordsPerUser, options.keeping.records);

  impl.world = options.world ? options.world : &demo::World::shipped();
  if (options.world) {
    impl.ownMarket = std::make_unique<demo::MarketModel>(*options.world);
    impl.market = impl.ownMarket.get();
  } else {
    impl.market = &demo::MarketModel::shipped();
  }
  impl.content = std::make_unique<ApiDemoContent>(*impl.world, *impl.market);
  impl.match = std::make_unique<MatchWorld>(
      *impl.world, [&impl](const std::string& key) { return impl.lastPrice(key); },
      [&impl](const demo::User& u) { return impl.avatarOf(u); });
  if (!options.friendshipsPath.empty()) impl.match->keepFriendshipsIn(options.friendshipsPath);
  for (const auto& u : impl.world->users) {
    DemoUser user;
    user.mobile = u.mobile;
    user.passwordDigest = passwordDigest(u.password);
    user.userId = u.id;
    user.nickName = u.nick;
    user.businAccount = u.desk ? u.desk->account : "";
    user.companyId = u.desk ? u.desk->broker : "";
    user.profile = Json{{"profile", u.profile}, {"sex", u.sex}, {"mobile_no", u.mobile},
                        {"province_name", u.province}, {"city_name", u.city}};
    user.avatar = impl.avatarOf(u);
    user.points = u.points;
    impl.users.push_back(user);
    Json watch = Json::array();
    for (const auto& key : u.watch) watch.push_back(impl.stockRow(key));
    impl.watchLists[u.id] = watch;
    if (u.avatar.empty()) continue;
    // The pictures are read once: a person's run should not depend on the working folder later.
    std::ifstream file(impl.world->folder + "/" + u.avatar, std::ios::binary);
    std::stringstream picture;
    picture << file.rdbuf();
    if (!file) {
      impl.log("cannot read the picture " + u.avatar);
      continue;
    }
    impl.http->on("GET", "/demo/" + u.avatar, PeerAnswer::text(picture.str(), "image/png"));
  }

  for (const auto& u : impl.world->users) impl.demoGroups.addUser({u.id, u.nick, impl.avatarOf(u)});
  for (const auto& g : impl.world->groups) {
    impl.demoGroups.addGroup({std::to_string(g.id), g.name, "", g.owner, g.members});
  }
  for (const char* function : kUserFunctions) impl.route("user", function);
  impl.discover = std::make_unique<ApiDiscover>(*impl.world, sourceTreePath(API_PEER_DISCOVER_CONTENT),
                                                [http = impl.http.get()] { return http->baseUrl(); });
  for (const auto& function : ApiDiscover::functions()) impl.route("user", function);
  impl.ranking = std::make_unique<ApiRanking>(
      *impl.world, [&impl](const std::string& key) { return impl.lastPrice(key); },
      [&impl](const demo::User& u) { return impl.avatarOf(u); });
  for (const char* function : {"func_income_ratio_ranking", "func_income_ranking_like"}) impl.route("user", function);
  for (auto& [path, picture] : impl.discover->pictures()) impl.http->on("GET", path, PeerAnswer::text(picture, "image/png"));
  for (auto& [path, page] : impl.discover->pages()) impl.http->on("GET", path, PeerAnswer::text(page, "text/html"));
  for (auto& [path, voice] : impl.discover->voices()) impl.http->on("GET", path, PeerAnswer::text(voice, "audio/mp4"));
  impl.discover->setUploads([&impl](const std::string& fileId) {
    std::lock_guard lock(impl.mutex);
    return impl.files.count(fileId) > 0;
  });
  for (const char* path : {kSharedChannelPage, kSharedArticlePage}) {
    impl.http->on("GET", path, [&impl, path](const PeerRequest& request) {
      const std::string id = request.param(path == std::string(kSharedChannelPage) ? "channel_id" : "article_id");
      auto page = impl.discover->sharePage(path, id);
      return page ? PeerAnswer::text(*page, "text/html") : PeerAnswer::text("<html><body>页面不存在</body></html>", "text/html", 404);
    });
  }
  for (const char* function : {"func_user_query", "func_is_friend_ship", "func_friend_query", "func_query_group_info",
                               "func_query_group_users", "func_query_user_groups", "func_create_group",
                               "func_join_group", "func_quit_group", "func_refresh_group", "func_param_query", "func_track_status_query", "func_track_eavesdrop"}) {
    impl.route("user", function);
  }
  // The six covers a dynamics page offers, at the addresses the client asks for: the pictures it
  // shows as their thumbnails (PNG; the client reads a picture by its bytes, whatever its address ends in).
  for (int i = 1; i <= 6; ++i) {
    std::ifstream file(sourceTreePath(API_PEER_COVERS) + "/Group 1" + std::to_string(i) + "@2x.png", std::ios::binary);
    if (!file) continue;
    std::stringstream picture;
    picture << file.rdbuf();
    impl.http->on("GET", "/user/html/images/position_trends_chang_bg" + std::to_string(i) + ".jpg",
                  PeerAnswer::text(picture.str(), "image/png"));
  }
  impl.http->on("GET", "/user/html/agreement.html", PeerAnswer::text("<html><body>塔维炒股用户协议</body></html>", "text/html"));
  impl.http->on("GET", "/user/html/help/question.html", PeerAnswer::text("<html><body>帮助中心</body></html>", "text/html"));
  impl.http->on("GET", "/apps/minfo/f10.html", [&impl](const PeerRequest& request) { return impl.f10(false, request); });
  impl.http->on("GET", "/apps/minfo/hkf10.html", [&impl](const PeerRequest& request) { return impl.f10(true, request); });
  impl.http->on("POST", "/oauth2/oauth2/token", [&impl](const PeerRequest& request) {
    return impl.scripted("/oauth2/oauth2/token", [&] { return impl.token(request); });
  });
  for (const char* path :
       {"/quote/v1/market/list", "/quote/v1/real", "/quote/v1/wizard", "/quote/v1/sort", "/info/v2/news/equity_info",
        "/quote/v1/fundflow", "/info/v2/news/company_news", "/info/v2/news/hkf10_company_news",
        "/info/v2/news/company_interim_announcement", "/info/v2/news/hkf10_company_announcement",
        "/info/v2/news/company_researchreport"}) {
    impl.http->on("*", path, [&impl, path = std::string(path)](const PeerRequest& request) {
      return impl.openApi(path, request);
    });
  }
  // The world's trade functions answer whether or not the file has them.
  for (const char* function : {"func_company_query", "func_stock_qry", "func_balanceall_qry"}) impl.route("trade", function);
  for (const char* function : {"func_user_stock_query", "func_user_stock_save", "func_user_stock_delete",
                               "func_stock_position_qry", "func_user_query", "func_query_user_groups",
                               "func_query_group_info", "func_query_group_users", "func_friend_query",
                               "func_query_nearby_user", "func_match_stock_position", "func_match_stock_optional",
                               "func_friend_add", "func_friend_action", "func_new_match_query", "func_new_match_clear",
                               "func_query_match_user", "func_match_word_friend", "func_active_match_word",
                               "func_close_match_word", "func_change_match_word", "func_is_friend_ship",
                               "func_contacts_query"}) {
    impl.route("user", function);
  }
  // The static map pictures of the location cards.
  impl.http->on("GET", "/staticimage/v2", [](const PeerRequest& request) { return staticMap(request); });
  const std::string fixtures =
      options.fixturesPath.empty() ? sourceTreePath(API_PEER_FIXTURES) : options.fixturesPath;
  if (!impl.loadFixtures(fixtures, impl.fileFixtures)) impl.log("cannot read fixtures from " + fixtures);
  impl.tokensPath = options.tokensPath;
  impl.loadTokens();
}

ApiPeer::~ApiPeer() = default;

bool ApiPeer::isRunning() const { return impl_->http->isRunning(); }
int ApiPeer::port() const { return impl_->http->port(); }
std::string ApiPeer::baseUrl() const { return impl_->http->baseUrl(); }
std::string ApiPeer::caCertificatePath() const { return impl_->caPath; }

void ApiPeer::tellGroupService(const std::string& baseUrl, const std::string& key) {
  impl_->demoGroups.setMembersListener([baseUrl, key](const std::string& groupId, const std::vector<int64_t>& members) {
    // Logged inside: the group is the operator's all the same, as when the real service is down.
    (void)postGroupMembers(baseUrl, key, groupId, members);
  });
  std::lock_guard lock(impl_->mutex);
  impl_->chatServiceUrl = baseUrl;
  impl_->chatServiceKey = key;
  // The chat tokens of the sign-ins kept from an earlier run, which their clients still hold.
  for (const auto& user : impl_->users) {
    if (!user.chatToken.empty()) (void)postChatToken(baseUrl, key, user.userId, user.chatToken);  // logged inside
  }
}

ChatWorld& ApiPeer::chatWorld() { return *impl_->chat; }

void ApiPeer::setOpenApiAnswer(const std::string& path, const Json& answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->openApiFixtures[path] = answer;
}

void ApiPeer::failUploadData(int64_t errorNo, const std::string& errorInfo) {
  std::lock_guard lock(impl_->mutex);
  impl_->uploadDataFailure = std::make_pair(errorNo, errorInfo);
}

void ApiPeer::removeFixture(const std::string& node, const std::string& function) {
  std::lock_guard lock(impl_->mutex);
  impl_->fixtures.erase("/" + node + "/" + function);
  impl_->fileFixtures.erase("/" + node + "/" + function);
}

void ApiPeer::useDemoOutsideAccounts() {
  for (const char* function : {"func_query_mobile_registed", "func_login_social_channel",
                               "func_social_account_bind_status", "func_social_account_bind",
                               "func_social_account_bind_airline", "func_social_account_unbind",
                               "func_social_account_info"}) {
    removeFixture("user", function);
  }
}

void ApiPeer::acceptAccessToken(int64_t userId, const std::string& accessToken) {
  std::lock_guard lock(impl_->mutex);
  for (auto& user : impl_->users) {
    if (user.userId == userId) user.accessToken = accessToken;
  }
}

int64_t ApiPeer::discoverPoints(int64_t userId) const { return impl_->discover->points(userId); }

void ApiPeer::setDiscoverTrackStatus(int64_t trackId, int64_t status) { impl_->discover->setTrackStatus(trackId, status); }

void ApiPeer::useTradeDesk(const std::string& accessToken, int today) {
  impl_->useTradeDesk(accessToken, today, nullptr);
}

void ApiPeer::useTradeDesk(const std::string& accessToken, int today, const TradeDeskSeed& demoUserDesk) {
  impl_->useTradeDesk(accessToken, today, &demoUserDesk);
}

void ApiPeer::Impl::useTradeDesk(const std::string& accessToken, int today, const TradeDeskSeed* demoUserDesk) {
  if (today == 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    today = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  }
  {
    std::lock_guard lock(mutex);
    desk = std::make_unique<TradeDesk>(today, *market);
    desk->setKeepingBudget(recordBudget.get());
    for (const auto& user : world->users) desk->addUser(user.id, worldTradeDeskSeed(*world, user));
    // Accounts opened at a sign-in or a registration before the desks were.
    for (const auto& user : users) {
      const demo::User* u = worldUser(user.userId);
      if ((!u || !u->desk) && !user.businAccount.empty()) desk->addUser(user.userId, openedDesk(user));
    }
    if (demoUserDesk) desk->addUser(kDemoUserId, *demoUserDesk);
    if (!accessToken.empty()) deskTokens[accessToken] = kDemoUserId;
  }
  // One balance of points per user: what inquiries cost is taken from the desk's points.
  if (discover) {
    discover->setPointsLedger(
        {[this](int64_t userId) {
           std::lock_guard lock(mutex);
           return desk ? desk->points(userId) : std::nullopt;
         },
         [this](int64_t userId, int64_t amount, const std::string& source) {
           std::lock_guard lock(mutex);
           return desk && desk->spendPoints(userId, amount, source);
         }});
  }
  auto take = [this](const std::string& node, const std::string& function) {
    {
      std::lock_guard lock(mutex);
      fixtures.erase("/" + node + "/" + function);
      fileFixtures.erase("/" + node + "/" + function);
    }
    route(node, function);
  };
  for (const auto& function : TradeDesk::tradeFunctions()) take("trade", function);
  for (const auto& function : TradeDesk::userFunctions()) take("user", function);
}

void ApiPeer::setFixture(const std::string& node, const std::string& function, const Json& answer) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->fixtures["/" + node + "/" + function] = answer;
  }
  impl_->route(node, function);
}

bool ApiPeer::loadFixtureFile(const std::string& path) { return impl_->loadFixtures(path, impl_->fixtures); }

void ApiPeer::keepFavourites(int64_t userId, const std::string& accessToken, const Json& list) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->favourites[userId] = list.is_array() ? list : Json::array();
    if (!accessToken.empty()) impl_->favouriteTokens[accessToken] = userId;
  }
  for (const char* function : {"func_user_stock_query", "func_user_stock_save", "func_user_stock_delete"}) {
    impl_->route("user", function);
  }
}

Json ApiPeer::favourites(int64_t userId) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->favourites.find(userId);
  return it == impl_->favourites.end() ? Json::array() : it->second;
}

void ApiPeer::script(const std::string& node, const std::string& function, ApiScript script) {
  const std::string key = node.empty() ? function : "/" + node + "/" + function;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[key] = script;
  }
  // A scripted function answers even when it has no fixture.
  if (!node.empty()) {
    bool known;
    {
      std::lock_guard lock(impl_->mutex);
      known = impl_->fixtures.count(key) > 0;
    }
    if (!known) impl_->route(node, function);
  }
}

void ApiPeer::clearScripts() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
}

void ApiPeer::setRecording(bool on) { impl_->http->setRecording(on); }

std::vector<PeerRequest> ApiPeer::requests() const { return impl_->http->requests(); }

std::vector<PeerRequest> ApiPeer::requestsFor(const std::string& node, const std::string& function) const {
  std::vector<PeerRequest> found;
  const std::string path = node.empty() ? function : "/" + node + "/" + function;
  for (auto& request : impl_->http->requests()) {
    if (request.path == path) found.push_back(std::move(request));
  }
  return found;
}

Json ApiPeer::lastBody(const std::string& node, const std::string& function) const {
  auto found = requestsFor(node, function);
  if (found.empty()) return Json(Json::value_t::discarded);
  return found.back().json();
}

void ApiPeer::clearRequests() { impl_->http->clearRequests(); }

size_t ApiPeer::requestCount() const { return impl_->http->requestCount(); }

std::string ApiPeer::lastSmsCode(const std::string& mobile) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->smsCodes.find(mobile);
  return it == impl_->smsCodes.end() ? std::string() : it->second.code;
}

std::vector<std::string> ApiPeer::issuedOpenApiTokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->openApiTokens;
}

std::optional<PeerPart> ApiPeer::uploadedFile(const std::string& fileId) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->files.find(fileId);
  if (it == impl_->files.end()) return std::nullopt;
  return it->second.part;
}

void ApiPeer::setWebPage(const std::string& path, std::string html) {
  impl_->http->on("GET", path, PeerAnswer::text(std::move(html), "text/html"));
}

void ApiPeer::addAnnouncementDocument(const std::string& prodCode, const std::string& id, std::string content) {
  impl_->http->on("GET", "/download/10105031/" + prodCode + "/" + id + ".pdf",
                  PeerAnswer::text(std::move(content), "application/pdf"));
}

void ApiPeer::addDownloadableFile(const std::string& fileId, std::string content) {
  std::lock_guard lock(impl_->mutex);
  PeerPart part;
  part.name = "file";
  part.content = std::move(content);
  // A test's own file: the test's word, charged to nobody.
  impl_->files[fileId] = Impl::KeptFile{std::move(part), 0, 0};
}

}  // namespace tavi
