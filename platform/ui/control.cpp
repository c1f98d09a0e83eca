/*
 * Keeps a list of actions, each with a mask of events, and turns a touch into events sent to that
 * list. The touch methods first update the tracking, inside and highlight flags, calling the
 * tracking hooks on the way, and send events last, so an action sees the new state. The setters
 * for enabled, selected and highlighted call stateDidChange only on a real change.
 */
#include "platform/ui/control.h"

#include <algorithm>

void UIControl::addTarget(tavi::TargetAction action, UIControlEvents events) {
  if (!action.call || events == 0) return;
  for (auto& e : targets_) {
    // Actions without a name are never merged, as there is nothing to tell them apart. On a match
    // only the mask grows: the first callable stays and the new one is dropped.
    if (e.action.target == action.target && e.action.action == action.action && !action.action.empty()) {
      e.events |= events;
      return;
    }
  }
  targets_.push_back({std::move(action), events});
}

void UIControl::removeTarget(const void* target, const std::string& action, UIControlEvents events) {
  for (auto& e : targets_) {
    bool match = (target == nullptr && action.empty()) || e.action.matches(target, action);
    // Clears just the given bits. An entry goes only when its mask reaches 0, so one registered
    // for down and up-inside survives losing either.
    if (match) e.events &= ~events;
  }
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Entry& e) { return e.events == 0; }),
                 targets_.end());
}

UIControlEvents UIControl::eventsForTarget(const void* target, const std::string& action) const {
  UIControlEvents events = 0;
  for (const auto& e : targets_) {
    if (e.action.matches(target, action)) events |= e.events;
  }
  return events;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events, UIEvent* event) {
  TAVI_UI_ASSERT_MAIN();
  // An action may release the last outside reference to this control; the extra one keeps it alive
  // until the loop ends.
  auto keep = sharedAs<UIControl>();
  // Actions may add or remove targets while running, which would upset a loop over the list
  // itself. An entry removed midway still runs in this pass.
  std::vector<Entry> entries = targets_;
  for (const auto& e : entries) {
    // One shared bit is enough, and an entry runs once per send even when several of its events
    // match.
    if ((e.events & events) && e.action.call) e.action.call(this, event);
  }
}

void UIControl::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Set directly rather than through setHighlighted, so subclasses hear of one change, not two.
  if (!enabled) highlighted_ = false;
  stateDidChange();
}

void UIControl::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
}

void UIControl::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
}

UIControlState UIControl::state() const {
  UIControlState s = UIControlStateNormal;
  if (highlighted_) s |= UIControlStateHighlighted;
  if (!enabled_) s |= UIControlStateDisabled;
  if (selected_) s |= UIControlStateSelected;
  return s;
}

// A negative inset grows the rectangle: bounds 100 wide accept x from -70 to 170.
bool UIControl::isInsideSlop(CGPoint p) const { return CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), p); }

bool UIControl::beginTrackingWithTouch(UITouch&, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouch(UITouch&, UIEvent*) { return true; }
void UIControl::endTrackingWithTouch(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (!enabled_ || touches.empty()) return;
  UITouch& touch = *touches.front();
  touchInside_ = true;
  // The answer decides only whether continueTrackingWithTouch is asked; highlight and events
  // follow either way.
  tracking_ = beginTrackingWithTouch(touch, event);
  setHighlighted(true);
  sendActionsForControlEvents(touch.tapCount() > 1 ? (UIControlEventTouchDown | UIControlEventTouchDownRepeat)
                                                   : UIControlEventTouchDown,
                              event);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  if (!enabled_ || touches.empty()) return;
  UITouch& touch = *touches.front();
  bool inside = isInsideSlop(touch.locationInView(this));
  bool wasInside = touchInside_;
  touchInside_ = inside;
  setHighlighted(inside);
  if (tracking_) tracking_ = continueTrackingWithTouch(touch, event);
  UIControlEvents events = inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
  // Crossing the edge adds to the drag event rather than replacing it: leaving sends drag-outside
  // and drag-exit together.
  if (inside != wasInside) events |= inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
  sendActionsForControlEvents(events, event);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (!enabled_ || touches.empty()) return;
  UITouch& touch = *touches.front();
  // Judged afresh from where the finger lifts, not from the last move.
  bool inside = isInsideSlop(touch.locationInView(this));
  tracking_ = false;
  touchInside_ = false;
  endTrackingWithTouch(&touch, event);
  setHighlighted(false);
  sendActionsForControlEvents(inside ? (UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered)
                                     : UIControlEventTouchUpOutside,
                              event);
}

void UIControl::touchesCancelled(const UITouchSet&, UIEvent* event) {
  if (!tracking_ && !highlighted_) return;
  tracking_ = false;
  touchInside_ = false;
  cancelTrackingWithEvent(event);
  setHighlighted(false);
  sendActionsForControlEvents(UIControlEventTouchCancel, event);
}
