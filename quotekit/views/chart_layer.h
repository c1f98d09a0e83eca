// ChartLayer: one part of a chart that a scroll by a bar leaves as it was (the frames, a scale's labels),
// kept as pixels of its own and put down again while what it shows stays the same. Main thread, like the
// views.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_context.h"

class ChartLayer {
 public:
  // Puts the part into `context`. `draw` paints it (in the view's coordinates, everything inside `area`);
  // `key` says all the drawing depends on. The layer serves when it was drawn for the same key, area and
  // scale and the context takes it exactly (CGBitmapContext::putLayer); otherwise the part is drawn
  // straight into the context. A key met twice running is drawn into the layer the second time, so
  // a part that changes at every draw costs what drawing it costs.
  // True when the part came from the layer.
  bool put(CGBitmapContext& context, CGRect area, const std::string& key,
           const std::function<void(CGContext&)>& draw);

 private:
  std::unique_ptr<CGBitmapContext> pixels_;
  std::vector<CGRect> parts_;
  std::string key_;   // what pixels_ shows
  std::string seen_;  // the key of the last straight draw
  CGRect area_ = CGRectNull;
};
