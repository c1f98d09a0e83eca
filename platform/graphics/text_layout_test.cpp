#include "platform/graphics/text_layout.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/bitmap_context.h"

namespace {

const UIFont kFont12 = UIFont::systemFontOfSize(12);

// The pinned font must have real glyphs for every character the client draws, not boxes.
TEST(TextLayoutTest, PinnedFontHasTheGlyphsTheClientUses) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_from_string("Noto Sans CJK SC 12");
  pango_layout_set_font_description(layout, desc);
  for (const char* text : {"成交量", "⌫", "，。：（）", "涨跌幅%", "MA5:10.25", "万手亿"}) {
    pango_layout_set_text(layout, text, -1);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << text;
    EXPECT_GT(CGTextLayout::widthOfLine(text, kFont12), 0) << text;
  }
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(context);
}

// The chat's emoji board offers faces and hands: they come from the colour emoji font (boxes or a
// grey outline without it), drawn in their own colours whatever colour the text asks for.
TEST(TextLayoutTest, EmojiAreDrawnInColourFromTheEmojiFont) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_from_string("Noto Sans CJK SC 24");
  pango_layout_set_font_description(layout, desc);
  for (const char* emoji : {"\U0001F44D", "\U0001F44F", "\U0001F600"}) {
    SCOPED_TRACE(emoji);
    pango_layout_set_text(layout, emoji, -1);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << "a font has the glyph";
    CGBitmapContext canvas({40, 40}, 1);
    canvas.setFillColor(UIColor::whiteColor());
    canvas.fillRect(CGRectMake(0, 0, 40, 40));
    canvas.drawText(emoji, CGRectMake(4, 4, 36, 36), {UIFont::systemFontOfSize(24), UIColor(0.2, 0.2, 0.2, 1)});
    const CGImage image = canvas.image();
    double strongest = 0;  // the largest spread between a pixel's channels: 0 for greys
    for (int y = 0; y < image.pixelHeight(); ++y) {
      for (int x = 0; x < image.pixelWidth(); ++x) {
        const UIColor c = image.pixelAt(x, y);
        strongest = std::max(strongest, std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}));
      }
    }
    EXPECT_GT(strongest, 0.4) << "drawn in colour, not in the text's grey";
  }
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(context);
}

TEST(TextLayoutTest, MeasuresScaleWithTheFontSizeAndCJKIsFullWidth) {
  double w12 = CGTextLayout::widthOfLine("10.07万手", kFont12);
  double w24 = CGTextLayout::widthOfLine("10.07万手", UIFont::systemFontOfSize(24));
  EXPECT_NEAR(w24, 2 * w12, 0.01);
  EXPECT_NEAR(CGTextLayout::widthOfLine("成交量", kFont12), 36, 0.01);
  EXPECT_LT(CGTextLayout::widthOfLine("abc", kFont12), 36);
  // Line height and ascent make "(line height - font size) / 2" a sensible inset.
  double lh = CGTextLayout::lineHeight(kFont12);
  double ascent = CGTextLayout::ascent(kFont12);
  EXPECT_GT(lh, 12);
  EXPECT_LT(lh, 20);
  EXPECT_GT(ascent, 9);
  EXPECT_LT(ascent, lh);
  EXPECT_EQ(CGTextLayout::sizeOfLine("", kFont12).height, lh);
}

TEST(TextLayoutTest, TruncatesAtHeadMiddleTailOrClips) {
  const std::string text = "ABCDEFGHIJKLMNOP";
  double width = CGTextLayout::widthOfLine("ABCDEFG", kFont12);
  struct Case {
    NSLineBreakMode mode;
    bool startsWithEllipsis, endsWithEllipsis;
  };
  for (const Case& k : {Case{NSLineBreakMode::ByTruncatingHead, true, false},
                        Case{NSLineBreakMode::ByTruncatingTail, false, true},
                        Case{NSLineBreakMode::ByTruncatingMiddle, false, false},
                        Case{NSLineBreakMode::ByClipping, false, false}}) {
    std::string shown = CGTextLayout::truncate(text, kFont12, width, k.mode);
    EXPECT_LE(CGTextLayout::widthOfLine(shown, kFont12), width);
    EXPECT_EQ(shown.rfind("…", 0) == 0, k.startsWithEllipsis) << shown;
    EXPECT_EQ(shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "…") == 0, k.endsWithEllipsis) << shown;
    if (k.mode == NSLineBreakMode::ByTruncatingHead) {
      EXPECT_EQ(shown.back(), 'P');
    }
    if (k.mode == NSLineBreakMode::ByTruncatingMiddle) {
      EXPECT_EQ(shown.front(), 'A');
      EXPECT_EQ(shown.back(), 'P');
      EXPECT_NE(shown.find("…"), std::string::npos);
    }
    if (k.mode == NSLineBreakMode::ByClipping) {
      EXPECT_EQ(shown, "ABCDEFG");
    }
  }
  EXPECT_EQ(CGTextLayout::truncate(text, kFont12, 1000, NSLineBreakMode::ByTruncatingHead), text);
  EXPECT_EQ(CGTextLayout::truncate(text, kFont12, 1, NSLineBreakMode::ByTruncatingHead), "");
  // Composed characters are never split.
  std::string cut = CGTextLayout::truncate("e\u0301e\u0301e\u0301e\u0301", kFont12,
                                           CGTextLayout::widthOfLine("e\u0301e\u0301", kFont12) + 0.1,
                                           NSLineBreakMode::ByClipping);
  EXPECT_EQ(cut, "e\u0301e\u0301");
}

