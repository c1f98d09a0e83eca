/*
 * Drives a running ApiPeer over loopback sockets with HTTP requests written out as text, and
 * checks the status, headers and JSON that come back. post and get build the bytes, roundTrip
 * sends them and splits the answer, and small lambdas on top add a path, a body and an access
 * token. ApiPeerTest runs on the default options and ApiPeerWorldTest on the small world in
 * kSmallWorld, while the tests of kept state end one peer and start another on the same files.
 * Steps within a test share one peer, so an expectation often rests on the calls before it and
 * their order matters.
 */
#include "peers/api/api_peer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "peers/api/trade_desk.h"
#include "peers/demo/market_model.h"
#include "peers/http/hostile_input_testing.h"
#include "peers/http/http_peer.h"
#include "platform/foundation/files.h"
#include "platform/net/loopback_testing.h"

namespace {

using Json = nlohmann::ordered_json;

// An answer cut in two at its first blank line. status stays 0 when what came back does not begin
// with an HTTP/1.1 status line, as when the connection ends without an answer, so a check of the
// status fails with a plain 0 to read.
struct RawAnswer {
  int status = 0;
  std::string head;
  std::string body;
  // Parses without exceptions: a body that is not JSON gives a discarded value, which a test can
  // ask about with is_discarded(). Reading a field of a discarded value by its key throws, and
  // that fails the test too.
  Json json() const { return Json::parse(body, nullptr, false); }
};

// One request written byte by byte, read until the peer closes the connection.
RawAnswer roundTrip(const tavi::ApiPeer& peer, const std::string& bytes) {
  tavi::LoopbackClient client(static_cast<uint16_t>(peer.port()));
  EXPECT_TRUE(client.connected());
  client.write(bytes);
  const std::string raw = client.read(1 << 20);
  RawAnswer answer;
  // The head ends at the first empty line, the four bytes CR LF CR LF, which the + 4 below steps
  // over. Without one, split is npos: substr(0, npos) then leaves the whole text in head, and the
  // body is set to "" because adding 4 to npos would wrap round to a small offset.
  const size_t split = raw.find("\r\n\r\n");
  answer.head = raw.substr(0, split);
  answer.body = split == std::string::npos ? "" : raw.substr(split + 4);
  // In "HTTP/1.1 200 OK" nine characters stand before the code, so the three from position 9 are
  // "200". The test of the prefix comes first because std::stoi throws on text with no digits,
  // which an empty answer would give it.
  if (raw.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(raw.substr(9, 3));
  return answer;
}

// extra is placed in the head as it stands, so whatever is passed must be whole header lines, each
// ending in its own CR LF. A line without that ending would run into Content-Length and the peer
// would not learn where the body stops.
std::string post(const std::string& path, const std::string& body,
                 const std::string& contentType = "application/json", const std::string& extra = "") {
  // Connection: close asks the peer to end the connection after this answer, which is the end
  // roundTrip reads up to. Content-Length is body.size(), a count of bytes and not of characters,
  // so a body with Chinese text in UTF-8 is measured correctly.
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + contentType +
         "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The target goes into the request line unchanged, so a query must already be percent-encoded and
// hold no spaces. extra follows the same rule as in post, and the last CR LF is the empty line
// that ends a request without a body.
std::string get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
}

// What follows "Basic " in the Authorization header, already in its encoded form. The token route
// compares the whole header with its own credentials, so a single changed character here turns the
// granted case into a 401.
const char kCredentials[] =
    "Jr3uRrOjI4jJhUqGtq3yr8HshWz4LEMRBoyNrIRbXBM8uJ9yG1xFhvICl0HURlVIn0xqI9kBmJBmZqpHxqjlK7NfQTPaDFVxFB==";

// The framework makes a new object of this class for each TEST_F, and with it a new peer. Users
// registered, scripts set and tokens issued in one test are therefore gone in the next, and the
// tests can run in any order.
class ApiPeerTest : public testing::Test {
 protected:
  // Recording is switched on before a test sends anything, so a test that counts requests or looks
  // at the last one sees them from the first.
  void SetUp() override { peer_.setRecording(true); }
  tavi::ApiPeer peer_;
};

TEST_F(ApiPeerTest, AnswersFromFixturesByNodeAndFunctionAndRecordsEveryRequest) {
  ASSERT_TRUE(peer_.isRunning());
  // Gives the demo user a token without a sign-in. The trade function below needs one: a token the
  // peer does not know is refused before a fixture from the file is looked up.
  peer_.acceptAccessToken(tavi::ApiPeer::kDemoUserId, "at-fixture");
  auto trade = roundTrip(peer_, post("/trade/func_balanceall_qry", "{\"access_token\":\"at-fixture\"}"));
  EXPECT_EQ(trade.status, 200);
  EXPECT_EQ(trade.json()["data_list"][0]["current_balance"], "100000.00");

  // The body has no token, and a routed function would answer that with the sign-in error under
  // status 200. The 404 therefore shows that no route took this path, although the same function
  // name is served under "trade".
  auto wrongNode = roundTrip(peer_, post("/user/func_balanceall_qry", "{}"));
  EXPECT_EQ(wrongNode.status, 404) << "fixtures are keyed by node and function";

  // No token is needed to get this 400: the body is read and refused before the peer asks who is
  // calling.
  auto unreadable = roundTrip(peer_, post("/user/func_friend_add", "access_token=x", "text/plain"));
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_TRUE(unreadable.json().contains("error"));

  // A fixture set by a test skips the token check and goes before the demo users' answers, so the
  // empty object sent below is enough to get it back.
  peer_.setFixture("user", "func_custom", Json{{"error_no", 0}, {"value", "新"}});
  EXPECT_EQ(roundTrip(peer_, post("/user/func_custom", "{}")).json()["value"], "新");

  ASSERT_EQ(peer_.requestsFor("trade", "func_balanceall_qry").size(), 1u);
  EXPECT_EQ(peer_.lastBody("trade", "func_balanceall_qry"), (Json{{"access_token", "at-fixture"}}));
  // The four are the balance, the function on the wrong node, the unreadable body and the custom
  // function. A request that was refused or matched no route is recorded like one that was
  // answered.
  EXPECT_EQ(peer_.requests().size(), 4u);
}

// A body nested without end, sent without signing in, once overflowed a serving thread's stack and
// ended the server. It is refused with the reason, whatever the function, and the server goes on.
TEST_F(ApiPeerTest, ABodyNestedDeeperThanTheClientReadsIsRefusedAndTheServerGoesOn) {
  const std::string deep = tavi::nestedJsonObject(tavi::kStackBreakingDepth);
  // One function open to a signed-out client, one that needs a token and one on node "trade". None
  // of the bodies names a caller, so equal answers show that the depth is judged before the
  // function or the token matters.
  for (const char* path : {"/user/func_login_mobile_passwd", "/user/func_user_stock_query", "/trade/func_entrust_save"}) {
    SCOPED_TRACE(path);
    const RawAnswer refused = roundTrip(peer_, post(path, deep));
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.json().value("error", "").find("nesting deeper than 512"), std::string::npos) << refused.body;
  }
  // As deep as the client itself reads is still a body like any other: read, and answered as the
  // function answers a body without the fields it needs.
  const RawAnswer read =
      roundTrip(peer_, post("/user/func_login_mobile_passwd", tavi::nestedJsonObject(tavi::kDeepestReadArrays)));
  EXPECT_EQ(read.status, 200);
  EXPECT_NE(read.json().value("error_no", 0), 0) << read.body;
}

// The reason a body is refused quotes what the parser last read: bytes that are not UTF-8 once made
// the answer itself fail (500 with the library's exception) instead of the 400 with the reason.
TEST_F(ApiPeerTest, ABodyThatIsNotJsonIsRefusedWithItsReasonWhateverBytesItHolds) {
  // The first body opens a string that never closes and puts 0xFF and 0xFE in it, bytes that occur
  // nowhere in UTF-8. The second starts with 0xC3, which announces a two-byte character, and
  // follows it with "(", which cannot be the second byte.
  for (const std::string& body : {std::string("{\"a\":\"\xff\xfe'"), std::string("\xc3(")}) {
    const RawAnswer refused = roundTrip(peer_, post("/user/func_login_mobile_passwd", body));
    EXPECT_EQ(refused.status, 400) << refused.head;
    // value() works on an object alone and throws on a discarded value, so this line also shows
    // that the refusal itself is readable JSON, besides holding the reason.
    EXPECT_NE(refused.json().value("error", "").find("the body is not JSON"), std::string::npos) << refused.body;
  }
}

TEST_F(ApiPeerTest, DemoUserSignsInByDigestAndRegistersWithTheCodeItSent) {
  // The right password, but sent as it is typed. The next sign-in sends its upper-case MD5 digest
  // and succeeds, so the two calls together show which of the two forms the peer compares.
  auto wrong = roundTrip(peer_, post("/user/func_login_mobile_passwd",
                                    R"({"mobile_no":"13800138000","pass_word":"123456"})"));
  EXPECT_EQ(wrong.json()["error_no"], 1001) << "the password travels as its digest only";

  auto signIn = roundTrip(peer_, post("/user/func_login_mobile_passwd",
                                     R"({"mobile_no":"13800138000","pass_word":"E10ADC3949BA59ABBE56E057F20F883E"})"));
  Json answer = signIn.json();
  EXPECT_EQ(answer["error_no"], 0);
  EXPECT_EQ(answer["user_id"], 10086);
  // The simulated account's number is "S" followed by the user id, here "S" and 10086. The trade
  // calls of a client name the account by this text.
  EXPECT_EQ(answer["busin_account"], "S10086");
  const std::string token = answer["access_token"];

  auto profile = roundTrip(peer_, post("/user/func_access_token_user", "{\"access_token\":\"" + token + "\"}"));
  EXPECT_EQ(profile.json()["city_name"], "杭州");

  // A long login takes the number and the long_token of the earlier sign-in and no password. It
  // hands out a new user_token, which the second check tells from the first one.
  auto longLogin = roundTrip(peer_, post("/user/func_long_login", "{\"mobile_tel\":\"13800138000\",\"long_token\":\"" +
                                                                     answer["long_token"].get<std::string>() + "\"}"));
  EXPECT_EQ(longLogin.json()["error_no"], 0);
  EXPECT_NE(longLogin.json()["user_token"], answer["user_token"]);

  auto sms = roundTrip(peer_, post("/user/func_account_sendmsg", R"({"mobile":"13900000001"})"));
  // The answer to the message request carries nothing but the error fields, so the test takes the
  // code from the peer itself. The length is asserted before use, since an empty code would make
  // the registration below fail for a misleading reason.
  const std::string code = peer_.lastSmsCode("13900000001");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(sms.json(), Json::parse(R"({"error_no":0,"error_info":""})")) << "the code goes to the phone only";
  // A wrong code is refused with 1004 but leaves the sent one good: the registration that follows
  // uses that same code and succeeds. How many wrong guesses a code stands is checked in a test of
  // its own further down.
  auto badCode = roundTrip(peer_, post("/user/func_account_register",
                                      R"({"mobile":"13900000001","verify_code":"x","password":"AB"})"));
  EXPECT_EQ(badCode.json()["error_no"], 1004);
  auto registered = roundTrip(peer_, post("/user/func_account_register", R"({"mobile":"13900000001","verify_code":")" +
                                                                            code + R"(","password":"AB"})"));
  EXPECT_EQ(registered.json()["error_no"], 0);
  EXPECT_FALSE(registered.json()["access_token"].get<std::string>().empty());

  EXPECT_EQ(roundTrip(peer_, get("/user/html/agreement.html")).status, 200);
}

