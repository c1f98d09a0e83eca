// Answers, encoded by the quote peer's own encoder and decoded by the client's codec, converted into
// quote models.
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <thread>

#include "quote/quote_test_support.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/model/realtime.h"

namespace quote_test {
namespace {

using quotepeer::PeerRecord;

// Each test builds an answer body from PeerRecord tags, runs it through the decoder and calls one
// conversion of the manager directly, so the checks cover decoding and conversion together and
// need no live session. Expected prices follow the market's scale: with XSHG.ESA a raw 10230
// becomes 10.23.
class AnswerConversionTest : public MarketInfoFixture {
 protected:
  // No session is ever set on this manager. That is enough here because the tests call only its
  // conversions and the trade status lookup, and none of these sends a request.
  std::shared_ptr<ZUQ7DataManager> manager_ = std::make_shared<ZUQ7DataManager>();
  AnswerDecoder decoder_;

  // The snapshot of one record for a stock of `codeType`.
  std::shared_ptr<VTRealtime> snapshot(const PeerRecord& record, const std::string& codeType = "XSHG.ESA") {
    // The record becomes the single entry of group 20030 in an answer to function 3001, which is
    // where msgToRealtime looks for the values.
    PeerRecord body;
    body.group(20030).push_back(record);
    auto message = decoder_.decode(3001, body);
    // The requested stock takes its code from tag 48 of the record, or 600000 when the record has
    // none, while its type comes from the parameter. A caller that puts tag 167 into the record
    // has to pass the same type here, or the request and the answer name different markets.
    return manager_->msgToRealtime(*message, stock(record.text(48).empty() ? "600000" : record.text(48), codeType));
  }
};

// Two to the power 32, for writing the unsigned 32-bit form of a negative number: k32 - 5000 is
// 4294962296, the same bits as -5000. The cases use it to tell fields that are read signed from
// those that stay unsigned.
constexpr int64_t k32 = int64_t{1} << 32;

// Runs one table of single-record answers, so a new field or rounding rule needs a new row and no
// new test.
TEST_F(AnswerConversionTest, SnapshotFieldsOfTheWorkedExamples) {
  // The name appears in the trace of a failing check, and codeType goes both into the record and
  // into the requested stock. It therefore also selects the price scale, which the two XTST.ONE
  // rows use to get a scale of 1.
  struct Case {
    const char* name;
    const char* codeType;
    PeerRecord record;
    std::function<void(const VTRealtime&)> check;
  };
  // The PE rows divide tag 20064 by the scale and round to two decimals: 12345 / 1000 is 12.345
  // and shows as 12.35, 12344 shows as 12.34. The value -4 is -0.004, which rounds to zero and
  // must not print as -0.00. The change percent is divided by 10000 instead, so -1000 gives -0.1.
  const Case cases[] = {
      {"entrust rate as given", "XSHG.ESA", PeerRecord().set(99, 5000),
       [](const VTRealtime& r) { EXPECT_EQ(r.entrustRate, 5000.0f); }},
      {"entrust rate at the old threshold", "XSHG.ESA", PeerRecord().set(99, 100000),
       [](const VTRealtime& r) { EXPECT_EQ(r.entrustRate, 100000.0f); }},
      {"a negative entrust rate is read signed", "XSHG.ESA", PeerRecord().set(99, k32 - 5000),
       [](const VTRealtime& r) { EXPECT_EQ(r.entrustRate, -5000.0f); }},
      {"a negative change percent (signed on the wire)", "XSHG.ESA", PeerRecord().set(20038, -1000),
       [](const VTRealtime& r) { EXPECT_FLOAT_EQ(r.priceChangePercent, -0.1f); }},
      {"PE rounds half up", "XSHG.ESA", PeerRecord().set(20064, 12345),
       [](const VTRealtime& r) { EXPECT_EQ(r.financial.PE, "12.35"); }},
      {"PE below the half", "XSHG.ESA", PeerRecord().set(20064, 12344),
       [](const VTRealtime& r) { EXPECT_EQ(r.financial.PE, "12.34"); }},
      {"a negative PE rounds away from zero", "XSHG.ESA", PeerRecord().set(20064, -12345),
       [](const VTRealtime& r) { EXPECT_EQ(r.financial.PE, "-12.35"); }},
      {"PE of 0", "XSHG.ESA", PeerRecord().set(20064, 0),
       [](const VTRealtime& r) { EXPECT_EQ(r.financial.PE, "0.00"); }},
      {"PE of 0 at scale 1 is no -5.00", "XTST.ONE", PeerRecord().set(20064, 0),
       [](const VTRealtime& r) { EXPECT_EQ(r.financial.PE, "0.00"); }},
      {"PE at scale 1", "XTST.ONE", PeerRecord().set(20064, 7),
       [](const VTRealtime& r) { EXPECT_EQ(r.financial.PE, "7.00"); }},
      {"PE just below zero shows no sign", "XSHG.ESA", PeerRecord().set(20064, -4),
       [](const VTRealtime& r) { EXPECT_EQ(r.financial.PE, "0.00"); }},
      {"a negative book ratio is read signed", "XSHG.ESA", PeerRecord().set(45, k32 - 650),
       [](const VTRealtime& r) { EXPECT_EQ(r.financial.PBRate, "-0.65"); }},
      {"EPS and the amounts", "XSHG.ESA",
       PeerRecord().set(112, 1520).set(91, 300000000000).set(20063, 29352000000).set(110, 0),
       [](const VTRealtime& r) {
         // Earnings per share use the price scale as well: 1520 / 1000 is 1.52.
         EXPECT_EQ(r.financial.EPS, "1.52");
         // Large amounts are shortened with a Chinese unit: 300000000000 is three times 千亿 (10 to
         // the 11th).
         EXPECT_EQ(r.financial.totalValue, "3.00千亿");
         // This one stays below 千亿, so the smaller unit 亿 (10 to the 8th) applies: 29352000000 /
         // 100000000 is 293.52.
         EXPECT_EQ(r.financial.totalShares, "293.52亿");
         // An amount of 0 shows as dashes, unlike a PE of 0, which shows as 0.00.
         EXPECT_EQ(r.financial.circulationShares, "--");
       }},
      {"prices by the scale, ratios by their divisors", "XSHG.ESA",
       PeerRecord()
           .set(31, 10230).set(140, 10150).set(10018, 10160).set(332, 10330).set(333, 10100).set(10204, 10150)
           .set(20037, 80).set(97, 123).set(46, 215).set(34, 1050).set(20028, 11165).set(20029, 9135)
           .set(10178, k32 - 1).set(30, 1200).set(72, 100).set(20059, 240).set(10043, 500000).set(10044, 480000)
           .set(387, 12345600).set(8504, 98765432100).set(95, 1234).set(20033, 6000000).set(20034, 6345600),
       [](const VTRealtime& r) {
         EXPECT_DOUBLE_EQ(r.newPrice, 10.23);
         EXPECT_DOUBLE_EQ(r.preClosePrice, 10.15);
         // The previous close is also written into the stock itself, besides the snapshot.
         EXPECT_DOUBLE_EQ(r.stock->preClosePrice, 10.15);
         EXPECT_DOUBLE_EQ(r.openPrice, 10.16);
         EXPECT_DOUBLE_EQ(r.highPrice, 10.33);
         EXPECT_DOUBLE_EQ(r.lowPrice, 10.1);
         EXPECT_DOUBLE_EQ(r.closePrice, 10.15);
         EXPECT_FLOAT_EQ(r.priceChange, 0.08f);
         // The division happens in float and is widened afterwards. Comparing with the double
         // literal 0.0123 would fail, because the float result differs from it by far more than
         // the few units EXPECT_DOUBLE_EQ allows.
         EXPECT_DOUBLE_EQ(r.turnoverRation, static_cast<double>(123.0f / 10000.0f));
         // The amplitude has the divisor 100 (215 gives 2.15), whereas the volume ratio below has
         // 1000 (1050 gives 1.05).
         EXPECT_FLOAT_EQ(r.amplitude, 2.15f);
         EXPECT_FLOAT_EQ(r.volumeRatio, 1.05f);
         // The third decimal has to survive: 11165 / 1000 is 11.165, with no rounding to cents.
         EXPECT_DOUBLE_EQ(r.highLimitPrice, 11.165);
         EXPECT_DOUBLE_EQ(r.lowLimitPrice, 9.135);
         // Read as signed, the same bits would give -1.
         EXPECT_EQ(r.timestamp, k32 - 1) << "unsigned, widened";
         EXPECT_EQ(r.current, 1200);
         EXPECT_EQ(r.hand, 100);
         EXPECT_EQ(r.tradeMinutes, 240);
         EXPECT_EQ(r.totalBuy, 500000);
         EXPECT_EQ(r.totalSell, 480000);
         EXPECT_EQ(r.volume, 12345600);
         // This total is larger than 32 bits can hold, so the row also shows that it is carried in
         // 64 bits.
         EXPECT_EQ(r.totalMoney, 98765432100);
         EXPECT_EQ(r.amount, 1234);
         EXPECT_EQ(r.inside, 6000000);
         EXPECT_EQ(r.outside, 6345600);
       }},
      {"trade status text", "XSHG.ESA", PeerRecord().set(10135, "SUSP"),
       [](const VTRealtime& r) { EXPECT_EQ(r.tradeStatus, 8); }},
      {"an empty trade status text", "XSHG.ESA", PeerRecord(),
       [](const VTRealtime& r) { EXPECT_EQ(r.tradeStatus, -1) << "the template has the field"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, so the identity tags are added to a copy. Tags 48 and 167 are common to
    // the rows and are kept out of the table.
    PeerRecord record = c.record;
    record.set(48, "600000").set(167, c.codeType);
    c.check(*snapshot(record, c.codeType));
  }
}

TEST_F(AnswerConversionTest, TradeStatusTexts) {
  // The lookup is exact: lower-case "trade" and the empty text both give -1, so -1 stands for a
  // text that is not known.
  const std::pair<const char*, int32_t> cases[] = {
      {"PRETR", 17}, {"START", 18}, {"OCALL", 12}, {"TRADE", 19}, {"HALT", 7}, {"BREAK", 2},
      {"POSTR", 16}, {"ENDTR", 5},  {"SUSP", 8},   {"STOPT", 21}, {"trade", -1}, {"", -1},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(ZUQ7DataManager::getTradeStatus(text), code) << text;
}

// Both halves also carry fields that belong to the other kind of instrument, to prove that the
// code type, and not the presence of a field, decides what is read.
TEST_F(AnswerConversionTest, IndexesCarryBreadthAndLeadersStocksCarryQueuesAndFinancials) {
  PeerRecord index;
  // Tag 20064 is given a value on purpose: the PE of an index has to stay empty even though the
  // answer contains one.
  index.set(48, "000001").set(167, "XSHG.MRI").set(124, 1200).set(125, 800).set(126, 2100).set(20064, 12345);
  index.group(1009).push_back(PeerRecord().set(48, "600000").set(55, "浦发银行").set(167, "XSHG.ESA").set(31, 10230).set(20038, 79));
  // This leader has no tag 55, so its stock is expected to have an empty name.
  index.group(1010).push_back(PeerRecord().set(48, "600519").set(167, "XSHG.ESA").set(31, 1688000).set(20038, -83));
  // A buy queue entry that must be ignored, since the record is an index.
  index.group(10068).push_back(PeerRecord().set(20067, 10220).set(39, 1000));
  auto r = snapshot(index, "XSHG.MRI");
  EXPECT_EQ(r->riseCount, 1200);
  EXPECT_EQ(r->fallCount, 800);
  EXPECT_EQ(r->totalStocks, 2100);
  EXPECT_TRUE(r->buyPriceList.empty());
  EXPECT_TRUE(r->financial.PE.empty());
  EXPECT_TRUE(r->financial.totalValue.empty());
  ASSERT_EQ(r->riseLeading.size(), 1u);
  ASSERT_EQ(r->fallLeading.size(), 1u);
  EXPECT_EQ(r->riseLeading[0]->stock->stockName, "浦发银行");
  EXPECT_DOUBLE_EQ(r->riseLeading[0]->newPrice, 10.23);
  // Leaders use the same divisor as the snapshot itself: 79 / 10000 is 0.0079.
  EXPECT_FLOAT_EQ(r->riseLeading[0]->priceChangePercent, 0.0079f);
  EXPECT_DOUBLE_EQ(r->fallLeading[0]->newPrice, 1688.0);
  EXPECT_FLOAT_EQ(r->fallLeading[0]->priceChangePercent, -0.0083f);
  EXPECT_TRUE(r->fallLeading[0]->stock->stockName.empty());

  PeerRecord share;
  // The rise count and the leader added next must be ignored for a share, so riseCount is expected
  // to stay 0.
  share.set(48, "600000").set(167, "XSHG.ESA").set(124, 1200);
  share.group(1009).push_back(PeerRecord().set(48, "600000").set(167, "XSHG.ESA"));
  // Price and volume differ on each level, so a swapped order or side would show: level 1 buys at
  // 10220 (10.22) and level 5 sells at 10280 (10.28), with 5000 waiting on the fifth buy level.
  for (int level = 1; level <= 5; ++level) {
    share.group(10068).push_back(PeerRecord().set(20067, 10230 - 10 * level).set(39, 1000 * level));
    share.group(10069).push_back(PeerRecord().set(20067, 10230 + 10 * level).set(39, 900 * level));
  }
  auto s = snapshot(share);
  EXPECT_TRUE(s->riseLeading.empty());
  EXPECT_TRUE(s->fallLeading.empty());
  EXPECT_EQ(s->riseCount, 0);
  ASSERT_EQ(s->buyPriceList.size(), 5u);
  ASSERT_EQ(s->sellPriceList.size(), 5u);
  EXPECT_DOUBLE_EQ(s->buyPriceList[0].price, 10.22);
  EXPECT_EQ(s->buyPriceList[4].volume, 5000u);
  EXPECT_DOUBLE_EQ(s->sellPriceList[4].price, 10.28);
  // The share's record sets no PE, yet the text is 0.00 and not empty: financials are filled in
  // for a share, and a value that was not set reads as 0.
  EXPECT_EQ(s->financial.PE, "0.00");
}

// The conversion fills in the stock object the caller asked with and puts that same object into
// the snapshot, so whoever holds the stock sees the update.
TEST_F(AnswerConversionTest, RequestedStocksTakeTheAnswersIdentity) {
  auto requested = stock("600000", "XSHG.ESA", "浦发银行");
  PeerRecord body;
  // The type arrives in lower case while the stock is expected to keep the upper-case form.
  body.group(20030).push_back(PeerRecord().set(48, "600000").set(55, "").set(167, "xshg.esa").set(140, 10150));
  auto r = manager_->msgToRealtime(*decoder_.decode(3001, body), requested);
  EXPECT_EQ(r->stock, requested);
  EXPECT_EQ(requested->stockName, "浦发银行") << "an empty name keeps the name";
  EXPECT_EQ(requested->codeType(), "XSHG.ESA");
  EXPECT_DOUBLE_EQ(requested->preClosePrice, 10.15);

  // Without group 20030: all values 0, the identity kept, the previous close 0.
  auto empty = manager_->msgToRealtime(*decoder_.decode(3001, PeerRecord()), requested);
  EXPECT_EQ(empty->stock, requested);
  EXPECT_EQ(empty->newPrice, 0);
  EXPECT_EQ(empty->tradeStatus, 0) << "no status text at all";
  EXPECT_EQ(requested->stockCode, "600000");
  // The first answer had set this to 10.15, so an answer without a record overwrites the old
  // previous close and does not leave it standing.
  EXPECT_EQ(requested->preClosePrice, 0);
}

TEST_F(AnswerConversionTest, AnOtherThreadsAnswerReachesTheAskedStockOnlyOnTheMainThread) {
  // Screens read and write their stocks on the main thread while answers are converted on the
  // session's: the answer reads the copy taken when asking and hands its news over to the main queue.
  auto requested = stock("600000", "xshg.esa");
  // The copy is taken before the thread starts. From then on the conversion reads the identity
  // from the copy and uses the live stock only as the pointer to hand back.
  const VTStock asked = *requested;
  PeerRecord body;
  body.group(20030).push_back(
      PeerRecord().set(48, "600000").set(55, "浦发银行").set(167, "XSHG.ESA").set(140, 10150).set(31, 10220));
  auto message = decoder_.decode(3001, body);
  std::shared_ptr<VTRealtime> r;
  // Joining at once makes r readable here without a lock. It does not run the main queue, so the
  // update of the live stock is still waiting in it.
  std::thread([&] { r = manager_->msgToRealtime(*message, requested, &asked); }).join();

  EXPECT_EQ(r->stock, requested);
  EXPECT_DOUBLE_EQ(r->newPrice, 10.22) << "priced by the answer's market, not the lower-case one asked";
  // These three checks have to come before the run loop is turned below; afterwards the stock has
  // already received the answer's values.
  EXPECT_EQ(requested->stockName, "");
  EXPECT_EQ(requested->codeType(), "xshg.esa");
  EXPECT_EQ(requested->preClosePrice, 0);

  // The marker is queued after the conversion's own update. The main queue works in order, so once
  // the marker is set the update has run too, and the checks after it need no waiting of their
  // own.
  int marker = 0;
  tavi::dispatchMain([&] { marker = 1; });
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return marker == 1; }, 5));
  EXPECT_EQ(requested->stockName, "浦发银行");
  EXPECT_EQ(requested->codeType(), "XSHG.ESA");
  EXPECT_DOUBLE_EQ(requested->preClosePrice, 10.15);
}

// The records come in another order than the request, and code 000001 occurs in two markets. The
// list therefore has to follow the answer's order and match on code and market together, not on
// position or code alone.
TEST_F(AnswerConversionTest, ListRecordsFindTheirStocksByCodeAndMarket) {
  auto shanghai = stock("600000", "XSHG.ESA");
  auto shenzhen = stock("000001", "XSHE.ESA");
  const VTStockList requested = {shanghai, shenzhen};
  PeerRecord body;
  body.group(20030).push_back(PeerRecord().set(48, "000001").set(167, "XSHE.ESA").set(140, 11300));
  body.group(20030).push_back(PeerRecord().set(48, "600000").set(167, "XSHG.ESA").set(140, 10150));
  body.group(20030).push_back(PeerRecord().set(48, "000001").set(167, "XSHG.MRI").set(140, 3231020));
  body.group(20030).push_back(PeerRecord().set(48, "600001"));  // no code type: skipped
  auto list = manager_->msgToRealtimeList(*decoder_.decode(3001, body), &requested);
  ASSERT_EQ(list->size(), 4u) << "the template has 167, so the last record reads an empty code type";
  EXPECT_EQ((*list)[0]->stock, shenzhen);
  EXPECT_EQ((*list)[1]->stock, shanghai);
  EXPECT_DOUBLE_EQ(shenzhen->preClosePrice, 11.3);
  EXPECT_DOUBLE_EQ(shanghai->preClosePrice, 10.15);
  EXPECT_NE((*list)[2]->stock, shenzhen) << "the Shanghai index is no Shenzhen share";
  EXPECT_EQ((*list)[2]->stock->codeType(), "XSHG.MRI");
  EXPECT_DOUBLE_EQ((*list)[2]->preClosePrice, 3231.02);

  // A ranking answer has no requested stocks.
  auto ranking = manager_->convertAnswer(*decoder_.decode(5001, body), {});
  // The pointer form of any_cast gives null when the stored type differs, so a wrong result type
  // fails the assertion below and does not throw.
  const auto* ranked = std::any_cast<std::shared_ptr<VTRealtimeList>>(&ranking);
  ASSERT_TRUE(ranked && *ranked);
  ASSERT_EQ((*ranked)->size(), 4u);
  for (const auto& r : **ranked) EXPECT_TRUE(r->stock != shanghai && r->stock != shenzhen);
}

TEST_F(AnswerConversionTest, SectorListsReadGroup20070WhenThereIsNo20030) {
  PeerRecord body;
  // The sector record sits in group 20070 only; its price is scaled like the others, 12345 giving
  // 12.345.
  body.group(20070).push_back(PeerRecord().set(48, "BK0001").set(55, "银行").set(167, "XBHS.HY").set(31, 12345));
  auto members = manager_->msgToBlockStocks(*decoder_.decode(8001, body));
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ((*members)[0]->stock->stockName, "银行");
  EXPECT_DOUBLE_EQ((*members)[0]->newPrice, 12.345);

  // The ranking conversion has the same fallback to group 20070, checked with the same body.
  auto ranked = manager_->msgToRealtimeList(*decoder_.decode(5001, body), nullptr);
  ASSERT_EQ(ranked->size(), 1u);
  // With neither group present the result is an empty list and not a null pointer.
  EXPECT_EQ(manager_->msgToBlockStocks(*decoder_.decode(8002, PeerRecord()))->size(), 0u);
}

TEST_F(AnswerConversionTest, MarketInformation) {
  PeerRecord body;
  PeerRecord shanghai;
  // The market code is lower case here and is looked up as XSHG below, so the dictionary's keys
  // are upper case. The two dates differ by one day to reveal a mix-up of tags 230 and 75.
  shanghai.set(20018, "xshg").set(20019, "上海证券交易所").set(230, 20261214).set(75, 20261215).set(20021, 1).set(128, "UTC+8");
  PeerRecord shares;
  shares.set(167, "esa").set(20023, "A股").set(71, 2).set(20024, 1000).set(75, 20261215);
  // Each record of group 20025 is one trading period, with its start in tag 20026 and its end in
  // tag 20027.
  shares.group(20025).push_back(PeerRecord().set(20026, 930).set(20027, 1130));
  shares.group(20025).push_back(PeerRecord().set(20026, 1300).set(20027, 1500));
  shanghai.group(20022).push_back(shares);
  body.group(30065).push_back(shanghai);
  body.group(30065).push_back(PeerRecord().set(20019, "无代码"));  // no market code: skipped
  // A code alone is enough for a market to be listed; it then has no type items.
  body.group(30065).push_back(PeerRecord().set(20018, "XSHE"));
  const VTMarketDictionary markets = manager_->getMarketInfo(*decoder_.decode(2002, body));
  ASSERT_EQ(markets.size(), 2u);
  const VTMarket& m = markets.at("XSHG");
  EXPECT_EQ(m.marketName, "上海证券交易所");
  EXPECT_EQ(m.marketDate, 20261214);
  EXPECT_EQ(m.tradeDate, 20261215);
  EXPECT_TRUE(m.summerTimeFlag);
  EXPECT_EQ(m.timezone, "UTC+8");
  ASSERT_EQ(m.typeItems.size(), 1u);
  // The type record contains no market code of its own, so this value has to come from the market
  // record around it.
  EXPECT_EQ(m.typeItems[0].marketCode, "XSHG");
  EXPECT_EQ(m.typeItems[0].marketTypeCode, "ESA");
  EXPECT_EQ(m.typeItems[0].marketTypeName, "A股");
  EXPECT_EQ(m.typeItems[0].priceScale, 1000);
  EXPECT_EQ(m.typeItems[0].priceDecimal, 2);
  // Tag 72 was not set on the type, and the field then reads 0.
  EXPECT_EQ(m.typeItems[0].hand, 0);
  EXPECT_EQ(m.typeItems[0].tradeTimes, (std::vector<VTTradeTime>{{930, 1130}, {1300, 1500}}));
  EXPECT_TRUE(markets.at("XSHE").typeItems.empty());
}

TEST_F(AnswerConversionTest, SeriesKeepTheAnswersOrderAndRunningTotals) {
  auto s = stock("600000", "XSHG.ESA");
  PeerRecord trend;
  // Running totals: they must arrive as 100, 250 and 400, not as the differences 100, 150 and 150.
  const int64_t volumes[] = {100, 250, 400};
  for (int i = 0; i < 3; ++i) {
    trend.group(20043).push_back(
        PeerRecord().set(44, 10200 + i).set(49, 10210).set(50, 10215).set(10014, 930 + i).set(387, volumes[i]).set(8504, 1000 * volumes[i]));
  }
  auto t = manager_->msgToTrendData(*decoder_.decode(6001, trend), s.get());
  ASSERT_EQ(t->itemGroups.size(), 1u);
  ASSERT_EQ(t->itemGroups[0].items.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t->itemGroups[0].items[i].vol, volumes[i]);
    EXPECT_EQ(t->itemGroups[0].items[i].money, 1000 * volumes[i]);
    EXPECT_EQ(t->itemGroups[0].items[i].time, 930 + i);
  }
  EXPECT_DOUBLE_EQ(t->itemGroups[0].items[1].price, 10.201);
  // Tags 49 and 50 carry different values, so 10.215 proves that the average is taken from tag 50.
  EXPECT_DOUBLE_EQ(t->itemGroups[0].items[0].wavg, 10.215);
  // An answer without points still has one item group, which is why index 0 can be read here
  // without checking the size.
  EXPECT_TRUE(manager_->msgToTrendData(*decoder_.decode(6001, PeerRecord()), s.get())->itemGroups[0].items.empty());

