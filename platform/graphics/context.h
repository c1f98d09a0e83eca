// The drawing context: the home platform's 2-D drawing model (the CGContext interface of
// platform/ui/drawing_context.h) over a choice of backends.
//
// The context keeps the graphics state (colours, line settings, dash, alpha, transform, clip) on a
// stack that saveGState/restoreGState push and pop, and a current path that stroke, fill and clip
// consume. Points given to path operations pass through the current transform when they are added,
// so a path keeps its place when the transform changes later. Painting goes to a backend with a
// snapshot of the state: CGBitmapContext (Cairo pixels, bitmap_context.h) or CGRecordingContext (every
// operation kept for tests of geometry, recording_context.h).
//
// Defaults: black stroke and fill, line width 1, butt caps, miter joins, no dash, alpha 1, identity
// transform, no clip. Text is drawn in the current fill colour.
//
// A context belongs to one thread at a time. Not copyable. Nothing here throws; impossible requests
// (restore without save, stroke without a path) do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/path.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

class CGImage;

// Gradient drawing options: whether the end colours continue before the start point and after the
// end point.
enum CGGradientDrawingOptions : unsigned {
  kCGGradientDrawsBeforeStartLocation = 1u << 0,
  kCGGradientDrawsAfterEndLocation = 1u << 1,
};

// A linear gradient: colours at locations 0 … 1 (device RGB; one location per colour, in order;
// without locations the colours are spread evenly). A value.
struct CGGradient {
  std::vector<UIColor> colors;
  std::vector<CGFloat> locations;
  bool operator==(const CGGradient&) const = default;
  static CGGradient twoStop(const UIColor& start, const UIColor& end) { return {{start, end}, {0, 1}}; }
};

// One level of the graphics state. A value.
struct CGGState {
  UIColor strokeColor = UIColor::blackColor();
  UIColor fillColor = UIColor::blackColor();
  CGFloat lineWidth = 1;
  CGLineCap lineCap = CGLineCap::Butt;
  CGLineJoin lineJoin = CGLineJoin::Miter;
  CGFloat miterLimit = 10;
  CGFloat dashPhase = 0;
  std::vector<CGFloat> dashLengths;  // empty: solid
  CGFloat alpha = 1;
  CGAffineTransform ctm = CGAffineTransformIdentity;
  // The bounding box of the clip in the context's base space; CGRectNull while nothing clips.
  CGRect clipBoundingBox = CGRectNull;
  // Every clip so far was an upright rectangle, so that the clip is clipBoundingBox itself.
  bool clipIsBox = true;
  bool shouldAntialias = true;
};

// One line of text handed to a backend: already cut or truncated to what is shown, its top-left
// corner (in user space, under the state's transform) and the colour it is painted in.
struct CGTextRun {
  std::string text;
  UIFont font;
  CGPoint origin;
  UIColor color;
  // The measured size of the shown text and the distance from its top to the baseline.
  CGSize size;
  CGFloat ascent = 0;
  // When not null, the text is clipped to this rectangle (user space).
  CGRect clipRect = CGRectNull;
};

// Pixels to paint from where they lie (an image's, a decoded picture's): premultiplied ARGB in native
// 32-bit words, rows packed. Not owned: valid for the call they are handed to.
struct CGPixels {
  const uint32_t* data = nullptr;
  int width = 0;
  int height = 0;
};

// What a backend does with painting operations. Paths and points arrive in the context's base space
// (the transform already applied) unless said otherwise; the state is the one in force.
class CGContextBackend {
 public:
  virtual ~CGContextBackend() = default;
  virtual void saveGState() {}
  virtual void restoreGState() {}
  virtual void clip(const CGPath& path, bool evenOdd, const CGGState& state) = 0;
  virtual void fillPath(const CGPath& path, bool evenOdd, const CGGState& state) = 0;
  virtual void strokePath(const CGPath& path, const CGGState& state) = 0;
  virtual void drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, unsigned options,
                                  const CGGState& state) = 0;
  // The run's origin and clip are in user space; the backend applies the state's transform.
  virtual void drawText(const CGTextRun& run, const CGGState& state) = 0;
  // The rectangle is in user space; the pixels fill it (scaled), under the state's transform.
  virtual void drawImage(const CGPixels& pixels, CGRect rect, const CGGState& state) = 0;
  // A backend that only tells pictures apart (a digest of what is drawn) answers true, and then takes
  // each image by its content digest (UIImage::contentDigest) instead of its pixels, which are
  // neither decoded nor read: a photo costs it what an icon costs. The image is drawn into `rect`
  // as drawImage would draw it, stretched with `capInsets` when it has any.
  virtual bool takesImageDigests() const { return false; }
  virtual void drawImageDigest(uint64_t /*contentDigest*/, CGFloat /*scale*/, UIEdgeInsets /*capInsets*/,
                               CGRect /*rect*/, const CGGState& /*state*/) {}
  // Makes the rectangle (user space) fully transparent.
  virtual void clearRect(CGRect rect, const CGGState& state) = 0;
};

