/*
 * Holds one process-wide source of scripted positions and permission, and passes its news to the
 * delegates of the managers still alive. The source's state is read and changed under its mutex,
 * which is let go before reports are posted to the main run loop. Posted tasks hold their manager
 * weakly, and those carrying fixes or errors look at its updating flag when they run. A stop
 * therefore silences even reports that were already posted.
 */
#include "platform/services/location.h"

#include <cstdlib>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/dispatch.h"

namespace tavi {

namespace {

bool authorised(CLAuthorizationStatus status) {
  return status == CLAuthorizationStatus::AuthorizedAlways || status == CLAuthorizationStatus::AuthorizedWhenInUse;
}

}  // namespace

CLLocation CLLocation::withCoordinate(double latitude, double longitude) {
  CLLocation location;
  location.coordinate = {latitude, longitude};
  return location;
}

// The constructor is private, which rules out make_shared. The manager must be owned by a
// shared_ptr before startUpdatingLocation() calls shared_from_this(); the source itself keeps only
// a weak reference.
std::shared_ptr<CLLocationManager> CLLocationManager::create() {
  auto manager = std::shared_ptr<CLLocationManager>(new CLLocationManager());
  LocationSource::shared().add(manager);
  return manager;
}

CLLocationManager::~CLLocationManager() = default;

CLAuthorizationStatus CLLocationManager::authorizationStatus() {
  auto& source = LocationSource::shared();
  std::lock_guard<std::mutex> lock(source.mutex_);
  return source.status_;
}

bool CLLocationManager::locationServicesEnabled() {
  auto& source = LocationSource::shared();
  std::lock_guard<std::mutex> lock(source.mutex_);
  return source.enabled_;
}

void CLLocationManager::requestWhenInUseAuthorization() {
  auto& source = LocationSource::shared();
  CLAuthorizationStatus answer;
  {
    // The block ends the lock before setAuthorizationStatus() takes the same mutex, which is not
    // recursive; holding it across that call would deadlock.
    std::lock_guard<std::mutex> lock(source.mutex_);
    if (source.status_ != CLAuthorizationStatus::NotDetermined) return;
    answer = source.answer_;
  }
  source.setAuthorizationStatus(answer);
}

void CLLocationManager::startUpdatingLocation() {
  // Set before anything is posted, since the tasks below drop their report when they find it
  // false.
  updating_ = true;
  std::weak_ptr<CLLocationManager> weak = shared_from_this();
  const auto status = authorizationStatus();
  if (status == CLAuthorizationStatus::Denied || status == CLAuthorizationStatus::Restricted) {
    // A manager that may not locate says so, as the phone's does.
    dispatchMain([weak] {
      auto manager = weak.lock();
      if (!manager || !manager->updating_) return;
      if (auto d = manager->delegate.lock()) d->didFailWithError(*manager, kCLErrorDenied);
    });
    return;
  }
  auto fix = LocationSource::shared().lastFix();
  // Without a fix or permission nothing is posted, but the manager stays updating, so a later
  // deliver() can reach it.
  if (!fix || !authorised(status)) return;
  CLLocation location = *fix;
  dispatchMain([weak, location] {
    auto manager = weak.lock();
    if (!manager || !manager->updating_) return;
    if (auto d = manager->delegate.lock()) d->didUpdateLocations(*manager, {location});
  });
}

void CLLocationManager::stopUpdatingLocation() { updating_ = false; }

std::optional<CLLocation> CLLocationManager::location() const { return LocationSource::shared().lastFix(); }

LocationSource& LocationSource::shared() {
  static LocationSource source;
  return source;
}

LocationSource::LocationSource() {
  if (const char* setting = std::getenv("TAVI_LOCATION"); setting && *setting) {
    if (!applySetting(setting)) logMessage(LogLevel::Warning, "Location", "TAVI_LOCATION is not off, denied or a position");
  }
}

// Longitude comes first: "120.1551,30.2741" stores latitude 30.2741 and longitude 120.1551.
// Members are written only once a form has matched, so a rejected value leaves the state as it
// was. Managers are not told of a change made here.
bool LocationSource::applySetting(const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (value == "off") {
    enabled_ = false;
    return true;
  }
  if (value == "denied") {
    status_ = CLAuthorizationStatus::Denied;
    return true;
  }
  const auto parts = split(value, ",");
  if (parts.size() != 2) return false;
  char* end = nullptr;
  const double longitude = std::strtod(parts[0].c_str(), &end);
  // The first test catches a part with no number at its start, the second one with something after
  // it, such as "12x".
  if (end == parts[0].c_str() || *end != '\0') return false;
  const double latitude = std::strtod(parts[1].c_str(), &end);
  if (end == parts[1].c_str() || *end != '\0') return false;
  // The limits themselves pass. A pair given the wrong way round, "30.2741,120.1551", fails
  // because 120.1551 is no latitude.
  if (latitude < -90 || latitude > 90 || longitude < -180 || longitude > 180) return false;
  lastFix_ = CLLocation::withCoordinate(latitude, longitude);
  // The status stays as it is; a manager must still request permission before this position
  // reaches it.
  answer_ = CLAuthorizationStatus::AuthorizedWhenInUse;
  return true;
}

void LocationSource::add(const std::shared_ptr<CLLocationManager>& manager) {
  std::lock_guard<std::mutex> lock(mutex_);
  managers_.push_back(manager);
}

// Returns owning pointers, so no manager in the list can die while a caller loops over it. The
// lock ends with the call, so callers must not hold the mutex.
std::vector<std::shared_ptr<CLLocationManager>> LocationSource::managers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<CLLocationManager>> out;
  for (const auto& weak : managers_) {
    if (auto manager = weak.lock()) out.push_back(manager);
  }
  return out;
}

