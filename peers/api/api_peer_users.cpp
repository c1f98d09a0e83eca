// The local API server's users and their secrets: sign-ins, tokens, SMS codes, outside accounts.
#include "peers/api/api_peer_internal.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <openssl/rand.h>

#include "peers/api/api_answer.h"
#include "peers/api/group_service_link.h"
#include "peers/api/peer_picture.h"
#include "peers/random_key.h"

namespace tavi {
namespace {

using api_answer::fail;
using api_answer::ok;
using api_answer::signInFirst;
using api_answer::signedInElsewhere;
using api_answer::textIn;

// What a QR code the peer draws may say: a user's own code is a few characters.
constexpr size_t kMostQrContent = 256;

using peers::randomHex;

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

// The profile fields a user changes (func_account_update) and how long any of them may be: a
// nickname, a signature, an avatar (the upload's file id), a sex, a province and a city. The number is
// changed only by the checked change (func_user_verified_info, then func_user_check_code), as it is
// what the user signs in with.
const std::set<std::string> kProfileFields = {"avastar", "nick_name", "profile", "sex", "province_name", "city_name"};
constexpr size_t kMostProfileText = 1024;
// The longest setting (key and value as JSON) a user makes the server keep.
constexpr size_t kMostSettingText = 1024;
// What an account keeps of a call that changes it: a password's digest (32 characters; tests send
// shorter ones), a nickname, an outside account of one of the three services.
constexpr size_t kMostPasswordText = 64;
constexpr size_t kMostOutsideText = 256;
bool fitsAnAccount(const Json& body) {
  if (body.contains("channel") &&
      !isOutsideAccount(textIn(body, "channel"), textIn(body, "open_id"), textIn(body, "open_name"))) {
    return false;
  }
  return textIn(body, "password").size() <= kMostPasswordText && textIn(body, "nick_name").size() <= kMostProfileText &&
         textIn(body, "open_id").size() <= kMostOutsideText && textIn(body, "open_name").size() <= kMostOutsideText;
}

}  // namespace

std::string ApiPeer::Impl::secret(const char* prefix) { return prefix + randomHex(16); }

DemoUser* ApiPeer::Impl::userByToken(const std::string& token) {
  int64_t userId = 0;
  {
    std::lock_guard signIns(signInsMutex);
    auto it = accessTokens.find(token);
    if (it == accessTokens.end()) return nullptr;
    userId = it->second;
  }
  return userById(userId);
}

void ApiPeer::Impl::setAccessToken(DemoUser& user, std::string token) {
  std::lock_guard signIns(signInsMutex);
  if (auto it = accessTokens.find(user.accessToken); it != accessTokens.end() && it->second == user.userId) {
    accessTokens.erase(it);
  }
  user.accessToken = std::move(token);
  if (!user.accessToken.empty()) accessTokens[user.accessToken] = user.userId;
}

bool isOutsideAccount(const std::string& channel, const std::string& openId, const std::string& openName) {
  static const std::set<std::string> kChannels = {"1", "2", "3"};
  return kChannels.count(channel) && openId.size() <= kMostOutsideText && openName.size() <= kMostOutsideText;
}

DemoUser* ApiPeer::Impl::userBySocial(const std::string& channel, const std::string& openId) {
  for (auto& user : users) {
    auto it = user.social.find(channel);
    if (!openId.empty() && it != user.social.end() && it->second.first == openId) return &user;
  }
  return nullptr;
}

DemoUser* ApiPeer::Impl::userByMobile(const std::string& mobile) {
  for (auto& user : users) {
    if (user.mobile == mobile) return &user;
  }
  return nullptr;
}

DemoUser* ApiPeer::Impl::userById(int64_t id) {
  for (auto& user : users) {
    if (user.userId == id) return &user;
  }
  return nullptr;
}

bool ApiPeer::Impl::codeSentTo(const std::string& mobile, const std::string& code, CodeUse use) {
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
bool ApiPeer::Impl::numberProven(const std::string& mobile) {
  auto it = smsCodes.find(mobile);
  if (it == smsCodes.end() || !it->second.good || !it->second.checked) return false;
  it->second.good = false;
  return true;
}

// Called with the lock held.
std::string ApiPeer::Impl::sendSmsCode(const std::string& mobile) {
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
void ApiPeer::Impl::openAccount(DemoUser& user) {
  if (!user.businAccount.empty()) return;
  user.businAccount = "S" + std::to_string(user.userId);
  user.companyId = world->brokers.empty() ? "9999" : world->brokers.front().id;
  if (desk) giveDesk(user.userId, openedDesk(user));
}

TradeDeskSeed ApiPeer::Impl::openedDesk(const DemoUser& user) const {
  return openedTradeDeskSeed(user.businAccount, user.companyId, kOpeningCash, user.points);
}

std::map<std::string, std::string> ApiPeer::Impl::tokensOf(const DemoUser& user) {
  return {{"access_token", user.accessToken}, {"user_token", user.userToken}, {"auth_id", user.authId},
          {"long_token", user.longToken}};
}

uint64_t ApiPeer::Impl::replaceSignIn(const DemoUser& user) {
  // Tokens of the generations' form are told replaced by the generation alone; others are kept.
  ReplacedSignIn earlierForm{user.userId, {}};
  const std::map<std::string, std::string> tokens = tokensOf(user);
  for (const auto& [key, kind] : kSignInTokenKeys) {
    const std::string& token = tokens.at(key);
    if (!token.empty() && !signInTokens.read(kind, token)) earlierForm.tokens[key] = token;
  }
  if (!earlierForm.tokens.empty()) keepReplaced(std::move(earlierForm));
  std::lock_guard signIns(signInsMutex);
  return ++generations[user.userId].latest;
}

void ApiPeer::Impl::endSignIn(DemoUser& user) {
  if (auto named = signInTokens.read("at-", user.accessToken); named && named->userId == user.userId) {
    std::lock_guard signIns(signInsMutex);
    generations[user.userId].signOut(named->generation);
  }
  setAccessToken(user, "");
  user.userToken.clear();
  user.authId.clear();
  user.longToken.clear();
  user.numberCheckedIn.clear();
}

void ApiPeer::Impl::keepReplaced(ReplacedSignIn replaced) {
  std::lock_guard signIns(signInsMutex);
  const auto own = [&](const ReplacedSignIn& kept) { return kept.userId == replaced.userId; };
  if (static_cast<size_t>(std::count_if(replacedSignIns.begin(), replacedSignIns.end(), own)) >=
      kEarlierFormSignInsPerUser) {
    const auto gone = std::find_if(replacedSignIns.begin(), replacedSignIns.end(), own);
    for (const auto& [key, token] : gone->tokens) {
      if (auto it = replacedTokens.find(replacedKey(key.c_str(), token)); it != replacedTokens.end()) replacedTokens.erase(it);
    }
    replacedSignIns.erase(gone);
  }
  for (const auto& [key, token] : replaced.tokens) {
    if (!token.empty()) replacedTokens.insert(replacedKey(key.c_str(), token));
  }
  replacedSignIns.push_back(std::move(replaced));
}

bool ApiPeer::Impl::replacedToken(const char* key, const std::string& token) const {
  if (token.empty()) return false;
  const auto entry = std::find_if(std::begin(kSignInTokenKeys), std::end(kSignInTokenKeys),
                                  [&](const SignInTokenKey& known) { return std::string_view(known.key) == key; });
  // The digest is worked out before the lock: the gate's thread holds it for a lookup alone.
  const auto named = entry != std::end(kSignInTokenKeys) ? signInTokens.read(entry->kind, token) : std::nullopt;
  std::lock_guard signIns(signInsMutex);
  if (named) {
    auto it = generations.find(named->userId);
    return it != generations.end() && it->second.replaced(named->generation);
  }
  return replacedTokens.count(replacedKey(key, token)) > 0;
}

bool ApiPeer::Impl::carriesReplacedToken(const Json& body) const {
  return std::any_of(std::begin(kSignInTokenKeys), std::end(kSignInTokenKeys),
                     [&](const SignInTokenKey& entry) { return replacedToken(entry.key, textIn(body, entry.key)); });
}

Json ApiPeer::Impl::signInAnswer(DemoUser& user) {
  openAccount(user);
  // The phone that held the sign-in before is told, at its next call, that the account was signed in
  // elsewhere.
  const uint64_t generation = replaceSignIn(user);
  setAccessToken(user, signInTokens.issue("at-", user.userId, generation));
  user.userToken = signInTokens.issue("ut-", user.userId, generation);
  user.authId = signInTokens.issue("auth-", user.userId, generation);
  user.longToken = signInTokens.issue("lt-", user.userId, generation);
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
                 {"user_avatar", avatarOf(user.userId)},
                 {"user_id", user.userId},
                 {"user_token", user.userToken},
                 {"mod_count", user.points},
                 {"busin_account", user.businAccount},
                 {"company_id", user.companyId}});
}

std::optional<Json> ApiPeer::Impl::demoUser(const std::string& function, const Json& body) {
  static const std::set<std::string> kAccountChanges = {"func_user_reset_passwd", "func_account_register",
                                                        "func_social_account_bind", "func_social_account_bind_airline",
                                                        "func_user_update_passwd"};
  if (kAccountChanges.count(function) && !fitsAnAccount(body)) return fail(1, "参数错误");
  std::lock_guard lock(mutex);
  if (function == "func_login_mobile_passwd") {
    DemoUser* user = userByMobile(textIn(body, "mobile_no"));
    if (!user || !user->password.is(textIn(body, "pass_word"))) return fail(1001, "手机号或密码错误");
    return signInAnswer(*user);
  }
  if (function == "func_long_login") {
    DemoUser* user = userByMobile(textIn(body, "mobile_tel"));
    if (!user || user->longToken.empty() || user->longToken != textIn(body, "long_token")) {
      return fail(1002, "登录已过期，请重新登录");
    }
    // The renewed tokens are of the same sign-in: of its generation, or of none as it was.
    if (auto named = signInTokens.read("lt-", user->longToken)) {
      user->authId = signInTokens.issue("auth-", user->userId, named->generation);
      user->userToken = signInTokens.issue("ut-", user->userId, named->generation);
    } else {
      user->authId = secret("auth-");
      user->userToken = secret("ut-");
    }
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
    owner->password = UserPassword::chosen(textIn(body, "password"));
    saveAccounts();
    return ok();
  }
  if (function == "func_account_register") {
    // The registration screen sends its dictionary as it is, with the number under "mobile_tel".
    const std::string mobile = body.contains("mobile_tel") ? textIn(body, "mobile_tel") : textIn(body, "mobile");
    // Past every id kept, also a left-out registered user's, who is that id's again once back.
    const int64_t userId = nextRegisteredId();
    // Every user registered here is kept, also over a restart: all of them together, with all they
    // keep, are bounded to a part of what all users may keep.
    if (auto refusal = recordBudget->join(userId, kRegisteredUserBytes); refusal != KeepingBudget::Refusal::None) {
      return keepingRefused(refusal, "内容");
    }
    // Taking nothing, this passes no bound.
    (void)fileBudget->join(userId, 0);
    const auto refuse = [&](int64_t errorNo, const char* info) {
      recordBudget->give(userId, kRegisteredUserBytes);
      return fail(errorNo, info);
    };
    if (!codeSentTo(mobile, textIn(body, "verify_code"))) return refuse(1004, "验证码错误");
    if (numberTaken(mobile)) return refuse(1005, "该手机号已注册");
    // Kept over a restart, as the user is: salted and stretched, as a password changed is.
    DemoUser& added = addRegistered(userId, mobile, UserPassword::chosen(textIn(body, "password")),
                                    textIn(body, "nick_name"));
    // A registration that completes an outside sign-in binds that account too.
    if (!textIn(body, "open_id").empty()) added.social[textIn(body, "channel")] = {textIn(body, "open_id"), textIn(body, "open_name")};
    Json answer = signInAnswer(added);
    // The registered users' file, and the accounts' with the ids taken so far.
    saveAccounts();
    return answer;
  }
  if (function == "func_query_mobile_registed") {
    if (!codeSentTo(textIn(body, "mobile"), textIn(body, "verify_code"), CodeUse::Check)) return fail(1004, "验证码错误");
    // A number a left-out registered user's entry names is as taken as at registration.
    return ok(Json{{"mobile_registed", numberTaken(textIn(body, "mobile")) ? "1" : "0"}});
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
    saveAccounts();
    return ok(Json{{"nick_name", owner->nickName}});
  }
  DemoUser* user = userByToken(textIn(body, "access_token"));
  // A session token that is not the caller's current one: one of a sign-in a newer one replaced is
  // that phone's, told so as for its access token; any other is refused.
  const auto otherSession = [&](std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      if (replacedToken(key, textIn(body, key))) return signedInElsewhere();
    }
    return signInFirst();
  };
  if (function == "func_social_account_bind_airline") {
    if (!user) return signInFirst();
    user->social[textIn(body, "channel")] = {textIn(body, "open_id"), textIn(body, "open_name")};
    saveAccounts();
    return ok();
  }
  if (function == "func_social_account_unbind") {
    if (!user) return signInFirst();
    if (user->social.erase(textIn(body, "channel")) == 0) return fail(1010, "该账号未绑定");
    saveAccounts();
    return ok();
  }
  if (function == "func_social_account_info") {
    // Every bound account of the user, whatever channel was asked for.
    if (!user) return signInFirst();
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
    if (!user) return signInFirst();
    Json answer = ok(user->profile);
    answer["nick_name"] = user->nickName;
    answer["user_id"] = user->userId;
    answer["user_avatar"] = avatarOf(user->userId);
    return answer;
  }
  if (function == "func_account_update") {
    if (!user) return signInFirst();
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
    // The avatar is a picture the user uploaded: from now on it is the user's wherever a user's
    // avatar is named.
    const std::string avatar = textIn(body, "avastar");
    if (body.contains("avastar") && !ownUpload(avatar, user->userId)) return fail(1, "头像图片不存在");
    const auto refusal = recordBudget->replace(user->userId, heldBytes(user->profile) + heldBytes(user->nickName),
                                               heldBytes(profile) + heldBytes(nickName));
    if (refusal != KeepingBudget::Refusal::None) return keepingRefused(refusal, "内容");
    user->profile = std::move(profile);
    user->nickName = std::move(nickName);
    if (body.contains("avastar")) chooseAvatar(*user, avatar);
    showChanged(*user);
    saveAccounts();
    return ok();
  }
  if (function == "func_user_verified_info") {
    // Step one of a number change: the user proves the account with the number and the password;
    // only then does step two change the number.
    if (!user) return signInFirst();
    if (user->mobile != textIn(body, "mobile_tel")) return fail(1001, "原手机号有误");
    if (!user->password.is(textIn(body, "password"))) return fail(1007, "登录密码错误");
    user->numberCheckedIn = user->userToken;
    return ok();
  }
  if (function == "func_user_check_code") {
    // Step two: the session's own tokens, the code sent to the new number (used once, void after
    // too many wrong guesses, as at registration), and a number nobody else has.
    if (!user) return signInFirst();
    if (user->userToken != textIn(body, "user_token") || user->authId != textIn(body, "auth_id")) {
      return otherSession({"user_token", "auth_id"});
    }
    if (user->numberCheckedIn.empty() || user->numberCheckedIn != user->userToken) return fail(1007, "请先验证登录密码");
    const std::string mobile = textIn(body, "mobile");
    if (!codeSentTo(mobile, textIn(body, "verify_code"))) return fail(1004, "验证码错误");
    if (const DemoUser* owner = userByMobile(mobile); owner ? owner != user : numberTaken(mobile)) {
      return fail(1005, "该手机号已注册");
    }
    user->numberCheckedIn.clear();
    changeNumber(*user, mobile);
    saveAccounts();
    saveTokens();
    return ok();
  }
  if (function == "func_user_setting_query") {
    if (!user) return signInFirst();
    const std::string key = textIn(body, "setting_key");
    Json list = Json::array();
    if (user->settings.contains(key)) list.push_back(Json{{"setting_key", key}, {"setting_value", user->settings[key]}});
    return ok(Json{{"data_list", list}});
  }
  if (function == "func_user_setting_update") {
    if (!user) return signInFirst();
    const std::string key = textIn(body, "setting_key");
    const Json value = body.value("setting_value", Json());
    if (key.empty() || key.size() + value.dump().size() > kMostSettingText) return fail(1, "参数错误");
    // A cover is an address or the user's own upload, as an avatar is: another user's file is theirs.
    if (key == "customsetting.background" && value.is_string()) {
      const std::string cover = value.get<std::string>();
      if (cover.rfind(kUploadPrefix, 0) == 0 && !ownUpload(cover, user->userId)) return fail(1, "封面图片不存在");
    }
    Json settings = user->settings;
    settings[key] = value;
    const auto refusal = recordBudget->replace(user->userId, heldBytes(user->settings), heldBytes(settings));
    if (refusal != KeepingBudget::Refusal::None) return keepingRefused(refusal, "内容");
    user->settings = std::move(settings);
    match->changeSettings(user->userId, user->settings);
    if (key == "customsetting.background") {
      const std::string cover = textIn(body, "setting_value");
      {
        std::lock_guard coversLock(coversMutex);
        chosenCovers[user->userId] = cover;
      }
      // An uploaded cover is kept with its picture, as an avatar is.
      if (ownUpload(cover, user->userId)) keepPicture(user->userId, "cover", *files.at(cover).content);
    }
    saveAccounts();
    return ok();
  }
  if (function == "func_device_token_update") {
    if (!user) return signInFirst();
    const std::string token = textIn(body, "device_token");
    if (token.empty() || token.size() > kMostDeviceTokenText) return fail(1, "参数错误");
    user->deviceToken = token;
    // Where the phone is told of what happens while the app is away, after a restart too.
    saveTokens();
    return ok();
  }
  if (function == "func_user_token_logout") {
    if (!user) return signInFirst();
    if (user->userToken != textIn(body, "user_token")) return otherSession({"user_token"});
    // The whole sign-in ends: none of its tokens is good for anything after, a renewal's neither.
    endSignIn(*user);
    saveTokens();
    return ok();
  }
  if (function == "func_qrcode_generate") {
    if (!user) return signInFirst();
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
    if (!user) return signInFirst();
    if (!user->password.is(textIn(body, "previous_pass_word"))) return fail(1007, "原密码错误");
    user->password = UserPassword::chosen(textIn(body, "password"));
    saveAccounts();
    return ok();
  }
  return std::nullopt;
}

