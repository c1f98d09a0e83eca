/*
 * Loads each page through its base screen first, then sets the title.
 */
#include "friends/zu_user_pages.h"

void ZUMyTradeDynamicViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle("动态");
}

void ZUStrangerDynamicViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle("动态");
}
