#include "peers/api/api_peer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "peers/api/chat_functions.h"
#include "peers/http/test_certificates.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;

// The open-API client's credentials the demo server knows: 100 Base64 characters.
constexpr char kDefaultClientCredentials[] =
    "Jr3uRrOjI4jJhUqGtq3yr8HshWz4LEMRBoyNrIRbXBM8uJ9yG1xFhvICl0HURlVIn0xqI9kBmJBmZqpHxqjlK7NfQTPaDFVxFB==";
// The MD5 digest of the demo password "123456", upper-case hex, as the sign-in sends it.
constexpr char kDemoPasswordDigest[] = "E10ADC3949BA59ABBE56E057F20F883E";
// The upload token a signed-out client sends.
constexpr char kUploadFallbackToken[] = "c4b8e05d7a19f26b3e8d0c5a71f4b96e";

const char* const kUserFunctions[] = {
    "func_login_mobile_passwd", "func_long_login",        "func_account_sendmsg",  "func_check_verify",
    "func_account_register",    "func_access_token_user", "func_account_update",   "func_user_setting_query",
    "func_user_setting_update", "func_user_token_logout", "func_file_upload",      "func_user_update_passwd",
};

Json ok(Json fields = Json::object()) {
  Json answer{{"error_no", 0}, {"error_info", ""}};
  for (auto& [key, value] : fields.items()) answer[key] = value;
  return answer;
}

Json fail(int64_t errorNo, const std::string& info) { return Json{{"error_no", errorNo}, {"error_info", info}}; }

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
  std::string businAccount;
  std::string companyId;
  Json profile = Json::object();  // profile, sex, mobile_no, province_name, city_name, avastar, nick_name
  Json settings = Json::object();
  // Outside accounts bound to this user: channel ("1", "2", "3") → open id, and the name it came with.
  std::map<std::string, std::pair<std::string, std::string>> social;
};

struct DemoStock {
  const char* code;
  const char* name;
  const char* hqType;
  double lastPx;
  double change;
};

