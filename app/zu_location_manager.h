// ZULocationManager: one position fix of the device for the matching screens and the region picker,
// handed over longitude first, then the place it lies in (country, province, city), kept in the
// defaults and announced.
//
// What callers may rely on:
//  - startLocation takes one fix: the first position (or failure) stops the location manager; the next
//    fix needs another start. Results come only through the closures, which stay set after they are
//    called; the closure set last receives the next result.
//  - With location services off: the failure closure, then the alert "请开启定位:设置 > 隐私 > 位置 >
//    定位服务"; no position closure.
//  - A failed fix: the failure closure, a 2-s text HUD over the window (code 0 "目前无法检索位置", 1
//    "检索位置的权限被拒绝", 2 "用于检索位置的网络是不可用的", any other the empty text), then the
//    position closure with (0, 0). Callers take a 0 as the absence of a position; positionRefused()
//    then tells a refused permission, which only the system's settings can mend, from a fix that did
//    not come, which the HUD has already said.
//  - A fix that has not come kFixTimeout seconds after the start is a failed fix of code 0: a phone
//    that cannot place itself may never answer, and a search must not wait for it for ever.
//  - A fix is geocoded; a place found is stored under "LocationInfo" as "<country> <province> <city>"
//    (a missing name is the empty text), "reloadTableViewNotification" is posted with the object
//    {"country", "province", "city"}, and the place closure gets the text. No place: nothing.
//  - The log says that a fix came, never where.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/services/location.h"

namespace tavi {
class Timer;
}

class ZULocationManager : public tavi::CLLocationManagerDelegate,
                          public std::enable_shared_from_this<ZULocationManager> {
 public:
  static constexpr const char* kLocationInfoKey = "LocationInfo";
  static constexpr const char* kReloadTableViewNotification = "reloadTableViewNotification";
  static constexpr float kFailureHintDelay = 2.0f;
  static constexpr double kFixTimeout = 8.0;

  using LocationBlock = std::function<void(double longitude, double latitude)>;

  static ZULocationManager& sharedLocationManager();

  void startLocation();
  void setGetLocationBlock(LocationBlock block) { getLocationBlock_ = std::move(block); }
  const LocationBlock& getLocationBlock() const { return getLocationBlock_; }
  void setLocationFailureBlock(std::function<void()> block) { locationFailureBlock_ = std::move(block); }
  const std::function<void()>& locationFailureBlock() const { return locationFailureBlock_; }
  void setGetLocationInfoActionBlock(std::function<void(const std::string& place)> block) {
    getLocationInfoActionBlock_ = std::move(block);
  }

  // Made on first use: delegate this service, the best accuracy, a distance filter of 1000 m.
  std::shared_ptr<tavi::CLLocationManager> locationManager();
  // The last place geocoded.
  const std::string& county() const { return county_; }
  const std::string& province() const { return province_; }
  const std::string& city() const { return city_; }

  void didUpdateLocations(tavi::CLLocationManager& manager, const std::vector<tavi::CLLocation>& locations) override;
  void didFailWithError(tavi::CLLocationManager& manager, int code) override;

  // Whether the last fix since startLocation failed because the permission is refused.
  bool positionRefused() const { return lastFailure_ == tavi::kCLErrorDenied; }

  // The text a failed fix shows for a location error code.
  static std::string failureText(int code);
  // Tests: the closures dropped and the manager made anew.
  void resetForTesting();

 private:
  void geocode(const tavi::CLLocation& location);
  void stopWaitingForFix();


  std::shared_ptr<tavi::CLLocationManager> locationManager_;
  std::shared_ptr<tavi::Timer> fixTimeout_;
  int lastFailure_ = -1;  // the error code of the last failed fix, -1 for none since the start
  LocationBlock getLocationBlock_;
  std::function<void()> locationFailureBlock_;
  std::function<void(const std::string&)> getLocationInfoActionBlock_;
  std::string county_, province_, city_;
};
