// A walk over the screens of the signed-in client as a person's finger makes it: each tab is chosen
// by a touch on its bar item, and from each tab's first screen every control, table row, collection
// item and tappable view on screen is tapped at its centre through the window (hit-testing and the
// gesture system), to the depth asked. Whatever a tap opens (a pushed or presented screen, or a panel
// laid over the window) is visited in turn. Before each tap the walk goes back to the tab's first
// screen and replays the taps that led there, so every tap starts from the state a person would
// have reached.
//
// Each visit calls the caller's hook with the window as it stands, so checks of a screen (what a
// touch reaches, what a field takes, what can be scrolled to, how labels fit) share one walk. The
// walk records what each tap did. Main thread; the manual clock must be installed, the application
// launched and signed in, its window showing the tab screen.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/graphics/view_renderer.h"
#include "platform/host/host.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace screen_walk {

// One thing a finger can tap: where it is and how it is told apart from its neighbours when the
// walk comes back to the same screen.
struct Target {
  std::shared_ptr<UIView> view;
  std::string key;    // class, text and occurrence: stable across replays of the same path
  std::string label;  // what a person reads on or beside it
  bool isControl = false;
};

// Where the walk stands when it calls the hook.
struct Visit {
  size_t tab = 0;
  std::string path;  // "tab 1 > 加号 > 相同股票": the taps that led here
  int depth = 0;     // taps after the tab's bar item
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIViewController> screen;  // the screen on top (presented, else the tab's top)
};

// What one tap did.
struct Outcome {
  enum class Kind { Pushed, Presented, Overlay, Changed, Dead, Missed, Lost };
  std::string path;  // the screen the tap was made on
  std::string target;
  Kind kind = Kind::Dead;
  std::string detail;
};

inline const char* kindName(Outcome::Kind kind) {
  switch (kind) {
    case Outcome::Kind::Pushed: return "pushed";
    case Outcome::Kind::Presented: return "presented";
    case Outcome::Kind::Overlay: return "overlay";
    case Outcome::Kind::Changed: return "changed";
    case Outcome::Kind::Dead: return "dead";
    case Outcome::Kind::Missed: return "missed";
    case Outcome::Kind::Lost: return "lost";
  }
  return "?";
}

struct Options {
  // Taps after the tab's bar item.
  int depth = 2;
  // Clock seconds given to a tap's consequences (answers of the local servers, animations).
  double settle = 1.0;
  // Targets never tapped, by their label: they end the session or change the demo world for good.
  std::set<std::string> skipLabels = {"退出登录", "退出", "删除", "删除并退出", "解散群组", "清空聊天记录", "拨打电话",
                                      "注销", "退出群组", "解除绑定", "清除缓存"};
  // Requests the local servers have seen so far: a tap that only sends a request is not dead.
  std::function<size_t()> requestCount;
  // When set, each tap is timed: real seconds of the client's work from the touch to the first
  // change of the picture, the clock stepped a frame at a time (no change: not called).
  std::function<void(const std::string& path, const std::string& target, double seconds)> tapTimed;
};

// The window's top screen: a presented one over everything, else the selected tab's top.
inline std::shared_ptr<UIViewController> topScreen(const std::shared_ptr<UIWindow>& window) {
  auto screen = window->rootViewController();
  while (screen) {
    if (auto presented = screen->presentedViewController()) {
      screen = presented;
    } else if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(screen)) {
      screen = tabs->selectedViewController();
    } else if (auto stack = std::dynamic_pointer_cast<UINavigationController>(screen)) {
      screen = stack->topViewController();
    } else {
      break;
    }
  }
  return screen;
}

// Whether `screen` is shown over others (itself presented, or inside a presented stack).
inline bool isPresented(const std::shared_ptr<UIViewController>& screen) {
  if (!screen) return false;
  if (screen->presentingViewController()) return true;
  auto stack = screen->navigationController();
  return stack && stack->presentingViewController();
}

// The frame of `view` in its window, and whether its centre is where a finger can reach it: inside
// the window and inside every clipping ancestor.
inline CGRect windowFrame(const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); }

