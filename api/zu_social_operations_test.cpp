// Matching, friends and settings, stocks and dynamics, groups and inquiries: what each operation
// sends, checked against what the peer recorded, and the operations that read their answers.
#include "api/api_test_support.h"
#include "api/zu_https_request_manager.h"

namespace zu_social_operations_test {

using api_testing::Json;
using api_testing::Outcome;
using tavi::ApiScript;

// One expected request: the operation to run, where it has to arrive and the body it has to carry.
// expectRows runs a table of these one after another.
struct Row {
  // Appears only in failure messages, to tell which row of a table went wrong.
  const char* name;
  // Receives the client and the completion as arguments, so a row captures nothing and can be
  // written as a generic lambda.
  std::function<void(ZUHttpsRequestManager&, ZUCompleteBlock)> call;
  // First part of the path, "user" or "trade" in these tables; a call sent to the wrong node finds
  // no recorded request and fails the row.
  const char* node;
  const char* function;
  Json body;  // exactly, keys in order
};

// Combines the googletest fixture with ApiFixture, which supplies the recording peer, the sign-in
// and the waiting. The constructor gives the peer standing answers, so that the tables can check
// requests without depending on demo data.
class SocialOperationsTest : public testing::Test, public api_testing::ApiFixture {
 protected:
  // client_ is declared further down but is bound before this body runs, so it can be used here.
  SocialOperationsTest() {
    // The manager is a singleton shared by the tests of the process, so session state left by an
    // earlier test has to go before this one signs in.
    client_.resetSessionForTesting();
    // The same token text is written into object() and params(); changing it here means changing
    // it there too.
    signIn("at-s");
    // The settings functions answer as fixtures here, not as the peer's demo users.
    for (const char* function : {"func_user_setting_query", "func_user_setting_update"}) {
      // The empty data_list makes these answers succeed without content. Tests that need other
      // content set their own fixture over this one.
      peer_.setFixture("user", function, Json{{"error_no", 0}, {"data_list", Json::array()}});
    }
    // So do the matching functions, which the demo world answers only for its signed-in users.
    for (const char* function : {"func_active_match_word", "func_close_match_word", "func_match_word_friend",
                                 "func_match_stock_position", "func_new_match_query", "func_new_match_clear",
                                 "func_friend_add", "func_friend_action", "func_query_match_user"}) {
      peer_.setFixture("user", function, Json{{"error_no", 0}, {"error_info", ""}, {"data_list", Json::array()}});
    }
    // And the group changes and the paid listen-in, which the server refuses for a token of no user.
    for (const char* function : {"func_create_group", "func_join_group", "func_quit_group", "func_refresh_group",
                                 "func_track_status_query", "func_track_eavesdrop"}) {
      peer_.setFixture("user", function, Json{{"error_no", 0}, {"error_info", ""}});
    }
    // ListOperationsHandOnTheirDataList compares its result with exactly this one user, so the two
    // have to change together.
    peer_.setFixture("user", "func_query_nearby_user",
                     Json{{"error_no", 0}, {"error_info", ""}, {"data_list", {{{"user_id", 10088}, {"nick_name", "邻座"}}}}});
  }

  // The rows below pin what is sent: these functions answer plainly, not as the demo world would to
  // the rows' made-up users and inquiries.
  void answerPlainly(std::initializer_list<const char*> functions) {
    // Sets a success without data_list for the given functions. It has to run before expectRows,
    // which treats an error answer as a failed row.
    for (const char* function : functions) peer_.setFixture("user", function, Json{{"error_no", 0}, {"error_info", ""}});
  }

