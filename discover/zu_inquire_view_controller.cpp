#include "discover/zu_inquire_view_controller.h"

void ZUInquireViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle("问问好友");
}