TEST(TextLayoutTest, FitShrinksToTheWidthThenTruncatesAtTheSmallestSize) {
  const std::string price = "12345.678";
  double full = CGTextLayout::widthOfLine(price, kFont12);

  CGFittedText fits = CGTextLayout::fitLine(price, kFont12, 5, full + 1, NSLineBreakMode::ByTruncatingHead);
  EXPECT_EQ(fits.fontSize, 12);
  EXPECT_EQ(fits.text, price);

  CGFittedText shrunk = CGTextLayout::fitLine(price, kFont12, 5, full * 0.75, NSLineBreakMode::ByTruncatingHead);
  EXPECT_LT(shrunk.fontSize, 12);
  EXPECT_GE(shrunk.fontSize, 8.5);
  EXPECT_EQ(shrunk.text, price);
  EXPECT_LE(shrunk.size.width, full * 0.75);
  EXPECT_EQ(shrunk.size.height, CGTextLayout::lineHeight(UIFont::systemFontOfSize(shrunk.fontSize)));

  CGFittedText cut = CGTextLayout::fitLine(price, kFont12, 5, full * 0.2, NSLineBreakMode::ByTruncatingHead);
  EXPECT_EQ(cut.fontSize, 5);
  EXPECT_EQ(cut.text.rfind("…", 0), 0u);
  EXPECT_LE(cut.size.width, full * 0.2);
}

TEST(TextLayoutTest, WrapsAtWordsAndLineBreaks) {
  EXPECT_TRUE(CGTextLayout::wrapLines("", kFont12, 100).empty());
  auto lines = CGTextLayout::wrapLines("one two three\nfour", kFont12, CGTextLayout::widthOfLine("one two", kFont12) + 1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "one two ");
  EXPECT_EQ(lines[1], "three");
  EXPECT_EQ(lines[2], "four");
  EXPECT_EQ(PangoTextMeasurer::shared().sizeOfText("成交量", kFont12).width, 36);

  // Wrapped lines are kept for the next redraw: asked again at another width, in another weight or
  // size, the text still wraps by what was asked.
  const CGFloat narrow = CGTextLayout::widthOfLine("one two", kFont12) + 1;
  const struct {
    CGFloat width;
    UIFont font;
    size_t lines;
  } cases[] = {
      {narrow, kFont12, 3},
      {1000, kFont12, 2},
      {narrow, kFont12, 3},
      {1000, UIFont::boldSystemFontOfSize(12), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CGTextLayout::wrapLines("one two three\nfour", c.font, c.width).size(), c.lines)
        << c.width << " " << c.font.pointSize();
  }
  EXPECT_GT(CGTextLayout::wrapLines("one two three\nfour", UIFont::systemFontOfSize(24), narrow).size(), 3u);
}

// A line shown again is painted from the layout kept from its first showing, pixel for pixel as then: the
// same text at another size or weight is a line of its own, and lines still show right after many others
// have pushed the first ones out. (Texts no other test shows, so that the first showing lays them out.)
TEST(TextLayoutTest, LinesShownAgainPaintAsTheFirstTime) {
  auto paint = [](const std::string& text, const UIFont& font) {
    CGBitmapContext context({140, 30}, 2);
    context.setFillColor(UIColor(0.2, 0.3, 0.4, 1));
    context.drawTextAtPoint(text, {2.25, 3}, font);
    return context.image();
  };
  const std::vector<std::pair<std::string, UIFont>> lines = {
      {"MA7:31.07 ", UIFont::systemFontOfSize(12)},
      {"MA7:31.07 ", UIFont::systemFontOfSize(14)},
      {"MA7:31.07 ", UIFont::boldSystemFontOfSize(12)},
      {"量比 3.71", UIFont::systemFontOfSize(12)},
  };
  std::vector<CGImage> first;
  for (const auto& [text, font] : lines) first.push_back(paint(text, font));
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[0], first[2]);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(paint(lines[i].first, lines[i].second), first[i]) << i;
  // Only to push the first lines out of the cache; the pictures themselves are not looked at.
  for (int k = 0; k < 600; ++k) (void)paint("行" + std::to_string(k), UIFont::systemFontOfSize(12));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(paint(lines[i].first, lines[i].second), first[i]) << i;
}

}  // namespace
