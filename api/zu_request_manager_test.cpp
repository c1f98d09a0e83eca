/*
 * Runs the client against a scripted server and checks three things: the request that went out,
 * what the caller heard and what the screen showed. A test usually signs in, sets the server's
 * answer for "func_probe", makes a call with an Outcome as its completion and waits for it before
 * comparing. Timed effects are checked by moving a test clock forward. The clients, the profile
 * and the notification center are shared by the whole process, so tests reset the state they
 * depend on before they start.
 */
#include "api/zu_request_manager.h"

#include <algorithm>

#include "api/api_test_support.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/reachability.h"

namespace {

using api_testing::Json;
using api_testing::Outcome;
using tavi::ApiScript;

class RequestManagerTest : public testing::Test, public api_testing::ApiFixture {
 protected:
  RequestManagerTest() {
    // The client outlives each test, so its session is dropped here and the first call of a test
    // makes a new one.
    client_.resetSessionForTesting();
    // Both nodes succeed by default; a test that needs another answer replaces the fixture or
    // scripts one over it.
    peer_.setFixture("user", "func_probe", Json{{"error_no", 0}, {"v", 1}});
    peer_.setFixture("trade", "func_probe", Json{{"error_no", 0}, {"v", 2}});
  }

  ZURequestManager& client_ = ZURequestManager::manager();
};

TEST_F(RequestManagerTest, CommonParametersOfEachNode) {
  signIn("at-5");
  Outcome user;
  // The body brings its own access_token to show that the signed-in user's token replaces it,
  // while the unrelated "q" passes through.
  client_.requestNodeUserWithFunctionName("func_probe", nullptr, Json{{"access_token", "mine"}, {"q", "x"}},
                                          user.block());
  ASSERT_TRUE(waitFor(user));
  EXPECT_EQ(peer_.lastBody("user", "func_probe"), (Json{{"access_token", "at-5"}, {"q", "x"}}));

  Outcome trade;
  client_.requestNodeTradeWithFunctionName("func_probe", nullptr, Json{{"password", "typed"}}, trade.block());
  ASSERT_TRUE(waitFor(trade));
  // "password" stays first because the client overwrites it in place; the fields the body lacked
  // are appended in the order in which the client adds them.
  EXPECT_EQ(peer_.lastBody("trade", "func_probe"),
            (Json{{"password", "470258"}, {"access_token", "at-5"}, {"busin_account", "S10086"}, {"company_id", "9999"}}));
  const auto request = peer_.requestsFor("trade", "func_probe").back();
  // Compact JSON has no line breaks, so finding one is enough to tell the pretty-printed form.
  EXPECT_NE(request.body.find('\n'), std::string::npos) << "pretty-printed JSON";

  // No account chosen yet (the real one before any trade login): the caller's values stay.
  ZUProfileManager::manager().setCurrentAccountType(1);
  Outcome real;
  client_.requestNodeTradeWithFunctionName("func_probe", nullptr, Json{{"password", "typed"}}, real.block());
  ASSERT_TRUE(waitFor(real));
  EXPECT_EQ(peer_.lastBody("trade", "func_probe"), (Json{{"password", "typed"}, {"access_token", "at-5"}}));
}

// The body names all it can: its account and company survive, its password "x" gives way to that
// of the account in use, and "fundaccount_pwd", which is no common parameter, is left alone.
TEST_F(RequestManagerTest, TheTradeCallThatKeepsItsAccountKeepsOnlyAccountAndCompany) {
  signIn("at-5");
  Outcome login;
  client_.requestNodeTradeKeepingAccountWithFunctionName(
      "func_probe", nullptr,
      Json{{"busin_account", "31000123"}, {"fundaccount_pwd", "135790"}, {"company_id", "91000"}, {"password", "x"}},
      login.block());
  ASSERT_TRUE(waitFor(login));
  EXPECT_EQ(peer_.lastBody("trade", "func_probe"), (Json{{"busin_account", "31000123"},
                                                         {"fundaccount_pwd", "135790"},
                                                         {"company_id", "91000"},
                                                         {"password", "470258"},
                                                         {"access_token", "at-5"}}));

  Outcome bare;
  // A null body has no account to keep, so this call must send the same fields as an ordinary
  // trade call.
  client_.requestNodeTradeKeepingAccountWithFunctionName("func_probe", nullptr, nullptr, bare.block());
  ASSERT_TRUE(waitFor(bare));
  EXPECT_EQ(peer_.lastBody("trade", "func_probe"),
            (Json{{"access_token", "at-5"}, {"busin_account", "S10086"}, {"password", "470258"}, {"company_id", "9999"}}))
      << "a body without them gets the account in use";

  // The same guard as every trade call: no simulated account while it is in use sends nothing.
  ZUProfileManager::manager().setSimulatorAccount("");
  // The guard needs both conditions: no simulated account, and account type 0 in use.
  ZUProfileManager::manager().setCurrentAccountType(0);
  Outcome guarded;
  client_.requestNodeTradeKeepingAccountWithFunctionName("func_probe", nullptr, Json{{"busin_account", "1"}},
                                                         guarded.block());
  // There is no wait because a refused call completes before the request method returns.
  ASSERT_EQ(guarded.calls, 1);
  EXPECT_EQ(guarded.error->code, kZUErrorNotSent);
}

TEST_F(RequestManagerTest, ATradeCallForAnotherAccountSendsThatAccountAndNothingOfTheOneInUse) {
  signIn("at-5");
  // Differs from the real account set below in number, company and password, so a leak of any one
  // of them would change the body received.
  const Json simulated{{"company_id", "9999"}, {"busin_account", "S10086"}, {"password", "470258"},
                       {"fund_account", "S10086"}};
  // The real account trades: its number, company and password must not reach a simulated-account query.
  auto& profile = ZUProfileManager::manager();
  profile.setCurrentAccountType(1);
  profile.setCurrentAccount("700123");
  profile.setCurrentPassWord("pw-real");
  profile.setCurrentCompanyId("33");
  // Starts with the real account, where a mix-up would show, then repeats with the simulated one
  // in use. The body must come out the same both times.
  for (int type : {1, 0}) {
    if (type == 0) profile.setCurrentAccountType(0);
    Outcome query;
    client_.requestNodeTradeForAccountWithFunctionName("func_probe", nullptr, simulated, query.block());
    ASSERT_TRUE(waitFor(query));
    // The one difference allowed between what was given and what was sent is the added token.
    Json expected = simulated;
    expected["access_token"] = "at-5";
    EXPECT_EQ(peer_.lastBody("trade", "func_probe"), expected) << "account type in use " << type;
  }
}

TEST_F(RequestManagerTest, FormParametersArePercentEncodedInTheirOrder) {
  signIn();
  // `target` is the path and query exactly as the server receives them, so it checks encoding and
  // order together.
  struct Case {
    const char* name;
    Json form;
    std::string target;
  };
  // The first two cases hold the same pairs in opposite order, which would come out alike if the
  // client sorted names. In the last one the space becomes %20, "&" becomes %26 and "=" becomes
  // %3D, so the text stays one value.
  const Case cases[] = {
      {"number and text", Json{{"a", 1}, {"b", "x"}}, "/user/func_probe?a=1&b=x"},
      {"other order", Json{{"b", "x"}, {"a", 1}}, "/user/func_probe?b=x&a=1"},
      {"empty value", Json{{"k", ""}}, "/user/func_probe?k="},
      {"empty form", Json::object(), "/user/func_probe"},
      {"none", nullptr, "/user/func_probe"},
      {"text with separators", Json{{"key", "恒生 &x=1"}}, "/user/func_probe?key=%E6%81%92%E7%94%9F%20%26x%3D1"},
  };
  for (const auto& c : cases) {
    Outcome outcome;
    client_.requestNodeUserWithFunctionName("func_probe", c.form, nullptr, outcome.block());
    ASSERT_TRUE(waitFor(outcome)) << c.name;
    EXPECT_EQ(peer_.requestsFor("user", "func_probe").back().target, c.target) << c.name;
  }
  // Reads the request of the last table entry, so the case with separators must remain last.
  const auto separated = peer_.requestsFor("user", "func_probe").back();
  EXPECT_EQ(separated.param("key"), "恒生 &x=1") << "one value, as the server reads it";
  EXPECT_EQ(separated.params.count("x"), 0u);

  Outcome nested;
  client_.requestNodeUserWithFunctionName("func_probe", Json{{"d", {{"n", 1}}}}, nullptr, nested.block());
  ASSERT_TRUE(waitFor(nested));
  // Compared after parsing, so the test does not depend on how the nested JSON is indented.
  EXPECT_EQ(Json::parse(peer_.requestsFor("user", "func_probe").back().param("d")), (Json{{"n", 1}}));
}

TEST_F(RequestManagerTest, AnswersAreJudgedOnErrorNoAlone) {
  signIn();
  // `toast` without a value means that nothing may be shown; otherwise it is the exact text
  // expected both on screen and in the error.
  struct Case {
    const char* name;
    ApiScript script;
    bool success;
    int64_t code;
    std::optional<std::string> toast;
  };
  // In the long case 79 letters and 8 Chinese characters make 87. The first 80 are kept and an
  // ellipsis is added, which shows that the cut counts characters and not bytes.
  const Case cases[] = {
      {"ext only is a success here", ApiScript::failure(0, "", 3, "忽略"), true, 0, std::nullopt},
      {"failure with text", ApiScript::failure(5, "余额不足"), false, 5, "余额不足"},
      {"failure without text", ApiScript::failure(9, ""), false, 9, std::nullopt},
      {"a page of text is cut to what a screen shows", ApiScript::failure(6, std::string(79, 'x') + "末尾被截掉的部分"),
       false, 6, std::string(79, 'x') + "末…"},
  };
  signIn();
  for (const auto& c : cases) {
    peer_.script("user", "func_probe", c.script);
    Outcome outcome;
    client_.requestNodeUserWithFunctionName("func_probe", nullptr, nullptr, outcome.block());
    ASSERT_TRUE(waitFor(outcome)) << c.name;
    EXPECT_EQ(outcome.result.has_value(), c.success) << c.name;
    EXPECT_EQ(outcome.error.has_value(), !c.success) << c.name;
    if (outcome.error) {
      EXPECT_EQ(outcome.error->domain, kZUServerErrorDomain) << c.name;
      EXPECT_EQ(outcome.error->code, c.code) << c.name;
      EXPECT_EQ(outcome.error->localizedDescription, c.toast.value_or("")) << c.name;
      // A failure with code 9 and no text is not shown, so it must arrive untold; marking it told
      // would leave the user without any message.
      EXPECT_EQ(outcome.error->told, c.toast.has_value()) << c.name << ": the caller hears whether it was shown";
    }
    if (c.toast) {
      EXPECT_EQ(hudShown(), std::make_pair(*c.toast, false)) << c.name;
      EXPECT_TRUE(hudLasts(1.5)) << c.name;
    } else {
      EXPECT_FALSE(hudShown()) << c.name;
    }
  }

  // A connection dropped without an answer is the case in which the network is blamed.
  peer_.script("user", "func_probe", ApiScript::of(ApiScript::Kind::Drop));
  Outcome lost;
  client_.requestNodeUserWithFunctionName("func_probe", nullptr, nullptr, lost.block());
  ASSERT_TRUE(waitFor(lost));
  ASSERT_TRUE(lost.error);
  EXPECT_EQ(lost.error->code, -1);
  EXPECT_EQ(lost.error->localizedDescription, "当前网络不可用");
  EXPECT_TRUE(lost.error->told);
  EXPECT_EQ(hudShown(), std::make_pair(std::string("当前网络不可用"), false));
  EXPECT_TRUE(hudLasts(1.5));

  // An answer that came but cannot be used is the server's fault: the network is not blamed.
  tavi::advanceClock(2);
  // A null here only marks the case that needs a script, since a body that is not JSON cannot be
  // written as a fixture. The list is valid JSON and still unusable, because an answer has to be a
  // dictionary.
  const std::pair<const char*, Json> unusable[] = {{"not JSON", nullptr}, {"a list", Json::array({1, 2})}};
  for (const auto& [name, body] : unusable) {
    if (body.is_null()) {
      peer_.script("user", "func_probe", ApiScript::of(ApiScript::Kind::NotJson));
    } else {
      peer_.setFixture("user", "func_probe", body);
    }
    Outcome garbled;
    client_.requestNodeUserWithFunctionName("func_probe", nullptr, nullptr, garbled.block());
    ASSERT_TRUE(waitFor(garbled)) << name;
    ASSERT_TRUE(garbled.error) << name;
    EXPECT_EQ(garbled.error->code, -1) << name;
    EXPECT_EQ(hudShown(), std::make_pair(std::string("服务器应答有误"), false)) << name;
    // Two seconds outlast the 1.5 s message, so the next round cannot pass on the text left by
    // this one.
    tavi::advanceClock(2);
  }
}

TEST_F(RequestManagerTest, ErrorTwentySignsOutAndCompletesOnceWithoutStoppingThePolling) {
  signIn();
  // Clears the hook counts after signing in, so those checked below come from the answer alone.
  hooks_ = {};
  peer_.script("user", "func_probe", ApiScript::signedInElsewhere());
  Outcome outcome;
  client_.requestNodeUserWithFunctionName("func_probe", nullptr, nullptr, outcome.block());
  ASSERT_TRUE(waitFor(outcome));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, 20);
  EXPECT_TRUE(outcome.error->told);
  EXPECT_FALSE(ZUProfileManager::manager().isUserLogin());
  EXPECT_EQ(hudShown(), std::make_pair(std::string("您的账号已经在其他设备登录"), false));
  // The caller has already been answered, but the sign-in screen waits for its one-second delay;
  // 1.05 s on the clock is just past it.
  EXPECT_EQ(hooks_.showLogin, 0);
  tavi::advanceClock(1.05);
  EXPECT_EQ(hooks_.showLogin, 1);
  EXPECT_EQ(hooks_.stopPolling, 0);
  // Gives a second completion time to appear before the calls are counted.
  tavi::advanceClock(5);
  EXPECT_EQ(outcome.calls, 1);
}

