/*
 * Drives the drawing context through its public calls, then reads back either the context's own
 * state and path or the operations that CGRecordingContext kept, each with the path, text run and
 * state it was painted with. The tests of arc direction and of path shapes work on a bare CGPath
 * instead, without a context. The last test puts its own backend under a CGDrawingContext to see
 * which pixel memory the context hands over. Results of whole-number arithmetic are compared
 * exactly, those that pass through sines, cosines or text widths with a tolerance.
 */
#include "platform/graphics/context.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/recording_context.h"
#include "platform/ui/image.h"

namespace {

using Kind = CGRecordedOp::Kind;

TEST(DrawingContextTest, StateDefaultsAndNestedSaveRestore) {
  CGRecordingContext c;
  EXPECT_EQ(c.gstate().lineWidth, 1);
  EXPECT_TRUE(c.gstate().dashLengths.empty());
  EXPECT_EQ(c.gstate().strokeColor, UIColor::blackColor());

  c.setLineWidth(2);
  c.setStrokeColor(UIColor::redColor());
  c.saveGState();
  c.setLineWidth(3);
  c.setLineDash(0, {1, 1});
  c.saveGState();
  // The inner level changes colour and dash but not the width, so the first restore has to bring
  // back red and {1, 1} while the width stays 3.
  c.setStrokeColor(UIColor::blueColor());
  c.setLineDash(0, {});
  c.restoreGState();
  EXPECT_EQ(c.gstate().lineWidth, 3);
  EXPECT_EQ(c.gstate().dashLengths, (std::vector<CGFloat>{1, 1}));
  // Red was set before the first save, so this also shows that a save carries the current values
  // on instead of starting from the defaults.
  EXPECT_EQ(c.gstate().strokeColor, UIColor::redColor());
  c.restoreGState();
  EXPECT_EQ(c.gstate().lineWidth, 2);
  EXPECT_TRUE(c.gstate().dashLengths.empty());
  // One restore too many changes nothing.
  c.restoreGState();
  EXPECT_EQ(c.gstate().lineWidth, 2);
  EXPECT_EQ(c.savedLevels(), 0u);
}

TEST(DrawingContextTest, SettingsPersistAcrossDrawingStepsAndStrokeConsumesThePath) {
  CGRecordingContext c;
  c.setStrokeColor(UIColor::greenColor());
  c.setLineDash(0, {2, 2});
  c.moveToPoint(0, 0);
  c.addLineToPoint(10, 0);
  c.strokePath();
  EXPECT_TRUE(c.isPathEmpty());
  c.strokePath();  // nothing left to stroke
  c.moveToPoint(0, 5);
  c.addLineToPoint(10, 5);
  c.strokePath();
  auto strokes = c.opsOfKind(Kind::Stroke);
  // Three calls but two operations: the middle stroke had an empty path and reached no backend.
  // The assertion must stop the test here, because strokes[1] is read below.
  ASSERT_EQ(strokes.size(), 2u);
  for (const CGRecordedOp* op : strokes) {
    EXPECT_EQ(op->state.strokeColor, UIColor::greenColor());
    EXPECT_EQ(op->state.dashLengths, (std::vector<CGFloat>{2, 2}));
  }
  // Only the second line's points are here; a path left over from the first stroke would put four
  // points in this list.
  EXPECT_EQ(CGPathPoints(strokes[1]->path), (std::vector<CGPoint>{{0, 5}, {10, 5}}));
}

TEST(DrawingContextTest, RectanglesAreNormalisedAndLeaveTheCurrentPathAlone) {
  CGRecordingContext c;
  c.moveToPoint(1, 1);
  c.addLineToPoint(2, 2);
  c.fillRect(CGRectMake(10, 20, 5, -8));
  EXPECT_FALSE(c.isPathEmpty());
  auto fills = c.opsOfKind(Kind::Fill);
  ASSERT_EQ(fills.size(), 1u);
  // A height of -8 from y = 20 covers 12 to 20, so the recorded box starts at 12 with height 8.
  EXPECT_EQ(fills[0]->path.boundingBox(), CGRectMake(10, 12, 5, 8));
}

TEST(DrawingContextTest, TransformAppliesWhenPointsAreAddedAndScalesNothingElse) {
  CGRecordingContext c;
  c.translateCTM(100, 50);
  c.scaleCTM(2, 2);
  c.moveToPoint(1, 1);
  c.translateCTM(1000, 0);  // a later change does not move what is already in the path
  c.addLineToPoint(0, 0);
  // The newest transform applies to a point first, then the older ones. (1, 1) is doubled and
  // shifted to (102, 52). For the second point, (0, 0) moves to (1000, 0), doubles to (2000, 0)
  // and shifts to (2100, 50).
  EXPECT_EQ(CGPathPoints(c.currentPath()), (std::vector<CGPoint>{{102, 52}, {2100, 50}}));
}

TEST(DrawingContextTest, ClipIntersectsAndIsUndoneByRestore) {
  CGRecordingContext c;
  c.saveGState();
  c.clipToRect(CGRectMake(0, 0, 100, 100));
  c.clipToRect(CGRectMake(50, 50, 100, 100));
  // Both squares cover 50 to 100 on each axis, which leaves a box of 50 by 50 at (50, 50).
  EXPECT_EQ(c.gstate().clipBoundingBox, CGRectMake(50, 50, 50, 50));
  c.fillRect(CGRectMake(0, 0, 10, 10));
  // The filled rectangle lies wholly outside the clip and is still recorded: the clip travels with
  // the operation as state and does not remove it.
  EXPECT_EQ(c.opsOfKind(Kind::Fill)[0]->state.clipBoundingBox, CGRectMake(50, 50, 50, 50));
  c.restoreGState();
  EXPECT_TRUE(CGRectIsNull(c.gstate().clipBoundingBox));
}

// Angles grow towards +y; "clockwise" is as seen on the y-down screen.
TEST(DrawingContextTest, ArcDirectionAndEnds) {
  struct Case {
    bool clockwise;
    double start, end;
    CGPoint midpoint;  // the point of the arc half-way through its sweep
  };
  // The end angle is brought to the side the direction asks for before the sweep is split. In the
  // second row, falling from 0 to π means running to -π, so the joint is at -π/2, the point (0,
  // -10).
  const Case cases[] = {
      {true, 0, M_PI, {0, 10}},       // through the bottom of the circle
      {false, 0, M_PI, {0, -10}},     // through the top
      {true, M_PI, 0, {0, -10}},      // growing angles run on to 2π, through 3π/2: the top
      {false, 0, -M_PI, {0, -10}},    // falling angles straight to -π, through the top
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    CGPath p;
    p.addArc(0, 0, 10, k.start, k.end, k.clockwise);
    const auto& e = p.elements();
    ASSERT_GE(e.size(), 3u);
    EXPECT_NEAR(e[0].points[0].x, 10 * std::cos(k.start), 1e-9);
    // A curve keeps its end in points[2], after its two control points. The cosine is the same
    // whole turns apart, so this holds even where the arc runs on to 2π instead of 0.
    EXPECT_NEAR(e.back().points[2].x, 10 * std::cos(k.end), 1e-9);
    // Two quarter curves for half a turn; the joint between them is the midpoint.
    ASSERT_EQ(e.size(), 3u);
    CGPoint mid = e[1].points[2];
    CGPoint want = k.midpoint;
    EXPECT_NEAR(mid.x, want.x, 1e-9) << i;
    EXPECT_NEAR(mid.y, want.y, 1e-9) << i;
  }
}

TEST(DrawingContextTest, ArcJoinsTheCurrentPointWithALine) {
  CGRecordingContext c;
  c.moveToPoint(0, 0);
  c.addArc(50, 50, 10, 0, M_PI / 2, true);
  const auto& e = c.currentPath().elements();
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(e[1].type, CGPath::ElementType::AddLineToPoint);
  // Angle 0 on a circle of radius 10 about (50, 50) is (60, 50); the line from (0, 0) ends there
  // before the curve begins. The arc then grows to π/2 and ends at y = 60.
  EXPECT_EQ(e[1].points[0], (CGPoint{60, 50}));
  EXPECT_NEAR(c.currentPath().currentPoint().y, 60, 1e-9);
}

TEST(DrawingContextTest, PathShapesAndBoundingBox) {
  CGPath p;
  // An empty path has the null rectangle, not a zero-sized one at the origin, which would wrongly
  // stretch a union with other boxes.
  EXPECT_TRUE(CGRectIsNull(p.boundingBox()));
  p.addEllipseInRect(CGRectMake(0, 0, 20, 10));
  EXPECT_EQ(p.boundingBox(), CGRectMake(0, 0, 20, 10));
  CGPath rounded;
  rounded.addRoundedRect(CGRectMake(0, 0, 10, 10), 20, 20);  // radii capped at half the size
  EXPECT_EQ(rounded.boundingBox(), CGRectMake(0, 0, 10, 10));
  CGPath both;
  both.addPath(p);
  both.addPath(rounded, CGAffineTransformMakeTranslation(100, 0));
  // The ellipse covers x from 0 to 20 and the moved square 100 to 110; the box spans both and the
  // gap between them.
  EXPECT_EQ(both.boundingBox(), CGRectMake(0, 0, 110, 10));
}

TEST(DrawingContextTest, TextIsDrawnInTheCurrentFillColour) {
  CGRecordingContext c;
  c.setFillColor(UIColor::colorWithHex(0x8b8b8b));
  // A stroke colour that differs from the fill colour makes the test fail if text is painted in
  // the wrong one.
  c.setStrokeColor(UIColor::redColor());
  CGSize size = c.drawTextAtPoint("9:30", {10, 20}, UIFont::systemFontOfSize(10));
  const CGRecordedOp* run = c.textRun("9:30");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->text.color, UIColor::colorWithHex(0x8b8b8b));
  EXPECT_EQ(run->text.origin, (CGPoint{10, 20}));
  EXPECT_EQ(run->text.size, size);
  EXPECT_GT(size.width, 0);
}

