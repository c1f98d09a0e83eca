// The phone-number change, three screens pushed from the personal-information screen:
//  - ZUPhoneNumViewController ("设置手机号") shows the profile's number masked and starts the change;
//  - ZUVerifyPhoneNumberController ("验证手机号", step 1) has the server confirm the current number
//    and the sign-in password (sent as its digest);
//  - ZUChangePhoneNumberController ("更改手机号", step 2) asks for the new number and an SMS code
//    (countdown tag "ZUChangePhoneNumberController"); on success the profile takes the new number
//    and the user lands on the screen four from the top (the personal-information screen).
// Number fields refuse an insertion that would make them longer than 11 UTF-16 units. Interface
// files under the class names. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "account/zu_count_down_tool.h"
#include "app/zu_base_view_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/text_input.h"

class UIButton;
class UIImageView;
class UILabel;

class ZUPhoneNumViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UILabel> phoneNumber;
  std::weak_ptr<UIButton> ModifyPhoneNumButton;

  void initViews() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void ModifyPhoneNumClick();
  void backItemClick();
};

// The 11-unit limit of the number fields, shared by both steps.
class ZUPhoneNumberFieldLimit : public UITextFieldDelegate {
 public:
  static constexpr size_t kMaxLength = 11;
  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                     const std::string& replacement) override;
};

class ZUVerifyPhoneNumberController : public ZUBaseViewController, public ZUPhoneNumberFieldLimit {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UITextField> OriginalPhoneNumTF;
  std::weak_ptr<UITextField> loginPasswordTF;
  std::weak_ptr<UIButton> nextButton;
  std::weak_ptr<UIImageView> lineImageView;
  std::weak_ptr<UIImageView> linesImageView;
  tavi::ProgressOverlayPtr hub;

  void initViews() override;
  void nextStepClick();
  void loadAnimation();
  void requestChangePhoneNumber();
  void backItemClick();
};

class ZUChangePhoneNumberController : public ZUBaseViewController,
                                      public ZUPhoneNumberFieldLimit,
                                      public ZUCountDownToolDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UITextField> NewPhoneNumberTF;
  std::weak_ptr<UITextField> VerificationCodeTF;
  std::weak_ptr<UIButton> verficationCodeButton;
  std::weak_ptr<UIButton> nextStepButton;
  std::weak_ptr<UIImageView> lineImageView;
  std::weak_ptr<UIImageView> linesImageView;
  tavi::ProgressOverlayPtr hub;

  std::shared_ptr<ZUCountDownTool> countDownTool();

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void initData();
  void getVerficationCodeClick();
  void requestSMS();
  void nextStepClick();
  void loadAnimation();
  void requestChangePhoneNumberVerificationChack();
  void backItemClick();

  void countDownToolLeftSecond(ZUCountDownTool& tool, double leftSecond) override;
  void countDownToolDidCountDownFinished(ZUCountDownTool& tool) override;

 private:
  std::shared_ptr<ZUCountDownTool> countDownTool_;
};
