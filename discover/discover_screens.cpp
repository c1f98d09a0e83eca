#include "discover/discover_screens.h"

#include "discover/zu_inquire_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerDiscoverScreens() {
  tavi::registerClass<ZUInquireViewController>(kZUInquireClass, "ZUBaseViewController");
}
