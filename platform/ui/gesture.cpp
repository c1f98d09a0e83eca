/*
 * Turns the touches of a window event into recognised gestures, and settles which recogniser wins
 * when several follow the same fingers. UIWindow::sendEvent records each new touch, collects the
 * recognisers from the hit view upward, and delivers each phase to them before the views. The
 * recognisers keep their own measurements and report through setState, which may refuse, hold back
 * or apply the change; applyState then fails rivals, runs the actions and wakes waiting
 * recognisers. The shared touch and recogniser lists are plain globals, so all of this belongs on
 * the main thread. Recognisers in a finished state are reset when the next sequence starts with no
 * finger down, not when the gesture ends.
 */
#include "platform/ui/gesture.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/animation_internal.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture_internal.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace {

double now() { return tavi::Clock::current().monotonic(); }

CGFloat distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Mean position in window coordinates: touches at (10, 20) and (30, 40) give (20, 30). An empty
// set returns early because the division below needs at least one touch, so callers that must know
// the last position save it before removing touches.
CGPoint centroid(const UITouchSet& touches) {
  CGPoint sum;
  if (touches.empty()) return sum;
  for (const auto& t : touches) {
    CGPoint p = t->locationInView(nullptr);
    sum.x += p.x;
    sum.y += p.y;
  }
  return {sum.x / touches.size(), sum.y / touches.size()};
}

// A window-space vector expressed in `view`'s space.
CGPoint vectorInView(CGPoint origin, CGPoint vector, const UIView* view) {
  if (!view) return vector;
  CGPoint a = view->convertPointFromView(origin, nullptr);
  CGPoint b = view->convertPointFromView({origin.x + vector.x, origin.y + vector.y}, nullptr);
  return {b.x - a.x, b.y - a.y};
}

// Cancelled is left out on purpose of the logic in requiredRecognized: a required recogniser that
// was cancelled does not count as having won, so a waiting one may still go ahead.
bool isRecognizedState(UIGestureRecognizerState s) {
  return s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Changed ||
         s == UIGestureRecognizerState::Ended;
}

bool isTerminal(UIGestureRecognizerState s) {
  return s == UIGestureRecognizerState::Ended || s == UIGestureRecognizerState::Cancelled ||
         s == UIGestureRecognizerState::Failed;
}

// ---- the touches under way

struct TouchRecord {
  std::shared_ptr<UITouch> touch;
  // Once true, the view gets no further events for this touch, while recognisers still do. It is
  // set when a recogniser takes the touch away, and from the start for a second finger on a view
  // that takes one.
  bool viewCancelled = false;
};

// Touches between their first contact and the end of the sendEvent call that lifts or cancels
// them. An empty list is what marks the start of a new sequence.
std::vector<TouchRecord> g_touches;
// Recognisers that received a touch of the current sequence, plus unfinished ones carried over
// from earlier sequences. The references are weak, so being listed does not keep a recogniser
// alive.
std::vector<std::weak_ptr<UIGestureRecognizer>> g_active;
int g_tapSequenceCount = 0;
CGPoint g_lastTapPoint;
// A negative value means no lift has been recorded, in which case g_lastTapPoint is not consulted.
double g_lastTapTime = -1;

// The pointer refers into g_touches and is valid only until that vector changes, so look it up
// again after running any callback.
TouchRecord* recordOf(const UITouch* touch) {
  for (auto& r : g_touches) {
    if (r.touch.get() == touch) return &r;
  }
  return nullptr;
}

// Declared ahead because recognizerRecognized needs it. It covers the rules given by delegates,
// not those made with requireGestureRecognizerToFail.
bool waitsFor(const UIGestureRecognizer& waiting, const UIGestureRecognizer& other);

}  // namespace

