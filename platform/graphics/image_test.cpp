#include "platform/graphics/image.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/camera_photo_testing.h"
#include "platform/ui/image.h"

namespace image_test {

bool near(const UIColor& a, const UIColor& b, double tolerance = 0.03) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Left half red, right half half-transparent blue.
CGImage twoHalves() {
  CGBitmapContext c({20, 10}, 1);
  c.setFillColor(UIColor::redColor());
  c.fillRect(CGRectMake(0, 0, 10, 10));
  c.setFillColor(UIColor(0, 0, 1, 0.5));
  c.fillRect(CGRectMake(10, 0, 10, 10));
  return c.image();
}

// Left half red, right half blue, both opaque.
CGImage redBlueHalves(CGSize size) {
  CGBitmapContext c(size, 1);
  c.setFillColor(UIColor::redColor());
  c.fillRect(CGRectMake(0, 0, size.width / 2, size.height));
  c.setFillColor(UIColor::blueColor());
  c.fillRect(CGRectMake(size.width / 2, 0, size.width / 2, size.height));
  return c.image();
}

TEST(ImageTest, PngRoundTripKeepsPixelsAndAlpha) {
  CGImage image = twoHalves();
  std::optional<std::string> png = image.pngData();
  ASSERT_TRUE(png);
  std::optional<CGImage> back = CGImage::imageWithData(*png, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 20);
  EXPECT_EQ(back->size(), (CGSize{10, 5}));
  EXPECT_TRUE(near(back->pixelAt(2, 2), UIColor::redColor()));
  EXPECT_TRUE(near(back->pixelAt(15, 2), UIColor(0, 0, 1, 0.5)));
}

// A PNG without an alpha channel (what cameras and drawing programs write for photos) decodes to
// the same colours, opaque.
TEST(ImageTest, APngWithoutAlphaDecodesOpaque) {
  const uint32_t colours[] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0x00123456, 0x00000000, 0x00ffffff};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 3, 2);
  cairo_surface_flush(surface);
  for (int i = 0; i < 6; ++i) {
    auto* row = cairo_image_surface_get_data(surface) + (i / 3) * cairo_image_surface_get_stride(surface);
    reinterpret_cast<uint32_t*>(row)[i % 3] = colours[i];
  }
  cairo_surface_mark_dirty(surface);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  std::optional<CGImage> back = CGImage::imageWithData(png);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->pixelWidth(), 3);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back->data()[i], 0xff000000u | colours[i]) << i;
}

TEST(ImageTest, JpegRoundTripAtAQualityAndTransparencyOverWhite) {
  CGImage image = twoHalves();
  std::optional<std::string> high = image.jpegData(0.95);
  std::optional<std::string> low = image.jpegData(0.1);
  ASSERT_TRUE(high && low);
  EXPECT_LT(low->size(), high->size());
  std::optional<CGImage> back = CGImage::imageWithData(*high);
  ASSERT_TRUE(back);
  EXPECT_TRUE(near(back->pixelAt(2, 2), UIColor::redColor(), 0.08));
  EXPECT_TRUE(near(back->pixelAt(17, 5), UIColor(0.5, 0.5, 1, 1), 0.08));
}

TEST(ImageTest, BadDataGivesNothing) {
  for (std::string bytes : {std::string(), std::string("GIF89a"), std::string("\x89PNG\r\n\x1a\n-cut", 12),
                            std::string("\xff\xd8\xff\xe0 not a jpeg")}) {
    EXPECT_FALSE(CGImage::imageWithData(bytes)) << bytes.size();
  }
  EXPECT_FALSE(CGImage::imageWithContentsOfFile("/nonexistent/x@2x.png"));
  EXPECT_FALSE(CGImage().pngData());
}

// A photo brought to the size a screen shows it at: decoded near that size, then scaled to it
// exactly, keeping its shape and its colours, never enlarged.
// A picture from outside (a chat picture, an avatar) whose header claims more pixels than any camera takes is
// not decoded: a few kilobytes would otherwise take the client half a gigabyte and more. Just past the bound:
// a valid one-bit PNG of 11586 × 11586, and a small JPEG whose frame header claims that size.
std::string bigBlankPng(uint32_t side) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    return be32(static_cast<uint32_t>(data.size())) + typed + be32(crc);
  };
  const std::string header = be32(side) + be32(side) + std::string("\x01\x00\x00\x00\x00", 5);  // 1-bit grey
  const std::string rows(static_cast<size_t>(side) * (1 + (side + 7) / 8), '\0');
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  packed.resize(packedSize);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