// The covers a dynamics page offers are pictures at the addresses the client asks for.
TEST_F(ApiPeerTest, TheCoversOfADynamicsPageArePicturesAtTheClientsAddresses) {
  for (int i = 1; i <= 6; ++i) {
    auto cover = roundTrip(peer_, get("/user/html/images/position_trends_chang_bg" + std::to_string(i) + ".jpg"));
    EXPECT_EQ(cover.status, 200) << i;
    // The addresses end in .jpg, yet the bytes are those of a PNG: its fixed signature is eight
    // bytes, 0x89, "PNG", CR, LF, 0x1A and LF. Comparing the content shows that a picture came,
    // which the status alone would not.
    EXPECT_EQ(cover.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << i;
  }
}

TEST_F(ApiPeerTest, OutsideAccountsBindToANumberSignInAndUnbind) {
  peer_.useDemoOutsideAccounts();
  // Reads the binding as a signed-out client does, without a token. The answer is the text "0" or
  // "1", not a number, so the expectations compare with text.
  auto status = [&](const char* channel, const char* openId) {
    return roundTrip(peer_, post("/user/func_social_account_bind_status",
                                 std::string(R"({"channel":")") + channel + R"(","open_id":")" + openId + "\"}"))
        .json()["bind_status"];
  };
  EXPECT_EQ(status("1", "wx-open"), "0");
  auto login = roundTrip(peer_, post("/user/func_login_social_channel", R"({"channel":"1","open_id":"wx-open"})"));
  EXPECT_EQ(login.json()["error_no"], 1008);

  // Nobody has this number, and no code was checked for it either. The answer is 1009 and not the
  // 1004 of an unchecked code, so the peer looks for the number's user before it asks for the
  // proof.
  auto unknown = roundTrip(peer_, post("/user/func_social_account_bind",
                                      R"({"mobile_tel":"13900000009","nick_name":"","sex":"","channel":"1","open_id":"wx-open","open_name":"微信用户"})"));
  EXPECT_EQ(unknown.json()["error_no"], 1009);
  // The number is proven by the code sent to it, as the binding screen checks it first.
  roundTrip(peer_, post("/user/func_account_sendmsg", R"({"mobile":"13800138000"})"));
  // Checking the code is a step of its own. The binding request below carries no code, so it can
  // succeed only because the peer remembers that this number was proven just before.
  EXPECT_EQ(roundTrip(peer_, post("/user/func_check_verify", R"({"mobile":"13800138000","verify_code":")" +
                                                                 peer_.lastSmsCode("13800138000") + "\"}"))
                .json()["error_no"],
            0);
  auto bound = roundTrip(peer_, post("/user/func_social_account_bind",
                                    R"({"mobile_tel":"13800138000","nick_name":"","sex":"","channel":"1","open_id":"wx-open","open_name":"微信用户"})"));
  EXPECT_EQ(bound.json()["error_no"], 0);
  EXPECT_EQ(status("1", "wx-open"), "1");
  EXPECT_EQ(status("2", "wx-open"), "0") << "an open id is bound per channel";

  Json answer = roundTrip(peer_, post("/user/func_login_social_channel", R"({"channel":"1","open_id":"wx-open"})")).json();
  EXPECT_EQ(answer["user_id"], 10086);
  const std::string token = answer["access_token"];
  auto info = roundTrip(peer_, post("/user/func_social_account_info", R"({"access_token":")" + token + R"(","channel":"2"})"));
  EXPECT_EQ(info.json()["data_list"][0]["setting_key"], "customsetting.wechat_name");
  // The name is the open_name sent with the binding, given back as the value of a setting.
  // nick_name was sent empty then, so it cannot be the source.
  EXPECT_EQ(info.json()["data_list"][0]["setting_value"], "微信用户");

  auto unbind = roundTrip(peer_, post("/user/func_social_account_unbind", R"({"access_token":")" + token + R"(","channel":"1"})"));
  EXPECT_EQ(unbind.json()["error_no"], 0);
  EXPECT_EQ(status("1", "wx-open"), "0");
  // The second unbinding is answered 1010, for there is no binding left, and not 1006. The token
  // got through the outside account thus stays good after that account is unbound: the user
  // remains signed in.
  auto again = roundTrip(peer_, post("/user/func_social_account_unbind", R"({"access_token":")" + token + R"(","channel":"1"})"));
  EXPECT_EQ(again.json()["error_no"], 1010);

  roundTrip(peer_, post("/user/func_account_sendmsg", R"({"mobile":"13900000002"})"));
  const std::string code = peer_.lastSmsCode("13900000002");
  // The lambda captures one code and offers it for whichever number it is given. That is how the
  // second call below presents a code to a number it was not sent to, and gets 1004 although the
  // number is registered.
  auto registered = [&](const char* mobile) {
    return roundTrip(peer_, post("/user/func_query_mobile_registed",
                                 std::string(R"({"mobile":")") + mobile + R"(","verify_code":")" + code + "\"}"))
        .json();
  };
  EXPECT_EQ(registered("13900000002")["mobile_registed"], "0");
  EXPECT_EQ(registered("13800138000")["error_no"], 1004) << "the code belongs to the number it was sent to";
}

// Binding an outside account to a number signs that account in as the number's user from then on:
// only the one who got the code sent to the number may do it.
TEST_F(ApiPeerTest, ABindingNeedsTheNumbersCodeCheckedJustBefore) {
  peer_.useDemoOutsideAccounts();
  const std::string mobile = "13800138001";
  auto call = [&](const char* function, const Json& body) {
    return roundTrip(peer_, post(std::string("/user/") + function, body.dump())).json();
  };
  auto check = [&](const std::string& code) {
    return call("func_check_verify", Json{{"mobile", mobile}, {"verify_code", code}})["error_no"];
  };
  // A code other than the one sent: the sent one's digits turned by one.
  auto wrong = [](std::string code) {
    // Moves each digit up by one and 9 round to 0, so "120945" becomes "231056". No digit stays
    // what it was, so the result differs from the sent code whatever that code is.
    for (char& c : code) c = static_cast<char>('0' + (c - '0' + 1) % 10);
    return code;
  };
  auto bind = [&](const char* openId) {
    return call("func_social_account_bind", Json{{"mobile_tel", mobile}, {"nick_name", ""}, {"sex", ""}, {"channel", "1"},
                                                 {"open_id", openId}, {"open_name", "微信用户"}})["error_no"];
  };
  // An error answer has no user_id, so value() gives 0 and the comparison is false. A true result
  // means more than a success: the outside account must sign in as the very user the number
  // belongs to.
  auto signsIn = [&](const char* openId) {
    return call("func_login_social_channel", Json{{"channel", "1"}, {"open_id", openId}}).value("user_id", int64_t{0}) == 10087;
  };
  // before brings the peer to the state that what describes, and errorNo is what the binding must
  // answer in that state, 0 being the one success.
  struct Case {
    const char* what;
    std::function<void()> before;
    int64_t errorNo;
  };
  // The cases run in order on one peer and for one number. The first needs a number for which no
  // code has been sent yet, so it has to stay first.
  const Case cases[] = {
      {"no code sent", [] {}, 1004},
      {"a code sent but not checked", [&] { (void)call("func_account_sendmsg", Json{{"mobile", mobile}}); }, 1004},
      {"a wrong code checked",
       [&] {
         (void)call("func_account_sendmsg", Json{{"mobile", mobile}});
         EXPECT_EQ(check(wrong(peer_.lastSmsCode(mobile))), 1004);
       },
       1004},
      {"the code sent to another number checked",
       [&] {
         (void)call("func_account_sendmsg", Json{{"mobile", "13800138002"}});
         // check() offers whatever code it gets for the number being bound, so this is a real
         // code, sent moments ago, tried for the wrong number.
         EXPECT_EQ(check(peer_.lastSmsCode("13800138002")), 1004);
       },
       1004},
      {"the code checked, then a new one sent",
       [&] {
         (void)call("func_account_sendmsg", Json{{"mobile", mobile}});
         // The check succeeds here, and the new message sent after it takes that success back: the
         // binding then answers 1004, as though nothing had been checked.
         EXPECT_EQ(check(peer_.lastSmsCode(mobile)), 0);
         (void)call("func_account_sendmsg", Json{{"mobile", mobile}});
       },
       1004},
      {"the right code checked",
       [&] {
         (void)call("func_account_sendmsg", Json{{"mobile", mobile}});
         EXPECT_EQ(check(peer_.lastSmsCode(mobile)), 0);
       },
       0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives each case its own open id, "wx-1", "wx-2" and so on. With a shared id, a binding made
    // by one case would let the sign-in check of another succeed.
    const std::string openId = "wx-" + std::to_string(++n);
    c.before();
    EXPECT_EQ(bind(openId.c_str()), c.errorNo);
    // Looks at the effect as well as at the error number: a refused binding must leave the outside
    // account unable to sign in, and an accepted one must sign in as the number's user.
    EXPECT_EQ(signsIn(openId.c_str()), c.errorNo == 0);
    if (c.errorNo == 0) {
      // The number was proven once and bound once. A second open id for the same number needs a
      // new code and a new check, though nothing else has changed.
      EXPECT_EQ(bind("wx-again"), 1004) << "the binding used the code up";
    }
  }
}

// A code stands a few wrong guesses, then even the right one is refused until a new code is sent;
// a code that registered or reset a password is used up.
TEST_F(ApiPeerTest, ACodeIsVoidAfterItsUseOrTooManyWrongGuesses) {
  auto call = [&](const char* function, const Json& body) {
    return roundTrip(peer_, post(std::string("/user/") + function, body.dump())).json()["error_no"];
  };
  const std::string mobile = "13900000077";
  (void)call("func_account_sendmsg", Json{{"mobile", mobile}});
  const std::string code = peer_.lastSmsCode(mobile);
  // A guess that is certain to be wrong: "000000", or "000001" in the rare case that the code sent
  // is "000000" itself. A fixed guess would now and then hit the right code and break the count
  // below.
  const std::string other = code == "000000" ? "000001" : "000000";
  // Each of the five wrong guesses gets the same 1004 as the right code does after them, so the
  // answer does not tell that the limit was reached.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call("func_check_verify", Json{{"mobile", mobile}, {"verify_code", other}}), 1004);
  EXPECT_EQ(call("func_check_verify", Json{{"mobile", mobile}, {"verify_code", code}}), 1004) << "void after five wrong guesses";

  (void)call("func_account_sendmsg", Json{{"mobile", mobile}});
  // The code is read after the new message was sent, so it is the new one. That it passes the
  // check below shows that the wrong guesses counted against the old code do not carry over.
  const Json registration{{"mobile_tel", mobile}, {"verify_code", peer_.lastSmsCode(mobile)}, {"password", "AB"}};
  EXPECT_EQ(call("func_check_verify", Json{{"mobile", mobile}, {"verify_code", peer_.lastSmsCode(mobile)}}), 0)
      << "a check leaves the code for the registration";
  EXPECT_EQ(call("func_account_register", registration), 0);
  // No message is sent between the registration and this reset, so the reset has no unused code to
  // offer, and 1004 is what it must get.
  const Json reset{{"mobile_tel", mobile}, {"verify_code", peer_.lastSmsCode(mobile)}, {"password", "CD"}};
  EXPECT_EQ(call("func_user_reset_passwd", reset), 1004) << "the registration used the code up";
  (void)call("func_account_sendmsg", Json{{"mobile", mobile}});
  // Copies the refused reset and changes nothing but the code. The number and the new password are
  // the same as before, so the code alone makes the difference between 1004 and 0.
  Json fresh = reset;
  fresh["verify_code"] = peer_.lastSmsCode(mobile);
  EXPECT_EQ(call("func_user_reset_passwd", fresh), 0);
  EXPECT_EQ(call("func_user_reset_passwd", fresh), 1004) << "the reset used the code up";
}

// Nothing a run issues can be worked out from what another run issued in the same order: the same
// sign-in and the same code requests give other tokens and codes each time.
TEST(ApiPeerSecrets, TwoRunsIssueDifferentTokensAndCodes) {
  // The peer lives inside the lambda and is gone when it returns. The second call therefore starts
  // a new run with no file to read from, and makes the same requests in the same order.
  auto issued = [] {
    tavi::ApiPeer peer;
    const Json signIn = roundTrip(peer, post("/user/func_login_mobile_passwd",
                                             R"({"mobile_no":"13800138000","pass_word":"E10ADC3949BA59ABBE56E057F20F883E"})"))
                            .json();
    std::vector<std::string> secrets;
    for (const char* key : {"access_token", "user_token", "long_token", "auth_id", "zephcloud_token"}) {
      secrets.push_back(signIn.value(key, ""));
    }
    // Joins the codes of three numbers into eighteen digits. A single six-digit code could by
    // chance be the same in both runs, about once in a million; eighteen digits in a row make such
    // a false alarm negligible.
    std::string codes;
    for (const char* mobile : {"13900000001", "13900000002", "13900000003"}) {
      (void)roundTrip(peer, post("/user/func_account_sendmsg", std::string(R"({"mobile":")") + mobile + "\"}"));
      codes += peer.lastSmsCode(mobile);
    }
    secrets.push_back(codes);
    return secrets;
  };
  const std::vector<std::string> first = issued(), second = issued();
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    // A key missing from the sign-in answer reads as "" in both runs. This check names that case,
    // which the comparison below would report as a secret issued twice.
    EXPECT_FALSE(first[i].empty()) << i;
    EXPECT_NE(first[i], second[i]) << i;
  }
}

