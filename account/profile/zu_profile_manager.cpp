#include "account/profile/zu_profile_manager.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/secret_store.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert.h"

namespace {

using Json = nlohmann::ordered_json;

std::function<void()>& pendingPayloadDropper() {
  static std::function<void()> dropper;
  return dropper;
}

void dropPendingPayload() {
  if (pendingPayloadDropper()) pendingPayloadDropper()();
}

std::function<void()>& signOutHandler() {
  static std::function<void()> handler;
  return handler;
}

// A text field's value in an answer: nothing when the key is missing or null, else its text form
// (the server sends some ids and counts as numbers).
ZUProfileManager::Text answerText(const Json& answer, std::string_view key) {
  const Json* value = tavi::jsonFind(answer, key);
  if (!value || value->is_null()) return std::nullopt;
  return tavi::stringValue(*value);
}

constexpr char kSimulatorAlertTitle[] = "提示";
constexpr char kSimulatorAlertMessage[] = "模拟账户生成失败，模拟交易暂不可用，请重新登录或联系客服。";
constexpr char kSimulatorAlertButton[] = "确定";

}  // namespace

ZUProfileManager::ZUProfileManager()
    : brokerDictOnUse_(std::make_unique<Json>()), brokerArray_(std::make_unique<Json>(Json::array())) {}

ZUProfileManager::~ZUProfileManager() = default;

ZUProfileManager& ZUProfileManager::manager() {
  static ZUProfileManager profile;
  return profile;
}

bool ZUProfileManager::isUseSimulatorAccount() { return manager().currentAccountType() == 0; }

void ZUProfileManager::setPendingPayloadDropper(std::function<void()> dropper) {
  pendingPayloadDropper() = std::move(dropper);
}

void ZUProfileManager::setSignOutHandler(std::function<void()> handler) { signOutHandler() = std::move(handler); }

// ---------------------------------------------------------------------------------------------
// Stores

void ZUProfileManager::storeValue(const tavi::PlistValue& value, std::string_view key) {
  auto& defaults = tavi::UserDefaults::standard();
  if (!defaults.setObject(value, key)) TAVI_LOG(Error, "profile", "value refused: " + std::string(key));
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
}

std::optional<tavi::PlistValue> ZUProfileManager::getValueForKey(std::string_view key) const {
  return tavi::UserDefaults::standard().objectForKey(key);
}

void ZUProfileManager::removeValueForKey(std::string_view key) {
  auto& defaults = tavi::UserDefaults::standard();
  defaults.removeObjectForKey(key);
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
}

void ZUProfileManager::storeSecValue(const tavi::PlistValue& value, std::string_view key) {
  auto& secrets = tavi::SecretStore::standard();
  if (!secrets.setObject(value, key)) TAVI_LOG(Error, "profile", "secret refused: " + std::string(key));
  (void)secrets.synchronize();  // a failed write is logged by the store, and the next change writes again
  // A copy an older build left in the defaults must not outlive the new value.
  if (tavi::UserDefaults::standard().objectForKey(key)) removeValueForKey(key);
}

std::optional<tavi::PlistValue> ZUProfileManager::getSecValueForKey(std::string_view key) const {
  auto& secrets = tavi::SecretStore::standard();
  if (auto value = secrets.objectForKey(key)) return value;
  // Older builds kept these in the plain defaults: move the value over once, on its first read.
  auto& defaults = tavi::UserDefaults::standard();
  auto legacy = defaults.objectForKey(key);
  if (!legacy) return std::nullopt;
  // Read back from a file, the value holds only dates the file can carry: never refused.
  (void)secrets.setObject(*legacy, key);
  (void)secrets.synchronize();  // a failed write is logged by the store, and the next change writes again
  defaults.removeObjectForKey(key);
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
  return legacy;
}

void ZUProfileManager::removeSecValueForKey(std::string_view key) {
  auto& secrets = tavi::SecretStore::standard();
  secrets.removeObjectForKey(key);
  (void)secrets.synchronize();  // a failed write is logged by the store, and the next change writes again
  if (tavi::UserDefaults::standard().objectForKey(key)) removeValueForKey(key);
}

ZUProfileManager::Text ZUProfileManager::text(std::string_view key) const {
  return tavi::UserDefaults::standard().stringForKey(key);
}

void ZUProfileManager::setText(std::string_view key, const Text& value) {
  if (value) {
    storeValue(tavi::PlistValue(*value), key);
  } else {
    removeValueForKey(key);
  }
}