// A call answered after its user signed out (and maybe another signed in): its failure is not told
// over the screens of whoever is there now, and a "signed in elsewhere" about the old sign-in does
// not sign the new one out. The caller still hears the answer, once, marked told: there is nobody to
// tell, and a screen's own words for it would land over what the sign-out said.
TEST_F(RequestManagerTest, AFailureAnsweredAfterASignOutIsNotTheNextSignInsToHear) {
  struct Case {
    const char* name;
    Json answer;
  };
  // The three answers take different paths: an ordinary refusal, the one that would sign out, and
  // one treated as a transport failure. All three must stay silent.
  const Case cases[] = {{"a refusal", Json{{"error_no", 2014}, {"error_info", "可用资金不足"}}},
                        {"signed in elsewhere", Json{{"error_no", 20}, {"error_info", "您的账号已经在其他设备登录"}}},
                        {"an answer that is no object", Json::array({1, 2})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn("at-first");
    hooks_ = {};
    peer_.setFixture("trade", "func_probe", c.answer);
    // The delay leaves room to sign out and in again while the call is still under way.
    peer_.script("trade", "func_probe", ApiScript::late(3));
    // Requests pile up over the loop, so the wait below compares with this count; it makes sure
    // the server has the call before the first user signs out.
    const size_t before = peer_.requestsFor("trade", "func_probe").size();
    Outcome outcome;
    client_.requestNodeTradeWithFunctionName("func_probe", nullptr, nullptr, outcome.block());
    ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("trade", "func_probe").size() > before; }));
    ZUProfileManager::manager().userLogout();
    // With a new user present, a client that checked only whether anyone is signed in would
    // wrongly show the failure or sign this user out.
    signIn("at-next");
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->told) << "nothing was shown, and nobody is left to tell";
    EXPECT_FALSE(hudShown()) << hudShown()->first;
    EXPECT_TRUE(ZUProfileManager::manager().isUserLogin()) << "the next sign-in stays";
    // Longer than the one-second delay of the sign-in screen, so a screen wrongly scheduled would
    // have been counted by now.
    tavi::advanceClock(3);
    EXPECT_EQ(hooks_.showLogin, 0);
    // Removes the script so that it cannot affect the next case.
    peer_.clearScripts();
  }
}

