// ZUTradeProcessWithdrawViewController: the cancel-order page ("撤单", page 2 of the trade screen).
// It lists the orders of the account in use that the server offers for cancelling (asked each time
// the page becomes visible and after every accepted cancel), names them through the stock-name pass,
// and cancels a tapped one after the confirmation alert. Main thread only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <nlohmann/json_fwd.hpp>

#include "app/zu_base_view_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"

class ZUStockNamePass;

// A row of the list: name and time, order and dealt prices, order and dealt amounts, direction and
// status.
class ZUTradeProcessWithdrawCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUTradeProcessWithdrawCell";
  using UITableViewCell::UITableViewCell;
  std::weak_ptr<UILabel> stockNameLabel, entrustTimeLabel, entrustPriceLabel, businessPriceLabel, entrustAmountLabel,
      businessAmountLabel, entrustBsLabel, entrustStatusLabel;
  // A status code outside the table empties the status label (a reused row shows no stale status).
  void renderWithdrawListForParam(const nlohmann::ordered_json& row);
  void layoutSubviews() override;
};

// The column header: the captions of the cell's eight values.
class ZUTradeProcessWithdrawHead : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUTradeProcessWithdrawHead> create();
  void layoutSubviews() override;
};

class ZUTradeProcessWithdrawViewController : public ZUBaseViewController,
                                             public UITableViewDataSource,
                                             public UITableViewDelegate,
                                             public ZUStockTradeEntrustCommitAlertViewDelegate {
 public:
  static constexpr const char* kNoData = "没有符合条件的撤单数据";
  static constexpr float kQueryHUDDelay = 5;

  using ZUBaseViewController::ZUBaseViewController;
  void initViews() override;
  void simulateViewDidAppear() override;
  void viewDidDisappear(bool animated) override;

  std::shared_ptr<UITableView> tableView() const { return tableView_; }
  std::shared_ptr<ZUTradeProcessWithdrawHead> headView();
  std::shared_ptr<UILabel> footView();
  // The list as last received (an array).
  const std::shared_ptr<nlohmann::ordered_json>& withdrawArray() const { return withdrawArray_; }
  // The row chosen for cancelling.
  const std::shared_ptr<nlohmann::ordered_json>& withdrawDic() const { return withdrawDic_; }
  const std::shared_ptr<ZUStockNamePass>& namePass() const { return namePass_; }

  void requestWithDrawList();
  void stockTradeEntrustCommitOrCancleClickButtonIndex(long index) override;

  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 56; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 35; }
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) override { return headView(); }
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override { return footView(); }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  void listArrived(const nlohmann::ordered_json* answer);
  void cancelArrived(bool accepted);

  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<ZUTradeProcessWithdrawHead> headView_;
  std::shared_ptr<UILabel> footView_;
  std::shared_ptr<nlohmann::ordered_json> withdrawArray_;
  std::shared_ptr<nlohmann::ordered_json> withdrawDic_;
  std::shared_ptr<ZUStockNamePass> namePass_;
  // Numbers the list queries: only the latest one's answer is shown, so a list asked before a
  // cancel never brings the cancelled order back.
  uint64_t listAsk_ = 0;
  // The orders (number and date) whose cancel is on its way: the list still shows them until it is
  // asked again, and a second cancel of one would only be refused after the first was taken.
  std::set<std::string> cancelling_;
  // The confirmation shown for a cancel, while the window holds it.
  std::weak_ptr<ZUStockTradeEntrustCommitAlertView> confirmation_;
};

void registerTradeProcessWithdrawNibs();
