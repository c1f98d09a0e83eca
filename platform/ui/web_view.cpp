/*
 * Loads one page at a time through a shared loader and hands its HTML to the text view inside the
 * scroll view. Requests, reloads and history steps all go through start, which differs for them
 * only in the navigation type and the history index to take on success. A generation number ties
 * callbacks to their load: starting, stopping, finishing or failing raises it, and callbacks
 * carrying an older number do nothing.
 */
#include "platform/ui/web_view.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/scroll_view.h"
#include "platform/ui/web_page_text.h"

namespace {

tavi::WebPageLoader& installedLoader() {
  static tavi::WebPageLoader loader;
  return loader;
}

constexpr double kStartProgress = 0.1;
constexpr double kResponseProgress = 0.5;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

void UIWebView::setPageLoader(tavi::WebPageLoader loader) { installedLoader() = std::move(loader); }

UIWebView::~UIWebView() {
  if (load_) load_->cancel();
}

void UIWebView::didInit() {
  UIView::didInit();
  tavi::addPageTextInScrollView(*this, scrollView_, pageText_);
}

void UIWebView::layoutSubviews() {
  UIView::layoutSubviews();
  if (!scrollView_) return;
  tavi::layoutPageTextInScrollView(bounds(), *scrollView_, *pageText_);
}

// Layout is asked for as well because the scrollable height depends on the new text.
void UIWebView::pageChanged() {
  if (!pageText_) return;
  pageText_->setHtml(content_);
  setNeedsLayout();
}

void UIWebView::report(double progress) {
  progress_ = progress;
  if (auto d = delegate()) d->webViewDidChangeProgress(*this, progress);
}

void UIWebView::loadRequest(const WebViewRequest& request) { start(request, UIWebViewNavigationType::Other, -1); }

void UIWebView::reload() {
  // Reloading keeps the history position; while no load has finished current_ is -1, so the page
  // is appended like a new one.
  if (request_) start(*request_, UIWebViewNavigationType::Reload, current_);
}

void UIWebView::goBack() {
  if (canGoBack()) start({history_[current_ - 1]}, UIWebViewNavigationType::BackForward, current_ - 1);
}

void UIWebView::goForward() {
  if (canGoForward()) start({history_[current_ + 1]}, UIWebViewNavigationType::BackForward, current_ + 1);
}

void UIWebView::stopLoading() {
  if (!load_) return;
  // Raised before cancel, so a callback made from inside cancel is already out of date.
  ++generation_;
  auto load = std::move(load_);
  load_.reset();
  load->cancel();
}

void UIWebView::loadHTMLString(std::string html, std::string baseURL) {
  stopLoading();
  content_ = std::move(html);
  pageChanged();
  request_ = WebViewRequest{std::move(baseURL)};
  if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void UIWebView::start(const WebViewRequest& request, UIWebViewNavigationType type, long historyTarget) {
  TAVI_UI_ASSERT_MAIN();
  auto d = delegate();
  // Asked before stopLoading, so a refused request leaves a running load untouched.
  if (d && !d->shouldStartLoadWithRequest(*this, request, type)) return;
  stopLoading();
  request_ = request;
  uint64_t generation = ++generation_;
  std::weak_ptr<UIWebView> weak = sharedAs<UIWebView>();
  // Every callback checks that this load is still the current one.
  auto current = [weak, generation]() -> std::shared_ptr<UIWebView> {
    auto self = weak.lock();
    return self && self->generation_ == generation ? self : nullptr;
  };
  auto fail = [current](const WebViewError& error) {
    auto self = current();
    if (!self) return;
    self->load_.reset();
    // Retires this load, so any further callback from it is ignored. request_ stays, so reload can
    // try the address again.
    ++self->generation_;
    self->report(1);
    if (auto delegate = self->delegate()) delegate->didFailLoadWithError(*self, error);
  };
  if (d) d->webViewDidStartLoad(*this);
  report(kStartProgress);
  if (!installedLoader()) {
    fail({"NSURLErrorDomain", kWebErrorNoLoader, "no page loader", request.url});
    return;
  }
  tavi::WebPageCallbacks callbacks;
  callbacks.response = [current](long, const std::string&) {
    if (auto self = current()) self->report(kResponseProgress);
  };
  callbacks.finished = [current, historyTarget](const std::string& body) {
    auto self = current();
    if (!self) return;
    self->load_.reset();
    ++self->generation_;
    self->content_ = body;
    self->pageChanged();
    if (historyTarget >= 0) {
      self->current_ = historyTarget;
    } else {
      // A new page drops the entries ahead of the current one: with three entries and current_ 0,
      // the list is cut to one, the new address is added and current_ becomes 1.
      self->history_.resize(static_cast<size_t>(self->current_ + 1));
      self->history_.push_back(self->request_->url);
      self->current_ = static_cast<long>(self->history_.size()) - 1;
    }
    self->report(1);
    if (auto delegate = self->delegate()) delegate->webViewDidFinishLoad(*self);
  };
  callbacks.failed = fail;
  // A loader that answers at once runs the callbacks inside this call; load_ must not then keep
  // a finished load.
  auto load = installedLoader()(request, std::move(callbacks));
  // A load that finished or failed inside the call has raised generation_, so the numbers differ
  // and it is not stored.
  if (generation_ == generation) load_ = load;
}

std::string UIWebView::pageTitle() const {
  // Lowering works byte for byte, so positions found in the copy also fit content_. For
  // "<title>Hi</title>" start is 6 and end is 9, giving two characters from 7.
  std::string lowered = lower(content_);
  size_t open = lowered.find("<title");
  if (open == std::string::npos) return {};
  size_t start = lowered.find('>', open);
  size_t end = lowered.find("</title>", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  return content_.substr(start + 1, end - start - 1);
}

std::string UIWebView::debugDescription() const {
  return UIView::debugDescription() + " web \"" + (request_ ? request_->url : std::string()) + "\"";
}
