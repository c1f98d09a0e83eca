/*
 * Checks the market-information cache, its file form and the quote colours through the public
 * operations of VTQuoteUtils. The cache tests merge markets built by small helpers, look values up
 * by code type, then open a second instance on the same file to stand for a restarted process.
 * Merges save in the background, so a test calls waitForPendingSaves before it reads the file
 * back. The colour tests touch no market data, but those that go through the shared instance set
 * up a temporary home first, because creating that instance reads a file.
 */
#include "quotekit/model/quote_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/exit_testing.h"
#include "platform/foundation/files.h"
#include "platform/foundation/plist.h"

namespace quote_utils_test {

// The default sessions equal those an unknown type falls back to, so a test that must tell a known
// type from an unknown one has to look at another field or pass other sessions.
VTTypeItem typeItem(const std::string& market, const std::string& type, int32_t scale, int32_t decimals,
                    std::vector<VTTradeTime> sessions = {{930, 1130}, {1300, 1500}}) {
  VTTypeItem item;
  item.marketCode = market;
  item.marketTypeCode = type;
  item.marketTypeName = type + " name";
  item.priceScale = scale;
  item.priceDecimal = decimals;
  item.tradeDate = 20261214;
  item.hand = 100;
  item.tradeTimes = std::move(sessions);
  return item;
}

// Callers use the same code as the dictionary key. The summer-time flag is set for XNYS alone, so
// a round trip with XNYS and another market covers both values of the flag.
VTMarket market(const std::string& code, std::vector<VTTypeItem> items) {
  VTMarket market;
  market.marketCode = code;
  market.marketName = code + " market";
  market.marketDate = 20261214;
  market.tradeDate = 20261214;
  market.timezone = "+08:00";
  market.summerTimeFlag = code == "XNYS";
  market.typeItems = std::move(items);
  return market;
}

// The code type is the part that picks the cache entry; the stock code is the same for all stocks
// built here and plays no part in the lookups.
VTStock stockOf(const std::string& codeType) {
  VTStock stock;
  stock.stockCode = "600000";
  stock.setCodeType(codeType);
  return stock;
}

// googletest builds a new fixture for each test, so each one starts with its own temporary home
// and no cache file. Instances declared in a test body are destroyed before home_, and their
// destructor waits for saves, so no save outlives the folder it writes to.
class VTQuoteUtilsCacheTest : public ::testing::Test {
 protected:
  std::string path() const { return tavi::joinPath(home_.path(), "marketInfo"); }

