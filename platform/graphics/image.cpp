/*
 * Turns encoded pictures into pixels and back, and derives new pictures by cropping, scaling,
 * stretching, rounding and blurring. Decoding picks PNG or JPEG from the leading bytes and checks
 * the picture's size against a limit before the pixels are allocated. Pixels are 32-bit ARGB in
 * packed rows from the top down, with the colours already multiplied by alpha, so Cairo can use
 * the memory in place. Sizes for drawing are in points, which the image's scale turns into pixels.
 * Failure comes back as nullopt or a null image, so results need testing before use.
 */
#include "platform/graphics/image.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"

namespace {

// Takes plain colour parts and stores them premultiplied, rounded to the nearest step. Red at
// alpha 0.5 gives 127.5, rounded to 128, for both alpha and red: 0x80800000.
uint32_t pack(double r, double g, double b, double a) {
  auto c = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return c(a) << 24 | c(r * a) << 16 | c(g * a) << 8 | c(b * a);
}

// ---- PNG through Cairo's reader and writer ----

struct ReadCursor {
  std::string_view bytes;
  size_t offset = 0;
};

cairo_status_t readChunk(void* closure, unsigned char* data, unsigned int length) {
  auto* cursor = static_cast<ReadCursor*>(closure);
  // Cairo wants exactly `length` bytes, so a file cut short fails here instead of being read past
  // its end. The offset never passes the size, which keeps the unsigned subtraction from wrapping.
  if (cursor->bytes.size() - cursor->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, cursor->bytes.data() + cursor->offset, length);
  cursor->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

bool tooLargeToDecode(int64_t width, int64_t height) {
  // The product is taken in 64 bits: 50000 × 50000 is 2.5 billion, more than an int holds. A
  // picture of exactly the limit is still decoded.
  if (width * height <= CGImage::kMaximumDecodedPixels) return false;
  TAVI_LOG(Warning, "graphics", "a picture of " + std::to_string(width) + "×" + std::to_string(height) +
                                    " pixels is past what is decoded");
  return true;
}

std::optional<CGImage> decodePNG(std::string_view bytes, CGFloat scale) {
  // The reader sizes its surface from the header before it reads a pixel.
  int width = 0, height = 0;
  if (!UIImage::readPixelSize(bytes, &width, &height) || tooLargeToDecode(width, height)) return std::nullopt;
  ReadCursor cursor{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readChunk, &cursor);
  // Cairo reports failure through an error surface, not a null pointer, and that surface is
  // released like any other.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  // Whatever format the file had, the pixels come out as premultiplied ARGB: the reader's own
  // (ARGB, or RGB with an opaque alpha) are copied straight over, any other is painted over first.
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    surface = argb;
  }
  // Pending drawing has to reach the memory before the pixels are read directly.
  cairo_surface_flush(surface);
  CGImage image(w, h, scale);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < h && !image.isNull(); ++y) {
    uint32_t* row = image.data() + static_cast<size_t>(y) * w;
    // Rows are copied one at a time because the stride is Cairo's choice, while the image's own
    // rows are packed without gaps.
    std::memcpy(row, data + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 4);
    // In RGB24 the top byte is unused and may hold anything, so alpha is set to opaque here.
    if (format == CAIRO_FORMAT_RGB24) {
      for (int x = 0; x < w; ++x) row[x] |= 0xff000000u;
    }
  }
  cairo_surface_destroy(surface);
  if (image.isNull()) return std::nullopt;
  return image;
}

// ---- JPEG through libjpeg, with errors turned into a jump back ----

struct JpegError {
  // Must stay the first member: jpegErrorExit gets a pointer to the manager and casts it to the
  // whole JpegError to find the jump buffer.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that this handler not return, and its default one ends the process. The jump
// lands in the function that called setjmp, which must still be running.
void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings are dropped and decoding goes on; errors take the other route, through jpegErrorExit.
void jpegQuiet(j_common_ptr, int) {}

// Where each stored pixel of a w × h picture goes in the upright one a camera's orientation gives:
// the index `origin + x * across + y * down` in the upright pixels.
struct UprightPlacement {
  int width = 0, height = 0;  // upright
  ptrdiff_t origin = 0, across = 1, down = 0;

