/*
 * Builds a path as a flat list of move, line, curve and close elements, and reads it back as
 * bounds, a transformed copy or calls on a drawing context. The shape builders append through
 * moveTo, addLineTo, addCurveTo and closeSubpath, which keep the current point in step with the
 * list. A line or curve without a current point moves first and a close without one does nothing,
 * so a non-empty list begins with a move.
 */
#include "platform/graphics/path.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/drawing_context.h"

namespace {

// The control distance of a cubic Bézier that follows a circular arc of `sweep` radians (at most a
// quarter turn) on the unit circle.
double bezierArcFactor(double sweep) { return 4.0 / 3.0 * std::tan(sweep / 4.0); }

}  // namespace

void CGPath::moveTo(CGFloat x, CGFloat y) {
  elements_.push_back({ElementType::MoveToPoint, {{x, y}, {}, {}}});
  // closeSubpath goes back to subpathStart_, so a move sets both points, while lines and curves
  // change only current_.
  current_ = subpathStart_ = {x, y};
  hasCurrent_ = true;
}

void CGPath::addLineTo(CGFloat x, CGFloat y) {
  if (!hasCurrent_) {
    moveTo(x, y);
    return;
  }
  elements_.push_back({ElementType::AddLineToPoint, {{x, y}, {}, {}}});
  current_ = {x, y};
}

void CGPath::addCurveTo(CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y) {
  // A curve element stores no start of its own, so without a current point it starts at its first
  // control point.
  if (!hasCurrent_) moveTo(c1x, c1y);
  elements_.push_back({ElementType::AddCurveToPoint, {{c1x, c1y}, {c2x, c2y}, {x, y}}});
  current_ = {x, y};
}

void CGPath::closeSubpath() {
  if (!hasCurrent_) return;
  elements_.push_back({ElementType::CloseSubpath, {}});
  // hasCurrent_ stays true, so a line added next without a move starts from this point.
  current_ = subpathStart_;
}

void CGPath::addRect(CGRect rect) {
  // Makes negative sizes positive, so x 10 with width -4 becomes x 6 with width 4 and the corner
  // order below holds.
  rect = CGRectStandardize(rect);
  CGFloat x0 = rect.origin.x, y0 = rect.origin.y;
  CGFloat x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
  moveTo(x0, y0);
  addLineTo(x1, y0);
  addLineTo(x1, y1);
  addLineTo(x0, y1);
  closeSubpath();
}

void CGPath::addEllipseInRect(CGRect rect) {
  rect = CGRectStandardize(rect);
  CGFloat rx = rect.size.width / 2, ry = rect.size.height / 2;
  CGFloat cx = rect.origin.x + rx, cy = rect.origin.y + ry;
  // About 0.5523, so for a width of 200 the control points beside the top and bottom lie about
  // 55.23 from the centre line.
  CGFloat k = bezierArcFactor(M_PI / 2);
  moveTo(cx + rx, cy);
  addCurveTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  addCurveTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  addCurveTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  addCurveTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  closeSubpath();
}

void CGPath::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
  // With growing angles the end is brought to within one turn after the start, with falling angles
  // to within one turn before it.
  double sweep = endAngle - startAngle;
  const double turn = 2 * M_PI;
  if (clockwise) {
    // fmod keeps the sign, so adding a turn gives a positive sweep: 0 to -π/2 becomes 3π/2, and
    // exactly -2π a full circle. A sweep that is already positive is only capped, so 5π gives one
    // turn.
    if (sweep < 0) sweep = std::fmod(sweep, turn) + turn;
    if (sweep > turn) sweep = turn;
  } else {
    if (sweep > 0) sweep = std::fmod(sweep, turn) - turn;
    if (sweep < -turn) sweep = -turn;
  }
  CGPoint start{x + radius * std::cos(startAngle), y + radius * std::sin(startAngle)};
  if (hasCurrent_) {
    addLineTo(start.x, start.y);
  } else {
    moveTo(start.x, start.y);
  }
  // One curve covers at most a quarter turn, so 3π/2 takes three. The 1e-9 keeps a quotient such
  // as 1.0000000001 from costing an extra curve, and the minimum of one keeps a zero sweep from
  // dividing by zero.
  int quarters = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
  double step = sweep / quarters;
  // Takes the sign of step, so the same control point formulas follow the tangent in either
  // direction.
  double k = bezierArcFactor(step);
  double a = startAngle;
  for (int i = 0; i < quarters; ++i) {
    double b = a + step;
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    addCurveTo(x + radius * (ca - k * sa), y + radius * (sa + k * ca), x + radius * (cb + k * sb),
               y + radius * (sb - k * cb), x + radius * cb, y + radius * sb);
    a = b;
  }
}