  // Runs the rows in order and waits for each before starting the next. The ASSERT lines leave
  // only this helper: the remaining rows are skipped, but the calling test goes on.
  void expectRows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
      // Forgets the requests of the row before, so that the count of one below is about this row
      // alone, even where two rows use the same function.
      peer_.clearRequests();
      Outcome outcome;
      row.call(client_, outcome.block());
      // The completion comes later, so nothing can be checked before it has arrived.
      ASSERT_TRUE(waitFor(outcome)) << row.name;
      // The message after << is evaluated only when the expectation fails, which is when error is
      // set, so reading through it is sound.
      EXPECT_FALSE(outcome.error) << row.name << ": " << outcome.error->localizedDescription;
      const auto sent = peer_.requestsFor(row.node, row.function);
      // Exactly one request: none means a wrong path or an unsent call, two would mean a repeat.
      // It is an ASSERT because sent[0] is read next.
      ASSERT_EQ(sent.size(), 1u) << row.name << " goes to /" << row.node << "/" << row.function;
      EXPECT_EQ(sent[0].json(), row.body) << row.name;
    }
  }

  // The request-object body: the token first, then the row's keys.
  static Json object(Json keys) {
    // Builds the expected body on its own and does not call the code under test. An empty object
    // gives the token alone, as for the banner query.
    Json body{{"access_token", "at-s"}};
    for (auto& [key, value] : keys.items()) body[key] = value;
    return body;
  }
  // The parameter-style body: the caller's keys, then the token.
  static Json params(Json keys) {
    // An access_token already among the keys would be overwritten where it stands; otherwise it
    // lands at the end.
    keys["access_token"] = "at-s";
    return keys;
  }

  // A reference to the one shared manager, not a client of the test's own, which is why the
  // constructor resets its session.
  ZUHttpsRequestManager& client_ = ZUHttpsRequestManager::manager();
};

// Covers both body styles for matching: object() rows expect the token first, params() rows expect
// it last.
TEST_F(SocialOperationsTest, MatchingOperations) {
  // In the face-to-face row the arguments are 120.1 then 30.2 and the body must show user_lat 30.2
  // first, which catches swapped coordinates. The last row starts from api_version "0.9" and must
  // send "1.0" in the same place, on node "trade".
  expectRows({
      {"pass word on", [](auto& c, auto d) { c.requestActiveMatchWordWithCompleteBlock(d); }, "user",
       "func_active_match_word", object(Json::object())},
      {"pass word off", [](auto& c, auto d) { c.requestCloseMatchWordWithCompleteBlock(d); }, "user",
       "func_close_match_word", object(Json::object())},
      {"match by code", [](auto& c, auto d) { c.requestMatchWordFriendWithMatchWord("芝麻", "3", d); }, "user",
       "func_match_word_friend", object(Json{{"user_matchcode", "芝麻"}, {"match_flag", "3"}})},
      {"user by word", [](auto& c, auto d) { c.requestUserInfoWithMatchWord("芝麻", d); }, "user", "func_user_query",
       object(Json{{"match_word", "芝麻"}})},
      {"face to face: latitude under user_lat whatever the order",
       [](auto& c, auto d) { c.requstNearbyUsersWithMatchFlag(2, 120.1, 30.2, 60, d); }, "user",
       "func_query_nearby_user",
       object(Json{{"match_flag", 2}, {"user_lat", 30.2}, {"user_lng", 120.1}, {"distance", 60.0}})},
      {"nearby people",
       [](auto& c, auto d) { c.requestNearbyUsersWithInfo(Json{{"match_flag", "2"}, {"distance", "10000"}}, d); },
       "user", "func_query_nearby_user", params(Json{{"match_flag", "2"}, {"distance", "10000"}})},
      {"shared holdings",
       [](auto& c, auto d) { c.requestUserListOfMatchStockWithStocks(Json{"600570"}, 120.1, 30.2, 1000, d); }, "user",
       "func_match_stock_position",
       object(Json{{"user_stockcodes", {"600570"}}, {"user_lat", 30.2}, {"user_lng", 120.1}, {"distance", 1000.0}})},
      {"new matches: only the token", [](auto& c, auto d) { c.requestNewMatchListCompleteBlock(d); }, "user",
       "func_new_match_query", params(Json::object())},
      {"match count", [](auto& c, auto d) { c.requestMatchCountCompleteBlock(d); }, "user", "func_new_match_count",
       params(Json::object())},
      {"clear matches", [](auto& c, auto d) { c.requestClearMatchListCompleteBlock(d); }, "user",
       "func_new_match_clear", params(Json::object())},
      {"versioned call replaces api_version",
       [](auto& c, auto d) { c.requestTaviServerWithParams(Json{{"api_version", "0.9"}, {"q", 1}}, "trade", "func_acct_login", d); },
       "trade", "func_acct_login", params(Json{{"api_version", "1.0"}, {"q", 1}})},
  });
}

