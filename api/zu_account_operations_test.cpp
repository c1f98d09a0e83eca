// The trade, account and sign-in, profile and news-channel operations: what each sends, checked
// against what the peer recorded, and the operations with answer steps of their own.
#include "api/api_test_support.h"
#include "api/zu_https_request_manager.h"

namespace zu_account_operations_test {

using api_testing::Json;
using api_testing::Outcome;
using tavi::ApiScript;

// One table entry of expectRows: call starts the operation on the client with the block it is
// handed, node and function name the address the request must reach, and body is the JSON the peer
// must have recorded there.
struct Row {
  const char* name;
  std::function<void(ZUHttpsRequestManager&, ZUCompleteBlock)> call;
  const char* node;
  const char* function;
  Json body;  // exactly, keys in order
};

// Fixture whose peer_ answers the client's calls and records what was sent, while the tests share
// one process-wide client and profile. Whatever a test needs in the profile it sets itself,
// through signIn or the setters.
class AccountOperationsTest : public testing::Test, public api_testing::ApiFixture {
 protected:
  // The client outlives the single test, so the HTTP session it kept is dropped here and the next
  // call makes a new one; nothing else in the client is reset.
  AccountOperationsTest() { client_.resetSessionForTesting(); }

  // Runs the rows one after another, waiting for each outcome before the next call. A row passes
  // only on a successful answer, so the test has to sign in first and give the peer a fixture for
  // any function that would refuse the made-up values.
  void expectRows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
      // Requests of earlier rows have to go: func_account_update, for one, is the target of four
      // rows, and the count of one below would take in all of them.
      peer_.clearRequests();
      Outcome outcome;
      row.call(client_, outcome.block());
      // ASSERT leaves this helper at the first row that fails, so later rows are skipped, but the
      // calling test body carries on after expectRows.
      ASSERT_TRUE(waitFor(outcome)) << row.name;
      EXPECT_FALSE(outcome.error) << row.name << ": " << outcome.error->localizedDescription;
      const auto sent = peer_.requestsFor(row.node, row.function);
      ASSERT_EQ(sent.size(), 1u) << row.name << " goes to /" << row.node << "/" << row.function;
      // ordered_json compares objects as sequences of pairs, so the same keys in another order
      // fail too, as does a number sent as text (1 against "1").
      EXPECT_EQ(sent[0].json(), row.body) << row.name;
      EXPECT_EQ(outcome.calls, 1) << row.name;
    }
  }

  ZUHttpsRequestManager& client_ = ZUHttpsRequestManager::manager();
};

TEST_F(AccountOperationsTest, TradeOperationsSendTheAccountInUse) {
  signIn("at-t");
  // The local server opens the account at the first sign-in and refuses this: the row pins what is sent.
  peer_.setFixture("user", "func_account_trade_register", Json{{"error_no", 0}, {"error_info", ""}});
  // What signIn leaves in the profile, in the order addCommonTradeParamWithParam writes it. The
  // withdrawable entrusts row passes an empty object and so expects exactly this.
  const Json trade{{"access_token", "at-t"}, {"busin_account", "S10086"}, {"password", "470258"}, {"company_id", "9999"}};
  // Repeats the client's merge for the expected body: a key already there keeps its place and
  // takes the profile's value, a new one goes to the end. {busin_account, x} thus becomes
  // busin_account, x, access_token, password, company_id.
  auto with = [&](Json body) {
    for (auto& [key, value] : trade.items()) body[key] = value;
    return body;
  };
  // The balance query passes "other" as the account and must still send S10086, whereas the fund
  // password row must send the caller's "OLD". That body is therefore spelled out instead of going
  // through with, which would overwrite password.
  expectRows({
      {"fund account: the profile's token replaces the given one",
       [](auto& c, auto done) { c.requestCreateFundAccountWithAccessToken("given", done); }, "user",
       "func_account_trade_register", Json{{"access_token", "at-t"}}},
      {"broker list", [](auto& c, auto done) { c.requestBorkerListWithCompleteBlock(done); }, "trade",
       "func_company_query", Json{{"access_token", "at-t"}}},
      {"balance query: the caller's account is replaced",
       [](auto& c, auto done) { c.requestQueryWithQueryType(4, Json{{"busin_account", "other"}, {"x", 1}}, done); },
       "trade", "func_balanceall_qry", with(Json{{"busin_account", "S10086"}, {"x", 1}})},
      {"withdrawable entrusts", [](auto& c, auto done) { c.requestQueryWithQueryType(7, Json::object(), done); },
       "trade", "func_comentrust_detail_qry", trade},
      {"trade login", [](auto& c, auto done) { c.requestTradeLoginParams(Json{{"op_station", "m"}}, done); }, "trade",
       "func_acct_login", with(Json{{"op_station", "m"}})},
      {"entrust", [](auto& c, auto done) { c.requestTradeEntrustParams(Json{{"stock_code", "600570"}}, done); },
       "trade", "func_entrust_save", with(Json{{"stock_code", "600570"}})},
      {"available volume",
       [](auto& c, auto done) { c.requestAviableVolumeWithStockCode("600570", "1", "35.5", "0", done); }, "trade",
       "func_almostbuy_qry",
       with(Json{{"stock_code", "600570"}, {"exchange_type", "1"}, {"entrust_price", "35.5"}, {"entrust_prop", "0"},
                 {"fund_account", "S10086"}})},
      {"cancel", [](auto& c, auto done) { c.requestWithDrawWithEntrustNo("E1", "20261214", done); }, "trade",
       "func_entrust_cancel", with(Json{{"entrust_no", "E1"}, {"init_date", "20261214"}})},
      {"fund password: the current password given goes under password, not the stored one",
       [](auto& c, auto done) { c.requestModifyPasswordWithOldPassword("OLD", "NEW", done); }, "trade",
       "func_fundaccount_resetpwd",
       Json{{"busin_account", "S10086"}, {"password", "OLD"}, {"new_password", "NEW"}, {"company_id", "9999"},
            {"fund_account", "S10086"}, {"access_token", "at-t"}}},
  });
}

