// Images: by name from the resources folder, from files and data, made from pixels, stretchable with
// cap insets. An image knows its size (points), scale and source; pixels are decoded on demand by
// the decoder the graphics backend installs, so the toolkit itself needs no image codecs.
// Images are immutable and shared (std::shared_ptr<UIImage>); main thread, like the views.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

// Decoded pixels: premultiplied ARGB in native 32-bit words, row by row (the graphics backend's layout).
struct ImageBitmap {
  int width = 0;   // pixels
  int height = 0;  // pixels
  std::vector<uint32_t> pixels;
};

enum class UIImageResizingMode { Tile, Stretch };
enum class UIImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };
// How the pixels are turned to be seen upright, as a camera records it beside a photo.
enum class UIImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };
// A quarter turn either way: the picture's width is the stored pixels' height.
inline bool UIImageOrientationSwapsSides(UIImageOrientation o) {
  return o == UIImageOrientation::Left || o == UIImageOrientation::Right || o == UIImageOrientation::LeftMirrored ||
         o == UIImageOrientation::RightMirrored;
}

struct UIImageDecodedPixels;

class UIImage {
 public:
  // The pixels of an image read from a file or data; nullptr when they cannot be decoded.
  using Decoder = std::function<std::shared_ptr<const ImageBitmap>(const std::string& encoded)>;

  // Size of the stand-in returned for a name that is not in the resources folder.
  static constexpr CGSize kPlaceholderSize{24, 24};

  // The image called `name` in the resources folder (Bundle::main()): the name as a file
  // ("a@2x.png"), else name@2x.png, name.png, name@3x.png, then the same with .jpg. The scale comes
  // from the "@2x"/"@3x" suffix. Images by name are cached. A missing image gives a placeholder of
  // kPlaceholderSize (isPlaceholder() true) and a warning in the log, never nullptr; an empty name
  // gives nullptr.
  static std::shared_ptr<UIImage> imageNamed(std::string_view name);
  // nullptr when the file is missing or is not a PNG or JPEG whose size can be read.
  static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
  // A camera's photo is upright: its size is the turned one and imageOrientation() is the turn its
  // file records (see readOrientation); the decoder hands over pixels already turned.
  static std::shared_ptr<UIImage> imageWithData(std::string data, CGFloat scale = 1);
  // An image made in code (drawn or generated), `scale` pixels per point.
  static std::shared_ptr<UIImage> imageWithBitmap(std::shared_ptr<const ImageBitmap> bitmap, CGFloat scale = 1);
  // An image of a given size without pixels yet (what an offscreen context gives when no graphics
  // backend is installed).
  static std::shared_ptr<UIImage> imageWithSize(CGSize size, CGFloat scale = 1);

  // Installs the decoder used by bitmap(); an empty function removes it.
  static void setDecoder(Decoder decoder);
  // Forgets the images cached by name (tests that change the resources folder).
  static void clearNamedCache();

  CGSize size() const { return size_; }
  CGFloat scale() const { return scale_; }
  // The name asked for (imageNamed) and the file read, when there was one.
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  bool isPlaceholder() const { return placeholder_; }
  UIEdgeInsets capInsets() const { return capInsets_; }
  UIImageResizingMode resizingMode() const { return resizingMode_; }
  UIImageRenderingMode renderingMode() const { return renderingMode_; }
  // The turn the stored pixels took to be seen upright (Up for images made in code). The pixels
  // bitmap() gives are upright already: this is not to be applied to them again.
  UIImageOrientation imageOrientation() const { return orientation_; }
  void setImageOrientation(UIImageOrientation orientation) { orientation_ = orientation; }
  // The encoded bytes of an image read from a file or data ("" for others).
  const std::string& encodedData() const;

  // Pixels: those the image was made with, else the installed decoder's result for the encoded
  // bytes, else nullptr. Decoded pixels are kept while drawing passes ask for them (see
  // beginDrawingPass) or someone holds them; after that they are decoded again when asked for.
  std::shared_ptr<const ImageBitmap> bitmap() const;
  // A pass that draws a whole tree begins (on this thread): decoded pixels that neither of the last
  // two passes asked for are let go.
  static void beginDrawingPass();
  // What tells this image's pixels from others' without reading them each time: a digest of its
  // encoded bytes or of the pixels it was made with, worked out on the first call and kept (an
  // image never changes). Equal for copies and for images made from the same bytes or pixels; 0 for
  // an image without either.
  uint64_t contentDigest() const;
  // A drawing pass that takes the image by its digest asks for its pixels as a painting pass would:
  // pixels already decoded are kept as long, none are decoded.
  void keepDecodedPixels() const;

  std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets,
                                                       UIImageResizingMode mode = UIImageResizingMode::Tile) const;
  std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;

  // Reads the pixel size of PNG or JPEG bytes without decoding them, as stored (before the turn
  // readOrientation gives); false for anything else.
  [[nodiscard]] static bool readPixelSize(std::string_view data, int* width, int* height);
  // The turn a camera recorded for the pixels of JPEG bytes: the orientation (1 to 8) in the EXIF
  // block of their first APP1 segment with one. Up for PNG and for anything else, and for a block
  // that does not hold together: the bytes come from outside, so nothing is read beyond the segment.
  static UIImageOrientation readOrientation(std::string_view data);

  UIImage() = default;

 private:
  CGSize size_;
  CGFloat scale_ = 1;
  std::string name_;
  std::string path_;
  bool placeholder_ = false;
  UIEdgeInsets capInsets_;
  UIImageResizingMode resizingMode_ = UIImageResizingMode::Tile;
  UIImageRenderingMode renderingMode_ = UIImageRenderingMode::Automatic;
  UIImageOrientation orientation_ = UIImageOrientation::Up;
  std::shared_ptr<const std::string> encoded_;
  // Made from pixels: kept with the image.
  std::shared_ptr<const ImageBitmap> bitmap_;
  // Pixels decoded from the encoded bytes, shared by the copies of the image (same bytes); drawing
  // passes let them go when no pass asked for them lately.
  std::shared_ptr<UIImageDecodedPixels> decoded_;
  // The encoded bytes did not decode.
  mutable bool decodeTried_ = false;
  // contentDigest() once worked out.
  mutable uint64_t contentDigest_ = 0;
};

using UIImagePtr = std::shared_ptr<UIImage>;
