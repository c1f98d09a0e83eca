// Time of the quote views' work per user event or refresh, drawn with the Cairo backend at scale 2:
//  - one drag event on the touchable K-line chart (the window moves one bar; 120 bars, moving
//    averages and one pane redrawn) at 375×667: goal under 2 ms of a 16 ms frame;
//  - one focus move on the touchable trend chart over 241 minutes: goal under 2 ms;
//  - the level-2 order book refilled from a snapshot and rendered: goal under 1 ms;
//  - a 30-row tick list laid out and rendered: goal under 2 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/chart_fixtures.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/ui_testing.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/views/dn_kline_landscape_view.h"
#include "quotekit/views/dn_quote_bid_offer_list_view.h"
#include "quotekit/views/dn_tick_view.h"
#include "quotekit/views/dn_trend_view_touchable.h"

namespace {

using bench_fixtures::klineBars;
using bench_fixtures::shanghaiStock;

// What every benchmark needs: a home for the market cache, a manual clock for the hold timers and
// real text measures.
struct Scene {
  Scene() {
    tavi::resetUIState();
    CGGraphicsInstallBackend();
  }
  ~Scene() {
    VTQuoteUtils::shareInstance().waitForPendingSaves();
    tavi::resetUIState();
  }
  tavi::ScopedTemporaryHome home;
  tavi::ScopedManualClock clock;
};

std::shared_ptr<UITouch> fingerOn(const std::shared_ptr<UIView>& view, CGPoint at) {
  auto touch = std::make_shared<UITouch>();
  touch->setView(view);
  touch->moveTo(at);
  touch->moveTo(at);
  return touch;
}

void BM_TouchableKlineDragEvent(benchmark::State& state) {
  Scene scene;
  auto pack = klineBars();
  auto view = std::make_shared<DnKlineLandscapeView>();
  view->setFrame(CGRectMake(0, 0, 375, 667));
  view->setKlineDataPack(pack);
  view->setIdxType(DnKlineIdxTypeMACD);
  CGBitmapContext context({375, 667}, 2);
  view->drawRect(context, view->bounds());
  auto touch = fingerOn(view, {200, 200});
  view->touchesBegan({touch}, nullptr);
  double dx = 3;
  for (auto _ : state) {
    // Back and forth over the data, one bar per event.
    if (view->getNStartIDX() == 0) dx = -3;
    if (view->nEndIDX() + 1 >= 120) dx = 3;
    CGPoint at = touch->locationInView(nullptr);
    touch->moveTo({at.x + dx, at.y});
    view->touchesMoved({touch}, nullptr);
    context.clearRect(CGRectMake(0, 0, 375, 667));
    view->drawRect(context, view->bounds());
  }
  view->touchesEnded({touch}, nullptr);
}
BENCHMARK(BM_TouchableKlineDragEvent)->Unit(benchmark::kMillisecond);

void BM_TouchableTrendFocusMove(benchmark::State& state) {
  Scene scene;
  auto model = std::make_shared<VTTrendViewModel>();
  model->setStock(shanghaiStock());
  model->trendData = std::make_shared<VTStockTrendData>();
  VTStockTrendItemGroup day;
  int64_t volume = 0;
  for (int i = 0; i < 241; ++i) {
    VTStockTrendItem item;
    item.price = 10 + 0.3 * std::sin(i / 17.0) + 0.1 * std::sin(i / 3.0);
    item.wavg = 10 + 0.2 * std::sin(i / 25.0);
    volume += 20000 + (i * 7919 % 31) * 3000;
    item.vol = volume;
    item.time = 930 + i % 60;
    day.items.push_back(item);
  }
  model->trendData->itemGroups.push_back(day);
  auto view = std::make_shared<DnTrendViewTouchable>();
  view->setFrame(CGRectMake(0, 0, 375, 300));
  view->setTrendDataPack(model);
  auto touch = fingerOn(view, {100, 100});
  view->touchesBegan({touch}, nullptr);
  tavi::advanceClock(0.15);
  CGBitmapContext context({375, 300}, 2);
  double x = 60;
  for (auto _ : state) {
    x = x > 320 ? 60 : x + 1.1;
    touch->moveTo({x, 100});
    view->touchesMoved({touch}, nullptr);
    context.clearRect(CGRectMake(0, 0, 375, 300));
    view->drawRect(context, view->bounds());
  }
  view->touchesEnded({touch}, nullptr);
}
BENCHMARK(BM_TouchableTrendFocusMove)->Unit(benchmark::kMillisecond);

void BM_Level2BookRefill(benchmark::State& state) {
  Scene scene;
  auto view = DnQuoteBidOfferListView::makeWithType(1);
  view->setFrame(CGRectMake(0, 0, 375, view->listViewHeight()));
  view->layoutIfNeeded();
  std::shared_ptr<VTRealtimeViewModel> snapshots[2];
  for (int s = 0; s < 2; ++s) {
    snapshots[s] = std::make_shared<VTRealtimeViewModel>();
    snapshots[s]->setStock(shanghaiStock());
    snapshots[s]->realtime->hand = 100;
    for (int i = 0; i < 10; ++i) {
      VTPriceVolumeItem offer, bid;
      offer.price = 10.01 + 0.01 * i;
      offer.volume = 1000 * (i + 1 + s);
      bid.price = 9.99 - 0.01 * i;
      bid.volume = 1500 * (i + 1 + s);
      snapshots[s]->realtime->sellPriceList.push_back(offer);
      snapshots[s]->realtime->buyPriceList.push_back(bid);
    }
    for (int k = 0; k < 50; ++k) snapshots[s]->realtime->buyPriceList[0].entrustQueue.push_back(100 * (k % 9 + 1 + s));
    snapshots[s]->realtime->buyPriceList[0].entrustCount = 50;
  }
  CGBitmapContext context(view->bounds().size, 2);
  int s = 0;
  for (auto _ : state) {
    view->setRealtime(snapshots[s ^= 1]);
    tavi::runPendingTasks();
    context.clearRect(view->bounds());
    UIViewRenderer::renderInContext(*view, context);
  }
}
BENCHMARK(BM_Level2BookRefill)->Unit(benchmark::kMillisecond);

void BM_TickListThirtyRows(benchmark::State& state) {
  Scene scene;
  auto ticks = std::make_shared<VTTickViewModel>();
  ticks->setStock(shanghaiStock());
  ticks->dealDetails = std::make_shared<VTDealDetails>();
  ticks->dealDetails->dealItems = std::make_shared<std::vector<VTStockTickItem>>();
  for (int i = 0; i < 30; ++i) {
    VTStockTickItem tick;
    tick.time = 93000000 + i * 1000;
    tick.price = 10 + 0.01 * (i % 7 - 3);
    tick.volume = 100 * (i % 9 + 1);
    tick.tradeFlag = i % 2;
    ticks->dealDetails->dealItems->push_back(tick);
  }
  auto realtime = std::make_shared<VTRealtimeViewModel>();
  realtime->setStock(shanghaiStock());
  realtime->realtime->hand = 100;
  auto view = tavi::makeUI<DnTickView>(CGRectMake(0, 0, 375, 450));
  view->setRealtime(realtime);
  CGBitmapContext context({375, 450}, 2);
  for (auto _ : state) {
    view->setViewModel(ticks);
    view->layoutIfNeeded();
    context.clearRect(view->bounds());
    UIViewRenderer::renderInContext(*view, context);
  }
}
BENCHMARK(BM_TickListThirtyRows)->Unit(benchmark::kMillisecond);

}  // namespace
