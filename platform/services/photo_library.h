// Stand-in for the photo library's permission. The status comes from PhotoLibrarySettings (tests), or
// at first use from TAVI_PHOTOS: "authorized" (the default), "denied", "restricted" or
// "notDetermined". A request answers on a worker thread, as the system does (callers move to the main
// queue themselves); while not determined it answers the settings' answer (authorised unless set),
// which becomes the status. Any thread.
#pragma once

#include <functional>

enum class PHAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class PHPhotoLibrary {
 public:
  static PHAuthorizationStatus authorizationStatus();
  static void requestAuthorization(std::function<void(PHAuthorizationStatus status)> handler);
};

struct PhotoLibrarySettings {
  static void set(PHAuthorizationStatus status, PHAuthorizationStatus answerToRequest = PHAuthorizationStatus::Authorized);
  static void resetForTesting();
};
