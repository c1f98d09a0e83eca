// ZUTradeLoginViewController: logs a brokerage fund account in with its trade password. The opener
// may preset the account and the broker's company id before pushing it; the account field shows
// the preset, else the stored trade account. A successful login makes the account the profile's
// brokerage account (company "91000", the password as typed: the server's trade calls take it so)
// and the account in use, records the broker in use, and pops to the root of the stack. Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/scroll_view.h"

class UIButton;
class UIImageView;
class UILabel;
class UITextField;
class ZUTextField;

class ZUTradeLoginViewController : public ZUBaseViewController, public UIScrollViewDelegate {
 public:
  static constexpr const char* kTradeCompanyId = "91000";

  using ZUBaseViewController::ZUBaseViewController;
  void initViews() override;
  void viewDidLayoutSubviews() override;

  std::string fundAccount;
  std::string companyId;
  void setFundAccount(std::string account) { fundAccount = std::move(account); }
  void setCompanyId(std::string id) { companyId = std::move(id); }

  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIImageView> brokerageAvatar;
  std::weak_ptr<UILabel> brokerageNameLabel;
  std::weak_ptr<UIView> loginBoxView;
  std::weak_ptr<ZUTextField> accountTextField;
  std::weak_ptr<UITextField> passwdTextField;
  std::weak_ptr<UIButton> loginButton;
  std::weak_ptr<UIButton> openAccountButton;

  void actionTradeLogin();
  // Both fields filled; otherwise the alert for the first empty one.
  [[nodiscard]] bool checkUserInfo();
  void actionQuickOpenAccount();
  void keyboardHide();
  void scrollViewDidScroll(UIScrollView& scrollView) override;

 private:
  void loginArrived(const std::string& account, const std::string& password);
};

void registerTradeLoginNib();
