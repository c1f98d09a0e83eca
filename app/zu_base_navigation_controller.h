// ZUBaseNavigationController: the navigation controller of every tab and of the sign-in screen.
// Swipe-back works on every screen but the root; a white bar with a thin grey line under it;
// rotation is what the top screen says. Make it with tavi::makeUI. Main thread only.
#pragma once

#include "platform/ui/gesture.h"
#include "platform/ui/navigation_controller.h"

class ZUBaseNavigationController : public UINavigationController,
                                   public UIGestureRecognizerDelegate,
                                   public UINavigationControllerDelegate {
 public:
  using UINavigationController::UINavigationController;

  void viewDidLoad() override;
  // The pop gesture begins only when the top screen is not the root; others always may.
  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
  bool shouldAutorotate() const override;
  UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
};