TEST_F(ApiPeerTest, TokenEndpointChecksClientFormAndPairsAndQueriesNeedTheBearer) {
  const std::string basic = std::string("Authorization: Basic ") + kCredentials + "\r\n";
  const std::string form = "grant_type=client_credentials&redirect_uri=NKVPro&open_id=ABC-1";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // The first row is right in every part. The others each go wrong in one place: the client's
  // credentials, the form of the body, and the open id. The route looks at them in that order and
  // answers 401 at the first that fails.
  const Case cases[] = {
      {"good", post("/oauth2/oauth2/token", form, "application/x-www-form-urlencoded", basic), 200},
      {"other client", post("/oauth2/oauth2/token", form, "application/x-www-form-urlencoded",
                            "Authorization: Basic QUJD\r\n"), 401},
      {"JSON body", post("/oauth2/oauth2/token", R"({"grant_type":"client_credentials"})", "application/json", basic),
       401},
      {"no open id", post("/oauth2/oauth2/token", "grant_type=client_credentials&redirect_uri=NKVPro",
                          "application/x-www-form-urlencoded", basic), 401},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTrip(peer_, c.bytes).status, c.status) << c.name;

  // One of the four requests was granted, so exactly one token must exist: a refused request
  // leaves none behind. The assertion also guards the [0] on the next line.
  ASSERT_EQ(peer_.issuedOpenApiTokens().size(), 1u);
  const std::string bearer = "Authorization: Bearer " + peer_.issuedOpenApiTokens()[0] + "\r\n";
  // The same path as below without the Authorization header. The bearer is looked at before the
  // path is, so a caller without one gets 401 whatever it asks for.
  EXPECT_EQ(roundTrip(peer_, get("/quote/v1/real?en_prod_code=600570.SS&fields=prod_name")).status, 401);
  auto real = roundTrip(peer_, get("/quote/v1/real?en_prod_code=600570.SS&fields=prod_name,last_px", bearer));
  // The market holds prices as whole thousandths, so 12340 stands for 12.34. The expected value
  // comes from the market model, not from a written number, and follows the demo world when its
  // prices change.
  const double price = static_cast<double>(
      demo::MarketModel::shipped().quote(*demo::World::shipped().security("600570.XSHG"))->price) / 1000;
  // The row is a bare array with the values in the order the fields were asked for, the name and
  // then the price. Asking with the fields swapped would need the expected array swapped too.
  EXPECT_EQ(real.json()["data"]["snapshot"]["600570.SS"], (Json{"恒生电子", price})) << "the quote server's price";
  // The search text is two Chinese characters in percent-encoded UTF-8, three bytes each. It is
  // the beginning of a stock's name, and the stock's product code is expected as the first hit.
  auto wizard = roundTrip(peer_, get("/quote/v1/wizard?prod_code=%E6%81%92%E7%94%9F&data_count=30", bearer));
  EXPECT_EQ(wizard.json()["data"][0]["prod_code"], "600570.SS");
  auto markets = roundTrip(peer_, post("/quote/v1/market/list", "", "application/x-www-form-urlencoded", bearer));
  EXPECT_EQ(markets.json()["data"][1]["finance_mic"], "SZ");
}

TEST_F(ApiPeerTest, ScriptsReplaceTheAnswerOfOneFunction) {
  using Kind = tavi::ApiScript::Kind;
  // The request carries no token. A script is looked up before the function runs, sign-in check
  // included, so each script below answers it all the same; once the scripts are cleared, the same
  // bytes get 1006.
  const std::string request = post("/user/func_channel_subscribe", "{}");
  // error_no is 0 here and the failure sits in the two ext_ fields, which are added to the answer
  // only when one of them was given. A client that looks at error_no alone would take this for a
  // success.
  peer_.script("user", "func_channel_subscribe", tavi::ApiScript::failure(0, "", 7, "积分不足"));
  auto ext = roundTrip(peer_, request).json();
  EXPECT_EQ(ext["ext_error_no"], 7);
  EXPECT_EQ(ext["ext_error_info"], "积分不足");

  peer_.script("user", "func_channel_subscribe", tavi::ApiScript::signedInElsewhere());
  // 20 is the number that tells a client that its sign-in was replaced by a newer one, as opposed
  // to 1006, which asks it to sign in.
  EXPECT_EQ(roundTrip(peer_, request).json()["error_no"], 20);

  auto status = tavi::ApiScript::of(Kind::Status);
  status.status = 503;
  // A new script for the same function takes the place of the last one, so the test goes from one
  // kind to the next without clearing in between.
  peer_.script("user", "func_channel_subscribe", status);
  EXPECT_EQ(roundTrip(peer_, request).status, 503);

  peer_.script("user", "func_channel_subscribe", tavi::ApiScript::of(Kind::NotJson));
  auto notJson = roundTrip(peer_, request);
  // The header promises JSON and the body is a page of HTML, so the parse must fail. The case
  // after this one is the reverse: a readable JSON body that is announced as text/plain.
  EXPECT_NE(notJson.head.find("application/json"), std::string::npos);
  EXPECT_TRUE(notJson.json().is_discarded());

  peer_.script("user", "func_channel_subscribe", tavi::ApiScript::of(Kind::WrongContentType));
  EXPECT_NE(roundTrip(peer_, request).head.find("text/plain"), std::string::npos);

  peer_.script("user", "func_channel_subscribe", tavi::ApiScript::of(Kind::Drop));
  // roundTrip copes with a connection that ends without an answer: it finds no empty line, keeps
  // what little there is in head and leaves body empty.
  EXPECT_TRUE(roundTrip(peer_, request).body.empty());

  peer_.clearScripts();
  EXPECT_EQ(roundTrip(peer_, request).json()["error_no"], 1006) << "unscripted, a change without a token is refused";
}

TEST_F(ApiPeerTest, ServesTheF10PagesAndTheAnnouncementDocumentsItWasGiven) {
  struct Page {
    const char* path;
    const char* code;
    const char* name;
  };
  // The pages differ by path for mainland and Hong Kong stocks, and the code alone is passed,
  // without its market. 000001 is in the list because a share and an index have that same code,
  // and the page must be the share's.
  for (const Page& p : {Page{"/apps/minfo/f10.html", "600000", "浦发银行"}, Page{"/apps/minfo/hkf10.html", "00700", "腾讯控股"},
                        Page{"/apps/minfo/f10.html", "000001", "平安银行"}}) {
    auto page = roundTrip(peer_, get(std::string(p.path) + "?s=" + p.code + "&p=FDYQ_8881&u=10086&v=1.0&n=getDate()"));
    EXPECT_EQ(page.status, 200) << p.path;
    EXPECT_NE(page.head.find("text/html"), std::string::npos) << p.path;
    EXPECT_NE(page.body.find("id=\"xxx\""), std::string::npos) << p.path;
    EXPECT_NE(page.body.find(p.name), std::string::npos) << p.code << ": the share, not an index of that code";
  }
  EXPECT_EQ(roundTrip(peer_, get("/apps/minfo/hkf10.html?s=600000")).status, 404) << "not a Hong Kong stock";
  // A page set by a test replaces the generated one at the same path. The request below names no
  // stock, which the generated page would have answered with 404.
  peer_.setWebPage("/apps/minfo/f10.html", "<p>own</p>");
  EXPECT_EQ(roundTrip(peer_, get("/apps/minfo/f10.html")).body, "<p>own</p>");
  peer_.addAnnouncementDocument("00001.HK", "5123", "%PDF-1.4 x");
  // The address is made of the product code as a folder and the document's id with ".pdf" added,
  // so "00001.HK" and "5123" are served at .../00001.HK/5123.pdf. Another id in the same folder
  // gets 404.
  auto document = roundTrip(peer_, get("/download/10105031/00001.HK/5123.pdf"));
  EXPECT_EQ(document.status, 200);
  EXPECT_EQ(document.body, "%PDF-1.4 x");
  EXPECT_EQ(roundTrip(peer_, get("/download/10105031/00001.HK/5124.pdf")).status, 404);
  EXPECT_EQ(peer_.requests().back().path, "/download/10105031/00001.HK/5124.pdf");
}

TEST(ApiPeerHttpsTest, ServesOverTlsWithItsOwnCertificateAuthority) {
  tavi::ApiPeer::Options options;
  options.https = true;
  tavi::ApiPeer peer(options);
  ASSERT_TRUE(peer.isRunning());
  // rfind with position 0 looks for the text at the very start and nowhere else, so 0 means that
  // the address begins with it. The port is left open, as the system may pick it.
  EXPECT_EQ(peer.baseUrl().rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_FALSE(peer.caCertificatePath().empty());
}

}  // namespace

namespace {

// Favourites kept per user: what one user saves and deletes is what the same user's query lists,
// and nobody else's list moves.
TEST_F(ApiPeerTest, KeptFavouritesAgreeAcrossQuerySaveAndDeletePerUser) {
  // keepFavourites ties a token and a first list to a user without a sign-in. From here on "at-a"
  // acts for 10086 and "at-b" for 10087, who starts with an empty list.
  peer_.keepFavourites(10086, "at-a", Json::array({Json{{"stock_code", "600570"}, {"stock_market", "XSHG"}}}));
  peer_.keepFavourites(10087, "at-b", Json::array());
  auto call = [&](const char* function, const std::string& body) {
    return roundTrip(peer_, post(std::string("/user/") + function, body)).json();
  };
  // Asks with the token "at-a" for both users. The list that comes back is chosen by user_id, and
  // the token only shows that somebody is signed in.
  auto codes = [&](const char* user) {
    std::vector<std::string> out;
    const Json answer = call("func_user_stock_query", std::string(R"({"access_token":"at-a","user_id":)") + user + "}");
    for (const auto& f : answer["data_list"]) {
      out.push_back(f["stock_code"].get<std::string>() + "/" + f["stock_market"].get<std::string>());
    }
    return out;
  };
  // userA and userB are the whole lists of 10086 and 10087 after the step. Both are compared each
  // time, so a change that reached the wrong user fails at once.
  struct Step {
    const char* function;
    const char* body;
    int64_t errorNo;
    std::vector<std::string> userA;
    std::vector<std::string> userB;
  };
  // The rows build on one another. Saving the same stock twice adds it once; deleting 600570 under
  // the market XSHE removes nothing, for the list has it under XSHG, and is still answered 0; an
  // unknown token gets 1006 and changes neither list.
  const Step steps[] = {
      {"func_user_stock_save", R"({"access_token":"at-a","stock_code":"00700","stock_market":"XHKG-M.ES"})", 0,
       {"600570/XSHG", "00700/XHKG-M.ES"}, {}},
      {"func_user_stock_save", R"({"access_token":"at-a","stock_code":"00700","stock_market":"XHKG-M.ES"})", 0,
       {"600570/XSHG", "00700/XHKG-M.ES"}, {}},
      {"func_user_stock_save", R"({"access_token":"at-b","stock_code":"000001","stock_market":"XSHE"})", 0,
       {"600570/XSHG", "00700/XHKG-M.ES"}, {"000001/XSHE"}},
      {"func_user_stock_delete", R"({"access_token":"at-a","stock_code":"600570","stock_market":"XSHE"})", 0,
       {"600570/XSHG", "00700/XHKG-M.ES"}, {"000001/XSHE"}},
      {"func_user_stock_delete", R"({"access_token":"at-a","stock_code":"600570","stock_market":"XSHG"})", 0,
       {"00700/XHKG-M.ES"}, {"000001/XSHE"}},
      {"func_user_stock_save", R"({"access_token":"at-x","stock_code":"600000","stock_market":"XSHG"})", 1006,
       {"00700/XHKG-M.ES"}, {"000001/XSHE"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.body);
    EXPECT_EQ(call(step.function, step.body)["error_no"], step.errorNo);
    EXPECT_EQ(codes("10086"), step.userA);
    EXPECT_EQ(codes("10087"), step.userB);
  }
  // Reads the list from the peer itself, not through a request, so what the peer holds and what it
  // answers are both checked.
  EXPECT_EQ(peer_.favourites(10087).size(), 1u);
  peer_.script("user", "func_user_stock_delete", tavi::ApiScript::failure(6, "删除失败"));
  // The script answers in place of the function, which does not run at all. That is why the stock
  // is still there in the query below, although the call was a well-formed delete.
  EXPECT_EQ(call("func_user_stock_delete", R"({"access_token":"at-b","stock_code":"000001","stock_market":"XSHE"})")["error_no"], 6);
  EXPECT_EQ(codes("10087"), (std::vector<std::string>{"000001/XSHE"})) << "a scripted failure changes nothing";
}

}  // namespace

namespace {

// A world of this test's own: two users who are friends, one group, one stock each holds, a desk.
const char kSmallWorld[] = R"({
  "today": 20261214, "seed": 3,
  "securities": [
    {"code": "600001", "type": "XSHG.ESA", "name": "甲股份", "close": 10.00, "shares": 1000000000, "turnover": 1.0,
     "eps": 0.5, "book": 5.0},
    {"code": "00001", "type": "XHKG-M.ES", "name": "乙集团", "close": 50.00, "shares": 100000000, "turnover": 0.5}
  ],
  "brokers": [{"id": "77", "name": "演示券商"}],
  "users": [
    {"id": 501, "mobile": "13900000501", "password": "pw", "nick": "一号", "profile": "长线", "avatar": "a.png",
     "watch": ["600001.XSHG"], "holdings": [{"stock": "600001.XSHG", "amount": 100, "cost": 9.5}],
     "friends": [502], "groups": [9], "match_word": "开门", "position": [120.0, 30.0],
     "desk": {"broker": "77", "account": "D501", "cash": 5000, "available": 4000,
              "positions": [{"stock": "600001.XSHG", "amount": 300, "cost": 9.0}]}},
    {"id": 502, "mobile": "13900000502", "password": "pw", "nick": "二号",
     "holdings": [{"stock": "00001.XHKG-M", "amount": 10, "cost": 40}, {"stock": "600001.XSHG", "amount": 50, "cost": 11}],
     "friends": [501], "groups": [9], "position": [120.001, 30.0]},
    {"id": 503, "mobile": "13900000503", "password": "pw", "nick": "三号"}
  ],
  "groups": [{"id": 9, "name": "九群", "owner": 501, "members": [501, 502]}]
})";

