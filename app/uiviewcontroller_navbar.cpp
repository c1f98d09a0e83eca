/*
 * Fills a controller's navigation item with buttons at the sides and a title view in the middle.
 * The left and right variants all end in addBarButtonItem, which puts a fixed space and a
 * container view on an empty side, then sizes the button and widens the container to hold it. The
 * title functions build a fresh container with centred labels and replace the title view that was
 * there.
 */
#include "app/uiviewcontroller_navbar.h"

#include <algorithm>

#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

UIFont UIViewControllerNavBar::titleFont(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }

UIColor UIViewControllerNavBar::titleColor() { return UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1); }

void UIViewControllerNavBar::addLeftBarButtonItem(UIViewController& controller, UIImagePtr image,
                                                  tavi::TargetAction action) {
  // The three empty values leave the button's title, font and colour at their defaults.
  addBarButtonItem(controller, std::move(image), std::nullopt, std::nullopt, std::nullopt, std::move(action), false);
}

void UIViewControllerNavBar::addLeftBarButtonItem(UIViewController& controller, UIImagePtr image,
                                                  std::optional<std::string> title, std::optional<UIFont> font,
                                                  std::optional<UIColor> color, tavi::TargetAction action) {
  addBarButtonItem(controller, std::move(image), std::move(title), std::move(font), color, std::move(action), false);
}

void UIViewControllerNavBar::addRightBarButtonItem(UIViewController& controller, UIImagePtr image,
                                                   tavi::TargetAction action) {
  addBarButtonItem(controller, std::move(image), std::nullopt, std::nullopt, std::nullopt, std::move(action), true);
}

void UIViewControllerNavBar::addRightBarButtonItem(UIViewController& controller, UIImagePtr image,
                                                   std::optional<std::string> title, std::optional<UIFont> font,
                                                   std::optional<UIColor> color, tavi::TargetAction action) {
  addBarButtonItem(controller, std::move(image), std::move(title), std::move(font), color, std::move(action), true);
}

std::shared_ptr<UIButton> UIViewControllerNavBar::addBarButtonItem(UIViewController& controller, UIImagePtr image,
                                                                   std::optional<std::string> title,
                                                                   std::optional<UIFont> font,
                                                                   std::optional<UIColor> color,
                                                                   tavi::TargetAction action, bool isRightBar) {
  UINavigationItem& item = controller.navigationItem();
  // A reference to the item's own list, not a copy; it is not read again once the setters below
  // have replaced that list.
  const auto& items = isRightBar ? item.rightBarButtonItems() : item.leftBarButtonItems();
  std::shared_ptr<UIView> container;
  if (!items.empty()) {
    // The first item is the fixed space when this operation made the side, so a second button
    // finds no container and stays out of the bar; screens remove the side before changing it.
    container = items.front()->customView();
  } else {
    // Starts with no width and is widened by the button added below; the height of 44 is the one
    // the button gets too.
    container = std::make_shared<UIView>(CGRectMake(0, 0, 0, 44));
    auto containerItem = std::make_shared<UIBarButtonItem>(container);
    auto space = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::FixedSpace);
    space->setWidth(kFixedSpace);
    // The space stands first on both sides, ahead of the container.
    std::vector<UIBarButtonItemPtr> side{space, containerItem};
    if (isRightBar) {
      item.setRightBarButtonItems(std::move(side));
    } else {
      item.setLeftBarButtonItems(std::move(side));
    }
  }

  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  if (image) button->setImage(image, UIControlStateNormal);
  if (title) button->setTitle(*title, UIControlStateNormal);
  if (color) button->setTitleColor(*color, UIControlStateNormal);
  if (font) button->titleLabel()->setFont(*font);
  // Comes after image, title and font, since the fitted width depends on all of them.
  button->sizeToFit();

  // Without a container the offset is 0, and the button is still configured and returned.
  CGFloat containerWidth = container ? container->frame().size.width : 0;
  CGRect sized = button->frame();
  CGFloat width = std::max<CGFloat>(sized.size.width, 35);
  // A button fitted to a width of 20 at origin 0 is widened to 35. In an empty container it starts
  // at x = 12 on the left side or x = -10 on the right.
  button->setFrame(CGRectMake(containerWidth + (isRightBar ? -10 : 12) + sized.origin.x, sized.origin.y, width, 44));
  button->addTarget(std::move(action), UIControlEventTouchUpInside);
  if (container) {
    container->addSubview(button);
    CGRect frame = container->frame();
    // Grows by the button's width plus 12: from 0 to 47 for a button 35 wide, so on the left side
    // the button, from 12 to 47, ends flush with the container.
    container->setFrame(CGRectMake(0, 0, frame.size.width + width + 12, frame.size.height));
  }
  return button;
}

void UIViewControllerNavBar::removeRightBarButton(UIViewController& controller) {
  // With the list empty, the next addRightBarButtonItem builds a new space and container, and its
  // button appears in the bar.
  controller.navigationItem().setRightBarButtonItems({});
}

void UIViewControllerNavBar::addCustomNavBarTitleView(UIViewController& controller, std::shared_ptr<UIView> view) {
  controller.navigationItem().setTitleView(std::move(view));
}

// The label fills the container of 200 × 40, and the container becomes the title view, replacing
// one set by setTitle or addCustomNavBarTitleView.
void UIViewControllerNavBar::setCustomTitle(UIViewController& controller, const std::string& text) {
  auto container = std::make_shared<UIView>(CGRectMake(0, 0, 200, 40));
  container->setBackgroundColor(UIColor::clearColor());
  auto label = std::make_shared<UILabel>(container->bounds());
  label->setFont(titleFont(18));
  label->setTextColor(titleColor());
  label->setTextAlignment(NSTextAlignment::Center);
  label->setText(text);
  container->addSubview(label);
  controller.navigationItem().setTitleView(container);
}

void UIViewControllerNavBar::setTitle(UIViewController& controller, const std::string& title,
                                      const std::string& subTitle) {
  auto current = controller.navigationItem().titleView();
  // The new view takes over the position of the title view it replaces; without one it starts at
  // zero.
  CGPoint origin = current ? current->frame().origin : CGPointZero;
  auto container = std::make_shared<UIView>(CGRectMake(origin.x, origin.y, 160, 40));
  container->setBackgroundColor(UIColor::clearColor());
  CGFloat width = container->frame().size.width;

  auto titleLabel = std::make_shared<UILabel>(CGRectMake(0, 0, width, 28));
  titleLabel->setFont(titleFont(18));
  titleLabel->setTextColor(titleColor());
  titleLabel->setTextAlignment(NSTextAlignment::Center);
  titleLabel->setText(title);

  auto subLabel = std::make_shared<UILabel>(CGRectMake(0, 25, width, 12));
  subLabel->setFont(titleFont(11));
  subLabel->setTextColor(UIColor::lightGrayColor());
  subLabel->setTextAlignment(NSTextAlignment::Center);
  subLabel->setText(subTitle);

  container->addSubview(titleLabel);
  // Added after the title, so it lies on top where the two overlap.
  container->addSubview(subLabel);
  controller.navigationItem().setTitleView(container);
}