namespace tavi::ui_detail {

// Returns a snapshot of strong references, so callers can run delegates and actions that release
// recognisers or alter g_active while they loop.
std::vector<std::shared_ptr<UIGestureRecognizer>> activeRecognizers() {
  std::vector<std::shared_ptr<UIGestureRecognizer>> result;
  for (const auto& weak : g_active) {
    if (auto r = weak.lock()) result.push_back(r);
  }
  return result;
}

// Called by applyState after the winner's state is set and before its actions run. It settles the
// rivals first, then takes the touches away from the views if the winner asks for that.
void recognizerRecognized(UIGestureRecognizer& recognizer) {
  for (const auto& other : activeRecognizers()) {
    if (other.get() == &recognizer) continue;
    auto state = other->state();
    // A rival that has already begun or finished is left alone; only those still undecided can be
    // prevented.
    if (state != UIGestureRecognizerState::Possible) continue;
    bool simultaneous = false;
    // Both delegates are asked, and a yes from either one is enough to let the two recognise
    // together.
    if (auto d = recognizer.delegate()) simultaneous |= d->shouldRecognizeSimultaneouslyWith(recognizer, *other);
    if (auto d = other->delegate()) simultaneous |= d->shouldRecognizeSimultaneouslyWith(*other, recognizer);
    // A recogniser that waits for this one is told to re-check instead of being failed directly.
    // If it has no recognition on hold the call does nothing, and its own later attempt fails in
    // setState through requiredRecognized.
    if (waitsFor(*other, recognizer)) {
      other->requiredRecognizerChanged();
    } else if (!simultaneous && recognizer.canPreventOrBePrevented(*other)) {
      other->setState(UIGestureRecognizerState::Failed);
    }
  }
  if (!recognizer.cancelsTouchesInView()) return;
  // Every finger of the gesture still on the glass, the one lifting now included: a tap recognises
  // as its finger lifts, after the recogniser has let go of it, and the view under that finger (a
  // table's row, say) must not take the same lift as its own tap.
  std::vector<std::shared_ptr<UITouch>> ofGesture;
  for (const auto& record : g_touches) {
    const auto seen = record.touch->gestureRecognizers();
    if (std::find_if(seen.begin(), seen.end(), [&](const auto& r) { return r.get() == &recognizer; }) != seen.end()) {
      ofGesture.push_back(record.touch);
    }
  }
  for (const auto& touch : ofGesture) {
    TouchRecord* record = recordOf(touch.get());
    if (!record || record->viewCancelled) continue;
    // Marked before the view is called, so a nested recognition cannot cancel the same touch in
    // the view twice.
    record->viewCancelled = true;
    if (auto view = touch->view()) {
      UIEvent event({touch}, touch->timestamp());
      view->touchesCancelled({touch}, &event);
    }
  }
}

// Forgets the sequence, the active list and the tap history. The recognisers themselves are not
// reset here.
void resetTouches() {
  g_touches.clear();
  g_active.clear();
  g_tapSequenceCount = 0;
  g_lastTapTime = -1;
}

// Re-checks every active recogniser on hold, which reaches those that wait because of a delegate's
// answer and so are absent from dependents_. One already settled through dependents_ has nothing
// pending and is skipped.
void recognizerFinished(UIGestureRecognizer& recognizer) {
  for (const auto& other : activeRecognizers()) {
    if (other.get() != &recognizer && other->isWaitingForFailure()) other->requiredRecognizerChanged();
  }
}

}  // namespace tavi::ui_detail

namespace {

// The rule can come from either side: the waiting recogniser's delegate may require the failure,
// or the other's delegate may demand it. The casts are there because the delegate methods take
// non-const references.
bool waitsFor(const UIGestureRecognizer& waiting, const UIGestureRecognizer& other) {
  auto& w = const_cast<UIGestureRecognizer&>(waiting);
  auto& o = const_cast<UIGestureRecognizer&>(other);
  if (auto d = w.delegate(); d && d->shouldRequireFailureOf(w, o)) return true;
  if (auto d = o.delegate(); d && d->shouldBeRequiredToFailBy(o, w)) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UIGestureRecognizer

UIGestureRecognizer::~UIGestureRecognizer() = default;

void UIGestureRecognizer::addTarget(tavi::TargetAction action) {
  if (action.call) targets_.push_back(std::move(action));
}

void UIGestureRecognizer::removeTarget(const void* target, const std::string& action) {
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                [&](const tavi::TargetAction& t) { return t.matches(target, action); }),
                 targets_.end());
}

// A gesture under way gets its Cancelled action before reset returns it to Possible. A recogniser
// that had not begun is reset without any action. enabled_ changes first, so code run by the
// cancellation already sees the recogniser as disabled.
void UIGestureRecognizer::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled) {
    if (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed) {
      applyState(UIGestureRecognizerState::Cancelled);
    }
    reset();
  }
}

// Records the link on both sides: required_ is what this recogniser consults, and dependents_ is
// how the other one finds it to report a change. Both are weak, so two linked recognisers do not
// keep each other alive. Null and self are ignored, since waiting for itself could never resolve.
void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
  if (!other || other.get() == this) return;
  required_.push_back(other);
  other->dependents_.push_back(weak_from_this());
}