  PeerRecord kline;
  // The period is taken from the answer's own tag 20044, not from the request.
  kline.set(20044, 6);
  // The four prices are all different, so an exchange of open, high, low or close would fail a
  // check.
  kline.group(20050).push_back(PeerRecord().set(10204, 10200).set(10018, 10150).set(333, 10100).set(332, 10300)
                                   .set(8504, 1000000).set(387, 10000).set(20041, 20261210).set(10014, 1500));
  auto k = manager_->msgToKline(*decoder_.decode(6002, kline), s.get());
  EXPECT_EQ(k->period, 6);
  ASSERT_EQ(k->klineDatas->size(), 1u);
  const VTStockKlineItem& bar = k->klineDatas->at(0);
  EXPECT_DOUBLE_EQ(bar.closePrice, 10.2);
  EXPECT_DOUBLE_EQ(bar.openPrice, 10.15);
  EXPECT_DOUBLE_EQ(bar.lowPrice, 10.1);
  EXPECT_DOUBLE_EQ(bar.highPrice, 10.3);
  EXPECT_EQ(bar.money, 1000000);
  EXPECT_EQ(bar.volume, 10000);
  EXPECT_EQ(bar.date, 20261210);
  EXPECT_EQ(bar.time, 1500);

  PeerRecord ticks;
  // The time is expected to come through as the raw number 93000123, with no conversion, and a 1
  // in tag 109 marks the deal as started by the buyer.
  ticks.group(106).push_back(PeerRecord().set(44, 10230).set(387, 300).set(20014, 93000123).set(109, 1));
  auto d = manager_->msgToTick(*decoder_.decode(6005, ticks), s.get());
  // A stock is passed in, and the price scale depends on it, but the result does not carry it.
  EXPECT_FALSE(d->stock);
  ASSERT_EQ(d->dealItems->size(), 1u);
  EXPECT_DOUBLE_EQ(d->dealItems->at(0).price, 10.23);
  EXPECT_EQ(d->dealItems->at(0).volume, 300);
  EXPECT_EQ(d->dealItems->at(0).time, 93000123);
  EXPECT_TRUE(d->dealItems->at(0).isBuyerInitiated());
}

TEST_F(AnswerConversionTest, SearchAnswersAndUnknownFunctions) {
  PeerRecord body;
  // Search results also come in group 20030. The lower-case type checks that the code type is
  // turned to upper case here as well.
  body.group(20030).push_back(PeerRecord().set(48, "00700").set(55, "腾讯控股").set(167, "xhkg-m.es"));
  auto stocks = manager_->msgToStocks(*decoder_.decode(3002, body));
  ASSERT_EQ(stocks->size(), 1u);
  EXPECT_EQ((*stocks)[0]->stockName, "腾讯控股");
  EXPECT_EQ((*stocks)[0]->codeType(), "XHKG-M.ES");

  // Function 1003 has no case in convertAnswer, so the result is an empty std::any, which a stored
  // callback would turn into a null pointer.
  EXPECT_FALSE(manager_->convertAnswer(*decoder_.decode(1003, PeerRecord()), {}).has_value());
  // A realtime answer for a request that named neither a stock nor a list.
  EXPECT_FALSE(manager_->convertAnswer(*decoder_.decode(3001, body), {}).has_value());
}

}  // namespace
}  // namespace quote_test
