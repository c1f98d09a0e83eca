/*
 * Provides the one shared device object, which keeps a vendor identifier across runs in a file and
 * announces orientation changes.
 */
#include "platform/ui/device.h"

#include "platform/foundation/crypto.h"
#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"

UIDevice& UIDevice::currentDevice() {
  static UIDevice device;
  return device;
}

std::string UIDevice::identifierForVendor() {
  if (!identifier_.empty()) return identifier_;
  std::string path = tavi::joinPath(tavi::libraryDirectory(), "identifierForVendor");
  if (auto stored = tavi::readFile(path)) {
    std::string text = tavi::trim(*stored);
    // A UUID in text form has 36 characters; stored text of another length is ignored and replaced
    // by a new identifier.
    if (text.size() == 36) identifier_ = text;
  }
  if (identifier_.empty()) {
    identifier_ = tavi::uuidString();
    // Unsaved, the identifier still holds for this run; the next run makes a new one.
    (void)tavi::writeFileAtomically(path, identifier_);
  }
  return identifier_;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  tavi::NotificationCenter::defaultCenter().post(UIDeviceOrientationDidChangeNotification, this);
}

// The stored file stays, so the next request reads the same identifier back. No orientation
// notification is posted.
void UIDevice::reset() { *this = UIDevice(); }