bool UIGestureRecognizer::canPreventOrBePrevented(const UIGestureRecognizer&) const { return true; }

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
  CGPoint p = centroid(touches_);
  return view ? view->convertPointFromView(p, nullptr) : p;
}

// Appends each touch once, in order of arrival. The pinch recogniser depends on that order, as it
// measures between the first two entries.
void UIGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent*) {
  for (const auto& t : touches) {
    if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
  }
}
void UIGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {}
void UIGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent*) {
  for (const auto& t : touches) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
}
void UIGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  // The qualified call only removes the touches. A virtual call would reach the subclass's
  // touchesEnded, where a tap recogniser would count the cancelled touch as a completed tap.
  UIGestureRecognizer::touchesEnded(touches, event);
  if (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed) {
    setState(UIGestureRecognizerState::Cancelled);
  } else if (state_ == UIGestureRecognizerState::Possible) {
    setState(UIGestureRecognizerState::Failed);
  }
}

// Sends no action and drops any recognition on hold. Overrides call this first and then clear
// their own timers and measurements.
void UIGestureRecognizer::reset() {
  state_ = UIGestureRecognizerState::Possible;
  pending_.reset();
  touches_.clear();
}

// Tells whether something this recogniser must wait for is still undecided. It looks at the
// explicit links first, then at active recognisers tied to it by a delegate's answer. Links to
// destroyed or disabled recognisers do not hold it back.
bool UIGestureRecognizer::requiredStillPossible() const {
  for (const auto& weak : required_) {
    auto r = weak.lock();
    if (r && r->isEnabled() && r->state() == UIGestureRecognizerState::Possible) return true;
  }
  for (const auto& other : tavi::ui_detail::activeRecognizers()) {
    if (other.get() != this && other->state() == UIGestureRecognizerState::Possible && waitsFor(*this, *other)) return true;
  }
  return false;
}

bool UIGestureRecognizer::requiredRecognized() const {
  for (const auto& weak : required_) {
    auto r = weak.lock();
    if (r && isRecognizedState(r->state())) return true;
  }
  for (const auto& other : tavi::ui_detail::activeRecognizers()) {
    if (other.get() != this && isRecognizedState(other->state()) && waitsFor(*this, *other)) return true;
  }
  return false;
}

// Gate for all state changes requested by subclasses. A first move to Began or Ended has to pass
// the delegate, the view and the required recognisers; it can be applied, turned into Failed, or
// stored in pending_ while state() stays Possible. Callers therefore must not assume that the
// requested state is in force on return.
void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
  bool recognizing = state_ == UIGestureRecognizerState::Possible &&
                     (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Ended);
  if (pending_) {
    // Waiting for a required recogniser: remember how the gesture went on.
    if (state == UIGestureRecognizerState::Failed || state == UIGestureRecognizerState::Cancelled) {
      pending_.reset();
      applyState(UIGestureRecognizerState::Failed);
    } else if (state == UIGestureRecognizerState::Ended) {
      // With Began on hold, a later Ended replaces it, so the release applies Ended alone. Further
      // Began or Changed requests leave the held state as it is.
      pending_ = state;
    }
    return;
  }
  if (recognizing) {
    bool allowed = true;
    if (auto d = delegate()) allowed = d->gestureRecognizerShouldBegin(*this);
    if (allowed) {
      if (auto v = view()) allowed = v->gestureRecognizerShouldBegin(*this);
    }
    // If a required recogniser has already won, waiting is pointless and this one fails at once.
    if (!allowed || requiredRecognized()) {
      applyState(UIGestureRecognizerState::Failed);
      return;
    }
    if (requiredStillPossible()) {
      pending_ = state;
      return;
    }
  }
  applyState(state);
}

// Settles a held recognition: fails it if a required recogniser won, applies it once none is
// undecided, and otherwise keeps waiting. With a single tap that requires a double tap to fail,
// the single tap's Ended is held after the first lift and applied here when the double tap times
// out.
void UIGestureRecognizer::requiredRecognizerChanged() {
  if (!pending_) return;
  if (requiredRecognized()) {
    pending_.reset();
    applyState(UIGestureRecognizerState::Failed);
  } else if (!requiredStillPossible()) {
    UIGestureRecognizerState s = *pending_;
    // Cleared before applyState, because that call can lead back here through other recognisers
    // and must not find the same recognition again.
    pending_.reset();
    applyState(s);
  }
}

