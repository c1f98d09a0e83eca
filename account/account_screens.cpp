/*
 * Makes the account subsystem reachable by class name: one function enters its screens, share
 * sheet and share manager into the shared class registry and runs the registration functions for
 * their interface files. A caller elsewhere asks the registry for a name and gets a tavi::Object,
 * which it casts to the type or interface it needs, so it never links to the concrete class.
 * Screens go in through the registerClass template, while the two sharing entries supply their own
 * maker functions. The share manager is a singleton, so a small forwarding object stands in for it
 * in the registry.
 */
#include "account/account_screens.h"

#include "account/zu_complete_register_view_controller.h"
#include "account/zu_fingerprint_screens.h"
#include "account/zu_person_info_setting_view_controller.h"
#include "account/zu_profile_editors.h"
#include "account/zu_qr_code_info_view_controller.h"
#include "account/zu_supplement_screens.h"
#include "account/zu_login_view_controller.h"
#include "account/zu_modify_password_view_controller.h"
#include "account/zu_my_setting_view_controller.h"
#include "account/zu_phone_number_screens.h"
#include "account/zu_privacy_setting_controller.h"
#include "account/zu_setting_view_controller.h"
#include "account/zu_third_party_bind_mobile_view_controller.h"
#include "account/zu_third_party_login_binding_controller.h"
#include "account/zu_thrid_share_view.h"
#include "account/zu_umeng_auth_share_manager.h"
#include "account/zu_reset_password_view_controller.h"
#include "account/zu_user_register_view_controller.h"
#include "platform/foundation/class_registry.h"

#include <typeindex>

// These are declared by hand, so a definition whose name or parameters differ is noticed only when
// the program is linked. A new interface-file function needs both a declaration here and a call in
// registerAccountScreens(); forgetting the call still compiles.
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

namespace {

// The share manager as other subsystems reach it by name: every call goes to the one manager.
class ZUShareManagerRoute : public tavi::Object, public ZUShareManaging {
 public:
  // The four methods take their texts in different orders: url, content, image, title here, but
  // title, url, image, content, extraInfo for the Moments call. Nearly every argument is a
  // std::string, so a swapped pair compiles and simply shares the wrong text. Keep each forwarding
  // call in the order of its own signature.
  void shareInWechatSessionWithUrl(const std::string& url, const std::string& content, const std::string& image,
                                   const std::string& title) override {
    ZUUMengAuthShareManager::manager().shareInWechatSessionWithUrl(url, content, image, title);
  }
  void shareWechatCircleSessionWithTypeAppWithTitle(const std::string& title, const std::string& url,
                                                    const std::string& image, const std::string& content,
                                                    const std::string& extraInfo) override {
    ZUUMengAuthShareManager::manager().shareWechatCircleSessionWithTypeAppWithTitle(title, url, image, content, extraInfo);
  }
  void shareInTencentSessionAsTypeAppWithTitle(const std::string& title, const std::string& content,
                                               const std::string& image, const std::string& url) override {
    ZUUMengAuthShareManager::manager().shareInTencentSessionAsTypeAppWithTitle(title, content, image, url);
  }
  void shareInWeiboSessionWithTypeAppWithTitle(const std::string& title, const std::string& content,
                                               const std::string& image, bool urlResource) override {
    // No url travels as a separate argument here, unlike in the other three calls; the bool only
    // says whether a link resource is attached.
    ZUUMengAuthShareManager::manager().shareInWeiboSessionWithTypeAppWithTitle(title, content, image, urlResource);
  }
};

}  // namespace

// These stay outside the unnamed namespace above: declared inside it they would have internal
// linkage and name different functions from the ones defined elsewhere, and the link would fail.
void registerZUFingerprintScreensNibs();
void registerZUPersonInfoSettingNibs();
void registerZUProfileEditorNibs();
void registerZUSupplementScreensNibs();

// Each entry pairs a C++ type with a name typed by hand, and the compiler does not check that they
// agree. A misspelt name registers without complaint, and a lookup under the right name then
// misses it. The second text names the parent class.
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
  // The share sheet and the share manager, for the subsystems that share (account/account_routes.h).
  auto& registry = tavi::ClassRegistry::shared();
  // The maker calls create() on each request, so every caller gets a sheet of its own with its own
  // delegate. The name comes from the constant in account_routes.h, which callers also use, so the
  // two sides cannot drift apart.
  registry.registerClass(kZUThridShareViewClass, "UIView", typeid(ZUThridShareView),
                         [] { return std::static_pointer_cast<tavi::Object>(ZUThridShareView::create()); });
  // Each request makes a new route, yet two routes made this way still reach the same manager,
  // because the route holds no state. Dropping one therefore leaves the manager untouched. The
  // parent name is empty, as the route is no view or screen.
  registry.registerClass(kZUShareManagerClass, "", typeid(ZUShareManagerRoute),
                         [] { return std::static_pointer_cast<tavi::Object>(std::make_shared<ZUShareManagerRoute>()); });
  tavi::registerClass<ZUSecurityViewController>("ZUSecurityViewController", "ZUBaseViewController");
  tavi::registerClass<ZUFingerprintSwitchViewController>("ZUFingerprintSwitchViewController", "ZUBaseViewController");
  // The parent is UIViewController here, unlike the two entries above, so copying a neighbouring
  // line would record the wrong one. The same holds for ZURegisterViewController and
  // ZUSupplementViewController below.
  tavi::registerClass<ZUFingerprintLoginViewController>("ZUFingerprintLoginViewController", "UIViewController");
  registerZUFingerprintScreensNibs();
  tavi::registerClass<ZUPersonInfoSettingViewController>("ZUPersonInfoSettingViewController", "ZUBaseViewController");
  tavi::registerClass<ZUNicknameViewController>("ZUNicknameViewController", "ZUBaseViewController");
  tavi::registerClass<ZUPersonalizedSignatureViewController>("ZUPersonalizedSignatureViewController",
                                                             "ZUBaseViewController");
  tavi::registerClass<ZUDisplayHeadViewController>("ZUDisplayHeadViewController", "ZUBaseViewController");
  tavi::registerClass<ZUQRCodeInfoViewController>("ZUQRCodeInfoViewController", "ZUBaseViewController");
  registerZUPersonInfoSettingNibs();
  registerZUProfileEditorNibs();
  tavi::registerClass<ZURegisterViewController>("ZURegisterViewController", "UIViewController");
  tavi::registerClass<ZUSupplementViewController>("ZUSupplementViewController", "UIViewController");
  registerZUSupplementScreensNibs();
  // The remaining eight interface-file calls, for classes already registered above. Together with
  // the earlier ones, each of the sixteen functions declared in this file runs once per call.
  registerZUMySettingViewControllerNib();
  registerZUPrivacySettingControllerNib();
  registerZUSettingScreensNibs();
  registerZUPhoneNumberScreensNibs();
  registerZUModifyPasswordViewControllerNib();
  registerZUResetPasswordViewControllerNib();
  registerZUUserRegisterViewControllerNib();
  registerZUCompleteRegisterViewControllerNib();
}
