/*
 * Lets a web page ask the app for a user token through script messages sent as navigations. The
 * page stores a JSON request and navigates to a bridge URL; the web view stops that navigation,
 * reads the request by id and passes it to the screen. The screen delegates to its current
 * handler. A real navigation installs one that refuses, and "config" must come before "getToken"
 * to install the one that checks consent and uploads the user's details. Answers go back through a
 * page function, and replacing a handler silences its late callbacks.
 */
#include "chat/client/zc_public_service_web_view_controller.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_internal_client.h"
#include "chat/client/zc_js_context.h"
#include "chat/client/zc_public_service_authorization_view_controller.h"
#include "chat/client/zc_user_data.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/pasteboard.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/window.h"

namespace {

// The bridge script below spells out the same text when it sets window.location, so the two must
// be changed together.
constexpr std::string_view kBridgePrefix = "zcjsbridge://PUBLIC_SERVICE?operationId=";
// Names the stored dictionary of consent decisions, in which 1 means approved and 2 refused.
constexpr const char* kDecisions = "zc_mp_auth_dict";

// The page side of the bridge. Ids and values are written as string literals (JSON.stringify), so
// a value can never end its member early or add members of its own.
constexpr const char* kBridgeScript = R"JS(
var ZCJSBridge_objCount = 0;
var ZCJSBridge_objArray = [];
var ZCJSBridge_bridgeArray = [];
function ZCJSBridgeObj() {
  this.objectJson = "";
  this.addObject = ZCJSBridgeObj_AddObject;
  this.sendBridgeObject = ZCJSBridgeObj_SendObject;
}
function ZCJSBridgeObj_AddObject(id, obj) {
  var member = ZCJSBridgeObj_AddObjectAuxiliar(id, obj);
  if (member === "") return;
  if (this.objectJson !== "") this.objectJson += ", ";
  this.objectJson += member;
}
function ZCJSBridgeObj_AddObjectAuxiliar(id, obj) {
  if (typeof obj === "undefined") return "";
  var value, type;
  if (isObjAnArray(obj)) {
    var members = "";
    for (var i = 0; i < obj.length; i++) {
      var member = ZCJSBridgeObj_AddObjectAuxiliar("obj" + i, obj[i]);
      if (member === "") continue;
      if (members !== "") members += ", ";
      members += member;
    }
    value = "{" + members + "}";
    type = "array";
  } else if (obj !== null && typeof obj === "object" && obj.nodeName === "IMG") {
    value = JSON.stringify(String(getBase64Image(obj)));
    type = "image";
  } else {
    value = JSON.stringify(String(obj));
    type = typeof obj;
  }
  return JSON.stringify(String(id)) + ": {\"value\": " + value + ", \"type\": " + JSON.stringify(type) + "}";
}
function ZCJSBridgeObj_SendObject(ret) {
  this.retObject = ret;
  ZCJSBridge_objArray[ZCJSBridge_objCount] = this.objectJson;
  ZCJSBridge_bridgeArray[ZCJSBridge_objCount] = this;
  window.location = "zcjsbridge://PUBLIC_SERVICE?operationId=" + ZCJSBridge_objCount;
  ZCJSBridge_objCount++;
}
function ZCJSBridge_getJsonStringForObjectWithId(objId) {
  var text = ZCJSBridge_objArray[objId];
  ZCJSBridge_objArray[objId] = "";
  return "{" + (text || "") + "}";
}
function ZCJSBridge_retResultForObjectWithId(objId, doDelete, resultJson) {
  var obj = ZCJSBridge_bridgeArray[objId];
  if (doDelete == 1) delete ZCJSBridge_bridgeArray[objId];
  if (!obj || typeof obj.retObject !== "function") return;
  setTimeout(function () { obj.retObject(resultJson); }, 0);
}
function getBase64Image(img) {
  var canvas = document.createElement("canvas");
  canvas.width = img.width;
  canvas.height = img.height;
  canvas.getContext("2d").drawImage(img, 0, 0);
  return canvas.toDataURL("image/png").replace(/^data:image\/(png|jpg);base64,/, "");
}
function isObjAnArray(obj) {
  return obj !== null && typeof obj === "object" && typeof obj.constructor !== "undefined" &&
      String(obj.constructor).toLowerCase().indexOf("array") !== -1;
}
)JS";