inline bool centreOnScreen(const UIView& view, const UIWindow& window) {
  const CGRect frame = windowFrame(view);
  if (frame.size.width < 1 || frame.size.height < 1) return false;
  const CGPoint centre = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
  if (!CGRectContainsPoint(window.bounds(), centre)) return false;
  for (auto v = view.superview(); v; v = v->superview()) {
    if (v->clipsToBounds() || std::dynamic_pointer_cast<UIScrollView>(v)) {
      if (!CGRectContainsPoint(windowFrame(*v), centre)) return false;
    }
  }
  return true;
}

inline CGPoint centreOf(const UIView& view) {
  const CGRect frame = windowFrame(view);
  return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
}

// The text a person reads on a view: its own, else the first text inside it, else its image's name.
inline std::string labelOf(const std::shared_ptr<UIView>& view) {
  if (auto button = std::dynamic_pointer_cast<UIButton>(view)) {
    if (auto title = button->currentTitle(); !title.empty()) return title;
  }
  for (const auto& v : tavi::allViews(view)) {
    if (auto label = std::dynamic_pointer_cast<UILabel>(v); label && !label->text().empty() && !label->isHidden()) {
      return label->text();
    }
    if (auto field = std::dynamic_pointer_cast<UITextField>(v)) {
      return field->placeholder().empty() ? field->text() : field->placeholder();
    }
  }
  // A bare button over an icon and its caption: the caption beside it.
  if (auto parent = view->superview(); parent && std::dynamic_pointer_cast<UIControl>(view)) {
    for (const auto& sibling : parent->subviews()) {
      auto label = std::dynamic_pointer_cast<UILabel>(sibling);
      if (label && !label->text().empty() && !label->isHidden()) return label->text();
    }
  }
  return "";
}

// A view's tap recognisers of one tap and one finger: a view a person taps.
inline bool takesTaps(const UIView& view) {
  for (const auto& r : view.gestureRecognizers()) {
    auto tap = std::dynamic_pointer_cast<UITapGestureRecognizer>(r);
    if (tap && tap->isEnabled() && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1) return true;
  }
  return false;
}

inline bool shownAndInteractive(const UIView& view) {
  if (!tavi::isVisibleOnScreen(view)) return false;
  for (const UIView* v = &view; v; v = v->superview().get()) {
    if (!v->isUserInteractionEnabled()) return false;
  }
  return true;
}

// The views in front, where a person's finger goes: a panel, alert or overlay laid over the window
// that takes touches (the topmost), else the top screen's view with its navigation bar and the tab
// bar. What lies behind them (the screen under a pushed or presented one) is covered on purpose.
inline std::vector<std::shared_ptr<UIView>> frontViews(const std::shared_ptr<UIWindow>& window) {
  auto screen = topScreen(window);
  auto root = window->rootViewController();
  const UIView* rootView = root && root->isViewLoaded() ? root->view().get() : nullptr;
  const auto& layers = window->subviews();
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const auto& layer = *it;
    if (layer.get() == rootView) break;
    if (screen && screen->isViewLoaded() && screen->view()->isDescendantOfView(layer.get())) break;  // a presented screen's
    if (!layer->isHidden() && layer->alpha() > 0.01 && layer->isUserInteractionEnabled()) return {layer};
  }
  std::vector<std::shared_ptr<UIView>> front;
  if (!screen || !screen->isViewLoaded()) return front;
  front.push_back(screen->view());
  if (auto stack = screen->navigationController()) {
    if (auto bar = stack->navigationBar(); bar && !bar->isHidden()) front.push_back(bar);
  }
  if (auto tabs = screen->tabBarController()) {
    if (auto bar = tabs->tabBar(); bar && tavi::isVisibleOnScreen(*bar)) front.push_back(bar);
  }
  return front;
}

// Every enabled, shown control in front whose centre is on screen (text inputs included).
inline std::vector<std::shared_ptr<UIControl>> visibleControls(const std::shared_ptr<UIWindow>& window) {
  std::vector<std::shared_ptr<UIControl>> found;
  for (const auto& root : frontViews(window)) {
    for (const auto& control : tavi::findViews<UIControl>(root)) {
      if (!control->isEnabled() || !shownAndInteractive(*control) || !centreOnScreen(*control, *window)) continue;
      // A control inside another control is the outer one's part (a field's clear button).
      bool nested = false;
      for (auto v = control->superview(); v && !nested; v = v->superview()) nested = std::dynamic_pointer_cast<UIControl>(v) != nullptr;
      if (!nested) found.push_back(control);
    }
  }
  return found;
}

