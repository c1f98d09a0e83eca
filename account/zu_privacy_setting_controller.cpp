/*
 * Keeps the three privacy choices in the standard defaults under the signed-in user's id, and runs
 * the screen that shows them as switches. A tap goes from the click handler through
 * judgeSettingKey to requestUpdateUserSetting, which caches the new value and passes it to that
 * key's ZUServerSwitch; the send and show callbacks made in initSettingKey do the request and set
 * the switch. Readings from the server take the other way: storeAnswer writes the cache and posts
 * a notification, and readingStored brings the value to an open screen. A change counter per key,
 * held in memory, lets storeAnswer turn down a reading older than the latest change.
 */
#include "account/zu_privacy_setting_controller.h"

#include <map>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

// The order is relied on elsewhere: initSettingKey and the click handlers pick entries by index,
// and the interface file lays out its rows in the same order. The first setting is a refusal, so
// its "1" means that friend requests are not accepted, and its default "0" lets them in.
const ZUPrivacySetting ZUPrivacyCache::kSettings[3] = {
    {"customsetting.accept", "state_friendRequest", "0", "-----不接受任何好友申请（除塔维口令）"},
    {"customsetting.search_by_mobile", "state_phoneNumberSearchMe", "1", "-----可通过手机号搜索到我"},
    {"customsetting.active_location", "state_positionFinding", "1", "-----可通过附近的人搜索到我"},
};

// The pointer leads into the static table and stays valid. It is null for an unknown key, and the
// cache methods then do nothing.
const ZUPrivacySetting* ZUPrivacyCache::settingForKey(const std::string& settingKey) {
  for (const auto& setting : kSettings) {
    if (settingKey == setting.settingKey) return &setting;
  }
  return nullptr;
}

namespace {
// Empty when nobody is signed in, which also equals the owner read from a cache that has none
// recorded.
std::string signedInUser() { return ZUProfileManager::manager().userId().value_or(""); }

// How often each setting was changed here: a reading sent before a change may say the old value.
std::map<std::string, uint64_t>& changesByKey() {
  // The counts last as long as the process and are not saved, so a mark means something only in
  // the run that took it. A key not seen before starts at 0.
  static std::map<std::string, uint64_t> changes;
  return changes;
}

// Passing from user 7 to user 8, the first write removes all three values, records 8 as owner and
// then stores the one value. The other two settings read as absent until they are stored for user
// 8.
void writeCached(const ZUPrivacySetting& setting, const std::string& value) {
  auto& defaults = tavi::UserDefaults::standard();
  const std::string owner = signedInUser();
  if (defaults.stringForKey(ZUPrivacyCache::kOwnerKey).value_or("") != owner) {
    // Values of the previous user must not be shown as this user's.
    for (const auto& each : ZUPrivacyCache::kSettings) defaults.removeObjectForKey(each.cacheKey);
    (void)defaults.setObject(tavi::PlistValue(owner), ZUPrivacyCache::kOwnerKey);  // a text: never refused
  }
  (void)defaults.setObject(tavi::PlistValue(value), setting.cacheKey);  // a text: never refused
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
}
}  // namespace

uint64_t ZUPrivacyCache::mark(const std::string& settingKey) { return changesByKey()[settingKey]; }

bool ZUPrivacyCache::storeAnswer(const std::string& settingKey, const Json& answer, uint64_t mark) {
  const ZUPrivacySetting* setting = settingForKey(settingKey);
  // If a query took mark 0 and the person then turned the switch, the count is 1 and the answer is
  // dropped. Marks are compared only for equality.
  if (!setting || changesByKey()[settingKey] != mark) return false;
  const Json& list = tavi::arrayValue(answer, "data_list");
  std::string value;
  if (list.empty()) {
    tavi::logMessage(tavi::LogLevel::Info, "account", "----默认状态");
    value = setting->defaultValue;
  } else {
    value = tavi::stringValue(list[0], "setting_value");
  }
  writeCached(*setting, value);
  // Posted after the write, because readingStored takes the value from the cache and not from the
  // notification.
  tavi::NotificationCenter::defaultCenter().post(kStoredNotification, nullptr, settingKey);
  return true;
}

void ZUPrivacyCache::storeChange(const std::string& settingKey, const std::string& value) {
  const ZUPrivacySetting* setting = settingForKey(settingKey);
  if (!setting) return;
  // Counted even if the value is the same as before. Nothing is posted here, so a person's own
  // change does not come back to the screen as a reading.
  ++changesByKey()[settingKey];
  writeCached(*setting, value);
}

// Empty for an unknown key, for a cache owned by another user and for a value never stored.
// initSettingKey shows each of these as off; readingStored ignores them.
std::optional<std::string> ZUPrivacyCache::value(const std::string& settingKey) {
  const ZUPrivacySetting* setting = settingForKey(settingKey);
  if (!setting) return std::nullopt;
  auto& defaults = tavi::UserDefaults::standard();
  if (defaults.stringForKey(kOwnerKey).value_or("") != signedInUser()) return std::nullopt;
  return defaults.stringForKey(setting->cacheKey);
}

void registerZUPrivacySettingControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUPrivacySettingController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    auto title = tavi::makeUI<UILabel>(CGRectMake(15, 74, w - 30, 30));
    title->setText("好友与搜索");
    title->setFont(UIFont::systemFontOfSize(13));
    root->addSubview(title);
    const char* texts[] = {"不接受任何好友申请（除塔维口令）", "可通过手机号搜索到我", "可通过附近的人搜索到我"};
    std::shared_ptr<UISwitch> switches[3];
    for (int i = 0; i < 3; ++i) {
      // Rows start at 104, 155 and 206. Each is 50 high in a step of 51, so one point of the
      // background shows between them as a dividing line.
      auto row = tavi::makeUI<UIView>(CGRectMake(0, 104 + 51 * i, w, 50));
      row->setBackgroundColor(UIColor::whiteColor());
      auto label = tavi::makeUI<UILabel>(CGRectMake(15, 0, w - 90, 50));
      label->setText(texts[i]);
      label->setFont(UIFont::systemFontOfSize(15));
      // The first row's exception (除塔维口令) is part of what the switch means: on a phone too
      // narrow for it the text shrinks a little rather than lose it.
      label->setAdjustsFontSizeToFitWidth(true);
      label->setMinimumScaleFactor(0.8);
      // A switch 51 wide at w - 66 leaves 15 on the right, the same margin as the label has on the
      // left. The label ends at w - 75, 9 short of the switch.
      switches[i] = tavi::makeUI<UISwitch>(CGRectMake(w - 66, 10, 51, 31));
      row->addSubview(label);
      row->addSubview(switches[i]);
      root->addSubview(row);
    }
    // The outlets and tap targets are set only for an owner of this class; for another owner the
    // views are built and returned unconnected. The outlets are weak, so the view tree is what
    // keeps the switches alive.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUPrivacySettingController>(owner)) {
      using S = ZUPrivacySettingController;
      screenOwner->titleLabel = title;
      screenOwner->notAcceptSwich = switches[0];
      screenOwner->acceptSwich = switches[1];
      screenOwner->nearbySwich = switches[2];
      switches[0]->addTarget(screenOwner, &S::notAcceptClick, UIControlEventValueChanged);
      switches[1]->addTarget(screenOwner, &S::acceptClick, UIControlEventValueChanged);
      switches[2]->addTarget(screenOwner, &S::nearbyAcceptClick, UIControlEventValueChanged);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

void ZUPrivacySettingController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  if (auto label = titleLabel.lock()) label->setTextColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
}

void ZUPrivacySettingController::initViews() {
  setTitle("隐私设置");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUPrivacySettingController>(), &ZUPrivacySettingController::backItemClick));
  // Comes before the observer is added, so that the keys and switches_ are filled when the first
  // notification arrives.
  initSettingKey();
  // Held weakly so that the notification centre does not keep a closed screen alive.
  std::weak_ptr<ZUPrivacySettingController> weak = sharedAs<ZUPrivacySettingController>();
  tavi::NotificationCenter::defaultCenter().addObserver(
      this, ZUPrivacyCache::kStoredNotification, nullptr, [weak](const tavi::Notification& note) {
        // The pointer form of any_cast gives null for an object that is not a string, so such a
        // notification is skipped instead of throwing.
        const auto* key = std::any_cast<std::string>(&note.object());
        if (auto self = weak.lock(); self && key) self->readingStored(*key);
      });
}