TEST(ImageTest, APictureClaimingMorePixelsThanAnyCameraIsNotDecoded) {
  constexpr uint32_t kSide = 11586;  // 11586² is just past the bound
  static_assert(int64_t{kSide} * kSide > CGImage::kMaximumDecodedPixels);
  const std::string png = bigBlankPng(kSide);
  int width = 0, height = 0;
  ASSERT_TRUE(UIImage::readPixelSize(png, &width, &height));
  ASSERT_EQ(width, static_cast<int>(kSide));
  EXPECT_FALSE(CGImage::imageWithData(png));
  EXPECT_FALSE(CGImage::imageWithData(png, CGImageFit::Within, {100, 100}));

  std::string jpeg = *CGImage::imageWithColor(UIColor::redColor(), {16, 16}).jpegData(0.8);
  const size_t frame = jpeg.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  for (size_t at : {frame + 5, frame + 7}) {  // the height, then the width, big-endian
    jpeg[at] = static_cast<char>(kSide >> 8);
    jpeg[at + 1] = static_cast<char>(kSide & 0xff);
  }
  EXPECT_FALSE(CGImage::imageWithData(jpeg));
  // Decoded at a small part of its size, as the picker's cells are, the same claim stays within the bound.
  const std::optional<CGImage> small = CGImage::imageWithData(jpeg, CGImageFit::Within, {100, 100});
  ASSERT_TRUE(small);
  EXPECT_LE(small->pixelWidth(), 100);

  // What a camera takes decodes.
  EXPECT_TRUE(CGImage::imageWithData(bigBlankPng(4032)));
}

TEST(ImageTest, APictureDecodedToFitWithinOrToCoverABox) {
  const std::string jpeg = *redBlueHalves({800, 600}).jpegData(0.9);
  const std::string png = *CGImage::imageWithColor(UIColor::greenColor(), {40, 90}).pngData();
  const struct {
    const char* what;
    const std::string& bytes;
    CGImageFit fit;
    CGSize box;
    int width, height;
  } cases[] = {
      {"a JPEG within a smaller box", jpeg, CGImageFit::Within, {160, 160}, 160, 120},
      {"a JPEG covering a cell", jpeg, CGImageFit::Covering, {92, 92}, 123, 92},
      {"a JPEG within a larger box", jpeg, CGImageFit::Within, {960, 960}, 800, 600},
      {"a JPEG covering a larger box", jpeg, CGImageFit::Covering, {1000, 1000}, 800, 600},
      {"a PNG covering", png, CGImageFit::Covering, {20, 20}, 20, 45},
      {"a PNG within", png, CGImageFit::Within, {20, 20}, 9, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<CGImage> image = CGImage::imageWithData(c.bytes, c.fit, c.box);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
    if (&c.bytes == &jpeg) {
      EXPECT_TRUE(near(image->pixelAt(2, c.height / 2), UIColor::redColor(), 0.1));
      EXPECT_TRUE(near(image->pixelAt(c.width - 3, c.height / 2), UIColor::blueColor(), 0.1));
    } else {
      EXPECT_TRUE(near(image->pixelAt(c.width / 2, c.height / 2), UIColor::greenColor()));
    }
  }
  std::optional<CGImage> retina = CGImage::imageWithData(jpeg, CGImageFit::Within, {160, 160}, 2);
  ASSERT_TRUE(retina);
  EXPECT_EQ(retina->size(), (CGSize{80, 60})) << "the pixels at the scale asked for";
  EXPECT_FALSE(CGImage::imageWithData("GIF89a", CGImageFit::Within, {10, 10}));
  EXPECT_FALSE(CGImage::imageWithData(jpeg, CGImageFit::Within, {0, 10}));
}

// ---- A camera's photo, turned as its EXIF orientation says

const UIColor kRed = UIColor::redColor(), kGreen = UIColor::greenColor(), kBlue = UIColor::blueColor(),
              kYellow = UIColor(1, 1, 0, 1);

// Four quadrants of `size`: top left, top right, bottom left, bottom right.
CGImage quadrants(CGSize size, const UIColor (&colours)[4]) {
  CGBitmapContext c(size, 1);
  const CGFloat w = size.width / 2, h = size.height / 2;
  for (int i = 0; i < 4; ++i) {
    c.setFillColor(colours[i]);
    c.fillRect(CGRectMake(i % 2 * w, i / 2 * h, w, h));
  }
  return c.image();
}

// The colours at the middles of the four quadrants of `image`, in the order quadrants() takes them.
void expectQuadrants(const CGImage& image, const UIColor (&colours)[4]) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(near(image.pixelAt(w / 4 + i % 2 * w / 2, h / 4 + i / 2 * h / 2), colours[i], 0.15)) << "quadrant " << i;
  }
}

