// The toolkit's conventions, once for every header of platform/ui:
//  - Home-platform class names live at global scope (UIView, CGRect, UIColor: the prefix is their
//    namespace); the client's own ZU… classes sit beside them. Our own helpers are in namespace tavi.
//  - Views, controllers, recognisers and touches are shared objects (std::shared_ptr, made with
//    std::make_shared or tavi::makeUI); superviews, parents, delegates, targets and outlets are held
//    weakly. A view owns its subviews, its layer and its gesture recognisers; a controller owns its
//    view and its child and presented controllers; a window owns its root controller.
//  - Everything runs on the main thread (debug builds assert it at the entry points).
//  - Layout and display are lazy as on the home platform: setNeedsLayout marks a view and queues one
//    layout pass on the main run loop; layoutIfNeeded does it now.
//  - Selectors become std::function or member-function targets bound to a weak owner.
//  - Every class answers className() (tavi::Object): its registered name, else its C++ name, which
//    for these global classes is the home name.
#pragma once

#include <cassert>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/dcheck.h"
#include "platform/ui/geometry.h"

class UIView;
class UIWindow;
class UIEvent;
class UITouch;
class UIGestureRecognizer;

// The toolkit's objects belong to the main thread (checked in test and sanitizer builds).
#define TAVI_UI_ASSERT_MAIN() TAVI_DCHECK(::tavi::uiIsMainThread())

namespace tavi {
bool uiIsMainThread();

// Registers the toolkit's classes by name with their superclasses (UIView, UILabel ← UIView, …) in
// the class registry, so isKindOfClass answers by the home names. Start-up and test fixtures call
// it; calling it again changes nothing.
void registerToolkitClasses();

// Makes a view, controller or other responder: std::make_shared<T>(args...), then didInit() once,
// so that what an initialiser did after the base initialisation (build hooks, self-targets) can use
// shared_from_this() and virtual calls reach the subclass.
template <class T, class... Args>
std::shared_ptr<T> makeUI(Args&&... args) {
  auto object = std::make_shared<T>(std::forward<Args>(args)...);
  object->didInit();
  return object;
}
}  // namespace tavi

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

enum class UITouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen, the same object from touch-down to lift, so its identity tells fingers
// apart. Locations are kept in window coordinates and converted on request.
class UITouch : public tavi::Object {
 public:
  UITouchPhase phase() const { return phase_; }
  // Taps in quick succession at one place: 1 for a single tap, 2 for the second of a double tap.
  int tapCount() const { return tapCount_; }
  double timestamp() const { return timestamp_; }
  // The view hit at touch-down (it keeps the touch even when the finger leaves it).
  std::shared_ptr<UIView> view() const { return view_.lock(); }
  std::shared_ptr<UIWindow> window() const;
  // In `view`'s coordinates; nullptr means window coordinates.
  CGPoint locationInView(const UIView* view) const;
  CGPoint previousLocationInView(const UIView* view) const;
  // The recognisers this touch is delivered to.
  std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers() const;

  // Set by the event dispatcher (and by tests building touches by hand).
  void setPhase(UITouchPhase phase) { phase_ = phase; }
  void setTapCount(int count) { tapCount_ = count; }
  void setTimestamp(double t) { timestamp_ = t; }
  void setView(const std::shared_ptr<UIView>& view) { view_ = view; }
  void setWindow(const std::shared_ptr<UIWindow>& window);
  // Moves the touch to `windowPoint`, keeping the old one as the previous location.
  void moveTo(CGPoint windowPoint);
  void setGestureRecognizers(std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers) {
    recognizers_ = std::move(recognizers);
  }

 private:
  UITouchPhase phase_ = UITouchPhase::Began;
  int tapCount_ = 1;
  double timestamp_ = 0;
  std::weak_ptr<UIView> view_;
  std::weak_ptr<UIWindow> window_;
  CGPoint location_;
  CGPoint previous_;
  std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers_;
};

// A touch event: every touch on the screen at that moment.
class UIEvent : public tavi::Object {
 public:
  explicit UIEvent(UITouchSet touches = {}, double timestamp = 0) : touches_(std::move(touches)), timestamp_(timestamp) {}
  const UITouchSet& allTouches() const { return touches_; }
  double timestamp() const { return timestamp_; }

 private:
  UITouchSet touches_;
  double timestamp_;
};

// Base of views, controllers and the application: the responder chain, the first responder and
// touch handling. Not copyable.
class UIResponder : public tavi::Object, public std::enable_shared_from_this<UIResponder> {
 public:
  UIResponder() = default;
  ~UIResponder() override;
  UIResponder(const UIResponder&) = delete;
  UIResponder& operator=(const UIResponder&) = delete;

  // Runs once after construction when made through tavi::makeUI. Overrides call the base first.
  virtual void didInit() {}
  // Called on every object an interface builder made, and on its owner, once outlets are filled.
  virtual void awakeFromNib() {}

  // A view: its controller when it is a controller's view, else its superview. A controller: its
  // view's superview. A window: the application. nullptr at the end of the chain.
  virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

  // The first responder is the one object that receives typing (a text field being edited).
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Asks the current first responder to resign first; false when it refuses or this one cannot become.
  [[nodiscard]] virtual bool becomeFirstResponder();
  [[nodiscard]] virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  static std::shared_ptr<UIResponder> currentFirstResponder();

  // The view that stands in for the system keyboard while this responder is first (nullptr: the
  // system keyboard).
  virtual std::shared_ptr<UIView> inputView() const { return nullptr; }

  // The escape gesture, a person's way out of a modal screen (UIWindow::performEscape asks along the
  // responder chain): true when this responder closed what it shows; by default it does not, and the
  // request goes on to the next responder.
  virtual bool accessibilityPerformEscape() { return false; }

  // Default: pass the touches up the responder chain.
  virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
  virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
  virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
  virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

  // shared_from_this() as the derived type (the object must be owned by a shared_ptr).
  template <class T>
  std::shared_ptr<T> sharedAs() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::shared_ptr<const T> sharedAs() const {
    return std::static_pointer_cast<const T>(shared_from_this());
  }

 protected:
  // Makes this the first responder without asking (subclasses that override becomeFirstResponder).
  void setFirstResponderRecord(bool isFirst);
};
