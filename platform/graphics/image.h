// Bitmaps: decoding and encoding PNG and JPEG, and the image operations the screens use (colour and
// gradient images, crop, scale, rounded corners, cap-inset stretching, blur with tint and
// saturation). A bitmap has pixels and a scale (pixels per point), like the home platform's images:
// a 2x image of 88×88 pixels is 44×44 points.
//
// A value type: copying copies the pixels. Pixels are 32-bit premultiplied ARGB in native byte order
// (Cairo's image format), rows packed. Any thread; one thread at a time per object. Failures (bad
// data, unreadable files, sizes of 0) come back as an empty optional or a null image, never as an
// exception.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

// How a picture is brought to a size: scaled, keeping its shape, to lie within it or to cover it.
enum class CGImageFit { Within, Covering };

class CGImage {
 public:
  // The null image: no pixels.
  CGImage() = default;
  // Transparent pixels; a size of 0 or below gives the null image.
  CGImage(int pixelWidth, int pixelHeight, CGFloat scale = 1);

  bool isNull() const { return width_ == 0 || height_ == 0; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  CGFloat scale() const { return scale_; }
  // The size in points.
  CGSize size() const { return {width_ / scale_, height_ / scale_}; }

  uint32_t* data() { return pixels_.data(); }
  const uint32_t* data() const { return pixels_.data(); }
  // The colour at a pixel (not premultiplied); clear outside the image.
  UIColor pixelAt(int x, int y) const;

  // Conversions to and from the view toolkit's pixel form (the same layout). An image given up
  // (std::move(image).toBitmap()) hands its pixels over, uncopied, and is left null.
  static CGImage fromBitmap(const ImageBitmap& bitmap, CGFloat scale = 1);
  std::shared_ptr<const ImageBitmap> toBitmap() const&;
  std::shared_ptr<const ImageBitmap> toBitmap() &&;

  // ---- Codecs ----
  // The most pixels a picture is decoded to: more than the largest phone camera takes, less than a
  // few bytes of a crafted header can claim (a PNG or JPEG of tens of thousands of pixels a side, whose
  // decoding would take gigabytes). A picture past it does not decode.
  static constexpr int64_t kMaximumDecodedPixels = int64_t{1} << 27;
  // PNG or JPEG, told apart by their signatures. A camera's JPEG comes upright: turned as the
  // orientation its EXIF block records (UIImage::readOrientation), so it has no orientation left.
  static std::optional<CGImage> imageWithData(std::string_view bytes, CGFloat scale = 1);
  // PNG or JPEG bytes, upright, at the size `fit` gives them in a box of `box` pixels, never larger
  // than the picture itself. A JPEG is decoded straight at about that size, so a camera's photo made into a
  // small picture costs a small part of its full size in time and memory; a PNG is decoded whole and
  // scaled.
  static std::optional<CGImage> imageWithData(std::string_view bytes, CGImageFit fit, CGSize box, CGFloat scale = 1);
  // Reads a file; a name ending in "@2x" or "@3x" before the extension gives that scale.
  static std::optional<CGImage> imageWithContentsOfFile(const std::string& path);
  std::optional<std::string> pngData() const;
  // Quality 0 … 1 (clamped); JPEG has no alpha, so transparent pixels come out over white.
  std::optional<std::string> jpegData(double quality) const;
  bool writePNG(const std::string& path) const;

  // ---- Making and changing images ----
  // A rectangle of one colour, `size` points at `scale`.
  static CGImage imageWithColor(const UIColor& color, CGSize size, CGFloat scale = 1);
  // A two-colour linear gradient from the top to the bottom (vertical) or from left to right.
  static CGImage gradientImage(const UIColor& from, const UIColor& to, CGSize size, bool vertical,
                               CGFloat scale = 1);
  // The part inside `rect` (in points of this image), cut to the image; the null image when nothing
  // is left.
  CGImage cropped(CGRect rect) const;
  // The image drawn scaled into `size` points at this image's scale.
  CGImage scaledToSize(CGSize size) const;
  // The image with its corners cut round by `radius` points (transparent outside).
  CGImage roundedImage(CGFloat radius) const;
  // The image stretched to `size` points keeping the cap insets (points) unscaled: corners as they
  // are, edges stretched along their length, the middle in both directions. Insets larger than the
  // image are cut to it.
  CGImage stretchedToSize(CGSize size, UIEdgeInsets capInsets) const;
  // The part of stretchedToSize(size, capInsets) within `part` (points of the stretched image),
  // grown to whole pixels and cut to the image; `origin` gets where that part begins. A picture
  // stretched taller than any bitmap may be (a bubble round a very long message) is painted this
  // way where it shows. A null image when the part misses the stretched image.
  CGImage stretchedPart(CGSize size, UIEdgeInsets capInsets, CGRect part, CGPoint* origin) const;
  // A blur of about `radius` points (three box passes, which approach a Gaussian), then the colour
  // saturation multiplied by `saturation` (1 keeps it, 0 gives grey), then `tint` painted over it
  // at its own alpha. A radius of 0 or below skips the blur. An image given up
  // (std::move(image).blurred(...)) is blurred in its own pixels and left null.
  CGImage blurred(CGFloat radius, std::optional<UIColor> tint, CGFloat saturation) const&;
  CGImage blurred(CGFloat radius, std::optional<UIColor> tint, CGFloat saturation) &&;

  bool operator==(const CGImage&) const = default;

 private:
  int width_ = 0;
  int height_ = 0;
  CGFloat scale_ = 1;
  std::vector<uint32_t> pixels_;
};
