#include "peers/api/static_map.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavi {
namespace {

struct Marker {
  double longitude = 0;
  double latitude = 0;
};

std::vector<std::string> pieces(const std::string& text, char separator) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == separator) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

bool readNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != text.c_str() && *end == '\0';
}

int intParam(const PeerRequest& request, const char* name, int fallback, int low, int high) {
  double value = 0;
  if (!readNumber(request.param(name), value)) return fallback;
  return std::max(low, std::min(high, static_cast<int>(value)));
}

class Picture {
 public:
  Picture(int width, int height) : width_(width), height_(height), rgb_(static_cast<size_t>(width * height * 3)) {}
  void fill(uint8_t r, uint8_t g, uint8_t b) {
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) set(x, y, r, g, b);
    }
  }
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &rgb_[static_cast<size_t>((y * width_ + x) * 3)];
    p[0] = r, p[1] = g, p[2] = b;
  }
  void disc(double cx, double cy, double radius, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y) {
      for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) set(x, y, r, g, b);
      }
    }
  }
  std::string png() const {
    std::string raw;
    for (int y = 0; y < height_; ++y) {
      raw += '\0';
      raw.append(reinterpret_cast<const char*>(&rgb_[static_cast<size_t>(y * width_ * 3)]), static_cast<size_t>(width_ * 3));
    }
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

 private:
  static void putU32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
  }
  static std::string chunk(const char* kind, const std::string& data) {
    std::string out;
    putU32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(kind, 4) + data;
    out += body;
    putU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return out;
  }
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

}  // namespace

PeerAnswer staticMap(const PeerRequest& request) {
  if (request.param("ak").empty() || request.param("mcode").empty()) {
    return PeerAnswer::text("{\"status\":101,\"message\":\"AK参数不存在\"}", "application/json", 401);
  }
  std::vector<Marker> markers;
  for (const auto& pair : pieces(request.param("markers"), '|')) {
    const auto parts = pieces(pair, ',');
    Marker m;
    if (parts.size() != 2 || !readNumber(parts[0], m.longitude) || !readNumber(parts[1], m.latitude)) {
      return PeerAnswer::text("{\"status\":2,\"message\":\"markers\"}", "application/json", 400);
    }
    markers.push_back(m);
  }
  const int width = intParam(request, "width", 400, 1, 1024);
  const int height = intParam(request, "height", 200, 1, 1024);
  const int zoom = intParam(request, "zoom", 13, 3, 18);
  Picture picture(width, height);
  picture.fill(242, 239, 233);
  // Streets every 64 pixels, a main road every 256, as a tiled map would draw them.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x % 256 < 5 || y % 256 < 5) {
        picture.set(x, y, 255, 220, 150);
      } else if (x % 64 < 2 || y % 64 < 2) {
        picture.set(x, y, 255, 255, 255);
      }
    }
  }
  const Marker centre = markers.front();
  // Pixels per degree of longitude at this zoom (256-pixel tiles around the world).
  const double scale = 256.0 * std::pow(2.0, zoom) / 360.0;
  const double kDegree = 3.14159265358979323846 / 180;
  for (size_t i = 0; i < markers.size(); ++i) {
    const double x = width / 2.0 + (markers[i].longitude - centre.longitude) * scale;
    const double y = height / 2.0 - (markers[i].latitude - centre.latitude) * scale / std::cos(centre.latitude * kDegree);
    picture.disc(x, y, 9, 255, 255, 255);
    if (i == 0) {
      picture.disc(x, y, 7, 74, 144, 226);
    } else {
      picture.disc(x, y, 7, 255, 0, 0);
    }
  }
  return PeerAnswer::text(picture.png(), "image/png");
}

}  // namespace tavi