  // Take a stored picture of 3 × 2 turned Right: the upright one is 2 wide and 3 high, with origin
  // 1, across 2 and down -1. Stored pixel (0, 0) goes to index 1, the top right corner, and (2, 1)
  // to 1 + 4 - 1 = 4, the bottom left.
  UprightPlacement(UIImageOrientation orientation, int w, int h) {
    const bool swaps = UIImageOrientationSwapsSides(orientation);
    width = swaps ? h : w;
    height = swaps ? w : h;
    // Signed and pointer-wide, because the steps can be negative and the products can be large.
    const ptrdiff_t W = width, lastX = w - 1, lastY = h - 1;
    switch (orientation) {
      case UIImageOrientation::Up: origin = 0, across = 1, down = W; break;
      case UIImageOrientation::UpMirrored: origin = lastX, across = -1, down = W; break;
      case UIImageOrientation::Down: origin = lastY * W + lastX, across = -1, down = -W; break;
      case UIImageOrientation::DownMirrored: origin = lastY * W, across = 1, down = -W; break;
      case UIImageOrientation::LeftMirrored: origin = 0, across = W, down = 1; break;
      case UIImageOrientation::Right: origin = lastY, across = W, down = -1; break;
      case UIImageOrientation::RightMirrored: origin = lastX * W + lastY, across = -W, down = -1; break;
      case UIImageOrientation::Left: origin = lastX * W, across = -W, down = 1; break;
    }
  }

