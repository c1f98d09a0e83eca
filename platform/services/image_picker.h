// Stand-ins for the system's image picker and the camera's permission.
//
// The picker is a screen that offers the pictures of a folder (PNG and JPEG files, sorted by name)
// for the photo library and the camera alike: PickerSettings::setFolder (tests), or the environment
// variable TAVI_PICKER_FOLDER at first use. A person (or a test) picks one with pickImageAtIndex or
// cancels. With editing allowed the edited image is the picture's centred square, as the system's
// square crop gives it untouched. The delegate hears the outcome; the picker never dismisses itself.
//
// The camera's permission and presence come from settings too: CameraSettings (tests), or
// TAVI_CAMERA ("authorized" (the default), "denied", "restricted", "notDetermined", "none": no camera).
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

class UIImage;
class UIImagePickerController;

enum class UIImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// What a pick hands over.
struct UIImagePickerMediaInfo {
  std::string mediaType;  // "public.image"
  std::shared_ptr<UIImage> originalImage;
  std::shared_ptr<UIImage> editedImage;  // only with editing allowed
};

class UIImagePickerControllerDelegate {
 public:
  virtual ~UIImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                                  const UIImagePickerMediaInfo&) {}
  virtual void imagePickerControllerDidCancel(UIImagePickerController&) {}
};

class UIImagePickerController : public UIViewController {
 public:
  UIImagePickerController();

  static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);

  UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
  void setSourceType(UIImagePickerControllerSourceType type) { sourceType_ = type; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
  std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIImagePickerControllerDelegate>& delegate) { delegate_ = delegate; }

  // The files offered, full paths in name order.
  std::vector<std::string> availableImagePaths() const;
  // Hands the picture at `index` to the delegate; false when there is no such readable picture.
  [[nodiscard]] bool pickImageAtIndex(size_t index);
  void cancel();

  void viewDidLoad() override;

 private:
  UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
};

struct PickerSettings {
  static std::string folder();
  static void setFolder(const std::string& folder);
  static void resetForTesting();
};

enum class AVAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

struct CameraSettings {
  // The video capture device's permission.
  static AVAuthorizationStatus authorizationStatus();
  static bool hasCamera();
  static void set(AVAuthorizationStatus status, bool hasCamera);
  static void resetForTesting();
};

// The capture device's permission for video, as the client asks for it.
inline AVAuthorizationStatus AVCaptureDeviceAuthorizationStatusForVideo() { return CameraSettings::authorizationStatus(); }
