#include "platform/graphics/bitmap_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/text_layout.h"

namespace {

// How much the transform scales lengths (line widths and dashes follow it).
double lengthScale(const CGAffineTransform& t) { return std::sqrt(std::fabs(t.a * t.d - t.b * t.c)); }

cairo_matrix_t toCairo(const CGAffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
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
    cairo_set_antialias(cr, antialias(state));
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }

  void fillPath(const CGPath& path, bool evenOdd, const CGGState& state) override {
    if (state.fillColor.alpha() * state.alpha <= 0) return;
    appendPath(cr, path);
    setSource(cr, state.fillColor, state);
    cairo_set_antialias(cr, antialias(state));
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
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
        strokeColumns(path, state.lineWidth * k)) {
      return;
    }
    cairo_stroke(cr);
  }

  // Bars of a chart (separate vertical segments, left to right) stroked as one path make Cairo
  // rasterise every pixel row across the whole span of the bars, gaps included. Stroked in groups
  // that share no pixel column, each group only touches its own columns and every pixel still gets
  // the coverage of the single path: bars that share a column stay in one group. Returns false,
  // having painted nothing, for any other path. `width` is the line width in path units.
  bool strokeColumns(const CGPath& path, double width) {
    const auto& e = path.elements();
    if (e.size() < 4 || e.size() % 2 != 0) return false;
    double previousEnd = -INFINITY, previousX = -INFINITY;
    std::vector<size_t> cuts;
    for (size_t i = 0; i < e.size(); i += 2) {
      if (e[i].type != CGPath::ElementType::MoveToPoint || e[i + 1].type != CGPath::ElementType::AddLineToPoint) {
        return false;
      }
      double x = e[i].points[0].x;
      if (e[i + 1].points[0].x != x || e[i + 1].points[0].y == e[i].points[0].y) return false;
      if (!(x > previousX)) return false;
      previousX = x;
      double from = std::floor((x - width / 2) * scale), to = std::ceil((x + width / 2) * scale);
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

  void drawImage(const CGImage& image, CGRect rect, const CGGState& state) override {
    if (image.isNull() || rect.size.width <= 0 || rect.size.height <= 0) return;
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.data())), CAIRO_FORMAT_ARGB32, image.pixelWidth(),
        image.pixelHeight(), image.pixelWidth() * 4);
    cairo_save(cr);
    cairo_matrix_t m = toCairo(state.ctm);
    cairo_transform(cr, &m);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    cairo_scale(cr, rect.size.width / image.pixelWidth(), rect.size.height / image.pixelHeight());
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
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

namespace {

// The pixel edges at or before and at or after a place in points; a place a rounding error off an edge
// (a third of a point at scale 3) counts as on it.
int pixelEdgeBefore(CGFloat points, CGFloat scale) { return static_cast<int>(std::floor(points * scale + 1e-6)); }
int pixelEdgeAfter(CGFloat points, CGFloat scale) { return static_cast<int>(std::ceil(points * scale - 1e-6)); }

int pixels(CGFloat points, CGFloat scale) { return std::max(1, static_cast<int>(std::ceil(points * scale - 1e-9))); }

}  // namespace

CGBitmapContext::CGBitmapContext(CGSize size, CGFloat scale)
    : CGDrawingContext(std::make_unique<Backend>(pixels(size.width, scale > 0 ? scale : 1),
                                          pixels(size.height, scale > 0 ? scale : 1), scale > 0 ? scale : 1)),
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
