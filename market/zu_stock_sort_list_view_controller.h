// ZUStockSortListViewController: the full ranking list behind every "more" of the market tab. The
// quote server's ranking of one or more market type codes (or, in sector mode, of one sector's
// members) by one field and order, 20 rows a page, the next page when the user pulls up at the end.
// A row opens the stock's detail screen. Answers arrive on the quote network thread and are handled
// on the main queue; an answer that comes after the screen is gone is dropped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "app/zu_custom_refresh.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class VTRealtime;

class ZUStockSortListCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  static constexpr const char* kReuseIdentifier = "ZUStockSortListCell";
  void render(const std::shared_ptr<VTRealtime>& realtime);

  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UILabel> lastPxLabel;
  std::weak_ptr<UILabel> pxChangeRateLabel;
};

class ZUStockSortListHead : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUStockSortListHead> create();
};

class ZUStockSortListViewController : public ZUBaseViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate {
 public:
  static constexpr int kChangeRateField = 20038;
  static constexpr int kPageSize = 20;

  using ZUBaseViewController::ZUBaseViewController;

  // Sector mode; set before setupTitle.
  void setIsBlock(bool isBlock) { isBlock_ = isBlock; }
  [[nodiscard]] bool isBlock() const { return isBlock_; }
  // Stores the four values and asks for the first page at once.
  void setupTitle(const std::string& title, const std::string& hqTypeCode, long fieldCode, long orderType);
  // The next page of the screen's mode.
  void requestNextPage();
  void requestStockSort();
  void requestBlockSort();

  [[nodiscard]] const std::string& theTitle() const { return theTitle_; }
  [[nodiscard]] const std::string& hqTypeCode() const { return hqTypeCode_; }
  [[nodiscard]] long fieldCode() const { return fieldCode_; }
  [[nodiscard]] long orderType() const { return orderType_; }
  [[nodiscard]] int32_t startPos() const { return startPos_; }
  [[nodiscard]] const std::vector<std::shared_ptr<VTRealtime>>& datas() const { return datas_; }
  [[nodiscard]] std::shared_ptr<UITableView> tableView() const { return tableView_; }
  [[nodiscard]] std::shared_ptr<ZUCustomPushRefreshFooter> footer() const { return footer_; }

  void initViews() override;
  void initLayouts() override;

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(datas_.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 30; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  void pageArrived(const std::shared_ptr<std::vector<std::shared_ptr<VTRealtime>>>& page);

  bool isBlock_ = false;
  int32_t startPos_ = 0;
  std::string theTitle_;
  std::string hqTypeCode_;
  long fieldCode_ = kChangeRateField;
  long orderType_ = 1;
  std::vector<std::shared_ptr<VTRealtime>> datas_;
  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<ZUCustomPushRefreshFooter> footer_;
};

void registerStockSortListNibs();
