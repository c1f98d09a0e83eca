/*
 * Draws a PNG map from the request's parameters alone, with no map data behind it. The markers are
 * read into coordinates first, so a bad pair is answered before a picture is made; then the grid
 * is painted and the markers go over it, placed relative to the first one.
 */
#include "peers/api/static_map.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "peers/api/peer_picture.h"

namespace tavi {
namespace {

struct Marker {
  double longitude = 0;
  double latitude = 0;
};

// An empty text gives one empty piece, not none, so empty markers fail the pair check in
// staticMap() and markers.front() there has an element.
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
  RgbPicture picture(width, height);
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
    // At zoom 13 the scale is 256 * 8192 / 360, about 5825 pixels a degree: a marker 0.01 degrees
    // east of the first lies some 58 pixels to its right.
    const double x = width / 2.0 + (markers[i].longitude - centre.longitude) * scale;
    // Picture rows grow downwards, so a larger latitude is subtracted. Dividing by the cosine
    // stretches north-south distances as a Mercator map does: at latitude 60 a degree takes twice
    // the pixels it takes at the equator.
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
