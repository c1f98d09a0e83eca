/*
 * Drives the toolkit from tests by sending touch events, typing into fields and walking view
 * trees. A Finger keeps one UITouch and sends it through its window again for each phase; taps and
 * drags are built on it, and drags run the main loop between moves so that timestamps advance. The
 * searches share one depth-first order and skip hidden branches unless told otherwise.
 * resetUIState() clears the state that tests share through singletons, so it belongs before and
 * after a test.
 */
#include "platform/ui/ui_testing.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/animation_internal.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace tavi {

namespace {
// Read from the current clock, so under a manual clock touches sent without an advanceClock()
// between them carry the same time.
double touchTime() { return Clock::current().monotonic(); }
}  // namespace

Finger::Finger(std::shared_ptr<UIWindow> window, CGPoint start) : window_(std::move(window)), touch_(std::make_shared<UITouch>()) {
  touch_->moveTo(start);
  // The repeated move means that a touch which remembers its previous location has the start point
  // there too, so Began carries no displacement.
  touch_->moveTo(start);
  touch_->setPhase(UITouchPhase::Began);
  touch_->setTimestamp(touchTime());
  UIEvent event({touch_}, touch_->timestamp());
  window_->sendEvent(event);
}

Finger::~Finger() {
  // A finger that goes out of scope while down still ends its touch, so no gesture is left waiting
  // for an end.
  if (down_) lift();
}

void Finger::moveTo(CGPoint point) {
  if (!down_) return;
  touch_->moveTo(point);
  touch_->setPhase(UITouchPhase::Moved);
  touch_->setTimestamp(touchTime());
  UIEvent event({touch_}, touch_->timestamp());
  window_->sendEvent(event);
}

void Finger::lift() {
  if (!down_) return;
  // Cleared before the event goes out: a handler that calls lift() or cancel() again, and the
  // destructor later, then send nothing more.
  down_ = false;
  // Moves the touch to where it already is, in window coordinates, so the lift adds no travel of
  // its own.
  touch_->moveTo(touch_->locationInView(nullptr));
  touch_->setPhase(UITouchPhase::Ended);
  touch_->setTimestamp(touchTime());
  UIEvent event({touch_}, touch_->timestamp());
  window_->sendEvent(event);
}

void Finger::cancel() {
  if (!down_) return;
  down_ = false;
  touch_->setPhase(UITouchPhase::Cancelled);
  UIEvent event({touch_}, touchTime());
  window_->sendEvent(event);
}

void advanceClock(double seconds) { RunLoop::main().runFor(seconds); }

void runPendingTasks() { RunLoop::main().runPending(); }

std::shared_ptr<UIView> tapPoint(const std::shared_ptr<UIWindow>& window, CGPoint point) {
  // Hit-testing reads frames, so pending layout has to be applied before the finger goes down.
  window->layoutIfNeeded();
  Finger finger(window, point);
  // Read while the finger is still down, before the actions of the lift can change the view tree.
  auto hit = finger.touch()->view();
  finger.lift();
  return hit;
}

bool tapView(const std::shared_ptr<UIView>& view) {
  auto window = view->window();
  if (!window) return false;
  window->layoutIfNeeded();
  // Bounds, not frame, because the conversion starts in the view's own coordinates. With bounds
  // {0, 20, 100, 40} the centre is (50, 40), which stays right when the content is scrolled.
  CGRect b = view->bounds();
  CGPoint centre = view->convertPointToView({CGRectGetMidX(b), CGRectGetMidY(b)}, nullptr);
  auto hit = tapPoint(window, centre);
  // A hit on a subview counts as well, such as a label inside the tapped view.
  return hit && hit->isDescendantOfView(view.get());
}

void tapButton(const std::shared_ptr<UIButton>& button) {
  if (!button->isEnabled()) return;
  button->sendActionsForControlEvents(UIControlEventTouchUpInside);
}

void drag(const std::shared_ptr<UIWindow>& window, CGPoint from, CGPoint to, int steps, double stepSeconds) {
  window->layoutIfNeeded();
  Finger finger(window, from);
  // Keeps the division below from dividing by zero; a drag has at least one move.
  if (steps < 1) steps = 1;
  for (int i = 1; i <= steps; ++i) {
    if (stepSeconds > 0) advanceClock(stepSeconds);
    // Runs from 1/steps to exactly 1, so the last move lands on `to`: 5 steps from x = 0 to 100
    // give 20, 40, 60, 80 and 100. The lift follows at the clock time of that last move.
    double k = static_cast<double>(i) / steps;
    finger.moveTo({from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k});
  }
  finger.lift();
}