void LocationSource::setServicesEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = enabled;
}

void LocationSource::setAuthorizationStatus(CLAuthorizationStatus status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the present status again reports nothing.
    if (status_ == status) return;
    status_ = status;
  }
  tellStatus(status);
}

void LocationSource::setAnswerToRequest(CLAuthorizationStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = status;
}

// Unlike fixes and errors, this goes to managers that are not updating too. Each task carries its
// own status, so two quick changes arrive as two reports in order.
void LocationSource::tellStatus(CLAuthorizationStatus status) {
  for (const auto& manager : managers()) {
    std::weak_ptr<CLLocationManager> weak = manager;
    dispatchMain([weak, status] {
      if (auto m = weak.lock()) {
        if (auto d = m->delegate.lock()) d->didChangeAuthorizationStatus(*m, status);
      }
    });
  }
}

void LocationSource::deliver(const CLLocation& fix) {
  CLLocation stamped = fix;
  if (stamped.timestamp == 0) stamped.timestamp = Clock::current().now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the check below, so a fix that nobody may hear yet is still repeated by a
    // later permitted start.
    lastFix_ = stamped;
    if (!enabled_ || !authorised(status_)) return;
  }
  for (const auto& manager : managers()) {
    std::weak_ptr<CLLocationManager> weak = manager;
    dispatchMain([weak, stamped] {
      auto m = weak.lock();
      if (!m || !m->updating_) return;
      if (auto d = m->delegate.lock()) d->didUpdateLocations(*m, {stamped});
    });
  }
}

void LocationSource::fail(int code) {
  for (const auto& manager : managers()) {
    std::weak_ptr<CLLocationManager> weak = manager;
    dispatchMain([weak, code] {
      auto m = weak.lock();
      if (!m || !m->updating_) return;
      if (auto d = m->delegate.lock()) d->didFailWithError(*m, code);
    });
  }
}

std::optional<CLLocation> LocationSource::lastFix() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastFix_;
}

// Managers stay registered and hear nothing of the change, and reports already posted stay in the
// run loop.
void LocationSource::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = true;
  status_ = CLAuthorizationStatus::NotDetermined;
  answer_ = CLAuthorizationStatus::AuthorizedWhenInUse;
  lastFix_.reset();
}

}  // namespace tavi
