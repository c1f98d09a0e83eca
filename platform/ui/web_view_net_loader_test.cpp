/*
 * Runs a UIWebView against a local HTTP peer through the installed network loader. Each load is
 * started by an action, and the main run loop then turns until the recorder notes a finish or a
 * failure. The recorder's log and progress grow across loads within a test, so the checks depend
 * on when they are read.
 */
#include "platform/ui/web_view_net_loader.h"

#include <gtest/gtest.h>

#include "peers/http/http_peer.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http_types.h"

namespace tavi {
namespace web_view_net_loader_test {

class Recorder : public UIWebViewDelegate {
 public:
  void webViewDidFinishLoad(UIWebView& w) override {
    log.push_back("finish " + w.pageTitle());
    // Set on success and on failure alike, since load() waits for either end.
    ended = true;
  }
  void didFailLoadWithError(UIWebView&, const WebViewError& e) override {
    log.push_back("fail " + std::to_string(e.code));
    error = e;
    ended = true;
  }
  void webViewDidChangeProgress(UIWebView&, double p) override { progress.push_back(p); }

  std::vector<std::string> log;
  std::vector<double> progress;
  std::optional<WebViewError> error;
  bool ended = false;
};

// Real sockets and the real clock: pages come from a local peer, every wait is bounded.
class WebViewNetLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.isRunning());
    peer.setRecording(true);
    installNetworkWebPageLoader();
    web->setDelegate(recorder);
  }
  // The loader belongs to the class rather than to one view, so it would otherwise stay installed
  // for later tests.
  void TearDown() override { UIWebView::setPageLoader({}); }

  // Starts `action` and runs the main loop until the load ends.
  bool load(const std::function<void()>& action) {
    // Cleared before the action runs: an earlier load's end must not count, while one that comes
    // during the action must.
    recorder->ended = false;
    action();
    // False when five seconds pass without an end, which the callers' ASSERT_TRUE turns into a
    // failed test.
    return RunLoop::main().runUntil([this] { return recorder->ended; }, 5.0);
  }
  static std::string page(const std::string& title) {
    return "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
  }

  HttpPeer peer;
  std::shared_ptr<UIWebView> web = makeUI<UIWebView>(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(WebViewNetLoaderTest, PagesLoadOverHttpIntoHistoryAndBackReloadsTheEarlierOne) {
  peer.on("GET", "/news", PeerAnswer::text(page("要闻"), "text/html"));
  peer.on("GET", "/detail", PeerAnswer::text(page("详情"), "text/html"));
  std::string news = peer.baseUrl() + "/news";
  std::string detail = peer.baseUrl() + "/detail";

  ASSERT_TRUE(load([&] { web->loadRequest({news}); }));
  // Read before the second load, because the list is compared in full and later reports would be
  // appended to it.
  EXPECT_EQ(recorder->progress, (std::vector<double>{0.1, 0.5, 1.0}));
  EXPECT_FALSE(web->isLoading());
  ASSERT_TRUE(load([&] { web->loadRequest({detail}); }));
  EXPECT_EQ(web->history(), (std::vector<std::string>{news, detail}));
  EXPECT_EQ(web->pageTitle(), "详情");
  ASSERT_TRUE(web->canGoBack());

  ASSERT_TRUE(load([&] { web->goBack(); }));
  EXPECT_EQ(web->historyIndex(), 0);
  EXPECT_EQ(web->pageTitle(), "要闻");
  EXPECT_TRUE(web->canGoForward()) << "going back keeps the later page";
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"finish 要闻", "finish 详情", "finish 要闻"}));
  // One request from the first load and one from goBack() make two.
  EXPECT_EQ(peer.requestsFor("/news").size(), 2u) << "back fetches the page again";
}

TEST_F(WebViewNetLoaderTest, RefusedConnectionFailsTheLoadAndLeavesHistoryAlone) {
  peer.on("GET", "/news", PeerAnswer::text(page("要闻"), "text/html"));
  std::string closed;
  {
    // Lives only inside this block. Its address is kept, so the later request goes to a peer that
    // has already been destroyed.
    HttpPeer gone;
    closed = gone.baseUrl() + "/news";
  }
  // A page that loads first gives the failure something to leave alone: one history entry and a
  // title.
  ASSERT_TRUE(load([&] { web->loadRequest({peer.baseUrl() + "/news"}); }));
  // Drops the first load's reports, so the check on the last value below concerns the failed load.
  recorder->progress.clear();

  ASSERT_TRUE(load([&] { web->loadRequest({closed}); }));
  ASSERT_TRUE(recorder->error.has_value());
  EXPECT_EQ(recorder->error->code, kURLErrorCannotConnectToHost);
  EXPECT_EQ(recorder->error->failingUrl, closed);
  EXPECT_EQ(recorder->progress.back(), 1.0) << "a failed load still completes its progress";
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(web->history(), (std::vector<std::string>{peer.baseUrl() + "/news"}));
  EXPECT_EQ(web->pageTitle(), "要闻") << "the page shown stays";
}

}  // namespace web_view_net_loader_test
}  // namespace tavi
