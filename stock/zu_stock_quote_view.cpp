/*
 * Turns a code and code type into chart data through a chain of asynchronous loads. setStockCode
 * raises generation_ and asks for a snapshot; its answer, carried to the main thread, completes
 * stock_ and starts loadSeries, which asks for trend and K-line independently of each other. The
 * answers carry the generation they were asked under and are dropped if it is no longer current.
 * The child views are made on first use by their accessors and put into pages by initViews.
 */
#include "stock/zu_stock_quote_view.h"

#include "app/uiview_passparam.h"
#include "platform/foundation/dispatch.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/view_model.h"
#include "quotekit/views/chart_drawing.h"
#include "stock/zu_tick_bid_view.h"

std::shared_ptr<ZUQ7DataManager> ZUStockQuoteView::manager() {
  if (!quoteManager) quoteManager = ZUQ7DataManager::sharedManager();
  return quoteManager;
}

std::shared_ptr<ZUPageMenuContent> ZUStockQuoteView::pageContent() {
  if (!pageContent_) pageContent_ = tavi::makeUI<ZUPageMenuContent>(bounds());
  return pageContent_;
}

std::shared_ptr<DnTrendViewTouchable> ZUStockQuoteView::trendView() {
  if (!trendView_) {
    trendView_ = tavi::makeUI<DnTrendViewTouchable>(CGRectZero);
    trendView_->setShowPriceScale(false);
    // shared_from_this needs a shared_ptr that already owns this view, so the accessor can't be
    // used from a constructor.
    trendView_->setDelegate(std::dynamic_pointer_cast<DnTrendViewFocusDelegate>(shared_from_this()));
  }
  return trendView_;
}

std::shared_ptr<ZUTickBidView> ZUStockQuoteView::tickBidView() {
  // A null result is not kept as final: the next call tries to load again, and the callers here
  // test for null.
  if (!tickBidView_) tickBidView_ = ZUTickBidView::create();
  return tickBidView_;
}

std::shared_ptr<DnKlineView> ZUStockQuoteView::klineView() {
  if (!klineView_) klineView_ = tavi::makeUI<DnKlineView>(CGRectZero);
  return klineView_;
}

std::shared_ptr<UIViewController> ZUStockQuoteView::createiVewControllerReplaceWithView(
    const std::shared_ptr<UIView>& view) {
  auto controller = tavi::makeUI<UIViewController>();
  controller->setView(view);
  return controller;
}

// trendPage_ is made here and nowhere else, and layoutSubviews uses it without a test, so this
// must run before the first layout.
void ZUStockQuoteView::initViews() {
  ZUBaseView::initViews();
  addSubview(pageContent());
  trendPage_ = tavi::makeUI<UIView>(bounds());
  trendPage_->addSubview(trendView());
  if (auto panel = tickBidView()) trendPage_->addSubview(panel);
  pageContent()->setViews({trendPage_, klineView()});
}

void ZUStockQuoteView::layoutSubviews() {
  ZUBaseView::layoutSubviews();
  pageContent()->setFrame(bounds());
  // Lays the pages out now, because the trend page's bounds are read next and should match the new
  // frame.
  pageContent()->layoutIfNeeded();
  const CGSize size = trendPage_->bounds().size;
  const CGFloat panel = 106;
  // The panel keeps its fixed width and the chart takes the rest: a page 375 wide gives a chart of
  // 269 and a panel starting at 269.
  trendView()->setFrame(CGRectMake(0, 0, std::max<CGFloat>(0, size.width - panel), size.height));
  if (tickBidView_) tickBidView_->setFrame(CGRectMake(size.width - panel, 0, panel, size.height));
}

void ZUStockQuoteView::setStockCode(const std::string& code, const std::string& codeType) {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = code;
  stock->setCodeType(codeType);
  stock_ = stock;
  // Setting stock A makes this 1 and stock B makes it 2; A's late answer still carries 1 and is
  // dropped. The weak pointer lets the view go away while a request is pending.
  const uint64_t generation = ++generation_;
  std::weak_ptr<ZUStockQuoteView> weak = sharedAs<ZUStockQuoteView>();
  manager()->loadRealtime(stock, [weak, generation](std::shared_ptr<VTRealtime> realtime) {
    tavi::dispatchMain([weak, generation, realtime] {
      auto self = weak.lock();
      if (!self || generation != self->generation_) return;
      if (realtime && realtime->stock) {
        // The matching generation proves stock_ is still the object this request was made for, so
        // it can be completed in place. The series are then asked with the identity the snapshot
        // returned, not the one passed in.
        self->stock_->stockName = realtime->stock->stockName;
        self->stock_->stockCode = realtime->stock->stockCode;
        self->stock_->setCodeType(realtime->stock->codeType());
      } else {
        // A failed snapshot leaves a stock without identity, so nothing more is asked.
        self->stock_->stockName.clear();
        self->stock_->stockCode.clear();
      }
      self->loadSeries(generation);
    });
  });
}

void ZUStockQuoteView::loadSeries(uint64_t generation) {
  auto stock = stock_;
  // An empty code is how a failed snapshot ends the chain.
  if (!stock || stock->stockCode.empty()) return;
  std::weak_ptr<ZUStockQuoteView> weak = sharedAs<ZUStockQuoteView>();
  manager()->loadTrends(stock, [weak, generation, stock](std::shared_ptr<VTStockTrendData> data) {
    // The model is filled before the hop to the main thread; the view and generation_ are touched
    // only after it.
    auto model = std::make_shared<VTTrendViewModel>();
    model->trendData = data;
    model->setStock(stock);
    tavi::dispatchMain([weak, generation, model] {
      auto self = weak.lock();
      if (self && generation == self->generation_) self->trendView()->setTrendDataPack(model);
    });
  });
  manager()->loadKline(stock, 0, 100, 6, [weak, generation, stock](std::shared_ptr<VTStockKline> kline) {
    auto model = std::make_shared<VTKlineViewModel>();
    model->setStockKline(kline);
    model->setStock(stock);
    tavi::dispatchMain([weak, generation, model] {
      auto self = weak.lock();
      if (self && generation == self->generation_) self->klineView()->setKlineDataPack(model);
    });
  });
}

void ZUStockQuoteView::focusedOn(uint64_t index) {
  // Index 0 is a real point and counts as focus; NSNotFound alone means the focus ended. The index
  // itself is not passed on.
  const bool focused = index != NSNotFound;
  pageContent()->setEnableScroll(!focused);
  auto self = sharedAs<ZUStockQuoteView>();
  UIViewPassParam::passParam(self, focused ? 1 : 0, self, "0");
}
