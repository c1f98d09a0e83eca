/*
 * Drives the shared ZUHttpsRequestManager against a scripted peer and checks what is sent, what
 * the caller's block receives and what the user is shown. Most tests run one case through three
 * request styles by way of call(), which hands an Outcome's block to the client; the outcome is
 * read after waitFor(), or straight away where the client must complete without sending. The
 * client and the profile are shared instances, so state such as the sign-in, the hook counters and
 * the peer's scripts lasts from one loop pass to the next unless a test clears it. A second
 * fixture repeats the setup over HTTPS to check certificates.
 */
#include "api/zu_https_request_manager.h"

#include "api/api_test_support.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/net/reachability.h"

namespace {

using api_testing::Json;
using api_testing::Outcome;
using tavi::ApiScript;

class HttpsRequestManagerTest : public testing::Test, public api_testing::ApiFixture {
 protected:
  // The client outlives a test, so its session is dropped before each one; otherwise a session
  // made for an earlier test could carry over to this test's peer.
  HttpsRequestManagerTest() { client_.resetSessionForTesting(); }

  // RequestObject passes node and function apart, while the other two pass a finished URL. The
  // styles also differ in what they add to the body, in the error domain and in who shows a
  // transport failure, which is why most tests loop over them.
  enum class Style { RequestObject, Parameter, Trade };
  // Used for the text of assertion messages, so that a failing pass of a loop can be told from the
  // others.
  static const char* name(Style style) {
    return style == Style::RequestObject ? "request-object" : style == Style::Parameter ? "parameter" : "trade";
  }
  // One call of the style to the function (node "user", or "trade" for the trade style).
  void call(Style style, const std::string& function, Outcome& outcome, const Json& info = Json::object()) {
    switch (style) {
      case Style::RequestObject:
        client_.requestObject("user", function, info, outcome.block());
        break;
      case Style::Parameter:
        client_.requestOperationWithInfo(info, client_.urlStrWithNodeName("user", function), outcome.block());
        break;
      case Style::Trade:
        client_.requestOperationTradeWithInfo(info, client_.urlStrWithNodeName("trade", function), outcome.block());
        break;
    }
  }
  // Must name the same node that call() uses for the style; otherwise a script or fixture would be
  // set on a path that is never requested.
  static const char* node(Style style) { return style == Style::Trade ? "trade" : "user"; }

