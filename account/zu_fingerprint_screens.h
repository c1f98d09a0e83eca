// The fingerprint screens, none of which any other screen opens yet:
//  - ZUSecurityViewController ("安全"): one row "指纹开关" that pushes the switch screen;
//  - ZUFingerprintSwitchViewController ("指纹开关"): says at once that the function is not open and
//    pops itself on "确定"; its two switches do nothing;
//  - ZUFingerprintLoginViewController ("指纹登录"): checks the device owner's fingerprint and only
//    writes the outcome to the console log; it signs nobody in. Its other button pushes a sign-in
//    screen.
// Interface files named after the classes. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UISwitch;

class ZUSecurityViewController : public ZUBaseViewController,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  std::weak_ptr<UITableView> tableView;

  void initViews() override;
  void backItemClick();
  void setExtraCellLineHidden(UITableView& table);

  long numberOfSectionsInTableView(UITableView&) override { return 1; }
  long numberOfRowsInSection(UITableView&, long) override { return 1; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 44; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 10; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
};

class ZUFingerprintSwitchViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  std::weak_ptr<UIImageView> fingerImageView;
  std::weak_ptr<UISwitch> unlockSwich;
  std::weak_ptr<UISwitch> transactionSwich;

  void initViews() override;
  void viewDidLoad() override;
  void backItemClick();
  void creatAlertView(const std::string& message);
  void unlockSwichClick() {}
  void transactionSwichClick() {}
};

// Not a common base screen: a plain screen of its own.
class ZUFingerprintLoginViewController : public UIViewController {
 public:
  using UIViewController::UIViewController;
  std::weak_ptr<UIButton> fingerprintLoginButton;
  std::weak_ptr<UIButton> otherLoginButton;

  void viewDidLoad() override;
  void fingerprintAction();
  void otherLoginAction();
};