// Makes the change without asking anyone. The order matters: the state is stored first so that
// others see it, rivals are failed before the actions run, and waiting recognisers are told last.
void UIGestureRecognizer::applyState(UIGestureRecognizerState state) {
  // Holds a reference for the whole call, as an action may remove the recogniser from its view and
  // drop the last owner.
  auto keep = shared_from_this();
  bool recognizing = state_ == UIGestureRecognizerState::Possible &&
                     (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Ended);
  state_ = state;
  if (recognizing) tavi::ui_detail::recognizerRecognized(*this);
  if (state != UIGestureRecognizerState::Failed && state != UIGestureRecognizerState::Possible) sendActions();
  // Began counts here as well as the end states, because a required continuous gesture that starts
  // has already decided the matter for those waiting on it.
  if (isTerminal(state) || state == UIGestureRecognizerState::Began) {
    for (const auto& weak : dependents_) {
      if (auto d = weak.lock()) d->requiredRecognizerChanged();
    }
    tavi::ui_detail::recognizerFinished(*this);
  }
}

void UIGestureRecognizer::sendActions() {
  // Iterates over a copy so that an action may add or remove targets while it runs.
  std::vector<tavi::TargetAction> targets = targets_;
  for (const auto& t : targets) {
    if (t.call) t.call(this, nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Tap

void UITapGestureRecognizer::armTimeout() {
  std::weak_ptr<UIGestureRecognizer> weak = weak_from_this();
  timeout_ = tavi::RunLoop::main().scheduleAfter(kMultipleTapWindow, [weak] {
    auto self = weak.lock();
    if (self && self->state() == UIGestureRecognizerState::Possible && self->trackedTouches().empty()) {
      self->setState(UIGestureRecognizerState::Failed);
    }
  });
}

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (state() != UIGestureRecognizerState::Possible) return;
  if (timeout_) {
    tavi::RunLoop::main().unschedule(timeout_);
    timeout_ = 0;
  }
  UIGestureRecognizer::touchesBegan(touches, event);
  const auto own = view();
  for (const auto& t : touches) {
    // Climbs from the touched view and stops below the recogniser's own view, noting the nearest
    // view that has a tap action of its own. yieldsToControl decides later whether that view keeps
    // the tap.
    for (auto v = t->view(); v && v != own; v = v->superview()) {
      if (v->tapIsDefaultAction()) {
        controls_.push_back(v);
        break;
      }
    }
  }
  // Keeps the peak number of fingers in this tap, so fingers may lift one by one: a two-finger tap
  // still counts 2 when the last finger leaves.
  maxTouches_ = std::max(maxTouches_, touches_.size());
  CGPoint p = centroid(touches_);
  // During the first tap every added finger moves the start point, so the shift of the centroid is
  // not mistaken for movement. A later tap must land within 40 points (10 * 4) of that start.
  if (taps_ == 0) {
    start_ = p;
  } else if (distance(p, start_) > kAllowableMovement * 4) {
    setState(UIGestureRecognizerState::Failed);
  }
  last_ = p;
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {
  if (state() != UIGestureRecognizerState::Possible) return;
  last_ = centroid(touches_);
  if (distance(last_, start_) > kAllowableMovement) setState(UIGestureRecognizerState::Failed);
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (state() != UIGestureRecognizerState::Possible) return;
  // Read before the touches are removed, because the centroid would otherwise lose the lifting
  // finger.
  last_ = centroid(touches_);
  UIGestureRecognizer::touchesEnded(touches, event);
  if (!touches_.empty()) return;
  ++taps_;
  if (maxTouches_ != static_cast<size_t>(touchesRequired_)) {
    setState(UIGestureRecognizerState::Failed);
    return;
  }
  // Cleared so that the next tap of the sequence counts its fingers afresh.
  maxTouches_ = 0;
  if (taps_ >= tapsRequired_) {
    setState(yieldsToControl() ? UIGestureRecognizerState::Failed : UIGestureRecognizerState::Ended);
  } else {
    armTimeout();
  }
}

// Applies to one-finger single taps alone. The noted views are examined again at the lift, so one
// that has gone, stopped taking interaction or become a disabled control no longer claims the tap.
// A noted view that is not a UIControl claims it without an enabled check.
bool UITapGestureRecognizer::yieldsToControl() const {
  if (tapsRequired_ != 1 || touchesRequired_ != 1) return false;
  for (const auto& weak : controls_) {
    auto view = weak.lock();
    if (!view || !view->isUserInteractionEnabled() || !view->tapIsDefaultAction()) continue;
    auto control = std::dynamic_pointer_cast<UIControl>(view);
    if (!control || control->isEnabled()) return true;
  }
  return false;
}

// Uses the saved point because touches_ is already empty when a tap's action runs.
CGPoint UITapGestureRecognizer::locationInView(const UIView* view) const {
  return view ? view->convertPointFromView(last_, nullptr) : last_;
}

void UITapGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  if (timeout_) tavi::RunLoop::main().unschedule(timeout_);
  timeout_ = 0;
  taps_ = 0;
  maxTouches_ = 0;
  controls_.clear();
}

// ---------------------------------------------------------------------------------------------
// Long press

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (state() != UIGestureRecognizerState::Possible) return;
  UIGestureRecognizer::touchesBegan(touches, event);
  start_ = centroid(touches_);
  if (timer_) tavi::RunLoop::main().unschedule(timer_);
  std::weak_ptr<UIGestureRecognizer> weak = weak_from_this();
  timer_ = tavi::RunLoop::main().scheduleAfter(minimumPressDuration_, [weak] {
    auto self = weak.lock();
    // A press that failed earlier may leave its timer running until reset, so the callback checks
    // that the recogniser is still undecided and a finger is still down.
    if (self && self->state() == UIGestureRecognizerState::Possible && !self->trackedTouches().empty()) {
      self->setState(UIGestureRecognizerState::Began);
    }
  });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {
  if (state() == UIGestureRecognizerState::Possible) {
    // The limit applies before the press begins; a move of exactly the allowed distance passes.
    // After that, any movement is reported as Changed.
    if (distance(centroid(touches_), start_) > allowableMovement_) setState(UIGestureRecognizerState::Failed);
  } else if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
    setState(UIGestureRecognizerState::Changed);
  }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  UIGestureRecognizer::touchesEnded(touches, event);
  if (!touches_.empty()) return;
  if (state() == UIGestureRecognizerState::Possible) {
    setState(UIGestureRecognizerState::Failed);
  } else if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
    setState(UIGestureRecognizerState::Ended);
  }
}

void UILongPressGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  UIGestureRecognizer::touchesCancelled(touches, event);
}

void UILongPressGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  if (timer_) tavi::RunLoop::main().unschedule(timer_);
  timer_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Pan

bool UIPanGestureRecognizer::shouldBeginWithMovement(CGPoint delta) const {
  return std::hypot(delta.x, delta.y) >= kHysteresis;
}

// Tests where the pan started, not where the finger is now, so a pan that starts at x = 100 and
// drifts to the edge does not qualify.
bool UIScreenEdgePanGestureRecognizer::shouldBeginWithMovement(CGPoint delta) const {
  return startPoint().x <= kEdgeWidth && UIPanGestureRecognizer::shouldBeginWithMovement(delta);
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (isTerminalOrFailed()) return;
  UIGestureRecognizer::touchesBegan(touches, event);
  CGPoint p = centroid(touches_);
  // The sizes match when nothing was tracked before this event, so the start and the zero point
  // are set by the first fingers and not by later ones.
  if (state() == UIGestureRecognizerState::Possible && touches_.size() == touches.size()) {
    start_ = p;
    origin_ = p;
  }
  // Moved to the new centroid for later fingers too, so the jump they cause is not read as speed.
  lastPoint_ = p;
  lastTime_ = now();
}

bool UIPanGestureRecognizer::isTerminalOrFailed() const { return isTerminal(state()); }

void UIPanGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {
  if (isTerminalOrFailed()) return;
  CGPoint p = centroid(touches_);
  double t = now();
  // The test keeps the time difference above zero for the division. A move from x = 100 to x = 110
  // in 0.02 seconds gives 500 points per second.
  if (t > lastTime_) {
    velocity_ = {(p.x - lastPoint_.x) / (t - lastTime_), (p.y - lastPoint_.y) / (t - lastTime_)};
    lastPoint_ = p;
    lastTime_ = t;
  } else {
    // Several moves at one instant: measure from the latest timed sample.
    lastPoint_ = p;
  }
  if (state() == UIGestureRecognizerState::Possible) {
    CGPoint delta{p.x - start_.x, p.y - start_.y};
    if (touches_.size() >= minTouches_ && touches_.size() <= maxTouches_ && shouldBeginWithMovement(delta)) {
      setState(UIGestureRecognizerState::Began);
    }
  } else if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
    setState(UIGestureRecognizerState::Changed);
  }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  // Saved before the fingers are removed, so translationInView and velocityInView still have a
  // position when the Ended action asks for it.
  if (!touches_.empty()) lastPoint_ = centroid(touches_);
  UIGestureRecognizer::touchesEnded(touches, event);
  if (!touches_.empty() || isTerminalOrFailed()) return;
  if (state() == UIGestureRecognizerState::Possible) {
    setState(UIGestureRecognizerState::Failed);
  } else {
    setState(UIGestureRecognizerState::Ended);
  }
}

void UIPanGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  UIGestureRecognizer::touchesCancelled(touches, event);
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
  CGPoint p = touches_.empty() ? lastPoint_ : centroid(touches_);
  return vectorInView(origin_, {p.x - origin_.x, p.y - origin_.y}, view);
}

// Moves the zero point rather than storing an offset, so later movement adds to the given value.
// With the centroid at x = 150 in a view drawn at twice its size, a translation of 10 covers 20
// window points and puts the zero point at x = 130.
void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
  CGPoint p = touches_.empty() ? lastPoint_ : centroid(touches_);
  CGPoint unit = vectorInView(p, {1, 1}, view);  // scale of the view against the window
  // A component of zero is replaced by 1 to avoid dividing by zero below.
  CGFloat sx = unit.x != 0 ? unit.x : 1, sy = unit.y != 0 ? unit.y : 1;
  origin_ = {p.x - translation.x / sx, p.y - translation.y / sy};
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const { return vectorInView(lastPoint_, velocity_, view); }

void UIPanGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  velocity_ = {};
}

// ---------------------------------------------------------------------------------------------
// Pinch

CGFloat UIPinchGestureRecognizer::spread() const {
  if (touches_.size() < 2) return 0;
  return distance(touches_[0]->locationInView(nullptr), touches_[1]->locationInView(nullptr));
}

// Makes the present finger distance stand for the given scale. After setScale(1) at a spread of
// 200, a spread of 300 reads as 1.5. With fewer than two fingers the spread is 0, and touchesMoved
// ignores movement until a real one is measured.
void UIPinchGestureRecognizer::setScale(CGFloat scale) {
  scaleBase_ = scale;
  scale_ = scale;
  initialSpread_ = spread();
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (isTerminal(state())) return;
  UIGestureRecognizer::touchesBegan(touches, event);
  if (touches_.size() == 2 && state() == UIGestureRecognizerState::Possible) {
    initialSpread_ = spread();
    lastTime_ = now();
  }
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {
  if (touches_.size() < 2 || initialSpread_ <= 0 || isTerminal(state())) return;
  CGFloat newScale = scaleBase_ * spread() / initialSpread_;
  double t = now();
  if (t > lastTime_) {
    // Uses the old scale_, so it has to come before the assignment below. Going from 1.0 to 1.1 in
    // 0.05 seconds is 2 per second.
    velocity_ = (newScale - scale_) / (t - lastTime_);
    lastTime_ = t;
  }
  scale_ = newScale;
  if (state() == UIGestureRecognizerState::Possible) {
    // From a spread of 100, 105 is not enough and 106 begins the pinch. scale_ is already up to
    // date by then, so the first action reads 1.06.
    if (std::fabs(spread() - initialSpread_) > 5) setState(UIGestureRecognizerState::Began);
  } else {
    setState(UIGestureRecognizerState::Changed);
  }
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  UIGestureRecognizer::touchesEnded(touches, event);
  // A pinch under way ends as soon as fewer than two fingers remain. One that has not begun fails
  // only when the last finger lifts, so a second finger can still join.
  if (touches_.size() >= 2 || isTerminal(state())) return;
  if (state() == UIGestureRecognizerState::Possible) {
    if (touches_.empty()) setState(UIGestureRecognizerState::Failed);
  } else {
    setState(UIGestureRecognizerState::Ended);
  }
}

void UIPinchGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  UIGestureRecognizer::touchesCancelled(touches, event);
}

void UIPinchGestureRecognizer::reset() {
  UIGestureRecognizer::reset();
  initialSpread_ = 0;
  scale_ = 1;
  scaleBase_ = 1;
  velocity_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Swipe

void UISwipeGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (state() != UIGestureRecognizerState::Possible) return;
  bool first = touches_.empty();
  UIGestureRecognizer::touchesBegan(touches, event);
  // Later fingers change neither the start point nor the start time, so the time limit runs from
  // the first contact.
  if (first) {
    start_ = centroid(touches_);
    startTime_ = now();
  }
}

