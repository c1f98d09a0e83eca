#include "platform/graphics/bitmap_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/graphics/text_layout.h"

namespace {

// How much the transform scales lengths (line widths and dashes follow it).
double lengthScale(const CGAffineTransform& t) { return std::sqrt(std::fabs(t.a * t.d - t.b * t.c)); }

cairo_matrix_t toCairo(const CGAffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

// Every segment horizontal or vertical, no curves.
bool rectilinear(const CGPath& path) {
  CGPoint current{0, 0}, start{0, 0};
  for (const CGPath::Element& e : path.elements()) {
    switch (e.type) {
      case CGPath::ElementType::MoveToPoint: current = start = e.points[0]; break;
      case CGPath::ElementType::AddLineToPoint:
        if (e.points[0].x != current.x && e.points[0].y != current.y) return false;
        current = e.points[0];
        break;
      case CGPath::ElementType::AddCurveToPoint: return false;
      case CGPath::ElementType::CloseSubpath:
        if (start.x != current.x && start.y != current.y) return false;
        current = start;
        break;
    }
  }
  return true;
}

void appendPath(cairo_t* cr, const CGPath& path) {
  cairo_new_path(cr);
  for (const CGPath::Element& e : path.elements()) {
    switch (e.type) {
      case CGPath::ElementType::MoveToPoint: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
      case CGPath::ElementType::AddLineToPoint: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
      case CGPath::ElementType::AddCurveToPoint:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
        break;
      case CGPath::ElementType::CloseSubpath: cairo_close_path(cr); break;
    }
  }
}

// Paths are rasterised with Cairo's fast antialiasing: at a scale factor of 2 or more it looks the
// same as the default and is about three times quicker, which keeps a chart well inside a frame.
cairo_antialias_t antialias(const CGGState& state) {
  return state.shouldAntialias ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_NONE;
}

void setSource(cairo_t* cr, const UIColor& color, const CGGState& state) {
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha() * state.alpha);
}

// A place in device pixels as Cairo keeps it: 24.8 fixed point, rounded to the nearest 1/256, ties to even.
int32_t toFixed(double v) { return static_cast<int32_t>(std::nearbyint(v * 256)); }

// The pixel Cairo fills with for an opaque colour: each channel rounded to 16 bits, then its high byte.
uint32_t opaquePixel(const UIColor& color) {
  auto channel = [](double c) {
    return static_cast<uint32_t>(static_cast<uint16_t>(std::clamp(c, 0.0, 1.0) * 65535.0 + 0.5)) >> 8;
  };
  return 0xff000000u | channel(color.red()) << 16 | channel(color.green()) << 8 | channel(color.blue());
}

// `src` (opaque) over `dst` at coverage `a`, two channels at a time, rounded as Cairo's span renderer rounds.
uint32_t mul8x2(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a + 0x7f007f;
  return ((t + ((t >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
}
uint32_t add8x2(uint32_t x, uint32_t y) {
  uint32_t t = x + y;
  t |= 0x1000100 - ((t >> 8) & 0xff00ff);
  return t & 0xff00ff;
}
uint32_t lerp8x4(uint32_t src, uint32_t a, uint32_t dst) {
  return add8x2(mul8x2(src, a), mul8x2(dst, 255 - a)) | add8x2(mul8x2(src >> 8, a), mul8x2(dst >> 8, 255 - a)) << 8;
}

}  // namespace

class CGBitmapContext::Backend : public CGContextBackend {
 public:
  // With `pixels`, draws into that memory (rows of `width` pixels, packed); otherwise into a surface
  // of its own.
  Backend(int width, int height, double scale, uint32_t* pixels = nullptr) : scale(scale) {
    surface = pixels && cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) == width * 4
                  ? cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                        CAIRO_FORMAT_ARGB32, width, height, width * 4)
                  : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_set_device_scale(surface, scale, scale);
    cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  ~Backend() override {
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }

  void saveGState() override { cairo_save(cr); }
  void restoreGState() override { cairo_restore(cr); }

  void clip(const CGPath& path, bool evenOdd, const CGGState& state) override {
    appendPath(cr, path);
    // Not the fast rasteriser: a curved clip made with it (a rounded panel's) corrupts the heap when a
    // dashed chart frame is stroked inside it at scale 1.
    cairo_set_antialias(cr, state.shouldAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }

  void fillPath(const CGPath& path, bool evenOdd, const CGGState& state) override {
    if (state.fillColor.alpha() * state.alpha <= 0) return;
    appendPath(cr, path);
    setSource(cr, state.fillColor, state);
    cairo_set_antialias(cr, antialias(state));
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (state.shouldAntialias && CGRectIsNull(state.clipBoundingBox) && fillThroughMask(path, evenOdd, state)) return;
    cairo_fill(cr);
  }

  // A translucent colour filling a large shape costs Cairo a compositing call for each stretch of each
  // row. Its coverage rasterised alone, then composited through in one call, gives the same pixels (the
  // same blend of the colour at each pixel's coverage) in less time. Returns false, having
  // painted nothing, for an opaque colour (Cairo fills that without compositing) or a small shape.
  bool fillThroughMask(const CGPath& path, bool evenOdd, const CGGState& state) {
    const double alpha = std::clamp(state.fillColor.alpha() * state.alpha, 0.0, 1.0);
    if (static_cast<uint16_t>(alpha * 65535.0 + 0.5) >= 0xff00) return false;  // opaque to Cairo
    if (rectilinear(path)) return false;  // Cairo fills boxes without rasterising them
    const CGRect box = path.boundingBox();
    if (CGRectIsNull(box)) return false;
    const double x0 = std::max(0.0, std::floor(box.origin.x * scale));
    const double y0 = std::max(0.0, std::floor(box.origin.y * scale));
    const double x1 = std::min<double>(cairo_image_surface_get_width(surface), std::ceil(CGRectGetMaxX(box) * scale));
    const double y1 = std::min<double>(cairo_image_surface_get_height(surface), std::ceil(CGRectGetMaxY(box) * scale));
    constexpr double kLarge = 32;  // pixels each way
    if (!(x1 - x0 >= kLarge && y1 - y0 >= kLarge)) return false;
    const int width = static_cast<int>(x1 - x0), height = static_cast<int>(y1 - y0);
    const int maskStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    maskPixels.assign(static_cast<size_t>(maskStride) * height, 0);
    cairo_surface_t* mask =
        cairo_image_surface_create_for_data(maskPixels.data(), CAIRO_FORMAT_A8, width, height, maskStride);
    cairo_surface_set_device_scale(mask, scale, scale);
    cairo_surface_set_device_offset(mask, -x0, -y0);
    cairo_t* coverage = cairo_create(mask);
    cairo_set_antialias(coverage, CAIRO_ANTIALIAS_FAST);
    cairo_set_fill_rule(coverage, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    appendPath(coverage, path);
    cairo_fill(coverage);
    cairo_destroy(coverage);
    cairo_new_path(cr);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_surface_destroy(mask);
    return true;
  }

  void strokePath(const CGPath& path, const CGGState& state) override {
    if (state.strokeColor.alpha() * state.alpha <= 0 || state.lineWidth <= 0) return;
    appendPath(cr, path);
    setSource(cr, state.strokeColor, state);
    double k = lengthScale(state.ctm);
    cairo_set_line_width(cr, state.lineWidth * k);
    cairo_set_line_cap(cr, state.lineCap == CGLineCap::Round    ? CAIRO_LINE_CAP_ROUND
                           : state.lineCap == CGLineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, state.lineJoin == CGLineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                            : state.lineJoin == CGLineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                  : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, state.miterLimit);
    if (state.dashLengths.empty()) {
      cairo_set_dash(cr, nullptr, 0, 0);
    } else {
      std::vector<double> dashes(state.dashLengths.begin(), state.dashLengths.end());
      for (double& d : dashes) d *= k;
      cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), state.dashPhase * k);
    }
    cairo_set_antialias(cr, antialias(state));
    if (state.dashLengths.empty() && state.lineCap == CGLineCap::Butt && CGRectIsNull(state.clipBoundingBox) &&
        strokeColumns(path, state.lineWidth * k, state)) {
      return;
    }
    cairo_stroke(cr);
  }

  // Bars of a chart (separate vertical segments, left to right) stroked as one path make Cairo
  // rasterise every pixel row across the whole span of the bars, gaps included. Stroked in groups
  // that share no pixel column, each group only touches its own columns and every pixel still gets
  // the coverage of the single path: bars that share a column stay in one group. Returns false,
  // having painted nothing, for any other path. `width` is the line width in path units.
  bool strokeColumns(const CGPath& path, double width, const CGGState& state) {
    const auto& e = path.elements();
    if (e.size() < 4 || e.size() % 2 != 0) return false;
    double previousX = -INFINITY;
    for (size_t i = 0; i < e.size(); i += 2) {
      if (e[i].type != CGPath::ElementType::MoveToPoint || e[i + 1].type != CGPath::ElementType::AddLineToPoint) {
        return false;
      }
      double x = e[i].points[0].x;
      if (e[i + 1].points[0].x != x || e[i + 1].points[0].y == e[i].points[0].y) return false;
      if (!(x > previousX)) return false;
      previousX = x;
    }
    if (state.shouldAntialias && state.strokeColor.alpha() * state.alpha == 1 && paintBars(path, width, state)) {
      return true;
    }
    std::vector<size_t> cuts;
    double previousEnd = -INFINITY;
    for (size_t i = 0; i < e.size(); i += 2) {
      const double x = e[i].points[0].x;
      const double from = std::floor((x - width / 2) * scale), to = std::ceil((x + width / 2) * scale);
      if (from >= previousEnd && i > 0) cuts.push_back(i);
      previousEnd = std::max(previousEnd, to);
    }
    cuts.push_back(e.size());
    size_t start = 0;
    for (size_t cut : cuts) {
      cairo_new_path(cr);
      for (size_t i = start; i < cut; i += 2) {
        cairo_move_to(cr, e[i].points[0].x, e[i].points[0].y);
        cairo_line_to(cr, e[i + 1].points[0].x, e[i + 1].points[0].y);
      }
      cairo_stroke(cr);
      start = cut;
    }
    return true;
  }

  // Opaque bars that stand apart, painted here with the pixels Cairo gives their stroke: a bar is a box
  // with its edges in 1/256ths of a pixel, a pixel's coverage is the area the bars have in it (at most
  // full), and the colour is blended in at that coverage as Cairo's span renderer blends it. Each stroke
  // call costs Cairo more than the pixels of its bar do. False, having painted nothing, where two bars
  // touch or overlap once on that grid (Cairo unites boxes that do before it covers pixels).
  bool paintBars(const CGPath& path, double width, const CGGState& state) {
    struct Box {
      int32_t left, right, top, bottom;
    };
    const auto& e = path.elements();
    // Far outside the surface the grid's 24 integer bits overflow; Cairo has its own answer there.
    constexpr double kFar = 1 << 22;
    if (!(scale * width / 2.0 < kFar)) return false;
    const int32_t half = toFixed(scale * width / 2.0);
    const int32_t maxX = cairo_image_surface_get_width(surface) * 256;
    const int32_t maxY = cairo_image_surface_get_height(surface) * 256;
    std::vector<Box> boxes;
    boxes.reserve(e.size() / 2);
    int32_t previousRight = INT32_MIN;
    for (size_t i = 0; i < e.size(); i += 2) {
      if (!(std::fabs(e[i].points[0].x * scale) < kFar && std::fabs(e[i].points[0].y * scale) < kFar &&
            std::fabs(e[i + 1].points[0].y * scale) < kFar)) {
        return false;
      }
      const int32_t x = toFixed(e[i].points[0].x * scale);
      const int32_t y0 = toFixed(e[i].points[0].y * scale), y1 = toFixed(e[i + 1].points[0].y * scale);
      if (x - half < previousRight) return false;
      previousRight = x + half;
      Box box{std::max(x - half, 0), std::min(x + half, maxX), std::max(std::min(y0, y1), 0),
              std::min(std::max(y0, y1), maxY)};
      if (box.left < box.right && box.top < box.bottom) boxes.push_back(box);
    }

    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const size_t stride = cairo_image_surface_get_stride(surface);
    const uint32_t pixel = opaquePixel(state.strokeColor);
    std::vector<uint32_t> area;
    std::vector<int> bands;
    for (size_t first = 0; first < boxes.size();) {
      // A group: bars each sharing a pixel column with the one before.
      size_t end = first + 1;
      while (end < boxes.size() && (boxes[end].left >> 8) <= ((boxes[end - 1].right - 1) >> 8)) ++end;
      const int c0 = boxes[first].left >> 8, c1 = (boxes[end - 1].right - 1) >> 8;
      // Rows where every bar of the group covers the same height: a bar's partly covered first and last rows,
      // and the full rows between them.
      bands.clear();
      for (size_t b = first; b < end; ++b) {
        bands.insert(bands.end(), {boxes[b].top >> 8, (boxes[b].top + 255) >> 8, boxes[b].bottom >> 8,
                                   (boxes[b].bottom + 255) >> 8});
      }
      std::sort(bands.begin(), bands.end());
      bands.erase(std::unique(bands.begin(), bands.end()), bands.end());
      for (size_t band = 0; band + 1 < bands.size(); ++band) {
        area.assign(c1 - c0 + 1, 0);
        const int32_t rowTop = bands[band] * 256, rowBottom = rowTop + 256;
        for (size_t b = first; b < end; ++b) {
          const Box& box = boxes[b];
          const int32_t cy = std::min(box.bottom, rowBottom) - std::max(box.top, rowTop);
          if (cy <= 0) continue;
          for (int c = box.left >> 8; c <= (box.right - 1) >> 8; ++c) {
            const int32_t cx = std::min(box.right, (c + 1) * 256) - std::max(box.left, c * 256);
            area[c - c0] += static_cast<uint32_t>(cx * cy);
          }
        }
        // Down each column of the band. The background under a bar is mostly one colour, so most partly
        // covered pixels repeat the blend of the pixel above them.
        for (int c = c0; c <= c1; ++c) {
          const uint32_t covered = area[c - c0] >> 8, a = covered - (covered >> 8);
          if (a == 0) continue;
          auto* p = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(bands[band]) * stride) + c;
          auto* const stop = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(bands[band + 1]) * stride) + c;
          const size_t step = stride / 4;
          if (a == 255) {
            for (; p != stop; p += step) *p = pixel;
            continue;
          }
          uint32_t under = *p, blended = lerp8x4(pixel, a, under);
          for (; p != stop; p += step) {
            if (*p != under) {
              under = *p;
              blended = lerp8x4(pixel, a, under);
            }
            *p = blended;
          }
        }
      }
      first = end;
    }
    cairo_surface_mark_dirty(surface);
    return true;
  }

  // The stroke of an open line running left to right, painted from its coverage (see
  // strokePathKeepingCoverage). Cairo's coverage of a pixel comes from the outline's edges inside that
  // pixel alone, and a segment's outline from the segment and the corners at its two ends alone, so the
  // coverage of a line moved by whole pixels is the kept coverage moved, except near either line's ends
  // and where the surface or clip cuts it; a piece of the line spanning such a stretch and reaching a
  // segment past it, stroked alone, covers it as the whole line does. The colour is blended in at each
  // pixel's coverage as Cairo's span renderer blends it.
  // Among several kept lines, the one the line is a move of is used and replaced; a line that is a move of
  // none replaces the one stroked longest ago. The place used, or nothing (having painted nothing) for a
  // stroke of another kind.
  std::optional<size_t> strokeKeepingCoverage(const CGPath& path, const CGGState& state, CGStrokeCoverage* kept,
                                              size_t count) {
    const double width = state.lineWidth * lengthScale(state.ctm);
    if (!state.shouldAntialias || state.strokeColor.alpha() * state.alpha != 1 || !state.dashLengths.empty() ||
        state.lineCap != CGLineCap::Butt || state.lineJoin != CGLineJoin::Miter || !(width > 0) || count == 0) {
      return std::nullopt;
    }
    const auto& e = path.elements();
    if (e.size() < 2 || e[0].type != CGPath::ElementType::MoveToPoint) return std::nullopt;
    constexpr double kFar = 1 << 22;  // the rasteriser's 24 integer bits, with room
    using Point = CGStrokeCoverage::Point;
    std::vector<Point> corners;
    corners.reserve(e.size());
    bool level = true;
    for (size_t i = 0; i < e.size(); ++i) {
      if (i > 0 && e[i].type != CGPath::ElementType::AddLineToPoint) return std::nullopt;
      const CGPoint p = e[i].points[0];
      if (!(std::fabs(p.x * scale) < kFar && std::fabs(p.y * scale) < kFar)) return std::nullopt;
      const Point q{toFixed(p.x * scale), toFixed(p.y * scale)};
      if (i > 0 && q.x <= corners.back().x) return std::nullopt;
      if (i > 0 && q.y != corners.back().y) level = false;
      corners.push_back(q);
    }
    // A level line is a box to Cairo, covered by other rules.
    if (level) return std::nullopt;

    int limitX0 = 0, limitY0 = 0;
    int limitX1 = cairo_image_surface_get_width(surface), limitY1 = cairo_image_surface_get_height(surface);
    if (!CGRectIsNull(state.clipBoundingBox)) {
      if (!state.clipIsBox) return std::nullopt;
      const CGRect c = state.clipBoundingBox;
      const int32_t edges[] = {toFixed(CGRectGetMinX(c) * scale), toFixed(CGRectGetMinY(c) * scale),
                               toFixed(CGRectGetMaxX(c) * scale), toFixed(CGRectGetMaxY(c) * scale)};
      for (double v : {CGRectGetMinX(c), CGRectGetMinY(c), CGRectGetMaxX(c), CGRectGetMaxY(c)}) {
        if (!(std::fabs(v * scale) < kFar)) return std::nullopt;
      }
      for (int32_t edge : edges) {
        if (edge % 256 != 0) return std::nullopt;
      }
      limitX0 = std::max(limitX0, edges[0] / 256);
      limitY0 = std::max(limitY0, edges[1] / 256);
      limitX1 = std::min(limitX1, edges[2] / 256);
      limitY1 = std::min(limitY1, edges[3] / 256);
    }

    const int reach = outlineReach(corners, width, state.miterLimit);
    int32_t minY = corners[0].y, maxY = corners[0].y;
    for (const Point& p : corners) {
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    const int x0 = std::max(limitX0, pixelFloor(corners.front().x) - reach);
    const int x1 = std::min(limitX1, pixelFloor(corners.back().x) + 1 + reach);
    const int y0 = std::max(limitY0, pixelFloor(minY) - reach);
    const int y1 = std::min(limitY1, pixelFloor(maxY) + 1 + reach);

    CGStrokeCoverage next;
    next.corners = std::move(corners);
    next.scale = scale;
    next.lineWidth = width;
    next.miterLimit = state.miterLimit;
    next.reach = reach;
    next.limitX0 = limitX0, next.limitY0 = limitY0, next.limitX1 = limitX1, next.limitY1 = limitY1;
    size_t place = count, oldest = 0;
    std::optional<std::tuple<size_t, size_t, int>> match;
    for (size_t i = 0; i < count && !match; ++i) {
      match = movedCorners(kept[i], next);
      if (match) place = i;
      if (kept[i].lastUse < kept[oldest].lastUse) oldest = i;
    }
    for (size_t i = 0; i < count; ++i) next.lastUse = std::max(next.lastUse, kept[i].lastUse + 1);
    if (place == count) place = oldest;
    CGStrokeCoverage& old = kept[place];
    if (x1 <= x0 || y1 <= y0) {
      old = std::move(next);
      return place;  // nothing of it on the surface
    }
    next.x0 = x0, next.y0 = y0, next.x1 = x1, next.y1 = y1;
    next.runs.reserve(old.runs.size() + 64);
    next.covered.reserve(old.covered.size() + 1024);

    // The columns whose coverage is the kept coverage moved: away from both lines' ends, inside the kept box.
    int clean0 = x1, clean1 = x1;
    if (match) {
      const CGStrokeCoverage& kept = old;
      const auto [first, last, shift] = *match;
      const std::vector<Point>& v = next.corners;
      // A miter moves the end of its segments' outline edges, so the segments at either end of what the
      // lines share are not the same either.
      const int32_t eitherReach = std::max(reach, kept.reach) * 256;
      clean0 = last - first >= 2 ? std::max({x0, pixelFloor(v[first + 1].x + eitherReach) + 1, kept.x0 + shift}) : x1;
      clean1 = last - first >= 2 ? std::min({x1, pixelFloor(v[last - 1].x - eitherReach), kept.x1 + shift}) : x1;
      // Where a line runs out of the surface or clip, Cairo cuts its outline a hair off the edge, which
      // shows in the columns the cut segments span: those of either line are not the other's.
      const auto [nextFrom, nextTo] = uncutColumns(next);
      const auto [keptFrom, keptTo] = uncutColumns(kept);
      clean0 = std::max({clean0, nextFrom, keptFrom + shift});
      clean1 = std::min({clean1, nextTo, keptTo + shift});
      if (clean0 < clean1) {
        for (const CGStrokeCoverage::Run& run : kept.runs) {
          const int from = std::max(run.x + shift, clean0), to = std::min<int>(run.x + shift + run.length, clean1);
          if (from >= to || run.y < y0 || run.y >= y1) continue;
          addRun(next, from, run.y, &kept.covered[run.at + (from - run.x - shift)], to - from);
        }
      } else {
        clean0 = clean1 = x1;
      }
    }
    if (clean0 >= clean1) {
      rasteriseColumns(path, state, next, x0, x1);
    } else {
      if (x0 < clean0) rasteriseColumns(path, state, next, x0, clean0);
      if (clean1 < x1) rasteriseColumns(path, state, next, clean1, x1);
    }
    paintCoverage(next, opaquePixel(state.strokeColor));
    old = std::move(next);
    return place;
  }

  // How far a stroke's outline may reach from the line's corners, in whole pixels with a margin: half the
  // width past a cap or bevel, and half the width over the cosine of half the turn to a miter's tip, which
  // the miter limit bounds.
  int outlineReach(const std::vector<CGStrokeCoverage::Point>& v, double width, double miterLimit) const {
    const double most = std::max(1.0, miterLimit);
    double widest = 1;
    for (size_t i = 1; i + 1 < v.size() && widest < most; ++i) {
      const double ax = v[i].x - v[i - 1].x, ay = v[i].y - v[i - 1].y;
      const double bx = v[i + 1].x - v[i].x, by = v[i + 1].y - v[i].y;
      const double turn = (ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by));
      const double halfTurn = std::sqrt(std::max(0.0, (1 + turn) / 2));
      // A little over, so that a rounding here never falls short of Cairo's own.
      widest = std::max(widest, halfTurn > 0 ? std::min(most, 1.01 / halfTurn) : most);
    }
    return static_cast<int>(std::ceil(width * scale / 2 * widest)) + 2;
  }
  // The pixel holding a place given in 1/256ths of a pixel.
  static int pixelFloor(int32_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

  // The columns of a line's coverage that no cut at the left or right edge of its limits touches: a segment
  // past the first and last corners whose outline stays inside.
  static std::pair<int, int> uncutColumns(const CGStrokeCoverage& line) {
    const std::vector<CGStrokeCoverage::Point>& v = line.corners;
    const int64_t reachFixed = int64_t{line.reach} * 256;
    const int64_t left = int64_t{line.limitX0} * 256, right = int64_t{line.limitX1} * 256;
    int from = line.x0, to = line.x1;
    if (v.front().x - reachFixed < left) {
      size_t i = 0;
      while (i + 1 < v.size() && v[i].x - reachFixed < left) ++i;
      i = std::min(i + 1, v.size() - 1);
      from = std::max(from, pixelFloor(static_cast<int32_t>(v[i].x + reachFixed)) + 1);
    }
    if (v.back().x + reachFixed > right) {
      size_t i = v.size() - 1;
      while (i > 0 && v[i].x + reachFixed > right) --i;
      i = i > 0 ? i - 1 : 0;
      to = std::min(to, pixelFloor(static_cast<int32_t>(v[i].x - reachFixed)));
    }
    return {from, to};
  }

  // Where `next`'s corners are `kept`'s moved sideways by whole pixels, at most a few corners along: the
  // first and last of next's corners that kept has too, and the move in pixels.
  static std::optional<std::tuple<size_t, size_t, int>> movedCorners(const CGStrokeCoverage& kept,
                                                                     const CGStrokeCoverage& next) {
    if (kept.corners.empty() || kept.scale != next.scale || kept.lineWidth != next.lineWidth ||
        kept.miterLimit != next.miterLimit || kept.limitX0 != next.limitX0 || kept.limitY0 != next.limitY0 ||
        kept.limitX1 != next.limitX1 || kept.limitY1 != next.limitY1 || kept.x1 <= kept.x0) {
      return std::nullopt;
    }
    constexpr long kMostCorners = 8;
    const long n = static_cast<long>(next.corners.size()), m = static_cast<long>(kept.corners.size());
    for (long offset = -kMostCorners; offset <= kMostCorners; ++offset) {
      const long first = std::max(0L, -offset), last = std::min(n, m - offset) - 1;
      if (last - first < 1) continue;
      const int32_t shift = next.corners[first].x - kept.corners[first + offset].x;
      if (shift % 256 != 0) continue;
      bool same = true;
      for (long i = first; i <= last && same; ++i) {
        const CGStrokeCoverage::Point& a = next.corners[i];
        const CGStrokeCoverage::Point& b = kept.corners[i + offset];
        same = a.y == b.y && a.x - b.x == shift;
      }
      if (same) return std::make_tuple(static_cast<size_t>(first), static_cast<size_t>(last), shift / 256);
    }
    return std::nullopt;
  }

  // Rasterises the line's coverage of columns [from, to) of `into` (whole pixels) afresh, from the piece of
  // the line that reaches them and past them by more than the outline reaches. The piece is stroked whole
  // into a surface of its own, cut only where the line itself is cut (surface or clip): Cairo cuts an
  // outline at a surface's edge a hair off where it would run, which shows in the pixels beside the cut.
  void rasteriseColumns(const CGPath& path, const CGGState& state, CGStrokeCoverage& into, int from, int to) {
    const auto& e = path.elements();
    const std::vector<CGStrokeCoverage::Point>& v = into.corners;
    const int reach = into.reach;
    const int64_t reachFixed = int64_t{reach} * 256;
    // The piece runs a segment past the last corners out of reach, whose miters shape its outline's edges.
    size_t a = 0, b = v.size() - 1;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i].x + reachFixed < int64_t{from} * 256) a = i > 0 ? i - 1 : 0;
    }
    for (size_t i = v.size(); i-- > 0;) {
      if (v[i].x - reachFixed > int64_t{to} * 256) b = std::min(i + 1, v.size() - 1);
    }
    // A level piece would be a box to Cairo: take in corners until it slopes.
    auto slopes = [&] {
      for (size_t i = a; i < b; ++i) {
        if (v[i].y != v[i + 1].y) return true;
      }
      return false;
    };
    while (!slopes()) {
      if (a > 0) --a;
      if (b + 1 < v.size()) ++b;
    }
    int32_t minY = v[a].y, maxY = v[a].y;
    for (size_t i = a; i <= b; ++i) {
      minY = std::min(minY, v[i].y);
      maxY = std::max(maxY, v[i].y);
    }
    const int px0 = std::max(into.x0, pixelFloor(v[a].x) - reach), px1 = std::min(into.x1, pixelFloor(v[b].x) + 1 + reach);
    const int py0 = std::max(into.y0, pixelFloor(minY) - reach), py1 = std::min(into.y1, pixelFloor(maxY) + 1 + reach);
    into.freshColumns += to - from;
    const int c0 = std::max(from, px0), c1 = std::min(to, px1);
    if (px1 <= px0 || py1 <= py0 || c1 <= c0) return;
    const int pieceStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, px1 - px0);
    piece.assign(static_cast<size_t>(pieceStride) * (py1 - py0), 0);
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(piece.data(), CAIRO_FORMAT_A8, px1 - px0, py1 - py0, pieceStride);
    cairo_surface_set_device_scale(target, scale, scale);
    cairo_surface_set_device_offset(target, -px0, -py0);
    cairo_t* c = cairo_create(target);
    cairo_set_source_rgba(c, 0, 0, 0, 1);
    cairo_set_line_width(c, state.lineWidth * lengthScale(state.ctm));
    cairo_set_line_cap(c, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(c, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(c, state.miterLimit);
    cairo_set_antialias(c, CAIRO_ANTIALIAS_FAST);
    cairo_move_to(c, e[a].points[0].x, e[a].points[0].y);
    for (size_t i = a + 1; i <= b; ++i) cairo_line_to(c, e[i].points[0].x, e[i].points[0].y);
    cairo_stroke(c);
    cairo_destroy(c);
    cairo_surface_finish(target);
    cairo_surface_destroy(target);
    for (int y = py0; y < py1; ++y) {
      const uint8_t* row = &piece[static_cast<size_t>(y - py0) * pieceStride];
      for (int x = c0; x < c1;) {
        // Most of a piece is bare: skip it eight pixels at a time.
        uint64_t eight;
        while (x + 8 <= c1 && (std::memcpy(&eight, row + (x - px0), 8), eight == 0)) x += 8;
        if (x >= c1) break;
        if (row[x - px0] == 0) {
          ++x;
          continue;
        }
        int end = x + 1;
        while (end < c1 && row[end - px0] != 0) ++end;
        addRun(into, x, y, row + (x - px0), end - x);
        x = end;
      }
    }
  }

  static void addRun(CGStrokeCoverage& into, int x, int y, const uint8_t* covered, int length) {
    into.runs.push_back({x, y, static_cast<uint32_t>(into.covered.size()), static_cast<uint32_t>(length)});
    into.covered.insert(into.covered.end(), covered, covered + length);
  }

  // An opaque pixel blended in at each pixel's coverage, as Cairo's span renderer blends a stroke.
  void paintCoverage(const CGStrokeCoverage& coverage, uint32_t pixel) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const size_t stride = cairo_image_surface_get_stride(surface);
    for (const CGStrokeCoverage::Run& run : coverage.runs) {
      auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(run.y) * stride) + run.x;
      const uint8_t* a = &coverage.covered[run.at];
      for (uint32_t i = 0; i < run.length; ++i) dst[i] = a[i] == 255 ? pixel : lerp8x4(pixel, a[i], dst[i]);
    }
    cairo_surface_mark_dirty(surface);
  }

  void drawLinearGradient(const CGGradient& g, CGPoint start, CGPoint end, unsigned options,
                          const CGGState& state) override {
    if (g.colors.empty()) return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (size_t i = 0; i < g.colors.size(); ++i) {
      double at = i < g.locations.size()         ? g.locations[i]
                  : g.colors.size() > 1 ? static_cast<double>(i) / (g.colors.size() - 1)
                                        : 0.0;
      const UIColor& c = g.colors[i];
      cairo_pattern_add_color_stop_rgba(pattern, at, c.red(), c.green(), c.blue(), c.alpha());
    }
    cairo_pattern_set_extend(pattern, options != 0 ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, state.alpha);
    cairo_pattern_destroy(pattern);
  }

  void drawText(const CGTextRun& run, const CGGState& state) override {
    if (run.color.alpha() * state.alpha <= 0) return;
    cairo_save(cr);
    cairo_matrix_t m = toCairo(state.ctm);
    cairo_transform(cr, &m);
    if (!CGRectIsNull(run.clipRect)) {
      cairo_rectangle(cr, run.clipRect.origin.x, run.clipRect.origin.y, run.clipRect.size.width,
                      run.clipRect.size.height);
      cairo_clip(cr);
    }
    setSource(cr, run.color, state);
    cairo_move_to(cr, run.origin.x, run.origin.y);
    CGTextLayoutShowLine(cr, run.text, run.font);
    cairo_restore(cr);
  }

  void clearRect(CGRect rect, const CGGState& state) override {
    cairo_save(cr);
    cairo_matrix_t m = toCairo(state.ctm);
    cairo_transform(cr, &m);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_restore(cr);
  }

  void drawImage(const CGPixels& image, CGRect rect, const CGGState& state) override {
    if (image.width <= 0 || image.height <= 0 || rect.size.width <= 0 || rect.size.height <= 0) return;
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.data)), CAIRO_FORMAT_ARGB32, image.width,
        image.height, image.width * 4);
    cairo_save(cr);
    cairo_matrix_t m = toCairo(state.ctm);
    cairo_transform(cr, &m);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    cairo_scale(cr, rect.size.width / image.width, rect.size.height / image.height);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, state.alpha);
    cairo_restore(cr);
    cairo_surface_destroy(source);
  }

  // The source's device scale places its pixels in points.
  void paintSurface(cairo_surface_t* source, CGPoint origin, const CGGState& state) {
    cairo_surface_flush(source);
    cairo_save(cr);
    cairo_matrix_t m = toCairo(state.ctm);
    cairo_transform(cr, &m);
    cairo_set_source_surface(cr, source, origin.x, origin.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, state.alpha);
    cairo_restore(cr);
  }

  double scale;
  // The coverage of the last shape filled through a mask, kept for the next.
  std::vector<unsigned char> maskPixels;
  // The coverage of the last piece of a line rasterised apart (rasteriseColumns).
  std::vector<unsigned char> piece;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