// Whether a touch at `point` (the centre of `view` without one) reaches the view: hit-testing from
// the window lands on the view or inside it.
inline bool touchReaches(const std::shared_ptr<UIWindow>& window, const std::shared_ptr<UIView>& view) {
  auto hit = window->hitTest(centreOf(*view), nullptr);
  return hit && (hit == view || hit->isDescendantOfView(view.get()));
}
inline bool touchReaches(const std::shared_ptr<UIWindow>& window, const std::shared_ptr<UIView>& view, CGPoint point) {
  auto hit = window->hitTest(point, nullptr);
  return hit && (hit == view || hit->isDescendantOfView(view.get()));
}

// The nearest view at or above `view` that answers a finger's tap on it: a control, a table row, a
// collection item or a view with a tap recogniser; nullptr when none does.
inline std::shared_ptr<UIView> tappableAt(std::shared_ptr<UIView> view) {
  for (; view; view = view->superview()) {
    if (std::dynamic_pointer_cast<UIControl>(view) || std::dynamic_pointer_cast<UITableViewCell>(view) ||
        std::dynamic_pointer_cast<UICollectionViewCell>(view) || takesTaps(*view)) {
      return view;
    }
  }
  return nullptr;
}

class ScreenWalk {
 public:
  using Hook = std::function<void(const Visit&)>;

  ScreenWalk(std::shared_ptr<UIWindow> window, Options options) : window_(std::move(window)), options_(std::move(options)) {}

  // ---- the finger, the window's way
  void tap(CGPoint point) {
    tavi::Finger finger(window_, point);
    finger.lift();
  }
  void settle() { tavi::RunLoop::main().runFor(options_.settle); }

  // Walks every tab (or the tabs listed), calling `hook` at every screen and overlay reached.
  void walk(const Hook& hook, std::vector<size_t> tabs = {}) {
    auto bar = tabBar();
    if (!bar) return;
    baseline_.clear();
    for (const auto& v : window_->subviews()) baseline_.insert(v.get());
    if (tabs.empty()) {
      for (size_t i = 0; i < bar->itemViews().size(); ++i) tabs.push_back(i);
    }
    for (size_t tab : tabs) explore(tab, {}, hook);
    backToTab(tabs.empty() ? 0 : tabs.front());
  }

  // ---- a path of the caller's own, taken as the walk takes its taps: each tap at a point through
  // the window, then the settle. Each is false, and taps nothing, when what it names is not in
  // front or a touch at its point would land elsewhere.