  ZUHttpsRequestManager& client_ = ZUHttpsRequestManager::manager();
};

TEST_F(HttpsRequestManagerTest, SuccessIsErrorNoZeroAsNumberOrTextOrMissing) {
  signIn();
  // Three forms of success: error_no as the text "0", no error_no at all, and the number 0 next to
  // an ext_error_no of "0".
  for (Json answer : {Json{{"error_no", "0"}, {"v", 1}}, Json{{"v", 1}}, Json{{"error_no", 0}, {"ext_error_no", "0"}}}) {
    for (Style style : {Style::RequestObject, Style::Parameter, Style::Trade}) {
      peer_.setFixture(node(style), "func_probe", answer);
      Outcome outcome;
      call(style, "func_probe", outcome);
      ASSERT_TRUE(waitFor(outcome)) << name(style);
      // The caller gets the whole answer, error_no included, not just the fields around it.
      EXPECT_EQ(outcome.result, answer) << name(style);
      EXPECT_FALSE(outcome.error) << name(style);
      EXPECT_FALSE(hudShown()) << name(style);
    }
  }
  // Digits in a text are read as a number, and a null counts as 0, the same as a missing field.
  EXPECT_EQ(ZUErrorNo(Json{{"error_no", "20"}}), 20);
  EXPECT_EQ(ZUErrorNo(Json{{"error_no", nullptr}}), 0);
}

TEST_F(HttpsRequestManagerTest, FailedAnswersToastTheirTextAndCompleteOnceWithTheStylesError) {
  signIn();
  struct Case {
    const char* name;
    ApiScript script;
    // The expected code is error_no unless that is 0, and then ext_error_no: 0 with 7 gives 7,
    // while 3 with 8 gives 3. The text follows another rule, as the ext text wins even when the
    // code comes from error_no.
    int64_t code;
    std::string text;  // the toast, also the error's description
  };
  // The long text has 79 + 1 + 520 = 600 characters and is cut after 80, followed by an ellipsis.
  // The 80th is a Chinese character of several bytes placed right at the cut, so a cut that
  // counted bytes would split it and fail here.
  const Case cases[] = {
      {"error_no", ApiScript::failure(5, "参数错误"), 5, "参数错误"},
      {"ext only", ApiScript::failure(0, "", 7, "积分不足"), 7, "积分不足"},
      {"both, ext text wins", ApiScript::failure(3, "失败", 8, "次数用完"), 3, "次数用完"},
      {"no text", ApiScript::failure(9, ""), 9, ""},
      // A server's page of text would cover a small phone's whole window: every toast of it is cut.
      {"a page of text", ApiScript::failure(4, std::string(79, 'x') + "末" + std::string(520, 'y')), 4,
       std::string(79, 'x') + "末…"},
  };
  for (const auto& c : cases) {
    for (Style style : {Style::RequestObject, Style::Parameter, Style::Trade}) {
      const std::string where = std::string(c.name) + " / " + name(style);
      peer_.script(node(style), "func_probe", c.script);
      Outcome outcome;
      call(style, "func_probe", outcome);
      ASSERT_TRUE(waitFor(outcome)) << where;
      EXPECT_FALSE(outcome.result) << where;
      ASSERT_TRUE(outcome.error) << where;
      EXPECT_EQ(outcome.error->code, c.code) << where;
      EXPECT_EQ(outcome.error->localizedDescription, c.text) << where;
      EXPECT_EQ(outcome.error->told, !c.text.empty()) << where << ": the caller hears whether a toast says it";
      // The request-object style gives a bare error, while the parameter styles attach the
      // server's answer as userInfo for callers that need more than code and text.
      if (style == Style::RequestObject) {
        EXPECT_EQ(outcome.error->domain, kZUServerErrorDomain) << where;
        EXPECT_FALSE(outcome.error->userInfo) << where;
      } else {
        EXPECT_EQ(outcome.error->domain, kZUTaviErrorDomain) << where;
        ASSERT_TRUE(outcome.error->userInfo) << where;
        // userInfo keeps the server's own error_no, which can differ from the error's code: in the
        // "ext only" case the code is 7 and this field is still 0.
        EXPECT_EQ((*outcome.error->userInfo)["error_no"], c.script.errorNo) << where;
      }
      if (c.text.empty()) {
        // Nothing to read: no empty box, and the caller may say it.
        EXPECT_FALSE(hudShown()) << where;
        EXPECT_FALSE(replacedMascot("")) << where;
      } else {
        // The trade style's mascot overlay of error_info (when error_no is not 0) is replaced at once
        // by the common toast.
        EXPECT_EQ(hudShown(), std::make_pair(c.text, false)) << where;
        // Expected only for the trade style with a non-zero error_no and some error_info. In
        // "both, ext text wins" the mascot held "失败" and the toast that replaced it says "次数用完";
        // in "ext only" error_no is 0, so there was no mascot. The mascot's text is cut to the
        // same length as a toast's.
        EXPECT_EQ(replacedMascot(tavi::prefixWithEllipsis(c.script.errorInfo, ZUHintTool::kMostShownCharacters)),
                  style == Style::Trade && c.script.errorNo != 0 && !c.script.errorInfo.empty())
            << where;
        EXPECT_TRUE(hudLasts(1.0)) << where;
      }
      // A second is let pass so that a repeated completion, or a sign-in screen opened with a
      // delay, would be seen by the two checks below.
      tavi::advanceClock(1);
      EXPECT_EQ(outcome.calls, 1) << where;
      EXPECT_EQ(hooks_.showLogin, 0) << where;
    }
  }
}

TEST_F(HttpsRequestManagerTest, ErrorTwentySignsOutStopsPollingAndShowsTheSignInTreeASecondLater) {
  for (Style style : {Style::RequestObject, Style::Parameter, Style::Trade}) {
    // Signed in anew on each pass, because the answer under test signs the user out.
    signIn();
    // Cleared after signIn(), so the counters below hold only what this pass caused.
    hooks_ = {};
    auto script = ApiScript::signedInElsewhere();
    // A second code is set next to 20 to show that error_no decides: the error must carry 20, not
    // 4.
    script.extErrorNo = 4;
    peer_.script(node(style), "func_probe", script);
    Outcome outcome;
    call(style, "func_probe", outcome);
    ASSERT_TRUE(waitFor(outcome)) << name(style);
    ASSERT_TRUE(outcome.error) << name(style);
    EXPECT_EQ(outcome.error->code, 20) << name(style);
    EXPECT_TRUE(outcome.error->told) << name(style);
    EXPECT_EQ(outcome.error->domain, style == Style::RequestObject ? kZUServerErrorDomain : kZUTaviErrorDomain);
    EXPECT_FALSE(ZUProfileManager::manager().isUserLogin()) << name(style);
    EXPECT_EQ(hooks_.stopPolling, 1) << name(style);
    EXPECT_EQ(hudShown(), std::make_pair(std::string("您的账号已经在其他设备登录"), false)) << name(style);
    EXPECT_EQ(hooks_.showLogin, 0) << name(style);
    // The two steps stand on either side of one second: at 0.95 s the sign-in screen must not be
    // there yet, and at 1.05 s it must have been opened exactly once.
    tavi::advanceClock(0.95);
    EXPECT_EQ(hooks_.showLogin, 0) << name(style);
    tavi::advanceClock(0.1);
    EXPECT_EQ(hooks_.showLogin, 1) << name(style);
    // The clock has moved 0.95 + 0.1 = 1.05 s since the toast appeared, so 1.95 s of its 3 s are
    // left.
    EXPECT_TRUE(hudLasts(3.0 - 1.05)) << name(style) << ": the toast stays 3 s";
    EXPECT_EQ(outcome.calls, 1);
  }
}

TEST_F(HttpsRequestManagerTest, TransportFailuresDifferByStyle) {
  signIn();
  using Kind = ApiScript::Kind;
  // Four ways to end without a usable answer: an HTTP status, a body that is not JSON, a wrong
  // content type and a dropped connection. Within one style they must all look the same to the
  // caller.
  for (Kind kind : {Kind::Status, Kind::NotJson, Kind::WrongContentType, Kind::Drop}) {
    for (Style style : {Style::RequestObject, Style::Parameter, Style::Trade}) {
      const std::string where = std::to_string(static_cast<int>(kind)) + " / " + name(style);
      peer_.script(node(style), "func_probe", ApiScript::of(kind));
      Outcome outcome;
      call(style, "func_probe", outcome);
      ASSERT_TRUE(waitFor(outcome)) << where;
      ASSERT_TRUE(outcome.error) << where;
      EXPECT_FALSE(outcome.result) << where;
      // The request-object style replaces the cause with code -1 and one fixed text, shows nothing
      // and leaves the telling to its caller. The parameter styles pass on the HTTP client's error
      // and show the toast themselves, hence told.
      if (style == Style::RequestObject) {
        EXPECT_EQ(outcome.error->domain, kZUServerErrorDomain) << where;
        EXPECT_EQ(outcome.error->code, -1) << where;
        EXPECT_EQ(outcome.error->localizedDescription, "无法连接服务器，请稍后再试。") << where;
        EXPECT_FALSE(outcome.error->told) << where << ": the caller says it";
        EXPECT_FALSE(hudShown()) << where;
      } else {
        EXPECT_NE(outcome.error->domain, kZUServerErrorDomain) << where << ": the HTTP client's own error";
        EXPECT_TRUE(outcome.error->told) << where;
        // The second half of the pair is true here, whereas a refusal by the server gives false.
        EXPECT_EQ(hudShown(), std::make_pair(std::string("当前网络不可用，请检查网络"), true)) << where;
        EXPECT_TRUE(hudLasts(1.0)) << where;
      }
    }
  }
  // A JSON answer that is not an object is no answer either.
  peer_.clearScripts();
  peer_.setFixture("user", "func_probe", Json::array({1, 2}));
  Outcome outcome;
  call(Style::RequestObject, "func_probe", outcome);
  ASSERT_TRUE(waitFor(outcome));
  EXPECT_EQ(outcome.error->code, -1);
}

TEST_F(HttpsRequestManagerTest, BodiesOfTheThreeStyles) {
  peer_.setFixture("user", "func_probe", Json{{"error_no", 0}});
  peer_.setFixture("trade", "func_probe", Json{{"error_no", 0}});
  // The token given here is the one expected in the parameter and trade bodies below.
  signIn("at-9");
  Outcome parameters;
  call(Style::Parameter, "func_probe", parameters, Json{{"k", "v"}, {"access_token", "caller"}});
  ASSERT_TRUE(waitFor(parameters));
  EXPECT_EQ(peer_.lastBody("user", "func_probe"), (Json{{"k", "v"}, {"access_token", "at-9"}}))
      << "the profile's token replaces the caller's";

  Outcome trade;
  call(Style::Trade, "func_probe", trade,
       Json{{"busin_account", "other"}, {"password", "typed"}, {"company_id", "x"}, {"stock_code", "600570"}});
  ASSERT_TRUE(waitFor(trade));
  // The three account fields are overwritten although the caller supplied them, so a caller cannot
  // trade under other values by passing its own. stock_code goes through untouched, and the token
  // is added.
  EXPECT_EQ(peer_.lastBody("trade", "func_probe"), (Json{{"busin_account", "S10086"},
                                                         {"password", "470258"},
                                                         {"company_id", "9999"},
                                                         {"stock_code", "600570"},
                                                         {"access_token", "at-9"}}));
  const auto request = peer_.requestsFor("trade", "func_probe").back();
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body.find('\n'), std::string::npos) << "the parameter styles post compact JSON";

