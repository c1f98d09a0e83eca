#include "platform/graphics/bitmap_context.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <algorithm>
#include <vector>

namespace bitmap_context_test {

bool near(const UIColor& a, const UIColor& b, double tolerance = 0.02) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST(BitmapContextTest, PaintsAtTheScaleFactorAndClearColourChangesNothing) {
  CGBitmapContext c({20, 10}, 2);
  CGImage empty = c.image();
  EXPECT_EQ(empty.pixelWidth(), 40);
  EXPECT_EQ(empty.pixelHeight(), 20);
  c.setFillColor(UIColor::redColor());
  c.fillRect(CGRectMake(5, 0, 5, 10));
  EXPECT_TRUE(near(c.pixelAt({5.1, 5}), UIColor::redColor()));
  EXPECT_TRUE(near(c.pixelAt({9.9, 5}), UIColor::redColor()));
  EXPECT_TRUE(c.pixelAt({4.9, 5}).isClear());
  c.setFillColor(UIColor::clearColor());
  c.fillRect(CGRectMake(0, 0, 20, 10));
  EXPECT_TRUE(near(c.pixelAt({7, 5}), UIColor::redColor()));
  c.clearRect(CGRectMake(0, 0, 20, 10));
  EXPECT_TRUE(c.pixelAt({7, 5}).isClear());
}

// Bars close enough to share a pixel column, at fractional positions: drawn left to right (the
// order charts use) they must paint exactly what the same bars drawn right to left paint, byte for
// byte, whatever the line width and scale.
TEST(BitmapContextTest, VerticalBarsLeftToRightPaintWhatTheSameBarsInAnyOrderPaint) {
  struct Case {
    double scale, lineWidth, spacing, start;
  } cases[] = {{2, 1, 1.45, 2.3}, {3, 0.5, 0.7, 2.3}, {1, 1, 1.2, 2.3}, {2, 0.8, 3.3, 2.3},
               // some bars on whole pixels, some not
               {2, 1, 1.25, 2.5}};
  for (const Case& k : cases) {
    std::vector<CGPoint> bars;
    for (int i = 0; i < 60; ++i) {
      double x = k.start + i * k.spacing;
      bars.push_back({x, 40});
      bars.push_back({x, 40 - 3 - (i * 7 % 11) * 2.7});
    }
    std::vector<CGPoint> reversed;
    for (size_t i = bars.size(); i >= 2; i -= 2) {
      reversed.push_back(bars[i - 2]);
      reversed.push_back(bars[i - 1]);
    }
    CGImage images[2];
    for (int pass = 0; pass < 2; ++pass) {
      CGBitmapContext c({220, 45}, k.scale);
      c.setStrokeColor(UIColor(0.9, 0.2, 0.1, 0.8));
      c.setLineWidth(k.lineWidth);
      c.strokeLineSegments(pass == 0 ? bars : reversed);
      images[pass] = c.image();
    }
    ASSERT_EQ(images[0].pixelWidth(), images[1].pixelWidth());
    size_t count = static_cast<size_t>(images[0].pixelWidth()) * images[0].pixelHeight();
    EXPECT_TRUE(std::equal(images[0].data(), images[0].data() + count, images[1].data()))
        << "scale " << k.scale << " width " << k.lineWidth << " spacing " << k.spacing;
    EXPECT_FALSE(std::all_of(images[0].data(), images[0].data() + count, [](uint32_t p) { return p == 0; }));
  }
}

TEST(BitmapContextTest, ClipLimitsPaintingUntilRestore) {
  CGBitmapContext c({20, 20}, 1);
  c.setFillColor(UIColor::blueColor());
  c.saveGState();
  c.clipToRect(CGRectMake(0, 0, 10, 10));
  c.fillRect(CGRectMake(0, 0, 20, 20));
  c.restoreGState();
  EXPECT_TRUE(near(c.pixelAt({5, 5}), UIColor::blueColor()));
  EXPECT_TRUE(c.pixelAt({15, 15}).isClear());
  c.fillRect(CGRectMake(0, 0, 20, 20));
  EXPECT_TRUE(near(c.pixelAt({15, 15}), UIColor::blueColor()));
}

TEST(BitmapContextTest, DashedLinesAlternate) {
  CGBitmapContext c({40, 10}, 1);
  c.setStrokeColor(UIColor::blackColor());
  c.setLineWidth(2);
  c.setLineDash(0, {2, 2});
  c.moveToPoint(0, 5);
  c.addLineToPoint(40, 5);
  c.strokePath();
  EXPECT_GT(c.pixelAt({1, 5}).alpha(), 0.9);
  EXPECT_LT(c.pixelAt({3, 5}).alpha(), 0.1);
  EXPECT_GT(c.pixelAt({5, 5}).alpha(), 0.9);
}

TEST(BitmapContextTest, GradientFillsTheClippedPath) {
  CGBitmapContext c({10, 100}, 1);
  c.saveGState();
  c.addRect(CGRectMake(0, 0, 10, 100));
  c.clip();
  c.drawLinearGradient(CGGradient::twoStop(UIColor::blackColor(), UIColor::whiteColor()), {0, 0}, {0, 100}, 0);
  c.restoreGState();
  EXPECT_LT(c.pixelAt({5, 1}).red(), 0.05);
  EXPECT_GT(c.pixelAt({5, 99}).red(), 0.95);
  EXPECT_NEAR(c.pixelAt({5, 50}).red(), 0.5, 0.02);
}

TEST(BitmapContextTest, TextPaintsGlyphPixelsInTheFillColour) {
  CGBitmapContext c({60, 20}, 2);
  c.setFillColor(UIColor::colorWithHex(0xed3331));
  CGSize size = c.drawTextAtPoint("成交量", {0, 0}, UIFont::systemFontOfSize(12));
  // Somewhere inside the text's box there is an opaque pixel of the colour; right of it nothing.
  CGImage image = c.image();
  bool found = false;
  for (int y = 0; y < image.pixelHeight() && !found; ++y) {
    for (int x = 0; x < static_cast<int>(size.width * 2) && !found; ++x) {
      UIColor p = image.pixelAt(x, y);
      found = p.alpha() > 0.99 && near(p, UIColor::colorWithHex(0xed3331));
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(c.pixelAt({size.width + 5, 10}).isClear());
}

// A layer painted into a transparent context at a whole-point offset lands pixel for pixel, antialiased
// edges included; the target's transform moves it and its alpha fades it.
TEST(BitmapContextTest, DrawBitmapPaintsAnotherContextsPixels) {
  CGBitmapContext layer({20, 10}, 2);
  layer.setStrokeColor(UIColor(0.2, 0.4, 0.8, 0.7));
  layer.beginPath();
  layer.moveToPoint(1, 1);
  layer.addLineToPoint(19, 8.3);
  layer.strokePath();
  const CGImage drawn = layer.image();

  CGBitmapContext target({30, 20}, 2);
  target.translateCTM(5, 0);
  target.drawBitmap(layer, {0, 4});
  const CGImage painted = target.image();
  for (int y = 0; y < drawn.pixelHeight(); ++y) {
    for (int x = 0; x < drawn.pixelWidth(); ++x) {
      ASSERT_EQ(painted.data()[(y + 8) * painted.pixelWidth() + x + 10], drawn.data()[y * drawn.pixelWidth() + x])
          << x << ", " << y;
    }
  }
  EXPECT_TRUE(target.pixelAt({4.9, 6}).isClear());

  CGBitmapContext faded({20, 10}, 2);
  faded.setAlpha(0.5);
  faded.drawBitmap(layer, {0, 0});
  const UIColor half = faded.pixelAt({10, 4.7}), full = layer.pixelAt({10, 4.7});
  EXPECT_NEAR(half.alpha(), full.alpha() / 2, 0.02);
}

// A rectangle of pixels copied out and put back elsewhere lands pixel for pixel, nothing blended, cut to the
// surface; a rectangle a rounding error off the pixel edges (thirds of a point at scale 3) takes whole pixels.
TEST(BitmapContextTest, CopiesAndPutsWholePixels) {
  CGBitmapContext c({20, 10}, 2);
  c.setStrokeColor(UIColor(0.2, 0.4, 0.8, 0.7));
  c.beginPath();
  c.moveToPoint(0.5, 1.2);
  c.addLineToPoint(19.5, 8.9);
  c.strokePath();
  c.setFillColor(UIColor(0.9, 0.1, 0.1, 0.5));
  c.fillEllipseInRect(CGRectMake(3.3, 2.1, 9.4, 5.2));
  const CGImage drawn = c.image();
  auto at = [](const CGImage& image, int x, int y) { return image.data()[y * image.pixelWidth() + x]; };

  const CGImage block = c.copyPixels(CGRectMake(1, 2, 3.5, 100));  // 7 columns from 2 on, the 16 rows from 4 on
  ASSERT_EQ(block.pixelWidth(), 7);
  ASSERT_EQ(block.pixelHeight(), 16);
  CGBitmapContext target({20, 10}, 2);
  target.setFillColor(UIColor(0, 1, 0, 0.5));
  target.fillRect(CGRectMake(0, 0, 20, 10));
  const CGImage under = target.image();
  target.putPixels(block, {17.5, -1});  // columns 35…39 of rows 0…13 land, the rest falls outside
  const CGImage put = target.image();
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const uint32_t expected = x >= 35 && y < 14 ? at(drawn, x - 35 + 2, y + 2 + 4) : at(under, x, y);
      ASSERT_EQ(at(put, x, y), expected) << x << ", " << y;
    }
  }

  CGBitmapContext third({20, 10}, 3);
  const double edge = 301 + 1.0 / 3 - 2.0 / 3 - 294;  // 20/3 after rounding errors: a pixel edge
  EXPECT_EQ(third.copyPixels(CGRectMake(edge, 0, 2.0 / 3, 1)).pixelWidth(), 2);
  EXPECT_TRUE(third.copyPixels(CGRectMake(25, 0, 1, 1)).isNull());
}

// A context drawing into an image's own pixels paints exactly what a context with its own surface
// paints, and leaves them in the image when it goes.
TEST(BitmapContextTest, DrawingIntoAnImagePaintsWhatAnOwnSurfacePaints) {
  auto draw = [](CGBitmapContext& context) {
    context.setFillColor(UIColor(0.9, 0.3, 0.1, 0.6));
    context.fillEllipseInRect(CGRectMake(1.3, 0.7, 8.2, 6.1));
    context.setStrokeColor(UIColor(0.2, 0.4, 0.8, 0.7));
    context.beginPath();
    context.moveToPoint(0.5, 7.5);
    context.addLineToPoint(10.5, 1.25);
    context.strokePath();
  };
  CGBitmapContext own({10.5, 7.5}, 2);
  draw(own);
  CGImage target(21, 15, 2);
  {
    CGBitmapContext into(&target);
    draw(into);
    EXPECT_EQ(into.image(), own.image());
  }
  EXPECT_EQ(target, own.image());
  EXPECT_FALSE(target.pixelAt(8, 6).isClear());

  CGImage none;
  CGBitmapContext fallback(&none);
  fallback.fillRect(CGRectMake(0, 0, 1, 1));
  EXPECT_TRUE(none.isNull());
}

// What Cairo itself paints for a path over a background, at a scale: the reference for the context's
// own ways of painting.
class CairoReference {
 public:
  CairoReference(const CGImage& background, double scale)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, background.pixelWidth(), background.pixelHeight())) {
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < background.pixelHeight(); ++y) {
      std::memcpy(data + y * stride, background.data() + y * background.pixelWidth(), background.pixelWidth() * 4);
    }
    cairo_surface_mark_dirty(surface_);
    cairo_surface_set_device_scale(surface_, scale, scale);
    cr_ = cairo_create(surface_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_FAST);
  }
  ~CairoReference() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  cairo_t* cr() { return cr_; }
  std::string firstDifference(const CGImage& image) {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    int count = 0;
    std::string first;
    for (int y = 0; y < image.pixelHeight(); ++y) {
      for (int x = 0; x < image.pixelWidth(); ++x) {
        uint32_t a;
        std::memcpy(&a, data + y * stride + x * 4, 4);
        if (a != image.data()[y * image.pixelWidth() + x]) {
          if (count++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    return count == 0 ? "" : std::to_string(count) + " from " + first;
  }
  bool samePixels(const CGImage& image) {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < image.pixelHeight(); ++y) {
      if (std::memcmp(data + y * stride, image.data() + y * image.pixelWidth(), image.pixelWidth() * 4) != 0) {
        return false;
      }
    }
    return true;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// A background of translucent and opaque rectangles, so that blending shows in every channel.
CGImage patchwork(CGSize size, double scale, std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0, 1);
  CGBitmapContext c(size, scale);
  for (int i = 0; i < 12; ++i) {
    c.setFillColor(UIColor(unit(random), unit(random), unit(random), i % 3 == 0 ? 1 : unit(random)));
    c.fillRect(CGRectMake(unit(random) * size.width, unit(random) * size.height, unit(random) * size.width / 2,
                          unit(random) * size.height / 2));
  }
  return c.image();
}

// Opaque bars left to right are painted by the context itself, not stroked by Cairo: whatever their width,
// spacing and scale (bars thinner than a pixel, bars sharing pixel columns, bars on whole pixels, bars
// touching), they must come out byte for byte as Cairo strokes them.
TEST(BitmapContextTest, OpaqueBarsPaintTheSamePixelsCairoStrokes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  struct Case {
    double scale, lineWidth, spacing, start;
  } fixed[] = {{2, 1, 1.4564, 12}, {2, 0.8, 1, 12.25}, {1, 1, 2, 3}, {3, 0.5, 0.7, 2.3}, {2, 1, 1, 5}, {2, 1, 0.999, 5}};
  std::vector<Case> cases(std::begin(fixed), std::end(fixed));
  for (int i = 0; i < 150; ++i) {
    const double width = 0.05 + unit(random) * 2.5;
    cases.push_back({1.0 + random() % 3, width, width * (1 + unit(random) * 2), unit(random) * 4});
  }
  for (const Case& k : cases) {
    const CGSize size{90, 40};
    const CGImage background = patchwork(size, k.scale, random);
    const UIColor color(unit(random), unit(random), unit(random), 1);
    const double bottom = std::round(30 + unit(random) * 10) + (random() % 2 ? 0 : unit(random));
    std::vector<CGPoint> bars;
    for (double x = k.start; x < size.width + 2; x += k.spacing) {
      bars.push_back({x, bottom});
      bars.push_back({x, bottom - 1 - unit(random) * 35});
    }
    CGBitmapContext mine(background);
    mine.setStrokeColor(color);
    mine.setLineWidth(k.lineWidth);
    mine.strokeLineSegments(bars);

    CairoReference cairo(background, k.scale);
    cairo_set_source_rgba(cairo.cr(), color.red(), color.green(), color.blue(), 1);
    cairo_set_line_width(cairo.cr(), k.lineWidth);
    for (size_t i = 0; i < bars.size(); i += 2) {
      cairo_move_to(cairo.cr(), bars[i].x, bars[i].y);
      cairo_line_to(cairo.cr(), bars[i + 1].x, bars[i + 1].y);
    }
    cairo_stroke(cairo.cr());
    EXPECT_TRUE(cairo.samePixels(mine.image()))
        << "scale " << k.scale << " width " << k.lineWidth << " spacing " << k.spacing << " start " << k.start;
  }
}

// Places and widths past what Cairo's pixel grid can hold are left to Cairo, and still paint what it paints.
TEST(BitmapContextTest, BarsFarOffTheSurfaceOrWiderThanItPaintWhatCairoPaints) {
  std::mt19937 random(3);
  struct Case {
    double width;
    std::vector<CGPoint> bars;
  } cases[] = {{1, {{-5e6, 30}, {-5e6, 5}, {10, 30}, {10, 5}, {5e6, 30}, {5e6, 5}}},
               {1, {{10, 30}, {10, 5}, {20, 3e7}, {20, -3e7}}},
               {1e7, {{10, 30}, {10, 5}, {3e7, 30}, {3e7, 5}}}};
  for (const Case& k : cases) {
    const CGImage background = patchwork({40, 40}, 2, random);
    CGBitmapContext mine(background);
    mine.setStrokeColor(UIColor(0.2, 0.6, 0.3, 1));
    mine.setLineWidth(k.width);
    mine.strokeLineSegments(k.bars);

    CairoReference cairo(background, 2);
    cairo_set_source_rgba(cairo.cr(), 0.2, 0.6, 0.3, 1);
    cairo_set_line_width(cairo.cr(), k.width);
    for (size_t i = 0; i < k.bars.size(); i += 2) {
      cairo_move_to(cairo.cr(), k.bars[i].x, k.bars[i].y);
      cairo_line_to(cairo.cr(), k.bars[i + 1].x, k.bars[i + 1].y);
    }
    cairo_stroke(cairo.cr());
    EXPECT_TRUE(cairo.samePixels(mine.image())) << "width " << k.width;
  }
}

// Large translucent shapes are filled through a mask of their coverage: any shape (zigzags crossing
// themselves, curves, parts off the surface, either fill rule) at any scale comes out byte for byte as
// Cairo fills it.
TEST(BitmapContextTest, TranslucentShapesFillTheSamePixelsCairoFills) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 60; ++trial) {
    const double scale = 1.0 + trial % 3;
    const CGSize size{90, 60};
    const CGImage background = patchwork(size, scale, random);
    const UIColor color(unit(random), unit(random), unit(random), trial % 4 == 0 ? 0.2 : unit(random) * 0.99);
    const bool evenOdd = trial % 2 == 1;
    CGPath path;
    const double left = -10 + unit(random) * 40, right = left + 20 + unit(random) * 80;
    const double bottom = 20 + unit(random) * 50;
    path.moveTo(left, bottom);
    const int points = 2 + static_cast<int>(random() % 80);
    for (int i = 0; i < points; ++i) {
      const double x = left + (right - left) * i / (points - 1), y = unit(random) * bottom;
      if (trial % 5 == 0) {
        path.addCurveTo(x - 3, y + 10, x + 3, y - 10, x, y);
      } else {
        path.addLineTo(x, y);
      }
    }
    path.addLineTo(right, bottom);
    path.closeSubpath();

    CGBitmapContext mine(background);
    mine.setFillColor(color);
    mine.beginPath();
    CGContextAddPath(mine, path);
    if (evenOdd) {
      mine.drawPath(CGPathDrawingMode::EOFill);
    } else {
      mine.fillPath();
    }

    CairoReference cairo(background, scale);
    cairo_set_source_rgba(cairo.cr(), color.red(), color.green(), color.blue(), color.alpha());
    cairo_set_fill_rule(cairo.cr(), evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    for (const CGPath::Element& e : path.elements()) {
      switch (e.type) {
        case CGPath::ElementType::MoveToPoint: cairo_move_to(cairo.cr(), e.points[0].x, e.points[0].y); break;
        case CGPath::ElementType::AddLineToPoint: cairo_line_to(cairo.cr(), e.points[0].x, e.points[0].y); break;
        case CGPath::ElementType::AddCurveToPoint:
          cairo_curve_to(cairo.cr(), e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                         e.points[2].y);
          break;
        case CGPath::ElementType::CloseSubpath: cairo_close_path(cairo.cr()); break;
      }
    }
    cairo_fill(cairo.cr());
    EXPECT_TRUE(cairo.samePixels(mine.image())) << "trial " << trial;
  }
}

// A chart's line scrolled by whole bars is painted from the coverage kept from the draw before, with only its
// ends rasterised again. Whatever the scroll, scale, clip or corners, each draw must come out byte for byte as
// Cairo strokes the whole line over the same background.
TEST(BitmapContextTest, KeptLineCoverageScrolledByBarsPaintsWhatCairoStrokes) {
  struct Step {
    long first;   // the window's first bar
    double span;  // the values the window's height shows
  };
  struct Case {
    const char* name;
    double scale, spacing;
    UIColor colour;
    CGRect clip;  // CGRectNull for none
    bool zigzag;
    std::vector<Step> steps;
    bool moved;  // whether some draw moved kept coverage, or the case proved nothing
    unsigned noise = 0;  // a seed for values of random size instead of a wave
  };
  const UIColor orange(1, 0.647, 0, 1);
  auto bars = [](std::initializer_list<long> firsts, double span = 80) {
    std::vector<Step> steps;
    for (long first : firsts) steps.push_back({first, span});
    return steps;
  };
  const std::vector<Case> cases = {
      {"one bar at a time", 2, 6, orange, CGRectNull, false, bars({20, 19, 18, 17, 18, 19, 20, 20}), true},
      {"at scale 3", 3, 6, orange, CGRectNull, false, bars({20, 19, 18, 19}), true},
      {"at scale 1 with narrow bars", 1, 3, orange, CGRectNull, false, bars({20, 21, 22, 21}), true},
      {"sharp corners reaching far", 2, 3, UIColor(0.66, 0.66, 0.66, 1), CGRectNull, true, bars({20, 19, 21, 22}), true},
      {"several bars at a time", 2, 6, orange, CGRectNull, false, bars({20, 14, 22, 26}), true},
      {"jumps past what is kept", 2, 6, orange, CGRectNull, false, bars({40, 5, 30}), false},
      {"the range changes", 2, 6, orange, CGRectNull, false, {{20, 80}, {19, 80}, {18, 90}, {17, 90}}, true},
      {"inside a pane's clip", 2, 6, orange, CGRectMake(3, 20, 150, 50), false, bars({20, 19, 18, 19}), true},
      {"a clip off the pixel grid", 2, 6, orange, CGRectMake(3.25, 20, 150, 50), false, bars({20, 19}), false},
      {"reaching past the surface", 2, 6, orange, CGRectNull, false, bars({20, 19, 18}, 45), true},
      {"bars off the pixel grid", 2, 5.3, orange, CGRectNull, false, bars({20, 19, 18}), false},
      {"a translucent colour", 2, 6, UIColor(1, 0.647, 0, 0.6), CGRectNull, false, bars({20, 19}), false},
  };
  std::vector<Case> all = cases;
  // Drags back and forth over random values, at every scale and bar width that moves by whole pixels.
  std::mt19937 random(11);
  for (unsigned seed = 1; seed <= 24; ++seed) {
    const double scale = 1 + seed % 3;
    std::vector<Step> steps{{30, 80}};
    for (int step = 0; step < 8; ++step) steps.push_back({steps.back().first + static_cast<long>(random() % 5) - 2, 80});
    const CGRect clip = seed % 4 == 0 ? CGRectMake(3, 15, 130, 55) : CGRectNull;
    all.push_back({"random values", scale, 2.0 + seed % 5, orange, clip, false, steps, true, seed});
  }
  const CGSize size{250, 90};
  for (const Case& k : all) {
    SCOPED_TRACE(k.name + std::string(k.noise != 0 ? " " + std::to_string(k.noise) : ""));
    std::vector<double> noise(100);
    std::mt19937 values(k.noise);
    for (double& v : noise) v = std::uniform_real_distribution<double>(10, 90)(values);
    auto value = [&](long i) {
      if (k.noise != 0) return noise[static_cast<size_t>(i)];
      if (k.zigzag) return 50.0 + (i % 2 == 0 ? 30 : -30) + 5 * std::sin(i * 0.7);
      return 50 + 30 * std::sin(i / 5.0) + 7 * std::sin(i * 1.7);
    };
    CGStrokeCoverage kept;
    int moved = 0;
    for (size_t step = 0; step < k.steps.size(); ++step) {
      const Step& s = k.steps[step];
      std::vector<CGPoint> line;
      for (long i = s.first; i < s.first + 40; ++i) {
        line.push_back({3 + k.spacing * static_cast<double>(i - s.first) + k.spacing / 2,
                        10 + 70 * (50 + s.span / 2 - value(i)) / s.span});
      }
      const CGImage background = patchwork(size, k.scale, random);
      CGBitmapContext mine(background);
      CairoReference cairo(background, k.scale);
      if (!CGRectIsNull(k.clip)) {
        mine.clipToRect(k.clip);
        cairo_rectangle(cairo.cr(), k.clip.origin.x, k.clip.origin.y, k.clip.size.width, k.clip.size.height);
        cairo_clip(cairo.cr());
      }
      mine.setStrokeColor(k.colour);
      mine.beginPath();
      mine.addLines(line);
      mine.strokePathKeepingCoverage(kept);
      EXPECT_TRUE(mine.isPathEmpty());
      if (!kept.corners.empty()) moved += (kept.x1 - kept.x0) - kept.freshColumns;

      cairo_set_source_rgba(cairo.cr(), k.colour.red(), k.colour.green(), k.colour.blue(), k.colour.alpha());
      cairo_set_line_width(cairo.cr(), 1);
      for (const CGPoint& p : line) cairo_line_to(cairo.cr(), p.x, p.y);
      cairo_stroke(cairo.cr());
      EXPECT_EQ(cairo.firstDifference(mine.image()), "") << "step " << step;
    }
    EXPECT_EQ(moved > 0, k.moved);
  }
}

// A chart keeps its curves together and strokes them in whatever order its panes come: each curve must be
// painted from its own kept coverage, and a curve that is a move of none must take the place of the one
// stroked longest ago, never of one still in use.
TEST(BitmapContextTest, SeveralKeptLinesAreToldApartByTheirCorners) {
  // Curves of one wave at different heights, so that none is another moved.
  auto line = [](double height, long first) {
    std::vector<CGPoint> points;
    for (long i = first; i < first + 30; ++i) {
      points.push_back({3 + 6.0 * static_cast<double>(i - first) + 3, 45 + height * std::sin(i / 4.0)});
    }
    return points;
  };
  struct Stroke {
    double height;
    long first;
    bool moved;
  };
  // Rounds of strokes: two curves scrolled in turn and in either order, then a third pushing out the older.
  const std::vector<std::vector<Stroke>> rounds = {
      {{30, 20, false}, {20, 20, false}},
      {{20, 19, true}, {30, 19, true}},
      {{30, 18, true}, {25, 18, false}},
      {{30, 17, true}, {25, 17, true}, {20, 17, false}},
  };
  std::mt19937 random(5);
  std::vector<CGStrokeCoverage> kept(2);
  for (size_t round = 0; round < rounds.size(); ++round) {
    for (const Stroke& stroke : rounds[round]) {
      SCOPED_TRACE("round " + std::to_string(round) + ", curve " + std::to_string(stroke.height));
      const std::vector<CGPoint> points = line(stroke.height, stroke.first);
      const CGImage background = patchwork({200, 90}, 2, random);
      CGBitmapContext mine(background);
      mine.setStrokeColor(UIColor(0.84, 0, 0.73, 1));
      mine.beginPath();
      mine.addLines(points);
      mine.strokePathKeepingCoverage(kept);
      const auto used = std::max_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.lastUse < b.lastUse;
      });
      EXPECT_EQ(used->freshColumns < used->x1 - used->x0, stroke.moved);

      CairoReference cairo(background, 2);
      cairo_set_source_rgba(cairo.cr(), 0.84, 0, 0.73, 1);
      cairo_set_line_width(cairo.cr(), 1);
      for (const CGPoint& p : points) cairo_line_to(cairo.cr(), p.x, p.y);
      cairo_stroke(cairo.cr());
      EXPECT_EQ(cairo.firstDifference(mine.image()), "");
    }
  }
}

}  // namespace bitmap_context_test
