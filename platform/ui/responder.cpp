/*
 * Implements touch locations and the responder base class: one process-wide first responder and
 * the passing of touches up the chain. The first responder is held in a single weak record, so a
 * destroyed responder simply reads as none. Taking over goes through the current holder's
 * resignFirstResponder, which may refuse.
 */
#include "platform/ui/responder.h"

#include "platform/foundation/run_loop.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace tavi {
bool uiIsMainThread() { return RunLoop::isMainThread(); }
}  // namespace tavi

namespace {
// Never destroyed: a responder destroyed at exit, after the statics made once the program ran, still
// resigns through it.
std::weak_ptr<UIResponder>& firstResponder() {
  static auto* first = new std::weak_ptr<UIResponder>;
  return *first;
}
}  // namespace

std::shared_ptr<UIWindow> UITouch::window() const { return window_.lock(); }

void UITouch::setWindow(const std::shared_ptr<UIWindow>& window) { window_ = window; }

void UITouch::moveTo(CGPoint windowPoint) {
  previous_ = location_;
  location_ = windowPoint;
}

CGPoint UITouch::locationInView(const UIView* view) const {
  // No conversion is needed without a view, because locations are stored in window coordinates.
  if (!view) return location_;
  return view->convertPointFromView(location_, nullptr);
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
  if (!view) return previous_;
  return view->convertPointFromView(previous_, nullptr);
}

std::vector<std::shared_ptr<UIGestureRecognizer>> UITouch::gestureRecognizers() const {
  std::vector<std::shared_ptr<UIGestureRecognizer>> result;
  for (const auto& weak : recognizers_) {
    if (auto r = weak.lock()) result.push_back(r);
  }
  return result;
}

UIResponder::~UIResponder() = default;

bool UIResponder::becomeFirstResponder() {
  TAVI_UI_ASSERT_MAIN();
  if (isFirstResponder()) return true;
  // Checked before the current holder is asked to resign, so a responder that cannot take over
  // does not cost the other its place. If the holder refuses, the record stays unchanged.
  if (!canBecomeFirstResponder()) return false;
  if (auto current = firstResponder().lock()) {
    if (!current->resignFirstResponder()) return false;
  }
  setFirstResponderRecord(true);
  return true;
}

// Also returns true for a responder that is not first, as long as it may resign; the record is
// then left alone.
bool UIResponder::resignFirstResponder() {
  if (!canResignFirstResponder()) return false;
  if (isFirstResponder()) setFirstResponderRecord(false);
  return true;
}

bool UIResponder::isFirstResponder() const {
  auto current = firstResponder().lock();
  return current && current.get() == this;
}

std::shared_ptr<UIResponder> UIResponder::currentFirstResponder() { return firstResponder().lock(); }

void UIResponder::setFirstResponderRecord(bool isFirst) {
  if (isFirst) {
    firstResponder() = weak_from_this();
  } else if (isFirstResponder()) {
    firstResponder().reset();
  }
}

// The four touch methods work alike: an override that does not call the base stops the touches
// there, and at the end of the chain they are dropped.
void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}
