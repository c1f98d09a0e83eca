/*
 * Pins the results of the text helpers by feeding them literal inputs and comparing with literal
 * outputs. The validation tests pair an accepted text with near misses: one character too many or
 * too few, a stray bar, or look-alike characters outside ASCII. The time tests put a manual clock
 * in place first and derive their inputs from its now(), so the expected words do not depend on
 * when the test runs. Where an output depends on locale, time zone or the documents folder, the
 * expectation is computed through the same platform call instead of being written out.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "app/nsstring_addition.h"
#include "app/nsstring_pingyin.h"
#include "app/nsstring_verify.h"
#include "app/zu_stock_code_text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/files.h"

namespace {

// Both the length and the leading digits count: 12812345678 and 16812345678 have 11 digits and are
// still refused, while 138, 147 and 189 pass. A missing text is refused like a malformed one.
TEST(NSStringVerifyTest, PhoneNumbers) {
  struct Case {
    std::optional<std::string_view> text;
    bool ok;
  };
  const Case cases[] = {
      {"13812345678", true},          {"14712345678", true},  {"18912345678", true},   {"12812345678", false},
      {"16812345678", false},         {"1381234567", false},  {"138123456789", false}, {"           ", false},
      {std::nullopt, false},          {"1|812345678", false},  // the bar of the old bracket expression
      {"138１２３４５６７８", false},                          // full-width digits are no mobile number
      {" 13812345678", false},
  };
  // The streamed text names the failing row; a row without a text has nothing to print, hence
  // "nil".
  for (const auto& c : cases) {
    EXPECT_EQ(NSStringVerify::verfiyPhoneNumber(c.text), c.ok) << (c.text ? *c.text : "nil");
  }
  // checkTelNumber is a separate entry point, so the bar in second place is tried on it as well.
  EXPECT_TRUE(NSStringVerify::checkTelNumber("15012345678"));
  EXPECT_FALSE(NSStringVerify::checkTelNumber("1|012345678"));
}

TEST(NSStringVerifyTest, BlankTexts) {
  EXPECT_FALSE(NSStringVerify::verifyEmptyString(std::nullopt));
  EXPECT_FALSE(NSStringVerify::verifyEmptyString(""));
  // True means that the text holds something besides whitespace, so a tab between spaces counts as
  // blank just like an empty or missing text.
  EXPECT_FALSE(NSStringVerify::verifyEmptyString(" \t "));
  EXPECT_TRUE(NSStringVerify::verifyEmptyString(" a "));
}

TEST(NSStringVerifyTest, PasswordsAndStockCodes) {
  // The bounds are 6 and 16 characters, both inclusive: these two texts have exactly 6 and 16, the
  // next two have 5 and 17.
  EXPECT_TRUE(NSStringVerify::verifyPasswordString("abc123"));
  EXPECT_TRUE(NSStringVerify::verifyPasswordString("abcdefghijklmnop"));
  EXPECT_FALSE(NSStringVerify::verifyPasswordString("abc12"));
  EXPECT_FALSE(NSStringVerify::verifyPasswordString("abcdefghijklmnopq"));
  // Six characters, so the length fits; the accented letter is what gets it refused.
  EXPECT_FALSE(NSStringVerify::verifyPasswordString("abcdeé"));
  EXPECT_FALSE(NSStringVerify::verifyPasswordString("密码密码密码"));

  // An empty code passes, so a caller that needs a code has to test for emptiness itself.
  EXPECT_TRUE(NSStringVerify::checkStockCode(""));
  EXPECT_TRUE(NSStringVerify::checkStockCode("600570"));
  EXPECT_TRUE(NSStringVerify::checkStockCode("AAPL"));
  EXPECT_FALSE(NSStringVerify::checkStockCode("6005701"));
  // Six characters, the same length as the accepted 600570; the dot causes the refusal, not the
  // length.
  EXPECT_FALSE(NSStringVerify::checkStockCode("60057."));
}

// A field that shows a chosen stock goes back to its code for editing, whatever the code's length.
TEST(ZUStockCodeTextTest, TheCodeOfAFieldsText) {
  // The code ends at the first space, or after six characters when there is no space before that:
  // "6005701" gives "600570", and "6005" comes back whole.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"600000 浦发银行", "600000"}, {"000002 万科A(停牌)", "000002"}, {"00700 腾讯控股", "00700"},
      {"AAPL 苹果", "AAPL"},         {"6005701", "600570"},           {"6005", "6005"},
      {"", ""},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(ZUStockCodeText::codeOf(text), code) << text;
}

TEST(NSStringVerifyTest, Emoji) {
  // This emoji lies above U+FFFF and takes two UTF-16 units, unlike the single-unit symbols below.
  EXPECT_TRUE(NSStringVerify::stringContainsEmoji("好😀"));
  EXPECT_TRUE(NSStringVerify::stringContainsEmoji("1\u20E3"));  // keycap
  EXPECT_TRUE(NSStringVerify::stringContainsEmoji("a\u2600"));  // single unit in U+2100..27FF
  EXPECT_TRUE(NSStringVerify::stringContainsEmoji("\u00A9"));
  EXPECT_FALSE(NSStringVerify::stringContainsEmoji("中文abc123"));
  EXPECT_FALSE(NSStringVerify::stringContainsEmoji("\U0001F900"));  // beyond U+1F77F
  // Removing emoji must leave Chinese text, line breaks and full-width punctuation and letters as
  // they are.
  EXPECT_EQ(NSStringVerify::disable_emoji("ab😀中文\r\n，ｘ"), "ab中文\r\n，ｘ");
}

TEST(NSStringAdditionTest, ConvertTime) {
  tavi::ScopedManualClock clock;
  double now = clock.clock().now();
  // Zero stands for no time and gives an empty text, not a date in 1970.
  EXPECT_EQ(NSStringAddition::convertTime(0), "");
  // The cast drops the fraction of a second, which cannot change a text that shows only hours and
  // minutes.
  EXPECT_EQ(NSStringAddition::convertTime(static_cast<int64_t>(now)), tavi::formatDate(now, "HH:mm"));
  // Exactly 86400 seconds back is the previous day, shown as a word from the string table; three
  // days back falls through to the plain date.
  EXPECT_EQ(NSStringAddition::convertTime(static_cast<int64_t>(now - 86400)),
            tavi::Bundle::main().localizedStringForKey("Yesterday", "", "ZephCloudKit"));
  EXPECT_EQ(NSStringAddition::convertTime(static_cast<int64_t>(now - 3 * 86400)),
            tavi::formatDate(now - 3 * 86400, "yyyy-MM-dd"));
}

TEST(NSStringAdditionTest, RemainingTime) {
  tavi::ScopedManualClock clock;
  double now = clock.clock().now();
  // Started 30 minutes ago for 90 minutes: one hour left exactly, then 59 minutes a second later.
  EXPECT_EQ(NSStringAddition::timeStringWithBeginTime(now - 1800, 90), "1小时0分钟");
  // 1800 of 5400 seconds had passed, leaving 3600; one more second leaves 3599, which is 59 whole
  // minutes, and the hour part disappears.
  clock.clock().advance(1);
  EXPECT_EQ(NSStringAddition::timeStringWithBeginTime(now - 1800, 90), "59分钟");
  // Begun 7200 seconds ago for 3600 seconds, so the end is about an hour past.
  EXPECT_EQ(NSStringAddition::timeStringWithBeginTime(now - 7200, 60), "已结束");
  // Read again because the clock has moved on by a second since `now` was taken.
  double later = clock.clock().now();
  // Seconds are cut off, not rounded: 59 seconds left show as 0 minutes, and 7530 seconds as 2
  // hours 5 minutes. The finished text appears once the end has passed, and its wording differs
  // from that of timeStringWithBeginTime.
  EXPECT_EQ(NSStringAddition::timeStringWithBeginTimeEndTime(0, later + 59), "0分钟");
  EXPECT_EQ(NSStringAddition::timeStringWithBeginTimeEndTime(0, later + 2 * 3600 + 5 * 60 + 30), "2小时5分钟");
  EXPECT_EQ(NSStringAddition::timeStringWithBeginTimeEndTime(0, later - 1), "已完成");
}

TEST(NSStringAdditionTest, TimesAndFolders) {
  // The argument is in milliseconds while formatDate takes seconds: 86400500 ms is 86400.5 s.
  EXPECT_EQ(NSStringAddition::timeStringWithTime(86400500.0, "yyyy-MM-dd"), tavi::formatDate(86400.5, "yyyy-MM-dd"));
  EXPECT_EQ(NSStringAddition::trackRecordPath(), tavi::documentsDirectory() + "/track_record");
  EXPECT_EQ(NSStringAddition::trackPlayPath(), tavi::documentsDirectory() + "/track_play");
}

TEST(NSStringPingYinTest, FirstLetters) {
  EXPECT_EQ(NSStringPingYin::pinyinFirstLetter("中国"), "z");
  // A text that starts with a Latin letter comes back whole, not cut to its first letter.
  EXPECT_EQ(NSStringPingYin::pinyinFirstLetter("abc中"), "abc中");
  EXPECT_EQ(NSStringPingYin::pinyinFirstLetter(""), "");
  struct Case {
    const char* character;
    const char* letter;
  };
  // A null letter marks a row for which any letter from a to z will do.
  const Case table[] = {{"一", "y"}, {"丁", "d"}, {"七", "q"}, {"国", "g"},
                        {"人", "r"}, {"张", "z"}, {"王", "w"}, {"龥", nullptr}};
  for (const auto& c : table) {
    std::string letter = NSStringPingYin::pinyinFirstLetter(c.character);
    if (c.letter) {
      EXPECT_EQ(letter, c.letter) << c.character;
    } else {
      // ASSERT ends the test here on a wrong size, so the next line looks at a result of exactly
      // one letter.
      ASSERT_EQ(letter.size(), 1u);  // the last character of the table still has a letter
      EXPECT_TRUE(letter[0] >= 'a' && letter[0] <= 'z');
    }
  }
  // This variant goes through the whole text and gives capitals, and Latin letters are raised too;
  // a character without pinyin, such as the emoji below, is kept.
  EXPECT_EQ(NSStringPingYin::firstLettersOfString("中国abc"), "ZGABC");
  EXPECT_EQ(NSStringPingYin::firstLettersOfString("王😀"), "W😀");
  EXPECT_EQ(NSStringPingYin::firstLettersOfString(""), "");
}

}  // namespace
