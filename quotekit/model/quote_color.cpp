/*
 * Reads and writes the "#RRGGBB" and "#RRGGBBAA" texts. The reader without an alpha argument
 * checks the '#' and the length, works out the alpha, then hands the text to the other reader,
 * which scans the three colour pairs. hexString goes the other way and decides by the alpha
 * whether the fourth pair is needed.
 */
#include "quotekit/model/quote_color.h"

#include <cstdio>

namespace {

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  size_t first = text.find_first_not_of(kSpace);
  // Blank or empty text has to leave here: substr with a start of npos would throw.
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Gives -1 for a character that is no digit, so callers test for a negative result.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads two characters like a hexadecimal scanner: leading digits count, so "f" followed by
// a non-digit reads as 15; a pair whose first character is not a digit fails.
std::optional<int> scanHexPair(std::string_view pair) {
  int high = hexDigit(pair[0]);
  if (high < 0) return std::nullopt;
  int low = hexDigit(pair[1]);
  return low < 0 ? high : high * 16 + low;
}

}  // namespace

std::optional<VTColor> VTColor::colorWithHex(std::string_view text) {
  text = trimmed(text);
  if (!text.starts_with('#')) return std::nullopt;
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  double alpha = 1;
  if (text.size() == 9) {
    // "80" gives 128/255, "8g" counts its one digit and gives 8/255, and "g8" leaves the alpha at
    // 1.
    int high = hexDigit(text[7]);
    if (high >= 0) {
      int low = hexDigit(text[8]);
      alpha = (low < 0 ? high : high * 16 + low) / 255.0;
    }
  }
  return colorWithHex(text, alpha);
}

std::optional<VTColor> VTColor::colorWithHex(std::string_view text, double alpha) {
  text = trimmed(text);
  // Seven characters guarantee two for each pair, which scanHexPair needs because it indexes both
  // without a check.
  if (text.size() <= 6) return std::nullopt;
  std::optional<int> red = scanHexPair(text.substr(1, 2));
  std::optional<int> green = scanHexPair(text.substr(3, 2));
  std::optional<int> blue = scanHexPair(text.substr(5, 2));
  if (!red || !green || !blue) return std::nullopt;
  return VTColor{static_cast<float>(*red / 255.0f), static_cast<float>(*green / 255.0f),
                 static_cast<float>(*blue / 255.0f), alpha};
}

std::string VTColor::hexString() const {
  const int r = static_cast<int>(red * 255), g = static_cast<int>(green * 255), b = static_cast<int>(blue * 255);
  const double a255 = alpha * 255;
  char out[16];
  // An alpha of 1 gives exactly 255 here; 0.5 gives 127.5 and prints as 7F.
  if (a255 == 255) {
    std::snprintf(out, sizeof out, "#%02X%02X%02X", r, g, b);
  } else {
    std::snprintf(out, sizeof out, "#%02X%02X%02X%02X", r, g, b, static_cast<int>(a255));
  }
  return out;
}