  // What shows `text` in front (a label's text or a button's title, on screen) and takes the tap a
  // finger makes on that text: the text's nearest control, row, item or view taking taps.
  std::shared_ptr<UIView> showing(const std::string& text) const {
    for (const auto& view : textsShown(text)) {
      auto target = tappableAt(view);
      if (target && shownAndInteractive(*target) && touchReaches(window_, target, centreOf(*view))) return view;
    }
    return nullptr;
  }
  // Every label and button in front that shows `text` with its centre on screen, in tree order.
  std::vector<std::shared_ptr<UIView>> textsShown(const std::string& text) const {
    std::vector<std::shared_ptr<UIView>> shown;
    window_->layoutIfNeeded();
    for (const auto& root : frontViews(window_)) {
      for (const auto& view : tavi::allViews(root)) {
        auto label = std::dynamic_pointer_cast<UILabel>(view);
        auto button = std::dynamic_pointer_cast<UIButton>(view);
        if (!(label && label->text() == text) && !(button && button->currentTitle() == text)) continue;
        if (tavi::isVisibleOnScreen(*view) && centreOnScreen(*view, *window_)) shown.push_back(view);
      }
    }
    return shown;
  }
  // The wheel turned a notch at a time over the middle of the window until what shows `text` can be
  // tapped (at most `notches`); false when it never comes.
  [[nodiscard]] bool scrollToShow(const std::string& text, int notches = 20) {
    const CGRect screen = window_->bounds();
    for (int i = 0; !showing(text); ++i) {
      if (i == notches || !tavi::hostScrollWheel(window_, CGPointMake(CGRectGetMidX(screen), CGRectGetMidY(screen)), 1)) return false;
      settle();
    }
    return true;
  }
  [[nodiscard]] bool tapShowing(const std::string& text) {
    auto view = showing(text);
    return view && tapReaching(tappableAt(view), centreOf(*view));
  }
  // A tap at the centre of `view` (a view the caller holds, as a person sees it: a picture, an icon).
  [[nodiscard]] bool tapOn(const std::shared_ptr<UIView>& view) { return view && tapReaching(view, centreOf(*view)); }
  // A finger laid on the middle of `view` and drawn `dx` points sideways (leftwards when negative)
  // in steps, then lifted: a row swiped open.
  [[nodiscard]] bool swipe(const std::shared_ptr<UIView>& view, CGFloat dx) {
    window_->layoutIfNeeded();
    if (!view || !view->window() || !touchReaches(window_, view)) return false;
    const CGPoint from = centreOf(*view);
    tavi::drag(window_, from, CGPointMake(from.x + dx, from.y));
    settle();
    return true;
  }
  // A tap on the segment titled `title` of a segmented control in front (its segments share its width).
  [[nodiscard]] bool tapSegment(const std::string& title) {
    for (const auto& root : frontViews(window_)) {
      for (const auto& control : tavi::findViews<UISegmentedControl>(root)) {
        const size_t count = control->numberOfSegments();
        for (size_t i = 0; i < count; ++i) {
          if (control->titleForSegmentAtIndex(i) != title) continue;
          const CGRect frame = windowFrame(*control);
          const CGFloat width = frame.size.width / static_cast<CGFloat>(count);
          return tapReaching(control, CGPointMake(frame.origin.x + width * (static_cast<CGFloat>(i) + 0.5), CGRectGetMidY(frame)));
        }
      }
    }
    return false;
  }
  // The back button at the left of the top screen's navigation bar; nullptr at the bottom of a stack.
  std::shared_ptr<UIControl> backButton() const {
    window_->layoutIfNeeded();
    std::shared_ptr<UIControl> back;
    for (const auto& control : visibleControls(window_)) {
      if (!isBackButton(control)) continue;
      if (!back || windowFrame(*control).origin.x < windowFrame(*back).origin.x) back = control;
    }
    return back;
  }
  [[nodiscard]] bool tapBack() { return tapOn(backButton()); }
  // A tap on the tab bar's item `index`; true once that tab is the one shown.
  [[nodiscard]] bool tapTab(size_t index) {
    auto bar = tabBar();
    if (!bar || index >= bar->itemViews().size() || !tapOn(bar->itemViews()[index])) return false;
    auto tabs = std::dynamic_pointer_cast<UITabBarController>(window_->rootViewController());
    return tabs && tabs->selectedIndex() == index;
  }

  const std::vector<Outcome>& outcomes() const { return outcomes_; }
  // Every path visited, in order, with the class of the screen on top.
  const std::vector<std::pair<std::string, std::string>>& visited() const { return visited_; }

