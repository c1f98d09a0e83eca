/*
 * Runs a search for the device's position from its start to its one result. A start sets the
 * system's location manager and a timer going side by side, and whichever answers first ends the
 * wait. A position goes to its closure and then to the geocoder, whose first placemark is stored,
 * posted and handed on; a failure, reported by the system or made by the timer, goes through
 * didFailWithError. The timer and the geocoder hold the service weakly, so a late answer does not
 * keep it alive.
 */
#include "app/zu_location_manager.h"

#include <nlohmann/json.hpp>

#include "app/zu_hint_tool.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/geocoder.h"
#include "platform/ui/alert.h"

namespace {

void log(const std::string& line) { tavi::logMessage(tavi::LogLevel::Info, "Location", line); }

}  // namespace

ZULocationManager& ZULocationManager::sharedLocationManager() {
  // Held by a shared pointer: the location manager keeps its delegate weakly.
  static const std::shared_ptr<ZULocationManager> shared = std::make_shared<ZULocationManager>();
  return *shared;
}

std::shared_ptr<tavi::CLLocationManager> ZULocationManager::locationManager() {
  if (!locationManager_) {
    locationManager_ = tavi::CLLocationManager::create();
    // shared_from_this needs an instance owned by a shared pointer; on any other it throws
    // std::bad_weak_ptr.
    locationManager_->delegate = std::static_pointer_cast<tavi::CLLocationManagerDelegate>(shared_from_this());
    locationManager_->desiredAccuracy = tavi::kCLLocationAccuracyBest;
    locationManager_->distanceFilter = 1000;
  }
  return locationManager_;
}

void ZULocationManager::startLocation() {
  // Forgets the failure of an earlier start, so that positionRefused() does not go on reporting a
  // refusal while the new search runs.
  lastFailure_ = -1;
  if (tavi::CLLocationManager::locationServicesEnabled()) {
    auto manager = locationManager();
    manager->requestWhenInUseAuthorization();
    manager->startUpdatingLocation();
    // Cancels the timer of an earlier start: two starts in a row give one wait, counted from the
    // second.
    stopWaitingForFix();
    std::weak_ptr<ZULocationManager> weak = weak_from_this();
    fixTimeout_ = tavi::Timer::scheduledTimer(kFixTimeout, false, [weak](tavi::Timer&) {
      auto self = weak.lock();
      if (!self) return;
      log("no position fix came in time");
      // The time-out takes the same path as a failure the system reports, so the closures, the HUD
      // and the stop are the same for both.
      self->didFailWithError(*self->locationManager(), tavi::kCLErrorLocationUnknown);
    });
    return;
  }
  log("请开启定位功能！");
  if (locationFailureBlock_) locationFailureBlock_();
  auto alert = tavi::makeUI<UIAlertView>("提示", "请开启定位:设置 > 隐私 > 位置 > 定位服务", nullptr, "确定",
                                         std::vector<std::string>{});
  alert->show();
}

void ZULocationManager::didUpdateLocations(tavi::CLLocationManager& manager, const std::vector<tavi::CLLocation>& locations) {
  // An empty batch is no answer: the timer runs on and the updating is not stopped.
  if (locations.empty()) return;
  stopWaitingForFix();
  const tavi::CLLocation location = locations.back();
  // Where the user is stays out of the log.
  log("a position fix came");
  if (getLocationBlock_) {
    // The copy keeps the running closure alive when it replaces itself through
    // setGetLocationBlock.
    auto block = getLocationBlock_;  // the block may set another
    block(location.coordinate.longitude, location.coordinate.latitude);
  }
  geocode(location);
  manager.stopUpdatingLocation();
}

void ZULocationManager::geocode(const tavi::CLLocation& location) {
  std::weak_ptr<ZULocationManager> weak = weak_from_this();
  tavi::CLGeocoder::create()->reverseGeocodeLocation(
      location, [weak](const std::vector<tavi::CLPlacemark>& placemarks, std::optional<int>) {
        auto self = weak.lock();
        // Without a placemark the last place stays as it was, in the members and in the defaults.
        if (!self || placemarks.empty()) return;
        const auto& first = placemarks.front();
        self->county_ = first.country.value_or("");
        self->province_ = first.administrativeArea.value_or("");
        self->city_ = first.locality.value_or("");
        // Both spaces are written even when a name is missing: "中国", no province and "深圳市" give
        // "中国  深圳市", with two spaces in the middle.
        const std::string place = self->county_ + " " + self->province_ + " " + self->city_;
        auto& defaults = tavi::UserDefaults::standard();
        // A failed store is only logged; the notification and the closure still follow.
        if (!defaults.setObject(place, kLocationInfoKey)) log("the place could not be kept in the defaults");
        tavi::NotificationCenter::defaultCenter().post(
            kReloadTableViewNotification, nullptr,
            nlohmann::ordered_json{{"country", self->county_}, {"province", self->province_}, {"city", self->city_}});
        // Called last, so the closure finds the members set and the notification already posted.
        if (self->getLocationInfoActionBlock_) self->getLocationInfoActionBlock_(place);
      });
}

std::string ZULocationManager::failureText(int code) {
  switch (code) {
    case tavi::kCLErrorLocationUnknown:
      return "目前无法检索位置";
    case tavi::kCLErrorDenied:
      return "检索位置的权限被拒绝";
    case tavi::kCLErrorNetwork:
      return "用于检索位置的网络是不可用的";
    default:
      return "";
  }
}

void ZULocationManager::didFailWithError(tavi::CLLocationManager& manager, int code) {
  stopWaitingForFix();
  // Set before the closures run, because they may ask positionRefused() to tell a refusal from
  // other failures.
  lastFailure_ = code;
  // Codes 0 to 2 are the ones with a text; any other would log a lone full stop.
  if (code >= 0 && code <= 2) log(failureText(code) + ".");
  if (code == tavi::kCLErrorDenied) manager.stopUpdatingLocation();
  if (locationFailureBlock_) locationFailureBlock_();
  ZUHintTool::tool().showTextHUD(failureText(code), kFailureHintDelay);
  locationManager()->stopUpdatingLocation();
  if (getLocationBlock_) {
    auto block = getLocationBlock_;
    block(0, 0);
  }
}

void ZULocationManager::stopWaitingForFix() {
  // Also reached from the timer's own callback, through didFailWithError, and with no timer set,
  // when it does nothing.
  if (fixTimeout_) fixTimeout_->invalidate();
  fixTimeout_.reset();
}

void ZULocationManager::resetForTesting() {
  stopWaitingForFix();
  // Stopped before it is let go; the next call of locationManager() makes a new one.
  if (locationManager_) locationManager_->stopUpdatingLocation();
  locationManager_.reset();
  getLocationBlock_ = nullptr;
  locationFailureBlock_ = nullptr;
  getLocationInfoActionBlock_ = nullptr;
  county_.clear();
  province_.clear();
  city_.clear();
}
