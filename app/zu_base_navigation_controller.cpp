/*
 * Acts as delegate of its own navigation and pop gesture, colours the bar with generated images,
 * and passes rotation questions to the top screen.
 */
#include "app/zu_base_navigation_controller.h"

#include "app/uiimage_create.h"

void ZUBaseNavigationController::viewDidLoad() {
  UINavigationController::viewDidLoad();
  auto self = sharedAs<ZUBaseNavigationController>();
  if (auto pop = interactivePopGestureRecognizer()) {
    pop->setEnabled(true);
    pop->setDelegate(std::shared_ptr<UIGestureRecognizerDelegate>(self));
  }
  setDelegate(std::shared_ptr<UINavigationControllerDelegate>(self));
  view()->setBackgroundColor(UIColor::whiteColor());
  auto bar = navigationBar();
  // UIKit has tied a custom shadow image to a custom background image, so keep these two calls
  // together.
  bar->setShadowImage(
      UIImageCreate::imageFromColor(UIColor(216.0 / 255, 216.0 / 255, 216.0 / 255, 1), CGSizeMake(1, 0.5), 0));
  bar->setBackgroundImage(UIImageCreate::imageFromColor(UIColor::whiteColor(), CGSizeMake(1, 1), 0), UIBarPosition::Any,
                          UIBarMetrics::Default);
}

bool ZUBaseNavigationController::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  // On the root there is nothing to pop, and in UIKit a pop gesture begun there can leave
  // navigation stuck.
  if (&recognizer == interactivePopGestureRecognizer().get()) return viewControllers().size() > 1;
  return true;
}

bool ZUBaseNavigationController::shouldAutorotate() const {
  // An empty stack has no top screen, so the inherited answer is used.
  auto top = topViewController();
  return top ? top->shouldAutorotate() : UINavigationController::shouldAutorotate();
}

UIInterfaceOrientationMask ZUBaseNavigationController::supportedInterfaceOrientations() const {
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations() : UINavigationController::supportedInterfaceOrientations();
}
