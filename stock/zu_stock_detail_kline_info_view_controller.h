// ZUStockDetailKLineInfoViewController: page 1 of the stock detail screen (stocks and indexes): the
// realtime header, the extra figures and the K-line block under a period control. It fetches
// nothing: the detail screen hands it snapshots and K-line view models on the main queue, and it
// posts "KLinePeriodChange" when the user picks a period. Main thread only; make it with makeUI.
#pragma once

#include <memory>

#include "app/zu_base_view_controller.h"

class VTRealtime;
class VTKlineViewModel;

class ZUStockDetailKLineInfoViewController : public ZUBaseViewController {
 public:
  static constexpr const char* kKLinePeriodChange = "KLinePeriodChange";

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUStockDetailKLineInfoViewController() override;

  unsigned long productType() const { return productType_; }
  // Builds the blocks; only the first call does.
  void setProductType(unsigned long productType);

  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  void renderKLine(const std::shared_ptr<VTKlineViewModel>& klineViewModel);

  std::shared_ptr<VTRealtime> realtime;
  std::shared_ptr<VTKlineViewModel> lastKLine;

 private:
  unsigned long productType_ = 0;
  bool built_ = false;
};
