#include "quotekit/indicators/oscillator_indicators.h"

#include <gtest/gtest.h>

#include "quotekit/indicators/test_bars.h"

namespace {

// Restores a class-level parameter table when a test is done with it.
template <class Indicator>
class ScopedParams {
 public:
  ScopedParams(std::array<int32_t, 3> params, std::array<int32_t, 3> defaults) : defaults_(defaults) {
    Indicator::setParam(params.data());
  }
  ~ScopedParams() { Indicator::setParam(defaults_.data()); }

 private:
  std::array<int32_t, 3> defaults_;
};

// ---- KDJ ----

TEST(KDJTest, FirstBarSeedsKAndDWithItsRSV) {
  VTKlineKDJ kdj(test_bars::make({{10, 11, 9, 10}}));
  EXPECT_EQ(kdj.getKData(0), 50);
  EXPECT_EQ(kdj.getDData(0), 50);
  EXPECT_EQ(kdj.getJData(0), 50);

  VTKlineKDJ flatFirst(test_bars::make({{10, 10, 10, 10}}));
  EXPECT_EQ(flatFirst.getKData(0), 0);
  EXPECT_EQ(flatFirst.getDData(0), 0);
  EXPECT_EQ(flatFirst.getJData(0), 0);
}

TEST(KDJTest, FlatWindowKeepsThePreviousRSV) {
  // With a one-bar window the flat bar 1 has no range: it keeps bar 0's RSV of 100 instead of dividing by 0.
  ScopedParams<VTKlineKDJ> params({1, 3, 3}, {9, 3, 3});
  VTKlineKDJ kdj(test_bars::make({{10, 11, 9, 11}, {5, 5, 5, 5}}));
  EXPECT_EQ(kdj.getKData(1), 100);
  EXPECT_EQ(kdj.getDData(1), 100);
}

TEST(KDJTest, JIsClampedButSmoothingGoesOn) {
  // RSV 50, 100, 100: K 50, 66.67, 77.78; D 50, 55.56, 62.96; J at bar 2 would be 107.4.
  VTKlineKDJ kdj(test_bars::make({{10, 11, 9, 10}, {11, 12, 9, 12}, {12, 13, 9, 13}, {13, 14, 9, 14}}));
  const float k1 = (100 + 2 * 50.0f) / 3, d1 = (k1 + 2 * 50.0f) / 3;
  const float k2 = (100 + 2 * k1) / 3, d2 = (k2 + 2 * d1) / 3;
  EXPECT_EQ(kdj.getKData(2), k2);
  EXPECT_EQ(kdj.getDData(2), d2);
  EXPECT_GT(3 * k2 - 2 * d2, 100);
  EXPECT_EQ(kdj.getJData(2), 100);
  EXPECT_EQ(kdj.getKData(3), (100 + 2 * k2) / 3);
  EXPECT_EQ(kdj.getKDJTopValue(), 100);
  EXPECT_EQ(kdj.getKDJBottomValue(), 50);
  EXPECT_EQ(kdj.getKDJTopValueFrom(0, 0), 50);
}

TEST(KDJTest, WithoutBarsRangesAreZero) {
  VTKlineKDJ kdj(nullptr);
  EXPECT_EQ(kdj.getKData(0), 0);
  EXPECT_EQ(kdj.getKDJTopValue(), 0);
  EXPECT_EQ(kdj.getKDJBottomValueFrom(0, 9), 0);
}

// ---- RSI ----

TEST(RSITest, IsFiftyUntilThePeriodFills) {
  VTKlineRSI rsi(test_bars::closes({10, 11, 12, 13, 14, 15, 16}));
  for (uint64_t i = 0; i < 5; ++i) EXPECT_EQ(rsi.getRSI(6, i), 50) << i;
  for (uint64_t i = 0; i < 7; ++i) EXPECT_EQ(rsi.getRSI(12, i), 50) << i;
}

TEST(RSITest, FirstBarCountsOpenLessClose) {
  // Bar 0 rises from 10 to 11 within the bar: its difference is -1, a loss. Then five rises of 1.
  VTKlineRSI rsi(test_bars::make({{10, 11, 10, 11}, {11, 12, 11, 12}, {12, 13, 12, 13}, {13, 14, 13, 14},
                                  {14, 15, 14, 15}, {15, 16, 15, 16}}));
  const float gain = 5.0f / 6, loss = 1.0f / 6;
  EXPECT_EQ(rsi.getRSI(6, 5), static_cast<float>(gain * 100.0 / (static_cast<double>(gain) + loss)));
  EXPECT_LT(rsi.getRSI(6, 5), 100);
}

TEST(RSITest, RisingClosesGiveExactlyHundredAndFlatFifty) {
  // Steps of 0.1 are where a single-precision quotient comes out as 100.00001.
  for (double step : {0.01, 0.1, 0.13, 1.0}) {
    std::vector<double> closes;
    for (int i = 0; i < 60; ++i) closes.push_back(10 + step * i);
    VTKlineRSI rsi(test_bars::closes(closes));
    for (int32_t period : {6, 12, 24}) {
      for (uint64_t i = period - 1; i < 60; ++i) {
        ASSERT_EQ(rsi.getRSI(period, i), 100) << "step " << step << " period " << period << " bar " << i;
      }
      EXPECT_EQ(rsi.getRSITopValue(period, 0, 59), 100);
    }
  }
  VTKlineRSI flat(test_bars::flat(40, 7.77));
  for (int32_t period : {6, 12, 24}) {
    for (uint64_t i = 0; i < 40; ++i) ASSERT_EQ(flat.getRSI(period, i), 50) << period << " " << i;
  }
}

TEST(RSITest, StaysWithinZeroAndHundred) {
  std::vector<double> closes;
  for (int i = 0; i < 200; ++i) closes.push_back(50 + ((i * 37) % 23) * 0.1 - (i % 7) * 0.3);
  std::vector<double> falling;
  for (int i = 0; i < 60; ++i) falling.push_back(100 - 0.1 * i);
  for (const auto& series : {closes, falling}) {
    VTKlineRSI rsi(test_bars::closes(series));
    for (int32_t period : {6, 12, 24}) {
      for (uint64_t i = 0; i < series.size(); ++i) {
        ASSERT_GE(rsi.getRSI(period, i), 0);
        ASSERT_LE(rsi.getRSI(period, i), 100);
      }
    }
  }
}

TEST(RSITest, OnlyItsThreePeriods) {
  VTKlineRSI rsi(test_bars::closes({10, 11, 12}));
  EXPECT_EQ(rsi.getRSI(10, 0), 0);
  EXPECT_EQ(rsi.getRSITopValue(10, 0, 2), 0);
  EXPECT_EQ(rsi.getRSIBottomValue(10, 0, 2), 0);
  EXPECT_EQ(rsi.getRSIList(10), nullptr);
  ASSERT_NE(rsi.getRSIList(24), nullptr);
  EXPECT_EQ(rsi.getRSIList(24)->size(), 3u);

  VTKlineRSI empty(nullptr);
  EXPECT_EQ(empty.getRSITopValue(6, 0, 2), 100);
  EXPECT_EQ(empty.getRSIBottomValue(6, 0, 2), 0);
}

// ---- PSY ----

TEST(PSYTest, CountsRisesInWholePercent) {
  // 13 rising closes: bars 0..10 have fewer than 12 bars, bar 11 sees 11 rises, bar 12 sees 12.
  std::vector<double> rising;
  for (int i = 0; i < 13; ++i) rising.push_back(10 + i);
  VTKlinePSY psy(test_bars::closes(rising));
  for (uint64_t i = 0; i < 11; ++i) EXPECT_EQ(psy.getPSY(i), 0) << i;
  EXPECT_EQ(psy.getPSY(11), 91);  // 1100 / 12, truncated
  EXPECT_EQ(psy.getPSY(12), 100);
  EXPECT_EQ(psy.getSize(), 13u);

  // Seven rises among the last 12 bars give 58; one gives 8.
  VTKlinePSY seven(test_bars::closes({5, 6, 5, 6, 5, 6, 5, 6, 5, 6, 5, 6, 5, 6, 7}));
  EXPECT_EQ(seven.getPSY(14), 58);
  VTKlinePSY one(test_bars::closes({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 10}));
  EXPECT_EQ(one.getPSY(12), 8);
}

TEST(PSYTest, AverageIncludesTheEarlyZeros) {
  ScopedParams<VTKlinePSY> params({2, 6, 0}, {12, 6, 0});
  VTKlinePSY psy(test_bars::closes({1, 2, 3}));
  EXPECT_EQ(psy.getPSY(0), 0);
  EXPECT_EQ(psy.getPSY(1), 50);
  EXPECT_EQ(psy.getPSY(2), 100);
  EXPECT_EQ(psy.getPSYMA(2), 50);  // (0 + 50 + 100) / 3
  EXPECT_EQ(psy.getPSYAndPSYMATopValueFrom(0, 2), 100);
  EXPECT_EQ(psy.getPSYAndPSYMABottomValueFrom(0, 2), 0);
  EXPECT_EQ(psy.getPSYAndPSYMABottomValueFrom(2, 2), 50);
}

TEST(PSYTest, PeriodsBelowOneCountAsOne) {
  ScopedParams<VTKlinePSY> params({0, -3, 0}, {12, 6, 0});
  VTKlinePSY psy(test_bars::closes({1, 2, 1}));
  EXPECT_EQ(psy.getPSY(1), 100);
  EXPECT_EQ(psy.getPSY(2), 0);
  EXPECT_EQ(psy.getPSYMA(1), 100);
}

// ---- WR ----

TEST(WRTest, WindowRules) {
  VTKlineWR flat(test_bars::flat(3, 10));
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(flat.getWR1(i), 100) << i;
    EXPECT_EQ(flat.getWR2(i), 100) << i;
  }

