// A public-service page obtains a token through the client, the real engine and the local chat
// server: the upload carries the account key and the user's details, the page gets the answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/client/client_e2e_testing.h"
#include "chat/client/zc_internal_client.h"
#include "chat/client/zc_public_service_web_view_controller.h"
#include "chat/client/zc_user_data.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using zc_e2e::waitFor;

// Says that it can be asked about authorization and then answers that none is needed, so a token
// request goes straight to the upload without the consent screen. The details are delivered from
// another thread, which exercises the handler's return to the main queue.
class Details : public ZCPublicServiceDataSource {
 public:
  bool respondsToNeedAuthorization() const override { return true; }
  void isNeedAuthorizationForPublicServiceType(uint64_t, const std::string&, const std::string&,
                                               std::function<void(bool)> completion) override {
    completion(false);
  }
  void getCurrentUserDetailInfoWithCompletion(std::function<void(std::shared_ptr<ZCDetailUserInfo>)> completion) override {
    // As an application would: later, from another thread.
    tavi::dispatchGlobal([completion] { completion(std::make_shared<ZCDetailUserInfo>("u1", "abc", std::nullopt)); });
  }
};

struct Page {
  struct Load : tavi::WebPageLoad {
    void cancel() override {}
  };
  static tavi::WebPageLoader loader() {
    return [](const WebViewRequest& request, tavi::WebPageCallbacks callbacks) {
      // Deferred to the main queue so that the loader can return its Load object before the
      // callbacks report the page.
      tavi::dispatchMain([callbacks, url = request.url] {
        callbacks.response(200, url);
        // The order of the two requests matters: "getToken" is answered with an error until
        // "config" has enabled the handler for this page. They take ids 0 and 1 from the page's
        // counter.
        callbacks.finished(R"(<script>
          var answers = [];
          function ask(task) {
            var o = new ZCJSBridgeObj();
            o.addObject("task", task);
            o.sendBridgeObject(function (r) { answers.push(r); });
          }
          ask("config");
          ask("getToken");
        </script>)");
      });
      return std::make_shared<Load>();
    };
  }
};

class ZCPublicServicePageE2ETest : public zc_e2e::ClientE2ETest {
 protected:
  void SetUp() override {
    tavi::resetUIState();
    // Consent decisions live in the user defaults, so one left by an earlier test could change the
    // path taken here.
    tavi::UserDefaults::standard().resetForTesting();
    startClient();
    signIn();
    UIWebView::setPageLoader(Page::loader());
    ZCIMInternalClient::sharedZCIMInternalClient().setPublicServiceDataSource(std::make_shared<Details>());
  }
  void TearDown() override {
    // The data source and the page loader are shared beyond this test, so both are removed before
    // the client stops.
    ZCIMInternalClient::sharedZCIMInternalClient().setPublicServiceDataSource(nullptr);
    UIWebView::setPageLoader({});
    stopClient();
    tavi::UserDefaults::standard().resetForTesting();
    tavi::resetUIState();
  }
};

}  // namespace

TEST_F(ZCPublicServicePageE2ETest, APageOfTheAccountGetsTheUploadAnswerAsToken) {
  zcproto::AddUnpushPeriodI answer;
  // The quotes check the escaping on the way back, where the token is placed in JSON and that JSON
  // in a script string literal.
  answer.set_starttime("tok-'\"1");
  commands_.SetAnswer("upUExt", answer);

  auto screen = client().getPublicServiceWebViewController("https://mp.example.com/a.html", 8, "sdj");
  screen->loadViewIfNeeded();
  std::vector<std::string> answers;
  ASSERT_TRUE(waitFor([&] {
    // Page loading and bridge answers go through the main queue, so waiting without running the
    // loop would not make progress.
    tavi::RunLoop::main().runFor(0.01);
    std::string text = screen->webView->stringByEvaluatingJavaScriptFromString("JSON.stringify(answers)");
    // An empty result means the page's answers cannot be read yet, and parsing it would throw.
    if (text.empty()) return false;
    answers = nlohmann::json::parse(text).get<std::vector<std::string>>();
    return answers.size() == 2;
  }));
  EXPECT_EQ(answers[0], R"({"status":"success"})");
  EXPECT_EQ(nlohmann::json::parse(answers[1]),
            nlohmann::json::parse(R"({"status":"success","data":{"token":"tok-'\"1"}})"));

  auto uploads = commands_.QueriesOf("upUExt");
  ASSERT_EQ(uploads.size(), 1u);
  zcproto::UserInfo body;
  ASSERT_TRUE(body.ParseFromArray(uploads[0].payload.data(), static_cast<int>(uploads[0].payload.size())));
  // The upload name is the type followed directly by the account id: 8 and "sdj" give "8sdj".
  EXPECT_EQ(body.userid(), "8sdj");
  EXPECT_EQ(body.username(), R"({"name":"abc"})");
}
