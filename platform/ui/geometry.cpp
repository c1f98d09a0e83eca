/*
 * Does the arithmetic for rectangles, 2D affine transforms and 4×4 transforms, and formats the
 * values as text. Rectangle functions that compare edges standardise first and handle the null
 * rectangle separately, because its infinite origin would spoil sums and differences. Points are
 * row vectors, so in a matrix product the left operand acts first; both Concat functions follow
 * this, and the Rotate, Scale and Translate forms rely on it by passing the new step on the left.
 */
#include "platform/ui/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

const CGRect CGRectNull = {{std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity()},
                           {0, 0}};

// Moves the origin to the other edge before flipping the sign, so the covered area stays the same:
// x 10 with width -4 becomes x 6 with width 4.
CGRect CGRectStandardize(CGRect r) {
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
CGFloat CGRectGetMaxX(CGRect r) { r = CGRectStandardize(r); return r.origin.x + r.size.width; }
CGFloat CGRectGetMaxY(CGRect r) { r = CGRectStandardize(r); return r.origin.y + r.size.height; }
CGFloat CGRectGetMidX(CGRect r) { r = CGRectStandardize(r); return r.origin.x + r.size.width / 2; }
CGFloat CGRectGetMidY(CGRect r) { r = CGRectStandardize(r); return r.origin.y + r.size.height / 2; }
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }

// One infinite coordinate is enough, so a null rectangle stays null after being offset by finite
// amounts.
bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }
bool CGRectIsEmpty(CGRect r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }
bool CGRectEqualToRect(CGRect a, CGRect b) {
  // Two null rectangles are equal whatever their sizes; a null one never equals an ordinary one.
  if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectIsNull(a) && CGRectIsNull(b);
  return CGRectStandardize(a) == CGRectStandardize(b);
}

bool CGRectContainsPoint(CGRect r, CGPoint p) {
  if (CGRectIsNull(r)) return false;
  r = CGRectStandardize(r);
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}

bool CGRectContainsRect(CGRect outer, CGRect inner) {
  if (CGRectIsNull(outer) || CGRectIsNull(inner)) return false;
  // Edges are compared inclusively, unlike in CGRectContainsPoint, so a rectangle contains itself.
  return CGRectGetMinX(inner) >= CGRectGetMinX(outer) && CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) &&
         CGRectGetMinY(inner) >= CGRectGetMinY(outer) && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer);
}

CGRect CGRectIntersection(CGRect a, CGRect b) {
  if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
  CGFloat x0 = std::max(CGRectGetMinX(a), CGRectGetMinX(b));
  CGFloat y0 = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
  CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
  CGFloat y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
  // The comparison is strict: rectangles that only touch give a zero-width or zero-height result
  // at the shared edge, not CGRectNull. CGRectIntersectsRect therefore checks the size as well.
  if (x1 < x0 || y1 < y0) return CGRectNull;
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectIntersectsRect(CGRect a, CGRect b) {
  CGRect i = CGRectIntersection(a, b);
  return !CGRectIsNull(i) && i.size.width > 0 && i.size.height > 0;
}

CGRect CGRectUnion(CGRect a, CGRect b) {
  // Without these two returns the infinite origin would become the far edge and the union would be
  // infinitely large.
  if (CGRectIsNull(a)) return CGRectStandardize(b);
  if (CGRectIsNull(b)) return CGRectStandardize(a);
  CGFloat x0 = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
  CGFloat y0 = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
  CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
  CGFloat y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
  r = CGRectStandardize(r);
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  // Insetting a width of 10 by 5 leaves an empty rectangle with a position; by 6 it would leave
  // -2, which becomes CGRectNull.
  if (r.size.width < 0 || r.size.height < 0) return CGRectNull;
  return r;
}

CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

CGRect CGRectIntegral(CGRect r) {
  if (CGRectIsNull(r)) return r;
  // Rounds the edges, not the origin and size: x 0.5 with width 1 spans 0.5 to 1.5 and becomes 0
  // to 2, where rounding the width alone would stop at 1.
  CGFloat x0 = std::floor(CGRectGetMinX(r)), y0 = std::floor(CGRectGetMinY(r));
  CGFloat x1 = std::ceil(CGRectGetMaxX(r)), y1 = std::ceil(CGRectGetMaxY(r));
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// Neither standardises nor clamps: insets wider than the rectangle leave a negative width, which
// the edge readers then flip.
CGRect UIEdgeInsetsInsetRect(CGRect r, UIEdgeInsets i) {
  r.origin.x += i.left;
  r.origin.y += i.top;
  r.size.width -= i.left + i.right;
  r.size.height -= i.top + i.bottom;
  return r;
}

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  CGFloat c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}

// The product t1·t2. The translation of t1 passes through the linear part of t2, so moving by 10
// and then scaling by 2 gives tx = 20.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
  return {t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
          t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
          t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
  // The rotation goes first, so it turns about the local origin and the translation of t is left
  // as it was.
  return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
  CGFloat det = t.a * t.d - t.b * t.c;
  if (det == 0) return t;
  CGAffineTransform r;
  r.a = t.d / det;
  r.b = -t.b / det;
  r.c = -t.c / det;
  r.d = t.a / det;
  // Uses the linear part inverted just above, so r.a to r.d must be set first. For scale 2 with tx
  // 10, r.a is 0.5 and r.tx is -5, which takes 12 back to 1.
  r.tx = -(t.tx * r.a + t.ty * r.c);
  r.ty = -(t.tx * r.b + t.ty * r.d);
  return r;
}

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
  if (CGRectIsNull(r)) return r;
  r = CGRectStandardize(r);
  // All four corners are needed, since after a rotation or a mirroring any of them can be the
  // outermost.
  CGPoint corners[4] = {r.origin,
                        {r.origin.x + r.size.width, r.origin.y},
                        {r.origin.x, r.origin.y + r.size.height},
                        {r.origin.x + r.size.width, r.origin.y + r.size.height}};
  CGFloat x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (CGPoint c : corners) {
    CGPoint p = CGPointApplyAffineTransform(c, t);
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

namespace {
using M = CGFloat[4][4];
// An M parameter is really a pointer to rows, so this writes into the caller's array. The order is
// row by row: index 6 is m23 and lands in m[1][2].
void toArray(const CATransform3D& t, M m) {
  const CGFloat v[16] = {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
                         t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
}
CATransform3D fromArray(const M m) {
  return {m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
          m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]};
}
}  // namespace

CATransform3D CATransform3DConcat(CATransform3D a, CATransform3D b) {
  M x, y, r;
  toArray(a, x);
  toArray(b, y);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // The local array starts uninitialised and the loop below adds to it.
      r[i][j] = 0;
      for (int k = 0; k < 4; ++k) r[i][j] += x[i][k] * y[k][j];
    }
  return fromArray(r);
}

CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
  // Starts as the identity through the member defaults, so just the terms that differ are set; the
  // other makers do the same.
  CATransform3D t;
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
  CATransform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
  CGFloat len = std::sqrt(x * x + y * y + z * z);
  if (len == 0) return CATransform3DIdentity;
  // The formula below holds for a unit axis only; a longer one would add scaling. Axis (0, 0, 2)
  // becomes (0, 0, 1), giving m11 = c, m12 = s, m21 = -s, the same terms as the 2D rotation.
  x /= len;
  y /= len;
  z /= len;
  CGFloat c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  CATransform3D t;
  t.m11 = x * x * k + c;
  t.m12 = x * y * k + z * s;
  t.m13 = x * z * k - y * s;
  t.m21 = y * x * k - z * s;
  t.m22 = y * y * k + c;
  t.m23 = y * z * k + x * s;
  t.m31 = z * x * k + y * s;
  t.m32 = z * y * k - x * s;
  t.m33 = z * z * k + c;
  return t;
}