// Each of the eight orientations a camera records, in both byte orders: the stored pixels (a
// picture whose turn or mirror shows in its four colours and its shape) come out upright, decoded
// whole or straight at a smaller size to fit or cover a box, and the image reports the turn.
TEST(ImageTest, ACameraPhotoDecodesUprightWhateverOrientationItRecords) {
  using camera_photo_testing::withOrientation;
  // Upright: red and green over blue and yellow, 64 × 48.
  const UIColor upright[4] = {kRed, kGreen, kBlue, kYellow};
  const struct {
    uint32_t exif;
    UIImageOrientation orientation;
    UIColor stored[4];  // as the camera stored them
  } cases[] = {
      {1, UIImageOrientation::Up, {kRed, kGreen, kBlue, kYellow}},
      {2, UIImageOrientation::UpMirrored, {kGreen, kRed, kYellow, kBlue}},
      {3, UIImageOrientation::Down, {kYellow, kBlue, kGreen, kRed}},
      {4, UIImageOrientation::DownMirrored, {kBlue, kYellow, kRed, kGreen}},
      {5, UIImageOrientation::LeftMirrored, {kRed, kBlue, kGreen, kYellow}},
      {6, UIImageOrientation::Right, {kGreen, kYellow, kRed, kBlue}},
      {7, UIImageOrientation::RightMirrored, {kYellow, kGreen, kBlue, kRed}},
      {8, UIImageOrientation::Left, {kBlue, kRed, kYellow, kGreen}},
  };
  for (const auto& c : cases) {
    const CGSize stored = c.exif >= 5 ? CGSize{48, 64} : CGSize{64, 48};
    const std::string plain = *quadrants(stored, c.stored).jpegData(0.95);
    for (bool little : {false, true}) {
      SCOPED_TRACE(std::to_string(c.exif) + (little ? " II" : " MM"));
      const std::string bytes = withOrientation(plain, c.exif, little);
      EXPECT_EQ(UIImage::readOrientation(bytes), c.orientation);
      auto picture = UIImage::imageWithData(bytes, 2);
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->size(), (CGSize{32, 24})) << "points, upright";
      EXPECT_EQ(picture->imageOrientation(), c.orientation);

      const struct {
        std::optional<CGImageFit> fit;
        CGSize box;
        int width, height;
      } decodes[] = {{std::nullopt, {}, 64, 48},
                     {CGImageFit::Within, {32, 32}, 32, 24},
                     {CGImageFit::Covering, {16, 16}, 21, 16}};
      for (const auto& d : decodes) {
        std::optional<CGImage> image =
            d.fit ? CGImage::imageWithData(bytes, *d.fit, d.box) : CGImage::imageWithData(bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), d.width);
        EXPECT_EQ(image->pixelHeight(), d.height);
        expectQuadrants(*image, upright);
      }
    }
  }
  // A block of another kind in APP1 (XMP) before the camera's EXIF one.
  const std::string xmp = std::string("\xff\xe1\x00\x1e", 4) + "http://ns.adobe.com/xap/1.0/";
  const std::string plain = *quadrants({48, 64}, cases[5].stored).jpegData(0.95);
  EXPECT_EQ(UIImage::readOrientation(camera_photo_testing::withSegment(withOrientation(plain, 6), xmp)),
            UIImageOrientation::Right);
}

