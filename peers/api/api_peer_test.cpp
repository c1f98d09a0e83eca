#include "peers/api/api_peer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/net/loopback_testing.h"

namespace {

using Json = nlohmann::ordered_json;

struct RawAnswer {
  int status = 0;
  std::string head;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

// One request written byte by byte, read until the peer closes the connection.
RawAnswer roundTrip(const tavi::ApiPeer& peer, const std::string& bytes) {
  tavi::LoopbackClient client(static_cast<uint16_t>(peer.port()));
  EXPECT_TRUE(client.connected());
  client.write(bytes);
  const std::string raw = client.read(1 << 20);
  RawAnswer answer;
  const size_t split = raw.find("\r\n\r\n");
  answer.head = raw.substr(0, split);
  answer.body = split == std::string::npos ? "" : raw.substr(split + 4);
  if (raw.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(raw.substr(9, 3));
  return answer;
}

std::string post(const std::string& path, const std::string& body,
                 const std::string& contentType = "application/json", const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + contentType +
         "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
}

const char kCredentials[] =
    "Jr3uRrOjI4jJhUqGtq3yr8HshWz4LEMRBoyNrIRbXBM8uJ9yG1xFhvICl0HURlVIn0xqI9kBmJBmZqpHxqjlK7NfQTPaDFVxFB==";

class ApiPeerTest : public testing::Test {
 protected:
  void SetUp() override { peer_.setRecording(true); }
  tavi::ApiPeer peer_;
};

TEST_F(ApiPeerTest, AnswersFromFixturesByNodeAndFunctionAndRecordsEveryRequest) {
  ASSERT_TRUE(peer_.isRunning());
  auto trade = roundTrip(peer_, post("/trade/func_balanceall_qry", "{\"access_token\":\"\"}"));
  EXPECT_EQ(trade.status, 200);
  EXPECT_EQ(trade.json()["data_list"][0]["current_balance"], "100000.00");

  auto wrongNode = roundTrip(peer_, post("/user/func_balanceall_qry", "{}"));
  EXPECT_EQ(wrongNode.status, 404) << "fixtures are keyed by node and function";

  auto unreadable = roundTrip(peer_, post("/user/func_friend_add", "access_token=x", "text/plain"));
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_TRUE(unreadable.json().contains("error"));

  peer_.setFixture("user", "func_custom", Json{{"error_no", 0}, {"value", "新"}});
  EXPECT_EQ(roundTrip(peer_, post("/user/func_custom", "{}")).json()["value"], "新");

  ASSERT_EQ(peer_.requestsFor("trade", "func_balanceall_qry").size(), 1u);
  EXPECT_EQ(peer_.lastBody("trade", "func_balanceall_qry"), (Json{{"access_token", ""}}));
  EXPECT_EQ(peer_.requests().size(), 4u);
}

TEST_F(ApiPeerTest, DemoUserSignsInByDigestAndRegistersWithTheCodeItSent) {
  auto wrong = roundTrip(peer_, post("/user/func_login_mobile_passwd",
                                    R"({"mobile_no":"13800138000","pass_word":"123456"})"));
  EXPECT_EQ(wrong.json()["error_no"], 1001) << "the password travels as its digest only";

  auto signIn = roundTrip(peer_, post("/user/func_login_mobile_passwd",
                                     R"({"mobile_no":"13800138000","pass_word":"E10ADC3949BA59ABBE56E057F20F883E"})"));
  Json answer = signIn.json();
  EXPECT_EQ(answer["error_no"], 0);
  EXPECT_EQ(answer["user_id"], 10086);
  EXPECT_EQ(answer["busin_account"], "S10086");
  const std::string token = answer["access_token"];

  auto profile = roundTrip(peer_, post("/user/func_access_token_user", "{\"access_token\":\"" + token + "\"}"));
  EXPECT_EQ(profile.json()["city_name"], "杭州");

  auto longLogin = roundTrip(peer_, post("/user/func_long_login", "{\"mobile_tel\":\"13800138000\",\"long_token\":\"" +
                                                                     answer["long_token"].get<std::string>() + "\"}"));
  EXPECT_EQ(longLogin.json()["error_no"], 0);
  EXPECT_NE(longLogin.json()["user_token"], answer["user_token"]);

  auto sms = roundTrip(peer_, post("/user/func_account_sendmsg", R"({"mobile":"13900000001"})"));
  const std::string code = peer_.lastSmsCode("13900000001");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(sms.json()["verify_code"], code);
  auto badCode = roundTrip(peer_, post("/user/func_account_register",
                                      R"({"mobile":"13900000001","verify_code":"x","password":"AB"})"));
  EXPECT_EQ(badCode.json()["error_no"], 1004);
  auto registered = roundTrip(peer_, post("/user/func_account_register", R"({"mobile":"13900000001","verify_code":")" +
                                                                            code + R"(","password":"AB"})"));
  EXPECT_EQ(registered.json()["error_no"], 0);
  EXPECT_FALSE(registered.json()["access_token"].get<std::string>().empty());

  EXPECT_EQ(roundTrip(peer_, get("/user/html/agreement.html")).status, 200);
}

TEST_F(ApiPeerTest, OutsideAccountsBindToANumberSignInAndUnbind) {
  peer_.useDemoOutsideAccounts();
  auto status = [&](const char* channel, const char* openId) {
    return roundTrip(peer_, post("/user/func_social_account_bind_status",
                                 std::string(R"({"channel":")") + channel + R"(","open_id":")" + openId + "\"}"))
        .json()["bind_status"];
  };
  EXPECT_EQ(status("1", "wx-open"), "0");
  auto login = roundTrip(peer_, post("/user/func_login_social_channel", R"({"channel":"1","open_id":"wx-open"})"));
  EXPECT_EQ(login.json()["error_no"], 1008);

  auto unknown = roundTrip(peer_, post("/user/func_social_account_bind",
                                      R"({"mobile_tel":"13900000009","nick_name":"","sex":"","channel":"1","open_id":"wx-open","open_name":"微信用户"})"));
  EXPECT_EQ(unknown.json()["error_no"], 1009);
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
  EXPECT_EQ(info.json()["data_list"][0]["setting_value"], "微信用户");

  auto unbind = roundTrip(peer_, post("/user/func_social_account_unbind", R"({"access_token":")" + token + R"(","channel":"1"})"));
  EXPECT_EQ(unbind.json()["error_no"], 0);
  EXPECT_EQ(status("1", "wx-open"), "0");
  auto again = roundTrip(peer_, post("/user/func_social_account_unbind", R"({"access_token":")" + token + R"(","channel":"1"})"));
  EXPECT_EQ(again.json()["error_no"], 1010);

  roundTrip(peer_, post("/user/func_account_sendmsg", R"({"mobile":"13900000002"})"));
  const std::string code = peer_.lastSmsCode("13900000002");
  auto registered = [&](const char* mobile) {
    return roundTrip(peer_, post("/user/func_query_mobile_registed",
                                 std::string(R"({"mobile":")") + mobile + R"(","verify_code":")" + code + "\"}"))
        .json();
  };
  EXPECT_EQ(registered("13900000002")["mobile_registed"], "0");
  EXPECT_EQ(registered("13800138000")["error_no"], 1004) << "the code belongs to the number it was sent to";
}

TEST_F(ApiPeerTest, TokenEndpointChecksClientFormAndPairsAndQueriesNeedTheBearer) {
  const std::string basic = std::string("Authorization: Basic ") + kCredentials + "\r\n";
  const std::string form = "grant_type=client_credentials&redirect_uri=NKVPro&open_id=ABC-1";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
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

  ASSERT_EQ(peer_.issuedOpenApiTokens().size(), 1u);
  const std::string bearer = "Authorization: Bearer " + peer_.issuedOpenApiTokens()[0] + "\r\n";
  EXPECT_EQ(roundTrip(peer_, get("/quote/v1/real?en_prod_code=600570.SS&fields=prod_name")).status, 401);
  auto real = roundTrip(peer_, get("/quote/v1/real?en_prod_code=600570.SS&fields=prod_name,last_px", bearer));
  EXPECT_EQ(real.json()["data"]["snapshot"]["600570.SS"], (Json{"恒生电子", 35.5}));
  auto wizard = roundTrip(peer_, get("/quote/v1/wizard?prod_code=%E6%81%92%E7%94%9F&data_count=30", bearer));
  EXPECT_EQ(wizard.json()["data"][0]["prod_code"], "600570.SS");
  auto markets = roundTrip(peer_, post("/quote/v1/market/list", "", "application/x-www-form-urlencoded", bearer));
  EXPECT_EQ(markets.json()["data"][1]["finance_mic"], "SZ");
}

TEST_F(ApiPeerTest, ScriptsReplaceTheAnswerOfOneFunction) {
  using Kind = tavi::ApiScript::Kind;
  const std::string request = post("/user/func_friend_add", "{}");
  peer_.script("user", "func_friend_add", tavi::ApiScript::failure(0, "", 7, "积分不足"));
  auto ext = roundTrip(peer_, request).json();
  EXPECT_EQ(ext["ext_error_no"], 7);
  EXPECT_EQ(ext["ext_error_info"], "积分不足");

  peer_.script("user", "func_friend_add", tavi::ApiScript::signedInElsewhere());
  EXPECT_EQ(roundTrip(peer_, request).json()["error_no"], 20);

  auto status = tavi::ApiScript::of(Kind::Status);
  status.status = 503;
  peer_.script("user", "func_friend_add", status);
  EXPECT_EQ(roundTrip(peer_, request).status, 503);

  peer_.script("user", "func_friend_add", tavi::ApiScript::of(Kind::NotJson));
  auto notJson = roundTrip(peer_, request);
  EXPECT_NE(notJson.head.find("application/json"), std::string::npos);
  EXPECT_TRUE(notJson.json().is_discarded());

  peer_.script("user", "func_friend_add", tavi::ApiScript::of(Kind::WrongContentType));
  EXPECT_NE(roundTrip(peer_, request).head.find("text/plain"), std::string::npos);

  peer_.script("user", "func_friend_add", tavi::ApiScript::of(Kind::Drop));
  EXPECT_TRUE(roundTrip(peer_, request).body.empty());

  peer_.clearScripts();
  EXPECT_EQ(roundTrip(peer_, request).json()["error_no"], 0);
}

TEST_F(ApiPeerTest, ServesTheF10PagesAndTheAnnouncementDocumentsItWasGiven) {
  for (const char* path : {"/apps/minfo/f10.html", "/apps/minfo/hkf10.html"}) {
    auto page = roundTrip(peer_, get(std::string(path) + "?s=600000&p=FDYQ_8881&u=10086&v=1.0&n=getDate()"));
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_NE(page.head.find("text/html"), std::string::npos) << path;
    EXPECT_NE(page.body.find("id=\"xxx\""), std::string::npos) << path;
  }
  peer_.setWebPage("/apps/minfo/f10.html", "<p>own</p>");
  EXPECT_EQ(roundTrip(peer_, get("/apps/minfo/f10.html")).body, "<p>own</p>");
  peer_.addAnnouncementDocument("00001.HK", "5123", "%PDF-1.4 x");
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
  EXPECT_EQ(peer.baseUrl().rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_FALSE(peer.caCertificatePath().empty());
}

}  // namespace

namespace {

// Favourites kept per user: what one user saves and deletes is what the same user's query lists,
// and nobody else's list moves.
TEST_F(ApiPeerTest, KeptFavouritesAgreeAcrossQuerySaveAndDeletePerUser) {
  peer_.keepFavourites(10086, "at-a", Json::array({Json{{"stock_code", "600570"}, {"stock_market", "XSHG"}}}));
  peer_.keepFavourites(10087, "at-b", Json::array());
  auto call = [&](const char* function, const std::string& body) {
    return roundTrip(peer_, post(std::string("/user/") + function, body)).json();
  };
  auto codes = [&](const char* user) {
    std::vector<std::string> out;
    const Json answer = call("func_user_stock_query", std::string(R"({"access_token":"at-a","user_id":)") + user + "}");
    for (const auto& f : answer["data_list"]) {
      out.push_back(f["stock_code"].get<std::string>() + "/" + f["stock_market"].get<std::string>());
    }
    return out;
  };
  struct Step {
    const char* function;
    const char* body;
    int64_t errorNo;
    std::vector<std::string> userA;
    std::vector<std::string> userB;
  };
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
      {"func_user_stock_save", R"({"access_token":"at-x","stock_code":"600000","stock_market":"XSHG"})", 4,
       {"00700/XHKG-M.ES"}, {"000001/XSHE"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.body);
    EXPECT_EQ(call(step.function, step.body)["error_no"], step.errorNo);
    EXPECT_EQ(codes("10086"), step.userA);
    EXPECT_EQ(codes("10087"), step.userB);
  }
  EXPECT_EQ(peer_.favourites(10087).size(), 1u);
  peer_.script("user", "func_user_stock_delete", tavi::ApiScript::failure(6, "删除失败"));
  EXPECT_EQ(call("func_user_stock_delete", R"({"access_token":"at-b","stock_code":"000001","stock_market":"XSHE"})")["error_no"], 6);
  EXPECT_EQ(codes("10087"), (std::vector<std::string>{"000001/XSHE"})) << "a scripted failure changes nothing";
}

}  // namespace