  Outcome object;
  call(Style::RequestObject, "func_probe", object, Json{{"mobile", "13800138000"}});
  ASSERT_TRUE(waitFor(object));
  const auto posted = peer_.requestsFor("user", "func_probe").back();
  EXPECT_EQ(posted.method, "POST");
  EXPECT_EQ(posted.target, "/user/func_probe");
  EXPECT_EQ(posted.header("Content-Type"), "application/json");
  // No access_token is added although a user is signed in. A caller of this style that needs the
  // token must put it into the object itself.
  EXPECT_EQ(posted.body, "{\n  \"mobile\": \"13800138000\"\n}") << "pretty-printed, nothing added";
  EXPECT_EQ(client_.urlStrWithNodeName("user", "func_long_login"), peer_.baseUrl() + "/user/func_long_login");
}

// A call that acts for the user (the two parameter styles always carry their token; a request-object
// body does when it names access_token) goes for nobody once they signed out, in the second a page
// stays before the sign-in screen: it is not sent, the caller hears so at once, and nothing is shown
// over what the sign-out told. What a signed-out person sends (a sign-in) still goes.
TEST_F(HttpsRequestManagerTest, ACallForTheUserIsNotSentOnceTheySignedOut) {
  // The peer would refuse with a text of its own, so a call that was sent after all would show up
  // as code 1006 and a toast instead of kZUErrorNotSent and silence.
  peer_.setFixture("user", "func_probe", Json{{"error_no", 1006}, {"error_info", "请先登录"}});
  peer_.setFixture("trade", "func_probe", Json{{"error_no", 1006}, {"error_info", "请先登录"}});
  // The order matters: "never signed in" can only be tried before the first signIn() of this test.
  for (const bool wasSignedIn : {false, true}) {
    SCOPED_TRACE(wasSignedIn ? "after a sign-out" : "never signed in");
    if (wasSignedIn) {
      signIn();
      ZUProfileManager::manager().userLogout();
    }
    for (Style style : {Style::RequestObject, Style::Parameter, Style::Trade}) {
      Outcome outcome;
      call(style, "func_probe", outcome, Json{{"access_token", ""}, {"k", "v"}});
      // Checked without waitFor(), because the block has to run before call() returns.
      EXPECT_EQ(outcome.calls, 1) << name(style) << ": at once";
      ASSERT_TRUE(outcome.error) << name(style);
      EXPECT_EQ(outcome.error->code, kZUErrorNotSent) << name(style);
      EXPECT_TRUE(outcome.error->told) << name(style) << ": nobody to tell, and no screen says it";
      // Pending work is run first; a request still on its way would otherwise be missed by the
      // check that none arrived.
      drain();
      EXPECT_TRUE(peer_.requestsFor(node(style), "func_probe").empty()) << name(style);
      EXPECT_FALSE(hudShown()) << name(style) << ": " << hudShown()->first;
    }
  }
  peer_.setFixture("user", "func_probe", Json{{"error_no", 0}});
  Outcome signingIn;
  // This body names no access_token, so it counts as a signed-out person's call and is sent.
  call(Style::RequestObject, "func_probe", signingIn, Json{{"mobile_no", "13800138000"}});
  ASSERT_TRUE(waitFor(signingIn));
  EXPECT_FALSE(signingIn.error);
}

