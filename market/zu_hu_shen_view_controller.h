// ZUHuShenViewController: the "沪深" page of the market tab. A strip of the three domestic index
// quotes over two ranking boxes of the Shanghai and Shenzhen A shares; each box is a carousel of two
// small rankings (top six in three columns), each refreshing itself every 5 s while it is in a
// window, whichever page of the tab shows. The strip refreshes every 5 s while the page is the tab's
// visible page. A ranking's more button opens the full ranking and a stock opens its detail; the
// page pushes both itself. Quote answers arrive on the quote network thread and reach the views on
// the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/zu_base_view_controller.h"
#include "app/zu_reusable_controls.h"
#include "market/zu_market_common.h"
#include "app/zu_stock_indexes_view.h"
#include "platform/ui/carousel_view.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/simple_controls.h"

class ZUStockSortSmallCollectionCell : public UICollectionViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "ZUStockSortSmallCollectionCell";
  using UICollectionViewCell::UICollectionViewCell;
  void render(const std::shared_ptr<VTRealtime>& realtime);
  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UILabel> stockLastPxLabel;
  std::weak_ptr<UILabel> stockChangeRateLabel;
};

// One small ranking: the top six of one order, refreshed every 5 s while in a window.
class ZUStockSortSmallView : public UIView, public UICollectionViewDataSource, public UICollectionViewDelegate {
 public:
  static constexpr double kRefreshInterval = 5.0;
  using UIView::UIView;
  [[nodiscard]] static std::shared_ptr<ZUStockSortSmallView> create();
  void awakeFromNib() override;
  void willMoveToWindow(const std::shared_ptr<UIWindow>& window) override;

  void setupTitle(const std::string& title, const std::string& hqTypeCode, long fieldCode, long orderType);
  void timerRefreshStockRealtime();
  void actionMore(UIButton* sender);
  // The column widths of a ranking `width` wide.
  [[nodiscard]] static CGFloat columnWidth(CGFloat width, long item);

  [[nodiscard]] const std::string& title() const { return title_; }
  [[nodiscard]] const std::string& hqTypeCode() const { return hqTypeCode_; }
  [[nodiscard]] const std::vector<std::shared_ptr<VTRealtime>>& datas() const { return datas_; }
  [[nodiscard]] bool isRefreshTimerRunning() const { return refresh_.isRunning(); }

  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UICollectionView> collectionView;

  long numberOfItemsInSection(UICollectionView&, long) override { return static_cast<long>(datas_.size()); }
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
  void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;

 private:
  void stopTimer();
  std::vector<std::shared_ptr<VTRealtime>> datas_;
  std::string title_;
  std::string hqTypeCode_;
  long fieldCode_ = 20038;
  long orderType_ = 1;
  market::RepeatingRefresh refresh_;
};

// A box: a carousel of small rankings with a page control.
class ZUStockSortSmallListBox : public ZUBaseView, public CarouselViewDataSource, public CarouselViewDelegate {
 public:
  using ZUBaseView::ZUBaseView;
  [[nodiscard]] static std::shared_ptr<ZUStockSortSmallListBox> create();

  // Ranking entries {"title", "hqTypeCode", "fieldCode", "orderType"}.
  void setHqTypeCodeArray(const nlohmann::ordered_json& entries);
  [[nodiscard]] std::shared_ptr<CarouselView> carousel();
  std::weak_ptr<UIPageControl> pageControl;

  long numberOfItemsInCarousel(CarouselView&) override;
  std::shared_ptr<UIView> carouselViewForItemAtIndex(CarouselView&, long index,
                                                     const std::shared_ptr<UIView>& reusingView) override;
  std::optional<CGFloat> carouselItemWidth(CarouselView&) override;
  std::optional<CATransform3D> carouselItemTransformForOffset(CarouselView&, CGFloat offset,
                                                              const CATransform3D& base) override;
  void carouselCurrentItemIndexDidChange(CarouselView& carousel) override;

 protected:
  void initViews() override;
  void initLayouts() override;

 private:
  std::shared_ptr<nlohmann::ordered_json> entries_;
  std::shared_ptr<CarouselView> carousel_;
};

class ZUHuShenViewController : public ZUBaseViewController, public ZUStockIndexesViewDelegate {
 public:
  static constexpr double kRefreshInterval = 5.0;
  using ZUBaseViewController::ZUBaseViewController;

  void initViews() override;
  void initLayouts() override;
  void simulateViewDidAppear() override;
  void simulateViewDidDisappear() override;
  void requestIndexRealtimeList();
  void stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView& view,
                                             const std::shared_ptr<VTRealtime>& realtime) override;
  void passParamFromView(const std::any& value, const std::shared_ptr<UIView>& fromView,
                         const std::string& tag) override;

  [[nodiscard]] std::shared_ptr<UIView> scrollContentView() const { return scrollContentView_; }
  [[nodiscard]] std::shared_ptr<ZUStockIndexesView> stockIndexesView();
  [[nodiscard]] std::shared_ptr<ZUStockSortSmallListBox> stockSortBox1();
  [[nodiscard]] std::shared_ptr<ZUStockSortSmallListBox> stockSortBox2();
  [[nodiscard]] bool isRefreshTimerRunning() const { return refresh_.isRunning(); }

  // The page's four rankings: box 1 then box 2.
  [[nodiscard]] static nlohmann::ordered_json rankingEntries(int box);

 private:
  void stopTimer();
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIView> scrollContentView_;
  std::shared_ptr<ZUStockIndexesView> stockIndexesView_;
  std::shared_ptr<ZUStockSortSmallListBox> stockSortBox1_;
  std::shared_ptr<ZUStockSortSmallListBox> stockSortBox2_;
  market::RepeatingRefresh refresh_;
};

void registerHuShenNibs();
