// ZUStockDetailTrendInfoViewController: page 0 of the stock detail screen, a vertical column of
// blocks about one stock, index or sector. Which blocks exist is decided once, by setProductType;
// the page asks for nothing itself: the detail screen pushes every answer in through the render
// operations (main queue) and the page hands each to the block that shows it.
// Main thread only; make it with makeUI, then setStock and setProductType after its view loaded.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/zu_base_view_controller.h"
#include "quote/zu_q7_data_manager.h"

class VTStock;
class VTRealtime;
class VTTrendViewModel;
class VTTickViewModel;
class VTRealtimeViewModel;

class ZUStockDetailTrendInfoViewController : public ZUBaseViewController {
 public:
  static constexpr const char* kFocusedOn = "FocusedOn";
  static constexpr const char* kStockDetail = "StockDetail";
  static constexpr const char* kF10Height = "F10Height";
  static constexpr const char* kMoreF10 = "MoreF10";

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUStockDetailTrendInfoViewController() override;

  std::shared_ptr<VTStock> stock;
  void setStock(std::shared_ptr<VTStock> value) { stock = std::move(value); }
  unsigned long productType() const { return productType_; }
  // Builds the blocks of the type; only the first call builds.
  void setProductType(unsigned long productType);

  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  void renderTrend(const std::shared_ptr<VTTrendViewModel>& trend);
  void renderTick(const std::shared_ptr<VTTickViewModel>& tick);
  void renderBidOffer(const std::shared_ptr<VTRealtimeViewModel>& realtime);
  void renderF10(const nlohmann::ordered_json& newsArray);
  void renderBlockStockSortWithZhang(const std::shared_ptr<VTRealtimeList>& list);
  void renderBlockStockSortWithDie(const std::shared_ptr<VTRealtimeList>& list);
  // The server's data_list, or null when the query failed.
  void renderFriendTransfer(const std::shared_ptr<const nlohmann::ordered_json>& list);

  // What the page was handed last (the blocks read them).
  std::shared_ptr<VTRealtime> lastRealtime;
  std::shared_ptr<VTTrendViewModel> lastTrend;
  std::shared_ptr<VTTickViewModel> lastTick;
  std::shared_ptr<VTRealtimeViewModel> lastBidOffer;
  std::shared_ptr<VTRealtimeList> lastZhang;
  std::shared_ptr<VTRealtimeList> lastDie;
  std::shared_ptr<const nlohmann::ordered_json> friendTransferArray;
  size_t newsCount = 0;

 private:
  unsigned long productType_ = 0;
  bool built_ = false;
};