// Checks the Hand::DataList side: the list is unwrapped, a missing list turns into an empty one,
// and a refusal passes on its code without a result.
TEST_F(SocialOperationsTest, ListOperationsHandOnTheirDataList) {
  Outcome nearby;
  client_.requstNearbyUsersWithMatchFlag(2, 120.1, 30.2, 60, nearby.block());
  ASSERT_TRUE(waitFor(nearby));
  // The result equals the bare array; error_no and error_info of the fixture are no longer around
  // it.
  EXPECT_EQ(*nearby.result, (Json::array({{{"user_id", 10088}, {"nick_name", "邻座"}}})));

  // The two holdings queries send the same request and hand on the same list.
  Outcome list, other;
  // Both queries are started before either is waited for, so each needs an Outcome of its own and
  // the wait below asks for both.
  client_.requestUserStockListByUserId(7, list.block());
  client_.requestOtherUserStockQueryWithUserId(7, other.block());
  ASSERT_TRUE(waitFor([&] { return list.calls && other.calls; }));
  EXPECT_EQ(list.result, other.result);
  const auto sent = peer_.requestsFor("user", "func_stock_position_qry");
  ASSERT_EQ(sent.size(), 2u);
  // Which of the two arrived first does not matter, since the bodies have to be equal.
  EXPECT_EQ(sent[0].json(), sent[1].json());

  // A good answer without a list hands on an empty one.
  peer_.setFixture("user", "func_transfer_qry", Json{{"error_no", 0}});
  // The fixture has only error_no, so the empty array checked below was made on the client side.
  Outcome empty;
  client_.requestUserTransferQueryWithUserId(7, empty.block());
  ASSERT_TRUE(waitFor(empty));
  EXPECT_EQ(empty.result, Json::array());
  EXPECT_FALSE(empty.error);

  // The scripted refusal carries code 4, and the same 4 has to reach the completion in place of
  // any result.
  peer_.script("user", "func_user_stock_query", ApiScript::failure(4, "无权限"));
  Outcome failed;
  client_.requestFavStocksWithUserId(7, failed.block());
  ASSERT_TRUE(waitFor(failed));
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.error->code, 4);
}

// Runs the status query against differing answers and checks the flag made from each, then the
// body sent and a refused query.
TEST_F(SocialOperationsTest, PassWordStatusReadsTheFirstSettingValue) {
  // Pairs an answer of the settings query with the flag it has to produce; name labels the failure
  // message.
  struct Case {
    const char* name;
    Json answer;
    bool flag;
  };
  // The first two rows fix the default: without a stored setting the pass word counts as on. The
  // others show that only the value 1 does, as number or text, so "2" gives false.
  const Case cases[] = {
      {"empty list", Json{{"error_no", 0}, {"data_list", Json::array()}}, true},
      {"no list", Json{{"error_no", 0}}, true},
      {"text 1", Json{{"error_no", 0}, {"data_list", {{{"setting_value", "1"}}}}}, true},
      {"number 1", Json{{"error_no", 0}, {"data_list", {{{"setting_value", 1}}}}}, true},
      {"0", Json{{"error_no", 0}, {"data_list", {{{"setting_value", 0}}}}}, false},
      {"text 2", Json{{"error_no", 0}, {"data_list", {{{"setting_value", "2"}}}}}, false},
  };
  for (const auto& c : cases) {
    peer_.setFixture("user", "func_user_setting_query", c.answer);
    // Optional, so that a block that never ran cannot be taken for one that reported false.
    std::optional<bool> flag;
    int calls = 0;
    // The block writes to locals of this loop by reference, so the wait below has to see it run
    // before the iteration ends.
    client_.requestMatchWordActiveStatusWithCompleteBlock([&](bool f, const std::optional<ZUError>& e) {
      ++calls;
      flag = f;
      EXPECT_FALSE(e) << c.name;
    });
    ASSERT_TRUE(waitFor([&] { return calls > 0; })) << c.name;
    EXPECT_EQ(flag, c.flag) << c.name;
  }
  // Looks at the last of the loop's requests: the token and one setting_key, with no user_id.
  EXPECT_EQ(peer_.lastBody("user", "func_user_setting_query"),
            (Json{{"access_token", "at-s"}, {"setting_key", "customsetting.active_match"}}));
  peer_.script("user", "func_user_setting_query", ApiScript::failure(2, "x"));
  std::optional<bool> failedFlag;
  // Flag and error are folded into one value, which is true only for an on flag without an error.
  client_.requestMatchWordActiveStatusWithCompleteBlock(
      [&](bool f, const std::optional<ZUError>& e) { failedFlag = f && !e; });
  ASSERT_TRUE(waitFor([&] { return failedFlag.has_value(); }));
  EXPECT_FALSE(*failedFlag);
}

