// ZUStockIndexesMoreViewController: all quotes of one section of the index page, chosen by the
// section title ("国内指数", "股指期货" with up to 100 ranked futures, "其它"); loaded once each time
// the title is set, without a timer. A row opens the stock's detail screen. Answers arrive on the
// quote network thread and replace the rows on the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

class VTRealtime;
class VTStock;

class ZUStockIndexesMoreCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  static constexpr const char* kReuseIdentifier = "ZUStockIndexesMoreCell";
  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);

  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UILabel> lastPriceLabel;
  std::weak_ptr<UILabel> changeRateLabel;
  std::weak_ptr<UILabel> changeLabel;
};

class ZUStockIndexesMoreHead : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUStockIndexesMoreHead> create();
  void layoutSubviews() override;
};

class ZUStockIndexesMoreViewController : public ZUBaseViewController,
                                         public UITableViewDataSource,
                                         public UITableViewDelegate {
 public:
  static constexpr int kFutureCount = 100;

  using ZUBaseViewController::ZUBaseViewController;

  // Shows the title and loads the section's list.
  void setTitle(std::string title) override;
  void requestStockIndexes(const std::string& title);
  [[nodiscard]] static std::vector<std::shared_ptr<VTStock>> stockListFromStockStringList(
      const std::vector<std::string>& list);
  void requestRealtimeList(const std::vector<std::shared_ptr<VTStock>>& stocks);

  void viewDidLoad() override;
  void initViews() override;
  void initLayouts() override;
  [[nodiscard]] const std::vector<std::shared_ptr<VTRealtime>>& realtimeArray() const { return realtimeArray_; }
  [[nodiscard]] std::shared_ptr<UITableView> tableView() const { return tableView_; }

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(realtimeArray_.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 44; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 30; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  std::vector<std::shared_ptr<VTRealtime>> realtimeArray_;
  std::shared_ptr<UITableView> tableView_;
};

void registerStockIndexesMoreNibs();