  // What a finger can tap on the window now, in a stable order.
  std::vector<Target> targets() const {
    std::vector<Target> found;
    std::map<std::string, int> seen;
    auto add = [&](const std::shared_ptr<UIView>& view, bool isControl) {
      Target t;
      t.view = view;
      t.isControl = isControl;
      t.label = labelOf(view);
      const std::string base = view->className() + "|" + t.label;
      t.key = base + "#" + std::to_string(seen[base]++);
      found.push_back(std::move(t));
    };
    auto tabBarView = tabBar();
    for (const auto& control : visibleControls(window_)) {
      if (std::dynamic_pointer_cast<UITextField>(control)) continue;  // fields are typed into, not tapped
      if (tabBarView && control->isDescendantOfView(tabBarView.get())) continue;  // the walk's own way between tabs
      if (isBackButton(control)) continue;  // the walk goes back by itself
      add(control, true);
    }
    // The first row of each section of a list shown, and one item of each collection: the rows of
    // a section open the same screen, while a list's sections are often things of their own.
    const auto front = frontViews(window_);
    auto inFront = [&](const std::shared_ptr<UIView>& view) {
      return std::any_of(front.begin(), front.end(), [&](const auto& root) { return view == root || view->isDescendantOfView(root.get()); });
    };
    for (const auto& table : tavi::findViews<UITableView>(window_)) {
      if (!inFront(table)) continue;
      if (!shownAndInteractive(*table)) continue;
      std::map<long, std::pair<long, std::shared_ptr<UITableViewCell>>> firstOfSection;
      for (const auto& cell : tavi::findViews<UITableViewCell>(table)) {
        // A row whose centre lies under a bar is not what a finger on that point reaches.
        if (!shownAndInteractive(*cell) || !centreOnScreen(*cell, *window_) || !cell->superview() || cell->isHidden() ||
            underABar(centreOf(*cell))) {
          continue;
        }
        const auto path = table->indexPathForCell(*cell);
        if (!path) continue;
        auto [it, added] = firstOfSection.try_emplace(path->section, path->row, cell);
        if (!added && path->row < it->second.first) it->second = {path->row, cell};
      }
      for (const auto& [section, row] : firstOfSection) add(row.second, false);
    }
    for (const auto& collection : tavi::findViews<UICollectionView>(window_)) {
      if (!inFront(collection)) continue;
      if (!shownAndInteractive(*collection)) continue;
      for (const auto& cell : tavi::findViews<UICollectionViewCell>(collection)) {
        if (shownAndInteractive(*cell) && centreOnScreen(*cell, *window_) && !underABar(centreOf(*cell))) {
          add(cell, false);
          break;
        }
      }
    }
    // Views that take taps of their own, smaller than the screen (a screen-wide recogniser is a
    // dismissal, not a thing to tap).
    const CGRect screen = window_->bounds();
    for (const auto& view : tavi::allViews(window_)) {
      if (std::dynamic_pointer_cast<UIControl>(view) || !takesTaps(*view) || !inFront(view) ||
          !shownAndInteractive(*view) || !centreOnScreen(*view, *window_)) {
        continue;
      }
      const CGRect frame = windowFrame(*view);
      if (frame.size.width * frame.size.height > screen.size.width * screen.size.height / 3) continue;
      if (tabBarView && view->isDescendantOfView(tabBarView.get())) continue;
      if (underABar(centreOf(*view))) continue;
      add(view, false);
    }
    return found;
  }

 private:
  struct Snapshot {
    const void* top = nullptr;
    bool presented = false;
    size_t stackDepth = 0;
    size_t windowSubviews = 0;
    uint64_t picture = 0;
    size_t requests = 0;
    const void* firstResponder = nullptr;
    size_t urls = 0;
  };

  std::shared_ptr<UITabBar> tabBar() const {
    auto tabs = std::dynamic_pointer_cast<UITabBarController>(window_->rootViewController());
    return tabs ? tabs->tabBar() : nullptr;
  }

  // Whether `point` lies under the tab bar or the top screen's navigation bar, where a finger
  // reaches the bar and not what scrolled under it.
  bool underABar(CGPoint point) const {
    auto screen = topScreen(window_);
    auto stack = screen ? screen->navigationController() : nullptr;
    for (const std::shared_ptr<UIView>& bar : {std::static_pointer_cast<UIView>(tabBar()),
                                               std::static_pointer_cast<UIView>(stack ? stack->navigationBar() : nullptr)}) {
      if (bar && tavi::isVisibleOnScreen(*bar) && CGRectContainsPoint(windowFrame(*bar), point)) return true;
    }
    return false;
  }

  bool isBackButton(const std::shared_ptr<UIControl>& control) const {
    auto screen = topScreen(window_);
    auto stack = screen ? screen->navigationController() : nullptr;
    if (!stack || stack->viewControllers().size() < 2) return false;
    auto bar = stack->navigationBar();
    if (!bar || !control->isDescendantOfView(bar.get())) return false;
    return CGRectGetMidX(windowFrame(*control)) < window_->bounds().size.width / 3;
  }
  // A finger's tap at `point`, and the settle; false (nothing tapped) when the touch there would not
  // reach `view`.
  bool tapReaching(const std::shared_ptr<UIView>& view, CGPoint point) {
    window_->layoutIfNeeded();
    if (!view || !view->window() || !touchReaches(window_, view, point)) return false;
    tap(point);
    settle();
    return true;
  }

