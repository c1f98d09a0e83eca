#include "quotekit/indicators/volume_indicators.h"

#include <gtest/gtest.h>

#include "quotekit/indicators/test_bars.h"

namespace {

std::shared_ptr<VTStockKlineItemList> volumes(const std::vector<long long>& volumes, double close = 10) {
  std::vector<test_bars::Bar> bars;
  for (long long volume : volumes) bars.push_back({close, close, close, close, volume});
  return test_bars::make(bars);
}

// ---- VOL ----

TEST(VOLTest, TruncatedMeansOfTheLastBars) {
  VTKlineVOL first(volumes({10, 15}));
  EXPECT_EQ(first.getVOL5(0), 10);
  EXPECT_EQ(first.getVOL10(0), 10);
  EXPECT_EQ(first.getVOL20(0), 10);
  EXPECT_EQ(first.getVOL5(1), 12);  // 25 / 2

  // Volumes 1..25: from bar 5 on the 5-bar mean covers exactly five bars; the 20-bar mean covers i + 1 bars
  // up to bar 19.
  std::vector<long long> rising;
  for (long long v = 1; v <= 25; ++v) rising.push_back(v);
  VTKlineVOL vol(volumes(rising));
  EXPECT_EQ(vol.getVOL5(4), 3);   // (1 + ... + 5) / 5
  EXPECT_EQ(vol.getVOL5(5), 4);   // (2 + ... + 6) / 5
  EXPECT_EQ(vol.getVOL10(10), 6);  // (2 + ... + 11) / 10 = 6.5
  EXPECT_EQ(vol.getVOL20(19), 10);  // 210 / 20 = 10.5
  EXPECT_EQ(vol.getVOL20(20), 11);  // (2 + ... + 21) / 20 = 11.5
}

TEST(VOLTest, ZeroVolumesAndRanges) {
  VTKlineVOL vol(volumes({0, 0, 7, 0}));
  EXPECT_EQ(vol.getVOL5(0), 0);
  EXPECT_EQ(vol.getVOL5(2), 2);  // 7 / 3
  EXPECT_EQ(vol.getVOL5(3), 1);  // 7 / 4
  EXPECT_EQ(vol.getVOL5TopValueFrom(0, 3), 2);
  EXPECT_EQ(vol.getVOL5BottomValueFrom(0, 3), 0);
  EXPECT_EQ(vol.getVOL20BottomValueFrom(2, 9), 1);

  VTKlineVOL none(nullptr);
  EXPECT_EQ(none.getVOL10TopValueFrom(0, 3), 0);
  EXPECT_EQ(none.getVOL10BottomValueFrom(0, 3), 0);
}

// ---- OBV ----

TEST(OBVTest, AddsOnRisesTakesOnFallsKeepsOnEqualCloses) {
  VTKlineOBV flat(volumes({500, 300, 200}));
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(flat.getOBV(i), 500) << i;

  VTKlineOBV obv(test_bars::make({{10, 10, 10, 10, 100}, {11, 11, 11, 11, 40}, {9, 9, 9, 9, 300}, {9, 9, 9, 9, 7}}));
  EXPECT_EQ(obv.getOBV(1), 140);
  EXPECT_EQ(obv.getOBV(2), -160);
  EXPECT_EQ(obv.getOBV(3), -160);
  EXPECT_EQ(obv.getOBVTopValue(), 140);
  EXPECT_EQ(obv.getOBVBottomValue(), -160);
  EXPECT_EQ(obv.getOBVTopValueFrom(2, 3), 0);  // a top is never below 0
}

// ---- VR ----

TEST(VRTest, FirstBarsAndEmptyDenominator) {
  // Only rising bars after bar 0: DV = 0, PV = volume of bar 0.
  VTKlineVR vr(test_bars::make({{10, 10, 10, 10, 200}, {11, 11, 11, 11, 300}, {12, 12, 12, 12, 50}}));
  EXPECT_EQ(vr.getVR(0), 0);
  EXPECT_EQ(vr.getVR(1), (100 + 300) / 100.0f * 100);
  EXPECT_EQ(vr.getVR(2), (100 + 350) / 100.0f * 100);

  VTKlineVR noBase(test_bars::make({{10, 10, 10, 10, 0}, {11, 11, 11, 11, 300}}));
  EXPECT_EQ(noBase.getVR(1), 100);  // DV = PV = 0
}

TEST(VRTest, TheWindowDropsBarZeroAtBar24AndBar1AtBar25) {
  // Bar 0 (unchanged, 1000) and bar 1 (falling, 500), then rising bars of 10.
  std::vector<test_bars::Bar> bars = {{20, 20, 20, 20, 1000}, {19, 19, 19, 19, 500}};
  for (int i = 2; i < 27; ++i) bars.push_back({20.0 + i, 20.0 + i, 20.0 + i, 20.0 + i, 10});
  VTKlineVR vr(test_bars::make(bars));
  // Bar 23: UV = 22 x 10, DV = 500, PV = 1000.
  EXPECT_FLOAT_EQ(vr.getVR(23), (500 + 220) / 1000.0f * 100);
  // Bar 24: PV drops bar 0; UV = 230.
  EXPECT_FLOAT_EQ(vr.getVR(24), 230 / 500.0f * 100);
  // Bar 25: DV drops bar 1; nothing is left below the line.
  EXPECT_EQ(vr.getVR(25), 100);
}

// ---- ASI ----

TEST(ASITest, FirstBarsAndTheAverage) {
  VTKlineASI asi(test_bars::make({{10, 11, 9, 10}, {10, 12, 9.5, 11.5}, {11.5, 11.8, 10, 10.2}}));
  EXPECT_EQ(asi.getASI(0), 0);
  EXPECT_EQ(asi.getASIMA(0), 0);
  // Bar 1: A = 2, B = 0.5, CC = 3, D = 1.5 -> R = CC + D / 4 = 3.375; X = 1.5 + 0.75 + 0 = 2.25; K = 2.
  const double si1 = 2 * 0.016 * 2.25 / 3.375;
  EXPECT_EQ(asi.getASI(1), static_cast<float>(si1));
  EXPECT_EQ(asi.getASIMA(1), asi.getASI(1));
  EXPECT_FLOAT_EQ(asi.getASIMA(2), (asi.getASI(1) + asi.getASI(2)) / 2);
}

TEST(ASITest, RangeCasesOfR) {
  struct Case {
    test_bars::Bar previous, bar;
    double r, x, k;
  } cases[] = {
      // A > B and A > CC (a previous close below its low): R = A + B / 2 + D / 4.
      {{10, 12, 11, 10}, {10, 14, 9.5, 12}, 4 + 0.25 + 0.5, 2 + 1 + 0, 4},
      // B > A and B > CC: R = B + A / 2 + D / 4.
      {{10, 10, 10, 10}, {10, 10.5, 6, 8}, 4 + 0.25 + 0.5, -2 - 1 + 0, 4},
      // A equals B and both exceed CC: ties fall through to R = CC + D / 4.
      {{10, 14, 12.5, 12}, {12, 15, 9, 13}, 2.5 + 0.75, 1 + 0.5 + 2, 3},
  };
  for (const Case& c : cases) {
    VTKlineASI asi(test_bars::make({c.previous, c.bar}));
    EXPECT_EQ(asi.getASI(1), static_cast<float>(c.k * 0.016 * c.x / c.r)) << c.r;
  }
  // R = 0: the ratio is replaced by K x 0.016 (here K = 0 as well).
  VTKlineASI still(test_bars::flat(2, 10));
  EXPECT_EQ(still.getASI(1), 0);
}

TEST(ASITest, TopIsATrueMaximum) {
  // Steadily falling bars: every ASI from bar 1 on is negative.
  std::vector<test_bars::Bar> bars;
  for (int i = 0; i < 10; ++i) bars.push_back({20.0 - i, 20.5 - i, 19.0 - i, 19.2 - i});
  VTKlineASI asi(test_bars::make(bars));
  ASSERT_LT(asi.getASI(1), 0);
  EXPECT_EQ(asi.getASITopValueFrom(1, 9), asi.getASI(1));
  EXPECT_EQ(asi.getASIBottomValueFrom(1, 9), asi.getASI(9));
  EXPECT_EQ(asi.getASITopValue(), 0);  // bar 0 is 0
  EXPECT_LT(asi.getASIMATopValueFrom(2, 9), 0);

  VTKlineASI none(nullptr);
  EXPECT_EQ(none.getASITopValue(), 0);
  EXPECT_EQ(none.getASIMABottomValue(), 0);
  EXPECT_EQ(none.getASI(0), 0);
}

}  // namespace
