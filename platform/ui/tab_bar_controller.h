// UITabBarController: screens side by side under a tab bar; one is shown at a time.
//
// What callers may rely on:
//  - The controllers are its children; only the selected one's view is in its view. Setting the
//    controllers keeps the selected controller when it is still among them, else selects index 0.
//  - setSelectedIndex / setSelectedViewController change the selection without asking the
//    delegate; a tap on a bar item (selectItemAtIndexByUser, what the bar's buttons call) asks
//    shouldSelectViewController first and tells didSelectViewController after, also when the tab
//    was already selected (screens use that to scroll to the top).
//  - While visible, a change of tab tells the old screen viewWillDisappear/viewDidDisappear and
//    the new one viewWillAppear/viewDidAppear, at once.
//  - The bar hides while the selected tab is a navigation controller showing a screen, above its
//    root, that hides the bottom bar when pushed.
//  - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view_controller.h"

class UITabBar : public UIView {
 public:
  static constexpr CGFloat kHeight = 49;
  using UIView::UIView;

  const std::vector<std::shared_ptr<UITabBarItem>>& items() const { return items_; }
  // One button per item, side by side; a tap on one calls the item-tap handler with its index.
  void setItems(std::vector<std::shared_ptr<UITabBarItem>> items);
  std::shared_ptr<UITabBarItem> selectedItem() const { return selected_; }
  void setSelectedItem(std::shared_ptr<UITabBarItem> item) { selected_ = std::move(item); setNeedsLayout(); }
  // Set by the tab bar controller.
  void setItemTapHandler(std::function<void(size_t index)> handler) { onTap_ = std::move(handler); }
  // The item buttons, in order (their titles and badges follow the items at each layout).
  const std::vector<std::shared_ptr<UIView>>& itemViews() const { return itemViews_; }
  void layoutSubviews() override;
  std::optional<UIColor> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> color) { barTintColor_ = color; }
  std::shared_ptr<UIImage> backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<UIImage> image) { backgroundImage_ = std::move(image); }
  std::shared_ptr<UIImage> shadowImage() const { return shadowImage_; }
  void setShadowImage(std::shared_ptr<UIImage> image) { shadowImage_ = std::move(image); }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }

  std::string debugDescription() const override;

 private:
  std::vector<std::shared_ptr<UITabBarItem>> items_;
  std::vector<std::shared_ptr<UIView>> itemViews_;
  std::function<void(size_t)> onTap_;
  std::shared_ptr<UITabBarItem> selected_;
  std::optional<UIColor> barTintColor_;
  std::shared_ptr<UIImage> backgroundImage_;
  std::shared_ptr<UIImage> shadowImage_;
  bool translucent_ = true;
};

class UITabBarController;

// Optional calls; the defaults allow every selection.
class UITabBarControllerDelegate {
 public:
  virtual ~UITabBarControllerDelegate() = default;
  virtual bool shouldSelectViewController(UITabBarController&, const std::shared_ptr<UIViewController>&) { return true; }
  virtual void didSelectViewController(UITabBarController&, const std::shared_ptr<UIViewController>&) {}
};

class UITabBarController : public UIViewController {
 public:
  static constexpr size_t NSNotFound = static_cast<size_t>(-1);

  void didInit() override;

  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return controllers_; }
  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated = false);
  // NSNotFound when there are no controllers.
  size_t selectedIndex() const { return selectedIndex_; }
  // An index out of range is ignored.
  void setSelectedIndex(size_t index);
  std::shared_ptr<UIViewController> selectedViewController() const;
  void setSelectedViewController(const std::shared_ptr<UIViewController>& controller);
  // A person's tap on the bar item at `index`: asks the delegate, selects, tells the delegate.
  // Returns whether the tab was selected.
  [[nodiscard]] bool selectItemAtIndexByUser(size_t index);

  std::shared_ptr<UITabBar> tabBar();
  // True while the bar is hidden for the selected tab's top screen.
  bool isTabBarHiddenForSelection() const;

  std::shared_ptr<UITabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UITabBarControllerDelegate>& delegate) { delegate_ = delegate; }

  void loadView() override;
  void viewWillLayoutSubviews() override;
  UITabBarController* tabBarControllerSelf() override { return this; }

 private:
  void select(size_t index);
  void layoutChildViews();
  void syncItems();

  std::vector<std::shared_ptr<UIViewController>> controllers_;
  size_t selectedIndex_ = NSNotFound;
  std::shared_ptr<UITabBar> tabBar_;
  std::weak_ptr<UITabBarControllerDelegate> delegate_;
};

using UITabBarControllerPtr = std::shared_ptr<UITabBarController>;
