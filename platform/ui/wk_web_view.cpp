/*
 * Builds WKWebView on top of a UIWebView that loads and holds the page, while this class shows its
 * text in a scroll view. A navigation first asks the navigation delegate, if there is one, and the
 * relay reports the outcome back to it. Scripts go to an installed evaluator, or else to the
 * page's own script object. When a script changes the page, the changed HTML is kept beside the
 * original and shown in its place.
 */
#include "platform/ui/wk_web_view.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "platform/foundation/dispatch.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/web_page_script.h"

namespace {

tavi::WebScriptEvaluator& installedEvaluator() {
  // Shared by all web views and empty until setScriptEvaluator() fills it.
  static tavi::WebScriptEvaluator evaluator;
  return evaluator;
}

}  // namespace

// Hears the page holder and tells the navigation delegate.
class WKWebView::Relay : public UIWebViewDelegate {
 public:
  explicit Relay(std::weak_ptr<WKWebView> owner) : owner_(std::move(owner)) {}

  void webViewDidFinishLoad(UIWebView&) override {
    auto owner = owner_.lock();
    if (!owner) return;
    // Runs before the delegate is told, so the delegate already sees the content as the page's
    // scripts left it.
    owner->startPageScripts();
    if (auto d = owner->navigationDelegate()) d->didFinishNavigation(*owner);
  }
  void didFailLoadWithError(UIWebView&, const WebViewError& error) override {
    auto owner = owner_.lock();
    if (!owner) return;
    if (auto d = owner->navigationDelegate()) d->didFailNavigation(*owner, error);
  }

 private:
  // The view owns the relay, so a strong pointer back would keep both alive for good.
  std::weak_ptr<WKWebView> owner_;
};

void WKWebView::setScriptEvaluator(tavi::WebScriptEvaluator evaluator) { installedEvaluator() = std::move(evaluator); }

void WKWebView::didInit() {
  UIView::didInit();
  tavi::addPageTextInScrollView(*this, scrollView_, pageText_);
  page_ = tavi::makeUI<UIWebView>(bounds());
  relay_ = std::make_shared<Relay>(sharedAs<WKWebView>());
  page_->setDelegate(relay_);
}

void WKWebView::startPageScripts() {
  // Both belong to the previous page. Left in place, the old changed HTML would hide the new page
  // in pageContent().
  scriptedContent_.reset();
  pageScript_.reset();
  // With an evaluator installed the page gets no script object of its own.
  if (!installedEvaluator()) {
    std::weak_ptr<WKWebView> weak = sharedAs<WKWebView>();
    // Measures the HTML at the view's width at the time of the call. The view owns the script
    // object, hence the weak pointer, and a view already gone counts as height 0.
    pageScript_ = std::make_shared<tavi::WebPageScript>(page_->pageContent(), [weak](std::string_view html) {
      auto self = weak.lock();
      return self ? static_cast<double>(tavi::WebPageLayout(html, self->bounds().size.width).height()) : 0.0;
    });
    if (pageScript_->html() != page_->pageContent()) scriptedContent_ = pageScript_->html();
  }
  showPageText();
}

void WKWebView::showPageText() {
  pageText_->setHtml(pageContent());
  setNeedsLayout();
}

WKWebView::~WKWebView() {
  // There is no page yet if the view goes before didInit() has run.
  if (page_) page_->stopLoading();
}

void WKWebView::layoutSubviews() {
  UIView::layoutSubviews();
  tavi::layoutPageTextInScrollView(bounds(), *scrollView_, *pageText_);
}

void WKWebView::loadRequest(const WebViewRequest& request) { navigate({request, WKNavigationType::Other}); }

void WKWebView::simulateLinkActivated(const std::string& url) {
  navigate({WebViewRequest{url}, WKNavigationType::LinkActivated});
}

void WKWebView::navigate(WKNavigationAction action) {
  TAVI_UI_ASSERT_MAIN();
  // Recorded before the decision, so refused navigations are listed too.
  actions_.push_back(action);
  auto delegate = navigationDelegate();
  if (!delegate) {
    page_->loadRequest(action.request);
    return;
  }
  // Only the latest decision may start a load, and only once.
  const uint64_t decision = ++decisions_;
  std::weak_ptr<WKWebView> weak = sharedAs<WKWebView>();
  // Shared between copies of the decision handler, so a second answer through any copy is ignored.
  auto decided = std::make_shared<bool>(false);
  delegate->decidePolicyForNavigationAction(
      *this, action, [weak, decision, decided, request = action.request](WKNavigationActionPolicy policy) {
        if (*decided) return;
        *decided = true;
        auto self = weak.lock();
        // If navigation 1 still waits when navigation 2 asks, the counter stands at 2, and a late
        // Allow for 1 loads nothing.
        if (!self || self->decisions_ != decision || policy != WKNavigationActionPolicy::Allow) return;
        self->page_->loadRequest(request);
      });
}

void WKWebView::loadHTMLString(std::string html, std::string baseURL) {
  // Voids a decision still pending, so its later Allow cannot replace this page.
  ++decisions_;
  page_->loadHTMLString(std::move(html), std::move(baseURL));
}

void WKWebView::stopLoading() {
  // Stopping also covers a navigation that still waits for its decision and has not reached the
  // page.
  ++decisions_;
  page_->stopLoading();
}

bool WKWebView::isLoading() const { return page_->isLoading(); }

std::string WKWebView::url() const {
  auto request = page_->request();
  return request ? request->url : std::string();
}

const std::string& WKWebView::pageContent() const {
  return scriptedContent_ ? *scriptedContent_ : page_->pageContent();
}

void WKWebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  TAVI_UI_ASSERT_MAIN();
  scripts_.push_back(script);
  std::optional<nlohmann::ordered_json> result;
  if (installedEvaluator()) {
    // The evaluator gets a copy, and comparing it afterwards shows whether the script changed the
    // page.
    std::string content = pageContent();
    result = installedEvaluator()(url(), content, script);
    if (content != pageContent()) {
      scriptedContent_ = std::move(content);
      showPageText();
    }
  } else if (pageScript_) {
    result = pageScript_->evaluate(script);
    if (pageScript_->html() != pageContent()) {
      scriptedContent_ = pageScript_->html();
      showPageText();
    }
  }
  if (!completion) return;
  // Stays empty when there is neither an evaluator nor a page script, as before the first page has
  // finished; the completion then gets error 4. The error lives only for the duration of that
  // call, so the completion must copy what it wants to keep.
  tavi::dispatchMain([completion = std::move(completion), result = std::move(result)] {
    if (result) {
      completion(*result, nullptr);
    } else {
      const WebViewError error{"WKErrorDomain", 4, "A JavaScript exception occurred", ""};
      completion(nlohmann::ordered_json(), &error);
    }
  });
}

std::string WKWebView::debugDescription() const { return UIView::debugDescription() + " wk \"" + url() + "\""; }
