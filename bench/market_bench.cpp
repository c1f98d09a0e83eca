// Main-thread time of the market tab, drawn with the Cairo backend at 375×667, scale 2 (frame budget
// 16 ms, goal under 8 ms):
//  - each page of the tab with its data, laid out and rendered;
//  - a watch list of 200 favourites: a quote answer made into rows, the table reloaded and rendered
//    (under 16 ms);
//  - a watch list sorted by a column: a refreshed quote answer of 20, 200 and 2,000 stocks made into
//    sorted rows and the table reloaded, by name and by change (the list re-sorts every answer, every
//    5 s: a frame's budget at most); and the page's whole refresh, the server's list handed in again
//    and then the answer, sorted or not;
//  - a search answer of 20 stocks to its first row shown (under 2 ms);
//  - an index-page round: the 16 snapshots placed by stock and handed to the grid, laid out (under
//    1 ms).

#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "market/market_screens.h"
#include "market/zu_bankuai_view_controller.h"
#include "market/zu_gang_mei_stock_view_controller.h"
#include "market/zu_hu_shen_view_controller.h"
#include "market/zu_market_common.h"
#include "market/zu_my_stock_list_view.h"
#include "market/zu_stock_indexes_view_controller.h"
#include "market/zu_stock_search_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace {

using Rows = std::vector<std::shared_ptr<VTRealtime>>;

std::shared_ptr<VTRealtime> snapshot(const std::string& code, const std::string& type, int i) {
  auto r = std::make_shared<VTRealtime>();
  r->stock = market::stockOf(code, type);
  r->stock->stockName = "股票" + std::to_string(i);
  r->preClosePrice = 10;
  r->newPrice = 10 + 0.01 * (i % 50);
  r->priceChange = static_cast<float>(0.01 * (i % 50) - 0.2);
  r->priceChangePercent = r->priceChange / 10;
  return r;
}

Rows rows(size_t count, const char* type) {
  Rows out;
  for (size_t i = 0; i < count; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%06zu", 600000 + i);
    out.push_back(snapshot(code, type, static_cast<int>(i)));
  }
  return out;
}

struct Scene {
  Scene() {
    CGGraphicsInstallBackend();
    registerMarketScreens();
  }
  ~Scene() { VTQuoteUtils::shareInstance().waitForPendingSaves(); }
  tavi::ScopedTemporaryHome home;
  tavi::testing_support::AppFixture app;
};

// A page with its data already handed over, laid out and rendered.
template <class Fill>
void renderPage(benchmark::State& state, const std::shared_ptr<UIViewController>& page, Fill fill) {
  page->view()->setFrame(CGRectMake(0, 0, 375, 573));
  fill();
  CGBitmapContext context(CGSizeMake(375, 573), 2);
  for (auto _ : state) {
    fill();
    page->view()->setNeedsLayout();
    page->view()->layoutIfNeeded();
    UIViewRenderer::renderInContext(*page->view(), context);
    benchmark::DoNotOptimize(context.pixelAt({100, 200}));
  }
}

void BM_IndexPageRendered(benchmark::State& state) {
  Scene scene;
  auto page = tavi::makeUI<ZUStockIndexesViewController>();
  auto tiles = rows(16, "XSHG.MRI");
  renderPage(state, page, [&] {
    page->stockIndexesView()->setDatas({{"国内指数", Rows(tiles.begin(), tiles.begin() + 6)},
                                        {"股指期货", Rows(tiles.begin() + 6, tiles.begin() + 15)},
                                        {"其它", Rows(tiles.begin() + 15, tiles.end())}});
  });
}
BENCHMARK(BM_IndexPageRendered)->Unit(benchmark::kMillisecond);

