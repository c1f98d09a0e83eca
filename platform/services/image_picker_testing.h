// Test helpers for the image picker as a person meets it in a window: a folder of pictures for it to
// offer, and taps on its grid and its bar through the window's hit-testing. Main thread; tests only.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/graphics/camera_photo_testing.h"
#include "platform/graphics/image.h"
#include "platform/services/image_picker.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace image_picker_testing {

// What a phone's camera takes: 4032 x 3024 pixels.
inline constexpr CGSize kPhonePhotoSize{4032, 3024};

// A phone camera's photo as its JPEG file holds it: a gradient from red at the top to blue at the
// bottom, or (`blueTop`) the other way round. Each is made once in a process: making one takes a
// noticeable part of a second.
inline const std::string& phonePhoto(bool blueTop) {
  static const std::array<std::string, 2> photos = [] {
    const UIColor red(0.8, 0.2, 0.2, 1), blue(0.2, 0.2, 0.8, 1);
    auto make = [](const UIColor& top, const UIColor& bottom) {
      return CGImage::gradientImage(top, bottom, kPhonePhotoSize, true).jpegData(0.9).value_or("");
    };
    return std::array<std::string, 2>{make(red, blue), make(blue, red)};
  }();
  return photos[blueTop ? 1 : 0];
}

// A phone camera's photo taken upright (portrait) as its JPEG file holds it: the 4032 x 3024 pixels as
// the sensor read them, red at the left and blue at the right, and the orientation 6 that turns them
// a quarter clockwise to be seen red at the top. Made once in a process.
inline const std::string& portraitPhonePhoto() {
  static const std::string photo = camera_photo_testing::withOrientation(
      CGImage::gradientImage(UIColor(0.8, 0.2, 0.2, 1), UIColor(0.2, 0.2, 0.8, 1), kPhonePhotoSize, false)
          .jpegData(0.9)
          .value_or(""),
      6);
  return photo;
}

// How many of a phone's photos a folder holds.
struct PhonePhotos {
  explicit PhonePhotos(size_t photos) : count(photos) {}
  size_t count;
};

// A folder of plain pictures, one per size given ("1.png", "2.png", … in that order, each of its own
// colour), or of a phone's photos ("01.jpg", "02.jpg", …, red at the top and blue at the top in
// turn), which the picker offers while this lives.
class ScopedPickerFolder {
 public:
  ScopedPickerFolder(const std::string& path, PhonePhotos photos) : ScopedPickerFolder(path, std::vector<CGSize>{}) {
    for (size_t i = 0; i < photos.count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%02zu.jpg", i + 1);
      // Checked by what the picker offers.
      (void)tavi::writeFileAtomically(tavi::joinPath(path_, name), phonePhoto(i % 2 == 1));
    }
  }
  ScopedPickerFolder(const std::string& path, const std::vector<CGSize>& sizes) : path_(path) {
    (void)tavi::makeDirectories(path_);  // a folder that cannot be made shows as an empty picker
    for (size_t i = 0; i < sizes.size(); ++i) {
      const double shade = static_cast<double>(i + 1) / static_cast<double>(sizes.size() + 1);
      (void)CGImage::imageWithColor(UIColor(shade, 0.4, 1 - shade, 1), sizes[i])
          .writePNG(tavi::joinPath(path_, std::to_string(i + 1) + ".png"));  // checked by what the picker offers
    }
    PickerSettings::setFolder(path_);
  }
  ~ScopedPickerFolder() {
    PickerSettings::resetForTesting();
    (void)tavi::removeItem(path_);  // a temporary folder; what is left does no harm
  }
  ScopedPickerFolder(const ScopedPickerFolder&) = delete;
  ScopedPickerFolder& operator=(const ScopedPickerFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Holds the decoding of the picker's cells: each picture handed to the worker pool while this lives
// waits there until release() or the end of the scope, so a test sees the picker with its pictures on
// the way. Make it after the ScopedPickerFolder, which lets go of it as it ends.
class HeldPictureDecoding {
 public:
  HeldPictureDecoding() {
    // Each waiting picture, once let through, lets the next one through; the tasks keep the gate alive.
    PickerSettings::setDecodeGateForTesting([gate = gate_] {
      (void)gate->wait(3600);  // a wait the manual clock sees; released, or the test long over
      gate->signal();
    });
  }
  ~HeldPictureDecoding() { release(); }
  HeldPictureDecoding(const HeldPictureDecoding&) = delete;
  HeldPictureDecoding& operator=(const HeldPictureDecoding&) = delete;

  void release() {
    if (released_) return;
    released_ = true;
    PickerSettings::setDecodeGateForTesting(nullptr);
    gate_->signal();
  }

 private:
  std::shared_ptr<tavi::Semaphore> gate_ = std::make_shared<tavi::Semaphore>();
  bool released_ = false;
};

// The picker shown in front of everything else in `window`, nullptr when the frontmost screen is not one.
inline std::shared_ptr<UIImagePickerController> frontPicker(const std::shared_ptr<UIWindow>& window) {
  std::shared_ptr<UIViewController> front = window ? window->rootViewController() : nullptr;
  while (front && front->presentedViewController()) front = front->presentedViewController();
  return std::dynamic_pointer_cast<UIImagePickerController>(front);
}

// The grid of the front picker, laid out.
inline std::shared_ptr<UICollectionView> pickerGrid(const std::shared_ptr<UIWindow>& window) {
  auto picker = frontPicker(window);
  if (!picker || !picker->topViewController()) return nullptr;
  window->layoutIfNeeded();
  return tavi::findView<UICollectionView>(picker->topViewController()->view());
}

// A tap through the window on the front picker's picture `index`; false when it is not on screen.
[[nodiscard]] inline bool tapPicture(const std::shared_ptr<UIWindow>& window, size_t index) {
  auto grid = pickerGrid(window);
  auto cell = grid ? grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(static_cast<long>(index), 0)) : nullptr;
  return cell && tavi::tapView(cell);
}

// A tap through the window on the front picker's back button at the left of its bar.
[[nodiscard]] inline bool tapBack(const std::shared_ptr<UIWindow>& window) {
  auto picker = frontPicker(window);
  auto item = picker && picker->topViewController() ? picker->topViewController()->navigationItem().leftBarButtonItem()
                                                    : nullptr;
  window->layoutIfNeeded();
  return item && item->customView() && tavi::tapView(item->customView());
}

// A tap through the window on the front picker's "取消" at the right of its bar.
[[nodiscard]] inline bool tapCancel(const std::shared_ptr<UIWindow>& window) {
  auto picker = frontPicker(window);
  if (!picker) return false;
  window->layoutIfNeeded();
  auto button = tavi::findViewWithText(picker->navigationBar(), "取消");
  return button && tavi::tapView(button);
}

// The ways a person leaves the front picker without a picture: its back button, its "取消", and
// the Escape key (what a host does with it). Each returns false when its control was not there.
struct WayOut {
  const char* name;
  bool (*leave)(const std::shared_ptr<UIWindow>& window);
};
inline const std::vector<WayOut>& waysOut() {
  static const std::vector<WayOut> ways = {
      {"the bar's back button", [](const std::shared_ptr<UIWindow>& window) { return tapBack(window); }},
      {"取消", [](const std::shared_ptr<UIWindow>& window) { return tapCancel(window); }},
      {"Escape", [](const std::shared_ptr<UIWindow>& window) { return window->performEscape(); }},
  };
  return ways;
}

}  // namespace image_picker_testing
