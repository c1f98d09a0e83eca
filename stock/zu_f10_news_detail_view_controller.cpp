/*
 * Shows one news item in a web view, either by loading a remote document or by filling a local
 * page. initViews starts the load, and for the local page didFinishNavigation adds the text later,
 * because the script can call the page's function once the page has loaded. Both steps read
 * newsType and newsDict, so these must be set before the view is built and stay unchanged until
 * the load ends.
 */
#include "stock/zu_f10_news_detail_view_controller.h"

#include "app/uiviewcontroller_navbar.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/constraint.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/image.h"
#include "platform/ui/scroll_view.h"
#include "stock/zu_f10_hosts.h"

using Json = nlohmann::ordered_json;

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched string
// is not replaced again. An empty search string would match forever and must not be passed.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A JavaScript string literal: JSON's escaping of quotes, backslashes and control characters, plus
// the two line separators older engines do not take inside a literal.
std::string literal(const std::string& text) {
  // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
  // would throw.
  std::string out = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  // This has to follow dump, which would otherwise double the backslash of the inserted escape.
  replaceAll(out, "\u2028", "\\u2028");
  replaceAll(out, "\u2029", "\\u2029");
  return out;
}

}  // namespace

std::string ZUF10NewsDetailViewController::titleForNewsType(long type) {
  switch (type) {
    case 0:
    case 1:
      return "新闻";
    case 2:
    case 3:
      return "公告";
    case 4:
      return "研报";
    default:
      return {};
  }
}

std::string ZUF10NewsDetailViewController::documentAddress(const std::string& code, const Json& newsId) {
  auto host = zu_f10::documentHost();
  // Without a host the result is empty, and initViews then loads nothing.
  if (!host) return {};
  const std::string id = newsId.is_null() ? std::string() : tavi::stringValue(newsId);
  // Both parts come from answers: encoded, they stay one path segment each.
  return *host + "/download/10105031/" + tavi::percentEncode(code) + "/" + tavi::percentEncode(id) + ".pdf";
}

std::string ZUF10NewsDetailViewController::showNewsScript(const Json& item, long type) {
  const std::string title = tavi::stringValue(item, "title");
  std::string source;
  if (type == 0 || type == 2) {
    source = tavi::stringValue(item, "date") + "     来源:" + tavi::stringValue(item, "media");
  } else if (type == 1) {
    source = tavi::stringValue(item, "date") + "     来源:" + tavi::stringValue(item, "source");
  } else {
    source = title;
  }
  std::string content = tavi::stringValue(item, "content");
  // HTML does not show raw line breaks, so they become tags. This must happen before literal(),
  // which turns them into backslash escapes that these searches would miss.
  replaceAll(content, "\n", "<br/>");
  replaceAll(content, "\r", "<br/>");
  replaceAll(content, "\t", "      ");
  return "showF10News(" + literal(title) + "," + literal(source) + "," + literal(content) + ")";
}

void ZUF10NewsDetailViewController::initViews() {
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction<ZUBaseViewController>(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  const std::string title = titleForNewsType(newsType);
  if (!title.empty()) UIViewControllerNavBar::setCustomTitle(*this, title);

  webView = tavi::makeUI<WKWebView>(view()->bounds());
  webView->scrollView()->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  // The delegate is set before a load starts so that the end of the load is reported to it.
  webView->setNavigationDelegate(sharedAs<ZUF10NewsDetailViewController>());
  view()->addSubview(webView);

  if (newsType == 3) {
    // The key is checked first because [] on this non-const object would insert a missing "id".
    const std::string address = documentAddress(prodCode, newsDict.is_object() && newsDict.contains("id")
                                                              ? newsDict["id"]
                                                              : Json());
    if (!address.empty()) webView->loadRequest(WebViewRequest{address, 0, 0});
    return;
  }
  auto path = tavi::Bundle::main().pathForResource("F10News", "html");
  auto page = path ? tavi::readFile(*path) : std::nullopt;
  if (!page) {
    TAVI_LOG(Error, "f10", "the page resource F10News.html is missing");
    return;
  }
  webView->loadHTMLString(*page, "");
}

void ZUF10NewsDetailViewController::viewWillLayoutSubviews() {
  ZUBaseViewController::viewWillLayoutSubviews();
  // Layout can run before initViews has made the web view.
  if (!webView) return;
  const CGRect bounds = view()->bounds();
  const CGFloat top = tavi::topLayoutGuide(sharedAs<ZUF10NewsDetailViewController>())->length();
  webView->setFrame(CGRectMake(0, top, bounds.size.width, std::max<CGFloat>(0, bounds.size.height - top)));
}

void ZUF10NewsDetailViewController::didFinishNavigation(WKWebView& web) {
  // The document of type 3 has no showF10News to call.
  if (newsType == 3) return;
  web.evaluateJavaScript(showNewsScript(newsDict, newsType), nullptr);
}