// Runs each test on its own copy of the small world: users 501 and 502 are friends and share group
// 9, and 503 is a stranger to both. 501 alone has a trading desk in the world, D501.
class ApiPeerWorldTest : public testing::Test {
 protected:
  ApiPeerWorldTest() : world_(*demo::World::parse(kSmallWorld, &error_)), peer_(options()) {}
  // Called while the object is still being built, to make the argument for peer_. That works
  // because it touches world_ and nothing else, and world_ is complete by then.
  tavi::ApiPeer::Options options() {
    tavi::ApiPeer::Options o;
    o.world = &world_;
    return o;
  }
  // The body goes out as it is given, so a test that needs a signed-in caller puts the token in
  // itself, and one that wants to be refused leaves it out.
  Json call(const char* node, const char* function, const Json& body) {
    return roundTrip(peer_, post(std::string("/") + node + "/" + function, body.dump())).json();
  }
  std::string signIn(const char* mobile) {
    // "pw" as its upper-case MD5 digest.
    return call("user", "func_login_mobile_passwd", Json{{"mobile_no", mobile}, {"pass_word", "8FB7591891E4D63C893B163D8876640A"}})
        .value("access_token", "");
  }

  // The order of these three matters, for members are built from the top down. parse writes to
  // error_, and peer_ is given a pointer to world_, so both must exist first. They are destroyed
  // from the bottom up, so the world outlives the peer that uses it.
  std::string error_;
  demo::World world_;
  tavi::ApiPeer peer_;
};

TEST_F(ApiPeerWorldTest, TheWorldAnswersForItsUsers) {
  const std::string token = signIn("13900000501");
  ASSERT_FALSE(token.empty()) << "the world's users sign in with the digest of their password";
  const Json friends = call("user", "func_friend_query", Json{{"firendship_status", "1"}, {"access_token", token}});
  ASSERT_EQ(friends["data_list"].size(), 1u);
  // The same person is 502 as a number here and "502" as text in other requests. Answers give ids
  // as numbers, and the comparison would fail on text.
  EXPECT_EQ(friends["data_list"][0]["user_id"], 502);
  EXPECT_EQ(friends["data_list"][0]["nick_name"], "二号");
  EXPECT_EQ(call("user", "func_active_match_word", Json{{"access_token", token}})["match_word"], "开门");
  const Json groups = call("user", "func_query_user_groups", Json{{"admin_id", "501"}, {"access_token", token}});
  EXPECT_EQ(groups["data_list"], (Json::array({Json{{"group_id", 9}, {"group_name", "九群"}, {"admin_id", 501}, {"group_avatar", ""}}})));
  // Asks with group_id as the text "9", while the list above gives the id as the number 9. The
  // group is found by the text as well.
  EXPECT_EQ(call("user", "func_query_group_info", Json{{"group_id", "9"}, {"access_token", token}})["name"], "九群");
  EXPECT_EQ(call("user", "func_query_group_users", Json{{"group_id", "9"}, {"access_token", token}})["data_list"].size(), 2u);
  // The caller is 501 and the holdings asked for are those of 502, so a signed-in user may look at
  // another user's positions.
  const Json holdings = call("user", "func_stock_position_qry", Json{{"user_id", 502}, {"access_token", token}});
  ASSERT_EQ(holdings["data_list"].size(), 2u);
  EXPECT_EQ(holdings["data_list"][0]["stock_name"], "乙集团");
  EXPECT_EQ(holdings["data_list"][0]["stock_market"], "XHKG-M.ES");
  EXPECT_EQ(holdings["data_list"][0]["stock_type"], "XHKG-M.ES") << "as the dynamics pages read it";
  EXPECT_TRUE(holdings["data_list"][0]["stock_count"].is_number_integer());
  const Json page = call("user", "func_user_query", Json{{"user_id", 502}, {"access_token", token}});
  EXPECT_TRUE(page.contains("profile") && page["stock_ratio"].is_number() && page["income_ratio"].is_number()) << page.dump();
  // Who else holds what I hold: the friend, once, with the stock they share.
  const Json matched = call("user", "func_match_stock_position",
                            Json{{"access_token", token}, {"user_stockcodes", {"600001"}}, {"user_lat", 30.0},
                                 {"user_lng", 120.0}, {"distance", 1000}});
  // A position in the world is longitude, then latitude, so the two users are 0.001 degrees of
  // longitude apart at latitude 30, about 96 metres, well within the 1000 asked for. 502 holds two
  // stocks, and only the shared 600001 may bring a row.
  ASSERT_EQ(matched["data_list"].size(), 1u);
  EXPECT_EQ(matched["data_list"][0]["user_id"], 502);
  EXPECT_EQ(matched["data_list"][0]["stock_name"], "甲股份");
  EXPECT_EQ(matched["data_list"][0]["friend_status"], 1);
  // Friendship as the caller sees it: "0" the caller, "1" a friend, "3" a stranger.
  for (const auto& [other, status] : {std::pair{"501", "0"}, {"502", "1"}, {"503", "3"}}) {
    EXPECT_EQ(call("user", "func_is_friend_ship", Json{{"to_user_id", other}, {"access_token", token}})["is_friend"], status)
        << other;
  }

  // A test's own fixture wins over the world, and answers whoever asks.
  peer_.setFixture("user", "func_friend_query", Json{{"error_no", 0}, {"data_list", Json::array()}});
  EXPECT_TRUE(call("user", "func_friend_query", Json{{"access_token", token}})["data_list"].empty());
  // The body is empty, so without the fixture this call would be refused for want of a token.
  EXPECT_TRUE(call("user", "func_friend_query", Json::object())["data_list"].empty());
}

// A user's page is opened by id (the scanned code, the friends lists) or from the record their number
// finds on 添加好友: both carry the same figures and the cover the user chose, a preset by its
// address, an upload by its download address.
TEST_F(ApiPeerWorldTest, AUsersPageAndTheRecordTheirNumberFindsShowTheSameFiguresAndCover) {
  const std::string viewer = signIn("13900000501");
  const std::string owner = signIn("13900000502");
  ASSERT_FALSE(viewer.empty() || owner.empty());
  struct Case {
    // Three kinds of value are told apart: none gives an empty cover, a web address comes back
    // unchanged, and a bare file id such as "f-12" gets the download address in front of it. No
    // token is added to that address, which is left to the reader of the page.
    const char* chosen;  // the setting's value; nullptr: none chosen
    std::string cover;
  };
  // The case with nothing chosen has to come first. The setting stays once it is made, and no case
  // takes it back.
  for (const Case& c : {Case{nullptr, ""},
                        Case{"https://covers.example/bg2.jpg", "https://covers.example/bg2.jpg"},
                        Case{"f-12", peer_.baseUrl() + "/user/func_file_download/f-12"}}) {
    SCOPED_TRACE(c.chosen ? c.chosen : "none");
    if (c.chosen) {
      // The owner makes the choice and the viewer reads it below, so the test also shows that the
      // cover is visible to somebody else.
      ASSERT_EQ(call("user", "func_user_setting_update",
                     Json{{"setting_key", "customsetting.background"}, {"setting_value", c.chosen}, {"access_token", owner}})["error_no"],
                0);
    }
    const Json page = call("user", "func_user_query", Json{{"user_id", 502}, {"access_token", viewer}});
    const Json found = call("user", "func_query_match_user", Json{{"mobile", "13900000502"}, {"access_token", viewer}});
    ASSERT_EQ(found["data_list"].size(), 1u) << found.dump();
    for (const char* key : {"stock_ratio", "income_ratio", "backgroud"}) {
      // The figures are compared between the two answers, not with written numbers, which leaves
      // their calculation to other tests.
      EXPECT_EQ(found["data_list"][0][key], page[key]) << key;
    }
    // Two answers that both held 0 would pass the comparison above. This line makes sure that
    // there was a figure to compare.
    EXPECT_GT(page["stock_ratio"].get<double>(), 0) << "the page holds two stocks";
    EXPECT_EQ(page["backgroud"], c.cover);
  }
}

TEST_F(ApiPeerWorldTest, OnlyWhatASignedOutClientCallsAnswersWithoutATokenThePeerIssued) {
  // Every user function the fixture file knows, and the changes, which only the worlds answer.
  std::ifstream file(tavi::sourceTreePath(API_PEER_FIXTURES));
  const Json fixtures = Json::parse(file);
  // A set, because the names in the list below may be in the fixture file as well; each path is
  // then asked once.
  std::set<std::string> functions;
  for (const auto& [function, answer] : fixtures["user"].items()) functions.insert("/user/" + function);
  for (const char* function :
       {"func_qrcode_generate", "func_friend_add", "func_friend_action", "func_new_match_query", "func_query_match_user",
        "func_access_token_user", "func_account_update", "func_user_setting_update", "func_user_update_passwd",
        "func_track_eavesdrop", "func_device_token_update", "func_account_trade_register", "func_delete_friend_ship",
        "func_social_account_bind_airline", "func_social_account_unbind", "func_article_upvote",
        "func_article_upvote_cancel", "func_channel_subscribe", "func_channel_unsubscribe", "func_channel_push",
        "func_channel_unpush", "func_user_stock_save", "func_user_stock_delete", "func_income_ranking_like",
        "func_create_group", "func_join_group", "func_quit_group", "func_refresh_group", "func_track_start",
        "func_track_reply", "func_track_del", "func_track_reply_eavesdrop", "func_track_upvote",
        "func_track_upvote_cancel", "func_query_friend_transfer", "func_transfer_qry"}) {
    functions.insert(std::string("/user/") + function);
  }
  // Every trade function too, on the accounts' desks and off them.
  for (const auto& [function, answer] : fixtures["trade"].items()) functions.insert("/trade/" + function);
  for (const std::string& function : tavi::TradeDesk::tradeFunctions()) functions.insert("/trade/" + function);
  // The functions that may answer without a token, out of those gathered above. Sign-in,
  // registration and the message functions are not in this list, so if the fixture file gained one
  // of them the loop would ask it too and expect a refusal.
  const std::set<std::string> signedOut = {"func_login_social_channel", "func_query_mobile_registed",
                                           "func_social_account_bind", "func_social_account_bind_status",
                                           "func_banner_query", "func_latest_dynamic_query",
                                           "func_latest_information_query"};
  // A fixture file that came out empty or nearly so would leave the loops with little to check and
  // the test would pass. The lower bound catches that.
  ASSERT_GT(functions.size(), 60u);
  // The same questions are asked twice of one peer, first without the trading desks and then with
  // them. The order cannot be turned round, since nothing here closes the desks again.
  for (const bool desks : {false, true}) {
    if (desks) peer_.useTradeDesk({}, 20261214);
    for (const std::string& function : functions) {
      // Takes the name after the last slash, so "/user/func_banner_query" is looked up as
      // "func_banner_query".
      if (signedOut.count(function.substr(function.rfind('/') + 1))) continue;
      // No token, an empty one, and an unknown one. The last body also names a real user, a real
      // account and its broker, so the refusal can come from the token alone and not from some
      // other field that is missing.
      for (const char* body : {R"({})", R"({"access_token":""})",
                               R"({"access_token":"at-forged","id":"nope","user_id":501,"busin_account":"D501","password":"pw","company_id":"77"})"}) {
        EXPECT_EQ(roundTrip(peer_, post(function, body)).json(), Json::parse(R"({"error_no":1006,"error_info":"请先登录"})"))
            << function << " " << body << (desks ? " on the desks" : "");
      }
    }
  }
  // What a signed-out client calls still answers: the banners, and a reset that only the SMS code
  // sent to the number unlocks.
  EXPECT_EQ(call("user", "func_banner_query", Json::object())["error_no"], 0);
  // No code has been sent to this number yet, so any code must be refused, and "000000" is as good
  // as another.
  const Json reset{{"mobile_tel", "13900000503"}, {"verify_code", "000000"}, {"password", "NEW"}};
  EXPECT_EQ(call("user", "func_user_reset_passwd", reset)["error_no"], 1004);
  (void)call("user", "func_account_sendmsg", Json{{"mobile", "13900000503"}});
  Json withCode = reset;
  withCode["verify_code"] = peer_.lastSmsCode("13900000503");
  EXPECT_EQ(call("user", "func_user_reset_passwd", withCode)["error_no"], 0);
  // What a reset stores is what a sign-in must send in pass_word, here the text "NEW" as it
  // stands. A client would put a digest in both places; the test needs only that they agree.
  EXPECT_EQ(call("user", "func_login_mobile_passwd", Json{{"mobile_no", "13900000503"}, {"pass_word", "NEW"}})["error_no"], 0)
      << "the new password signs in";
}

