// A secret for a local server to hand out or present: 32 hex digits from the system's random source,
// which nothing else can guess. Header-only, like the servers' other small helpers.
#pragma once

#include <random>
#include <string>

namespace peers {

inline std::string randomKey() {
  std::random_device source;
  static const char kDigits[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(kDigits[source() & 15]);
  return key;
}

}  // namespace peers
