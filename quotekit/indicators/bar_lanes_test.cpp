// The several-bars-at-once paths against the one-bar loops, bar by bar and bit for bit, over random series of
// lengths around the lane widths and the window lengths, with prices that make single precision round.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quotekit/indicators/bar_lanes.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/indicators/moving_average_indicators.h"
#include "quotekit/indicators/oscillator_indicators.h"
#include "quotekit/indicators/volume_indicators.h"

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
  add("MACD", [&](uint64_t i) { return macd.getMACD(i); });
  VTKlineDMA dma(bars);
  add("AMA", [&](uint64_t i) { return dma.getDMA_AMA(i); });
  VTKlineKDJ kdj(bars);
  add("K", [&](uint64_t i) { return kdj.getKData(i); });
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
  add("VOL20", [&](uint64_t i) { return vol.getVOL20(i); });
  VTKlineOBV obv(bars);
  add("OBV", [&](uint64_t i) { return obv.getOBV(i); });
  VTKlineVR vr(bars);
  add("VR", [&](uint64_t i) { return vr.getVR(i); });
  VTKlineASI asi(bars);
  add("ASIMA", [&](uint64_t i) { return asi.getASIMA(i); });
  return out;
}

class BarLanesTest : public ::testing::Test {
 protected:
  void TearDown() override { vt_indicator::setKernelPath(KernelPath::lanes); }
};

TEST_F(BarLanesTest, LanesMatchTheOneBarLoopsBitForBit) {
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

// The moving averages are the sums getMaPrice() makes, on either path.
TEST_F(BarLanesTest, StoredAveragesEqualTheOneBarSum) {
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

}  // namespace