// Several calls out together when the account is signed in elsewhere all come back with error 20:
// the first signs out and says so; the rest come for a sign-in that has ended, so they show nothing
// and reach their callers told, and no caller's fallback lands over "您的账号已经在其他设备登录" in the
// second before the sign-in screen. Both clients, every style.
TEST_F(RequestManagerTest, CallsOutTogetherAllSignedInElsewhereLeaveOnlyTheSignOutsMessage) {
  signIn("at-first");
  hooks_ = {};
  auto& https = ZUHttpsRequestManager::manager();
  // The other client is shared by the process as well, so its session is renewed like that of the
  // client under test.
  https.resetSessionForTesting();
  for (const char* node : {"user", "trade"}) {
    peer_.setFixture(node, "func_probe", Json{{"error_no", 20}, {"error_info", "您的账号已经在其他设备登录"}});
    // The delay keeps all five calls out together; without it the first answer could sign the user
    // out before the later calls are made.
    peer_.script(node, "func_probe", ApiScript::late(1));
  }
  // Two calls go through this client and three through the different request styles of the other
  // one.
  Outcome outcomes[5];
  // What a screen does with a failure nobody told: says it in words of its own.
  auto caller = [](Outcome& outcome) {
    // Holds the outcome by reference, which works because the array lives until the test ends. The
    // inner block records the answer first, then the wrapper acts as a screen would.
    return [&outcome, block = outcome.block()](const ZUResult& result, const std::optional<ZUError>& error) {
      block(result, error);
      if (ZUFailureUntold(error)) ZUHintTool::tool().showTextHUD("操作失败，请稍后再试", 1.5f);
    };
  };
  client_.requestNodeUserWithFunctionName("func_probe", nullptr, nullptr, caller(outcomes[0]));
  client_.requestNodeTradeWithFunctionName("func_probe", nullptr, nullptr, caller(outcomes[1]));
  https.requestObject("user", "func_probe", Json{{"access_token", "at-first"}}, caller(outcomes[2]));
  https.requestOperationWithInfo(Json::object(), https.urlStrWithNodeName("user", "func_probe"), caller(outcomes[3]));
  https.requestOperationTradeWithInfo(Json::object(), https.urlStrWithNodeName("trade", "func_probe"),
                                      caller(outcomes[4]));
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(std::begin(outcomes), std::end(outcomes), [](const Outcome& o) { return o.calls > 0; });
  }));
  // Lets work that is still queued run, so a second completion or a late message would be caught
  // by the checks below.
  drain();
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, 20);
    EXPECT_TRUE(outcome.error->told);
  }
  EXPECT_FALSE(ZUProfileManager::manager().isUserLogin());
  // Compares all the messages and not just the latest, so a fallback text that was shown and then
  // replaced would still fail the test.
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"您的账号已经在其他设备登录"});
  tavi::advanceClock(1.05);
  EXPECT_EQ(hooks_.showLogin, 1) << "one sign-out, one sign-in screen";
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"您的账号已经在其他设备登录"});
}

