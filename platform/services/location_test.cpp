#include "platform/services/location.h"

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"

namespace {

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

}  // namespace

TEST(LocationTest, FixesReachUpdatingAuthorisedManagersOnly) {
  using S = tavi::CLAuthorizationStatus;
  auto& source = tavi::LocationSource::shared();
  source.reset();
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
  source.setAuthorizationStatus(S::AuthorizedWhenInUse);
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(recorder->statuses, (std::vector<S>{S::Denied, S::AuthorizedWhenInUse}));

  source.deliver(tavi::CLLocation::withCoordinate(31.2, 121.5));
  source.fail(1);
  tavi::RunLoop::main().runPending();
  ASSERT_EQ(recorder->fixes.size(), 1u);
  EXPECT_EQ(recorder->fixes[0], (tavi::CLLocationCoordinate2D{31.2, 121.5}));
  EXPECT_EQ(recorder->errors, std::vector<int>{1});

  manager->stopUpdatingLocation();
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