// Many operations here come in pairs on one function, once with single arguments and once with the
// caller's info. The rows differ in where the token stands and in the types of the values.
TEST_F(SocialOperationsTest, FriendsUserInformationAndSettings) {
  // These functions get plain answers because the rows use invented ids such as 3 and 5; an error
  // for an unknown user would fail the row.
  answerPlainly({"func_user_query", "func_user_privacy_setting", "func_query_user_privacy_setting"});
  expectRows({
      {"add by id", [](auto& c, auto d) { c.requestFriendAddWithToUserId(10087, 1, d); }, "user", "func_friend_add",
       object(Json{{"source_channel", 1}, {"to_user_id", 10087}})},
      {"add by info", [](auto& c, auto d) { c.requestAddFriendWithInfo(Json{{"source_channel", "5"}, {"to_user_id", 1}}, d); },
       "user", "func_friend_add", params(Json{{"source_channel", "5"}, {"to_user_id", 1}})},
      {"answer", [](auto& c, auto d) { c.requestAddOrRefuseFriendWithToUserId(10087, 1, d); }, "user",
       "func_friend_action", object(Json{{"to_user_id", 10087}, {"friend_status", 1}})},
      {"answer invitation",
       [](auto& c, auto d) { c.requestAnswerFriendInventWithInfo(Json{{"friend_status", 2}, {"to_user_id", 3}}, d); },
       "user", "func_friend_action", params(Json{{"friend_status", 2}, {"to_user_id", 3}})},
      {"friend list keeps its spelling",
       [](auto& c, auto d) { c.requestFirendListWithInfo(Json{{"firendship_status", "1"}}, d); }, "user",
       "func_friend_query", params(Json{{"firendship_status", "1"}})},
      {"contacts",
       [](auto& c, auto d) { c.requestContactStatesWithInfo(Json{{"contact_mobile_list", {"139"}}}, d); }, "user",
       "func_contacts_query", params(Json{{"contact_mobile_list", {"139"}}})},
      {"delete", [](auto& c, auto d) { c.requestDeleteUserByUserId(10087, d); }, "user", "func_delete_friend_ship",
       object(Json{{"to_user_id", 10087}})},
      {"user by id", [](auto& c, auto d) { c.requestUserInfoWithUserId(10087, d); }, "user", "func_user_query",
       object(Json{{"user_id", 10087}})},
      {"user by info", [](auto& c, auto d) { c.requestUserInfoWithInfo(Json{{"user_id", 5}}, d); }, "user",
       "func_user_query", params(Json{{"user_id", 5}})},
      {"user by mobile", [](auto& c, auto d) { c.requestUserInfoWithModile("13900000000", d); }, "user",
       "func_query_match_user", params(Json{{"mobile", "13900000000"}})},
      {"trade info", [](auto& c, auto d) { c.requestUserTradeInfoWithUserId("10087", d); }, "user",
       "func_query_match_user", params(Json{{"user_id", "10087"}})},
      {"friend setting", [](auto& c, auto d) { c.requestFriendSettingWithInfo(Json{{"to_user_id", 3}}, d); }, "user",
       "func_query_user_privacy_setting", params(Json{{"to_user_id", 3}})},
      {"update friend setting",
       [](auto& c, auto d) {
         // The info is posted in the caller's key order, here to_user_id before setting_key; the
         // remark row further down expects setting_key first.
         c.requestUpdateFriendSettingWithInfo(
             Json{{"to_user_id", 3}, {"setting_key", "friendsetting.friend_remark"}, {"setting_value", "老同学"}}, d);
       },
       "user", "func_user_privacy_setting",
       params(Json{{"to_user_id", 3}, {"setting_key", "friendsetting.friend_remark"}, {"setting_value", "老同学"}})},
      {"subscribe: a number", [](auto& c, auto d) { c.requestAttentionUserWithUserId(3, true, d); }, "user",
       "func_user_privacy_setting",
       object(Json{{"setting_key", "friendsetting.subscribed"}, {"to_user_id", 3}, {"setting_value", 1}})},
      {"unsubscribe", [](auto& c, auto d) { c.requestAttentionUserWithUserId(3, false, d); }, "user",
       "func_user_privacy_setting",
       object(Json{{"setting_key", "friendsetting.subscribed"}, {"to_user_id", 3}, {"setting_value", 0}})},
      {"subscribed?", [](auto& c, auto d) { c.requestAttentionOfUserId(3, d); }, "user",
       "func_query_user_privacy_setting", object(Json{{"setting_key", "friendsetting.subscribed"}, {"to_user_id", 3}})},
      {"remark", [](auto& c, auto d) { c.requestSettingFriendMarkWithUserId(3, "老同学", d); }, "user",
       "func_user_privacy_setting",
       object(Json{{"setting_key", "friendsetting.friend_remark"}, {"to_user_id", 3}, {"setting_value", "老同学"}})},
      {"get remark", [](auto& c, auto d) { c.requestGetFriendMarkWithUserId(3, d); }, "user",
       "func_query_user_privacy_setting",
       object(Json{{"setting_key", "friendsetting.friend_remark"}, {"to_user_id", 3}})},
      {"friend's setting", [](auto& c, auto d) { c.requestFriendSettingFriendUserId(3, "customsetting.background", d); },
       "user", "func_user_setting_query", object(Json{{"setting_key", "customsetting.background"}, {"user_id", 3}})},
  });
  // The update function has its fixture from the constructor, so it needs no plain answer. The
  // value "b2" must stay text.
  expectRows({{"own setting", [](auto& c, auto d) { c.requestUpdateUserSettingWithKey("customsetting.background", "b2", d); },
               "user", "func_user_setting_update",
               object(Json{{"setting_key", "customsetting.background"}, {"setting_value", "b2"}})}});
}

