/*
 * Runs the view models on small models built in memory. Free helpers make stocks, minutes and day
 * groups, and the fixture supplies a temporary home for the shared market information. The
 * realtime tests derive from that fixture: modelFor installs a fresh snapshot with a stock of the
 * given code type, r() then fills in the fields a block needs, and the getters are compared with
 * the expected texts. The code type matters most there, since it decides units, lot sizes and
 * which figures are shown at all.
 */
#include "quotekit/model/view_model.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "platform/foundation/files.h"
#include "quotekit/model/realtime_view_model.h"

namespace view_model_test {

std::shared_ptr<VTStock> stockOf(const std::string& codeType, double previousClose = 0) {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = "600000";
  stock->stockName = "浦发银行";
  stock->setCodeType(codeType);
  stock->preClosePrice = previousClose;
  return stock;
}

// The volume is the day's running total up to this minute, not the minute's own; an average price
// of 0 stands for none.
VTStockTrendItem minute(double price, int64_t vol, double wavg = 0) {
  VTStockTrendItem item;
  item.price = price;
  item.vol = vol;
  item.wavg = wavg;
  return item;
}

// The outer vector holds days and the inner ones their minutes. It is taken by value so that the
// items can be moved into the groups.
std::shared_ptr<VTStockTrendData> trendOf(std::vector<std::vector<VTStockTrendItem>> days) {
  auto data = std::make_shared<VTStockTrendData>();
  for (auto& items : days) {
    VTStockTrendItemGroup group;
    group.items = std::move(items);
    data->itemGroups.push_back(std::move(group));
  }
  return data;
}

class ViewModelTest : public ::testing::Test {
 protected:
  tavi::ScopedTemporaryHome home_;  // the shared market information reads its file on first use
};

TEST_F(ViewModelTest, SetStockMakesAnEmptySnapshotFirst) {
  VTViewModel model;
  EXPECT_EQ(model.stock(), nullptr);
  auto stock = stockOf("XSHG.ESA");
  model.setStock(stock);
  ASSERT_TRUE(model.realtime);
  EXPECT_EQ(model.stock(), stock);
  EXPECT_TRUE(model.realtime->buyPriceList.empty());

  // Holds on to the first snapshot to show that a second setStock changes the stock inside it
  // instead of replacing it.
  auto snapshot = model.realtime;
  auto other = stockOf("XSHE.ESA");
  model.setStock(other);
  EXPECT_EQ(model.realtime, snapshot) << "an existing snapshot is kept";
  EXPECT_EQ(snapshot->stock, other);
}

TEST_F(ViewModelTest, PriceChangeTexts) {
  struct Case {
    float change, percent;
    const char* changeText;
    const char* percentText;
  };
  // Percentages are given as fractions. In the last row the change rounds to zero but keeps its
  // minus, and the percentage of exactly 0 takes its sign from the change.
  const Case cases[] = {
      {0.5f, 0.0123f, "+0.50", "+1.23%"},
      {-0.5f, -0.0123f, "-0.50", "-1.23%"},
      {0, 0, "0.00", "0.00%"},
      {-0.001f, 0, "-0.00", "-0.00%"},
  };
  for (const auto& c : cases) {
    VTViewModel model;
    model.setStock(stockOf("XSHG.ESA"));
    model.realtime->priceChange = c.change;
    model.realtime->priceChangePercent = c.percent;
    EXPECT_EQ(model.getPriceChange(), c.changeText);
    EXPECT_EQ(model.getPriceChangePercent(), c.percentText);
  }
  VTViewModel empty;
  EXPECT_EQ(empty.getPriceChange(), "0") << "no stock, no decimals";
}

TEST_F(ViewModelTest, TrendItemsByOverallIndex) {
  VTTrendViewModel model;
  EXPECT_FALSE(model.getTrendItem(0));
  EXPECT_EQ(model.getGroupIndexByItemIndex(3), 0u);
  EXPECT_EQ(model.getTrendsCount(), 0u);

  // Overall indexes 0 to 2 fall on the first day and 3 to 4 on the second, so index 3 is the item
  // priced 4. Index 9 lies past all five and gives the group count, 2.
  model.trendData = trendOf({{minute(1, 0), minute(2, 0), minute(3, 0)}, {minute(4, 0), minute(5, 0)}});
  EXPECT_EQ(model.getTrendsCount(), 5u);
  EXPECT_EQ(model.getTrendItem(3)->price, 4);
  EXPECT_EQ(model.getTrendItem(2)->price, 3);
  EXPECT_FALSE(model.getTrendItem(5));
  EXPECT_EQ(model.getGroupIndexByItemIndex(2), 0u);
  EXPECT_EQ(model.getGroupIndexByItemIndex(4), 1u);
  EXPECT_EQ(model.getGroupIndexByItemIndex(9), 2u);
}

TEST_F(ViewModelTest, TrendExtremesSpanThePreviousClose) {
  VTTrendViewModel model;
  model.setStock(stockOf("XSHG.ESA", 10));
  model.trendData = trendOf({{minute(9.5, 100), minute(9.6, 250), minute(9.4, 250, 9.45)}});
  EXPECT_EQ(model.getHighestPrice(), 10) << "a flat day below the previous close";
  EXPECT_EQ(model.getLowestPrice(), 9.4);

  // Both extremes come from averages here: 10.3 beats the price 10.2 and 9.8, on the second day,
  // undercuts 9.9. The minute without an average must be skipped, or the lowest would be 0.
  model.trendData = trendOf({{minute(10.2, 0, 10.3), minute(10.1, 0)}, {minute(9.9, 0, 9.8)}});
  EXPECT_EQ(model.getHighestPrice(), 10.3);
  EXPECT_EQ(model.getLowestPrice(), 9.8);

  model.trendData = trendOf({{minute(0, 0), minute(10.5, 0)}});
  EXPECT_EQ(model.getLowestPrice(), 0) << "a price of 0 counts for the lowest price";
  EXPECT_EQ(model.getPrevClosePrice(), 10);
}

TEST_F(ViewModelTest, LargestMinuteVolumeStaysWithinADay) {
  VTTrendViewModel model;
  EXPECT_EQ(model.getMaxVolume(), 0);
  model.trendData = trendOf({{minute(1, 100), minute(1, 250), minute(1, 250)}});
  EXPECT_EQ(model.getMaxVolume(), 150);
  // The second day starts again from its own first item: 5000 - 250 would win across the boundary.
  model.trendData = trendOf({{minute(1, 100), minute(1, 250)}, {minute(1, 120), minute(1, 5000), minute(1, 4000)}});
  // 5000 - 120 = 4880 is the largest step inside one day; the drop to 4000 afterwards cannot beat
  // it.
  EXPECT_EQ(model.getMaxVolume(), 4880);
  model.trendData->isDay5Trend = true;
  EXPECT_TRUE(model.isDay5Trend());
}

TEST_F(ViewModelTest, TradingSessionsComeFromTheMarketInformation) {
  VTTrendViewModel model;
  EXPECT_EQ(model.getTradeMins(), 0);
  EXPECT_FALSE(model.getOpenCloseTime());
  // A stock with an unfamiliar suffix still gets 240 minutes in two sessions, whereas no stock at
  // all gives 0 and no sessions.
  model.setStock(stockOf("XNAS.UNKNOWN"));
  EXPECT_EQ(model.getTradeMins(), 240);
  EXPECT_EQ(model.getOpenCloseTime()->size(), 2u);
}

TEST_F(ViewModelTest, TickAndNetValueCounts) {
  VTTickViewModel ticks;
  EXPECT_EQ(ticks.dataCount(), 0u);
  ticks.dealDetails = std::make_shared<VTDealDetails>();
  // The details exist but their list is still null, which counts as no ticks.
  EXPECT_EQ(ticks.dataCount(), 0u);
  ticks.dealDetails->dealItems = std::make_shared<std::vector<VTStockTickItem>>(3);
  EXPECT_EQ(ticks.dataCount(), 3u);

  VTNetValueViewModel values;
  EXPECT_EQ(values.getNetValueCount(), 0u);
  EXPECT_EQ(values.getTopNetValueFrom(0, 10), 0);
  EXPECT_EQ(values.getBottomNetValueFrom(0, 10), 0);
  values.netValueData = std::make_shared<VTStockNetValueData>();
  values.netValueData->netValues = std::make_shared<std::vector<VTStockNetValueItem>>();
  // The top, 1.5, and the bottom, 0.9, are the first two points, so a range starting at 2 must
  // give different extremes from the whole series.
  for (double value : {1.5, 0.9, 1.2, 1.1, 1.3}) {
    VTStockNetValueItem item;
    item.unitNetValue = value;
    values.netValueData->netValues->push_back(item);
  }
  EXPECT_EQ(values.getNetValueCount(), 5u);
  EXPECT_EQ(values.getNetValueItem(1)->unitNetValue, 0.9);
  EXPECT_FALSE(values.getNetValueItem(5));

  struct Case {
    uint64_t first, last;
    double top, bottom;
  };
  const Case cases[] = {
      {2, 100, 1.3, 1.1},    // the last index is clamped: points 2, 3 and 4
      {0, 4, 1.5, 0.9},
      {9, 2, 1.5, 0.9},      // a first index past the end starts at 0
      {3, 1, 0, FLT_MAX},    // nothing left after clamping
      {1, 1, 0.9, 0.9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values.getTopNetValueFrom(c.first, c.last), c.top) << c.first << ".." << c.last;
    EXPECT_EQ(values.getBottomNetValueFrom(c.first, c.last), c.bottom) << c.first << ".." << c.last;
  }
}

// ---- Realtime view model ------------------------------------------------------------------

class RealtimeViewModelTest : public ViewModelTest {
 protected:
  // Replaces the whole snapshot, so values set for an earlier code type do not leak into the next
  // block; a reference taken from r() before belongs to the old one.
  VTRealtimeViewModel& modelFor(const std::string& codeType) {
    model_.realtime = std::make_shared<VTRealtime>();
    model_.realtime->stock = stockOf(codeType);
    return model_;
  }
  // Valid only after modelFor, because the model starts without a snapshot.
  VTRealtime& r() { return *model_.realtime; }

