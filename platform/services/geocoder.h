// Stand-in for the phone's reverse geocoder: a position in, the places it lies in out. Nothing
// leaves the process: the answer is what the shared source was scripted with (tests, or
// TAVI_PLACEMARK for a person's run: "<country>,<administrative area>,<locality>"; an empty piece
// leaves that name out). Without a script the answer is no placemark and no error, as a position
// in open sea gets. Every position asked is recorded.
//
// Answers arrive later on the main run loop, never inside the call, each request answered once.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/location.h"

namespace tavi {

// The names of the areas a position lies in; a name the geocoder does not know is absent.
struct CLPlacemark {
  std::optional<std::string> country;
  std::optional<std::string> administrativeArea;  // province
  std::optional<std::string> locality;            // city
  bool operator==(const CLPlacemark&) const = default;
};

class CLGeocoder : public std::enable_shared_from_this<CLGeocoder> {
 public:
  // The placemarks (possibly none) or an error code.
  using Completion = std::function<void(const std::vector<CLPlacemark>& placemarks, std::optional<int> error)>;

  static std::shared_ptr<CLGeocoder> create();
  // The answer keeps the geocoder alive until it has been given.
  void reverseGeocodeLocation(const CLLocation& location, Completion completion);

 private:
  CLGeocoder() = default;
};

class GeocoderSource {
 public:
  static GeocoderSource& shared();
  // What every later request answers.
  void setPlacemarks(std::vector<CLPlacemark> placemarks);
  void setError(int code);
  // The positions asked so far, oldest first.
  std::vector<CLLocationCoordinate2D> requests() const;
  // No placemark, no error, nothing recorded (the environment is not read again).
  void reset();

 private:
  friend class CLGeocoder;
  GeocoderSource();
  mutable std::mutex mutex_;
  std::vector<CLPlacemark> placemarks_;
  std::optional<int> error_;
  std::vector<CLLocationCoordinate2D> requests_;
};

}  // namespace tavi