  Snapshot snapshot() const {
    Snapshot s;
    auto top = topScreen(window_);
    s.top = top.get();
    s.presented = isPresented(top);
    if (top && top->navigationController()) s.stackDepth = top->navigationController()->viewControllers().size();
    s.windowSubviews = window_->subviews().size();
    window_->layoutIfNeeded();
    s.picture = UIViewRenderer::fingerprintOfView(*window_);
    s.requests = options_.requestCount ? options_.requestCount() : 0;
    s.firstResponder = UIResponder::currentFirstResponder().get();
    s.urls = UIApplication::sharedApplication().openedURLs().size();
    return s;
  }

  // Back to the tab's first screen with nothing over it, by the tab's bar item.
  bool backToTab(size_t tab) {
    (void)window_->endEditing(true);  // a field left editing by the last visit
    for (int i = 0; i < 5; ++i) {
      auto top = topScreen(window_);
      auto presenter = top ? top->presentingViewController() : nullptr;
      if (!presenter && top && top->navigationController()) presenter = top->navigationController()->presentingViewController();
      if (!presenter) break;
      presenter->dismissViewControllerAnimated(false);
    }
    std::vector<std::shared_ptr<UIView>> extra;
    for (const auto& v : window_->subviews()) {
      if (!baseline_.count(v.get())) extra.push_back(v);
    }
    // A panel over the window goes the way a person closes it, a tap on its ground beside its
    // items, so its owner hears of it; what stays after that is taken away.
    for (const auto& v : extra) {
      const CGRect frame = windowFrame(*v);
      const CGPoint ground = CGPointMake(frame.origin.x + 4, CGRectGetMaxY(frame) - 4);
      auto hit = window_->hitTest(ground, nullptr);
      if (hit && hit->isDescendantOfView(v.get()) && !std::dynamic_pointer_cast<UIControl>(hit)) {
        tap(ground);
        settle();
      }
      if (v->superview()) v->removeFromSuperview();
    }
    auto tabs = std::dynamic_pointer_cast<UITabBarController>(window_->rootViewController());
    if (!tabs) return false;
    for (const auto& child : tabs->viewControllers()) {
      if (auto stack = std::dynamic_pointer_cast<UINavigationController>(child)) {
        if (stack->presentedViewController()) stack->dismissViewControllerAnimated(false);
        (void)stack->popToRootViewControllerAnimated(false);  // the screens popped are not needed
      }
    }
    settle();
    auto bar = tabBar();
    if (!bar || tab >= bar->itemViews().size()) return false;
    tap(centreOf(*bar->itemViews()[tab]));
    settle();
    return tabs->selectedIndex() == tab;
  }

  // Steps the clock a frame at a time until the picture differs from `picture`, reporting the real
  // time since `started`; then the rest of the settle time.
  void timeFirstChange(std::chrono::steady_clock::time_point started, uint64_t picture, const std::string& path,
                       const std::string& key) {
    constexpr double kFrame = 1.0 / 60;
    double stepped = 0;
    for (; stepped < options_.settle; stepped += kFrame) {
      tavi::runPendingTasks();
      window_->layoutIfNeeded();
      if (UIViewRenderer::fingerprintOfView(*window_) != picture) {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
        options_.tapTimed(path, key, spent.count());
        break;
      }
      tavi::RunLoop::main().runFor(kFrame);
    }
    if (stepped < options_.settle) tavi::RunLoop::main().runFor(options_.settle - stepped);
  }

  std::shared_ptr<UIView> find(const std::string& key) const {
    for (const auto& t : targets()) {
      if (t.key == key) return t.view;
    }
    return nullptr;
  }

  // Back to the tab's first screen and the taps of `path` again; false when one is gone.
  bool replay(size_t tab, const std::vector<std::string>& path) {
    if (!backToTab(tab)) return false;
    for (const auto& key : path) {
      auto view = find(key);
      if (!view) return false;
      tap(centreOf(*view));
      settle();
    }
    return true;
  }

  static std::string describe(size_t tab, const std::vector<std::string>& path) {
    std::string text = "tab " + std::to_string(tab);
    for (const auto& key : path) text += " > " + key.substr(key.find('|') + 1);
    return text;
  }

