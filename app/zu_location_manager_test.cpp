/*
 * Runs the shared location service against scripted location and geocoder sources and a clock
 * moved by hand. A test sets the closures through Heard, scripts a fix or a failure, starts the
 * service and advances the clock before it reads what arrived in the closures, the HUD, the
 * alerts, the defaults or the notifications. The service and the sources outlive a single test, so
 * the fixture resets them on both sides of each one.
 */
#include "app/zu_location_manager.h"

#include <gtest/gtest.h>

#include <any>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_support.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/geocoder.h"
#include "platform/services/location.h"
#include "platform/ui/alert.h"

namespace {

using Json = nlohmann::ordered_json;

// What the closures of one screen heard.
struct Heard {
  // Longitude first, then latitude, in the order of arrival; a failed fix adds (0, 0).
  std::vector<std::pair<double, double>> positions;
  int failures = 0;
  std::vector<std::string> places;
  void listen() {
    auto& service = ZULocationManager::sharedLocationManager();
    // The closures hold this object by its address, so it must live until another listen() or a
    // reset replaces them. A second Heard that listens takes over all three closures.
    service.setGetLocationBlock([this](double longitude, double latitude) { positions.emplace_back(longitude, latitude); });
    service.setLocationFailureBlock([this] { ++failures; });
    service.setGetLocationInfoActionBlock([this](const std::string& place) { places.push_back(place); });
  }
};

// The window of the HUD tool, and the location and geocoder stand-ins fresh.
class LocationManagerTest : public ::testing::Test, public tavi::testing_support::AppFixture {
 protected:
  LocationManagerTest() { resetServices(); }
  // Drops the closures that still point at the Heard of the test body, which is gone by now.
  ~LocationManagerTest() override { resetServices(); }
  static void resetServices() {
    tavi::LocationSource::shared().reset();
    tavi::GeocoderSource::shared().reset();
    ZULocationManager::sharedLocationManager().resetForTesting();
  }
  // A position the next start of updating delivers.
  static void scriptFix(double longitude, double latitude) {
    // Takes longitude first like the service's closures, while withCoordinate wants latitude
    // first, hence the swap.
    tavi::LocationSource::shared().deliver(tavi::CLLocation::withCoordinate(latitude, longitude));
  }
  // The text of the HUD shown now, or "".
  std::string toast() const {
    auto shown = hudShown();
    // The empty text stands both for no HUD and for a HUD with an empty text; a test that must
    // tell them apart needs another check.
    return shown ? shown->first : "";
  }
  static std::shared_ptr<tavi::AlertPresentation> topAlert() {
    auto alerts = tavi::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }
};

TEST_F(LocationManagerTest, AFixGoesLongitudeFirstOnceThenTheGeocodedPlaceIsKeptAndAnnounced) {
  tavi::GeocoderSource::shared().setPlacemarks({{"中国", "广东省", "深圳市"}});
  std::vector<Json> posted;
  // The observer writes into a local of this test and the centre outlives it, so it is removed at
  // the end. The cast must name the exact type posted, ordered_json; another type would throw
  // std::bad_any_cast.
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "reloadTableViewNotification", nullptr,
      [&](const tavi::Notification& n) { posted.push_back(std::any_cast<Json>(n.object())); });
  Heard heard;
  heard.listen();
  scriptFix(114.05, 22.55);
  ZULocationManager::sharedLocationManager().startLocation();
  tavi::advanceClock(0.1);
  ASSERT_EQ(heard.positions.size(), 1u);
  // The two coordinates differ, so a swap of longitude and latitude would show here.
  EXPECT_DOUBLE_EQ(heard.positions[0].first, 114.05);
  EXPECT_DOUBLE_EQ(heard.positions[0].second, 22.55);
  EXPECT_FALSE(ZULocationManager::sharedLocationManager().locationManager()->isUpdating()) << "one fix per start";

  EXPECT_EQ(heard.places, std::vector<std::string>{"中国 广东省 深圳市"});
  EXPECT_EQ(tavi::UserDefaults::standard().stringForKey("LocationInfo"), "中国 广东省 深圳市");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], (Json{{"country", "中国"}, {"province", "广东省"}, {"city", "深圳市"}}));

  // A later fix reaches nobody until the next start.
  scriptFix(116.4, 39.9);
  tavi::advanceClock(0.1);
  EXPECT_EQ(heard.positions.size(), 1u);
  // No new fix is scripted: the one given while the service was stopped is delivered to this
  // start, so the second position is 116.4.
  ZULocationManager::sharedLocationManager().startLocation();
  tavi::advanceClock(0.1);
  ASSERT_EQ(heard.positions.size(), 2u);
  EXPECT_DOUBLE_EQ(heard.positions[1].first, 116.4);
  EXPECT_EQ(heard.failures, 0);
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(LocationManagerTest, AMissingNameIsEmptyAndNoPlacemarkPostsNothing) {
  tavi::GeocoderSource::shared().setPlacemarks({{"中国", std::nullopt, "深圳市"}});
  Heard heard;
  heard.listen();
  scriptFix(114.05, 22.55);
  ZULocationManager::sharedLocationManager().startLocation();
  tavi::advanceClock(0.1);
  // The missing province leaves its two separating spaces side by side.
  EXPECT_EQ(heard.places, std::vector<std::string>{"中国  深圳市"});

  tavi::GeocoderSource::shared().setPlacemarks({});
  // The position is delivered again without a new script; what differs from the first start is the
  // geocoder's empty answer.
  ZULocationManager::sharedLocationManager().startLocation();
  tavi::advanceClock(0.1);
  EXPECT_EQ(heard.positions.size(), 2u);
  EXPECT_EQ(heard.places.size(), 1u) << "no placemark, no place";
  // The empty answer has not overwritten the place stored by the first start.
  EXPECT_EQ(tavi::UserDefaults::standard().stringForKey("LocationInfo"), "中国  深圳市");
}