void BM_SectorsPageRendered(benchmark::State& state) {
  Scene scene;
  auto page = tavi::makeUI<ZUBankuaiViewController>();
  auto sectors = rows(6, "XBHS.HY");
  renderPage(state, page, [&] {
    page->renderHangYeStockPlateView(sectors);
    page->renderGaiNianStockPlateView(sectors);
  });
}
BENCHMARK(BM_SectorsPageRendered)->Unit(benchmark::kMillisecond);

void BM_HongKongPageRendered(benchmark::State& state) {
  Scene scene;
  auto page = tavi::makeUI<ZUGangMeiStockViewController>();
  auto hongKong = rows(12, "XHKG-M.ES");
  renderPage(state, page, [&] {
    auto gang = page->gangView();
    gang->stockIndexesView()->setDatas({{"国内指数", Rows(hongKong.begin(), hongKong.begin() + 2)}});
    gang->gangGuHangYePlateView()->renderStockRealtimes({{"行业板块", Rows(hongKong.begin(), hongKong.begin() + 6)}});
    gang->gangGuZhangDiePlateView()->renderStockRealtimes(
        {{"涨幅榜", Rows(hongKong.begin(), hongKong.begin() + 6)}, {"跌幅榜", Rows(hongKong.begin() + 6, hongKong.end())}});
  });
}
BENCHMARK(BM_HongKongPageRendered)->Unit(benchmark::kMillisecond);

void BM_HuShenPageRendered(benchmark::State& state) {
  Scene scene;
  auto page = tavi::makeUI<ZUHuShenViewController>();
  auto indexes = rows(3, "XSHG.MRI");
  renderPage(state, page, [&] { page->stockIndexesView()->setDatas({{"国内指数", indexes}}); });
}
BENCHMARK(BM_HuShenPageRendered)->Unit(benchmark::kMillisecond);

void BM_WatchListOf200QuoteAnswerRendered(benchmark::State& state) {
  Scene scene;
  auto list = ZUMyStockListView::create();
  list->setFrame(CGRectMake(0, 0, 375, 493));
  auto favourites = nlohmann::ordered_json::array();
  auto answer = rows(200, "XSHG.ESA");
  for (const auto& r : answer) {
    favourites.push_back({{"stock_code", r->stock->stockCode}, {"stock_market", "XSHG.ESA"}, {"stock_name", r->stock->stockName}});
  }
  list->renderFavStockArray(favourites);
  CGBitmapContext context(CGSizeMake(375, 493), 2);
  for (auto _ : state) {
    list->renderStockRealtimes(answer);
    list->layoutIfNeeded();
    UIViewRenderer::renderInContext(*list, context);
    benchmark::DoNotOptimize(context.pixelAt({100, 200}));
  }
}
BENCHMARK(BM_WatchListOf200QuoteAnswerRendered)->Unit(benchmark::kMillisecond);

// Names whose first letters differ, so that a sort by name moves rows.
Rows namedRows(size_t count) {
  static const char* const kNames[] = {"浦发银行", "招商银行", "贵州茅台", "平安银行", "万科A",   "五粮液",
                                       "格力电器", "中国平安", "东方财富", "恒生电子", "美的集团", "长江电力"};
  Rows out = rows(count, "XSHG.ESA");
  for (size_t i = 0; i < out.size(); ++i) {
    out[i]->stock->stockName = std::string(kNames[(i * 7) % std::size(kNames)]) + std::to_string(i);
    out[i]->priceChangePercent = static_cast<float>((i * 37) % 101) / 1000 - 0.05f;
  }
  return out;
}