// Tries both match-user queries against two kinds of network failure, four cases in all, and then
// checks that a refusal by the server is not silenced as well.
TEST_F(SocialOperationsTest, TheMatchUserQueriesFailQuietlyWhenTheNetworkDoes) {
  // The screens that ask these say what failed themselves: a network HUD would come first.
  const std::pair<const char*, std::function<void(ZUHttpsRequestManager&, ZUCompleteBlock)>> calls[] = {
      {"user by mobile", [](auto& c, auto d) { c.requestUserInfoWithModile("13900000000", d); }},
      {"trade info", [](auto& c, auto d) { c.requestUserTradeInfoWithUserId(Json(10087), d); }},
  };
  // The names label the failures; each call receives the client and a fresh completion.
  for (const auto& [name, call] : calls) {
    // A bad status and a dropped connection must look alike to the caller: same domain, code -1
    // and same text.
    for (auto kind : {ApiScript::Kind::Status, ApiScript::Kind::Drop}) {
      // Scripted again for every case, as each one needs its own failure.
      peer_.script("user", "func_query_match_user", ApiScript::of(kind));
      Outcome outcome;
      call(client_, outcome.block());
      ASSERT_TRUE(waitFor(outcome)) << name;
      // Stops the test here if no error came, because the next lines read through it.
      ASSERT_TRUE(outcome.error) << name;
      EXPECT_EQ(outcome.error->domain, kZUServerErrorDomain) << name;
      EXPECT_EQ(outcome.error->code, -1) << name;
      EXPECT_EQ(outcome.error->localizedDescription, "无法连接服务器，请稍后再试。") << name;
      // The silence is the point of the test: the error reaches the block, but nothing is shown on
      // screen.
      EXPECT_FALSE(hudShown()) << name;
    }
  }
  // A refusal still shows the server's text.
  peer_.clearScripts();
  peer_.setFixture("user", "func_query_match_user", Json{{"error_no", 3}, {"error_info", "用户不存在"}});
  Outcome refused;
  client_.requestUserInfoWithModile("13900000000", refused.block());
  ASSERT_TRUE(waitFor(refused));
  ASSERT_TRUE(refused.error);
  // The error reaches the completion and the server's text is on the HUD as well, unlike in the
  // network cases.
  EXPECT_EQ(hudShown(), std::make_pair(std::string("用户不存在"), false));
}