TEST_F(ApiPeerWorldTest, AMobileNumberFindsItsUserForTheAddFriendSearch) {
  const std::string token = signIn("13900000501");
  const Json found = call("user", "func_query_match_user", Json{{"mobile", "13900000502"}, {"access_token", token}});
  ASSERT_EQ(found["data_list"].size(), 1u) << found.dump();
  EXPECT_EQ(found["data_list"][0]["user_id"], 502);
  EXPECT_EQ(found["data_list"][0]["nick_name"], "二号");
  EXPECT_EQ(found["data_list"][0]["friend_status"], 1);
  // Objects of ordered_json are compared with the order of their keys, so this fixes the order in
  // the answer as well as its content. The empty list must be there: an answer without data_list
  // would fail.
  EXPECT_EQ(call("user", "func_query_match_user", Json{{"mobile", "13900000999"}, {"access_token", token}}),
            Json::parse(R"({"error_no":0,"error_info":"","data_list":[]})"))
      << "a number nobody has finds nobody, which is no failure";
}

TEST_F(ApiPeerWorldTest, TheOwnQrCodeIsAPictureServedAtTheDownloadAddress) {
  const std::string token = signIn("13900000501");
  const Json answer = call("user", "func_qrcode_generate", Json{{"content", "TaVi:501"}, {"access_token", token}});
  ASSERT_EQ(answer["error_no"], 0) << answer.dump();
  // The answer gives the address in two halves, the prefix and the file's id. The request below
  // takes the base URL off the prefix, because a request line holds the path alone.
  const std::string prefix = answer["data"]["oss_prefix"];
  const std::string id = answer["data"]["oss_id"];
  EXPECT_EQ(prefix, peer_.baseUrl() + "/user/func_file_download/");
  // The client adds its access token to the address, as for every stored picture.
  const RawAnswer picture = roundTrip(peer_, get(prefix.substr(peer_.baseUrl().size()) + id + "/" + token));
  EXPECT_EQ(picture.status, 200);
  EXPECT_NE(picture.head.find("image/png"), std::string::npos);
  EXPECT_EQ(picture.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Asking twice with the same content must give the same id. A new file at each call would let
  // the kept files grow with every look at the card.
  EXPECT_EQ(call("user", "func_qrcode_generate", Json{{"content", "TaVi:501"}, {"access_token", token}})["data"]["oss_id"], id)
      << "asked at every appearance of the card, the user's one picture is drawn again";
  // Content that is empty and content of 300 characters are refused alike, with 1 and no picture.
  for (const std::string& content : {std::string(), std::string(300, 'x')}) {
    EXPECT_EQ(call("user", "func_qrcode_generate", Json{{"content", content}, {"access_token", token}})["error_no"], 1)
        << content.size();
  }
}

TEST_F(ApiPeerWorldTest, AnIdThatNamesNothingGetsTheWorldsOwnError) {
  const std::string token = signIn("13900000501");
  struct Case {
    const char* function;
    Json body;
    int64_t errorNo;
  };
  // The two deletions of a friendship differ on purpose: 7 is no user and gets 10001, while 503 is
  // a user but no friend of the caller and gets 10042. Ids come as numbers and as text, and "nope"
  // shows that text which is no number is simply not found.
  const Case cases[] = {
      {"func_query_group_info", {{"id", "nope"}}, 111},
      {"func_query_group_users", {{"group_id", "404"}}, 111},
      {"func_user_query", {{"user_id", 7}}, 10001},
      {"func_stock_position_qry", {{"user_id", 7}}, 10001},
      {"func_user_stock_query", {{"user_id", "7"}}, 10001},
      {"func_delete_friend_ship", {{"to_user_id", 7}}, 10001},
      {"func_delete_friend_ship", {{"to_user_id", 503}}, 10042},
      {"func_track_detail_query", {{"track_id", 99999}}, 1},
  };
  for (const auto& c : cases) {
    Json body = c.body;
    // A valid token goes into each body, since without one every row would be answered 1006 and
    // say nothing about the id.
    body["access_token"] = token;
    EXPECT_EQ(call("user", c.function, body)["error_no"], c.errorNo) << c.function << " " << c.body;
  }
  // A friendship ended is ended for both.
  EXPECT_EQ(call("user", "func_delete_friend_ship", Json{{"to_user_id", 502}, {"access_token", token}})["error_no"], 0);
  EXPECT_TRUE(call("user", "func_friend_query", Json{{"access_token", token}})["data_list"].empty());
  // Asked from the other side, by 502 with a token of their own: the user who did nothing sees the
  // caller as a stranger, "3", as well.
  EXPECT_EQ(call("user", "func_is_friend_ship", Json{{"to_user_id", 501}, {"access_token", signIn("13900000502")}})["is_friend"], "3");
}

TEST_F(ApiPeerWorldTest, ItsUsersCreateJoinLeaveAndRenameGroups) {
  const std::string token = signIn("13900000501");
  // Returns the bytes of the answer, not parsed JSON, so the expectations below also fix the order
  // of the keys and whether group_id is a number or text.
  auto raw = [&](const char* function, const std::string& body) {
    return roundTrip(peer_, post(std::string("/user/") + function, body)).body;
  };
  auto groups = [&] { return call("user", "func_query_user_groups", Json{{"admin_id", "501"}, {"access_token", token}}); };
  // The bodies below are left open on purpose, without their closing brace. This piece adds the
  // token and closes them, so a body used without it is not JSON.
  const std::string at = R"(,"access_token":")" + token + R"("})";
  EXPECT_EQ(raw("func_create_group", R"({"to_user_ids":"502,503","name":"新群","avatar":"file-1")" + at),
            R"({"error_no":0,"error_info":"成功","group_id":900001})");
  const Json mine = groups()["data_list"];
  // Two groups: group 9 from the world and the new one after it. The size is asserted before the
  // second row is read.
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[1]["group_id"], 900001) << "a number, as the world's own groups";
  EXPECT_EQ(mine[1]["admin_id"], 501);
  // The avatar was given as a file id when the group was made, and comes back as a download
  // address with "-" in the place where a token would stand.
  EXPECT_EQ(mine[1]["group_avatar"], peer_.baseUrl() + "/user/func_file_download/file-1/-");
  // to_user_ids names who is taken out, here 503. The same function without that field, further
  // down, takes out the caller.
  EXPECT_EQ(raw("func_quit_group", R"({"id":"900001","to_user_ids":"503")" + at), R"({"error_no":0,"error_info":"成功"})");
  EXPECT_EQ(raw("func_refresh_group", R"({"id":"9","name":"改名群")" + at), R"({"error_no":0,"error_info":"成功"})");
  EXPECT_EQ(raw("func_join_group", R"({"id":"9","to_user_ids":"503")" + at), R"({"error_no":0,"error_info":"成功"})");
  // The members as a group's member list asks for them (by "id"), with the owner.
  const Json members = call("user", "func_query_group_users", Json{{"id", "9"}, {"access_token", token}});
  // The world gives group 9 two members, 501 and 502, and the join above added 503 at the end,
  // which is why the new member is read at index 2.
  ASSERT_EQ(members["data_list"].size(), 3u);
  EXPECT_EQ(members["data_list"][2]["user_id"], 503);
  EXPECT_EQ(members["data_list"][2]["create_time"], 1700000000);
  EXPECT_EQ(members["admin_id"], 501);
  EXPECT_EQ(call("user", "func_query_group_info", Json{{"group_id", 9}, {"access_token", token}})["name"], "改名群");
  // The group was made with 502 and 503 named and its maker added, three in all. Taking 503 out
  // leaves two, so the maker counts as a member without being named.
  EXPECT_EQ(call("user", "func_query_group_users", Json{{"id", "900001"}, {"access_token", token}})["data_list"].size(), 2u);
  EXPECT_EQ(raw("func_quit_group", R"({"id":"9")" + at), R"({"error_no":0,"error_info":"成功"})");
  // The second attempt to leave is refused with 110. The count on the next line shows that it
  // changed nothing: the caller is still in the group they made.
  EXPECT_EQ(raw("func_quit_group", R"({"id":"9")" + at), R"({"error_no":110,"error_info":"您已不在该群"})");
  EXPECT_EQ(groups()["data_list"].size(), 1u);
}