// Arguments: the stocks in the list, and the column sorted by (0 name, 2 change).
void BM_WatchListSortedRefresh(benchmark::State& state) {
  Scene scene;
  auto list = ZUMyStockListView::create();
  list->setFrame(CGRectMake(0, 0, 375, 493));
  const Rows answer = namedRows(static_cast<size_t>(state.range(0)));
  auto favourites = nlohmann::ordered_json::array();
  for (const auto& r : answer) {
    favourites.push_back({{"stock_code", r->stock->stockCode}, {"stock_market", "XSHG.ESA"}, {"stock_name", r->stock->stockName}});
  }
  list->renderFavStockArray(favourites);
  list->renderStockRealtimes(answer);
  list->myStockListHeadDidSortAtIndex(state.range(1), false);
  for (auto _ : state) {
    list->renderStockRealtimes(answer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WatchListSortedRefresh)
    ->ArgsProduct({{20, 200, 2000}, {0, 2}})
    ->ArgNames({"stocks", "column"})
    ->Unit(benchmark::kMicrosecond);

// The page's refresh: the server's list handed in again in the server's order (a sorted list's
// favourites have followed its rows since the last one), then its quote answer. Arguments: the stocks
// in the list, and the column sorted by (-1 none, 0 name, 2 change).
void BM_WatchListPageRefresh(benchmark::State& state) {
  Scene scene;
  auto list = ZUMyStockListView::create();
  list->setFrame(CGRectMake(0, 0, 375, 493));
  const Rows answer = namedRows(static_cast<size_t>(state.range(0)));
  std::vector<std::shared_ptr<VTStock>> serverList;
  for (const auto& r : answer) serverList.push_back(market::stockOf(r->stock->stockCode, "XSHG.ESA"));
  list->showFavStocks(serverList);
  list->renderStockRealtimes(answer);
  list->myStockListHeadDidSortAtIndex(state.range(1), false);  // -1 sorts nothing
  for (auto _ : state) {
    list->showFavStocks(serverList);
    list->renderStockRealtimes(answer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WatchListPageRefresh)
    ->ArgsProduct({{20, 200, 2000}, {-1, 0, 2}})
    ->ArgNames({"stocks", "column"})
    ->Unit(benchmark::kMicrosecond);

void BM_SearchAnswerToFirstRow(benchmark::State& state) {
  Scene scene;
  auto screen = tavi::makeUI<ZUStockSearchViewController>();
  screen->view()->setFrame(CGRectMake(0, 0, 375, 667));
  screen->view()->layoutIfNeeded();
  screen->searchWithKey("");  // the text the answers below are for
  std::vector<std::shared_ptr<VTStock>> found;
  for (const auto& r : rows(20, "XSHG.ESA")) found.push_back(r->stock);
  CGBitmapContext context(CGSizeMake(375, 44), 2);
  for (auto _ : state) {
    screen->searchAnswered("", found);
    auto cell = screen->tableView()->cellForRowAtIndexPath({0, 0});
    if (cell) UIViewRenderer::renderInContext(*cell, context);
    benchmark::DoNotOptimize(context.pixelAt({10, 10}));
  }
}
BENCHMARK(BM_SearchAnswerToFirstRow)->Unit(benchmark::kMicrosecond);

void BM_IndexRoundPlacedAndGridLaidOut(benchmark::State& state) {
  Scene scene;
  auto page = tavi::makeUI<ZUStockIndexesViewController>();
  page->view()->setFrame(CGRectMake(0, 0, 375, 573));
  auto asked = ZUStockIndexesViewController::domesticIndexStocks();
  for (int i = 0; i < 9; ++i) asked.push_back(market::stockOf("IF26" + std::to_string(10 + i), "CCFX.FF.INDEX"));
  asked.push_back(ZUStockIndexesViewController::otherIndexStock());
  Rows answer;
  for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
    const std::string type = (*it)->codeType().find('.') == std::string::npos ? (*it)->codeType() + ".MRI" : (*it)->codeType();
    answer.push_back(snapshot((*it)->stockCode, type, 1));
  }
  for (auto _ : state) {
    page->renderStockIndexesView(asked, answer);
    page->view()->layoutIfNeeded();
    benchmark::DoNotOptimize(page->stockIndexesView()->datas().size());
  }
}
BENCHMARK(BM_IndexRoundPlacedAndGridLaidOut)->Unit(benchmark::kMicrosecond);

}  // namespace
