// ZUSettingViewController ("设置"): the menu (password change, outside-account binding, privacy),
// clearing the image cache and all chat records after a confirmation, and the sign-out sequence.
// Each appearance refreshes the privacy cache from the server.
//
// Sign-out: the server sign-out, then locally the profile, the chat views, push registration
// ("registerAPNS" posted with no object) and a fresh sign-in tree. A transport failure, or a
// session the client already counts as signed out, signs out locally too, so a user can always
// leave. Interface file "ZUSettingViewController". Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class UIButton;

class ZUSettingViewController : public ZUBaseViewController,
                                public UITableViewDataSource,
                                public UITableViewDelegate {
 public:
  static constexpr const char* kRegisterAPNS = "registerAPNS";

  using ZUBaseViewController::ZUBaseViewController;

  std::vector<std::string> datas;
  std::weak_ptr<UITableView> tableView;
  std::weak_ptr<UIButton> clearCacheButton;
  std::weak_ptr<UIButton> emptyChatRecordButton;
  std::weak_ptr<UIButton> exitLoginButton;

  void viewDidLoad() override;
  void initViews() override;
  void viewWillAppear(bool animated) override;

  void requestUserSetting();
  void requesUserSetting(const std::string& settingKey);
  void clearCacheClick();
  void emptyChatRecordClick();
  void exitLoginButtonClick();
  void creatAlertView(const std::string& message, const std::string& sign);
  void clearAllMessage();
  static void saveString(const std::string& value, const std::string& key);
  static std::optional<std::string> takeOutString(const std::string& key);

  long numberOfSectionsInTableView(UITableView&) override { return 2; }
  long numberOfRowsInSection(UITableView&, long section) override { return section == 0 ? 2 : 1; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 44; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 11; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  void signOutLocally();
};

// ZUMoreViewController ("更多"): the application's version, the help centre and the customer-service
// call ("telprompt:" with ServicePhone of the property list). The help address is kept without the
// access token; the token of the moment is added when the page opens. Interface file
// "ZUMoreViewController". Main thread only.
class UILabel;
class ZUMoreViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::string appVersion;
  // "<base>/user/html/help/question.html", without the token.
  std::string helpUrl;
  std::weak_ptr<UILabel> versionLabel;
  std::weak_ptr<UIButton> policyButton;
  std::weak_ptr<UIButton> helpButton;
  std::weak_ptr<UIButton> callButton;

  void initDatas() override;
  void initViews() override;
  void actionHelp();
  void actionTrailHelp() { actionHelp(); }
  void actionCallPhoneNum();
  void actionPolice() {}
  // The help address with the signed-in user's token of this moment, inserted unescaped.
  std::string currentHelpUrl() const;
};
