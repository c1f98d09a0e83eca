/*
 * Drives a web view against a page loader that answers inside the call and a delegate that records
 * what it is asked and told, so navigation results can be checked right after each request. Script
 * answers are the exception: they arrive only once the main run loop has been run. The loader and
 * the script evaluator are static settings shared by web views, so the fixture installs the loader
 * before each test and removes both afterwards. The last test needs no view and checks the
 * HTML-to-text function on its own.
 */
#include "platform/ui/wk_web_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ui/ui_test_fixture.h"

namespace {

using Json = nlohmann::ordered_json;

// Loads are answered at once with a page naming its address.
std::vector<std::string> loadedUrls;
// A plain function has no fixture to write to, so the addresses go into a file-wide list that
// SetUp empties.
std::shared_ptr<tavi::WebPageLoad> instantLoader(const WebViewRequest& request, tavi::WebPageCallbacks callbacks) {
  loadedUrls.push_back(request.url);
  // A failing address gets no response callback first, and its own address travels in the error,
  // which is what the delegate logs.
  if (request.url.find("broken") != std::string::npos) {
    callbacks.failed({"NSURLErrorDomain", -1004, "cannot connect", request.url});
  } else {
    callbacks.response(200, request.url);
    callbacks.finished("<p>" + request.url + "</p>");
  }
  // The load has already been answered by now, so there is no running load to hand back.
  return nullptr;
}

// Allows what its rule allows; can hold a decision back to answer it later.
class Deciding : public WKNavigationDelegate {
 public:
  void decidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                       std::function<void(WKNavigationActionPolicy)> handler) override {
    // Recorded before the hold-back check, so a navigation still waiting for its decision counts
    // as asked.
    asked.push_back(action.request.url);
    if (holdBack) {
      // Each held decision replaces the one before it; a test that needs an earlier handler must
      // copy it before the next navigation.
      held = std::move(handler);
      return;
    }
    handler(action.request.url.find("evil") == std::string::npos ? WKNavigationActionPolicy::Allow
                                                                 : WKNavigationActionPolicy::Cancel);
  }
  void didFinishNavigation(WKWebView& view) override { log.push_back("finish " + view.url()); }
  void didFailNavigation(WKWebView&, const WebViewError& error) override { log.push_back("fail " + error.failingUrl); }

  bool holdBack = false;
  std::function<void(WKNavigationActionPolicy)> held;
  std::vector<std::string> asked, log;
};

class WKWebViewTest : public UITestBase {
 protected:
  void SetUp() override {
    UITestBase::SetUp();
    loadedUrls.clear();
    UIWebView::setPageLoader(instantLoader);
    web->setNavigationDelegate(delegate);
  }
  // Both settings outlive the fixture. An evaluator left installed would also keep references to
  // the locals of a finished test.
  void TearDown() override {
    UIWebView::setPageLoader({});
    WKWebView::setScriptEvaluator({});
    UITestBase::TearDown();
  }
  std::shared_ptr<WKWebView> web = tavi::makeUI<WKWebView>(CGRectMake(0, 0, 320, 480));
  // The web view keeps only a weak reference to its delegate, so this member is what keeps it
  // alive during a test.
  std::shared_ptr<Deciding> delegate = std::make_shared<Deciding>();
};

