#include "platform/ui/label.h"

#include <gtest/gtest.h>

#include "platform/ui/attributed_string.h"
#include "platform/ui/text_measure.h"

namespace {

// With the default measure a Latin character of a 10-point font is 6 points wide, a CJK one 10.
UIFont tenPoint() { return UIFont::systemFontOfSize(10); }

TEST(TextMeasureTest, DefaultMetricCountsWideCharactersAsOneEm) {
  const TextMeasurer& m = TextMeasurer::current();
  EXPECT_DOUBLE_EQ(m.widthOfLine("abc", tenPoint()), 18);
  EXPECT_DOUBLE_EQ(m.widthOfLine("塔维", tenPoint()), 20);
  EXPECT_DOUBLE_EQ(m.widthOfLine("ＡＢ", tenPoint()), 20);  // full-width Latin
  EXPECT_DOUBLE_EQ(m.lineHeight(tenPoint()), 12);
  // Wrapping prefers the last space and never splits a character.
  EXPECT_EQ(m.wrapLines("aaa bbb ccc", tenPoint(), 45), (std::vector<std::string>{"aaa ", "bbb ccc"}));
  EXPECT_EQ(m.wrapLines("塔维炒股塔维", tenPoint(), 35), (std::vector<std::string>{"塔维炒", "股塔维"}));
  EXPECT_EQ(m.wrapLines("a\n\nb", tenPoint(), 100), (std::vector<std::string>{"a", "", "b"}));
}

TEST(LabelTest, TruncationModesCutWhereTheyShould) {
  struct Case {
    NSLineBreakMode mode;
    const char* expected;
  };
  // "abcdefghij" is 60 points; the ellipsis is a narrow character (6 points).
  const Case cases[] = {
      {NSLineBreakMode::ByTruncatingTail, "abcde\u2026"},
      {NSLineBreakMode::ByTruncatingHead, "\u2026fghij"},
      {NSLineBreakMode::ByTruncatingMiddle, "abc\u2026ij"},
      {NSLineBreakMode::ByClipping, "abcdef"},
  };
  for (const auto& c : cases) {
    UILabel label(CGRectMake(0, 0, 40, 12));
    label.setFont(tenPoint());
    label.setText("abcdefghij");
    label.setLineBreakMode(c.mode);
    EXPECT_EQ(label.displayedLines(), std::vector<std::string>{c.expected}) << static_cast<int>(c.mode);
  }
  // An emoji is never cut in half.
  EXPECT_EQ(truncateText("ab😀cd", tenPoint(), 25, NSLineBreakMode::ByTruncatingTail), "ab\u2026");
}

TEST(LabelTest, LinesWrapUpToTheLimitAndTheLastOneIsTruncated) {
  UILabel label(CGRectMake(0, 0, 40, 100));
  label.setFont(tenPoint());
  label.setText("塔维炒股塔维炒股塔维炒股");  // 12 characters, 4 per line
  label.setNumberOfLines(2);
  EXPECT_EQ(label.displayedLines(), (std::vector<std::string>{"塔维炒股", "塔维炒\u2026"}));
  label.setNumberOfLines(0);
  EXPECT_EQ(label.displayedLines().size(), 3u);
  // The bounds limit what shows even with no line limit.
  label.setFrame(CGRectMake(0, 0, 40, 25));
  EXPECT_EQ(label.displayedLines().size(), 2u);
}

// A text of several lines (a signature, a message) in fewer lines: what follows a line break is marked as left out
// with the ellipsis, never run on into the last line shown.
TEST(LabelTest, TextPastALineBreakIsMarkedLeftOutAndNotRunOn) {
  struct Case {
    const char* text;
    int lines;
    NSLineBreakMode mode;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"价值投\n长线持有", 1, NSLineBreakMode::ByTruncatingTail, {"价值投\u2026"}},
      {"价值投\n长线持有", 1, NSLineBreakMode::ByClipping, {"价值投"}},
      {"塔维炒股塔维\nx", 1, NSLineBreakMode::ByTruncatingTail, {"塔维炒\u2026"}},
      {"a\nb\nc", 2, NSLineBreakMode::ByTruncatingTail, {"a", "b\u2026"}},
      {"塔维炒股塔维\n炒股", 2, NSLineBreakMode::ByTruncatingTail, {"塔维炒股", "塔维\u2026"}},
      {"塔维炒股塔维炒股塔维\n炒股", 2, NSLineBreakMode::ByTruncatingTail, {"塔维炒股", "塔维炒\u2026"}},
      {"a\n\nb", 0, NSLineBreakMode::ByTruncatingTail, {"a", "", "b"}},
      // Line breaks that end the text, as a signature typed with a last Return: nothing is left out.
      {"价值投\n", 1, NSLineBreakMode::ByTruncatingTail, {"价值投"}},
      {"a\nb\n\n", 2, NSLineBreakMode::ByTruncatingTail, {"a", "b"}},
      {"a\n\nb", 2, NSLineBreakMode::ByTruncatingTail, {"a", "\u2026"}},
  };
  for (const Case& c : cases) {
    UILabel label(CGRectMake(0, 0, 40, 100));
    label.setFont(tenPoint());
    label.setNumberOfLines(c.lines);
    label.setLineBreakMode(c.mode);
    label.setText(c.text);
    EXPECT_EQ(label.displayedLines(), c.shown) << c.text << " in " << c.lines;
  }
  UILabel label;
  label.setFont(tenPoint());
  label.setText("ab\ncd");
  EXPECT_EQ(label.sizeThatFits({0, 0}), CGSizeMake(18, 12)) << "sized for what it shows: ab and the ellipsis";
  label.setText("ab\n");
  EXPECT_EQ(label.sizeThatFits({0, 0}), CGSizeMake(12, 12)) << "ab alone: the line break leaves nothing out";
}