TEST_F(ApiPeerWorldTest, EveryUserSignsInWithASimulatedAccountTheDeskKnows) {
  // Goes through the whole registration, message first, because a number can register only with a
  // code that was sent to it. The answer is a sign-in like any other and carries the account to
  // trade with.
  auto registered = [&](const char* mobile) {
    (void)call("user", "func_account_sendmsg", Json{{"mobile", mobile}});
    return call("user", "func_account_register",
                Json{{"mobile_tel", mobile}, {"verify_code", peer_.lastSmsCode(mobile)}, {"password", "AB"}});
  };
  // 503 signs in before the desks open, 502 after; 501 has its own desk in the world; two newcomers
  // register, one before the desks open and one after.
  const Json early = call("user", "func_login_mobile_passwd",
                          Json{{"mobile_no", "13900000503"}, {"pass_word", "8FB7591891E4D63C893B163D8876640A"}});
  const Json earlyNewcomer = registered("13900000601");
  // Opened between the two groups of sign-ins on purpose. Accounts handed out before this line
  // must be known to the desks afterwards, and those handed out later must be added to them.
  peer_.useTradeDesk({}, 20261214);
  const Json late = call("user", "func_login_mobile_passwd",
                         Json{{"mobile_no", "13900000502"}, {"pass_word", "8FB7591891E4D63C893B163D8876640A"}});
  const Json own = call("user", "func_login_mobile_passwd",
                        Json{{"mobile_no", "13900000501"}, {"pass_word", "8FB7591891E4D63C893B163D8876640A"}});
  const Json lateNewcomer = registered("13900000602");
  struct Case {
    // A reference to one of the answers above, so these must outlive the table, as they do by
    // being declared before it.
    const Json& signedIn;
    const char* account;
    const char* cash;
    size_t positions;
  };
  // The newcomers become 504 and 505, since a new id is one more than the highest in use and the
  // world ends at 503. Each user without a desk in the world starts with 100000.00 and no
  // positions; 501 keeps the 5000 and the one position that the world gives D501.
  const Case cases[] = {{early, "S503", "100000.00", 0},        {late, "S502", "100000.00", 0},
                        {own, "D501", "5000.00", 1},            {earlyNewcomer, "S504", "100000.00", 0},
                        {lateNewcomer, "S505", "100000.00", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    EXPECT_EQ(c.signedIn["busin_account"], c.account);
    EXPECT_EQ(c.signedIn["company_id"], "77") << "the world's broker";
    const Json keys{{"access_token", c.signedIn["access_token"]}, {"busin_account", c.account},
                    {"password", "470258"}, {"company_id", "77"}};
    const Json balance = call("trade", "func_balanceall_qry", keys);
    // The balance answer writes error_no as text, so the comparison is with "0" and not with the
    // number that the user functions give.
    EXPECT_EQ(balance["error_no"], "0") << balance.dump();
    EXPECT_EQ(balance["data_list"][0]["current_balance"], c.cash);
    EXPECT_EQ(call("trade", "func_stock_qry", keys)["data_list"].size(), c.positions);
  }
}

TEST(ApiPeerKeptSignIns, ASecondRunOfThePeerKnowsTheSignInsTheFirstIssued) {
  std::string error;
  const demo::World world = *demo::World::parse(kSmallWorld, &error);
  // mkdtemp writes the name it picked over the six X's, so this must be an array that can be
  // changed and not a pointer to a literal.
  char folder[] = "/tmp/api_sign_ins_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  tavi::ApiPeer::Options options;
  options.world = &world;
  options.tokensPath = std::string(folder) + "/sign-ins.json";
  auto call = [](const tavi::ApiPeer& peer, const char* node, const char* function, const Json& body) {
    return roundTrip(peer, post(std::string("/") + node + "/" + function, body.dump())).json();
  };
  const Json signIn{{"mobile_no", "13900000502"}, {"pass_word", "8FB7591891E4D63C893B163D8876640A"}};
  Json first;
  {
    // The first run ends with this block. The peer below can know the sign-in only from the files,
    // since nothing else passes from one run to the next but the world and the options.
    tavi::ApiPeer peer(options);
    peer.useTradeDesk({}, 20261214);
    first = call(peer, "user", "func_login_mobile_passwd", signIn);
    ASSERT_EQ(first["error_no"], 0);
  }
  struct stat kept {};
  ASSERT_EQ(::stat(options.tokensPath.c_str(), &kept), 0);
  // The mask keeps the permission bits and drops the file type, which st_mode holds as well. 0600
  // is reading and writing for the owner and nothing for anyone else.
  EXPECT_EQ(kept.st_mode & 0777, 0600u) << "the tokens are the owner's alone";
  ASSERT_EQ(::stat((options.tokensPath + ".key").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 0777, 0600u) << "the key they are signed with is the owner's alone";

  // Reads the files at its start. Without tokensPath in the options, the token of the first run
  // would be unknown here and the next call would get 1006.
  tavi::ApiPeer again(options);
  again.useTradeDesk({}, 20261214);
  const Json token{{"access_token", first["access_token"]}};
  const Json me = call(again, "user", "func_access_token_user", token);
  EXPECT_EQ(me["error_no"], 0);
  EXPECT_EQ(me["user_id"], 502);
  Json keys = token;
  keys.update(Json{{"busin_account", first["busin_account"]}, {"password", "470258"}, {"company_id", "77"}});
  EXPECT_EQ(call(again, "trade", "func_balanceall_qry", keys)["data_list"][0]["current_balance"], "100000.00")
      << "the account the client kept is there";
  // The long token was kept along with the access token, so a client can also renew its sign-in
  // after the restart without asking for the password.
  EXPECT_EQ(call(again, "user", "func_long_login",
                 Json{{"mobile_tel", "13900000502"}, {"long_token", first["long_token"]}})["error_no"], 0);
  // An unknown token is still refused in the second run: only what the first one really issued is
  // taken back.
  EXPECT_EQ(call(again, "user", "func_access_token_user", Json{{"access_token", "at-forged"}})["error_no"], 1006);
  const Json other = call(again, "user", "func_login_mobile_passwd",
                          Json{{"mobile_no", "13900000501"}, {"pass_word", "8FB7591891E4D63C893B163D8876640A"}});
  EXPECT_NE(other["access_token"], first["access_token"]) << "a later run issues no token twice";
  // The kept token still belongs to 502 after the long login of the same user and after the
  // sign-in of another, so neither of them put it out of use.
  EXPECT_EQ(call(again, "user", "func_access_token_user", token)["user_id"], 502);
  std::filesystem::remove_all(folder);
}

// A peer's options on `world` that keep the sign-ins and the friendships in `folder`.
tavi::ApiPeer::Options keptIn(const demo::World& world, const std::string& folder) {
  tavi::ApiPeer::Options options;
  // The options hold a pointer and not a copy, so the world passed in must live as long as the
  // peers made from them.
  options.world = &world;
  options.tokensPath = folder + "/sign-ins.json";
  options.friendshipsPath = folder + "/friendships.json";
  return options;
}

// The small world and a folder of its own that a peer keeps its sign-ins and friendships in (options),
// gone with it.
struct SmallWorldKept {
  SmallWorldKept() {
    char made[] = "/tmp/api_friendships_XXXXXX";
    // The ASSERT_ macros leave the function with a return, which a constructor does not allow, so
    // this failure is noted with EXPECT_NE and the construction goes on.
    EXPECT_NE(::mkdtemp(made), nullptr);
    folder = made;
    options = keptIn(world, folder);
  }
  ~SmallWorldKept() { std::filesystem::remove_all(folder); }
  // A copy would share the folder and remove it when it ended, under the feet of the first object,
  // and its options would still point at the first object's world.
  SmallWorldKept(const SmallWorldKept&) = delete;
  SmallWorldKept& operator=(const SmallWorldKept&) = delete;

  // Stays above world because the initializer of world writes to it. options comes last: it is
  // filled in the constructor's body, when the world it points at already exists.
  std::string error;
  const demo::World world = *demo::World::parse(kSmallWorld, &error);
  std::string folder;
  tavi::ApiPeer::Options options;
};

// A call of `function` on node "user" with the caller's access token.
Json callAs(const tavi::ApiPeer& peer, const char* function, Json body, const std::string& token) {
  // body is taken by value, so the token is put into a copy and the table of a test can send the
  // same body again as another user.
  body["access_token"] = token;
  return roundTrip(peer, post(std::string("/user/") + function, body.dump())).json();
}

// The access tokens of the small world's three users, each signed in with "pw" (its upper-case MD5
// digest).
std::map<int64_t, std::string> signInAll(const tavi::ApiPeer& peer) {
  std::map<int64_t, std::string> tokens;
  for (const int64_t id : {501, 502, 503}) {
    // The numbers of the small world end in the user id: 501 has 13900000501. A user added to that
    // world under another scheme would not be signed in by this loop.
    const Json signIn{{"mobile_no", "13900000" + std::to_string(id)}, {"pass_word", "8FB7591891E4D63C893B163D8876640A"}};
    // The sign-in goes through callAs with an empty token, which counts as none. That is allowed
    // here because signing in is open to a signed-out client. A refused sign-in leaves "" in the
    // map.
    tokens[id] = callAs(peer, "func_login_mobile_passwd", signIn, "").value("access_token", "");
  }
  return tokens;
}

// A client keeps its friends and received requests over a restart of the servers; the restarted
// server lists the friend it accepted as a friend, not as a request to accept again, and still
// knows a request that waits.
TEST(ApiPeerKeptFriendships, ASecondRunOfThePeerKnowsTheFriendshipsAndRequestsOfTheFirst) {
  const SmallWorldKept small;
  const tavi::ApiPeer::Options& options = small.options;
  const auto call = callAs;
  std::map<int64_t, std::string> tokens;
  {
    tavi::ApiPeer peer(options);
    tokens = signInAll(peer);
    const struct {
      int64_t by;
      const char* function;
      Json body;
    } steps[] = {
        {503, "func_friend_add", {{"to_user_id", 501}, {"source_channel", "1"}}},
        {501, "func_friend_action", {{"to_user_id", 503}, {"friend_status", "1"}}},
        {502, "func_friend_add", {{"to_user_id", 503}, {"source_channel", "2"}}},
    };
    // 503 asks 501 and is accepted, then 502 asks 503 and gets no reply. One request is thus
    // settled and one is waiting when the first run ends.
    for (const auto& step : steps) {
      ASSERT_EQ(call(peer, step.function, step.body, tokens[step.by])["error_no"], 0) << step.function;
    }
  }
  struct stat kept {};
  ASSERT_EQ(::stat(options.friendshipsPath.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 0777, 0600u) << "the friendships are the owner's alone";

  // The tokens of the first run are used again below, so the test relies on the kept sign-ins as
  // well as on the kept friendships.
  tavi::ApiPeer again(options);
  const Json friends = call(again, "func_friend_query", Json::object(), tokens[501])["data_list"];
  std::set<int64_t> ids;
  for (const auto& row : friends) ids.insert(row["user_id"].get<int64_t>());
  EXPECT_EQ(ids, (std::set<int64_t>{502, 503}));
  const Json received = call(again, "func_new_match_query", Json::object(), tokens[501])["data_list"];
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["user_id"], 503);
  EXPECT_EQ(received[0]["friend_status"], "1") << "accepted, not offered again";
  // "2" is how 502 sees a user they have asked and who has not replied, besides the "0", "1" and
  // "3" of the caller, a friend and a stranger.
  EXPECT_EQ(call(again, "func_is_friend_ship", {{"to_user_id", 503}}, tokens[502])["is_friend"], "2");
  const Json waiting = call(again, "func_new_match_query", Json::object(), tokens[503])["data_list"];
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["user_id"], 502);
  // An empty status is a request that waits for its reply. The one that was accepted stays in the
  // list of 501 with "1", so the list alone does not mean that there is something to answer.
  EXPECT_EQ(waiting[0]["friend_status"], "");
  EXPECT_EQ(waiting[0]["source_channel"], "2");
}

// Each way a user changes a friendship or a request, made on one run of the peer, is what the next
// run lists: a friendship dropped stays dropped, a request refused or cleared stays gone.
TEST(ApiPeerKeptFriendships, EveryChangeOfAFriendshipOrARequestOutlivesARestart) {
  std::string error;
  const demo::World world = *demo::World::parse(kSmallWorld, &error);
  struct Step {
    int64_t by;
    const char* function;
    Json body;
  };
  struct Case {
    const char* change;
    std::vector<Step> before;  // what leads up to it
    // The one change that is tested. What leads up to it is kept apart in before, so that the
    // state can be written down between the two.
    Step step;
  };
  const Case cases[] = {
      {"a friendship deleted", {}, {501, "func_delete_friend_ship", {{"to_user_id", 502}}}},
      {"a request made", {}, {503, "func_friend_add", {{"to_user_id", 501}, {"source_channel", "1"}}}},
      {"a request accepted",
       {{503, "func_friend_add", {{"to_user_id", 501}, {"source_channel", "1"}}}},
       {501, "func_friend_action", {{"to_user_id", 503}, {"friend_status", "1"}}}},
      {"a request refused",
       {{503, "func_friend_add", {{"to_user_id", 501}, {"source_channel", "1"}}}},
       {501, "func_friend_action", {{"to_user_id", 503}, {"friend_status", "3"}}}},
      {"the received requests cleared",
       {{503, "func_friend_add", {{"to_user_id", 501}, {"source_channel", "1"}}}},
       {501, "func_new_match_clear", Json::object()}},
      {"friends made by a match word",
       {{501, "func_active_match_word", Json::object()}},
       {503, "func_match_word_friend", {{"user_matchcode", "开门"}, {"match_flag", "1"}}}},
  };
  const auto call = callAs;
  // Each user's friends and received requests, as the client lists them.
  auto seen = [&](const tavi::ApiPeer& peer, std::map<int64_t, std::string>& tokens) {
    std::string text;
    // The map goes through the users in the order of their ids, so two texts can be compared as
    // they are. After a request of 503 accepted by 501, the part for 501 reads "501 friends 502
    // 503, asked by 503(1); ", given that order of friends.
    for (const auto& [id, token] : tokens) {
      text += std::to_string(id) + " friends";
      const Json friends = call(peer, "func_friend_query", Json::object(), token);
      for (const auto& row : friends["data_list"]) text += " " + std::to_string(row["user_id"].get<int64_t>());
      text += ", asked by";
      const Json received = call(peer, "func_new_match_query", Json::object(), token);
      for (const auto& row : received["data_list"]) {
        text += " " + std::to_string(row["user_id"].get<int64_t>()) + "(" + row["friend_status"].get<std::string>() + ")";
      }
      text += "; ";
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case gets a folder of its own. In a shared one, the friendships kept by one case would
    // be the starting point of the next.
    char folder[] = "/tmp/api_friendships_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const tavi::ApiPeer::Options options = keptIn(world, folder);
    std::map<int64_t, std::string> tokens;
    std::string unchanged, changed;
    {
      tavi::ApiPeer peer(options);
      tokens = signInAll(peer);
      for (const Step& step : c.before) {
        ASSERT_EQ(call(peer, step.function, step.body, tokens[step.by])["error_no"], 0) << step.function;
      }
      unchanged = seen(peer, tokens);
      ASSERT_EQ(call(peer, c.step.function, c.step.body, tokens[c.step.by])["error_no"], 0);
      changed = seen(peer, tokens);
    }
    // Makes sure that the step did something. A change without effect would be the same before and
    // after the restart, and the comparison below would pass for nothing.
    ASSERT_NE(changed, unchanged);
    const tavi::ApiPeer again(options);
    EXPECT_EQ(seen(again, tokens), changed);
    std::filesystem::remove_all(folder);
  }
}

// A match word switched on, and one made and changed, are what the next run finds its owner by; the
// word given up finds nobody. A restart once brought back the world's words and switches.
TEST(ApiPeerKeptFriendships, MatchWordsAndTheirSwitchesOutliveARestart) {
  const SmallWorldKept small;
  const tavi::ApiPeer::Options& options = small.options;
  const auto call = callAs;
  std::map<int64_t, std::string> tokens;
  std::string given, made;
  {
    tavi::ApiPeer peer(options);
    tokens = signInAll(peer);
    ASSERT_EQ(call(peer, "func_active_match_word", Json::object(), tokens[501])["match_word"], "开门");
    // The world gives 502 no match word, so this first call makes one for them, while for 501
    // above it switched on the word the world has.
    given = call(peer, "func_active_match_word", Json::object(), tokens[502])["match_word"];
    made = call(peer, "func_change_match_word", Json::object(), tokens[502])["match_word"];
    ASSERT_NE(made, given);
  }
  const tavi::ApiPeer again(options);
  auto owner = [&](const std::string& word) {
    // Asked by 503, who owns neither word. A word that finds nobody may come back with an error
    // number and no list, so the number is looked at first and 0 stands for no owner.
    const Json found = call(again, "func_query_match_user", {{"user_matchcode", word}}, tokens[503]);
    return found["error_no"] == 0 ? found["data_list"][0]["user_id"].get<int64_t>() : int64_t{0};
  };
  EXPECT_EQ(owner("开门"), 501);
  EXPECT_EQ(owner(made), 502);
  // The word that 502 had before the change must not come back with the restart, or two words
  // would lead to the same user.
  EXPECT_EQ(owner(given), 0);
  EXPECT_EQ(call(again, "func_user_setting_query", {{"setting_key", "customsetting.active_match"}}, tokens[502])["data_list"][0]
                ["setting_value"],
            "1");
}

TEST_F(ApiPeerWorldTest, EveryGroupChangeIsToldToTheChatServerWithTheWholeMemberList) {
  // A second HTTP peer takes the part of the group service. It records what it is sent, and that
  // record is what the test compares.
  tavi::HttpPeer service;
  service.setRecording(true);
  service.on("POST", "/group/members", tavi::PeerAnswer::text(R"({"code":200})", "application/json"));
  // Must come before the first change: the peer tells the service of a change as it happens. The
  // key given here is what the service finds after "Bearer ".
  peer_.tellGroupService(service.baseUrl(), "k-1");
  const std::string token = signIn("13900000501");
  const std::string at = R"(,"access_token":")" + token + R"("})";
  auto raw = [&](const char* function, const std::string& body) {
    return roundTrip(peer_, post(std::string("/user/") + function, body)).body;
  };
  // told is the body that the service must receive. It is the full list of members after the
  // change, with ids as text, and not the one who came or went. A new name changes no members, so
  // the service hears nothing of it.
  struct Step {
    const char* function;
    std::string body;
    const char* told;  // "" when the chat server is not told
  } steps[] = {
      {"func_create_group", R"({"to_user_ids":"502,503","name":"新群","avatar":"")" + at,
       R"({"group_id":"900001","members":["501","502","503"]})"},
      {"func_join_group", R"({"id":"9","to_user_ids":"503")" + at, R"({"group_id":"9","members":["501","502","503"]})"},
      {"func_quit_group", R"({"id":"900001","to_user_ids":"503")" + at, R"({"group_id":"900001","members":["501","502"]})"},
      {"func_refresh_group", R"({"id":"9","name":"改名群")" + at, ""},
      {"func_quit_group", R"({"id":"9")" + at, R"({"group_id":"9","members":["502","503"]})"},
      {"func_quit_group", R"({"id":"9")" + at, ""},  // refused: no longer a member
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.function) + " " + step.body);
    // Forgets what the earlier steps sent, so the count of one below belongs to this step.
    service.clearRequests();
    // Asks merely that the peer answered, since the last step is meant to be refused. Whether a
    // change happened is read from what the service was told.
    EXPECT_NE(raw(step.function, step.body).find(R"("error_no":)"), std::string::npos);
    const auto told = service.requests();
    if (*step.told == '\0') {
      EXPECT_TRUE(told.empty());
      continue;
    }
    ASSERT_EQ(told.size(), 1u) << "told before the answer, so the group's first message cannot overtake it";
    EXPECT_EQ(told[0].method, "POST");
    EXPECT_EQ(told[0].path, "/group/members");
    EXPECT_EQ(told[0].header("Authorization"), "Bearer k-1");
    EXPECT_EQ(told[0].header("Content-Type"), "application/json");
    EXPECT_EQ(told[0].body, step.told);
  }

  // A chat server that refuses leaves the group made all the same, as the operator keeps it.
  service.on("POST", "/group/members", tavi::PeerAnswer::failure());
  // The service now fails, and the answer is a success all the same. The id is 900002 because the
  // first step took 900001.
  EXPECT_EQ(raw("func_create_group", R"({"to_user_ids":"502,503","name":"又一群","avatar":"")" + at),
            R"({"error_no":0,"error_info":"成功","group_id":900002})");
}

