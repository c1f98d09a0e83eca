// UIViewController: the owner of one screen's view, its life-cycle calls and its place among other
// controllers (children, presented screens, navigation and tab containers).
//
// What subclasses and containers may rely on:
//  - The view is made on first use of view(): loadView (the interface builder registered under
//    nibName(), by default the class name, else a plain view the size of the main screen), then
//    viewDidLoad, once.
//  - Appearance calls come in pairs and in order (viewWillAppear → viewDidAppear, viewWillDisappear →
//    viewDidDisappear) and are never repeated for a state already reached. Containers drive them
//    with beginAppearanceTransition / endAppearanceTransition; a controller forwards them to the
//    children whose views are inside its own view.
//  - present / dismiss: non-animated transitions finish before the call returns; animated ones
//    finish, and call their completion, kTransitionDuration seconds later on the main run loop's
//    clock. A screen over the whole window that came up from the bottom (full screen, cover
//    vertical) slides down off it as it is dismissed, moved a step each frame; its time counts from
//    the first step, on the main loop's next turn. The presented controller is owned by its
//    presenter until dismissed.
//  - navigationController() / tabBarController() find the nearest container up the parent chain:
//    container classes override navigationControllerSelf() / tabBarControllerSelf() to return this.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/bar_item.h"
#include "platform/ui/responder.h"
#include "platform/ui/view.h"

class UINavigationController;
class UITabBarController;

enum class UIStatusBarStyle { Default, LightContent };
enum class UIModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext, Custom, OverFullScreen, OverCurrentContext, Popover };
enum class UIModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };
enum class UIInterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };

using UIInterfaceOrientationMask = unsigned;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortrait = 1 << 1;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeLeft = 1 << 4;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeRight = 1 << 3;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortraitUpsideDown = 1 << 2;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscape = (1 << 4) | (1 << 3);
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4);
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4);

class UIViewController : public UIResponder {
 public:
  // Seconds an animated present, dismiss, push or pop takes.
  static constexpr double kTransitionDuration = 0.35;

  UIViewController() = default;
  // initWithNibName: the interface builder registered under `nibName` makes the view.
  explicit UIViewController(std::string nibName) : nibName_(std::move(nibName)) {}
  ~UIViewController() override;

  // ---- the view
  std::shared_ptr<UIView> view();
  std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<UIView> view);
  void loadViewIfNeeded() { view(); }
  // The interface builder's name: the one given, else the class name.
  std::string nibName() const;
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };
  AppearState appearState() const { return appearState_; }
  // True between viewDidAppear and viewWillDisappear... plus while appearing.
  bool isVisible() const { return appearState_ == AppearState::Appearing || appearState_ == AppearState::Appeared; }
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }

  // ---- title and bars
  const std::string& title() const { return title_; }
  // Also the navigation item's and the tab bar item's title.
  virtual void setTitle(std::string title);
  UINavigationItem& navigationItem();
  std::shared_ptr<UINavigationItem> navigationItemRef();
  std::shared_ptr<UITabBarItem> tabBarItem();
  void setTabBarItem(std::shared_ptr<UITabBarItem> item) { tabBarItem_ = std::move(item); }
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }
  bool automaticallyAdjustsScrollViewInsets() const { return adjustsScrollViewInsets_; }
  void setAutomaticallyAdjustsScrollViewInsets(bool on) { adjustsScrollViewInsets_ = on; }

  // ---- status bar and rotation
  virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyle::Default; }
  virtual bool prefersStatusBarHidden() const { return false; }
  void setNeedsStatusBarAppearanceUpdate();
  virtual bool shouldAutorotate() const { return true; }
  virtual UIInterfaceOrientationMask supportedInterfaceOrientations() const { return UIInterfaceOrientationMaskAllButUpsideDown; }
  virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const { return UIInterfaceOrientation::Portrait; }

  // ---- children
  std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
  // Calls child->willMoveToParentViewController(this); the caller adds the child's view and calls
  // didMoveToParentViewController, as on the home platform.
  void addChildViewController(const std::shared_ptr<UIViewController>& child);
  // Calls didMoveToParentViewController(nullptr) after removing (the caller calls willMove… first).
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(const std::shared_ptr<UIViewController>& /*parent*/) {}
  virtual void didMoveToParentViewController(const std::shared_ptr<UIViewController>& /*parent*/) {}
  bool isMovingToParentViewController() const { return movingTo_; }
  bool isMovingFromParentViewController() const { return movingFrom_; }
  // For containers that push and pop.
  void setMovingFlags(bool toParent, bool fromParent) { movingTo_ = toParent; movingFrom_ = fromParent; }

  // ---- presentation
  using Completion = std::function<void()>;
  // Presents `controller` over this one's screen. Refused (logged, completion not called) when this
  // controller already presents another one or `controller` is already presented.
  virtual void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                     Completion completion = {});
  // Dismisses what this controller presents, or, when it presents nothing, this controller (or
  // the container it sits in) from its presenter. Nothing to dismiss: nothing happens.
  virtual void dismissViewControllerAnimated(bool animated, Completion completion = {});
  std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<UIViewController> presentingViewController() const;
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  UIModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(UIModalPresentationStyle style) { presentationStyle_ = style; }
  UIModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  void setModalTransitionStyle(UIModalTransitionStyle style) { transitionStyle_ = style; }

  // ---- containers
  std::shared_ptr<UINavigationController> navigationController() const;
  std::shared_ptr<UITabBarController> tabBarController() const;
  virtual UINavigationController* navigationControllerSelf() { return nullptr; }
  virtual UITabBarController* tabBarControllerSelf() { return nullptr; }

  std::shared_ptr<UIResponder> nextResponder() const override;

 private:
  void forwardAppearance(bool begin, bool isAppearing, bool animated);

  std::string nibName_;
  std::string title_;
  std::shared_ptr<UIView> view_;
  std::shared_ptr<UINavigationItem> navigationItem_;
  std::shared_ptr<UITabBarItem> tabBarItem_;
  std::weak_ptr<UIViewController> parent_;
  std::vector<std::shared_ptr<UIViewController>> children_;
  std::shared_ptr<UIViewController> presented_;
  std::weak_ptr<UIViewController> presenting_;
  AppearState appearState_ = AppearState::Disappeared;
  UIModalPresentationStyle presentationStyle_ = UIModalPresentationStyle::FullScreen;
  UIModalTransitionStyle transitionStyle_ = UIModalTransitionStyle::CoverVertical;
  bool hidesBottomBarWhenPushed_ = false;
  bool adjustsScrollViewInsets_ = true;
  bool movingTo_ = false;
  bool movingFrom_ = false;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool loading_ = false;
  bool lastAnimated_ = false;
};

using UIViewControllerPtr = std::shared_ptr<UIViewController>;