using json = nlohmann::ordered_json;

json success() { return json{{"status", "success"}}; }
json failure() { return json{{"status", "error"}}; }
// Sent when a stored decision already forbids the token; the data member lets the page tell it
// from a plain failure.
json refusal() { return json{{"status", "error"}, {"data", {{"code", -1}, {"msg", "用户不同意"}}}}; }

// Looks at the first non-blank character alone: " true", "Yes" and "7" give true, while "false",
// "0", "012" and blank text give false.
bool leadingBool(const std::string& text) {
  size_t i = text.find_first_not_of(" \t\n\r");
  if (i == std::string::npos) return false;
  char c = text[i];
  return c == 't' || c == 'T' || c == 'y' || c == 'Y' || (c >= '1' && c <= '9');
}

// Turns one {"value", "type"} member from the page into a typed value, calling itself for array
// items. An empty result tells the caller to drop the member. The top level is depth 0, and
// nesting beyond 32 is cut off to bound the recursion on page-supplied data.
std::optional<ZCJSValue> translateMember(const json& member, int depth) {
  if (!member.is_object() || depth > 32) return std::nullopt;
  std::string type = tavi::stringValue(member.contains("type") ? member["type"] : json());
  // The two branches yield a temporary, a copy of the member or null, and the const reference
  // extends its life to the end of the function.
  const json& value = member.contains("value") ? member["value"] : json();
  ZCJSValue out;
  if (type == "string") {
    out.kind = ZCJSValue::Kind::String;
    out.text = tavi::stringValue(value);
  } else if (type == "number") {
    out.kind = ZCJSValue::Kind::Number;
    // The page writes numbers as strings, 3 as "3", so the text is what gets converted.
    out.number = tavi::doubleValue(json(tavi::stringValue(value)));
  } else if (type == "boolean") {
    out.kind = ZCJSValue::Kind::Boolean;
    out.boolean = leadingBool(tavi::stringValue(value));
  } else if (type == "image") {
    out.kind = ZCJSValue::Kind::Image;
    std::string text = value.is_string() ? value.get<std::string>() : "";
    // Undecodable or empty data still yields a value of kind Image, but with no picture set, so
    // users of the value must check for one.
    if (auto bytes = ZCJSBridgeWebView::decodeBase64(text); bytes && !bytes->empty()) {
      out.image = UIImage::imageWithData(std::move(*bytes));
    }
  } else if (type == "array") {
    out.kind = ZCJSValue::Kind::Array;
    if (value.is_object()) {
      for (size_t i = 0; i < value.size(); ++i) {
        // The page sends an array as an object with keys "obj0", "obj1" and so on, since its
        // members carry their own type. An item that cannot be translated is left out.
        std::string key = "obj" + std::to_string(i);
        if (!value.contains(key)) continue;
        if (auto item = translateMember(value[key], depth + 1)) out.items.push_back(std::move(*item));
      }
    }
  } else {
    // Other typeof results end here. JavaScript reports null as "object", so a member set to null
    // is dropped too.
    return std::nullopt;
  }
  return out;
}

}  // namespace

// ---- The bridge web view ----

