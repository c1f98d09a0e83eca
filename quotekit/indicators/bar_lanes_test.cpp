// The several-bars-at-once paths against the one-bar loops, bar by bar and bit for bit, over random series of
// lengths around the lane widths and the window lengths, with prices that make single precision round.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "quotekit/indicators/bar_lanes.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/indicators/moving_average_indicators.h"
#include "quotekit/indicators/oscillator_indicators.h"
#include "quotekit/indicators/test_bars.h"
#include "quotekit/indicators/volume_indicators.h"

namespace vt_indicator {
// Names the set in a failing test's parameter.
void PrintTo(KernelIsa isa, std::ostream* out) { *out << kernelIsaName(isa); }
}  // namespace vt_indicator

namespace {

using vt_indicator::KernelPath;

enum class Prices { cents, wide, nearZero };

VTKlineData randomBars(size_t count, uint32_t seed, Prices prices) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> step(-0.06, 0.06), unit(0, 1);
  auto bars = std::make_shared<VTStockKlineItemList>();
  double close = prices == Prices::wide ? 12345.678 : (prices == Prices::nearZero ? 0.0 : 9.87);
  for (size_t i = 0; i < count; ++i) {
    VTStockKlineItem bar;
    switch (prices) {
      case Prices::cents: close = std::round(close * (1 + step(random)) * 100) / 100; break;
      case Prices::wide: close = close * (1 + step(random)) + unit(random) * 1e-3; break;
      // Closes around 0 of either sign, some exactly 0, so that averages fall inside the 1e-8 guard.
      case Prices::nearZero: close = unit(random) < 0.2 ? 0.0 : (unit(random) - 0.5) * 1e-7; break;
    }
    bar.closePrice = close;
    bar.openPrice = close * (1 + step(random) / 3);
    bar.highPrice = std::max(bar.openPrice, close) + unit(random) * 0.1;
    bar.lowPrice = unit(random) < 0.05 ? 0 : std::min(bar.openPrice, close) - unit(random) * 0.1;
    bar.volume = static_cast<int64_t>(unit(random) * 1e8);
    bars->push_back(bar);
  }
  return bars;
}

// Every per-bar output of the thirteen indicators and the three moving averages, in one list per series.
std::vector<std::pair<std::string, std::vector<float>>> allSeries(const VTKlineData& bars) {
  const size_t n = bars->size();
  std::vector<std::pair<std::string, std::vector<float>>> out;
  auto add = [&](const std::string& name, const std::function<float(uint64_t)>& value) {
    std::vector<float> values;
    for (size_t i = 0; i < n; ++i) values.push_back(value(i));
    out.emplace_back(name, std::move(values));
  };
  auto kline = std::make_shared<VTStockKline>();
  kline->klineDatas = std::const_pointer_cast<VTStockKlineItemList>(bars);
  VTKlineViewModel model;
  model.setStockKline(kline);
  for (int32_t period : {5, 10, 30}) add("MA" + std::to_string(period), [&](uint64_t i) { return model.getMA(period, i); });

  VTKlineBOLL boll(bars);
  add("MB", [&](uint64_t i) { return boll.getBOLLDataMB(i); });
  add("UP", [&](uint64_t i) { return boll.getBOLLDataUP(i); });
  add("DN", [&](uint64_t i) { return boll.getBOLLDataDN(i); });
  VTKlineBIAS bias(bars);
  add("BIAS6", [&](uint64_t i) { return bias.getBIAS1(i); });
  add("BIAS12", [&](uint64_t i) { return bias.getBIAS2(i); });
  add("BIAS24", [&](uint64_t i) { return bias.getBIAS3(i); });
  VTKlineMACD macd(bars);
  add("DIFF", [&](uint64_t i) { return macd.getDIFF(i); });
  add("DEA", [&](uint64_t i) { return macd.getDea(i); });
  add("MACD", [&](uint64_t i) { return macd.getMACD(i); });
  VTKlineDMA dma(bars);
  add("DDD", [&](uint64_t i) { return dma.getDMA_DDD(i); });
  add("AMA", [&](uint64_t i) { return dma.getDMA_AMA(i); });
  VTKlineKDJ kdj(bars);
  add("K", [&](uint64_t i) { return kdj.getKData(i); });
  add("D", [&](uint64_t i) { return kdj.getDData(i); });
  add("J", [&](uint64_t i) { return kdj.getJData(i); });
  VTKlineRSI rsi(bars);
  for (int32_t period : {6, 12, 24}) add("RSI" + std::to_string(period), [&](uint64_t i) { return rsi.getRSI(period, i); });
  VTKlinePSY psy(bars);
  add("PSYMA", [&](uint64_t i) { return psy.getPSYMA(i); });
  VTKlineWR wr(bars);
  add("WR1", [&](uint64_t i) { return wr.getWR1(i); });
  add("WR2", [&](uint64_t i) { return wr.getWR2(i); });
  VTKlineCCI cci(bars);
  add("CCI", [&](uint64_t i) { return cci.getCCI(i); });
  VTKlineVOL vol(bars);
  add("VOL5", [&](uint64_t i) { return vol.getVOL5(i); });
  add("VOL10", [&](uint64_t i) { return vol.getVOL10(i); });
  add("VOL20", [&](uint64_t i) { return vol.getVOL20(i); });
  VTKlineOBV obv(bars);
  add("OBV", [&](uint64_t i) { return obv.getOBV(i); });
  VTKlineVR vr(bars);
  add("VR", [&](uint64_t i) { return vr.getVR(i); });
  VTKlineASI asi(bars);
  add("ASI", [&](uint64_t i) { return asi.getASI(i); });
  add("ASIMA", [&](uint64_t i) { return asi.getASIMA(i); });
  return out;
}

using vt_indicator::KernelIsa;

