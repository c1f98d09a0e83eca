/*
 * Answers reverse-geocoding requests from a script held in one process-wide source. A request
 * records its coordinate and copies the current script under a single lock, then queues that copy
 * for the main run loop, where the completion runs. Changing the script therefore affects later
 * requests, not answers already queued.
 */
#include "platform/services/geocoder.h"

#include <cstdlib>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"

namespace tavi {

// std::make_shared cannot reach the private constructor, and shared_from_this() needs a shared
// owner.
std::shared_ptr<CLGeocoder> CLGeocoder::create() { return std::shared_ptr<CLGeocoder>(new CLGeocoder()); }

void CLGeocoder::reverseGeocodeLocation(const CLLocation& location, Completion completion) {
  auto& source = GeocoderSource::shared();
  std::vector<CLPlacemark> placemarks;
  std::optional<int> error;
  {
    std::lock_guard<std::mutex> lock(source.mutex_);
    source.requests_.push_back(location.coordinate);
    placemarks = source.placemarks_;
    error = source.error_;
  }
  // An error wins over scripted placemarks, which stay in the source.
  if (error) placemarks.clear();
  auto self = shared_from_this();
  dispatchMain([self, completion = std::move(completion), placemarks, error] {
    if (completion) completion(placemarks, error);
  });
}

GeocoderSource& GeocoderSource::shared() {
  static GeocoderSource source;
  return source;
}

GeocoderSource::GeocoderSource() {
  const char* setting = std::getenv("TAVI_PLACEMARK");
  if (!setting || !*setting) return;
  auto parts = split(setting, ",");
  // Guarantees three pieces to index: a lone country leaves the other two names absent, and pieces
  // past the third are dropped.
  parts.resize(3);
  auto name = [](const std::string& piece) { return piece.empty() ? std::nullopt : std::optional<std::string>(piece); };
  placemarks_.push_back({name(parts[0]), name(parts[1]), name(parts[2])});
}

void GeocoderSource::setPlacemarks(std::vector<CLPlacemark> placemarks) {
  std::lock_guard<std::mutex> lock(mutex_);
  placemarks_ = std::move(placemarks);
  // A former error would otherwise keep hiding the new placemarks.
  error_.reset();
}

void GeocoderSource::setError(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = code;
}

std::vector<CLLocationCoordinate2D> GeocoderSource::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void GeocoderSource::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  placemarks_.clear();
  error_.reset();
  requests_.clear();
}

}  // namespace tavi
