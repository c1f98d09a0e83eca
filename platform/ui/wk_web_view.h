// WKWebView: the newer in-app web view stand-in. Pages come through the same page loader as
// UIWebView (web_view.h); on top of that it asks its navigation delegate before every navigation,
// tells it when one finished or failed, and evaluates scripts against the page shown.
//
// What callers may rely on:
//  - loadRequest and a link the page follows (simulateLinkActivated) first go to the delegate's
//    decidePolicyForNavigationAction; the navigation starts only when the decision handler is
//    called with Allow (at once or later; a second call is ignored). Without a delegate every
//    navigation is allowed. loadHTMLString shows the text as the page without asking.
//  - didFinishNavigation after a page or an HTML string is in place; didFailNavigation after a
//    failed load. Callbacks come on the main run loop; main thread only.
//  - Scripts: evaluateJavaScript records the script, then answers on the main run loop. The page's
//    own script engine (web_page_script.h) runs it against the page shown, whose inline scripts ran
//    when it finished loading; an element's height without an inline style is the height of its
//    text as this view draws it, margins included. An installed script evaluator takes the engine's
//    place (for pages whose documents the engine does not know). When the script throws, or the
//    evaluator gives nothing, the completion gets an error (as a page without that function or
//    element would). Scripts may change the page's content as they would change the document; the
//    next page loaded starts from its own content again.
//  - Drawing: the page as its text (web_page_text.h) in its scroll view, whose content is as high as
//    the text, so a rendered screen shows what a reader would read.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/view.h"
#include "platform/ui/web_page_text.h"
#include "platform/ui/web_view.h"

class UIScrollView;
class WKWebView;
namespace tavi {
class WebPageScript;
}

enum class WKNavigationActionPolicy { Cancel, Allow };
enum class WKNavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other = -1 };

struct WKNavigationAction {
  WebViewRequest request;
  WKNavigationType navigationType = WKNavigationType::Other;
};

// Optional calls; the default decision allows.
class WKNavigationDelegate {
 public:
  virtual ~WKNavigationDelegate() = default;
  virtual void decidePolicyForNavigationAction(WKWebView&, const WKNavigationAction&,
                                               std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    decisionHandler(WKNavigationActionPolicy::Allow);
  }
  virtual void didFinishNavigation(WKWebView&) {}
  virtual void didFailNavigation(WKWebView&, const WebViewError&) {}
};

namespace tavi {

// Answers a script for the page shown: its address ("" for an HTML string without a base), its
// content (which it may change) and the script. Nothing means the script failed.
using WebScriptEvaluator = std::function<std::optional<nlohmann::ordered_json>(
    const std::string& url, std::string& content, const std::string& script)>;

}  // namespace tavi

class WKWebView : public UIView {
 public:
  using ScriptCompletion = std::function<void(const nlohmann::ordered_json& result, const WebViewError* error)>;

  using UIView::UIView;
  void didInit() override;
  ~WKWebView() override;

  // The evaluator every WKWebView uses; an empty function removes it.
  static void setScriptEvaluator(tavi::WebScriptEvaluator evaluator);

  std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
  void setNavigationDelegate(const std::shared_ptr<WKNavigationDelegate>& delegate) { navigationDelegate_ = delegate; }
  // The page's scroll view (it covers the web view).
  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }

  void loadRequest(const WebViewRequest& request);
  void loadHTMLString(std::string html, std::string baseURL);
  void stopLoading();
  // A link of the page shown was followed: asks the delegate like loadRequest does.
  void simulateLinkActivated(const std::string& url);

  void evaluateJavaScript(const std::string& script, ScriptCompletion completion);
  // Every script evaluated so far, oldest first.
  const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

  bool isLoading() const;
  // The address of the page shown or being loaded ("" for none).
  std::string url() const;
  const std::string& pageContent() const;
  std::string visibleText() const { return tavi::visibleTextOfHtml(pageContent()); }
  // Every address the view asked to navigate to (allowed or not), oldest first.
  const std::vector<WKNavigationAction>& navigationActions() const { return actions_; }

  void layoutSubviews() override;
  std::string debugDescription() const override;

 private:
  class Relay;
  // The text drawn follows the page shown, as its scripts left it.
  void showPageText();
  void navigate(WKNavigationAction action);
  // The page finished loading: its scripts start from its own content.
  void startPageScripts();

  std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIWebView> page_;
  std::shared_ptr<Relay> relay_;
  std::shared_ptr<tavi::WebPageTextView> pageText_;
  // The page as scripts left it, until another page is shown.
  std::optional<std::string> scriptedContent_;
  std::vector<std::string> scripts_;
  // The scripts of the page shown, when no evaluator stands in for them.
  std::shared_ptr<tavi::WebPageScript> pageScript_;
  std::vector<WKNavigationAction> actions_;
  uint64_t decisions_ = 0;
};

using WKWebViewPtr = std::shared_ptr<WKWebView>;
