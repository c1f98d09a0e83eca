// The screen, windows and the application object.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

// The device screen: 375 × 667 points at scale 2 unless a test sets another size.
class UIScreen {
 public:
  static UIScreen& mainScreen();
  CGRect bounds() const { return bounds_; }
  CGFloat scale() const { return scale_; }
  // Tests that need another device size; windows made later take the new bounds.
  void setBounds(CGRect bounds) { bounds_ = bounds; }
  void setScale(CGFloat scale) { scale_ = scale; }

 private:
  CGRect bounds_{{0, 0}, {375, 667}};
  CGFloat scale_ = 2;
};

using UIWindowLevel = CGFloat;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

// A window: the root of a view tree that is on screen once made visible. It owns its root
// controller and shows the root's view at the bottom; views added later (overlays, HUDs, presented
// screens) lie above it. Windows register with the application while they live.
class UIWindow : public UIView {
 public:
  UIWindow() : UIWindow(UIScreen::mainScreen().bounds()) {}
  explicit UIWindow(CGRect frame);
  ~UIWindow() override;
  void didInit() override;

  std::shared_ptr<UIViewController> rootViewController() const { return root_; }
  // Replaces the root: the old root's view leaves (disappearing), the new one fills the window
  // (appearing, when the window is visible). Wrap it in UIView::transitionWithView for a dissolve.
  void setRootViewController(const std::shared_ptr<UIViewController>& controller);

  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  UIWindowLevel windowLevel() const { return level_; }
  void setWindowLevel(UIWindowLevel level) { level_ = level; }

  // Delivers a touch event: hit-testing at touch-down, gesture recognisers, then the views.
  void sendEvent(UIEvent& event);
  // The escape gesture (a host's Escape key): asks accessibilityPerformEscape of the frontmost
  // screen's first responder when it has one, else of that screen (the last one presented over the
  // root, else the root), then along the responder chain until one takes it. False when none did.
  bool performEscape();

  std::shared_ptr<UIResponder> nextResponder() const override;
  void setFrame(CGRect frame) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<UIViewController> root_;
  UIWindowLevel level_ = UIWindowLevelNormal;
};

using UIWindowPtr = std::shared_ptr<UIWindow>;

enum class UIApplicationState { Active, Inactive, Background };

class UIApplication;

// The application's delegate: optional operations with empty defaults.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(UIApplication& /*application*/,
                                             const nlohmann::ordered_json& /*launchOptions*/) {
    return true;
  }
  virtual void applicationWillResignActive(UIApplication&) {}
  virtual void applicationDidEnterBackground(UIApplication&) {}
  virtual void applicationWillEnterForeground(UIApplication&) {}
  virtual void applicationDidBecomeActive(UIApplication&) {}
  virtual void applicationWillTerminate(UIApplication&) {}
  // A URL handed to the application by another one; true when handled.
  virtual bool openURL(UIApplication&, const std::string& /*url*/) { return false; }
  // The application's main window, when the delegate has one.
  virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
};

// The application: its delegate and state, its windows, the URL schemes it can hand URLs to, the
// icon badge and the status bar. One per process (sharedApplication), never destroyed, so it outlives
// every window, also one let go at exit; its delegate stays until setDelegate(nullptr), which the host
// calls once the run is over. Main thread.
class UIApplication : public UIResponder {
 public:
  static UIApplication& sharedApplication();
  static std::shared_ptr<UIApplication> sharedApplicationRef();

  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

  UIApplicationState applicationState() const { return state_; }
  // Moves to `state` the way the system does, telling the delegate and posting the notifications
  // "UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification",
  // "UIApplicationWillEnterForegroundNotification" and "UIApplicationDidBecomeActiveNotification"
  // for each step on the way (Active → Inactive → Background and back).
  void setApplicationState(UIApplicationState state);

  // Every live window, in creation order; the key window.
  std::vector<std::shared_ptr<UIWindow>> windows() const;
  std::shared_ptr<UIWindow> keyWindow() const;

  // Other applications (and system services) are URL schemes registered here: canOpenURL is true
  // for a URL whose scheme ("weixin" of "weixin://…", case-insensitive) is registered; openURL hands
  // it to that scheme's handler and reports whether it was taken. Every URL given to openURL is
  // recorded, taken or not.
  using URLHandler = std::function<bool(const std::string& url)>;
  void registerURLScheme(const std::string& scheme, URLHandler handler);
  void unregisterURLScheme(const std::string& scheme);
  bool canOpenURL(const std::string& url) const;
  [[nodiscard]] bool openURL(const std::string& url);
  void openURL(const std::string& url, const std::function<void(bool success)>& completion);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

  long applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(long number) { badge_ = number < 0 ? 0 : number; }
  UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(UIStatusBarStyle style, bool /*animated*/ = false) { statusBarStyle_ = style; }
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden, bool /*animated*/ = false) { statusBarHidden_ = hidden; }
  bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
  void setNetworkActivityIndicatorVisible(bool visible) { networkActivity_ = visible; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

  // Back to a fresh application: no delegate, no schemes, no key window, active, badge 0 (tests).
  void reset();

  // Used by UIWindow.
  void registerWindow(UIWindow* window);
  void unregisterWindow(UIWindow* window);
  void setKeyWindow(UIWindow* window) { keyWindow_ = window; }
  UIWindow* keyWindowRaw() const { return keyWindow_; }

 private:
  std::shared_ptr<UIApplicationDelegate> delegate_;
  UIApplicationState state_ = UIApplicationState::Active;
  std::vector<UIWindow*> windows_;
  UIWindow* keyWindow_ = nullptr;
  std::map<std::string, URLHandler> schemes_;
  std::vector<std::string> openedURLs_;
  long badge_ = 0;
  UIStatusBarStyle statusBarStyle_ = UIStatusBarStyle::Default;
  bool statusBarHidden_ = false;
  bool networkActivity_ = false;
  bool idleTimerDisabled_ = false;
};
