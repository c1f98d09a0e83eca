/*
 * Pins down the text helpers with literal inputs and exact expected results. Tests typically build
 * a local table of cases and run one loop over it, streaming the input into the failure message so
 * a broken row can be identified; single assertions after the loop cover what does not fit the
 * table. The only shared state is a handful of constant strings, so tests can run alone or in any
 * order. The last test sits outside the namespaces and therefore names its function with the tavi
 * prefix.
 */
#include "platform/foundation/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tavi {
namespace {

// Named pieces so the tables read: a decomposed é, a skin-toned thumb (4 units), a flag (4 units),
// a family joined by zero-width joiners (8 units).
const std::string kEAcute = "e\u0301";
// Both code points lie beyond the basic plane, so each takes a surrogate pair; cutting between
// them would keep the pairs whole but still break the composed character.
const std::string kThumb = "\U0001F44D\U0001F3FD";
const std::string kFlag = "\U0001F1E8\U0001F1F3";
// Three emoji of 2 units each plus two joiners of 1 unit each make the 8 units, yet all of it is
// one composed character.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
const std::string kGrin = "\U0001F600";

TEST(TextUtf16, LengthCountsCodeUnits) {
  struct Case {
    std::string text;
    // Counts UTF-16 units, not bytes or visible characters: "a", the emoji and "中" give 1 + 2 + 1
    // = 4, although the same text is 8 bytes of UTF-8.
    std::size_t units;
  } cases[] = {
      {"", 0},        {"abc", 3},          {"塔维炒股", 4},   {kGrin, 2},   {kEAcute, 2}, {kThumb, 4},
      {kFlag, 4},     {kFamily, 8},        {"a" + kGrin + "中", 4},
      {"\xff", 1},          // a stray byte counts as one replacement character
      {"a\xe4\xb8", 2},     // a truncated sequence too
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(TextUtf16, CutsNeverSplitAPair) {
  struct Case {
    std::string text;
    // Both are in UTF-16 units. In "a" + emoji + "b" the units are a=0, emoji=1..2, b=3, so
    // location 2 with length 2 starts on the emoji's second half and yields only "b". With
    // location 1 and length SIZE_MAX a plain sum would wrap to 0, so the clamp must not rely on
    // it.
    std::size_t location, length;
    std::string expected;
  } cases[] = {
      {"塔维炒股", 1, 2, "维炒"},
      {"a" + kGrin + "b", 0, 3, "a" + kGrin},
      {"a" + kGrin + "b", 0, 2, "a"},   // the end falls inside the pair: the emoji is left out
      {"a" + kGrin + "b", 2, 2, "b"},   // the start falls inside the pair: likewise
      {"a" + kGrin + "b", 1, 2, kGrin},
      {kEAcute + "x", 0, 1, "e"},       // units, not composed characters: the mark is a unit of its own
      {"abc", 5, 1, ""},
      {"abc", 1, SIZE_MAX, "bc"},       // no overflow of location + length
      {"", 0, 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16Substring(c.text, c.location, c.length), c.expected) << c.text << " @" << c.location;
  }
  // Seventeen characters of one unit but three bytes each, so a limit of 16 must drop exactly the
  // last one; a limit counted in bytes would keep only five.
  const std::string seventeen = "一二三四五六七八九十一二三四五六七";
  EXPECT_EQ(utf16Prefix(seventeen, 16), "一二三四五六七八九十一二三四五六");
  // The emoji occupies units 2 and 3, so a limit of 3 ends inside it and the result holds just 2
  // units.
  EXPECT_EQ(utf16Prefix("ab" + kGrin, 3), "ab");
  // Unit 3 is the emoji's second half, so the emoji is dropped and the result starts at "c", unit
  // 4.
  EXPECT_EQ(utf16SubstringFrom("ab" + kGrin + "c", 3), "c");
  EXPECT_EQ(utf16SubstringFrom("ab" + kGrin + "c", 2), kGrin + "c");
}

TEST(TextUtf16, ConversionsRoundTripAndReplaceLoneSurrogates) {
  const std::string text = "塔" + kGrin + kEAcute;
  EXPECT_EQ(toUtf16(text), u"塔\U0001F600e\u0301");
  EXPECT_EQ(fromUtf16(toUtf16(text)), text);
  EXPECT_EQ(fromUtf16(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\uFFFDb");
  EXPECT_EQ(fromUtf16(std::u16string{char16_t(0xDC00)}), "\uFFFD");
}

TEST(TextComposedCharacters, ClustersAndRanges) {
  // Six clusters with different joining rules stand side by side, so a boundary missed or added
  // between neighbours changes the count; the closing CR LF counts as one.
  const std::string text = kEAcute + kThumb + kFlag + kFamily + "中\r\n";
  EXPECT_EQ(composedCharacters(text), (std::vector<std::string>{kEAcute, kThumb, kFlag, kFamily, "中", "\r\n"}));
  EXPECT_EQ(composedCharacterCount(text), 6u);
  EXPECT_TRUE(composedCharacters("").empty());

  const std::string s = "a" + kEAcute + kThumb;  // units: a=0, é=1..2, thumb=3..6
  struct Case {
    std::size_t index;
    // The text has 1 + 2 + 4 = 7 units, so index 7 is already past the last one and gives the same
    // empty range at the end as index 100.
    Utf16Range range;
  } cases[] = {{0, {0, 1}}, {1, {1, 2}}, {2, {1, 2}}, {3, {3, 4}}, {6, {3, 4}}, {7, {7, 0}}, {100, {7, 0}}};
  for (const auto& c : cases) EXPECT_EQ(rangeOfComposedCharacterSequence(s, c.index), c.range) << c.index;

  std::vector<Utf16Range> seen;
  // The range is recorded before the result is decided, so the call that returns false still
  // leaves its entry: two ranges are seen and the thumb is never visited.
  forEachComposedCharacter(s, [&](std::string_view, Utf16Range r) {
    seen.push_back(r);
    return seen.size() < 2;  // stops early
  });
  EXPECT_EQ(seen, (std::vector<Utf16Range>{{0, 1}, {1, 2}}));
}

TEST(TextComposedCharacters, APrefixWithEllipsisNeverSplitsACharacter) {
  struct Case {
    std::string text;
    // Counts composed characters and leaves the ellipsis out of the count: "abcd" with 3 shows
    // four characters. With 0 a non-empty text becomes the bare ellipsis, while the empty text
    // stays empty.
    std::size_t most;
    std::string shown;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},                                 // exactly the most: whole, no mark
      {"abcd", 3, "abc…"},
      {"a" + kEAcute + kFamily + "z", 2, "a" + kEAcute + "…"},  // a mark stays with its base
      {"a" + kEAcute + kFamily + "z", 3, "a" + kEAcute + kFamily + "…"},
      {"中文", 0, "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(prefixWithEllipsis(c.text, c.most), c.shown) << c.text << " / " << c.most;
}

TEST(TextCompare, ContainsWithOptions) {
  struct Case {
    const char* haystack;
    const char* needle;
    // Bits that combine with |. Case folding alone keeps accents significant, so "Crème" does not
    // contain "creme" until the diacritic bit is added too.
    unsigned options;
    bool expected;
  } cases[] = {
      {"中国平安", "平安", kLiteralCompare, true},
      {"abc", "B", kLiteralCompare, false},
      {"abc", "B", kCaseInsensitive, true},
      {"Crème Brûlée", "creme brulee", kCaseInsensitive | kDiacriticInsensitive, true},
      {"Crème", "creme", kCaseInsensitive, false},
      {"Cre\u0300me", "crème", kCaseInsensitive, true},  // decomposed and precomposed agree
      {"STRASSE", "straße", kCaseInsensitive, true},
      {"abc", "", kCaseInsensitive, false},
      {"", "", kLiteralCompare, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains(c.haystack, c.needle, c.options), c.expected) << c.haystack << " / " << c.needle;
  }
  EXPECT_TRUE(hasPrefix("600000.XSHG", "600"));
  // Differs from the standard starts_with, which accepts an empty prefix.
  EXPECT_FALSE(hasPrefix("600", ""));
  EXPECT_TRUE(hasSuffix("600000.XSHG", ".XSHG"));
  // The suffix is longer than the text and ends in the same letter, so the lengths must be
  // compared before any offset is subtracted.
  EXPECT_FALSE(hasSuffix("G", "XSHG"));
}

TEST(TextTransform, TrimCaseSplitReplace) {
  EXPECT_EQ(trim(" \t塔维\n "), "塔维");
  // The trailing space goes, then the line feed stops the trimming because it is not in the
  // smaller set.
  EXPECT_EQ(trim(" \t塔维\n ", TrimSet::Whitespace), "塔维\n");
  // U+3000 is a Unicode space separator, so it is trimmed at both ends; the space inside the text
  // stays.
  EXPECT_EQ(trim("\u3000全角 空格\u3000"), "全角 空格");
  EXPECT_EQ(trim(" \r\n "), "");

  EXPECT_EQ(toUpper("straße abc中"), "STRASSE ABC中");
  EXPECT_EQ(toLower("ÀÉ XSHG"), "àé xshg");

  using V = std::vector<std::string>;
  EXPECT_EQ(split("a,,b", ","), (V{"a", "", "b"}));
  EXPECT_EQ(split("", ","), (V{""}));
  EXPECT_EQ(split("a::b::", "::"), (V{"a", "b", ""}));
  EXPECT_EQ(split("abc", ""), (V{"abc"}));

  // Matching goes left to right without overlap: the first two letters become "b" and the third is
  // left over.
  EXPECT_EQ(replace("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace("万万", "万", "0000"), "00000000");
  EXPECT_EQ(replace("abc", "", "x"), "abc");
}

TEST(TextEncoding, PercentSets) {
  // Holds characters on which the three sets disagree: "&", "=" and "/" stay in a query and a
  // path, "?" only in a query. The space and the two bytes of "é" are escaped in all three.
  const std::string text = "a b&c=d/é?~";
  EXPECT_EQ(percentEncode(text), "a%20b%26c%3Dd%2F%C3%A9%3F~");
  EXPECT_EQ(percentEncode(text, PercentSet::UrlQueryAllowed), "a%20b&c=d/%C3%A9?~");
  EXPECT_EQ(percentEncode(text, PercentSet::UrlPathAllowed), "a%20b&c=d/%C3%A9%3F~");
  // A percent sign is itself escaped, so encoding an already encoded text encodes it twice.
  EXPECT_EQ(percentEncode("#%[]"), "%23%25%5B%5D");

  EXPECT_EQ(percentDecode("%E5%a1%94x"), "塔x");
  EXPECT_EQ(percentDecode(percentEncode(text)), text);
  // The first three are malformed escapes. The last two are well formed but decode to bytes that
  // are not UTF-8: FF never occurs in it, and E5 A1 lacks its third byte.
  for (const char* bad : {"%4", "100%", "%zz", "%FF", "%E5%A1"}) EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
}

TEST(TextEncoding, Form) {
  // Compared with percentEncode's default, "*" stays and "~" is escaped. A literal plus must
  // become %2B, or decoding would turn it into a space.
  EXPECT_EQ(formEncode("a b+c*~中"), "a+b%2Bc*%7E%E4%B8%AD");
  EXPECT_EQ(formEncode({{"user name", "塔"}, {"k", "a&b=c"}}), "user+name=%E5%A1%94&k=a%26b%3Dc");
  EXPECT_EQ(formDecode("a+b%2Bc"), "a b+c");
  EXPECT_EQ(formDecode("%"), std::nullopt);
}

TEST(TextNumbers, LongestNumericPrefix) {
  struct IntCase {
    const char* text;
    // asInt is the value after clamping to int: "-99999999999" gives INT_MIN there but is kept
    // whole as a long long. asLongLong also serves integerValueOf, which is 64 bits wide.
    long long asInt, asLongLong;
  } ints[] = {
      {"12abc", 12, 12},
      {"  -7", -7, -7},
      {"+5", 5, 5},
      {"007", 7, 7},
      {"3.9", 3, 3},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"2147483648", INT_MAX, 2147483648LL},
      {"-2147483648", INT_MIN, -2147483648LL},
      {"-99999999999", INT_MIN, -99999999999LL},
      {"9223372036854775808", INT_MAX, LLONG_MAX},
      {"-9223372036854775808", INT_MIN, LLONG_MIN},
      {"-99999999999999999999", INT_MIN, LLONG_MIN},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(intValueOf(c.text), c.asInt) << c.text;
    EXPECT_EQ(longLongValueOf(c.text), c.asLongLong) << c.text;
    EXPECT_EQ(integerValueOf(c.text), c.asLongLong) << c.text;
  }

  struct DoubleCase {
    const char* text;
    double expected;
  } doubles[] = {
      {" 3.5x", 3.5}, {"abc", 0}, {"-2.5e-2", -0.025}, {"1e", 1}, {"1e+", 1}, {".5", 0.5}, {"5.", 5},
      {"12,5", 12},   {"-", 0},   {"inf", 0},          {"nan", 0}, {"1e-999", 0}, {"+.", 0},
  };
  // Compares exactly, without tolerance. An exponent without digits is left out of the number, so
  // "1e" and "1e+" both read as 1.
  for (const auto& c : doubles) EXPECT_EQ(doubleValueOf(c.text), c.expected) << c.text;
  EXPECT_EQ(doubleValueOf("1e999"), HUGE_VAL);
  EXPECT_EQ(doubleValueOf("-1e999"), -HUGE_VAL);
  // 1e300 fits a double but is far beyond the largest float, so only the narrower type overflows
  // to infinity.
  EXPECT_EQ(floatValueOf("1e300"), HUGE_VALF);
  EXPECT_FLOAT_EQ(floatValueOf("0.1"), 0.1f);

  struct BoolCase {
    const char* text;
    bool expected;
  } bools[] = {{"YES", true}, {"yes", true}, {"true", true}, {" t", true}, {"007", true}, {"-1", true},
               {"0", false},  {"no", false}, {"", false},    {"0.5", false}, {"NO", false}};
  // The first character after the sign and zeros decides: "007" reaches 7 and is true, while "0.5"
  // reaches the point and is false.
  for (const auto& c : bools) EXPECT_EQ(boolValueOf(c.text), c.expected) << c.text;
}

TEST(TextFormat, ConversionsAsThePhonePrinted) {
  // A typed null goes through FormatArg's const char* constructor; a bare nullptr takes the
  // std::nullptr_t one. Both must print "(null)".
  const char* nullText = nullptr;
  struct Case {
    // Filled by calling format while the table is built, so all the calls run before the first
    // comparison.
    std::string actual;
    std::string expected;
  } cases[] = {
      {format("%d分钟", 5), "5分钟"},
      {format("%d小时%d分钟", 1, 0), "1小时0分钟"},
      {format("%@/%@/%@", std::string("http://h"), "user", std::string_view("func_x")), "http://h/user/func_x"},
      {format("%02d:%02d", 9, 5), "09:05"},
      {format("%.2f%%", 3.14159), "3.14%"},
      {format("%ld", 1234567890123L), "1234567890123"},
      {format("%lld", -5LL), "-5"},
      {format("%u", 42u), "42"},
      {format("%x %X", 255, 255), "ff FF"},
      {format("%x", -1), "ffffffff"},
      {format("%lx", -1), "ffffffffffffffff"},
      {format("%+d|%5d|%-5d|", 5, 42, 42), "+5|   42|42   |"},
      {format("%*d", 5, 42), "   42"},
      {format("%.*f", 1, 2.25), "2.2"},
      {format("%'d", 1000), "1000"},
      {format("%c%C", 'A', 0x5854), "A塔"},
      {format("%2$@ %1$@", "a", "b"), "b a"},
      {format("%5@|%-4@|", "ab", "中"), "   ab|中   |"},
      {format("%.1@|%.2@", kGrin + "a", kGrin + "a"), "|" + kGrin},  // never half a pair
      {format("%d", 18446744073709551615ull), "18446744073709551615"},
      {format("plain"), "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);

  // Mismatched or missing arguments are converted, never read as something else.
  struct Mismatch {
    // In the clamped-width row the negative width means left alignment and its size is capped at
    // 4096, hence "5" followed by 4095 spaces. In "%n%d" the unknown conversion takes no argument,
    // so 1 still goes to %d.
    std::string actual;
    std::string expected;
  } mismatches[] = {
      {format("%d", "12abc"), "12"},
      {format("%d", 3.9), "3"},
      {format("%d", 1e30), "9223372036854775807"},
      {format("%.1f", 2), "2.0"},
      {format("%f", " 1.5"), "1.500000"},
      // A width from text below the signed range is clamped before its sign is taken.
      {format("%*d|", "-99999999999999999999", 5), "5" + std::string(4095, ' ') + "|"},
      {format("%@ %@ %s", 5, 2.5, 7u), "5 2.5 7"},
      {format("%@ and %d"), "(null) and 0"},
      {format("%s|%@", nullText, nullptr), "(null)|(null)"},
      {format("%d", 1, 2), "1"},
      {format("%n%d", 1), "%n1"},
      {format("100%"), "100%"},
      {format("%5$@", "a"), "(null)"},
      {format("%99999d", 1).size() <= 4096 ? "capped" : "huge", "capped"},
  };
  for (const auto& c : mismatches) EXPECT_EQ(c.actual, c.expected);
}

// Screens print prices, incomes and durations with format where they once printed into fixed
// buffers: rounding of ties, of values just below one, of floats widened to double, and signs of
// zero must come out exactly as printf wrote them.
TEST(TextFormat, FiguresRoundAsPrintfDoes) {
  struct Case {
    const char* pattern;
    // A float such as 1.005f is widened on entry and keeps its float error, which is what makes it
    // print as 1.00.
    double value;
    const char* expected;
  } cases[] = {
      {"%.2f", 2.675, "2.67"},        // stored just below the tie
      {"%.2f", 0.125, "0.12"},        // an exact tie goes to the even digit
      {"%.2f", 1.005f, "1.00"},       // the float lies below 1.005
      {"%.2f%%", 1.2345000505447388, "1.23%"},
      {"+%.2f%%", 0.005, "+0.01%"},
      {"%+.2f%%", -0.004, "-0.00%"},  // a tiny loss keeps its sign
      {"%+.2f%%", 0.0, "+0.00%"},
      {"%.0f\"", 2.5, "2\""},
      {"%.0f\"", 3.5, "4\""},
      {"%f", 31.2304, "31.230400"},
      {"%.3f", 10.0005, "10.001"},
  };
  for (const auto& c : cases) {
    char printed[64];
    // A second check against the platform's own printf. Patterns in this table must therefore be
    // ones that C knows, with a double argument; rows with %@ belong below the loop.
    std::snprintf(printed, sizeof printed, c.pattern, c.value);
    EXPECT_EQ(format(c.pattern, c.value), c.expected) << c.pattern << " " << c.value;
    EXPECT_EQ(format(c.pattern, c.value), printed) << c.pattern << " " << c.value;
  }
  // The cast comes before the multiplication, so the product is computed in double precision from
  // the widened float.
  EXPECT_EQ(format("%.2f %.2f%%", -0.125f, static_cast<double>(-0.0105f) * 100), "-0.12 -1.05%");
  EXPECT_EQ(format("重仓股票：%@  昨日收益：%.2f%%", std::string("600000"), -1.235), "重仓股票：600000  昨日收益：-1.24%");
  EXPECT_EQ(format("%ld/%ld", 3L, 12L), "3/12");
}

TEST(TextRegex, WholeMatchFindAndReplace) {
  // Eleven characters in total: the 1, one from the bracket, one digit, then eight more.
  const char* mobile = "^1[3|4|5|7|8][0-9]\\d{8}$";
  const char* password = "^[a-zA-Z0-9]{6,16}$";
  struct Case {
    const char* pattern;
    const char* text;
    bool expected;
  } cases[] = {
      {mobile, "13812345678", true},
      {mobile, "12812345678", false},
      {mobile, "1381234567", false},
      {mobile, "1|812345678", true},  // the bracket admits the bar
      {password, "abc123", true},
      {password, "abc12", false},
      {password, "abcdefghijklmnopq", false},
      {password, "ab中123", false},
      {"\\d+", "12a", false},  // the whole text must match
      {"([", "anything", false},
  };
  for (const auto& c : cases) EXPECT_EQ(regexMatches(c.pattern, c.text), c.expected) << c.pattern << " " << c.text;

  EXPECT_TRUE(regexFind("\\d+", "12a"));
  // The text equals the pattern character for character, so a fallback to literal search would
  // wrongly report a match.
  EXPECT_FALSE(regexFind("([", "(["));
  EXPECT_TRUE(regexMatches("xshg", "XSHG", kRegexCaseInsensitive));
  EXPECT_EQ(regexReplace("a" + kGrin + "b中", "[^\\u0020-\\u007E\\u2E80-\\uA4CF]", ""), "ab中");
  EXPECT_EQ(regexReplace("2024-01-05", "(\\d+)-(\\d+)-(\\d+)", "$3/$2/$1"), "05/01/2024");
  EXPECT_EQ(regexReplace("abc", "([", "x"), "abc");
}

}  // namespace
}  // namespace tavi

// Each kind of line break and the blanks around a run of them read as one space; breaks at the ends
// go; nothing else changes, byte for byte.
TEST(TextOneLine, BreaksReadAsOneSpaceAndNothingElseChanges) {
  // Two literals are split after \xA8 and \x85 because a hex escape takes in all the hex digits
  // that follow, and "c" and "d" are hex digits. Those bytes are U+2028 and U+0085 in UTF-8.
  const std::pair<const char*, const char*> cases[] = {
      {"第一行\n第二行", "第一行 第二行"},
      {"\n开头就换行", "开头就换行"},
      {"结尾换行\r\n", "结尾换行"},
      {"a \r\n\n\t b", "a b"},
      {"a\rb\xE2\x80\xA8" "c\xC2\x85" "d", "a b c d"},
      {"\n\n\n", ""},
      {"  前面的空格留着", "  前面的空格留着"},
      {"😀\n👨‍👩‍👧", "😀 👨‍👩‍👧"},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(tavi::oneLine(text), line) << text;
}