// Every test runs on each instruction set the lanes are built for, where the machine has it: a set's kernels
// must give the one-bar loop's bits as the widest set's do.
class BarLanesTest : public ::testing::TestWithParam<KernelIsa> {
 protected:
  void SetUp() override {
    if (!vt_indicator::setKernelIsa(GetParam())) {
      GTEST_SKIP() << "this machine or build has no " << vt_indicator::kernelIsaName(GetParam()) << " lanes";
    }
  }
  void TearDown() override {
    vt_indicator::setKernelPath(KernelPath::lanes);
    EXPECT_TRUE(vt_indicator::setKernelIsa(vt_indicator::widestKernelIsa()));
  }
};

TEST_P(BarLanesTest, LanesMatchTheOneBarLoopsBitForBit) {
  const size_t lengths[] = {0, 1, 2, 5, 7, 8, 9, 16, 20, 21, 22, 28, 29, 30, 31, 37, 45, 64, 101, 1000, 5003};
  uint32_t seed = 1;
  for (Prices prices : {Prices::cents, Prices::wide, Prices::nearZero}) {
    for (size_t length : lengths) {
      const VTKlineData bars = randomBars(length, seed++, prices);
      vt_indicator::setKernelPath(KernelPath::lanes);
      const auto lanes = allSeries(bars);
      vt_indicator::setKernelPath(KernelPath::scalar);
      const auto scalar = allSeries(bars);
      ASSERT_EQ(lanes.size(), scalar.size());
      for (size_t s = 0; s < lanes.size(); ++s) {
        for (size_t i = 0; i < length; ++i) {
          ASSERT_EQ(std::bit_cast<uint32_t>(lanes[s].second[i]), std::bit_cast<uint32_t>(scalar[s].second[i]))
              << lanes[s].first << " at bar " << i << " of " << length << " (seed " << seed - 1 << "): "
              << lanes[s].second[i] << " against " << scalar[s].second[i];
        }
      }
    }
  }
}

// A chunk whose guessed start has not merged by the end of its warm-up is computed again from the true state: a
// warm-up of one bar fails nearly every chunk, and the results must still be those of the one-bar loop.
TEST_P(BarLanesTest, ChunksWhoseGuessDoesNotMergeAreComputedAgain) {
  for (Prices prices : {Prices::cents, Prices::wide}) {
    const VTKlineData bars = randomBars(3000, 41, prices);
    const size_t n = bars->size();
    std::vector<float> closes(n), rsv(n);
    for (size_t i = 0; i < n; ++i) {
      closes[i] = static_cast<float>((*bars)[i].closePrice);
      rsv[i] = static_cast<float>(std::fmod(closes[i] * 37, 100.0f));
    }
    auto run = [&](KernelPath path, size_t warmup) {
      vt_indicator::setKernelPath(path);
      std::vector<float> out(6 * n, 0.0f);
      float* o = out.data();
      vt_indicator::convergenceDivergence(closes.data(), n, {12, 26, 9}, o, o + n, o + 2 * n, warmup);
      o[3 * n] = o[4 * n] = rsv[0];
      vt_indicator::stochasticSmoothing(rsv.data(), n, 3, 3, o + 3 * n, o + 4 * n, o + 5 * n, warmup);
      return out;
    };
    const std::vector<float> oneBar = run(KernelPath::scalar, 0);
    for (size_t warmup : {size_t{1}, size_t{5}, size_t{0}}) {
      const std::vector<float> lanes = run(KernelPath::lanes, warmup);
      for (size_t i = 0; i < oneBar.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(lanes[i]), std::bit_cast<uint32_t>(oneBar[i]))
            << "output " << i / n << " at bar " << i % n << " with a warm-up of " << warmup;
      }
    }
  }
}

// The smoothings in chunks against the one-bar loop, for periods whose longest is any of the three (the warm-up and
// the closes weighed for each chunk's starting guess follow it), over series lengths at which the chunks only just
// start, at which the last chunks run past the last bar or start beyond it, and at which the early chunks' guesses
// reach back to bar 0; over prices that jump between levels, stay flat, are tiny or huge, or hold NaN and
// infinities, on which guesses merge late or never and their chunks are computed again.
TEST_P(BarLanesTest, SmoothingChunksMatchTheOneBarLoop) {
  const float periods[][3] = {{12, 26, 9}, {5, 10, 3}, {1, 1, 1}, {2, 3, 2}, {26, 12, 40}, {50, 100, 30}};
  enum Series { walk, jumps, flat, tiny, huge, missing };
  auto close = [](Series series, size_t i, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0, 1);
    switch (series) {
      case walk: return 10 + 3 * std::sin(static_cast<float>(i) / 40) + unit(random);
      case jumps: return (i / 97) % 2 != 0 ? 1e6f : 0.01f;
      case flat: return 7.77f;
      case tiny: return 1e-30f * (1 + unit(random));
      case huge: return 1e36f * (1 + unit(random));
      case missing: {
        const float u = unit(random);
        return u < 0.002f ? NAN : (u < 0.004f ? -INFINITY : 5 + unit(random));
      }
    }
    return 0.0f;
  };
  for (const auto& p : periods) {
    // The default warm-up is a whole number of the longest period; lengths around the shortest series chunked,
    // for the sixteen chunks of the wider sets and the eight of the baseline.
    const size_t warmup = 7 * static_cast<size_t>(std::max({p[0], p[1], p[2]}));
    const size_t shortest = warmup + 4 * 16 + 1, shortestOfEight = warmup + 4 * 8 + 1;
    for (size_t n : {shortestOfEight - 1, shortestOfEight, shortestOfEight + 1, shortest - 1, shortest, shortest + 1,
                     shortest + 37, size_t{1000}, size_t{2999}}) {
      for (Series series : {walk, jumps, flat, tiny, huge, missing}) {
        std::mt19937 random(static_cast<uint32_t>(n));
        std::vector<float> closes(n), rsv(n);
        for (size_t i = 0; i < n; ++i) {
          closes[i] = close(series, i, random);
          rsv[i] = std::fmod(closes[i] * 37, 100.0f);
        }
        auto run = [&](KernelPath path) {
          vt_indicator::setKernelPath(path);
          std::vector<float> out(6 * n, -1.0f);
          float* o = out.data();
          vt_indicator::convergenceDivergence(closes.data(), n, p, o, o + n, o + 2 * n);
          o[3 * n] = o[4 * n] = rsv[0];
          vt_indicator::stochasticSmoothing(rsv.data(), n, p[0], p[2], o + 3 * n, o + 4 * n, o + 5 * n);
          return out;
        };
        const std::vector<float> oneBar = run(KernelPath::scalar), lanes = run(KernelPath::lanes);
        for (size_t i = 0; i < oneBar.size(); ++i) {
          ASSERT_EQ(std::bit_cast<uint32_t>(lanes[i]), std::bit_cast<uint32_t>(oneBar[i]))
              << "output " << i / n << " at bar " << i % n << " of " << n << ", periods " << p[0] << "/" << p[1]
              << "/" << p[2] << ", series " << series;
        }
      }
    }
  }
}

