// Every indicator over one fixture of 60 bars against values computed independently from the formulas
// (testdata/golden.py). The fixture has bars before every window fills, a flat stretch of 16 bars with zero
// volumes (bars 30..45), a bar without a low (50) and another without volume (52). Values must match to the
// last bit: the charts' scales and the crossing points depend on the single-precision rounding.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quotekit/indicators/moving_average_indicators.h"
#include "quotekit/indicators/oscillator_indicators.h"
#include "quotekit/indicators/test_bars.h"
#include "quotekit/indicators/testdata/golden_series.h"
#include "quotekit/indicators/volume_indicators.h"

namespace {

// Copies the golden bars field by field into the test_bars::Bar type that test_bars::make() takes.
// The braces fill Bar by position, so open, high, low, close and volume must stay in the order Bar
// declares them.
VTKlineData fixtureBars() {
  std::vector<test_bars::Bar> bars;
  for (const golden::Bar& bar : golden::kBars) bars.push_back({bar.open, bar.high, bar.low, bar.close, bar.volume});
  return test_bars::make(bars);
}

// Both the expected length of each golden series and the first index past the end, which
// expectSeries() probes for 0.
constexpr size_t kBarCount = std::size(golden::kBars);

// One row of a comparison table. The getter and the span own nothing they read: the lambdas
// capture indicators by reference and the spans view the golden arrays, so a table must be used
// while its indicators are still alive.
struct Series {
  std::string name;
  std::function<float(uint64_t)> value;
  std::span<const float> expected;
};

// Walks each row over all bars, then one index beyond them. The name and bar number go into the
// failure text, since the rows of a table share the same assertion lines.
void expectSeries(const std::vector<Series>& table) {
  for (const Series& series : table) {
    // Checked first because the loop below subscripts the span without a bounds check. A failed
    // ASSERT leaves only this function, so the calling test still runs on to its own remaining
    // lines, such as those that restore periods.
    ASSERT_EQ(series.expected.size(), kBarCount) << series.name;
    for (size_t i = 0; i < kBarCount; ++i) {
      // Plain equality on purpose: EXPECT_FLOAT_EQ would accept neighbouring floats and hide a
      // changed rounding. A NaN result fails too, as NaN equals nothing.
      EXPECT_EQ(series.value(i), series.expected[i]) << series.name << " at bar " << i;
    }
    EXPECT_EQ(series.value(kBarCount), 0.0f) << series.name << " past the last bar";
  }
}

class GoldenSeriesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one starts with its own freshly
  // made list, which its indicators then share.
  VTKlineData bars_ = fixtureBars();
};

// The indicators here run on the class-level periods in force when they are constructed. That
// makes the tests that change periods responsible for putting the defaults back.
TEST_F(GoldenSeriesTest, MovingAverageFamily) {
  VTKlineMACD macd(bars_);
  VTKlineBIAS bias(bars_);
  VTKlineBOLL boll(bars_);
  VTKlineDMA dma(bars_);
  expectSeries({
      {"DIFF", [&](uint64_t i) { return macd.getDIFF(i); }, golden::kDIFF},
      {"DEA", [&](uint64_t i) { return macd.getDea(i); }, golden::kDEA},
      {"MACD", [&](uint64_t i) { return macd.getMACD(i); }, golden::kMACD},
      {"BIAS6", [&](uint64_t i) { return bias.getBIAS1(i); }, golden::kBIAS6},
      {"BIAS12", [&](uint64_t i) { return bias.getBIAS2(i); }, golden::kBIAS12},
      {"BIAS24", [&](uint64_t i) { return bias.getBIAS3(i); }, golden::kBIAS24},
      {"MB", [&](uint64_t i) { return boll.getBOLLDataMB(i); }, golden::kBOLLMB},
      {"UP", [&](uint64_t i) { return boll.getBOLLDataUP(i); }, golden::kBOLLUP},
      {"DN", [&](uint64_t i) { return boll.getBOLLDataDN(i); }, golden::kBOLLDN},
      {"DDD", [&](uint64_t i) { return dma.getDMA_DDD(i); }, golden::kDDD},
      {"AMA", [&](uint64_t i) { return dma.getDMA_AMA(i); }, golden::kAMA},
  });
}

TEST_F(GoldenSeriesTest, MACDWithOtherPeriods) {
  const int32_t changed[3] = {5, 35, 5};
  const int32_t defaults[3] = {12, 26, 9};
  // Must be built ahead of setParam(), because it has to hold outputs of the default periods for
  // the "MACD kept" row.
  VTKlineMACD before(bars_);
  VTKlineMACD::setParam(changed);
  VTKlineMACD after(bars_);
  expectSeries({
      {"DIFF", [&](uint64_t i) { return after.getDIFF(i); }, golden::kDIFF_5_35_5},
      {"DEA", [&](uint64_t i) { return after.getDea(i); }, golden::kDEA_5_35_5},
      {"MACD", [&](uint64_t i) { return after.getMACD(i); }, golden::kMACD_5_35_5},
      // An object computed before the change keeps its values until it is computed again.
      {"MACD kept", [&](uint64_t i) { return before.getMACD(i); }, golden::kMACD},
  });
  // The bars are the same as before, so a changed result can come only from the recomputation
  // picking up the class-level periods now in force.
  before.setKlineData(bars_);
  EXPECT_EQ(before.getMACD(kBarCount - 1), golden::kMACD_5_35_5[kBarCount - 1]);
  VTKlineMACD::setParam(nullptr);  // changes nothing
  // A new object shows which periods the class holds after the null call. Its last DIFF must still
  // be the 5/35/5 one.
  VTKlineMACD still(bars_);
  EXPECT_EQ(still.getDIFF(kBarCount - 1), golden::kDIFF_5_35_5[kBarCount - 1]);
  // The periods belong to the class and outlive this test, so without this line later tests in the
  // same process would compute with 5/35/5.
  VTKlineMACD::setParam(defaults);
}