TEST(DrawingContextTest, DrawTextInRectAlignsEachLine) {
  CGRecordingContext c;
  UIFont font = UIFont::systemFontOfSize(12);
  CGRect rect = CGRectMake(0, 0, 100, 40);
  c.drawTextInRect("ab", rect, font, NSLineBreakMode::ByClipping, NSTextAlignment::Right);
  c.drawTextInRect("cd", rect, font, NSLineBreakMode::ByClipping, NSTextAlignment::Center);
  const CGRecordedOp* right = c.textRun("ab");
  const CGRecordedOp* centre = c.textRun("cd");
  ASSERT_TRUE(right && centre);
  EXPECT_NEAR(right->text.origin.x + right->text.size.width, 100, 1e-9);
  // Centred means equal margins, x = (100 - width) / 2, so twice x plus the width gives 100
  // whatever the font measures.
  EXPECT_NEAR(centre->text.origin.x * 2 + centre->text.size.width, 100, 1e-9);
}

// Where the pixels handed to the backend lie, and how many.
class PixelsSeen : public CGContextBackend {
 public:
  // Not owned. The context owns this backend, so the vector is declared before the context in the
  // test and outlives it.
  std::vector<CGPixels>* seen;
  explicit PixelsSeen(std::vector<CGPixels>* into) : seen(into) {}
  void clip(const CGPath&, bool, const CGGState&) override {}
  void fillPath(const CGPath&, bool, const CGGState&) override {}
  void strokePath(const CGPath&, const CGGState&) override {}
  void drawLinearGradient(const CGGradient&, CGPoint, CGPoint, unsigned, const CGGState&) override {}
  void drawText(const CGTextRun&, const CGGState&) override {}
  // Keeps the pointer and the sizes, not the pixels. The pointer may dangle once the call returns,
  // so it is good for comparing addresses and not for reading.
  void drawImage(const CGPixels& pixels, CGRect, const CGGState&) override { seen->push_back(pixels); }
  void clearRect(CGRect, const CGGState&) override {}
};

