/*
 * Drives the shared location source by hand and checks what a recording delegate hears. Reports
 * are posted, not made directly, so each step changes the source or manager, runs the main loop's
 * pending tasks, and only then looks at the recorder. The source outlives each test, which is why
 * both tests reset it at the start and at the end.
 */
#include "platform/services/location.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/foundation/run_loop.h"

namespace location_test {

// Keeps reports in order of arrival. back() needs a list that is not empty; the source sends
// exactly one fix at a time. Managers hold their delegate weakly, so a test must keep its own
// pointer to the recorder.
class Recorder : public tavi::CLLocationManagerDelegate {
 public:
  void didUpdateLocations(tavi::CLLocationManager&, const std::vector<tavi::CLLocation>& l) override {
    fixes.push_back(l.back().coordinate);
  }
  void didFailWithError(tavi::CLLocationManager&, int code) override { errors.push_back(code); }
  void didChangeAuthorizationStatus(tavi::CLLocationManager&, tavi::CLAuthorizationStatus s) override {
    statuses.push_back(s);
  }
  std::vector<tavi::CLLocationCoordinate2D> fixes;
  std::vector<int> errors;
  std::vector<tavi::CLAuthorizationStatus> statuses;
};

TEST(LocationTest, FixesReachUpdatingAuthorisedManagersOnly) {
  using S = tavi::CLAuthorizationStatus;
  auto& source = tavi::LocationSource::shared();
  source.reset();
  // reset() does not withdraw reports already posted, so these are dropped separately.
  tavi::RunLoop::main().discardPending();
  auto manager = tavi::CLLocationManager::create();
  auto recorder = std::make_shared<Recorder>();
  manager->delegate = recorder;

  manager->startUpdatingLocation();
  source.deliver(tavi::CLLocation::withCoordinate(1, 2));  // not authorised yet
  tavi::RunLoop::main().runPending();
  EXPECT_TRUE(recorder->fixes.empty());

  source.setAnswerToRequest(S::Denied);
  manager->requestWhenInUseAuthorization();
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(tavi::CLLocationManager::authorizationStatus(), S::Denied);
  manager->requestWhenInUseAuthorization();  // decided already: nothing asked, nothing told
  // A request no longer has any effect once the status is decided, so permission is given at the
  // source directly.
  source.setAuthorizationStatus(S::AuthorizedWhenInUse);
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(recorder->statuses, (std::vector<S>{S::Denied, S::AuthorizedWhenInUse}));

  source.deliver(tavi::CLLocation::withCoordinate(31.2, 121.5));
  source.fail(1);
  tavi::RunLoop::main().runPending();
  // One fix, not two: the earlier (1, 2) was stored while unauthorised, and gaining permission
  // does not send it.
  ASSERT_EQ(recorder->fixes.size(), 1u);
  EXPECT_EQ(recorder->fixes[0], (tavi::CLLocationCoordinate2D{31.2, 121.5}));
  EXPECT_EQ(recorder->errors, std::vector<int>{1});

  manager->stopUpdatingLocation();
  // Nobody hears this fix, but the source stores it, and that is what the restart below repeats.
  source.deliver(tavi::CLLocation::withCoordinate(5, 6));
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(recorder->fixes.size(), 1u);
  // Starting again repeats the last fix.
  manager->startUpdatingLocation();
  tavi::RunLoop::main().runPending();
  ASSERT_EQ(recorder->fixes.size(), 2u);
  EXPECT_EQ(recorder->fixes[1], (tavi::CLLocationCoordinate2D{5, 6}));
  source.reset();
}

TEST(LocationTest, ThePersonsRunScriptsTheSourceBySetting) {
  using S = tavi::CLAuthorizationStatus;
  // The setting has longitude first while the expected coordinate has latitude first, so the
  // numbers appear swapped in the first case.
  struct Case {
    const char* setting;
    bool accepted;
    bool enabled;
    S status;
    std::optional<tavi::CLLocationCoordinate2D> fix;
  };
  const Case cases[] = {
      {"120.1551,30.2741", true, true, S::NotDetermined, tavi::CLLocationCoordinate2D{30.2741, 120.1551}},
      {"off", true, false, S::NotDetermined, std::nullopt},
      {"denied", true, true, S::Denied, std::nullopt},
      {"30.2741", false, true, S::NotDetermined, std::nullopt},
      {"120.1,abc", false, true, S::NotDetermined, std::nullopt},
      {"200,30", false, true, S::NotDetermined, std::nullopt},  // longitude first: 200 is no longitude
  };
  auto& source = tavi::LocationSource::shared();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // Without this, "off" would leave services disabled for the next case.
    source.reset();
    EXPECT_EQ(source.applySetting(c.setting), c.accepted);
    EXPECT_EQ(tavi::CLLocationManager::locationServicesEnabled(), c.enabled);
    EXPECT_EQ(tavi::CLLocationManager::authorizationStatus(), c.status);
    auto fix = source.lastFix();
    // Must stop the test on a mismatch, because the comparison below reads c.fix whenever fix is
    // set.
    ASSERT_EQ(fix.has_value(), c.fix.has_value());
    if (fix) {
      EXPECT_EQ(fix->coordinate, *c.fix);
    }
  }
  // A scripted position reaches a manager that asks for permission and starts.
  source.reset();
  ASSERT_TRUE(source.applySetting("120.1551,30.2741"));
  tavi::RunLoop::main().discardPending();
  auto manager = tavi::CLLocationManager::create();
  auto recorder = std::make_shared<Recorder>();
  manager->delegate = recorder;
  // The request comes first because it changes the status at once; a start before it would find
  // the status undetermined and post no fix.
  manager->requestWhenInUseAuthorization();
  manager->startUpdatingLocation();
  tavi::RunLoop::main().runPending();
  ASSERT_EQ(recorder->fixes.size(), 1u);
  EXPECT_DOUBLE_EQ(recorder->fixes[0].longitude, 120.1551);
  // A refusal answers a start with an error instead of a position.
  manager->stopUpdatingLocation();
  source.setAuthorizationStatus(S::Denied);
  manager->startUpdatingLocation();
  tavi::RunLoop::main().runPending();
  // Still the one fix from before: a refused start returns before it looks at the stored position.
  EXPECT_EQ(recorder->fixes.size(), 1u);
  EXPECT_EQ(recorder->errors, std::vector<int>{tavi::kCLErrorDenied});
  source.reset();
}

}  // namespace location_test
