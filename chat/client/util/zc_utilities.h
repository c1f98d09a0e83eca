// Shared helpers of the chat library and its message contents: Base64, picture scaling, thumbnails
// and JPEG compression, local-path tests and the repair of stored paths, the library's directories,
// and the device texts sent with every connection. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/image.h"
#include "platform/ui/font.h"

class ZCUtilities {
 public:
  // Base64 with the standard alphabet. Decoding skips white space and "=" wherever they stand;
  // nullopt for a missing text, a character outside the alphabet, a non-ASCII text or a single
  // value left over at the end.
  [[nodiscard]] static std::optional<std::string> dataWithBase64EncodedString(const std::optional<std::string>& text);
  static std::string base64EncodedStringFrom(std::string_view data);

  // Pictures: every result is drawn at scale 1 (a point is a pixel). A null image gives a null image.
  static CGImage scaleImage(const CGImage& image, float scale);
  // The whole picture scaled to fit inside `target`, aspect kept, nothing cut.
  static CGImage imageByScalingAndCropSize(const CGImage& image, CGSize target);
  // As above for ordinary shapes; very wide or tall pictures (ratio beyond 2.4) are scaled to 100
  // points across their short side (for a 240 target) and cut to their middle 240 points.
  static CGImage generateThumbnail(const CGImage& image, CGSize target);
  // The picture drawn aspect-fit and centred on a transparent canvas of `size`.
  static CGImage scaleToSize(CGSize size, const CGImage& image);
  [[nodiscard]] static std::optional<std::string> compressedImageWithMaxDataLength(const CGImage& image, double maxDataLength);
  [[nodiscard]] static std::optional<std::string> compressedImageAndScalingSize(const CGImage& image, CGSize target,
                                                                  double maxDataLength);
  [[nodiscard]] static std::optional<std::string> compressedImageAndScalingSizePercent(const CGImage& image, CGSize target,
                                                                         float percent);
  [[nodiscard]] static std::optional<std::string> compressedImage(const CGImage& image, float percent);

  // The size of `text` drawn with `font` inside `constrained`: wrapped at its width, as many lines as
  // fit its height (at least one), the last visible line truncated. The empty text gives zero.
  static CGSize getTextDrawingSize(const std::string& text, const UIFont& font, CGSize constrained);

  // Lower-cased: starts with "/", "~" or "file:///".
  static bool isLocalPath(std::string_view text);
  // Lower-cased: starts with "http" or "ftp".
  static bool isRemoteUrl(std::string_view text);
  // A local path whose file is gone, stored under an earlier home directory, moved under the current
  // one from its first "Documents", "Library" or "tmp" on; anything else unchanged.
  static std::string getCorrectedFilePath(const std::string& path);
  static std::string getFileStoragePath();

  // <caches>/ZephCloud: the log files and downloaded media.
  static std::string zephImageCacheDirectory();
  static std::string zephDocumentsDirectory();
  static std::string applicationDocumentsDirectory();

  static std::string currentSystemTime();
  static std::string currentCarrier();
  static std::string currentNetWork();
  static std::string currentSystemVersion();
  static std::string currentDeviceModel();
  // The name the model table gives a hardware identifier; unknown identifiers unchanged.
  static std::string deviceModelName(const std::string& identifier);
};
