/*
 * Draws, blurs or loads pictures and hands them back as UIImage objects. Drawing and blurring work
 * on CGImage values, and toUIImage turns the result into a UIImage, passing a null picture on as
 * nullptr. The blur runs either at once in the caller or on the picture queue; both ways go
 * through blurEffect, so they share the same settings.
 */
#include "app/uiimage_create.h"

#include <string>

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue.h"

namespace {

UIImagePtr toUIImage(CGImage image) {
  if (image.isNull()) return nullptr;
  // Taken before the move below: once the pixels have been moved out, the picture can no longer be
  // relied on for its scale.
  const CGFloat scale = image.scale();
  return UIImage::imageWithBitmap(std::move(image).toBitmap(), scale);
}

}  // namespace

UIImagePtr UIImageCreate::imageFromColor(const UIColor& color, CGSize size, CGFloat radius) {
  CGImage filled = CGImage::imageWithColor(color, size, 1);
  return toUIImage(filled.roundedImage(radius));
}

UIImagePtr UIImageCreate::imageWithGradientFromColor(const UIColor& from, const UIColor& to, CGSize size,
                                                     int direction) {
  if (size.width <= 0 || size.height <= 0) return nullptr;
  CGBitmapContext context(size, 1);
  // The gradient starts at the origin, so the end point alone sets the direction. For 100 × 50 it
  // is (100, 0), (0, 50) or (100, 50).
  CGPoint end = direction == 0   ? CGPointMake(size.width, 0)
                : direction == 1 ? CGPointMake(0, size.height)
                                 : CGPointMake(size.width, size.height);
  // The flags carry the end colours on past the start and end points, so no edge is left without
  // colour.
  context.drawLinearGradient(CGGradient::twoStop(from, to), CGPointZero, end,
                             kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
  return toUIImage(context.image());
}

UIImagePtr UIImageCreate::addBlurEffect(const UIImagePtr& image) {
  if (!image) return nullptr;
  auto bitmap = image->bitmap();
  if (!bitmap) return nullptr;
  // Blurred in the copy's own pixels: a cover is a megabyte or more, and each further copy showed in
  // the peak memory of the page that opens it.
  return toUIImage(blurEffect(CGImage::fromBitmap(*bitmap, image->scale())));
}

CGImage UIImageCreate::blurEffect(CGImage picture) { return std::move(picture).blurred(6, UIColor(1, 1, 1, 0.2), 1.0); }

bool UIImageCreate::blurOnPictureQueue(const UIImagePtr& image, std::function<void(UIImagePtr)> done) {
  if (!image) return false;
  std::string bytes = image->encodedData();
  // Pixels are fetched only when there are no encoded bytes; otherwise decoding is left to the
  // queue, away from the calling thread.
  std::shared_ptr<const ImageBitmap> pixels = bytes.empty() ? image->bitmap() : nullptr;
  if (bytes.empty() && !pixels) return false;
  // The scale is copied here and the image itself is not captured, so the work does not touch a
  // main-thread object from the queue.
  tavi::pictureQueue().async([done = std::move(done), bytes = std::move(bytes), pixels = std::move(pixels),
                              scale = image->scale()]() mutable {
    CGImage picture = pixels ? CGImage::fromBitmap(*pixels, scale) : CGImage::imageWithData(bytes, scale).value_or(CGImage());
    if (picture.isNull()) return;  // bytes the screens' own decoder could not read either
    auto blurred = blurEffect(std::move(picture)).toBitmap();
    // The UIImage is made inside this block because such images belong to the main thread; only
    // the bitmap crosses over.
    tavi::dispatchMain([done = std::move(done), blurred = std::move(blurred), scale] {
      done(UIImage::imageWithBitmap(blurred, scale));
    });
  });
  return true;
}

UIImagePtr UIImageCreate::imageNamed(std::string_view name, std::string_view bundle) {
  std::string path =
      tavi::joinPath(tavi::joinPath(tavi::Bundle::main().resourcePath(), bundle), std::string(name) + ".png");
  auto image = UIImage::imageWithContentsOfFile(path);
  if (!image) return nullptr;
  CGFloat w = image->size().width;
  // All four caps come from the width, the height is not consulted: a picture 50 wide gets top 10,
  // left 40, bottom 10, right 10.
  return image->resizableImageWithCapInsets(UIEdgeInsetsMake(0.2 * w, 0.8 * w, 0.2 * w, 0.2 * w),
                                            UIImageResizingMode::Stretch);
}