// A call answered after its user signed out and another signed in: its failure is not told over the
// next user's screens, and a "signed in elsewhere" about the old sign-in signs nobody out again. The
// caller still hears the answer, once, marked told: there is nobody to tell, and a screen's own words
// for it would land over what the sign-out said.
TEST_F(HttpsRequestManagerTest, AFailureAnsweredAfterASignOutIsNotTheNextSignInsToHear) {
  struct Case {
    const char* name;
    Json answer;
  };
  // Each answer would take a different path if the first user were still signed in: a toast with
  // the server's text, a sign-out with the sign-in screen, and the handling of an unusable answer.
  const Case cases[] = {{"a refusal", Json{{"error_no", 2014}, {"error_info", "可用资金不足"}}},
                        {"signed in elsewhere", Json{{"error_no", 20}, {"error_info", "账号已在其他设备登录"}}},
                        {"an answer that is no object", Json::array({1, 2})}};
  for (const auto& c : cases) {
    for (Style style : {Style::RequestObject, Style::Parameter, Style::Trade}) {
      const std::string where = std::string(c.name) + " / " + name(style);
      signIn("at-first");
      hooks_ = {};
      peer_.setFixture(node(style), "func_probe", c.answer);
      // The fixture supplies the answer and the script only holds it back for 3 s, which leaves
      // room to change users while the call is open.
      peer_.script(node(style), "func_probe", ApiScript::late(3));
      // The peer's record of requests grows from pass to pass, so the wait below looks for one
      // more than before. The sign-out must come after the request has reached the peer, or the
      // test would be about a call that was never sent.
      const size_t before = peer_.requestsFor(node(style), "func_probe").size();
      Outcome outcome;
      call(style, "func_probe", outcome, Json{{"access_token", "at-first"}});
      ASSERT_TRUE(waitFor([&] { return peer_.requestsFor(node(style), "func_probe").size() > before; })) << where;
      ZUProfileManager::manager().userLogout();
      signIn("at-next");
      // Cleared once more, since the sign-out and the new sign-in may have moved the counters.
      // What is counted from here on comes from the late answer.
      hooks_ = {};
      ASSERT_TRUE(waitFor(outcome)) << where;
      EXPECT_EQ(outcome.calls, 1) << where;
      ASSERT_TRUE(outcome.error) << where;
      EXPECT_TRUE(outcome.error->told) << where << ": nobody to tell";
      EXPECT_FALSE(hudShown()) << where << ": " << hudShown()->first;
      // Aimed at the trade style, which would put the refusal's error_info on the mascot overlay.
      EXPECT_FALSE(replacedMascot("可用资金不足")) << where;
      EXPECT_TRUE(ZUProfileManager::manager().isUserLogin()) << where << ": the next sign-in stays";
      // Well past the one-second delay after which a code 20 opens the sign-in screen, so a screen
      // that was wrongly scheduled would have appeared.
      tavi::advanceClock(3);
      EXPECT_EQ(hooks_.showLogin, 0) << where;
      EXPECT_EQ(hooks_.stopPolling, 0) << where;
      peer_.clearScripts();
    }
  }
  // The same of a failed transport in the quiet style, whose screens say what failed themselves.
  signIn("at-first");
  auto failed = ApiScript::of(ApiScript::Kind::Status);
  failed.delay = 3;
  peer_.script("user", "func_query_match_user", failed);
  Outcome quiet;
  client_.requestUserInfoWithModile("13900000000", quiet.block());
  // Nothing earlier in this test asked for this function, so any request found is this one and no
  // count from before is needed.
  ASSERT_TRUE(waitFor([&] { return !peer_.requestsFor("user", "func_query_match_user").empty(); }));
  ZUProfileManager::manager().userLogout();
  signIn("at-next");
  ASSERT_TRUE(waitFor(quiet));
  ASSERT_TRUE(quiet.error);
  EXPECT_EQ(quiet.error->code, -1);
  EXPECT_TRUE(quiet.error->told) << "the quiet style: nobody to tell";
  EXPECT_FALSE(hudShown());
}