class ZCJSBridgeWebView::Forwarder : public UIWebViewDelegate {
 public:
  // The forwarder is the delegate the base web view sees, and it passes events on to the outer
  // delegate. Load requests go through the view first, which filters out bridge calls. The raw
  // pointer relies on the forwarder not outliving its view.
  explicit Forwarder(ZCJSBridgeWebView* view) : view_(view) {}
  bool shouldStartLoadWithRequest(UIWebView&, const WebViewRequest& request, UIWebViewNavigationType type) override {
    return view_->shouldStartLoad(request, type);
  }
  void webViewDidStartLoad(UIWebView& w) override {
    if (auto d = view_->delegate()) d->webViewDidStartLoad(w);
  }
  void webViewDidFinishLoad(UIWebView& w) override {
    // Must come before the delegate's call: the screen reads document.title there, and this step
    // is what puts the title into the script context.
    view_->pageFinished();
    if (auto d = view_->delegate()) d->webViewDidFinishLoad(w);
  }
  void didFailLoadWithError(UIWebView& w, const WebViewError& e) override {
    if (auto d = view_->delegate()) d->didFailLoadWithError(w, e);
  }
  void webViewDidChangeProgress(UIWebView& w, double p) override {
    if (auto d = view_->delegate()) d->webViewDidChangeProgress(w, p);
  }

 private:
  ZCJSBridgeWebView* view_;  // the view owns the forwarder
};

ZCJSBridgeWebView::~ZCJSBridgeWebView() = default;

void ZCJSBridgeWebView::didInit() {
  UIWebView::didInit();
  forwarder_ = std::make_shared<Forwarder>(this);
  // The qualified call installs the forwarder on the base class. The outer delegate is kept apart
  // in bridgeDelegate_, so setting one does not displace the other.
  UIWebView::setDelegate(forwarder_);
  bridgeDelegate_.reset();
}

ZCJSContext& ZCJSBridgeWebView::scriptContext() {
  if (!context_) {
    context_ = ZCJSContext::make();
    // The view owns the context and the context owns this callback, so a strong pointer here would
    // form a cycle and keep both alive.
    std::weak_ptr<ZCJSBridgeWebView> weak = sharedAs<ZCJSBridgeWebView>();
    context_->onNavigate = [weak](const std::string& url) {
      // A script that sets window.location arrives here, and the load it starts is what
      // shouldStartLoad inspects for bridge calls.
      if (auto self = weak.lock()) self->loadRequest(WebViewRequest{url});
    };
  }
  return *context_;
}

std::string ZCJSBridgeWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  return scriptContext().evaluate(script);
}

void ZCJSBridgeWebView::pageFinished() {
  auto& context = scriptContext();
  // Location and title are set before the page's scripts run, so that those scripts can already
  // read them.
  if (auto shown = request()) context.setLocation(shown->url);
  context.setDocumentTitle(pageTitle());
  context.runPageScripts(pageContent());
}

// Accepts the bridge prefix followed by a decimal id from 0 to INT32_MAX and nothing else. An
// ending of "12" gives 12; an empty ending, "12x", "-1" and "2147483648" give no id.
std::optional<int64_t> ZCJSBridgeWebView::requestIdOf(const std::string& url) {
  if (url.compare(0, kBridgePrefix.size(), kBridgePrefix) != 0) return std::nullopt;
  std::string_view digits = std::string_view(url).substr(kBridgePrefix.size());
  // INT32_MAX has ten digits, so longer text cannot be a valid id.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  int64_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size() || id < 0 || id > INT32_MAX) return std::nullopt;
  return id;
}

bool ZCJSBridgeWebView::shouldStartLoad(const WebViewRequest& request, UIWebViewNavigationType type) {
  // Both outcomes in this branch return false, so the page stays where it is. The outer delegate's
  // load check is not consulted either; it would disable the handler and clear the origin in the
  // middle of a request.
  if (request.url.compare(0, kBridgePrefix.size(), kBridgePrefix) == 0) {
    auto id = requestIdOf(request.url);
    if (!id) {
      ZCLog("bridge request with a bad id refused", 5);
      return false;
    }
    // The id is a checked integer, so it can be joined into the script text. The page function
    // blanks the stored request as it reads it, so a repeated id yields "{}".
    std::string text = scriptContext().evaluate("ZCJSBridge_getJsonStringForObjectWithId(" + std::to_string(*id) + ")");
    ZCJSDictionary dictionary;
    // Parsing without exceptions gives a discarded value on bad text. That is not an object, so
    // the delegate receives an empty dictionary.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_object()) dictionary = translate(parsed);
    if (auto d = delegate()) d->didReceiveJSNotificationWithDictionary(*this, dictionary, std::to_string(*id));
    return false;
  }
  if (auto d = delegate()) return d->shouldStartLoadWithRequest(*this, request, type);
  return true;
}

