/*
 * Keeps layout constraints, margins, content priorities and layout guides attached to views, and
 * asks for a new layout pass when they change. Each view has one lazily created state object in an
 * opaque slot: writers create it, while readers fall back to defaults if it is absent. Activating
 * a constraint stores it strongly with the first item's view and weakly with the second's;
 * deactivating undoes both. Guides compute their rectangle on demand from the owning view's
 * current bounds. This code records and invalidates, and leaves the solving to the layout engine.
 */
#include "platform/ui/constraint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/layout_internal.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace tavi::layout_internal {

// The slot is untyped and the cast unchecked, so nothing but a ViewLayoutState may be stored
// there. The slot keeps the returned reference valid.
ViewLayoutState& stateOf(UIView& view) {
  std::shared_ptr<void>& slot = view.layoutEngineData();
  if (!slot) slot = std::make_shared<ViewLayoutState>();
  return *std::static_pointer_cast<ViewLayoutState>(slot);
}

// Returns null for a view that has no state yet, so that merely reading a setting does not
// allocate one.
const ViewLayoutState* findStateOf(const UIView& view) {
  // layoutEngineData() is not const; the slot itself is only read here.
  auto& slot = const_cast<UIView&>(view).layoutEngineData();
  return static_cast<const ViewLayoutState*>(slot.get());
}

}  // namespace tavi::layout_internal

using tavi::layout_internal::findStateOf;
using tavi::layout_internal::stateOf;

UILayoutGuide::UILayoutGuide(const std::shared_ptr<UIView>& owningView, FrameProvider frame)
    : owningView_(owningView), frame_(std::move(frame)) {}

CGRect UILayoutGuide::layoutFrame() const {
  auto view = owningView_.lock();
  if (!view || !frame_) return CGRectZero;
  return frame_(*view);
}

std::shared_ptr<UIView> NSLayoutItem::hostView() const {
  if (guide) return guide->owningView();
  return view.lock();
}

bool NSLayoutItem::operator==(const NSLayoutItem& other) const {
  if (guide || other.guide) return guide == other.guide;
  // Comparing ownership instead of locked pointers still tells two views apart after they are
  // destroyed, and treats two empty items as equal.
  return !view.owner_before(other.view) && !other.view.owner_before(view);
}

NSLayoutConstraint::NSLayoutConstraint(NSLayoutItem first, NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
                                       NSLayoutItem second, NSLayoutAttribute secondAttribute, CGFloat multiplier,
                                       CGFloat constant)
    : first_(std::move(first)),
      firstAttribute_(firstAttribute),
      relation_(relation),
      second_(std::move(second)),
      secondAttribute_(secondAttribute),
      multiplier_(multiplier),
      constant_(constant) {
  // Without a second attribute the constraint is a plain constant, such as width == 100, so a
  // leftover item must not be kept.
  if (secondAttribute_ == NSLayoutAttribute::NotAnAttribute) second_ = NSLayoutItem{};
}

NSLayoutConstraintPtr NSLayoutConstraint::constraintWithItem(NSLayoutItem first, NSLayoutAttribute firstAttribute,
                                                             NSLayoutRelation relation, NSLayoutItem second,
                                                             NSLayoutAttribute secondAttribute, CGFloat multiplier,
                                                             CGFloat constant) {
  return std::make_shared<NSLayoutConstraint>(std::move(first), firstAttribute, relation, std::move(second),
                                              secondAttribute, multiplier, constant);
}

void NSLayoutConstraint::activateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints) {
  for (const auto& c : constraints) {
    if (c) c->setActive(true);
  }
}

void NSLayoutConstraint::setConstant(CGFloat constant) {
  if (constant == constant_) return;
  constant_ = constant;
  if (active_) markForLayout();
}

void NSLayoutConstraint::setPriority(UILayoutPriority priority) {
  priority = std::clamp(priority, 1.0f, UILayoutPriorityRequired);
  if (priority == priority_) return;
  priority_ = priority;
  if (active_) markForLayout();
}

