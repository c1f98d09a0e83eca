// ZUPersonInfoSettingViewController ("个人信息"): the signed-in user's own profile page, seven rows in
// two sections (avatar, nickname, masked phone, QR card, signature; sex, region). Sex and region
// change here through func_account_update; the avatar changes here too (album title "相册", the
// picker's edited image uploaded as it comes); the other rows open their own screens. Every
// appearance re-reads the profile. Interface files "ZUPersonInfoSettingViewController" and
// "ZUPersonInfoSettingTableViewCell". Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "account/zu_avatar_change.h"
#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;

class ZUPersonInfoSettingTableViewCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UILabel> titleLable;
  std::weak_ptr<UILabel> informationLable;
  std::weak_ptr<UIButton> headerButton;
  std::weak_ptr<UIImageView> QRCodeImage;
  void awakeFromNib() override;
};

class ZUPersonInfoSettingViewController : public ZUAvatarChangingViewController,
                                          public UITableViewDataSource,
                                          public UITableViewDelegate {
 public:
  using ZUAvatarChangingViewController::ZUAvatarChangingViewController;
  ~ZUPersonInfoSettingViewController() override;

  std::weak_ptr<UITableView> tableView;
  std::string nickName;
  std::string phoneNumber;
  std::optional<std::string> profile;

  void initViews() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void initInterfaceView();
  void initKeyString();
  void creatAlertController();
  void requestUpdateRegionInfo(const std::string& province, const std::string& city);
  void selectOnlyCountry(const std::string& country);
  void selectLocationInformation(const nlohmann::ordered_json& location);
  void headerImageClick();
  void loadAnimation();
  void completeHints(const std::string& text);

  // The row texts as the table shows them.
  static std::string sexText(const std::optional<std::string>& sex);
  static std::string regionText(const std::optional<std::string>& province, const std::optional<std::string>& city);

  long numberOfSectionsInTableView(UITableView&) override { return 2; }
  long numberOfRowsInSection(UITableView&, long section) override { return section == 0 ? 5 : 2; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 protected:
  std::string albumTitle() const override { return "相册"; }
  std::function<std::string()> pictureData(const UIImage& edited) const override;
  void avatarUpdated() override;
  void avatarUpdateFailed(const std::string& text) override;
  void fieldUpdated(const std::string& field, const std::string& value) override;

 private:
  void push(const std::shared_ptr<UIViewController>& screen);
};