  tavi::ScopedTemporaryHome home_;
};

// A save the process is still running when it exits has written its file, and its thread has
// ended, before the exit-time destructors run. Run in a process of its own.
TEST_F(VTQuoteUtilsCacheTest, ASaveUnderWayAtExitFinishesBeforeTheDestructors) {
  // The threadsafe style starts the test program afresh for the child instead of continuing from a
  // bare fork, which matters because the statement starts worker threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child merges one market and exits at once, with no wait of its own. The instance is never
  // deleted, so its destructor cannot do the waiting; the exit itself has to let the save finish.
  EXPECT_EXIT(
      {
        const std::string home = home_.path();
        tavi::exit_testing::expectNoThreadLeftAtExit([home, file = path()] {
          VTQuoteUtils restarted(file);
          restarted.readMarketInfoFromFile();
          // Read before the folder is removed. In the return below the removal comes first in the
          // condition, so it happens even when the save did not arrive; std::exit does not destroy
          // the fixture that would otherwise clean up.
          const bool saved = restarted.hasTypeItem("XSHG.ESA");
          return tavi::removeItem(home) && saved;  // the home outlives the test in this process
        });
        auto* utils = new VTQuoteUtils(path());  // kept for the process, as the shared one is
        utils->updateMaketInfo({{"XSHG", market("XSHG", {typeItem("XSHG", "ESA", 1000, 2)})}});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Times are decimal HHMM numbers, so minutes come from hours and minutes taken apart, not from
// plain subtraction: 930 to 1200 is 150 minutes, not 270.
TEST(VTTypeItemTest, TradeMinutes) {
  struct Case {
    std::vector<VTTradeTime> sessions;
    int32_t minutes;
  };
  // A close before the open runs past midnight: 2100 to 230 is 3 hours to midnight plus 2.5 after
  // it, 330 minutes. A close equal to the open counts as a whole day, 1440, and not as 0; no
  // session at all gives 0.
  const Case cases[] = {
      {{{930, 1130}, {1300, 1500}}, 240},
      {{{2100, 230}}, 330},
      {{{900, 900}}, 1440},
      {{}, 0},
      {{{930, 1200}, {1300, 1610}}, 340},
      {{{2100, 230}, {900, 1015}, {1030, 1130}, {1330, 1500}}, 330 + 75 + 60 + 90},
  };
  for (const auto& c : cases) {
    VTTypeItem item;
    item.tradeTimes = c.sessions;
    EXPECT_EQ(item.tradeMins(), c.minutes);
  }
}

// No stock and an unknown type are separate cases: decimals are 0 against 2, minutes 0 against
// 240, and sessions nullopt against the default pair. Only the scale is 1 for both, which keeps it
// usable as a divisor.
TEST_F(VTQuoteUtilsCacheTest, UnknownTypesAndMissingStocksGetTheDefaults) {
  VTQuoteUtils utils(path());
  VTStock unknown = stockOf("XSHG.ESA");
  EXPECT_EQ(utils.getPriceScale(&unknown), 1);
  EXPECT_EQ(utils.getPriceDecimal(&unknown), 2);
  EXPECT_EQ(utils.getOpenCloseTime(&unknown), (std::vector<VTTradeTime>{{930, 1130}, {1300, 1500}}));
  EXPECT_EQ(utils.getTradeMins(&unknown), 240);

  EXPECT_EQ(utils.getPriceScale(nullptr), 1);
  EXPECT_EQ(utils.getPriceDecimal(nullptr), 0);
  EXPECT_EQ(utils.getOpenCloseTime(nullptr), std::nullopt);
  EXPECT_EQ(utils.getTradeMins(nullptr), 0);
}

TEST_F(VTQuoteUtilsCacheTest, LookupsByCodeType) {
  VTQuoteUtils utils(path());
  // ZERO and NEG carry scales that cannot serve as divisors, and XDCE has a session past midnight.
  utils.updateMaketInfo({
      {"XSHG", market("XSHG", {typeItem("XSHG", "ESA", 1000, 2), typeItem("XSHG", "ZERO", 0, 0, {}),
                               typeItem("XSHG", "NEG", -100, 3)})},
      {"XHKG-M", market("XHKG-M", {typeItem("XHKG-M", "ES", 1000, 3, {{930, 1200}, {1300, 1600}})})},
      {"XDCE", market("XDCE", {typeItem("XDCE", "F", 10, 1, {{2100, 230}, {900, 1015}})})},
  });
  struct Case {
    const char* codeType;
    int32_t scale, decimals, minutes;
    size_t sessions;
  };
  // Scales of 0 and -100 read as 1 while their decimals come back as stored. XDCE.F adds 330
  // minutes for 2100 to 230 and 75 for 900 to 1015, giving 405.
  const Case cases[] = {
      {"XSHG.ESA", 1000, 2, 240, 2},
      {"XSHG.ZERO", 1, 0, 0, 0},  // an empty session list stays empty: no defaults for a known type
      {"XSHG.NEG", 1, 3, 240, 2},
      {"XHKG-M.ES", 1000, 3, 330, 2},
      {"XDCE.F", 10, 1, 405, 2},
      {"xshg.esa", 1, 2, 240, 2},  // looked up as written, so a lower-case type is unknown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeType);
    VTStock stock = stockOf(c.codeType);
    EXPECT_EQ(utils.getPriceScale(&stock), c.scale);
    EXPECT_EQ(utils.getPriceDecimal(&stock), c.decimals);
    EXPECT_EQ(utils.getTradeMins(&stock), c.minutes);
    // The optional can be dereferenced unchecked because a stock is given; nullopt is the answer
    // for a null stock alone.
    EXPECT_EQ(utils.getOpenCloseTime(&stock)->size(), c.sessions);
  }
  utils.waitForPendingSaves();
}

// The cache keeps two views that drift apart on purpose: the type map only grows, while a market's
// own list is replaced by the newest answer. The file is written from the markets, so the
// difference shows after a restart.
TEST_F(VTQuoteUtilsCacheTest, MergeUpdatesKnownTypesAndNeverRemovesThem) {
  VTQuoteUtils utils(path());
  utils.updateMaketInfo({{"XSHG", market("XSHG", {typeItem("XSHG", "ESA", 1000, 2), typeItem("XSHG", "MRI", 1000, 2)})},
                         {"XSHE", market("XSHE", {typeItem("XSHE", "ESA", 1000, 2)})}});

  // Each field a merge takes over differs from the first answer, so one left behind would show
  // below.
  VTTypeItem changed = typeItem("XSHG", "ESA", 10000, 3, {{1000, 1100}});
  changed.marketTypeName = "A shares";
  changed.hand = 200;
  changed.tradeDate = 20261215;
  utils.updateMaketInfo({{"XSHG", market("XSHG", {changed})}});

  VTTypeItem merged = *utils.typeItem("XSHG.ESA");
  EXPECT_EQ(merged.marketTypeName, "A shares");
  EXPECT_EQ(merged.priceScale, 10000);
  EXPECT_EQ(merged.priceDecimal, 3);
  EXPECT_EQ(merged.hand, 200);
  EXPECT_EQ(merged.tradeDate, 20261215);
  EXPECT_EQ(merged.tradeTimes, (std::vector<VTTradeTime>{{1000, 1100}}));
  // The type the new answer left out stays for the rest of the run; the other market stays too.
  EXPECT_TRUE(utils.hasTypeItem("XSHG.MRI"));
  // The second answer named XSHG only, so XSHE is untouched, and the XSHG list shrinks from two
  // items to one although XSHG.MRI is still found in the type map.
  EXPECT_EQ(utils.marketItems().size(), 2u);
  EXPECT_EQ(utils.marketItems().at("XSHG").typeItems.size(), 1u);

  // ...but the file holds only what the markets list now, so after a restart it is unknown.
  utils.waitForPendingSaves();
  VTQuoteUtils restarted(path());
  restarted.readMarketInfoFromFile();
  EXPECT_TRUE(restarted.hasTypeItem("XSHG.ESA"));
  EXPECT_FALSE(restarted.hasTypeItem("XSHG.MRI"));
  EXPECT_TRUE(restarted.hasTypeItem("XSHE.ESA"));
}

// An empty answer counts as an update: it sets hasUpdate, which keeps a later file read from
// restoring anything, and it leaves a valid file whose root is an empty dictionary.
TEST_F(VTQuoteUtilsCacheTest, EmptyUpdateStillMarksAndRewritesTheFile) {
  VTQuoteUtils utils(path());
  EXPECT_FALSE(utils.hasUpdate());
  EXPECT_TRUE(utils.updateMaketInfo({}));
  utils.waitForPendingSaves();
  EXPECT_TRUE(utils.hasUpdate());
  EXPECT_TRUE(utils.marketItems().empty());
  auto file = tavi::readPlistFile(path());
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->isDictionary());
  EXPECT_TRUE(file->asDictionary().empty());
}

TEST_F(VTQuoteUtilsCacheTest, FileRoundTripKeepsEverything) {
  VTQuoteUtils utils(path());
  VTMarketDictionary markets = {
      {"XSHG", market("XSHG", {typeItem("XSHG", "ESA", 1000, 2), typeItem("XSHG", "D", 1000, 3, {})})},
      {"XNYS", market("XNYS", {typeItem("XNYS", "ES", 1000, 3, {{2130, 400}})})},
      {"XBUS", market("XBUS", {})},
  };
  // An empty text is left out of the file and must read back as empty, or the comparison of whole
  // markets below fails.
  markets["XBUS"].timezone.clear();
  utils.updateMaketInfo(markets);
  utils.waitForPendingSaves();

  VTQuoteUtils restarted(path());
  restarted.readMarketInfoFromFile();
  EXPECT_EQ(restarted.marketItems(), markets);
  // Two types from XSHG and one from XNYS; XBUS has none but still comes back as a market.
  EXPECT_EQ(restarted.marketTypeMap().size(), 3u);
  EXPECT_EQ(restarted.typeItem("XNYS.ES")->hand, 100);
  // 2130 to 400 crosses midnight: 150 minutes before it and 240 after it.
  EXPECT_EQ(restarted.typeItem("XNYS.ES")->tradeMins(), 390);
  VTStock bond = stockOf("XSHG.D");
  // The empty session list is not in the file, yet the restored type is known, so the answer is 0
  // and not the 240 of an unknown type.
  EXPECT_EQ(restarted.getTradeMins(&bond), 0);

  auto file = tavi::readPlistFile(path());
  ASSERT_TRUE(file);
  const tavi::PlistValue* shanghai = file->find("XSHG");
  ASSERT_TRUE(shanghai);
  // The flag has to be stored as a plist boolean, not as the number 0 or 1, though the reader
  // accepts a number too.
  EXPECT_EQ(shanghai->find("summerTimeFlag")->type(), tavi::PlistValue::Type::Boolean);
  const auto& item = shanghai->find("typeItems")->asArray().at(0);
  EXPECT_EQ(item.find("priceUnit")->asInteger(), 1000);
  EXPECT_EQ(item.find("marketTypeCode")->asString(), "ESA");
  EXPECT_FALSE(shanghai->find("typeItems")->asArray().at(1).find("tradeTimes"));
  EXPECT_FALSE(file->find("XBUS")->find("timezone"));
  EXPECT_FALSE(file->find("XBUS")->find("typeItems"));
}

TEST_F(VTQuoteUtilsCacheTest, ReaderTakesTheEnclosingMarketCodeAndSkipsWhatItCannotUse) {
  using tavi::PlistArray;
  using tavi::PlistDictionary;
  using tavi::PlistValue;
  // Each value has a kind other than the one the writer uses, and must still convert: the text
  // "1000" to 1000, 2.0 to 2 and true to 1. The junk session is dropped without losing the valid
  // one after it.
  PlistDictionary foreignItem{{"marketCode", "ELSEWHERE"}, {"marketTypeCode", "ESA"}, {"priceUnit", "1000"},
                              {"priceDecimal", 2.0}, {"hand", true},
                              {"tradeTimes", PlistArray{PlistValue("junk"), PlistDictionary{{"openTime", 930},
                                                                                           {"closeTime", 1130}}}}};
  // The market is filed under its own marketCode, not under "file-key". A market without a code, a
  // value that is no dictionary and the type item 7 are each skipped without stopping the read.
  PlistDictionary root{
      {"file-key", PlistDictionary{{"marketCode", "XSHG"}, {"summerTimeFlag", 1}, {"marketDate", "20261214"},
                                   {"typeItems", PlistArray{PlistValue(foreignItem), PlistValue(7)}}}},
      {"no-code", PlistDictionary{{"marketName", "lost"}}},
      {"not-a-market", PlistValue("text")},
  };
  ASSERT_TRUE(tavi::writePlistFile(path(), PlistValue(root)));

  VTQuoteUtils utils(path());
  utils.readMarketInfoFromFile();
  auto markets = utils.marketItems();
  ASSERT_EQ(markets.size(), 1u);
  const VTMarket& shanghai = markets.at("XSHG");
  EXPECT_TRUE(shanghai.summerTimeFlag);
  EXPECT_EQ(shanghai.marketDate, 20261214);
  ASSERT_EQ(shanghai.typeItems.size(), 1u);
  VTTypeItem item = *utils.typeItem("XSHG.ESA");
  // The enclosing market's code wins over the item's own "ELSEWHERE", which is why the lookup by
  // XSHG.ESA finds it.
  EXPECT_EQ(item.marketCode, "XSHG");
  EXPECT_EQ(item.priceScale, 1000);
  EXPECT_EQ(item.priceDecimal, 2);
  EXPECT_EQ(item.hand, 1);
  EXPECT_EQ(item.tradeTimes, (std::vector<VTTradeTime>{{930, 1130}}));
}

TEST_F(VTQuoteUtilsCacheTest, FileIsIgnoredOnceTheServerHasAnswered) {
  VTQuoteUtils writer(path());
  writer.updateMaketInfo({{"XSHG", market("XSHG", {typeItem("XSHG", "ESA", 1000, 2)})}});
  writer.waitForPendingSaves();

  // The file holds XSHG when this instance merges XSHE. Reading it afterwards must not bring back
  // older data over an answer that has already arrived.
  VTQuoteUtils utils(path());
  utils.updateMaketInfo({{"XSHE", market("XSHE", {typeItem("XSHE", "ESA", 100, 2)})}});
  utils.readMarketInfoFromFile();
  EXPECT_FALSE(utils.hasTypeItem("XSHG.ESA"));
  utils.waitForPendingSaves();
}

TEST_F(VTQuoteUtilsCacheTest, MissingOrBrokenFileRestoresNothing) {
  VTQuoteUtils missing(path());
  missing.readMarketInfoFromFile();
  EXPECT_TRUE(missing.marketItems().empty());

  // Cut off in the middle, so the parse fails; the array written further down parses well but has
  // the wrong kind of root. Both must leave the cache empty.
  ASSERT_TRUE(tavi::writeFileAtomically(path(), "<plist><dict><key>XSHG</key>"));
  VTQuoteUtils broken(path());
  broken.readMarketInfoFromFile();
  EXPECT_TRUE(broken.marketItems().empty());

  ASSERT_TRUE(tavi::writePlistFile(path(), tavi::PlistValue(tavi::PlistArray{tavi::PlistValue(1)})));
  VTQuoteUtils array(path());
  array.readMarketInfoFromFile();
  EXPECT_TRUE(array.marketItems().empty());
}

TEST_F(VTQuoteUtilsCacheTest, SharedInstanceUsesTheDocumentsFolder) {
  VTQuoteUtils& shared = VTQuoteUtils::shareInstance();
  EXPECT_EQ(&shared, &VTQuoteUtils::shareInstance());
  // The path follows the home in force at the call, so this holds even if another test created the
  // shared instance under a different home.
  EXPECT_EQ(shared.filePath(), tavi::joinPath(tavi::documentsDirectory(), "marketInfo"));
}

TEST_F(VTQuoteUtilsCacheTest, ConcurrentMergesAndLookupsStayConsistent) {
  VTQuoteUtils utils(path());
  VTStock stock = stockOf("XSHG.ESA");
  std::thread merger([&] {
    for (int i = 1; i <= 50; ++i) {
      utils.updateMaketInfo({{"XSHG", market("XSHG", {typeItem("XSHG", "ESA", 1000 * i, 2)})}});
    }
  });
  for (int i = 0; i < 200; ++i) {
    int32_t scale = utils.getPriceScale(&stock);
    // The scale is 1 until the first merge lands, then a multiple of 1000; anything else would be
    // a half-merged entry.
    EXPECT_TRUE(scale == 1 || scale % 1000 == 0);
  }
  // Join first: only then have all 50 saves been started, so the wait that follows covers the last
  // one, whose scale is 50 * 1000.
  merger.join();
  utils.waitForPendingSaves();
  VTQuoteUtils restarted(path());
  restarted.readMarketInfoFromFile();
  // Saves are written in the order of their snapshots, so the last merge is what the file holds.
  EXPECT_EQ(restarted.getPriceScale(&stock), 50000);
}

// ---- Colours ------------------------------------------------------------------------------

TEST(VTQuoteColorTest, ColourOfANewPriceAgainstThePrevious) {
  tavi::ScopedTemporaryHome home;  // the shared instance reads its file on first use
  VTQuoteUtils& utils = VTQuoteUtils::shareInstance();
  const VTColor rise = utils.riseColor(), fall = utils.fallColor(), stable = utils.stableColor();
  EXPECT_EQ(rise.hexString(), "#ED3331");
  EXPECT_EQ(fall.hexString(), "#249B3A");
  EXPECT_EQ(stable.hexString(), "#A3A3A3");

  struct Case {
    double previous, current;
    VTColor expected;
  };
  // A new price of 0 or -1 is below 10.00 and still gets the rise colour, since falling requires a
  // new price above 0.
  const Case cases[] = {
      {10.00, 9.99, fall}, {10.00, 10.01, rise}, {10.00, 10.00, stable},
      {10.00, 0, rise},    {10.00, -1, rise},    {0, 5, rise},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VTQuoteUtils::getColorWithPrevPrice(c.previous, c.current), c.expected)
        << c.previous << " -> " << c.current;
  }

  // Only the rise role is given, so the falling case below has to fall back to the shared fall
  // colour.
  VTColorOptions options;
  options.riseColor = VTColor{1, 1, 1, 1};
  EXPECT_EQ(VTQuoteUtils::getColorWithPrevPrice(1, 2, &options), (VTColor{1, 1, 1, 1}));
  EXPECT_EQ(VTQuoteUtils::getColorWithPrevPrice(2, 1, &options), fall);

  EXPECT_EQ(VTQuoteUtils::getColorWithPriceChange(0.01), rise);
  EXPECT_EQ(VTQuoteUtils::getColorWithPriceChange(-0.01), fall);
  EXPECT_EQ(VTQuoteUtils::getColorWithPriceChange(0.0), stable);
  EXPECT_EQ(VTQuoteUtils::getColorWithPriceChange(-0.0), stable);
  // NaN is neither above nor below 0, so both comparisons fail and the stable colour is left.
  EXPECT_EQ(VTQuoteUtils::getColorWithPriceChange(std::nan("")), stable);
}

// Works on an instance of its own, so the shared colours that the other tests compare with stay as
// they are.
TEST(VTQuoteColorTest, SettingColoursReplacesOnlyTheGivenRoles) {
  VTQuoteUtils utils("");
  const VTColor rise = utils.riseColor(), stable = utils.stableColor();
  const VTColor blue{0, 0, 1, 1};
  utils.setRiseColor(std::nullopt, blue, std::nullopt);
  EXPECT_EQ(utils.riseColor(), rise);
  EXPECT_EQ(utils.fallColor(), blue);
  EXPECT_EQ(utils.stableColor(), stable);
}

TEST(VTQuoteColorTest, HexTexts) {
  // Surrounding white space is trimmed and lower-case digits are accepted; ed, 33 and 31 are 237,
  // 51 and 49.
  auto red = VTColor::colorWithHex(" #ed3331\n");
  ASSERT_TRUE(red);
  EXPECT_EQ(std::lround(red->red * 255), 237);
  EXPECT_EQ(std::lround(red->green * 255), 51);
  EXPECT_EQ(std::lround(red->blue * 255), 49);
  EXPECT_EQ(red->alpha, 1);
  EXPECT_DOUBLE_EQ(VTColor::colorWithHex("#ed333180")->alpha, 128 / 255.0);
  // An alpha pair that is not hexadecimal gives full opacity, whereas a bad red pair, as in
  // "#zz3331" below, rejects the whole text.
  EXPECT_EQ(VTColor::colorWithHex("#ed3331zz")->alpha, 1);

  for (const char* bad : {"ed3331", "#ed333", "#zz3331", "", "#ed33311"}) {
    EXPECT_FALSE(VTColor::colorWithHex(bad)) << bad;
  }
  // With an explicit alpha the reading is looser: "x" passes in the place of "#", and the red pair
  // "f-" counts as its leading digit, 15.
  auto anySign = VTColor::colorWithHex("xed3331", 0.5);
  ASSERT_TRUE(anySign);
  EXPECT_EQ(*anySign, (VTColor{red->red, red->green, red->blue, 0.5}));
  EXPECT_EQ(VTColor::colorWithHex("#f-3331", 1)->red, static_cast<float>(15 / 255.0f));

  EXPECT_EQ(red->hexString(), "#ED3331");
  // Alpha is written only when it is not 1, and is cut rather than rounded: 0.5 * 255 is 127.5,
  // written as 7F.
  EXPECT_EQ((VTColor{red->red, red->green, red->blue, 0.5}).hexString(), "#ED33317F");
}

// A channel kept as n / 255 can come back a hair under n, and cutting it to an integer would then
// print n - 1. Red and green each run through all 256 values.
TEST(VTQuoteColorTest, EverySixDigitColourReadsBackTheSameDigits) {
  // Room for "#", six digits and the closing null.
  char text[8];
  for (int value = 0; value < 256; ++value) {
    std::snprintf(text, sizeof text, "#%02X%02X%02X", value, 255 - value, value / 2);
    auto colour = VTColor::colorWithHex(text);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->hexString(), text);
  }
}

}  // namespace quote_utils_test
