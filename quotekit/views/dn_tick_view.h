// DnTickView: one stock's deals of the day as small rows of time, price and volume (CvTickListCell),
// scrolled once to the newest deal at the bottom on the first load that has deals.
//
// Make it with tavi::makeUI (the list is wired once the view is shared). Main thread only.
#pragma once

#include <memory>

#include "platform/ui/table_view.h"
#include "quotekit/model/quote_series.h"

class UILabel;
class VTRealtimeViewModel;
class VTStock;
class VTTickViewModel;

// A deal row: "HH:MM", the price coloured against the previous close, and the volume in lots
// coloured by the deal's side.
class CvTickListCell : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "CellForSearch";

  explicit CvTickListCell(UITableViewCellStyle style = UITableViewCellStyle::Default,
                          std::string reuseIdentifier = kReuseIdentifier);
  void didInit() override;

  std::shared_ptr<VTStock> stockInfo() const { return stockInfo_; }
  void setStockInfo(std::shared_ptr<VTStock> stock) { stockInfo_ = std::move(stock); }
  const VTStockTickItem& tickItem() const { return tickItem_; }
  void setTickItem(const VTStockTickItem& item) { tickItem_ = item; }
  // Fills the row from the deal, the lot size of the snapshot and stockInfo(); nothing without a
  // snapshot view model.
  void setTickItem(const VTStockTickItem& item, const VTRealtimeViewModel* viewModel);

  std::shared_ptr<UILabel> timeLabel() const { return timeLabel_; }
  std::shared_ptr<UILabel> priceLabel() const { return priceLabel_; }
  std::shared_ptr<UILabel> volumeLabel() const { return volumeLabel_; }

 private:
  std::shared_ptr<VTStock> stockInfo_;
  VTStockTickItem tickItem_;
  std::shared_ptr<UILabel> timeLabel_, priceLabel_, volumeLabel_;
};

class DnTickView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  explicit DnTickView(CGRect frame);
  void didInit() override;

  std::shared_ptr<VTTickViewModel> viewModel() const { return viewModel_; }
  // Stores the deals and reloads; the first load with deals shows the newest one at the bottom.
  void setViewModel(std::shared_ptr<VTTickViewModel> viewModel);
  std::shared_ptr<VTRealtimeViewModel> realtime() const { return realtime_; }
  // Stores the snapshot (the lot size of the rows); no reload.
  void setRealtime(std::shared_ptr<VTRealtimeViewModel> realtime) { realtime_ = std::move(realtime); }

  void setFrame(CGRect frame) override;
  std::shared_ptr<UITableView> tickListView() const { return tickListView_; }

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 15; }
  bool shouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath&) override { return false; }

 private:
  std::shared_ptr<UITableView> tickListView_;
  bool firstLoad = true;
  std::shared_ptr<VTTickViewModel> viewModel_;
  std::shared_ptr<VTRealtimeViewModel> realtime_;
};
