/*
 * Loads overrides for the chat library's tuning values from a property list, on top of the
 * defaults written in the class. sharedInstance() reads the file once and hands its top-level
 * dictionary to the constructor, which finds each value by section and key through entry() and
 * converts it with one of the small helpers. Each lookup stands alone, so one absent key does not
 * affect the others.
 */
#include "chat/client/util/zc_local_configuration.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/plist.h"

namespace {

const tavi::PlistValue* entry(const tavi::PlistDictionary& file, std::string_view section, std::string_view key) {
  const tavi::PlistValue* dict = file.find(section);
  // A section written as a plain value instead of a dictionary counts as absent, so its members
  // keep their defaults.
  if (!dict || !dict->isDictionary()) return nullptr;
  return dict->find(key);
}

// The phone's integerValue of a property-list value: numbers, booleans and numeric texts.
int64_t integerOf(const tavi::PlistValue& value) {
  // strtoll reads the leading number and gives 0 when there is none: "64s" becomes 64, "abc"
  // becomes 0.
  if (value.isString()) return std::strtoll(value.asString().c_str(), nullptr, 10);
  return value.asInteger();
}

double doubleOf(const tavi::PlistValue& value) {
  if (value.isString()) return std::strtod(value.asString().c_str(), nullptr);
  return value.asDouble();
}

bool boolOf(const tavi::PlistValue& value) {
  // Only the first character of a text counts: "YES", "true" and "1" are true, while "no", "0",
  // "01" and a text starting with a space are false.
  if (value.isString()) {
    const std::string& text = value.asString();
    return !text.empty() && (text[0] == 'Y' || text[0] == 'y' || text[0] == 'T' || text[0] == 't' ||
                             (text[0] >= '1' && text[0] <= '9'));
  }
  if (value.isReal()) return value.asDouble() != 0;
  return value.asInteger() != 0;
}

// The position in the table is the mode, so 4750 gives 0 and 12200 gives 7. Only exact rates
// match: 8000 is not rounded to a neighbour but gives 5, the mode of 7950 and the member's
// default.
int32_t modeForBitRate(int64_t bitRate) {
  static const int64_t kRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
  for (int32_t mode = 0; mode < 8; ++mode) {
    if (kRates[mode] == bitRate) return mode;
  }
  return 5;
}

}  // namespace

ZCLocalConfiguration& ZCLocalConfiguration::sharedInstance() {
  // The object is never deleted, so the reference stays valid while other statics are destroyed at
  // exit. The static's initializer runs once even when several threads make the first call
  // together.
  static ZCLocalConfiguration* shared = [] {
    auto path = tavi::Bundle::main().pathForResource("ZCConfig", "plist");
    std::optional<tavi::PlistValue> file;
    if (path) file = tavi::readPlistFile(*path);
    if (file && file->isDictionary()) return new ZCLocalConfiguration(file->asDictionary());
    return new ZCLocalConfiguration();
  }();
  return *shared;
}

ZCLocalConfiguration::ZCLocalConfiguration() = default;

ZCLocalConfiguration::ZCLocalConfiguration(const tavi::PlistDictionary& file) {
  if (auto* v = entry(file, "Voice", "AudioEncodingBitRate")) voiceEncodeBitRate = modeForBitRate(integerOf(*v));
  if (auto* v = entry(file, "CustomerService", "SuspendWhenLeave")) csSuspendWhenLeave = boolOf(*v);
  if (auto* v = entry(file, "Image", "ImageQuality")) imageQuality = static_cast<float>(doubleOf(*v));
  if (auto* v = entry(file, "Image", "ImageWidth")) imageWidth = static_cast<uint64_t>(integerOf(*v));
  if (auto* v = entry(file, "Image", "ImageHeight")) imageHeight = static_cast<uint64_t>(integerOf(*v));
  if (auto* v = entry(file, "Image", "ThumbnailWidth")) thumbnailWidth = static_cast<uint64_t>(integerOf(*v));
  if (auto* v = entry(file, "Image", "ThumbnailHeight")) thumbnailHeight = static_cast<uint64_t>(integerOf(*v));
  if (auto* v = entry(file, "Image", "ThumbnailQuality")) thumbnailQuality = static_cast<float>(doubleOf(*v));
  if (auto* v = entry(file, "Connection", "ForceKeepAlive")) forceKeepAlive = boolOf(*v);
  // Zero, negative numbers and texts without a number keep the default of 64. The test is made on
  // the signed value because the cast below would turn -1 into a huge unsigned number.
  if (auto* v = entry(file, "Connection", "MaxReconnectTimer"); v && integerOf(*v) > 0) {
    maxReconnectTimer = static_cast<uint64_t>(integerOf(*v));
  }
  if (auto* v = entry(file, "Message", "ReadReceiptEnabled")) messageReadReceiptEnabled = boolOf(*v);
  if (auto* v = entry(file, "Message", "MinReceiveInterval"); v && integerOf(*v) > 0) {
    minMessageReceiveInterval = static_cast<uint64_t>(integerOf(*v));
  }
  if (auto* v = entry(file, "File", "RelativePath"); v && v->isString() && !v->asString().empty()) {
    fileMessageRelativePath = v->asString();
  }
}
