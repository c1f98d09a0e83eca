// The public-service page and its script bridge, headless: pages come from a fake loader and run
// their inline scripts in the page's script context; answers reach the page's callbacks through the
// main run loop on the manual clock.
#include "chat/client/zc_public_service_web_view_controller.h"

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "chat/client/zc_internal_client.h"
#include "chat/client/zc_js_context.h"
#include "chat/client/zc_user_data.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/pasteboard.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/web_page_script.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using json = nlohmann::ordered_json;

// The page script every test page carries: ask(task, extra) sends a request and keeps the answer.
constexpr const char* kPage = R"(<html><head><title>早报</title><script>
var answers = [];
function ask(task, extra) {
  var o = new ZCJSBridgeObj();
  o.addObject("task", task);
  o.addObject("extra", extra);
  o.sendBridgeObject(function (r) { answers.push(r); });
}
</script></head><body>正文</body></html>)";

// A page source without a network: the URL is noted at once, but the page arrives through the main
// queue, so nothing is shown until the run loop runs. Whatever address is asked for, the body is
// kPage; only the reported address differs.
struct Pages {
  struct Load : tavi::WebPageLoad {
    // Does nothing, so a cancelled load still delivers its queued response and page.
    void cancel() override {}
  };
  std::vector<std::string> requested;
  tavi::WebPageLoader loader() {
    return [this](const WebViewRequest& request, tavi::WebPageCallbacks callbacks) {
      requested.push_back(request.url);
      // The callbacks and the address are copied into the block because the loader has returned
      // before it runs. The response goes first, so the view knows the final address before the
      // page text comes.
      tavi::dispatchMain([callbacks, url = request.url] {
        callbacks.response(200, url);
        callbacks.finished(kPage);
      });
      return std::make_shared<Load>();
    };
  }
};

// Answers during the call itself, so a test sees the outcome without a thread. The two counters
// tell how far a token request got: `asked` for the authorisation question, `detailsAsked` for the
// step after it.
class Source : public ZCPublicServiceDataSource {
 public:
  bool respondsToNeedAuthorization() const override { return responds; }
  void isNeedAuthorizationForPublicServiceType(uint64_t type, const std::string& id, const std::string& name,
                                               std::function<void(bool)> completion) override {
    asked.push_back(std::to_string(type) + " " + id + " " + name);
    completion(needed);
  }
  void getCurrentUserDetailInfoWithCompletion(std::function<void(std::shared_ptr<ZCDetailUserInfo>)> completion) override {
    ++detailsAsked;
    // No details means nothing to upload, so even an allowed request ends in kError; an increased
    // detailsAsked is what shows that it passed the authorisation step.
    completion(nullptr);
  }
  bool responds = true;
  bool needed = true;
  std::vector<std::string> asked;
  int detailsAsked = 0;
};

// Stands in for the screen as bridge delegate and gives no answers. The web view holds its
// delegate weakly, so a test must keep the recorder in a local variable.
class BridgeRecorder : public ZCJSBridgeWebViewDelegate {
 public:
  void didReceiveJSNotificationWithDictionary(ZCJSBridgeWebView&, const ZCJSDictionary& dictionary,
                                              const std::string& id) override {
    requests.emplace_back(id, dictionary);
  }
  std::vector<std::pair<std::string, ZCJSDictionary>> requests;
};

// Puts the kind before the value, so the text "true" (s:true) and the boolean (b:true) cannot pass
// for each other. "%g" drops trailing zeros: 7.0 becomes "n:7".
std::string show(const ZCJSValue& value) {
  switch (value.kind) {
    case ZCJSValue::Kind::String: return "s:" + value.text;
    case ZCJSValue::Kind::Number: return "n:" + tavi::format("%g", value.number);
    case ZCJSValue::Kind::Boolean: return value.boolean ? "b:true" : "b:false";
    case ZCJSValue::Kind::Image: return value.image ? "image" : "no image";
    case ZCJSValue::Kind::Array: {
      std::string out = "[";
      // A length above 1 means something already follows the "[", so a comma is due: 2.5 and true
      // build "[", "[n:2.5", "[n:2.5,b:true".
      for (const auto& item : value.items) out += (out.size() > 1 ? "," : "") + show(item);
      return out + "]";
    }
  }
  return "";
}

