// Test pictures of product codes: an EAN-13 bar code drawn module by module, black on white with
// quiet zones, so a scanner's tests can show the camera a code that is not a QR code.
#pragma once

#include <string>

#include "platform/graphics/image.h"

namespace tavi::testing_support {

// `digits`: thirteen digits with a valid check digit ("6901234567892").
inline CGImage ean13Image(const std::string& digits, int module = 3, int height = 90) {
  static const char* const kL[] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                   "0110001", "0101111", "0111011", "0110111", "0001011"};
  static const char* const kG[] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                                   "0111001", "0000101", "0010001", "0001001", "0010111"};
  static const char* const kR[] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                                   "1001110", "1010000", "1000100", "1001000", "1110100"};
  static const char* const kParity[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                        "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
  std::string bits = "101";
  const char* parity = kParity[digits[0] - '0'];
  for (int i = 1; i <= 6; ++i) bits += (parity[i - 1] == 'L' ? kL : kG)[digits[i] - '0'];
  bits += "01010";
  for (int i = 7; i <= 12; ++i) bits += kR[digits[i] - '0'];
  bits += "101";
  const int quiet = 11;
  const int width = (static_cast<int>(bits.size()) + 2 * quiet) * module;
  CGImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int m = x / module - quiet;
      const bool dark = m >= 0 && m < static_cast<int>(bits.size()) && bits[m] == '1' && y >= 10 && y < height - 10;
      image.data()[static_cast<size_t>(y) * width + x] = dark ? 0xFF000000u : 0xFFFFFFFFu;
    }
  }
  return image;
}

}  // namespace tavi::testing_support
