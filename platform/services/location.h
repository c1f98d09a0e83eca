// Stand-in for the phone's location service: positions, a manager with the authorisation states and
// delegate reports the client's code uses, and a scriptable source of fixes that tests (or a demo)
// drive by hand. Nothing reads a real position.
//
// At first use the environment may script the source for a person's run: TAVI_LOCATION is "off"
// (location services switched off), "denied" (the user refused), or "<longitude>,<latitude>" in
// degrees: a fix the first start of updating delivers, with "when in use" as the answer to a request.
//
// Threads: managers are made and used on the main thread; delegate reports arrive there, posted to
// the main run loop. The source may be scripted from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavi {

struct CLLocationCoordinate2D {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const CLLocationCoordinate2D&) const = default;
};

struct CLLocation {
  CLLocationCoordinate2D coordinate;
  double altitude = 0;
  double horizontalAccuracy = 0;
  double verticalAccuracy = -1;
  double timestamp = 0;  // seconds since 1970 by the installed clock; 0 when unknown
  static CLLocation withCoordinate(double latitude, double longitude);
};

// What a manager is asked for; the stand-in delivers what the source has, whatever is asked.
inline constexpr double kCLLocationAccuracyBest = -1;
inline constexpr double kCLDistanceFilterNone = -1;

// Error codes of a failed fix, as the delegate's didFailWithError hears them.
inline constexpr int kCLErrorLocationUnknown = 0;
inline constexpr int kCLErrorDenied = 1;
inline constexpr int kCLErrorNetwork = 2;

enum class CLAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, AuthorizedAlways = 3,
                                   AuthorizedWhenInUse = 4 };

class CLLocationManager;

class CLLocationManagerDelegate {
 public:
  virtual ~CLLocationManagerDelegate() = default;
  virtual void didUpdateLocations(CLLocationManager&, const std::vector<CLLocation>&) {}
  virtual void didFailWithError(CLLocationManager&, int /*code*/) {}
  virtual void didChangeAuthorizationStatus(CLLocationManager&, CLAuthorizationStatus) {}
};

class CLLocationManager : public std::enable_shared_from_this<CLLocationManager> {
 public:
  static std::shared_ptr<CLLocationManager> create();
  ~CLLocationManager();

  static CLAuthorizationStatus authorizationStatus();
  static bool locationServicesEnabled();
  // While the status is not determined, the source's scripted answer is applied and every manager
  // is told of the change.
  void requestWhenInUseAuthorization();
  // Fixes reach the delegate only while updating and authorised; the last fix is repeated at start.
  // Starting while the user refused (or the device restricts) location tells the delegate
  // kCLErrorDenied instead.
  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdating() const { return updating_; }
  std::optional<CLLocation> location() const;

  std::weak_ptr<CLLocationManagerDelegate> delegate;
  double distanceFilter = kCLDistanceFilterNone;
  double desiredAccuracy = kCLLocationAccuracyBest;

 private:
  friend class LocationSource;
  CLLocationManager() = default;
  bool updating_ = false;
};

// The scriptable source shared by every manager.
class LocationSource {
 public:
  static LocationSource& shared();
  void setServicesEnabled(bool enabled);
  // The status at once (managers are told), and what a request answers while not determined.
  void setAuthorizationStatus(CLAuthorizationStatus status);
  void setAnswerToRequest(CLAuthorizationStatus status);
  // A new fix for every updating, authorised manager (delivered on the main run loop).
  void deliver(const CLLocation& fix);
  // An error for every updating manager.
  void fail(int code);
  std::optional<CLLocation> lastFix() const;
  // Back to: enabled, not determined, answer "when in use", no fix (the environment is not read again).
  void reset();
  // Applies a TAVI_LOCATION value (see the header comment); false, changing nothing, for a value
  // that is none of its forms.
  bool applySetting(const std::string& value);

 private:
  friend class CLLocationManager;
  LocationSource();
  void add(const std::shared_ptr<CLLocationManager>& manager);
  std::vector<std::shared_ptr<CLLocationManager>> managers() const;
  void tellStatus(CLAuthorizationStatus status);

  mutable std::mutex mutex_;
  bool enabled_ = true;
  CLAuthorizationStatus status_ = CLAuthorizationStatus::NotDetermined;
  CLAuthorizationStatus answer_ = CLAuthorizationStatus::AuthorizedWhenInUse;
  std::optional<CLLocation> lastFix_;
  std::vector<std::weak_ptr<CLLocationManager>> managers_;
};

}  // namespace tavi