// An EXIF block that does not hold together (offsets past its end, counts it cannot hold, a loop of
// directories, values of the wrong kind) or a file cut anywhere in it: read as no turn, the pixels
// as stored, and nothing read beyond the segment or the bytes (the address sanitizer build checks).
TEST(ImageTest, AnExifBlockThatLiesOrIsCutShortLeavesThePictureAsStored) {
  using namespace camera_photo_testing;
  const UIColor stored[4] = {kRed, kGreen, kBlue, kYellow};
  const std::string plain = *quadrants({32, 16}, stored).jpegData(0.95);
  const auto patched = [](std::string tiff, size_t at, uint32_t value, int bytes) {
    std::string field;
    put(field, value, bytes, false);
    return tiff.replace(at, static_cast<size_t>(bytes), field);
  };
  const std::string tiff = exifTiff(6, false);
  // The orientation's entry lies past the segment's declared end, the whole block in the file.
  const std::string cutBeforeEntry = exifSegment(tiff, 2 + 6 + kOrientationEntryAt + 6);
  const struct {
    const char* what;
    std::string segment;
  } cases[] = {
      {"IFD0 past the block's end", exifSegment(patched(tiff, 4, 0xfffffff0u, 4))},
      {"IFD0 at the block's last byte", exifSegment(patched(tiff, 4, static_cast<uint32_t>(tiff.size() - 1), 4))},
      {"IFD0 inside the TIFF header", exifSegment(patched(tiff, 4, 2, 4))},
      {"more entries than the block holds", exifSegment(patched(tiff, kEntryCountAt, 0xffff, 2))},
      {"the orientation's entry past the segment's end", cutBeforeEntry},
      {"IFD0 its own next directory, no orientation in it",
       exifSegment(patched(exifTiff(6, false, 0x0131), kNextDirectoryAt, 8, 4))},
      {"the orientation as a LONG", exifSegment(exifTiff(6, false, 0x0112, 4))},
      {"an orientation of 0", exifSegment(exifTiff(0, false))},
      {"an orientation of 9", exifSegment(exifTiff(9, false))},
      {"no byte order", exifSegment("XX" + tiff.substr(2))},
      {"not TIFF", exifSegment(patched(tiff, 2, 43, 2))},
      {"a segment length of 0", exifSegment(tiff, 0)},
      {"an EXIF header without TIFF", exifSegment("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = withSegment(plain, c.segment);
    EXPECT_EQ(UIImage::readOrientation(bytes), UIImageOrientation::Up);
    auto picture = UIImage::imageWithData(bytes);
    if (picture) {
      EXPECT_EQ(picture->size(), (CGSize{32, 16}));
    }
    std::optional<CGImage> image = CGImage::imageWithData(bytes);
    if (!image) continue;  // a segment length of 0 breaks the JPEG itself
    EXPECT_EQ(image->pixelWidth(), 32);
    expectQuadrants(*image, stored);
  }

  // Every cut of a camera's file up to its pixels, each in a buffer of its own length.
  const std::string whole = withOrientation(plain, 6);
  for (size_t length = 0; length <= 2 + exifSegment(tiff).size() + 8; ++length) {
    const std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(length));
    const UIImageOrientation read = UIImage::readOrientation(std::string_view(cut.data(), cut.size()));
    EXPECT_TRUE(read == UIImageOrientation::Up || read == UIImageOrientation::Right) << length;
  }
}

TEST(ImageTest, FileScaleFromItsName) {
  std::string path = ::testing::TempDir() + "/dot@2x.png";
  ASSERT_TRUE(twoHalves().writePNG(path));
  std::optional<CGImage> image = CGImage::imageWithContentsOfFile(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->scale(), 2);
  EXPECT_EQ(image->size(), (CGSize{10, 5}));
}

TEST(ImageTest, ColourGradientCropAndScale) {
  CGImage red = CGImage::imageWithColor(UIColor::redColor(), {3, 2}, 2);
  EXPECT_EQ(red.pixelWidth(), 6);
  EXPECT_TRUE(near(red.pixelAt(5, 3), UIColor::redColor()));

  CGImage gradient = CGImage::gradientImage(UIColor::blackColor(), UIColor::whiteColor(), {10, 100}, true);
  EXPECT_LT(gradient.pixelAt(5, 0).red(), 0.05);
  EXPECT_GT(gradient.pixelAt(5, 99).red(), 0.95);

  CGImage right = twoHalves().cropped(CGRectMake(10, 0, 50, 10));  // cut to the image
  EXPECT_EQ(right.pixelWidth(), 10);
  EXPECT_TRUE(near(right.pixelAt(0, 0), UIColor(0, 0, 1, 0.5)));
  EXPECT_TRUE(twoHalves().cropped(CGRectMake(30, 0, 5, 5)).isNull());

  CGImage half = twoHalves().scaledToSize({10, 5});
  EXPECT_EQ(half.pixelWidth(), 10);
  EXPECT_TRUE(near(half.pixelAt(1, 2), UIColor::redColor()));
}

TEST(ImageTest, RoundedCornersAndCapInsetStretching) {
  CGImage square = CGImage::imageWithColor(UIColor::greenColor(), {20, 20});
  CGImage rounded = square.roundedImage(8);
  EXPECT_TRUE(rounded.pixelAt(0, 0).isClear());
  EXPECT_TRUE(near(rounded.pixelAt(10, 10), UIColor::greenColor()));
  EXPECT_TRUE(near(rounded.pixelAt(10, 0), UIColor::greenColor()));

  // A 10×10 image with a red 2-point border stretched to 40×20 keeps the border 2 points wide.
  CGBitmapContext c({10, 10}, 1);
  c.setFillColor(UIColor::redColor());
  c.fillRect(CGRectMake(0, 0, 10, 10));
  c.setFillColor(UIColor::whiteColor());
  c.fillRect(CGRectMake(2, 2, 6, 6));
  CGImage stretched = c.image().stretchedToSize({40, 20}, UIEdgeInsetsMake(2, 2, 2, 2));
  EXPECT_EQ(stretched.pixelWidth(), 40);
  EXPECT_TRUE(near(stretched.pixelAt(1, 10), UIColor::redColor()));
  EXPECT_TRUE(near(stretched.pixelAt(3, 10), UIColor::whiteColor()));
  EXPECT_TRUE(near(stretched.pixelAt(36, 10), UIColor::whiteColor()));
  EXPECT_TRUE(near(stretched.pixelAt(38, 18), UIColor::redColor()));
}

TEST(ImageTest, BlurSpreadsThenSaturationAndTintApply) {
  CGImage source = redBlueHalves({40, 10});

  CGImage blurred = source.blurred(6, std::nullopt, 1);
  UIColor edge = blurred.pixelAt(20, 5);
  EXPECT_GT(edge.red(), 0.2);
  EXPECT_GT(edge.blue(), 0.2);
  EXPECT_TRUE(near(blurred.pixelAt(0, 5), UIColor::redColor(), 0.05));

  CGImage grey = source.blurred(0, std::nullopt, 0);
  UIColor g = grey.pixelAt(5, 5);
  EXPECT_NEAR(g.red(), g.green(), 0.01);
  EXPECT_NEAR(g.green(), g.blue(), 0.01);

  CGImage tinted = source.blurred(0, UIColor(1, 1, 1, 0.5), 1);
  EXPECT_TRUE(near(tinted.pixelAt(5, 5), UIColor(1, 0.5, 0.5, 1)));
}

// Three box passes along the rows, then three down the columns, each pixel summed afresh: what the
// blur must produce pixel for pixel, however it saves work.
std::vector<uint32_t> plainBoxBlur(const CGImage& image, int r) {
  const int w = image.pixelWidth(), h = image.pixelHeight(), n = 2 * r + 1;
  std::vector<uint32_t> a(image.data(), image.data() + static_cast<size_t>(w) * h), b(a.size());
  auto pass = [&](bool rows) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t p = 0;
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int k = -r; k <= r; ++k) {
            int sx = rows ? std::clamp(x + k, 0, w - 1) : x, sy = rows ? y : std::clamp(y + k, 0, h - 1);
            sum += (a[static_cast<size_t>(sy) * w + sx] >> (c * 8)) & 0xff;
          }
          p |= static_cast<uint32_t>((sum + n / 2) / n) << (c * 8);
        }
        b[static_cast<size_t>(y) * w + x] = p;
      }
    }
    std::swap(a, b);
  };
  for (int i = 0; i < 3; ++i) pass(true);
  for (int i = 0; i < 3; ++i) pass(false);
  return a;
}

