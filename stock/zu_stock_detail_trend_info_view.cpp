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

// ---- Chart

void ZUTrendViewTouchable::drawPriceCurvesInRect(CGRect rect, CGContext& context) {
  context.saveGState();
  context.setLineDash(0, {});
  const uint64_t count = trendDataPack_ ? trendDataPack_->getTrendsCount() : 0;
  if (count == 0 || upLimit == downLimit) {
    context.restoreGState();
    return;
  }
  auto x = [&](uint64_t i) { return xOfMinute(rect, static_cast<double>(i)); };
  auto y = [&](double v) { return rect.origin.y + rect.size.height * (upLimit - v) / (upLimit - downLimit); };

  // Average price: only when the first minute has one; later minutes without one are bridged.
  const auto first = trendDataPack_->getTrendItem(0);
  if (first && first->wavg > 0 && lineColors.size() > 1) {
    context.setStrokeColor(dn_chart::uiColor(lineColors[1]));
    context.beginPath();
    context.moveToPoint(x(0), y(first->wavg));
    for (uint64_t i = 1; i < count; ++i) {
      const auto item = trendDataPack_->getTrendItem(i);
      if (item && item->wavg > 0) context.addLineToPoint(x(i), y(item->wavg));
    }
    context.strokePath();
  }

  // Price: every minute, grey, no area under it.
  context.setStrokeColor(UIColor(135.0 / 255, 135.0 / 255, 135.0 / 255, 1));
  context.beginPath();
  for (uint64_t i = 0; i < count; ++i) {
    const auto item = trendDataPack_->getTrendItem(i);
    if (!item) continue;
    if (i == 0) {
      context.moveToPoint(x(i), y(item->price));
    } else {
      context.addLineToPoint(x(i), y(item->price));
    }
  }
  context.strokePath();
  context.restoreGState();
}

// ---- Block

std::shared_ptr<ZUStockDetailTrendInfoView> ZUStockDetailTrendInfoView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailTrendInfoView>("ZUStockDetailTrendInfoView");
}

std::shared_ptr<ZUTrendViewTouchable> ZUStockDetailTrendInfoView::trendView() {
  if (!trendView_) {
    trendView_ = tavi::makeUI<ZUTrendViewTouchable>(CGRectZero);
    trendView_->setShowPriceScale(false);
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
  tavi::NotificationCenter::defaultCenter().post("FocusedOn", this, index != NSNotFound);
}

void registerZUStockDetailTrendInfoViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUStockDetailTrendInfoView", [](const std::shared_ptr<UIResponder>&) {
    auto root = tavi::makeUI<ZUStockDetailTrendInfoView>(CGRectMake(0, 0, 375, 360));
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
