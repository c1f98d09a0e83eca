/*
 * Collects the stateless helpers for Base64, pictures, text size, paths and device texts. The
 * picture functions pass their scaling through drawScaled(), which yields a null image when
 * nothing can be drawn, and the JPEG functions build on the scaled result. Paths are put together
 * from the home and caches directories, with the file storage folder taken from
 * ZCLocalConfiguration. The logger takes its directory from here, while the picture functions here
 * report failures through the logger.
 */
#include "chat/client/util/zc_utilities.h"

#include <sys/utsname.h>

#include <array>
#include <cmath>

#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/util/zc_logger.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/files.h"
#include "platform/foundation/text.h"
#include "platform/net/reachability.h"
#include "platform/ui/text_measure.h"

namespace {

// The position of a character is its six-bit value: "A" is 0, "a" is 26, "0" is 52 and "/" is 63.
// Encoding indexes this string directly, and the decode table is its inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time, so no queue ever shares a table being filled.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  // -1 marks a character outside the alphabet; real values run from 0 to 63, so the two cannot be
  // confused.
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecodeTable = makeDecodeTable();

bool isSkipped(unsigned char c) {
  // Padding is skipped like white space because the decoder works out the tail from the number of
  // values left over, not from the "=" signs.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '=';
}

CGImage drawScaled(const CGImage& image, double width, double height) {
  int w = static_cast<int>(std::lround(width));
  int h = static_cast<int>(std::lround(height));
  // The sides are tested after rounding, so a side below half a pixel gives a null image. The null
  // test also has to come before toBitmap() is dereferenced below.
  if (image.isNull() || w <= 0 || h <= 0) return CGImage();
  // Rewrapping the bitmap at scale 1 makes points equal pixels, so the size requested below is the
  // pixel size of the result.
  CGImage flat = CGImage::fromBitmap(*image.toBitmap(), 1);
  return flat.scaledToSize(CGSize{static_cast<CGFloat>(w), static_cast<CGFloat>(h)});
}

}  // namespace

std::optional<std::string> ZCUtilities::dataWithBase64EncodedString(const std::optional<std::string>& text) {
  // A missing text answers nothing instead of raising.
  if (!text) return std::nullopt;
  std::string out;
  out.reserve(text->size() * 3 / 4);
  uint32_t accumulator = 0;
  int values = 0;
  for (unsigned char c : *text) {
    if (c >= 0x80) return std::nullopt;
    if (isSkipped(c)) continue;
    int8_t value = kDecodeTable[c];
    if (value < 0) return std::nullopt;
    accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
    // Four six-bit values make three bytes: "TWFu" gives 19, 22, 5 and 46, which together are
    // 0x4D616E, the text "Man".
    if (++values == 4) {
      out.push_back(static_cast<char>((accumulator >> 16) & 0xFF));
      out.push_back(static_cast<char>((accumulator >> 8) & 0xFF));
      out.push_back(static_cast<char>(accumulator & 0xFF));
      accumulator = 0;
      values = 0;
    }
  }
  // One leftover value holds six bits, less than a byte, so the text is rejected. Two hold 12
  // bits, of which the low 4 are dropped: "TQ" gives 1232, and 1232 >> 4 is 77, "M". Three hold 18
  // bits, giving two bytes with the low 2 dropped.
  if (values == 1) return std::nullopt;
  if (values == 2) {
    out.push_back(static_cast<char>((accumulator >> 4) & 0xFF));
  } else if (values == 3) {
    out.push_back(static_cast<char>((accumulator >> 10) & 0xFF));
    out.push_back(static_cast<char>((accumulator >> 2) & 0xFF));
  }
  return out;
}

