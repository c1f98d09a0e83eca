/*
 * Implements the screen, the windows and the application object that ties them together. A window
 * registers itself as a raw pointer when constructed and leaves the list when destroyed; the
 * application locks those pointers into shared ones when asked for them. Windows swap root
 * controllers with paired appearance calls and pass the escape gesture along the responder chain.
 * The application also walks through its states step by step and hands URLs to handlers by scheme.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/ui/animation_internal.h"

UIScreen& UIScreen::mainScreen() {
  static UIScreen screen;
  return screen;
}

// ---------------------------------------------------------------------------------------------
// UIWindow

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
  // A window starts hidden, and the hidden flag later decides whether a root controller gets
  // appearance calls.
  setHidden(true);
  // No shared pointer owns the window during construction, so windows() passes over this entry
  // until one does.
  UIApplication::sharedApplication().registerWindow(this);
}

// Unregistering also clears the key window if it was this one, so no dangling pointer stays
// behind.
UIWindow::~UIWindow() { UIApplication::sharedApplication().unregisterWindow(this); }

void UIWindow::didInit() { UIView::didInit(); }

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
  TAVI_UI_ASSERT_MAIN();
  // Setting the same root again must not make it disappear and reappear.
  if (controller == root_) return;
  std::shared_ptr<UIViewController> old = root_;
  bool visible = !isHidden();
  if (old) {
    // Screens the old tree presented leave with it.
    if (old->presentedViewController()) old->dismissViewControllerAnimated(false);
    if (visible) old->beginAppearanceTransition(false, false);
    // Asks only for a view already loaded, so none is created just to be removed. The superview
    // check leaves alone a view that has since moved elsewhere.
    if (auto v = old->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
    if (visible) old->endAppearanceTransition();
  }
  root_ = controller;
  if (!controller) return;
  auto view = controller->view();
  view->setFrame(bounds());
  view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // The view enters the tree between begin and end, mirroring the way the old one left. A hidden
  // window skips both calls, and makeKeyAndVisible() makes them once it is shown.
  if (visible) controller->beginAppearanceTransition(true, false);
  insertSubview(view, 0);
  if (visible) controller->endAppearanceTransition();
}

void UIWindow::makeKeyAndVisible() {
  makeKeyWindow();
  // A window already on screen only becomes key; its root does not appear a second time.
  if (isHidden()) {
    setHidden(false);
    tavi::ui_detail::scheduleLayoutPass();
    if (root_) {
      root_->beginAppearanceTransition(true, false);
      root_->endAppearanceTransition();
    }
  }
}

void UIWindow::makeKeyWindow() { UIApplication::sharedApplication().setKeyWindow(this); }

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication().keyWindowRaw() == this; }

std::shared_ptr<UIResponder> UIWindow::nextResponder() const { return UIApplication::sharedApplicationRef(); }

bool UIWindow::performEscape() {
  std::shared_ptr<UIViewController> front = root_;
  while (front && front->presentedViewController()) front = front->presentedViewController();
  if (!front) return false;
  std::shared_ptr<UIResponder> responder = front;
  // Typing on the frontmost screen starts the chain there, as the escape reaches the focused element first.
  auto first = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
  // isViewLoaded() is asked first so that view() does not load one. If the first responder lies
  // outside the frontmost screen, the chain starts at that screen's controller.
  if (first && front->isViewLoaded() && first->isDescendantOfView(front->view().get())) responder = first;
  for (; responder; responder = responder->nextResponder()) {
    if (responder->accessibilityPerformEscape()) return true;
  }
  return false;
}

void UIWindow::setFrame(CGRect frame) { UIView::setFrame(frame); }

void UIWindow::layoutSubviews() {
  UIView::layoutSubviews();
  if (root_) {
    // The root's view follows the window's size only while it is still a direct child of this
    // window.
    if (auto v = root_->viewIfLoaded(); v && v->superview().get() == this) v->setFrame(bounds());
  }
}

// ---------------------------------------------------------------------------------------------
// UIApplication

UIApplication& UIApplication::sharedApplication() { return *sharedApplicationRef(); }

std::shared_ptr<UIApplication> UIApplication::sharedApplicationRef() {
  // Never destroyed, like the first responder's and the keyboard's records: a window goes whenever
  // its last holder lets go of it, at exit too (a static made before the application, a screen a
  // singleton keeps), and it leaves the application's list on its way out.
  static auto* app = new std::shared_ptr<UIApplication>(std::make_shared<UIApplication>());
  return *app;
}

void UIApplication::registerWindow(UIWindow* window) { windows_.push_back(window); }

void UIApplication::unregisterWindow(UIWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (keyWindow_ == window) keyWindow_ = nullptr;
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
  std::vector<std::shared_ptr<UIWindow>> result;
  for (UIWindow* w : windows_) {
    // A window whose last shared owner has let go cannot be locked and is left out, even if it is
    // still on the list while being destroyed.
    if (auto strong = w->weak_from_this().lock()) result.push_back(std::static_pointer_cast<UIWindow>(strong));
  }
  return result;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const {
  if (!keyWindow_) return nullptr;
  auto strong = keyWindow_->weak_from_this().lock();
  return strong ? std::static_pointer_cast<UIWindow>(strong) : nullptr;
}

// Takes one step per turn until the target is reached, and does nothing if already there. From
// Background to Active it passes Inactive: WillEnterForeground is sent, then DidBecomeActive. The
// "will" messages go out while the old state still holds, the "did" messages once the new one is
// set, and the delegate hears each before the notification is posted.
void UIApplication::setApplicationState(UIApplicationState target) {
  auto& center = tavi::NotificationCenter::defaultCenter();
  // The copy keeps one delegate alive and in use for the whole walk, even if a callback replaces
  // it.
  auto delegate = delegate_;
  while (state_ != target) {
    if (state_ == UIApplicationState::Active) {
      if (delegate) delegate->applicationWillResignActive(*this);
      center.post("UIApplicationWillResignActiveNotification", this);
      state_ = UIApplicationState::Inactive;
    } else if (state_ == UIApplicationState::Inactive && target == UIApplicationState::Background) {
      state_ = UIApplicationState::Background;
      if (delegate) delegate->applicationDidEnterBackground(*this);
      center.post("UIApplicationDidEnterBackgroundNotification", this);
    } else if (state_ == UIApplicationState::Background) {
      if (delegate) delegate->applicationWillEnterForeground(*this);
      center.post("UIApplicationWillEnterForegroundNotification", this);
      state_ = UIApplicationState::Inactive;
    } else {  // Inactive → Active
      state_ = UIApplicationState::Active;
      if (delegate) delegate->applicationDidBecomeActive(*this);
      center.post("UIApplicationDidBecomeActiveNotification", this);
    }
  }
}

namespace {
std::string schemeOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  return tavi::toLower(url.substr(0, colon));
}
}  // namespace

void UIApplication::registerURLScheme(const std::string& scheme, URLHandler handler) {
  // Lower-cased to match schemeOf(). Registering a scheme again replaces its handler.
  schemes_[tavi::toLower(scheme)] = std::move(handler);
}

void UIApplication::unregisterURLScheme(const std::string& scheme) { schemes_.erase(tavi::toLower(scheme)); }

bool UIApplication::canOpenURL(const std::string& url) const {
  std::string scheme = schemeOf(url);
  return !scheme.empty() && schemes_.count(scheme) != 0;
}

bool UIApplication::openURL(const std::string& url) {
  openedURLs_.push_back(url);
  auto it = schemes_.find(schemeOf(url));
  if (it == schemes_.end() || !it->second) return false;
  // Called through a copy, so a handler may unregister or replace its own scheme while it runs.
  URLHandler handler = it->second;
  return handler(url);
}

void UIApplication::openURL(const std::string& url, const std::function<void(bool)>& completion) {
  bool ok = openURL(url);
  // Runs before openURL returns, not on a later turn of the loop.
  if (completion) completion(ok);
}

// Leaves windows_ alone, since live windows still have to unregister themselves. The state is set
// directly, so neither delegate nor observers hear of it.
void UIApplication::reset() {
  delegate_.reset();
  state_ = UIApplicationState::Active;
  keyWindow_ = nullptr;
  schemes_.clear();
  openedURLs_.clear();
  badge_ = 0;
  statusBarStyle_ = UIStatusBarStyle::Default;
  statusBarHidden_ = false;
  networkActivity_ = false;
  idleTimerDisabled_ = false;
}
