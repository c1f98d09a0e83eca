// Stand-ins for the system's image picker and the camera's permission.
//
// The picker is a navigation stack presented over the opener: a grid of the pictures of a folder
// (PNG and JPEG files, sorted by name), four to a row, under a bar with a back button at the left and
// "取消" at the right, for the photo library and the camera alike. The folder is
// PickerSettings::setFolder (tests), else the environment variable TAVI_PICKER_FOLDER at first use,
// else the photo album's folder (tavi::PhotoAlbum), so a picture saved there is offered too. An empty
// or missing folder shows "没有照片". Each cell shows its picture's centred square decoded at the
// cell's size on the worker pool, the cells in sight first; until it comes the cell is grey, and the
// grid scrolls and takes taps meanwhile. A tap on a picture picks it (pickImageAtIndex); the back
// button, "取消" and the escape gesture (the keyboard's Escape) cancel. The original image is the
// file's bytes, decoded only when asked for. With editing allowed the edited image is the picture's
// centred square, as the system's square crop gives it untouched, at most the screen's width in
// pixels across (one pixel a point), cut on the worker pool: a phone's photo takes a large part of a
// second, so the choice is handed over on a later turn of the main loop, and taps meanwhile choose
// nothing more. The delegate hears the outcome and dismisses the picker;
// without a delegate a cancel dismisses it. Taps and escapes that come while the picker is being
// dismissed are ignored, so one choice is handed over once.
//
// The camera's permission and presence come from settings too: CameraSettings (tests), or
// TAVI_CAMERA ("authorized" (the default), "denied", "restricted", "notDetermined", "none": no camera).
// A screen whose camera source is not available tells the person so with alertCameraUnavailable.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/navigation_controller.h"

class UIImage;
class UIImagePickerController;
struct ImageBitmap;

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

class UIImagePickerController : public UINavigationController {
 public:
  UIImagePickerController();

  static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);
  // The alert "没有检测到摄像头" with "确定", for a screen asked for the camera on a phone without one;
  // the screen stays as it was.
  static void alertCameraUnavailable();

  UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
  void setSourceType(UIImagePickerControllerSourceType type) { sourceType_ = type; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
  std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIImagePickerControllerDelegate>& delegate) { delegate_ = delegate; }

  // The files offered, full paths in name order.
  std::vector<std::string> availableImagePaths() const;
  // Hands the picture at `index` to the delegate (with editing allowed, once its square is made);
  // false when there is no such readable picture. True while a choice is on its way, which stays the
  // one handed over.
  [[nodiscard]] bool pickImageAtIndex(size_t index);
  // Tells the delegate; without one the picker dismisses itself.
  void cancel();

  // The escape gesture cancels, as "取消" does.
  bool accessibilityPerformEscape() override;

 private:
  UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
  // The choice whose square is being made, and which choice that is (a cancel forgets it).
  std::optional<UIImagePickerMediaInfo> choosing_;
  uint64_t choice_ = 0;
  void squareMade(uint64_t choice, std::shared_ptr<const ImageBitmap> pixels, CGFloat scale);
};

struct PickerSettings {
  static std::string folder();
  static void setFolder(const std::string& folder);
  // Tests only: what each cell's picture waits for on the worker pool before it is decoded (set
  // when the decoding is handed over), so a test sees the picker while its pictures are on the way.
  static void setDecodeGateForTesting(std::function<void()> gate);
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