namespace {

// The pixel edges at or before and at or after a place in points; a place a rounding error off an edge
// (a third of a point at scale 3) counts as on it.
int pixelEdgeBefore(CGFloat points, CGFloat scale) { return static_cast<int>(std::floor(points * scale + 1e-6)); }
int pixelEdgeAfter(CGFloat points, CGFloat scale) { return static_cast<int>(std::ceil(points * scale - 1e-6)); }

}  // namespace

int CGBitmapContext::pixelCount(CGFloat points, CGFloat scale) {
  return std::max(1, static_cast<int>(std::ceil(points * scale - 1e-9)));
}

CGBitmapContext::CGBitmapContext(CGSize size, CGFloat scale)
    : CGDrawingContext(std::make_unique<Backend>(pixelCount(size.width, scale > 0 ? scale : 1),
                                          pixelCount(size.height, scale > 0 ? scale : 1), scale > 0 ? scale : 1)),
      size_(size),
      scale_(scale > 0 ? scale : 1) {
  cairo_ = static_cast<Backend*>(&backend());
}

CGBitmapContext::CGBitmapContext(const CGImage& image)
    : CGDrawingContext(std::make_unique<Backend>(std::max(1, image.pixelWidth()), std::max(1, image.pixelHeight()),
                                          image.scale())),
      size_(image.size()),
      scale_(image.scale()) {
  cairo_ = static_cast<Backend*>(&backend());
  if (image.isNull()) return;
  cairo_surface_flush(cairo_->surface);
  auto* dst = cairo_image_surface_get_data(cairo_->surface);
  int stride = cairo_image_surface_get_stride(cairo_->surface);
  for (int y = 0; y < image.pixelHeight(); ++y) {
    std::memcpy(dst + y * stride, image.data() + y * image.pixelWidth(), image.pixelWidth() * 4);
  }
  cairo_surface_mark_dirty(cairo_->surface);
}

