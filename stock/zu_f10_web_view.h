// ZUF10WebView: the "F10" tab of the F10 and news panel: the maker's company-data page in a web
// view that does not scroll, and the page's height, so that the trend page can grow to show it all.
//
// The page's height is the offsetHeight of its element "xxx" (210 when the page has none, or no
// page is shown yet). It is measured at every navigation the view is about to make and again when a
// load finished (the first load would otherwise always report 210); each measure goes to
// heightChangeBlock. Only HTTPS addresses on the F10 page host are followed: the page carries the
// user's id, and a link elsewhere is refused. Main thread only; make it with create().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/view.h"
#include "platform/ui/wk_web_view.h"

class ZUF10WebView : public UIView, public WKNavigationDelegate {
 public:
  static constexpr double kDefaultHeight = 210;
  static constexpr const char* kHeightScript = "document.getElementById(\"xxx\").offsetHeight;";

  using UIView::UIView;
  static std::shared_ptr<ZUF10WebView> create();
  void didInit() override;
  ~ZUF10WebView() override;

  const std::string& urlString() const { return urlString_; }
  // Loads the address; the same address again loads nothing and posts "F10Height" with lastHeight.
  void setUrlString(const std::string& urlString);
  std::function<void(double height)> heightChangeBlock;
  double lastHeight = 0;
  std::shared_ptr<WKWebView> webView() const { return webView_; }

  void layoutSubviews() override;

  void decidePolicyForNavigationAction(WKWebView& webView, const WKNavigationAction& action,
                                       std::function<void(WKNavigationActionPolicy)> decisionHandler) override;
  void didFinishNavigation(WKWebView& webView) override;

 private:
  void measureHeight();

  std::string urlString_;
  std::shared_ptr<WKWebView> webView_;
};
