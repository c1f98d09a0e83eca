// Small ASCII helpers for code types and field names, which are ASCII by the quote server's rules.
// Display texts go through platform/foundation/text.h instead.
#pragma once

#include <string>
#include <string_view>

namespace quotekit {

inline std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && asciiUpper(a) == asciiUpper(b);
}

}  // namespace quotekit
