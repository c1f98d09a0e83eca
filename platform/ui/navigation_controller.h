// UINavigationController: a stack of screens under a navigation bar, with push and pop (animated
// or not), the bar's look and visibility, the interactive pop gesture from the left edge, and a
// delegate told before and after a screen shows.
//
// What callers may rely on:
//  - The stack owns its controllers (they are its children). Only the top screen's view is in the
//    navigation controller's view once a transition ends; during an animated one the new top shows
//    at once and the old top's view, still there, is hidden.
//  - Appearance: while the navigation controller is visible, a push or pop tells the old top
//    viewWillDisappear and the new top viewWillAppear at once and the did-calls when the transition
//    ends: at once when not animated, kTransitionDuration later on the main run loop's clock when
//    animated. The delegate's willShow comes before the will-calls, didShow after the did-calls.
//  - viewControllers() changes at once. Pushing a controller that is already in a stack is refused
//    (logged); popping the root does nothing and returns nullptr. An operation asked for during an
//    animated transition first ends that transition (its did-calls run), then starts.
//  - The interactive pop gesture (a left-edge pan on the controller's view) asks its delegate, then
//    pops the top screen, animated, when the finger went far or fast enough; it never pops the root.
//  - A pending transition does not keep the controller alive: dropped by its last owner mid-way, it
//    goes at once (with its bar and stack) and the transition's did-calls never come.
//  - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/gesture.h"
#include "platform/ui/view_controller.h"

enum class UIBarPosition { Any = 0, Bottom = 1, Top = 2, TopAttached = 3 };
enum class UIBarMetrics { Default = 0, Compact = 1, DefaultPrompt = 101, CompactPrompt = 102 };

class UIButton;
class UIImageView;

// The bar across the top: what the top screen's navigation item says, on a background image or
// colour, with a shadow line under it. The top item's bar buttons, its title view and, below it
// in the stack, the back button are the bar's subviews, so they draw and take taps:
//  - left items from the left edge and right items from the right edge (the first item outermost),
//    16 points in (20 on bars 414 wide or more), 8 apart; a fixed space adds its width instead (a
//    negative one pulls the next item outwards); custom views keep their size, centred vertically;
//    items without one show as a button of their title or image that sends the item's action;
//  - without left items, unless the item hides it, a back button with a chevron and the title of
//    the item below (its back bar button item's title when it has one); a tap runs the back action;
//  - the title view centred, moved aside only as far as the items beside it need.
// A bar at the top of its screen paints its background colour, and its background picture over it,
// over the status bar's strip above it too (its navigation controller says how tall the strip is), so
// what a page scrolls up under the bar does not show above it; the strip takes no touches.
class UINavigationBar : public UIView {
 public:
  static constexpr CGFloat kHeight = 44;
  using UIView::UIView;

  // The height of the strip above the bar that the bar paints (0: none).
  CGFloat topStripHeight() const;
  void setTopStripHeight(CGFloat height);
  void setBackgroundColor(std::optional<UIColor> color) override;

  std::shared_ptr<UIImage> backgroundImage(UIBarPosition position, UIBarMetrics metrics) const;
  // An image for (position, metrics); Any covers every position without its own image.
  void setBackgroundImage(std::shared_ptr<UIImage> image, UIBarPosition position, UIBarMetrics metrics);
  std::shared_ptr<UIImage> shadowImage() const { return shadowImage_; }
  void setShadowImage(std::shared_ptr<UIImage> image) { shadowImage_ = std::move(image); }
  std::optional<UIColor> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> color) { barTintColor_ = color; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }
  // The items of the stack's screens, bottom first (the navigation controller keeps this).
  const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
  std::shared_ptr<UINavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
  std::shared_ptr<UINavigationItem> backItem() const {
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
  }
  void setItems(std::vector<std::shared_ptr<UINavigationItem>> items);
  // What a tap on the back button does (the navigation controller pops its top screen).
  void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
  // The back button while the bar shows one, else nullptr.
  std::shared_ptr<UIButton> backButton() const;
  // A button drawn as the bar's back button (its chevron, no title), for a screen's own left bar
  // item where the way back is not a pop: the root of a presented stack. The caller adds its action.
  static std::shared_ptr<UIButton> makeBackStyleButton();

  void layoutSubviews() override;
  std::string debugDescription() const override;
  // The top item's title, centred, unless the item brings a title view; between the items at either
  // side, moved aside as far as they need, and cut with "…" where it does not fit between them.
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  struct Background {
    UIBarPosition position;
    UIBarMetrics metrics;
    std::shared_ptr<UIImage> image;
  };
  // Where a title `width` wide starts: centred in the bar, moved aside only as far as the items
  // beside it need.
  CGFloat titleX(CGFloat width) const;

  std::vector<Background> backgrounds_;
  std::shared_ptr<UIImage> shadowImage_;
  std::optional<UIColor> barTintColor_;
  bool translucent_ = true;
  std::vector<std::shared_ptr<UINavigationItem>> items_;
  std::function<void()> backAction_;
  // The subviews shown for the top item, and the buttons made for its items without a custom view.
  std::vector<std::shared_ptr<UIView>> itemViews_;
  std::vector<std::pair<std::weak_ptr<UIBarButtonItem>, std::shared_ptr<UIButton>>> itemButtons_;
  std::shared_ptr<UIButton> backButton_;
  bool showsBackButton_ = false;
  // The status bar's strip above the bar, in the bar's background colour.
  std::shared_ptr<UIImageView> topStrip_;
  // Where a title may go, between the items at either side (set by layout; empty before it).
  CGFloat titleStart_ = 0, titleEnd_ = 0;
};

