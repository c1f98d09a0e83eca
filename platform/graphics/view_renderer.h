// Renders a view tree the way the screen composes it: each visible view's shadow, background
// colour (with its corner radius), its own drawRect content, its subviews in order (clipped to its
// bounds, rounded, when it clips), then its border; alpha multiplies down the tree. Hidden views and
// views with alpha below 0.01 are skipped with their subviews. A view drawn here has its
// setNeedsDisplay mark cleared.
//
// Positions follow the layers' bounds, position, anchor point and the affine part of their
// transforms. Group opacity is approximated by multiplying each painting step's alpha. Main thread,
// like the views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/view.h"

class UIViewRenderer {
 public:
  UIViewRenderer() = delete;

  // Lays the tree out if it needs it, then draws `view` and its subviews into `context`, whose user
  // space is the view's bounds space.
  static void renderInContext(UIView& view, CGContext& context);
  // The view's bounds size at `scale` pixels per point, transparent where nothing is drawn.
  static CGImage imageOfView(UIView& view, CGFloat scale);
  // The part of imageOfView(view, scale) that covers `area` (points of the view's bounds space),
  // grown to whole pixels and cut to the view: the same pixels that image has there, painted where
  // only that part changed (a caret's blink). `pixelOrigin` gets the part's top-left pixel in the
  // whole image. A null image when the area misses the view.
  static CGImage imageOfViewArea(UIView& view, CGRect area, CGFloat scale, CGPoint* pixelOrigin);
  // imageOfView written as a PNG file; false when the file cannot be written.
  static bool writePNG(UIView& view, const std::string& path, CGFloat scale);
  // A digest of everything rendering the view would paint (shapes, colours, text, images' pixels,
  // clips and states), made without painting a pixel: a host that did work but finds the digest of
  // the last picture it showed need not paint again. Equal digests mean an equal picture short of a
  // collision of 64-bit hashes; a view whose drawing changes changes it. The caret's blink is left
  // out (the caret counts as shown, tavi::ScopedSteadyCaret): a host shows the blink by painting
  // the caret's area again (imageOfViewArea at tavi::TextCaret::frameInView).
  static uint64_t fingerprintOfView(UIView& view);
  // The bytes of blurred shadows this thread keeps for redraws: those drawn by the last two passes
  // over a tree (a digest and a painting), at most a bounded number.
  static size_t keptShadowBytes();
};
