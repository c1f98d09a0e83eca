/*
 * Paints a region in layers, each over the last: ground, parks, thin streets, wide streets and a
 * river. Two small functions turn degrees into points, and a hash of the place stands in for
 * chance, so a repaint gives the same picture. setRegion() only stores and records the region and
 * asks for a redraw; drawRect() works from that region and the view's bounds.
 */
#include "platform/services/map_view.h"

#include <cmath>
#include <cstdint>

#include "platform/ui/drawing_context.h"

namespace {

// A street every `spacing` degrees of the world, so neighbouring regions line up and a smaller span
// shows fewer, wider-apart streets.
struct Grid {
  // In degrees, and above zero: the drawing loops step by it and would never end otherwise.
  double spacing;
  double width;
  UIColor colour;
};

// Scrambles the bits so that neighbouring places give unrelated results. Unsigned arithmetic
// wraps, so overflow is harmless here; zero stays zero.
uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

void MKMapView::setRegion(const MKCoordinateRegion& region, bool) {
  region_ = region;
  regionsSet_.push_back(region);
  setNeedsDisplay();
}

void MKMapView::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  context.setFillColor(UIColor(242.0 / 255, 239.0 / 255, 233.0 / 255, 1));
  context.fillRect(b);
  // A span of zero or less becomes one degree, which keeps the divisions and loop steps below
  // valid.
  const double lngSpan = region_.span.longitudeDelta > 0 ? region_.span.longitudeDelta : 1;
  const double latSpan = region_.span.latitudeDelta > 0 ? region_.span.latitudeDelta : 1;
  const double west = region_.center.longitude - lngSpan / 2;
  const double north = region_.center.latitude + latSpan / 2;
  auto x = [&](double longitude) { return b.origin.x + (longitude - west) / lngSpan * b.size.width; };
  // Subtracts from north because points grow downwards: with centre 39.9 and span 10, latitude
  // 44.9 lands on the top edge.
  auto y = [&](double latitude) { return b.origin.y + (north - latitude) / latSpan * b.size.height; };

  // Blocks of parks here and there, chosen by the block's place in the world.
  const double block = lngSpan / 6;
  // Starts at a whole multiple of the block at or before the west edge, so parks cut by the edge
  // are drawn too. With west 111.4 and span 10, the block is 1.67 and the first one starts at 110.
  for (double lng = std::floor(west / block) * block; lng < west + lngSpan; lng += block) {
    for (double lat = std::floor((north - latSpan) / block) * block; lat < north; lat += block) {
      const uint64_t h = mix(static_cast<uint64_t>(std::llround(lng / block)) * 1000003ULL ^
                             static_cast<uint64_t>(std::llround(lat / block)));
      if (h % 7 != 0) continue;
      context.setFillColor(UIColor(200.0 / 255, 226.0 / 255, 190.0 / 255, 1));
      // Leaves 3 points free on each side: in a view 360 wide a block is 60 across and its park
      // 54.
      context.fillRect(CGRectMake(x(lng) + 3, y(lat + block) + 3, x(lng + block) - x(lng) - 6, y(lat) - y(lat + block) - 6));
    }
  }
  const Grid grids[] = {{lngSpan / 12, 1.5, UIColor::whiteColor()},
                        {lngSpan / 3, 4, UIColor(1, 220.0 / 255, 150.0 / 255, 1)}};
  for (const auto& grid : grids) {
    context.setStrokeColor(grid.colour);
    context.setLineWidth(grid.width);
    for (double lng = std::floor(west / grid.spacing) * grid.spacing; lng <= west + lngSpan; lng += grid.spacing) {
      context.strokeLineSegments({CGPointMake(x(lng), b.origin.y), CGPointMake(x(lng), CGRectGetMaxY(b))});
    }
    for (double lat = std::floor((north - latSpan) / grid.spacing) * grid.spacing; lat <= north; lat += grid.spacing) {
      context.strokeLineSegments({CGPointMake(b.origin.x, y(lat)), CGPointMake(CGRectGetMaxX(b), y(lat))});
    }
  }
  // A river across the region, bending with its centre.
  const double bend = static_cast<double>(mix(static_cast<uint64_t>(std::llround(region_.center.longitude * 100))) % 100) / 100;
  context.setStrokeColor(UIColor(170.0 / 255, 211.0 / 255, 223.0 / 255, 1));
  context.setLineWidth(10);
  context.beginPath();
  context.moveToPoint(b.origin.x, b.origin.y + b.size.height * (0.2 + 0.3 * bend));
  context.addCurveToPoint(b.origin.x + b.size.width * 0.4, b.origin.y + b.size.height * 0.1,
                          b.origin.x + b.size.width * 0.6, b.origin.y + b.size.height * 0.9,
                          CGRectGetMaxX(b), b.origin.y + b.size.height * (0.5 + 0.3 * bend));
  context.strokePath();
}