// Follows the balance from the answer into the profile, first with a mod_count and then without
// one.
TEST_F(SocialOperationsTest, PointsBalanceComesFromTheUserQuery) {
  peer_.setFixture("user", "func_user_query", Json{{"error_no", 0}, {"user_id", 10086}, {"mod_count", 88}});
  auto& profile = ZUProfileManager::manager();
  client_.updateCurrentUserInfo();
  // updateCurrentUserInfo takes no completion, so the test waits on the profile itself.
  ASSERT_TRUE(waitFor([&] { return profile.modCount().has_value(); }));
  // The number 88 in the answer is kept as the text "88".
  EXPECT_EQ(profile.modCount(), "88");
  // The id comes from the signed-in profile and is sent as the text "10086", although the answer
  // gives it as a number.
  EXPECT_EQ(peer_.lastBody("user", "func_user_query"), params(Json{{"user_id", "10086"}}));

  // The balance is "88" at this point, so seeing it empty afterwards proves that the second answer
  // cleared it.
  peer_.setFixture("user", "func_user_query", Json{{"error_no", 0}});
  client_.updateCurrentUserInfo();
  ASSERT_TRUE(waitFor([&] { return !profile.modCount().has_value(); })) << "no mod_count leaves it empty";
}

// Pins the value types that are easy to lose: 50 as a number, "5" as text, and simulated as 1 or
// 0.
TEST_F(SocialOperationsTest, StocksDynamicsAndRankings) {
  // The like row names the made-up user 3, so its function is given a plain success.
  answerPlainly({"func_income_ranking_like"});
  // The holdings row is the one that goes to node "trade". Its five keys are the token and the
  // four account values, with password ahead of fund_account.
  expectRows({
      {"banners", [](auto& c, auto d) { c.requestBannerListWithCompleteBlock(d); }, "user", "func_banner_query",
       object(Json::object())},
      {"favourites", [](auto& c, auto d) { c.requestFavStocksWithUserId(10086, d); }, "user", "func_user_stock_query",
       object(Json{{"user_id", 10086}})},
      {"add favourite", [](auto& c, auto d) { c.requestAddFavStockWithStockCode("600570", "XSHG", d); }, "user",
       "func_user_stock_save", object(Json{{"stock_code", "600570"}, {"stock_market", "XSHG"}})},
      {"delete favourite", [](auto& c, auto d) { c.requestDeleteFavStockWithStockCode("600570", "XSHG", d); }, "user",
       "func_user_stock_delete", object(Json{{"stock_code", "600570"}, {"stock_market", "XSHG"}})},
      {"latest dynamics: the number 50", [](auto& c, auto d) { c.requestLastestDynamicWithCompleteBlock(d); }, "user",
       "func_latest_dynamic_query", object(Json{{"request_num", 50}})},
      {"latest news: the text 5", [](auto& c, auto d) { c.requestLastestInformationWithCompleteBlock(d); }, "user",
       "func_latest_information_query", object(Json{{"request_num", "5"}})},
      {"friends' transfers", [](auto& c, auto d) { c.requestFriendTransferQueryWithStockNameArray(Json{"600570"}, d); },
       "user", "func_query_friend_transfer", object(Json{{"stock_codes", {"600570"}}})},
      {"ranking simulated", [](auto& c, auto d) { c.requestIncomeRatioRankingWithSimulated(true, d); }, "user",
       "func_income_ratio_ranking", object(Json{{"simulated", 1}})},
      {"ranking real", [](auto& c, auto d) { c.requestIncomeRatioRankingWithSimulated(false, d); }, "user",
       "func_income_ratio_ranking", object(Json{{"simulated", 0}})},
      {"like", [](auto& c, auto d) { c.requestIncomeRankingLikeToUserId(3, 1, d); }, "user", "func_income_ranking_like",
       object(Json{{"to_user_id", 3}, {"upvote_flag", 1}})},
      {"own holdings on node trade: five keys, nothing else",
       [](auto& c, auto d) { c.requestUserStockQueryWithCompanyId("9999", "S10086", "S10086", "470258", d); }, "trade",
       "func_stock_qry",
       object(Json{{"company_id", "9999"}, {"busin_account", "S10086"}, {"password", "470258"}, {"fund_account", "S10086"}})},
      {"income ratio", [](auto& c, auto d) { c.requestIncomeRatioQueryWithUserId(3, d); }, "user",
       "func_incomeratio_qry", object(Json{{"to_user_id", 3}})},
      {"transfers", [](auto& c, auto d) { c.requestUserTransferQueryWithUserId(3, d); }, "user", "func_transfer_qry",
       object(Json{{"user_id", 3}})},
      {"position and buy",
       [](auto& c, auto d) { c.requestUserFriendPositionAndBuyWithStocks(Json{{{"stock_code", "600570"}}}, d); },
       "user", "func_follow_stock_position", object(Json{{"data_list", {{{"stock_code", "600570"}}}}})},
  });
}

