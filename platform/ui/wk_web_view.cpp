#include "platform/ui/wk_web_view.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "platform/foundation/dispatch.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/font.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/web_page_script.h"

namespace {

// How the page's text is drawn; an element's height without a style is measured the same way.
constexpr CGFloat kPageMargin = 16;
constexpr CGFloat kPageFontSize = 15;

tavi::WebScriptEvaluator& installedEvaluator() {
  static tavi::WebScriptEvaluator evaluator;
  return evaluator;
}

}  // namespace

namespace tavi {

std::string visibleTextOfHtml(std::string_view html) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // The end tag of a skipped element, found in place: a lowered copy of the rest of the page for each
  // such element would cost a page each time, and page scripts count what reading a page costs.
  auto findEndTag = [&](std::string_view name, size_t from) {
    for (size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 1)) {
      if (at + 2 + name.size() > html.size()) break;
      size_t k = 0;
      while (k < name.size() && std::tolower(static_cast<unsigned char>(html[at + 2 + k])) == name[k]) ++k;
      if (k == name.size()) return at;
    }
    return std::string_view::npos;
  };
  static const char* kSkipped[] = {"head", "script", "style", "title"};
  static const char* kBreaks[] = {"br", "/p", "/div", "/h1", "/h2", "/h3", "/li", "/tr", "p", "div"};
  // Never longer than the HTML: each character comes from one of it, each break from a whole tag.
  std::string out;
  out.reserve(html.size());
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<') {
      const size_t end = html.find('>', i);
      if (end == std::string_view::npos) break;
      std::string tag = lower(html.substr(i + 1, end - i - 1));
      const size_t nameEnd = tag.find_first_of(" /\t\n", tag[0] == '/' ? 1 : 0);
      std::string name = tag.substr(0, nameEnd);
      i = end + 1;
      bool skipped = false;
      for (const char* s : kSkipped) {
        if (name == s) {
          // An end tag cut off before its '>' ends the page too (reading on from the start again
          // would go round for ever).
          const size_t close = findEndTag(s, i);
          const size_t closeEnd = close == std::string_view::npos ? close : html.find('>', close);
          i = closeEnd == std::string_view::npos ? html.size() : closeEnd + 1;
          skipped = true;
        }
      }
      if (skipped) continue;
      for (const char* b : kBreaks) {
        if (name == b && !out.empty() && out.back() != '\n') out += '\n';
      }
      continue;
    }
    if (html[i] == '&') {
      static const std::pair<const char*, const char*> kEntities[] = {
          {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
      bool decoded = false;
      for (const auto& [entity, text] : kEntities) {
        if (html.substr(i).starts_with(entity)) {
          out += text;
          i += std::string_view(entity).size();
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    const char c = html[i++];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
      continue;
    }
    out += c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

}  // namespace tavi

// Draws the page's visible text inside the scroll view.
class WKWebView::PageText : public UIView {
 public:
  PageText(CGRect frame, std::weak_ptr<WKWebView> owner) : UIView(frame), owner_(std::move(owner)) {}
  bool drawsContent() const override { return true; }
  void drawRect(CGContext& context, CGRect) override {
    auto owner = owner_.lock();
    if (!owner) return;
    TextDrawingAttributes attributes{UIFont::systemFontOfSize(kPageFontSize),
                                     UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1)};
    const CGRect b = bounds();
    context.drawText(owner->visibleText(),
                     CGRectMake(kPageMargin, kPageMargin, b.size.width - 2 * kPageMargin, b.size.height - 2 * kPageMargin),
                     attributes);
  }

 private:
  std::weak_ptr<WKWebView> owner_;
};

// Hears the page holder and tells the navigation delegate.
class WKWebView::Relay : public UIWebViewDelegate {
 public:
  explicit Relay(std::weak_ptr<WKWebView> owner) : owner_(std::move(owner)) {}

  void webViewDidFinishLoad(UIWebView&) override {
    auto owner = owner_.lock();
    if (!owner) return;
    owner->startPageScripts();
    if (auto d = owner->navigationDelegate()) d->didFinishNavigation(*owner);
  }
  void didFailLoadWithError(UIWebView&, const WebViewError& error) override {
    auto owner = owner_.lock();
    if (!owner) return;
    if (auto d = owner->navigationDelegate()) d->didFailNavigation(*owner, error);
  }

 private:
  std::weak_ptr<WKWebView> owner_;
};

void WKWebView::setScriptEvaluator(tavi::WebScriptEvaluator evaluator) { installedEvaluator() = std::move(evaluator); }

void WKWebView::didInit() {
  UIView::didInit();
  scrollView_ = tavi::makeUI<UIScrollView>(bounds());
  addSubview(scrollView_);
  pageText_ = std::make_shared<PageText>(bounds(), sharedAs<WKWebView>());
  pageText_->setBackgroundColor(UIColor::clearColor());
  scrollView_->addSubview(pageText_);
  page_ = tavi::makeUI<UIWebView>(bounds());
  relay_ = std::make_shared<Relay>(sharedAs<WKWebView>());
  page_->setDelegate(relay_);
}

void WKWebView::startPageScripts() {
  scriptedContent_.reset();
  pageScript_.reset();
  if (!installedEvaluator()) {
    std::weak_ptr<WKWebView> weak = sharedAs<WKWebView>();
    pageScript_ = std::make_shared<tavi::WebPageScript>(page_->pageContent(), [weak](const std::string& text) {
      auto self = weak.lock();
      if (!self) return 0.0;
      const CGFloat width = std::max<CGFloat>(0, self->bounds().size.width - 2 * kPageMargin);
      return TextMeasurer::current().sizeOfText(text, UIFont::systemFontOfSize(kPageFontSize), width).height +
             2 * kPageMargin;
    });
    if (pageScript_->html() != page_->pageContent()) scriptedContent_ = pageScript_->html();
  }
  pageText_->setNeedsDisplay();
}

WKWebView::~WKWebView() {
  if (page_) page_->stopLoading();
}

void WKWebView::layoutSubviews() {
  UIView::layoutSubviews();
  scrollView_->setFrame(bounds());
  pageText_->setFrame(scrollView_->bounds());
}

void WKWebView::loadRequest(const WebViewRequest& request) { navigate({request, WKNavigationType::Other}); }

void WKWebView::simulateLinkActivated(const std::string& url) {
  navigate({WebViewRequest{url}, WKNavigationType::LinkActivated});
}

void WKWebView::navigate(WKNavigationAction action) {
  TAVI_UI_ASSERT_MAIN();
  actions_.push_back(action);
  auto delegate = navigationDelegate();
  if (!delegate) {
    page_->loadRequest(action.request);
    return;
  }
  // Only the latest decision may start a load, and only once.
  const uint64_t decision = ++decisions_;
  std::weak_ptr<WKWebView> weak = sharedAs<WKWebView>();
  auto decided = std::make_shared<bool>(false);
  delegate->decidePolicyForNavigationAction(
      *this, action, [weak, decision, decided, request = action.request](WKNavigationActionPolicy policy) {
        if (*decided) return;
        *decided = true;
        auto self = weak.lock();
        if (!self || self->decisions_ != decision || policy != WKNavigationActionPolicy::Allow) return;
        self->page_->loadRequest(request);
      });
}

void WKWebView::loadHTMLString(std::string html, std::string baseURL) {
  ++decisions_;
  page_->loadHTMLString(std::move(html), std::move(baseURL));
}

void WKWebView::stopLoading() {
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
    std::string content = pageContent();
    result = installedEvaluator()(url(), content, script);
    if (content != pageContent()) {
      scriptedContent_ = std::move(content);
      pageText_->setNeedsDisplay();
    }
  } else if (pageScript_) {
    result = pageScript_->evaluate(script);
    if (pageScript_->html() != pageContent()) {
      scriptedContent_ = pageScript_->html();
      pageText_->setNeedsDisplay();
    }
  }
  if (!completion) return;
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