ZUProfileManager::Text ZUProfileManager::secText(std::string_view key) const {
  auto value = getSecValueForKey(key);
  if (!value) return std::nullopt;
  if (value->isString()) return value->asString();
  if (value->isInteger()) return std::to_string(value->asInteger());
  return std::nullopt;
}

void ZUProfileManager::setSecText(std::string_view key, const Text& value) {
  if (value) {
    storeSecValue(tavi::PlistValue(*value), key);
  } else {
    removeSecValueForKey(key);
  }
}

// ---------------------------------------------------------------------------------------------
// Persistent fields

#define ZU_GENERAL_FIELD(getter, setter, key)                                       \
  ZUProfileManager::Text ZUProfileManager::getter() const { return text(key); } \
  void ZUProfileManager::setter(const Text& value) { setText(key, value); }

#define ZU_SECRET_FIELD(getter, setter, key)                                           \
  ZUProfileManager::Text ZUProfileManager::getter() const { return secText(key); } \
  void ZUProfileManager::setter(const Text& value) { setSecText(key, value); }

bool ZUProfileManager::matchWordOpen() const { return tavi::UserDefaults::standard().boolForKey("MatchWordOpen"); }
void ZUProfileManager::setMatchWordOpen(bool open) { storeValue(tavi::PlistValue(open), "MatchWordOpen"); }

ZU_GENERAL_FIELD(matchWord, setMatchWord, "MatchWord")
ZU_GENERAL_FIELD(deviceToken, setDeviceToken, "DeviceToken")
ZU_GENERAL_FIELD(nickName, setNickName, "Nickname")
ZU_GENERAL_FIELD(thirdPartNickName, setThirdPartNickName, "thirdPartNickName")
ZU_GENERAL_FIELD(wechatNickName, setWechatNickName, "wechatNickName")
ZU_GENERAL_FIELD(QQNickName, setQQNickName, "QQNickName")
ZU_GENERAL_FIELD(weiboNickName, setWeiboNickName, "weiboNickName")
ZU_GENERAL_FIELD(wechatOpenID, setWechatOpenID, "wechatOpenID")
ZU_GENERAL_FIELD(QQOpenID, setQQOpenID, "QQOpenID")
ZU_GENERAL_FIELD(weiboOpenID, setWeiboOpenID, "weiboOpenID")
ZU_GENERAL_FIELD(userAvatar, setUserAvatar, "UserAvatar")
ZU_GENERAL_FIELD(profile, setProfile, "Profile")
ZU_GENERAL_FIELD(sex, setSex, "Sex")
ZU_GENERAL_FIELD(mobile_no, setMobile_no, "Mobile_no")
ZU_GENERAL_FIELD(province_name, setProvince_name, "Province_name")
ZU_GENERAL_FIELD(city_name, setCity_name, "City_name")
ZU_GENERAL_FIELD(userLatitude, setUserLatitude, "user_lat")
ZU_GENERAL_FIELD(userLongitude, setUserLongitude, "user_lng")
ZU_GENERAL_FIELD(tradeAccount, setTradeAccount, "trade_account")

// Tokens and ids: a token is as good as a password, so they sit in the secret store.
ZU_SECRET_FIELD(accessToken, setAccessToken, "AccessToken")
ZU_SECRET_FIELD(userToken, setUserToken, "UserToken")
ZU_SECRET_FIELD(authID, setAuthID, "AuthID")
ZU_SECRET_FIELD(zephCloudToken, setZephCloudToken, "ZephCloudToken")
ZU_SECRET_FIELD(longToken, setLongToken, "LongToken")
ZU_SECRET_FIELD(userId, setUserId, "UserId")
ZU_SECRET_FIELD(simulatorAccount, setSimulatorAccount, "simulator_account")
ZU_SECRET_FIELD(simulatorPassword, setSimulatorPassword, "simulator_password")
ZU_SECRET_FIELD(simulatorCompanyId, setSimulatorCompanyId, "simulator_company_id")

#undef ZU_GENERAL_FIELD
#undef ZU_SECRET_FIELD

// ---------------------------------------------------------------------------------------------
// Session fields

const Json& ZUProfileManager::brokerDictOnUse() const { return *brokerDictOnUse_; }
void ZUProfileManager::setBrokerDictOnUse(const Json& broker) { *brokerDictOnUse_ = broker; }
Json& ZUProfileManager::brokerArray() { return *brokerArray_; }