std::string ZCUtilities::base64EncodedStringFrom(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  // Writing the test as i + 2 < size avoids size - 2, which would wrap around for inputs shorter
  // than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from being sign-extended and spilling
    // ones into the neighbouring bits.
    uint32_t v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = data.size() - i;
  // A single last byte fills two characters and needs two "=" signs: "M" is 77, which splits into
  // 19 and 16 and gives "TQ==".
  if (rest == 1) {
    uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

CGImage ZCUtilities::scaleImage(const CGImage& image, float scale) {
  CGSize size = image.size();
  return drawScaled(image, size.width * scale, size.height * scale);
}

CGImage ZCUtilities::imageByScalingAndCropSize(const CGImage& image, CGSize target) {
  CGSize size = image.size();
  // This test protects the divisions below from a zero side.
  if (image.isNull() || size.width <= 0 || size.height <= 0) {
    ZCLog("could not scale image", 5);
    return CGImage();
  }
  // The smaller ratio lets both sides fit: 1000x500 into 240x240 takes min(0.24, 0.48) and gives
  // 240x120. Small pictures are enlarged by the same rule, so 100x50 also becomes 240x120. An
  // extreme shape such as 1000x2 has a side that rounds to 0 and ends as a null image.
  double m = std::min(target.width / size.width, target.height / size.height);
  CGImage result = drawScaled(image, size.width * m, size.height * m);
  if (result.isNull()) ZCLog("could not scale image", 5);
  return result;
}

CGImage ZCUtilities::generateThumbnail(const CGImage& image, CGSize target) {
  CGSize size = image.size();
  if (image.isNull() || size.width <= 0 || size.height <= 0) {
    ZCLog("could not scale image", 5);
    return CGImage();
  }
  double r = size.width / size.height;
  if (r < 2.4 && 1 / r < 2.4) return imageByScalingAndCropSize(image, target);
  bool wide = r > 2.4;
  // For a 240 target the short side becomes 100: 1200x300 gets the factor 240 * 100 / 300 / 240 =
  // 1/3 and is drawn at 400x100. The short side grows with the target, whereas the cut below stays
  // at 240.
  double factor = wide ? target.height * 100 / size.height / 240 : target.width * 100 / size.width / 240;
  CGImage scaled = drawScaled(image, size.width * factor, size.height * factor);
  if (scaled.isNull()) {
    ZCLog("could not scale image", 5);
    return scaled;
  }
  CGSize s = scaled.size();
  // The offset centres the cut: a picture 400 wide starts at (400 - 240) / 2 = 80. With a 240
  // target, a ratio above 2.4 makes the long side longer than 240, so the offset is positive.
  if (wide) return scaled.cropped(CGRect{{(s.width - 240) / 2, 0}, {240, s.height}});
  if (1 / r > 2.4) return scaled.cropped(CGRect{{0, (s.height - 240) / 2}, {s.width, 240}});
  return scaled;
}

CGImage ZCUtilities::scaleToSize(CGSize size, const CGImage& image) {
  if (image.isNull() || size.width <= 0 || size.height <= 0) return CGImage();
  // Pixel sides are used instead of size() because the canvas has scale 1. A 100x50 picture on a
  // 200x200 canvas gets the factor 2, is drawn at 200x100 and starts at row 50.
  float pw = static_cast<float>(image.pixelWidth());
  float ph = static_cast<float>(image.pixelHeight());
  float m = std::min(static_cast<float>(size.width) / pw, static_cast<float>(size.height) / ph);
  CGImage drawn = drawScaled(image, pw * m, ph * m);
  CGImage canvas(static_cast<int>(size.width), static_cast<int>(size.height), 1);
  int x0 = static_cast<int>((size.width - pw * m) / 2);
  int y0 = static_cast<int>((size.height - ph * m) / 2);
  for (int y = 0; y < drawn.pixelHeight(); ++y) {
    for (int x = 0; x < drawn.pixelWidth(); ++x) {
      int tx = x0 + x, ty = y0 + y;
      // drawScaled() rounds its sides while the canvas size is cut to whole pixels, so the drawing
      // can be one pixel larger. For a width of 100.6 the canvas has 100 columns and the drawing
      // up to 101; without this test the extra column would land in the next row or past the
      // buffer.
      if (tx < 0 || ty < 0 || tx >= canvas.pixelWidth() || ty >= canvas.pixelHeight()) continue;
      canvas.data()[ty * canvas.pixelWidth() + tx] = drawn.data()[y * drawn.pixelWidth() + x];
    }
  }
  return canvas;
}

std::optional<std::string> ZCUtilities::compressedImageWithMaxDataLength(const CGImage& image, double maxDataLength) {
  auto full = image.jpegData(1.0);
  if (!full || full->empty()) return full;
  if (static_cast<double>(full->size()) <= maxDataLength) return full;
  // The share of the limit in the full size serves as the quality: 400,000 bytes with a limit of
  // 100,000 are encoded again at 0.25. The new size is not measured, so the limit is a target and
  // not a guarantee.
  return image.jpegData(maxDataLength / static_cast<double>(full->size()));
}

std::optional<std::string> ZCUtilities::compressedImageAndScalingSize(const CGImage& image, CGSize target,
                                                                      double maxDataLength) {
  return compressedImageWithMaxDataLength(imageByScalingAndCropSize(image, target), maxDataLength);
}

std::optional<std::string> ZCUtilities::compressedImageAndScalingSizePercent(const CGImage& image, CGSize target,
                                                                             float percent) {
  if (image.isNull()) return std::nullopt;
  CGSize size = image.size();
  // Only a picture smaller than the target on both axes skips the scaling. Otherwise at least one
  // ratio is 1 or less, so this function never enlarges: for a 960x960 target, 800x600 keeps its
  // size and 800x1200 becomes 640x960.
  if (target.width > size.width && target.height > size.height) return image.jpegData(percent);
  return imageByScalingAndCropSize(image, target).jpegData(percent);
}

std::optional<std::string> ZCUtilities::compressedImage(const CGImage& image, float percent) {
  return image.jpegData(percent);
}

CGSize ZCUtilities::getTextDrawingSize(const std::string& text, const UIFont& font, CGSize constrained) {
  if (text.empty()) return CGSize{0, 0};
  const TextMeasurer& measurer = TextMeasurer::current();
  auto lines = measurer.wrapLines(text, font, constrained.width);
  CGFloat lineHeight = measurer.lineHeight(font);
  size_t visible = lines.size();
  if (lineHeight > 0) {
    // The cast drops a partly visible line: height 50 with lines of 20 fits 2. A height below one
    // line fits 0, which the next step raises to 1.
    auto fit = static_cast<size_t>(constrained.height / lineHeight);
    visible = std::max<size_t>(1, std::min(visible, fit));
  }
  CGFloat width = 0;
  // Only visible lines count towards the width. The extra bound on lines.size() matters because
  // visible is at least 1 when the line height is positive, even if wrapping returned no lines.
  for (size_t i = 0; i < visible && i < lines.size(); ++i) width = std::max(width, measurer.widthOfLine(lines[i], font));
  return CGSize{std::min(width, constrained.width), lineHeight * static_cast<CGFloat>(std::min(visible, lines.size()))};
}

bool ZCUtilities::isLocalPath(std::string_view text) {
  std::string lower = tavi::toLower(text);
  if (lower.empty()) return false;
  return lower[0] == '/' || lower[0] == '~' || tavi::hasPrefix(lower, "file:///");
}

bool ZCUtilities::isRemoteUrl(std::string_view text) {
  std::string lower = tavi::toLower(text);
  return !lower.empty() && (tavi::hasPrefix(lower, "http") || tavi::hasPrefix(lower, "ftp"));
}

std::string ZCUtilities::getCorrectedFilePath(const std::string& path) {
  if (!isLocalPath(path) || tavi::fileExists(path)) return path;
  // A path already under the current home is not moved again: its "tmp" or "Documents" would
  // otherwise be found inside the home itself and the path would grow on every read.
  std::string home = tavi::homeDirectory();
  // The added slash keeps a sibling such as "/home/ab" from passing as part of "/home/a".
  if (tavi::hasPrefix(path, home + "/")) return path;
  size_t best = std::string::npos;
  for (const char* folder : {"Documents", "Library", "tmp"}) {
    // find() gives npos, the largest size_t, for an absent folder, so the comparison keeps the
    // earliest match of the three. "/old/Documents/Library/a" is therefore cut at "Documents" and
    // becomes "Documents/Library/a" under the current home. The new path is returned without
    // checking that a file is there.
    size_t at = path.find(folder);
    if (at < best) best = at;
  }
  if (best == std::string::npos) return path;
  return tavi::joinPath(home, path.substr(best));
}

std::string ZCUtilities::getFileStoragePath() {
  // With the default configuration this is "Documents/MyFile" under the home directory. The folder
  // is not created here.
  return tavi::joinPath(tavi::homeDirectory(), ZCLocalConfiguration::sharedInstance().fileMessageRelativePath);
}

// ZCLogger::sharedLogger() calls this while its static logger is still being made, so calling
// ZCLog here would re-enter that initialization.
std::string ZCUtilities::zephImageCacheDirectory() { return tavi::joinPath(tavi::cachesDirectory(), "ZephCloud"); }

std::string ZCUtilities::zephDocumentsDirectory() {
  return tavi::joinPath(applicationDocumentsDirectory(), "vu.rudozadiz");
}

std::string ZCUtilities::applicationDocumentsDirectory() { return tavi::joinPath(tavi::homeDirectory(), "Documents"); }

std::string ZCUtilities::currentSystemTime() {
  return tavi::formatDate(tavi::Clock::current().now(), "yyyy'-'MM'-'dd' 'HH':'mm':'ss");
}

// No SIM on this platform: the carrier codes are not available.
std::string ZCUtilities::currentCarrier() { return ""; }

std::string ZCUtilities::currentNetWork() {
  switch (tavi::currentNetworkStatus()) {
    case tavi::NetworkStatus::ReachableViaWiFi:
      return "WIFI";
    case tavi::NetworkStatus::ReachableViaWWAN:
      return "WWAN";
    case tavi::NetworkStatus::NotReachable:
      return "ZC_NotReachable";
  }
  // Reached only for a status outside the three above. Without a default case in the switch, a
  // compiler can warn when the enumeration gains a value.
  return "";
}

std::string ZCUtilities::currentSystemVersion() {
  utsname name{};
  if (uname(&name) != 0) return "";
  // This is the kernel's release text as uname reports it, which differs from the version name of
  // the operating system.
  return name.release;
}

std::string ZCUtilities::currentDeviceModel() {
  utsname name{};
  if (uname(&name) != 0) return "";
  // On a PC the machine field is an architecture such as "x86_64", which the table turns into
  // "iPhone Simulator"; "aarch64" has no entry and is returned as it is.
  return deviceModelName(name.machine);
}

std::string ZCUtilities::deviceModelName(const std::string& identifier) {
  static const std::pair<const char*, const char*> kModels[] = {
      {"iPhone1,1", "iPhone 2G (A1203)"},
      {"iPhone1,2", "iPhone 3G (A1241/A1324)"},
      {"iPhone2,1", "iPhone 3GS (A1303/A1325)"},
      {"iPhone3,1", "iPhone 4 (A1332)"},
      {"iPhone3,2", "iPhone 4 (A1332)"},
      {"iPhone3,3", "iPhone 4 (A1349)"},
      {"iPhone4,1", "iPhone 4S (A1387/A1431)"},
      {"iPhone5,1", "iPhone 5 (A1428)"},
      {"iPhone5,2", "iPhone 5 (A1429/A1442)"},
      {"iPhone5,3", "iPhone 5c (A1456/A1532)"},
      {"iPhone5,4", "iPhone 5c (A1507/A1516/A1526/A1529)"},
      {"iPhone6,1", "iPhone 5s (A1453/A1533)"},
      {"iPhone6,2", "iPhone 5s (A1457/A1518/A1528/A1530)"},
      {"iPhone7,1", "iPhone 6 Plus (A1522/A1524)"},
      {"iPhone7,2", "iPhone 6 (A1549/A1586)"},
      {"iPod1,1", "iPod Touch 1G (A1213)"},
      {"iPod2,1", "iPod Touch 2G (A1288)"},
      {"iPod3,1", "iPod Touch 3G (A1318)"},
      {"iPod4,1", "iPod Touch 4G (A1367)"},
      {"iPod5,1", "iPod Touch 5G (A1421/A1509)"},
      {"iPad1,1", "iPad 1G (A1219/A1337)"},
      {"iPad2,1", "iPad 2 (A1395)"},
      {"iPad2,2", "iPad 2 (A1396)"},
      {"iPad2,3", "iPad 2 (A1397)"},
      {"iPad2,4", "iPad 2 (A1395+New Chip)"},
      {"iPad2,5", "iPad Mini 1G (A1432)"},
      {"iPad2,6", "iPad Mini 1G (A1454)"},
      {"iPad2,7", "iPad Mini 1G (A1455)"},
      {"iPad3,1", "iPad 3 (A1416)"},
      {"iPad3,2", "iPad 3 (A1403)"},
      {"iPad3,3", "iPad 3 (A1430)"},
      {"iPad3,4", "iPad 4 (A1458)"},
      {"iPad3,5", "iPad 4 (A1459)"},
      {"iPad3,6", "iPad 4 (A1460)"},
      {"iPad4,1", "iPad Air (A1474)"},
      {"iPad4,2", "iPad Air (A1475)"},
      {"iPad4,3", "iPad Air (A1476)"},
      {"iPad4,4", "iPad Mini 2G (A1489)"},
      {"iPad4,5", "iPad Mini 2G (A1490)"},
      {"iPad4,6", "iPad Mini 2G (A1491)"},
      {"i386", "iPhone Simulator"},
      {"x86_64", "iPhone Simulator"},
  };
  // The comparison is exact and case-sensitive, and the first match wins, so each identifier needs
  // its own row.
  for (const auto& [id, model] : kModels) {
    if (identifier == id) return model;
  }
  return identifier;
}
