/*
 * Shows a web page with a thin progress bar and a back button that walks the page history first.
 * Web view events go to the tracker, which forwards them to the screen and also reports progress
 * to it through a second delegate. The web view, tracker and progress bar are made on first use,
 * so callers go through the accessors and not the fields.
 */
#include "app/zu_base_web_view_controller.h"

#include "app/uiviewcontroller_navbar.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/navigation_controller.h"

bool ZUWebViewProgressTracker::shouldStartLoadWithRequest(UIWebView& view, const WebViewRequest& request,
                                                          UIWebViewNavigationType type) {
  auto d = webViewProxyDelegate.lock();
  // Without a delegate the load is allowed.
  return d ? d->shouldStartLoadWithRequest(view, request, type) : true;
}

void ZUWebViewProgressTracker::webViewDidStartLoad(UIWebView& view) {
  if (auto d = webViewProxyDelegate.lock()) d->webViewDidStartLoad(view);
}

void ZUWebViewProgressTracker::webViewDidFinishLoad(UIWebView& view) {
  if (auto d = webViewProxyDelegate.lock()) d->webViewDidFinishLoad(view);
}

void ZUWebViewProgressTracker::didFailLoadWithError(UIWebView& view, const WebViewError& error) {
  if (auto d = webViewProxyDelegate.lock()) d->didFailLoadWithError(view, error);
}

void ZUWebViewProgressTracker::webViewDidChangeProgress(UIWebView& view, double progress) {
  if (auto d = webViewProxyDelegate.lock()) d->webViewDidChangeProgress(view, progress);
  if (auto p = progressDelegate.lock()) p->webViewProgressUpdateProgress(*this, static_cast<float>(progress));
}

std::shared_ptr<UIWebView> ZUBaseWebViewController::webView() {
  if (!webView_) {
    webView_ = tavi::makeUI<UIWebView>();
    // Asking for the proxy here creates it, so the web view has its delegate before any load.
    webView_->setDelegate(progressProxy());
  }
  return webView_;
}

std::shared_ptr<ZUWebViewProgressTracker> ZUBaseWebViewController::progressProxy() {
  if (!progressProxy_) {
    auto self = sharedAs<ZUBaseWebViewController>();
    progressProxy_ = std::make_shared<ZUWebViewProgressTracker>();
    // The controller owns the tracker and the tracker points back weakly, so the two don't keep
    // each other alive.
    progressProxy_->webViewProxyDelegate = std::shared_ptr<UIWebViewDelegate>(self);
    progressProxy_->progressDelegate = std::shared_ptr<ZUWebViewProgressDelegate>(self);
  }
  return progressProxy_;
}

std::shared_ptr<tavi::WebProgressView> ZUBaseWebViewController::progressView() {
  if (!progressView_) {
    progressView_ = tavi::makeUI<tavi::WebProgressView>();
    progressView_->setProgress(0);
  }
  return progressView_;
}

void ZUBaseWebViewController::initViews() {
  // The base initViews is not called: its button would take the left side first, and a second one
  // there would not be shown.
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  view()->addSubview(webView());
  // Added after the web view so that it is drawn on top. Both need to be in the view before
  // initLayouts ties them to it.
  view()->addSubview(progressView());
}

void ZUBaseWebViewController::initLayouts() {
  std::weak_ptr<UIView> weakView = view();
  auto guide = tavi::topLayoutGuide(sharedAs<UIViewController>());
  tavi::makeConstraints(webView(), [weakView](tavi::ConstraintMaker& make) {
    if (auto v = weakView.lock()) make.edges().equalTo(v);
  });
  tavi::makeConstraints(progressView(), [weakView, guide](tavi::ConstraintMaker& make) {
    auto v = weakView.lock();
    if (!v) return;
    make.left().equalTo(tavi::anchor(v, NSLayoutAttribute::Left));
    make.right().equalTo(tavi::anchor(v, NSLayoutAttribute::Right));
    // The web view fills the whole view, but the bar hangs from the bottom of the top guide so
    // that the navigation bar does not cover it.
    make.top().equalTo(tavi::anchor(guide, NSLayoutAttribute::Bottom));
    make.height().equalTo(2);
  });
}

void ZUBaseWebViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
  // Runs on each appearance, so coming back from a pushed screen loads urlString again; set it
  // before the screen appears.
  webView()->loadRequest(WebViewRequest{urlString, 0, 0});
}

void ZUBaseWebViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

void ZUBaseWebViewController::webViewProgressUpdateProgress(ZUWebViewProgressTracker&, float progress) {
  progressView()->setProgress(progress, true);
}

void ZUBaseWebViewController::actionBack() {
  // With one earlier page in the history, the first press returns to it and the next leaves the
  // screen.
  if (webView()->canGoBack()) {
    webView()->goBack();
  } else {
    ZUBaseViewController::actionBack();
  }
}