ZCJSDictionary ZCJSBridgeWebView::translate(const json& request) {
  ZCJSDictionary out;
  if (!request.is_object()) return out;
  for (const auto& [key, member] : request.items()) {
    // A member that cannot be translated is skipped, and the rest of the request is kept.
    if (auto value = translateMember(member, 0)) out[key] = std::move(*value);
  }
  return out;
}

// Collects four 6-bit values into 24 bits and writes them as three bytes: "TWFu" is 19, 22, 5, 46,
// which packs to 0x4D616E, or "Man". A character outside the alphabet rejects the whole text,
// while blanks and '=' are skipped wherever they stand.
std::optional<std::string> ZCJSBridgeWebView::decodeBase64(std::string_view text) {
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t group = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    int value = sextet(c);
    if (value < 0) return std::nullopt;
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out += static_cast<char>((group >> 16) & 0xff);
      out += static_cast<char>((group >> 8) & 0xff);
      out += static_cast<char>(group & 0xff);
      group = 0, count = 0;
    }
  }
  // A single leftover character holds 6 bits, too few for a byte. Two hold 12, so the low 4 are
  // dropped: "TQ" is 19 and 16, and 1232 >> 4 = 77, or 'M'. Three hold 18 bits, which give two
  // bytes after dropping the low 2.
  if (count == 1) return std::nullopt;
  if (count == 2) out += static_cast<char>((group >> 4) & 0xff);
  if (count == 3) {
    out += static_cast<char>((group >> 10) & 0xff);
    out += static_cast<char>((group >> 2) & 0xff);
  }
  return out;
}

void ZCJSBridgeWebView::sendResultEventWithCallbackId(int64_t callbackId, const json& result, bool doDelete) {
  // With the replace handler, invalid UTF-8 is substituted instead of making dump throw. An empty
  // result reaches the page as an empty string.
  std::string answer = result.empty() ? "" : result.dump(-1, ' ', false, json::error_handler_t::replace);
  // The literal keeps quotes in the answer from ending the script argument early. The page's
  // callback receives JSON text, not an object. A doDelete of 1 makes the page forget the request
  // object, so no further answer to that id is possible.
  std::string call = tavi::format("ZCJSBridge_retResultForObjectWithId(%ld,%d,%@)", static_cast<long>(callbackId),
                                  doDelete ? 1 : 0, ZCJSContext::stringLiteral(answer));
  // The answer may carry the user's token: the log keeps only its length.
  ZCLog(tavi::format("ZCJSBridge_retResultForObjectWithId(%ld,%d,<%ld bytes>)", static_cast<long>(callbackId),
                     doDelete ? 1 : 0, static_cast<long>(answer.size())),
        4);
  // The view may be gone by the time the block runs, in which case the answer is dropped.
  std::weak_ptr<ZCJSBridgeWebView> weak = sharedAs<ZCJSBridgeWebView>();
  tavi::dispatchMain([weak, call] {
    if (auto self = weak.lock()) self->scriptContext().evaluate(call);
  });
}

// ---- Handlers ----

void ZCJSPublicServiceDisableHandler::getToken(int64_t callbackId) {
  // Answering with an error, rather than staying silent, lets the page's callback run and frees
  // its stored request.
  if (auto screen = delegate.lock()) screen->sendResultEventWithCallbackId(callbackId, failure(), true);
}

