// The colours a figure takes by its direction: red for a rise (a price change, an income, a bullish
// count), green for a fall. Screens take them from here so that a rise looks the same everywhere;
// what an unchanged figure looks like differs by screen, so changeColor takes it as an argument.
#pragma once

#include "platform/ui/color.h"

namespace tavi {

inline constexpr UIColor kRiseColor{255.0 / 255, 77.0 / 255, 85.0 / 255, 1};
inline constexpr UIColor kFallColor{82.0 / 255, 204.0 / 255, 122.0 / 255, 1};
// The dark grey most lists give a figure that did not move.
inline constexpr UIColor kFlatColor{63.0 / 255, 69.0 / 255, 63.0 / 255, 1};
// The inquiry screens tone their rise down to this softer red (their fall is kFallColor).
inline constexpr UIColor kInquiryRiseColor{250.0 / 255, 107.0 / 255, 91.0 / 255, 1};

// kRiseColor above 0, kFallColor below 0, `flat` at 0 (and for NaN).
constexpr UIColor changeColor(double change, UIColor flat = kFlatColor) {
  return change > 0 ? kRiseColor : change < 0 ? kFallColor : flat;
}

}  // namespace tavi
