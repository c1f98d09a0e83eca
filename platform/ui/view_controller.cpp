/*
 * Loads a controller's view on first use, walks controllers through appearing and disappearing,
 * and keeps two sets of links between them: containment (parent and children) and presentation
 * (presenter and presented). Presenting and dismissing work on the root of the containment chain,
 * so a child's request acts on its outermost container. Both bracket the change with
 * beginAppearanceTransition and endAppearanceTransition, which pass the calls on to children whose
 * views are inside. The closing half runs at once when unanimated; otherwise the main run loop
 * runs it later, from a timer or at the end of a frame-by-frame slide.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/window.h"

UIViewController::~UIViewController() = default;

// The class name is the fallback, so a nib named after its controller is found without being set.
std::string UIViewController::nibName() const { return nibName_.empty() ? className() : nibName_; }

std::shared_ptr<UIView> UIViewController::view() {
  TAVI_UI_ASSERT_MAIN();
  // loading_ stops recursion: a loadView that asks for view() gets whatever is set so far,
  // possibly null, rather than starting a second load.
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_) view_ = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    view_->setViewController(sharedAs<UIViewController>());
    loading_ = false;
    // Runs after the view is stored and loading_ is cleared, so viewDidLoad can call view()
    // freely.
    viewDidLoad();
  }
  return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
  // The old view must lose its link here, or it would go on naming this controller as its own.
  // Setting null makes the next view() load afresh, viewDidLoad included.
  if (view_ && view_ != view) view_->setViewController(nullptr);
  view_ = std::move(view);
  if (view_) view_->setViewController(sharedAs<UIViewController>());
}

void UIViewController::loadView() {
  std::string name = nibName();
  if (tavi::InterfaceBuilder::hasNib(name)) {
    auto objects = tavi::InterfaceBuilder::loadNibNamed(name, sharedAs<UIResponder>());
    // Loading with this controller as owner may already have set view_; otherwise the first
    // top-level object that is a view is taken. A nib that yields no view falls through to the
    // plain one below.
    if (!view_) {
      for (const auto& object : objects) {
        if (auto v = std::dynamic_pointer_cast<UIView>(object)) {
          view_ = v;
          break;
        }
      }
    }
    if (view_) return;
  }
  auto v = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
  v->setBackgroundColor(std::nullopt);
  view_ = v;
}

// ---- appearance

void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  // A repeated begin in the same direction is ignored, so viewWillAppear is not sent twice. A
  // begin in the opposite direction is accepted midway: Appearing turns to Disappearing, and the
  // end then sends viewDidDisappear with no viewDidAppear between.
  if (isAppearing) {
    if (appearState_ == AppearState::Appeared || appearState_ == AppearState::Appearing) return;
    // Loads the view if needed, so viewDidLoad comes before viewWillAppear.
    view();
    appearState_ = AppearState::Appearing;
    lastAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearState_ == AppearState::Disappeared || appearState_ == AppearState::Disappearing) return;
    appearState_ = AppearState::Disappearing;
    lastAnimated_ = animated;
    viewWillDisappear(animated);
  }
  forwardAppearance(true, isAppearing, animated);
}

void UIViewController::endAppearanceTransition() {
  // Does nothing when no transition is open. The animated flag is the one remembered from the
  // begin call, so both halves report the same value.
  if (appearState_ == AppearState::Appearing) {
    appearState_ = AppearState::Appeared;
    viewDidAppear(lastAnimated_);
    forwardAppearance(false, true, lastAnimated_);
  } else if (appearState_ == AppearState::Disappearing) {
    appearState_ = AppearState::Disappeared;
    viewDidDisappear(lastAnimated_);
    forwardAppearance(false, false, lastAnimated_);
  }
}

void UIViewController::forwardAppearance(bool begin, bool isAppearing, bool animated) {
  if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return;
  // Iterates over a copy, because an appearance callback may add or remove children.
  std::vector<std::shared_ptr<UIViewController>> children = children_;
  for (const auto& child : children) {
    auto childView = child->viewIfLoaded();
    // Children that are not loaded, or whose view lies outside this view, are skipped; a container
    // can thus hold children it is not showing without their being told they appear.
    if (!childView || !childView->isDescendantOfView(view_.get())) continue;
    if (begin) {
      child->beginAppearanceTransition(isAppearing, animated);
    } else {
      child->endAppearanceTransition();
    }
  }
}

// ---- bars

void UIViewController::setTitle(std::string title) {
  title_ = std::move(title);
  navigationItem().setTitle(title_);
  // A tab item not yet made needs no update: tabBarItem() copies title_ when it creates one.
  if (tabBarItem_) tabBarItem_->setTitle(title_);
}

UINavigationItem& UIViewController::navigationItem() { return *navigationItemRef(); }

std::shared_ptr<UINavigationItem> UIViewController::navigationItemRef() {
  if (!navigationItem_) {
    navigationItem_ = std::make_shared<UINavigationItem>();
    navigationItem_->setTitle(title_);
  }
  return navigationItem_;
}

std::shared_ptr<UITabBarItem> UIViewController::tabBarItem() {
  if (!tabBarItem_) {
    tabBarItem_ = std::make_shared<UITabBarItem>();
    tabBarItem_->setTitle(title_);
  }
  return tabBarItem_;
}

void UIViewController::setNeedsStatusBarAppearanceUpdate() {
  auto& app = UIApplication::sharedApplication();
  app.setStatusBarStyle(preferredStatusBarStyle());
  app.setStatusBarHidden(prefersStatusBarHidden());
}

// ---- children

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
  if (!child || child.get() == this) return;
  auto self = sharedAs<UIViewController>();
  if (child->parentViewController() == self) return;
  // Leaves the old parent first, so a child is not listed under two. Only the will-move call is
  // made here; didMoveToParentViewController is left to the caller.
  if (child->parentViewController()) child->removeFromParentViewController();
  child->willMoveToParentViewController(self);
  children_.push_back(child);
  child->parent_ = self;
}

void UIViewController::removeFromParentViewController() {
  auto parent = parentViewController();
  if (!parent) return;
  // This reference keeps the controller alive if the parent's list held the last one. The view is
  // left in its superview.
  auto self = sharedAs<UIViewController>();
  auto& list = parent->children_;
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

// ---- presentation

namespace {

std::shared_ptr<UIViewController> rootAncestor(std::shared_ptr<UIViewController> c) {
  while (auto parent = c->parentViewController()) c = parent;
  return c;
}

// For these styles the presenter gets disappear and appear calls of its own; under other styles it
// counts as still on screen.
bool coversPresenter(UIModalPresentationStyle style) {
  return style == UIModalPresentationStyle::FullScreen || style == UIModalPresentationStyle::PageSheet ||
         style == UIModalPresentationStyle::FormSheet || style == UIModalPresentationStyle::CurrentContext;
}

void afterTransition(bool animated, std::function<void()> step) {
  if (animated) {
    tavi::RunLoop::main().scheduleAfter(UIViewController::kTransitionDuration, std::move(step));
  } else {
    step();
  }
}

// A screen leaving by sliding down off the window. The renderer draws views where they are, not
// where a block animation would show them mid-way, so the slide moves the views themselves, one step
// a frame, and each step is work the host redraws after. Its clock starts at its first step, on the
// turn after the one that asked for it: whatever that turn still does (the screen uncovered getting
// ready to appear), the person sees the slide whole. `done` runs as it ends, the views off the window.
struct SlideAway {
  static constexpr double kStep = 1.0 / 60;
  std::vector<std::pair<std::weak_ptr<UIView>, CGAffineTransform>> views;  // with the transform each had
  CGFloat distance = 0;
  // Negative until the first step sets it.
  double start = -1;
  std::function<void()> done;

  static void begin(std::shared_ptr<SlideAway> slide) {
    tavi::RunLoop::main().scheduleAfter(0, [slide = std::move(slide)] { step(slide); });
  }
  static void step(const std::shared_ptr<SlideAway>& slide) {
    const double now = tavi::Clock::current().monotonic();
    if (slide->start < 0) slide->start = now;
    const double end = slide->start + UIViewController::kTransitionDuration;
    const double t = std::clamp((now - slide->start) / UIViewController::kTransitionDuration, 0.0, 1.0);
    // Eases in and out: with a distance of 800, a quarter of the time gives 0.15625, or 125
    // points, and half the time gives 400.
    const double eased = t * t * (3 - 2 * t);
    for (const auto& [weak, own] : slide->views) {
      if (auto view = weak.lock()) {
        // The view's own transform applies first and the shift second, so the slide goes straight
        // down even for a rotated or scaled view.
        view->setTransform(CGAffineTransformConcat(own, CGAffineTransformMakeTranslation(0, slide->distance * eased)));
      }
    }
    if (now < end) {
      // Capping at `end` makes the last step land on t = 1 instead of overshooting by part of a
      // frame.
      tavi::RunLoop::main().scheduleAt(std::min(now + kStep, end), [slide] { step(slide); });
      return;
    }
    // Must come before the transforms are restored: `done` takes the views out of the window, and
    // restoring first would put them back in place while still in it.
    if (slide->done) slide->done();
    // Off the window now; a screen presented again comes back where it stood.
    for (const auto& [weak, own] : slide->views) {
      if (auto view = weak.lock()) view->setTransform(own);
    }
  }
};

// Screens that cover their presenter and come up from the bottom leave the same way; those laid over
// a screen (alerts, sheets, pop-overs) have their own ways.
bool slidesAway(const UIViewController& presented) {
  return coversPresenter(presented.modalPresentationStyle()) &&
         presented.modalTransitionStyle() == UIModalTransitionStyle::CoverVertical;
}

}  // namespace

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
  if (auto p = presenting_.lock()) return p;
  // A controller inside a presented container answers the container's presenter.
  for (auto parent = parentViewController(); parent; parent = parent->parentViewController()) {
    if (auto p = parent->presenting_.lock()) return p;
  }
  return nullptr;
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             Completion completion) {
  TAVI_UI_ASSERT_MAIN();
  auto host = rootAncestor(sharedAs<UIViewController>());
  // A refused call returns without running the completion.
  if (!controller || controller == host || host->presented_ || controller->presenting_.lock()) {
    TAVI_LOG(Warning, "ui", "present refused: " + className() + " already presents or the screen is presented");
    return;
  }
  // Linked before the view loads, so another present through the same host from within viewDidLoad
  // is refused.
  host->presented_ = controller;
  controller->presenting_ = host;
  controller->beingPresented_ = true;

  std::shared_ptr<UIWindow> window = host->view_ ? host->view_->window() : nullptr;
  if (!window) window = UIApplication::sharedApplication().keyWindow();
  auto view = controller->view();
  if (window) {
    view->setFrame(window->bounds());
    window->addSubview(view);
  }
  bool covers = coversPresenter(controller->presentationStyle_);
  controller->beginAppearanceTransition(true, animated);
  if (covers) host->beginAppearanceTransition(false, animated);
  // The captured pointers keep both controllers alive until the transition ends.
  afterTransition(animated, [host, controller, covers, completion = std::move(completion)] {
    controller->endAppearanceTransition();
    if (covers) host->endAppearanceTransition();
    controller->beingPresented_ = false;
    if (completion) completion();
  });
}

void UIViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
  TAVI_UI_ASSERT_MAIN();
  auto root = rootAncestor(sharedAs<UIViewController>());
  // A root that presents something dismisses that; otherwise it is dismissed itself. With A
  // presenting B and B presenting C, B or C drops C, while A drops both.
  std::shared_ptr<UIViewController> host = root->presented_ ? root : root->presenting_.lock();
  if (!host || !host->presented_) return;
  std::shared_ptr<UIViewController> presented = host->presented_;
  if (presented->beingDismissed_) return;

  // Everything presented above `presented` goes with it; only the top one is on screen.
  std::vector<std::shared_ptr<UIViewController>> chain;
  for (auto c = presented; c; c = c->presented_) chain.push_back(c);
  for (const auto& c : chain) c->beingDismissed_ = true;
  bool covers = coversPresenter(presented->presentationStyle_);
  // Topmost first, the reverse of the order they were presented in.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
  if (covers) host->beginAppearanceTransition(true, animated);
  auto finish = [host, chain, covers, completion = std::move(completion)] {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const auto& c = *it;
      // Taken out before the end call, so viewDidDisappear finds the view already off the window.
      if (auto v = c->viewIfLoaded()) v->removeFromSuperview();
      c->endAppearanceTransition();
      c->presented_.reset();
      c->presenting_.reset();
      c->beingDismissed_ = false;
    }
    // Cleared before the host's end call and the completion, so either may present a new screen
    // straight away.
    if (host->presented_ == chain.front()) host->presented_.reset();
    if (covers) host->endAppearanceTransition();
    if (completion) completion();
  };
  auto slide = std::make_shared<SlideAway>();
  if (animated && slidesAway(*presented)) {
    // The lowest dismissed screen decides the style, and those above it slide along.
    for (const auto& c : chain) {
      auto v = c->viewIfLoaded();
      auto window = v ? v->window() : nullptr;
      if (!window) continue;
      slide->distance = std::max(slide->distance, window->bounds().size.height);
      slide->views.emplace_back(v, v->transform());
    }
  }
  // Also the path for an animated dismissal with no view in a window: the closing steps then wait
  // on the plain timer.
  if (slide->views.empty()) {
    afterTransition(animated, std::move(finish));
    return;
  }
  slide->done = std::move(finish);
  SlideAway::begin(std::move(slide));
}

// ---- containers

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
  for (auto c = parentViewController(); c; c = c->parentViewController()) {
    // Shares ownership with `c` while pointing at `nav`. The search starts at the parent, so a
    // navigation controller does not return itself.
    if (auto* nav = c->navigationControllerSelf()) return std::shared_ptr<UINavigationController>(c, nav);
  }
  return nullptr;
}

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
  for (auto c = parentViewController(); c; c = c->parentViewController()) {
    if (auto* tab = c->tabBarControllerSelf()) return std::shared_ptr<UITabBarController>(c, tab);
  }
  return nullptr;
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
  // Reads view_ directly, so walking the responder chain does not load a view.
  if (view_) {
    if (auto s = view_->superview()) return s;
  }
  if (auto p = parentViewController()) return p;
  return presenting_.lock();
}