TEST_F(AccountOperationsTest, BrokerListHandsOnItsListAndUnknownQueryTypesAreNotSent) {
  signIn();
  Outcome brokers;
  client_.requestBorkerListWithCompleteBlock(brokers.block());
  ASSERT_TRUE(waitFor(brokers));
  EXPECT_EQ(*brokers.result, (Json::array({{{"company_id", "9999"}, {"company_name", "塔维模拟券商"}}})));

  peer_.script("trade", "func_company_query", ApiScript::failure(3, "暂无券商"));
  Outcome failed;
  client_.requestBorkerListWithCompleteBlock(failed.block());
  ASSERT_TRUE(waitFor(failed));
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.error->code, 3);

  Outcome unknown;
  // The trade rows show 4 and 7 as known types; 8 is refused before anything is sent. The refusal
  // completes inside the call, which is why calls is checked without waitFor.
  client_.requestQueryWithQueryType(8, Json::object(), unknown.block());
  EXPECT_EQ(unknown.calls, 1);
  EXPECT_EQ(unknown.error->code, kZUErrorNotSent);
  client_.requestBorkerListWithCompleteBlock(nullptr);  // a missing completion is allowed
  // Three is the sum of this test's broker calls: the list, the scripted failure and the one
  // without a block. With no completion to wait for, the peer's record is the sign that the last
  // call went out.
  waitFor([&] { return peer_.requestsFor("trade", "func_company_query").size() == 3; });
}