  // Puts `count` stored RGB rows from row `y0` on, `w` pixels each, in their upright places. Rows
  // that become columns are written a strip at a time, so each store lands beside the last.
  void place(const unsigned char* rgb, int w, int y0, int count, uint32_t* out) const {
    auto pixel = [rgb, w](int x, int row) {
      const unsigned char* p = rgb + (static_cast<size_t>(row) * w + x) * 3;
      return 0xff000000u | p[0] << 16 | p[1] << 8 | p[2];
    };
    // Steps of one pixel mean that stored rows stay rows. A picture one row high that is turned
    // also comes here, as its upright width is 1; both branches reach the same indices, so only
    // the order of the stores differs.
    if (across == 1 || across == -1) {
      for (int row = 0; row < count; ++row) {
        uint32_t* line = out + origin + (y0 + row) * down;
        for (int x = 0; x < w; ++x) line[x * across] = pixel(x, row);
      }
    } else {
      for (int x = 0; x < w; ++x) {
        uint32_t* column = out + origin + x * across + y0 * down;
        for (int row = 0; row < count; ++row) column[row * down] = pixel(x, row);
      }
    }
  }
};

// `atLeast` (pixels as stored) lets the decoder work at the smallest eighth of the picture's size (1/8,
// 2/8, …) that is not smaller in either direction: the cost and the memory of decoding a camera's
// photo for a small picture shrink with the size asked for. The pixels come out turned upright as
// `orientation` says, straight from the decoder's rows: a photo turned costs no second picture.
std::optional<CGImage> decodeJPEG(std::string_view bytes, CGFloat scale, UIImageOrientation orientation,
                                  std::optional<CGSize> atLeast = std::nullopt) {
  // Rows decoded before they are placed: sixteen make a turned picture's stores fill whole cache lines.
  constexpr int kStripRows = 16;
  jpeg_decompress_struct info;
  JpegError error;
  std::vector<unsigned char> strip;
  // Kept behind a pointer that does not change after setjmp, so that it still holds its value when
  // an error jumps back. In return, each way out has to delete it.
  CGImage* image = new CGImage();
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegQuiet;
  // The direct call gives 0 and goes on. A later libjpeg error arrives here with 1, and rows
  // already decoded are dropped, so no partial picture gets out.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    delete image;
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // UprightPlacement::place reads three bytes a pixel, so grey pictures have to be expanded to RGB
  // as well.
  info.out_color_space = JCS_RGB;
  if (atLeast) {
    info.scale_denom = 8;
    // For a stored picture of 4000 × 3000 and a wish for 900 × 675, 1/8 gives 500 × 375, too
    // small, and 2/8 gives 1000 × 750, which is taken. If no step is large enough, the loop ends
    // at 8/8, the full size.
    for (unsigned eighths = 1; eighths <= 8; ++eighths) {
      info.scale_num = eighths;
      jpeg_calc_output_dimensions(&info);
      if (info.output_width >= atLeast->width && info.output_height >= atLeast->height) break;
    }
  }
  jpeg_calc_output_dimensions(&info);
  // The limit is applied to the reduced size, so a photo too large to decode whole can still be
  // decoded small.
  if (tooLargeToDecode(info.output_width, info.output_height)) {
    jpeg_destroy_decompress(&info);
    delete image;
    return std::nullopt;
  }
  jpeg_start_decompress(&info);
  const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  // Built from the reduced size, since that is the size of the rows that will arrive.
  const UprightPlacement placement(orientation, w, h);
  *image = CGImage(placement.width, placement.height, scale);
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  strip.resize(rowBytes * kStripRows);
  while (!image->isNull() && info.output_scanline < info.output_height) {
    const int y0 = static_cast<int>(info.output_scanline);
    JSAMPROW rows[kStripRows];
    for (int i = 0; i < kStripRows; ++i) rows[i] = strip.data() + rowBytes * static_cast<size_t>(i);
    int count = 0;
    // One call may deliver fewer rows than asked for, so the strip is filled in several. The last
    // strip may stay short, and `count` tells place() how many rows are real.
    while (count < kStripRows && info.output_scanline < info.output_height) {
      count += static_cast<int>(jpeg_read_scanlines(&info, rows + count, static_cast<JDIMENSION>(kStripRows - count)));
    }
    placement.place(strip.data(), w, y0, count, image->data());
  }
  // Finishing can itself fail and jump back, which is why the image is handed over only after it.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::optional<CGImage> out;
  if (!image->isNull()) out = std::move(*image);
  delete image;
  return out;
}

bool isJpeg(std::string_view bytes) {
  // The casts matter where char is signed: there the byte 0xff reads as -1 and would never equal
  // 0xff.
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xff &&
         static_cast<unsigned char>(bytes[1]) == 0xd8 && static_cast<unsigned char>(bytes[2]) == 0xff;
}

// The pixels of `image` as a Cairo surface that shares them (valid while the image lives unchanged).
cairo_surface_t* wrap(const CGImage& image) {
  // Cairo accepts no const pixels, hence the cast; the surface is for reading only. The stride of
  // four bytes a pixel holds because rows are packed.
  return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.data())),
                                             CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight(),
                                             image.pixelWidth() * 4);
}

// Rounds to the nearest pixel, halves away from zero: 10.3 points at scale 2 are 20.6, so 21
// pixels.
int toPixels(CGFloat points, CGFloat scale) { return static_cast<int>(std::lround(points * scale)); }

// One box pass over a line of `n` premultiplied pixels, `in` to `out` (not the same).
void boxBlurLine(const uint32_t* in, uint32_t* out, int n, int r) {
  int sum[4] = {0, 0, 0, 0};
  auto add = [&](uint32_t p, int sign) {
    for (int c = 0; c < 4; ++c) sum[c] += sign * static_cast<int>((p >> (c * 8)) & 0xff);
  };
  for (int x = -r; x <= r; ++x) add(in[std::clamp(x, 0, n - 1)], 1);
  const int count = 2 * r + 1;
  for (int x = 0; x < n; ++x) {
    uint32_t p = 0;
    // Adding half the count rounds to the nearest value: with three pixels, a sum of 100 gives 33
    // and 101 gives 34. A channel cannot exceed 255, and colours that were no larger than alpha
    // stay so, which keeps the pixel validly premultiplied.
    for (int c = 0; c < 4; ++c) p |= static_cast<uint32_t>((sum[c] + count / 2) / count) << (c * 8);
    out[x] = p;
    // Slides the window by one, adding the pixel that enters and removing the one that leaves. The
    // cost of a line thus does not grow with the length times the radius.
    add(in[std::clamp(x + r + 1, 0, n - 1)], 1);
    add(in[std::clamp(x - r, 0, n - 1)], -1);
  }
}

