/*
 * Answers permission queries from one mutex-guarded settings value, filled from the environment on
 * first use or set directly by tests. A request may turn an undetermined status into the
 * configured answer, then reports the result on a worker.
 */
#include "platform/services/photo_library.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/foundation/dispatch.h"

namespace {

std::mutex mutex;

namespace photo_library {
struct Settings {
  PHAuthorizationStatus status = PHAuthorizationStatus::Authorized;
  PHAuthorizationStatus answer = PHAuthorizationStatus::Authorized;
};
std::optional<Settings> configured;

// Callers must hold the mutex. The environment is read only while nothing is configured, so a
// reset makes the next call read it again; an unrecognised value leaves the status authorised.
Settings& settings() {
  if (!configured) {
    Settings s;
    if (const char* value = std::getenv("TAVI_PHOTOS")) {
      const std::string_view text(value);
      if (text == "denied") s.status = PHAuthorizationStatus::Denied;
      if (text == "restricted") s.status = PHAuthorizationStatus::Restricted;
      if (text == "notDetermined") s.status = PHAuthorizationStatus::NotDetermined;
    }
    configured = s;
  }
  return *configured;
}
}  // namespace photo_library

}  // namespace

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() {
  std::lock_guard lock(mutex);
  return photo_library::settings().status;
}

void PHPhotoLibrary::requestAuthorization(std::function<void(PHAuthorizationStatus)> handler) {
  PHAuthorizationStatus status;
  {
    std::lock_guard lock(mutex);
    photo_library::Settings& s = photo_library::settings();
    if (s.status == PHAuthorizationStatus::NotDetermined) s.status = s.answer;
    status = s.status;
  }
  // Dispatched after the lock is released with the status copied, so the handler may call back
  // into the library without deadlocking.
  tavi::dispatchGlobal([handler = std::move(handler), status] {
    if (handler) handler(status);
  });
}

void PhotoLibrarySettings::set(PHAuthorizationStatus status, PHAuthorizationStatus answerToRequest) {
  std::lock_guard lock(mutex);
  photo_library::configured = photo_library::Settings{status, answerToRequest};
}

void PhotoLibrarySettings::resetForTesting() {
  std::lock_guard lock(mutex);
  photo_library::configured.reset();
}
