// A badge on a view's top-right corner: a rounded text, or a plain dot. The badge is the view's
// subview with tag kBadgeTag, drawn above the view's clip (a round avatar would otherwise cut off
// the half of it that lies past the corner); each show replaces the previous badge. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

class UIView;

class UIViewBadge {
 public:
  UIViewBadge() = delete;
  static constexpr long kBadgeTag = 9988;

  // A text badge in the bold system font of `fontSize`, centred on the corner: round for one
  // character, a pill (half-circle ends) for longer texts.
  static void showBadge(const std::shared_ptr<UIView>& view, const std::string& text, CGFloat fontSize,
                        const UIColor& bgColor, const UIColor& textColor);
  // A dot of `size` centred on the corner, placed by constraints.
  static void showBadge(const std::shared_ptr<UIView>& view, CGSize size, const UIColor& color);
  // Removes the badge found in the view's tree, if any.
  static void hideBadge(const std::shared_ptr<UIView>& view);
  // The rectangle grown by `margin` on every side (a negative margin shrinks it).
  static CGRect rect(CGRect rect, CGFloat margin);
};

// The short flash of a touched list cell: a coloured line image behind the view's content that
// fades in to 0.6 in 0.3 s, out in 0.5 s, and is then removed. Indexes 0 "green_line",
// 1 "blue_line", 2 "orange_line"; others show nothing. Main thread only.
class UIViewBlink {
 public:
  UIViewBlink() = delete;
  static constexpr double kFadeIn = 0.3;
  static constexpr double kFadeOut = 0.5;
  static void showBlink(const std::shared_ptr<UIView>& view, int index);
};
