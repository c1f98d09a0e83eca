// ZULoginViewController ("用户登录"): the root of the signed-out navigation tree. Signs in by mobile
// number and password or by a WeChat, QQ or Weibo account, or opens registration and password reset.
//
// An outside account is authorised through ZUUMengAuthShareManager, its id and name stored in the
// profile, and its bind status asked: a bound account signs in by its id and channel; an unbound one
// goes on to ZUThirdPartyBindMobileViewController with the four-key dictionary.
//
// A successful sign-in stores the answer in the profile, selects the simulated account, stores the
// own profile, runs the start-up task chain (ZUAccountHooks) and, on its all-finished report, puts the
// tab frame at the window's root. An answer that lacks a token or the user id, and a failed profile
// query, stop the sign-in with a toast; the first leaves the profile as it was. Its interface file
// "ZULoginViewController" is registered by registerAccountScreens(). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class UIButton;
class UIImageView;

class ZULoginViewController : public ZUBaseViewController,
                              public UITextFieldDelegate,
                              public UIScrollViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIView> scrollContentView;
  std::weak_ptr<UIView> inputBoxView;
  std::weak_ptr<UIButton> loginButton;
  std::weak_ptr<UIButton> forgetPassword;
  std::weak_ptr<UIButton> registerButton;
  std::weak_ptr<UIView> middleView;
  std::weak_ptr<UITextField> phoneNumber;
  std::weak_ptr<UITextField> passwordNumber;
  std::weak_ptr<UIImageView> wechatImgView;
  std::weak_ptr<UIImageView> QQImgView;
  std::weak_ptr<UIImageView> weiboImgView;
  std::weak_ptr<UIView> wxView;
  std::weak_ptr<UIView> QQView;
  std::weak_ptr<UIView> wbView;

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void actionLogin();
  void actionForgetPassword();
  void actionRegister();
  void actionTapDismiss();
  void actionWechatLogin();
  void actionQQLogin();
  void actionWeiBoLogin();

  // Result of the last bind-status check.
  bool ifBinded = false;
  // Asks whether the account stored for `channel` is bound; sets ifBinded (false for any failure),
  // then runs `completeBlock`.
  void ifThirdPartBindedWithChannel(const std::string& channel, std::function<void()> completeBlock);

  // `passwd` is the digest.
  void requestLoginWithPhone(const std::string& phone, const std::string& passwd);
  // Selects the simulated account and loads the own profile; `completeBlock` runs after it is stored.
  void requestUserPersonalInformationWithCompleteBlock(std::function<void()> completeBlock);

  void textFieldDidBeginEditing(UITextField& field) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void managerInitializeToolDidAllFinished();

 private:
  void runStartUpChain();
  void outsideAccountLogin(int service);
};
