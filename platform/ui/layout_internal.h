// What the constraint model and the layout engine share about a view. Not for other callers.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/constraint.h"

namespace tavi::layout_internal {

struct ViewLayoutState {
  // Active constraints whose first item is this view or one of its guides (owned here).
  std::vector<NSLayoutConstraintPtr> owned;
  // Active constraints owned elsewhere that name this view as second item.
  std::vector<std::weak_ptr<NSLayoutConstraint>> referencing;
  // The subset of `owned` that the constraint builder made (what update and remake look at).
  std::vector<NSLayoutConstraintPtr> built;
  UIEdgeInsets margins{8, 8, 8, 8};
  UILayoutPriority hugging[2] = {UILayoutPriorityDefaultLow, UILayoutPriorityDefaultLow};
  UILayoutPriority compression[2] = {UILayoutPriorityDefaultHigh, UILayoutPriorityDefaultHigh};
  std::shared_ptr<UILayoutGuide> topGuide;
  std::shared_ptr<UILayoutGuide> bottomGuide;
};

// The view's state, made on first use.
ViewLayoutState& stateOf(UIView& view);
// nullptr when the view never had any.
const ViewLayoutState* findStateOf(const UIView& view);

// How far a visible tab bar reaches into the controller's view (0 when none covers it); defined
// with the tab bar controller.
CGFloat tabBarCoverage(const UIViewController& controller);
// Makes the top and bottom layout guides follow the navigation and tab bars (the containers call
// it when they are made).
void installBarGuideLengths();

// What the home platform does for a screen that adjusts scroll view insets automatically: its
// view, or the first subview of its view, when that is a scroll view or a web view, gets as top and
// bottom content insets what the bars cover of it (a web view's own scroll view gets them).
void adjustScrollViewInsets(UIViewController& controller);
// Called after a controller's root view laid itself out: measures the insets again when the
// controller is a screen of a navigation or tab bar controller.
void viewDidLayout(UIViewController& controller);

// Installs the engine into UIView once (the first constraint activation does it).
void ensureEngineInstalled();

}  // namespace tavi::layout_internal