std::string ZCJSPublicServiceEnableHandler::accountKey(uint64_t type, const std::string& publicServiceId) {
  // Type 8 and id "sdj" give "8sdj". The same key names the upload and begins the consent key.
  return std::to_string(type) + publicServiceId;
}

std::string ZCJSPublicServiceEnableHandler::decisionKey(uint64_t type, const std::string& publicServiceId,
                                                        const std::string& origin) {
  // With the origin in the key, consent given to a page on one host does not carry over to the
  // same account's page on another.
  return accountKey(type, publicServiceId) + " " + origin;
}

void ZCJSPublicServiceEnableHandler::answer(int64_t callbackId, const json& result) {
  // Completions may come on any thread; the page is answered from the main queue, and not at all
  // once the page moved on (the handler was replaced).
  std::weak_ptr<ZCJSPublicServiceEnableHandler> weak = weak_from_this();
  tavi::dispatchMain([weak, callbackId, result] {
    auto self = weak.lock();
    if (!self) return;
    if (auto screen = self->delegate.lock()) screen->sendResultEventWithCallbackId(callbackId, result, true);
  });
}

// Settles consent before anything is uploaded. A stored approval goes straight to upload and a
// stored refusal is answered at once. With no decision, the application is asked whether consent
// is needed, and if so the user is asked and the choice stored. The request's id is carried
// through every step so that the answer finds its callback.
void ZCJSPublicServiceEnableHandler::getToken(int64_t callbackId) {
  auto screen = delegate.lock();
  if (!screen) return;
  uint64_t type = screen->getPublicServiceType();
  std::string id = screen->getPublicServiceId();
  std::string origin = screen->getPageOrigin();
  if (id.empty() || origin.empty()) {
    // No account behind the page, or a page with no network origin: no identity to hand out.
    screen->sendResultEventWithCallbackId(callbackId, failure(), true);
    return;
  }
  // Built now and captured by the callbacks below, so the choice is stored for the origin that
  // asked even if the page has changed by then.
  std::string key = decisionKey(type, id, origin);
  auto decisions = tavi::UserDefaults::standard().dictionaryForKey(kDecisions).value_or(tavi::PlistDictionary());
  int64_t decision = 0;
  // A missing entry or one that is not a number leaves 0, which means undecided.
  if (const auto* stored = decisions.find(key); stored && stored->isNumber()) decision = stored->asInteger();
  // A refusal stored for the account alone still holds; an approval needs the origin.
  if (const auto* bare = decisions.find(accountKey(type, id)); bare && bare->isNumber() && bare->asInteger() == 2) {
    decision = 2;
  }
  if (decision == 1) return upload(callbackId);
  // Any stored number other than 0 and 1 counts as a refusal, so an unexpected value such as 3
  // does not grant access.
  if (decision != 0) {
    screen->sendResultEventWithCallbackId(callbackId, refusal(), true);
    return;
  }
  auto source = ZCIMInternalClient::sharedZCIMInternalClient().publicServiceDataSource();
  // An application that does not take part in the decision gets no consent screen. Without any
  // source, upload finds that out itself and answers with an error.
  if (!source || !source->respondsToNeedAuthorization()) return upload(callbackId);
  std::weak_ptr<ZCJSPublicServiceEnableHandler> weak = weak_from_this();
  source->isNeedAuthorizationForPublicServiceType(
      type, id, screen->getPublicServiceName(), [weak, callbackId, key](bool needed) {
        // The application may complete on any thread, while the handler and the consent screen
        // belong to the main one.
        tavi::dispatchMain([weak, callbackId, key, needed] {
          auto self = weak.lock();
          // The handler was replaced by a navigation, so asking the user now would concern a page
          // that is no longer shown.
          if (!self) return;
          if (!needed) return self->upload(callbackId);
          auto screen = self->delegate.lock();
          if (!screen) return;
          screen->presentAuthorizationViewControllerWithResult([weak, callbackId, key](bool allowed) {
            auto& defaults = tavi::UserDefaults::standard();
            // Read again because time passed while the user was deciding. Writing back the earlier
            // copy would lose decisions stored in between.
            auto stored = defaults.dictionaryForKey(kDecisions).value_or(tavi::PlistDictionary());
            stored.set(key, tavi::PlistValue(allowed ? 1 : 2));
            // Numbers only (and what the file held): never refused.
            (void)defaults.setObject(tavi::PlistValue(std::move(stored)), kDecisions);
            if (!defaults.synchronize()) ZCLog("public service decision not saved yet", 5);
            // Checked after the decision has been stored, so the user's choice is remembered even
            // if the page has moved on.
            auto self = weak.lock();
            if (!self) return;
            if (allowed) return self->upload(callbackId);
            self->answer(callbackId, failure());
          });
        });
      });
}

