// Paths in the home platform's shape: sub-paths of lines and cubic Bézier segments, built with move,
// line, curve, rectangle, ellipse, arc and rounded-rectangle operations in a y-down space. Arcs and
// ellipses are stored as Bézier segments so every backend and the bounding box see one form.
//
// A value type: copy freely; one thread at a time per object.
#pragma once

#include <vector>

#include "platform/ui/geometry.h"

class CGContext;

class CGPath {
 public:
  enum class ElementType { MoveToPoint, AddLineToPoint, AddCurveToPoint, CloseSubpath };
  struct Element {
    ElementType type;
    CGPoint points[3];  // the end point is points[0] for move and line, points[2] for a curve
    bool operator==(const Element&) const = default;
  };

  CGPath() = default;

  void moveTo(CGFloat x, CGFloat y);
  // Without a current point a line starts a new sub-path at its end, as the home platform does.
  void addLineTo(CGFloat x, CGFloat y);
  void addCurveTo(CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y);
  // Closes the current sub-path; the current point goes back to its start. Nothing without one.
  void closeSubpath();
  // A closed sub-path: top-left, top-right, bottom-right, bottom-left (standardised first).
  void addRect(CGRect rect);
  // A closed ellipse inscribed in the rectangle, starting at its right-middle point.
  void addEllipseInRect(CGRect rect);
  // An arc of the circle about (x, y) from startAngle to endAngle (radians; 0 points along +x and
  // growing angles turn towards +y, that is clockwise on a y-down screen). `clockwise` is as seen on
  // that screen: true sweeps with growing angles, false with falling ones; a sweep is at most one
  // turn. With a current point a line joins it to the arc's start; otherwise the arc starts a
  // sub-path.
  void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
  // A closed rectangle with quarter-ellipse corners; radii are capped at half the width and height.
  void addRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight);
  // Appends the other path's elements, each point passed through `transform`.
  void addPath(const CGPath& other, CGAffineTransform transform = CGAffineTransformIdentity);

  bool isEmpty() const { return elements_.empty(); }
  bool hasCurrentPoint() const { return hasCurrent_; }
  CGPoint currentPoint() const { return current_; }
  // The smallest rectangle holding every point, control points of curves included; CGRectNull for
  // an empty path.
  CGRect boundingBox() const;
  const std::vector<Element>& elements() const { return elements_; }
  void clear();

  // A copy with every point passed through `transform`.
  CGPath transformed(CGAffineTransform transform) const;

  bool operator==(const CGPath& other) const { return elements_ == other.elements_; }

 private:
  std::vector<Element> elements_;
  CGPoint current_{};
  CGPoint subpathStart_{};
  bool hasCurrent_ = false;
};

// Adds every element of `path` to the context's current path, through the context's own move, line,
// curve and close operations, so any backend (and its transform) sees it as if drawn step by step.
void CGContextAddPath(CGContext& context, const CGPath& path);
