// Dates from outside text (a server's timestamp) under the patterns the client uses, and any pattern.
#include <cmath>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  static constexpr const char* kPatterns[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.SSS", "yyyyMMdd",
                                              "yyyyMMddHHmmss",     "HH:mm",                   "MM-dd HH:mm",
                                              "yyyy年M月d日 EEEE",   "EEE, dd MMM yyyy HH:mm:ss zzz"};
  static constexpr const char* kZones[] = {"", "UTC", "Asia/Shanghai", "America/New_York"};
  const uint8_t choice = input.byte();
  const char* zone = kZones[(choice >> 4) % 4];
  if ((choice & 0x0F) < 8) {
    (void)tavi::parseDate(input.rest(), kPatterns[choice & 7], zone);  // surviving the call is the check
  } else {
    // The pattern itself from the input, kept short.
    auto [pattern, text] = input.split();
    if (pattern.size() > 64) pattern = pattern.substr(0, 64);
    (void)tavi::parseDate(text, pattern, zone);  // surviving the call is the check
    double when = 0;
    if (text.size() >= sizeof when) std::memcpy(&when, text.data(), sizeof when);
    (void)tavi::formatDate(when, pattern, zone);  // surviving the call is the check
  }
  return 0;
}
