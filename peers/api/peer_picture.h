// Pictures the API peer draws itself, written as PNG by hand (zlib only): the location cards' static
// maps and the users' own QR codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavi {

// An opaque RGB picture, 8 bits a channel. Drawing outside it is clipped.
class RgbPicture {
 public:
  RgbPicture(int width, int height);
  void fill(uint8_t r, uint8_t g, uint8_t b);
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b);
  void disc(double cx, double cy, double radius, uint8_t r, uint8_t g, uint8_t b);
  // The picture as a PNG file: one IDAT chunk, no filtering.
  std::string png() const;

 private:
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

// A PNG of the QR code of `text` (error correction M, 8-bit bytes): black modules of `moduleSize`
// pixels on white, with the four-module quiet zone a reader needs. "" when the text does not fit a
// code.
std::string qrCodePng(const std::string& text, int moduleSize = 8);

}  // namespace tavi