// Every function this client calls acts for the signed-in user: once they signed out (a page left on
// screen for the second before the sign-in screen asks the available amount), nothing goes for
// nobody, and nothing lies over what the sign-out told ("请先登录" over "您的账号已经在其他设备登录").
// The caller hears at once that it was not sent, and that there is nothing to tell.
TEST_F(RequestManagerTest, NothingIsSentForNobodyOnceTheUserSignedOut) {
  // The case without any sign-in has to run first, because the other one signs in and would leave
  // a different starting state.
  for (const bool wasSignedIn : {false, true}) {
    SCOPED_TRACE(wasSignedIn ? "after a sign-out" : "never signed in");
    if (wasSignedIn) {
      signIn();
      ZUProfileManager::manager().userLogout();
    }
    for (const char* node : {"user", "trade"}) {
      Outcome outcome;
      if (std::string(node) == "user") {
        client_.requestNodeUserWithFunctionName("func_probe", nullptr, Json{{"q", "x"}}, outcome.block());
      } else {
        client_.requestNodeTradeWithFunctionName("func_probe", nullptr, Json{{"q", "x"}}, outcome.block());
      }
      // Checked without waiting: the refusal must reach the caller before the request method
      // returns.
      EXPECT_EQ(outcome.calls, 1) << node << ": at once";
      ASSERT_TRUE(outcome.error) << node;
      EXPECT_EQ(outcome.error->code, kZUErrorNotSent) << node;
      EXPECT_TRUE(outcome.error->told) << node << ": nobody to tell, and no screen says it";
      // Gives a request sent by mistake time to arrive before the server's record is checked for
      // being empty.
      drain();
      EXPECT_TRUE(peer_.requestsFor(node, "func_probe").empty()) << node;
      EXPECT_FALSE(hudShown()) << node << ": " << hudShown()->first;
    }
  }
}

