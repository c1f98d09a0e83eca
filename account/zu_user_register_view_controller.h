// ZUUserRegisterViewController ("用户注册"): the first step of a registration. Proves with an SMS code
// that a mobile number is the user's, then pushes the complete-registration screen with the
// registration dictionary. The code button is locked by the screen's countdown (ZUCountDownTool,
// tag = this class name) for 90 s after each request, also across leaving and coming back. Interface
// file "ZUUserRegisterViewController". Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "account/zu_count_down_tool.h"
#include "app/zu_base_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class UIButton;

class ZUUserRegisterViewController : public ZUBaseViewController,
                                     public UITextFieldDelegate,
                                     public UIScrollViewDelegate,
                                     public ZUCountDownToolDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UIButton> avatarButton;
  std::weak_ptr<UITextField> phoneTF;
  std::weak_ptr<UITextField> smsTF;
  std::weak_ptr<UIButton> fetchSMSButton;
  std::weak_ptr<UIButton> nextStepButton;
  std::weak_ptr<UIButton> backBtn;
  std::weak_ptr<UIButton> policyButton;
  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIView> scrollContentView;
  std::weak_ptr<UIView> inputBgView;
  std::weak_ptr<UIView> thirdView;

  // Made on first use.
  std::shared_ptr<ZUCountDownTool> countDownTool();

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void backBtnAction();
  void actionFetchSMS();
  void actionPolicyBtn();
  void actionNextStep();
  void actionChooseAavatar() {}
  void actionTapDismiss();
  void requestSMS();
  void requestCheckSMS();
  // The registration dictionary (without "password").
  nlohmann::ordered_json collectUserInfo() const;

  void countDownToolLeftSecond(ZUCountDownTool& tool, double leftSecond) override;
  void countDownToolDidCountDownFinished(ZUCountDownTool& tool) override;
  void textFieldDidBeginEditing(UITextField& field) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

 private:
  std::string phone() const;
  std::shared_ptr<ZUCountDownTool> countDownTool_;
};