TEST_F(AccountOperationsTest, AccountOperationsSendTheirRowsKeys) {
  signIn("at-a");
  auto& profile = ZUProfileManager::manager();
  // The long login operation takes no argument but the block; its row expects this number as
  // mobile_tel and the token below as long_token.
  profile.setMobile_no("13800138000");
  profile.setLongToken("lt-a");
  peer_.setFixture("user", "func_check_verify", Json{{"error_no", 0}});
  // Made-up codes and outside-account tokens: these answer plainly, for the rows pin what is sent.
  for (const char* function : {"func_user_reset_passwd", "func_social_account_bind", "func_social_account_bind_airline",
                               "func_social_account_unbind", "func_social_account_info"}) {
    peer_.setFixture("user", function, Json{{"error_no", 0}, {"error_info", ""}});
  }
  // The phone number's key differs by function: mobile for the SMS check and the registered query,
  // mobile_tel for the reset, the two bindings and the long login. The exact comparison keeps them
  // from being mixed up.
  expectRows({
      {"device token", [](auto& c, auto done) { c.requestUpdateDeviceTokenWithToken("ab01", 0, done); }, "user",
       "func_device_token_update", Json{{"access_token", "at-a"}, {"terminal_type", 0}, {"device_token", "ab01"}}},
      {"check SMS", [](auto& c, auto done) { c.requestCheckSMSWithMobile("13900000000", "123456", done); }, "user",
       "func_check_verify", Json{{"mobile", "13900000000"}, {"verify_code", "123456"}}},
      {"reset password", [](auto& c, auto done) { c.requestResetPasswdWithMobile("139", "NEWMD5", "654321", done); },
       "user", "func_user_reset_passwd", Json{{"mobile_tel", "139"}, {"verify_code", "654321"}, {"password", "NEWMD5"}}},
      {"registered?", [](auto& c, auto done) { c.requestIfMobileRegisteredWithMobile("139", "1", done); }, "user",
       "func_query_mobile_registed", Json{{"mobile", "139"}, {"verify_code", "1"}}},
      {"outside sign-in", [](auto& c, auto done) { c.requestThirdPartyLoginWithOpenID("oid", "1", done); }, "user",
       "func_login_social_channel", Json{{"channel", "1"}, {"open_id", "oid"}}},
      {"bound?", [](auto& c, auto done) { c.requestThirdPartIfBindedWithChannel("2", "oid", done); }, "user",
       "func_social_account_bind_status", Json{{"channel", "2"}, {"open_id", "oid"}}},
      {"first binding: six keys",
       [](auto& c, auto done) { c.requestThirdPartBindWithMobileNum("139", "昵称", "1", "3", "uid", "微博名", done); },
       "user", "func_social_account_bind",
       Json{{"mobile_tel", "139"}, {"nick_name", "昵称"}, {"sex", "1"}, {"channel", "3"}, {"open_id", "uid"},
            {"open_name", "微博名"}}},
      {"binding while signed in: seven keys",
       [](auto& c, auto done) {
         // The token is the argument "tok" and goes out as given, although the profile holds at-a;
         // compare the trade rows, where the profile's token replaces the caller's.
         c.requestLoginThirdPartBindWithMobileNum("139", "昵称", "0", "1", "oid", "微信名", "tok", done);
       },
       "user", "func_social_account_bind_airline",
       Json{{"mobile_tel", "139"}, {"nick_name", "昵称"}, {"sex", "0"}, {"channel", "1"}, {"open_id", "oid"},
            {"open_name", "微信名"}, {"access_token", "tok"}}},
      {"unbind", [](auto& c, auto done) { c.requestThirdPartUnbindingWithToken("tok", "2", done); }, "user",
       "func_social_account_unbind", Json{{"access_token", "tok"}, {"channel", "2"}}},
      {"bind info", [](auto& c, auto done) { c.requestUserBindInfoWithToken("tok", "1", done); }, "user",
       "func_social_account_info", Json{{"access_token", "tok"}, {"channel", "1"}}},
      {"long login", [](auto& c, auto done) { c.requestLongLoginWithCompleteBlock(done); }, "user", "func_long_login",
       Json{{"mobile_tel", "13800138000"}, {"long_token", "lt-a"}}},
  });
}

TEST_F(AccountOperationsTest, DemoSignInRegistrationAndProfileRoundTrip) {
  Outcome wrong;
  client_.requestLoginWithMobile("13800138000", "E1C52139B8D8CDCF0BC5D431790DC9BD", wrong.block());
  ASSERT_TRUE(waitFor(wrong));
  EXPECT_EQ(wrong.error->code, 1001);
  EXPECT_EQ(hudShown(), std::make_pair(std::string("手机号或密码错误"), false));

  Outcome code;
  // This call has to precede the registration: it makes the peer issue the code that lastSmsCode
  // reads back for the same number.
  client_.requestSMSWithMobile("13900000009", code.block());
  ASSERT_TRUE(waitFor(code));
  EXPECT_EQ(*code.result, Json("")) << "the code goes to the phone, not into the answer";

  Outcome registered;
  client_.requestRegisterUserWithDataDictionary(Json{{"mobile", "13900000009"},
                                                     {"verify_code", peer_.lastSmsCode("13900000009")},
                                                     {"password", "MD5"},
                                                     {"nick_name", "新人"}},
                                                registered.block());
  ASSERT_TRUE(waitFor(registered));
  // ASSERT, because the result is dereferenced next and is absent whenever there is an error.
  ASSERT_FALSE(registered.error);
  auto& profile = ZUProfileManager::manager();
  // Registering hands back the user's data; storing it in the profile is a step of the caller's,
  // and the token dereferenced for the next call is read from that profile.
  profile.saveUserInfoFromDictionary(*registered.result);
  EXPECT_TRUE(profile.isUserLogin());

  Outcome info;
  client_.requestSearchUserDataWithToken(*profile.accessToken(), info.block());
  ASSERT_TRUE(waitFor(info));
  EXPECT_EQ((*info.result)["mobile_no"], "13900000009");
}

