/*
 * Checks a K-line view model against bar lists small enough to work out by hand. Bars go through
 * series() or closesSeries() into setStockKline(), and the averages, scales, cross-hair values and
 * indicators are then read back and compared. Rows given to test_bars::make() run open, high, low,
 * close and, where present, volume. Several cases pass ranges or positions outside the bars to pin
 * down the fallback values.
 */
#include "quotekit/indicators/kline_view_model.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "quotekit/indicators/test_bars.h"

namespace {

// The period is the code that getPeriod() reports, not the length of a moving average. Only the
// pointer is moved, so a caller that keeps its own copy still shares the list.
std::shared_ptr<VTStockKline> series(std::shared_ptr<VTStockKlineItemList> bars, int32_t period = 5) {
  auto kline = std::make_shared<VTStockKline>();
  kline->klineDatas = std::move(bars);
  kline->period = period;
  return kline;
}

std::shared_ptr<VTStockKline> closesSeries(const std::vector<double>& closes) {
  return series(test_bars::closes(closes));
}

TEST(KlineViewModelTest, SharesTheBarListOfItsSeries) {
  auto kline = closesSeries({1, 2, 3});
  VTKlineViewModel model;
  model.setStockKline(kline);
  EXPECT_EQ(model.stockKline(), kline);
  // Compares pointers, not contents, so a view model that copied the bars would fail here.
  EXPECT_EQ(model.stockDatas(), kline->klineDatas);
  EXPECT_EQ(model.getDataSize(), 3u);
  EXPECT_EQ(model.getPeriod(), 5);
}

TEST(KlineViewModelTest, MovingAveragesNeedTheirPeriodOfBars) {
  VTKlineViewModel four;
  four.setStockKline(closesSeries({10, 11, 12, 13}));
  for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(four.getMA(5, i), 0) << i;

  VTKlineViewModel five;
  five.setStockKline(closesSeries({10, 11, 12, 13, 14.5}));
  // The closes add up to 60.5, which a float holds exactly, so only the division rounds and an
  // exact comparison works.
  EXPECT_EQ(five.getMA(5, 4), 60.5f / 5);
  EXPECT_EQ(five.getMA(10, 4), 0);
  EXPECT_EQ(five.getMA(5, 5), 0);  // beyond the bars
  EXPECT_EQ(five.getMA(20, 4), 0);
  EXPECT_EQ(five.getMAList(20), nullptr);
  ASSERT_NE(five.getMAList(30), nullptr);
  EXPECT_EQ(five.getMAList(30)->size(), 5u);
  EXPECT_EQ(five.getMaPrice(5, 4), five.getMA(5, 4));
  EXPECT_EQ(five.getMaPrice(3, 2), 11);  // any period can be computed from the bars
  EXPECT_EQ(five.getMaPrice(3, 1), 0);
}

TEST(KlineViewModelTest, AveragesOfOneBar) {
  std::vector<double> closes;
  for (int i = 1; i <= 30; ++i) closes.push_back(i);
  VTKlineViewModel model;
  model.setStockKline(closesSeries(closes));
  EXPECT_EQ(model.getMaxMaValue(29), 28);  // MA5 of 26..30
  EXPECT_EQ(model.getMinMaValue(29), 15.5f);  // MA30 of 1..30
  EXPECT_EQ(model.getMinMaValue(9), 5.5);  // MA5 8 and MA10 5.5; MA30 still 0 does not count
  EXPECT_EQ(model.getMinMaValue(3), 0);  // all three still 0
  EXPECT_EQ(model.getMaxMaValue(3), 0);
  EXPECT_EQ(model.getMaxMaValue(30), 0);
}

TEST(KlineViewModelTest, MAListRangesAreTrueExtremesWithStrictBounds) {
  const std::vector<float> list = {-3, -1, -7, -2};
  // With only negative values in the list, a search that started from 0 would give 0 instead of
  // -1.
  EXPECT_EQ(VTKlineViewModel::getMATopValueIn(&list, 0, 3), -1);
  EXPECT_EQ(VTKlineViewModel::getMABottomValueIn(&list, 0, 3), -7);
  EXPECT_EQ(VTKlineViewModel::getMATopValueIn(&list, 3, 2), -7);  // min(from, to)..to
  // Each pair breaks one bound: a negative start, a negative end, and an end equal to the list
  // size. The list holds no 0, so the fallback cannot be mistaken for an element.
  for (auto [from, to] : {std::pair{-1, 2}, std::pair{0, -1}, std::pair{0, 4}}) {
    EXPECT_EQ(VTKlineViewModel::getMATopValueIn(&list, from, to), 0) << from << ".." << to;
    EXPECT_EQ(VTKlineViewModel::getMABottomValueIn(&list, from, to), 0) << from << ".." << to;
  }
  EXPECT_EQ(VTKlineViewModel::getMATopValueIn(nullptr, 0, 0), 0);

  VTKlineViewModel model;
  model.setStockKline(closesSeries({1, 2, 3, 4, 5, 6, 7}));
  // The MA5 values are 0 for bars 0 to 3, then 3, 4 and 5. The leading zeros count here, unlike in
  // getMinMaValue(), so the bottom over 0..6 is 0; starting at bar 4 gives 3.
  EXPECT_EQ(model.getMATopValue(5, 0, 6), 5);
  EXPECT_EQ(model.getMABottomValue(5, 0, 6), 0);
  EXPECT_EQ(model.getMABottomValue(5, 4, 6), 3);
}

TEST(KlineViewModelTest, PriceLimitsOverTheVisibleBars) {
  VTKlineViewModel model;
  model.setStockKline(series(test_bars::make(
      {{10, 12, 9, 11}, {11, 15, 10, 14}, {14, 14.5, 0, 13}, {13, 13.5, 0, 8}, {8, 9, 0, 8.5}})));
  EXPECT_EQ(model.getTopPriceFrom(0, 4), 15);
  EXPECT_EQ(model.getTopPriceFrom(9, 0), 12);  // From beyond the bars starts at bar 0
  EXPECT_EQ(model.getTopPriceFrom(2, 99), 14.5);  // To beyond the bars stops at the last bar
  EXPECT_EQ(model.getTopPriceFrom(3, 1), 0);
  EXPECT_EQ(model.getBottomPriceFrom(3, 1), FLT_MAX);
  // Lows of 0 are passed over for the opens and closes; the MA5 of bar 4 (10.9) is above them anyway.
  EXPECT_EQ(model.getBottomPriceFrom(2, 4), 8);
  EXPECT_EQ(model.getBottomPriceFrom(0, 1), 9);
}

TEST(KlineViewModelTest, AveragesJoinThePriceLimitsButZeroAveragesDoNot) {
  // Closes 20 x 5 then a bar at 5: the MA5 of bar 5 (17) lies inside; the top also takes the averages.
  std::vector<test_bars::Bar> bars(5, {20, 20, 19, 20});
  bars.push_back({5, 6, 4, 5});
  VTKlineViewModel model;
  model.setStockKline(series(test_bars::make(bars)));
  EXPECT_EQ(model.getBottomPriceFrom(0, 3), 19);  // averages still 0 there
  EXPECT_EQ(model.getBottomPriceFrom(5, 5), 4);
  // The high of bar 5 is only 6; its MA5 of (4 x 20 + 5) / 5 = 17 lifts the top.
  EXPECT_EQ(model.getTopPriceFrom(5, 5), 17);
}

TEST(KlineViewModelTest, VolumeLimits) {
  VTKlineViewModel model;
  model.setStockKline(series(test_bars::make({{1, 1, 1, 1, 300}, {1, 1, 1, 1, 100}, {1, 1, 1, 1, 500}})));
  EXPECT_EQ(model.getTopDealAmountDuringDaysFrom(0, 2), 500);
  EXPECT_EQ(model.getTopDealAmountDuringDaysFrom(0, 1), 300);
  EXPECT_EQ(model.getTopDealAmountDuringDaysFrom(1, 100), 500);
  EXPECT_EQ(model.getTopDealAmountDuringDaysFrom(2, 1), 0);
  EXPECT_EQ(model.getBottomDealAmountDuringDaysFrom(0, 2), 100);
  // Of bars -5 to 0 only bar 0 exists, so its volume of 300 is the answer; 7..9 holds no bars and
  // leaves FLT_MAX.
  EXPECT_EQ(model.getBottomDealAmountDuringDaysFrom(-5, 0), 300);
  EXPECT_EQ(model.getBottomDealAmountDuringDaysFrom(2, 1), FLT_MAX);
  EXPECT_EQ(model.getBottomDealAmountDuringDaysFrom(7, 9), FLT_MAX);
}

TEST(KlineViewModelTest, CurrentBar) {
  auto bars = test_bars::make({{9.5, 10.5, 9, 10, 700}, {10, 11.5, 9.8, 11, 900}});
  (*bars)[1].money = 9900;
  (*bars)[1].date = 20160305;
  VTKlineViewModel model;
  model.setStockKline(series(bars));
  EXPECT_EQ(model.getUpDownPercentStr(), "--");
  EXPECT_EQ(model.getUpDownPercent(), 0);
  model.setIndex(1);
  EXPECT_NEAR(model.getUpDownPercent(), 0.1, 1e-12);
  EXPECT_EQ(model.getUpDownPercentStr(), "10.00%");
  EXPECT_EQ(model.getClosePrice(), 11);
  EXPECT_EQ(model.getOpenPrice(), 10);
  EXPECT_EQ(model.getHighPrice(), 11.5);
  // 9.8 has no exact binary form, so the expected value needs the float suffix; 11.5 is exact and
  // does not.
  EXPECT_EQ(model.getLowPrice(), 9.8f);
  EXPECT_EQ(model.getTotalDealAmount(), 900);
  EXPECT_EQ(model.getTotalDealAmountOfMoney(), 9900);
  EXPECT_EQ(model.getDate(), 20160305);
  EXPECT_EQ(model.getClosePrice(0), 10);
  EXPECT_EQ(model.getOpenPrice(-1), 0);
  EXPECT_EQ(model.getClosePrice(2), 0);

  model.setIndex(5);
  EXPECT_EQ(model.getHighPrice(), 0);
  EXPECT_EQ(model.getDate(), 0);
  EXPECT_EQ(model.getUpDownPercent(), 0);

  // The cross-hair position outlives a new series.
  model.setStockKline(series(test_bars::closes({1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(model.currentIndex(), 5);
  EXPECT_EQ(model.getClosePrice(), 6);
}

TEST(KlineViewModelTest, PreviousCloseOfZeroGivesNoChange) {
  VTKlineViewModel model;
  model.setStockKline(closesSeries({0, 11}));
  model.setIndex(1);
  // Dividing by the zero close would give infinity. The text is "0.00%" and not "--", which is
  // kept for the first bar.
  EXPECT_EQ(model.getUpDownPercent(), 0);
  EXPECT_EQ(model.getUpDownPercentStr(), "0.00%");
}

TEST(KlineViewModelTest, IndicatorsAreMadeOnceForEachSeries) {
  VTKlineViewModel model;
  model.setStockKline(closesSeries({10, 12}));
  auto macd = model.getKlineMACD();
  EXPECT_EQ(model.getKlineMACD(), macd);
  EXPECT_EQ(macd->DIFFList().size(), 2u);
  auto boll = model.getKlineBOLL();
  // The middle band is (10 + 12) / 2 = 11 and the one bar before lies 1 away from it, so the upper
  // band is 11 + 2 x 1 = 13.
  EXPECT_EQ(boll->getBOLLDataUP(1), 13);

  model.setStockKline(closesSeries({5, 6, 7}));
  auto next = model.getKlineMACD();
  // macd still holds the first object, so its address cannot be reused and unequal pointers prove
  // that a new one was made.
  EXPECT_NE(next, macd);
  EXPECT_EQ(next->DIFFList().size(), 3u);
  EXPECT_EQ(macd->DIFFList().size(), 2u);  // a view still holding the old one keeps its values

  // These eleven indicators are asked for the first time here, after the second series was set, so
  // each must give one value for each of its three bars.
  for (auto size : {model.getKlineKDJ()->Klist().size(), model.getKlinePSY()->PSYList().size(),
                    model.getKlineRSI()->getRSIList(6)->size(), model.getKlineASI()->dataSize(),
                    model.getKlineVR()->dataSize(), model.getKlineOBV()->dataSize(),
                    model.getKlineDMA()->dataSize(), model.getKlineVOL()->dataSize(),
                    model.getKlineWR()->dataSize(), model.getKlineBIAS()->dataSize(),
                    model.getKlineCCI()->dataSize()}) {
    EXPECT_EQ(size, 3u);
  }
}

TEST(KlineViewModelTest, WithoutASeriesEverythingIsZero) {
  VTKlineViewModel model;
  EXPECT_EQ(model.getDataSize(), 0u);
  EXPECT_EQ(model.getPeriod(), 0);
  EXPECT_EQ(model.getTopPriceFrom(0, 10), 0);
  // Without bars the bottom is 0, not the FLT_MAX that an empty range over existing bars gives.
  EXPECT_EQ(model.getBottomPriceFrom(0, 10), 0);
  EXPECT_EQ(model.getMA(5, 0), 0);
  EXPECT_EQ(model.getMAList(5), nullptr);
  EXPECT_EQ(model.getMaxMaValue(0), 0);
  EXPECT_EQ(model.getClosePrice(), 0);
  EXPECT_EQ(model.getTotalDealAmount(), 0);
  EXPECT_EQ(model.getTopDealAmountDuringDaysFrom(0, 3), 0);
  EXPECT_EQ(model.getKlineCCI()->getCCITopValue(), 0);

  model.setStockKline(std::make_shared<VTStockKline>());  // a series without a bar list
  EXPECT_EQ(model.getDataSize(), 0u);
  // The lists exist once setStockKline() has run, even without bars: null before, empty now.
  ASSERT_NE(model.getMAList(10), nullptr);
  EXPECT_TRUE(model.getMAList(10)->empty());
  EXPECT_EQ(model.getKlineRSI()->getRSITopValue(6, 0, 3), 100);
}

}  // namespace