const DemoStock kMarket[] = {
    {"600570.SS", "恒生电子", "XSHG.ESA.M", 35.50, 0.85},  {"600000.SS", "浦发银行", "XSHG.ESA.M", 7.62, -0.05},
    {"000001.SZ", "平安银行", "XSHE.ESA.M", 10.88, 0.12},  {"300059.SZ", "东方财富", "XSHE.ESA.GEM", 14.20, -0.31},
    {"00700.HKM", "腾讯控股", "XHKG-M.ES", 312.40, 4.60},
};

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
  std::map<std::string, Json> fixtures;  // "/node/function"
  std::map<std::string, Json> openApiFixtures;  // open-API path
  std::map<std::string, ApiScript> scripts;
  std::vector<DemoUser> users;
  std::map<std::string, std::string> smsCodes;
  std::vector<std::string> openApiTokens;
  std::map<std::string, PeerPart> files;
  // Set: the upload is judged a success but its data object carries this failure.
  std::optional<std::pair<int64_t, std::string>> uploadDataFailure;
  std::map<int64_t, Json> favourites;               // user id -> the user's list, in order saved
  std::map<std::string, int64_t> favouriteTokens;  // access token -> user id
  int counter = 0;
  std::string credentials;
  std::string caPath;
  std::string certificateFolder;
  std::shared_ptr<ChatWorld> chat = std::make_shared<ChatWorld>();
  // Last: stopped first, so no responder runs on a half-destroyed peer.
  std::unique_ptr<HttpPeer> http;

  ~Impl() {
    http.reset();
    if (!certificateFolder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(certificateFolder, ignored);
    }
  }

  std::string next(const char* prefix) { return prefix + std::to_string(++counter); }

  void log(const std::string& line) {
    std::fprintf(stderr, "api_peer: %s\n", line.c_str());
  }

  // --- routing -------------------------------------------------------------------------------

  void route(const std::string& node, const std::string& function) {
    const std::string path = "/" + node + "/" + function;
    http->on("*", path, [this, node, function](const PeerRequest& request) { return answer(node, function, request); });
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
        late.delay = script->delay;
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
      Json body = request.json();
      if (body.is_discarded() || !body.is_object()) return badRequest("the body is not a JSON object");
      if (node == "user") {
        if (auto kept = favouriteAnswer(function, body)) return PeerAnswer::json(*kept);
        if (auto chatAnswer = chat->answer(function, body, callerOf(body))) return PeerAnswer::json(*chatAnswer);
      }
      {
        // A fixture set for a demo function (a test's own answer) wins over the demo users.
        std::lock_guard lock(mutex);
        auto it = fixtures.find("/" + node + "/" + function);
        if (it != fixtures.end()) return PeerAnswer::json(it->second);
      }
      if (node == "user") {
        if (auto demo = demoUser(function, body)) {
          registerDownloads();  // a token issued just now may fetch the stored files
          return PeerAnswer::json(*demo);
        }
      }
      return PeerAnswer::json(Json{{"error", "no fixture"}}, 404);
    });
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
      const std::string id = text(body, "user_id");
      int64_t userId = 0;
      try {
        userId = id.empty() ? 0 : std::stoll(id);
      } catch (...) {
        return fail(4, "无权限");
      }
      auto it = favourites.find(userId);
      return ok(Json{{"data_list", it == favourites.end() ? Json::array() : it->second}});
    }
    const std::string token = text(body, "access_token");
    std::optional<int64_t> userId;
    if (auto it = favouriteTokens.find(token); it != favouriteTokens.end()) userId = it->second;
    if (!userId) {
      if (DemoUser* user = userByToken(token)) userId = user->userId;
    }
    if (!userId) return fail(4, "无权限");
    Json& list = favourites[*userId];
    const std::string code = text(body, "stock_code");
    const std::string market = text(body, "stock_market");
    auto same = [&](const Json& f) { return f.value("stock_code", "") == code && f.value("stock_market", "") == market; };
    if (function == "func_user_stock_save") {
      if (code.empty() || market.empty()) return fail(1, "参数错误");
      if (std::none_of(list.begin(), list.end(), same)) {
        list.push_back(Json{{"stock_code", code}, {"stock_market", market}, {"stock_name", text(body, "stock_name")}});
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

  // The user an access token names: one the chat world knows, else a signed-in demo user.
  std::optional<int64_t> callerOf(const Json& body) {
    const std::string token = text(body, "access_token");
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

  Json signInAnswer(DemoUser& user) {
    user.accessToken = next("at-");
    user.userToken = next("ut-");
    user.authId = next("auth-");
    user.longToken = next("lt-");
    return ok(Json{{"access_token", user.accessToken},
                   {"auth_id", user.authId},
                   {"long_token", user.longToken},
                   {"nick_name", user.nickName},
                   // The chat server signs in the user its token names: "zc-<user id>.<serial>".
                   {"zephcloud_token", "zc-" + std::to_string(user.userId) + "." + std::to_string(++counter)},
                   {"user_avatar", ""},
                   {"user_id", user.userId},
                   {"user_token", user.userToken},
                   {"mod_count", 100},
                   {"busin_account", user.businAccount},
                   {"company_id", user.companyId}});
  }

  static std::string text(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
  }

  std::optional<Json> demoUser(const std::string& function, const Json& body) {
    std::lock_guard lock(mutex);
    if (function == "func_login_mobile_passwd") {
      DemoUser* user = userByMobile(text(body, "mobile_no"));
      if (!user || user->passwordDigest != text(body, "pass_word")) return fail(1001, "手机号或密码错误");
      return signInAnswer(*user);
    }
    if (function == "func_long_login") {
      DemoUser* user = userByMobile(text(body, "mobile_tel"));
      if (!user || user->longToken.empty() || user->longToken != text(body, "long_token")) {
        return fail(1002, "登录已过期，请重新登录");
      }
      user->authId = next("auth-");
      user->userToken = next("ut-");
      return ok(Json{{"auth_id", user->authId}, {"user_token", user->userToken}});
    }
    if (function == "func_account_sendmsg") {
      const std::string mobile = text(body, "mobile");
      if (mobile.size() != 11) return fail(1003, "手机号码格式不正确");
      char code[8];
      std::snprintf(code, sizeof code, "%06d", (counter * 7919 + 123457) % 1000000);
      ++counter;
      smsCodes[mobile] = code;
      log("sms code for " + mobile + ": " + code);
      return ok(Json{{"verify_code", code}});
    }
    if (function == "func_check_verify") {
      auto it = smsCodes.find(text(body, "mobile"));
      if (it == smsCodes.end() || it->second != text(body, "verify_code")) return fail(1004, "验证码错误");
      return ok();
    }
    if (function == "func_account_register") {
      // The registration screen sends its dictionary as it is, with the number under "mobile_tel".
      const std::string mobile = body.contains("mobile_tel") ? text(body, "mobile_tel") : text(body, "mobile");
      auto it = smsCodes.find(mobile);
      if (it == smsCodes.end() || it->second != text(body, "verify_code")) return fail(1004, "验证码错误");
      if (userByMobile(mobile)) return fail(1005, "该手机号已注册");
      DemoUser user;
      user.mobile = mobile;
      user.passwordDigest = text(body, "password");
      user.userId = kDemoUserId + static_cast<int64_t>(users.size());
      user.nickName = text(body, "nick_name");
      user.businAccount = "S" + std::to_string(user.userId);
      user.companyId = "9999";
      user.profile = Json{{"mobile_no", mobile}};
      // A registration that completes an outside sign-in binds that account too.
      if (!text(body, "open_id").empty()) user.social[text(body, "channel")] = {text(body, "open_id"), text(body, "open_name")};
      users.push_back(user);
      return signInAnswer(users.back());
    }
    if (function == "func_query_mobile_registed") {
      auto it = smsCodes.find(text(body, "mobile"));
      if (it == smsCodes.end() || it->second != text(body, "verify_code")) return fail(1004, "验证码错误");
      return ok(Json{{"mobile_registed", userByMobile(text(body, "mobile")) ? "1" : "0"}});
    }
    if (function == "func_social_account_bind_status") {
      return ok(Json{{"bind_status", userBySocial(text(body, "channel"), text(body, "open_id")) ? "1" : "0"}});
    }
    if (function == "func_login_social_channel") {
      DemoUser* bound = userBySocial(text(body, "channel"), text(body, "open_id"));
      if (!bound) return fail(1008, "该账号未绑定");
      return signInAnswer(*bound);
    }
    if (function == "func_social_account_bind") {
      DemoUser* owner = userByMobile(text(body, "mobile_tel"));
      if (!owner) return fail(1009, "用户不存在");
      owner->social[text(body, "channel")] = {text(body, "open_id"), text(body, "open_name")};
      return ok(Json{{"nick_name", owner->nickName}});
    }
    DemoUser* user = userByToken(text(body, "access_token"));
    if (function == "func_social_account_bind_airline") {
      if (!user) return fail(1006, "请先登录");
      user->social[text(body, "channel")] = {text(body, "open_id"), text(body, "open_name")};
      return ok();
    }
    if (function == "func_social_account_unbind") {
      if (!user) return fail(1006, "请先登录");
      if (user->social.erase(text(body, "channel")) == 0) return fail(1010, "该账号未绑定");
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
      return answer;
    }
    if (function == "func_account_update") {
      if (!user) return fail(1006, "请先登录");
      for (auto& [key, value] : body.items()) {
        if (key == "access_token") continue;
        if (key == "nick_name") user->nickName = value.is_string() ? value.get<std::string>() : value.dump();
        user->profile[key] = value;
      }
      return ok();
    }
    if (function == "func_user_setting_query") {
      if (!user) return fail(1006, "请先登录");
      const std::string key = text(body, "setting_key");
      Json list = Json::array();
      if (user->settings.contains(key)) list.push_back(Json{{"setting_key", key}, {"setting_value", user->settings[key]}});
      return ok(Json{{"data_list", list}});
    }
    if (function == "func_user_setting_update") {
      if (!user) return fail(1006, "请先登录");
      user->settings[text(body, "setting_key")] = body.value("setting_value", Json());
      return ok();
    }
    if (function == "func_user_token_logout") {
      if (!user || user->userToken != text(body, "user_token")) return fail(1006, "请先登录");
      user->accessToken.clear();
      return ok();
    }
    if (function == "func_user_update_passwd") {
      if (!user) return fail(1006, "请先登录");
      if (user->passwordDigest != text(body, "previous_pass_word")) return fail(1007, "原密码错误");
      user->passwordDigest = text(body, "password");
      return ok();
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
      if (token->content != kUploadFallbackToken && !userByToken(token->content) && !chat->userOfToken(token->content)) {
        return PeerAnswer::json(fail(1006, "请先登录"));
      }
      fileId = next("file-");
      files[fileId] = *file;
    }
    registerDownloads();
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
                                    {"data", Json{{"error_no", 0},
                                                  {"oss_prefix", http->baseUrl() + "/user/func_file_download/"},
                                                  {"oss_id", fileId}}}}));
  }

  // Download URLs carry the file id and the access token as path segments: every pair of a stored
  // file and a token the peer issued gets its route.
  void registerDownloads() {
    std::vector<std::pair<std::string, std::string>> routes;
    {
      std::lock_guard lock(mutex);
      for (const auto& [id, part] : files) {
        for (const auto& user : users) {
          if (!user.accessToken.empty()) routes.emplace_back(id, user.accessToken);
        }
      }
    }
    for (const auto& [id, token] : routes) {
      http->on("GET", "/user/func_file_download/" + id + "/" + token, [this, id = id](const PeerRequest&) {
        std::lock_guard lock(mutex);
        const PeerPart& part = files[id];
        return PeerAnswer::text(part.content, part.contentType.empty() ? "application/octet-stream" : part.contentType);
      });
    }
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
    const std::string issued = next("oa-");
    openApiTokens.push_back(issued);
    return PeerAnswer::json(Json{{"access_token", issued},
                                 {"token_type", "Bearer"},
                                 {"expires_in", 86400},
                                 {"scope", "quote info"},
                                 {"refresh_token", next("rf-")}});
  }

  bool bearerOk(const PeerRequest& request) {
    const std::string value = request.header("Authorization");
    std::lock_guard lock(mutex);
    for (const auto& issued : openApiTokens) {
      if (value == "Bearer " + issued) return true;
    }
    return false;
  }

  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) {
      if (!part.empty()) parts.push_back(part);
    }
    return parts;
  }

  static Json field(const DemoStock& stock, const std::string& name) {
    if (name == "prod_name") return stock.name;
    if (name == "last_px") return stock.lastPx;
    if (name == "px_change") return stock.change;
    if (name == "px_change_rate") return stock.change / (stock.lastPx - stock.change) * 100;
    if (name == "hq_type_code") return stock.hqType;
    return nullptr;
  }

  PeerAnswer openApi(const std::string& path, const PeerRequest& request) {
    return scripted(path, [&] {
      if (!bearerOk(request)) return unauthorized("a bearer token is expected");
      {
        std::lock_guard lock(mutex);
        auto it = openApiFixtures.find(path);
        if (it != openApiFixtures.end()) return PeerAnswer::json(it->second);
      }
      if (path != "/quote/v1/market/list" && path != "/quote/v1/real" && path != "/quote/v1/wizard" &&
          path != "/quote/v1/sort" && path != "/info/v2/news/equity_info") {
        return PeerAnswer::json(Json{{"data", Json::array()}});
      }
      if (path == "/quote/v1/market/list") {
        return PeerAnswer::json(Json{{"data", Json::array({{{"finance_mic", "SS"}, {"finance_name", "上海证券交易所"}},
                                                           {{"finance_mic", "SZ"}, {"finance_name", "深圳证券交易所"}},
                                                           {{"finance_mic", "HKM"}, {"finance_name", "香港主板"}}})}});
      }
      if (path == "/quote/v1/real") {
        const auto fields = split(request.param("fields"));
        Json snapshot{{"fields", fields}};
        for (const auto& code : split(request.param("en_prod_code"))) {
          for (const auto& stock : kMarket) {
            if (code != stock.code) continue;
            Json row = Json::array();
            for (const auto& name : fields) row.push_back(field(stock, name));
            snapshot[code] = row;
          }
        }
        return PeerAnswer::json(Json{{"data", {{"snapshot", snapshot}}}});
      }
      if (path == "/quote/v1/wizard") {
        const std::string key = request.param("prod_code");
        const size_t limit = static_cast<size_t>(std::max(0, std::atoi(request.param("data_count").c_str())));
        Json list = Json::array();
        for (const auto& stock : kMarket) {
          const std::string code = stock.code;
          if (list.size() < limit && !key.empty() &&
              (code.rfind(key, 0) == 0 || std::string(stock.name).find(key) != std::string::npos)) {
            list.push_back(Json{{"prod_code", code}, {"prod_name", stock.name}, {"hq_type_code", stock.hqType}});
          }
        }
        return PeerAnswer::json(Json{{"data", list}});
      }
      if (path == "/quote/v1/sort") {
        const auto fields = split(request.param("fields"));
        const std::string sortField = request.param("sort_field_name");
        std::vector<const DemoStock*> rows;
        for (const auto& stock : kMarket) rows.push_back(&stock);
        std::stable_sort(rows.begin(), rows.end(), [&](const DemoStock* a, const DemoStock* b) {
          const double x = field(*a, sortField).is_number() ? field(*a, sortField).get<double>() : 0;
          const double y = field(*b, sortField).is_number() ? field(*b, sortField).get<double>() : 0;
          return request.param("sort_type") == "1" ? x > y : x < y;
        });
        const size_t start = static_cast<size_t>(std::max(0, std::atoi(request.param("start_pos").c_str())));
        const size_t count = static_cast<size_t>(std::max(0, std::atoi(request.param("data_count").c_str())));
        Json sort{{"fields", fields}};
        for (size_t i = start; i < rows.size() && i < start + count; ++i) {
          Json row = Json::array();
          for (const auto& name : fields) row.push_back(field(*rows[i], name));
          sort[rows[i]->code] = row;
        }
        return PeerAnswer::json(Json{{"data", {{"sort", sort}}}});
      }
      // /info/v2/news/equity_info
      const int page = std::max(1, std::atoi(request.param("page_no").c_str()));
      const int count = std::max(0, std::atoi(request.param("page_count").c_str()));
      Json list = Json::array();
      for (int i = 0; i < count; ++i) {
        const int id = (page - 1) * count + i + 1;
        list.push_back(Json{{"id", id}, {"title", "公司公告 " + std::to_string(id)}, {"publish_date", "2026-12-14"}});
      }
      return PeerAnswer::json(Json{{"data", list}});
    });
  }
};