// Fetches the user's details from the application, uploads them under the account key and answers
// the page with the token that comes back. The callbacks hold the handler weakly, so a navigation
// at any stage ends the chain without an answer.
void ZCJSPublicServiceEnableHandler::upload(int64_t callbackId) {
  auto screen = delegate.lock();
  if (!screen) return;
  // Worked out before the asynchronous steps, so the upload uses the account that was current when
  // it was requested.
  std::string name = accountKey(screen->getPublicServiceType(), screen->getPublicServiceId());
  auto source = ZCIMInternalClient::sharedZCIMInternalClient().publicServiceDataSource();
  if (!source) return answer(callbackId, failure());
  std::weak_ptr<ZCJSPublicServiceEnableHandler> weak = weak_from_this();
  source->getCurrentUserDetailInfoWithCompletion([weak, callbackId, name](std::shared_ptr<ZCDetailUserInfo> details) {
    auto self = weak.lock();
    if (!self) return;
    // No details means nothing to upload, yet the page still gets an answer.
    if (!details) return self->answer(callbackId, failure());
    ZCIMInternalClient::sharedZCIMInternalClient().uploadUserInfoWithName(
        name, details->jsonString(),
        [weak, callbackId](const std::string& token) {
          if (auto self = weak.lock()) self->answer(callbackId, json{{"status", "success"}, {"data", {{"token", token}}}});
        },
        [weak, callbackId](int32_t, const std::string&) {
          if (auto self = weak.lock()) self->answer(callbackId, failure());
        });
  });
}

// ---- The screen ----

std::shared_ptr<ZCPublicServiceWebViewController> ZCPublicServiceWebViewController::initWithURLString(
    const std::string& url) {
  // With an empty account id, the enabled handler answers token requests with an error, so a plain
  // URL opens as an ordinary page.
  return initWithURLString(url, 0, "", "");
}

std::shared_ptr<ZCPublicServiceWebViewController> ZCPublicServiceWebViewController::initWithURLString(
    const std::string& url, uint64_t type, const std::string& publicServiceId, const std::string& name) {
  auto screen = tavi::makeUI<ZCPublicServiceWebViewController>();
  screen->url = url;
  screen->type_ = type;
  screen->publicServiceId_ = publicServiceId;
  // The consent screen shows this name, so the account id stands in when none is given.
  screen->name_ = name.empty() ? publicServiceId : name;
  return screen;
}

// Reduces a URL to lower-case scheme and authority. After the scheme, "Me@Host:8080/x" becomes
// "host:8080"; the port stays, so different ports are different origins. Schemes other than http
// and https, and URLs without a host part, give an empty string, which getToken treats as no
// identity.
std::string ZCPublicServiceWebViewController::originOf(const std::string& url) {
  std::string lower = tavi::toLower(url);
  size_t scheme = lower.find("://");
  if (scheme == std::string::npos) return "";
  std::string name = lower.substr(0, scheme);
  if (name != "http" && name != "https") return "";
  size_t hostStart = scheme + 3;
  // The authority ends at the first slash, question mark or hash. Without one it runs to the end
  // of the text.
  size_t hostEnd = lower.find_first_of("/?#", hostStart);
  std::string authority = lower.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  // Credentials are no part of the origin.
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return "";
  return name + "://" + authority;
}

