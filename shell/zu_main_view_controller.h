// ZUMainViewController: the tab screen. Five tabs, each a ZUBaseNavigationController around its
// root screen (made by class name): 发现, 好友, 行情, 交易, 我的. It is its own tab delegate and answers
// rotation as the selected tab's top screen does. Main thread only; make it with tavi::makeUI or
// through the factory.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/tab_bar_controller.h"

class ZUMainViewController : public UITabBarController, public UITabBarControllerDelegate {
 public:
  // The grey of the bar's tint: red = green = blue = 135/255.
  static constexpr double kTintGrey = 135.0 / 255.0;

  void didInit() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  // The tab's navigation controller around a new root of `rootClass`, with the tab item's title
  // and images drawn in their own colours.
  std::shared_ptr<UIViewController> createRootTab(const std::string& rootClass, const std::string& title,
                                                  const std::string& icon, const std::string& selectedIcon);
  // 0 … 4 select that tab; anything else is ignored.
  void changeSelectedIndex(long index);

  bool shouldAutorotate() const override;
  UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
};

// Registers the shell's screens by name (the tab screen).
void registerShellClasses();