void NSLayoutConstraint::setActive(bool active) {
  if (active == active_) return;
  auto host = first_.hostView();
  // With the first item's view gone there is nowhere to register, so even an activation request
  // ends inactive.
  if (!host) {
    active_ = false;
    return;
  }
  // Requires an object held by a shared_ptr. When deactivating, this reference also keeps the
  // constraint alive if the owned list held the last one.
  auto self = shared_from_this();
  auto& owner = stateOf(*host);
  auto secondView = second_.guide ? nullptr : second_.view.lock();
  if (active) {
    tavi::layout_internal::ensureEngineInstalled();
    owner.owned.push_back(self);
    // A constraint between a view and itself is already in its owned list. A guide as second item
    // gets no back reference.
    if (secondView && secondView != host) stateOf(*secondView).referencing.push_back(self);
    active_ = true;
    markForLayout();
    return;
  }
  markForLayout();
  active_ = false;
  std::erase(owner.owned, self);
  if (secondView) {
    // Expired entries are swept out in the same pass, so constraints that died while still
    // registered do not pile up here.
    std::erase_if(stateOf(*secondView).referencing, [&](const std::weak_ptr<NSLayoutConstraint>& w) {
      auto c = w.lock();
      return !c || c == self;
    });
  }
}

void NSLayoutConstraint::markForLayout() const {
  for (const NSLayoutItem* item : {&first_, &second_}) {
    auto view = item->hostView();
    if (!view) continue;
    view->setNeedsLayout();
    // The superview is marked too, because a constraint can move or resize the view within it, not
    // just its contents.
    if (auto parent = view->superview()) parent->setNeedsLayout();
  }
}

namespace {

const char* attributeName(NSLayoutAttribute a) {
  switch (a) {
    case NSLayoutAttribute::NotAnAttribute: return "notAnAttribute";
    case NSLayoutAttribute::Left: return "left";
    case NSLayoutAttribute::Right: return "right";
    case NSLayoutAttribute::Top: return "top";
    case NSLayoutAttribute::Bottom: return "bottom";
    case NSLayoutAttribute::Leading: return "leading";
    case NSLayoutAttribute::Trailing: return "trailing";
    case NSLayoutAttribute::Width: return "width";
    case NSLayoutAttribute::Height: return "height";
    case NSLayoutAttribute::CenterX: return "centerX";
    case NSLayoutAttribute::CenterY: return "centerY";
    case NSLayoutAttribute::LastBaseline: return "lastBaseline";
    case NSLayoutAttribute::FirstBaseline: return "firstBaseline";
    case NSLayoutAttribute::LeftMargin: return "leftMargin";
    case NSLayoutAttribute::RightMargin: return "rightMargin";
    case NSLayoutAttribute::TopMargin: return "topMargin";
    case NSLayoutAttribute::BottomMargin: return "bottomMargin";
    case NSLayoutAttribute::LeadingMargin: return "leadingMargin";
    case NSLayoutAttribute::TrailingMargin: return "trailingMargin";
    case NSLayoutAttribute::CenterXWithinMargins: return "centerXWithinMargins";
    case NSLayoutAttribute::CenterYWithinMargins: return "centerYWithinMargins";
  }
  return "?";
}

std::string itemName(const NSLayoutItem& item) {
  if (item.guide) return "guide";
  auto v = item.view.lock();
  if (!v) return "(gone)";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s:%p", v->className().c_str(), static_cast<const void*>(v.get()));
  return buffer;
}

}  // namespace

// Builds a one-line form that leaves out neutral parts: multiplier 0.5, constant -8 and priority
// 750 against a guide's width end in "0.5*guide.width - 8 @750".
std::string NSLayoutConstraint::debugDescription() const {
  std::string out = "<" + itemName(first_) + "." + attributeName(firstAttribute_);
  out += relation_ == NSLayoutRelation::Equal ? " == " : relation_ == NSLayoutRelation::LessThanOrEqual ? " <= " : " >= ";
  char number[64];
  if (!second_.empty()) {
    if (multiplier_ != 1) {
      std::snprintf(number, sizeof number, "%g*", multiplier_);
      out += number;
    }
    out += itemName(second_) + "." + attributeName(secondAttribute_);
    if (constant_ != 0) {
      std::snprintf(number, sizeof number, " %c %g", constant_ < 0 ? '-' : '+', std::fabs(constant_));
      out += number;
    }
  } else {
    std::snprintf(number, sizeof number, "%g", constant_);
    out += number;
  }
  if (priority_ < UILayoutPriorityRequired) {
    std::snprintf(number, sizeof number, " @%g", priority_);
    out += number;
  }
  return out + ">";
}