// Separates a missing token from an empty one, and a missing completion from a missing request.
TEST_F(SocialOperationsTest, TokenGuardsCompleteOnceWithoutSendingWhenSignedOut) {
  // nullopt means signed out; the empty text set further down does not.
  ZUProfileManager::manager().setAccessToken(std::nullopt);
  std::vector<std::function<void(ZUCompleteBlock)>> guarded = {
      [&](auto d) { client_.requestBannerListWithCompleteBlock(d); },
      [&](auto d) { client_.requestLastestDynamicWithCompleteBlock(d); },
      [&](auto d) { client_.requestLastestInformationWithCompleteBlock(d); },
  };
  // There is no wait in this loop: the refusal has to arrive before the call returns. calls must
  // be exactly 1, so a second report would fail the test.
  for (auto& call : guarded) {
    Outcome outcome;
    call(outcome.block());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error->code, kZUErrorNotSent);
  }
  // Checked after the loop, so it covers all three guarded calls.
  EXPECT_TRUE(peer_.requests().empty());

  // Only the absence of a token stops a request. With an empty one the call goes out and the peer
  // records it.
  ZUProfileManager::manager().setAccessToken("");
  Outcome emptyToken;
  client_.requestLastestDynamicWithCompleteBlock(emptyToken.block());
  ASSERT_TRUE(waitFor(emptyToken));
  EXPECT_EQ(peer_.requests().size(), 1u) << "an empty token counts as present";

  // A delete without a completion still sends and still shows a failure.
  peer_.script("user", "func_user_stock_delete", ApiScript::failure(6, "删除失败"));
  // With no block to report to, the HUD is the only sign of the failure, so the wait below looks
  // at the HUD.
  client_.requestDeleteFavStockWithStockCode("600570", "XSHG", nullptr);
  ASSERT_TRUE(waitFor([&] { return hud() != nullptr; }));
  EXPECT_EQ(hudShown(), std::make_pair(std::string("删除失败"), false));
}

// Group calls are parameter style, so the token is expected after the caller's keys, except where
// the caller brought one.
TEST_F(SocialOperationsTest, GroupOperations) {
  expectRows({
      {"info", [](auto& c, auto d) { c.requestGroupInfoWithGroupId(301, d); }, "user", "func_query_group_info",
       params(Json{{"group_id", 301}})},
      {"create: the caller's token is replaced",
       [](auto& c, auto d) {
         // The caller's access_token "x" is already the last key. It is overwritten there, so the
         // body ends in "at-s" and holds the key once.
         c.requestCreateGroupWithInfo(Json{{"to_user_ids", "1,2"}, {"name", "价值群"}, {"avatar", "f-1"}, {"access_token", "x"}}, d);
       },
       "user", "func_create_group",
       Json{{"to_user_ids", "1,2"}, {"name", "价值群"}, {"avatar", "f-1"}, {"access_token", "at-s"}}},
      {"join", [](auto& c, auto d) { c.requestJoinGroupWithInfo(Json{{"id", 301}}, d); }, "user", "func_join_group",
       params(Json{{"id", 301}})},
      {"quit", [](auto& c, auto d) { c.requestQuitGroupWithInfo(Json{{"id", 301}, {"to_user_ids", "2"}}, d); }, "user",
       "func_quit_group", params(Json{{"id", 301}, {"to_user_ids", "2"}})},
      {"members", [](auto& c, auto d) { c.requestGroupMembersWithInfo(Json{{"id", 301}}, d); }, "user",
       "func_query_group_users", params(Json{{"id", 301}})},
      {"groups", [](auto& c, auto d) { c.requestGroupListWithInfo(Json{{"admin_id", "10086"}}, d); }, "user",
       "func_query_user_groups", params(Json{{"admin_id", "10086"}})},
      {"rename", [](auto& c, auto d) { c.requestRefreshGroupWithInfo(Json{{"id", 301}, {"name", "新名"}}, d); }, "user",
       "func_refresh_group", params(Json{{"id", 301}, {"name", "新名"}})},
      {"remark key without a separator", [](auto& c, auto d) { c.requestGroupUserRemarkWithGroupId("301", d); }, "user",
       "func_user_setting_query", params(Json{{"setting_key", "customsetting.remark_group_301"}})},
  });
}