void ZUProfileManager::resetSessionForTesting() {
  currentAccountType_ = 0;
  currentAccount_.clear();
  currentPassWord_.clear();
  currentCompanyId_.clear();
  isTradeLogin_ = false;
  tradePassWord_.reset();
  tradeCompanyId_.reset();
  *brokerDictOnUse_ = Json();
  *brokerArray_ = Json::array();
  modCount_.reset();
}

std::string ZUProfileManager::simulatorTradePassword() {
  const tavi::PlistValue* value = tavi::Bundle::main().objectForInfoDictionaryKey("SimulatorTradePassword");
  if (!value || !value->isString()) {
    TAVI_LOG(Error, "profile", "SimulatorTradePassword is missing from the property list");
    return {};
  }
  return value->asString();
}

// ---------------------------------------------------------------------------------------------
// Operations

bool ZUProfileManager::isUserLogin() const {
  return accessToken().has_value() && userToken().has_value() && userId().has_value();
}

void ZUProfileManager::saveUserInfoFromDictionary(const Json& answer) {
  setAccessToken(answerText(answer, "access_token"));
  setAuthID(answerText(answer, "auth_id"));
  setLongToken(answerText(answer, "long_token"));
  setNickName(answerText(answer, "nick_name"));
  setZephCloudToken(answerText(answer, "zephcloud_token"));
  setUserAvatar(answerText(answer, "user_avatar"));
  const Text newUserId = answerText(answer, "user_id");
  // A notification kept for one user must never be opened for another.
  if (!newUserId || newUserId != userId()) dropPendingPayload();
  setUserId(newUserId);
  setUserToken(answerText(answer, "user_token"));
  setModCount(answerText(answer, "mod_count"));
  setSimulatorAccount(answerText(answer, "busin_account"));
  setSimulatorCompanyId(answerText(answer, "company_id"));
  const Text account = simulatorAccount();
  if (!account || account->empty()) {
    auto alert = std::make_shared<UIAlertView>(kSimulatorAlertTitle, kSimulatorAlertMessage, nullptr,
                                               kSimulatorAlertButton, std::vector<std::string>{});
    alert->show();
  }
}

void ZUProfileManager::saveUserPersonalInformationFromDictionary(const Json& answer) {
  setProfile(answerText(answer, "profile"));
  setSex(answerText(answer, "sex"));
  setMobile_no(answerText(answer, "mobile_no"));
  setProvince_name(answerText(answer, "province_name"));
  setCity_name(answerText(answer, "city_name"));
}

void ZUProfileManager::userLogout() {
  setBrokerDictOnUse(Json());
  setAccessToken(std::nullopt);
  setMatchWord(std::nullopt);
  clearTradeAccount();
  clearCurrentAccount();
  dropPendingPayload();
  // Every token of the signed-out session goes: none of them may sign anyone in again.
  setUserToken(std::nullopt);
  setLongToken(std::nullopt);
  setAuthID(std::nullopt);
  setZephCloudToken(std::nullopt);
  // The digest registration kept is what the sign-in sends: the next person at this phone must not
  // find it, nor carry it into their own profile.
  setSimulatorPassword(std::nullopt);
  auto& defaults = tavi::UserDefaults::standard();
  defaults.removeObjectForKey("HistorySearchList");
  defaults.setBool(true, "login_again");
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
  if (const auto handler = signOutHandler()) handler();
  tavi::NotificationCenter::defaultCenter().post(kSignedOutNotification);
}

Json ZUProfileManager::currentUserNecessaryInfo() const {
  return Json{{"user_id", userId().value_or("")},
              {"nick_name", nickName().value_or("")},
              {"user_avatar", userAvatar().value_or("")}};
}

void ZUProfileManager::setCurrentAccountType(int32_t type) {
  currentAccountType_ = type;
  clearCurrentAccount();
  if (type == 1) {
    currentAccount_ = tradeAccount().value_or("");
    currentPassWord_ = tradePassWord_.value_or("");
    currentCompanyId_ = tradeCompanyId_.value_or("");
  } else {
    currentAccount_ = simulatorAccount().value_or("");
    currentPassWord_ = simulatorTradePassword();
    currentCompanyId_ = simulatorCompanyId().value_or("");
  }
}

void ZUProfileManager::clearCurrentAccount() {
  currentAccount_.clear();
  currentPassWord_.clear();
  currentCompanyId_.clear();
}

void ZUProfileManager::clearTradeAccount() {
  isTradeLogin_ = false;
  tradePassWord_ = std::string();
  tradeCompanyId_ = std::string();
}
