// The thirteen K-line indicators over the longest K-line answer (5,000 daily bars), in nanoseconds per bar.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/indicators/moving_average_indicators.h"
#include "quotekit/indicators/oscillator_indicators.h"
#include "quotekit/indicators/volume_indicators.h"

namespace {

constexpr size_t kBars = 5000;

VTKlineData dailyBars() {
  auto bars = std::make_shared<VTStockKlineItemList>();
  bars->reserve(kBars);
  double close = 10;
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) / double(1u << 24);
  };
  for (size_t i = 0; i < kBars; ++i) {
    VTStockKlineItem bar;
    bar.date = 20000101 + static_cast<int32_t>(i);
    bar.openPrice = std::round((close + (next() - 0.5) * 0.2) * 100) / 100;
    bar.closePrice = std::round((bar.openPrice * (1 + (next() - 0.5) * 0.06)) * 100) / 100;
    bar.highPrice = std::max(bar.openPrice, bar.closePrice) + std::round(next() * 20) / 100;
    bar.lowPrice = std::min(bar.openPrice, bar.closePrice) - std::round(next() * 20) / 100;
    bar.volume = static_cast<int64_t>(next() * 1e7) * 100;
    bar.money = bar.volume * 10;
    close = bar.closePrice;
    bars->push_back(bar);
  }
  return bars;
}

template <class Indicator>
void BM_Indicator(benchmark::State& state) {
  VTKlineData bars = dailyBars();
  Indicator indicator(bars);
  for (auto _ : state) {
    indicator.setKlineData(bars);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(state.iterations() * kBars),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Thirteen new objects, as a K-line view model creates them for a new series.
void BM_AllThirteen(benchmark::State& state) {
  VTKlineData bars = dailyBars();
  for (auto _ : state) {
    VTKlineMACD macd(bars);
    VTKlineKDJ kdj(bars);
    VTKlinePSY psy(bars);
    VTKlineRSI rsi(bars);
    VTKlineASI asi(bars);
    VTKlineVR vr(bars);
    VTKlineBOLL boll(bars);
    VTKlineOBV obv(bars);
    VTKlineDMA dma(bars);
    VTKlineVOL vol(bars);
    VTKlineWR wr(bars);
    VTKlineBIAS bias(bars);
    VTKlineCCI cci(bars);
    benchmark::DoNotOptimize(macd.getMACD(kBars - 1) + kdj.getJData(kBars - 1) + psy.getPSYMA(kBars - 1) +
                             rsi.getRSI(24, kBars - 1) + asi.getASIMA(kBars - 1) + vr.getVR(kBars - 1) +
                             boll.getBOLLDataUP(kBars - 1) + obv.getOBV(kBars - 1) + dma.getDMA_AMA(kBars - 1) +
                             vol.getVOL20(kBars - 1) + wr.getWR2(kBars - 1) + bias.getBIAS3(kBars - 1) +
                             cci.getCCI(kBars - 1));
  }
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(state.iterations() * kBars),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same thirteen objects computed again over the same bars: the arithmetic without the allocations.
void BM_AllThirteenRecomputed(benchmark::State& state) {
  VTKlineData bars = dailyBars();
  VTKlineMACD macd(bars);
  VTKlineKDJ kdj(bars);
  VTKlinePSY psy(bars);
  VTKlineRSI rsi(bars);
  VTKlineASI asi(bars);
  VTKlineVR vr(bars);
  VTKlineBOLL boll(bars);
  VTKlineOBV obv(bars);
  VTKlineDMA dma(bars);
  VTKlineVOL vol(bars);
  VTKlineWR wr(bars);
  VTKlineBIAS bias(bars);
  VTKlineCCI cci(bars);
  for (auto _ : state) {
    macd.setKlineData(bars);
    kdj.setKlineData(bars);
    psy.setKlineData(bars);
    rsi.setKlineData(bars);
    asi.setKlineData(bars);
    vr.setKlineData(bars);
    boll.setKlineData(bars);
    obv.setKlineData(bars);
    dma.setKlineData(bars);
    vol.setKlineData(bars);
    wr.setKlineData(bars);
    bias.setKlineData(bars);
    cci.setKlineData(bars);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(state.iterations() * kBars),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What the K-line chart reads when the user scrolls by one bar: the price, volume and indicator scales of
// the visible window, then every visible bar's candle, averages, volume and indicator values.
void BM_ViewModelScrollOneBar(benchmark::State& state) {
  const uint64_t visible = static_cast<uint64_t>(state.range(0));
  auto kline = std::make_shared<VTStockKline>();
  kline->klineDatas = std::const_pointer_cast<VTStockKlineItemList>(dailyBars());
  VTKlineViewModel model;
  model.setStockKline(kline);
  auto macd = model.getKlineMACD();
  uint64_t first = 0;
  for (auto _ : state) {
    first = first + visible + 1 < kBars ? first + 1 : 0;
    const uint64_t last = first + visible - 1;
    double sink = model.getTopPriceFrom(first, last) + model.getBottomPriceFrom(first, last) +
                  model.getTopDealAmountDuringDaysFrom(first, last) + macd->getMACDTopValueFrom(first, last) +
                  macd->getMACDBottomValueFrom(first, last);
    for (uint64_t i = first; i <= last; ++i) {
      const VTStockKlineItem& bar = (*model.stockDatas())[i];
      sink += bar.openPrice + bar.highPrice + bar.lowPrice + bar.closePrice + static_cast<double>(bar.volume);
      sink += model.getMA(5, i) + model.getMA(10, i) + model.getMA(30, i);
      sink += macd->getDIFF(i) + macd->getDea(i) + macd->getMACD(i);
    }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(state.iterations() * visible),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_AllThirteen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllThirteenRecomputed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewModelScrollOneBar)->Arg(60)->Arg(240);
BENCHMARK(BM_Indicator<VTKlineMACD>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineKDJ>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlinePSY>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineRSI>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineASI>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineVR>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineBOLL>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineOBV>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineDMA>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineVOL>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineWR>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineBIAS>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indicator<VTKlineCCI>)->Unit(benchmark::kMicrosecond);
