// ZUProfileManager: who is signed in and which trading account is in use.
//
// Two kinds of state:
//  - Persistent fields: each reads its store at every call and writes through at once, nothing is
//    cached in the object, so two readers never disagree and the profile survives restarts.
//    Tokens, ids and the simulated account live in the secret store (tavi::SecretStore); the rest
//    in the standard defaults. A value an older build left in the defaults under a secret key is
//    moved to the secret store on its first read. Persistent fields may be read from any thread.
//  - Session fields (account in use, trade login, brokers, points): memory only, empty at launch,
//    main thread only.
//
// Setting a persistent field to nothing removes its key. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/plist.h"

#define ZU_PROFILE_TEXT_FIELD(getter, setter)  \
  std::optional<std::string> getter() const; \
  void setter(const std::optional<std::string>& value);

class ZUProfileManager {
 public:
  using Text = std::optional<std::string>;

  // The shared profile, created once on first use.
  static ZUProfileManager& manager();
  // True when the account in use is the simulated one (type 0).
  static bool isUseSimulatorAccount();

  // The push manager's pending notification payload is dropped through this slot when the signed-in
  // user changes or signs out. The application shell installs it at launch; tests install a recorder.
  static void setPendingPayloadDropper(std::function<void()> dropper);
  // Called at the end of every userLogout, whichever way the user was signed out, so that work
  // only a signed-in user may cause stops with it (the shell stops the realtime price polling).
  // Installed at launch; empty, nothing is called.
  static void setSignOutHandler(std::function<void()> handler);
  // Posted on the main thread as every userLogout ends, after the handler above: what lived only as
  // long as the sign-in (a confirmation that would act for it) goes then. No sender, no object.
  static constexpr const char* kSignedOutNotification = "ZUProfileManagerSignedOutNotification";

  // --- Persistent fields (defaults keys in the source) ---
  bool matchWordOpen() const;
  // Always stores a boolean, also for NO.
  void setMatchWordOpen(bool open);
  ZU_PROFILE_TEXT_FIELD(matchWord, setMatchWord)
  ZU_PROFILE_TEXT_FIELD(accessToken, setAccessToken)
  ZU_PROFILE_TEXT_FIELD(deviceToken, setDeviceToken)
  // The signed-in user's id as decimal text; with authID and userToken these keep the quote data
  // manager's signatures.
  std::optional<std::string> userId() const;
  void setUserId(const std::optional<std::string>& value);
  // The id pair that signs the quote session in.
  std::optional<std::string> authID() const;
  void setAuthID(const std::optional<std::string>& value);
  std::optional<std::string> userToken() const;
  void setUserToken(const std::optional<std::string>& value);
  ZU_PROFILE_TEXT_FIELD(zephCloudToken, setZephCloudToken)
  ZU_PROFILE_TEXT_FIELD(longToken, setLongToken)
  ZU_PROFILE_TEXT_FIELD(nickName, setNickName)
  ZU_PROFILE_TEXT_FIELD(thirdPartNickName, setThirdPartNickName)
  ZU_PROFILE_TEXT_FIELD(wechatNickName, setWechatNickName)
  ZU_PROFILE_TEXT_FIELD(QQNickName, setQQNickName)
  ZU_PROFILE_TEXT_FIELD(weiboNickName, setWeiboNickName)
  ZU_PROFILE_TEXT_FIELD(wechatOpenID, setWechatOpenID)
  ZU_PROFILE_TEXT_FIELD(QQOpenID, setQQOpenID)
  ZU_PROFILE_TEXT_FIELD(weiboOpenID, setWeiboOpenID)
  ZU_PROFILE_TEXT_FIELD(userAvatar, setUserAvatar)
  ZU_PROFILE_TEXT_FIELD(profile, setProfile)
  ZU_PROFILE_TEXT_FIELD(sex, setSex)
  ZU_PROFILE_TEXT_FIELD(mobile_no, setMobile_no)
  ZU_PROFILE_TEXT_FIELD(province_name, setProvince_name)
  ZU_PROFILE_TEXT_FIELD(city_name, setCity_name)
  ZU_PROFILE_TEXT_FIELD(userLatitude, setUserLatitude)
  ZU_PROFILE_TEXT_FIELD(userLongitude, setUserLongitude)
  ZU_PROFILE_TEXT_FIELD(tradeAccount, setTradeAccount)
  ZU_PROFILE_TEXT_FIELD(simulatorAccount, setSimulatorAccount)
  // The upper-case hex MD5 of the registration password: password-equivalent, kept secret.
  ZU_PROFILE_TEXT_FIELD(simulatorPassword, setSimulatorPassword)
  ZU_PROFILE_TEXT_FIELD(simulatorCompanyId, setSimulatorCompanyId)