TEST(ImageTest, BlurEqualsPlainBoxPassesOnShapesNoiseAndRepeatedRows) {
  // A shadow's shape: a rounded rectangle in a margin, so most rows and columns repeat.
  auto shape = [](CGSize size, CGFloat corner, CGFloat scale) {
    CGBitmapContext c({size.width + 10, size.height + 10}, scale);
    c.setFillColor(UIColor(0, 0, 0, 0.2));
    c.addRoundedRect(CGRectMake(5, 5, size.width, size.height), corner);
    c.fillPath();
    return c.image();
  };
  // Noise in bands of repeated rows, with single differing rows between them and at the edges.
  auto bands = [](int w, int h) {
    CGImage image(w, h, 1);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
      bool repeat = y > 0 && (y % 7) != 0 && y != h - 1;
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t a = seed >> 24, v = (seed >> 8) % (a + 1);
        image.data()[y * w + x] = repeat ? image.data()[(y - 1) * w + x] : a << 24 | v << 16 | (v / 2) << 8 | v / 3;
      }
    }
    return image;
  };
  struct Case {
    const char* name;
    CGImage image;
    CGFloat radius;
  };
  // The same turned a quarter: bands of repeated columns.
  auto turned = [](const CGImage& image) {
    const int w = image.pixelWidth(), h = image.pixelHeight();
    CGImage out(h, w, image.scale());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) out.data()[x * h + y] = image.data()[y * w + x];
    }
    return out;
  };
  const Case cases[] = {
      {"shadow shape", shape({40, 25}, 3, 2), 2},
      {"bands of repeated columns", turned(bands(29, 21)), 2},
      {"wide blur over a small shape", shape({6, 4}, 0, 2), 9},
      {"square shape at scale 1", shape({12, 12}, 6, 1), 3},
      {"bands of repeated rows", bands(23, 31), 2},
      {"one pixel wide", bands(1, 17), 3},
      {"one pixel high", bands(19, 1), 1},
  };
  for (const Case& c : cases) {
    const int r = static_cast<int>(std::lround(c.radius * c.image.scale() / 2));
    const CGImage blurred = c.image.blurred(c.radius, std::nullopt, 1);
    const std::vector<uint32_t> expected = plainBoxBlur(c.image, r);
    ASSERT_EQ(blurred.pixelWidth(), c.image.pixelWidth()) << c.name;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), blurred.data())) << c.name;
  }
}