TEST_F(AccountOperationsTest, SmsSuccessWithoutCodeIsAnEmptyValueAndFailureIsTheError) {
  // Three answers to the same call follow: a success with a code, a success without one, and a
  // failure. Setting the fixture again replaces the earlier one, and the script then decides the
  // last answer.
  peer_.setFixture("user", "func_account_sendmsg", Json{{"error_no", 0}, {"verify_code", "246810"}});
  Outcome code;
  client_.requestSMSWithMobile("13900000001", code.block());
  ASSERT_TRUE(waitFor(code));
  EXPECT_EQ(code.result, Json("246810")) << "the result is the code alone";

  peer_.setFixture("user", "func_account_sendmsg", Json{{"error_no", 0}});
  Outcome empty;
  client_.requestSMSWithMobile("13900000001", empty.block());
  ASSERT_TRUE(waitFor(empty));
  // An empty text, not an absent result: a judged answer gives exactly one of result and error, so
  // a success with neither would break what callers rely on.
  EXPECT_EQ(empty.result, Json(""));
  EXPECT_FALSE(empty.error);

  peer_.script("user", "func_account_sendmsg", ApiScript::failure(8, "发送过于频繁"));
  Outcome failed;
  client_.requestSMSWithMobile("13900000001", failed.block());
  ASSERT_TRUE(waitFor(failed));
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.error->localizedDescription, "发送过于频繁");
}

TEST_F(AccountOperationsTest, LongLoginRenewsThePairOnlyFromASuccessfulAnswerAndNeverJudges) {
  Outcome signedOut;
  client_.requestLongLoginWithCompleteBlock(signedOut.block());
  EXPECT_EQ(signedOut.calls, 1);
  EXPECT_EQ(signedOut.error->code, kZUErrorNotSent);
  EXPECT_TRUE(peer_.requests().empty());

  signIn();
  auto& profile = ZUProfileManager::manager();
  struct Case {
    const char* name;
    Json answer;
    std::optional<std::string> authID, userToken;
  };
  // The cases run on one signed-in profile, so their order counts: the first three must leave
  // signIn's auth-test and ut-test in place, and only the last replaces them. Its error_no is the
  // text "0", which reads as the number 0 and so counts as success.
  const Case cases[] = {
      {"failed answer with a pair", Json{{"error_no", 5}, {"auth_id", "bad"}, {"user_token", "bad"}}, "auth-test",
       "ut-test"},
      {"success without the pair", Json{{"error_no", 0}}, "auth-test", "ut-test"},
      {"error 20 is not judged", Json{{"error_no", 20}}, "auth-test", "ut-test"},
      {"success with the pair", Json{{"error_no", "0"}, {"auth_id", "a2"}, {"user_token", "u2"}}, "a2", "u2"},
  };
  for (const auto& c : cases) {
    peer_.setFixture("user", "func_long_login", c.answer);
    Outcome outcome;
    client_.requestLongLoginWithCompleteBlock(outcome.block());
    ASSERT_TRUE(waitFor(outcome)) << c.name;
    // The answer comes back whole as the result even when it reports 5 or 20, and error stays
    // empty, so a caller has to read error_no itself to learn of a failure.
    EXPECT_EQ(outcome.result, c.answer) << c.name;
    EXPECT_FALSE(outcome.error) << c.name;
    EXPECT_EQ(profile.authID(), c.authID) << c.name;
    EXPECT_EQ(profile.userToken(), c.userToken) << c.name;
    // Ordinary judging of error 20 would show a message and sign the user out; neither may have
    // happened here.
    EXPECT_FALSE(hudShown()) << c.name;
    EXPECT_TRUE(profile.isUserLogin()) << c.name;
  }
  peer_.script("user", "func_long_login", ApiScript::of(ApiScript::Kind::Drop));
  Outcome lost;
  client_.requestLongLoginWithCompleteBlock(lost.block());
  ASSERT_TRUE(waitFor(lost));
  EXPECT_FALSE(lost.result);
  EXPECT_NE(lost.error->domain, kZUServerErrorDomain) << "the HTTP client's own error";
}

