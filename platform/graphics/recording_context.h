// A drawing context that paints nothing and keeps every operation with the state it was made in, so
// tests can check geometry and colours exactly.
//
// Paths and gradient points are kept in the context's base space; text runs and image rectangles in
// the user space they were given in (with the transform in the kept state). Saves, restores and clips
// are kept too, in order. One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/context.h"

struct CGRecordedOp {
  enum class Kind { Save, Restore, Clip, Fill, Stroke, LinearGradient, Text, Image, Clear };
  Kind kind;
  CGGState state;
  CGPath path;           // Clip, Fill, Stroke
  bool evenOdd = false;  // Clip, Fill
  CGGradient gradient;   // LinearGradient
  CGPoint start, end;    // LinearGradient
  unsigned options = 0;  // LinearGradient
  CGTextRun text;        // Text
  CGRect rect{};         // Image, Clear
  CGSize imageSize{};    // Image, in pixels
};

class CGRecordingContext : public CGDrawingContext {
 public:
  CGRecordingContext();

  const std::vector<CGRecordedOp>& ops() const;

  // Conveniences for tests.
  std::vector<const CGRecordedOp*> opsOfKind(CGRecordedOp::Kind kind) const;
  // The text runs whose text is exactly `text`.
  std::vector<const CGRecordedOp*> textRuns(const std::string& text) const;
  // The single text run with that text, or null when there is none or more than one.
  const CGRecordedOp* textRun(const std::string& text) const;

 private:
  class Backend;
  Backend* recorder_;
};

// The line segments of a path (each move or line element after the first point of a sub-path), as
// pairs of points; curves are skipped. For tests of straight-line drawing.
std::vector<std::pair<CGPoint, CGPoint>> CGPathLineSegments(const CGPath& path);
// The points of a path's move and line elements, in order.
std::vector<CGPoint> CGPathPoints(const CGPath& path);