TEST_F(HttpsRequestManagerTest, TradeGuardRefusesAMissingSimulatedAccountOnlyWhileItIsInUse) {
  signIn();
  auto& profile = ZUProfileManager::manager();
  profile.setSimulatorAccount(std::nullopt);
  // Type 0 puts the simulated account in use. As that account was just removed, the trade call has
  // nothing to act for and must stop before sending.
  profile.setCurrentAccountType(0);
  Outcome refused;
  call(Style::Trade, "func_balanceall_qry", refused);
  EXPECT_EQ(refused.calls, 1) << "completes at once";
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, kZUErrorNotSent);
  EXPECT_TRUE(peer_.requestsFor("trade", "func_balanceall_qry").empty());

  // With type 1 the simulated account is still missing but no longer in use, so the same call goes
  // out.
  profile.setCurrentAccountType(1);
  Outcome real;
  call(Style::Trade, "func_balanceall_qry", real);
  ASSERT_TRUE(waitFor(real));
  EXPECT_FALSE(real.error);
  // Exactly one request: the refused call was not kept back and sent later.
  EXPECT_EQ(peer_.requestsFor("trade", "func_balanceall_qry").size(), 1u);
}

TEST_F(HttpsRequestManagerTest, MissingConfigurationIsAClearErrorAndNothingIsSent) {
  // Replaces the main bundle for the rest of the test, unless a nested one takes its place, with a
  // property list that has no host entry.
  tavi::ScopedMainBundle noHost(api_testing::infoWithHosts("", /*withHost=*/false));
  EXPECT_EQ(ZUHttpsRequestManager::hostBaseUrl(), std::nullopt);
  for (Style style : {Style::RequestObject, Style::Parameter}) {
    Outcome outcome;
    call(style, "func_probe", outcome);
    EXPECT_EQ(outcome.calls, 1) << name(style);
    ASSERT_TRUE(outcome.error) << name(style);
    EXPECT_EQ(outcome.error->code, kZUErrorNotSent) << name(style);
  }
  EXPECT_EQ(peer_.requests().size(), 0u);

  tavi::PlistDictionary info = api_testing::infoWithHosts(peer_.baseUrl());
  EXPECT_TRUE(info.contains("NetworksTallierAppKey"));
  {
    // The braces end this bundle and this log capture before the second pair starts, so the two
    // halves cannot see each other's property list or log lines.
    tavi::ScopedMainBundle withKey(info);
    tavi::ScopedLogCapture log;
    EXPECT_EQ(ZUHttpsRequestManager::networksTallierAppKey(), "local-networks-tallier-app-key");
    EXPECT_FALSE(log.contains("local-networks-tallier-app-key")) << "the key stays out of the log";
  }
  info.remove("NetworksTallierAppKey");
  tavi::ScopedMainBundle withoutKey(info);
  tavi::ScopedLogCapture log;
  EXPECT_EQ(ZUHttpsRequestManager::networksTallierAppKey(), std::nullopt);
  // The log must name the missing entry, so that a build without it can be traced to its property
  // list.
  EXPECT_TRUE(log.contains("NetworksTallierAppKey"));
}