TEST_F(AccountOperationsTest, SignOutPassesTheAnswerAsItCameAndIsGuardedBySignIn) {
  Outcome signedOut;
  client_.requestUserLogoutCompleteBlock(signedOut.block());
  EXPECT_EQ(signedOut.calls, 1);
  EXPECT_EQ(signedOut.error->code, kZUErrorNotSent);

  signIn("at-s");
  // 20 is the number that makes judged calls sign the user out. For a sign-out it must be handed
  // on as an ordinary result: no error, no message and no stop of the polling.
  peer_.setFixture("user", "func_user_token_logout", Json{{"error_no", 20}});
  Outcome elsewhere;
  client_.requestUserLogoutCompleteBlock(elsewhere.block());
  ASSERT_TRUE(waitFor(elsewhere));
  // Parentheses around the braces keep their commas from being taken as separators between the
  // macro's arguments.
  EXPECT_EQ(elsewhere.result, (Json{{"error_no", 20}}));
  EXPECT_FALSE(elsewhere.error);
  EXPECT_FALSE(hudShown());
  EXPECT_EQ(hooks_.stopPolling, 0);
  EXPECT_EQ(peer_.lastBody("user", "func_user_token_logout"), (Json{{"access_token", "at-s"}, {"user_token", "ut-test"}}));

  peer_.script("user", "func_user_token_logout", ApiScript::of(ApiScript::Kind::Drop));
  Outcome lost;
  client_.requestUserLogoutCompleteBlock(lost.block());
  ASSERT_TRUE(waitFor(lost));
  EXPECT_FALSE(lost.result);
  EXPECT_TRUE(lost.error);
}

TEST_F(AccountOperationsTest, DeviceTokenWithErrorTwentyRunsTheSequenceOnce) {
  Outcome signedOut;
  client_.requestUpdateDeviceTokenWithToken("ab", 0, signedOut.block());
  ASSERT_TRUE(signedOut.error);
  EXPECT_EQ(signedOut.error->code, kZUErrorNotSent);
  EXPECT_TRUE(signedOut.error->told) << "nobody to tell";
  EXPECT_TRUE(peer_.requestsFor("user", "func_device_token_update").empty());

  signIn();
  peer_.script("user", "func_device_token_update", ApiScript::signedInElsewhere());
  // Without a block the answer still has to be judged: signing out and stopping the polling are
  // the request layer's work and do not depend on a completion.
  client_.requestUpdateDeviceTokenWithToken("ab", 0, nullptr);
  ASSERT_TRUE(waitFor([&] { return hooks_.stopPolling > 0; }));
  // Moves the clock past the 1.0 second delay that runSignedInElsewhereSequence gives the sign-in
  // screen, with 0.05 to spare.
  tavi::advanceClock(1.05);
  EXPECT_EQ(hooks_.stopPolling, 1);
  EXPECT_EQ(hooks_.showLogin, 1);
}