CGBitmapContext::CGBitmapContext(CGImage* target)
    : CGDrawingContext(std::make_unique<Backend>(std::max(1, target->pixelWidth()), std::max(1, target->pixelHeight()),
                                          target->scale(), target->isNull() ? nullptr : target->data())),
      size_(target->size()),
      scale_(target->scale()) {
  cairo_ = static_cast<Backend*>(&backend());
}

CGBitmapContext::~CGBitmapContext() = default;

void CGBitmapContext::drawBitmap(const CGBitmapContext& source, CGPoint origin) {
  if (&source == this) return;
  cairo_->paintSurface(source.cairo_->surface, origin, gstate());
}

bool CGBitmapContext::takesPaintedExactly(CGPoint origin) const {
  const CGGState& state = gstate();
  const CGAffineTransform& t = state.ctm;
  if (state.alpha != 1 || t.a != 1 || t.b != 0 || t.c != 0 || t.d != 1) return false;
  const double x = (t.tx + origin.x) * scale_, y = (t.ty + origin.y) * scale_;
  if (x != std::round(x) || y != std::round(y)) return false;
  return CGRectIsNull(state.clipBoundingBox) && std::fabs(x) < (1 << 24) && std::fabs(y) < (1 << 24);
}

CGPaintedPixels CGBitmapContext::paintedPixels() const {
  // Runs of a row, joined across gaps of fewer than kGap transparent pixels (the dots of a dotted line, the
  // spaces between letters); a run joins the box above it when both span the same columns, so that a line
  // down the surface is one box.
  constexpr int kGap = 8;
  cairo_surface_flush(cairo_->surface);
  const int w = cairo_image_surface_get_width(cairo_->surface);
  const int h = cairo_image_surface_get_height(cairo_->surface);
  const size_t stride = cairo_image_surface_get_stride(cairo_->surface);
  const unsigned char* data = cairo_image_surface_get_data(cairo_->surface);
  auto row = [&](int y) { return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride); };
  using Box = CGPaintedPixels::Box;
  CGPaintedPixels painted;
  painted.scale = scale_;
  std::vector<Box> open, next;
  for (int y = 0; y < h; ++y) {
    const uint32_t* pixels = row(y);
    next.clear();
    for (int x = 0; x < w;) {
      if (pixels[x] == 0) {
        ++x;
        continue;
      }
      int end = x + 1, last = x;
      while (end < w && end - last <= kGap) {
        if (pixels[end] != 0) last = end;
        ++end;
      }
      Box run{x, y, last + 1, y + 1};
      auto above = std::find_if(open.begin(), open.end(), [&](const Box& b) { return b.x0 == run.x0 && b.x1 == run.x1; });
      if (above != open.end()) {
        run.y0 = above->y0;
        open.erase(above);
      }
      next.push_back(run);
      x = last + 1;
    }
    painted.boxes.insert(painted.boxes.end(), open.begin(), open.end());
    open.swap(next);
  }
  painted.boxes.insert(painted.boxes.end(), open.begin(), open.end());
  for (const Box& b : painted.boxes) {
    for (int y = b.y0; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x) {
        const uint32_t p = row(y)[x];
        painted.pixels.push_back(p);
        painted.partlyCovered = painted.partlyCovered || (p != 0 && p < 0xff000000u);
      }
    }
  }
  return painted;
}