  void explore(size_t tab, const std::vector<std::string>& path, const Hook& hook) {
    if (!replay(tab, path)) {
      outcomes_.push_back({describe(tab, path), "", Outcome::Kind::Lost, "the path could not be replayed"});
      return;
    }
    // The screen's targets are tapped first and the hook comes last, on the screen replayed once
    // more: what a hook does (a search field taking focus turns a list into its search) never
    // changes what the taps find.
    std::vector<std::string> keys;
    if (static_cast<int>(path.size()) < options_.depth) {
      for (const auto& t : targets()) {
        if (!options_.skipLabels.count(t.label)) keys.push_back(t.key);
      }
    }
    for (const auto& key : keys) {
      if (!replay(tab, path)) {
        outcomes_.push_back({describe(tab, path), key, Outcome::Kind::Lost, "the path could not be replayed"});
        return;
      }
      auto view = find(key);
      if (!view) continue;  // gone since the list was made (a row replaced by an answer)
      const Snapshot before = snapshot();
      const bool wasSelected = [&] {
        auto c = std::dynamic_pointer_cast<UIControl>(view);
        return c && c->isSelected();
      }();
      bool reached = touchReaches(window_, view);
      auto control = std::dynamic_pointer_cast<UIControl>(view);
      const UIControlEvents tapEvents = UIControlEventTouchUpInside | UIControlEventValueChanged;
      const bool actsOnTap = control && (control->allControlEvents() & tapEvents) != 0;
      int actions = 0;
      static const char kProbe[] = "walk-probe";
      if (control) {
        control->addTarget(tavi::bindBlock(kProbe, [&actions](tavi::Object*) { ++actions; }), tapEvents);
      }
      const auto started = std::chrono::steady_clock::now();
      tap(centreOf(*view));
      // By its name as a string: a bare character array would take the member-action overload, remove
      // nothing, and leave this probe on the control, so the control's next probe (kept once under
      // the same name) would count into a finished tap's counter and the tap would read as missed.
      if (control) control->removeTarget(nullptr, std::string(kProbe), UIControlEventAllEvents);
      if (options_.tapTimed) {
        timeFirstChange(started, before.picture, describe(tab, path), key);
      } else {
        settle();
      }
      const Snapshot after = snapshot();
      Outcome outcome{describe(tab, path), key, Outcome::Kind::Changed, ""};
      if (actsOnTap && actions == 0) {
        outcome.kind = Outcome::Kind::Missed;
        outcome.detail = reached ? "the touch reached it but a recogniser took the tap" : "hit-testing lands elsewhere";
      } else if (after.top != before.top && after.presented && !before.presented) {
        outcome.kind = Outcome::Kind::Presented;
      } else if (after.top != before.top || after.stackDepth != before.stackDepth) {
        outcome.kind = Outcome::Kind::Pushed;
      } else if (after.windowSubviews > before.windowSubviews) {
        outcome.kind = Outcome::Kind::Overlay;
      } else if (after.picture == before.picture && after.requests == before.requests &&
                 after.firstResponder == before.firstResponder && after.urls == before.urls) {
        // Only a control promises an action; a row or picture that does nothing on a tap is how it
        // was made. The item already chosen (a page, a segment) has nothing more to do.
        outcome.kind = Outcome::Kind::Dead;
        if (!control) outcome.detail = "not a control";
        if (control && control->allControlEvents() == 0) outcome.detail = "no action of its own";
        if (control && wasSelected) outcome.detail = "already chosen";
      }
      outcomes_.push_back(outcome);
      const bool opened = outcome.kind == Outcome::Kind::Pushed || outcome.kind == Outcome::Kind::Presented ||
                          outcome.kind == Outcome::Kind::Overlay;
      if (opened) {
        auto next = path;
        next.push_back(key);
        explore(tab, next, hook);
      }
    }
    if (!keys.empty() && !replay(tab, path)) {
      outcomes_.push_back({describe(tab, path), "", Outcome::Kind::Lost, "the path could not be replayed"});
      return;
    }
    Visit visit{tab, describe(tab, path), static_cast<int>(path.size()), window_, topScreen(window_)};
    visited_.push_back({visit.path, visit.screen ? visit.screen->className() : ""});
    if (hook) hook(visit);
  }

  std::shared_ptr<UIWindow> window_;
  Options options_;
  std::set<const UIView*> baseline_;
  std::vector<Outcome> outcomes_;
  std::vector<std::pair<std::string, std::string>> visited_;
};

}  // namespace screen_walk