// Called with the lock held.
void ApiPeer::Impl::changeNumber(DemoUser& user, const std::string& mobile) {
  user.mobile = mobile;
  user.profile["mobile_no"] = mobile;
  match->changeMobile(user.userId, mobile);
}

// Called with the lock held.
bool ApiPeer::Impl::ownUpload(const std::string& fileId, int64_t userId) const {
  auto file = files.find(fileId);
  return fileId.rfind(kUploadPrefix, 0) == 0 && file != files.end() && file->second.owner == userId;
}

// Called with the lock held.
void ApiPeer::Impl::chooseAvatar(DemoUser& user, const std::string& fileId) {
  {
    std::lock_guard avatarsLock(avatarsMutex);
    chosenAvatars[user.userId] = fileId;
  }
  keepPicture(user.userId, "avatar", *files.at(fileId).content);
}

// Called with the lock held.
void ApiPeer::Impl::showChanged(const DemoUser& user) {
  {
    std::lock_guard namesLock(namesMutex);
    chosenNames[user.userId] = {user.nickName, textIn(user.profile, "profile")};
  }
  for (ChatWorld* chatSide : {chat.get(), &demoGroups}) chatSide->changeUser(user.userId, user.nickName, avatarOf(user.userId));
}

}  // namespace tavi