ApiPeer::ApiPeer() : ApiPeer(Options{}) {}

ApiPeer::ApiPeer(const Options& options) : impl_(std::make_shared<Impl>()) {
  Impl& impl = *impl_;
  impl.credentials = options.clientCredentials.empty() ? kDefaultClientCredentials : options.clientCredentials;
  HttpPeer::Options httpOptions;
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

  DemoUser demo;
  demo.mobile = kDemoMobile;
  demo.passwordDigest = kDemoPasswordDigest;
  demo.userId = kDemoUserId;
  demo.nickName = "塔维演示";
  demo.businAccount = "S10086";
  demo.companyId = "9999";
  demo.profile = Json{{"profile", "价值投资"}, {"sex", "1"}, {"mobile_no", kDemoMobile},
                      {"province_name", "浙江"}, {"city_name", "杭州"}};
  impl.users.push_back(demo);

  for (const char* function : kUserFunctions) impl.route("user", function);
  for (const char* function : {"func_user_query", "func_is_friend_ship", "func_friend_query", "func_query_group_info",
                               "func_query_group_users", "func_query_user_groups", "func_create_group"}) {
    impl.route("user", function);
  }
  impl.http->on("GET", "/user/html/agreement.html", PeerAnswer::text("<html><body>塔维炒股用户协议</body></html>", "text/html"));
  impl.http->on("GET", "/user/html/help/question.html", PeerAnswer::text("<html><body>帮助中心</body></html>", "text/html"));
  // The F10 pages: the height of the element "xxx" is what the client measures.
  impl.http->on("GET", "/apps/minfo/f10.html",
                PeerAnswer::text("<html><body><div id=\"xxx\" style=\"height:640px\">公司概况 股东研究 财务分析</div>"
                                 "</body></html>",
                                 "text/html"));
  impl.http->on("GET", "/apps/minfo/hkf10.html",
                PeerAnswer::text("<html><body><div id=\"xxx\" style=\"height:480px\">公司资料 派息 财务摘要</div>"
                                 "</body></html>",
                                 "text/html"));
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
  const std::string fixtures =
      options.fixturesPath.empty() ? std::string(API_PEER_FIXTURES) : options.fixturesPath;
  if (!loadFixtureFile(fixtures)) impl.log("cannot read fixtures from " + fixtures);
}