// Window extremes compared value by value over shifted copies against a plain scan of every window, and against
// the blocks' running extremes, for windows on both sides of the longest one compared that way and series shorter
// than a window. Repeated values and the stand-ins for missing prices (the largest floats) are among the values.
TEST_P(BarLanesTest, WindowExtremesMatchAScanOfEveryWindow) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> cents(900, 1100), kind(0, 9);
  for (size_t window : {size_t{1}, size_t{2}, size_t{9}, size_t{16}, size_t{17}, size_t{40}}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{8}, size_t{16}, size_t{17}, size_t{300}}) {
      std::vector<float> values(n);
      for (float& value : values) {
        const int k = kind(random);
        value = k == 0 ? FLT_MAX : (k == 1 ? -FLT_MAX : static_cast<float>(cents(random)) / 100);
      }
      std::vector<float> highs(n), lows(n), blockHighs(n), blockLows(n);
      vt_indicator::windowHighs(values.data(), n, window, highs.data());
      vt_indicator::windowLows(values.data(), n, window, lows.data());
      vt_indicator::windowHighs(values.data(), n, window, blockHighs.data(), true);
      vt_indicator::windowLows(values.data(), n, window, blockLows.data(), true);
      for (size_t i = 0; i < n; ++i) {
        const auto first = values.begin() + static_cast<ptrdiff_t>(i + 1 >= window ? i + 1 - window : 0);
        const auto last = values.begin() + static_cast<ptrdiff_t>(i + 1);
        const float high = *std::max_element(first, last), low = *std::min_element(first, last);
        ASSERT_EQ(highs[i], high) << "window " << window << " of " << n << " at bar " << i;
        ASSERT_EQ(lows[i], low) << "window " << window << " of " << n << " at bar " << i;
        ASSERT_EQ(blockHighs[i], high) << "window " << window << " of " << n << " at bar " << i << " in blocks";
        ASSERT_EQ(blockLows[i], low) << "window " << window << " of " << n << " at bar " << i << " in blocks";
      }
    }
  }
}

// Williams %R of bars whose highs or lows are NaN, zero, or too small for single precision (zeros of either sign
// there): their window extremes depend on the order of comparison, and must be those of the one-bar loops.
TEST_P(BarLanesTest, WilliamsOfMissingAndTinyPricesMatchTheOneBarLoops) {
  const double kNaN = std::nan("");
  const std::vector<std::pair<double, double>> oddPrices = {
      {kNaN, 9.5}, {0.0, 9.5}, {-0.0, 9.5}, {10.5, 1e-50}, {10.5, -1e-50}, {1e-50, -1e-50}, {10.5, kNaN}};
  for (const auto& [high, low] : oddPrices) {
    auto bars = std::make_shared<VTStockKlineItemList>(*randomBars(120, 3, Prices::cents));
    for (size_t i = 5; i < bars->size(); i += 17) {
      (*bars)[i].highPrice = high;
      (*bars)[i].lowPrice = low;
    }
    std::vector<float> series[2];
    for (KernelPath path : {KernelPath::lanes, KernelPath::scalar}) {
      vt_indicator::setKernelPath(path);
      VTKlineWR wr(bars);
      for (uint64_t i = 0; i < bars->size(); ++i) {
        series[path == KernelPath::lanes ? 0 : 1].push_back(wr.getWR1(i));
        series[path == KernelPath::lanes ? 0 : 1].push_back(wr.getWR2(i));
      }
    }
    for (size_t i = 0; i < series[0].size(); ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(series[0][i]), std::bit_cast<uint32_t>(series[1][i]))
          << "WR" << 1 + i % 2 << " at bar " << i / 2 << " with high " << high << " and low " << low;
    }
  }
}

// The bands of closes[0..n) over `window` bars on the lanes against the one-bar loop: empty where every line of
// every bar has the same bits, otherwise the first that differs.
std::string bandsAgainstTheOneBarLoop(const std::vector<double>& closes, size_t n, size_t window) {
  std::vector<float> bands[2];
  for (KernelPath path : {KernelPath::lanes, KernelPath::scalar}) {
    vt_indicator::setKernelPath(path);
    std::vector<float>& out = bands[path == KernelPath::lanes ? 0 : 1];
    out.assign(3 * n, -1.0f);
    vt_indicator::bollingerBands(closes.data(), sizeof(double), n, window, out.data());
  }
  for (size_t i = 0; i < 3 * n; ++i) {
    if (std::bit_cast<uint32_t>(bands[0][i]) != std::bit_cast<uint32_t>(bands[1][i])) {
      return "line " + std::to_string(i % 3) + " at bar " + std::to_string(i / 3) + ": " +
             std::to_string(bands[0][i]) + " against " + std::to_string(bands[1][i]);
    }
  }
  return "";
}

