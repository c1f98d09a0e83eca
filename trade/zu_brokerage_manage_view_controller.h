// ZUBrokerageManageViewController: the brokers the server offers ("券商管理"), kept in the profile
// for the run; each row's button follows its binding: bind, a binding no longer valid, the broker in
// use (a mark, no action), or log in (the trade login preset with the row's account and company).
// "开户" only tells that opening an account is not offered. Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;
class ZUBrokerageManageCell;

class ZUBrokerageManageCellDelegate {
 public:
  virtual ~ZUBrokerageManageCellDelegate() = default;
  virtual void brokerageManageCellShouldTradeLogin(ZUBrokerageManageCell& cell) = 0;
  virtual void brokerageManageCellShouldTradeUse(ZUBrokerageManageCell& cell) = 0;
};

class ZUBrokerageManageCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUBrokerageManageCell";
  using UITableViewCell::UITableViewCell;
  void awakeFromNib() override;
  void layoutSubviews() override;

  std::weak_ptr<ZUBrokerageManageCellDelegate> delegate;
  // The rendered row's account and company id, each "%li" of its integer value.
  std::string fundAccount;
  std::string companyId;
  std::weak_ptr<UIImageView> onUserCornerIcon, brokerAvatarIcon;
  std::weak_ptr<UILabel> brokerNameLabel, borkerExtraInfoLabel;
  std::weak_ptr<UIButton> controlButton;

  void renderBorker(const nlohmann::ordered_json& broker, bool isOnUse);
  void actionLogin();
  void actionBind() {}
  void actionUse() {}
};

class ZUBrokerageManageViewController : public ZUBaseViewController,
                                        public UITableViewDataSource,
                                        public UITableViewDelegate,
                                        public ZUBrokerageManageCellDelegate {
 public:
  static constexpr const char* kNotOffered = "此功能暂未开通，敬请关注。";

  using ZUBaseViewController::ZUBaseViewController;
  void initViews() override;

  std::shared_ptr<UITableView> tableView() const { return tableView_; }
  void requestBrokerList();
  // True when the row's account, read as an integer, is the account of the broker in use.
  [[nodiscard]] static bool checkBrokerIsOnUse(const nlohmann::ordered_json& broker);
  void actionOpenAccount();

  void brokerageManageCellShouldTradeLogin(ZUBrokerageManageCell& cell) override;
  void brokerageManageCellShouldTradeUse(ZUBrokerageManageCell&) override {}

  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 76; }

 private:
  std::shared_ptr<UITableView> tableView_;
};

void registerBrokerageManageNibs();
