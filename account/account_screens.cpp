#include "account/account_screens.h"

#include "account/zu_complete_register_view_controller.h"
#include "account/zu_fingerprint_screens.h"
#include "account/zu_person_info_setting_view_controller.h"
#include "account/zu_profile_editors.h"
#include "account/zu_qr_code_info_view_controller.h"
#include "account/zu_region_view_controller.h"
#include "account/zu_supplement_screens.h"
#include "account/zu_login_view_controller.h"
#include "account/zu_modify_password_view_controller.h"
#include "account/zu_my_setting_view_controller.h"
#include "account/zu_phone_number_screens.h"
#include "account/zu_privacy_setting_controller.h"
#include "account/zu_setting_view_controller.h"
#include "account/zu_third_party_bind_mobile_view_controller.h"
#include "account/zu_third_party_login_binding_controller.h"
#include "account/zu_reset_password_view_controller.h"
#include "account/zu_user_register_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerZULoginViewControllerNib();
void registerZUUserRegisterViewControllerNib();
void registerZUCompleteRegisterViewControllerNib();
void registerZUResetPasswordViewControllerNib();
void registerZUModifyPasswordViewControllerNib();
void registerZUPhoneNumberScreensNibs();
void registerZUPrivacySettingControllerNib();
void registerZUSettingScreensNibs();
void registerZUMySettingViewControllerNib();
void registerZUThirdPartyBindMobileViewControllerNib();
void registerZUThirdPartyLoginBindingControllerNib();
void registerZUThridShareViewNib();
void registerZUFingerprintScreensNibs();
void registerZUPersonInfoSettingNibs();
void registerZUProfileEditorNibs();
void registerZUSupplementScreensNibs();

void registerAccountScreens() {
  tavi::registerClass<ZULoginViewController>("ZULoginViewController", "ZUBaseViewController");
  tavi::registerClass<ZUUserRegisterViewController>("ZUUserRegisterViewController", "ZUBaseViewController");
  tavi::registerClass<ZUCompleteRegisterViewController>("ZUCompleteRegisterViewController", "ZUBaseViewController");
  tavi::registerClass<ZUResetPasswordViewController>("ZUResetPasswordViewController", "ZUBaseViewController");
  tavi::registerClass<ZUModifyPasswordViewController>("ZUModifyPasswordViewController", "ZUBaseViewController");
  tavi::registerClass<ZUPhoneNumViewController>("ZUPhoneNumViewController", "ZUBaseViewController");
  tavi::registerClass<ZUVerifyPhoneNumberController>("ZUVerifyPhoneNumberController", "ZUBaseViewController");
  tavi::registerClass<ZUChangePhoneNumberController>("ZUChangePhoneNumberController", "ZUBaseViewController");
  tavi::registerClass<ZUPrivacySettingController>("ZUPrivacySettingController", "ZUBaseViewController");
  tavi::registerClass<ZUSettingViewController>("ZUSettingViewController", "ZUBaseViewController");
  tavi::registerClass<ZUMoreViewController>("ZUMoreViewController", "ZUBaseViewController");
  tavi::registerClass<ZUMySettingViewController>("ZUMySettingViewController", "ZUBaseViewController");
  tavi::registerClass<ZUThirdPartyBindMobileViewController>("ZUThirdPartyBindMobileViewController",
                                                           "ZUBaseViewController");
  registerZULoginViewControllerNib();
  registerZUThirdPartyBindMobileViewControllerNib();
  tavi::registerClass<ZUThirdPartyLoginBindingController>("ZUThirdPartyLoginBindingController", "ZUBaseViewController");
  registerZUThirdPartyLoginBindingControllerNib();
  registerZUThridShareViewNib();
  tavi::registerClass<ZUSecurityViewController>("ZUSecurityViewController", "ZUBaseViewController");
  tavi::registerClass<ZUFingerprintSwitchViewController>("ZUFingerprintSwitchViewController", "ZUBaseViewController");
  tavi::registerClass<ZUFingerprintLoginViewController>("ZUFingerprintLoginViewController", "UIViewController");
  registerZUFingerprintScreensNibs();
  tavi::registerClass<ZUPersonInfoSettingViewController>("ZUPersonInfoSettingViewController", "ZUBaseViewController");
  tavi::registerClass<ZUNicknameViewController>("ZUNicknameViewController", "ZUBaseViewController");
  tavi::registerClass<ZUPersonalizedSignatureViewController>("ZUPersonalizedSignatureViewController",
                                                             "ZUBaseViewController");
  tavi::registerClass<ZUDisplayHeadViewController>("ZUDisplayHeadViewController", "ZUBaseViewController");
  tavi::registerClass<ZUQRCodeInfoViewController>("ZUQRCodeInfoViewController", "ZUBaseViewController");
  tavi::registerClass<ZURegionViewController>("ZURegionViewController", "ZUBaseViewController");
  tavi::registerClass<ZURegionAreaViewController>("ZURegionAreaViewController", "ZUBaseViewController");
  registerZUPersonInfoSettingNibs();
  registerZUProfileEditorNibs();
  tavi::registerClass<ZURegisterViewController>("ZURegisterViewController", "UIViewController");
  tavi::registerClass<ZUSupplementViewController>("ZUSupplementViewController", "UIViewController");
  registerZUSupplementScreensNibs();
  registerZUMySettingViewControllerNib();
  registerZUPrivacySettingControllerNib();
  registerZUSettingScreensNibs();
  registerZUPhoneNumberScreensNibs();
  registerZUModifyPasswordViewControllerNib();
  registerZUResetPasswordViewControllerNib();
  registerZUUserRegisterViewControllerNib();
  registerZUCompleteRegisterViewControllerNib();
}
