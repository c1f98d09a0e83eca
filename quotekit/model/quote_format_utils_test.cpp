/*
 * Checks the display texts mostly through tables of inputs and expected results, each failure
 * naming its input. Only the price tests need the fixture, which fills the shared market cache
 * with two code types before each test and waits for its saves afterwards. The other tests call
 * the stateless formatters directly. Many rows sit on either side of a limit where the unit, the
 * rounding or the fallback changes.
 */
#include "quotekit/model/quote_format_utils.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "quotekit/model/quote_utils.h"

namespace {

using F = VTQuoteFormatUtils;

// The shared cache knows "XSHG.ESA" (scale 1000, 2 decimals) and "XSHG.EU" (scale 1000, 3 decimals).
class VTQuoteFormatUtilsTest : public ::testing::Test {
 protected:
  // The two types share a scale and differ only in decimals, so a price text shows which type was
  // looked up. The type given to unknown_ is left out of the market on purpose, to reach the
  // fallbacks.
  void SetUp() override {
    VTTypeItem shares, funds;
    shares.marketCode = funds.marketCode = "XSHG";
    shares.marketTypeCode = "ESA";
    funds.marketTypeCode = "EU";
    shares.priceScale = funds.priceScale = 1000;
    shares.priceDecimal = 2;
    funds.priceDecimal = 3;
    VTMarket market;
    market.marketCode = "XSHG";
    market.typeItems = {shares, funds};
    // Goes to the process-wide instance the formatters themselves ask, as they take no cache
    // argument.
    VTQuoteUtils::shareInstance().updateMaketInfo({{"XSHG", market}});
    share_.setCodeType("XSHG.ESA");
    fund_.setCodeType("XSHG.EU");
    unknown_.setCodeType("XNAS.ES");
  }
  // Runs before the fixture's members are destroyed, so pending saves finish while home_ still
  // exists.
  void TearDown() override { VTQuoteUtils::shareInstance().waitForPendingSaves(); }

