// The in-app web page stand-in: it loads an address, keeps the page history and goes back and
// forward through it, reports load progress from 0 to 1 and load failures, and keeps the page's
// text and title. It runs no page script.
//
// What callers may rely on:
//  - Pages come through a page loader (setPageLoader); the application installs the network one
//    (web_view_net_loader.h) at start-up, tests install their own. Without a loader every load
//    fails with kWebErrorNoLoader.
//  - A load: the delegate's shouldStartLoadWithRequest may refuse it; otherwise webViewDidStartLoad
//    and progress 0.1 at once, 0.5 when the answer's head arrives, then either progress 1,
//    webViewDidFinishLoad and a history entry, or progress 1 and didFailLoadWithError. A load
//    started while another runs cancels the earlier one (which reports nothing more). An answer
//    with an HTTP status of 400 or more is shown like any page, as a browser does.
//  - goBack/goForward load the neighbouring history entry again; the history itself does not
//    change until that load finishes, and a failed step leaves it as it was.
//  - Callbacks come on the main run loop. Main thread only.
//  - Drawing: the page as its text (web_page_text.h) in the view's scroll view, whose content is as
//    high as the text. Make the view with tavi::makeUI (its scroll view is made in didInit).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

inline constexpr int kWebErrorNoLoader = -1004;

struct WebViewRequest {
  std::string url;
  // The platform's cache policies, kept for the loader; 0 is the protocol's own.
  int cachePolicy = 0;
  // Seconds; 0 is the loader's default.
  double timeoutInterval = 0;
};

struct WebViewError {
  std::string domain;
  int code = 0;
  std::string description;
  std::string failingUrl;
};

enum class UIWebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class UIWebView;
class UIScrollView;
namespace tavi {
class WebPageTextView;
}

// Optional calls with empty defaults.
class UIWebViewDelegate {
 public:
  virtual ~UIWebViewDelegate() = default;
  virtual bool shouldStartLoadWithRequest(UIWebView&, const WebViewRequest&, UIWebViewNavigationType) { return true; }
  virtual void webViewDidStartLoad(UIWebView&) {}
  virtual void webViewDidFinishLoad(UIWebView&) {}
  virtual void didFailLoadWithError(UIWebView&, const WebViewError&) {}
  // Load progress from 0 to 1.
  virtual void webViewDidChangeProgress(UIWebView&, double /*progress*/) {}
};

namespace tavi {

// One page load under way; cancel() stops it and silences its callbacks.
class WebPageLoad {
 public:
  virtual ~WebPageLoad() = default;
  virtual void cancel() = 0;
};

// What a loader reports, each on the main run loop: the head (status and final URL), then exactly
// one of finished (the body) and failed.
struct WebPageCallbacks {
  std::function<void(long status, const std::string& url)> response;
  std::function<void(const std::string& body)> finished;
  std::function<void(const WebViewError& error)> failed;
};

using WebPageLoader = std::function<std::shared_ptr<WebPageLoad>(const WebViewRequest&, WebPageCallbacks)>;

}  // namespace tavi

class UIWebView : public UIView {
 public:
  using UIView::UIView;
  ~UIWebView() override;
  void didInit() override;
  void layoutSubviews() override;

  // The loader every web view uses; an empty function removes it.
  static void setPageLoader(tavi::WebPageLoader loader);

  std::shared_ptr<UIWebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIWebViewDelegate>& delegate) { delegate_ = delegate; }

  void loadRequest(const WebViewRequest& request);
  // Shows `html` as the page (no load, no history entry).
  void loadHTMLString(std::string html, std::string baseURL);
  void reload();
  void stopLoading();
  bool canGoBack() const { return current_ > 0; }
  bool canGoForward() const { return current_ + 1 < static_cast<long>(history_.size()); }
  void goBack();
  void goForward();

  bool isLoading() const { return load_ != nullptr; }
  double estimatedProgress() const { return progress_; }
  // The request of the page shown (or being loaded).
  std::optional<WebViewRequest> request() const { return request_; }
  // The addresses of the pages finished, oldest first, and where the view stands among them.
  const std::vector<std::string>& history() const { return history_; }
  long historyIndex() const { return current_; }
  const std::string& pageContent() const { return content_; }
  // The text of the page's <title>, "" when it has none.
  std::string pageTitle() const;
  // Runs no script: always "".
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script) { (void)script; return {}; }

  std::string debugDescription() const override;
  // The page's scroll view (it covers the web view).
  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }

 private:
  void pageChanged();
  void start(const WebViewRequest& request, UIWebViewNavigationType type, long historyTarget);
  void report(double progress);

  std::weak_ptr<UIWebViewDelegate> delegate_;
  std::shared_ptr<tavi::WebPageLoad> load_;
  std::optional<WebViewRequest> request_;
  std::vector<std::string> history_;
  long current_ = -1;
  std::string content_;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<tavi::WebPageTextView> pageText_;
  double progress_ = 0;
  uint64_t generation_ = 0;
};

using UIWebViewPtr = std::shared_ptr<UIWebView>;
