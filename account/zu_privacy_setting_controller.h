// The three privacy choices and their cache in the standard defaults, and ZUPrivacySettingController
// ("隐私设置"), which shows them as switches and writes a change straight to the server.
//
// The cache remembers whose values it holds ("state_owner", the user id): a refresh for another user
// first drops the previous user's values, and the screen shows none of another user's values (all
// switches off, as for an empty cache). A value the person turned is cached at once; a reading sent
// before that turn no longer replaces it. Each reading stored is posted (kStoredNotification, the
// setting key as object), so an open screen shows it on the switches the person is not turning.
// The screen sends one change of a switch at a time, the latest once the one before has answered.
// Interface file "ZUPrivacySettingController". Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/zu_base_view_controller.h"
#include "app/zu_server_switch.h"

class UILabel;
class UISwitch;

struct ZUPrivacySetting {
  const char* settingKey;
  const char* cacheKey;
  const char* defaultValue;  // cached when the server has no row
  const char* tapLog;
};

class ZUPrivacyCache {
 public:
  static constexpr const char* kOwnerKey = "state_owner";
  // "customsetting.accept", "customsetting.search_by_mobile", "customsetting.active_location".
  static const ZUPrivacySetting kSettings[3];
  static const ZUPrivacySetting* settingForKey(const std::string& settingKey);

  static constexpr const char* kStoredNotification = "ZUPrivacyCacheStoredNotification";
  // To be taken when a query is sent, and handed to storeAnswer with its answer.
  static uint64_t mark(const std::string& settingKey);
  // Stores the first row's setting_value of a successful query answer (the default for an empty
  // data_list) under the key's cache key, for the signed-in user, unless a change was stored since
  // `mark` was taken (the answer may predate it). Returns whether it was stored.
  static bool storeAnswer(const std::string& settingKey, const nlohmann::ordered_json& answer, uint64_t mark);
  // Stores "1" or "0" the person chose, or that the server kept, for the signed-in user.
  static void storeChange(const std::string& settingKey, const std::string& value);
  // The cached value when it belongs to the signed-in user.
  static std::optional<std::string> value(const std::string& settingKey);
};

class ZUPrivacySettingController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::string settingKey_friendRequest;
  std::string settingKey_phoneNumberSearchMe;
  std::string settingKey_positionFinding;
  std::string state_friendRequest;
  std::string state_phoneNumberSearchMe;
  std::string state_positionFinding;
  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UISwitch> notAcceptSwich;
  std::weak_ptr<UISwitch> acceptSwich;
  std::weak_ptr<UISwitch> nearbySwich;

  void viewDidLoad() override;
  void initViews() override;
  void initSettingKey();
  void notAcceptClick();
  void acceptClick();
  void nearbyAcceptClick();
  void judgeSettingKey(const std::string& key, const std::string& state);
  void requestUpdateUserSetting(const std::string& key, const std::string& value);
  static std::string judgeSwichButtonState(const std::string& state);
  void backItemClick();

  ~ZUPrivacySettingController() override;

 private:
  std::string& stateFor(const std::string& key);
  std::shared_ptr<UISwitch> switchFor(const std::string& key);
  void readingStored(const std::string& key);
  std::map<std::string, ZUServerSwitch> switches_;  // by setting key
};