CATransform3D CATransform3DTranslate(CATransform3D t, CGFloat tx, CGFloat ty, CGFloat tz) {
  // The new step acts before t, so a perspective term already in t applies to the moved points.
  return CATransform3DConcat(CATransform3DMakeTranslation(tx, ty, tz), t);
}
CATransform3D CATransform3DScale(CATransform3D t, CGFloat sx, CGFloat sy, CGFloat sz) {
  return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}
CATransform3D CATransform3DRotate(CATransform3D t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
  return CATransform3DConcat(CATransform3DMakeRotation(angle, x, y, z), t);
}

// Exact comparison: a transform that reaches the identity with rounding error left in it gives
// false.
bool CATransform3DIsIdentity(CATransform3D t) { return t == CATransform3DIdentity; }

CATransform3D CATransform3DMakeAffineTransform(CGAffineTransform a) {
  CATransform3D t;
  t.m11 = a.a;
  t.m12 = a.b;
  t.m21 = a.c;
  t.m22 = a.d;
  t.m41 = a.tx;
  t.m42 = a.ty;
  return t;
}

bool CATransform3DIsAffine(CATransform3D t) {
  // The third row and column and the w column must match the identity exactly, so even a plain
  // shift in z (m43) makes this false.
  return t.m13 == 0 && t.m23 == 0 && t.m31 == 0 && t.m32 == 0 && t.m33 == 1 && t.m34 == 0 && t.m43 == 0 &&
         t.m14 == 0 && t.m24 == 0 && t.m44 == 1;
}

CGAffineTransform CATransform3DGetAffineTransform(CATransform3D t) {
  // Drops the depth and perspective terms without checking them; the result is equivalent when
  // CATransform3DIsAffine holds.
  return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}

CGPoint CATransform3DProjectPoint(CATransform3D t, CGPoint p) {
  // With z = 0 the third row contributes nothing, and the resulting z is not needed. If m14 is
  // 0.01 in an otherwise identity matrix, x = 100 gives w = 2 and lands at 50.
  CGFloat x = p.x * t.m11 + p.y * t.m21 + t.m41;
  CGFloat y = p.x * t.m12 + p.y * t.m22 + t.m42;
  CGFloat w = p.x * t.m14 + p.y * t.m24 + t.m44;
  if (w <= 0) return p;
  return {x / w, y / w};
}

namespace {
std::string num(CGFloat v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 320 has no decimal point. It adds no terminator, hence the explicit end; 64 characters hold
  // any double in this form.
  auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}
}  // namespace

std::string NSStringFromCGPoint(CGPoint p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }
std::string NSStringFromCGSize(CGSize s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }
std::string NSStringFromCGRect(CGRect r) {
  return "{" + NSStringFromCGPoint(r.origin) + ", " + NSStringFromCGSize(r.size) + "}";
}
std::string NSStringFromUIEdgeInsets(UIEdgeInsets i) {
  return "{" + num(i.top) + ", " + num(i.left) + ", " + num(i.bottom) + ", " + num(i.right) + "}";
}