ApiPeer::~ApiPeer() = default;

bool ApiPeer::isRunning() const { return impl_->http->isRunning(); }
int ApiPeer::port() const { return impl_->http->port(); }
std::string ApiPeer::baseUrl() const { return impl_->http->baseUrl(); }
std::string ApiPeer::caCertificatePath() const { return impl_->caPath; }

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
}

void ApiPeer::useDemoOutsideAccounts() {
  for (const char* function : {"func_query_mobile_registed", "func_login_social_channel",
                               "func_social_account_bind_status", "func_social_account_bind",
                               "func_social_account_bind_airline", "func_social_account_unbind",
                               "func_social_account_info"}) {
    removeFixture("user", function);
  }
}

void ApiPeer::setFixture(const std::string& node, const std::string& function, const Json& answer) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->fixtures["/" + node + "/" + function] = answer;
  }
  impl_->route(node, function);
}

bool ApiPeer::loadFixtureFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return false;
  Json all = Json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (all.is_discarded() || !all.is_object()) return false;
  for (auto& [node, functions] : all.items()) {
    if (!functions.is_object()) return false;
    for (auto& [function, answer] : functions.items()) setFixture(node, function, answer);
  }
  return true;
}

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

std::string ApiPeer::lastSmsCode(const std::string& mobile) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->smsCodes.find(mobile);
  return it == impl_->smsCodes.end() ? std::string() : it->second;
}

std::vector<std::string> ApiPeer::issuedOpenApiTokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->openApiTokens;
}

std::optional<PeerPart> ApiPeer::uploadedFile(const std::string& fileId) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->files.find(fileId);
  if (it == impl_->files.end()) return std::nullopt;
  return it->second;
}

void ApiPeer::setWebPage(const std::string& path, std::string html) {
  impl_->http->on("GET", path, PeerAnswer::text(std::move(html), "text/html"));
}

void ApiPeer::addAnnouncementDocument(const std::string& prodCode, const std::string& id, std::string content) {
  impl_->http->on("GET", "/download/10105031/" + prodCode + "/" + id + ".pdf",
                  PeerAnswer::text(std::move(content), "application/pdf"));
}

void ApiPeer::addDownloadableFile(const std::string& fileId, std::string content) {
  {
    std::lock_guard lock(impl_->mutex);
    PeerPart part;
    part.name = "file";
    part.content = std::move(content);
    impl_->files[fileId] = std::move(part);
  }
  impl_->registerDownloads();
}

}  // namespace tavi
