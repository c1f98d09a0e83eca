// The query page of the trade screen ("查询", page 3) and the four lists it opens for the account in
// use: today's deals and orders, and past deals and orders for a range of days.
//
// ZUTradeProcessSearchViewController is the menu. ZUDailyEntrustViewController (orders) and
// ZUTradeDailyVolumeViewController (deals) share ZUTradeQueryListViewController: set isHistory
// before the view loads; the list is asked while the view loads and, in history mode, again for
// every range picked in the date row (a start after the end empties the list and alerts instead).
// Today's orders are named through the stock-name pass before they are drawn. Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "trade/zu_trade_daily_volume_date_chose_cell.h"

class ZUStockNamePass;

class ZUTradeProcessSearchViewController : public ZUBaseViewController,
                                           public UITableViewDataSource,
                                           public UITableViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void initDatas() override;
  void initViews() override;

  std::shared_ptr<UITableView> tableView() const { return tableView_; }
  const std::vector<std::vector<std::string>>& titleDatas() const { return titleDatas_; }

  long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(titleDatas_.size()); }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 50; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 10; }
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 0.1; }
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<UITableView> tableView_;
  std::vector<std::vector<std::string>> titleDatas_;
};

class ZUTradeQueryListViewController : public ZUBaseViewController,
                                       public UITableViewDataSource,
                                       public UITableViewDelegate,
                                       public ZUTradeDailyVolumeDateChoseCellDelegate {
 public:
  static constexpr float kQueryHUDDelay = 5;
  static constexpr CGFloat kRowHeight = 70;
  static constexpr CGFloat kNoDataHeight = 70;

  using ZUBaseViewController::ZUBaseViewController;

  bool isHistory = false;
  void setIsHistory(bool history) { isHistory = history; }

  void initDatas() override;
  void initViews() override;

  std::shared_ptr<UITableView> tableView() const { return tableView_; }
  virtual std::shared_ptr<UIView> headView() = 0;
  std::shared_ptr<UILabel> footView();
  // The rows as last received (an array).
  const std::shared_ptr<nlohmann::ordered_json>& dataList() const { return dataList_; }
  const std::shared_ptr<ZUStockNamePass>& namePass() const { return namePass_; }
  // The range the first history query asks: 8 days and 1 day before now, yyyyMMdd.
  static std::pair<std::string, std::string> firstRange();

  void requestDataListQuery();
  // True unless the start day (yyyyMMdd) is later than the end day.
  [[nodiscard]] static bool checkDateCorrectWithBeginDate(const std::string& begin, const std::string& end);
  void setStartDate(const std::string& startDate, const std::string& endDate) override;
  // What an answer of the list does: the rows, the no-data line, then the redraw (for today's
  // orders after the stock-name pass).
  void listArrived(const nlohmann::ordered_json& answer, bool withNamePass);

  long numberOfSectionsInTableView(UITableView&) override { return isHistory ? 2 : 1; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long section) override;

 protected:
  virtual const char* screenTitle() const = 0;
  virtual const char* noDataText() const = 0;
  virtual const char* function() const = 0;
  virtual const char* rowCellClass() const = 0;
  // Fills a row cell (after its isHistory is set).
  virtual void renderRow(UITableViewCell& cell, const nlohmann::ordered_json& row) = 0;
  // Whether today's list is named by the stock-name pass before it is drawn.
  virtual bool namesToday() const { return false; }
  // The body of today's query (orders send none of their own).
  virtual nlohmann::ordered_json todayBody() const;

 private:
  bool isRowSection(long section) const { return section == (isHistory ? 1 : 0); }
  void query(const nlohmann::ordered_json& body, bool withNamePass);
  void showNoData(bool show);

  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<UILabel> footView_;
  std::shared_ptr<nlohmann::ordered_json> dataList_;
  std::shared_ptr<ZUStockNamePass> namePass_;
  // Numbers the queries: only the answer of the latest counts, so a late answer for a range left
  // behind never fills the list under the days now shown.
  uint64_t queryAsk_ = 0;
};

// An order row: direction tag, name, time (today) or date (history), order and dealt price, the
// direction word, the status, order and dealt amounts.
class ZUDailyEntrustViewCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUDailyEntrustViewCell";
  using UITableViewCell::UITableViewCell;
  bool isHistory = false;
  void setIsHistory(bool history) { isHistory = history; }
  std::weak_ptr<UILabel> entrustBsTagLabel, stockNameLabel, entrustTimeLabel, entrustPrice, businessPrice,
      entrustStatusLabel, businessStatusLabel, entrustAmountLabel, businessAmountLabel;
  // A status code outside the table empties the status label.
  void renderTodayEntrustDataParam(const nlohmann::ordered_json& row);
  void layoutSubviews() override;
};

// A deal row: direction tag, name, time (today) or date (history), price, amount, the direction
// word, the money.
class ZUTradeDailyVolumeCell : public UITableViewCell {
 public:
  static constexpr const char* kClassName = "ZUTradeDailyVolumeCell";
  using UITableViewCell::UITableViewCell;
  bool isHistory = false;
  void setIsHistory(bool history) { isHistory = history; }
  std::weak_ptr<UILabel> entrustBsTagLabel, stockNameLabel, entrustTimeLabel, businessPrice, businessNumLabel,
      entrustStatusLabel, businessMoneyLabel;
  void renderTodayEntrustDataParam(const nlohmann::ordered_json& row);
  void layoutSubviews() override;
};

class ZUDailyEntrustViewHead : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUDailyEntrustViewHead> create();
  void layoutSubviews() override;
};

class ZUTradeDailyVolumeHead : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUTradeDailyVolumeHead> create();
  void layoutSubviews() override;
};

class ZUDailyEntrustViewController : public ZUTradeQueryListViewController {
 public:
  using ZUTradeQueryListViewController::ZUTradeQueryListViewController;
  std::shared_ptr<UIView> headView() override;

 protected:
  const char* screenTitle() const override { return isHistory ? "历史委托" : "当日委托"; }
  const char* noDataText() const override {
    return isHistory ? "没有符合条件的历史委托数据" : "没有符合条件的当日委托数据";
  }
  const char* function() const override { return isHistory ? "func_his_entrust_qry" : "func_entrust_qry"; }
  const char* rowCellClass() const override { return ZUDailyEntrustViewCell::kClassName; }
  void renderRow(UITableViewCell& cell, const nlohmann::ordered_json& row) override;
  bool namesToday() const override { return true; }
  nlohmann::ordered_json todayBody() const override;

 private:
  std::shared_ptr<ZUDailyEntrustViewHead> head_;
};

class ZUTradeDailyVolumeViewController : public ZUTradeQueryListViewController {
 public:
  using ZUTradeQueryListViewController::ZUTradeQueryListViewController;
  std::shared_ptr<UIView> headView() override;

 protected:
  const char* screenTitle() const override { return isHistory ? "历史成交" : "当日成交"; }
  const char* noDataText() const override {
    return isHistory ? "没有符合条件的历史成交数据" : "没有符合条件的当日成交数据";
  }
  const char* function() const override { return isHistory ? "func_his_business_qry" : "func_secu_realtime_qry"; }
  const char* rowCellClass() const override { return ZUTradeDailyVolumeCell::kClassName; }
  void renderRow(UITableViewCell& cell, const nlohmann::ordered_json& row) override;

 private:
  std::shared_ptr<ZUTradeDailyVolumeHead> head_;
};

void registerTradeQueryListNibs();
