// The thirteen K-line indicators and the three moving averages over the longest K-line answer (5,000 daily bars),
// in nanoseconds per bar, each beside a baseline measured in the same run: plain running-sum versions of the
// same series in double precision, the way general-purpose indicator code computes them (their values differ
// in the last places from the charts' single-precision arithmetic and are never shown). The table printed at
// the end gives each indicator's time over its baseline, so a reader sees where the charts' arithmetic costs
// and where the code does.
//
// The lanes run on the widest instruction set the machine has; `--indicator-isa=baseline|avx2|avx512` picks
// another (what a machine without the wider registers runs), and the output names the set that ran.

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "quotekit/indicators/bar_lanes.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/indicators/moving_average_indicators.h"
#include "quotekit/indicators/oscillator_indicators.h"
#include "quotekit/indicators/volume_indicators.h"

namespace {

// Length of the generated series. Output columns are sized by it and the ratio table divides by
// it, so dailyBars must return exactly this many bars.
constexpr size_t kBars = 5000;

// Builds the same bars on each call, because the generator starts from a fixed seed. The
// indicators and their baselines therefore work on equal data although each benchmark makes its
// own list.
VTKlineData dailyBars() {
  auto bars = std::make_shared<VTStockKlineItemList>();
  bars->reserve(kBars);
  double close = 10;
  uint32_t seed = 7;
  // A linear congruential step that relies on unsigned 32-bit wraparound. Dropping the low 8 bits
  // leaves 24, so dividing by 2^24 gives a value from 0 up to, but not including, 1.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) / double(1u << 24);
  };
  for (size_t i = 0; i < kBars; ++i) {
    VTStockKlineItem bar;
    // A rising number rather than a calendar day: index 31 gives 20000132.
    bar.date = 20000101 + static_cast<int32_t>(i);
    // The open lies within about 0.1 of the previous close and the close within about 3% of the
    // open, both rounded to two decimals. A draw of 0.75 after a close of 10 opens at 10.05.
    bar.openPrice = std::round((close + (next() - 0.5) * 0.2) * 100) / 100;
    bar.closePrice = std::round((bar.openPrice * (1 + (next() - 0.5) * 0.06)) * 100) / 100;
    // The spread is added outside the larger and smaller of open and close, so high >= both >= low
    // holds for each bar, which the range formulas rely on.
    bar.highPrice = std::max(bar.openPrice, bar.closePrice) + std::round(next() * 20) / 100;
    bar.lowPrice = std::min(bar.openPrice, bar.closePrice) - std::round(next() * 20) / 100;
    // Truncating before multiplying by 100 keeps the volume a whole multiple of 100, below 1e9.
    bar.volume = static_cast<int64_t>(next() * 1e7) * 100;
    bar.money = bar.volume * 10;
    // Carries this close into the next bar's open, which makes the series a random walk instead of
    // unrelated bars.
    close = bar.closePrice;
    bars->push_back(bar);
  }
  return bars;
}