// Three box passes over lines of the pixels, one line at a time through buffers of one line: the
// blur needs no second picture beside the one it blurs.
class LineBlur {
 public:
  LineBlur(int length, int radius) : length_(length), radius_(radius) {
    // All buffers have the same length, which the comparison and the swap in blur() rely on.
    for (auto* line : {&in_, &last_, &a_, &b_, &out_}) line->resize(static_cast<size_t>(length));
  }
  // The line to blur next, to be filled.
  uint32_t* in() { return in_.data(); }
  // Blurs in() into the result.
  const uint32_t* blur() {
    // A line like the one before blurs to the same line. A shadow's shape is mostly such lines (its
    // flat middle, the empty margin), so this keeps its blur near the cost of its edges.
    const size_t bytes = static_cast<size_t>(length_) * 4;
    if (!haveLast_ || std::memcmp(in_.data(), last_.data(), bytes) != 0) {
      boxBlurLine(in_.data(), a_.data(), length_, radius_);
      boxBlurLine(a_.data(), b_.data(), length_, radius_);
      boxBlurLine(b_.data(), out_.data(), length_, radius_);
      // Keeps the line just blurred for the next comparison without copying it. The input buffer
      // is now a different one with old contents, so callers must call in() again and fill the
      // whole line before the next blur().
      std::swap(in_, last_);
      haveLast_ = true;
    }
    // This buffer is reused, so the result has to be copied out before the next call.
    return out_.data();
  }

 private:
  int length_, radius_;
  std::vector<uint32_t> in_, last_, a_, b_, out_;
  bool haveLast_ = false;
};

// Three box passes along the rows of `pixels`, then three down its columns, in place.
void boxBlur(uint32_t* pixels, int w, int h, int r) {
  LineBlur rows(w, r);
  // Blurring rows and then columns gives a blur in both directions. It can run in place because a
  // line is copied into the buffer before its pixels are overwritten.
  for (int y = 0; y < h; ++y) {
    uint32_t* row = pixels + static_cast<size_t>(y) * w;
    std::memcpy(rows.in(), row, static_cast<size_t>(w) * 4);
    std::memcpy(row, rows.blur(), static_cast<size_t>(w) * 4);
  }
  LineBlur columns(h, r);
  for (int x = 0; x < w; ++x) {
    uint32_t* in = columns.in();
    // A column is gathered into consecutive memory, so the same line code serves both directions.
    for (int y = 0; y < h; ++y) in[y] = pixels[static_cast<size_t>(y) * w + x];
    const uint32_t* out = columns.blur();
    for (int y = 0; y < h; ++y) pixels[static_cast<size_t>(y) * w + x] = out[y];
  }
}

}  // namespace

CGImage::CGImage(int pixelWidth, int pixelHeight, CGFloat scale) {
  // A side of zero or less leaves a null image without pixels, which callers detect with isNull().
  if (pixelWidth <= 0 || pixelHeight <= 0) return;
  width_ = pixelWidth;
  height_ = pixelHeight;
  // A scale of zero or less becomes 1, because other methods divide by it.
  scale_ = scale > 0 ? scale : 1;
  pixels_.assign(static_cast<size_t>(width_) * height_, 0);
}