TEST_F(ApiPeerWorldTest, AWatchListChangesAsItsOwnerSavesAndDeletes) {
  const std::string token = signIn("13900000501");
  // The market and the name are put into the text as well as the code, so a row that was found but
  // filled in wrongly fails too.
  auto codes = [&](int64_t user) {
    std::vector<std::string> out;
    const Json answer = call("user", "func_user_stock_query", Json{{"user_id", user}, {"access_token", token}});
    for (const auto& f : answer["data_list"]) {
      out.push_back(f["stock_code"].get<std::string>() + "/" + f["stock_market"].get<std::string>() + "/" +
                    f["stock_name"].get<std::string>());
    }
    return out;
  };
  EXPECT_EQ(codes(501), (std::vector<std::string>{"600001/XSHG.ESA/甲股份"}));
  struct Step {
    const char* function;
    Json body;
    std::vector<std::string> list;
  };
  // The market may be named with or without its type. Saving 00001 under "XHKG-M" after
  // "XHKG-M.ES" adds no second row, and deleting 600001 under "XSHG" removes the one that the list
  // shows as "XSHG.ESA".
  const Step steps[] = {
      {"func_user_stock_save", {{"stock_code", "00001"}, {"stock_market", "XHKG-M.ES"}}, {"600001/XSHG.ESA/甲股份", "00001/XHKG-M.ES/乙集团"}},
      {"func_user_stock_save", {{"stock_code", "00001"}, {"stock_market", "XHKG-M"}}, {"600001/XSHG.ESA/甲股份", "00001/XHKG-M.ES/乙集团"}},
      {"func_user_stock_delete", {{"stock_code", "600001"}, {"stock_market", "XSHG"}}, {"00001/XHKG-M.ES/乙集团"}},
  };
  for (const auto& step : steps) {
    Json body = step.body;
    body["access_token"] = token;
    EXPECT_EQ(call("user", step.function, body)["error_no"], 0) << step.body;
    EXPECT_EQ(codes(501), step.list) << step.body;
  }
  // Asked with the token of 501, who made the changes, for the list of 502, which the world leaves
  // empty.
  EXPECT_TRUE(codes(502).empty()) << "another user's list does not move";
}

TEST_F(ApiPeerWorldTest, ATradeDeskIsValuedAtTheMarketsPrices) {
  // A second market built from the same world gives the prices to expect. This works as long as
  // the model's prices follow from the world alone.
  const demo::MarketModel market(world_);
  const double price = static_cast<double>(market.quote(*world_.security("600001.XSHG"))->price) / 1000;
  char text[32];
  // Writes into the buffer above and returns a copy of it, so the next call may overwrite the
  // buffer without spoiling an earlier result.
  auto money = [&](double value) {
    std::snprintf(text, sizeof text, "%.2f", value);
    return std::string(text);
  };
  const std::string token = signIn("13900000501");
  const Json positions = call("trade", "func_stock_qry", Json{{"busin_account", "D501"}, {"fund_account", "D501"}, {"access_token", token}});
  ASSERT_EQ(positions["data_list"].size(), 1u);
  const Json& row = positions["data_list"][0];
  EXPECT_EQ(row["stock_name"], "甲股份");
  EXPECT_EQ(row["current_amount"], 300);
  EXPECT_EQ(row["last_price"], money(price));
  EXPECT_EQ(row["market_value"], money(price * 300));
  // The gain is the price less the cost of 9.0, times the 300 shares. At a price of 10.00 that is
  // 300.00, with a market value of 3000.00.
  EXPECT_EQ(row["income_balance"], money((price - 9.0) * 300));
  const Json balance = call("trade", "func_balanceall_qry", Json{{"fund_account", "D501"}, {"access_token", token}})["data_list"][0];
  EXPECT_EQ(balance["current_balance"], "5000.00");
  EXPECT_EQ(balance["enable_balance"], "4000.00");
  // The assets are the whole cash and not just the part that can be used, plus the value of the
  // shares: at a price of 10.00, 5000 and 3000 make 8000.00. The 4000 that can be used is a figure
  // of its own.
  EXPECT_EQ(balance["asset_balance"], money(5000 + price * 300));
  EXPECT_EQ(call("trade", "func_company_query", Json{{"access_token", token}})["data_list"],
            (Json::array({Json{{"company_id", "77"}, {"company_name", "演示券商"}}})));
  EXPECT_EQ(call("trade", "func_balanceall_qry", Json{{"fund_account", "X1"}, {"access_token", token}})["data_list"][0]["current_balance"], "100000.00")
      << "an account of nobody in the world: the fixture file";
}

// The shipped world, as scripts/run serves it.
TEST_F(ApiPeerTest, TheDemoUserSignsInWithAPictureThePeerServes) {
  const Json answer = roundTrip(peer_, post("/user/func_login_mobile_passwd",
                                            R"({"mobile_no":"13800138000","pass_word":"E10ADC3949BA59ABBE56E057F20F883E"})"))
                          .json();
  const std::string avatar = answer["user_avatar"];
  ASSERT_EQ(avatar.rfind(peer_.baseUrl() + "/demo/avatars/", 0), 0u) << avatar;
  // The avatar is given as a full address, and the part after the base URL is the path to ask for.
  // No token is sent: the pictures of the world's users are open to anyone.
  auto picture = roundTrip(peer_, get(avatar.substr(peer_.baseUrl().size())));
  EXPECT_EQ(picture.status, 200);
  EXPECT_NE(picture.head.find("image/png"), std::string::npos);
  EXPECT_EQ(picture.body.substr(0, 4), "\x89PNG");
  const Json watch = roundTrip(peer_, post("/user/func_user_stock_query", R"({"user_id":10086,"access_token":")" +
                                                                            answer["access_token"].get<std::string>() + "\"}"))
                         .json();
  ASSERT_FALSE(watch["data_list"].empty());
  // Compares the whole row, so a field added to it fails here. The market comes with its type
  // after the dot.
  EXPECT_EQ(watch["data_list"][0], (Json{{"stock_code", "600570"}, {"stock_market", "XSHG.ESA"}, {"stock_name", "恒生电子"}}));
}

TEST_F(ApiPeerTest, EveryStockHasNewsAnnouncementsResearchAndAFundFlow) {
  const std::string form = "grant_type=client_credentials&redirect_uri=NKVPro&open_id=ABC-1";
  roundTrip(peer_, post("/oauth2/oauth2/token", form, "application/x-www-form-urlencoded",
                        std::string("Authorization: Basic ") + kCredentials + "\r\n"));
  ASSERT_EQ(peer_.issuedOpenApiTokens().size(), 1u);
  const std::string bearer = "Authorization: Bearer " + peer_.issuedOpenApiTokens()[0] + "\r\n";
  auto ask = [&](const std::string& path, const std::string& query) {
    return roundTrip(peer_, get(path + "?" + query, bearer)).json();
  };
  // data → [0] → its first key's list → [0] → the product code's items, as the panel reads them.
  auto items = [](const Json& answer, const std::string& prodCode) {
    // Past the last page data is an empty list, and indexing into it would not be allowed, so the
    // lambda returns an empty list of its own. The first key is taken whatever its name is, since
    // it differs from path to path.
    if (!answer["data"].is_array() || answer["data"].empty()) return Json::array();
    return answer["data"][0].begin().value()[0][prodCode];
  };
  size_t stocks = 0;
  for (const auto& s : demo::World::shipped().securities) {
    const bool mainland = s.market() == "XSHG" || s.market() == "XSHE";
    const bool hongKong = s.market().rfind("XHKG", 0) == 0;
    // Indexes, suspended securities and other markets are passed over: what follows is promised
    // for stocks that trade on the mainland or in Hong Kong.
    if (s.kind != demo::Kind::Stock || s.suspended || !(mainland || hongKong)) continue;
    ++stocks;
    // The product code is the bare code with a suffix for the market: 600570 on XSHG becomes
    // 600570.SS, a stock on XSHE gets .SZ, and what is left, the Hong Kong stocks, gets .HKM.
    const std::string prod = s.code + (s.market() == "XSHG" ? ".SS" : s.market() == "XSHE" ? ".SZ" : ".HKM");
    const std::string query = "start_id=0&page_no=1&prod_code=" + prod + "&page_count=10";
    std::vector<std::string> paths;
    if (mainland) {
      paths = {"/info/v2/news/company_news", "/info/v2/news/company_interim_announcement", "/info/v2/news/company_researchreport"};
    } else {
      paths = {"/info/v2/news/hkf10_company_news", "/info/v2/news/hkf10_company_announcement"};
    }
    for (const auto& path : paths) {
      const Json list = items(ask(path, query), prod);
      ASSERT_TRUE(list.is_array()) << prod << " " << path;
      EXPECT_GE(list.size(), 3u) << prod << " " << path;
      for (const auto& item : list) {
        EXPECT_FALSE(item.value("title", "").empty()) << prod;
        // Ten characters is the length of a date such as 2026-12-14. A date with a time after it
        // would fail.
        EXPECT_EQ(item.value("date", "").size(), 10u) << prod;
        EXPECT_FALSE(item.value("content", "").empty()) << prod;
      }
    }
    if (mainland) {
      const Json flow = ask("/quote/v1/fundflow", "get_type=byorder&en_prod_code=" + prod)["data"]["fundflow"][prod];
      ASSERT_EQ(flow.size(), 4u) << prod << ": small to super-large";
      EXPECT_GT(flow[3][0].get<double>() + flow[3][1].get<double>(), 0) << prod;
    }
  }
  // Counts what the loop really checked. If the filter above let nothing through, every
  // expectation in the loop would hold without being tried.
  EXPECT_GT(stocks, 20u);

  // Paging: after the last item of a page comes the next, and past the end nothing.
  const std::string first = "/info/v2/news/company_news";
  const Json page1 = items(ask(first, "start_id=0&page_no=1&prod_code=600570.SS&page_count=3"), "600570.SS");
  ASSERT_EQ(page1.size(), 3u);
  // A page is asked for by its number and by the id of the last item already seen, which is 0 for
  // the first page. The item of that id itself must not come again, as the next check says.
  const Json page2 = items(ask(first, "start_id=" + page1[2]["id"].get<std::string>() + "&page_no=2&prod_code=600570.SS&page_count=3"),
                           "600570.SS");
  ASSERT_FALSE(page2.empty());
  EXPECT_NE(page2[0]["id"], page1[2]["id"]);
  // The dates are compared as text, which orders them in time as long as the year comes first and
  // the parts have a fixed width. Equal dates are allowed, for a page may end in the middle of a
  // day.
  EXPECT_GE(page1[2]["date"].get<std::string>(), page2[0]["date"].get<std::string>()) << "newest first";
  EXPECT_TRUE(ask(first, "start_id=0&page_no=9&prod_code=600570.SS&page_count=10")["data"].empty());
  EXPECT_TRUE(ask(first, "start_id=0&page_no=1&prod_code=00700.HKM&page_count=10")["data"].empty())
      << "a Hong Kong stock's news is on its own path";

  const Json market = ask("/info/v2/news/equity_info", "page_no=1&page_count=10&start_id=0");
  // The news of the whole market names no product code, so the list is read straight from the
  // first key, one level less deep than items() goes. Ten must come, as index 9 is read next.
  ASSERT_EQ(market["data"][0].begin().value().size(), 10u);
  const std::string last = market["data"][0].begin().value()[9]["id"];
  EXPECT_FALSE(ask("/info/v2/news/equity_info", "page_no=2&page_count=10&start_id=" + last)["data"].empty());
}

}  // namespace