  // --- Session fields (main thread) ---
  int32_t currentAccountType() const { return currentAccountType_; }
  const std::string& currentAccount() const { return currentAccount_; }
  void setCurrentAccount(std::string value) { currentAccount_ = std::move(value); }
  const std::string& currentPassWord() const { return currentPassWord_; }
  void setCurrentPassWord(std::string value) { currentPassWord_ = std::move(value); }
  const std::string& currentCompanyId() const { return currentCompanyId_; }
  void setCurrentCompanyId(std::string value) { currentCompanyId_ = std::move(value); }
  bool isTradeLogin() const { return isTradeLogin_; }
  void setIsTradeLogin(bool value) { isTradeLogin_ = value; }
  const Text& tradePassWord() const { return tradePassWord_; }
  void setTradePassWord(Text value) { tradePassWord_ = std::move(value); }
  const Text& tradeCompanyId() const { return tradeCompanyId_; }
  void setTradeCompanyId(Text value) { tradeCompanyId_ = std::move(value); }
  // The broker in use (a dictionary), or a null value.
  const nlohmann::ordered_json& brokerDictOnUse() const;
  void setBrokerDictOnUse(const nlohmann::ordered_json& broker);
  // The broker list: an array, empty at launch.
  nlohmann::ordered_json& brokerArray();
  const Text& modCount() const { return modCount_; }
  void setModCount(Text value) { modCount_ = std::move(value); }

  // YES when the access token, the user token and the user id are all stored (empty texts count).
  bool isUserLogin() const;
  // Maps the sign-in answer (password, outside-account sign-in, registration) into the fields; a
  // key the answer lacks removes its field. Shows an alert when the answer brings no simulated
  // account; the sign-in goes on.
  void saveUserInfoFromDictionary(const nlohmann::ordered_json& answer);
  // Maps the own-profile answer into profile, sex, mobile_no, province_name, city_name.
  void saveUserPersonalInformationFromDictionary(const nlohmann::ordered_json& answer);
  // The local sign-out: the session, every token and the kept password digest go; userId,
  // mobile_no, names and the simulated account stay.
  void userLogout();
  // {"user_id", "nick_name", "user_avatar"}; missing values are empty texts.
  nlohmann::ordered_json currentUserNecessaryInfo() const;
  // Selects the account in use and copies its account, trade password and company id into the
  // current fields (copies: later changes of the sources need another call). 1 is the real
  // account; every other value the simulated one.
  void setCurrentAccountType(int32_t type);
  void clearCurrentAccount();
  void clearTradeAccount();

  // The general store: the standard defaults, synchronised after each write.
  void storeValue(const tavi::PlistValue& value, std::string_view key);
  std::optional<tavi::PlistValue> getValueForKey(std::string_view key) const;
  void removeValueForKey(std::string_view key);
  // The secure store: the secret store; a value found only in the defaults moves over on read.
  void storeSecValue(const tavi::PlistValue& value, std::string_view key);
  std::optional<tavi::PlistValue> getSecValueForKey(std::string_view key) const;
  void removeSecValueForKey(std::string_view key);

  // The simulated account's fixed trade password, from the property list ("SimulatorTradePassword").
  static std::string simulatorTradePassword();

  // Test helper: the session fields back to their launch state.
  void resetSessionForTesting();

  ZUProfileManager(const ZUProfileManager&) = delete;
  ZUProfileManager& operator=(const ZUProfileManager&) = delete;

 private:
  ZUProfileManager();
  ~ZUProfileManager();

  Text text(std::string_view key) const;
  void setText(std::string_view key, const Text& value);
  Text secText(std::string_view key) const;
  void setSecText(std::string_view key, const Text& value);

  int32_t currentAccountType_ = 0;
  std::string currentAccount_;
  std::string currentPassWord_;
  std::string currentCompanyId_;
  bool isTradeLogin_ = false;
  Text tradePassWord_;
  Text tradeCompanyId_;
  std::unique_ptr<nlohmann::ordered_json> brokerDictOnUse_;
  std::unique_ptr<nlohmann::ordered_json> brokerArray_;
  Text modCount_;
};

#undef ZU_PROFILE_TEXT_FIELD