  // Bars without a low: the window's low stays 0.
  VTKlineWR noLows(test_bars::make({{8, 10, 0, 5}, {8, 10, 0, 6}}));
  EXPECT_EQ(noLows.getWR1(1), 40);

  // Zero lows are skipped in favour of the real ones; bar 0 uses its own high and low.
  VTKlineWR mixed(test_bars::make({{8, 10, 0, 5}, {8, 12, 4, 6}}));
  EXPECT_EQ(mixed.getWR1(0), 50);
  EXPECT_EQ(mixed.getWR1(1), 75);  // (12 - 6) / (12 - 4)
}

TEST(WRTest, WindowsOf14And28Bars) {
  // A high of 40 at bar 0 leaves the 14-bar window at bar 14 and the 28-bar window at bar 28.
  std::vector<test_bars::Bar> bars = {{20, 40, 10, 20}};
  for (int i = 1; i < 30; ++i) bars.push_back({20, 30, 10, 20});
  VTKlineWR wr(test_bars::make(bars));
  EXPECT_EQ(wr.getWR1(13), 2000.0f / 30);
  EXPECT_EQ(wr.getWR1(14), 50);
  EXPECT_EQ(wr.getWR2(27), 2000.0f / 30);
  EXPECT_EQ(wr.getWR2(28), 50);
}

