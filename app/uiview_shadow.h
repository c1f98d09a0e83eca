// The default shadow and rounded borders of cards, cells and avatars; settings go to the view's
// layer. Main thread only.
#pragma once

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

class UIView;

class UIViewShadow {
 public:
  UIViewShadow() = delete;
  // Black, offset (0, 2), radius 2, opacity 0.2.
  static void addDefaultShadow(UIView& view);
  static void addDefaultDownShadow(UIView& view);
  // Rounded by `radius` with a 0.5-point border of `color`, clipping the contents.
  static void addDefaultBorderWithColor(UIView& view, const UIColor& color, CGFloat radius);
  // The same in grey 216/255 with radius 3.
  static void addDefaultBorderWithCorner(UIView& view);
  // Rounded and clipped, with a 2-point white border at alpha 0.5.
  static void addAvatarDefaultBorder(UIView& view, CGFloat radius);
};
