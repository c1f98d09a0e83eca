// Choosing a display unit by what the reader will see: a value is compared after it has been
// printed with its decimals, so 9999.996 (printed "10000.00") counts as a full next unit.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace quotekit {

inline double printedValue(double value, int decimals) {
  char out[400];
  std::snprintf(out, sizeof out, "%.*f", decimals, value);
  return std::strtod(out, nullptr);
}

}  // namespace quotekit
