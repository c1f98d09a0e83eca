/*
 * Picks one of three ways for each call: a straight draw when the corner misses the pixel grid or
 * the context refuses exact pixels, a straight draw that remembers a key differing from the last
 * one, or a bitmap painted apart and copied.
 */
#include "quotekit/views/chart_layer.h"

#include <cmath>

bool ChartLayer::put(CGBitmapContext& context, CGRect area, const std::string& key,
                     const std::function<void(CGContext&)>& draw) {
  const double scale = context.scale();
  // The kept pixels meet the context's only when the area's corner is on a pixel corner.
  const bool whole = std::round(area.origin.x * scale) == area.origin.x * scale &&
                     std::round(area.origin.y * scale) == area.origin.y * scale;
  if (!whole || !context.takesPaintedExactly(area.origin)) {
    kept_ = false;
    seen_.clear();
    draw(context);
    return false;
  }
  const bool current = kept_ && painted_.scale == scale && CGRectEqualToRect(area_, area) && key_ == key;
  if (!current) {
    if (key != seen_) {
      seen_ = key;
      draw(context);
      return false;
    }
    CGBitmapContext layer(area.size, scale);
    // Moves the area's corner to the bitmap's origin, because `draw` works in view coordinates.
    layer.translateCTM(-area.origin.x, -area.origin.y);
    draw(layer);
    painted_ = layer.paintedPixels();
    kept_ = true;
    key_ = key;
    area_ = area;
  }
  if (context.putPainted(painted_, area.origin)) return true;
  draw(context);
  return false;
}