// The client object, the defaults and the page loader are shared by the whole process, so they are
// reset both before and after a test; otherwise a stored decision or data source would change the
// outcome of the next one.
class ZCPublicServicePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavi::resetUIState();
    tavi::UserDefaults::standard().resetForTesting();
    UIWebView::setPageLoader(pages_.loader());
    ZCIMInternalClient::sharedZCIMInternalClient().setPublicServiceDataSource(nullptr);
  }
  void TearDown() override {
    ZCIMInternalClient::sharedZCIMInternalClient().setPublicServiceDataSource(nullptr);
    // The loader holds a plain pointer to pages_, which goes away with the fixture, so it must be
    // taken out here.
    UIWebView::setPageLoader({});
    tavi::UserDefaults::standard().resetForTesting();
    tavi::resetUIState();
  }

  // The screen of account (8, "sdj") in a navigation controller on a 320-point window, page loaded.
  std::shared_ptr<ZCPublicServiceWebViewController> open(const std::string& url, const std::string& id = "sdj") {
    // Set before the window and the screen are made, so that they are built for this size.
    UIScreen::mainScreen().setBounds(CGRect{{0, 0}, {320, 568}});
    auto screen = ZCPublicServiceWebViewController::initWithURLString(url, 8, id, "泽云测试公众号");
    // Kept in members, so a second open() replaces the navigation controller; a question must be
    // looked up through navigation_ after the open() it belongs to.
    navigation_ = tavi::makeUI<UINavigationController>(screen);
    window_ = tavi::makeUI<UIWindow>();
    window_->makeKeyAndVisible();
    window_->setRootViewController(navigation_);
    screen->loadViewIfNeeded();
    // Delivers the page the loader queued; before this the screen has no script function ask() to
    // call.
    run();
    return screen;
  }
  void run(double seconds = 0.05) { tavi::RunLoop::main().runFor(seconds); }
  // The page asks, the loop runs; the answers it holds so far.
  std::vector<std::string> ask(ZCPublicServiceWebViewController& screen, const std::string& task) {
    // Passing the task as a string literal keeps quotes in it from ending the call. `extra` stays
    // undefined and so is left out of the request.
    screen.webView->stringByEvaluatingJavaScriptFromString("ask(" + ZCJSContext::stringLiteral(task) + ")");
    run();
    return answers(screen);
  }
  std::vector<std::string> answers(ZCPublicServiceWebViewController& screen) {
    // The list crosses over as one JSON text. Reading it runs no loop, so answers still queued are
    // not in it, and an answer that is not a string makes the conversion throw.
    json all = json::parse(screen.webView->stringByEvaluatingJavaScriptFromString("JSON.stringify(answers)"));
    return all.get<std::vector<std::string>>();
  }
  void navigate(ZCPublicServiceWebViewController& screen, const std::string& url) {
    // Starts the navigation from page script, as a link handler in a page would, and then lets the
    // new page load. The new page begins with an empty `answers` list.
    screen.webView->stringByEvaluatingJavaScriptFromString("window.location.href = " + ZCJSContext::stringLiteral(url));
    run();
  }
  tavi::PlistDictionary decisions() {
    return tavi::UserDefaults::standard().dictionaryForKey("zc_mp_auth_dict").value_or(tavi::PlistDictionary());
  }

  // Members are destroyed in reverse order: window and navigation controller go first, while the
  // clock and the temporary home are still in place.
  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  Pages pages_;
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<UIWindow> window_;
};

// Answers are compared as text, so the order of the keys and the absence of spaces are part of
// what is expected.
const std::string kError = R"({"status":"error"})";
const std::string kRefused = R"({"status":"error","data":{"code":-1,"msg":"用户不同意"}})";
const std::string kSuccess = R"({"status":"success"})";

}  // namespace

