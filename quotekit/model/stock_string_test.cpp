/*
 * Checks the static text helpers of the quote model: hashing, emoji filtering, splitting and
 * mapping of code types, and the texts for numbers, dates and relative times. Most tests walk a
 * table of inputs and expected results and stream the input into the failure message, so a failing
 * row names itself. The relative-time tests share a fixture with a manual clock and a fixed zone,
 * and each sets the current time before asking for a text, because the result depends on both.
 */
#include "quotekit/model/stock_string.h"

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "quotekit/model/stock.h"

namespace {

using S = NSStringStock;

TEST(NSStringStockTest, Md5OfPasswordsIsUpperCaseHex) {
  EXPECT_EQ(S::md5(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(S::md5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // The view is seven bytes long, yet the digest equals that of "abc": input counts up to its
  // first NUL byte, not to the length of the view.
  EXPECT_EQ(S::md5(std::string_view("abc\0def", 7)), S::md5("abc"));
}

TEST(NSStringStockTest, FilterEmojiDropsWholeComposedCharacters) {
  struct Case {
    const char* text;
    const char* kept;
  };
  const Case cases[] = {
      {"股票😀涨", "股票涨"},
      {"好👍🏽", "好"},                    // the skin-tone modifier goes with its emoji
      {"a👨‍👩‍👧b", "ab"},                   // a joined family is one character
      {"晴☀️天", "晴天"},                  // U+2600 with its variation selector
      {"TM™", "TM"},                       // the letter-like symbols block counts as emoji
      {"🇨🇳中国", "中国"},
      {"café", "café"},                // a combining accent stays with its letter
      {"🤣", "🤣"},                        // beyond the judged range
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S::filterEmoji(c.text), c.kept) << c.text;
}

TEST(NSStringStockTest, CodeAndCodeTypeSplit) {
  EXPECT_EQ(S::stockCodeFrom("000001.XSHG"), "000001");
  EXPECT_EQ(S::stockCodeTypeFrom("000001.XSHG"), "XSHG");
  EXPECT_EQ(S::stockCodeFrom("000001"), "000001");
  EXPECT_EQ(S::stockCodeTypeFrom("000001"), std::nullopt);
  // With two dots the type is the part between them. A trailing dot gives an empty type, which
  // callers can tell from the missing type of a code without a dot.
  EXPECT_EQ(S::stockCodeTypeFrom("600000.XSHG.ESA"), "XSHG");
  EXPECT_EQ(S::stockCodeTypeFrom("600000."), "");
}

TEST(NSStringStockTest, NumbersWithUnits) {
  // The unit follows the magnitude, so -9999 stays plain while -20000 becomes -2.0万. 123456 /
  // 10000 = 12.3456 is shown with one decimal as 12.3万; from 10^12 on, the two units are combined.
  const std::pair<double, const char*> prices[] = {
      {9999, "9999.00"},         {0.5, "0.50"},           {0, "0.00"},
      {10000, "1.0万"},          {123456, "12.3万"},      {100000000, "1.0亿"},
      {123456789, "1.2亿"},      {12345678901234, "12.3万亿"},
      {-20000, "-2.0万"},        {-9999, "-9999.00"},     {-123456789, "-1.2亿"},
  };
  for (const auto& [number, text] : prices) EXPECT_EQ(S::formatPrice(number), text) << number;

  // Here 万 starts at 1000000 and 亿 already at 10000000, hence 0.10亿. The unit is chosen before
  // rounding: 9999999 is below the 亿 limit, and 999.9999 then rounds to 1000.00万. Text that is not
  // a number counts as zero.
  const std::pair<const char*, const char*> values[] = {
      {"--", "0.00"},           {"999999", "999999.00"},  {"1000000", "100.00万"},   {"10000000", "0.10亿"},
      {"-1000000", "-100.00万"}, {"-10000000", "-0.10亿"}, {"-999999", "-999999.00"}, {"abc", "0.00"},
      {"9999999", "1000.00万"}, {"-9999999", "-1000.00万"}, {"999999.999", "1000000.00"},
  };
  for (const auto& [text, shown] : values) EXPECT_EQ(S::getFormatValue(text), shown) << text;

  // Amounts have no decimals and change unit at 100000 and 100000000. Rounding does not move them
  // to the next unit: 99999.6 prints as 100000, not as 10万.
  const std::pair<const char*, const char*> amounts[] = {
      {"--", "0"},      {"99999", "99999"},  {"100000", "10万"},      {"100000000", "1亿"},
      {"-100000", "-10万"}, {"99999999", "10000万"}, {"-99999999", "-10000万"}, {"99999.6", "100000"},
      {"123456789", "1亿"}, {"12.4", "12"},
  };
  for (const auto& [text, shown] : amounts) EXPECT_EQ(S::getFormatValueAmount(text), shown) << text;
}

TEST(NSStringStockTest, TimeTextWithColons) {
  EXPECT_EQ(S::getDateFormateFromString("93005"), "09:30:05");
  EXPECT_EQ(S::getDateFormateFromString("150000"), "15:00:00");
  // Up to six digits are padded with zeros on the left and split in pairs: 2749 becomes 002749,
  // then 00:27:49. Longer, empty or non-digit text comes back unchanged.
  const std::pair<const char*, const char*> padded[] = {
      {"2749", "00:27:49"}, {"1234", "00:12:34"}, {"5", "00:00:05"}, {"0", "00:00:00"},
      {"1234567", "1234567"}, {"", ""}, {"12:34", "12:34"}, {"9a", "9a"},
  };
  for (const auto& [text, shown] : padded) EXPECT_EQ(S::getDateFormateFromString(text), shown) << text;
}

class DistanceTimeTest : public ::testing::Test {
 protected:
  static constexpr const char* kZone = "Asia/Shanghai";
  // Seconds since the epoch for a wall-clock time in kZone. The result is dereferenced unchecked,
  // so the parts must form a real date.
  static double at(int year, int month, int day, int hour, int minute, int second = 0) {
    tavi::DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    components.minute = minute;
    components.second = second;
    return *tavi::dateFromComponents(components, kZone);
  }
  // The clock is set in seconds but the helper takes milliseconds, hence the factor 1000.
  std::string shown(double when) { return S::distanceTimeWithBeforeTime(when * 1000, kZone); }

  tavi::ScopedManualClock clock_;
};

TEST_F(DistanceTimeTest, RelativeTexts) {
  const double now = at(2026, 3, 1, 4, 0);
  clock_.clock().setNow(now);
  struct Case {
    double when;
    const char* text;
  };
  // Times ahead of the clock also read as just now. Minutes are cut, not rounded: 125 s gives 2
  // and 3599 s gives 59. The year appears by distance rather than by calendar year: June 2025 is
  // nine months back and goes without it, February 2025 is over a year back and shows it.
  const Case cases[] = {
      {now - 30, "刚刚"},
      {now + 600, "刚刚"},
      {now - 125, "2分钟前"},
      {now - 3599, "59分钟前"},
      {at(2026, 3, 1, 1, 0), "今天 01:00"},
      {at(2026, 2, 28, 23, 0), "昨天 23:00"},  // the end of the previous month is yesterday
      {at(2026, 2, 28, 3, 0), "昨天 03:00"},
      {at(2026, 2, 27, 12, 0), "02-27 12:00"},
      {at(2025, 6, 1, 8, 5), "06-01 08:05"},
      {at(2025, 2, 28, 8, 5), "2025-02-28 08:05"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.when), c.text) << c.text;
}

TEST_F(DistanceTimeTest, TwoDaysBackIsNeverYesterday) {
  // On the 1st at 04:00, noon of the 29th (April has 30 days) lies 40 hours back: not yesterday.
  clock_.clock().setNow(at(2026, 5, 1, 4, 0));
  EXPECT_EQ(shown(at(2026, 4, 29, 12, 0)), "04-29 12:00");
  EXPECT_EQ(shown(at(2026, 4, 30, 12, 0)), "昨天 12:00");
  // In the middle of a month the same holds.
  clock_.clock().setNow(at(2026, 5, 15, 4, 0));
  EXPECT_EQ(shown(at(2026, 5, 13, 12, 0)), "05-13 12:00");
}

TEST_F(DistanceTimeTest, DateFromMilliseconds) {
  const double when = at(2016, 3, 5, 23, 59, 59);
  // The last second of the day plus 999 ms still belongs to the 5th; one millisecond more reaches
  // midnight and the 6th.
  EXPECT_EQ(S::dateStringFromMillisecond(static_cast<int64_t>(when) * 1000 + 999, kZone), "2016-03-05");
  EXPECT_EQ(S::dateStringFromMillisecond(static_cast<int64_t>(when) * 1000 + 1000, kZone), "2016-03-06");
}

TEST(NSStringStockTest, TradingExchangeTypes) {
  struct Case {
    const char* codeType;
    const char* aasexch;
    const char* exchange;
  };
  // The ESB ending selects the second code of each exchange, in either case, but it must close the
  // text: XSHE.ESB.X falls back to A02. Prefixes other than the two exchanges give 0.
  const Case cases[] = {
      {"XSHG.ESA", "A01", "1"}, {"XSHG.esb", "A0D", "D"}, {"xshg.ESB", "A0D", "D"}, {"XSHG", "A01", "1"},
      {"XSHE.ESA", "A02", "2"}, {"XSHE.ESB", "A0H", "H"}, {"xshe.esa", "A02", "2"}, {"XSHE.ESB.X", "A02", "2"},
      {"XHKG-M.ES", "0", "0"},  {"XS", "0", "0"},         {"", "0", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S::getAasexchTypeForCodeType(c.codeType), c.aasexch) << c.codeType;
    EXPECT_EQ(S::getExchangeTypeForCodeType(c.codeType), c.exchange) << c.codeType;
  }
}

TEST(NSStringStockTest, PriceDecimalsOfASecurity) {
  struct Case {
    const char* code;
    const char* codeType;
    int16_t decimals;
  };
  // Type and code both decide. EU, ETF or LOF gives three decimals whatever the code, even an
  // empty one, while D or EM alone does not. Otherwise the leading digits count: 500001 has three
  // but 501001 two, and the bare 159 is not enough where 159915 is.
  const Case cases[] = {
      {"510050", "XSHG.EM.ETF", 3}, {"204001", "XSHG.D", 3}, {"600000", "XSHG.D", 2},
      {"600000", "XSHG.ESA", 2},    {"159915", "XSHE.ESA", 3}, {"159", "XSHE.ESA", 2},
      {"500", "XSHG.EU", 3},        {"131810", "XSHE.D", 3},   {"420001", "XSHG.ESA", 3},
      {"500001", "XSHG.ESA", 3},    {"501001", "XSHG.ESA", 2}, {"900901", "xshg.ESB", 3},
      {"", "XSHE.em.lof", 3},       {"000001", "XSHE.EM", 2},  {"204001", "XSHE.D", 3},
      {"200001", "XSHE.ESA", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S::getFloatNumberWithStockCode(c.code, c.codeType), c.decimals) << c.code << " " << c.codeType;
  }
}

TEST(NSStringStockTest, OpenApiSuffixesAndProductCodes) {
  // Matching is case-sensitive, so xshg.esa passes through unchanged like an unknown type. For
  // Hong Kong the letter after the dash is carried over: XHKG-I becomes HKI.
  const std::pair<const char*, const char*> cases[] = {
      {"XSHG.ESA", "SS"},  {"XSHE", "SZ"},      {"XHKG-I.MRI", "HKI"}, {"XHKG-M.ES", "HKM"},
      {"XHKG-G.ES", "HKG"}, {"XHKG-N", "HKN"},  {"XHKG-E.ES", "HKE"},  {"XHKG", "HK"},
      {"XHKG.ES", "HK"},    {"xshg.esa", "xshg.esa"}, {"XNAS.ES", "XNAS.ES"},
  };
  for (const auto& [codeType, suffix] : cases) {
    EXPECT_EQ(S::convertStockCodeTypeFromQ7ValueToOpenAPI(codeType), suffix) << codeType;
  }
  VTStock stock;
  stock.stockCode = "00700";
  stock.setCodeType("XHKG-M.ES");
  EXPECT_EQ(S::prodCodeFromStock(&stock), "00700.HKM");
  EXPECT_EQ(S::prodCodeFromStock(nullptr), "");
}

}  // namespace
