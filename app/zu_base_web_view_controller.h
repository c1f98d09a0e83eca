// ZUBaseWebViewController: the in-app web page. Loads `urlString` on every appearance, shows a
// 2-point load bar under the navigation bar while a page loads (it fades once the page is in), and
// walks back through the page history before leaving the screen. Load failures show whatever the
// web view shows. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/web_progress_view.h"
#include "platform/ui/web_view.h"

class ZUWebViewProgressTracker;

// Told of the load progress (0 … 1) the tracker sees.
class ZUWebViewProgressDelegate {
 public:
  virtual ~ZUWebViewProgressDelegate() = default;
  virtual void webViewProgressUpdateProgress(ZUWebViewProgressTracker& tracker, float progress) = 0;
};

// The web view's delegate: forwards every call to `webViewProxyDelegate` and reports progress to
// `progressDelegate` (both held weakly).
class ZUWebViewProgressTracker : public UIWebViewDelegate {
 public:
  std::weak_ptr<UIWebViewDelegate> webViewProxyDelegate;
  std::weak_ptr<ZUWebViewProgressDelegate> progressDelegate;

  bool shouldStartLoadWithRequest(UIWebView& view, const WebViewRequest& request,
                                  UIWebViewNavigationType type) override;
  void webViewDidStartLoad(UIWebView& view) override;
  void webViewDidFinishLoad(UIWebView& view) override;
  void didFailLoadWithError(UIWebView& view, const WebViewError& error) override;
  void webViewDidChangeProgress(UIWebView& view, double progress) override;
};

class ZUBaseWebViewController : public ZUBaseViewController,
                                public UIWebViewDelegate,
                                public ZUWebViewProgressDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::string urlString;

  // Made on first read.
  std::shared_ptr<UIWebView> webView();
  std::shared_ptr<ZUWebViewProgressTracker> progressProxy();
  std::shared_ptr<tavi::WebProgressView> progressView();
  // Never set: the back action asks the web view.
  bool canGoBack() const { return false; }

  // The back button "icon_nav_Back-1", then the web view and the bar.
  void initViews() override;
  void initLayouts() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void webViewProgressUpdateProgress(ZUWebViewProgressTracker& tracker, float progress) override;
  // One page back while the web view can go back, else the base back action.
  void actionBack() override;

 private:
  std::shared_ptr<UIWebView> webView_;
  std::shared_ptr<ZUWebViewProgressTracker> progressProxy_;
  std::shared_ptr<tavi::WebProgressView> progressView_;
};
