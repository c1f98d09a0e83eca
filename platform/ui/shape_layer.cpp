/*
 * Records a path as a list of elements and replays it into a drawing context. The UIBezierPath
 * builders append to elements_ in call order, and addToContext turns each element into the
 * matching context call. CAShapeLayer draws by replaying its path once and painting it with the
 * fill, the stroke or both.
 */
#include "platform/ui/shape_layer.h"

#include "platform/ui/drawing_context.h"

UIBezierPath UIBezierPath::bezierPathWithRect(CGRect rect) {
  UIBezierPath path;
  path.appendRect(rect);
  return path;
}

UIBezierPath UIBezierPath::bezierPathWithArcCenter(CGPoint center, CGFloat radius, CGFloat startAngle,
                                                   CGFloat endAngle, bool clockwise) {
  UIBezierPath path;
  path.addArcWithCenter(center, radius, startAngle, endAngle, clockwise);
  return path;
}

void UIBezierPath::moveToPoint(CGPoint point) { elements_.push_back({Element::Kind::Move, point}); }

void UIBezierPath::addLineToPoint(CGPoint point) { elements_.push_back({Element::Kind::Line, point}); }

void UIBezierPath::addArcWithCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                                    bool clockwise) {
  // For an arc, point holds the centre, and addToContext passes it on as such.
  Element arc{Element::Kind::Arc, center};
  arc.radius = radius;
  arc.startAngle = startAngle;
  arc.endAngle = endAngle;
  arc.clockwise = clockwise;
  elements_.push_back(arc);
}

void UIBezierPath::appendRect(CGRect rect) {
  Element element{Element::Kind::Rect};
  element.rect = rect;
  elements_.push_back(element);
}

void UIBezierPath::appendPath(const UIBezierPath& other) {
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

void UIBezierPath::closePath() { elements_.push_back({Element::Kind::Close}); }

// Order matters: a line or close element continues from whatever the elements before it left as
// the current point.
void UIBezierPath::addToContext(CGContext& context) const {
  for (const auto& e : elements_) {
    switch (e.kind) {
      case Element::Kind::Move: context.moveToPoint(e.point.x, e.point.y); break;
      case Element::Kind::Line: context.addLineToPoint(e.point.x, e.point.y); break;
      case Element::Kind::Arc:
        context.addArc(e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle, e.clockwise);
        break;
      case Element::Kind::Rect: context.addRect(e.rect); break;
      case Element::Kind::Close: context.closePath(); break;
    }
  }
}

void CAShapeLayer::drawInContext(CGContext& context) {
  if (path_.isEmpty()) return;
  // A missing colour and a fully clear one count alike as no fill; the stroke also needs a width
  // above 0.
  const bool fill = fillColor_ && !fillColor_->isClear();
  const bool stroke = strokeColor_ && !strokeColor_->isClear() && lineWidth_ > 0;
  if (!fill && !stroke) return;
  context.saveGState();
  // Starts afresh, so that segments left in the context by earlier drawing are not painted too.
  context.beginPath();
  path_.addToContext(context);
  if (fill) context.setFillColor(*fillColor_);
  if (stroke) {
    context.setStrokeColor(*strokeColor_);
    context.setLineWidth(lineWidth_);
  }
  // The layer's own rule decides, not the path's even-odd flag. With even-odd, a rectangle inside
  // a larger one is crossed twice and stays a hole; with non-zero, two rectangles of the same
  // direction are both filled.
  const bool evenOdd = fillRule_ == CAShapeLayerFillRule::EvenOdd;
  if (fill && stroke) {
    context.drawPath(evenOdd ? CGPathDrawingMode::EOFillStroke : CGPathDrawingMode::FillStroke);
  } else if (fill) {
    context.drawPath(evenOdd ? CGPathDrawingMode::EOFill : CGPathDrawingMode::Fill);
  } else {
    context.drawPath(CGPathDrawingMode::Stroke);
  }
  context.restoreGState();
}
