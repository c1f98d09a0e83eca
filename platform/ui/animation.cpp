// Block animations on the clock. The model takes the new values at once; what runs is the
// presentation (for renderers and tests that look mid-way) and the completion at the end.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/animation_internal.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/view.h"

using tavi::ui_detail::AnimatedProperty;

namespace {

// One run of an animation block, shared by the components it moves and by its end task, so it
// lives until the last of them lets go.
struct Animation {
  double start = 0;  // monotonic, when the block ran
  double delay = 0;
  double duration = 0;
  UIViewAnimationOptions options = 0;
  double damping = 0;  // 0: no spring
  UIView::Completion completion;
  // How many entries in g_running point here. It drops when another block takes a property over or
  // a view is forgotten; a block that changed nothing keeps 0 and completes on the next turn of
  // the run loop.
  int live = 0;
  // Set as soon as one property is taken over, even if others still run; the completion then
  // receives false.
  bool interrupted = false;
  bool finished = false;
  tavi::RunLoop::TaskId endTask = 0;
};

// One property of one view in motion. Only starting values are kept: the end value is read from
// the view's model at each look, and only the field matching `property` is used.
struct Component {
  AnimatedProperty property;
  std::shared_ptr<Animation> animation;
  CGRect fromFrame;
  CGFloat fromAlpha = 1;
  CGAffineTransform fromTransform;
  std::optional<UIColor> fromColor;
};

std::vector<std::shared_ptr<Animation>> g_blocks;  // blocks being run, innermost last
// Keyed by address without owning the view, so an entry must be removed before that address can
// belong to another view.
std::unordered_map<const UIView*, std::vector<Component>> g_running;
bool g_enabled = true;
int g_suppressed = 0;
tavi::ViewTransitionRecord g_lastTransition;

// Share of the way from start to end value. During the delay t is negative and clamps to 0, so the
// view still shows its start. A spring may pass 1: damping 0.5 at t = 0.25 gives about 1.19, an
// overshoot of 19%.
double progressOf(const Animation& a) {
  if (a.duration <= 0) return 1;
  double t = (tavi::Clock::current().monotonic() - a.start - a.delay) / a.duration;
  t = std::clamp(t, 0.0, 1.0);
  if (a.damping > 0) {
    // The spring formula only comes close to 1, so the end is set exactly.
    if (t >= 1) return 1;
    // Kept below 1 so that the square root below never gets a negative number.
    double zeta = std::min(a.damping, 0.999);
    double omega = 12.0;
    return 1 - std::exp(-zeta * omega * t) * std::cos(omega * std::sqrt(1 - zeta * zeta) * t);
  }
  // At t = 0.25 linear gives 0.25, ease-in 0.0625, ease-out 0.4375 and the default curve about
  // 0.156.
  switch (a.options & (3u << 16)) {
    case UIViewAnimationOptionCurveLinear: return t;
    case UIViewAnimationOptionCurveEaseIn: return t * t;
    case UIViewAnimationOptionCurveEaseOut: return 1 - (1 - t) * (1 - t);
    default: return t * t * (3 - 2 * t);
  }
}

CGFloat mix(CGFloat a, CGFloat b, double p) { return a + (b - a) * p; }

const Component* componentFor(const UIView* view, AnimatedProperty property) {
  auto it = g_running.find(view);
  if (it == g_running.end()) return nullptr;
  for (const auto& c : it->second) {
    if (c.property == property) return &c;
  }
  return nullptr;
}

// Ends an animation once, however many end tasks reach it. Its components go first, so the
// completion already sees presentation values equal to the model, and it may start new animations
// because the walk over g_running is over.
void finish(const std::shared_ptr<Animation>& a) {
  if (a->finished) return;
  a->finished = true;
  for (auto it = g_running.begin(); it != g_running.end();) {
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Component& c) { return c.animation == a; }), list.end());
    it = list.empty() ? g_running.erase(it) : std::next(it);
  }
  if (a->completion) {
    UIView::Completion completion = std::move(a->completion);
    completion(!a->interrupted);
  }
}

// Runs the block with its record on top of g_blocks, where willChange finds it and counts the
// properties that change. Only afterwards is `live` known, which decides whether the end task
// waits for delay plus duration or runs at once.
void runBlock(double duration, double delay, UIViewAnimationOptions options, double damping,
              const UIView::Animations& animations, UIView::Completion completion) {
  TAVI_UI_ASSERT_MAIN();
  auto a = std::make_shared<Animation>();
  a->start = tavi::Clock::current().monotonic();
  a->delay = std::max(0.0, delay);
  a->duration = std::max(0.0, duration);
  a->options = options;
  a->damping = damping;
  a->completion = std::move(completion);
  g_blocks.push_back(a);
  if (animations) animations();
  g_blocks.pop_back();
  // Completions always run from the run loop, never inside the call, as on the home platform.
  double end = a->live > 0 ? a->delay + a->duration : 0;
  a->endTask = tavi::RunLoop::main().scheduleAfter(end, [a] { finish(a); });
}

}  // namespace