// Judges the movement so far, with time checked before distance. A move of (60, -20) is
// horizontal, points right and covers 60 points, so it recognises at once if that direction is
// accepted and the finger count matches, without waiting for the lift.
void UISwipeGestureRecognizer::check(bool ended) {
  if (state() != UIGestureRecognizerState::Possible) return;
  CGPoint p = centroid(touches_);
  CGFloat dx = p.x - start_.x, dy = p.y - start_.y;
  if (now() - startTime_ > kMaximumDuration) {
    setState(UIGestureRecognizerState::Failed);
    return;
  }
  // The larger component picks the axis, and a tie counts as horizontal. Positive dy is downward.
  bool horizontal = std::fabs(dx) >= std::fabs(dy);
  UISwipeGestureRecognizerDirection d = horizontal ? (dx > 0 ? UISwipeGestureRecognizerDirectionRight : UISwipeGestureRecognizerDirectionLeft)
                                                   : (dy > 0 ? UISwipeGestureRecognizerDirectionDown : UISwipeGestureRecognizerDirectionUp);
  CGFloat along = horizontal ? std::fabs(dx) : std::fabs(dy);
  if (along >= kMinimumDistance) {
    // direction_ is a bit mask and may accept several directions, while d holds a single bit.
    // Covering the distance the wrong way or with the wrong number of fingers fails the swipe for
    // good.
    if ((direction_ & d) && touches_.size() == touchesRequired_) {
      setState(UIGestureRecognizerState::Ended);
    } else {
      setState(UIGestureRecognizerState::Failed);
    }
  } else if (ended) {
    setState(UIGestureRecognizerState::Failed);
  }
}

void UISwipeGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) { check(false); }

void UISwipeGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  if (state() != UIGestureRecognizerState::Possible) return;
  // Runs before the touches are removed, so the final position and the full finger count are still
  // available for a swipe completed by the lift itself.
  check(false);
  UIGestureRecognizer::touchesEnded(touches, event);
  if (touches_.empty() && state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
}

void UISwipeGestureRecognizer::reset() { UIGestureRecognizer::reset(); }

// ---------------------------------------------------------------------------------------------
// UIView's recognisers and the window's event delivery

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // A recogniser belongs to one view at a time. The view owns it, while the recogniser keeps only
  // a weak reference back.
  if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer);
  recognizers_.push_back(recognizer);
  recognizer->setView(sharedAs<UIView>());
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
  auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
  if (it == recognizers_.end()) return;
  recognizers_.erase(it);
  recognizer->setView(nullptr);
  // For tap and long press this also unschedules the pending timer.
  recognizer->reset();
}