bool CGBitmapContext::putPainted(const CGPaintedPixels& painted, CGPoint origin) {
  if (painted.scale != scale_ || !takesPaintedExactly(origin)) return false;
  const CGAffineTransform& t = gstate().ctm;
  const int dx = static_cast<int>(std::lround((t.tx + origin.x) * scale_));
  const int dy = static_cast<int>(std::lround((t.ty + origin.y) * scale_));
  cairo_surface_flush(cairo_->surface);
  const int w = cairo_image_surface_get_width(cairo_->surface);
  const int h = cairo_image_surface_get_height(cairo_->surface);
  const size_t stride = cairo_image_surface_get_stride(cairo_->surface);
  unsigned char* data = cairo_image_surface_get_data(cairo_->surface);
  // Calls visit(painted pixel, destination pixel) for every painted pixel that lands on the surface and is
  // not transparent, while it answers true.
  auto each = [&](auto visit) {
    const uint32_t* p = painted.pixels.data();
    for (const CGPaintedPixels::Box& b : painted.boxes) {
      const int width = b.x1 - b.x0;
      const int x0 = std::max(b.x0, -dx), x1 = std::min(b.x1, w - dx);
      for (int y = b.y0; y < b.y1; ++y, p += width) {
        if (y + dy < 0 || y + dy >= h) continue;
        auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y + dy) * stride) + dx;
        for (int x = x0; x < x1; ++x) {
          const uint32_t pixel = p[x - b.x0];
          if (pixel != 0 && !visit(pixel, dst[x])) return false;
        }
      }
    }
    return true;
  };
  // Drawn straight, an opaque colour at partial coverage is blended in by Cairo's span renderer, whose
  // rounding differs from image compositing by a step now and then; over a transparent pixel, or as an
  // opaque pixel, any way of drawing gives the painted pixel itself. So the pixels are copied, a few
  // thousand of a mostly empty layer costing less than Cairo's setting up of each box.
  if (painted.partlyCovered &&
      !each([](uint32_t pixel, uint32_t& under) { return pixel >= 0xff000000u || under == 0; })) {
    return false;
  }
  each([](uint32_t pixel, uint32_t& under) {
    under = pixel;
    return true;
  });
  cairo_surface_mark_dirty(cairo_->surface);
  return true;
}