namespace {

template <class Field>
bool typeInto(const std::shared_ptr<Field>& field, std::string_view text, bool asPaste) {
  if (!field->isFirstResponder()) field->becomeFirstResponder();
  if (asPaste) return field->insertText(text);
  bool all = true;
  // insertText() stands left of the && so that it runs even after a refusal. If the delegate
  // refuses just "b" in "abc", "a" and "c" are still typed and the result is false.
  for (const std::string& c : composedCharacters(text)) all = field->insertText(c) && all;
  return all;
}

}  // namespace

bool typeText(const std::shared_ptr<UITextField>& field, std::string_view text, bool asPaste) {
  return typeInto(field, text, asPaste);
}
bool typeText(const std::shared_ptr<UITextView>& view, std::string_view text, bool asPaste) {
  return typeInto(view, text, asPaste);
}

bool deleteBackward(const std::shared_ptr<UITextField>& field) {
  if (!field->isFirstResponder()) field->becomeFirstResponder();
  return field->deleteBackward();
}

bool pressReturn(const std::shared_ptr<UITextField>& field) { return field->returnKeyTapped(); }

std::vector<std::shared_ptr<UIView>> allViews(const std::shared_ptr<UIView>& root) {
  std::vector<std::shared_ptr<UIView>> result;
  if (!root) return result;
  std::vector<std::shared_ptr<UIView>> stack{root};
  while (!stack.empty()) {
    auto v = stack.back();
    stack.pop_back();
    result.push_back(v);
    const auto& subs = v->subviews();
    // Pushed in reverse because the stack hands back the last one first: a root with children A
    // (holding A1) and B comes out as root, A, A1, B.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(*it);
  }
  return result;
}

namespace {

bool showsText(const UIView& v, std::string_view text) {
  if (auto* label = dynamic_cast<const UILabel*>(&v)) return label->text() == text;
  if (auto* button = dynamic_cast<const UIButton*>(&v)) return button->currentTitle() == text;
  if (auto* field = dynamic_cast<const UITextField*>(&v)) return field->text() == text || field->placeholder() == text;
  if (auto* textView = dynamic_cast<const UITextView*>(&v)) return textView->text() == text;
  return false;
}

std::shared_ptr<UIView> findText(const std::shared_ptr<UIView>& v, std::string_view text, bool includeHidden) {
  // Returns before looking at the children, so a hidden view hides its whole subtree from the
  // search.
  if (!includeHidden && (v->isHidden() || v->alpha() < 0.01)) return nullptr;
  // The view is tested before its subviews, so a button is returned rather than a label inside it
  // that shows the same title.
  if (showsText(*v, text)) return v;
  for (const auto& sub : v->subviews()) {
    if (auto found = findText(sub, text, includeHidden)) return found;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<UIView> findViewWithText(const std::shared_ptr<UIView>& root, std::string_view text, bool includeHidden) {
  return root ? findText(root, text, includeHidden) : nullptr;
}

std::vector<std::shared_ptr<UIView>> findViewsOfClass(const std::shared_ptr<UIView>& root, std::string_view className) {
  std::vector<std::shared_ptr<UIView>> result;
  for (const auto& v : allViews(root)) {
    if (v->isKindOfClass(className) || v->className() == className) result.push_back(v);
  }
  return result;
}

bool isVisibleOnScreen(const UIView& view) {
  // Looks at flags and alpha up to the root; position, clipping and covering siblings play no
  // part.
  for (const UIView* v = &view; v; v = v->superview().get()) {
    if (v->isHidden() || v->alpha() < 0.01) return false;
  }
  return true;
}

namespace {
void dump(const UIView& v, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += v.debugDescription();
  out += '\n';
  for (const auto& sub : v.subviews()) dump(*sub, depth + 1, out);
}
}  // namespace

std::string dumpViewTree(const std::shared_ptr<UIView>& root) {
  std::string out;
  if (root) dump(*root, 0, out);
  return out;
}

ScopedScreenSize::ScopedScreenSize(CGSize size, UIWindow* window) : before_(UIScreen::mainScreen().bounds()) {
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
  if (window) window->setFrame(CGRectMake(0, 0, size.width, size.height));
}

// Restores the screen alone; a window resized by the constructor keeps its frame.
ScopedScreenSize::~ScopedScreenSize() { UIScreen::mainScreen().setBounds(before_); }

void resetUIState() {
  registerToolkitClasses();
  // Resigning comes first, while the application and its windows are still in place for whatever
  // reacts to the end of editing.
  if (auto first = UIResponder::currentFirstResponder()) first->resignFirstResponder();
  UIKeyboard::reset();
  UIApplication::sharedApplication().reset();
  UIScreen::mainScreen().setBounds({{0, 0}, {375, 667}});
  ui_detail::resetAnimations();
  ui_detail::resetTouches();
  UIDevice::currentDevice().reset();
  // Comes last because the steps above may queue main-loop work themselves, for example a layout
  // pass, which must not run in the next test.
  RunLoop::main().discardPending();
}

}  // namespace tavi
