// Main-thread time of the stock detail pages per refresh, drawn with the Cairo backend at 375×667,
// scale 2 (frame budget 16 ms, goal under 8 ms):
//  - a 5,000-bar K-line answer made into a view model, handed to the K-line page and the page
//    rendered;
//  - the trend page handed one tick's snapshot, trend (241 minutes), order book and 30 ticks, laid
//    out and rendered.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "app/app_test_support.h"
#include "platform/foundation/files.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/view_model.h"
#include "stock/stock_screens.h"
#include "stock/zu_stock_detail_kline_info_view_controller.h"
#include "stock/zu_stock_detail_trend_info_view_controller.h"
#include "stock/zu_stock_detail_view_controller.h"

namespace {

// Makes synthetic quote data and times two stock detail pages taking it in and drawing it. The
// data follows fixed formulas, so every run draws the same picture. A Scene is declared first in
// each benchmark, because it installs the graphics backend and registers the stock screens before
// a page is made, and it outlives that page. The K-line benchmark rebuilds its whole series in
// each iteration, while the trend one keeps its trend and tick data and renews the snapshot and
// the view models.
std::shared_ptr<VTStock> shanghaiStock() {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = "600000";
  stock->stockName = "浦发银行";
  stock->setCodeType("XSHG.ESA");
  stock->preClosePrice = 10;
  return stock;
}

std::shared_ptr<VTStockKline> bars(size_t count) {
  auto series = std::make_shared<VTStockKline>();
  series->period = 6;
  series->klineDatas = std::make_shared<VTStockKlineItemList>();
  for (size_t i = 0; i < count; ++i) {
    VTStockKlineItem item;
    // The date is a plain count upwards from the first value, which keeps the bars distinct and in
    // order; it does not follow the calendar.
    item.date = 20000101 + static_cast<int32_t>(i);
    // A slow wave between 8 and 12 that repeats about every 251 bars, so 5,000 bars hold some
    // twenty rises and falls.
    const double base = 10 + 2 * std::sin(i / 40.0);
    item.openPrice = base;
    item.closePrice = base + 0.1 * std::sin(i * 1.7);
    // High and low are taken from the larger and smaller of open and close, so they always enclose
    // the bar's body. Bar 0 opens and closes at 10 and gets a high of 10.2 and a low of 9.8.
    item.highPrice = std::max(item.openPrice, item.closePrice) + 0.2;
    item.lowPrice = std::min(item.openPrice, item.closePrice) - 0.2;
    // One plus the sine lies between 0 and 2, so the volume stays between 100,000 and 200,000 and
    // is never negative.
    item.volume = 100000 + static_cast<int64_t>(50000 * (1 + std::sin(i * 0.3)));
    series->klineDatas->push_back(item);
  }
  return series;
}

std::shared_ptr<VTRealtime> snapshot(const std::shared_ptr<VTStock>& stock) {
  auto r = std::make_shared<VTRealtime>();
  r->stock = stock;
  r->preClosePrice = 10;
  r->newPrice = 10.23;
  r->openPrice = 10.1;
  r->highPrice = 10.3;
  r->lowPrice = 10.0;
  // Both change fields are written by hand and must agree with the prices above: 10.23 - 10 is
  // 0.23, and 0.23 / 10 is 0.023, a fraction and not 2.3.
  r->priceChange = 0.23f;
  r->priceChangePercent = 0.023f;
  r->hand = 100;
  for (int i = 0; i < 5; ++i) {
    VTPriceVolumeItem buy, sell;
    // The levels run from the best price outwards: buying from 10.22 down to 10.18, selling from
    // 10.24 up to 10.28. The last price of 10.23 therefore lies between the two sides.
    buy.price = 10.22 - 0.01 * i;
    buy.volume = 1000 * (i + 1);
    sell.price = 10.24 + 0.01 * i;
    sell.volume = 900 * (i + 1);
    r->buyPriceList.push_back(buy);
    r->sellPriceList.push_back(sell);
  }
  return r;
}

struct Scene {
  Scene() {
    CGGraphicsInstallBackend();
    registerStockScreens();
  }
  // Pending saves are waited for in the destructor's body, while the temporary home still exists;
  // the members are destroyed only afterwards.
  ~Scene() { VTQuoteUtils::shareInstance().waitForPendingSaves(); }
  tavi::ScopedTemporaryHome home;
  tavi::testing_support::AppFixture app;
};

void BM_KLinePageWith5000Bars(benchmark::State& state) {
  Scene scene;
  auto stock = shanghaiStock();
  auto page = tavi::makeUI<ZUStockDetailKLineInfoViewController>("ZUStockDetailKLineInfoViewController");
  // The page is not placed in a window here, so it gets its size by hand, the same as the bitmap
  // below.
  page->view()->setFrame(CGRectMake(0, 0, 375, 667));
  page->setProductType(1);
  page->renderRealtime(snapshot(stock));
  // The bitmap is made once, so its allocation is not timed. At scale 2 it is 750 by 1334 pixels.
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  for (auto _ : state) {
    auto model = std::make_shared<VTKlineViewModel>();
    // The series is built inside the loop, so computing the 5,000 bars is part of the measured
    // time.
    model->setStockKline(bars(5000));
    model->setStock(stock);
    page->renderKLine(model);
    UIViewRenderer::renderInContext(*page->view(), context);
    // Reading a pixel back uses the drawn result, so the compiler cannot discard the work.
    benchmark::DoNotOptimize(context.pixelAt({100, 400}));
  }
}
BENCHMARK(BM_KLinePageWith5000Bars)->Unit(benchmark::kMillisecond);

// Both trend benchmarks share this body and differ only in the last step: with rasterise the page
// is drawn into the bitmap, without it the views are only laid out. The gap between their figures
// is therefore roughly the cost of drawing.
void trendPageAfterOneTick(benchmark::State& state, bool rasterise) {
  Scene scene;
  auto stock = shanghaiStock();
  auto page = tavi::makeUI<ZUStockDetailTrendInfoViewController>("ZUStockDetailTrendInfoViewController");
  page->view()->setFrame(CGRectMake(0, 0, 375, 667));
  page->setStock(stock);
  page->setProductType(1);
  auto trendData = std::make_shared<VTStockTrendData>();
  VTStockTrendItemGroup day;
  for (int i = 0; i < 241; ++i) {
    VTStockTrendItem item;
    item.price = 10 + 0.2 * std::sin(i / 20.0);
    item.wavg = 10 + 0.1 * std::sin(i / 30.0);
    item.vol = 1000 * (i + 1);
    item.time = 930 + i;
    day.items.push_back(item);
  }
  // push_back copies the group, so all 241 minutes have to be in it by now.
  trendData->itemGroups.push_back(day);
  auto ticks = std::make_shared<VTDealDetails>();
  ticks->dealItems = std::make_shared<std::vector<VTStockTickItem>>();
  for (int i = 0; i < 30; ++i) {
    VTStockTickItem tick;
    tick.time = 145900000 + i * 1000;
    tick.price = 10.2;
    tick.volume = 100 * (i + 1);
    ticks->dealItems->push_back(tick);
  }
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  for (auto _ : state) {
    // The snapshot and the view models are new in each iteration, as they would be for a new tick,
    // while trendData and ticks are passed on by shared pointer and not rebuilt.
    auto realtime = snapshot(stock);
    auto realtimeModel = std::make_shared<VTRealtimeViewModel>();
    realtimeModel->setStock(stock);
    realtimeModel->realtime = realtime;
    auto trend = std::make_shared<VTTrendViewModel>();
    trend->trendData = trendData;
    trend->setStock(stock);
    auto tick = std::make_shared<VTTickViewModel>();
    tick->setStock(stock);
    tick->dealDetails = ticks;
    page->renderRealtime(realtime);
    page->renderTrend(trend);
    page->renderBidOffer(realtimeModel);
    page->renderTick(tick);
    tavi::RunLoop::main().runPending();  // the order book refills on the main queue
    // Layout follows the queued work, so it places the refilled order book and not the one from
    // the tick before.
    page->viewWillLayoutSubviews();
    if (rasterise) {
      UIViewRenderer::renderInContext(*page->view(), context);
      benchmark::DoNotOptimize(context.pixelAt({100, 400}));
    } else {
      page->view()->layoutIfNeeded();
    }
  }
}

void BM_TrendPageAfterOneTick(benchmark::State& state) { trendPageAfterOneTick(state, true); }
BENCHMARK(BM_TrendPageAfterOneTick)->Unit(benchmark::kMillisecond);
// The page's own work without rasterising: what the phone's main thread does before compositing
// (the software renderer's shadow blur dominates the rasterised figure).
void BM_TrendPageAfterOneTickLayoutOnly(benchmark::State& state) { trendPageAfterOneTick(state, false); }
BENCHMARK(BM_TrendPageAfterOneTickLayoutOnly)->Unit(benchmark::kMillisecond);

}  // namespace
