// Pages drawn as their text, with the toolkit's default measures (CJK one em, others 0.6 em, lines
// 1.2 em), so every place is exact.
#include "platform/ui/web_page_text.h"

#include <gtest/gtest.h>

#include "platform/ui/scroll_view.h"
#include "platform/ui/ui_test_fixture.h"
#include "platform/ui/web_view.h"
#include "platform/ui/wk_web_view.h"

namespace web_page_text_test {
namespace {

using tavi::WebPageLayout;
using tavi::WebTextRun;

TEST(WebPageTextTest, RunsCarryHeadingsAndLinksAndJoinToTheVisibleText) {
  const std::string html =
      "<html><head><title>T</title></head><body>导语<h2>市场 &amp; 公告</h2><p>详见<a href=\"https://x.cn\">原文</a>。"
      "<a name=\"top\">锚</a></p>结束<br>末行</body></html>";
  const std::vector<WebTextRun> expected = {
      {"导语\n", 0, false}, {"市场 & 公告", 2, false}, {"\n详见", 0, false}, {"原文", 0, true}, {"。锚\n结束\n末行", 0, false}};
  EXPECT_EQ(tavi::styledTextOfHtml(html), expected);
  std::string joined;
  for (const auto& run : expected) joined += run.text;
  EXPECT_EQ(tavi::visibleTextOfHtml(html), joined);
}

// Articles from a publishing system write quotation marks, dashes and ellipses as entities, named or
// numbered: a reader sees the characters. What is no entity stays as written.
// An HTML text and the text a reader sees of it.
struct TextCase {
  const char* html;
  const char* text;
};

TEST(WebPageTextTest, EntitiesAReaderMeetsInArticlesShowAsTheirCharacters) {
  const TextCase cases[] = {
      {"<p>&ldquo;稳增长&rdquo;政策&mdash;&mdash;持续发力&hellip;</p>", "“稳增长”政策——持续发力…"},
      {"<p>&#8220;十四五&#8221;规划&#x2014;&#X2014;&#20013;&#x6587;</p>", "“十四五”规划——中文"},
      {"<p>&lsquo;A&rsquo;&middot;B &yen;100 &copy;2026 &times;2 1&ndash;2 &apos;x&apos;</p>", "‘A’·B ¥100 ©2026 ×2 1–2 'x'"},
      {"<p>a&amp;b &lt;c&gt; &quot;d&quot; &#39;e&#39; f&nbsp;g</p>", "a&b <c> \"d\" 'e' f g"},
      {"<p>&#128512; &#x1F600;</p>", "😀 😀"},
      // Not entities, or none the page may use: left as they are, never read past.
      {"<p>AT&T R&D &unknown; &#; &#x; &#12a; &ldquo</p>", "AT&T R&D &unknown; &#; &#x; &#12a; &ldquo"},
      // A number past every character, a surrogate or zero is the replacement character.
      {"<p>&#1114112;&#xD800;&#0;</p>", "\uFFFD\uFFFD\uFFFD"},
      // A line break or tab written as a number is a blank like any other.
      {"<p>a&#10;&#9;b</p>", "a b"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(tavi::visibleTextOfHtml(c.html), c.text) << c.html;
}

// A table of figures reads row by row, its cells apart: run together, 2025 and 12.5 read 202512.5.
TEST(WebPageTextTest, TableCellsStandApartAndRowsOnLinesOfTheirOwn) {
  const TextCase cases[] = {
      {"<table><tr><th>年度</th><th>营收(亿)</th></tr><tr><td>2025</td><td>12.5</td></tr></table>",
       "年度 营收(亿)\n2025 12.5"},
      {"<p>合计</p><table><tr><td> 8% </td><td><b>9%</b></td></tr></table>后记", "合计\n8% 9%\n后记"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(tavi::visibleTextOfHtml(c.html), c.text) << c.html;
}

class WebPageLayoutTest : public UITestBase {};

TEST_F(WebPageLayoutTest, HeadingsParagraphsAndLinksAreLaidOutAsAReaderSeesThem) {
  // 320 wide: 288 inside the margins, 19 body characters of 15 points a line.
  const WebPageLayout page("<h1>公告</h1><p>请阅读<a href=\"/a\">风险提示</a>后再交易。</p><p>" + std::string(25, 'x') + "</p>",
                           320);
  const auto& pieces = page.pieces();
  ASSERT_EQ(pieces.size(), 5u);
  const UIFont body = UIFont::systemFontOfSize(15);
  const UIFont heading = WebPageLayout::fontForHeading(1);
  EXPECT_EQ(pieces[0].text, "公告");
  EXPECT_EQ(pieces[0].font, heading);
  EXPECT_GT(heading.pointSize(), body.pointSize());
  EXPECT_EQ(pieces[0].frame.origin, CGPointMake(16, 16));
  // The paragraph's line: plain, link, plain, one after the other on the line below the heading.
  EXPECT_EQ(pieces[1].text, "请阅读");
  EXPECT_EQ(pieces[2].text, "风险提示");
  EXPECT_TRUE(pieces[2].link);
  EXPECT_EQ(pieces[2].color, WebPageLayout::linkColor());
  EXPECT_EQ(pieces[1].color, WebPageLayout::bodyColor());
  EXPECT_EQ(pieces[3].text, "后再交易。");
  EXPECT_EQ(pieces[2].frame.origin.x, 16 + 3 * 15);
  EXPECT_EQ(pieces[1].frame.origin.y, pieces[3].frame.origin.y);
  EXPECT_GE(pieces[1].frame.origin.y, CGRectGetMaxY(pieces[0].frame));
  // The last paragraph on a line of its own (25 Latin characters of 9 points fit the 288).
  EXPECT_EQ(pieces[4].text, std::string(25, 'x'));
  EXPECT_EQ(pieces[4].frame.origin.y, CGRectGetMaxY(pieces[1].frame));
  EXPECT_EQ(page.height(), CGRectGetMaxY(pieces[4].frame) + 16);
}

TEST_F(WebPageLayoutTest, ALongParagraphWrapsToTheWidthAndTheWebViewScrollsThroughIt) {
  const std::string text(400, 'x');  // 32 a line at 320: 13 lines
  const WebPageLayout narrow("<p>" + text + "</p>", 320);
  for (const auto& piece : narrow.pieces()) EXPECT_LE(CGRectGetMaxX(piece.frame), 320 - 16 + 0.01) << piece.text;
  EXPECT_EQ(narrow.pieces().size(), 13u);
  EXPECT_EQ(narrow.height(), 13 * 18 + 32);

  for (bool wk : {false, true}) {
    SCOPED_TRACE(wk ? "WKWebView" : "UIWebView");
    std::shared_ptr<UIView> web;
    std::shared_ptr<UIScrollView> scroll;
    std::string html;
    for (int i = 0; i < 40; ++i) html += "<p>第" + std::to_string(i) + "段</p>";
    if (wk) {
      auto view = tavi::makeUI<WKWebView>(CGRectMake(0, 0, 320, 480));
      view->loadHTMLString(html, "");
      scroll = view->scrollView();
      web = view;
    } else {
      auto view = tavi::makeUI<UIWebView>(CGRectMake(0, 0, 320, 480));
      view->loadHTMLString(html, "");
      scroll = view->scrollView();
      web = view;
    }
    web->layoutIfNeeded();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->frame(), web->bounds());
    EXPECT_EQ(scroll->contentSize().height, WebPageLayout(html, 320).height());
    EXPECT_GT(scroll->contentSize().height, 480) << "forty paragraphs run past the view: it scrolls";
  }
}

}  // namespace
}  // namespace web_page_text_test
