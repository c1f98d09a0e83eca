// ZUModifyPasswordViewController: changes the sign-in password ("修改密码", isLoginUser true, opened
// from the settings) or the real trading account's trade password ("修改交易密码", false, opened from
// the trading home). Checks the three fields on the device and sends digests. After a sign-in
// password change the user is signed out locally once the success alert is closed; after a trade
// password change the profile keeps the new trade password as typed and the real account is in use.
// Set isLoginUser before the view loads. Interface file "ZUModifyPasswordViewController". Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/text_input.h"

class UIButton;

class ZUModifyPasswordViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  bool isLoginUser = false;
  std::weak_ptr<UITextField> originalPassword;
  std::weak_ptr<UITextField> NewPassword;
  std::weak_ptr<UITextField> confirmNewPwd;
  std::weak_ptr<UIButton> confirmButtom;
  tavi::ProgressOverlayPtr hub;

  void initViews() override;
  void viewDidLoad() override;

  void confirmClick();
  void judgeTextFieldString();
  void requestUpdatePasswd();
  void loadAnimation();
  void clearInputTextField();
  static void showLoginInterface();
  void creatAlertView(const std::string& message, const std::string& sign);
  void backItemClick();

 private:
  void initControl();
  void hideHub();
  static std::string textOf(const std::weak_ptr<UITextField>& field);

  // A change is on its way: the busy overlay goes after a while, and a second change sent with the
  // first one's current password would be refused once the first is taken.
  bool changing_ = false;
};