TEST_F(ApiPeerTest, ListeningInIsPaidFromTheTradeDesksPoints) {
  peer_.useTradeDesk("at-desk", 20261215);
  // The token was handed to the desk above and is tied to the demo user here. The user functions
  // find their caller by this second step, so the desk and the points belong to one person.
  peer_.acceptAccessToken(tavi::ApiPeer::kDemoUserId, "at-desk");
  auto call = [&](const char* function, Json body) {
    body["access_token"] = "at-desk";
    return roundTrip(peer_, post(std::string("/user/") + function, body.dump())).json();
  };
  const int64_t before = call("func_user_point_query", Json::object())["current_amount"];
  // The price is asked of the peer and then sent back as the amount to pay, as the listen-in call
  // needs it. The test thus holds whatever the price is.
  const int64_t price = call("func_param_query", {{"businsys_param_type", "3"}})["data_list"][0]["int_config"];
  // 7001 of 股友 has not been heard by the demo user.
  EXPECT_EQ(call("func_track_eavesdrop", {{"track_id", 7001}, {"mod_count", price}})["error_no"], 0);
  EXPECT_EQ(call("func_user_point_query", Json::object())["current_amount"], before - price);
  // The peer's own count and the number it tells the client must agree. The points are spent in
  // one part of the server and shown by another.
  EXPECT_EQ(peer_.discoverPoints(tavi::ApiPeer::kDemoUserId), before - price);
  const Json spent = call("func_user_mod_water", Json::object())["data_list"][0];
  EXPECT_EQ(spent["mod_source"], "偷听");
  EXPECT_EQ(spent["mod_type"], 1);
  EXPECT_EQ(spent["mod_amount"], price);
  // Heard now: a second payment takes nothing.
  EXPECT_EQ(call("func_track_eavesdrop", {{"track_id", 7001}, {"mod_count", price}})["error_no"], 0);
  // The second call was answered 0 like the first, so the error number does not tell whether
  // anything was paid. The balance does: it is down by one price and not by two.
  EXPECT_EQ(call("func_user_point_query", Json::object())["current_amount"], before - price);
}

// The stock detail's friends block and a user's dynamics page list the trades the discover tab
// lists: a stock's trades by the caller's friends as they are now, and one user's trades, newest
// first, each with its direction and the market's price at its time.
TEST_F(ApiPeerTest, TheDiscoverTabsTradesAreAStocksFriendsTradesAndAUsersOwn) {
  auto signIn = [&](const char* mobile) {
    return roundTrip(peer_, post("/user/func_login_mobile_passwd",
                                 Json{{"mobile_no", mobile}, {"pass_word", "E10ADC3949BA59ABBE56E057F20F883E"}}.dump()))
        .json()
        .value("access_token", "");
  };
  auto call = [&](const std::string& token, const char* function, Json body) {
    body["access_token"] = token;
    return roundTrip(peer_, post(std::string("/user/") + function, body.dump())).json();
  };
  // Who traded the stock, as "<nick> <buy or sell>", in the answer's order.
  auto traders = [&](const std::string& token, const char* code) {
    std::vector<std::string> found;
    const Json answer = call(token, "func_query_friend_transfer", {{"stock_codes", Json::array({code})}});
    for (const auto& t : answer["data_list"]) {
      // entrust_bs is 1 for a purchase, and whatever else it holds is written as a sale here.
      found.push_back(t["nick_name"].get<std::string>() + (t["entrust_bs"] == 1 ? " 买" : " 卖"));
    }
    return found;
  };
  const std::string demo = signIn(tavi::ApiPeer::kDemoMobile);
  const std::string stranger = signIn("13800138004");  // 小鹿: no friends
  ASSERT_FALSE(demo.empty() || stranger.empty());
  const struct {
    const char* code;
    std::vector<std::string> traders;
  } stocks[] = {{"00700", {"老周 买"}}, {"600570", {"股友 买", "老周 卖"}}, {"600519", {"邻座 买"}}, {"600036", {}}};
  // The lists are compared in the order of the answer. For 600570 two friends are expected, one
  // buying and one selling, and 600036 stands for a stock that none of the friends traded.
  for (const auto& stock : stocks) {
    EXPECT_EQ(traders(demo, stock.code), stock.traders) << stock.code;
    EXPECT_TRUE(traders(stranger, stock.code).empty()) << stock.code << ": strangers' trades are not a friend's";
  }

  // Asked by the user without friends, so this list does not depend on a friendship, unlike the
  // one of a stock's trades above.
  const Json trades = call(stranger, "func_transfer_qry", {{"user_id", 10089}})["data_list"];
  ASSERT_EQ(trades.size(), 2u) << "anyone's page lists the user's trades";
  EXPECT_EQ(trades[0]["stock_name"], "腾讯控股");
  EXPECT_EQ(trades[0]["stock_type"], "XHKG-M.ES");
  EXPECT_EQ(trades[1]["stock_code"], "600570");
  EXPECT_EQ(trades[1]["entrust_bs"], 2);
  // score grows with the time of the trade, so the newer trade in the first row has the larger
  // one.
  EXPECT_GT(trades[0]["score"].get<int64_t>(), trades[1]["score"].get<int64_t>());
  // Each at a price of its day, 2026-12-14 and 2026-12-11.
  const auto& market = demo::MarketModel::shipped();
  const auto& world = demo::World::shipped();
  const std::pair<const char*, int> days[] = {{"00700.XHKG-M", 20261214}, {"600570.XSHG", 20261211}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& bars = market.days(*world.security(days[i].first));
    const auto day = std::find_if(bars.begin(), bars.end(), [&](const demo::Bar& b) { return b.date == days[i].second; });
    // find_if gives end() when the market has no bar for that day. The test stops here in that
    // case, because day is dereferenced below.
    ASSERT_NE(day, bars.end());
    const double price = trades[i]["deal_price"];
    // Times 1000 turns the price into the thousandths that the bars are kept in. Half a thousandth
    // of room on both sides takes up the rounding of a decimal fraction held in a double.
    EXPECT_GE(price * 1000, static_cast<double>(day->low) - 0.5) << days[i].first;
    EXPECT_LE(price * 1000, static_cast<double>(day->high) + 0.5) << days[i].first;
  }
  // A user who traded nothing has an empty list, while an id that belongs to nobody gets 10001.
  // The client can tell the two apart.
  EXPECT_TRUE(call(demo, "func_transfer_qry", {{"user_id", tavi::ApiPeer::kDemoUserId}})["data_list"].empty());
  EXPECT_EQ(call(demo, "func_transfer_qry", {{"user_id", 99999}})["error_no"], 10001);

  // A friend no more, 老周's trades leave the demo user's stock details.
  ASSERT_EQ(call(demo, "func_delete_friend_ship", {{"to_user_id", 10089}})["error_no"], 0);
  // The friends are looked up when the question is asked. The trade itself has not gone: it is
  // merely no longer that of a friend, and the other friend's stays.
  EXPECT_EQ(traders(demo, "600570"), std::vector<std::string>{"股友 买"});
}

// An order a user's simulated account fills is a trade the community sees like the world's: on the
// discover tab's dynamics of everyone else, on the user's dynamics page and in a friend's stock
// detail. An order still waiting has traded nothing.
TEST_F(ApiPeerTest, AFilledSimulatedOrderIsATradeOthersSeeAndAWaitingOneIsNot) {
  // Opens the desks before the sign-ins, so the accounts these name are ready to trade. The date
  // is the day the demo world is at, the same as in the small world.
  peer_.useTradeDesk({}, 20261214);
  auto signIn = [&](const char* mobile) {
    return roundTrip(peer_, post("/user/func_login_mobile_passwd",
                                 Json{{"mobile_no", mobile}, {"pass_word", "E10ADC3949BA59ABBE56E057F20F883E"}}.dump()))
        .json();
  };
  auto call = [&](const char* node, const Json& keys, const char* function, Json body) {
    body["access_token"] = keys["access_token"];
    return roundTrip(peer_, post(std::string("/") + node + "/" + function, body.dump())).json();
  };
  const Json demo = signIn(tavi::ApiPeer::kDemoMobile), friendOf = signIn("13800138001");  // 股友
  ASSERT_FALSE(demo.value("access_token", "").empty() || friendOf.value("access_token", "").empty());
  const demo::MarketModel& market = demo::MarketModel::shipped();
  const demo::Quote& quote = *market.quote(*market.world().security("600000.XSHG"));
  // Sends a purchase of 100 shares at the given price, which comes in the market's thousandths and
  // is divided by 1000 for the request. The price is the one thing that differs between the two
  // orders below.
  auto order = [&](int64_t price) {
    Json body{{"busin_account", friendOf["busin_account"]}, {"password", "470258"}, {"company_id", friendOf["company_id"]},
              {"entrust_type", "0"}, {"entrust_prop", "0"}, {"entrust_bs", "1"}, {"aasexch_type", "A01"},
              {"prod_code", "600000"}, {"entrust_amount", "100"},
              {"entrust_price", std::to_string(static_cast<double>(price) / 1000)}};
    return call("trade", friendOf, "func_entrust_save", body);
  };
  // 浦发银行 in 股友's trades as the three places list them: "<where> <code>"
  auto seen = [&]() {
    std::vector<std::string> found;
    const Json dynamics = call("user", demo, "func_latest_dynamic_query", Json::object());
    for (const auto& d : dynamics["data_list"]) {
      // Passes over other kinds of dynamics and other users. The trades inside are read only for
      // this user, because the shipped world has trades of its own that would show up here.
      if (d["dynamic_type"] != "Transfer" || d["user_id"] != 10087) continue;
      for (const auto& t : d["user_transfer_vos"]) {
        if (t["stock_code"] == "600000") found.push_back("dynamics " + t["stock_name"].get<std::string>());
      }
    }
    const Json page = call("user", demo, "func_transfer_qry", {{"user_id", 10087}});
    for (const auto& t : page["data_list"]) {
      if (t["stock_code"] == "600000") found.push_back("page " + t["entrust_bs"].dump());
    }
    const Json stock = call("user", demo, "func_query_friend_transfer", {{"stock_codes", Json::array({"600000"})}});
    for (const auto& t : stock["data_list"]) found.push_back("stock " + t["nick_name"].get<std::string>());
    return found;
  };
  // A purchase at the lowest price of the day is accepted but finds no seller at the current
  // price, so it waits. The 0 means that the order was taken, not that it was filled.
  ASSERT_EQ(order(quote.limitDown)["error_no"], 0);
  EXPECT_TRUE(seen().empty()) << "an order waiting has made no trade";
  // A purchase at the highest price allowed is above what sellers ask, so it is filled at once.
  // The two limits make the outcome certain without knowing the price.
  ASSERT_EQ(order(quote.limitUp)["error_no"], 0);
  // One line from each of the three places, and no more: the order that still waits has not
  // slipped in beside the filled one.
  EXPECT_EQ(seen(), (std::vector<std::string>{"dynamics 浦发银行", "page 1", "stock 股友"}));
  const Json own = call("user", friendOf, "func_latest_dynamic_query", Json::object());
  for (const auto& d : own["data_list"]) {
    // The trader asks the same question that the friend asked above and must not find the trade
    // there. The list is made for the one who looks at it.
    EXPECT_NE(d["user_id"], 10087) << "one's own trades are not among one's dynamics";
  }
}
