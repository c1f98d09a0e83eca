// Device and bundle facts and the text encoders of the usage log kit. Every operation is safe from
// any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/plist.h"

namespace tavi {

class NetworksUtils {
 public:
  // Property-list facts of the application.
  static std::string getBundleIdentifier();
  static std::string getBundleShortVersion();
  static std::string getBundleVersion();
  // "<short version>(<bundle version>)", for example "1.0.0(1)".
  static std::string getAppVersion();
  // The hardware model identifier (the machine field of uname).
  static std::string getBrandInfo();
  // A new UUID: 36 upper-case characters with four hyphens.
  static std::string getUUID();
  // The installation's device identifier: 40 lower-case hexadecimal digits, made on first need and
  // kept in the Library folder of the application's home, so it stays the same across starts.
  static std::string getDeviceUDID();
  static std::string getSystemName();
  static std::string getSystemVersion();
  // "<system name>:<system version>".
  static std::string getSystemInfo();
  // "<width>x<height>" of the main screen in points, each side rounded up.
  static std::string getResolution();
  // "<mobile country code><mobile network code>" of the cellular provider; an absent code is
  // written "(null)", so a machine without a provider gives "(null)(null)".
  static std::string getNetOpr();
  static bool IsEnableWIFI();
  static bool IsEnable3G();
  // Milliseconds since 1970 of the installed clock's now, rounded to a whole number, no fraction.
  static std::string getCurrentTime();
  // The current locale's identifier, for example "zh_CN".
  static std::string getLocale();

  // JSON text of a dictionary (pretty-printed), "{}" when it is null. A value that is not a
  // dictionary, or holds something JSON cannot carry (a non-finite number, binary bytes), also
  // gives "{}" with one console line "error message：…".
  static std::string dicTransToStr(const nlohmann::ordered_json& dictionary);
  // JSON text of an array or any value; "" when it is null.
  static std::string arrayTransToStr(const nlohmann::ordered_json& array);
  static std::string objTransToStr(const nlohmann::ordered_json& value);

  // Percent-encodes every character but ASCII letters, digits and "!$&'()*+,-./:;=?@_~%#[]"; the
  // UTF-8 bytes of anything else become %XX escapes.
  static std::string URLEncodedString(std::string_view text);
  // A form body "k1=v1&k2=v2&" (the trailing "&" kept) with keys and values form-encoded, so
  // nothing inside a value can split the body; pairs in the object's order. "" for null.
  static std::string parseParams(const nlohmann::ordered_json& dictionary);

  // The standard defaults, written to storage at once.
  static void saveLocalData(const PlistValue& value, std::string_view key);
  static std::optional<PlistValue> loadLocalDataByKey(std::string_view key);
  static void removeLocalDataByKey(std::string_view key);
};

}  // namespace tavi