TEST_F(GoldenSeriesTest, Oscillators) {
  VTKlineKDJ kdj(bars_);
  VTKlineRSI rsi(bars_);
  VTKlinePSY psy(bars_);
  VTKlineWR wr(bars_);
  VTKlineCCI cci(bars_);
  expectSeries({
      {"K", [&](uint64_t i) { return kdj.getKData(i); }, golden::kK},
      {"D", [&](uint64_t i) { return kdj.getDData(i); }, golden::kD},
      {"J", [&](uint64_t i) { return kdj.getJData(i); }, golden::kJ},
      {"RSI6", [&](uint64_t i) { return rsi.getRSI(6, i); }, golden::kRSI6},
      {"RSI12", [&](uint64_t i) { return rsi.getRSI(12, i); }, golden::kRSI12},
      {"RSI24", [&](uint64_t i) { return rsi.getRSI(24, i); }, golden::kRSI24},
      {"PSYMA", [&](uint64_t i) { return psy.getPSYMA(i); }, golden::kPSYMA},
      {"WR1", [&](uint64_t i) { return wr.getWR1(i); }, golden::kWR1},
      {"WR2", [&](uint64_t i) { return wr.getWR2(i); }, golden::kWR2},
      {"CCI", [&](uint64_t i) { return cci.getCCI(i); }, golden::kCCI},
  });
  // PSY is read through its list rather than a per-bar getter, so it stays out of the table and
  // gets no probe past the last bar.
  for (size_t i = 0; i < kBarCount; ++i) EXPECT_EQ(psy.PSYList()[i], golden::kPSY[i]) << "PSY at bar " << i;
}

TEST_F(GoldenSeriesTest, OscillatorsWithOtherPeriods) {
  const int32_t kdjChanged[3] = {5, 2, 4}, kdjDefaults[3] = {9, 3, 3};
  // Both sets end in 0, so only the first two periods differ between them.
  const int32_t psyChanged[3] = {6, 3, 0}, psyDefaults[3] = {12, 6, 0};
  VTKlineKDJ::setParam(kdjChanged);
  VTKlinePSY::setParam(psyChanged);
  VTKlineKDJ kdj(bars_);
  VTKlinePSY psy(bars_);
  // The defaults can return before anything is compared, since both objects computed their outputs
  // at construction and the getters only read those. Restoring this early also keeps the class
  // state right whatever the checks below report.
  VTKlineKDJ::setParam(kdjDefaults);
  VTKlinePSY::setParam(psyDefaults);
  expectSeries({
      {"K", [&](uint64_t i) { return kdj.getKData(i); }, golden::kK_5_2_4},
      {"D", [&](uint64_t i) { return kdj.getDData(i); }, golden::kD_5_2_4},
      {"J", [&](uint64_t i) { return kdj.getJData(i); }, golden::kJ_5_2_4},
      {"PSYMA", [&](uint64_t i) { return psy.getPSYMA(i); }, golden::kPSYMA_6_3},
  });
  for (size_t i = 0; i < kBarCount; ++i) EXPECT_EQ(psy.PSYList()[i], golden::kPSY_6_3[i]) << "PSY at bar " << i;
}

// These indicators run with whatever periods their classes hold by default; nothing in this test
// changes them.
TEST_F(GoldenSeriesTest, VolumeAndSwing) {
  VTKlineVOL vol(bars_);
  VTKlineOBV obv(bars_);
  VTKlineVR vr(bars_);
  VTKlineASI asi(bars_);
  expectSeries({
      {"VOL5", [&](uint64_t i) { return vol.getVOL5(i); }, golden::kVOL5},
      {"VOL10", [&](uint64_t i) { return vol.getVOL10(i); }, golden::kVOL10},
      {"VOL20", [&](uint64_t i) { return vol.getVOL20(i); }, golden::kVOL20},
      {"OBV", [&](uint64_t i) { return obv.getOBV(i); }, golden::kOBV},
      {"VR", [&](uint64_t i) { return vr.getVR(i); }, golden::kVR},
      {"ASI", [&](uint64_t i) { return asi.getASI(i); }, golden::kASI},
      {"ASIMA", [&](uint64_t i) { return asi.getASIMA(i); }, golden::kASIMA},
  });
}

}  // namespace
