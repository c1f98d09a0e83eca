/*
 * Writes fixed shadow and border settings straight to a view's layer. Calling again overwrites the
 * earlier values, so the last border call on a view decides its radius, colour and width.
 */
#include "app/uiview_shadow.h"

#include "platform/ui/view.h"

void UIViewShadow::addDefaultShadow(UIView& view) {
  CALayer& layer = view.layer();
  layer.setShadowColor(UIColor::blackColor());
  layer.setShadowOffset(CGSizeMake(0, 2));
  layer.setShadowRadius(2);
  layer.setShadowOpacity(0.2f);
}

void UIViewShadow::addDefaultDownShadow(UIView& view) { addDefaultShadow(view); }

void UIViewShadow::addDefaultBorderWithColor(UIView& view, const UIColor& color, CGFloat radius) {
  CALayer& layer = view.layer();
  layer.setCornerRadius(radius);
  layer.setBorderColor(color);
  layer.setBorderWidth(0.5);
  // Without clipping, square contents such as a picture would show past the rounded corners.
  layer.setMasksToBounds(true);
}

void UIViewShadow::addDefaultBorderWithCorner(UIView& view) {
  addDefaultBorderWithColor(view, UIColor(216.0 / 255, 216.0 / 255, 216.0 / 255, 1), 3);
}

void UIViewShadow::addAvatarDefaultBorder(UIView& view, CGFloat radius) {
  CALayer& layer = view.layer();
  layer.setCornerRadius(radius);
  layer.setMasksToBounds(true);
  layer.setBorderColor(UIColor::whiteColor().colorWithAlphaComponent(0.5));
  layer.setBorderWidth(2);
}
