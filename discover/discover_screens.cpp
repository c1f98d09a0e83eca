#include "discover/discover_screens.h"

#include "discover/zu_banner_view.h"
#include "discover/zu_discover_cells.h"
#include "discover/zu_discover_main_view_controller.h"
#include "discover/zu_discover_more_view_controllers.h"
#include "discover/zu_inquire_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerDiscoverScreens() {
  tavi::registerClass<ZUInquireViewController>(kZUInquireClass, "ZUBaseViewController");
  tavi::registerClass<ZUDiscoverMainViewController>(kZUDiscoverMainClass, "ZUBaseViewController");
  tavi::registerClass<ZUDiscoverMoreDynamicViewController>("ZUDiscoverMoreDynamicViewController", "ZUBaseViewController");
  tavi::registerClass<ZUDiscoverMoreNewsViewController>("ZUDiscoverMoreNewsViewController", "ZUBaseViewController");
  registerZUDiscoverMainViewControllerNib();
  registerZUDiscoverMoreNibs();
  registerZUBannerNibs();
  registerDiscoverCellNibs();
}