CGImage CGImage::fromBitmap(const ImageBitmap& bitmap, CGFloat scale) {
  CGImage image(bitmap.width, bitmap.height, scale);
  // If the pixel count does not match the stated size, the result is a transparent image of that
  // size, never a buffer too short for its rows.
  if (!image.isNull() && bitmap.pixels.size() == image.pixels_.size()) image.pixels_ = bitmap.pixels;
  return image;
}

// Moves the pixels out of a copy, so this image keeps its own.
std::shared_ptr<const ImageBitmap> CGImage::toBitmap() const& { return CGImage(*this).toBitmap(); }

std::shared_ptr<const ImageBitmap> CGImage::toBitmap() && {
  auto bitmap = std::make_shared<ImageBitmap>();
  bitmap->width = width_;
  bitmap->height = height_;
  // The pixels change hands without being copied. This image is then reset to null, since its
  // width and height would otherwise describe pixels it no longer has.
  bitmap->pixels = std::move(pixels_);
  *this = CGImage();
  return bitmap;
}

UIColor CGImage::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return UIColor::clearColor();
  uint32_t p = pixels_[static_cast<size_t>(y) * width_ + x];
  double a = ((p >> 24) & 0xff) / 255.0;
  // Nothing can be recovered from a transparent pixel, and the division below would be by zero.
  if (a == 0) return UIColor::clearColor();
  // Undoes the premultiplication: 0x80800000 has 128 for both alpha and red, so red comes back as
  // 1 with alpha 128/255.
  return {((p >> 16) & 0xff) / 255.0 / a, ((p >> 8) & 0xff) / 255.0 / a, (p & 0xff) / 255.0 / a, a};
}

std::optional<CGImage> CGImage::imageWithData(std::string_view bytes, CGFloat scale) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  // The format is told from the content, so a wrong file extension does no harm. Other formats
  // yield nullopt.
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view(kPng, 8)) return decodePNG(bytes, scale);
  if (isJpeg(bytes)) return decodeJPEG(bytes, scale, UIImage::readOrientation(bytes));
  return std::nullopt;
}

std::optional<CGImage> CGImage::imageWithData(std::string_view bytes, CGImageFit fit, CGSize box, CGFloat scale) {
  int width = 0, height = 0;
  if (!UIImage::readPixelSize(bytes, &width, &height) || box.width <= 0 || box.height <= 0) return std::nullopt;
  const UIImageOrientation orientation = UIImage::readOrientation(bytes);
  // From here on the sizes are upright, as the box is.
  if (UIImageOrientationSwapsSides(orientation)) std::swap(width, height);
  const CGFloat across = box.width / width, down = box.height / height;
  // Within takes the smaller ratio so that both sides fit; otherwise the larger one makes the
  // picture cover the box. A photo of 3000 × 4000 upright in a box of 600 × 600 gives 0.15, so 450
  // × 600, or 0.2, so 600 × 800. The cap of 1 prevents enlarging.
  const CGFloat k = std::min<CGFloat>(1, fit == CGImageFit::Within ? std::min(across, down) : std::max(across, down));
  // A thin picture keeps at least one pixel: 1000 × 1 within 100 × 100 would otherwise round to a
  // height of 0.
  const CGSize pixels{std::max<CGFloat>(1, std::round(width * k)), std::max<CGFloat>(1, std::round(height * k))};
  std::optional<CGImage> decoded;
  if (isJpeg(bytes)) {
    // The decoder compares sizes as stored, so the sides are swapped back: 450 × 600 upright is
    // 600 × 450 stored.
    const CGSize stored = UIImageOrientationSwapsSides(orientation) ? CGSize{pixels.height, pixels.width} : pixels;
    decoded = decodeJPEG(bytes, scale, orientation, stored);
  } else {
    decoded = imageWithData(bytes, scale);
  }
  // A failed decode and an exact fit are both returned as they are, which spares a redraw.
  if (!decoded || (decoded->pixelWidth() == pixels.width && decoded->pixelHeight() == pixels.height)) return decoded;
  // scaledToSize takes points, so the wanted pixels are divided by the scale it will multiply by.
  return decoded->scaledToSize(CGSizeMake(pixels.width / decoded->scale_, pixels.height / decoded->scale_));
}

