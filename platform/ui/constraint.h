// Layout constraints: linear relations between the edges, sizes and centres of views and layout
// guides, solved into frames when the views are laid out.
//
// What callers may rely on:
//  - `first.attribute1  relation  multiplier × second.attribute2 + constant`; without a second item
//    the right side is the constant alone.
//  - An active constraint is kept alive by its first item's view (a guide's owning view); it holds
//    its items weakly, so a view that goes away takes its constraints out of play.
//  - Changing constant, priority or activity marks the views involved for layout; frames change on
//    the next layout pass (layoutIfNeeded or the queued pass), never at once.
//  - A view takes part in constraint layout once translatesAutoresizingMaskIntoConstraints is off;
//    other views keep the frames they have and may be referred to as fixed rectangles.
//  - Required constraints (priority 1000) that contradict each other: the later one is left out
//    of the pass and a warning is logged; the rest still apply.
//  - Main thread only, like every view.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

class UIView;
class UIViewController;

enum class NSLayoutAttribute {
  NotAnAttribute = 0,
  Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY,
  LastBaseline, FirstBaseline,
  LeftMargin, RightMargin, TopMargin, BottomMargin, LeadingMargin, TrailingMargin,
  CenterXWithinMargins, CenterYWithinMargins,
};
inline constexpr NSLayoutAttribute NSLayoutAttributeBaseline = NSLayoutAttribute::LastBaseline;

enum class NSLayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;

// Alignment options of the visual format: each bit is 1 << the attribute to align.
using NSLayoutFormatOptions = unsigned;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllLeft = 1u << static_cast<int>(NSLayoutAttribute::Left);
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllRight = 1u << static_cast<int>(NSLayoutAttribute::Right);
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllTop = 1u << static_cast<int>(NSLayoutAttribute::Top);
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllBottom = 1u << static_cast<int>(NSLayoutAttribute::Bottom);
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllLeading = 1u << static_cast<int>(NSLayoutAttribute::Leading);
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllTrailing = 1u << static_cast<int>(NSLayoutAttribute::Trailing);
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllCenterX = 1u << static_cast<int>(NSLayoutAttribute::CenterX);
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllCenterY = 1u << static_cast<int>(NSLayoutAttribute::CenterY);
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllBaseline = 1u << static_cast<int>(NSLayoutAttribute::LastBaseline);

enum class UILayoutConstraintAxis { Horizontal = 0, Vertical = 1 };

// A rectangle that constraints can refer to without being a view: the controller's top and bottom
// layout guides, or a guide added by code. Its frame is in its owning view's bounds coordinates and
// is read at every layout pass (it is a fixed rectangle to the solver).
class UILayoutGuide {
 public:
  using FrameProvider = std::function<CGRect(const UIView& owningView)>;
  UILayoutGuide(const std::shared_ptr<UIView>& owningView, FrameProvider frame);
  UILayoutGuide(const UILayoutGuide&) = delete;
  UILayoutGuide& operator=(const UILayoutGuide&) = delete;

  std::shared_ptr<UIView> owningView() const { return owningView_.lock(); }
  // CGRectZero once the owning view is gone.
  CGRect layoutFrame() const;
  // The guide's height: how far a top guide reaches down, how far up a bottom guide reaches.
  CGFloat length() const { return layoutFrame().size.height; }

 private:
  std::weak_ptr<UIView> owningView_;
  FrameProvider frame_;
};

// One side of a constraint: a view or a layout guide.
struct NSLayoutItem {
  std::weak_ptr<UIView> view;
  std::shared_ptr<UILayoutGuide> guide;

  NSLayoutItem() = default;
  NSLayoutItem(const std::shared_ptr<UIView>& v) : view(v) {}  // NOLINT: views are items
  NSLayoutItem(std::shared_ptr<UILayoutGuide> g) : guide(std::move(g)) {}  // NOLINT
  bool empty() const { return !guide && view.expired(); }
  // The view the item stands in: the view itself or the guide's owning view.
  std::shared_ptr<UIView> hostView() const;
  bool operator==(const NSLayoutItem& other) const;
};