namespace tavi::ui_detail {

// Must be called before the model takes its new value, since the start is read from what the view
// shows now. Outside a block, with animations off or suppressed, or with no time to run, nothing
// is recorded and the change is immediate.
void willChange(UIView* view, AnimatedProperty property) {
  if (g_blocks.empty() || !g_enabled || g_suppressed > 0) return;
  const std::shared_ptr<Animation>& a = g_blocks.back();
  if (a->duration + a->delay <= 0) return;
  auto& list = g_running[view];
  Component next{property, a, view->presentationFrame(), view->presentationAlpha(), view->presentationTransform(),
                 view->layer().backgroundColor()};
  for (auto& c : list) {
    if (c.property != property) continue;
    if (c.animation == a) return;  // already running from where it started
    // A later animation takes the property over from what is on screen now.
    auto old = c.animation;
    old->interrupted = true;
    c = next;
    ++a->live;
    // An animation that has lost its last property has nothing to wait for: its end task is
    // replaced by one due now. If frame and alpha ran and only alpha was taken, live goes from 2
    // to 1 and the completion keeps its original time.
    if (--old->live == 0 && !old->finished) {
      tavi::RunLoop::main().unschedule(old->endTask);
      tavi::RunLoop::main().scheduleAfter(0, [old] { finish(old); });
    }
    return;
  }
  list.push_back(next);
  ++a->live;
}

void resetAnimations() {
  g_blocks.clear();
  g_running.clear();
  g_enabled = true;
  g_suppressed = 0;
  g_lastTransition = {};
}

// Drops the view's components but leaves the end tasks scheduled, so completions still run at
// their time.
void forget(UIView* view) {
  auto it = g_running.find(view);
  if (it == g_running.end()) return;
  for (auto& c : it->second) --c.animation->live;
  g_running.erase(it);
}

}  // namespace tavi::ui_detail

void UIView::animateWithDuration(double duration, Animations animations, Completion completion) {
  runBlock(duration, 0, 0, 0, animations, std::move(completion));
}

void UIView::animateWithDuration(double duration, double delay, UIViewAnimationOptions options, Animations animations,
                                 Completion completion) {
  runBlock(duration, delay, options, 0, animations, std::move(completion));
}

void UIView::animateWithDuration(double duration, double delay, double dampingRatio, double, UIViewAnimationOptions options,
                                 Animations animations, Completion completion) {
  // 0 means "no spring" in the record, so a ratio of 0 or less becomes 1 here. The unnamed
  // parameter has no effect.
  runBlock(duration, delay, options, dampingRatio > 0 ? dampingRatio : 1, animations, std::move(completion));
}

void UIView::transitionWithView(const std::shared_ptr<UIView>& view, double duration, UIViewAnimationOptions options,
                                Animations animations, Completion completion) {
  g_lastTransition = {view, duration, options};
  // The changes land at once with no presentation in between; the duration only delays the
  // completion, which always gets true.
  performWithoutAnimation(animations);
  tavi::RunLoop::main().scheduleAfter(std::max(0.0, duration), [completion = std::move(completion)] {
    if (completion) completion(true);
  });
}

void UIView::performWithoutAnimation(const Animations& animations) {
  // A counter and not a flag, so that nested calls keep animations off until the outermost one
  // returns.
  ++g_suppressed;
  if (animations) animations();
  --g_suppressed;
}

void UIView::setAnimationsEnabled(bool enabled) { g_enabled = enabled; }
// True only while a block is being executed, not while its animation plays; anyAnimationRunning
// answers the latter.
bool UIView::isAnimating() { return !g_blocks.empty(); }

// With no running component this is the model frame. Otherwise x, y, width and height are mixed
// separately: from x 0 to 100 at progress 0.25, x is 25.
CGRect UIView::presentationFrame() const {
  const Component* c = componentFor(this, AnimatedProperty::Frame);
  CGRect to = frame();
  if (!c) return to;
  double p = progressOf(*c->animation);
  return CGRectMake(mix(c->fromFrame.origin.x, to.origin.x, p), mix(c->fromFrame.origin.y, to.origin.y, p),
                    mix(c->fromFrame.size.width, to.size.width, p), mix(c->fromFrame.size.height, to.size.height, p));
}

CGFloat UIView::presentationAlpha() const {
  const Component* c = componentFor(this, AnimatedProperty::Alpha);
  if (!c) return alpha();
  return mix(c->fromAlpha, alpha(), progressOf(*c->animation));
}

CGAffineTransform UIView::presentationTransform() const {
  const Component* c = componentFor(this, AnimatedProperty::Transform);
  CGAffineTransform to = transform();
  if (!c) return to;
  double p = progressOf(*c->animation);
  const CGAffineTransform& f = c->fromTransform;
  return {mix(f.a, to.a, p), mix(f.b, to.b, p), mix(f.c, to.c, p), mix(f.d, to.d, p), mix(f.tx, to.tx, p), mix(f.ty, to.ty, p)};
}

// Counts properties, not blocks: a view whose frame and alpha are moving gives 2.
size_t UIView::runningAnimationCount() const {
  auto it = g_running.find(this);
  return it == g_running.end() ? 0 : it->second.size();
}

bool UIView::anyAnimationRunning() {
  for (const auto& [view, animations] : g_running) {
    if (!animations.empty()) return true;
  }
  return false;
}

namespace tavi {
ViewTransitionRecord lastViewTransition() { return g_lastTransition; }
}  // namespace tavi
