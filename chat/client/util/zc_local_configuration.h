// Tuning values of the chat library, read once from "ZCConfig.plist" in the application's resources.
// A missing file, section or key gives the default. Values are set once at creation; the setters
// exist for tests and the application, the library only reads.
#pragma once

#include <cstdint>
#include <string>

namespace tavi {
class PlistDictionary;
}

class ZCLocalConfiguration {
 public:
  // Read from the main bundle's resources on first use.
  static ZCLocalConfiguration& sharedInstance();
  // Defaults, then the values of `file` (a parsed ZCConfig.plist).
  ZCLocalConfiguration();
  explicit ZCLocalConfiguration(const tavi::PlistDictionary& file);

  int32_t voiceEncodeBitRate = 5;  // AMR-NB mode 0..7
  bool csSuspendWhenLeave = true;
  float imageQuality = 0.3f;
  uint64_t imageWidth = 960;
  uint64_t imageHeight = 960;
  uint64_t thumbnailWidth = 240;
  uint64_t thumbnailHeight = 240;
  float thumbnailQuality = 0.3f;
  bool forceKeepAlive = false;
  uint64_t maxReconnectTimer = 64;         // seconds
  bool messageReadReceiptEnabled = false;
  uint64_t minMessageReceiveInterval = 0;  // milliseconds
  std::string fileMessageRelativePath = "Documents/MyFile";
};
