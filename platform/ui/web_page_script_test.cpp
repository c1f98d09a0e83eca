// A page's scripts against its HTML: what they read of the document, how their writes change the
// page, and a web view that runs them for the page it shows.
#include "platform/ui/web_page_script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/ui_test_fixture.h"
#include "platform/ui/wk_web_view.h"

namespace {

using Json = nlohmann::ordered_json;
using tavi::WebPageScript;

constexpr const char* kNewsPage = R"(<html><head><title>资讯 &amp; 公告</title>
<script>
  var loaded = 0;
  function showNews(title, text) {
    document.getElementById("title").textContent = title;
    document.getElementById("content").innerHTML = text;
    return document.getElementById("content").innerText;
  }
</script>
<script src="https://cdn/never.js">this.fetched = true;</script>
<script>throw new Error("a broken script");</script>
<script>loaded += 1;</script>
</head><body>
<div id="box" style="line-height: 1.7; height:640px">x</div>
<div id="flow" style="line-height:20px"><div>one</div><div id="inner">two</div>three</div>
<h1 id="title"></h1><br id="gap"/><div id='content'></div>
</body></html>)";

double measured(std::string_view html) { return 100.0 + static_cast<double>(tavi::visibleTextOfHtml(html).size()); }

TEST(WebPageScriptTest, ScriptsReadAndChangeTheDocument) {
  WebPageScript page(kNewsPage, measured);
  struct Case {
    const char* script;
    Json value;
  };
  const Case cases[] = {
      {"loaded", 1},  // the inline scripts ran once; a broken one did not stop the next
      {"typeof fetched", "undefined"},  // a script with a source is not run
      {"window === this", true},
      {"document.title", "资讯 & 公告"},
      {"document.getElementById('missing')", Json()},
      {"document.getElementById('box').offsetHeight", 640},  // its style, not its line height
      {"document.getElementById('flow').scrollHeight", measured("one\ntwo\nthree")},
      {"document.getElementById('flow').textContent", "one\ntwo\nthree"},  // nested divs end at their own close
      {"document.getElementById('inner').innerHTML", "two"},
      {"document.getElementById('gap').innerHTML", ""},
      {"showNews('<b>A&B</b>', '第一行<br/>第二行')", "第一行\n第二行"},
      {"document.getElementById('title').innerHTML", "&lt;b&gt;A&amp;B&lt;/b&gt;"},
      {"({a: [1, 'b']})", Json{{"a", Json::array({1, "b"})}}},
      {"'a\\u0000b'", std::string("a\0b", 3)},  // a text runs to its length, not its first NUL
  };
  for (const Case& c : cases) {
    auto value = page.evaluate(c.script);
    ASSERT_TRUE(value) << c.script;
    EXPECT_EQ(*value, c.value) << c.script;
  }
  EXPECT_NE(page.html().find("<div id='content'>第一行<br/>第二行</div>"), std::string::npos);
  EXPECT_NE(page.html().find("<h1 id=\"title\">&lt;b&gt;A&amp;B&lt;/b&gt;</h1>"), std::string::npos);

  // Values with no JSON form fail as a throw does, and the page goes on.
  for (const char* failing : {"document.getElementById('missing').offsetHeight", "undefinedFunction()", "((",
                              "var cycle = {}; cycle.self = cycle; cycle", "({get x() { throw new Error('no'); }})",
                              "({toJSON: function () { throw 1; }})"}) {
    EXPECT_FALSE(page.evaluate(failing)) << failing;
  }
  EXPECT_EQ(page.evaluate("loaded"), Json(1));

  tavi::ScopedLogCapture log;
  EXPECT_FALSE(page.evaluate("throw 'x'.repeat(100000)"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_LT(log.lines()[0].size(), 1000u) << "a page decides what it throws: the log keeps its start";
}

// Text whose lower case is longer or shorter in bytes (the Kelvin sign, a stray byte of another
// encoding) must not move where scripts, titles and elements are found.
TEST(WebPageScriptTest, TextOfAnyCaseOrEncodingLeavesThePageWhereItIs) {
  const std::pair<const char*, const char*> cases[] = {
      // what stands before each part of the page, and how a script reads it
      {"\xE2\x84\xAA", "\xE2\x84\xAA"},  // the Kelvin sign: its lower case is one byte
      {"\xC4\xB0", "\xC4\xB0"},          // a capital I with a dot: its lower case is three bytes
      {"\xE2\x84\xA6\xE2\x84\xAA\xE2\x84\xAA", "\xE2\x84\xA6\xE2\x84\xAA\xE2\x84\xAA"},
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // bytes of another encoding read as U+FFFD
      {"\x80x", "\xEF\xBF\xBDx"},
  };
  for (const auto& [before, read] : cases) {
    const std::string html = std::string("<TITLE>") + before + "T</TITLE>" + before +
                             "<SCRIPT>var ran = 'yes';</SCRIPT><P id=\"p\">" + before + "<B>b</B></P><p id=\"q\">q</p>";
    WebPageScript page(html, measured);
    const std::string trace = testing::PrintToString(std::string(before));
    EXPECT_EQ(page.evaluate("typeof ran === 'undefined' ? 'no' : ran"), Json("yes")) << trace;
    EXPECT_EQ(page.evaluate("document.title"), Json(std::string(read) + "T")) << trace;
    EXPECT_EQ(page.evaluate("document.getElementById('p').innerHTML"), Json(std::string(read) + "<B>b</B>")) << trace;
    EXPECT_EQ(page.evaluate("document.getElementById('p').textContent"), Json(std::string(read) + "b")) << trace;
    EXPECT_TRUE(page.evaluate("document.getElementById('p').innerHTML = 'new'")) << trace;
    EXPECT_NE(page.html().find("<P id=\"p\">new</P><p id=\"q\">q</p>"), std::string::npos) << trace << page.html();
  }
}

TEST(WebPageScriptTest, AStyledHeightNoLayoutCanUseFallsBackToTheText) {
  const double text = measured("x");
  const std::pair<const char*, double> cases[] = {
      {"height: 640px", 640},          {"height:0", 0},          {"height: nan", text},
      {"height:-5px", text},           {"height: 1e999px", text}, {"height: infinity", text},
      {"height: nan; height: 20px", 20},
  };
  for (const auto& [style, height] : cases) {
    WebPageScript page(std::string("<div id=\"d\" style=\"") + style + "\">x</div>", measured);
    EXPECT_EQ(page.evaluate("document.getElementById('d').offsetHeight"), Json(height)) << style;
  }
}

TEST(WebPageScriptTest, AScriptThatWouldTakeAllMemoryFailsAndThePageGoesOn) {
  WebPageScript page("<p id=\"p\">kept</p>", measured);
  // Many blocks, each small: the allowance counts them together.
  EXPECT_FALSE(page.evaluate("(function () { var a = []; while (true) a.push('x'.repeat(1 << 20) + a.length); })()"));
  EXPECT_EQ(page.evaluate("document.getElementById('p').textContent"), Json("kept"));
}

// A twentieth of a second stands for the two seconds a page gets: the engine's clock is real, and a script
// that never ends must still end.
constexpr tavi::ScriptLimits kBriefScripts{tavi::ScriptLimits{}.memory, std::chrono::milliseconds(50)};

TEST(WebPageScriptTest, AScriptThatNeverEndsIsStoppedAndThePageGoesOn) {
  WebPageScript page("<p id=\"p\">kept</p><script>for (;;) {}</script><script>var after = 1;</script>", measured,
                     kBriefScripts);
  EXPECT_EQ(page.evaluate("after"), Json(1)) << "an inline script that never ends holds back none after it";

  const char* endless[] = {
      "for (;;) {}",
      // Catching the stop, or leaving by finally, does not keep a script going.
      "for (;;) { try { for (;;) {} } catch (e) {} }",
      "for (;;) { try { for (;;) {} } finally { continue; } }",
      // Page code the host runs to read a value or a thrown error.
      "({toJSON: function () { for (;;) {} }})",
      "throw {toString: function () { for (;;) {} }}",
      // A host function's own work is bounded; the script around it is not.
      "for (;;) document.getElementById('p').textContent;",
      // Work inside one built-in, which the engine's interrupt between instructions never sees.
      "/(a+)+b/.test('a'.repeat(40))",
      "[].reverse.call({length: 4294967295})",
      "var s = 'a'.repeat(1 << 20); s.indexOf(s.slice(1 << 19) + 'b')",
      "for (;;) try { Array.prototype.join.call({length: 300000000}); } catch (e) {}",
  };
  for (const char* script : endless) {
    tavi::ScopedLogCapture log;
    EXPECT_FALSE(page.evaluate(script)) << script;
    EXPECT_TRUE(log.contains("page script stopped: it ran past its time limit of 50 ms")) << script;
    EXPECT_EQ(page.evaluate("document.getElementById('p').textContent"), Json("kept")) << script;
  }
}

// The engine throws through the page's host functions; what they held on the way must be given back
// (the address-sanitizer build reports a leak) and what the host itself throws must reach the script.
TEST(WebPageScriptTest, AThrowThroughAHostFunctionFailsTheScriptAndThePageGoesOn) {
  WebPageScript page("<p id=\"p\" style=\"color: red\">kept</p><p id=\"q\">q</p>",
                     [](std::string_view) -> double { throw std::runtime_error("no measure"); });
  const char* throwing[] = {
      "__pageSetHtml('p', {})",             // a content that is no text, the element found
      "__pageSetText('p', undefined)",
      "__pageSetHtml('missing', 'x')",
      "__pageText()",
      "document.getElementById('q').offsetHeight",  // the measure throws
      "for (var i = 0; i < 1000; ++i) try { __pageSetHtml('p', {}); } catch (e) {} throw 'done'",
  };
  for (const char* script : throwing) {
    EXPECT_FALSE(page.evaluate(script)) << script;
    EXPECT_EQ(page.evaluate("document.getElementById('p').textContent"), Json("kept")) << script;
  }
  EXPECT_EQ(page.html(), "<p id=\"p\" style=\"color: red\">kept</p><p id=\"q\">q</p>");
}

// The page's text and the copies made of it for the scripts count in the same allowance as the
// engine's heap.
TEST(WebPageScriptTest, ThePageTextAndItsCopiesCountInTheScriptsMemory) {
  constexpr size_t kLimit = 2u << 20;
  const tavi::ScriptLimits limits{kLimit, tavi::ScriptLimits{}.time};
  const std::string big = "<p id=\"p\">" + std::string(1200u << 10, 'x') + "</p>";
  {
    WebPageScript page(big, measured, limits);
    // The page and one copy of it no longer fit, though either alone would.
    EXPECT_FALSE(page.evaluate("document.getElementById('p').innerHTML.length"));
    EXPECT_FALSE(page.evaluate("document.getElementById('p').textContent.length"));
    EXPECT_EQ(page.evaluate("document.getElementById('p').innerHTML = 'small'"), Json("small"));
    EXPECT_EQ(page.evaluate("document.getElementById('p').innerHTML"), Json("small")) << "the smaller page frees room";
  }
  WebPageScript page("<p id=\"p\">" + std::string(1000, 'x') + "</p><p id=\"q\">q</p>", measured, limits);
  EXPECT_FALSE(page.evaluate("var p = document.getElementById('p'); for (;;) p.innerHTML += p.innerHTML;"));
  // The page, the script's two copies and the page being built all count: the last doubling that fit
  // left a page of at most a sixth of the allowance.
  EXPECT_LE(page.html().size(), kLimit / 3);
  EXPECT_EQ(page.evaluate("document.getElementById('q').textContent"), Json("q"));
}

// Strings the engine made (a character beyond the basic plane as two surrogates, a lone surrogate, a
// symbol) come back as valid UTF-8, and so can be written as JSON.
TEST(WebPageScriptTest, ValuesComeBackAsValidUtf8) {
  WebPageScript page("<p id=\"p\">\xF0\x9F\x98\x80</p>", measured);
  const std::pair<const char*, Json> cases[] = {
      {"'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80"},
      {"'a\\uD800b'", "a\xEF\xBF\xBD" "b"},
      {"'\\uDC00\\uD83D'", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a low before a high is no pair
      {"document.getElementById('p').textContent + '\\uD83D\\uDE00'", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {"Symbol('s')", Json()},
      {"[Symbol('s'), '\\uDBFF']", Json::array({nullptr, "\xEF\xBF\xBD"})},
      {"({'\\uD83D\\uDE00': '\\uDFFF'})", Json{{"\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}}},
  };
  for (const auto& [script, expected] : cases) {
    const auto value = page.evaluate(script);
    ASSERT_TRUE(value) << script;
    EXPECT_EQ(*value, expected) << script;
    EXPECT_NO_THROW((void)value->dump()) << script;  // only that the value has a JSON form
  }
}

class WebViewPageScriptTest : public UITestBase {
 protected:
  void SetUp() override {
    UITestBase::SetUp();
    WKWebView::setScriptEvaluator({});
  }
  std::shared_ptr<WKWebView> web = tavi::makeUI<WKWebView>(CGRectMake(0, 0, 320, 480));
};

TEST_F(WebViewPageScriptTest, TheViewRunsThePageShownAndDrawsWhatItsScriptsLeft) {
  web->loadHTMLString("<script>document.getElementById('p').textContent = 'ready';</script><p id=\"p\"></p>", "");
  EXPECT_EQ(web->visibleText(), "ready") << "the page's own scripts ran when it loaded";

  std::vector<std::string> answers;
  auto record = [&](const Json& result, const WebViewError* error) {
    answers.push_back(error ? "error " + error->domain : result.dump());
  };
  web->evaluateJavaScript("document.getElementById('p').innerHTML = 'changed'; 7", record);
  web->evaluateJavaScript("document.getElementById('nothing').offsetHeight", record);
  // One line of the view's 15-point text in its 16-point margins (the test's measure: 1.2 em a line).
  const double height = TextMeasurer::current().lineHeight(UIFont::systemFontOfSize(15)) + 32;
  web->evaluateJavaScript("document.getElementById('p').offsetHeight", record);
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(answers, (std::vector<std::string>{"7", "error WKErrorDomain", Json(static_cast<int64_t>(height)).dump()}));
  EXPECT_EQ(web->visibleText(), "changed");

  web->loadHTMLString("<p id=\"p\">fresh</p>", "");
  EXPECT_EQ(web->visibleText(), "fresh") << "the next page starts from its own content";
}

}  // namespace