TEST(LabelTest, SizeThatFitsRoundsUpAndHonoursTheLineLimit) {
  UILabel label;
  label.setFont(UIFont::systemFontOfSize(15));
  label.setText("ab");  // 18 × 18
  EXPECT_EQ(label.sizeThatFits({0, 0}), CGSizeMake(18, 18));
  label.setFont(UIFont::systemFontOfSize(11));
  EXPECT_EQ(label.sizeThatFits({0, 0}), CGSizeMake(14, 14));  // 13.2 × 13.2 rounded up
  label.setText("塔维炒股塔维炒股");
  label.setNumberOfLines(0);
  EXPECT_EQ(label.sizeThatFits({44, 0}), CGSizeMake(44, 27));  // 4 per line, 2 lines of 13.2
  label.setText("");
  EXPECT_EQ(label.sizeThatFits({44, 0}), CGSizeZero);
}

TEST(LabelTest, ShrinksToFitDownToTheMinimumScale) {
  UILabel label(CGRectMake(0, 0, 30, 20));
  label.setFont(UIFont::systemFontOfSize(10));
  label.setText("abcdefghij");  // 60 points at 10
  EXPECT_EQ(label.effectiveFont().pointSize(), 10);
  label.setAdjustsFontSizeToFitWidth(true);
  EXPECT_DOUBLE_EQ(label.effectiveFont().pointSize(), 5);
  label.setMinimumScaleFactor(0.8);
  EXPECT_DOUBLE_EQ(label.effectiveFont().pointSize(), 8);
  EXPECT_EQ(label.displayedLines(), std::vector<std::string>{"abcde\u2026"});
}

TEST(AttributedStringTest, RangesCountUtf16UnitsAndRunsMerge) {
  TextAttributes red;
  red.foregroundColor = UIColor::redColor();
  TextAttributes underlined;
  underlined.underline = true;
  NSAttributedString s("😀涨+1.5%");  // the emoji is two UTF-16 units
  EXPECT_EQ(s.length(), 8u);
  s.addAttributes(red, {2, 6});
  s.addAttributes(underlined, {3, 10});  // clamped to the end
  auto runs = s.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "😀");
  EXPECT_EQ(runs[1].text, "涨");
  EXPECT_EQ(runs[1].attributes.foregroundColor, UIColor::redColor());
  EXPECT_FALSE(runs[1].attributes.underline.has_value());
  EXPECT_EQ(runs[2].text, "+1.5%");
  EXPECT_TRUE(*runs[2].attributes.underline);

  s.replaceCharactersInRange({2, 1}, "跌跌");
  EXPECT_EQ(s.string(), "😀跌跌+1.5%");
  EXPECT_EQ(s.attributesAtIndex(3).foregroundColor, UIColor::redColor());
  NSAttributedString tail(" 今日", underlined);
  s.appendAttributedString(tail);
  EXPECT_EQ(s.runs().back().text, " 今日");
}

}  // namespace

namespace {

TEST(FontTest, EveryNameMapsToThePinnedFamilyWithItsWeight) {
  struct Case {
    UIFont font;
    bool bold;
  };
  const Case cases[] = {
      {UIFont::fontWithName("PingFangSC-Regular", 16), false},
      {UIFont::fontWithName("PingFangSC-Semibold", 16), true},
      {UIFont::fontWithName("Helvetica-Bold", 16), true},
      {UIFont::systemFontOfSize(16), false},
      {UIFont::boldSystemFontOfSize(16), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.font.familyName(), kPinnedFontFamily) << c.font.fontName();
    EXPECT_EQ(c.font.isBold(), c.bold) << c.font.fontName();
    EXPECT_EQ(c.font.pointSize(), 16);
  }
  EXPECT_EQ(UIFont::fontWithName("PingFangSC-Regular", 16).fontName(), "PingFangSC-Regular");
  EXPECT_EQ(UIFont::systemFontOfSize(16).fontWithSize(9).pointSize(), 9);
}

}  // namespace