// The bands over windows other than the chart's 20, read from a plain list of closes: windows too short for their
// terms to copy a block's closes as they go, windows longer than a block, and series around the window's length.
TEST_P(BarLanesTest, BandsOfOtherWindowsMatchTheOneBarLoop) {
  const VTKlineData bars = randomBars(1000, 23, Prices::wide);
  std::vector<double> closes;
  for (const VTStockKlineItem& bar : *bars) closes.push_back(bar.closePrice);
  for (size_t window : {size_t{1}, size_t{2}, size_t{7}, size_t{15}, size_t{64}, size_t{70}, size_t{200}}) {
    for (size_t n : {window, window + 1, window + 65, size_t{1000}}) {
      ASSERT_EQ(bandsAgainstTheOneBarLoop(closes, n, window), "") << "of " << n << " over " << window << " bars";
    }
  }
}

// The bands of closes that are missing (NaN), infinite or so large that their steps overflow: the middle band turns
// NaN or infinite from such a bar on, and the deviations around it must keep every bit of the one-bar loop, NaNs
// included: an infinite close turns the running sum into the NaN of infinity minus infinity a window later, and a
// missing close after it brings a NaN of the other sign into the deviations. The odd closes land in different
// places of a block of bars; one series has its only odd close at its end.
TEST_P(BarLanesTest, BandsOfMissingAndHugeClosesMatchTheOneBarLoop) {
  const double kNaN = std::nan(""), kInf = HUGE_VAL;
  const std::vector<std::vector<std::pair<size_t, double>>> oddCloses = {
      {{150, kNaN}}, {{333, kInf}}, {{97, -kInf}}, {{240, 1e300}}, {{410, -1e300}}, {{599, kNaN}}, {{21, 3e38}},
      {{97, -kInf}, {150, kNaN}}, {{200, kInf}, {230, -kNaN}}, {{64, 1e300}, {100, kNaN}}};
  for (const auto& closes : oddCloses) {
    auto bars = std::make_shared<VTStockKlineItemList>(*randomBars(600, 17, Prices::cents));
    for (const auto& [at, close] : closes) (*bars)[at].closePrice = close;
    std::vector<float> series[2];
    for (KernelPath path : {KernelPath::lanes, KernelPath::scalar}) {
      vt_indicator::setKernelPath(path);
      VTKlineBOLL boll(bars);
      for (uint64_t i = 0; i < bars->size(); ++i) {
        for (float value : {boll.getBOLLDataMB(i), boll.getBOLLDataUP(i), boll.getBOLLDataDN(i)}) {
          series[path == KernelPath::lanes ? 0 : 1].push_back(value);
        }
      }
    }
    size_t odd = 0;
    for (size_t i = 0; i < series[0].size(); ++i) {
      const float lanes = series[0][i], oneBar = series[1][i];
      odd += std::isfinite(oneBar) ? 0 : 1;
      ASSERT_EQ(std::bit_cast<uint32_t>(lanes), std::bit_cast<uint32_t>(oneBar))
          << "line " << i % 3 << " at bar " << i / 3 << " with " << closes[0].second << " at bar " << closes[0].first
          << " first: " << lanes << " against " << oneBar;
    }
    EXPECT_GT(odd, 0u) << "the odd closes reach the bands";
  }
}

// The bands of closes whose deviations depend on every bit of the double subtraction the one-bar loop rounds: closes
// a few units in the last place of a single from their middle band (a flat run, a slow drift), closes halfway between
// two singles or an eighth of a single's place past one, moves that take a close beyond twice or below half its
// middle, prices crossing a power of two, and closes too small or too large for a single to keep what a double holds
// below them.
TEST_P(BarLanesTest, BandsOfClosesNearTheirMiddlesAndOfUnusualMovesMatchTheOneBarLoop) {
  std::mt19937 random(29);
  std::uniform_real_distribution<double> unit(-1, 1);
  auto drift = [&](double start, double step) {
    std::vector<double> closes{start};
    while (closes.size() < 2000) closes.push_back(closes.back() * (1 + step * unit(random)));
    return closes;
  };
  auto flatRuns = [&](double price) {
    std::vector<double> closes;
    for (double factor : {1.0, 1.3, 0.8, 2.5, 0.9, 1.0, 0.35, 1.01, 3.0, 1.0}) {
      for (size_t k = 0; k < 37; ++k) closes.push_back(std::round(price * factor * 100) / 100);
      for (size_t k = 0; k < 11; ++k) closes.push_back(std::round(price * factor * (1 + unit(random) / 20) * 100) / 100);
    }
    return closes;
  };
  // A single with its last bit set and half its last place: ties that round up to the even single.
  auto halfway = [&](double start) {
    std::vector<double> closes;
    float single = static_cast<float>(start);
    for (size_t k = 0; k < 600; ++k) {
      single = static_cast<float>(single * (1 + unit(random) / 50));
      const uint32_t odd = std::bit_cast<uint32_t>(single) | 1;
      const double place = std::nextafter(std::bit_cast<float>(odd), HUGE_VALF) - std::bit_cast<float>(odd);
      closes.push_back(static_cast<double>(std::bit_cast<float>(odd)) + place / 2);
    }
    return closes;
  };
  // Closes an eighth of a single's last place and a few of a double's past a single, swinging by a quarter of their
  // price around their middle: the deviation's last place is then a quarter of the single's, and what lies beyond the
  // eighth tips its rounding.
  auto pastAnEighth = [&] {
    std::vector<double> closes;
    for (size_t k = 0; k < 800; ++k) {
      const float single = static_cast<float>(12 + 3.5 * unit(random));
      const double place = std::nextafter(single, HUGE_VALF) - single;
      const double sign = k % 2 == 0 ? 1 : -1;
      closes.push_back(static_cast<double>(single) + sign * (place / 8 + static_cast<double>(1 + k % 31) * 0x1p-49));
    }
    return closes;
  };
  // Cents that jump to three times their price and back, so that closes lie beyond twice their middle.
  auto jumps = [&] {
    std::vector<double> closes;
    double price = 9.87;
    for (size_t k = 0; k < 900; ++k) {
      price = std::round(price * (1 + unit(random) / 20) * 100) / 100;
      const double jump = (k / 45) % 2 == 1 ? 3.0 : 1.0;
      closes.push_back(std::round(price * jump * 100) / 100);
    }
    return closes;
  };
  const std::vector<std::pair<std::string, std::vector<double>>> cases = {
      {"closes an eighth of a place past a single", pastAnEighth()},
      {"jumps to three times the price", jumps()},
      {"a slow drift around 10", drift(10.0, 3e-6)},
      {"a slow drift around 0.37", drift(0.37, 2e-6)},
      {"a slow drift around 5000", drift(5000.0, 4e-6)},
      {"a slow drift across 8", drift(7.9999, 2e-5)},
      {"a faster drift across 16", drift(15.9, 2e-3)},
      {"flat runs and jumps", flatRuns(9.87)},
      {"flat runs and jumps around 8", flatRuns(7.99)},
      {"closes halfway between singles", halfway(12.3)},
      {"tiny closes", drift(3e-13, 0.05)},
      {"huge closes", drift(4e12, 0.05)},
  };
  for (const auto& [name, closes] : cases) {
    for (size_t window : {size_t{20}, size_t{5}}) {
      ASSERT_EQ(bandsAgainstTheOneBarLoop(closes, closes.size(), window), "") << name << " over " << window << " bars";
    }
  }
}

