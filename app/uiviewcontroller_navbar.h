// Navigation-bar buttons and title views every screen uses, on the controller's navigation item.
// Main thread only.
//
// What callers may rely on:
//  - A side's first button makes the side's items [fixed space of −26, container item]; each
//    button goes into the container: the first 12 points in on the left (10 points before it,
//    x = −10, on the right), at least 35 × 44 points, the container growing by the button's width
//    + 12. Buttons send `action` on touch-up-inside.
//  - A side whose items were made here shows no further button (the container is not the first
//    item): call removeRightBarButton before changing the right side.
//  - Titles use titleFont (18 points) in titleColor.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/target_action.h"

class UIButton;
class UIView;
class UIViewController;

class UIViewControllerNavBar {
 public:
  UIViewControllerNavBar() = delete;
  static constexpr CGFloat kFixedSpace = -26;

  static void addLeftBarButtonItem(UIViewController& controller, UIImagePtr image, tavi::TargetAction action);
  static void addLeftBarButtonItem(UIViewController& controller, UIImagePtr image, std::optional<std::string> title,
                                   std::optional<UIFont> font, std::optional<UIColor> color, tavi::TargetAction action);
  static void addRightBarButtonItem(UIViewController& controller, UIImagePtr image, tavi::TargetAction action);
  static void addRightBarButtonItem(UIViewController& controller, UIImagePtr image, std::optional<std::string> title,
                                    std::optional<UIFont> font, std::optional<UIColor> color,
                                    tavi::TargetAction action);
  // Absent image, title, font or colour are not applied. Returns the button made (which is in no
  // view when the side already had items made here).
  static std::shared_ptr<UIButton> addBarButtonItem(UIViewController& controller, UIImagePtr image,
                                                    std::optional<std::string> title, std::optional<UIFont> font,
                                                    std::optional<UIColor> color, tavi::TargetAction action,
                                                    bool isRightBar);
  static void removeRightBarButton(UIViewController& controller);
  static void addCustomNavBarTitleView(UIViewController& controller, std::shared_ptr<UIView> view);
  // A centred one-line title in a clear 200 × 40 view.
  static void setCustomTitle(UIViewController& controller, const std::string& text);
  // Title (18 points) over a light grey subtitle (11 points) in a clear 160 × 40 view placed at the
  // origin of the current title view.
  static void setTitle(UIViewController& controller, const std::string& title, const std::string& subTitle);

  // The navigation title face ("PingFangSC-Regular"; the system font only on the 8.x systems this
  // client no longer meets) and colour.
  static UIFont titleFont(CGFloat size);
  static UIColor titleColor();
};