// The indicators whose windows are summed or whose smoothing is run several bars at a time, on the one-bar loops
// instead.
template <class Indicator>
void BM_IndicatorOneBarLoops(benchmark::State& state) {
  // The path is a global setting, so it is switched before the indicator is constructed and covers
  // both that first computation and the timed ones.
  vt_indicator::setKernelPath(vt_indicator::KernelPath::scalar);
  VTKlineData bars = dailyBars();
  Indicator indicator(bars);
  for (auto _ : state) {
    // Only the recomputation is timed, since the object already exists. ClobberMemory then makes
    // the compiler treat the results as read, so the stores can't be dropped.
    indicator.setKlineData(bars);
    benchmark::ClobberMemory();
  }
  // Puts the lanes back for the benchmarks that run after this one in the same process.
  vt_indicator::setKernelPath(vt_indicator::KernelPath::lanes);
  // kIsRate divides the bars handled by the elapsed time and kInvert turns that over into seconds
  // per bar. 1,000 passes of 5,000 bars in 0.01 s are 5e8 bars a second, or 2e-9 s, which the
  // console shows with a nano prefix.
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(state.iterations() * kBars),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The path is left as it stands, so this measures the lanes as long as the benchmarks that select
// the scalar path restore it. The name with its template argument is also the key under which
// printRatios looks the result up.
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
  // The objects are built and destroyed inside the loop, so allocation and release count towards
  // the time.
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
    // Reads one value at the last bar from each of the thirteen objects, so none of them can be
    // optimised away as unused.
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
  // Construction stays outside the loop, which makes this the fair partner of
  // BM_BaselineAllThirteen, whose output columns are also allocated beforehand.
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

// The 5-, 10- and 30-bar moving averages a K-line view model computes for a new series.
void BM_MovingAverages(benchmark::State& state) {
  // The benchmark argument picks the path. Only the run with argument 0 enters the ratio table,
  // under the name BM_MovingAverages/0.
  vt_indicator::setKernelPath(state.range(0) != 0 ? vt_indicator::KernelPath::scalar : vt_indicator::KernelPath::lanes);
  auto kline = std::make_shared<VTStockKline>();
  // The kline holds a mutable list while dailyBars hands out a const one. The cast is legal
  // because the list itself was created non-const.
  kline->klineDatas = std::const_pointer_cast<VTStockKlineItemList>(dailyBars());
  VTKlineViewModel model;
  for (auto _ : state) {
    model.setStockKline(kline);
    benchmark::DoNotOptimize(model.getMA(30, kBars - 1));
  }
  vt_indicator::setKernelPath(vt_indicator::KernelPath::lanes);
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(state.iterations() * kBars),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What the K-line chart reads when the user scrolls by one bar: the price, volume and indicator scales of
// the visible window, then every visible bar's candle, averages, volume and indicator values.
void BM_ViewModelScrollOneBar(benchmark::State& state) {
  // The window width comes from the benchmark argument and must be at least 1, because the last
  // index is computed as first + visible - 1 in unsigned arithmetic.
  const uint64_t visible = static_cast<uint64_t>(state.range(0));
  auto kline = std::make_shared<VTStockKline>();
  kline->klineDatas = std::const_pointer_cast<VTStockKlineItemList>(dailyBars());
  VTKlineViewModel model;
  model.setStockKline(kline);
  // Fetched once before the loop, so obtaining the indicator is not part of the scroll time.
  auto macd = model.getKlineMACD();
  uint64_t first = 0;
  for (auto _ : state) {
    // Moves the window one bar and wraps to 0 before it would leave the list. With 60 visible bars
    // the furthest window is 4939 to 4998; there 4939 + 61 is no longer below 5000, so the next
    // pass starts at 0.
    first = first + visible + 1 < kBars ? first + 1 : 0;
    const uint64_t last = first + visible - 1;
    // The sum gathers each value read, and passing it to DoNotOptimize keeps the compiler from
    // removing the reads.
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
  // Divides by the visible bars, not by the whole series, so the cost of the scale queries is
  // spread over the window and the 60- and 240-bar runs can be compared.
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(state.iterations() * visible),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- Baseline: running sums in double precision ----

struct Columns {
  // One array per field, all of equal length. The baselines loop up to the size of one column and
  // index the others with it unchecked.
  std::vector<double> open, high, low, close, volume;
};

// Called before the timed loops, so turning bars into columns is not charged to the baselines.
Columns columns(const VTStockKlineItemList& bars) {
  Columns c;
  for (const VTStockKlineItem& bar : bars) {
    c.open.push_back(bar.openPrice);
    c.high.push_back(bar.highPrice);
    c.low.push_back(bar.lowPrice);
    c.close.push_back(bar.closePrice);
    c.volume.push_back(static_cast<double>(bar.volume));
  }
  return c;
}

// Output columns, allocated once; each baseline writes the series it computes.
struct Outputs {
  // Zero-filled at first, then reused across passes without clearing. Some baselines also keep
  // intermediate series here, and n must be at least the length of the input columns because
  // writes are not bounds-checked.
  std::vector<double> a, b, c, d;
  explicit Outputs(size_t n) : a(n), b(n), c(n), d(n) {}
};

// Adds the entering value and subtracts the one leaving, so the cost per bar doesn't depend on the
// period. With period 5, index 4 gives the first average and index 5 drops in[0]; earlier outputs
// are 0. The input and output must be different vectors, because in[i - period] is read after
// out[i - period] was written.
void simpleAverage(const std::vector<double>& in, size_t period, std::vector<double>& out) {
  const double scale = 1.0 / static_cast<double>(period);
  double sum = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    sum += in[i];
    if (i >= period) sum -= in[i - period];
    out[i] = i + 1 >= period ? sum * scale : 0;
  }
}

// Starts from the first value, so out[0] equals in[0]. Period 9 gives a weight of 0.2: inputs 10
// and 20 produce 10 and 12. An empty input writes nothing.
void exponentialAverage(const std::vector<double>& in, size_t period, std::vector<double>& out) {
  const double alpha = 2.0 / (static_cast<double>(period) + 1);
  double value = in.empty() ? 0 : in[0];
  for (size_t i = 0; i < in.size(); ++i) {
    value = (in[i] - value) * alpha + value;
    out[i] = value;
  }
}

// The highest (largest) or lowest value of the last `period` values at every index, by a monotonic deque kept
// in a ring of indices.
template <bool kLargest>
void windowExtreme(const std::vector<double>& in, size_t period, std::vector<double>& out) {
  // The ring must hold period + 1 indices, since a new one is pushed before the expired one is
  // dropped. Rounding up to a power of two lets a mask replace the modulo: period 9 needs 10 slots
  // and gets 16, with mask 15.
  const size_t mask = std::bit_ceil(period + 1) - 1;
  std::vector<size_t> ring(mask + 1);
  size_t head = 0, tail = 0;  // candidates are ring[head..tail), positions wrapped by the mask
  auto at = [&](size_t position) -> size_t& { return ring[position & mask]; };
  // Older candidates that the new value equals or beats are removed first, as they can never be
  // the extreme again. For the largest of 2 over 5, 3, 4 the outputs are 5, 5, 4: the 4 removes
  // the 3, then the 5 expires. Early bars use the shorter window they have.
  for (size_t i = 0; i < in.size(); ++i) {
    while (tail != head && (kLargest ? in[at(tail - 1)] <= in[i] : in[at(tail - 1)] >= in[i])) --tail;
    at(tail++) = i;
    // One check is enough: the stored indices rise strictly and the window moves by one, so at
    // most the head can expire per bar.
    if (at(head) + period <= i) ++head;
    out[i] = in[at(head)];
  }
}

// Not part of baselines(), so it is registered on its own and stays out of the thirteen-indicator
// total.
void baselineMA(const Columns& c, Outputs& o) {
  simpleAverage(c.close, 5, o.a);
  simpleAverage(c.close, 10, o.b);
  simpleAverage(c.close, 30, o.c);
}

// The fast average in a is overwritten by its difference from the slow one before that difference
// is smoothed into c. At bar 0 both averages equal the close, so the difference and d start at 0.
void baselineMACD(const Columns& c, Outputs& o) {
  exponentialAverage(c.close, 12, o.a);
  exponentialAverage(c.close, 26, o.b);
  for (size_t i = 0; i < c.close.size(); ++i) o.a[i] -= o.b[i];
  exponentialAverage(o.a, 9, o.c);
  for (size_t i = 0; i < c.close.size(); ++i) o.d[i] = 2 * (o.a[i] - o.c[i]);
}

void baselineKDJ(const Columns& c, Outputs& o) {
  windowExtreme<true>(c.high, 9, o.a);
  windowExtreme<false>(c.low, 9, o.b);
  double k = 50, d = 50;
  for (size_t i = 0; i < c.close.size(); ++i) {
    const double range = o.a[i] - o.b[i];
    // A window without any range would divide by zero, so it counts as the middle value, 50.
    const double rsv = range > 0 ? (c.close[i] - o.b[i]) * 100 / range : 50;
    k += (rsv - k) * (1.0 / 3);
    d += (k - d) * (1.0 / 3);
    o.c[i] = k;
    o.d[i] = d;
    // Reuses a for the third line. This has to come after the range and rsv of the same bar have
    // read the high from it.
    o.a[i] = 3 * k - 2 * d;
  }
}

// Keeps a 1 or 0 per bar in b so that the mark leaving the 12-bar window can be subtracted later.
// Nine rises in the window give 75; the first bar has no predecessor and counts as no rise.
void baselinePSY(const Columns& c, Outputs& o) {
  double rises = 0;
  for (size_t i = 0; i < c.close.size(); ++i) {
    o.b[i] = i > 0 && c.close[i] > c.close[i - 1] ? 1 : 0;
    rises += o.b[i];
    if (i >= 12) rises -= o.b[i - 12];
    o.a[i] = rises * 100 / 12;
  }
  simpleAverage(o.a, 6, o.c);
}

void baselineRSI(const Columns& c, Outputs& o) {
  std::vector<double>* outs[3] = {&o.a, &o.b, &o.c};
  const size_t periods[3] = {6, 12, 24};
  // One pass per period, each smoothing gains and losses from zero with weight 1/period. For
  // period 6, a change of +0.6 gives gain 0.1 and a result of 100; a following -0.6 gives 0.0833
  // against 0.1, so 45.45. With neither gain nor loss the result is 50.
  for (size_t p = 0; p < 3; ++p) {
    const double scale = 1.0 / static_cast<double>(periods[p]);
    double gain = 0, loss = 0;
    for (size_t i = 1; i < c.close.size(); ++i) {
      const double change = c.close[i] - c.close[i - 1];
      gain += ((change > 0 ? change : 0) - gain) * scale;
      loss += ((change < 0 ? -change : 0) - loss) * scale;
      (*outs[p])[i] = gain + loss > 0 ? gain * 100 / (gain + loss) : 50;
    }
  }
}

// Accumulates a score per bar from the second bar on, since each needs the previous open, low and
// close. The name cc avoids hiding the parameter c.
void baselineASI(const Columns& c, Outputs& o) {
  double asi = 0;
  for (size_t i = 1; i < c.close.size(); ++i) {
    const double a = std::fabs(c.high[i] - c.close[i - 1]), b = std::fabs(c.low[i] - c.close[i - 1]);
    const double cc = std::fabs(c.high[i] - c.low[i - 1]), d = std::fabs(c.close[i - 1] - c.open[i - 1]);
    // The divisor depends on which of the three distances is largest. On a tie the later branch
    // wins: a equal to b and above cc takes the b form.
    const double r = a > b && a > cc ? a + b / 2 + d / 4 : (b > cc ? b + a / 2 + d / 4 : cc + d / 4);
    const double x = c.close[i] - c.close[i - 1] + (c.close[i] - c.open[i]) / 2 + c.close[i - 1] - c.open[i - 1];
    // A zero divisor adds nothing. With a 0.5, b 0, cc 0.7, d 0 and x 0.55, r is 0.7 and the bar
    // adds 16 * 0.55 / 0.7 * 0.5, about 6.29.
    asi += r != 0 ? 16 * x / r * std::max(a, b) : 0;
    o.a[i] = asi;
  }
  simpleAverage(o.a, 6, o.b);
}

void baselineVR(const Columns& c, Outputs& o) {
  double up = 0, down = 0, flat = 0;
  // Returns a reference to the sum a bar belongs to, by comparing its close with the one before.
  // Using the same test on entry and on exit takes a bar's volume out of the very sum it went
  // into. Bar 0 counts as flat.
  auto sumOf = [&](size_t i) -> double& {
    return i == 0 || c.close[i] == c.close[i - 1] ? flat : (c.close[i] > c.close[i - 1] ? up : down);
  };
  for (size_t i = 0; i < c.close.size(); ++i) {
    sumOf(i) += c.volume[i];
    if (i >= 24) sumOf(i - 24) -= c.volume[i - 24];
    // Flat volume is split evenly between both sides: up 600, down 300 and flat 200 give 700 / 400
    // * 100 = 175. The volumes are whole numbers small enough for exact sums in double, so the
    // comparison with zero is not disturbed by rounding.
    const double denominator = down + flat / 2;
    o.a[i] = denominator != 0 ? (up + flat / 2) / denominator * 100 : 100;
  }
}

// Gets the deviation from two running sums, as the mean of the squares less the square of the
// mean. Ten closes of 9 and ten of 11 give mean 10, mean square 101, deviation 1 and bands at 12
// and 8.
void baselineBOLL(const Columns& c, Outputs& o) {
  const size_t period = 20;
  const double scale = 1.0 / period;
  double sum = 0, squares = 0;
  for (size_t i = 0; i < c.close.size(); ++i) {
    sum += c.close[i];
    squares += c.close[i] * c.close[i];
    if (i >= period) {
      sum -= c.close[i - period];
      squares -= c.close[i - period] * c.close[i - period];
    }
    const double mean = sum * scale;
    // On nearly constant prices rounding can push the difference slightly below zero, and the
    // square root would then be NaN; the clamp to 0 prevents that.
    const double sd = std::sqrt(std::max(squares * scale - mean * mean, 0.0));
    o.a[i] = mean;
    o.b[i] = mean + 2 * sd;
    o.c[i] = mean - 2 * sd;
  }
}

// Starts from the first bar's volume, adds on a higher close and subtracts on a lower one. An
// equal close carries the total on unchanged.
void baselineOBV(const Columns& c, Outputs& o) {
  double obv = c.volume.empty() ? 0 : c.volume[0];
  for (size_t i = 1; i < c.close.size(); ++i) {
    if (c.close[i] > c.close[i - 1]) obv += c.volume[i];
    if (c.close[i] < c.close[i - 1]) obv -= c.volume[i];
    o.a[i] = obv;
  }
}

// The 10-bar average in a is replaced by its distance from the 50-bar one, and that distance is
// then averaged over 10 bars into c.
void baselineDMA(const Columns& c, Outputs& o) {
  simpleAverage(c.close, 10, o.a);
  simpleAverage(c.close, 50, o.b);
  for (size_t i = 0; i < c.close.size(); ++i) o.a[i] -= o.b[i];
  simpleAverage(o.a, 10, o.c);
}

void baselineVOL(const Columns& c, Outputs& o) {
  simpleAverage(c.volume, 5, o.a);
  simpleAverage(c.volume, 10, o.b);
  simpleAverage(c.volume, 20, o.c);
}

// Both periods share a and b for their highs and lows, so the first result must be finished before
// the second pass refills them. High 12, low 10 and close 11.5 give 25; a window without range
// gives 100.
void baselineWR(const Columns& c, Outputs& o) {
  for (size_t period : {size_t{14}, size_t{28}}) {
    windowExtreme<true>(c.high, period, o.a);
    windowExtreme<false>(c.low, period, o.b);
    std::vector<double>& out = period == 14 ? o.c : o.d;
    for (size_t i = 0; i < c.close.size(); ++i) {
      const double range = o.a[i] - o.b[i];
      out[i] = range > 0 ? (o.a[i] - c.close[i]) * 100 / range : 100;
    }
  }
}

// The three results occupy a, b and c, which leaves d to hold the average of the current period. A
// close of 10.5 over an average of 10 gives 5.
void baselineBIAS(const Columns& c, Outputs& o) {
  std::vector<double>* outs[3] = {&o.a, &o.b, &o.c};
  const size_t periods[3] = {6, 12, 24};
  for (size_t p = 0; p < 3; ++p) {
    simpleAverage(c.close, periods[p], o.d);
    for (size_t i = 0; i < c.close.size(); ++i) (*outs[p])[i] = (c.close[i] - o.d[i]) / o.d[i] * 100;
  }
}

// The mean deviation has no running form: every bar's window is walked.
void baselineCCI(const Columns& c, Outputs& o) {
  const size_t period = 14;
  for (size_t i = 0; i < c.close.size(); ++i) o.a[i] = (c.high[i] + c.low[i] + c.close[i]) / 3;
  simpleAverage(o.a, period, o.b);
  for (size_t i = period - 1; i < c.close.size(); ++i) {
    double deviation = 0;
    for (size_t j = i + 1 - period; j <= i; ++j) deviation += std::fabs(o.a[j] - o.b[i]);
    deviation /= period;
    o.c[i] = deviation > 0 ? (o.a[i] - o.b[i]) / (0.015 * deviation) : 0;
  }
}

using Baseline = void (*)(const Columns&, Outputs&);

// Each name must equal the part of the indicator's class name after VTKline, because printRatios
// joins the two to find its results. A name that doesn't match drops its row from the table
// without a message.
const std::vector<std::pair<std::string, Baseline>>& baselines() {
  static const std::vector<std::pair<std::string, Baseline>> list = {
      {"MACD", baselineMACD}, {"KDJ", baselineKDJ}, {"PSY", baselinePSY},   {"RSI", baselineRSI},
      {"ASI", baselineASI},   {"VR", baselineVR},   {"BOLL", baselineBOLL}, {"OBV", baselineOBV},
      {"DMA", baselineDMA},   {"VOL", baselineVOL}, {"WR", baselineWR},     {"BIAS", baselineBIAS},
      {"CCI", baselineCCI}};
  return list;
}

// Columns and outputs are prepared outside the loop, so the time covers the arithmetic alone, as
// in BM_Indicator.
void BM_Baseline(benchmark::State& state, Baseline baseline) {
  const Columns c = columns(*dailyBars());
  Outputs o(kBars);
  for (auto _ : state) {
    baseline(c, o);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(state.iterations() * kBars),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BaselineAllThirteen(benchmark::State& state) {
  const Columns c = columns(*dailyBars());
  Outputs o(kBars);
  for (auto _ : state) {
    // All baselines write into the same four columns, one after another, so later ones overwrite
    // earlier results; only the time matters here.
    for (const auto& entry : baselines()) entry.second(c, o);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_bar"] = benchmark::Counter(static_cast<double>(state.iterations() * kBars),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Keeps the CPU time of every run (the median when repeated) for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own reporter does by default.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  // Prints through the base class first, then records. A plain run is stored only if its name has
  // no entry yet, while a median always replaces the entry, so the median wins in whichever order
  // they arrive.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !times_.count(run.run_name.str())) {
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
  }

  // Must be called after the benchmarks have run, when the times are filled in. Each pair holds
  // the registered names of a chart benchmark and its baseline.
  void printRatios() const {
    std::vector<std::pair<std::string, std::string>> pairs = {{"BM_AllThirteenRecomputed", "BM_Baseline/AllThirteen"},
                                                              {"BM_MovingAverages/0", "BM_Baseline/MA"}};
    for (const auto& entry : baselines()) {
      pairs.emplace_back("BM_Indicator<VTKline" + entry.first + ">", "BM_Baseline/" + entry.first);
    }
    std::printf("\n%-28s %12s %12s %8s   lanes: %s\n", "indicator (ns per bar)", "charts", "baseline", "ratio",
                vt_indicator::kernelIsaName(vt_indicator::kernelIsa()));
    for (const auto& [ours, theirs] : pairs) {
      const auto a = times_.find(ours), b = times_.find(theirs);
      // A filter on the command line may have left out either side; such a pair gets no row.
      if (a == times_.end() || b == times_.end()) continue;
      // The stored times are in each benchmark's own unit, so those in the table must be
      // registered in microseconds. A pass of 10 µs becomes 10 * 1000 / 5000 = 2 ns per bar.
      std::printf("%-28s %12.2f %12.2f %8.2f\n", ours.c_str(), a->second * 1000 / kBars, b->second * 1000 / kBars,
                  a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(BM_AllThirteen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllThirteenRecomputed)->Unit(benchmark::kMicrosecond);
// Argument 0: several bars at a time; 1: the one-bar loop.
BENCHMARK(BM_MovingAverages)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// These scalar runs have no row in the ratio table; compare them with the BM_Indicator line of the
// same class.
BENCHMARK(BM_IndicatorOneBarLoops<VTKlineBOLL>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndicatorOneBarLoops<VTKlineBIAS>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndicatorOneBarLoops<VTKlineMACD>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndicatorOneBarLoops<VTKlineKDJ>)->Unit(benchmark::kMicrosecond);
// The explicit name is the key printRatios looks for; the function's own name would not match it.
BENCHMARK(BM_BaselineAllThirteen)->Name("BM_Baseline/AllThirteen")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Baseline, MA, baselineMA)->Name("BM_Baseline/MA")->Unit(benchmark::kMicrosecond);
// Has no unit set, so it reports in nanoseconds, and it takes no part in the ratio table.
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

// Takes --indicator-isa=NAME out of the arguments and uses that set; false on a name unknown or a set the
// machine lacks.
bool pickKernelIsa(int& argc, char** argv) {
  constexpr std::string_view kOption = "--indicator-isa=";
  // Kept arguments are moved down over removed ones, starting after the program name. This index
  // never passes i, so no unread argument is overwritten.
  int kept = 1;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, kOption.size()) != kOption) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string_view name = argument.substr(kOption.size());
    bool known = false;
    for (vt_indicator::KernelIsa isa :
         {vt_indicator::KernelIsa::baseline, vt_indicator::KernelIsa::avx2, vt_indicator::KernelIsa::avx512}) {
      if (name != vt_indicator::kernelIsaName(isa)) continue;
      known = true;
      // Applied at once, so if the option is given twice the last set the machine accepts stays
      // active. After an error the loop goes on and reports further bad values too.
      if (!vt_indicator::setKernelIsa(isa)) {
        std::fprintf(stderr, "indicators_bench: this machine has no %s\n", vt_indicator::kernelIsaName(isa));
        ok = false;
      }
    }
    if (!known) {
      std::fprintf(stderr, "indicators_bench: --indicator-isa takes baseline, avx2 or avx512\n");
      ok = false;
    }
  }
  argc = kept;
  // Restores the null entry that ends argv, now at the shortened count.
  argv[argc] = nullptr;
  return ok;
}

int main(int argc, char** argv) {
  // Comes before the library parses the arguments, as it would report this option as unrecognised.
  // A bad choice exits with 2, other unknown arguments with 1.
  if (!pickKernelIsa(argc, argv)) return 2;
  std::printf("indicator lanes: %s (the widest here: %s)\n", vt_indicator::kernelIsaName(vt_indicator::kernelIsa()),
              vt_indicator::kernelIsaName(vt_indicator::widestKernelIsa()));
  // Registers the thirteen baselines at run time from the list, under the names the table expects.
  // This has to happen before the benchmarks are run.
  for (const auto& [name, baseline] : baselines()) {
    benchmark::RegisterBenchmark(("BM_Baseline/" + name).c_str(), BM_Baseline, baseline)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
