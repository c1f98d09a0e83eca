// ZUCompleteRegisterViewController ("完成注册"): the last step of a registration (from the
// registration screen or the bind-mobile screen). Takes the password, sends the registration
// dictionary with its digest, stores the answer as a sign-in, loads the own profile, runs the
// start-up task chain (ZUAccountHooks) and shows the tab frame on its all-finished report.
// Interface file "ZUCompleteRegisterViewController". Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <functional>

#include "app/zu_base_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class UIButton;

class ZUCompleteRegisterViewController : public ZUBaseViewController, public UIScrollViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIView> scrollContentView;
  std::weak_ptr<UIButton> loginButton;
  std::weak_ptr<UITextField> passwordTF;
  std::weak_ptr<UITextField> surePasswordTF;
  std::weak_ptr<UIButton> passwordBtn;
  std::weak_ptr<UIButton> surePasswordBtn;

  // Set by the opener before the screen is shown; the screen adds "password".
  void setUserInfoDict(const nlohmann::ordered_json& info);
  const nlohmann::ordered_json& userInfoDict() const;

  void viewDidLoad() override;
  void initViews() override;
  void viewWillAppear(bool animated) override;

  void loginButtonAction();
  void passwordBtnAction();
  void surePasswordBtnAction();
  void requestRegister();
  void requestUserPersonalInformationWithCompleteBlock(std::function<void()> completeBlock);
  void backBtnAction();
  void actionTapDismiss();
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void managerInitializeToolDidAllFinished();

 private:
  std::shared_ptr<nlohmann::ordered_json> userInfo_;
};
