// ZUResetPasswordViewController ("重置密码"): a user who cannot sign in proves a mobile number with an
// SMS code and sets a new sign-in password; on success the screen pops back to the sign-in screen.
// Signs nobody in and leaves the profile alone. The code button is locked by the screen's countdown
// (tag = this class name). Every message is the base screen's alert. Interface file
// "ZUResetPasswordViewController". Main thread only.
#pragma once

#include <memory>
#include <string>

#include "account/zu_count_down_tool.h"
#include "app/zu_base_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class UIButton;

class ZUResetPasswordViewController : public ZUBaseViewController,
                                      public UITextFieldDelegate,
                                      public UIScrollViewDelegate,
                                      public ZUCountDownToolDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIView> scrollContentView;
  std::weak_ptr<UIView> inputBoxView;
  std::weak_ptr<UITextField> phoneTF;
  std::weak_ptr<UITextField> smsTF;
  std::weak_ptr<UITextField> passwdTF;
  std::weak_ptr<UITextField> repasswdTF;
  std::weak_ptr<UIButton> fetchSMSBtn;
  std::weak_ptr<UIButton> finishBtn;
  std::weak_ptr<UIButton> passwordBtn;
  std::weak_ptr<UIButton> surePasswordBtn;

  std::shared_ptr<ZUCountDownTool> countDownTool();

  void initDatas() override;
  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void actionFetchSMS();
  void actionResetAndLogin();
  void passwordBtnAction();
  void surePasswordBtnAction();
  void backBtnAction();
  void actionTapDismiss();
  void requestSMS();
  void requestResetPasswdAndLogin();
  // True when every input passes; otherwise shows the alert of the first failed check.
  [[nodiscard]] bool verifyInputs();

  void countDownToolLeftSecond(ZUCountDownTool& tool, double leftSecond) override;
  void countDownToolDidCountDownFinished(ZUCountDownTool& tool) override;
  void textFieldDidBeginEditing(UITextField& field) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

 private:
  static std::string textOf(const std::weak_ptr<UITextField>& field);
  std::shared_ptr<ZUCountDownTool> countDownTool_;
};
