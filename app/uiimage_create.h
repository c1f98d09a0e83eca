// Images made in code: from a colour, a gradient, a blur, or a file of a resource bundle. Images
// come back at scale 1 unless read from a file; nullptr when a size is empty or a file unreadable.
// Main thread (like the images of the view toolkit), but for blurEffect.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/color.h"
#include "platform/ui/image.h"

class CGImage;

class UIImageCreate {
 public:
  UIImageCreate() = delete;
  // `size` filled with `color`, corners rounded by `radius` (transparent outside).
  static UIImagePtr imageFromColor(const UIColor& color, CGSize size, CGFloat radius);
  // A linear gradient: direction 0 left to right, 1 top to bottom, any other top-left to
  // bottom-right.
  static UIImagePtr imageWithGradientFromColor(const UIColor& from, const UIColor& to, CGSize size, int direction);
  // Blur radius 6, white tint at alpha 0.2, saturation kept.
  static UIImagePtr addBlurEffect(const UIImagePtr& image);
  // The same blur on pixels handed over to it (blurred in place), on any thread: a large picture is
  // blurred off the main thread this way.
  static CGImage blurEffect(CGImage picture);
  // addBlurEffect's picture made on the picture queue, handed to `done` on the main thread (nothing
  // comes when the image's bytes do not decode there). False, and nothing queued, for an image with
  // neither bytes nor pixels. A cover of 640 × 640 took most of a tenth of a second to blur, which held
  // the window as it came; the work holds the picture's bytes or pixels and nothing of a view.
  [[nodiscard]] static bool blurOnPictureQueue(const UIImagePtr& image, std::function<void(UIImagePtr)> done);
  // "<name>.png" in the folder `bundle` of the resources, stretchable with caps of 0.2, 0.8, 0.2,
  // 0.2 times its width (top, left, bottom, right).
  static UIImagePtr imageNamed(std::string_view name, std::string_view bundle);
};
