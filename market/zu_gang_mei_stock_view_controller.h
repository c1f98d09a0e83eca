// ZUGangMeiStockViewController: the "港美股" page of the market tab. A two-segment switch shows the
// Hong Kong view (two index tiles with the "沪港通 >" button, the six best Hong Kong industry
// sectors, the six biggest main-board gainers and losers) or the US view (the hot US-listed Chinese
// stocks and the hot US stocks). Both views refresh every 5 s while the page is the tab's visible
// page, whichever segment shows; their taps go up to the tab's routing through the page. Answers
// arrive on the quote network thread and reach the views on the main queue.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"
#include "market/zu_market_common.h"
#include "app/zu_stock_indexes_view.h"
#include "market/zu_stock_plate_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/simple_controls.h"

// A view of the page with its own 5 s refresh.
class ZUGangMeiRefreshingView : public UIView {
 public:
  static constexpr double kRefreshInterval = 5.0;
  using UIView::UIView;
  // Each start replaces the running timer and fires at once.
  void startRefreshData();
  void stopRefreshData();
  virtual void updateDatas() = 0;
  [[nodiscard]] bool isRefreshTimerRunning() const { return refresh_.isRunning(); }
  [[nodiscard]] std::shared_ptr<UIView> scrollContentView() const { return scrollContentView_; }

 protected:
  // A vertical scroller filling the view, with a content view `height` high.
  void addScrollContent(CGFloat height);
  // Hands a value and a tag up to the page.
  void passUp(const std::any& value, const std::string& tag);

 private:
  market::RepeatingRefresh refresh_;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIView> scrollContentView_;
};

class ZUGangMeiStockGangView : public ZUGangMeiRefreshingView,
                               public ZUStockIndexesViewDelegate,
                               public ZUStockPlateViewDelegate {
 public:
  using ZUGangMeiRefreshingView::ZUGangMeiRefreshingView;
  [[nodiscard]] static std::shared_ptr<ZUGangMeiStockGangView> create();
  void awakeFromNib() override;

  void updateDatas() override;
  void requestIndexRealtimeList();
  void requestGangGuHangYeBanKuai();
  void requestZhangeDieBanKuai();
  void actionShowHuGangTongList(UIButton* sender);

  [[nodiscard]] std::shared_ptr<ZUStockIndexesView> stockIndexesView();
  [[nodiscard]] std::shared_ptr<UIButton> huGangTongButton();
  [[nodiscard]] std::shared_ptr<ZUStockPlateGangGuHangYeView> gangGuHangYePlateView();
  [[nodiscard]] std::shared_ptr<ZUStockPlateGangGuZhangDieView> gangGuZhangDiePlateView();

  void stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView& view,
                                             const std::shared_ptr<VTRealtime>& realtime) override;
  void stockPlateViewDidSelectedStock(ZUStockPlateView& view, const std::shared_ptr<VTStock>& stock) override;
  void stockPlateViewTapMore(ZUStockPlateView& view, long plateIndex) override;

 private:
  std::shared_ptr<ZUStockIndexesView> stockIndexesView_;
  std::shared_ptr<UIButton> huGangTongButton_;
  std::shared_ptr<ZUStockPlateGangGuHangYeView> gangGuHangYePlateView_;
  std::shared_ptr<ZUStockPlateGangGuZhangDieView> gangGuZhangDiePlateView_;
};

class ZUGangMeiStockMeiView : public ZUGangMeiRefreshingView, public ZUStockPlateViewDelegate {
 public:
  using ZUGangMeiRefreshingView::ZUGangMeiRefreshingView;
  [[nodiscard]] static std::shared_ptr<ZUGangMeiStockMeiView> create();
  void awakeFromNib() override;

  void updateDatas() override;
  void requestMeiGuHotZhongGai();
  void requestMeiGuHotMeiGu();
  void renderMeiGuHotZhongGaiStockPlateView(const std::vector<std::shared_ptr<VTRealtime>>& list);
  void renderMeiGuHotMeiGuStockPlateView(const std::vector<std::shared_ptr<VTRealtime>>& list);

  [[nodiscard]] std::shared_ptr<ZUStockPlateMeiGuHotZhongGaiView> hotZhongGaiView();
  [[nodiscard]] std::shared_ptr<ZUStockPlateMeiGuHotMeiGuView> hotMeiGuView();

  void stockPlateViewDidSelectedStock(ZUStockPlateView& view, const std::shared_ptr<VTStock>& stock) override;
  void stockPlateViewTapMore(ZUStockPlateView& view, long plateIndex) override;

 private:
  std::shared_ptr<ZUStockPlateMeiGuHotZhongGaiView> hotZhongGaiView_;
  std::shared_ptr<ZUStockPlateMeiGuHotMeiGuView> hotMeiGuView_;
};

class ZUGangMeiStockViewController : public ZUBaseViewController {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  void initViews() override;
  void initLayouts() override;
  void simulateViewDidAppear() override;
  void simulateViewDidDisappear() override;
  void actionSwitch(UISegmentedControl* sender);
  // What the views send up goes on to the tab with the page as sender.
  void passParamFromView(const std::any& value, const std::shared_ptr<UIView>& fromView,
                         const std::string& tag) override;

  [[nodiscard]] std::shared_ptr<UISegmentedControl> segmentedControl() const { return segmentedControl_; }
  [[nodiscard]] std::shared_ptr<UIView> contentView() const { return contentView_; }
  [[nodiscard]] std::shared_ptr<ZUGangMeiStockGangView> gangView();
  [[nodiscard]] std::shared_ptr<ZUGangMeiStockMeiView> meiView();

 private:
  std::shared_ptr<UISegmentedControl> segmentedControl_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<ZUGangMeiStockGangView> gangView_;
  std::shared_ptr<ZUGangMeiStockMeiView> meiView_;
};

void registerGangMeiNibs();
