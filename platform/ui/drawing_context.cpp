/*
 * Builds the rectangle, ellipse, segment and rounded-corner shorthands from the path operations a
 * backend implements, and tracks which context is current. Two static stacks carry the shared
 * state: one holds plain context pointers, the other holds image entries that own their contexts.
 * Beginning an image context pushes onto both and ending it pops both, so image contexts and plain
 * push/pop pairs must be strictly nested.
 */
#include "platform/ui/drawing_context.h"

#include <algorithm>
#include <cmath>
#include <vector>

void CGContext::clipToRect(CGRect rect) {
  beginPath();
  addRect(rect);
  clip();
}

void CGContext::fillRect(CGRect rect) {
  beginPath();
  addRect(rect);
  fillPath();
}

void CGContext::strokeRect(CGRect rect) {
  beginPath();
  addRect(rect);
  strokePath();
}

void CGContext::fillEllipseInRect(CGRect rect) {
  beginPath();
  addEllipseInRect(rect);
  fillPath();
}

void CGContext::strokeLineSegments(const std::vector<CGPoint>& points) {
  beginPath();
  // Testing i + 1 drops an unpaired last point: five points give two segments.
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    moveToPoint(points[i].x, points[i].y);
    addLineToPoint(points[i + 1].x, points[i + 1].y);
  }
  strokePath();
}

void CGContext::addRoundedRect(CGRect r, CGFloat radius) {
  // A radius of 30 on a 100 by 20 rectangle becomes 10; the outer max turns negative radii into 0.
  radius = std::max<CGFloat>(0, std::min({radius, r.size.width / 2, r.size.height / 2}));
  const CGFloat minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
  moveToPoint(minX + radius, minY);
  // Only the corners are added here; the straight sides rely on each arc being joined to the
  // current point by a line.
  addArc(maxX - radius, minY + radius, radius, -M_PI / 2, 0, true);
  addArc(maxX - radius, maxY - radius, radius, 0, M_PI / 2, true);
  addArc(minX + radius, maxY - radius, radius, M_PI / 2, M_PI, true);
  addArc(minX + radius, minY + radius, radius, M_PI, 3 * M_PI / 2, true);
  closePath();
}

namespace {

struct ImageContextEntry {
  std::unique_ptr<ImageContext> context;  // null without a backend
  CGSize size;
  CGFloat scale;
};

std::vector<CGContext*>& contextStack() {
  static std::vector<CGContext*> stack;
  return stack;
}
std::vector<ImageContextEntry>& imageStack() {
  static std::vector<ImageContextEntry> stack;
  return stack;
}
ImageContextFactory& factory() {
  static ImageContextFactory f;
  return f;
}

}  // namespace

CGContext* UIGraphicsGetCurrentContext() { return contextStack().empty() ? nullptr : contextStack().back(); }
void UIGraphicsPushContext(CGContext* context) { contextStack().push_back(context); }
void UIGraphicsPopContext() {
  if (!contextStack().empty()) contextStack().pop_back();
}

void setImageContextFactory(ImageContextFactory f) { factory() = std::move(f); }

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
  if (scale <= 0) scale = 2;  // the main screen's scale
  ImageContextEntry entry{factory() ? factory()(size, opaque, scale) : nullptr, size, scale};
  // Pushed even when null, so that the pop in UIGraphicsEndImageContext removes this entry and not
  // an enclosing context.
  UIGraphicsPushContext(entry.context ? &entry.context->context() : nullptr);
  imageStack().push_back(std::move(entry));
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
  if (imageStack().empty()) return nullptr;
  ImageContextEntry& top = imageStack().back();
  if (top.context) return top.context->makeImage();
  return UIImage::imageWithSize(top.size, top.scale);
}

void UIGraphicsEndImageContext() {
  if (imageStack().empty()) return;
  imageStack().pop_back();
  UIGraphicsPopContext();
}
