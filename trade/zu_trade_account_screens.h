// The small screens around the brokerage account that talk to no server: the pre-login overlay of
// the real-account home, the account-opening screen with its three boxes, and the titled trade
// password screen nothing opens (the password is changed on the password screen of the accounts).
// Each is loaded from the interface file named after its class. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class UIButton;

class ZUTradePreLoginListViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  // Hides both buttons, outlines the account-opening button, shadows the two boxes.
  void viewDidLoad() override;
  void initViews() override {}
  // The boxes and buttons follow the view's width and start below the navigation bar, whether the
  // screen is shown on its own (its view under the bar) or as a page's overlay (already below it).
  void viewDidLayoutSubviews() override;

  std::function<void()> quickOpenAccountBlock;
  std::function<void()> tradeLoginBlock;
  void actionQuickOpenAccount();
  void actionTradeLogin();

  std::weak_ptr<UIButton> openAccountBtn, tradeLoginBtn;
  // The Shanghai-Shenzhen and the Hong Kong-US boxes.
  std::weak_ptr<UIView> huShenView, gangMeiView;
};

class ZUQuickOpenAccountCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUQuickOpenAccountCell";
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UIView> boxView;
  void layoutSubviews() override;
};

class ZUQuickOpenAccountViewController : public ZUBaseViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr long kBoxes = 3;
  using ZUBaseViewController::ZUBaseViewController;
  void initViews() override;

  std::weak_ptr<UITableView> tableView;

  long numberOfRowsInSection(UITableView&, long) override { return kBoxes; }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 130; }
};

class ZUTradePasswdModifyViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void initViews() override;
};

void registerTradeAccountScreenNibs();
