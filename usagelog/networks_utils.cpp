/*
 * Supplies the values the usage log puts in its records, together with the text forms and local
 * storage they need. Bundle, device, network and clock values are read from the platform on each
 * call, while the machine name and the device id are cached. The device id also lives in a file in
 * the library directory, so it survives a restart. The JSON helpers differ on null and on failure:
 * the dictionary form falls back to "{}", and the others give an empty text for null and let a
 * raise through.
 */
#include "usagelog/networks_utils.h"

#include <sys/utsname.h>
#include <unicode/locid.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

namespace tavi {
namespace {

namespace networks_utils {
constexpr char kTag[] = "NetworksTallier";
}  // namespace networks_utils
constexpr char kDeviceIdFile[] = "NetworksTallierDeviceId";

// A missing key and a value that is not a string both give an empty text, so callers cannot tell
// them apart.
std::string infoString(std::string_view key) {
  const PlistValue* value = Bundle::main().objectForInfoDictionaryKey(key);
  return value && value->isString() ? value->asString() : std::string();
}

// Accepts just what newDeviceId makes: 20 bytes as 40 lowercase hex digits. Uppercase fails, so
// both functions must keep the same case or a stored id would be replaced on the next run.
bool isDeviceId(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string newDeviceId() {
  std::random_device device;
  std::string bytes(20, '\0');
  for (char& b : bytes) b = static_cast<char>(device() & 0xff);
  return hexString(bytes, false);
}

// Whether every number in the tree is finite and nothing is binary.
bool hasJsonForm(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case nlohmann::ordered_json::value_t::binary:
    case nlohmann::ordered_json::value_t::discarded:
      return false;
    case nlohmann::ordered_json::value_t::array:
    case nlohmann::ordered_json::value_t::object:
      for (const auto& element : value) {
        // One bad value deep down rejects the whole tree: {"a":[1,NaN]} fails at the NaN, then the
        // array, then the object. Empty containers pass.
        if (!hasJsonForm(element)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

std::string NetworksUtils::getBundleIdentifier() { return infoString("CFBundleIdentifier"); }
std::string NetworksUtils::getBundleShortVersion() { return infoString("CFBundleShortVersionString"); }
std::string NetworksUtils::getBundleVersion() { return infoString("CFBundleVersion"); }

std::string NetworksUtils::getAppVersion() {
  return format("%@(%@)", getBundleShortVersion(), getBundleVersion());
}

std::string NetworksUtils::getBrandInfo() {
  // The static makes uname run once per process; if that call fails, the empty text is kept for
  // the rest of the run.
  static const std::string machine = [] {
    utsname name{};
    return ::uname(&name) == 0 ? std::string(name.machine) : std::string();
  }();
  return machine;
}

std::string NetworksUtils::getUUID() { return uuidString(); }

std::string NetworksUtils::getDeviceUDID() {
  // Kept per home, so a test (or a crashed child) that installs another home gets that home's id.
  static std::mutex mutex;
  static std::string cachedHome;
  static std::string cachedId;
  const std::string home = homeDirectory();
  // Held through the file work as well, so two first callers cannot each make an id and overwrite
  // the other's.
  std::lock_guard lock(mutex);
  if (home == cachedHome) return cachedId;
  const std::string path = joinPath(libraryDirectory(), kDeviceIdFile);
  std::string id;
  // Trimming lets a file that ends in a newline still count. A missing, cut or altered file fails
  // the check below and is replaced by a new id.
  if (auto stored = readFile(path)) id = trim(*stored);
  if (!isDeviceId(id)) {
    id = newDeviceId();
    // Unsaved, the id still serves this run; the next run makes another.
    if (!writeFileAtomically(path, id)) TAVI_LOG(Warning, "NetworksTallier", "cannot keep the device id in " + path);
  }
  cachedHome = home;
  cachedId = id;
  return id;
}

std::string NetworksUtils::getSystemName() { return UIDevice::currentDevice().systemName(); }
std::string NetworksUtils::getSystemVersion() { return UIDevice::currentDevice().systemVersion(); }
std::string NetworksUtils::getSystemInfo() { return format("%@:%@", getSystemName(), getSystemVersion()); }

std::string NetworksUtils::getResolution() {
  const CGRect bounds = UIScreen::mainScreen().bounds();
  // Fractions round up: bounds of 375.5 by 812 give "376x812".
  return format("%ix%i", static_cast<int>(std::ceil(bounds.size.width)),
                static_cast<int>(std::ceil(bounds.size.height)));
}

std::string NetworksUtils::getNetOpr() {
  // This machine has no cellular provider: both codes are absent, written as the format writes
  // an absent object.
  return format("%@%@", nullptr, nullptr);
}

bool NetworksUtils::IsEnableWIFI() { return currentNetworkStatus() == NetworkStatus::ReachableViaWiFi; }
// True for any reachable network, Wi-Fi included, so a true result does not mean a cellular link.
bool NetworksUtils::IsEnable3G() { return currentNetworkStatus() != NetworkStatus::NotReachable; }

std::string NetworksUtils::getCurrentTime() {
  char text[32];
  // Rounds to whole milliseconds without an exponent: 1700000000.1234 gives "1700000000123".
  std::snprintf(text, sizeof text, "%0.0lf", Clock::current().now() * 1000.0);
  return text;
}

std::string NetworksUtils::getLocale() { return icu::Locale::getDefault().getName(); }

std::string NetworksUtils::dicTransToStr(const nlohmann::ordered_json& dictionary) {
  if (dictionary.is_null()) return "{}";
  // A non-object, or a tree with a value JSON cannot hold, is logged and becomes "{}", as does a
  // raise from the writer below. Callers therefore get the text of an object in every case.
  if (!dictionary.is_object() || !hasJsonForm(dictionary)) {
    TAVI_LOG(Warning, networks_utils::kTag, "error message：a value without a JSON dictionary form");
    return "{}";
  }
  try {
    return prettyJsonString(dictionary);
  } catch (const std::exception& e) {
    TAVI_LOG(Warning, networks_utils::kTag, format("error message：%@", e.what()));
    return "{}";
  }
}

std::string NetworksUtils::arrayTransToStr(const nlohmann::ordered_json& array) { return objTransToStr(array); }

std::string NetworksUtils::objTransToStr(const nlohmann::ordered_json& value) {
  if (value.is_null()) return std::string();
  return prettyJsonString(value);
}

std::string NetworksUtils::URLEncodedString(std::string_view text) {
  // Reserved characters and "%" pass unchanged, so a whole URL keeps its structure and an existing
  // "%20" is not encoded again. It also means that a "&" inside a single parameter value is not
  // escaped; parseParams uses formEncode for that.
  static constexpr std::string_view kKept = "!$&'()*+,-./:;=?@_~%#[]";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned, or those from 0x80 up could give a negative index into kHex. Byte
  // 0xC3 gives indices 12 and 3, so "%C3"; a UTF-8 character of two bytes becomes two such groups.
  for (unsigned char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || (c < 0x80 && c != 0 && kKept.find(static_cast<char>(c)) != std::string_view::npos)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string NetworksUtils::parseParams(const nlohmann::ordered_json& dictionary) {
  if (!dictionary.is_object()) return std::string();
  std::string body;
  // Pairs keep their insertion order and each ends in "&", the last one too: {"a":"1","b":2} gives
  // "a=1&b=2&".
  for (const auto& [key, value] : dictionary.items()) {
    body += formEncode(key);
    body += '=';
    body += formEncode(value.is_string() ? value.get_ref<const std::string&>() : stringValue(value));
    body += '&';
  }
  return body;
}

void NetworksUtils::saveLocalData(const PlistValue& value, std::string_view key) {
  // A refused value is only logged; the caller gets no sign that nothing was stored.
  if (!UserDefaults::standard().setObject(value, key))
    TAVI_LOG(Warning, networks_utils::kTag, "value refused: " + std::string(key));
}

std::optional<PlistValue> NetworksUtils::loadLocalDataByKey(std::string_view key) {
  return UserDefaults::standard().objectForKey(key);
}

void NetworksUtils::removeLocalDataByKey(std::string_view key) { UserDefaults::standard().removeObjectForKey(key); }

}  // namespace tavi
