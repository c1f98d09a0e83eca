#include "quotekit/views/chart_layer.h"

#include <cmath>

bool ChartLayer::put(CGBitmapContext& context, CGRect area, const std::string& key,
                     const std::function<void(CGContext&)>& draw) {
  const double scale = context.scale();
  // The layer's pixels meet the context's only when its corner is on a pixel corner.
  const bool whole = std::round(area.origin.x * scale) == area.origin.x * scale &&
                     std::round(area.origin.y * scale) == area.origin.y * scale;
  if (!whole || !context.takesLayerExactly(area.origin)) {
    pixels_.reset();
    seen_.clear();
    draw(context);
    return false;
  }
  const bool current = pixels_ && pixels_->scale() == scale && CGRectEqualToRect(area_, area) && key_ == key;
  if (!current) {
    if (key != seen_) {
      seen_ = key;
      draw(context);
      return false;
    }
    pixels_ = std::make_unique<CGBitmapContext>(area.size, scale);
    pixels_->translateCTM(-area.origin.x, -area.origin.y);
    draw(*pixels_);
    parts_ = pixels_->paintedParts();
    key_ = key;
    area_ = area;
  }
  if (context.putLayer(*pixels_, area.origin, parts_)) return true;
  draw(context);
  return false;
}
