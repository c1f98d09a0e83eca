#include "stock/zu_f10_web_view.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/scroll_view.h"
#include "stock/zu_f10_hosts.h"

// The panel gives the page the size of its content when it shows it.
std::shared_ptr<ZUF10WebView> ZUF10WebView::create() { return tavi::makeUI<ZUF10WebView>(CGRectZero); }

void ZUF10WebView::didInit() {
  UIView::didInit();
  webView_ = tavi::makeUI<WKWebView>(bounds());
  webView_->setBackgroundColor(UIColor::clearColor());
  webView_->setNavigationDelegate(sharedAs<ZUF10WebView>());
  webView_->scrollView()->setScrollEnabled(false);
  addSubview(webView_);
}

ZUF10WebView::~ZUF10WebView() {
  // There is no shared response cache to empty here: only this view's page is let go.
  if (!webView_) return;
  webView_->loadHTMLString("", "");
  webView_->stopLoading();
}

void ZUF10WebView::layoutSubviews() {
  UIView::layoutSubviews();
  webView_->setFrame(bounds());
}

void ZUF10WebView::setUrlString(const std::string& urlString) {
  if (urlString == urlString_) {
    tavi::NotificationCenter::defaultCenter().post("F10Height", this, lastHeight);
    return;
  }
  urlString_ = urlString;
  webView_->loadRequest(WebViewRequest{urlString, 0, 0});
}

void ZUF10WebView::measureHeight() {
  std::weak_ptr<ZUF10WebView> weak = sharedAs<ZUF10WebView>();
  webView_->evaluateJavaScript(kHeightScript, [weak](const nlohmann::ordered_json& result, const WebViewError*) {
    auto self = weak.lock();
    if (!self) return;
    // Held as a float, as the page's layout holds it; a height past a float's range is no height.
    const double measured = tavi::doubleValue(result);
    const double height = std::fabs(measured) <= std::numeric_limits<float>::max() ? static_cast<float>(measured) : 0;
    self->lastHeight = height != 0 ? height : kDefaultHeight;
    if (self->heightChangeBlock) self->heightChangeBlock(self->lastHeight);
  });
}

void ZUF10WebView::decidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                   std::function<void(WKNavigationActionPolicy)> decisionHandler) {
  measureHeight();
  const auto host = zu_f10::pageHost();
  const bool allowed = host && zu_f10::originOf(action.request.url) == zu_f10::originOf(*host + "/");
  if (!allowed) TAVI_LOG(Warning, "f10", "navigation off the F10 host refused: " + tavi::redact(action.request.url));
  decisionHandler(allowed ? WKNavigationActionPolicy::Allow : WKNavigationActionPolicy::Cancel);
}

void ZUF10WebView::didFinishNavigation(WKWebView&) { measureHeight(); }