  VTRealtimeViewModel model_;
};

TEST_F(RealtimeViewModelTest, VolumeByMarket) {
  struct Case {
    const char* codeType;
    int64_t volume;
    const char* text;
  };
  const Case cases[] = {
      {"XSHG.ESA", 1234567, "12346手"},       // to the nearest lot
      {"XHKG-M.ES", 1234567, "123.46万股"},
      {"XNYS.ES", 99999, "99999股"},
      {"CCFX.IF", 1234567, "123.46万手"},     // futures count contracts
      {"XSHG.ESA", 0, "--"},
      {"XSHG.ESA", -5, "--"},
  };
  for (const auto& c : cases) {
    modelFor(c.codeType);
    r().volume = c.volume;
    // Each row gets the same lot size, yet just the Shanghai share is divided by it: 1234567 / 100
    // = 12345.67, shown as 12346 lots. Zero and negative volumes count as no data.
    r().hand = 100;
    EXPECT_EQ(model_.getVolume(), c.text) << c.codeType << " " << c.volume;
  }
  VTRealtimeViewModel empty;
  EXPECT_EQ(empty.getVolume(), "--");
  EXPECT_EQ(empty.getTotalMoney(), "--");
}

TEST_F(RealtimeViewModelTest, MoneyCurrentAndLotsOfAShare) {
  modelFor("XSHG.ESA");
  r().hand = 100;
  EXPECT_EQ(model_.getTotalMoney(), "--");
  r().totalMoney = 123456789;
  EXPECT_EQ(model_.getTotalMoney(), "1.23亿");
  // Once set, the double field wins over the whole-number turnover. 99999.5 is below the first
  // unit and keeps two decimals.
  r().totalMoneyDouble = 99999.5;
  EXPECT_EQ(model_.getTotalMoney(), "99999.50");
  r().current = 250;
  // 250 shares are 2.5 lots of 100 and round up to 3; the order difference further down keeps its
  // sign.
  EXPECT_EQ(model_.getCurrent(), "3");
  r().outside = 1000;
  r().inside = 2000;
  EXPECT_EQ(model_.getOutside(), "10");
  EXPECT_EQ(model_.getInside(), "20");
  r().entrustDiff = -300;
  EXPECT_EQ(model_.getEntrustDiff(), "-3");
  EXPECT_EQ(model_.getHand(), 100);

  modelFor("XHKG-M.ES");
  r().hand = 500;
  r().outside = 1000;
  EXPECT_EQ(model_.getOutside(), "1000") << "outside Shanghai and Shenzhen the lot is one share";

  // For futures the lot size reads 1 whatever the snapshot says, so 250 contracts stay 250 despite
  // a hand of 300.
  modelFor("CCFX.IF");
  r().hand = 300;
  r().current = 250;
  r().prevSettlement = 3500.2;
  r().amount = 150000;
  r().amountDelta = -200;
  EXPECT_EQ(model_.getHand(), 1);
  EXPECT_EQ(model_.getCurrent(), "250");
  EXPECT_EQ(model_.getFuturesPrevSettlement(), 3500.2);
  EXPECT_EQ(model_.getFuturesAmount(), "15.00万");
  EXPECT_EQ(model_.getFuturesAmountDelta(), "-200");
  modelFor("XSHG.ESA");
  r().prevSettlement = 3500.2;
  // The settlement is present in the snapshot, but a share does not report it: the getters give 0
  // and empty text.
  EXPECT_EQ(model_.getFuturesPrevSettlement(), 0);
  EXPECT_EQ(model_.getFuturesAmount(), "");
}

TEST_F(RealtimeViewModelTest, FiguresThatApplyOnlyToSomeProducts) {
  modelFor("XSHG.MRI");  // an index
  // Figures are filled in on purpose: the dashes below must come from the product being an index,
  // not from missing data.
  r().financial.totalShares = "1.00亿";
  r().financial.PE = "12.35";
  r().turnoverRation = 0.02;
  r().outside = 1000;
  r().totalStocks = 100;
  r().riseCount = 40;
  r().fallCount = 35;
  for (const std::string& text : {model_.getTotalShares(), model_.getPE(), model_.getEPS(), model_.getOutside(),
                                  model_.getInside(), model_.getTurnoverRate(), model_.getTotalValue(),
                                  model_.getCirculationValue(), model_.getNetAsset(), model_.getPBRate(),
                                  model_.getCirculationShares(), model_.getFundNetValue(), model_.getPremiumRate()}) {
    EXPECT_EQ(text, "--");
  }
  EXPECT_EQ(model_.getRiseCount(), "40");
  // Derived from the other counts: 100 - 40 - 35 = 25.
  EXPECT_EQ(model_.getUnchangedCount(), "25");
  EXPECT_EQ(model_.getFallCount(), "35");

  modelFor("XSHG.ESA");
  r().financial.totalShares = "1.00亿";
  r().financial.PE = "12.35";
  r().riseCount = 40;
  EXPECT_EQ(model_.getTotalShares(), "1.00亿");
  EXPECT_EQ(model_.getPE(), "12.35");
  // A share has no rise count even though the snapshot holds one.
  EXPECT_FALSE(model_.getRiseCount());
  EXPECT_FALSE(model_.getUnchangedCount());

  modelFor("XSHG.EM.ETF");  // a fund
  r().fundNetValue = 2.5;
  r().iopv = 2.512;
  // Premium is an amount but its rate is a fraction, so 0.004 reads 0.40%.
  r().premium = 0.01;
  r().premiumRate = 0.004;
  EXPECT_EQ(model_.getFundNetValue(), "2.50");
  EXPECT_EQ(model_.getIOPV(), "2.51");
  EXPECT_EQ(model_.getPremium(), "0.01");
  EXPECT_EQ(model_.getPremiumRate(), "0.40%");
  EXPECT_EQ(model_.getTotalShares(), "--");
}

TEST_F(RealtimeViewModelTest, RatiosAndValuesDerivedFromFinancialTexts) {
  modelFor("XSHG.ESA");
  EXPECT_EQ(model_.getTurnoverRate(), "--");
  r().financial.circulationShares = "1.5亿";
  r().volume = 3000000;
  // No rate was delivered, so it is worked out from the text: 1.5亿 is read back as 150000000, and
  // 3000000 / 150000000 = 0.02. A delivered rate takes over below.
  EXPECT_EQ(model_.getTurnoverRate(), "2.00%");
  r().turnoverRation = 0.0345;
  EXPECT_EQ(model_.getTurnoverRate(), "3.45%");

  r().newPrice = 10;
  r().financial.totalShares = "2亿";
  // Price times shares, 10 × 2亿 and 10 × 1.5亿, until the snapshot brings its own total value.
  EXPECT_EQ(model_.getTotalValue(), "20.00亿");
  EXPECT_EQ(model_.getCirculationValue(), "15.00亿");
  r().financial.totalValue = "25.00亿";
  EXPECT_EQ(model_.getTotalValue(), "25.00亿");

  EXPECT_EQ(model_.getAmplitude(), "--");
  r().preClosePrice = 10;
  r().highPrice = 10.5;
  r().lowPrice = 9.8;
  // The day's span over the previous close: (10.5 - 9.8) / 10 = 7.00%.
  EXPECT_EQ(model_.getAmplitude(), "7.00%");
  EXPECT_EQ(model_.getVolumeRatio(), "--");
  r().volumeRatio = 1.234f;
  EXPECT_EQ(model_.getVolumeRatio(), "1.23");
  // The rate is held in hundredths of a percent, unlike the fractions above.
  r().entrustRate = 2345;
  EXPECT_EQ(model_.getEntrustRate(), "23.45%");
}

TEST_F(RealtimeViewModelTest, AfterHoursPrice) {
  modelFor("XNAS.ES");
  EXPECT_EQ(model_.getAfterPrice(), "--");
  EXPECT_EQ(model_.getAfterPriceChangePercent(), "--");
  r().popc = 10.5;
  r().preClosePrice = 10;
  EXPECT_EQ(model_.getAfterPrice(), "10.50");
  EXPECT_EQ(model_.getAfterPriceChange(), "0.50") << "without a last price: against the previous close";
  EXPECT_EQ(model_.getAfterPriceChangePercent(), "5.00%");
  r().newPrice = 10.8;
  // With a last price that becomes the base for both figures: 10.5 - 10.8 = -0.30, and -0.30 /
  // 10.8 = -2.78%.
  EXPECT_EQ(model_.getAfterPriceChange(), "-0.30");
  EXPECT_EQ(model_.getAfterPriceChangePercent(), "-2.78%");
  r().w52High = 12;
  EXPECT_EQ(model_.get52WeekHigh(), "12.00");
  EXPECT_EQ(model_.get52WeekLow(), "--");
}

TEST_F(RealtimeViewModelTest, LeadingMembersOfASector) {
  modelFor("XBHS.HY");
  EXPECT_FALSE(model_.getRiseLeadingList()) << "no leaders yet";
  auto leader = std::make_shared<VTRealtime>();
  leader->stock = stockOf("XSHG.ESA");
  // The second leader has no stock and is still listed, so members are not filtered.
  r().riseLeading = {leader, std::make_shared<VTRealtime>()};
  auto leaders = model_.getRiseLeadingList();
  ASSERT_TRUE(leaders);
  ASSERT_EQ(leaders->size(), 2u);
  // Each leader is wrapped in a view model that shares the original snapshot; the pointers are
  // equal.
  EXPECT_EQ((*leaders)[0]->realtime, leader);
  EXPECT_FALSE(model_.getFallLeadingList());

  modelFor("XSHG.ESA");
  r().riseLeading = {leader};
  EXPECT_FALSE(model_.getRiseLeadingList()) << "a share has no leaders";
}

}  // namespace view_model_test