void CGPath::addRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight) {
  rect = CGRectStandardize(rect);
  // Each radius is capped by itself: corners of 30 by 30 in a 100 by 40 rectangle become 30 by 20.
  CGFloat rx = std::clamp(cornerWidth, 0.0, rect.size.width / 2);
  CGFloat ry = std::clamp(cornerHeight, 0.0, rect.size.height / 2);
  if (rx == 0 || ry == 0) {
    addRect(rect);
    return;
  }
  CGFloat x0 = rect.origin.x, y0 = rect.origin.y;
  CGFloat x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
  CGFloat k = bezierArcFactor(M_PI / 2);
  moveTo(x0 + rx, y0);
  addLineTo(x1 - rx, y0);
  addCurveTo(x1 - rx + k * rx, y0, x1, y0 + ry - k * ry, x1, y0 + ry);
  addLineTo(x1, y1 - ry);
  addCurveTo(x1, y1 - ry + k * ry, x1 - rx + k * rx, y1, x1 - rx, y1);
  addLineTo(x0 + rx, y1);
  addCurveTo(x0 + rx - k * rx, y1, x0, y1 - ry + k * ry, x0, y1 - ry);
  addLineTo(x0, y0 + ry);
  addCurveTo(x0, y0 + ry - k * ry, x0 + rx - k * rx, y0, x0 + rx, y0);
  closeSubpath();
}

void CGPath::addPath(const CGPath& other, CGAffineTransform transform) {
  for (const Element& e : other.elements_) {
    CGPoint p0 = CGPointApplyAffineTransform(e.points[0], transform);
    CGPoint p1 = CGPointApplyAffineTransform(e.points[1], transform);
    CGPoint p2 = CGPointApplyAffineTransform(e.points[2], transform);
    switch (e.type) {
      case ElementType::MoveToPoint: moveTo(p0.x, p0.y); break;
      case ElementType::AddLineToPoint: addLineTo(p0.x, p0.y); break;
      case ElementType::AddCurveToPoint: addCurveTo(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y); break;
      case ElementType::CloseSubpath: closeSubpath(); break;
    }
  }
}

CGRect CGPath::boundingBox() const {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
  auto take = [&](CGPoint p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  };
  for (const Element& e : elements_) {
    switch (e.type) {
      case ElementType::MoveToPoint:
      case ElementType::AddLineToPoint: take(e.points[0]); break;
      case ElementType::AddCurveToPoint:
        take(e.points[0]);
        take(e.points[1]);
        take(e.points[2]);
        break;
      // A close element's points are zeros, and taking them would stretch the box to the origin.
      case ElementType::CloseSubpath: break;
    }
  }
  // The limits are still infinite and reversed when no point was taken; a single point passes and
  // gives a zero-sized box.
  if (minX > maxX) return CGRectNull;
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

void CGPath::clear() {
  elements_.clear();
  hasCurrent_ = false;
  current_ = subpathStart_ = {};
}

CGPath CGPath::transformed(CGAffineTransform transform) const {
  CGPath out;
  out.addPath(*this, transform);
  return out;
}

// A line after a close has no move before it in the list, so its start depends on the context's
// current point after closePath.
void CGContextAddPath(CGContext& context, const CGPath& path) {
  for (const CGPath::Element& e : path.elements()) {
    switch (e.type) {
      case CGPath::ElementType::MoveToPoint: context.moveToPoint(e.points[0].x, e.points[0].y); break;
      case CGPath::ElementType::AddLineToPoint: context.addLineToPoint(e.points[0].x, e.points[0].y); break;
      case CGPath::ElementType::AddCurveToPoint:
        context.addCurveToPoint(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                                e.points[2].y);
        break;
      case CGPath::ElementType::CloseSubpath: context.closePath(); break;
    }
  }
}