ZUPrivacySettingController::~ZUPrivacySettingController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUPrivacySettingController::initSettingKey() {
  // The three keys must be set before the loop, since stateFor and switchFor find their member by
  // comparing with them.
  settingKey_friendRequest = ZUPrivacyCache::kSettings[0].settingKey;
  settingKey_phoneNumberSearchMe = ZUPrivacyCache::kSettings[1].settingKey;
  settingKey_positionFinding = ZUPrivacyCache::kSettings[2].settingKey;
  std::weak_ptr<ZUPrivacySettingController> weak = sharedAs<ZUPrivacySettingController>();
  // The user at the time the screen is set up. The callbacks compare it with whoever is signed in
  // when they run, so a late answer is not written into the next user's cache.
  const std::string owner = signedInUser();
  for (const std::string* key : {&settingKey_friendRequest, &settingKey_phoneNumberSearchMe, &settingKey_positionFinding}) {
    stateFor(*key) = ZUPrivacyCache::value(*key).value_or("");
    if (auto toggle = switchFor(*key)) toggle->setOn(stateFor(*key) == "1");
    // A copy for the callbacks: the loop's pointer leads into this controller, which may be gone
    // when an answer comes.
    const std::string settingKey = *key;
    auto send = [settingKey, owner, weak](bool on, std::function<void(bool)> done) {
      const std::string value = on ? "1" : "0";
      ZUHttpsRequestManager::manager().requestUpdateUserSettingWithToken(
          ZUProfileManager::manager().accessToken().value_or(""), settingKey, value,
          [settingKey, owner, weak, value, done](const ZUResult& result, const std::optional<ZUError>&) {
            // Kept only if there is an answer and its error number is 0. A refusal shows the
            // server's text if the screen is still open; without any answer, no alert is raised
            // here.
            const bool kept = result && ZUErrorNo(*result) == 0;
            auto self = weak.lock();
            if (kept) {
              tavi::logMessage(tavi::LogLevel::Info, "account", "-----" + tavi::stringValue(*result, "error_info"));
              // Also after the screen closed: the next opening shows what the server keeps.
              if (signedInUser() == owner) ZUPrivacyCache::storeChange(settingKey, value);
              if (self) self->stateFor(settingKey) = value;
            } else if (result && self) {
              self->showAlertWithMessage(tavi::stringValue(*result, "error_info"));
            }
            // Reached on every path, also after the screen has closed: the next change of this
            // switch waits until the one before has answered.
            done(kept);
          });
    };
    // Sets the cache and the switch to the same position. After the screen has closed only the
    // cache is written.
    auto show = [settingKey, owner, weak](bool on) {
      const std::string value = on ? "1" : "0";
      if (signedInUser() == owner) ZUPrivacyCache::storeChange(settingKey, value);
      if (auto self = weak.lock()) {
        if (auto toggle = self->switchFor(settingKey)) toggle->setOn(on);
      }
    };
    // Each entry starts from the cached position, and running this method again replaces the
    // entries instead of keeping old ones.
    switches_.insert_or_assign(settingKey, ZUServerSwitch(stateFor(*key) == "1", send, show));
  }
}

void ZUPrivacySettingController::readingStored(const std::string& key) {
  auto it = switches_.find(key);
  const std::optional<std::string> value = ZUPrivacyCache::value(key);
  // The key must be one of this screen's three: stateFor below would take an unknown one for the
  // position setting.
  if (it == switches_.end() || !value) return;
  // Not while the person's change of this switch is on its way: the reading may predate it.
  if (it->second.fetched(it->second.fetchMark(), *value == "1")) stateFor(key) = *value;
}

// Returns a reference, so callers also write through it. Any key other than the first two falls
// through to the last state.
std::string& ZUPrivacySettingController::stateFor(const std::string& key) {
  if (key == settingKey_friendRequest) return state_friendRequest;
  if (key == settingKey_phoneNumberSearchMe) return state_phoneNumberSearchMe;
  return state_positionFinding;
}

// Null when the outlet is not connected or its view is gone, so callers test it before use.
std::shared_ptr<UISwitch> ZUPrivacySettingController::switchFor(const std::string& key) {
  if (key == settingKey_friendRequest) return notAcceptSwich.lock();
  if (key == settingKey_phoneNumberSearchMe) return acceptSwich.lock();
  return nearbySwich.lock();
}

void ZUPrivacySettingController::notAcceptClick() {
  tavi::logMessage(tavi::LogLevel::Info, "account", ZUPrivacyCache::kSettings[0].tapLog);
  judgeSettingKey(settingKey_friendRequest, state_friendRequest);
}

void ZUPrivacySettingController::acceptClick() {
  tavi::logMessage(tavi::LogLevel::Info, "account", ZUPrivacyCache::kSettings[1].tapLog);
  judgeSettingKey(settingKey_phoneNumberSearchMe, state_phoneNumberSearchMe);
}

void ZUPrivacySettingController::nearbyAcceptClick() {
  tavi::logMessage(tavi::LogLevel::Info, "account", ZUPrivacyCache::kSettings[2].tapLog);
  judgeSettingKey(settingKey_positionFinding, state_positionFinding);
}

// Everything except "1" counts as off, the empty state of an uncached setting included: "" gives
// "1", and "1" gives "0".
std::string ZUPrivacySettingController::judgeSwichButtonState(const std::string& state) {
  return state == "1" ? "0" : "1";
}

void ZUPrivacySettingController::judgeSettingKey(const std::string& key, const std::string& state) {
  // What the switch shows after the tap, not the opposite of the last answer: a second tap while the
  // first answer is still coming asks for the switch's second position.
  auto toggle = switchFor(key);
  // With state "0", the first tap turns the switch on and asks for "1". A second tap before the
  // answer turns it off and asks for "0", where inverting the unchanged state would ask for "1"
  // again. The inversion serves only when the switch is gone.
  requestUpdateUserSetting(key, toggle ? (toggle->isOn() ? "1" : "0") : judgeSwichButtonState(state));
}

void ZUPrivacySettingController::requestUpdateUserSetting(const std::string& key, const std::string& value) {
  // Looked up before anything is cached, so a key without a switch changes neither the cache nor
  // its counter.
  auto it = switches_.find(key);
  if (it == switches_.end()) return;
  // Cached at once: a reading sent before this turn no longer replaces it.
  ZUPrivacyCache::storeChange(key, value);
  it->second.turn(value == "1");
}

void ZUPrivacySettingController::backItemClick() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
