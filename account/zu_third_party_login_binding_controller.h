// ZUThirdPartyLoginBindingController ("第三方登录绑定"): binds or unbinds the signed-in user's WeChat,
// QQ and Weibo accounts, one row with a label and a switch each. Opening asks the server for the
// three statuses at once; turning a switch on asks, authorises with the service and binds; turning
// it off asks, unbinds and revokes the kit's authorisation. Every path ends by asking the row's
// status again, except a cancelled authorisation and a missing service application, which only turn
// the switch off. Interface file "ZUThirdPartyLoginBindingController". Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"

class UILabel;
class UISwitch;

class ZUThirdPartyLoginBindingController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  // The service whose switch moved last.
  static constexpr int kTagWechat = 2016;
  static constexpr int kTagQQ = 2017;
  static constexpr int kTagWeibo = 2018;

  std::weak_ptr<UILabel> wxLabel;
  std::weak_ptr<UILabel> QQLabel;
  std::weak_ptr<UILabel> wbLaebl;
  std::weak_ptr<UISwitch> wxSwitch;
  std::weak_ptr<UISwitch> QQSwitch;
  std::weak_ptr<UISwitch> wbSwitch;
  int tag = 0;
  bool ifBinded = false;

  void viewDidLoad() override;
  void initViews() override;
  void initDatas() override;
  void initWxDatas();
  void initQQDatas();
  void initWbDatas();

  // The status query: bound when any data_list row has the channel's status key. Sets ifBinded
  // (false for a failed query), then runs `completeBlock`.
  void ifThirdPartBindedWithChannel(const std::string& channel, std::function<void()> completeBlock);

  void wxSwichClick();
  void QQSwichClick();
  void wbSwichClick();
  void createBindAlertView(const std::string& message, std::function<void()> completeBlock);
  void createUnbindAlertView(const std::string& message, std::function<void()> completeBlock);

  void wechatOauthWithCompleteBlock(std::function<void()> completeBlock);
  void QQOauthWithCompleteBlock(std::function<void()> completeBlock);
  void weiboOauthWithCompleteBlock(std::function<void()> completeBlock);
  void bindPhoneNumWithChannel(const std::string& channel);
  void unbindingPhoneNumWithChannel(const std::string& channel, std::function<void()> completeBlock);
  void wechatUnOauthWithCompleteBlock(std::function<void()> completeBlock);
  void QQUnOauthWithCompleteBlock(std::function<void()> completeBlock);
  void weiboUnOauthWithCompleteBlock(std::function<void()> completeBlock);

  // One service's row: channel, status key, texts, outlets and profile fields.
  struct Row;
  static const Row& rowForTag(int tag);
  static const Row& rowForChannel(const std::string& channel);

 private:
  void queryRow(const Row& row);
  void showRow(const Row& row);
  void switchClicked(int tag);
  void oauth(const Row& row, std::function<void()> completeBlock);
  void unOauth(const Row& row, std::function<void()> completeBlock);
  std::shared_ptr<UISwitch> switchOf(const Row& row) const;
  std::shared_ptr<UILabel> labelOf(const Row& row) const;
};