// The moving averages round their sums on the bits of a double only where that is exact: closes of both signs,
// closes beyond 2^100 and tiny ones take the conversions instead, with the same results.
TEST_P(BarLanesTest, AveragesOfUnusualClosesMatchTheOneBarLoop) {
  const std::vector<std::vector<double>> cases = {
      {12.5, -3.25, 7.0, 1e-3, -8.75},         // both signs: a sum may fall below the smallest normal single
      {3e30, 1e31, 2.5e38, 3e38, 1e30},        // sums beyond the largest single
      {1e-40, 3e-39, 0.0, 2e-45, 5e-41},       // sums among the subnormal singles
      {0.0, 0.0, 1.0 / 3, 2.0 / 3, 0.1},       // zeros and closes of one sign: the fast path
  };
  for (const std::vector<double>& pattern : cases) {
    std::vector<double> closes;
    for (size_t i = 0; i < 300; ++i) closes.push_back(pattern[i % pattern.size()] * (1 + 0.001 * static_cast<double>(i % 7)));
    float* outs[2][3];
    std::vector<float> out(6 * closes.size());
    for (size_t p = 0; p < 3; ++p) {
      outs[0][p] = out.data() + p * closes.size();
      outs[1][p] = out.data() + (3 + p) * closes.size();
    }
    vt_indicator::setKernelPath(KernelPath::lanes);
    vt_indicator::newestFirstAverages(closes.data(), sizeof(double), closes.size(), {5, 10, 30},
                                      {outs[0][0], outs[0][1], outs[0][2]});
    vt_indicator::setKernelPath(KernelPath::scalar);
    vt_indicator::newestFirstAverages(closes.data(), sizeof(double), closes.size(), {5, 10, 30},
                                      {outs[1][0], outs[1][1], outs[1][2]});
    for (size_t i = 0; i < 3 * closes.size(); ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(out[3 * closes.size() + i]))
          << "average " << i / closes.size() << " at bar " << i % closes.size() << " of closes like " << pattern[0];
    }
  }
}

// Closes that stop keeping the sums normal part of the way through a long series: the lanes stop at the block that
// first reads them and the one-bar loop takes the rest, with the same results as the one-bar loop throughout. The
// odd closes land at the start, in the middle and at the end of the blocks of each set, and end at the last bar,
// which a series of an odd length leaves in a register of its own.
TEST_P(BarLanesTest, AveragesOfClosesThatTurnUnusualPartWayMatchTheOneBarLoop) {
  const std::vector<std::vector<double>> oddRuns = {
      {std::nan("")},                                   // a missing close
      {-3e38, 3e38, 3e38},                              // a sum beyond the largest single, and back
      {2e-39, 1e-40, 3e-39, 5e-41, 2e-45, 1e-39},       // a whole average among the subnormal singles
  };
  const VTKlineData bars = randomBars(601, 31, Prices::cents);
  for (const std::vector<double>& run : oddRuns) {
    for (size_t at : {size_t{0}, size_t{30}, size_t{64}, size_t{100}, size_t{333}, bars->size() - run.size()}) {
      std::vector<double> closes;
      for (const VTStockKlineItem& bar : *bars) closes.push_back(bar.closePrice);
      for (size_t k = 0; k < run.size(); ++k) closes.at(at + k) = run[k];
      std::vector<float> out(6 * closes.size(), -1.0f);
      float* o = out.data();
      const size_t n = closes.size();
      vt_indicator::setKernelPath(KernelPath::lanes);
      vt_indicator::newestFirstAverages(closes.data(), sizeof(double), n, {5, 10, 30}, {o, o + n, o + 2 * n});
      vt_indicator::setKernelPath(KernelPath::scalar);
      vt_indicator::newestFirstAverages(closes.data(), sizeof(double), n, {5, 10, 30}, {o + 3 * n, o + 4 * n, o + 5 * n});
      for (size_t i = 0; i < 3 * n; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(out[3 * n + i]))
            << "average " << i / n << " at bar " << i % n << " with " << run[0] << " from bar " << at;
      }
    }
  }
}

