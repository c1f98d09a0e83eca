// UIDevice: the phone's system version, model, vendor identifier and orientation.
#pragma once

#include <string>

enum class UIDeviceOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };

inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class UIDevice {
 public:
  static UIDevice& currentDevice();

  const std::string& systemName() const { return systemName_; }
  // "11.4" unless a test sets another (screens branch on 8.x and 9+).
  const std::string& systemVersion() const { return systemVersion_; }
  void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }
  const std::string& model() const { return model_; }
  const std::string& name() const { return name_; }

  // A UUID made once for this installation and kept in the Library folder, so it survives
  // restarts (the same text on every call). Main thread.
  std::string identifierForVendor();

  UIDeviceOrientation orientation() const { return orientation_; }
  // A turn of the phone: posts UIDeviceOrientationDidChangeNotification (sender: this device) when
  // the orientation changes.
  void setOrientation(UIDeviceOrientation orientation);
  void beginGeneratingDeviceOrientationNotifications() {}
  void endGeneratingDeviceOrientationNotifications() {}

  // Back to the defaults (tests); the vendor identifier is read again from its file.
  void reset();

 private:
  std::string systemName_ = "iOS";
  std::string systemVersion_ = "11.4";
  std::string model_ = "iPhone";
  std::string name_ = "iPhone";
  std::string identifier_;
  UIDeviceOrientation orientation_ = UIDeviceOrientation::Portrait;
};