// Most inquiry calls pass the caller's info through. The count by user and the listen-in with
// plain numbers build their body with the token first.
TEST_F(SocialOperationsTest, InquiryOperations) {
  // The rows ask about invented inquiries such as 701, which these functions are to answer with a
  // plain success.
  answerPlainly({"func_track_start", "func_track_detail_query", "func_track_replied_query", "func_track_reply",
                 "func_track_del", "func_track_reply_eavesdrop", "func_track_upvote", "func_track_upvote_cancel"});
  // func_track_eavesdrop appears twice with the same values, 701 and 10. Only the place of the
  // token differs, first for the numbers and last for the info.
  expectRows({
      {"count: only the token", [](auto& c, auto d) { c.requestInquireCountWithInfo(Json::object(), d); }, "user",
       "func_track_daily_count_query", params(Json::object())},
      {"send", [](auto& c, auto d) { c.requestSendInquireWithInfo(Json{{"track_stockcode", "600570"}, {"mod_avg", 5}}, d); },
       "user", "func_track_start", params(Json{{"track_stockcode", "600570"}, {"mod_avg", 5}})},
      {"list", [](auto& c, auto d) { c.requestInqireListWithInfo(Json{{"user_id", 3}}, d); }, "user", "func_track_query",
       params(Json{{"user_id", 3}})},
      {"count by user", [](auto& c, auto d) { c.requestTrackCountQueryWithUserId(3, d); }, "user",
       "func_trackcount_query", object(Json{{"user_id", 3}})},
      {"detail", [](auto& c, auto d) { c.requestInquireDetailWithInfo(Json{{"track_id", 701}}, d); }, "user",
       "func_track_detail_query", params(Json{{"track_id", 701}})},
      {"listened?", [](auto& c, auto d) { c.requestInquireEavesdropWithInfo(Json{{"track_id", 701}}, d); }, "user",
       "func_track_status_query", params(Json{{"track_id", 701}})},
      {"replies", [](auto& c, auto d) { c.requestTrackReplyQueryWithTrackId(701, d); }, "user",
       "func_track_replied_query", params(Json{{"track_id", 701}})},
      {"reply",
       [](auto& c, auto d) {
         // The values mix numbers and text on purpose to show that postParams leaves their types
         // alone: msg_content stays the number 12 and msg_key stays text.
         c.requestAnswerInquireWithInfo(Json{{"track_reply_flag", 1}, {"msg_key", "f-9"}, {"msg_content", 12}, {"track_id", 701}}, d);
       },
       "user", "func_track_reply",
       params(Json{{"track_reply_flag", 1}, {"msg_key", "f-9"}, {"msg_content", 12}, {"track_id", 701}})},
      {"delete", [](auto& c, auto d) { c.requestDeleteInquireWithInfo(Json{{"track_id", 701}}, d); }, "user",
       "func_track_del", params(Json{{"track_id", 701}})},
      {"listen in: numbers", [](auto& c, auto d) { c.requestTrackEavesdropWithTrackId(701, 10, d); }, "user",
       "func_track_eavesdrop", object(Json{{"track_id", 701}, {"mod_count", 10}})},
      {"listen in by info", [](auto& c, auto d) { c.requestListenInquireWithInfo(Json{{"track_id", 701}, {"mod_count", 10}}, d); },
       "user", "func_track_eavesdrop", params(Json{{"track_id", 701}, {"mod_count", 10}})},
      {"listen to a reply",
       [](auto& c, auto d) { c.requestTrackReplyEavesdropWithInfo(Json{{"track_id", 701}, {"track_reply_id", 2}}, d); },
       "user", "func_track_reply_eavesdrop", params(Json{{"track_id", 701}, {"track_reply_id", 2}})},
      {"like",
       [](auto& c, auto d) {
         // upvote_user_id is text beside two numeric ids, and the body has to keep it so.
         c.requestUpvoteWithInfo(Json{{"track_id", 701}, {"track_reply_id", 2}, {"upvote_user_id", "10086"}}, d);
       },
       "user", "func_track_upvote", params(Json{{"track_id", 701}, {"track_reply_id", 2}, {"upvote_user_id", "10086"}})},
      {"like cancel", [](auto& c, auto d) { c.requestUpvoteCancalWithInfo(Json{{"track_id", 701}, {"track_reply_id", 2}}, d); },
       "user", "func_track_upvote_cancel", params(Json{{"track_id", 701}, {"track_reply_id", 2}})},
  });
}

}  // namespace zu_social_operations_test