TEST(WRTest, FallbackWithoutBarsIsHundred) {
  VTKlineWR wr(nullptr);
  EXPECT_EQ(wr.getWR1TopValueFrom(0, 3), 100);
  EXPECT_EQ(wr.getWR1BottomValueFrom(0, 3), 100);
  EXPECT_EQ(wr.getWR2TopValueFrom(0, 3), 100);
  EXPECT_EQ(wr.getWR2BottomValueFrom(0, 3), 100);
}

// ---- CCI ----

TEST(CCITest, ConstantPricesGiveZeroOnEveryBar) {
  // A single-precision running sum of these typical prices drifts off the price itself by one unit in the
  // last place; the index must still be 0 throughout.
  for (double price : {1.01, 10.0, 12.34, 25.5, 3456.78}) {
    VTKlineCCI cci(test_bars::flat(40, price));
    for (uint64_t i = 0; i < 40; ++i) ASSERT_EQ(cci.getCCI(i), 0) << price << " bar " << i;
    EXPECT_EQ(cci.getCCITopValue(), 0);
    EXPECT_EQ(cci.getCCIBottomValue(), 0);
  }
}

TEST(CCITest, FirstBarIsZeroAndAJumpIsPositive) {
  VTKlineCCI cci(test_bars::closes({10, 10, 13}));
  EXPECT_EQ(cci.getCCI(0), 0);
  EXPECT_EQ(cci.getCCI(1), 0);
  // Typical prices t, t, t + d: each bar keeps the deviation from its own mean (0, 0, then 2d/3 from t + d/3),
  // so CCI = (2d/3) / (0.015 x (2d/3) / 3) = 200.
  EXPECT_NEAR(cci.getCCI(2), 200, 1e-3);
  EXPECT_EQ(cci.getCCITopValue(), cci.getCCI(2));
}

TEST(CCITest, EmptySeriesRangesAreZero) {
  VTKlineCCI cci(std::make_shared<VTStockKlineItemList>());
  EXPECT_EQ(cci.getCCITopValueFrom(0, 5), 0);
  EXPECT_EQ(cci.getCCIBottomValueFrom(0, 5), 0);
  EXPECT_EQ(cci.getCCITopValue(), 0);
}

}  // namespace