// The moving averages are the sums getMaPrice() makes, on either path.
TEST_P(BarLanesTest, StoredAveragesEqualTheOneBarSum) {
  const VTKlineData bars = randomBars(77, 99, Prices::wide);
  auto kline = std::make_shared<VTStockKline>();
  kline->klineDatas = std::const_pointer_cast<VTStockKlineItemList>(bars);
  for (KernelPath path : {KernelPath::lanes, KernelPath::scalar}) {
    vt_indicator::setKernelPath(path);
    VTKlineViewModel model;
    model.setStockKline(kline);
    for (int32_t period : {5, 10, 30}) {
      for (int32_t i = 0; i < 77; ++i) {
        EXPECT_EQ(std::bit_cast<uint32_t>(model.getMA(period, i)),
                  std::bit_cast<uint32_t>(model.getMaPrice(period, i)))
            << "MA" << period << " at bar " << i;
      }
    }
  }
}

// The swing index picks its range by which of three gaps is strictly largest: bars whose gaps tie pick the last
// form, flat bars have a range of 0 and take the other quotient, and missing prices compare false everywhere. Each
// list is short enough that its bars land in both lanes of a pair and in the odd one at the end.
TEST_P(BarLanesTest, SwingsOfTiedFlatAndMissingBarsMatchTheOneBarLoop) {
  const double kNaN = std::nan("");
  const std::vector<std::vector<test_bars::Bar>> lists = {
      // high and low the same distance from the close before (a = b), beyond the gap to the low before
      {{10, 11, 10.5, 10}, {10, 11, 9, 10.5}, {10.5, 11.5, 9.5, 11}, {11, 12, 10, 10}, {10, 11, 9, 10}},
      // the high as far from the close before as from the low before (a = cc), beyond the low's gap
      {{10, 13, 12, 10}, {10, 11, 9.5, 10.5}, {10, 10, 10, 10}, {10, 11, 10, 10.5}, {10.5, 10.5, 9.5, 10}},
      // flat bars: every gap 0
      {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}},
      // missing prices
      {{10, 11, 9, 10}, {kNaN, 11, 9, 10}, {10, kNaN, 9, 10.5}, {10, 11, kNaN, 9}, {10, 11, 9, kNaN}, {9, 10, 8, 9}},
      {{10, 11, 9, 10}, {10.2, 11.7, 8.1, 9.3}},
  };
  for (size_t l = 0; l < lists.size(); ++l) {
    for (size_t n = 2; n <= lists[l].size(); ++n) {
      const VTKlineData bars =
          test_bars::make(std::vector<test_bars::Bar>(lists[l].begin(), lists[l].begin() + static_cast<ptrdiff_t>(n)));
      std::vector<float> values[2];
      for (KernelPath path : {KernelPath::lanes, KernelPath::scalar}) {
        vt_indicator::setKernelPath(path);
        VTKlineASI asi(bars);
        for (uint64_t i = 0; i < n; ++i) {
          values[path == KernelPath::lanes ? 0 : 1].insert(values[path == KernelPath::lanes ? 0 : 1].end(),
                                                            {asi.getASI(i), asi.getASIMA(i)});
        }
      }
      for (size_t v = 0; v < values[0].size(); ++v) {
        ASSERT_EQ(std::bit_cast<uint32_t>(values[0][v]), std::bit_cast<uint32_t>(values[1][v]))
            << (v % 2 == 0 ? "ASI" : "ASIMA") << " at bar " << v / 2 << " of list " << l << " cut to " << n << " bars";
      }
    }
  }
}

// The volume ratio sorts each bar's volume by its close against the one before: a missing close, or one after a
// missing close, neither rises nor falls and counts as unchanged, as an equal close does; bars of no volume leave a
// denominator of 0. The series runs past the 24-bar window, cut at every length so that each bar is the odd one at
// the end once.
TEST_P(BarLanesTest, VolumeRatioOfMissingAndEqualClosesMatchesTheOneBarLoop) {
  const double kNaN = std::nan("");
  const double closes[] = {10, 10, kNaN, 11, 12, 12, kNaN, kNaN, 9,  8,  8,  9,  10, 10, kNaN, 7,
                           7,  8,  9,    9,  10, 11, 12,   12,   11, 10, 10, 11, 9,  kNaN, 9,  9};
  const long long volumes[] = {0, 0, 300, 0, 500, 0, 0, 700, 100, 0, 0, 0, 200, 0, 50, 60};
  std::vector<test_bars::Bar> all;
  for (size_t i = 0; i < std::size(closes); ++i) {
    all.push_back({closes[i], closes[i], closes[i], closes[i], volumes[i % std::size(volumes)]});
  }
  for (size_t n = 1; n <= all.size(); ++n) {
    const VTKlineData bars =
        test_bars::make(std::vector<test_bars::Bar>(all.begin(), all.begin() + static_cast<ptrdiff_t>(n)));
    std::vector<float> values[2];
    for (KernelPath path : {KernelPath::lanes, KernelPath::scalar}) {
      vt_indicator::setKernelPath(path);
      VTKlineVR vr(bars);
      for (uint64_t i = 0; i < n; ++i) values[path == KernelPath::lanes ? 0 : 1].push_back(vr.getVR(i));
    }
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(values[0][i]), std::bit_cast<uint32_t>(values[1][i]))
          << "VR at bar " << i << " of " << n << ": " << values[0][i] << " against " << values[1][i];
    }
  }
}