TEST_F(AccountOperationsTest, ProfileAndNewsChannelOperationsSendTheirRowsKeys) {
  signIn("at-p");
  for (const char* function : {"func_access_token_user", "func_account_update", "func_user_setting_update",
                               "func_user_setting_query", "func_user_verified_info", "func_user_check_code"}) {
    peer_.setFixture("user", function, Json{{"error_no", 0}});
  }
  auto& profile = ZUProfileManager::manager();
  // Values that differ from signIn's ut-test and auth-test, so the second phone check shows that
  // it reads the profile at the time of the call.
  profile.setUserToken("ut-p");
  profile.setAuthID("auth-p");
  // Numbers stay JSON numbers (channel_id 11, setting_value 1), and the region goes out as one
  // request with both names; two separate updates would fail the count of one.
  expectRows({
      {"own profile", [](auto& c, auto done) { c.requestSearchUserDataWithToken("at-p", done); }, "user",
       "func_access_token_user", Json{{"access_token", "at-p"}}},
      {"nickname: two keys", [](auto& c, auto done) { c.requestUpdateUserDataWithToken("at-p", "nick_name", "新名", done); },
       "user", "func_account_update", Json{{"access_token", "at-p"}, {"nick_name", "新名"}}},
      {"signature", [](auto& c, auto done) { c.requestUpdateUserDataWithToken("at-p", "profile", "签名", done); }, "user",
       "func_account_update", Json{{"access_token", "at-p"}, {"profile", "签名"}}},
      {"avatar", [](auto& c, auto done) { c.requestUpdateUserDataWithToken("at-p", "avastar", "f-1", done); }, "user",
       "func_account_update", Json{{"access_token", "at-p"}, {"avastar", "f-1"}}},
      {"region in one body", [](auto& c, auto done) { c.requestUpdateRegionWithToken("at-p", "浙江", "杭州", done); },
       "user", "func_account_update", Json{{"access_token", "at-p"}, {"province_name", "浙江"}, {"city_name", "杭州"}}},
      {"setting update",
       [](auto& c, auto done) { c.requestUpdateUserSettingWithToken("at-p", "customsetting.privacy", 1, done); },
       "user", "func_user_setting_update",
       Json{{"access_token", "at-p"}, {"setting_key", "customsetting.privacy"}, {"setting_value", 1}}},
      {"setting query", [](auto& c, auto done) { c.requestUserSettingWithToken("at-p", "customsetting.privacy", done); },
       "user", "func_user_setting_query", Json{{"access_token", "at-p"}, {"setting_key", "customsetting.privacy"}}},
      {"phone check one",
       [](auto& c, auto done) { c.requestchangePhoneNumberCheckInformation("13900000000", "PWD", done); }, "user",
       "func_user_verified_info", Json{{"access_token", "at-p"}, {"mobile_tel", "13900000000"}, {"password", "PWD"}}},
      {"phone check two: three keys from the profile",
       [](auto& c, auto done) { c.requestchangePhoneNumberCheckVerificationCode("1234", "13900000000", done); }, "user",
       "func_user_check_code",
       Json{{"access_token", "at-p"}, {"mobile", "13900000000"}, {"verify_code", "1234"}, {"user_token", "ut-p"},
            {"auth_id", "auth-p"}}},
      {"channel groups", [](auto& c, auto done) { c.requestConsultingClassificationQueryWithToken("at-p", done); },
       "user", "func_channel_class_query", Json{{"access_token", "at-p"}}},
      {"channels", [](auto& c, auto done) { c.requestConsultingClassificationDetailsWithToken("at-p", 1, done); },
       "user", "func_channels_query", Json{{"access_token", "at-p"}, {"channel_group_id", 1}}},
      {"channel header", [](auto& c, auto done) { c.requestConsuilingDetailsHeaderInfoWithToken("at-p", 11, done); },
       "user", "func_channel_info", Json{{"access_token", "at-p"}, {"channel_id", 11}}},
      {"articles", [](auto& c, auto done) { c.requestConsuilingDetailsWithToken("at-p", 11, 20, done); }, "user",
       "func_article_query", Json{{"access_token", "at-p"}, {"channel_id", 11}, {"request_num", 20}}},
      {"upvote", [](auto& c, auto done) { c.requestConsuilingDetailsPraiseWithToken("at-p", 501, done); }, "user",
       "func_article_upvote", Json{{"access_token", "at-p"}, {"article_id", 501}}},
      {"upvote cancel", [](auto& c, auto done) { c.requestConsuilingDetailsCanlePraiseWithToken("at-p", 501, done); },
       "user", "func_article_upvote_cancel", Json{{"access_token", "at-p"}, {"article_id", 501}}},
      {"subscription to the named function",
       [](auto& c, auto done) { c.requestConsultingSubscriptionWithToken("at-p", 11, "func_channel_unpush", done); },
       "user", "func_channel_unpush", Json{{"access_token", "at-p"}, {"channel_id", 11}}},
  });
  Outcome unknown;
  // birthday is none of the three fields the rows pass (nick_name, profile, avastar) and is
  // refused inside the call, so no wait is needed.
  client_.requestUpdateUserDataWithToken("at-p", "birthday", "1990", unknown.block());
  EXPECT_EQ(unknown.error->code, kZUErrorNotSent);
}

}  // namespace zu_account_operations_test
