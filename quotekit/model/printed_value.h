// Choosing a display unit by what the reader will see: a value is compared after it has been
// printed with its decimals, so 9999.996 (printed "10000.00") counts as a full next unit.
#pragma once

#include <charconv>

namespace quotekit {

// std::to_chars prints exactly as "%.*f" does and from_chars reads exactly as strtod, without the
// cost of a format string.
inline double printedValue(double value, int decimals) {
  char out[400];
  const auto printed = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed, decimals);
  double read = 0;
  std::from_chars(out, printed.ptr, read);
  return read;
}

}  // namespace quotekit