std::optional<CGImage> CGImage::imageWithContentsOfFile(const std::string& path) {
  std::optional<std::string> bytes = tavi::readFile(path);
  if (!bytes) return std::nullopt;
  std::string stem = path.substr(0, path.rfind('.') == std::string::npos ? path.size() : path.rfind('.'));
  CGFloat scale = 1;
  if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) scale = 2;
  if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) scale = 3;
  return imageWithData(*bytes, scale);
}

std::optional<std::string> CGImage::pngData() const {
  if (isNull()) return std::nullopt;
  cairo_surface_t* surface = wrap(*this);
  std::string out;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, writeChunk, &out);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return out;
}

std::optional<std::string> CGImage::jpegData(double quality) const {
  if (isNull()) return std::nullopt;
  jpeg_compress_struct info;
  JpegError error;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<unsigned char> row(static_cast<size_t>(width_) * 3);
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegQuiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width_);
  info.image_height = static_cast<JDIMENSION>(height_);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space set above, and they reset the quality, so this
  // call stands between the two.
  jpeg_set_defaults(&info);
  // Maps 0 to 1 onto libjpeg's 0 to 100, so 0.85 becomes 85; values outside are clamped first.
  jpeg_set_quality(&info, static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const uint32_t* src = pixels_.data() + static_cast<size_t>(info.next_scanline) * width_;
    for (int x = 0; x < width_; ++x) {
      uint32_t p = src[x];
      // Premultiplied over white: c + (255 - a).
      uint32_t inv = 255 - ((p >> 24) & 0xff);
      // JPEG has no alpha, so the picture is laid on white. For 0x80800000 the rest is 127: red
      // becomes 128 + 127 = 255, green and blue 127.
      row[x * 3] = static_cast<unsigned char>(std::min<uint32_t>(255, ((p >> 16) & 0xff) + inv));
      row[x * 3 + 1] = static_cast<unsigned char>(std::min<uint32_t>(255, ((p >> 8) & 0xff) + inv));
      row[x * 3 + 2] = static_cast<unsigned char>(std::min<uint32_t>(255, (p & 0xff) + inv));
    }
    unsigned char* rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // The buffer and size are final only after jpeg_finish_compress. libjpeg allocated the memory,
  // but the caller owns it, so it is copied and then freed.
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

bool CGImage::writePNG(const std::string& path) const {
  std::optional<std::string> bytes = pngData();
  // A null image or a failed encoding returns false before the file is touched.
  return bytes && tavi::writeFileAtomically(path, *bytes);
}

CGImage CGImage::imageWithColor(const UIColor& color, CGSize size, CGFloat scale) {
  CGImage image(toPixels(size.width, scale), toPixels(size.height, scale), scale);
  // One premultiplied value serves the whole image; a null image has no pixels, so nothing is
  // filled.
  std::fill(image.pixels_.begin(), image.pixels_.end(), pack(color.red(), color.green(), color.blue(), color.alpha()));
  return image;
}

CGImage CGImage::gradientImage(const UIColor& from, const UIColor& to, CGSize size, bool vertical, CGFloat scale) {
  CGBitmapContext context(size, scale);
  CGPoint end = vertical ? CGPoint{0, size.height} : CGPoint{size.width, 0};
  // The flags extend the end colours past both stops, so pixels at the edges are not left
  // transparent.
  context.drawLinearGradient(CGGradient::twoStop(from, to), {0, 0}, end,
                             kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
  return context.image();
}

CGImage CGImage::cropped(CGRect rect) const {
  rect = CGRectStandardize(rect);
  // Both edges are rounded, not the width, so neighbouring rectangles meet without a gap or
  // overlap: at scale 1, spans 0 to 2.5 and 2.5 to 5 share edge 3 and get 3 and 2 pixels.
  int x0 = std::max(0, toPixels(rect.origin.x, scale_));
  int y0 = std::max(0, toPixels(rect.origin.y, scale_));
  int x1 = std::min(width_, toPixels(rect.origin.x + rect.size.width, scale_));
  int y1 = std::min(height_, toPixels(rect.origin.y + rect.size.height, scale_));
  // A rectangle that misses the image, or rounds to nothing, gives a null image.
  if (x1 <= x0 || y1 <= y0) return CGImage();
  CGImage out(x1 - x0, y1 - y0, scale_);
  for (int y = y0; y < y1; ++y) {
    std::memcpy(out.pixels_.data() + static_cast<size_t>(y - y0) * out.width_,
                pixels_.data() + static_cast<size_t>(y) * width_ + x0, static_cast<size_t>(x1 - x0) * 4);
  }
  return out;
}

CGImage CGImage::scaledToSize(CGSize size) const {
  if (isNull() || size.width <= 0 || size.height <= 0) return CGImage();
  // The scale is kept, so a new size in points changes the number of pixels.
  CGBitmapContext context(size, scale_);
  context.drawImage(*this, CGRectMake(0, 0, size.width, size.height));
  return context.image();
}

CGImage CGImage::roundedImage(CGFloat radius) const {
  if (isNull()) return CGImage();
  CGSize s = size();
  CGBitmapContext context(s, scale_);
  context.addRoundedRect(CGRectMake(0, 0, s.width, s.height), radius);
  // The clip has to be in place before the image is drawn, or the corners would stay square.
  context.clip();
  context.drawImage(*this, CGRectMake(0, 0, s.width, s.height));
  return context.image();
}

CGImage CGImage::stretchedToSize(CGSize target, UIEdgeInsets caps) const {
  // The part is the whole target, so its origin is known to be zero and is dropped.
  CGPoint origin{};
  return stretchedPart(target, caps, CGRectMake(0, 0, target.width, target.height), &origin);
}

// Draws just `part` of the stretched image, so a large target costs no more pixels than the piece
// needed. `origin` receives the place of the result's top left corner in the target; it is left
// alone when the result is null for want of an image, a target or an overlap.
CGImage CGImage::stretchedPart(CGSize target, UIEdgeInsets caps, CGRect part, CGPoint* origin) const {
  if (isNull() || target.width <= 0 || target.height <= 0) return CGImage();
  part = CGRectIntersection(CGRectStandardize(part), CGRectMake(0, 0, target.width, target.height));
  if (CGRectIsNull(part) || part.size.width <= 0 || part.size.height <= 0) return CGImage();
  // Whole pixels, so that the part shows exactly the pixels the whole stretched image has there.
  const CGFloat x0 = std::floor(CGRectGetMinX(part) * scale_) / scale_;
  // At scale 2, a part from 3.3 to 7.2 widens to 3 and 7.5. The far edges are also held to the
  // target, which need not end on a whole pixel.
  const CGFloat y0 = std::floor(CGRectGetMinY(part) * scale_) / scale_;
  const CGFloat x1 = std::min(std::ceil(CGRectGetMaxX(part) * scale_) / scale_, target.width);
  const CGFloat y1 = std::min(std::ceil(CGRectGetMaxY(part) * scale_) / scale_, target.height);
  if (origin) *origin = CGPointMake(x0, y0);
  CGSize s = size();
  // The first cap is limited to the image and the second to what remains, so the middle is never
  // negative and clamp's bounds stay in order.
  caps.left = std::clamp(caps.left, 0.0, s.width);
  caps.right = std::clamp(caps.right, 0.0, s.width - caps.left);
  caps.top = std::clamp(caps.top, 0.0, s.height);
  caps.bottom = std::clamp(caps.bottom, 0.0, s.height - caps.top);
  // Three columns and three rows in the source and in the target; the caps keep their size unless
  // the target is smaller than the two caps together, when they shrink in proportion.
  auto spans = [](CGFloat a, CGFloat b, CGFloat out) {
    // Caps of 6 and 4 in a target of 5 shrink by 0.5, giving 0, 3, 3, 5: the middle is empty.
    CGFloat k = (a + b > out && a + b > 0) ? out / (a + b) : 1;
    return std::array<CGFloat, 4>{0, a * k, out - b * k, out};
  };
  std::array<CGFloat, 4> sx{0, caps.left, s.width - caps.right, s.width};
  std::array<CGFloat, 4> sy{0, caps.top, s.height - caps.bottom, s.height};
  std::array<CGFloat, 4> tx = spans(caps.left, caps.right, target.width);
  std::array<CGFloat, 4> ty = spans(caps.top, caps.bottom, target.height);
  CGBitmapContext context(CGSizeMake(x1 - x0, y1 - y0), scale_);
  // Shifts the drawing so that tiles can be placed in the target's coordinates.
  context.concatCTM(CGAffineTransformMakeTranslation(-x0, -y0));
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      CGRect from = CGRectMake(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
      CGRect to = CGRectMake(tx[col], ty[row], tx[col + 1] - tx[col], ty[row + 1] - ty[row]);
      // Missing caps and a middle squeezed to nothing have no area to draw.
      if (from.size.width <= 0 || from.size.height <= 0 || to.size.width <= 0 || to.size.height <= 0) continue;
      // Tiles outside the part are passed over before their pixels are copied.
      if (!CGRectIntersectsRect(to, CGRectMake(x0, y0, x1 - x0, y1 - y0))) continue;
      // Cropping first keeps the scaling from sampling pixels beyond the tile's edge, so the
      // middle does not bleed into the caps.
      CGImage tile = cropped(from);
      if (!tile.isNull()) context.drawImage(tile, to);
    }
  }
  return context.image();
}

CGImage CGImage::blurred(CGFloat radius, std::optional<UIColor> tint, CGFloat saturation) const& {
  // The copy is blurred in place, so this image is unchanged.
  return CGImage(*this).blurred(radius, tint, saturation);
}

CGImage CGImage::blurred(CGFloat radius, std::optional<UIColor> tint, CGFloat saturation) && {
  if (isNull()) return CGImage();
  // Works on this image's own pixels and leaves it null, which avoids a second picture in memory.
  CGImage out = std::move(*this);
  *this = CGImage();
  // Half the radius in pixels goes to each box pass: radius 10 at scale 2 gives r = 10, a window
  // of 21 pixels. A tiny radius rounds to 0 and skips the blur.
  const int r = static_cast<int>(std::lround(radius * out.scale_ / 2));
  if (r > 0) boxBlur(out.pixels_.data(), out.width_, out.height_, r);
  if (saturation != 1) {
    for (uint32_t& p : out.pixels_) {
      double rr = (p >> 16) & 0xff, gg = (p >> 8) & 0xff, bb = p & 0xff;
      // Moves colours toward or away from their grey value: 0 gives grey, above 1 strengthens. For
      // opaque (200, 0, 0) the grey is 42.52, so 0.5 gives 121, 21, 21. Premultiplied values can
      // be used directly, provided that the result stays at or below alpha, as the clamp ensures.
      double luma = 0.2126 * rr + 0.7152 * gg + 0.0722 * bb;
      uint32_t alpha = (p >> 24) & 0xff;
      auto c = [&](double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(luma + (v - luma) * saturation, 0.0, double(alpha))));
      };
      p = alpha << 24 | c(rr) << 16 | c(gg) << 8 | c(bb);
    }
  }
  if (tint && tint->alpha() > 0) {
    // The context draws straight into these pixels. The tint comes last, so neither the blur nor
    // the saturation changes its colour.
    CGBitmapContext context(&out);
    context.setFillColor(*tint);
    const CGSize s = out.size();
    context.fillRect(CGRectMake(0, 0, s.width, s.height));
  }
  return out;
}