class UINavigationController;

// Optional calls with empty defaults.
class UINavigationControllerDelegate {
 public:
  virtual ~UINavigationControllerDelegate() = default;
  virtual void willShowViewController(UINavigationController&, const std::shared_ptr<UIViewController>&, bool /*animated*/) {}
  virtual void didShowViewController(UINavigationController&, const std::shared_ptr<UIViewController>&, bool /*animated*/) {}
};

// True while `screen`, or the screen that holds it as a child, is the top of its navigation stack:
// nothing has been pushed over it. A slow answer checks this before it acts on a screen the person
// may have left.
bool isTopOfItsNavigation(const UIViewController& screen);

// True while `screen` is the top of its navigation stack and shown: not covered by a screen pushed
// over it (or being pushed), nor by an alert or a screen presented over the window, nor on a tab the
// person has left. An answer that would show something over the screen, or open a screen from it,
// checks this: the person may be elsewhere by then.
bool isShownOnTop(const UIViewController& screen);

class UINavigationController : public UIViewController {
 public:
  UINavigationController() = default;
  // initWithRootViewController: the root is pushed (not animated) in didInit.
  explicit UINavigationController(std::shared_ptr<UIViewController> root) : pendingRoot_(std::move(root)) {}
  void didInit() override;

  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
  std::shared_ptr<UIViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }

  virtual void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
  // The popped controller; nullptr when only the root is left.
  virtual std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
  // The popped controllers, bottom first.
  std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
  // Empty when `controller` is not in the stack.
  std::vector<std::shared_ptr<UIViewController>> popToViewController(const std::shared_ptr<UIViewController>& controller,
                                                                     bool animated);
  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
  // True from the start of an animated push or pop until it ends.
  bool isInTransition() const { return transitionsInFlight_ > 0; }

  std::shared_ptr<UINavigationBar> navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated);
  void setNavigationBarHidden(bool hidden) { setNavigationBarHidden(hidden, false); }

  // The left-edge pan that pops; its delegate may be replaced (held weakly).
  std::shared_ptr<UIScreenEdgePanGestureRecognizer> interactivePopGestureRecognizer();

  std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UINavigationControllerDelegate>& delegate) { delegate_ = delegate; }

  void loadView() override;
  void viewWillLayoutSubviews() override;
  UINavigationController* navigationControllerSelf() override { return this; }

 private:
  void finishPendingTransition();
  void transition(std::vector<std::shared_ptr<UIViewController>> stack, bool animated, bool isPush);
  void attach(const std::shared_ptr<UIViewController>& controller);
  void detach(const std::shared_ptr<UIViewController>& controller);
  void layoutChildViews();
  void syncBarItems();
  void handlePopGesture(UIGestureRecognizer* recognizer);

  std::shared_ptr<UIViewController> pendingRoot_;
  std::vector<std::shared_ptr<UIViewController>> stack_;
  std::shared_ptr<UINavigationBar> bar_;
  std::shared_ptr<UIScreenEdgePanGestureRecognizer> popGesture_;
  std::weak_ptr<UINavigationControllerDelegate> delegate_;
  bool barHidden_ = false;
  int transitionsInFlight_ = 0;
  uint64_t pendingTask_ = 0;
  std::function<void()> pendingFinish_;
  bool popGestureFromEdge_ = false;
};

using UINavigationControllerPtr = std::shared_ptr<UINavigationController>;
