// ZUHuGangTongListViewController ("沪港通"): the two stock lists of the Shanghai-Hong Kong connect
// side by side, "沪股通" and "港股通", each paged by 20 and ranked by change rate, highest first,
// with the two connect amounts refreshed every 5 s while the screen shows. A stock opens its detail.
//
// Each time the screen comes on screen the lists reload the pages they show from the first, so a
// return from a detail screen shows fresh rows rather than appending a page; a page drops rows whose
// stock is already listed (the next start still moves past every row received). Answers arrive on
// the quote network thread and reach the lists on the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "app/zu_custom_refresh.h"
#include "market/zu_market_common.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"

class VTRealtime;

class ZUHuGangTongStockListCell : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "ZUHuGangTongStockListCell";
  using UITableViewCell::UITableViewCell;
  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UILabel> lastPxLabel;
  std::weak_ptr<UILabel> changeRateLabel;
};

class ZUHuGangTongStockListHead : public UIView {
 public:
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUHuGangTongStockListHead> create();
  void renderTitle(const std::string& title);
  std::weak_ptr<UILabel> titleLabel;
};

class ZUHuGangTongStockListView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  static constexpr int kPageSize = 20;
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUHuGangTongStockListView> create();
  void awakeFromNib() override;

  void setTitle(std::string title) { title_ = std::move(title); }
  void setMarketTypes(std::vector<std::string> types) { marketTypes_ = std::move(types); }
  void setSpecialMarker(int32_t marker) { specialMarker_ = marker; }
  // The next page from startPos.
  void requestStockList();
  // The rows shown so far asked again from the first (at least one page).
  void reloadShownPages();

  [[nodiscard]] const std::vector<std::shared_ptr<VTRealtime>>& realtimeArray() const { return realtimeArray_; }
  [[nodiscard]] int32_t startPos() const { return startPos_; }
  [[nodiscard]] std::shared_ptr<UITableView> tableView() const { return tableView_.lock(); }
  [[nodiscard]] std::shared_ptr<ZUCustomPushRefreshFooter> footer() const { return footer_; }

  std::weak_ptr<UITableView> tableView_;

  long numberOfRowsInSection(UITableView&, long) override { return static_cast<long>(realtimeArray_.size()); }
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 30; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  void request(int32_t start, int32_t count, bool replace);

  std::vector<std::string> marketTypes_;
  int32_t specialMarker_ = 0;
  std::string title_;
  std::vector<std::shared_ptr<VTRealtime>> realtimeArray_;
  int32_t startPos_ = 0;
  int generation_ = 0;
  std::shared_ptr<ZUCustomPushRefreshFooter> footer_;
};

class ZUHuGangTongListViewController : public ZUBaseViewController {
 public:
  static constexpr double kRefreshInterval = 5.0;
  using ZUBaseViewController::ZUBaseViewController;

  void initViews() override;
  void initLayouts() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void requestHuGangTongAmount();
  void renderHuGangTongAmount(const std::vector<std::shared_ptr<VTRealtime>>& list);
  void passParamFromView(const std::any& value, const std::shared_ptr<UIView>& fromView,
                         const std::string& tag) override;

  [[nodiscard]] std::shared_ptr<ZUHuGangTongStockListView> huGuTongStockListView();
  [[nodiscard]] std::shared_ptr<ZUHuGangTongStockListView> gangGuTongStockListView();
  [[nodiscard]] std::shared_ptr<UILabel> huGuTongAmountLabel() const { return huGuTongAmountLabel_; }
  [[nodiscard]] std::shared_ptr<UILabel> gangGuTongAmountLabel() const { return gangGuTongAmountLabel_; }
  [[nodiscard]] std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }
  [[nodiscard]] bool isRefreshTimerRunning() const { return refresh_.isRunning(); }

 private:
  void stopTimer();
  std::shared_ptr<UIView> topView_;
  std::shared_ptr<UILabel> huGuTongAmountLabel_;
  std::shared_ptr<UILabel> gangGuTongAmountLabel_;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIView> scrollContentView_;
  std::shared_ptr<ZUHuGangTongStockListView> huGuTongStockListView_;
  std::shared_ptr<ZUHuGangTongStockListView> gangGuTongStockListView_;
  market::RepeatingRefresh refresh_;
  bool appearedBefore_ = false;
};

void registerHuGangTongNibs();
