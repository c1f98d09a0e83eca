/*
 * Converts colours between packed integers, hex text and 0…1 components, with one rounding step
 * shared by the text output and the header's equality test.
 */
#include "platform/ui/color.h"

#include <cmath>
#include <cstdio>

UIColor UIColor::colorWithHex(uint32_t rgb, double alpha) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

std::optional<UIColor> UIColor::colorWithHexString(std::string_view text) {
  if (!text.empty() && text.front() == '#') {
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  // At most eight digits get through, so value cannot overflow its 32 bits.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  // Eight digits carry alpha in the lowest byte: "#FF000080" is red with alpha 128/255.
  if (text.size() == 6) return colorWithHex(value, 1.0);
  return UIColor(((value >> 24) & 0xFF) / 255.0, ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
                 (value & 0xFF) / 255.0);
}

uint32_t UIColor::rgba8() const {
  auto byte = [](double v) -> uint32_t {
    // Negating the comparison sends NaN to 0 as well, before lround could see it.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint32_t>(std::lround(v * 255.0));
  };
  return byte(r_) << 24 | byte(g_) << 16 | byte(b_) << 8 | byte(a_);
}

std::string UIColor::hexString() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%08X", rgba8());
  return buf;
}