TEST_F(RequestManagerTest, CallsThatCannotBeSentCompleteOnceWithTheirCause) {
  // The flag asks for a sign-in whose simulated account is then removed, which is what the trade
  // guard looks for.
  struct Case {
    const char* name;
    std::string node;
    Json form, body;
    bool signedInWithoutSimulatedAccount;
  };
  const Case cases[] = {
      {"form not a dictionary", "user", Json::array({1}), nullptr, false},
      {"body not a dictionary", "user", nullptr, "text", false},
      {"simulated account in use but missing", "trade", nullptr, Json::object(), true},
  };
  for (const auto& c : cases) {
    signIn();
    // Clears the account with no value at all, where an earlier test uses the empty text; the
    // guard treats both as missing.
    if (c.signedInWithoutSimulatedAccount) ZUProfileManager::manager().setSimulatorAccount(std::nullopt);
    Outcome outcome;
    // Calls the general method, so the node can come from the table. The first two cases stop at
    // the dictionary check and the third at the trade guard.
    client_.requestWithFunctionName("func_probe", c.node, c.form, c.body, outcome.block());
    EXPECT_EQ(outcome.calls, 1) << c.name;
    ASSERT_TRUE(outcome.error) << c.name;
    EXPECT_EQ(outcome.error->code, kZUErrorNotSent) << c.name;
    EXPECT_FALSE(outcome.error->localizedDescription.empty()) << c.name;
  }
  // Looks at everything the server received over all cases, so a request to any function would be
  // noticed.
  EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(RequestManagerTest, ReachabilityIsPostedAfterTheFirstLossAndBothClientsReact) {
  tavi::ScopedNetworkStatus wifi(tavi::NetworkStatus::ReachableViaWiFi);
  // Creates the other client up front, so its own reaction to network reports is in place before
  // the first change.
  ZUHttpsRequestManager::manager();
  // The flag lasts as long as the process; a loss in an earlier test would otherwise make the
  // first report below post at once.
  ZURequestManager::resetLossFlagForTesting();
  std::vector<bool> posted;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      kNetworkReachabilityNotification, nullptr,
      [&](const tavi::Notification& note) { posted.push_back(std::any_cast<bool>(note.object())); });
  // Delivers reports still waiting from the setup before the hook counts are cleared, so they are
  // not taken for effects of the changes below.
  tavi::runPendingTasks();
  hooks_ = {};

  tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWWAN);
  tavi::runPendingTasks();
  EXPECT_TRUE(posted.empty()) << "nothing before the first loss";
  tavi::setNetworkStatus(tavi::NetworkStatus::NotReachable);
  tavi::runPendingTasks();
  EXPECT_EQ(hooks_.stopPolling, 1) << "the other client hears the same loss";
  tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWiFi);
  tavi::runPendingTasks();
  tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWWAN);
  tavi::runPendingTasks();
  // One false for the loss, then a true for WiFi and another for WWAN: after a loss, reports are
  // posted even when the network was already reachable.
  EXPECT_EQ(posted, (std::vector<bool>{false, true, true}));
  // The observer writes to the local `posted`, so it must be gone before the test returns.
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
