// What the users change of themselves and about one another on the API server, as their clients ask
// for it: a number (after the password and a code sent to it), a password, a profile, settings (an
// uploaded cover among them), outside accounts, an avatar (an uploaded picture), a remark, a
// subscription to a friend's trades and groups. Each holds for every later answer and over a restart
// of the server on its kept files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <functional>
#include <sstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"
#include "peers/demo/market_model.h"
#include "peers/http/http_peer.h"

namespace api_kept_changes_test {

using api_peer_testing::as;
using api_peer_testing::call;
using api_peer_testing::get;
using api_peer_testing::kDigest;
using api_peer_testing::kOk;
using api_peer_testing::refusal;
using api_peer_testing::signIn;
using api_peer_testing::upload;
using Json = nlohmann::ordered_json;

// A server on the shipped world that keeps what it keeps in a folder of its own, gone after the test.
class KeptChangesTest : public testing::Test {
 protected:
  KeptChangesTest() : options_(kept_.keptOptions()) {}

  // The user ids of an answer's list.
  static std::set<int64_t> idsIn(const Json& answer) {
    std::set<int64_t> ids;
    for (const auto& row : answer["data_list"]) ids.insert(row["user_id"].get<int64_t>());
    return ids;
  }
  // The record of `id` in an answer's list (null when it lists no such user); in the dynamics, the
  // user's trades.
  static Json recordOf(const Json& answer, int64_t id) {
    for (const auto& row : answer["data_list"]) {
      if (row["user_id"] == id && row.value("dynamic_type", "Transfer") == "Transfer") return row;
    }
    return Json();
  }

  // The user of `from` moves to `to` as the client's two steps ask, in a sign-in of their own: the
  // second step's answer, and that sign-in's access token.
  static std::pair<Json, std::string> moveNumber(tavi::ApiPeer& peer, const std::string& from, const std::string& to) {
    const Json signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", from}, {"pass_word", kDigest}});
    const std::string token = signedIn.value("access_token", "");
    EXPECT_EQ(call(peer, "func_user_verified_info", as(token, {{"mobile_tel", from}, {"password", kDigest}})), kOk) << from;
    EXPECT_EQ(call(peer, "func_account_sendmsg", Json{{"mobile", to}}), kOk);
    const Json changed = call(peer, "func_user_check_code", as(token, {{"mobile", to},
                                                                      {"verify_code", peer.lastSmsCode(to)},
                                                                      {"user_token", signedIn["user_token"]},
                                                                      {"auth_id", signedIn["auth_id"]}}));
    return {changed, token};
  }
  // The id of the user whose sign-in `token` is, or 0.
  static int64_t userOfToken(const tavi::ApiPeer& peer, const std::string& token) {
    return call(peer, "func_access_token_user", as(token)).value("user_id", Json(0)).get<int64_t>();
  }