class CGDrawingContext : public CGContext {
 public:
  explicit CGDrawingContext(std::unique_ptr<CGContextBackend> backend);
  ~CGDrawingContext() override;
  CGDrawingContext(const CGDrawingContext&) = delete;
  CGDrawingContext& operator=(const CGDrawingContext&) = delete;

  // ---- State ----
  void saveGState() override;
  // Pops one level; with no saved level it does nothing.
  void restoreGState() override;
  const CGGState& gstate() const { return state_; }
  size_t savedLevels() const { return stack_.size(); }

  void setStrokeColor(const UIColor& color) override { state_.strokeColor = color; }
  void setFillColor(const UIColor& color) override { state_.fillColor = color; }
  // A negative width is ignored.
  void setLineWidth(CGFloat width) override;
  void setLineCap(CGLineCap cap) override { state_.lineCap = cap; }
  void setLineJoin(CGLineJoin join) override { state_.lineJoin = join; }
  void setMiterLimit(CGFloat limit) { state_.miterLimit = limit; }
  // An empty list (or lengths that are all 0) draws solid lines again; a negative length is ignored.
  void setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths) override;
  void setAlpha(CGFloat alpha) override;
  void setShouldAntialias(bool on) override { state_.shouldAntialias = on; }

  // ---- Transform: CTM' = transform, then the old CTM ----
  void concatCTM(const CGAffineTransform& transform) override;
  CGAffineTransform getCTM() const override { return state_.ctm; }

  // ---- The current path ----
  void beginPath() override { path_.clear(); }
  void moveToPoint(CGFloat x, CGFloat y) override;
  void addLineToPoint(CGFloat x, CGFloat y) override;
  void addCurveToPoint(CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y) override;
  void addQuadCurveToPoint(CGFloat cx, CGFloat cy, CGFloat x, CGFloat y) override;
  // A polyline: a move to the first point and lines to the others.
  void addLines(const std::vector<CGPoint>& points);
  void closePath() override { path_.closeSubpath(); }
  void addRect(CGRect rect) override;
  void addEllipseInRect(CGRect rect) override;
  // Arc conventions of CGPath::addArc (clockwise as seen on screen).
  void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) override;
  void addRoundedRect(CGRect rect, CGFloat cornerRadius);
  void addPath(const CGPath& path);
  bool isPathEmpty() const { return path_.isEmpty(); }
  // The current path in base space.
  const CGPath& currentPath() const { return path_; }

  // ---- Painting: these consume the current path ----
  void drawPath(CGPathDrawingMode mode) override;
  // Intersects the clip with the current path (nothing to clip with: nothing changes).
  void clip() override;

  // ---- Rectangles: these leave the current path alone ----
  void fillRect(CGRect rect) override;
  void strokeRect(CGRect rect) override;
  void fillEllipseInRect(CGRect rect) override;
  void clearRect(CGRect rect) override;
  // Line segments between pairs of points: 0-1, 2-3, ...
  void strokeLineSegments(const std::vector<CGPoint>& points) override;

  // ---- Gradients: fill the clip (the current path is not consumed) ----
  void drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, unsigned options);
  // The interface's form: both ends continue past their points.
  void drawLinearGradient(const std::vector<UIColor>& colors, const std::vector<CGFloat>& locations, CGPoint start,
                          CGPoint end) override;

  // ---- Text: measured by the pinned font ----
  // One line at its top-left corner in the current fill colour; returns the size drawn.
  CGSize drawTextAtPoint(std::string_view text, CGPoint point, const UIFont& font);
  // One line at most `width` wide, cut or truncated by `mode` when it does not fit.
  CGSize drawTextAtPoint(std::string_view text, CGPoint point, CGFloat width, const UIFont& font,
                         NSLineBreakMode mode);
  // `text` in the rectangle in the current fill colour: wrapped lines for the wrapping modes (cut at
  // the rectangle's bottom), one truncated or clipped line otherwise, each line placed by
  // `alignment` (Justified and Natural place as Left).
  CGSize drawTextInRect(std::string_view text, CGRect rect, const UIFont& font, NSLineBreakMode mode,
                        NSTextAlignment alignment);
  // The interface's form: wrapped by words in the attributes' colour, font and alignment.
  void drawText(std::string_view text, CGRect rect, const TextDrawingAttributes& attributes) override;

  // ---- Images ----
  void drawImage(const CGImage& image, CGRect rect);
  // Pixels from the installed decoder; a resizable image keeps its cap insets unscaled. An image
  // without pixels draws nothing.
  void drawImage(const UIImage& image, CGRect rect) override;

 protected:
  CGContextBackend& backend() { return *backend_; }

 private:
  CGPoint toBase(CGFloat x, CGFloat y) const;
  void paintPath(CGPathDrawingMode mode, const CGPath& path);
  void clipWith(const CGPath& path, bool evenOdd);
  void showRun(std::string text, CGPoint origin, const UIFont& font, CGRect clip);

  std::unique_ptr<CGContextBackend> backend_;
  CGGState state_;
  std::vector<CGGState> stack_;
  CGPath path_;
};
