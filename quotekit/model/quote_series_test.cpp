/*
 * Checks the behaviour that the series models carry themselves: minute volumes worked out from
 * cumulative ones, the direction of a deal, lists that are absent until set, and the debugging
 * texts. The models are filled by hand, so the tests need no shared instance and no order among
 * themselves.
 */
#include "quotekit/model/quote_series.h"

#include <gtest/gtest.h>

namespace {

// Only vol is set, the one item field that minuteVolume reads.
VTStockTrendItemGroup dayWithVolumes(std::initializer_list<int64_t> cumulative) {
  VTStockTrendItemGroup group;
  for (int64_t vol : cumulative) {
    VTStockTrendItem item;
    item.vol = vol;
    group.items.push_back(item);
  }
  return group;
}

TEST(QuoteSeriesTest, MinuteVolumesAreDifferencesWithinOneDay) {
  VTStockTrendData trend;
  trend.itemGroups.push_back(dayWithVolumes({1200, 1500}));
  trend.itemGroups.push_back(dayWithVolumes({800, 800, 950}));

  EXPECT_EQ(trend.itemGroups[0].minuteVolume(0), 1200);
  EXPECT_EQ(trend.itemGroups[0].minuteVolume(1), 300);
  // The second day starts from its own first item, not from the last minute of the day before.
  EXPECT_EQ(trend.itemGroups[1].minuteVolume(0), 800);
  // 800 after 800: a minute without deals has volume 0.
  EXPECT_EQ(trend.itemGroups[1].minuteVolume(1), 0);
  EXPECT_EQ(trend.itemGroups[1].minuteVolume(2), 150);
  // One past the last item also gives 0, so the result alone does not tell a quiet minute from a
  // bad index.
  EXPECT_EQ(trend.itemGroups[1].minuteVolume(3), 0);
}

TEST(QuoteSeriesTest, TickDirectionFollowsTradeFlag) {
  VTStockTickItem tick;
  EXPECT_FALSE(tick.isBuyerInitiated());
  for (uint8_t flag : {1, 2, 255}) {
    tick.tradeFlag = flag;
    // Cast because a uint8_t would be streamed as a character.
    EXPECT_TRUE(tick.isBuyerInitiated()) << int(flag);
  }
}

TEST(QuoteSeriesTest, NewSeriesHaveNoListsUntilSet) {
  EXPECT_EQ(VTStockKline{}.klineDatas, nullptr);
  EXPECT_EQ(VTDealDetails{}.dealItems, nullptr);
  EXPECT_EQ(VTDealDetails{}.stock, nullptr);
  EXPECT_EQ(VTStockNetValueData{}.netValues, nullptr);
  // Groups are held by value, so a new trend is empty rather than absent.
  EXPECT_TRUE(VTStockTrendData{}.itemGroups.empty());
}

TEST(QuoteSeriesTest, DescriptionsCarryTheValues) {
  VTStockKlineItem bar;
  bar.date = 20160305;
  bar.openPrice = 10.5;
  bar.volume = 1200;
  std::string text = bar.description();
  // rfind from position 0 is a "starts with" test. The address after the class name changes
  // between runs, so only the text around it is compared.
  EXPECT_EQ(text.rfind("<<<VTStockKlineItem: ", 0), 0u) << text;
  EXPECT_NE(text.find("> date:20160305,time:0,openPrice:10.500000,highprice:0.000000,lowprice0.000000,"
                      "closePrice:0.000000,money:0,volume:1200>"),
            std::string::npos)
      << text;

  VTStockTickItem tick;
  tick.time = 93005123;
  tick.price = 9.87;
  tick.volume = 300;
  text = tick.description();
  EXPECT_NE(text.find("> 93005123 9.870000 300>"), std::string::npos) << text;

  VTStockTrendItem minute;
  minute.price = 1;
  minute.vol = 7;
  minute.money = 8;
  text = minute.description();
  EXPECT_NE(text.find("> price:1.000000,avg:0.000000,wavg:0.000000,vol:7,money:8>"), std::string::npos) << text;
}

}  // namespace
