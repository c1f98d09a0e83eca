/*
 * Checks the MACD, BIAS, BOLL and DMA calculators on short price series whose results can be
 * worked out by hand. Bars come from the test_bars helpers, go into a calculator through its
 * constructor or setKlineData, and are read back by bar index or as the top and bottom of a range.
 * The later tests cover range clamping, empty input and recomputing on an object that already
 * holds results.
 */
#include "quotekit/indicators/moving_average_indicators.h"

#include <gtest/gtest.h>

#include "quotekit/indicators/test_bars.h"

namespace {

// Start of the running minimum in the MACD range test, so the first value compared replaces it.
constexpr float kFltMax = 3.4028234663852886e38f;

TEST(MovingAverageIndicatorsTest, OneBar) {
  auto bars = test_bars::make({{9.5, 10.5, 9, 10}});
  VTKlineMACD macd(bars);
  VTKlineBIAS bias(bars);
  VTKlineBOLL boll(bars);
  VTKlineDMA dma(bars);
  // Both averages start at the first close, so their difference, and what is derived from it, is
  // 0.
  EXPECT_EQ(macd.getDIFF(0), 0);
  EXPECT_EQ(macd.getDea(0), 0);
  EXPECT_EQ(macd.getMACD(0), 0);
  EXPECT_EQ(bias.getBIAS1(0), 0);
  EXPECT_EQ(bias.getBIAS2(0), 0);
  EXPECT_EQ(bias.getBIAS3(0), 0);
  EXPECT_EQ(boll.getBOLLDataMB(0), 10);
  // One bar has no earlier bars to deviate from, so both bands fall on the middle one.
  EXPECT_EQ(boll.getBOLLDataUP(0), 10);
  EXPECT_EQ(boll.getBOLLDataDN(0), 10);
  EXPECT_EQ(dma.getDMA_DDD(0), 0);
  EXPECT_EQ(dma.getDMA_AMA(0), 0);
}

TEST(MovingAverageIndicatorsTest, MACDBarIsTwiceDiffLessDea) {
  // Closes 10 then 12 with 12, 26, 9: short EMA (24 + 110) / 13, long EMA (24 + 250) / 27.
  VTKlineMACD macd(test_bars::closes({10, 12}));
  const float diff = 134.0f / 13 - 274.0f / 27;
  // The signal line starts from 0 at bar 0, so only the new term, weighted 2 / (9 + 1), remains.
  const float dea = 2 * diff / 10;
  EXPECT_EQ(macd.getDIFF(1), diff);
  EXPECT_EQ(macd.getDea(1), dea);
  EXPECT_EQ(macd.getMACD(1), 2 * (diff - dea));
}

TEST(MovingAverageIndicatorsTest, BOLLDeviationIsOverTheBarsBefore) {
  VTKlineBOLL boll(test_bars::closes({10, 12}));
  EXPECT_EQ(boll.getBOLLDataMB(1), 11);  // SD = |10 - 11| / 1
  // The bands lie two deviations from the middle: 11 + 2 * 1 and 11 - 2 * 1.
  EXPECT_EQ(boll.getBOLLDataUP(1), 13);
  EXPECT_EQ(boll.getBOLLDataDN(1), 9);

  // 20 bars at 10 then one at 30: the middle band of bar 20 covers bars 1..20 (mean 11), the deviation
  // bars 0..19 around it (twenty times 1), so SD = 1.
  std::vector<double> closes(20, 10.0);
  closes.push_back(30);
  VTKlineBOLL late(test_bars::closes(closes));
  EXPECT_EQ(late.getBOLLDataMB(20), 11);
  EXPECT_EQ(late.getBOLLDataUP(20), 13);
  EXPECT_EQ(late.getBOLLDataDN(20), 9);
}

TEST(MovingAverageIndicatorsTest, BIASOfZeroClosesUsesATinyAverage) {
  VTKlineBIAS bias(test_bars::flat(30, 0));
  EXPECT_EQ(bias.getBIAS1(0), 0);
  for (uint64_t i = 1; i < 30; ++i) {
    // With a tiny average e in place of 0, (0 - e) / e * 100 is -100.
    EXPECT_EQ(bias.getBIAS1(i), -100) << i;
    EXPECT_EQ(bias.getBIAS2(i), -100) << i;
    EXPECT_EQ(bias.getBIAS3(i), -100) << i;
  }
}

TEST(MovingAverageIndicatorsTest, BIASMeansCoverTheLastBarsOnly) {
  // Bar 6: the 6-bar mean is of bars 1..6 (all 10, bar 0 at 40 has left), the 12-bar mean of bars 0..6.
  VTKlineBIAS bias(test_bars::closes({40, 10, 10, 10, 10, 10, 10}));
  EXPECT_EQ(bias.getBIAS1(6), 0);
  // Closes 40 and six times 10 sum to 100 over 7 bars, about 14.29, which puts the close of 10
  // about 30 percent below.
  EXPECT_FLOAT_EQ(bias.getBIAS2(6), (10 - 100.0f / 7) / (100.0f / 7) * 100);
}

TEST(MovingAverageIndicatorsTest, DMAIsZeroForTheFirstTenBars) {
  VTKlineDMA dma(test_bars::closes({3, 9, 4, 12, 1, 7, 20, 2, 8, 5, 30, 6}));
  for (uint64_t i = 0; i < 10; ++i) {
    EXPECT_EQ(dma.getDMA_DDD(i), 0) << i;
    EXPECT_EQ(dma.getDMA_AMA(i), 0) << i;
  }
  // Bar 10: mean of bars 1..10 less mean of bars 0..10.
  EXPECT_FLOAT_EQ(dma.getDMA_DDD(10), 98.0f / 10 - 101.0f / 11);
  // The ten-bar average takes in nine zeros from bars 1..9, so a tenth of the one nonzero
  // difference is left.
  EXPECT_FLOAT_EQ(dma.getDMA_AMA(10), dma.getDMA_DDD(10) / 10);
}

TEST(MovingAverageIndicatorsTest, BufferRangeRules) {
  // BIAS6: 0, (9 - 9.5) / 9.5, (8 - 9) / 9 in percent; all but bar 0 below 0.
  VTKlineBIAS bias(test_bars::closes({10, 9, 8}));
  const float bar1 = bias.getBIAS1(1), bar2 = bias.getBIAS1(2);
  EXPECT_FLOAT_EQ(bar1, -50.0f / 9.5f);
  EXPECT_FLOAT_EQ(bar2, -100.0f / 9);
  // In the last case To is first clamped to bar 2; From 7 then lies beyond it, so bar 2 alone is
  // examined.
  struct Case {
    uint64_t from, to;
    float top, bottom;
  } cases[] = {
      {0, 2, 0, bar2},
      {1, 2, 0, bar2},      // a top over negative values only is 0
      {1, 100, 0, bar2},    // To beyond the last bar is clamped
      {5, 1, 0, bar1},      // From beyond To examines bar To alone
      {7, 100, 0, bar2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bias.getBIASTopValue(6, c.from, c.to), c.top) << c.from << ".." << c.to;
    EXPECT_EQ(bias.getBIASBottomValue(6, c.from, c.to), c.bottom) << c.from << ".." << c.to;
  }
  // No list has period 5: the top falls back to 100 and the bottom to 0.
  EXPECT_EQ(bias.getBIASTopValue(5, 0, 2), 100);
  EXPECT_EQ(bias.getBIASBottomValue(5, 0, 2), 0);

  // A bottom over positive values is the smallest of them.
  VTKlineBOLL boll(test_bars::closes({10, 12, 11}));
  // The middle band is 10, 11, 11, the last being 33 / 3.
  EXPECT_EQ(boll.getMBBottomValueFrom(0, 2), 10);
  EXPECT_EQ(boll.getMBTopValueFrom(0, 2), 11);
  EXPECT_EQ(boll.getMBTopValue(), 11);
  EXPECT_EQ(boll.getUPTopValue(), boll.getUPTopValueFrom(0, 2));
}

TEST(MovingAverageIndicatorsTest, MACDRangeSpansItsThreeLists) {
  VTKlineMACD macd(test_bars::closes({10, 12, 9, 8}));
  // The top starts at 0, not at the lowest float, matching the rule that a range of negative
  // values has top 0.
  float top = 0, bottom = kFltMax;
  for (uint64_t i = 0; i < 4; ++i) {
    for (float v : {macd.getDIFF(i), macd.getDea(i), macd.getMACD(i)}) {
      top = std::max(top, v);
      bottom = std::min(bottom, v);
    }
  }
  EXPECT_EQ(macd.getMACDTopValue(), top);
  EXPECT_EQ(macd.getMACDBottomValue(), bottom);
  // From 3 is beyond To 1, so only bar 1 counts, together with the 0 the top starts from.
  EXPECT_EQ(macd.getMACDTopValueFrom(3, 1), std::max({0.0f, macd.getDIFF(1), macd.getDea(1), macd.getMACD(1)}));
}

TEST(MovingAverageIndicatorsTest, WithoutBarsEverythingIsZeroOrTheFallback) {
  // A null pointer and an empty list must behave alike.
  for (VTKlineData bars : {VTKlineData{}, VTKlineData{std::make_shared<VTStockKlineItemList>()}}) {
    VTKlineMACD macd(bars);
    VTKlineBIAS bias(bars);
    VTKlineBOLL boll(bars);
    VTKlineDMA dma(bars);
    EXPECT_EQ(macd.getMACD(0), 0);
    EXPECT_EQ(macd.getMACDTopValue(), 0);
    EXPECT_EQ(macd.getMACDBottomValueFrom(0, 5), 0);
    EXPECT_EQ(bias.dataSize(), 0u);
    EXPECT_EQ(bias.getBIAS1(0), 0);
    // Without bars the BIAS top is 100, whereas the MACD, BOLL and DMA tops are 0.
    EXPECT_EQ(bias.getBIASTopValue(6, 0, 5), 100);
    EXPECT_EQ(bias.getBIASBottomValue(6, 0, 5), 0);
    EXPECT_EQ(boll.getBOLLDataUP(0), 0);
    EXPECT_EQ(boll.getUPBottomValue(), 0);
    EXPECT_EQ(dma.getDMA_AMA(0), 0);
    EXPECT_EQ(dma.getAMATopValueFrom(0, 3), 0);
  }
}

// One object computed over bar lists of other lengths in turn, its lists reused, against a new object for each.
TEST(MovingAverageIndicatorsTest, AMACDComputedAgainEqualsANewOne) {
  VTKlineMACD macd(nullptr);
  // The lengths shrink, reach 0 and finally exceed the first, so both leftover entries and regrown
  // lists would show up as differences.
  for (size_t n : {size_t{600}, size_t{300}, size_t{2}, size_t{0}, size_t{1}, size_t{700}}) {
    std::vector<double> closes(n);
    // Adding n shifts the prices from round to round, so a value left from an earlier round is
    // unlikely to match.
    for (size_t i = 0; i < n; ++i) closes[i] = 20 + static_cast<double>((i * 7919 + n) % 500) / 100;
    const auto bars = test_bars::closes(closes);
    macd.setKlineData(bars);
    const VTKlineMACD fresh(bars);
    EXPECT_EQ(macd.DIFFList(), fresh.DIFFList()) << n << " bars";
    EXPECT_EQ(macd.DEAList(), fresh.DEAList()) << n << " bars";
    EXPECT_EQ(macd.MACDList(), fresh.MACDList()) << n << " bars";
    // Equal lists could still share a wrong length; this ties them to the bar count.
    ASSERT_EQ(macd.MACDList().size(), n);
  }
}

TEST(MovingAverageIndicatorsTest, AGrownBarListShowsOnlyAfterRecomputing) {
  auto bars = test_bars::closes({10, 12});
  VTKlineBOLL boll(bars);
  VTStockKlineItem next;
  next.closePrice = 14;
  // The bar is added through the shared pointer after the bands were computed, which leaves the
  // computed lists at two entries.
  bars->push_back(next);
  EXPECT_EQ(boll.dataSize(), 2u);
  // An index past the computed lists reads as 0.
  EXPECT_EQ(boll.getBOLLDataMB(2), 0);
  boll.setKlineData(bars);
  // Recomputed over three bars: (10 + 12 + 14) / 3 = 12.
  EXPECT_EQ(boll.getBOLLDataMB(2), 12);
}

}  // namespace