void ZCPublicServiceWebViewController::loadView() {
  CGRect bounds = UIScreen::mainScreen().bounds();
  CGRect frame{{0, 0}, {bounds.size.width, bounds.size.height - 64}};
  auto view = std::make_shared<UIView>(frame);
  view->setBackgroundColor(UIColor::whiteColor());
  webView = tavi::makeUI<ZCJSBridgeWebView>(frame);
  // Set before viewDidLoad starts the first load, because that load's check is where currentUrl
  // and the refusing handler are set.
  webView->setDelegate(std::dynamic_pointer_cast<ZCJSBridgeWebViewDelegate>(shared_from_this()));
  view->addSubview(webView);
  CGFloat barWidth = bounds.size.width;
  if (auto navigation = navigationController()) barWidth = navigation->navigationBar()->frame().size.width;
  progress = std::make_shared<UIProgressView>(UIProgressViewStyle::Bar);
  progress->setFrame(CGRect{{0, 0}, {barWidth, 2}});
  view->addSubview(progress);
  setView(view);
}

void ZCPublicServiceWebViewController::viewDidLoad() {
  auto self = std::static_pointer_cast<ZCPublicServiceWebViewController>(shared_from_this());
  navigationItem().setRightBarButtonItem(std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("Setting"), UIBarButtonItemStyle::Plain,
      tavi::bindAction(self, &ZCPublicServiceWebViewController::showOptions)));
  // The bridge functions must exist before the page loads, since its scripts may create a
  // ZCJSBridgeObj as soon as they run.
  webView->stringByEvaluatingJavaScriptFromString(kBridgeScript);
  if (!url.empty()) {
    progress->setProgress(0);
    webView->loadRequest(WebViewRequest{url});
  }
}

void ZCPublicServiceWebViewController::viewWillAppear(bool) {
  auto navigation = navigationController();
  if (navigation && navigation->isNavigationBarHidden()) {
    // Records that this screen revealed the bar, so that leaving it hides the bar again only in
    // that case.
    isHideNavigationBar = true;
    navigation->setNavigationBarHidden(false, false);
  }
}

void ZCPublicServiceWebViewController::viewWillDisappear(bool) {
  auto navigation = navigationController();
  if (navigation && isHideNavigationBar) navigation->setNavigationBarHidden(true, false);
}

void ZCPublicServiceWebViewController::configWithCallbackId(int64_t callbackId, const ZCJSDictionary&) {
  auto handler = std::make_shared<ZCJSPublicServiceEnableHandler>();
  handler->delegate = std::dynamic_pointer_cast<ZCPublicServiceWebViewDelegate>(shared_from_this());
  jsHandler = handler;
  // The origin is taken from the last real navigation, not from anything the page says about
  // itself. It is set before the success answer goes out, so a "getToken" sent in reply already
  // finds it.
  pageOrigin_ = originOf(currentUrl);
  sendResultEventWithCallbackId(callbackId, success(), true);
}

void ZCPublicServiceWebViewController::didReceiveJSNotificationWithDictionary(ZCJSBridgeWebView&,
                                                                               const ZCJSDictionary& dictionary,
                                                                               const std::string& notificationId) {
  // Putting the prefix back runs the id through the same range and digit checks as the bridge URL.
  auto id = ZCJSBridgeWebView::requestIdOf(std::string(kBridgePrefix) + notificationId);
  if (!id) return;
  auto task = dictionary.find("task");
  // A request without a string task is dropped with no answer, and so is a task name not handled
  // below.
  if (task == dictionary.end() || task->second.kind != ZCJSValue::Kind::String) return;
  if (task->second.text == "config") {
    configWithCallbackId(*id, dictionary);
  } else if (task->second.text == "getToken" && jsHandler) {
    jsHandler->getToken(*id);
  }
}