// The relative strength takes the three periods' smoothings side by side once the longest period is full: series
// that end on either side of that bar, with missing and infinite closes (NaN gains and losses, whose quotients are
// 50), closes so large that their changes overflow, a long flat run over which the gains decay towards 0, and a
// series flat from its first bar, whose gains and losses are 0 (50 again).
TEST_P(BarLanesTest, RelativeStrengthOfMissingHugeAndFlatClosesMatchesTheOneBarLoop) {
  const double kNaN = std::nan(""), kInf = HUGE_VAL;
  std::vector<double> walk;
  for (size_t i = 0; i < 60; ++i) walk.push_back(10 + std::sin(static_cast<double>(i)) * (i % 7));
  auto with = [&](std::vector<std::pair<size_t, double>> odd) {
    std::vector<double> closes = walk;
    for (const auto& [at, close] : odd) closes[at] = close;
    return closes;
  };
  std::vector<double> flatRun(walk.begin(), walk.begin() + 30);
  flatRun.insert(flatRun.end(), 900, 7.5);
  flatRun.push_back(8);
  const std::vector<std::vector<double>> series = {
      walk, with({{30, kNaN}}), with({{5, kNaN}, {40, kInf}}), with({{27, 3e38}, {28, -3e38}}), flatRun,
      std::vector<double>(40, 7.5)};
  for (size_t s = 0; s < series.size(); ++s) {
    for (size_t n : {size_t{24}, size_t{25}, size_t{26}, size_t{31}, series[s].size()}) {
      const VTKlineData bars =
          test_bars::closes(std::vector<double>(series[s].begin(), series[s].begin() + static_cast<ptrdiff_t>(n)));
      std::vector<float> values[2];
      for (KernelPath path : {KernelPath::lanes, KernelPath::scalar}) {
        vt_indicator::setKernelPath(path);
        VTKlineRSI rsi(bars);
        for (int32_t period : {6, 12, 24}) {
          for (uint64_t i = 0; i < n; ++i) values[path == KernelPath::lanes ? 0 : 1].push_back(rsi.getRSI(period, i));
        }
      }
      for (size_t v = 0; v < values[0].size(); ++v) {
        ASSERT_EQ(std::bit_cast<uint32_t>(values[0][v]), std::bit_cast<uint32_t>(values[1][v]))
            << "RSI" << (v / n == 0 ? 6 : v / n == 1 ? 12 : 24) << " at bar " << v % n << " of " << n << " (series "
            << s << "): " << values[0][v] << " against " << values[1][v];
      }
    }
  }
}

// BIAS counts a mean strictly inside 1e-8 of 0 as 0.0001: means that are exactly the singles on either side of 1e-8,
// of both signs, over each of the three windows, from a lone close among zeros that each window holds for as many
// bars as it is long; the lone closes land in every lane of the rounds of bars the means are worked in. Then missing
// and infinite closes, whose means are no number.
TEST_P(BarLanesTest, BiasOfMeansBesideTheTinyGuardAndOfMissingClosesMatchesTheOneBarLoop) {
  const float below = static_cast<float>(1e-8) < 1e-8 ? static_cast<float>(1e-8) : std::nextafter(1e-8f, 0.0f);
  const float above = std::nextafter(below, 1.0f);
  std::vector<double> closes(480, 0.0);
  size_t at = 40;
  for (float mean : {below, above, -below, -above}) {
    for (int window : {6, 12, 24}) {
      const float lone = static_cast<float>(static_cast<double>(mean) * window);
      ASSERT_EQ(lone / static_cast<float>(window), mean) << "the lone close must give the mean exactly";
      closes[at] = lone;
      at += 29;
    }
  }
  closes[at] = std::nan("");
  closes[at + 31] = HUGE_VAL;
  closes[at + 45] = -HUGE_VAL;
  const VTKlineData bars = test_bars::closes(closes);
  std::vector<float> values[2];
  for (KernelPath path : {KernelPath::lanes, KernelPath::scalar}) {
    vt_indicator::setKernelPath(path);
    VTKlineBIAS bias(bars);
    for (uint64_t i = 0; i < closes.size(); ++i) {
      for (float value : {bias.getBIAS1(i), bias.getBIAS2(i), bias.getBIAS3(i)}) {
        values[path == KernelPath::lanes ? 0 : 1].push_back(value);
      }
    }
  }
  for (size_t v = 0; v < values[0].size(); ++v) {
    ASSERT_EQ(std::bit_cast<uint32_t>(values[0][v]), std::bit_cast<uint32_t>(values[1][v]))
        << "BIAS" << (v % 3 == 0 ? 6 : v % 3 == 1 ? 12 : 24) << " at bar " << v / 3 << ": " << values[0][v]
        << " against " << values[1][v];
  }
}

// Every series over three long inputs, digested bit by bit (FNV-1a over the single-precision bit patterns) and
// compared with the digests of the one-bar arithmetic the charts have always used, recorded once. A faster way of
// computing any series must leave every bit of it as it was.
uint64_t digest(const std::vector<float>& values) {
  uint64_t hash = 14695981039346656037ull;
  for (float value : values) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int byte = 0; byte < 4; ++byte, bits >>= 8) hash = (hash ^ (bits & 0xFF)) * 1099511628211ull;
  }
  return hash;
}

struct Recorded {
  Prices prices;
  uint32_t seed;
  std::vector<std::pair<std::string, uint64_t>> digests;
};