TEST(ZCJSBridgeTest, RequestMembersBecomeClientValues) {
  struct Case {
    std::string what;
    std::string member;  // JSON of one member
    std::string value;   // "-" when left out
  };
  std::vector<Case> cases = {
      {"text", R"({"type":"string","value":"早报"})", "s:早报"},
      {"number", R"({"type":"number","value":"2.5"})", "n:2.5"},
      {"number by its leading part", R"({"type":"number","value":" 3.5x"})", "n:3.5"},
      {"no number", R"({"type":"number","value":"abc"})", "n:0"},
      {"true", R"({"type":"boolean","value":"true"})", "b:true"},
      {"yes after spaces", R"({"type":"boolean","value":"  Yes"})", "b:true"},
      {"a digit", R"({"type":"boolean","value":"7"})", "b:true"},
      {"false", R"({"type":"boolean","value":"false"})", "b:false"},
      {"zero", R"({"type":"boolean","value":"0"})", "b:false"},
      {"array", R"({"type":"array","value":{"obj0":{"type":"number","value":"2.5"},"obj1":{"type":"boolean","value":"true"}}})",
       "[n:2.5,b:true]"},
      {"image that is no Base64", R"({"type":"image","value":"@@"})", "no image"},
      {"empty image", R"({"type":"image","value":""})", "no image"},
      {"object", R"({"type":"object","value":"[object Object]"})", "-"},
      {"no type", R"({"value":"x"})", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The nested braces make an object with the single member "m", not an array, because the inner
    // list is a pair that starts with a string.
    json request = {{"m", json::parse(c.member)}};
    auto dictionary = ZCJSBridgeWebView::translate(request);
    // count() must come first: operator[] would insert a default value for a member that was left
    // out, and it would show as "s:" instead of "-".
    EXPECT_EQ(dictionary.count("m") ? show(dictionary["m"]) : "-", c.value);
  }
}

TEST(ZCJSBridgeTest, Base64AndRequestIdsAreReadStrictly) {
  struct Decode {
    std::string text;
    std::optional<std::string> bytes;
  };
  // "Y=W=E" is read as "YWE": 18 bits, which give two whole bytes, "aa". "YWJjZ" leaves one
  // character, 6 bits, too few for a byte, hence nullopt. Empty text is valid and gives empty
  // bytes, not nullopt.
  std::vector<Decode> decodes = {
      {"YWJj", "abc"}, {"YW Jj\n", "abc"}, {"YWI=", "ab"}, {"Y=W=E", "aa"}, {"YQ", "a"},
      {"Y", std::nullopt}, {"YWJjZ", std::nullopt}, {"YW*j", std::nullopt}, {"", ""},
  };
  for (const auto& d : decodes) EXPECT_EQ(ZCJSBridgeWebView::decodeBase64(d.text), d.bytes) << d.text;

  std::string prefix = "zcjsbridge://PUBLIC_SERVICE?operationId=";
  struct Id {
    std::string tail;
    std::optional<int64_t> id;
  };
  // 2147483647 is the largest signed 32-bit value; one more is refused instead of wrapping round.
  // A sign, a leading space or trailing text refuses the whole id; no leading part is taken,
  // unlike for number members.
  std::vector<Id> ids = {
      {"7", 7}, {"0", 0}, {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"", std::nullopt},
      {"-1", std::nullopt}, {"7x", std::nullopt}, {"1);alert(1", std::nullopt}, {" 7", std::nullopt},
  };
  for (const auto& i : ids) EXPECT_EQ(ZCJSBridgeWebView::requestIdOf(prefix + i.tail), i.id) << i.tail;
  // A well-formed id does not help when the part before "?" names something else.
  EXPECT_EQ(ZCJSBridgeWebView::requestIdOf("zcjsbridge://OTHER?operationId=7"), std::nullopt);
}

TEST_F(ZCPublicServicePageTest, PageRequestsReachTheBridgeDelegateWithoutLoadingAnything) {
  auto screen = open("https://mp.example.com/a.html");
  auto recorder = std::make_shared<BridgeRecorder>();
  screen->webView->setDelegate(recorder);
  // Counted after open(), so the page's own load is included and any increase must come from the
  // bridge requests.
  size_t loads = pages_.requested.size();
  // Values that look like more members stay one value; an undefined member is left out.
  screen->webView->stringByEvaluatingJavaScriptFromString(R"(
    var o = new ZCJSBridgeObj();
    o.addObject("task", 'config", "task": {"type":"string","value":"getToken"}, "x": "');
    o.addObject("list", [2.5, true, "t"]);
    o.addObject("gone", undefined);
    o.sendBridgeObject(function () {});
    var p = new ZCJSBridgeObj();
    p.addObject("n", 7);
    p.sendBridgeObject(function () {});
  )");
  // No run() stands between the script and this check: requests reach the delegate during the
  // evaluation, and only answers wait for the loop.
  ASSERT_EQ(recorder->requests.size(), 2u);
  EXPECT_EQ(recorder->requests[0].first, "0");
  auto& first = recorder->requests[0].second;
  // "task" and "list" are there; "gone" is not. Had the quotes in the first value broken out of
  // it, an "x" member would show up here.
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(show(first["task"]), R"(s:config", "task": {"type":"string","value":"getToken"}, "x": ")");
  EXPECT_EQ(show(first["list"]), "[n:2.5,b:true,s:t]");
  EXPECT_EQ(recorder->requests[1].first, "1");
  EXPECT_EQ(show(recorder->requests[1].second["n"]), "n:7");
  EXPECT_EQ(pages_.requested.size(), loads);
  // A request text is handed out once.
  EXPECT_EQ(screen->webView->stringByEvaluatingJavaScriptFromString("ZCJSBridge_getJsonStringForObjectWithId(0)"), "{}");
}

TEST_F(ZCPublicServicePageTest, AnswersReachThePageAsTheExactTextAndOnlyLater) {
  auto screen = open("https://mp.example.com/a.html");
  auto recorder = std::make_shared<BridgeRecorder>();
  screen->webView->setDelegate(recorder);
  // The four requests get the ids 0 to 3 in the order sent; the recorder leaves them unanswered,
  // so the test can answer them itself.
  screen->webView->stringByEvaluatingJavaScriptFromString("ask('a'); ask('b'); ask('c'); ask('d')");
  // Holds what could end a script string early: both kinds of quote, a closing bracket, and U+2028
  // (bytes E2 80 A8), which older JavaScript treats as a line end inside a literal.
  json tricky = {{"status", "success"}, {"data", {{"token", "x');alert(1);('\"\xE2\x80\xA8"}}}};
  screen->webView->sendResultEventWithCallbackId(3, json::object(), true);
  screen->webView->sendResultEventWithCallbackId(2, tricky, true);
  EXPECT_TRUE(answers(*screen).empty()) << "never during the call";
  run();
  // Request 3 was answered before request 2 and its callback runs first, so answers follow the
  // order of sending, not of ids. An empty result object reaches the callback as "".
  EXPECT_EQ(answers(*screen), (std::vector<std::string>{"", tricky.dump()}));
  // Answered with doDelete 1: the request object is gone, a second answer reaches nobody.
  screen->webView->sendResultEventWithCallbackId(3, tricky, true);
  run();
  EXPECT_EQ(answers(*screen).size(), 2u);
}

TEST_F(ZCPublicServicePageTest, TokenRequestsFailUntilThePageSendsConfigAndAfterEveryNavigation) {
  auto screen = open("https://mp.example.com/a.html");
  EXPECT_EQ(screen->currentUrl, "https://mp.example.com/a.html");
  EXPECT_EQ(screen->navigationItem().title(), "早报");
  EXPECT_EQ(ask(*screen, "getToken"), std::vector<std::string>{kError});
  // Still one entry, the error from the request before: ask() returns the whole list, so an
  // unanswered task leaves it unchanged.
  EXPECT_EQ(ask(*screen, "unknown").size(), 1u) << "no answer to an unknown task";

  // config, then getToken with no data source.
  EXPECT_EQ(ask(*screen, "config"), (std::vector<std::string>{kError, kSuccess}));
  EXPECT_EQ(ask(*screen, "getToken"), (std::vector<std::string>{kError, kSuccess, kError}));

  // A navigation replaces the handler; the new page starts without answers of its own.
  auto source = std::make_shared<Source>();
  // Source and config are both in place before the navigation, so the failure on b.html can come
  // only from the changed page.
  ZCIMInternalClient::sharedZCIMInternalClient().setPublicServiceDataSource(source);
  ask(*screen, "config");
  navigate(*screen, "https://mp.example.com/b.html");
  EXPECT_EQ(screen->currentUrl, "https://mp.example.com/b.html");
  EXPECT_EQ(ask(*screen, "getToken"), std::vector<std::string>{kError});
  // The handler in force before "config" fails the request itself and does not reach the data
  // source.
  EXPECT_TRUE(source->asked.empty());
}

TEST_F(ZCPublicServicePageTest, DecisionsAreKeptPerAccountAndOrigin) {
  auto source = std::make_shared<Source>();
  ZCIMInternalClient::sharedZCIMInternalClient().setPublicServiceDataSource(source);
  auto& defaults = tavi::UserDefaults::standard();
  tavi::PlistDictionary stored;
  stored.set("7other https://mp.example.com", tavi::PlistValue(1));
  stored.set("8sdj https://refused.example.com", tavi::PlistValue(2));
  EXPECT_TRUE(defaults.setObject(tavi::PlistValue(stored), "zc_mp_auth_dict"));

  // A refusal stored for this origin answers at once, without asking the data source.
  auto refused = open("https://refused.example.com/a.html");
  ask(*refused, "config");
  EXPECT_EQ(ask(*refused, "getToken"), (std::vector<std::string>{kSuccess, kRefused}));
  EXPECT_TRUE(source->asked.empty());

  // First request on another origin: the user is asked; allowing stores 1 beside the other entries.
  auto screen = open("https://mp.example.com:8443/a.html");
  ask(*screen, "config");
  ask(*screen, "getToken");
  EXPECT_EQ(source->asked, std::vector<std::string>{"8 sdj 泽云测试公众号"});
  auto question = navigation_->presentedViewController();
  ASSERT_TRUE(question);
  // Gives the presentation a second of loop time before the button is looked for; the run after
  // the tap lets the decision be stored and the request go on.
  run(1);
  ASSERT_TRUE(tavi::tapView(tavi::findViewWithText(question->view(), "确认登录")));
  run(1);
  EXPECT_EQ(decisions().find("8sdj https://mp.example.com:8443")->asInteger(), 1);
  EXPECT_EQ(decisions().find("7other https://mp.example.com")->asInteger(), 1);
  EXPECT_EQ(decisions().find("8sdj https://refused.example.com")->asInteger(), 2);
  EXPECT_EQ(source->detailsAsked, 1);
  EXPECT_EQ(answers(*screen), (std::vector<std::string>{kSuccess, kError}));  // no details to upload

  // Later requests from that origin go straight to the details.
  ask(*screen, "getToken");
  // One question but two detail requests: the stored 1 was used in place of asking again.
  EXPECT_EQ(source->asked.size(), 1u);
  EXPECT_EQ(source->detailsAsked, 2);

  // The approval does not carry over to a page of another origin, nor to another account.
  navigate(*screen, "https://evil.example.net/a.html");
  ask(*screen, "config");
  ask(*screen, "getToken");
  EXPECT_EQ(source->asked.size(), 2u);
  run(1);
  ASSERT_TRUE(tavi::tapView(tavi::findViewWithText(navigation_->presentedViewController()->view(), "取消登录")));
  run(1);
  EXPECT_EQ(decisions().find("8sdj https://evil.example.net")->asInteger(), 2);
  // A refusal made just now is answered with the plain error, while one read from the defaults, as
  // at the start of this test, carries code -1 and a message.
  EXPECT_EQ(answers(*screen), (std::vector<std::string>{kSuccess, kError}));

  // Same origin as the approved page, but the key now starts with "8zzz", so no entry matches and
  // the source is asked a third time.
  auto other = open("https://mp.example.com:8443/a.html", "zzz");
  ask(*other, "config");
  ask(*other, "getToken");
  EXPECT_EQ(source->asked.size(), 3u);
}

TEST_F(ZCPublicServicePageTest, PagesWithoutAnAccountOrANetworkOriginGetNoToken) {
  auto source = std::make_shared<Source>();
  // With no authorisation needed, nothing but the missing account or origin can stop the request,
  // so detailsAsked would rise if either check were absent.
  source->needed = false;
  ZCIMInternalClient::sharedZCIMInternalClient().setPublicServiceDataSource(source);
  struct Case {
    std::string what;
    std::shared_ptr<ZCPublicServiceWebViewController> screen;
  };
  UIScreen::mainScreen().setBounds(CGRect{{0, 0}, {320, 568}});
  auto noAccount = ZCPublicServiceWebViewController::initWithURLString("https://mp.example.com/a.html");
  auto local = ZCPublicServiceWebViewController::initWithURLString("file:///tmp/a.html", 8, "sdj", "n");
  for (const auto& c : std::vector<Case>{{"no account", noAccount}, {"file page", local}}) {
    SCOPED_TRACE(c.what);
    c.screen->loadViewIfNeeded();
    run();
    ask(*c.screen, "config");
    // "config" succeeds on both pages, so the error comes from the enabled handler's own checks
    // and not from the one that refuses everything.
    EXPECT_EQ(ask(*c.screen, "getToken"), (std::vector<std::string>{kSuccess, kError}));
  }
  EXPECT_TRUE(source->asked.empty());
  EXPECT_EQ(source->detailsAsked, 0);
}

TEST_F(ZCPublicServicePageTest, OriginsAreSchemeAndAuthorityOfNetworkAddresses) {
  struct Case {
    std::string url, origin;
  };
  // Path, query and user information are cut off and the host is lower-cased, while a port is
  // kept. An http or https address without a host gives "", the same as a foreign scheme.
  std::vector<Case> cases = {
      {"https://MP.example.com/a?b#c", "https://mp.example.com"},
      {"http://mp.example.com:8080", "http://mp.example.com:8080"},
      {"https://user:pw@mp.example.com/x", "https://mp.example.com"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"zcjsbridge://PUBLIC_SERVICE?operationId=1", ""},
      {"https:///path", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ZCPublicServiceWebViewController::originOf(c.url), c.origin) << c.url;
}

TEST_F(ZCPublicServicePageTest, TheOptionSheetCopiesTheAddress) {
  auto screen = open("https://mp.example.com/a.html");
  ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());
  screen->showOptions();
  auto alerts = tavi::visibleAlerts();
  // The option sheet is found among the visible alerts; its second button, index 1, is the one
  // that copies.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->buttonTitles().size(), 3u);
  ASSERT_TRUE(alerts[0]->chooseButton(alerts[0]->buttonTitles()[1]));
  run(1);
  EXPECT_EQ(tavi::UIPasteboard::generalPasteboard().string(), "https://mp.example.com/a.html");
}

// A public page's scripts are outside input: one that would take all memory fails, and the page's context
// goes on.
TEST(ZCJSBridgeTest, AScriptThatWouldTakeAllMemoryFailsAndTheContextGoesOn) {
  auto context = ZCJSContext::make();
  // Adds about a million characters per round, and the appended length makes every string
  // different. A script that fails gives "" as its value.
  EXPECT_EQ(context->evaluate("(function () { var a = []; while (true) a.push('x'.repeat(1 << 20) + a.length); })()"),
            "");
  // Evaluated in the same context, which shows that it survived the failure.
  EXPECT_EQ(context->evaluate("1 + 1"), "2");
}

// A script that never ends, at once or in a timer, is stopped by the page view's time limit (here a
// twentieth of a second), and the context goes on; its values come back as valid UTF-8.
TEST(ZCJSBridgeTest, AScriptThatNeverEndsIsStoppedAndTheContextGoesOn) {
  tavi::ScopedManualClock clock;
  // Keeps the default memory limit and shortens only the time limit, so the endless loops below
  // cost little.
  auto context = ZCJSContext::make(tavi::ScriptLimits{tavi::ScriptLimits{}.memory, std::chrono::milliseconds(50)});
  {
    tavi::ScopedLogCapture log;
    // The inner loop sits in a try block inside another endless loop: if the script could catch
    // the stop, it would simply start again.
    EXPECT_EQ(context->evaluate("for (;;) try { for (;;) {} } catch (e) {}"), "");
    EXPECT_TRUE(log.contains("script error: it ran past its time limit of 50 ms"));
  }
  // The value is that of the last expression, 'set', because the timer has not run yet. Its
  // callback sets `fired` before looping, so a later 1 proves that it started and was then
  // stopped.
  EXPECT_EQ(context->evaluate("var fired = 0; setTimeout(function () { fired = 1; for (;;) {} }, 10); 'set'"), "set");
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(context->evaluate("fired"), "1");
  // The doubled backslashes leave the escapes to the script. The surrogate pair becomes one
  // four-byte character, U+1F600; the lone half has no UTF-8 form and becomes U+FFFD, bytes EF BF
  // BD.
  EXPECT_EQ(context->evaluate("'\\uD83D\\uDE00' + '\\uD800'"), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}
