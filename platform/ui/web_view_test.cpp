/*
 * Checks UIWebView's history, progress, refusal and cancelling with a loader that touches no
 * network. Each accepted request is parked in a list, and the test answers it by calling its
 * stored callbacks directly. Everything therefore happens within the test's own calls, with no run
 * loop, and the state between a request and its answer can be examined.
 */
#include "platform/ui/web_view.h"

#include <gtest/gtest.h>

namespace tavi {
namespace web_view_test {

// Loads wait until the test answers them.
struct FakeLoads {
  struct Pending : WebPageLoad {
    WebViewRequest request;
    WebPageCallbacks callbacks;
    bool cancelled = false;
    // Only notes the call. The callbacks stay usable, so a test can still answer a load that was
    // cancelled.
    void cancel() override { cancelled = true; }
  };
  std::vector<std::shared_ptr<Pending>> loads;

  WebPageLoader loader() {
    // Holds a bare pointer to this object, so the loader has to be uninstalled before the object
    // goes; the fixture does that in TearDown.
    return [this](const WebViewRequest& r, WebPageCallbacks c) {
      auto p = std::make_shared<Pending>();
      p->request = r;
      p->callbacks = std::move(c);
      loads.push_back(p);
      return p;
    };
  }
  void finish(const std::string& body) {
    // Answers the newest load, so at least one must have been made. The copied pointer keeps that
    // load alive even if a callback starts another and the list grows.
    auto p = loads.back();
    p->callbacks.response(200, p->request.url);
    p->callbacks.finished(body);
  }
  void fail(int code) { loads.back()->callbacks.failed({"NSURLErrorDomain", code, "failed", loads.back()->request.url}); }
};

class Recorder : public UIWebViewDelegate {
 public:
  bool shouldStartLoadWithRequest(UIWebView&, const WebViewRequest& r, UIWebViewNavigationType) override {
    // Refuses a URL that contains "blocked" and lets the others through.
    return r.url.find("blocked") == std::string::npos;
  }
  void webViewDidStartLoad(UIWebView&) override { log.push_back("start"); }
  void webViewDidFinishLoad(UIWebView& w) override { log.push_back("finish " + w.pageTitle()); }
  void didFailLoadWithError(UIWebView&, const WebViewError& e) override { log.push_back("fail " + std::to_string(e.code)); }
  void webViewDidChangeProgress(UIWebView&, double p) override { progress.push_back(p); }
  std::vector<std::string> log;
  std::vector<double> progress;
};

class WebViewTest : public ::testing::Test {
 protected:
  FakeLoads fake;
  std::shared_ptr<UIWebView> web = makeUI<UIWebView>(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

  void SetUp() override {
    UIWebView::setPageLoader(fake.loader());
    web->setDelegate(recorder);
  }
  void TearDown() override { UIWebView::setPageLoader({}); }
  void open(const std::string& url, const std::string& title) {
    web->loadRequest({url});
    // The upper-case TITLE tag, beside lower-case tags in other tests, makes the title lookup
    // prove itself regardless of case.
    fake.finish("<html><head><TITLE>" + title + "</TITLE><script>alert(1)</script></head></html>");
  }
};

TEST_F(WebViewTest, LoadsReportProgressAndWalkBackThroughHistory) {
  open("https://host/user/html/help.html", "帮助");
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"start", "finish 帮助"}));
  EXPECT_EQ(recorder->progress, (std::vector<double>{0.1, 0.5, 1.0}));
  EXPECT_FALSE(web->canGoBack());
  open("https://host/page2", "二");
  open("https://host/page3", "三");
  // The page does have a title, 三, yet the script call answers with an empty string.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "");

  ASSERT_TRUE(web->canGoBack());
  web->goBack();
  // With three pages the index is 2, so the step back asks for entry 1, page2.
  EXPECT_EQ(fake.loads.back()->request.url, "https://host/page2");
  EXPECT_EQ(web->historyIndex(), 2) << "history moves when the step's page has loaded";
  fake.finish("<title>二</title>");
  EXPECT_EQ(web->historyIndex(), 1);
  EXPECT_TRUE(web->canGoForward());
  web->goBack();
  fake.fail(-1009);
  // The step from 1 to 0 failed, so the index is still 1 and the next goBack() tries the same
  // entry again.
  EXPECT_EQ(web->historyIndex(), 1) << "a failed step leaves the history as it was";
  EXPECT_EQ(recorder->log.back(), "fail -1009");
  EXPECT_EQ(recorder->progress.back(), 1.0);
  web->goBack();
  fake.finish("<title>帮助</title>");
  EXPECT_FALSE(web->canGoBack());

  // A new page from the middle drops the pages ahead.
  open("https://host/other", "另");
  // The index was 0, so page2 and page3 are dropped and the new page becomes entry 1.
  EXPECT_EQ(web->history(), (std::vector<std::string>{"https://host/user/html/help.html", "https://host/other"}));
}

TEST_F(WebViewTest, RefusedLoadsCancelledLoadsAndNoLoader) {
  web->loadRequest({"https://host/blocked"});
  // The delegate's refusal comes before the loader is asked and before any start is reported.
  EXPECT_TRUE(fake.loads.empty());
  EXPECT_TRUE(recorder->log.empty());

  web->loadRequest({"https://host/slow"});
  // Kept by hand, because the next request becomes the new loads.back().
  auto slow = fake.loads.back();
  web->loadRequest({"https://host/fast"});
  EXPECT_TRUE(slow->cancelled);
  // Sends an answer after the cancel. The view itself has to ignore it, as the fake still delivers
  // it.
  slow->callbacks.finished("<title>late</title>");
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"start", "start"})) << "a replaced load reports nothing";
  fake.finish("<title>fast</title>");
  EXPECT_EQ(web->history(), (std::vector<std::string>{"https://host/fast"}));

  UIWebView::setPageLoader({});
  web->loadRequest({"https://host/x"});
  // The failure is reported within loadRequest itself, with no answer from the test.
  EXPECT_EQ(recorder->log.back(), "fail " + std::to_string(kWebErrorNoLoader));
  EXPECT_FALSE(web->isLoading());
}

}  // namespace web_view_test
}  // namespace tavi
