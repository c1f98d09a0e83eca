/*
 * Shows a stock's trend chart and, for some markets, a second panel beside it. setStock decides
 * whether the panel belongs and adds the subviews; layoutSubviews later splits the width by that
 * same flag. The render calls only pass view models on to the two child views, which are made on
 * first use, and a focus change in the chart goes out as a notification instead of a direct call.
 */
#include "stock/zu_stock_detail_trend_info_view.h"

#include <vector>

#include "app/uiview_shadow.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/interface_builder.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/view_model.h"
#include "quotekit/views/chart_drawing.h"
#include "stock/zu_tick_bid_view.h"

// ---- Block

std::shared_ptr<ZUStockDetailTrendInfoView> ZUStockDetailTrendInfoView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailTrendInfoView>("ZUStockDetailTrendInfoView");
}

std::shared_ptr<ZUTrendViewTouchable> ZUStockDetailTrendInfoView::trendView() {
  if (!trendView_) {
    trendView_ = tavi::makeUI<ZUTrendViewTouchable>(CGRectZero);
    trendView_->setShowPriceScale(false);
    // shared_from_this needs a shared_ptr to own this view already, so trendView must not be
    // called from a constructor.
    trendView_->setDelegate(std::dynamic_pointer_cast<DnTrendViewFocusDelegate>(shared_from_this()));
    trendView_->setBackgroundColor(UIColor::whiteColor());
  }
  return trendView_;
}

std::shared_ptr<ZUTickBidView> ZUStockDetailTrendInfoView::tickBidView() {
  if (!tickBidView_) {
    tickBidView_ = ZUTickBidView::create();
    tickBidView_->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  }
  return tickBidView_;
}

void ZUStockDetailTrendInfoView::setStock(std::shared_ptr<VTStock> stock) {
  stock_ = std::move(stock);
  // A null stock counts as market Other, which leaves the chart alone on the full width.
  const auto market = stock_ ? VTQuoteUtils::getMarketType(stock_->codeType()) : VTMarketType::Other;
  showsPanel_ = stock_ && stock_->productType() == VTProductType::Stock &&
                (market == VTMarketType::ShanghaiShenzhen || market == VTMarketType::UnitedStates);
  addSubview(trendView());
  UIViewShadow::addDefaultShadow(*trendView());
  if (showsPanel_) {
    addSubview(tickBidView());
    UIViewShadow::addDefaultShadow(*tickBidView());
  }
  setNeedsLayout();
}

void ZUStockDetailTrendInfoView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  if (showsPanel_) {
    // At width 375 the chart spans 5 to 255 and the panel 264 to 370; the max keeps the chart's
    // width from going negative while the block is still 0 wide.
    trendView()->setFrame(CGRectMake(5, 0, std::max<CGFloat>(0, size.width - 125), size.height));
    tickBidView()->setFrame(CGRectMake(size.width - 5 - kPanelWidth, 0, kPanelWidth, size.height));
  } else {
    trendView()->setFrame(CGRectMake(5, 0, std::max<CGFloat>(0, size.width - 10), size.height));
  }
}

void ZUStockDetailTrendInfoView::renderTrend(const std::shared_ptr<VTTrendViewModel>& trend) {
  trendView()->setTrendDataPack(trend);
}
void ZUStockDetailTrendInfoView::renderTick(const std::shared_ptr<VTTickViewModel>& tick) {
  tickBidView()->renderTick(tick);
}
void ZUStockDetailTrendInfoView::renderBidOffer(const std::shared_ptr<VTRealtimeViewModel>& realtime) {
  tickBidView()->renderBidOffer(realtime);
}

void ZUStockDetailTrendInfoView::focusedOn(uint64_t index) {
  // The payload is a plain bool, true while a point is focused; the page's observer casts to
  // exactly bool and drops any other type.
  tavi::NotificationCenter::defaultCenter().post("FocusedOn", this, index != NSNotFound);
}

void registerZUStockDetailTrendInfoViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUStockDetailTrendInfoView", [](const std::shared_ptr<UIResponder>&) {
    auto root = tavi::makeUI<ZUStockDetailTrendInfoView>(CGRectMake(0, 0, 0, 360));
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
