#include "app/zu_listen_in_payments.h"

#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

bool ZUIsShownOnTop(const UIViewController& screen) {
  // Alerts and presented screens hang off the root of the screen's controllers.
  const UIViewController* root = &screen;
  for (auto parent = screen.parentViewController(); parent; parent = parent->parentViewController()) root = parent.get();
  return isTopOfItsNavigation(screen) && screen.isVisible() && !root->presentedViewController();
}