TEST_P(BarLanesTest, EverySeriesKeepsItsRecordedBits) {
  const std::vector<Recorded> table = {
      {Prices::cents, 7, {
        {"MA5", 0x0b0a59a49fe7987cull}, {"MA10", 0xb46c43a5810e52f1ull}, {"MA30", 0x23948cbc2ce84e61ull},
        {"MB", 0xc809566d2ddff429ull}, {"UP", 0x4ba79d0377476f02ull}, {"DN", 0x7da076ae7816dc67ull},
        {"BIAS6", 0x87581c19ef90f1aeull}, {"BIAS12", 0x410cda4b4d589a9full}, {"BIAS24", 0x547b824c22b6865aull},
        {"DIFF", 0xb3704d9a0cd54ebdull}, {"DEA", 0x54f7d1fdea581373ull}, {"MACD", 0xd16947381ab7eb63ull},
        {"DDD", 0xc41201fb20792acdull}, {"AMA", 0x18476d0202469ae3ull}, {"K", 0xac3e1ae458d405b5ull},
        {"D", 0xf143b25c25ce0257ull}, {"J", 0x526e1f5dcb6b96ccull}, {"RSI6", 0x1d6be9a2ba767f77ull},
        {"RSI12", 0x754c1bcc56e2e7ddull}, {"RSI24", 0x99c87e5d78591eafull}, {"PSYMA", 0x0cfb38dd71a772f8ull},
        {"WR1", 0xaee75b7527356f2bull}, {"WR2", 0xe3f447bdf4cc1e69ull}, {"CCI", 0xce3378809789f3d7ull},
        {"VOL5", 0x49da23a7c48befd6ull}, {"VOL10", 0x54e866b49771b7f4ull}, {"VOL20", 0x1787b5521181ba81ull},
        {"OBV", 0x486044d383e9e44aull}, {"VR", 0x2627a60e376226fcull}, {"ASI", 0x9165b2c76f480b74ull},
        {"ASIMA", 0xffeb58879f96b45cull}}},
      {Prices::wide, 8, {
        {"MA5", 0x6167e24cf8ba86d9ull}, {"MA10", 0x1fa54dcfb5d1d691ull}, {"MA30", 0x78a6eba6c904d7fdull},
        {"MB", 0x7cd402c71a0cd46aull}, {"UP", 0x7482789096c3fe1bull}, {"DN", 0xfd3834a670af47e1ull},
        {"BIAS6", 0xa30cfe32791aee47ull}, {"BIAS12", 0xcddc8564c493aa4aull}, {"BIAS24", 0x5d3cd2ac1e7c930full},
        {"DIFF", 0x3b1c0e31591a61b8ull}, {"DEA", 0x4e2b12ca74b806e2ull}, {"MACD", 0x11877597f370810aull},
        {"DDD", 0x57a8068ec11c594eull}, {"AMA", 0x088c61d48b6830cbull}, {"K", 0xc07209c4cb83403aull},
        {"D", 0xe933966e055ad235ull}, {"J", 0x9c50053636825ad6ull}, {"RSI6", 0x3f58ae762d7b3972ull},
        {"RSI12", 0xf538dea33eafb25bull}, {"RSI24", 0xc165942a5628f865ull}, {"PSYMA", 0x8e39574878ebfd99ull},
        {"WR1", 0x1937e81abd82355aull}, {"WR2", 0xd6c6b4b72f9ffce3ull}, {"CCI", 0xc4484af45fe7fb8bull},
        {"VOL5", 0xc54240cc68f1f6a5ull}, {"VOL10", 0x716b742242beadd2ull}, {"VOL20", 0x4af5a6d0cd04a720ull},
        {"OBV", 0x3b99a55e4c312699ull}, {"VR", 0x024a767506f330edull}, {"ASI", 0x753de840c6c6864eull},
        {"ASIMA", 0x341914fe3b91349eull}}},
      {Prices::nearZero, 9, {
        {"MA5", 0x7b261794620a110aull}, {"MA10", 0x9fb26f36e5670baeull}, {"MA30", 0x72c99a323ee185bfull},
        {"MB", 0xed43195b9f10c7bbull}, {"UP", 0xcf9485d307e9dabbull}, {"DN", 0x939cd0efbe2ab0b2ull},
        {"BIAS6", 0xf138d22c313e8713ull}, {"BIAS12", 0x16bf7920bd897964ull}, {"BIAS24", 0x9bb1c525e6ef7a77ull},
        {"DIFF", 0x6c8775a86c885e48ull}, {"DEA", 0x54be01d27560ae07ull}, {"MACD", 0xc5d3605b7469c09bull},
        {"DDD", 0x3f41d51f17864714ull}, {"AMA", 0xb499f25fc53a826full}, {"K", 0x001d5498027d9a41ull},
        {"D", 0x67f5884dffc7115dull}, {"J", 0xde279f957e0de574ull}, {"RSI6", 0xb955ed4783e56bd9ull},
        {"RSI12", 0x5280876c2f96d3c3ull}, {"RSI24", 0xf8b6999aeb886052ull}, {"PSYMA", 0xfc3eba6389c57d6full},
        {"WR1", 0x469141e8e59efb91ull}, {"WR2", 0x6c69a47cb13fce8dull}, {"CCI", 0x0785809a39f7f436ull},
        {"VOL5", 0x9204aab9432f7600ull}, {"VOL10", 0x4b437561b926c810ull}, {"VOL20", 0x1b586ddbe2ff58beull},
        {"OBV", 0xa46e8945d154b29aull}, {"VR", 0xeb904085a6687f8aull}, {"ASI", 0x71732ab83c5dc2f8ull},
        {"ASIMA", 0x55982e0caed300daull}}},
  };
  for (const Recorded& recorded : table) {
    const VTKlineData bars = randomBars(5000, recorded.seed, recorded.prices);
    for (KernelPath path : {KernelPath::lanes, KernelPath::scalar}) {
      vt_indicator::setKernelPath(path);
      const auto series = allSeries(bars);
      ASSERT_EQ(series.size(), recorded.digests.size());
      for (size_t s = 0; s < series.size(); ++s) {
        EXPECT_EQ(series[s].first, recorded.digests[s].first);
        EXPECT_EQ(digest(series[s].second), recorded.digests[s].second)
            << series[s].first << " (seed " << recorded.seed << ", " << (path == KernelPath::lanes ? "lanes" : "one bar")
            << ") now digests to 0x" << std::hex << digest(series[s].second);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EverySet, BarLanesTest,
                         ::testing::Values(KernelIsa::baseline, KernelIsa::avx2, KernelIsa::avx512),
                         [](const ::testing::TestParamInfo<KernelIsa>& info) {
                           return std::string(vt_indicator::kernelIsaName(info.param));
                         });

}  // namespace