TEST_F(HttpsRequestManagerTest, UploadLabelsTheFileByItsContentAndFallsBackToTheConfiguredToken) {
  struct Case {
    const char* name;
    std::string data;
    const char* contentType;
  };
  // The PNG and JPEG samples contain zero bytes, so they are built with an explicit length; from a
  // plain literal the text would end at the first one.
  const Case cases[] = {
      {"png", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"},
      {"jpeg", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), "image/jpeg"},
      {"amr", "#!AMR\n\x3c\x91", "audio/amr"},
      {"aac", std::string("\xff\xf1\x50\x80\x02\x1f\xfc", 7), "audio/aac"},
  };
  for (const auto& c : cases) {
    Outcome outcome;
    // The call passes no content type and no file name, so the type checked below can come only
    // from the bytes.
    client_.requestUploadFile(c.data, "img", "user_headImage", outcome.block());
    ASSERT_TRUE(waitFor(outcome)) << c.name;
    ASSERT_FALSE(outcome.error) << c.name << ": " << outcome.error->localizedDescription;
    const auto request = peer_.requestsFor("user", "func_file_upload").back();
    // Nobody signs in during this test, so the upload goes out with the token from the
    // configuration instead of a user's.
    EXPECT_EQ(request.part("access_token")->content, "c43efb2d97ba2d58a740d6e9271fd75e") << c.name;
    EXPECT_EQ(request.part("type")->content, "img") << c.name;
    EXPECT_EQ(request.part("file_mark")->content, "user_headImage") << c.name;
    const tavi::PeerPart* file = request.part("file");
    ASSERT_TRUE(file) << c.name;
    // The part's file name is the fixed word "file", whatever type or mark was passed.
    EXPECT_EQ(file->filename, "file") << c.name;
    EXPECT_EQ(file->contentType, c.contentType) << c.name;
    EXPECT_EQ(file->content, c.data) << c.name;
  }
}