// A decoded picture is painted from its own pixels: a copy for each frame was the size of the picture
// again while the frame was drawn. One with cap insets is painted stretched, at the size it fills.
TEST(DrawingContextTest, ADecodedPictureIsPaintedFromItsOwnPixels) {
  CGGraphicsInstallBackend();
  // 40 by 30 points at scale 2 give a PNG of 80 by 60 pixels; reading it back with scale 2 keeps
  // the size in points.
  const auto picture = UIImage::imageWithData(*CGImage::imageWithColor(UIColor::redColor(), {40, 30}, 2).pngData(), 2);
  ASSERT_TRUE(picture && picture->bitmap());
  std::vector<CGPixels> seen;
  CGDrawingContext context(std::make_unique<PixelsSeen>(&seen));
  context.drawImage(*picture, CGRectMake(0, 0, 20, 15));
  context.drawImage(*picture->resizableImageWithCapInsets(UIEdgeInsetsMake(2, 2, 2, 2)), CGRectMake(0, 0, 60, 15));
  ASSERT_EQ(seen.size(), 2u);
  // The same address proves that no copy was made; equal contents would not.
  EXPECT_EQ(seen[0].data, picture->bitmap()->pixels.data());
  EXPECT_EQ(seen[0].width, 80);
  EXPECT_EQ(seen[0].height, 60);
  EXPECT_NE(seen[1].data, picture->bitmap()->pixels.data());
  EXPECT_EQ(seen[1].width, 120) << "60 points at two pixels each";
  EXPECT_EQ(seen[1].height, 30);
}

}  // namespace