void CGBitmapContext::strokePathKeepingCoverage(CGStrokeCoverage& kept) { strokePathKeepingCoverage(&kept, 1); }

void CGBitmapContext::strokePathKeepingCoverage(std::vector<CGStrokeCoverage>& kept) {
  strokePathKeepingCoverage(kept.data(), kept.size());
}

void CGBitmapContext::strokePathKeepingCoverage(CGStrokeCoverage* kept, size_t count) {
  const CGGState& state = gstate();
  if (!currentPath().isEmpty() && state.strokeColor.alpha() * state.alpha > 0 && state.lineWidth > 0 &&
      cairo_->strokeKeepingCoverage(currentPath(), state, kept, count)) {
    beginPath();
    return;
  }
  drawPath(CGPathDrawingMode::Stroke);
}

CGImage CGBitmapContext::copyPixels(CGRect rect) const {
  cairo_surface_flush(cairo_->surface);
  const int w = cairo_image_surface_get_width(cairo_->surface);
  const int h = cairo_image_surface_get_height(cairo_->surface);
  const int x0 = std::max(0, pixelEdgeBefore(rect.origin.x, scale_));
  const int y0 = std::max(0, pixelEdgeBefore(rect.origin.y, scale_));
  const int x1 = std::min(w, pixelEdgeAfter(rect.origin.x + rect.size.width, scale_));
  const int y1 = std::min(h, pixelEdgeAfter(rect.origin.y + rect.size.height, scale_));
  if (x1 <= x0 || y1 <= y0) return {};
  CGImage out(x1 - x0, y1 - y0, scale_);
  const int stride = cairo_image_surface_get_stride(cairo_->surface);
  const unsigned char* src = cairo_image_surface_get_data(cairo_->surface);
  for (int y = y0; y < y1; ++y) {
    std::memcpy(out.data() + static_cast<size_t>(y - y0) * out.pixelWidth(),
                src + static_cast<size_t>(y) * stride + x0 * 4, static_cast<size_t>(x1 - x0) * 4);
  }
  return out;
}

