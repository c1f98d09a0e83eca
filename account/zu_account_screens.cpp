/*
 * Makes the login, registration and complete-registration screens known by class name under their
 * common base class, then runs the nib registration for the same three.
 */
#include "account/zu_account_screens.h"

#include "account/zu_complete_register_view_controller.h"
#include "account/zu_login_view_controller.h"
#include "account/zu_user_register_view_controller.h"
#include "platform/foundation/class_registry.h"

// Declared by hand, so a definition whose parameters change still compiles here and fails at link
// time.
void registerZULoginViewControllerNib();
void registerZUUserRegisterViewControllerNib();
void registerZUCompleteRegisterViewControllerNib();

void registerAccountScreens() {
  tavi::registerClass<ZULoginViewController>("ZULoginViewController", "ZUBaseViewController");
  tavi::registerClass<ZUUserRegisterViewController>("ZUUserRegisterViewController", "ZUBaseViewController");
  tavi::registerClass<ZUCompleteRegisterViewController>("ZUCompleteRegisterViewController", "ZUBaseViewController");
  registerZULoginViewControllerNib();
  registerZUUserRegisterViewControllerNib();
  registerZUCompleteRegisterViewControllerNib();
}
