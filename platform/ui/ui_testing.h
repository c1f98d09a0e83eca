// Test helpers for screens and views: touches, typing, finding views, time, and a textual dump of
// a view tree. They drive the toolkit the way a person would (hit-testing, recognisers, delegates),
// so what they reach is what a finger could reach. Main thread; tests only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/view.h"

class UIWindow;
class UITextField;
class UITextView;
class UIButton;

namespace tavi {

// The last UIView::transitionWithView (a root swap with a cross-dissolve, …).
struct ViewTransitionRecord {
  std::weak_ptr<UIView> view;
  double duration = 0;
  UIViewAnimationOptions options = 0;
};
ViewTransitionRecord lastViewTransition();

// A finger: touch down, move, lift, in window coordinates of `window`. Each step is one event
// through UIWindow::sendEvent; `advance` moves the manual clock (and runs what falls due) between
// steps, which is how velocities and long presses are made.
class Finger {
 public:
  Finger(std::shared_ptr<UIWindow> window, CGPoint start);
  ~Finger();
  void moveTo(CGPoint point);
  void lift();
  void cancel();
  std::shared_ptr<UITouch> touch() const { return touch_; }

 private:
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<UITouch> touch_;
  bool down_ = true;
};

// While it lives, the phone is `size` points (the main screen's bounds, and `window`'s frame when
// given), as a test drawing a screen at 320 and 375 points wants; the screen's size before it after.
class ScopedScreenSize {
 public:
  explicit ScopedScreenSize(CGSize size, UIWindow* window = nullptr);
  ~ScopedScreenSize();
  ScopedScreenSize(const ScopedScreenSize&) = delete;
  ScopedScreenSize& operator=(const ScopedScreenSize&) = delete;

 private:
  CGRect before_;
};

// Moves a manual clock (installed by the test) and runs the main loop's tasks and timers that fall due.
void advanceClock(double seconds);
// Runs what is queued on the main loop now (layout passes, posted completions, key presses).
void runPendingTasks();

// A tap at a point of the window (touch down and up at once). Returns the view hit.
std::shared_ptr<UIView> tapPoint(const std::shared_ptr<UIWindow>& window, CGPoint point);
// A tap at the centre of `view`, which must be in a window; false when the hit lands elsewhere
// (covered, hidden, not interactive) — the tap is made anyway.
[[nodiscard]] bool tapView(const std::shared_ptr<UIView>& view);
// Sends the button's touch-up-inside directly (a view outside any window), when it is enabled.
void tapButton(const std::shared_ptr<UIButton>& button);
// A drag from `from` to `to` in `steps` moves of `stepSeconds` each, then a lift.
void drag(const std::shared_ptr<UIWindow>& window, CGPoint from, CGPoint to, int steps = 5, double stepSeconds = 0.016);

// Typing the way the keyboard types: for each character, the delegate's should-change question
// for the insertion at the end (UTF-16 range), then the change, editing-changed events and the
// text-did-change notification. `text` is typed as one paste when `asPaste` is set.
// Makes the field first responder first. Returns false when the delegate refused any part.
[[nodiscard]] bool typeText(const std::shared_ptr<UITextField>& field, std::string_view text, bool asPaste = false);
[[nodiscard]] bool typeText(const std::shared_ptr<UITextView>& view, std::string_view text, bool asPaste = false);
// One backspace at the end of the text (asks the delegate as the keyboard does).
[[nodiscard]] bool deleteBackward(const std::shared_ptr<UITextField>& field);
// The return key: textFieldShouldReturn.
bool pressReturn(const std::shared_ptr<UITextField>& field);

// Views of the tree (the root included), depth first in subview order.
std::vector<std::shared_ptr<UIView>> allViews(const std::shared_ptr<UIView>& root);
// The first view (depth first) that shows `text`: a label's text, a button's current title, a text
// field's or text view's text or placeholder. Hidden views are skipped unless `includeHidden`.
std::shared_ptr<UIView> findViewWithText(const std::shared_ptr<UIView>& root, std::string_view text,
                                         bool includeHidden = false);
// Every view whose class is `className` or a subclass of it (by registered names, else C++ type).
std::vector<std::shared_ptr<UIView>> findViewsOfClass(const std::shared_ptr<UIView>& root, std::string_view className);
template <class T>
std::vector<std::shared_ptr<T>> findViews(const std::shared_ptr<UIView>& root) {
  std::vector<std::shared_ptr<T>> result;
  for (const auto& v : allViews(root)) {
    if (auto t = std::dynamic_pointer_cast<T>(v)) result.push_back(t);
  }
  return result;
}
template <class T>
std::shared_ptr<T> findView(const std::shared_ptr<UIView>& root) {
  auto all = findViews<T>(root);
  return all.empty() ? nullptr : all.front();
}
// True when the view and all its ancestors are shown (not hidden, alpha above 0.01).
bool isVisibleOnScreen(const UIView& view);

// One line per view, indented two spaces per level: debugDescription() of each.
std::string dumpViewTree(const std::shared_ptr<UIView>& root);

// Puts the application and toolkit back to a fresh state between tests: no first responder, no
// key window, no URL schemes, default screen, queued main-loop work dropped; the toolkit's classes
// registered by name.
void resetUIState();

}  // namespace tavi