void CGBitmapContext::putPixels(const CGImage& pixels, CGPoint origin) {
  if (pixels.isNull()) return;
  cairo_surface_flush(cairo_->surface);
  const int w = cairo_image_surface_get_width(cairo_->surface);
  const int h = cairo_image_surface_get_height(cairo_->surface);
  const auto ox = static_cast<int>(std::lround(origin.x * scale_));
  const auto oy = static_cast<int>(std::lround(origin.y * scale_));
  const int x0 = std::max(0, ox), x1 = std::min(w, ox + pixels.pixelWidth());
  const int y0 = std::max(0, oy), y1 = std::min(h, oy + pixels.pixelHeight());
  if (x1 <= x0 || y1 <= y0) return;
  const int stride = cairo_image_surface_get_stride(cairo_->surface);
  unsigned char* dst = cairo_image_surface_get_data(cairo_->surface);
  for (int y = y0; y < y1; ++y) {
    std::memcpy(dst + static_cast<size_t>(y) * stride + x0 * 4,
                pixels.data() + static_cast<size_t>(y - oy) * pixels.pixelWidth() + (x0 - ox),
                static_cast<size_t>(x1 - x0) * 4);
  }
  cairo_surface_mark_dirty(cairo_->surface);
}

CGImage CGBitmapContext::image() const {
  cairo_surface_flush(cairo_->surface);
  int w = cairo_image_surface_get_width(cairo_->surface);
  int h = cairo_image_surface_get_height(cairo_->surface);
  int stride = cairo_image_surface_get_stride(cairo_->surface);
  const unsigned char* src = cairo_image_surface_get_data(cairo_->surface);
  CGImage out(w, h, scale_);
  for (int y = 0; y < h; ++y) std::memcpy(out.data() + y * w, src + y * stride, w * 4);
  return out;
}

UIColor CGBitmapContext::pixelAt(CGPoint point) const {
  cairo_surface_flush(cairo_->surface);
  int w = cairo_image_surface_get_width(cairo_->surface);
  int h = cairo_image_surface_get_height(cairo_->surface);
  int x = static_cast<int>(std::floor(point.x * scale_));
  int y = static_cast<int>(std::floor(point.y * scale_));
  if (x < 0 || y < 0 || x >= w || y >= h) return UIColor::clearColor();
  int stride = cairo_image_surface_get_stride(cairo_->surface);
  uint32_t p;
  std::memcpy(&p, cairo_image_surface_get_data(cairo_->surface) + y * stride + x * 4, 4);
  double a = ((p >> 24) & 0xff) / 255.0;
  if (a == 0) return UIColor::clearColor();
  return {((p >> 16) & 0xff) / 255.0 / a, ((p >> 8) & 0xff) / 255.0 / a, (p & 0xff) / 255.0 / a, a};
}

bool CGBitmapContext::writePNG(const std::string& path) const { return image().writePNG(path); }