TEST_F(WKWebViewTest, EveryNavigationIsDecidedFirstAndOnlyTheLatestAllowedOneLoads) {
  web->loadRequest({"https://f10/a"});
  web->simulateLinkActivated("https://evil/b");
  web->loadRequest({"https://f10/broken"});
  EXPECT_EQ(delegate->asked, (std::vector<std::string>{"https://f10/a", "https://evil/b", "https://f10/broken"}));
  // The cancelled address was asked about but never reached the loader.
  EXPECT_EQ(loadedUrls, (std::vector<std::string>{"https://f10/a", "https://f10/broken"}));
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"finish https://f10/a", "fail https://f10/broken"}));
  EXPECT_EQ(web->navigationActions()[1].navigationType, WKNavigationType::LinkActivated);

  // A decision given late loads then; one overtaken by a newer navigation, or given twice, does not.
  delegate->holdBack = true;
  web->loadRequest({"https://f10/late"});
  auto late = delegate->held;
  web->loadRequest({"https://f10/newer"});
  auto newer = delegate->held;
  // The newer request has already overtaken this one, so allowing it adds nothing to the loaded
  // addresses.
  late(WKNavigationActionPolicy::Allow);
  newer(WKNavigationActionPolicy::Allow);
  newer(WKNavigationActionPolicy::Allow);
  EXPECT_EQ(loadedUrls.back(), "https://f10/newer");
  // The three are a, broken and newer; the overtaken decision and the repeated one add none.
  EXPECT_EQ(loadedUrls.size(), 3u);
  EXPECT_EQ(web->url(), "https://f10/newer");

  // HTML strings need no decision and finish like a page.
  web->loadHTMLString("<p>hi</p>", "");
  EXPECT_EQ(web->pageContent(), "<p>hi</p>");
  // The base address is empty, so the logged url() adds nothing after the word.
  EXPECT_EQ(delegate->log.back(), "finish ");
}

TEST_F(WKWebViewTest, ScriptsAreRecordedAndAnsweredForThePageShownLater) {
  std::vector<std::string> seen;
  WKWebView::setScriptEvaluator([&](const std::string& url, std::string& content,
                                    const std::string& script) -> std::optional<Json> {
    // Noted before the script can change the content, so it shows the page as the evaluator
    // received it.
    seen.push_back(url + "|" + content);
    if (script == "height") return Json(640);
    if (script == "fill()") {
      content = "<p>filled</p>";
      // A null value is still an answer; only nullopt means that the script failed.
      return Json();
    }
    return std::nullopt;
  });
  web->loadRequest({"https://f10/page"});
  std::vector<std::string> answers;
  auto record = [&](const Json& result, const WebViewError* error) {
    answers.push_back(error ? "error " + error->domain : result.dump());
  };
  web->evaluateJavaScript("height", record);
  web->evaluateJavaScript("missing()", record);
  EXPECT_TRUE(answers.empty()) << "answers come on the run loop";
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(answers, (std::vector<std::string>{"640", "error WKErrorDomain"}));
  EXPECT_EQ(web->evaluatedScripts(), (std::vector<std::string>{"height", "missing()"}));
  EXPECT_EQ(seen[0], "https://f10/page|<p>https://f10/page</p>");

  // A script may change the page; the next page starts from its own content.
  web->evaluateJavaScript("fill()", record);
  // The run loop has not run since the call, so the script acts on the page at once and only its
  // completion waits.
  EXPECT_EQ(web->visibleText(), "filled");
  web->loadRequest({"https://f10/next"});
  EXPECT_EQ(web->visibleText(), "https://f10/next");

  WKWebView::setScriptEvaluator({});
  web->evaluateJavaScript("height", record);
  // This also delivers the waiting answer of fill(), so the check below looks only at the last
  // entry.
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(answers.back(), "error WKErrorDomain") << "no evaluator: the script fails";
}

TEST(VisibleTextOfHtml, KeepsWhatAReaderReads) {
  const std::pair<const char*, const char*> cases[] = {
      {"<html><head><title>T</title><style>p{}</style></head><body><h1>标题</h1><p>a  b\n c</p></body></html>",
       "标题\na b c"},
      {"x<br/>y<BR>z", "x\ny\nz"},
      {"<script>if (a < b) alert(1)</script>可见", "可见"},
      {"&lt;b&gt; &amp; &quot;q&quot; &#39;s&#39;&nbsp;&copy;", "<b> & \"q\" 's' ©"},
      {"<div>unclosed <b", "unclosed"},
      {"a<SCRIPT>x</Script>b<style>y", "ab"},  // end tags of any case; one never closed hides the rest
      {"a<script>x</script", "a"},               // an end tag cut off before its '>' once went round for ever
      {"", ""},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(tavi::visibleTextOfHtml(html), text) << html;
}

}  // namespace
