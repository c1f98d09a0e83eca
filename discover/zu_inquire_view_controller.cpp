#include "discover/zu_inquire_view_controller.h"

#include "platform/foundation/class_registry.h"

void ZUInquireViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle("问问好友");
}

void registerInquireViewController() {
  tavi::registerClass<ZUInquireViewController>("ZUInquireViewController", "ZUBaseViewController");
}
