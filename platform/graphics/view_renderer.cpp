#include "platform/graphics/view_renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/context.h"

namespace {

void addBoundsShape(CGContext& context, CGRect bounds, CGFloat radius) {
  context.beginPath();
  if (radius <= 0) {
    context.addRect(bounds);
    return;
  }
  CGPath path;
  path.addRoundedRect(bounds, radius, radius);
  CGContextAddPath(context, path);
}

// A soft shadow of the view's (rounded) bounds: the shape in the shadow colour, blurred by the
// shadow radius, put down at the shadow offset.
void drawShadow(const CALayer& layer, CGContext& context, CGFloat alpha) {
  auto* drawing = dynamic_cast<CGDrawingContext*>(&context);
  std::optional<UIColor> color = layer.shadowColor();
  if (!drawing || !color || layer.shadowOpacity() <= 0) return;
  CGRect bounds = layer.bounds();
  CGFloat margin = std::ceil(layer.shadowRadius() * 2 + 1);
  CGSize size{bounds.size.width + 2 * margin, bounds.size.height + 2 * margin};
  CGFloat scale = 2;
  CGBitmapContext shape(size, scale);
  shape.setFillColor(color->colorWithAlphaComponent(color->alpha() * layer.shadowOpacity()));
  addBoundsShape(shape, CGRectMake(margin, margin, bounds.size.width, bounds.size.height), layer.cornerRadius());
  shape.fillPath();
  CGImage blurred = shape.image().blurred(layer.shadowRadius(), std::nullopt, 1);
  drawing->saveGState();
  drawing->setAlpha(alpha);
  drawing->drawImage(blurred, CGRectMake(bounds.origin.x - margin + layer.shadowOffset().width,
                                         bounds.origin.y - margin + layer.shadowOffset().height, size.width,
                                         size.height));
  drawing->restoreGState();
}

void render(UIView& view, CGContext& context, CGFloat inheritedAlpha) {
  if (view.isHidden() || view.alpha() < 0.01) return;
  CALayer& layer = view.layer();
  const CGFloat alpha = inheritedAlpha * view.alpha();
  const CGRect bounds = view.bounds();
  const CGFloat radius = layer.cornerRadius();

  drawShadow(layer, context, alpha);

  context.saveGState();
  context.setAlpha(alpha);
  if (std::optional<UIColor> background = view.backgroundColor(); background && !background->isClear()) {
    context.setFillColor(*background);
    addBoundsShape(context, bounds, radius);
    context.fillPath();
  }
  if (view.clipsToBounds()) {
    addBoundsShape(context, bounds, radius);
    context.clip();
  }
  if (view.drawsContent()) {
    context.saveGState();
    UIGraphicsPushContext(&context);
    view.drawRect(context, bounds);
    UIGraphicsPopContext();
    context.restoreGState();
  }
  layer.clearNeedsDisplay();

  for (const std::shared_ptr<UIView>& subview : view.subviews()) {
    if (!subview) continue;
    const CALayer& sub = subview->layer();
    CGRect subBounds = sub.bounds();
    context.saveGState();
    // The user space is already this view's bounds space (its origin, a scroll view's content
    // offset, at the top left), where the subview's position is given.
    context.translateCTM(sub.position().x, sub.position().y);
    CATransform3D t = sub.transform();
    if (!CATransform3DIsIdentity(t)) context.concatCTM(CATransform3DGetAffineTransform(t));
    context.translateCTM(-sub.anchorPoint().x * subBounds.size.width - subBounds.origin.x,
                         -sub.anchorPoint().y * subBounds.size.height - subBounds.origin.y);
    render(*subview, context, alpha);
    context.restoreGState();
  }
  context.restoreGState();

  if (layer.borderWidth() > 0 && !layer.borderColor().isClear()) {
    context.saveGState();
    context.setAlpha(alpha);
    context.setStrokeColor(layer.borderColor());
    context.setLineWidth(layer.borderWidth());
    context.setLineDash(0, {});
    CGFloat inset = layer.borderWidth() / 2;
    addBoundsShape(context, CGRectInset(bounds, inset, inset), std::max<CGFloat>(0, radius - inset));
    context.strokePath();
    context.restoreGState();
  }
}

}  // namespace

void UIViewRenderer::renderInContext(UIView& view, CGContext& context) {
  // What is on screen has been laid out (a button places its title in its layout pass).
  view.layoutIfNeeded();
  render(view, context, 1);
}

CGImage UIViewRenderer::imageOfView(UIView& view, CGFloat scale) {
  CGRect bounds = view.bounds();
  if (scale <= 0) scale = 1;
  auto pixels = [scale](CGFloat points) { return std::max(1, static_cast<int>(std::ceil(points * scale - 1e-9))); };
  // The screen is drawn straight into the image handed back: a full-screen surface is several
  // megabytes, and a second one to copy from costs as much as the drawing.
  CGImage image(pixels(bounds.size.width), pixels(bounds.size.height), scale);
  {
    CGBitmapContext context(image);
    context.translateCTM(-bounds.origin.x, -bounds.origin.y);
    renderInContext(view, context);
  }
  return image;
}

bool UIViewRenderer::writePNG(UIView& view, const std::string& path, CGFloat scale) {
  return imageOfView(view, scale).writePNG(path);
}
