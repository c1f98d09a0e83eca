#include "account/zu_account_screens.h"

#include "account/zu_login_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerZULoginViewControllerNib();

void registerAccountScreens() {
  tavi::registerClass<ZULoginViewController>("ZULoginViewController", "ZUBaseViewController");
  registerZULoginViewControllerNib();
}