TEST_F(HttpsRequestManagerTest, DownloadMakesTheMissingFoldersAndHandsBackThePath) {
  // A token the peer issued, through the demo sign-in.
  Outcome signInOutcome;
  client_.requestLoginWithMobile("13800138000", "E1DB6F0379E148A24BE84916D1457BD0", signInOutcome.block());
  ASSERT_TRUE(waitFor(signInOutcome));
  // The token is put into the profile before fileDownloadUrl() is called, because the URL carries
  // it.
  ZUProfileManager::manager().setAccessToken((*signInOutcome.result)["access_token"].get<std::string>());
  peer_.addDownloadableFile("f-1", "voice bytes");

  // The test creates none of the folders below Caches, so a file at this path shows that the
  // client made them, several levels deep.
  const std::string path = tavi::joinPath(home_.path(), "Library/Caches/voice/a/b/f-1.amr");
  const std::string url = client_.fileDownloadUrl("f-1");
  tavi::ScopedLogCapture log;
  Outcome outcome;
  client_.requestDownloadFile(url, "f-1", path, outcome.block());
  ASSERT_TRUE(waitFor(outcome));
  ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription;
  EXPECT_EQ(*outcome.result, (Json{{"filePath", path}}));
  EXPECT_EQ(tavi::readFile(path), "voice bytes");
  EXPECT_FALSE(log.contains((*signInOutcome.result)["access_token"].get<std::string>())) << "the URL carries the token";

  Outcome missing;
  // The peer has no file of this name. The path differs from the first one, so the file already
  // downloaded is not involved.
  client_.requestDownloadFile(client_.fileDownloadUrl("nope"), "nope", path + ".2", missing.block());
  ASSERT_TRUE(waitFor(missing));
  EXPECT_TRUE(missing.error);
  EXPECT_TRUE(missing.error->localizedDescription.find("at-") == std::string::npos);
}

