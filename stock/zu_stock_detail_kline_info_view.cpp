/*
 * Wraps one K-line chart for the page and carries events both ways. View models go in through
 * renderKLine, the chart's focus comes back through focusedOn and leaves as a notification, and
 * low taps step the indicator pane. The chart is made on first use by klineView(), which the other
 * methods go through.
 */
#include "stock/zu_stock_detail_kline_info_view.h"

#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/ui/gesture.h"
#include "platform/ui/interface_builder.h"
#include "quotekit/views/chart_drawing.h"
#include "stock/zu_stock_detail_kline_view.h"

namespace {
// Holds the type the next tap will show, not the one on screen. A new chart starts at type 1,
// whatever this counter says.
int32_t gIndicatorCounter = 0;
}

void ZUStockDetailKLineInfoView::setIndicatorCounter(int32_t value) { gIndicatorCounter = value; }

std::shared_ptr<ZUStockDetailKLineInfoView> ZUStockDetailKLineInfoView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailKLineInfoView>("ZUStockDetailKLineInfoView");
}

std::shared_ptr<ZUStockDetailKLineView> ZUStockDetailKLineInfoView::klineView() {
  // shared_from_this() needs an object already owned by a shared_ptr, so this must not be called
  // from the constructor.
  if (!klineView_) {
    klineView_ = tavi::makeUI<ZUStockDetailKLineView>(CGRectZero);
    klineView_->setIdxType(1);
    klineView_->setDelegate(std::dynamic_pointer_cast<DnKlineViewFocusDelegate>(shared_from_this()));
    klineView_->setShowVolume(true);
  }
  return klineView_;
}

void ZUStockDetailKLineInfoView::awakeFromNib() {
  UIView::awakeFromNib();
  auto chart = klineView();
  if (auto content = contentView.lock()) content->addSubview(chart);
  chart->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
      tavi::bindAction(sharedAs<ZUStockDetailKLineInfoView>(), &ZUStockDetailKLineInfoView::actionChangeIdxType)));
}

void ZUStockDetailKLineInfoView::layoutSubviews() {
  UIView::layoutSubviews();
  if (auto content = contentView.lock()) klineView()->setFrame(content->bounds());
}

void ZUStockDetailKLineInfoView::renderKLine(const std::shared_ptr<VTKlineViewModel>& kline) {
  klineView()->setKlineDataPack(kline);
}

void ZUStockDetailKLineInfoView::focusedOn(uint64_t index) {
  // The payload is a bool, which the page's observer casts for exactly. The chart reports at the
  // end of each draw with data, so the same value can be posted many times running.
  tavi::NotificationCenter::defaultCenter().post("FocusedOn", this, index != NSNotFound);
}

void ZUStockDetailKLineInfoView::actionChangeIdxType(UIGestureRecognizer* recognizer) {
  if (!recognizer) return;
  changeIdxTypeAtY(recognizer->locationInView(klineView().get()).y);
}

void ZUStockDetailKLineInfoView::changeIdxTypeAtY(CGFloat y) {
  if (y <= kIndicatorTapY) return;
  // Shows the current value, then advances: 12, 13, 0, 1. A counter set above 13 is shown once and
  // then wraps to 0.
  klineView()->setIdxType(gIndicatorCounter);
  gIndicatorCounter = gIndicatorCounter >= kLastIndicator ? 0 : gIndicatorCounter + 1;
}

void registerZUStockDetailKLineInfoViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUStockDetailKLineInfoView", [](const std::shared_ptr<UIResponder>&) {
    auto root = tavi::makeUI<ZUStockDetailKLineInfoView>(CGRectMake(0, 0, 0, 470));
    root->setBackgroundColor(UIColor::whiteColor());
    auto content = tavi::makeUI<UIView>(root->bounds());
    content->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(content);
    root->contentView = content;
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