namespace tavi {

// Holds only constraints whose first item belongs to this view. The result is a copy, so a caller
// can deactivate constraints while looping over it.
std::vector<NSLayoutConstraintPtr> constraintsOf(const UIView& view) {
  const auto* state = findStateOf(view);
  return state ? state->owned : std::vector<NSLayoutConstraintPtr>{};
}

UIEdgeInsets layoutMargins(const UIView& view) {
  const auto* state = findStateOf(view);
  // These defaults must agree with the initial margins in ViewLayoutState, or a view's margins
  // would shift once something else, such as a layout guide, creates its state.
  return state ? state->margins : UIEdgeInsets{8, 8, 8, 8};
}

void setLayoutMargins(UIView& view, UIEdgeInsets margins) {
  stateOf(view).margins = margins;
  view.setNeedsLayout();
  if (auto parent = view.superview()) parent->setNeedsLayout();
}

UILayoutPriority contentHuggingPriority(const UIView& view, UILayoutConstraintAxis axis) {
  const auto* state = findStateOf(view);
  return state ? state->hugging[static_cast<int>(axis)] : UILayoutPriorityDefaultLow;
}

void setContentHuggingPriority(UIView& view, UILayoutPriority priority, UILayoutConstraintAxis axis) {
  stateOf(view).hugging[static_cast<int>(axis)] = priority;
  if (auto parent = view.superview()) parent->setNeedsLayout();
}

UILayoutPriority contentCompressionResistancePriority(const UIView& view, UILayoutConstraintAxis axis) {
  const auto* state = findStateOf(view);
  return state ? state->compression[static_cast<int>(axis)] : UILayoutPriorityDefaultHigh;
}

namespace {

CGFloat statusBarLength() { return UIApplication::sharedApplication().isStatusBarHidden() ? 0 : 20; }

// One provider for the whole process, created on first use and empty until set, in which case the
// guides use their fallback lengths.
std::function<CGFloat(const UIViewController&)>& topProvider() {
  static std::function<CGFloat(const UIViewController&)> provider;
  return provider;
}

std::function<CGFloat(const UIViewController&)>& bottomProvider() {
  static std::function<CGFloat(const UIViewController&)> provider;
  return provider;
}

}  // namespace

// Guides look the provider up each time their frame is read, so guides that already exist pick up
// a replacement as well.
void setLayoutGuideLengthProviders(std::function<CGFloat(const UIViewController&)> top,
                                   std::function<CGFloat(const UIViewController&)> bottom) {
  topProvider() = std::move(top);
  bottomProvider() = std::move(bottom);
}

std::shared_ptr<UILayoutGuide> topLayoutGuide(const std::shared_ptr<UIViewController>& controller) {
  if (!controller) return nullptr;
  auto view = controller->view();
  auto& state = stateOf(*view);
  // The guide is cached with the view, so repeated calls return the same object. Layout items
  // compare guides by pointer and depend on that.
  if (!state.topGuide) {
    // The view's state holds the guide, so a strong capture would keep the controller alive for as
    // long as its view.
    std::weak_ptr<UIViewController> weak = controller;
    state.topGuide = std::make_shared<UILayoutGuide>(view, [weak](const UIView& owner) {
      auto c = weak.lock();
      // Once the controller is gone, or with no provider set, the length is the status bar's: 20
      // points, or 0 when hidden.
      CGFloat length = c && topProvider() ? topProvider()(*c) : statusBarLength();
      return CGRectMake(0, 0, owner.bounds().size.width, length);
    });
  }
  return state.topGuide;
}

std::shared_ptr<UILayoutGuide> bottomLayoutGuide(const std::shared_ptr<UIViewController>& controller) {
  if (!controller) return nullptr;
  auto view = controller->view();
  auto& state = stateOf(*view);
  if (!state.bottomGuide) {
    std::weak_ptr<UIViewController> weak = controller;
    state.bottomGuide = std::make_shared<UILayoutGuide>(view, [weak](const UIView& owner) {
      auto c = weak.lock();
      CGFloat length = c && bottomProvider() ? bottomProvider()(*c) : 0;
      CGSize size = owner.bounds().size;
      // Measured up from the bottom edge: a height of 568 and a length of 49 start the guide at y
      // = 519. Length 0 leaves an empty strip on the edge itself.
      return CGRectMake(0, size.height - length, size.width, length);
    });
  }
  return state.bottomGuide;
}

}  // namespace tavi