// Handles one event in a fixed order: register new touches, deliver each phase to recognisers and
// then views, and finally forget touches that ended. Registration has to come first because
// delivery looks up the record and the recognisers of each touch.
void UIWindow::sendEvent(UIEvent& event) {
  TAVI_UI_ASSERT_MAIN();
  auto self = sharedAs<UIWindow>();
  using Phase = UITouchPhase;
  std::map<Phase, UITouchSet> byPhase;
  for (const auto& t : event.allTouches()) {
    if (t->phase() != Phase::Stationary) byPhase[t->phase()].push_back(t);
  }

  // Touch-down: hit-testing and the recognisers that will see the touch.
  for (const auto& t : byPhase[Phase::Began]) {
    if (g_touches.empty()) {
      // A new sequence: recognisers that finished last time start over.
      std::vector<std::weak_ptr<UIGestureRecognizer>> keep;
      for (const auto& r : tavi::ui_detail::activeRecognizers()) {
        if (isTerminal(r->state())) {
          // Reset recognisers leave the active list here and return to it below if the new touch
          // reaches them.
          r->reset();
        } else if (r->state() == UIGestureRecognizerState::Possible && r->trackedTouches().empty() && !r->isWaitingForFailure()) {
          keep.push_back(r);  // a tap waiting for its next tap
        } else {
          keep.push_back(r);
        }
      }
      g_active = keep;
    }
    CGPoint p = t->locationInView(nullptr);
    double time = t->timestamp();
    // A touch continues a tap sequence if it lands within 0.35 seconds and 40 points of the last
    // lift. After a lift at 10.0, a touch at 10.3 raises the count, while one at 10.4 starts again
    // at 1.
    if (g_lastTapTime >= 0 && time - g_lastTapTime <= UITapGestureRecognizer::kMultipleTapWindow &&
        distance(p, g_lastTapPoint) <= UITapGestureRecognizer::kAllowableMovement * 4) {
      ++g_tapSequenceCount;
    } else {
      g_tapSequenceCount = 1;
    }
    t->setTapCount(g_tapSequenceCount);
    t->setWindow(self);
    auto hit = hitTest(p, &event);
    t->setView(hit);
    std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers;
    // Walking upward from the hit view puts the innermost recognisers first, and the delivery
    // below keeps that order.
    for (auto v = hit; v; v = v->superview()) {
      for (const auto& r : v->gestureRecognizers()) {
        if (!r->isEnabled()) continue;
        if (auto d = r->delegate(); d && !d->shouldReceiveTouch(*r, *t)) continue;
        recognizers.push_back(r);
        bool known = false;
        for (const auto& a : g_active) known |= a.lock() == r;
        if (!known) g_active.push_back(r);
      }
    }
    t->setGestureRecognizers(recognizers);
    // A view that does not take several touches sees only the first finger on it.
    bool secondFinger = false;
    if (hit && !hit->isMultipleTouchEnabled()) {
      for (const auto& r : g_touches) secondFinger |= r.touch->view() == hit;
    }
    // The touch is recorded before the next one is examined, so of two fingers landing on such a
    // view in the same event, the second is already recognised as second.
    g_touches.push_back({t, secondFinger});
  }

  auto deliver = [&](Phase phase) {
    const UITouchSet& touches = byPhase[phase];
    if (touches.empty()) return;
    // Recognisers first, grouped per recogniser.
    std::vector<std::pair<std::shared_ptr<UIGestureRecognizer>, UITouchSet>> groups;
    for (const auto& t : touches) {
      for (const auto& r : t->gestureRecognizers()) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == r; });
        if (it == groups.end()) {
          groups.push_back({r, {t}});
        } else {
          it->second.push_back(t);
        }
      }
    }
    for (auto& [r, set] : groups) {
      // Checked just before each call, so a recogniser failed by an earlier one in this same pass
      // is skipped. One in the Ended state still gets events, which is why the subclasses check
      // their own state.
      if (!r->isEnabled() || r->state() == UIGestureRecognizerState::Failed || r->state() == UIGestureRecognizerState::Cancelled) {
        continue;
      }
      switch (phase) {
        case Phase::Began: r->touchesBegan(set, &event); break;
        case Phase::Moved: r->touchesMoved(set, &event); break;
        case Phase::Ended: r->touchesEnded(set, &event); break;
        case Phase::Cancelled: r->touchesCancelled(set, &event); break;
        default: break;
      }
    }
    // Then the views, for the touches no recogniser took away.
    std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> views;
    for (const auto& t : touches) {
      TouchRecord* record = recordOf(t.get());
      // Read after the recognisers have run, so a tap recognised by this very lift already keeps
      // touchesEnded from the view.
      if (!record || record->viewCancelled) continue;
      auto v = t->view();
      if (!v) continue;
      auto it = std::find_if(views.begin(), views.end(), [&](const auto& g) { return g.first == v; });
      if (it == views.end()) {
        views.push_back({v, {t}});
      } else {
        it->second.push_back(t);
      }
    }
    for (auto& [v, set] : views) {
      switch (phase) {
        case Phase::Began: v->touchesBegan(set, &event); break;
        case Phase::Moved: v->touchesMoved(set, &event); break;
        case Phase::Ended: v->touchesEnded(set, &event); break;
        case Phase::Cancelled: v->touchesCancelled(set, &event); break;
        default: break;
      }
    }
  };
  deliver(Phase::Began);
  deliver(Phase::Moved);
  deliver(Phase::Ended);
  deliver(Phase::Cancelled);

  // Records are removed after all delivery, because recognizerRecognized must still find the
  // finger that is lifting. Cancelled touches are removed too but do not update the tap history.
  for (Phase phase : {Phase::Ended, Phase::Cancelled}) {
    for (const auto& t : byPhase[phase]) {
      if (phase == Phase::Ended) {
        g_lastTapPoint = t->locationInView(nullptr);
        g_lastTapTime = t->timestamp();
      }
      g_touches.erase(std::remove_if(g_touches.begin(), g_touches.end(), [&](const TouchRecord& r) { return r.touch == t; }),
                      g_touches.end());
    }
  }
}