// Runs for real navigations, as bridge URLs are filtered out earlier. Replacing the handler
// withdraws what "config" granted to the previous page and releases the old handler, so its
// pending callbacks find their weak pointers empty. The new page starts without an origin until it
// sends "config" itself.
bool ZCPublicServiceWebViewController::shouldStartLoadWithRequest(UIWebView&, const WebViewRequest& request,
                                                                 UIWebViewNavigationType) {
  currentUrl = request.url;
  auto handler = std::make_shared<ZCJSPublicServiceDisableHandler>();
  handler->delegate = std::dynamic_pointer_cast<ZCPublicServiceWebViewDelegate>(shared_from_this());
  jsHandler = handler;
  pageOrigin_.clear();
  return true;
}

void ZCPublicServiceWebViewController::webViewDidStartLoad(UIWebView&) {
  progress->setHidden(false);
  progress->setProgress(0.8f, true);
}

void ZCPublicServiceWebViewController::webViewDidFinishLoad(UIWebView&) {
  progress->setProgress(1.0f, true);
  // The title comes from the script context, which was given it just before this call.
  navigationItem().setTitle(webView->stringByEvaluatingJavaScriptFromString("document.title"));
  std::weak_ptr<UIProgressView> bar = progress;
  // The delay leaves the full bar visible for a moment. The weak pointer covers a screen closed in
  // the meantime.
  tavi::dispatchAfter(0.3, [bar] {
    if (auto view = bar.lock()) view->setHidden(true);
  });
}

void ZCPublicServiceWebViewController::didFailLoadWithError(UIWebView&, const WebViewError&) {
  progress->setHidden(true);
}

void ZCPublicServiceWebViewController::sendResultEventWithCallbackId(int64_t callbackId, const json& result,
                                                                    bool doDelete) {
  // The web view does not exist until loadView has run.
  if (webView) webView->sendResultEventWithCallbackId(callbackId, result, doDelete);
}

void ZCPublicServiceWebViewController::presentAuthorizationViewControllerWithResult(
    std::function<void(bool)> completion) {
  auto screen = ZCPublicServiceAuthorizationViewController::initWithServiceName(
      getPublicServiceName(), kZCPublicServiceAuthorizationPortrait, std::move(completion));
  // Presented from the navigation controller when there is one, otherwise from this screen. The
  // completion receives the choice once the question has been dismissed.
  if (auto navigation = navigationController()) {
    navigation->presentViewController(screen, true);
  } else {
    presentViewController(screen, true);
  }
}

void ZCPublicServiceWebViewController::showOptions() {
  auto& bundle = tavi::Bundle::main();
  // The order of the two titles fixes the indexes tested in clickedButtonAtIndex: 0 opens the
  // browser and 1 copies the URL.
  auto sheet = tavi::makeUI<UIActionSheet>(
      std::nullopt, std::dynamic_pointer_cast<UIActionSheetDelegate>(shared_from_this()),
      bundle.localizedStringForKey("Cancel", "", "ZephCloudKit"), std::nullopt,
      std::vector<std::string>{bundle.localizedStringForKey("OpenURLInBrowser", "", "ZephCloudKit"),
                               bundle.localizedStringForKey("CopyURL", "", "ZephCloudKit")});
  sheet->showInView(view());
}

void ZCPublicServiceWebViewController::clickedButtonAtIndex(UIActionSheet&, long buttonIndex) {
  // Other indexes, such as the one for Cancel, do nothing. Both actions use currentUrl, so they
  // follow the links opened since the first page.
  if (buttonIndex == 0) {
    auto& application = UIApplication::sharedApplication();
    if (!application.canOpenURL(currentUrl) || !application.openURL(currentUrl)) ZCLog("no browser opens the page", 5);
  } else if (buttonIndex == 1) {
    tavi::UIPasteboard::generalPasteboard().setString(currentUrl);
  }
}
