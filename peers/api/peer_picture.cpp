/*
 * Draws RGB pictures in memory and writes them out as PNG files. A picture keeps three bytes a
 * pixel, row after row; fill and disc both paint through set, which does the clipping, and png()
 * compresses the rows with zlib and wraps them in chunks. qrCodePng lets libqrencode lay out the
 * modules, paints them into such a picture and returns its PNG.
 */
#include "peers/api/peer_picture.h"

#include <qrencode.h>
#include <zlib.h>

#include <memory>

#include "platform/foundation/crypto.h"

namespace tavi {
namespace {

// Most significant byte first, as PNG stores numbers: 400 becomes 00 00 01 90.
void putU32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// The length counts the data alone, while the checksum covers the four-letter kind and the data.
std::string chunk(const char* kind, const std::string& data) {
  std::string out;
  putU32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(kind, 4) + data;
  out += body;
  putU32(out, crc32(body));
  return out;
}

}  // namespace

RgbPicture::RgbPicture(int width, int height)
    : width_(width), height_(height), rgb_(static_cast<size_t>(width * height * 3)) {}

void RgbPicture::fill(uint8_t r, uint8_t g, uint8_t b) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) set(x, y, r, g, b);
  }
}

void RgbPicture::set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &rgb_[static_cast<size_t>((y * width_ + x) * 3)];
  p[0] = r, p[1] = g, p[2] = b;
}

void RgbPicture::disc(double cx, double cy, double radius, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y) {
    for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) set(x, y, r, g, b);
    }
  }
}

std::string RgbPicture::png() const {
  std::string raw;
  for (int y = 0; y < height_; ++y) {
    // PNG wants a filter type ahead of each row; 0 means the bytes follow unfiltered.
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&rgb_[static_cast<size_t>(y * width_ * 3)]), static_cast<size_t>(width_ * 3));
  }
  // Goes in as the room available, the worst case for this input, and comes back as the bytes
  // used, to which packed is then cut.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
  packed.resize(size);
  std::string header;
  putU32(header, static_cast<uint32_t>(width_));
  putU32(header, static_cast<uint32_t>(height_));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

std::string qrCodePng(const std::string& text, int moduleSize) {
  if (text.empty()) return {};
  // Version 0 lets the library pick the smallest code that holds the text.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return {};
  constexpr int kQuietModules = 4;
  // A 21-module code at 8 pixels gives (21 + 8) x 8 = 232 pixels a side.
  const int side = (code->width + 2 * kQuietModules) * moduleSize;
  RgbPicture picture(side, side);
  picture.fill(255, 255, 255);
  for (int row = 0; row < code->width; ++row) {
    for (int column = 0; column < code->width; ++column) {
      // The low bit of each module's byte says whether it is dark.
      if ((code->data[row * code->width + column] & 1) == 0) continue;
      for (int dy = 0; dy < moduleSize; ++dy) {
        for (int dx = 0; dx < moduleSize; ++dx) {
          picture.set((column + kQuietModules) * moduleSize + dx, (row + kQuietModules) * moduleSize + dy, 0, 0, 0);
        }
      }
    }
  }
  return picture.png();
}

}  // namespace tavi
