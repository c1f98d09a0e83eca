// Two registration screens nothing opens yet, and which send nothing:
//  - ZURegisterViewController: a registration form of outlets only;
//  - ZUSupplementViewController ("完善信息"): a portrait from the photo library, a mobile number and a
//    four-character code, with a local 60-second lock on the code button that goes on across
//    visits within the process. When the lock runs out the button is enabled again under
//    "获取验证码" and a later press starts a new one.
// Interface files named after the classes. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/services/image_picker.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"

class UIButton;
class UISegmentedControl;

class ZURegisterViewController : public UIViewController,
                                 public UIImagePickerControllerDelegate,
                                 public UITextFieldDelegate {
 public:
  using UIViewController::UIViewController;
  std::weak_ptr<UISegmentedControl> sex;
  std::weak_ptr<UIButton> headButton;
  std::weak_ptr<UIButton> messageButton;
  std::weak_ptr<UIButton> nextButton;
  std::weak_ptr<UIButton> loginButton;
  std::weak_ptr<UIView> registerView;
  std::weak_ptr<UITextField> phoneNumber;
  std::weak_ptr<UITextField> passwordNumber;
  std::weak_ptr<UITextField> nickName;
};

class ZUSupplementViewController : public UIViewController,
                                   public UIImagePickerControllerDelegate,
                                   public UITextFieldDelegate {
 public:
  using UIViewController::UIViewController;
  ~ZUSupplementViewController() override;
  static constexpr int kCountSeconds = 60;

  std::weak_ptr<UIView> middleView;
  std::weak_ptr<UIButton> protraitButton;
  std::weak_ptr<UIButton> messageButton;
  std::weak_ptr<UIButton> loginButton;
  std::weak_ptr<UITextField> phoneNumber;
  std::weak_ptr<UITextField> passwordNumber;

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void createButton();
  void prepare();
  void tap();
  void backAction();
  void keyboardWillShow(const tavi::Notification& notification);
  void keyboardWillHide(const tavi::Notification& notification);
  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range, const std::string& replacement) override;
  void protraitButtonAction();
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const UIImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;
  void messageButtonAction();
  void timerAction();
  void loginButtonAction();

  // The process-wide record of the lock: whether a code was asked for, the seconds spent away from
  // the screen and those counted on it in earlier visits (tests start from a fresh process).
  static void resetProcessStateForTesting();

 private:
  void startTimer();
  void finishCountDown();
  int secondsLeft_ = kCountSeconds;
  double loadTime_ = 0;
  int awaySeconds_ = 0;
  bool phoneValid_ = false;
  std::shared_ptr<tavi::Timer> timer_;
  std::shared_ptr<UIImagePickerController> picker_;
};
