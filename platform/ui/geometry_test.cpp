/*
 * Checks the geometry functions on small hand-computed cases. Exact equality is used where the
 * arithmetic comes out exact, and a tolerance of 1e-12 where sines and cosines bring in rounding.
 * The perspective case compares sizes rather than fixed coordinates.
 */
#include "platform/ui/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(GeometryTest, RectEdgesStandardiseNegativeSizes) {
  // Covers x from 6 to 10 and y from 14 to 20, hence the middle at 17.
  CGRect r = CGRectMake(10, 20, -4, -6);
  EXPECT_EQ(CGRectGetMinX(r), 6);
  EXPECT_EQ(CGRectGetMaxX(r), 10);
  EXPECT_EQ(CGRectGetMinY(r), 14);
  EXPECT_EQ(CGRectGetMidY(r), 17);
  EXPECT_EQ(CGRectGetWidth(r), 4);
}

TEST(GeometryTest, IntersectionUnionAndContainment) {
  CGRect a = CGRectMake(0, 0, 10, 10), b = CGRectMake(5, 5, 10, 10), far = CGRectMake(20, 20, 1, 1);
  EXPECT_EQ(CGRectIntersection(a, b), CGRectMake(5, 5, 5, 5));
  EXPECT_TRUE(CGRectIsNull(CGRectIntersection(a, far)));
  EXPECT_FALSE(CGRectIntersectsRect(a, far));
  // Touching edges meet in an empty rectangle, which does not count as intersecting.
  EXPECT_FALSE(CGRectIntersectsRect(a, CGRectMake(10, 0, 5, 5)));
  // The union is the bounding box, gap included: far ends at 20 + 1.
  EXPECT_EQ(CGRectUnion(a, far), CGRectMake(0, 0, 21, 21));
  EXPECT_EQ(CGRectUnion(CGRectNull, far), far);
  // The right and bottom edges are outside.
  EXPECT_TRUE(CGRectContainsPoint(a, {0, 0}));
  EXPECT_FALSE(CGRectContainsPoint(a, {10, 5}));
  EXPECT_TRUE(CGRectContainsRect(a, CGRectMake(2, 2, 8, 8)));
  // 10 - 2·6 is negative, so the result is null rather than empty.
  EXPECT_TRUE(CGRectIsNull(CGRectInset(a, 6, 0)));
  EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, 0.2, 1.0, 1.0)), CGRectMake(0, 0, 2, 2));
  // The insets run top, left, bottom, right: width 10 - 2 - 4, height 10 - 1 - 3.
  EXPECT_EQ(UIEdgeInsetsInsetRect(a, {1, 2, 3, 4}), CGRectMake(2, 1, 4, 6));
}

TEST(GeometryTest, AffineTransformsComposeInOrder) {
  // Scale then translate is not translate then scale.
  CGAffineTransform st = CGAffineTransformConcat(CGAffineTransformMakeScale(2, 2), CGAffineTransformMakeTranslation(10, 0));
  CGAffineTransform ts = CGAffineTransformConcat(CGAffineTransformMakeTranslation(10, 0), CGAffineTransformMakeScale(2, 2));
  // Here 1·2 + 10 = 12; in the other order (1 + 10)·2 = 22.
  EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, st), CGPointMake(12, 2));
  EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, ts), CGPointMake(22, 2));

  CGAffineTransform r = CGAffineTransformMakeRotation(M_PI / 2);
  CGPoint p = CGPointApplyAffineTransform({1, 0}, r);
  // The cosine of M_PI / 2 is not exactly zero in floating point.
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);  // clockwise on a y-down screen

  CGAffineTransform t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(3, 4), 0.3);
  CGPoint back = CGPointApplyAffineTransform(CGPointApplyAffineTransform({5, 7}, t), CGAffineTransformInvert(t));
  EXPECT_NEAR(back.x, 5, 1e-12);
  EXPECT_NEAR(back.y, 7, 1e-12);
  // The mirrored corners span x from -2 to 0, so the box gets a new origin and a positive width.
  EXPECT_EQ(CGRectApplyAffineTransform(CGRectMake(0, 0, 2, 1), CGAffineTransformMakeScale(-1, 3)), CGRectMake(-2, 0, 2, 3));
}

TEST(GeometryTest, PerspectiveMakesTheFarSideSmaller) {
  // A carousel card turned about the y axis under m34 = −1/500: its right edge goes away from the
  // eye and comes out nearer the centre than its left edge.
  CATransform3D t = CATransform3DIdentity;
  t.m34 = -1.0 / 500;
  // m34 is set beforehand because the rotation is put in front of it: points turn first and are
  // then divided. At x = 100, z is about -70.7 and w about 1.14, giving x near 62; at x = -100, w
  // is about 0.86 and x near -82.
  t = CATransform3DRotate(t, M_PI / 4, 0, 1, 0);
  CGPoint left = CATransform3DProjectPoint(t, {-100, 50});
  CGPoint right = CATransform3DProjectPoint(t, {100, 50});
  EXPECT_GT(std::fabs(left.x), std::fabs(right.x));
  EXPECT_GT(std::fabs(left.y), std::fabs(right.y));
  EXPECT_FALSE(CATransform3DIsAffine(t));

  CATransform3D affine = CATransform3DMakeAffineTransform(CGAffineTransformMakeScale(2, 3));
  EXPECT_TRUE(CATransform3DIsAffine(affine));
  EXPECT_EQ(CATransform3DProjectPoint(affine, {1, 1}), CGPointMake(2, 3));
}

TEST(GeometryTest, TextFormsUseTheShortestExactNumbers) {
  EXPECT_EQ(NSStringFromCGRect(CGRectMake(0, 451, 375, 216)), "{{0, 451}, {375, 216}}");
  EXPECT_EQ(NSStringFromCGPoint({11.71875, -0.5}), "{11.71875, -0.5}");
  // 0.1 has no exact binary form, so this fails if digits beyond the shortest round-trip text are
  // printed.
  EXPECT_EQ(NSStringFromCGSize({0.1, 2}), "{0.1, 2}");
}

}  // namespace
