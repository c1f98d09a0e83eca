// UIControl: target-action by control event, and the enabled / selected / highlighted states.
// A control tracks a touch that begins in it: touch down, drag inside / outside, and on lift
// touch-up-inside when the finger is within the bounds grown by kTouchSlop, else touch-up-outside;
// a cancelled touch sends touch-cancel. A disabled control still takes the touch (nothing behind it
// gets it) but sends nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/target_action.h"
#include "platform/ui/view.h"

using UIControlEvents = unsigned;
inline constexpr UIControlEvents UIControlEventTouchDown = 1u << 0;
inline constexpr UIControlEvents UIControlEventTouchDownRepeat = 1u << 1;
inline constexpr UIControlEvents UIControlEventTouchDragInside = 1u << 2;
inline constexpr UIControlEvents UIControlEventTouchDragOutside = 1u << 3;
inline constexpr UIControlEvents UIControlEventTouchDragEnter = 1u << 4;
inline constexpr UIControlEvents UIControlEventTouchDragExit = 1u << 5;
inline constexpr UIControlEvents UIControlEventTouchUpInside = 1u << 6;
inline constexpr UIControlEvents UIControlEventTouchUpOutside = 1u << 7;
inline constexpr UIControlEvents UIControlEventTouchCancel = 1u << 8;
inline constexpr UIControlEvents UIControlEventValueChanged = 1u << 12;
inline constexpr UIControlEvents UIControlEventPrimaryActionTriggered = 1u << 13;
inline constexpr UIControlEvents UIControlEventEditingDidBegin = 1u << 16;
inline constexpr UIControlEvents UIControlEventEditingChanged = 1u << 17;
inline constexpr UIControlEvents UIControlEventEditingDidEnd = 1u << 18;
inline constexpr UIControlEvents UIControlEventEditingDidEndOnExit = 1u << 19;
inline constexpr UIControlEvents UIControlEventAllTouchEvents = 0x0FFFu;
inline constexpr UIControlEvents UIControlEventAllEditingEvents = 0xF0000u;
inline constexpr UIControlEvents UIControlEventAllEvents = 0xFFFFFFFFu;

using UIControlState = unsigned;
inline constexpr UIControlState UIControlStateNormal = 0;
inline constexpr UIControlState UIControlStateHighlighted = 1u << 0;
inline constexpr UIControlState UIControlStateDisabled = 1u << 1;
inline constexpr UIControlState UIControlStateSelected = 1u << 2;

enum class UIControlContentHorizontalAlignment { Center, Left, Right, Fill };
enum class UIControlContentVerticalAlignment { Center, Top, Bottom, Fill };

class UIControl : public UIView {
 public:
  // How far outside its bounds a finger may lift and still count as inside.
  static constexpr CGFloat kTouchSlop = 70;

  using UIView::UIView;

  // Registers the action for `events`. The same target and action registered again adds the new
  // events to the existing registration (never a second call per event).
  void addTarget(tavi::TargetAction action, UIControlEvents events);
  template <class T, class S>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(S*), UIControlEvents events) {
    addTarget(tavi::bindAction(target, action), events);
  }
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), UIControlEvents events) {
    addTarget(tavi::bindAction(target, action), events);
  }
  // Removes `events` from the registrations of `target` (all actions when `action` is empty; all
  // targets when `target` is null and `action` empty).
  void removeTarget(const void* target, const std::string& action, UIControlEvents events);
  // Member actions only: a name given as a character array must reach the overload above, which
  // this one would otherwise take and look up under the wrong key.
  template <class M>
    requires std::is_member_function_pointer_v<M>
  void removeTarget(const void* target, M action, UIControlEvents events) {
    removeTarget(target, tavi::actionKey(action), events);
  }
  // The events registered for the target and action (0 when none).
  UIControlEvents eventsForTarget(const void* target, const std::string& action = {}) const;
  size_t targetCount() const { return targets_.size(); }
  // Every event some action is registered for.
  UIControlEvents allControlEvents() const {
    UIControlEvents events = 0;
    for (const auto& e : targets_) events |= e.events;
    return events;
  }
  // Runs every action registered for any of `events`, in registration order.
  virtual void sendActionsForControlEvents(UIControlEvents events, UIEvent* event = nullptr);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  UIControlState state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }
  UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
  UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(UIControlContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }

  // Tracking hooks (the home platform's begin/continue/end tracking).
  virtual bool beginTrackingWithTouch(UITouch& touch, UIEvent* event);
  virtual bool continueTrackingWithTouch(UITouch& touch, UIEvent* event);
  virtual void endTrackingWithTouch(UITouch* touch, UIEvent* event);
  virtual void cancelTrackingWithEvent(UIEvent* event);

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

 protected:
  // State changed: subclasses refresh what they show.
  virtual void stateDidChange() {}

 private:
  bool isInsideSlop(CGPoint point) const;
  struct Entry {
    tavi::TargetAction action;
    UIControlEvents events;
  };
  std::vector<Entry> targets_;
  UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignment::Center;
  UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignment::Center;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
};