  api_peer_testing::KeptServerFiles kept_;
  tavi::ApiPeer::Options options_;
};

// The two steps of the number change, as the client sends them: each check refuses with the reason a
// person is shown, and only the change that passed them all takes the new number.
TEST_F(KeptChangesTest, TheNumberChangesOnlyAfterThePasswordAndTheCodeAndStaysOverARestart) {
  const std::string newNumber = "13912345678";
  std::string token;
  {
    tavi::ApiPeer peer(options_);
    const Json signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138000"}, {"pass_word", kDigest}});
    token = signedIn["access_token"];
    const Json session{{"user_token", signedIn["user_token"]}, {"auth_id", signedIn["auth_id"]}};
    auto verify = [&](const std::string& mobile, const std::string& password) {
      return call(peer, "func_user_verified_info", as(token, {{"mobile_tel", mobile}, {"password", password}}));
    };
    auto change = [&](const std::string& mobile, const std::string& code, Json keys) {
      keys.update(Json{{"mobile", mobile}, {"verify_code", code}});
      return call(peer, "func_user_check_code", as(token, keys));
    };
    auto sendCode = [&](const std::string& mobile) {
      EXPECT_EQ(call(peer, "func_account_sendmsg", Json{{"mobile", mobile}}), kOk);
      return peer.lastSmsCode(mobile);
    };

    std::string code = sendCode(newNumber);
    EXPECT_EQ(change(newNumber, code, session), refusal(1007, "请先验证登录密码")) << "step two before step one";
    EXPECT_EQ(verify("13800138000", "E10ADC3949BA59ABBE56E057F20F883F"), refusal(1007, "登录密码错误"));
    EXPECT_EQ(verify("13800138001", kDigest), refusal(1001, "原手机号有误")) << "another user's number";
    EXPECT_EQ(verify("13800138000", kDigest), kOk);
    EXPECT_EQ(change(newNumber, code, Json{{"user_token", "ut-forged"}, {"auth_id", session["auth_id"]}}),
              refusal(1006, "请先登录"));
    // Five wrong guesses void the code, the right one included.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(change(newNumber, wrong, session), refusal(1004, "验证码错误"));
    EXPECT_EQ(change(newNumber, code, session), refusal(1004, "验证码错误"));
    // The number another user signs in with is not to be had, even with its code.
    const std::string taken = sendCode("13800138001");
    EXPECT_EQ(change("13800138001", taken, session), refusal(1005, "该手机号已注册"));

    code = sendCode(newNumber);
    EXPECT_EQ(change(newNumber, code, session), kOk);
    EXPECT_EQ(change(newNumber, code, session), refusal(1007, "请先验证登录密码")) << "one check, one change";
    EXPECT_EQ(call(peer, "func_access_token_user", as(token))["mobile_no"], newNumber);
    EXPECT_EQ(signIn(peer, "13800138000"), "") << "the old number signs in no more";
    const std::string friendToken = signIn(peer, "13800138001");
    const Json found = call(peer, "func_contacts_query", as(friendToken, {{"contact_mobile_list", {newNumber, "13800138000"}}}));
    EXPECT_EQ(idsIn(found), std::set<int64_t>{10086}) << "a friend's contacts find the user by the new number only";
    EXPECT_EQ(found["data_list"][0]["mobile_no"], newNumber);
  }

  tavi::ApiPeer again(options_);
  EXPECT_EQ(call(again, "func_access_token_user", as(token))["mobile_no"], newNumber) << "the kept sign-in holds";
  EXPECT_EQ(signIn(again, "13800138000"), "");
  const std::string fresh = signIn(again, newNumber);
  ASSERT_NE(fresh, "");
  EXPECT_EQ(call(again, "func_user_query", as(fresh, {{"user_id", 10086}}))["mobile_no"], newNumber);
}

// The first step of a number change holds for the session it was made in: another sign-in of the
// user (a password's on another phone, or the long sign-in a phone makes when the app starts again)
// takes the second step with tokens of its own, and is told to take the first.
TEST_F(KeptChangesTest, TheFirstStepOfANumberChangeHoldsForItsSessionOnly) {
  const std::string newNumber = "13912345678";
  const struct {
    const char* what;
    std::function<Json(tavi::ApiPeer& peer, const Json& first)> nextSession;  // its user token and auth id
  } cases[] = {
      {"a sign-in with the password",
       [](tavi::ApiPeer& peer, const Json&) {
         return call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138000"}, {"pass_word", kDigest}});
       }},
      {"the long sign-in",
       [](tavi::ApiPeer& peer, const Json& first) {
         return call(peer, "func_long_login", Json{{"mobile_tel", "13800138000"}, {"long_token", first["long_token"]}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tavi::ApiPeer peer{tavi::ApiPeer::Options()};  // nothing kept: each case begins from the world
    const Json first = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138000"}, {"pass_word", kDigest}});
    EXPECT_EQ(call(peer, "func_user_verified_info", as(first["access_token"], {{"mobile_tel", "13800138000"}, {"password", kDigest}})),
              kOk);
    const Json next = c.nextSession(peer, first);
    const std::string token = next.value("access_token", first.value("access_token", ""));
    const auto secondStep = [&] {
      EXPECT_EQ(call(peer, "func_account_sendmsg", Json{{"mobile", newNumber}}), kOk);
      return call(peer, "func_user_check_code", as(token, {{"mobile", newNumber},
                                                          {"verify_code", peer.lastSmsCode(newNumber)},
                                                          {"user_token", next["user_token"]},
                                                          {"auth_id", next["auth_id"]}}));
    };
    EXPECT_EQ(secondStep(), refusal(1007, "请先验证登录密码"));
    EXPECT_EQ(call(peer, "func_user_verified_info", as(token, {{"mobile_tel", "13800138000"}, {"password", kDigest}})), kOk);
    EXPECT_EQ(secondStep(), kOk) << "after the first step in the session itself";
  }
}

// Users trade numbers: after a restart each signs in with the number they moved to, a kept sign-in
// is still its own user's, and a number everyone left signs in nobody. The kept numbers were taken one
// at a time in the file's order, so a number taken from a user listed later was still that user's:
// the one who took it signed in with their old number again, and their kept sign-in became the other
// user's. A number two users are kept with (a file edited by hand) is neither's, and the log says so;
// the kept sign-ins were filed by number, so one of a user sent back to their earlier number went to
// the user who now had the number it was filed by.
TEST_F(KeptChangesTest, NumbersTradedBetweenUsersAreEachTheirsAfterARestart) {
  const std::string otherNumber = "13912345678";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> moves;  // from, to; in this order
    Json editedIn;                                           // kept entries written by hand after them
    std::map<std::string, int64_t> signsIn;                  // number -> user; 0 for nobody
    std::vector<std::string> logged;
  } cases[] = {
      {"股友 moves on, 塔维演示 takes the number left",
       {{"13800138001", otherNumber}, {"13800138000", "13800138001"}},
       Json::array(),
       {{"13800138001", 10086}, {otherNumber, 10087}, {"13800138000", 0}},
       {}},
      {"the two swap through a third number",
       {{"13800138001", otherNumber}, {"13800138000", "13800138001"}, {otherNumber, "13800138000"}},
       Json::array(),
       {{"13800138001", 10086}, {"13800138000", 10087}, {otherNumber, 0}},
       {}},
      {"one number kept for two",
       {},
       Json::array({{{"user_id", 10086}, {"mobile", otherNumber}}, {{"user_id", 10087}, {"mobile", otherNumber}}}),
       {{"13800138000", 10086}, {"13800138001", 10087}, {otherNumber, 0}},
       {"the users 10086, 10087 are kept with one number, 13912345678; not moved to it: 10086, 10087"}},
      {"邻座 given the number 股友 moved to, after 塔维演示 took 股友's",
       {{"13800138001", otherNumber}, {"13800138000", "13800138001"}},
       Json::array({{{"user_id", 10088}, {"mobile", otherNumber}}}),
       {{"13800138000", 10086}, {"13800138001", 10087}, {"13800138002", 10088}, {otherNumber, 0}},
       {"the users 10087, 10088 are kept with one number, 13912345678; not moved to it: 10087, 10088",
        "the users 10086, 10087 are kept with one number, 13800138001; not moved to it: 10086"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api_peer_testing::KeptServerFiles kept;
    std::map<int64_t, std::string> tokens;  // the sign-in each user made the last change in
    {
      tavi::ApiPeer peer(kept.keptOptions());
      for (const auto& [from, to] : c.moves) {
        const std::string token = signIn(peer, from);
        const int64_t user = userOfToken(peer, token);
        const auto [answer, changedIn] = moveNumber(peer, from, to);
        ASSERT_EQ(answer, kOk) << from << " -> " << to;
        tokens[user] = changedIn;
      }
    }
    if (!c.editedIn.empty()) {
      std::stringstream text;
      text << std::ifstream(kept.keptOptions().accountsPath).rdbuf();
      Json accounts = Json::parse(text.str(), nullptr, false);
      if (!accounts.is_object()) accounts = Json{{"users", Json::array()}};
      for (const auto& entry : c.editedIn) accounts["users"].push_back(entry);
      ASSERT_TRUE(std::ofstream(kept.keptOptions().accountsPath) << accounts.dump());
    }
    testing::internal::CaptureStderr();
    tavi::ApiPeer again(kept.keptOptions());
    const std::string log = testing::internal::GetCapturedStderr();
    for (const auto& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // Before anyone signs in again, which replaces the kept sign-in.
    for (const auto& [user, token] : tokens) EXPECT_EQ(userOfToken(again, token), user) << "the kept sign-in of " << user;
    for (const auto& [number, user] : c.signsIn) {
      const std::string token = signIn(again, number);
      EXPECT_EQ(token.empty() ? 0 : userOfToken(again, token), user) << number;
    }
  }
}

// A friend who moved to another number is listed among the friends with the number they have now,
// whether the whole list is asked for or the friend alone, also after a restart.
TEST_F(KeptChangesTest, TheFriendsListGivesAFriendTheNumberTheyMovedTo) {
  const std::string newNumber = "13912345678";
  const auto listedNumber = [](const tavi::ApiPeer& peer, const std::string& token, const Json& ask) {
    return recordOf(call(peer, "func_friend_query", as(token, ask)), 10087).value("mobile_no", Json());
  };
  const Json asks[] = {Json{{"firendship_status", "1"}}, Json{{"to_user_id", 10087}}};
  {
    tavi::ApiPeer peer(options_);
    ASSERT_EQ(moveNumber(peer, "13800138001", newNumber).first, kOk);
    const std::string token = signIn(peer, "13800138000");
    for (const Json& ask : asks) EXPECT_EQ(listedNumber(peer, token, ask), newNumber) << ask.dump();
  }
  tavi::ApiPeer again(options_);
  const std::string token = signIn(again, "13800138000");
  for (const Json& ask : asks) EXPECT_EQ(listedNumber(again, token, ask), newNumber) << "after a restart, " << ask.dump();
}

// The three privacy switches hold for everyone else as their names say, also over a restart: 邻座 not
// to be found by number is found by number by nobody but a friend, neither in the add-friend search
// nor among a phone's contacts; not to be found nearby, by nobody searching by position; taking no
// friend requests, refuses a stranger's, and is still befriended by their match word.
TEST_F(KeptChangesTest, EachPrivacySwitchHoldsForEveryoneElseAsItsNameSays) {
  const std::string hidden = "13800138002";  // 邻座, 10088: 塔维演示's friend, near 小鹿, holding 600519
  using Reach = std::map<std::string, bool>;
  // What 小鹿 (a stranger nearby) finds of 邻座, and whether a request to them is taken.
  const auto strangerReaches = [&](const tavi::ApiPeer& peer) {
    const std::string token = signIn(peer, "13800138004");
    const auto lists = [](const Json& answer) {
      for (const auto& row : answer.value("data_list", Json::array())) {
        if (row.value("user_id", Json()) == 10088) return true;
      }
      return false;
    };
    const Json here{{"user_lat", 30.274298}, {"user_lng", 120.154892}, {"distance", 1000}};
    Json byStock = here;
    byStock["user_stockcodes"] = Json::array({"600519"});
    return Reach{{"by number", lists(call(peer, "func_query_match_user", as(token, {{"mobile", hidden}})))},
                 {"among contacts", lists(call(peer, "func_contacts_query", as(token, {{"contact_mobile_list", {hidden}}})))},
                 {"nearby", lists(call(peer, "func_query_nearby_user", as(token, here)))},
                 {"nearby by a stock", lists(call(peer, "func_match_stock_position", as(token, byStock)))},
                 {"asked as a friend",
                  call(peer, "func_friend_add", as(token, {{"to_user_id", 10088}, {"source_channel", 2}})) == kOk}};
  };
  const auto setAll = [&](const tavi::ApiPeer& peer, const char* accept, const char* byMobile, const char* nearby) {
    const std::string token = signIn(peer, hidden);
    for (const auto& [key, value] : {std::pair{"customsetting.accept", accept}, std::pair{"customsetting.search_by_mobile", byMobile},
                                     std::pair{"customsetting.active_location", nearby}}) {
      EXPECT_EQ(call(peer, "func_user_setting_update", as(token, {{"setting_key", key}, {"setting_value", value}})), kOk) << key;
    }
  };
  Reach everything, nothing;
  for (const char* way : {"by number", "among contacts", "nearby", "nearby by a stock", "asked as a friend"}) {
    everything[way] = true;
    nothing[way] = false;
  }
  {
    tavi::ApiPeer peer(options_);
    EXPECT_EQ(strangerReaches(peer), everything) << "as the settings are before anyone sets them";
    setAll(peer, "1", "0", "0");
    EXPECT_EQ(strangerReaches(peer), nothing);
    EXPECT_EQ(call(peer, "func_friend_add", as(signIn(peer, "13800138004"), {{"to_user_id", 10088}, {"source_channel", 2}})),
              refusal(10043, "对方不接受好友申请"));
    const Json byFriend = call(peer, "func_query_match_user", as(signIn(peer, "13800138000"), {{"mobile", hidden}}));
    ASSERT_EQ(byFriend["data_list"].size(), 1u) << "a friend finds them by number";
    EXPECT_EQ(byFriend["data_list"][0]["user_id"], 10088);
  }
  tavi::ApiPeer again(options_);
  EXPECT_EQ(strangerReaches(again), nothing) << "after a restart";
  const std::string stranger = signIn(again, "13800138004");
  EXPECT_EQ(call(again, "func_match_word_friend", as(stranger, {{"user_matchcode", "lz088"}, {"match_flag", "3"}}))["error_no"], 0);
  EXPECT_EQ(call(again, "func_is_friend_ship", as(stranger, {{"to_user_id", 10088}}))["is_friend"], "1") << "by the match word";
  EXPECT_EQ(call(again, "func_delete_friend_ship", as(stranger, {{"to_user_id", 10088}}))["error_no"], 0);
  setAll(again, "0", "1", "1");
  EXPECT_EQ(strangerReaches(again), everything) << "switched back";
}

// A password changed or reset, a profile edited, a cover uploaded and chosen, an outside account tied
// and a watch list changed in one run are what the next run signs in with and shows: a restart once
// brought back the world's password, nickname, signature and watch list and dropped the rest. The
// kept file holds no digest a password could be looked up by.
TEST_F(KeptChangesTest, APasswordAProfileSettingsOutsideAccountsAndTheWatchListStayOverARestart) {
  const std::string changed = "25F9E794323B453885F5181F1B624D0B";  // "123456789", as the client sends it
  const std::string reset = "FCEA920F7412B5DA7BE0CF42B8C93759";    // "1234567"
  const std::string cover = std::string("\x89PNG\r\n\x1a\n", 8) + "西湖的封面";
  const Json profile{{"nick_name", "湖边的塔维"}, {"profile", "只买看得懂的"}, {"city_name", "宁波"}};
  const Json outside{{"channel", "2"}, {"open_id", "qq-open-7"}, {"open_name", "塔维的QQ"}};
  std::string coverId;
  Json watchList;
  {
    tavi::ApiPeer peer(options_);
    peer.useDemoOutsideAccounts();
    const std::string token = signIn(peer, "13800138000");
    EXPECT_EQ(call(peer, "func_user_update_passwd", as(token, {{"previous_pass_word", kDigest}, {"password", changed}})), kOk);
    EXPECT_EQ(call(peer, "func_account_update", as(token, profile)), kOk);
    const Json others = upload(peer, signIn(peer, "13800138002"), "not mine");
    EXPECT_EQ(call(peer, "func_user_setting_update",
                   as(token, {{"setting_key", "customsetting.background"}, {"setting_value", others["data"]["oss_id"]}})),
              refusal(1, "封面图片不存在"))
        << "another user's upload";
    coverId = upload(peer, token, cover)["data"]["oss_id"];
    EXPECT_EQ(call(peer, "func_user_setting_update",
                   as(token, {{"setting_key", "customsetting.background"}, {"setting_value", coverId}})),
              kOk);
    EXPECT_EQ(call(peer, "func_social_account_bind_airline", as(token, outside)), kOk);
    EXPECT_EQ(call(peer, "func_user_stock_save",
                   as(token, {{"stock_code", "600036"}, {"stock_market", "XSHG"}, {"stock_name", "招商银行"}})),
              kOk);
    EXPECT_EQ(call(peer, "func_user_stock_delete", as(token, {{"stock_code", "600570"}, {"stock_market", "XSHG.ESA"}})), kOk);
    watchList = call(peer, "func_user_stock_query", as(token, {{"user_id", 10086}}))["data_list"];
    ASSERT_EQ(watchList.size(), 6u);
    EXPECT_EQ(watchList.back()["stock_name"], "招商银行");
    ASSERT_EQ(call(peer, "func_account_sendmsg", Json{{"mobile", "13800138001"}}), kOk);
    EXPECT_EQ(call(peer, "func_user_reset_passwd", Json{{"mobile_tel", "13800138001"},
                                                        {"verify_code", peer.lastSmsCode("13800138001")},
                                                        {"password", reset}}),
              kOk);
  }
  std::stringstream kept;
  kept << std::ifstream(options_.accountsPath).rdbuf();
  for (const std::string& digest : {changed, reset}) {
    std::string lower = digest;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(kept.str().find(digest), std::string::npos);
    EXPECT_EQ(kept.str().find(lower), std::string::npos);
  }

  tavi::ApiPeer again(options_);
  again.useDemoOutsideAccounts();
  auto signInWith = [&](const std::string& mobile, const std::string& digest) {
    return call(again, "func_login_mobile_passwd", Json{{"mobile_no", mobile}, {"pass_word", digest}}).value("access_token", "");
  };
  EXPECT_EQ(signInWith("13800138000", kDigest), "") << "the password it had before";
  EXPECT_EQ(signInWith("13800138001", kDigest), "");
  EXPECT_NE(signInWith("13800138001", reset), "");
  const std::string token = signInWith("13800138000", changed);
  ASSERT_NE(token, "");
  const Json own = call(again, "func_access_token_user", as(token));
  for (const auto& [key, value] : profile.items()) EXPECT_EQ(own[key], value) << key;
  EXPECT_EQ(call(again, "func_user_setting_query", as(token, {{"setting_key", "customsetting.background"}}))["data_list"],
            Json::array({{{"setting_key", "customsetting.background"}, {"setting_value", coverId}}}));
  EXPECT_EQ(call(again, "func_user_stock_query", as(token, {{"user_id", 10086}}))["data_list"], watchList);
  const std::string shown = call(again, "func_user_query", as(token, {{"user_id", 10086}}))["backgroud"];
  EXPECT_EQ(get(again, shown.substr(shown.find("/user/")) + "/" + token), std::make_pair(200, cover)) << shown;
  EXPECT_EQ(call(again, "func_social_account_info", as(token, {{"channel", "2"}}))["data_list"],
            Json::array({{{"setting_key", "customsetting.qq_name"}, {"setting_value", "塔维的QQ"}}}));
  EXPECT_NE(upload(again, token, "later")["data"]["oss_id"], coverId) << "a new upload does not take the cover's id";
  EXPECT_EQ(call(again, "func_login_social_channel", Json{{"channel", "2"}, {"open_id", "qq-open-7"}})["user_id"], 10086);
}

// A kept file edited by hand gives back only the outside accounts a call could have bound: one of
// another channel, or with an open id longer than a bind takes, is left out; the rest still holds.
TEST_F(KeptChangesTest, AKeptOutsideAccountNoBindWouldTakeIsLeftOut) {
  const std::string tooLong(257, 'q');
  const Json accounts{{"users", Json::array({{{"user_id", 10086},
                                              {"mobile", "13800138000"},
                                              {"outside_accounts", Json::array({
                                                  {{"channel", "9"}, {"open_id", "other-channel"}, {"open_name", "?"}},
                                                  {{"channel", "1"}, {"open_id", tooLong}, {"open_name", "微信"}},
                                                  {{"channel", "2"}, {"open_id", "qq-open-7"}, {"open_name", "塔维的QQ"}},
                                              })}}})}};
  std::ofstream(options_.accountsPath) << accounts.dump();
  tavi::ApiPeer peer(options_);
  peer.useDemoOutsideAccounts();
  const struct {
    const char* channel;
    std::string openId;
    bool bound;
  } cases[] = {{"9", "other-channel", false}, {"1", tooLong, false}, {"2", "qq-open-7", true}};
  for (const auto& c : cases) {
    const Json answer = call(peer, "func_login_social_channel", Json{{"channel", c.channel}, {"open_id", c.openId}});
    EXPECT_EQ(answer.value("user_id", Json()) == 10086, c.bound) << c.channel << ": " << answer.dump();
  }
}

// The brokerage account's trade password a user changed is the one the next run takes, and the one
// it had before is refused: a restart brought back the password every demo user's account starts
// with. The kept file holds no digest it could be looked up by.
TEST_F(KeptChangesTest, AChangedTradePasswordStaysOverARestart) {
  const std::string changed = "B6AF3F19458EC8E6FAFF8EE1E0440ECB";  // "246810", as the desk digests it
  const Json brokerage{{"busin_account", "31000123"}, {"company_id", "91000"}};
  auto login = [&](const tavi::ApiPeer& peer, const std::string& token, const std::string& password) {
    Json body = as(token, brokerage);
    body["fundaccount_pwd"] = password;
    return call(peer, "func_acct_login", body, "trade")["error_no"];
  };
  std::string token;
  {
    tavi::ApiPeer peer(options_);
    peer.useTradeDesk();
    token = signIn(peer, "13800138002");
    Json reset = as(token, brokerage);
    reset.update(Json{{"password", "135790"}, {"new_password", changed}});
    ASSERT_EQ(call(peer, "func_fundaccount_resetpwd", reset, "trade")["error_no"], 0);
  }
  std::stringstream kept;
  kept << std::ifstream(options_.accountsPath).rdbuf();
  EXPECT_EQ(kept.str().find(changed), std::string::npos);
  EXPECT_EQ(kept.str().find("b6af3f19458ec8e6faff8ee1e0440ecb"), std::string::npos);

  tavi::ApiPeer again(options_);
  again.useTradeDesk();
  EXPECT_EQ(login(again, token, "135790"), 2002);
  EXPECT_EQ(login(again, token, "246810"), 0);
  EXPECT_EQ(login(again, signIn(again, "13800138003"), "135790"), 0) << "another user's account is as it was";
}

// What a user bought and ordered is on the simulated account when the servers start again: the same
// day, the holding, the cash and the waiting order as they were; the next day, the holding is
// sellable and the order that waited at the close was withdrawn. A restart once gave the account
// back as the world describes it.
TEST_F(KeptChangesTest, TheTradingAccountStaysOverARestartAndTheNextDayBeginsFromIt) {
  constexpr int kDay = 20261214;
  const demo::MarketModel& market = demo::MarketModel::shipped();
  const demo::Quote& quote = *market.quote(*market.world().security("600000.XSHG"));
  Json keys;
  auto trade = [&](const tavi::ApiPeer& peer, const char* function, const Json& own = Json::object()) {
    Json body = keys;
    body.update(own);
    return call(peer, function, body, "trade");
  };
  auto order = [&](int64_t price) {
    return Json{{"entrust_type", "0"}, {"entrust_prop", "0"}, {"entrust_bs", "1"}, {"aasexch_type", "A01"},
                {"prod_code", "600000"}, {"entrust_amount", "100"},
                {"entrust_price", std::to_string(static_cast<double>(price) / 1000)}};
  };
  // The holding of 浦发银行 and the cash, as the trade pages show them.
  auto seen = [&](const tavi::ApiPeer& peer) {
    std::string text;
    const Json holdings = trade(peer, "func_stock_qry");
    for (const auto& row : holdings["data_list"]) {
      if (row["stock_code"] == "600000") text += "held " + row["current_amount"].dump() + " sellable " + row["enable_amount"].dump();
    }
    return text + ", cash " + trade(peer, "func_balanceall_qry")["data_list"][0]["current_balance"].get<std::string>();
  };
  int64_t waiting = 0;
  std::string before;
  {
    tavi::ApiPeer peer(options_);
    peer.useTradeDesk({}, kDay);
    const Json signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138002"}, {"pass_word", kDigest}});
    keys = Json{{"access_token", signedIn["access_token"]}, {"busin_account", signedIn["busin_account"]},
                {"password", "470258"}, {"company_id", signedIn["company_id"]}};
    ASSERT_EQ(trade(peer, "func_entrust_save", order(quote.limitUp))["error_no"], 0) << "filled at once";
    const Json placed = trade(peer, "func_entrust_save", order(quote.limitDown));
    ASSERT_EQ(placed["error_no"], 0);
    waiting = placed["entrust_no"];
    before = seen(peer);
    ASSERT_NE(before.find("held 100 sellable 0"), std::string::npos) << before;
  }
  {
    tavi::ApiPeer sameDay(options_);
    sameDay.useTradeDesk({}, kDay);
    EXPECT_EQ(seen(sameDay), before);
    const Json today = trade(sameDay, "func_entrust_qry");
    ASSERT_EQ(today["data_list"].size(), 2u) << today.dump();
    Json row;
    for (const auto& r : today["data_list"]) {
      if (r["entrust_no"] == waiting) row = r;
    }
    EXPECT_EQ(row["entrust_status"], "2") << "still waiting";
  }
  tavi::ApiPeer nextDay(options_);
  nextDay.useTradeDesk({}, kDay + 1);
  const std::string after = seen(nextDay);
  EXPECT_NE(after.find("held 100 sellable 100"), std::string::npos) << after;
  EXPECT_EQ(after.substr(after.find("cash")), before.substr(before.find("cash")));
  EXPECT_EQ(trade(nextDay, "func_entrust_cancel", {{"entrust_no", std::to_string(waiting)}, {"init_date", std::to_string(kDay)}})["error_no"],
            2020)
      << "withdrawn at the close";
  const Json placed = trade(nextDay, "func_entrust_save", order(quote.limitDown));
  EXPECT_GT(placed["entrust_no"].get<int64_t>(), waiting) << "a new order takes no kept order's number";
}

// A nickname and a signature the user saved are what everyone sees of the user, on the user's own
// dynamics page too: the lists and pages once showed the world's name and signature whatever the user
// had saved, which only the user's own profile answered.
TEST_F(KeptChangesTest, ASavedNicknameAndSignatureAreWhatEveryoneSeesAlsoOverARestart) {
  const std::string nick = "股海老船长";
  const std::string signature = "长期持有，不追涨";
  std::string token, friendToken;
  // How the user (股友, 10087) shows: the own page and a friend's look at it, the friends list, the
  // group's members, the discover tab's dynamics, the income ranking and a search by number.
  auto expectShown = [&](const tavi::ApiPeer& peer) {
    const Json own = call(peer, "func_user_query", as(token, {{"user_id", 10087}}));
    EXPECT_EQ(own["nick_name"], nick);
    EXPECT_EQ(own["profile"], signature);
    EXPECT_EQ(call(peer, "func_user_query", as(friendToken, {{"user_id", 10087}}))["nick_name"], nick);
    struct Seen {
      const char* where;
      Json answer;
      const char* profileKey;
    };
    Json ranked;
    const Json ranking = call(peer, "func_income_ratio_ranking", as(friendToken));
    for (const auto& row : ranking["data_list"]) {
      if (row["user_id"] == 10087) ranked = row;
    }
    const Seen seen[] = {
        {"friends", recordOf(call(peer, "func_friend_query", as(friendToken)), 10087), "user_profile"},
        {"group members", recordOf(call(peer, "func_query_group_users", as(friendToken, {{"id", "301"}})), 10087), nullptr},
        {"dynamics", recordOf(call(peer, "func_latest_dynamic_query", as(friendToken)), 10087), nullptr},
        {"ranking", ranked, nullptr},
        {"by number", recordOf(call(peer, "func_contacts_query", as(friendToken, {{"contact_mobile_list", {"13800138001"}}})), 10087),
         nullptr},
    };
    for (const Seen& s : seen) {
      SCOPED_TRACE(s.where);
      ASSERT_TRUE(s.answer.is_object()) << "not listed";
      EXPECT_EQ(s.answer["nick_name"], nick);
      if (s.profileKey) {
        EXPECT_EQ(s.answer[s.profileKey], signature);
      }
    }
  };
  {
    tavi::ApiPeer peer(options_);
    token = signIn(peer, "13800138001");
    friendToken = signIn(peer, "13800138000");
    ASSERT_EQ(call(peer, "func_account_update", as(token, {{"nick_name", nick}, {"profile", signature}})), kOk);
    expectShown(peer);
  }
  tavi::ApiPeer again(options_);
  expectShown(again);
}

// A group made, renamed, given a picture and left, and a world's group renamed, are what the next run
// lists, with the picture; the chat server is told the kept groups' members again, so their messages
// reach them. A restart once dropped every group made and brought back the world's names.
TEST_F(KeptChangesTest, GroupsMadeAndChangedStayOverARestartAndTheChatServerIsToldTheirMembers) {
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "群头像";
  std::string token, made, pictureId;
  {
    tavi::ApiPeer peer(options_);
    token = signIn(peer, "13800138000");
    const std::string leaving = signIn(peer, "13800138003");
    const Json created =
        call(peer, "func_create_group", as(token, {{"to_user_ids", "10087,10088,10089"}, {"name", "周末聊"}, {"avatar", ""}}));
    ASSERT_EQ(created["error_no"], 0) << created.dump();
    made = std::to_string(created["group_id"].get<int64_t>());
    pictureId = upload(peer, token, picture)["data"]["oss_id"];
    const Json ok{{"error_no", 0}, {"error_info", "成功"}};
    EXPECT_EQ(call(peer, "func_refresh_group", as(token, {{"id", made}, {"name", "周末茶话"}})), ok);
    EXPECT_EQ(call(peer, "func_refresh_group", as(token, {{"id", made}, {"avatar", pictureId}})), ok);
    EXPECT_EQ(call(peer, "func_quit_group", as(leaving, {{"id", made}})), ok);
    EXPECT_EQ(call(peer, "func_refresh_group", as(token, {{"id", "301"}, {"name", "价值投资群"}})), ok);
  }

  tavi::HttpPeer service;
  service.setRecording(true);
  service.on("POST", "/group/members", tavi::PeerAnswer::text(R"({"code":200})", "application/json"));
  tavi::ApiPeer again(options_);
  again.tellGroupService(service.baseUrl(), "k-1");
  bool told = false;
  for (const auto& request : service.requests()) {
    told = told || Json::parse(request.body) == Json{{"group_id", made}, {"members", {"10086", "10087", "10088"}}};
  }
  EXPECT_TRUE(told) << "the chat server knows the made group's members";
  std::map<std::string, Json> groups;
  const Json listed = call(again, "func_query_user_groups", as(token));
  for (const auto& row : listed["data_list"]) groups[row["group_id"].dump()] = row;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups["301"]["group_name"], "价值投资群");
  EXPECT_EQ(groups[made]["group_name"], "周末茶话");
  const std::string address = groups[made]["group_avatar"];
  ASSERT_EQ(address.substr(address.size() - 2), "/-");
  EXPECT_EQ(get(again, address.substr(address.find("/user/"), address.size() - 2 - address.find("/user/")) + "/" + token),
            std::make_pair(200, picture));
  std::set<int64_t> members;
  const Json memberRows = call(again, "func_query_group_users", as(token, {{"id", made}}));
  for (const auto& row : memberRows["data_list"]) {
    members.insert(row["user_id"].get<int64_t>());
  }
  EXPECT_EQ(members, (std::set<int64_t>{10086, 10087, 10088}));
  const Json another = call(again, "func_create_group", as(token, {{"to_user_ids", "10087,10088"}, {"name", "又一个"}}));
  EXPECT_GT(another["group_id"].get<int64_t>(), std::stoll(made)) << "a new group takes no kept group's id";
}

// A kept groups file edited by hand: a group whose id is no number (it would name a file outside the
// kept folder for its picture) is left out; the others are listed as kept.
TEST_F(KeptChangesTest, AKeptGroupWhoseIdIsNoNumberIsLeftOut) {
  const auto group = [](const char* id) {
    return Json{{"group_id", id}, {"name", "周末聊"}, {"avatar", ""}, {"admin_id", 10086}, {"members", {10086, 10087}}};
  };
  std::ofstream(options_.groupsPath) << Json{{"groups", {group("7001"), group("../7002")}}}.dump();
  tavi::ApiPeer peer(options_);
  std::set<std::string> listed;
  const Json answer = call(peer, "func_query_user_groups", as(signIn(peer, "13800138000")));
  for (const auto& row : answer["data_list"]) {
    listed.insert(row["group_id"].is_string() ? row["group_id"].get<std::string>() : row["group_id"].dump());
  }
  EXPECT_TRUE(listed.count("7001")) << answer.dump();
  for (const auto& id : listed) EXPECT_EQ(id.find("7002"), std::string::npos) << id;
}

// The avatar is what the user uploaded and chose: every answer that names the user's avatar names it,
// anyone loads it without a token of their own, and a restarted server still serves it, at the
// address the user's own client keeps too.
TEST_F(KeptChangesTest, AChosenAvatarIsTheUsersInEveryAnswerAndStaysOverARestart) {
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "股友的新头像";
  std::string friendToken, fileId, address, download;
  {
    tavi::ApiPeer peer(options_);
    const std::string token = signIn(peer, "13800138001");
    friendToken = signIn(peer, "13800138000");
    const Json others = upload(peer, friendToken, "not mine");
    EXPECT_EQ(call(peer, "func_account_update", as(token, {{"avastar", others["data"]["oss_id"]}})),
              refusal(1, "头像图片不存在")) << "another user's upload";
    const Json uploaded = upload(peer, token, picture);
    fileId = uploaded["data"]["oss_id"];
    ASSERT_EQ(call(peer, "func_account_update", as(token, {{"avastar", fileId}})), kOk);

    address = call(peer, "func_access_token_user", as(token))["user_avatar"];
    EXPECT_NE(address.find(fileId), std::string::npos) << address;
    const Json signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138001"}, {"pass_word", kDigest}});
    EXPECT_EQ(signedIn["user_avatar"], address);
    download = std::string(uploaded["data"]["oss_prefix"]) + fileId + "/" + std::string(signedIn["access_token"]);
    // How others see the user: the user's page, the friends list, the group's members, the
    // discover tab's dynamics and the income ranking.
    EXPECT_EQ(call(peer, "func_user_query", as(friendToken, {{"user_id", 10087}}))["user_avatar"], address);
    EXPECT_EQ(recordOf(call(peer, "func_friend_query", as(friendToken)), 10087)["user_avatar"], address);
    EXPECT_EQ(recordOf(call(peer, "func_query_group_users", as(friendToken, {{"id", "301"}})), 10087)["user_avatar"], address);
    EXPECT_EQ(recordOf(call(peer, "func_latest_dynamic_query", as(friendToken)), 10087)["user_avatar"], address);
    const Json ranking = call(peer, "func_income_ratio_ranking", as(friendToken));
    Json ranked;
    for (const auto& row : ranking["data_list"]) {
      if (row["user_id"] == 10087) ranked = row;
    }
    EXPECT_EQ(ranked["user_avastar"], address);
    const std::string path = address.substr(peer.baseUrl().size());
    EXPECT_EQ(get(peer, path), std::make_pair(200, picture)) << "no token needed";
  }

  tavi::ApiPeer again(options_);
  const std::string path = address.substr(address.find("/user/"));
  EXPECT_EQ(call(again, "func_user_query", as(friendToken, {{"user_id", 10087}}))["user_avatar"], again.baseUrl() + path);
  EXPECT_EQ(get(again, path), std::make_pair(200, picture));
  EXPECT_EQ(get(again, download.substr(download.find("/user/"))), std::make_pair(200, picture))
      << "the address the user's client kept";
  const Json later = upload(again, friendToken, "later");
  EXPECT_NE(later["data"]["oss_id"], fileId) << "a new upload does not take the kept picture's id";
  EXPECT_EQ(get(again, "/user/avatars/10086/" + std::string(later["data"]["oss_id"]) + ".png").first, 404)
      << "an upload is served to everyone only once its owner chose it";
}

// A remark and a subscription are the caller's about one user: the settings query answers them (the
// asked key's alone when one is asked), the friends list and the discover tab show them, and a
// restarted server still does.
TEST_F(KeptChangesTest, ARemarkAndASubscriptionAreTheCallersAndStayOverARestart) {
  const std::string remark = "老同学";
  std::string token;
  auto query = [&](const tavi::ApiPeer& peer, Json body) {
    return call(peer, "func_query_user_privacy_setting", as(token, std::move(body)))["data_list"];
  };
  const Json bothSet = Json::array({{{"setting_key", "friendsetting.subscribed"}, {"setting_value", 1}},
                                    {{"setting_key", "friendsetting.friend_remark"}, {"setting_value", remark}}});
  {
    tavi::ApiPeer peer(options_);
    token = signIn(peer, "13800138000");
    auto set = [&](Json body) { return call(peer, "func_user_privacy_setting", as(token, std::move(body))); };
    struct Case {
      const char* what;
      Json body;
      Json answer;
    };
    const Case cases[] = {
        {"a remark", {{"to_user_id", 10088}, {"setting_key", "friendsetting.friend_remark"}, {"setting_value", remark}}, kOk},
        {"a subscription, as a text", {{"to_user_id", "10088"}, {"setting_key", "friendsetting.subscribed"}, {"setting_value", "1"}}, kOk},
        {"a remark too long", {{"to_user_id", 10088}, {"setting_key", "friendsetting.friend_remark"}, {"setting_value", std::string(65, 'x')}},
         refusal(1, "备注过长")},
        {"another key", {{"to_user_id", 10088}, {"setting_key", "friendsetting.other"}, {"setting_value", 1}}, refusal(1, "参数错误")},
        {"nobody", {{"to_user_id", 99999}, {"setting_key", "friendsetting.subscribed"}, {"setting_value", 1}}, refusal(10001, "用户不存在")},
        {"oneself", {{"to_user_id", 10086}, {"setting_key", "friendsetting.subscribed"}, {"setting_value", 1}}, refusal(10001, "用户不存在")},
        {"the content's follow ended", {{"to_user_id", 10087}, {"setting_key", "friendsetting.subscribed"}, {"setting_value", 0}}, kOk},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(set(c.body), c.answer);
    }
    EXPECT_EQ(query(peer, {{"to_user_id", 10088}}), bothSet);
    EXPECT_EQ(query(peer, {{"to_user_id", 10088}, {"setting_key", "friendsetting.friend_remark"}}), Json::array({bothSet[1]}));
    EXPECT_EQ(query(peer, {{"to_user_id", 10089}, {"setting_key", "friendsetting.friend_remark"}}), Json::array())
        << "no remark set";
    EXPECT_EQ(call(peer, "func_query_user_privacy_setting", as(signIn(peer, "13800138002"), {{"to_user_id", 10086}}))["data_list"],
              Json::array({{{"setting_key", "friendsetting.subscribed"}, {"setting_value", 0}}}))
        << "the settings are the caller's own";
  }

  tavi::ApiPeer again(options_);
  EXPECT_EQ(query(again, {{"to_user_id", 10088}}), bothSet);
  const Json friends = call(again, "func_friend_query", as(token));
  EXPECT_EQ(recordOf(friends, 10088)["friend_remark"], remark);
  EXPECT_EQ(recordOf(friends, 10088)["user_subscribe_status"], "1");
  EXPECT_EQ(recordOf(friends, 10087)["friend_remark"], "");
  EXPECT_EQ(recordOf(friends, 10087)["user_subscribe_status"], "0");
  EXPECT_EQ(recordOf(call(again, "func_latest_dynamic_query", as(token)), 10088)["transfer_subscribed"], 1);
  EXPECT_EQ(recordOf(call(again, "func_latest_dynamic_query", as(token)), 10087)["transfer_subscribed"], 0);
  // Dropping the remark and the subscription leaves nothing to keep.
  for (const auto& [key, value] : {std::pair<const char*, Json>{"friendsetting.friend_remark", ""}, {"friendsetting.subscribed", 0}}) {
    EXPECT_EQ(call(again, "func_user_privacy_setting", as(token, {{"to_user_id", 10088}, {"setting_key", key}, {"setting_value", value}})), kOk);
  }
  EXPECT_EQ(query(again, {{"to_user_id", 10088}}), Json::array({{{"setting_key", "friendsetting.subscribed"}, {"setting_value", 0}}}));
}

// Every other change the server answers "ok" to, each read back the same after a restart, and
// otherwise than before the change. A restart once lost an article's reads, the phone's push token
// and the copy-buying reports, though each had been answered "ok".
TEST_F(KeptChangesTest, EveryOtherChangeAnsweredOkIsReadBackAfterARestart) {
  using Call = std::function<Json(const tavi::ApiPeer& peer, const std::string& token)>;
  // The row of `list`'s data_list whose `key` is `id`, or null.
  const auto rowOf = [](const Json& list, const char* key, int64_t id) {
    for (const auto& row : list.value("data_list", Json::array())) {
      if (row.value(key, Json()) == id) return row;
    }
    return Json();
  };
  struct Kind {
    const char* what;
    Call change;
    Call read;  // nothing of the server's address, which a restart changes
  };
  const Kind kinds[] = {
      {"an article read", [](auto& peer, auto& token) { return call(peer, "func_article_add_count", as(token, {{"article_id", "501"}})); },
       [&](auto& peer, auto& token) {
         return rowOf(call(peer, "func_latest_information_query", as(token)), "channel_id", 11)["article_readcount"];
       }},
      {"the phone's push token",
       [](auto& peer, auto& token) {
         return call(peer, "func_device_token_update", as(token, {{"device_token", std::string(64, 'e')}}));
       },
       [](auto& peer, auto&) { return Json(peer.deviceToken(tavi::ApiPeer::kDemoUserId)); }},
      {"a copy-buying report",
       [](auto& peer, auto& token) {
         const Json rows = Json::array({Json{{"stock_code", "600570"}, {"stock_count", "200"}}});
         return call(peer, "func_follow_stock_position", as(token, {{"data_list", rows}}));
       },
       [](auto& peer, auto&) { return Json(peer.followReports(tavi::ApiPeer::kDemoUserId)); }},
      {"a channel left", [](auto& peer, auto& token) { return call(peer, "func_channel_unsubscribe", as(token, {{"channel_id", 13}})); },
       [&](auto& peer, auto& token) {
         const Json answer = call(peer, "func_user_subscribe_query", as(token));
         Json ids = Json::array();
         for (const auto& row : answer["data_list"]) ids.push_back(row["channel_id"]);
         return ids;
       }},
      {"a channel's pushes", [](auto& peer, auto& token) { return call(peer, "func_channel_push", as(token, {{"channel_id", 11}})); },
       [](auto& peer, auto& token) { return call(peer, "func_channel_info", as(token, {{"channel_id", 11}}))["channel_pushed"]; }},
      {"a like on the ranking",
       [](auto& peer, auto& token) {
         return call(peer, "func_income_ranking_like", as(token, {{"to_user_id", 10088}, {"upvote_flag", 1}}));
       },
       [&](auto& peer, auto& token) {
         const Json row = rowOf(call(peer, "func_income_ratio_ranking", as(token)), "user_id", 10088);
         return Json{row["upvote_count"], row["upvote_status"]};
       }},
      {"a member added to a group",
       [](auto& peer, auto& token) { return call(peer, "func_join_group", as(token, {{"id", "301"}, {"to_user_ids", "10090"}})); },
       [](auto& peer, auto& token) {
         const Json answer = call(peer, "func_query_group_users", as(token, {{"id", "301"}}));
         Json ids = Json::array();
         for (const auto& row : answer["data_list"]) ids.push_back(row["user_id"]);
         return ids;
       }},
  };
  // The demo user's sign-in is kept with the rest.
  std::string token;
  std::vector<Json> changed;
  {
    tavi::ApiPeer peer(options_);
    peer.useTradeDesk({}, 20261214);
    token = signIn(peer, "13800138000");
    for (const Kind& kind : kinds) {
      const Json before = kind.read(peer, token);
      EXPECT_EQ(kind.change(peer, token).value("error_no", Json(-1)), 0) << kind.what;
      changed.push_back(kind.read(peer, token));
      EXPECT_NE(changed.back(), before) << kind.what << ": nothing to read back";
    }
  }
  tavi::ApiPeer again(options_);
  again.useTradeDesk({}, 20261214);
  for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(kinds[i].read(again, token), changed[i]) << kinds[i].what;
}

}  // namespace api_kept_changes_test