TEST_F(HttpsRequestManagerTest, ReachabilityLossStopsPollingAndItsReturnStartsIt) {
  // Starts from a known status. Pending tasks are run and the hooks cleared before the loss, so a
  // callback caused by setting up Wi-Fi is not counted.
  tavi::ScopedNetworkStatus wifi(tavi::NetworkStatus::ReachableViaWiFi);
  tavi::runPendingTasks();
  hooks_ = {};
  tavi::setNetworkStatus(tavi::NetworkStatus::NotReachable);
  // The hooks are reached through pending tasks, so each status change needs a run of them before
  // its counters are read.
  tavi::runPendingTasks();
  EXPECT_EQ(hooks_.stopPolling, 1);
  EXPECT_EQ(hooks_.startPolling, 0);
  // The connection comes back as mobile data rather than Wi-Fi, which must restart polling just
  // the same.
  tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWWAN);
  tavi::runPendingTasks();
  EXPECT_EQ(hooks_.startPolling, 1);
}

class HttpsRequestManagerTlsTest : public testing::Test, public api_testing::ApiFixture {
 protected:
  // The peer belongs to the ApiFixture base, which is constructed before this body runs. The HTTPS
  // option therefore has to be passed in the initializer list, through a lambda that is called on
  // the spot.
  HttpsRequestManagerTlsTest() : ApiFixture([] {
    tavi::ApiPeer::Options options;
    options.https = true;
    return options;
  }()) {
    ZUHttpsRequestManager::manager().resetSessionForTesting();
  }
  // Runs before the base gives up its peer, so the shared client does not take a session made for
  // this HTTPS peer into a later test.
  ~HttpsRequestManagerTlsTest() override { ZUHttpsRequestManager::manager().resetSessionForTesting(); }
};

TEST_F(HttpsRequestManagerTlsTest, CertificatesAreVerified) {
  auto& client = ZUHttpsRequestManager::manager();
  Outcome untrusted;
  // Nobody is signed in yet; the call is still sent because its body names no access_token.
  client.requestObject("trade", "func_company_query", Json::object(), untrusted.block());
  ASSERT_TRUE(waitFor(untrusted));
  ASSERT_TRUE(untrusted.error) << "a server whose CA is not trusted is refused";
  // A refused certificate reaches the caller as an ordinary transport failure, with the same -1 as
  // a dropped connection.
  EXPECT_EQ(untrusted.error->code, -1);

  tavi::setDefaultCABundle(peer_.caCertificatePath());
  // Comes after the CA is set: the session used for the first call was made without it and has to
  // be replaced by a new one.
  client.resetSessionForTesting();
  signIn();
  Outcome trusted;
  // This body names access_token, which makes it a call for the user, so signIn() has to come
  // first or it would not be sent.
  client.requestObject("trade", "func_company_query", Json{{"access_token", "at-test"}}, trusted.block());
  ASSERT_TRUE(waitFor(trusted));
  EXPECT_FALSE(trusted.error);
}

}  // namespace