  tavi::ScopedTemporaryHome home_;
  VTStock share_, fund_, unknown_;
};

// A null stock and an unknown code type must behave alike: two decimals for the text and a scale
// of 1 for the raw price.
TEST_F(VTQuoteFormatUtilsTest, PricesByCodeType) {
  EXPECT_EQ(F::priceToString(10.5, nullptr), "10.50");
  EXPECT_EQ(F::priceToString(10.5, &fund_), "10.500");
  EXPECT_EQ(F::priceToString(10.5, &unknown_), "10.50");
  // -0.125 is exact in binary and lies halfway between two texts; the tie goes to the even digit,
  // hence -0.12 and not -0.13.
  EXPECT_EQ(F::priceToString(-0.125, &share_), "-0.12");
  for (const VTStock* stock : std::initializer_list<const VTStock*>{nullptr, &share_, &fund_}) {
    EXPECT_EQ(F::priceToString(0, stock), "--");
  }
  EXPECT_DOUBLE_EQ(F::formatPrice(12345, &share_), 12.345);
  EXPECT_DOUBLE_EQ(F::formatPrice(12345, &unknown_), 12345);
  EXPECT_DOUBLE_EQ(F::formatPrice(12345, nullptr), 12345);
}

TEST(VTQuoteFormatTest, NumbersTimesAndDates) {
  EXPECT_EQ(F::formatPercent(0.0123), "1.23%");
  EXPECT_EQ(F::formatPercent(-0.05), "-5.00%");
  EXPECT_EQ(F::formatPercent(0), "0.00%");
  // Counts of 5, 7 and -1 lie outside 0 to 4 and all give six decimals.
  const std::pair<int32_t, const char*> decimals[] = {
      {0, "3"}, {1, "3.1"}, {2, "3.14"}, {3, "3.142"}, {4, "3.1416"}, {5, "3.141593"}, {7, "3.141593"}, {-1, "3.141593"}};
  for (const auto& [count, text] : decimals) EXPECT_EQ(F::formatDouble(3.14159265, count), text) << count;
  // An hour below ten reaches the formatter as a five-digit integer, so the zero in front must
  // come from the padding.
  EXPECT_EQ(F::formatTime(93005), "09:30:05");
  EXPECT_EQ(F::formatTime(150000), "15:00:00");
  EXPECT_EQ(F::formatDate(20160305), "2016-3-5");
  EXPECT_EQ(F::formatDate(20161231), "2016-12-31");
}

TEST(VTQuoteFormatTest, AmountsWithUnits) {
  struct Case {
    int64_t amount, multiple;
    const char* text;
  };
  // The first row passes a multiple of 0, which counts as 1. 99999 and 100000 stand on either side
  // of the first unit, and 50 x 3 shows that the multiple is applied before a unit is chosen.
  const Case cases[] = {
      {99999, 0, "99999"},
      {100000, 1, "10.00万"},
      {123456789, 1, "1.23亿"},
      {100000000000, 1, "1.00千亿"},
      {-5, 1, "-5"},
      {50, 3, "150"},
      {0, 1, "--"},
      {0, 7, "--"},
      {12345678, 1, "1234.57万"},
      // Just below a unit, the two decimals would round up to a full unit: shown in the next one.
      {99999999, 1, "1.00亿"},
      {99994999, 1, "9999.50万"},
      {99999999999, 1, "1.00千亿"},
      {99949999999, 1, "999.50亿"},
      // Negative amounts take the same units as positive ones.
      {-123456789, 1, "-1.23亿"},
      {-99999999, 1, "-1.00亿"},
      {-100000, 1, "-10.00万"},
      {-200000000000, 1, "-2.00千亿"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(F::amountToString(c.amount, c.multiple), c.text) << c.amount << " x " << c.multiple;
  }
}

TEST(VTQuoteFormatTest, VolumesInLots) {
  struct Case {
    int64_t shares;
    const char* text;
  };
  // Cutting happens at the lot and rounding at the unit: 12345678 shares are cut to 123456 lots,
  // and 12.3456万 then prints as 12.35. 99 shares make "0手" and not "--", which is kept for a
  // volume of 0.
  const Case cutToLots[] = {
      {12345, "123手"},
      {12345678, "12.35万手"},
      {0, "--"},
      {99, "0手"},
      {9999999, "99999手"},
      {10000000, "10.00万手"},
      {9999999999, "1.00亿手"},  // 99,999,999 lots would print as 10000.00万手
      {10000000000, "1.00亿手"},
      {-12345678, "-12.35万手"},
      {-12345, "-123手"},
  };
  for (const auto& c : cutToLots) EXPECT_EQ(F::amountToHand(c.shares), c.text) << c.shares;

  struct RoundedCase {
    int64_t volume;
    uint64_t lot;
    const char* unit;
    const char* text;
  };
  // Here the lots themselves are rounded: 1234567 shares give 12345.67 lots and print as 12346. A
  // lot size of 0 acts as 1, so the same volume stays 1234567 and takes 万.
  const RoundedCase rounded[] = {
      {150, 100, "", "2"},
      {149, 100, "", "1"},
      {10000000, 100, "", "10.00万"},
      {1234567, 100, "手", "12346手"},
      {1234567, 0, "股", "123.46万股"},
      {0, 100, "手", "--"},
      {9999999949, 100, "", "1.00亿"},  // rounds to 99,999,999 lots: 10000.00万 moves up
      {20000000000, 100, "手", "2.00亿手"},
      {-150, 100, "手", "-2手"},
      {-1234567, 1, "股", "-123.46万股"},
  };
  for (const auto& c : rounded) {
    EXPECT_EQ(F::amountToHand(c.volume, c.lot, c.unit), c.text) << c.volume << " / " << c.lot;
  }
  // Without the third argument no unit name follows the number.
  EXPECT_EQ(F::amountToHand(150, 100), "2");
}

TEST(VTQuoteFormatTest, NumberTextsCutIntoUnits) {
  struct Case {
    const char* number;
    int32_t decimals;
    const char* text;
  };
  // Digits are cut: "123456" gives 12.34万 where rounding would give 12.35. The rows also cover
  // padding with zeros ("12345" at six decimals), no decimals and therefore no point, a sign kept
  // in front, and texts ending in "-" that pass through.
  const Case cases[] = {
      {"123456", 2, "12.34万"},
      {"123", 2, "123.00"},
      {"123.4", 2, "123.40"},
      {"1234.5678", 2, "1234.56"},
      {"12345.678", 2, "1.23万"},
      {"123456789", 2, "1.23亿"},
      {"12345678901234", 1, "123456.7亿"},
      {"1234567890123456", 2, "12345.67千亿"},
      {"123456", 0, "12万"},
      {"12345", 4, "1.2345万"},
      {"12345", 6, "1.234500万"},
      {"--", 2, "--"},
      {"1-", 2, "1-"},
      {"-1234", 2, "-1234.00"},
      {"-123456", 2, "-12.34万"},
  };
  for (const auto& c : cases) EXPECT_EQ(F::numberToStringWithUnit(c.number, c.decimals), c.text) << c.number;
}

TEST(VTQuoteFormatTest, TextsWithUnitsBackToValues) {
  struct Case {
    const char* text;
    double value;
  };
  // Covers each suffix, a plain number, and texts without a number, which count as 0. "2.5千亿"
  // would come out a thousand times too small if its ending were taken for 亿.
  const Case cases[] = {
      {"1.5万手", 15000}, {"2.5千亿", 2.5e11}, {"88", 88},      {"3万", 30000},     {"3万股", 30000},
      {"1.2亿", 1.2e8},   {"1.2亿手", 1.2e8},  {"abc", 0},      {"", 0},            {"  7.5x", 7.5},
      {"-2亿", -2e8},     {"12.34万", 123400},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(F::amountStrToValue(c.text), c.value) << c.text;
}

TEST(VTQuoteFormatTest, TradeStatusNames) {
  // 23 is the last code of the table, so 24 and -1 test both bounds. 7 with 21 and 9 with 11 show
  // that different codes may share a name.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "新产品"}, {5, "已收盘"}, {7, "停牌"}, {21, "停牌"}, {9, "盘中集合竞价"}, {11, "盘中集合竞价"},
      {19, "交易中"}, {23, "不可恢复熔断"}, {24, ""}, {-1, ""},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(F::formatTradeStatus(code), name) << code;
}

}  // namespace
