// ZUStockDetailKLineInfoViewController: page 1 of the stock detail screen (stocks and indexes): the
// realtime header and extra figures above the K-line block, under a period control with a hidden
// chooser of minute periods, and a button that opens the inquiry screen. It fetches nothing: the
// detail screen hands it snapshots and K-line view models on the main queue, and it posts
// "KLinePeriodChange" when the user picks a period. Main thread only; make it with makeUI and the
// nib name "ZUStockDetailKLineInfoViewController", then setProductType after its view loaded.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/simple_controls.h"
#include "stock/zu_stock_detail_realtime_views.h"

class VTRealtime;
class VTKlineViewModel;
class ZUStockDetailKLineInfoView;

class ZUStockDetailKLineInfoViewController : public ZUBaseViewController, public ZUStockDetailRealtimeInfoViewDelegate {
 public:
  static constexpr const char* kKLinePeriodChange = "KLinePeriodChange";
  static constexpr CGFloat kKLineBlockHeight = 470;

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUStockDetailKLineInfoViewController() override;

  unsigned long productType() const { return productType_; }
  // Builds the blocks; only the first call builds.
  void setProductType(unsigned long productType);

  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  void renderKLine(const std::shared_ptr<VTKlineViewModel>& klineViewModel);

  // ---- From the interface file
  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIView> scrollContentView;
  std::weak_ptr<UISegmentedControl> peroidSegmentedControl;
  std::weak_ptr<UIView> peroidChoseView;
  std::weak_ptr<UIView> periodBar;
  std::weak_ptr<UIButton> inquireButton;

  std::shared_ptr<ZUStockDetailRealtimeInfoView> realtimeInfoView;
  std::shared_ptr<ZUStockDetailRealtimeExtraInfoView> realtimeExtraInfoView;
  std::shared_ptr<ZUStockDetailKLineInfoView> klineInfoView;
  std::shared_ptr<VTRealtime> realtime;
  CGFloat extraHeight = 110;

  void actionShowPeroidChoseView(UISegmentedControl* sender);
  void actionChangePeriod(UIButton* sender);
  void actionInquire(UIButton* sender);
  void dealWithFocusedOn(bool focused);
  void stockDetailRealtimeInfoViewShouldExpandMoreInfo(ZUStockDetailRealtimeInfoView& view, bool expand) override;

  void viewWillLayoutSubviews() override;

 private:
  void setupViews();
  void setupLayouts();
  void placePeriodBar(CGFloat width);

  unsigned long productType_ = 0;
  bool built_ = false;
};

void registerZUStockDetailKLineInfoViewControllerNib();