// A picture made only to be blurred, or only to be handed to the view toolkit (a cover, a shadow, a
// decoded photo), is not copied for it: each copy of a cover was another megabyte at its page's peak.
TEST(ImageTest, AnImageGivenUpIsBlurredAndHandedOverInItsOwnPixels) {
  CGBitmapContext c({30, 20}, 2);
  c.setFillColor(UIColor::redColor());
  c.fillRect(CGRectMake(0, 0, 12, 20));
  CGImage image = c.image();
  const CGImage kept = image;
  const uint32_t* pixels = image.data();

  CGImage blurred = std::move(image).blurred(3, UIColor(1, 1, 1, 0.2), 0.5);
  EXPECT_EQ(blurred.data(), pixels) << "blurred where it lay";
  EXPECT_TRUE(image.isNull());
  const CGImage expected = kept.blurred(3, UIColor(1, 1, 1, 0.2), 0.5);
  EXPECT_EQ(blurred, expected) << "the picture a copy's blur gives";
  EXPECT_FALSE(kept.isNull()) << "a copy's blur leaves it";

  const std::shared_ptr<const ImageBitmap> bitmap = std::move(blurred).toBitmap();
  EXPECT_EQ(bitmap->pixels.data(), pixels) << "handed over, not copied";
  EXPECT_TRUE(blurred.isNull());
  EXPECT_EQ(bitmap->pixels, expected.toBitmap()->pixels);
  EXPECT_EQ(bitmap->width, 60);
  EXPECT_EQ(bitmap->height, 40);
}

}  // namespace image_test
