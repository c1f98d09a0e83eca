// A drawing context that paints pixels with Cairo into an image of a size in points at a scale
// factor (a 375×667-point context at scale 2 has 750×1334 pixels), starting transparent.
//
// Line widths, dashes and text follow the transform in force. Read the pixels back with pixelAt
// (points) or image(), or write a PNG. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"

// What a bitmap context painted, kept apart from it (CGBitmapContext::paintedPixels): boxes of whole pixels
// holding every pixel that is not transparent, and their pixels box by box, row by row. A value.
struct CGPaintedPixels {
  struct Box {
    int x0, y0, x1, y1;
  };
  CGFloat scale = 1;
  std::vector<Box> boxes;
  std::vector<uint32_t> pixels;
  // Some pixel is neither transparent nor opaque.
  bool partlyCovered = false;
};

// How a bitmap context last stroked one line (CGBitmapContext::strokePathKeepingCoverage), kept by the
// caller from one draw to the next: the line's corners in device pixels (1/256ths, as the rasteriser
// takes them) and, over a box of whole pixels, how much of each pixel the stroke covered. A value;
// only the context reads it.
struct CGStrokeCoverage {
  struct Point {
    int32_t x, y;
    bool operator==(const Point&) const = default;
  };
  std::vector<Point> corners;
  CGFloat scale = 0, lineWidth = 0, miterLimit = 0;
  // How far the outline may reach from a corner, whole pixels.
  int reach = 0;
  // The pixels the stroke could reach: surface and clip.
  int limitX0 = 0, limitY0 = 0, limitX1 = 0, limitY1 = 0;
  // The box (whole pixels) the stroke may cover, and what it covers there: runs of pixels along a row,
  // each with its coverages in `covered` from `at` on. Pixels the stroke does not touch are in no run.
  struct Run {
    int32_t x, y;
    uint32_t at, length;
  };
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<Run> runs;
  std::vector<uint8_t> covered;
  // How many of the box's columns the last stroke rasterised afresh rather than moving them.
  int freshColumns = 0;
  // When the line was stroked, counted in strokes among the lines kept with it.
  uint64_t lastUse = 0;
};

class CGBitmapContext : public CGDrawingContext {
 public:
  // A size of 0 or below in either direction gives a 1×1-pixel surface.
  CGBitmapContext(CGSize size, CGFloat scale = 1);
  // Draws over a copy of `image` (its size and scale).
  explicit CGBitmapContext(const CGImage& image);
  // Draws straight into `*target`'s pixels, neither copied in nor out: a picture made once is never
  // held twice. `target` must outlive the context and keep its size; a null image gets a 1×1-pixel
  // surface of the context's own. (A pointer, so that passing an image never means this by accident.)
  explicit CGBitmapContext(CGImage* target);
  ~CGBitmapContext() override;

  // Pixels across `points` at `scale`, as a context counts them (at least one): an image made to this size
  // is what a context of that size draws into.
  static int pixelCount(CGFloat points, CGFloat scale);

  CGSize size() const { return size_; }
  CGFloat scale() const { return scale_; }
  // The colour of the pixel under the point (points from the top-left corner), not premultiplied.
  UIColor pixelAt(CGPoint point) const;
  // A copy of the pixels so far.
  CGImage image() const;
  bool writePNG(const std::string& path) const;
  // Paints the pixels of another bitmap context with its top-left corner at `origin` (points, through this
  // context's transform, clip and alpha), as drawImage(source.image(), ...) would but without copying them.
  // A whole-pixel placement at the same scale paints every pixel as it is.
  void drawBitmap(const CGBitmapContext& source, CGPoint origin);
  // The pixels of this context that are not transparent, packed for putting down again and again with
  // putPainted: boxes (whole pixels) holding all of them, and the boxes' pixels.
  CGPaintedPixels paintedPixels() const;
  // Puts down pixels taken from a context of this scale with their top-left corner at `origin` (points,
  // user space), with exactly the pixels that drawing their content straight here would give. False,
  // having painted nothing, where that cannot be promised: see takesPaintedExactly, and a partly
  // transparent pixel over one that is not transparent (drawn straight, Cairo would blend the two with a
  // rounding of its own).
  [[nodiscard]] bool putPainted(const CGPaintedPixels& painted, CGPoint origin);
  // Whether putPainted may put pixels of this context's scale down at `origin`: full alpha, a transform
  // that only moves by whole pixels, and no clip.
  bool takesPaintedExactly(CGPoint origin) const;
  // Strokes and consumes the current path with the pixels drawPath(Stroke) gives. An open line running
  // left to right, in an opaque colour with butt caps, miter joins and no dash, is painted from its
  // coverage, kept in `kept`: when it is the line kept there moved sideways by whole pixels (a chart
  // scrolled by a bar), only the pixels near the two lines' ends are rasterised again. Any other path,
  // state or clip than an upright rectangle on whole pixels is stroked as drawPath does, `kept` left as it was.
  void strokePathKeepingCoverage(CGStrokeCoverage& kept);
  // The same with several lines kept (a chart's curves, in any order): the line is painted from the kept
  // line it is a move of and takes its place; a line that is a move of none takes the place of the one
  // stroked longest ago. Lines that cannot be painted from coverage leave every kept line as it was.
  void strokePathKeepingCoverage(std::vector<CGStrokeCoverage>& kept);
  // A copy of the pixels inside `rect` (points, widened to whole pixels and cut to the surface), and the way
  // back: an image's pixels put as they are, nothing blended, with its top-left pixel at `origin` (points, to
  // the nearest pixel), the part outside the surface left out. Both ignore transform, clip and alpha.
  CGImage copyPixels(CGRect rect) const;
  void putPixels(const CGImage& pixels, CGPoint origin);

 private:
  void strokePathKeepingCoverage(CGStrokeCoverage* kept, size_t count);

  class Backend;
  Backend* cairo_;
  CGSize size_;
  CGFloat scale_;
};
