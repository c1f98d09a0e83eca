// ZUThirdPartyBindMobileViewController ("确认身份信息"): finishes a sign-in with an outside account
// the server does not know yet. The user proves a mobile number with an SMS code; a registered number
// gets the outside account bound and signs in (after the question whether the outside nickname
// replaces the account's), an unknown one goes on to ZUCompleteRegisterViewController with the
// outside account's registration fields. The code button is locked by the screen's countdown
// (tag = this class name). Interface file "ZUThirdPartyBindMobileViewController". Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "account/zu_count_down_tool.h"
#include "app/zu_base_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class UIButton;

class ZUThirdPartyBindMobileViewController : public ZUBaseViewController,
                                             public UIScrollViewDelegate,
                                             public UITextFieldDelegate,
                                             public ZUCountDownToolDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  // Set by the opener before the screen shows: "open_id", "user_avastar", "open_name", "channel".
  nlohmann::ordered_json thirdPartyUserInfoDict = nlohmann::ordered_json::object();
  // The sign-in answer as it will be stored (its "nick_name" set by the overwrite question).
  nlohmann::ordered_json userDict;
  std::string openName;
  bool registered = false;

  std::weak_ptr<UIButton> avatarButton;
  std::weak_ptr<UITextField> phoneTF;
  std::weak_ptr<UITextField> smsTF;
  std::weak_ptr<UIButton> fetchSMSButton;
  std::weak_ptr<UIButton> registerButton;
  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIView> scrollContentView;
  std::weak_ptr<UIView> BgView;

  std::shared_ptr<ZUCountDownTool> countDownTool();

  void initDatas() override;
  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void backBtnAction();
  void fetchSMSAction();
  void registerAction();
  [[nodiscard]] bool verifyInputs();
  void requestSMS();
  void requestCheckSMS();
  void checkIfRegisteredWithCompleteBlock(std::function<void()> completeBlock);
  void userBindWithCompleteBlock(std::function<void()> completeBlock);
  void userThirdPartLogin();
  void requestUserPersonalInformationWithCompleteBlock(std::function<void()> completeBlock);
  // thirdPartyUserInfoDict with the registration fields added.
  nlohmann::ordered_json collectionThirdPartyUserInfoDict();
  void showAlertViewWithMessage(const std::string& message, std::function<void()> completeBlock);
  void showCoverAlertViewWithMessage(const std::string& message, std::function<void()> completeBlock);

  void countDownToolLeftSecond(ZUCountDownTool& tool, double leftSecond) override;
  void countDownToolDidCountDownFinished(ZUCountDownTool& tool) override;
  void managerInitializeToolDidAllFinished();
  void textFieldDidBeginEditing(UITextField& field) override;
  void actionTapDismiss();
  void scrollViewDidScroll(UIScrollView& scrollView) override;

 private:
  std::string phone() const;
  std::string code() const;
  std::shared_ptr<ZUCountDownTool> countDownTool_;
};
