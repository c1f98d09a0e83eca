/*
 * Checks the JSON forms of quotes, trends and K-lines in both directions: a model is written with
 * a VTQuoteUtils generator, read back with the matching reader, and both the texts and the
 * surviving values are compared. The quote tests work on one fixture quote, built anew for each
 * test and filled in by its body. A row is an array whose positions mean something only beside the
 * field list it was written with, so the same list has to go into writing and reading. Splitting a
 * row key can depend on the type items cached in the shared instance.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/files.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"

namespace {

using json = nlohmann::ordered_json;

class QuoteJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    realtime_.stock = std::make_shared<VTStock>();
    realtime_.stock->stockCode = "600000";
    realtime_.stock->stockName = "浦发银行";
    // Set in the short form on purpose: the code type then reads as "XSHG", while a row key still
    // shows "ss".
    realtime_.stock->setCodeType("ss");
  }
  // Runs before the fixture's members are destroyed, so a background save started by
  // updateMaketInfo has ended by the time home_ goes away.
  void TearDown() override { VTQuoteUtils::shareInstance().waitForPendingSaves(); }

  std::string field(const char* name) { return VTQuoteUtils::getValueForFieldName(name, realtime_); }
  // Writes the fixture's quote and reads it into a new VTRealtime, so a value that differs from
  // the default can only have come through the JSON. The row is an object with one entry, key to
  // value array, and begin().value() takes that array.
  VTRealtime readBack(const std::vector<std::string>& fields) {
    const json row = VTQuoteUtils::genJsonFromRealtime(realtime_, fields);
    VTRealtime read;
    VTQuoteUtils::fillRealtime(read, row.begin().value(), fields);
    return read;
  }

  // Declared ahead of realtime_, so it is built first and destroyed last.
  tavi::ScopedTemporaryHome home_;
  VTRealtime realtime_;
};

TEST_F(QuoteJsonTest, FieldListsInOrder) {
  // Sizes and end points are pinned because values are matched to names by position.
  EXPECT_EQ(VTQuoteUtils::realtimeAvailableFieldnames().size(), 53u);
  EXPECT_EQ(VTQuoteUtils::realtimeAvailableFieldnames().front(), "prod_name");
  EXPECT_EQ(VTQuoteUtils::realtimeAvailableFieldnames().back(), "shares_per_hand");
  EXPECT_EQ(VTQuoteUtils::realtimeListFieldsNames().size(), 13u);
  realtime_.newPrice = 1;
  EXPECT_EQ(field("last_px"), "1.00");
  // An unknown name gives an empty text, not the "--" of a price that is not set.
  EXPECT_EQ(field("no_such_field"), "");
}

TEST_F(QuoteJsonTest, FieldTextsAndTheirReadings) {
  realtime_.newPrice = 10.456;
  // Both ratios are held as fractions and written as percentages: 0.0123 becomes "1.23" and 0.0345
  // becomes "3.45".
  realtime_.priceChangePercent = 0.0123f;
  realtime_.turnoverRation = 0.0345;
  // Too large for 32 bits, so a narrowing on either way would show.
  realtime_.volume = 123456789012;
  realtime_.hand = 100;
  realtime_.gamma_index = 0.123456;
  realtime_.financial.PE = "12.35";
  realtime_.currency = "CNY";
  realtime_.stock->chi_spelling_grp = {"PFYH", "PFXH"};
  // Already in percent and written as it stands, unlike entrustRate below, which is held in
  // hundredths: 2345 becomes "23.45".
  realtime_.amplitude = 5.23f;
  realtime_.entrustRate = 2345;
  struct Case {
    const char* name;
    const char* text;
  };
  // open_px, bid_grp and trade_status are left unset above to show their texts for no value: "--"
  // for the price, empty for the other two.
  const Case cases[] = {
      {"last_px", "10.46"},          {"open_px", "--"},          {"px_change_rate", "1.23"},
      {"turnover_ratio", "3.45"},    {"business_amount", "123456789012"},
      {"shares_per_hand", "100"},    {"gamma_index", "0.1235"},  {"pe_rate", "12.35"},
      {"money_type", "CNY"},         {"prod_name", "浦发银行"},  {"hq_type_code", "XSHG"},
      {"chi_spelling_grp", "PFYH,PFXH"}, {"amplitude", "5.23"},  {"entrust_rate", "23.45"},
      {"bid_grp", ""},               {"trade_status", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(field(c.name), c.text) << c.name;

  VTRealtime read = readBack(VTQuoteUtils::realtimeAvailableFieldnames());
  EXPECT_DOUBLE_EQ(read.newPrice, 10.46) << "prices come back rounded to the written decimals";
  EXPECT_EQ(read.openPrice, 0) << "\"--\" reads as 0";
  EXPECT_FLOAT_EQ(read.priceChangePercent, 0.0123f);
  // Compared with a small tolerance, since a percentage turned back into a fraction need not hit
  // the same last bit.
  EXPECT_DOUBLE_EQ(read.turnoverRation, 0.0345);
  EXPECT_EQ(read.volume, 123456789012);
  EXPECT_EQ(read.hand, 100);
  EXPECT_EQ(read.financial.PE, "12.35");
  EXPECT_EQ(read.stock->stockName, "浦发银行");
  EXPECT_EQ(read.stock->codeType(), "XSHG");
  EXPECT_TRUE(read.stock->chi_spelling_grp.empty()) << "spellings are not read";
  EXPECT_FLOAT_EQ(read.amplitude, 5.23f);
  EXPECT_FLOAT_EQ(read.entrustRate, 2345);
}

TEST_F(QuoteJsonTest, QueueLevels) {
  VTPriceVolumeItem first, second;
  first.price = 10.5;
  first.volume = 300;
  first.entrustCount = 2;
  second.price = 10.4;
  second.volume = 100;
  second.entrustCount = 1;
  realtime_.buyPriceList = {first, second};
  // Levels are flattened into one text, three parts each: price, volume, entrust count. Two levels
  // give six parts.
  EXPECT_EQ(field("bid_grp"), "10.50,300,2,10.40,100,1");

  VTRealtime read = readBack({"bid_grp"});
  ASSERT_EQ(read.buyPriceList.size(), 2u);
  EXPECT_EQ(read.buyPriceList[1].price, 10.4);
  EXPECT_EQ(read.buyPriceList[1].volume, 100u);
  EXPECT_EQ(read.buyPriceList[1].entrustCount, 1u);

  VTQuoteUtils::fillRealtime(read, json::array({"1,2,3,4,5"}), {"bid_grp"});
  EXPECT_EQ(read.buyPriceList.size(), 2u) << "five parts are no whole levels: the list stays";
  // The same object is filled again, now through the sell side's field; three parts make exactly
  // one level.
  VTQuoteUtils::fillRealtime(read, json::array({"9.9,1,1"}), {"offer_grp"});
  ASSERT_EQ(read.sellPriceList.size(), 1u);
  EXPECT_EQ(read.sellPriceList[0].price, 9.9);
}

TEST_F(QuoteJsonTest, TradeStatusTexts) {
  realtime_.tradeStatus = 21;
  EXPECT_EQ(field("trade_status"), "STOPT");
  EXPECT_EQ(readBack({"trade_status"}).tradeStatus, 21);
  // A status without a text of its own is written as empty.
  realtime_.tradeStatus = 6;
  EXPECT_EQ(field("trade_status"), "");

  VTRealtime read;
  // Starts from a value other than the default, so that "left alone" can be told from "reset to 0"
  // when the text is unknown.
  read.tradeStatus = 19;
  VTQuoteUtils::fillRealtime(read, json::array({"NOPE"}), {"trade_status"});
  EXPECT_EQ(read.tradeStatus, 19);
  VTQuoteUtils::fillRealtime(read, json::array({"HALT"}), {"trade_status"});
  EXPECT_EQ(read.tradeStatus, 7);
}

TEST_F(QuoteJsonTest, ListFormRoundTrip) {
  realtime_.newPrice = 10.5;
  realtime_.preClosePrice = 10;
  realtime_.tradeStatus = 19;
  auto second = std::make_shared<VTRealtime>(realtime_);
  // The second quote gets a stock object of its own; changing the code through a shared pointer
  // would rename the first quote too.
  second->stock = std::make_shared<VTStock>();
  second->stock->stockCode = "00700";
  second->stock->setCodeType("XHKG-M.ES");
  const auto& fields = VTQuoteUtils::realtimeListFieldsNames();
  // The null entry is dropped: three entries go in, two rows come out.
  json form = VTQuoteUtils::genJsonFromRealtimes({std::make_shared<VTRealtime>(realtime_), nullptr, second}, fields);
  ASSERT_EQ(form["data"].size(), 2u);
  EXPECT_EQ(form["data"][0].begin().key(), "600000.ss") << "the key carries the code type as first written";
  EXPECT_EQ(form["fields"].size(), 13u);

  // A row one value short is skipped.
  json shortRow = form["data"][1];
  // Index 12 is the last of the 13 values. shortRow is a copy, so the good row in the form stays
  // whole.
  shortRow.begin().value().erase(12);
  form["data"].push_back(shortRow);

  auto realtimes = VTQuoteUtils::realtimesFromJson(form);
  ASSERT_TRUE(realtimes);
  ASSERT_EQ(realtimes->size(), 2u);
  EXPECT_EQ((*realtimes)[0]->stock->stockCode, "600000");
  EXPECT_EQ((*realtimes)[0]->stock->codeType(), "XSHG");
  EXPECT_EQ((*realtimes)[0]->newPrice, 10.5);
  EXPECT_EQ((*realtimes)[0]->tradeStatus, 19);
  EXPECT_EQ((*realtimes)[1]->stock->codeType(), "XHKG-M.ES");
  EXPECT_EQ((*realtimes)[1]->openPrice, 0) << "fields outside the list stay unset";

  // No rows, or no form at all, gives no list rather than an empty one.
  EXPECT_FALSE(VTQuoteUtils::realtimesFromJson(json{{"fields", fields}, {"data", json::array()}}));
  EXPECT_FALSE(VTQuoteUtils::realtimesFromJson(json::object()));
}

TEST_F(QuoteJsonTest, RowKeysSplitByKnownCodeTypes) {
  // Without a point there is no code type to split off, hence no stock.
  EXPECT_FALSE(VTQuoteUtils::stockFromString("600000"));
  auto plain = VTQuoteUtils::stockFromString("600000.XSHG");
  EXPECT_EQ(plain->stockCode, "600000");
  EXPECT_EQ(plain->codeType(), "XSHG");
  auto typed = VTQuoteUtils::stockFromString("600000.XSHG.ESA");
  EXPECT_EQ(typed->stockCode, "600000") << "the code has no point left, whatever the cache knows";
  EXPECT_EQ(typed->codeType(), "XSHG.ESA");

  // A code with points of its own keeps them when the code type is known to the cache.
  VTTypeItem item;
  item.marketCode = "XNYS";
  item.marketTypeCode = "ES";
  VTMarket market;
  market.marketCode = "XNYS";
  market.typeItems = {item};
  // The cache is filled before this call returns; only the save runs in the background, and
  // TearDown waits for it.
  VTQuoteUtils::shareInstance().updateMaketInfo({{"XNYS", market}});
  auto dotted = VTQuoteUtils::stockFromString("BRK.A.XNYS.ES");
  EXPECT_EQ(dotted->stockCode, "BRK.A");
  EXPECT_EQ(dotted->codeType(), "XNYS.ES");
  // XNAS.ES is not in the cache, so the split falls back to the first point and the rest becomes
  // the code type.
  auto unknown = VTQuoteUtils::stockFromString("BRK.A.XNAS.ES");
  EXPECT_EQ(unknown->stockCode, "BRK");
  EXPECT_EQ(unknown->codeType(), "A.XNAS.ES");
}

TEST_F(QuoteJsonTest, TrendAndKlineForms) {
  VTStockTrendData trend;
  VTStockTrendItemGroup day;
  day.date = 20261214;
  VTStockTrendItem point;
  point.price = 10.5;
  point.avg = 10.4;
  point.wavg = 10.45;
  point.vol = 1200;
  point.money = 12600;
  point.time = 930;
  day.items = {point, point};
  trend.itemGroups = {day};
  const json trendForm = VTQuoteUtils::genJsonFromTrendData(trend);
  // Compares the whole text, so key order counts too; ordered_json keeps the order of insertion.
  // Numbers are written as strings, prices with six decimals.
  EXPECT_EQ(trendForm.dump(),
            R"({"trends":[{"date":"20261214","trend":[{"hq_px":"10.500000","avg_px":"10.400000","business_amount":"1200",)"
            R"("business_balance":"12600","wavg_px":"10.450000","min_time":"930"},{"hq_px":"10.500000","avg_px":"10.400000",)"
            R"("business_amount":"1200","business_balance":"12600","wavg_px":"10.450000","min_time":"930"}]}]})");
  auto trendBack = VTQuoteUtils::trendDataFromJson(trendForm);
  ASSERT_EQ(trendBack->itemGroups.size(), 1u);
  EXPECT_EQ(trendBack->itemGroups[0].date, 20261214);
  ASSERT_EQ(trendBack->itemGroups[0].items.size(), 2u);
  EXPECT_EQ(trendBack->itemGroups[0].items[1].wavg, 10.45);
  EXPECT_EQ(trendBack->itemGroups[0].items[1].vol, 1200);
  EXPECT_EQ(trendBack->itemGroups[0].items[1].time, 930);
  // An empty trend list still gives an object, only without groups.
  EXPECT_TRUE(VTQuoteUtils::trendDataFromJson(json{{"trends", json::array()}})->itemGroups.empty());

  VTStockKline kline;
  kline.period = 5;
  VTStockKlineItem bar;
  bar.openPrice = 1;
  bar.highPrice = 2;
  bar.lowPrice = 0.5;
  bar.closePrice = 1.5;
  bar.date = 20261214;
  bar.time = 1500;
  bar.volume = 9000000000;
  bar.money = 7;
  // The list holds a copy of bar, so the bar must be complete before this line.
  kline.klineDatas = std::make_shared<VTStockKlineItemList>(VTStockKlineItemList{bar});
  const json klineForm = VTQuoteUtils::genJsonFromKlineData(kline);
  EXPECT_EQ(klineForm["period"], "5");
  EXPECT_EQ(klineForm["kline"][0]["close_px"], "1.500000");
  auto klineBack = VTQuoteUtils::klineDataFromJson(klineForm);
  EXPECT_EQ(klineBack->period, 5);
  ASSERT_TRUE(klineBack->klineDatas);
  EXPECT_EQ((*klineBack->klineDatas)[0].lowPrice, 0.5);
  EXPECT_EQ((*klineBack->klineDatas)[0].volume, 9000000000);
  EXPECT_EQ((*klineBack->klineDatas)[0].time, 1500);
  // An empty bar array reads as an absent list, a null pointer, while the series itself is still
  // returned.
  EXPECT_FALSE(VTQuoteUtils::klineDataFromJson(json{{"period", "5"}, {"kline", json::array()}})->klineDatas);
}

}  // namespace
