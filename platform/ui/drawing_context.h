// The drawing interface views draw through. A view's drawRect(context, rect) and anything that
// draws in code (charts, generated images) talk to a CGContext; the graphics backend supplies the
// real ones (pixels through Cairo, a recording one for tests). The toolkit itself never draws.
//
// Coordinates are points in the current transform; colours are UIColor; angles radians. A context
// is used on one thread (the main thread for views) and only during the call that handed it out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

enum class CGLineCap { Butt, Round, Square };
enum class CGLineJoin { Miter, Round, Bevel };
enum class CGPathDrawingMode { Fill, EOFill, Stroke, FillStroke, EOFillStroke };
enum class NSTextAlignment { Left, Center, Right, Justified, Natural };
enum class NSLineBreakMode { ByWordWrapping, ByCharWrapping, ByClipping, ByTruncatingHead, ByTruncatingTail, ByTruncatingMiddle };

// How a run of text is drawn.
struct TextDrawingAttributes {
  UIFont font;
  UIColor color = UIColor::blackColor();
  NSTextAlignment alignment = NSTextAlignment::Left;
  bool underline = false;
};

class CGContext {
 public:
  virtual ~CGContext() = default;

  virtual void saveGState() = 0;
  virtual void restoreGState() = 0;

  virtual void concatCTM(const CGAffineTransform& transform) = 0;
  virtual CGAffineTransform getCTM() const = 0;
  void translateCTM(CGFloat tx, CGFloat ty) { concatCTM(CGAffineTransformMakeTranslation(tx, ty)); }
  void scaleCTM(CGFloat sx, CGFloat sy) { concatCTM(CGAffineTransformMakeScale(sx, sy)); }
  void rotateCTM(CGFloat angle) { concatCTM(CGAffineTransformMakeRotation(angle)); }

  virtual void setFillColor(const UIColor& color) = 0;
  virtual void setStrokeColor(const UIColor& color) = 0;
  virtual void setLineWidth(CGFloat width) = 0;
  virtual void setLineCap(CGLineCap cap) = 0;
  virtual void setLineJoin(CGLineJoin join) = 0;
  // Empty lengths end dashing.
  virtual void setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths) = 0;
  // Multiplies everything drawn from now on (0…1).
  virtual void setAlpha(CGFloat alpha) = 0;
  virtual void setShouldAntialias(bool antialias) = 0;

  // The current path.
  virtual void beginPath() = 0;
  virtual void moveToPoint(CGFloat x, CGFloat y) = 0;
  virtual void addLineToPoint(CGFloat x, CGFloat y) = 0;
  virtual void addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) = 0;
  virtual void addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) = 0;
  // `clockwise` as on screen (y down).
  virtual void addArc(CGFloat cx, CGFloat cy, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) = 0;
  virtual void addRect(CGRect rect) = 0;
  virtual void addEllipseInRect(CGRect rect) = 0;
  virtual void closePath() = 0;
  // Draws and then clears the current path.
  virtual void drawPath(CGPathDrawingMode mode) = 0;
  void fillPath() { drawPath(CGPathDrawingMode::Fill); }
  void strokePath() { drawPath(CGPathDrawingMode::Stroke); }
  // Intersects the clip with the current path and clears the path.
  virtual void clip() = 0;
  void clipToRect(CGRect rect);

  // Shorthands over the path operations; backends may draw them directly.
  virtual void fillRect(CGRect rect);
  virtual void strokeRect(CGRect rect);
  virtual void fillEllipseInRect(CGRect rect);
  // Pairs of points, one segment per pair.
  virtual void strokeLineSegments(const std::vector<CGPoint>& points);
  // Adds a rectangle with corners of `radius` (cut to half the shorter side) to the current path.
  void addRoundedRect(CGRect rect, CGFloat radius);
  // Makes the area fully transparent.
  virtual void clearRect(CGRect rect) = 0;

  // Scales the image into `rect` (honouring its cap insets when it is resizable).
  virtual void drawImage(const UIImage& image, CGRect rect) = 0;
  // Draws `text` wrapped into `rect` (clipped to it), aligned as the attributes say.
  virtual void drawText(std::string_view text, CGRect rect, const TextDrawingAttributes& attributes) = 0;
  // A linear gradient between `colors` at `locations` (0…1, one per colour) from start to end,
  // filling the current clip.
  virtual void drawLinearGradient(const std::vector<UIColor>& colors, const std::vector<CGFloat>& locations,
                                  CGPoint start, CGPoint end) = 0;
};

// The context of the drawRect under way (or of the innermost image context); nullptr outside one.
CGContext* UIGraphicsGetCurrentContext();
// Makes `context` current until the matching pop (renderers wrap each drawRect in these).
void UIGraphicsPushContext(CGContext* context);
void UIGraphicsPopContext();

// Offscreen drawing into an image. A backend installs the factory; without one, begin makes no
// context (UIGraphicsGetCurrentContext() stays nullptr inside) and the image has the size and no pixels.
class ImageContext {
 public:
  virtual ~ImageContext() = default;
  virtual CGContext& context() = 0;
  virtual std::shared_ptr<UIImage> makeImage() = 0;
};
using ImageContextFactory = std::function<std::unique_ptr<ImageContext>(CGSize size, bool opaque, CGFloat scale)>;
void setImageContextFactory(ImageContextFactory factory);

// `scale` 0 means the main screen's scale.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