TEST_F(LocationManagerTest, AFailedFixShowsItsTextForTwoSecondsAndHandsOverZeros) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{0, "目前无法检索位置"}, {1, "检索位置的权限被拒绝"}, {2, "用于检索位置的网络是不可用的"}, {7, ""}};
  // Code 7 stands for the codes without a text of their own. Each round listens with a new Heard
  // before it starts, so the counts begin at zero and no closure points at the Heard of the round
  // before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Heard heard;
    heard.listen();
    ZULocationManager::sharedLocationManager().startLocation();
    tavi::LocationSource::shared().fail(c.code);
    // Far shorter than the 8 s time-out, so the failure counted below is the scripted one and not
    // the timer's.
    tavi::advanceClock(0.05);
    EXPECT_EQ(heard.failures, 1);
    EXPECT_EQ(heard.positions, (std::vector<std::pair<double, double>>{{0, 0}}));
    EXPECT_EQ(toast(), c.text);
    // For code 7 the text check above would also pass with no HUD at all, so the duration is
    // checked as well.
    EXPECT_TRUE(hudLasts(2.0));
    EXPECT_FALSE(ZULocationManager::sharedLocationManager().locationManager()->isUpdating());
  }
}

// A phone that cannot place itself never answers: the service gives up after kFixTimeout as after a
// fix of code 0, once per start; a fix that comes in time, or a start made anew, leaves no late failure.
TEST_F(LocationManagerTest, AFixThatNeverComesFailsAfterTheTimeOutOncePerStart) {
  auto& service = ZULocationManager::sharedLocationManager();
  const double timeout = ZULocationManager::kFixTimeout;
  Heard heard;
  heard.listen();
  service.startLocation();
  // 7.5 s of the 8 s have passed.
  tavi::advanceClock(timeout - 0.5);
  EXPECT_EQ(heard.failures, 0) << "still waiting";
  service.startLocation();  // a second search restarts the wait
  // Now 15 s after the first start but 7.5 s after the second: a first timer left running would
  // have fired at 8 s and been counted.
  tavi::advanceClock(timeout - 0.5);
  EXPECT_EQ(heard.failures, 0);
  // 8.5 s after the second start, past its time-out.
  tavi::advanceClock(1.0);
  EXPECT_EQ(heard.failures, 1);
  EXPECT_EQ(heard.positions, (std::vector<std::pair<double, double>>{{0, 0}}));
  EXPECT_EQ(toast(), "目前无法检索位置");
  EXPECT_FALSE(service.locationManager()->isUpdating());
  // Another 24 s, enough for a repeating timer to fire again.
  tavi::advanceClock(3 * timeout);
  EXPECT_EQ(heard.failures, 1) << "one failure per start";

  // A fix in time: no failure follows.
  Heard later;
  // Takes the closures over from the first Heard, so the failure counted there does not mix with
  // this part.
  later.listen();
  service.startLocation();
  tavi::advanceClock(1.0);
  scriptFix(120.1551, 30.2741);
  // The fix comes 1 s after the start; the 24 s that follow pass the moment the timer would have
  // fired had the fix not cancelled it.
  tavi::advanceClock(3 * timeout);
  EXPECT_EQ(later.failures, 0);
  ASSERT_EQ(later.positions.size(), 1u);
  EXPECT_DOUBLE_EQ(later.positions[0].first, 120.1551);
}

TEST_F(LocationManagerTest, ServicesOffReportTheFailureAndTheAlertWithoutAPosition) {
  tavi::LocationSource::shared().setServicesEnabled(false);
  Heard heard;
  heard.listen();
  ZULocationManager::sharedLocationManager().startLocation();
  tavi::advanceClock(0.5);
  EXPECT_EQ(heard.failures, 1);
  // Unlike a failed fix, services turned off hand over no (0, 0), so a caller learns of it from
  // the failure closure alone.
  EXPECT_TRUE(heard.positions.empty());
  auto alert = topAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->alertTitle(), "提示");
  EXPECT_EQ(alert->alertMessage(), "请开启定位:设置 > 隐私 > 位置 > 定位服务");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
}

TEST_F(LocationManagerTest, TheClosureSetLastGetsTheNextResult) {
  Heard first, second;
  first.listen();
  scriptFix(114.05, 22.55);
  ZULocationManager::sharedLocationManager().startLocation();
  tavi::advanceClock(0.1);
  // Replaces the closures between two starts; the second start delivers the same scripted fix
  // again, and the first listener must stay at one position.
  second.listen();
  ZULocationManager::sharedLocationManager().startLocation();
  tavi::advanceClock(0.1);
  EXPECT_EQ(first.positions.size(), 1u);
  EXPECT_EQ(second.positions.size(), 1u);
}

}  // namespace
