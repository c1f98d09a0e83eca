// ZUMySettingViewController ("我的"): the root of the fifth tab. A header with the profile's avatar,
// nickname and signature (refreshed every time the screen appears, and when an update whose screen
// was left lands) and a QR-card button, then the menu rows that open the user's own pages, the
// settings and the "more" screen. The table does not scroll. Rows are ZUMySettingTableViewCell
// (header 99, menu 62, other 45 points). Interface file "ZUMySettingViewController". Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;
class ZUQRCodeView;

class ZUMySettingTableViewCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;

  // 0: the header cell, 1: the menu-row cell.
  static std::shared_ptr<ZUMySettingTableViewCell> create(int index);

  std::weak_ptr<UIButton> headImage;
  std::weak_ptr<UILabel> nickName;
  std::weak_ptr<UILabel> profileSign;
  std::weak_ptr<UILabel> title;
  std::weak_ptr<UIImageView> iconImage;
  std::weak_ptr<UIButton> QRCodeButton;
  std::function<void()> tapQRCodeBlock;

  void awakeFromNib();
  void renderIcon(const std::string& icon, const std::string& text);
  void QRCodeClick();
};

class ZUMySettingViewController : public ZUBaseViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate {
 public:
  struct Row {
    std::string icon;
    std::string title;
  };

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUMySettingViewController() override;

  std::string personaHeaderPicture;
  std::string personalNickname;
  std::string personalProfileSign;
  std::weak_ptr<UITableView> tableView;
  std::vector<Row> datas;
  std::vector<Row> otherArr;

  // Made on first use, then kept; each showing names the profile as it is then.
  std::shared_ptr<ZUQRCodeView> QRCodeView();

  void initDatas() override;
  void initViews() override;
  void viewWillAppear(bool animated) override;
  void updatePersonInfo();

  long numberOfSectionsInTableView(UITableView&) override { return 3; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  void push(const std::shared_ptr<UIViewController>& screen);
  std::shared_ptr<ZUQRCodeView> qrCodeView_;
};