class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
 public:
  NSLayoutConstraint(NSLayoutItem first, NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
                     NSLayoutItem second, NSLayoutAttribute secondAttribute, CGFloat multiplier, CGFloat constant);
  NSLayoutConstraint(const NSLayoutConstraint&) = delete;
  NSLayoutConstraint& operator=(const NSLayoutConstraint&) = delete;

  // Made inactive; activate it (setActive or activateConstraints) to put it into play.
  static std::shared_ptr<NSLayoutConstraint> constraintWithItem(NSLayoutItem first, NSLayoutAttribute firstAttribute,
                                                                NSLayoutRelation relation, NSLayoutItem second,
                                                                NSLayoutAttribute secondAttribute,
                                                                CGFloat multiplier, CGFloat constant);
  // The constraints a visual-format string describes ("H:|-0-[a(20)]-0-[b]-0-[c(==b)]-0-|"), made
  // inactive. A format that does not parse, names a view or metric not given, or places views that
  // have no superview gives no constraints and logs why (parseVisualFormat in visual_format.h
  // returns the reason).
  static std::vector<std::shared_ptr<NSLayoutConstraint>> constraintsWithVisualFormat(
      const std::string& format, NSLayoutFormatOptions options, const std::map<std::string, CGFloat>& metrics,
      const std::map<std::string, std::shared_ptr<UIView>>& views);
  static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

  const NSLayoutItem& firstItem() const { return first_; }
  NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
  NSLayoutRelation relation() const { return relation_; }
  const NSLayoutItem& secondItem() const { return second_; }
  NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
  CGFloat multiplier() const { return multiplier_; }

  CGFloat constant() const { return constant_; }
  void setConstant(CGFloat constant);
  UILayoutPriority priority() const { return priority_; }
  // Clamped to 1…1000.
  void setPriority(UILayoutPriority priority);
  bool isActive() const { return active_; }
  // Activating a constraint whose first item is gone does nothing.
  void setActive(bool active);
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  // "<view.left == other.right + 8 @750>" for logs and failed-layout messages.
  std::string debugDescription() const;

 private:
  void markForLayout() const;

  NSLayoutItem first_;
  NSLayoutAttribute firstAttribute_;
  NSLayoutRelation relation_;
  NSLayoutItem second_;
  NSLayoutAttribute secondAttribute_;
  CGFloat multiplier_;
  CGFloat constant_;
  UILayoutPriority priority_ = UILayoutPriorityRequired;
  bool active_ = false;
  std::string identifier_;
};

using NSLayoutConstraintPtr = std::shared_ptr<NSLayoutConstraint>;

namespace tavi {

// The constraints kept alive by `view` (those whose first item is the view or one of its guides).
std::vector<NSLayoutConstraintPtr> constraintsOf(const UIView& view);

// Per-view settings of constraint layout; defaults 8 points of margin on every side, hugging 250
// and compression resistance 750 on both axes.
UIEdgeInsets layoutMargins(const UIView& view);
void setLayoutMargins(UIView& view, UIEdgeInsets margins);
UILayoutPriority contentHuggingPriority(const UIView& view, UILayoutConstraintAxis axis);
void setContentHuggingPriority(UIView& view, UILayoutPriority priority, UILayoutConstraintAxis axis);
UILayoutPriority contentCompressionResistancePriority(const UIView& view, UILayoutConstraintAxis axis);

// The controller's top and bottom layout guides (made on first use, owned by its view, which this
// loads). The top guide reaches from the view's top to below the status bar and a visible
// navigation bar; the bottom guide covers a visible tab bar.
std::shared_ptr<UILayoutGuide> topLayoutGuide(const std::shared_ptr<UIViewController>& controller);
std::shared_ptr<UILayoutGuide> bottomLayoutGuide(const std::shared_ptr<UIViewController>& controller);
// How far the bars reach into a controller's view; containers change these rules (the navigation
// and tab controllers install theirs). Each returns the guide's length in points.
void setLayoutGuideLengthProviders(std::function<CGFloat(const UIViewController&)> top,
                                   std::function<CGFloat(const UIViewController&)> bottom);

}  // namespace tavi
