// ChartLayer: one part of a chart that a scroll by a bar leaves as it was (the frames, a scale's labels),
// kept as the pixels it painted and put down again while what it shows stays the same. Main thread, like
// the views.
#pragma once

#include <functional>
#include <string>

#include "platform/graphics/bitmap_context.h"

class ChartLayer {
 public:
  // Puts the part into `context`. `draw` paints it (in the view's coordinates, everything inside `area`);
  // `key` says all the drawing depends on. The kept pixels serve when they were painted for the same key,
  // area and scale and the context takes them exactly (CGBitmapContext::putPainted); otherwise the part is
  // drawn straight into the context. A key met twice running is painted apart the second time, so a part
  // that changes at every draw costs what drawing it costs. True when the part came from the kept pixels.
  bool put(CGBitmapContext& context, CGRect area, const std::string& key,
           const std::function<void(CGContext&)>& draw);

 private:
  CGPaintedPixels painted_;
  bool kept_ = false;
  std::string key_;   // what painted_ shows
  std::string seen_;  // the key of the last straight draw
  CGRect area_ = CGRectNull;
};
