// ZUTickBidView: the narrow panel beside an intraday chart that shows either the five-level order
// book or the latest ticks, switched by two tabs with a line under the chosen one. It fetches
// nothing; its owner passes the snapshot and tick view models on every redraw, and a hidden list
// still receives them. Loaded from the interface file "ZUTickBidView". Main thread only.
#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/view.h"
#include "quotekit/views/dn_bid_offer_list_view.h"
#include "quotekit/views/dn_tick_view.h"

class VTTickViewModel;
class VTRealtimeViewModel;

class ZUTickBidViewDelegate {
 public:
  virtual ~ZUTickBidViewDelegate() = default;
  virtual void tickBidViewDidSelectPriceVolumeItem(const VTPriceVolumeItem& /*item*/) {}
};

class ZUTickBidView : public UIView, public DnBidOfferListViewDelegate {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUTickBidView> create();
  void awakeFromNib() override;
  void layoutSubviews() override;

  std::weak_ptr<ZUTickBidViewDelegate> delegate;
  long selectedTabIndex() const { return selectedTabIndex_; }
  void setSelectedTabIndex(long index);

  std::shared_ptr<DnBidOfferListView> bidOfferListView();
  std::shared_ptr<DnTickView> tickView();

  void renderTick(const std::shared_ptr<VTTickViewModel>& tick);
  void renderBidOffer(const std::shared_ptr<VTRealtimeViewModel>& realtime);

  void actionBidOffer(UIButton* sender);
  void actionTick(UIButton* sender);
  void updateLineFrameAtTab(UIView* tab);
  void didSelectPriceVolumeItem(const VTPriceVolumeItem* item) override;

  std::weak_ptr<UIView> bodyView;
  std::weak_ptr<UIView> line;
  std::weak_ptr<UIButton> bidOfferButton;
  std::weak_ptr<UIButton> tickButton;

 private:
  long selectedTabIndex_ = 0;
  std::shared_ptr<DnBidOfferListView> bidOfferListView_;
  std::shared_ptr<DnTickView> tickView_;
};

void registerZUTickBidViewNib();
