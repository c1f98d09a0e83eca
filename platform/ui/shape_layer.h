// Shapes drawn by a layer: a path of lines, arcs and rectangles (UIBezierPath) and the layer that
// fills and strokes it (CAShapeLayer), as the scanner's dimmed mask and the holdings ring draw them.
// Angles are radians in the y-down space of the view: 0 points along +x, growing angles turn
// clockwise on screen. Values; main thread like the views.
#pragma once

#include <optional>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

class CGContext;

class UIBezierPath {
 public:
  UIBezierPath() = default;
  static UIBezierPath bezierPathWithRect(CGRect rect);
  // An arc of the circle about `center` from `startAngle` to `endAngle`, sweeping with growing angles
  // when `clockwise` (on screen), else with falling ones.
  static UIBezierPath bezierPathWithArcCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                                              bool clockwise);

  void moveToPoint(CGPoint point);
  void addLineToPoint(CGPoint point);
  void addArcWithCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
  void appendRect(CGRect rect);
  void appendPath(const UIBezierPath& other);
  void closePath();
  bool isEmpty() const { return elements_.empty(); }
  bool usesEvenOddFillRule() const { return evenOdd_; }
  void setUsesEvenOddFillRule(bool evenOdd) { evenOdd_ = evenOdd; }

  // Adds the path to the context's current path.
  void addToContext(CGContext& context) const;

  struct Element {
    enum class Kind { Move, Line, Arc, Rect, Close } kind;
    CGPoint point{};
    CGFloat radius = 0, startAngle = 0, endAngle = 0;
    bool clockwise = true;
    CGRect rect{};
  };
  const std::vector<Element>& elements() const { return elements_; }

 private:
  std::vector<Element> elements_;
  bool evenOdd_ = false;
};

enum class CAShapeLayerFillRule { NonZero, EvenOdd };

// A stand-alone layer that fills its path (fill colour; none for a clear fill) by its fill rule and
// strokes it (stroke colour and line width; none or a width of 0 for no stroke). Its coordinates are
// those of its bounds; a layer added to a view without a frame of its own takes the view's space.
class CAShapeLayer : public CALayer {
 public:
  const UIBezierPath& path() const { return path_; }
  void setPath(UIBezierPath path) { path_ = std::move(path); setNeedsDisplay(); }
  std::optional<UIColor> fillColor() const { return fillColor_; }
  void setFillColor(std::optional<UIColor> color) { fillColor_ = color; setNeedsDisplay(); }
  std::optional<UIColor> strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<UIColor> color) { strokeColor_ = color; setNeedsDisplay(); }
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat width) { lineWidth_ = width; setNeedsDisplay(); }
  CAShapeLayerFillRule fillRule() const { return fillRule_; }
  void setFillRule(CAShapeLayerFillRule rule) { fillRule_ = rule; setNeedsDisplay(); }

  void drawInContext(CGContext& context) override;

 private:
  UIBezierPath path_;
  std::optional<UIColor> fillColor_ = UIColor::blackColor();
  std::optional<UIColor> strokeColor_;
  CGFloat lineWidth_ = 1;
  CAShapeLayerFillRule fillRule_ = CAShapeLayerFillRule::NonZero;
};
