// Users registered on the API server, as the registration screens make them, are kept over a restart
// with what they saved: a restarted server once knew none of them, so a home still signed in as one
// was refused everything with "请先登录".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"
#include "peers/demo/market_model.h"

namespace api_registered_users_test {

using api_peer_testing::as;
using api_peer_testing::call;
using api_peer_testing::get;
using api_peer_testing::kDigest;
using api_peer_testing::kOk;
using api_peer_testing::refusal;
using api_peer_testing::signIn;
using api_peer_testing::upload;
using Json = nlohmann::ordered_json;

constexpr int kDay = 20261214;
// "654321", as the client sends it.
constexpr char kOwnDigest[] = "C33367701511B4F6020EC61DED352059";

class RegisteredUsersTest : public testing::Test {
 protected:
  RegisteredUsersTest() : options_(kept_.keptOptions()) {}

  // Registers `mobile` as the registration screens do: the code asked for, then the form as it is.
  static Json registerUser(const tavi::ApiPeer& peer, const std::string& mobile, const std::string& nick = "新股民") {
    (void)call(peer, "func_account_sendmsg", Json{{"mobile", mobile}});
    return call(peer, "func_account_register", Json{{"mobile", mobile},
                                                    {"verify_code", peer.lastSmsCode(mobile)},
                                                    {"password", kOwnDigest},
                                                    {"nick_name", nick}});
  }
  static std::string signInWith(const tavi::ApiPeer& peer, const std::string& mobile, const std::string& digest) {
    return call(peer, "func_login_mobile_passwd", Json{{"mobile_no", mobile}, {"pass_word", digest}}).value("access_token", "");
  }
  std::string keptText() const {
    std::stringstream text;
    text << std::ifstream(options_.registeredUsersPath).rdbuf();
    return text.str();
  }

  api_peer_testing::KeptServerFiles kept_;
  tavi::ApiPeer::Options options_;
};

// Everything the client shows of a registered user, read back after one restart and after a second,
// with a change made in between: the kept sign-in, the password, the profile, a setting, the avatar
// (served to anyone), the watch list, the simulated account's cash and waiting order, a remark, a like
// on the ranking. The file is the owner's alone and holds no digest the password could be looked up by.
TEST_F(RegisteredUsersTest, ARegisteredUserAndWhatTheySavedStayOverRestarts) {
  const std::string mobile = "13912340001";
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "新人的头像";
  const demo::MarketModel& market = demo::MarketModel::shipped();
  const int64_t limitDown = market.quote(*market.world().security("600000.XSHG"))->limitDown;
  Json first, keys;
  int64_t userId = 0, waiting = 0;
  std::string avatar, cash;
  auto trade = [&](const tavi::ApiPeer& peer, const char* function, const Json& own = Json::object()) {
    Json body = keys;
    body.update(own);
    return call(peer, function, body, "trade");
  };
  // What each screen reads of the user, with the token of the moment.
  auto seen = [&](const tavi::ApiPeer& peer, const std::string& token) {
    Json shown;
    const Json own = call(peer, "func_access_token_user", as(token));
    for (const char* key : {"user_id", "nick_name", "profile", "city_name", "mobile_no", "user_avatar"}) shown[key] = own[key];
    shown["page"] = call(peer, "func_user_query", as(signIn(peer, "13800138000"), {{"user_id", userId}}))["nick_name"];
    shown["setting"] = call(peer, "func_user_setting_query", as(token, {{"setting_key", "customsetting.sound"}}))["data_list"];
    shown["watch"] = call(peer, "func_user_stock_query", as(token, {{"user_id", userId}}))["data_list"];
    shown["remark"] = call(peer, "func_query_user_privacy_setting", as(token, {{"to_user_id", 10087}}))["data_list"];
    const Json ranking = call(peer, "func_income_ratio_ranking", as(token));
    for (const auto& row : ranking["data_list"]) {
      if (row["user_id"] == 10087) shown["liked"] = row["upvote_status"];
    }
    keys["access_token"] = token;
    shown["cash"] = trade(peer, "func_balanceall_qry")["data_list"][0]["current_balance"];
    const Json orders = trade(peer, "func_entrust_qry");
    for (const auto& row : orders["data_list"]) {
      if (row["entrust_no"] == waiting) shown["order"] = row["entrust_status"];
    }
    return shown;
  };
  Json before;
  {
    tavi::ApiPeer peer(options_);
    peer.useTradeDesk({}, kDay);
    first = registerUser(peer, mobile);
    ASSERT_EQ(first["error_no"], 0) << first.dump();
    userId = first["user_id"];
    const std::string token = first["access_token"];
    keys = Json{{"busin_account", first["busin_account"]}, {"password", "470258"}, {"company_id", first["company_id"]}};
    EXPECT_EQ(call(peer, "func_account_update", as(token, {{"nick_name", "湖畔新人"}, {"profile", "刚入市"}, {"city_name", "杭州"}})),
              kOk);
    const std::string fileId = upload(peer, token, picture)["data"]["oss_id"];
    EXPECT_EQ(call(peer, "func_account_update", as(token, {{"avastar", fileId}})), kOk);
    EXPECT_EQ(call(peer, "func_user_setting_update", as(token, {{"setting_key", "customsetting.sound"}, {"setting_value", "0"}})), kOk);
    EXPECT_EQ(call(peer, "func_user_stock_save", as(token, {{"stock_code", "600036"}, {"stock_market", "XSHG"}, {"stock_name", "招商银行"}})),
              kOk);
    EXPECT_EQ(call(peer, "func_user_privacy_setting",
                   as(token, {{"to_user_id", 10087}, {"setting_key", "friendsetting.friend_remark"}, {"setting_value", "老周"}})),
              kOk);
    EXPECT_EQ(call(peer, "func_income_ranking_like", as(token, {{"to_user_id", 10087}, {"upvote_flag", 1}})), kOk);
    keys["access_token"] = token;
    const Json placed = trade(peer, "func_entrust_save",
                              {{"entrust_type", "0"}, {"entrust_prop", "0"}, {"entrust_bs", "1"}, {"aasexch_type", "A01"},
                               {"prod_code", "600000"}, {"entrust_amount", "100"},
                               {"entrust_price", std::to_string(static_cast<double>(limitDown) / 1000)}});
    ASSERT_EQ(placed["error_no"], 0) << placed.dump();
    waiting = placed["entrust_no"];
    before = seen(peer, token);
    ASSERT_EQ(before["order"], "2") << "waiting";
    ASSERT_EQ(before["watch"].size(), 1u);
    ASSERT_NE(before["remark"].dump().find("老周"), std::string::npos);
    ASSERT_EQ(before["liked"], 1);
    avatar = before["user_avatar"];
    ASSERT_NE(avatar.find(fileId), std::string::npos);
  }
  struct stat file {};
  ASSERT_EQ(::stat(options_.registeredUsersPath.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u) << "the owner's alone";
  std::string lower = kOwnDigest;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(keptText().find(kOwnDigest), std::string::npos);
  EXPECT_EQ(keptText().find(lower), std::string::npos);

  const std::string path = avatar.substr(avatar.find("/user/"));
  {
    tavi::ApiPeer again(options_);
    again.useTradeDesk({}, kDay);
    const std::string kept = first["access_token"];
    Json now = seen(again, kept);
    now["user_avatar"] = now["user_avatar"].get<std::string>().substr(again.baseUrl().size());
    Json then = before;
    then["user_avatar"] = path;
    EXPECT_EQ(now, then) << "the home still signed in reads what it saved";
    EXPECT_EQ(get(again, path), std::make_pair(200, picture)) << "the avatar is served to anyone";
    EXPECT_EQ(call(again, "func_long_login", Json{{"mobile_tel", mobile}, {"long_token", first["long_token"]}})["error_no"], 0);
    EXPECT_EQ(signInWith(again, mobile, kDigest), "") << "only the password chosen";
    const std::string token = signInWith(again, mobile, kOwnDigest);
    ASSERT_NE(token, "");
    EXPECT_EQ(seen(again, token)["nick_name"], "湖畔新人");
    EXPECT_EQ(call(again, "func_account_update", as(token, {{"nick_name", "湖畔老股民"}})), kOk);
    EXPECT_EQ(registerUser(again, mobile), refusal(1005, "该手机号已注册"));
    const Json next = registerUser(again, "13912340002");
    EXPECT_GT(next["user_id"].get<int64_t>(), userId) << "a later registration takes no kept user's id";
  }
  tavi::ApiPeer third(options_);
  third.useTradeDesk({}, kDay);
  const std::string token = signInWith(third, mobile, kOwnDigest);
  ASSERT_NE(token, "");
  const Json now = seen(third, token);
  EXPECT_EQ(now["nick_name"], "湖畔老股民") << "a change made in the second run";
  EXPECT_EQ(now["city_name"], "杭州");
  EXPECT_EQ(now["watch"], before["watch"]);
  EXPECT_EQ(now["cash"], before["cash"]);
  EXPECT_EQ(now["order"], "2");
  EXPECT_NE(signInWith(third, "13912340002", kOwnDigest), "") << "the one registered in the second run";
}

// A kept file that cannot be read, or names a user another already is, costs no one else anything:
// the server starts, the demo world's users sign in, registration goes on, and an unreadable file
// is set aside rather than written over at the next registration.
TEST_F(RegisteredUsersTest, AKeptFileThatCannotBeTakenLeavesOutWhatItCannot) {
  // A registered user's kept entry, as a first run writes it.
  Json entry;
  {
    tavi::ApiPeer peer(options_);
    ASSERT_EQ(registerUser(peer, "13912340010")["error_no"], 0);
    entry = Json::parse(keptText())["users"][0];
  }
  auto with = [&](Json changes) {
    Json changed = entry;
    changed.update(changes);
    return Json{{"users", Json::array({changed})}}.dump();
  };
  struct Case {
    const char* what;
    std::string text;
    bool setAside;
    bool signsIn;  // the kept user
  };
  const Case cases[] = {
      {"as kept", with(Json::object()), false, true},
      {"cut short", with(Json::object()).substr(0, 40), true, false},
      {"no list of users", R"({"users": {}})", true, false},
      {"the number a world user has", with({{"mobile", "13800138001"}}), false, false},
      {"the id a world user has", with({{"user_id", 10087}}), false, false},
      {"no password", with({{"password", "C33367701511B4F6020EC61DED352059"}}), false, false},
      // Read to its bound and no further: a server reading any size could be made to hold anything.
      {"past the bound", with(Json::object()) + std::string(tavi::ApiPeer::kKeptFileBytes, ' '), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(options_.registeredUsersPath + ".unreadable");
    ASSERT_TRUE(std::ofstream(options_.registeredUsersPath) << c.text);
    tavi::ApiPeer peer(options_);
    EXPECT_NE(signIn(peer, "13800138001"), "");
    EXPECT_EQ(signInWith(peer, "13912340010", kOwnDigest) != "", c.signsIn);
    EXPECT_EQ(std::filesystem::exists(options_.registeredUsersPath + ".unreadable"), c.setAside);
    const Json newcomer = registerUser(peer, "13912340011");
    ASSERT_EQ(newcomer["error_no"], 0);
    // The kept user's id stays theirs, also while their file is set aside: it may be had back by hand.
    EXPECT_GT(newcomer["user_id"].get<int64_t>(), entry["user_id"].get<int64_t>());
    if (c.setAside) {
      std::stringstream aside;
      aside << std::ifstream(options_.registeredUsersPath + ".unreadable").rdbuf();
      EXPECT_EQ(aside.str(), c.text) << "what was there is still there";
    }
  }
}

// Two users kept with one number by a hand edit of the kept files: the registered users' numbers are
// settled with the world's users' moves, and the log names the number and the users. A registered
// user keeps the number against a world user who moved to it (who keeps the world's number); one
// who shares it with another registered user, or has a number a world user stays with, is left out
// of the run but stays in the file, their id and number given to nobody, and is back once the edit
// is undone. Such a user was once dropped from the file at the next registration, which took their id.
TEST_F(RegisteredUsersTest, ARegisteredUserAHandEditGaveAnotherUsersNumberKeepsTheirEntryAndId) {
  const std::string first = "13912340030", second = "13912340031";
  int64_t firstId = 0, secondId = 0;
  {
    tavi::ApiPeer peer(options_);
    firstId = registerUser(peer, first)["user_id"];
    secondId = registerUser(peer, second)["user_id"];
  }
  const Json asRegistered = Json::parse(keptText());
  const auto userOf = [](const tavi::ApiPeer& peer, const std::string& token) {
    return token.empty() ? 0 : call(peer, "func_access_token_user", as(token))["user_id"].get<int64_t>();
  };
  const auto ids = [](int64_t a, int64_t b) { return std::to_string(a) + ", " + std::to_string(b); };
  struct Case {
    const char* what;
    std::string accounts;                      // the world's users' kept accounts
    std::map<int64_t, std::string> numbers;    // registered user -> the number the registered file gives
    std::map<std::string, int64_t> signsIn;    // number -> the user it signs in (0: nobody)
    std::string logged;
  };
  const Case cases[] = {
      {"a world user moved to a registered user's number",
       R"({"users": [{"user_id": 10087, "mobile": ")" + first + R"("}]})",
       {},
       {{first, firstId}, {"13800138001", 10087}},
       "the users " + ids(10087, firstId) + " are kept with one number, " + first + "; not moved to it: 10087"},
      {"two registered users with one number",
       R"({"users": []})",
       {{secondId, first}},
       {{first, 0}, {second, 0}},
       "the users " + ids(firstId, secondId) + " are kept with one number, " + first + "; left out (registered): " +
           ids(firstId, secondId)},
      {"a registered user with the number a world user stays with",
       R"({"users": []})",
       {{firstId, "13800138001"}},
       {{"13800138001", 10087}, {first, 0}, {second, secondId}},
       "the users " + ids(10087, firstId) + " are kept with one number, 13800138001; left out (registered): " +
           std::to_string(firstId)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json edited = asRegistered;
    for (auto& entry : edited["users"]) {
      if (auto number = c.numbers.find(entry["user_id"]); number != c.numbers.end()) entry["mobile"] = number->second;
    }
    ASSERT_TRUE(std::ofstream(options_.registeredUsersPath) << edited.dump());
    ASSERT_TRUE(std::ofstream(options_.accountsPath) << c.accounts);
    {
      testing::internal::CaptureStderr();
      tavi::ApiPeer peer(options_);
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      for (const auto& [number, user] : c.signsIn) {
        std::string token = signInWith(peer, number, kOwnDigest);
        if (token.empty()) token = signIn(peer, number);  // a world user's
        EXPECT_EQ(userOf(peer, token), user) << number;
      }
      const Json newcomer = registerUser(peer, "13912340039");
      ASSERT_EQ(newcomer["error_no"], 0) << newcomer.dump();
      EXPECT_GT(newcomer["user_id"].get<int64_t>(), secondId) << "no kept user's id";
      // The registration screens ask first whether the number is registered: as registering says.
      peer.useDemoOutsideAccounts();
      for (const auto& [user, number] : c.numbers) {
        (void)call(peer, "func_account_sendmsg", Json{{"mobile", number}});
        const Json asked = call(peer, "func_query_mobile_registed",
                                Json{{"mobile", number}, {"verify_code", peer.lastSmsCode(number)}});
        EXPECT_EQ(asked.value("mobile_registed", ""), "1") << number << " " << asked.dump();
        EXPECT_EQ(registerUser(peer, number)["error_no"], 1005) << number;
      }
    }
    // The edit undone in the file the run left: everyone is back, with their own number and id.
    Json left = Json::parse(keptText());
    for (auto& entry : left["users"]) {
      for (const auto& kept : asRegistered["users"]) {
        if (kept["user_id"] == entry["user_id"]) entry["mobile"] = kept["mobile"];
      }
    }
    ASSERT_TRUE(std::ofstream(options_.registeredUsersPath) << left.dump());
    ASSERT_TRUE(std::ofstream(options_.accountsPath) << R"({"users": []})");
    tavi::ApiPeer again(options_);
    EXPECT_EQ(userOf(again, signInWith(again, first, kOwnDigest)), firstId);
    EXPECT_EQ(userOf(again, signInWith(again, second, kOwnDigest)), secondId);
    EXPECT_EQ(userOf(again, signIn(again, "13800138001")), 10087);
  }
}

// A registered user left out of a run (a hand edit gave them the number a world user signs in with)
// has everything the other kept files held for them back once the edit is undone, though the others
// changed every kept file meanwhile: the sign-in, friends and a request, the match word, a remark, a
// group made and one joined, the trading account, a channel and an upvote, a like on the ranking, an
// inquiry with its answer's voice, a listen-in and the points spent; and none of it shows while they
// are away. Each file was written from what the server held, so the run that left them out dropped
// all of it, and gave their word, their group's id and their avatar's upload id to others.
TEST_F(RegisteredUsersTest, ALeftOutUsersKeptRecordsAreTheirsAgainOnceTheyAreBack) {
  const std::string mobile = "13912340050";
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "远行者的头像";
  const std::string otherPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "另一位的新头像";
  const std::string voice = std::string("\xff\xf1\x50\x80", 4) + "股友的回答";
  const demo::MarketModel& market = demo::MarketModel::shipped();
  const int64_t limitDown = market.quote(*market.world().security("600000.XSHG"))->limitDown;
  // Bought at the day's lowest price: an order that waits.
  const Json order{{"entrust_type", "0"}, {"entrust_prop", "0"}, {"entrust_bs", "1"}, {"aasexch_type", "A01"},
                   {"prod_code", "600000"}, {"entrust_amount", "100"},
                   {"entrust_price", std::to_string(static_cast<double>(limitDown) / 1000)}};
  int64_t me = 0, track = 0, likesOfFriend = 0;
  std::string token, made, joined, word;
  Json keys;
  const auto start = [&] {
    auto peer = std::make_unique<tavi::ApiPeer>(options_);
    peer->useTradeDesk({}, kDay);
    return peer;
  };
  const auto trade = [&](const tavi::ApiPeer& peer, const char* function, const Json& own = Json::object()) {
    Json body = keys;
    body.update(own);
    return call(peer, function, body, "trade");
  };
  const auto idsIn = [](const Json& answer, const char* key) {
    std::set<std::string> ids;
    for (const auto& row : answer.value("data_list", Json::array())) ids.insert(row.value(key, Json()).dump());
    return ids;
  };
  const auto likesOf = [](const Json& ranking, int64_t userId) {
    for (const auto& row : ranking["data_list"]) {
      if (row["user_id"] == userId) return row["upvote_count"].get<int64_t>();
    }
    return int64_t{-1};
  };
  // What the user's screens read, the server's address and the user's token left out (each run has a
  // port of its own); of the ranking, what the user liked.
  const auto seen = [&](const tavi::ApiPeer& peer) {
    const Json ranking = call(peer, "func_income_ratio_ranking", as(token));
    Json liked = Json::object();
    for (const auto& row : ranking["data_list"]) liked[row["user_id"].dump()] = row["upvote_status"];
    const std::map<std::string, Json> screens = {
        {"我", call(peer, "func_access_token_user", as(token))},
        {"好友", call(peer, "func_friend_query", as(token))},
        {"申请", call(peer, "func_is_friend_ship", as(token, {{"to_user_id", 10088}}))},
        {"备注", call(peer, "func_query_user_privacy_setting", as(token, {{"to_user_id", 10087}}))},
        {"群", call(peer, "func_query_user_groups", as(token))},
        {"建的群", call(peer, "func_query_group_users", as(token, {{"id", made}}))},
        {"入的群", call(peer, "func_query_group_users", as(token, {{"id", joined}}))},
        {"自选", call(peer, "func_user_stock_query", as(token, {{"user_id", me}}))},
        {"订阅", call(peer, "func_user_subscribe_query", as(token))},
        {"文章", call(peer, "func_article_query", as(token, {{"channel_id", 12}}))},
        {"点赞", liked},
        {"我的打听", call(peer, "func_track_query", as(token, {{"user_id", std::to_string(me)}}))},
        {"打听详情", call(peer, "func_track_detail_query", as(token, {{"track_id", track}}))},
        {"偷听", call(peer, "func_track_detail_query", as(token, {{"track_id", 7001}}))},
        {"塔豆", call(peer, "func_user_point_query", as(token))},
        {"资金", trade(peer, "func_balanceall_qry")},
        {"委托", trade(peer, "func_entrust_qry")},
    };
    Json shown;
    for (const auto& [screen, answer] : screens) {
      std::string text = answer.dump();
      for (const std::string& own : {peer.baseUrl(), token}) {
        for (size_t at; (at = text.find(own)) != std::string::npos;) text.erase(at, own.size());
      }
      shown[screen] = Json::parse(text);
    }
    return shown;
  };
  Json before;
  {
    auto peer = start();
    const Json first = registerUser(*peer, mobile, "远行的新人");
    ASSERT_EQ(first["error_no"], 0) << first.dump();
    me = first["user_id"];
    token = first["access_token"];
    keys = Json{{"busin_account", first["busin_account"]}, {"password", "470258"}, {"company_id", first["company_id"]},
                {"access_token", token}};
    const std::string friendToken = signIn(*peer, "13800138001"), demoToken = signIn(*peer, "13800138000");
    const std::string fileId = upload(*peer, token, picture)["data"]["oss_id"];
    const std::vector<std::pair<std::string, Json>> changes = {
        {"func_account_update", as(token, {{"avastar", fileId}})},
        {"func_user_stock_save",
         as(token, {{"stock_code", "600036"}, {"stock_market", "XSHG"}, {"stock_name", "招商银行"}})},
        {"func_friend_add", as(token, {{"to_user_id", 10087}, {"source_channel", "1"}})},
        {"func_friend_action", as(friendToken, {{"to_user_id", me}, {"friend_status", "1"}})},
        {"func_user_privacy_setting",
         as(friendToken, {{"to_user_id", me}, {"setting_key", "friendsetting.subscribed"}, {"setting_value", 1}})},
        {"func_friend_add", as(token, {{"to_user_id", 10088}, {"source_channel", "1"}})},
        {"func_user_privacy_setting",
         as(token, {{"to_user_id", 10087}, {"setting_key", "friendsetting.friend_remark"}, {"setting_value", "老股友"}})},
        {"func_channel_subscribe", as(token, {{"channel_id", 12}})},
        {"func_article_upvote", as(token, {{"article_id", 511}})},
        {"func_income_ranking_like", as(token, {{"to_user_id", 10087}, {"upvote_flag", 1}})},
        {"func_track_eavesdrop", as(token, {{"track_id", 7001}, {"mod_count", 20}})},
    };
    for (const auto& [function, body] : changes) ASSERT_EQ(call(*peer, function, body)["error_no"], 0) << function;
    word = call(*peer, "func_active_match_word", as(token))["match_word"];
    // Theirs the last made: the next group made would take the id after it.
    const Json other = call(*peer, "func_create_group", as(demoToken, {{"to_user_ids", "10087," + std::to_string(me)},
                                                                       {"name", "演示群"}, {"avatar", ""}}));
    const Json group =
        call(*peer, "func_create_group", as(token, {{"to_user_ids", "10087,10088"}, {"name", "远行群"}, {"avatar", ""}}));
    ASSERT_EQ(group["error_no"], 0) << group.dump();
    ASSERT_EQ(other["error_no"], 0) << other.dump();
    made = group["group_id"].dump();
    joined = other["group_id"].dump();
    const Json asking = call(*peer, "func_track_start",
                             as(token, {{"user_list", {"10087", "10088"}}, {"track_stockcode", "600570"},
                                        {"track_stockname", "恒生电子"}, {"mod_total", 20}, {"mod_avg", 10},
                                        {"track_content", "恒生电子还能拿吗？"}, {"track_stocktype", "XSHG"}}));
    ASSERT_EQ(asking["error_no"], 0) << asking.dump();
    track = asking["track_id"];
    const std::string voiceId = upload(*peer, friendToken, voice)["data"]["oss_id"];
    const Json reply{{"track_id", track}, {"track_reply_flag", 1}, {"msg_key", voiceId}, {"msg_content", 6.5}};
    ASSERT_EQ(call(*peer, "func_track_reply", as(friendToken, reply))["error_no"], 0);
    const Json placed = trade(*peer, "func_entrust_save", order);
    ASSERT_EQ(placed["error_no"], 0) << placed.dump();
    likesOfFriend = likesOf(call(*peer, "func_income_ratio_ranking", as(demoToken)), 10087);
    before = seen(*peer);
    ASSERT_EQ(before["好友"]["data_list"].size(), 1u) << before["好友"].dump();
    ASSERT_EQ(before["群"]["data_list"].size(), 2u) << before["群"].dump();
    ASSERT_EQ(before["打听详情"]["data_list"].size(), 1u) << before["打听详情"].dump();
  }

  // The hand edit: the user's kept number is the one 股友 signs in with.
  Json edited = Json::parse(keptText());
  ASSERT_EQ(edited["users"].size(), 1u);
  edited["users"][0]["mobile"] = "13800138001";
  ASSERT_TRUE(std::ofstream(options_.registeredUsersPath) << edited.dump());
  std::string otherAvatar, otherWord, otherGroup;
  {
    auto peer = start();
    EXPECT_NE(call(*peer, "func_access_token_user", as(token))["error_no"], 0) << "left out of the run";
    const std::string friendToken = signIn(*peer, "13800138001"), neighbour = signIn(*peer, "13800138002");
    const std::string demoToken = signIn(*peer, "13800138000"), stranger = signIn(*peer, "13800138004");
    EXPECT_EQ(idsIn(call(*peer, "func_friend_query", as(friendToken)), "user_id").count(std::to_string(me)), 0u);
    EXPECT_EQ(idsIn(call(*peer, "func_query_user_groups", as(friendToken)), "group_id").count(made), 0u);
    EXPECT_EQ(idsIn(call(*peer, "func_query_group_users", as(friendToken, {{"id", joined}})), "user_id")
                  .count(std::to_string(me)),
              0u);
    EXPECT_EQ(likesOf(call(*peer, "func_income_ratio_ranking", as(demoToken)), 10087), likesOfFriend - 1);

    // Every kept file changed by the others.
    const std::string fileId = upload(*peer, stranger, otherPicture)["data"]["oss_id"];
    const std::vector<std::pair<std::string, Json>> changes = {
        {"func_account_update", as(stranger, {{"avastar", fileId}})},
        {"func_friend_add", as(neighbour, {{"to_user_id", 10095}, {"source_channel", "1"}})},
        {"func_user_privacy_setting",
         as(friendToken, {{"to_user_id", 10088}, {"setting_key", "friendsetting.friend_remark"}, {"setting_value", "邻座"}})},
        {"func_channel_subscribe", as(neighbour, {{"channel_id", 12}})},
        {"func_income_ranking_like", as(neighbour, {{"to_user_id", 10087}, {"upvote_flag", 1}})},
        {"func_track_start", as(demoToken, {{"user_list", {"10087"}}, {"track_stockcode", "600570"},
                                            {"track_stockname", "恒生电子"}, {"mod_total", 10}, {"mod_avg", 10},
                                            {"track_content", "还能拿吗？"}, {"track_stocktype", "XSHG"}})},
    };
    for (const auto& [function, body] : changes) ASSERT_EQ(call(*peer, function, body)["error_no"], 0) << function;
    const Json group = call(*peer, "func_create_group",
                            as(friendToken, {{"to_user_ids", "10086,10088"}, {"name", "股友群"}, {"avatar", ""}}));
    ASSERT_EQ(group["error_no"], 0) << group.dump();
    otherGroup = group["group_id"].dump();
    const Json newcomer = registerUser(*peer, "13912340051");
    ASSERT_EQ(newcomer["error_no"], 0) << newcomer.dump();
    otherWord = call(*peer, "func_active_match_word", as(newcomer["access_token"]))["match_word"];
    Json newcomersOrder = order;
    newcomersOrder.update(Json{{"busin_account", newcomer["busin_account"]}, {"password", "470258"},
                               {"company_id", newcomer["company_id"]}, {"access_token", newcomer["access_token"]}});
    const Json placed = call(*peer, "func_entrust_save", newcomersOrder, "trade");
    ASSERT_EQ(placed["error_no"], 0) << placed.dump();
    otherAvatar = call(*peer, "func_user_query", as(demoToken, {{"user_id", 10090}}))["user_avatar"];
    otherAvatar = otherAvatar.substr(otherAvatar.find("/user/"));
  }

  // The edit undone in the file the run left.
  Json mended = Json::parse(keptText());
  for (auto& entry : mended["users"]) {
    if (entry["user_id"] == me) entry["mobile"] = mobile;
  }
  ASSERT_TRUE(std::ofstream(options_.registeredUsersPath) << mended.dump());
  auto again = start();
  EXPECT_EQ(call(*again, "func_access_token_user", as(token))["user_id"], me) << "the sign-in kept";
  // Each screen read in a sign-in of its own, so that each tells what became of its own file.
  token = signInWith(*again, mobile, kOwnDigest);
  ASSERT_NE(token, "");
  keys["access_token"] = token;
  const Json now = seen(*again);
  for (const auto& [screen, shown] : before.items()) EXPECT_EQ(now[screen], shown) << screen;
  const std::string avatar = now["我"]["user_avatar"];
  EXPECT_EQ(get(*again, avatar), std::make_pair(200, picture)) << "their avatar";
  EXPECT_EQ(get(*again, otherAvatar), std::make_pair(200, otherPicture)) << "another's, chosen while they were away";
  EXPECT_NE(otherWord, word) << "a word made while they were away";
  EXPECT_NE(otherGroup, made) << "a group made while they were away";
  const std::string demoToken = signIn(*again, "13800138000");
  EXPECT_EQ(call(*again, "func_query_user_privacy_setting",
                 as(signIn(*again, "13800138001"), {{"to_user_id", me}, {"setting_key", "friendsetting.subscribed"}})),
            Json({{"error_no", 0}, {"error_info", ""},
                  {"data_list", {{{"setting_key", "friendsetting.subscribed"}, {"setting_value", 1}}}}}))
      << "股友 follows their trades again";
  EXPECT_EQ(idsIn(call(*again, "func_query_match_user", as(demoToken, {{"user_matchcode", word}})), "user_id"),
            std::set<std::string>{std::to_string(me)})
      << "their word";
  EXPECT_EQ(idsIn(call(*again, "func_query_group_users", as(demoToken, {{"id", otherGroup}})), "user_id"),
            (std::set<std::string>{"10086", "10087", "10088"}))
      << "the group made while they were away";
  const Json detail = call(*again, "func_track_detail_query", as(token, {{"track_id", track}}));
  ASSERT_EQ(detail.value("data_list", Json()).size(), 1u) << detail.dump();
  ASSERT_TRUE(detail["data_list"].is_array()) << detail.dump();
  const std::string voicePath = detail["data_list"][0]["msg_key"];
  EXPECT_EQ(get(*again, voicePath.substr(again->baseUrl().size())), std::make_pair(200, voice)) << "the answer's voice";
}

// 手机联系人 finds a registered user and a world user however the phone's address book writes their
// numbers, as the client sends them (it takes out "-", brackets and no-break spaces, not spaces or the
// country code), and answers each with the text sent, which the client looks its rows up by. A
// number with spaces was compared as sent, found nobody, and showed 邀请 for a user of the app.
TEST_F(RegisteredUsersTest, ContactsFindUsersByTheDigitsOfTheNumbersAnAddressBookKeeps) {
  tavi::ApiPeer peer(options_);
  const int64_t newcomer = registerUser(peer, "13912340040")["user_id"];
  const std::string token = signIn(peer, "13800138003");  // 老周, a friend of nobody here
  const struct {
    const char* sent;
    int64_t user;  // 0: nobody
  } cases[] = {
      {"139 1234 0040", newcomer},  {"+86 13912340040", newcomer}, {"+86139 1234 0040", newcomer},
      {"008613912340040", newcomer}, {"+8613912340040", newcomer}, {"138 0013 8002", 10088},
      {"13912340040", newcomer},    {"8613912340041", 0},          {"139 1234 004", 0},
      {"+1 13912340040", 0},        {"", 0},
  };
  for (const auto& c : cases) {
    const Json found = call(peer, "func_contacts_query", as(token, {{"contact_mobile_list", {c.sent}}}));
    ASSERT_EQ(found["error_no"], 0) << found.dump();
    if (c.user == 0) {
      EXPECT_EQ(found["data_list"], Json::array()) << "'" << c.sent << "'";
    } else {
      ASSERT_EQ(found["data_list"].size(), 1u) << "'" << c.sent << "'";
      EXPECT_EQ(found["data_list"][0]["user_id"], c.user) << "'" << c.sent << "'";
      EXPECT_EQ(found["data_list"][0]["mobile_no"], c.sent) << "the text sent";
    }
  }
}

// The registered users hold at most their share of what all users may keep, over a restart too: a
// restarted server counts the kept ones again, so a script that registered up to the share before
// cannot register past it after, and the demo world's users still save.
TEST_F(RegisteredUsersTest, TheRegisteredUsersShareHoldsOverARestart) {
  options_.keeping.recordsPerUser = 64 * 1024;
  options_.keeping.records = 256 * 1024;
  int registered = 0;
  {
    tavi::ApiPeer peer(options_);
    for (; registered < 50; ++registered) {
      const Json answer = registerUser(peer, std::to_string(13912350000LL + registered));
      if (answer["error_no"] != 0) {
        EXPECT_EQ(answer, refusal(1012, "服务器保存的内容已满"));
        break;
      }
    }
    ASSERT_GT(registered, 1);
    ASSERT_LT(registered, 50);
  }
  tavi::ApiPeer again(options_);
  for (int i = 0; i < registered; ++i) {
    EXPECT_NE(signInWith(again, std::to_string(13912350000LL + i), kOwnDigest), "") << i;
  }
  EXPECT_EQ(registerUser(again, "13912359999"), refusal(1012, "服务器保存的内容已满"));
  const std::string demo = signIn(again, "13800138000");
  EXPECT_EQ(call(again, "func_account_update", as(demo, {{"profile", "仍然可以保存"}})), kOk);
}

// A registered user finds and is found as the world's users are (by number, by match word), adds
// friends and answers requests, and the friendships and the word are there after a restart, with the
// name the user chose: they were once refused with "本地服务器不支持新注册用户添加好友" and the like.
TEST_F(RegisteredUsersTest, ARegisteredUsersFriendsAndMatchWordStayOverARestart) {
  const std::string mobile = "13912340020";
  int64_t newcomer = 0, other = 0;
  std::string word;
  auto friendsOf = [](const tavi::ApiPeer& peer, const std::string& token) {
    std::map<int64_t, std::string> names;
    const Json friends = call(peer, "func_friend_query", as(token));
    for (const auto& row : friends["data_list"]) names[row["user_id"]] = row["nick_name"];
    return names;
  };
  {
    tavi::ApiPeer peer(options_);
    const Json first = registerUser(peer, mobile, "塔维新人");
    newcomer = first["user_id"];
    const std::string token = first["access_token"];
    const Json second = registerUser(peer, "13912340021", "第二位新人");
    other = second["user_id"];
    const std::string friendToken = signIn(peer, "13800138001");  // 10087
    const Json found = call(peer, "func_query_match_user", as(friendToken, {{"mobile", mobile}}))["data_list"];
    ASSERT_EQ(found.size(), 1u) << "the add-friend search finds the user by number";
    EXPECT_EQ(found[0]["nick_name"], "塔维新人");
    EXPECT_EQ(call(peer, "func_friend_add", as(friendToken, {{"to_user_id", newcomer}, {"source_channel", "1"}})), kOk);
    EXPECT_EQ(call(peer, "func_new_match_query", as(token))["data_list"][0]["user_id"], 10087);
    EXPECT_EQ(call(peer, "func_friend_action", as(token, {{"to_user_id", 10087}, {"friend_status", "1"}})), kOk);
    EXPECT_EQ(call(peer, "func_friend_add", as(token, {{"to_user_id", 10088}, {"source_channel", "1"}})), kOk);
    word = call(peer, "func_active_match_word", as(token))["match_word"];
    ASSERT_FALSE(word.empty());
    EXPECT_EQ(call(peer, "func_match_word_friend", as(second["access_token"], {{"user_matchcode", word}, {"match_flag", "1"}}))["error_no"], 0);
    EXPECT_EQ(call(peer, "func_account_update", as(token, {{"nick_name", "塔维老友"}})), kOk);
    EXPECT_EQ(friendsOf(peer, token), (std::map<int64_t, std::string>{{10087, "股友"}, {other, "第二位新人"}}));
    EXPECT_EQ(friendsOf(peer, friendToken)[newcomer], "塔维老友") << "the name chosen, as others see it";
  }
  tavi::ApiPeer again(options_);
  const std::string token = signInWith(again, mobile, kOwnDigest);
  EXPECT_EQ(friendsOf(again, token), (std::map<int64_t, std::string>{{10087, "股友"}, {other, "第二位新人"}}));
  EXPECT_EQ(friendsOf(again, signIn(again, "13800138001"))[newcomer], "塔维老友");
  EXPECT_EQ(call(again, "func_is_friend_ship", as(token, {{"to_user_id", 10088}}))["is_friend"], "2") << "the request still waits";
  EXPECT_EQ(call(again, "func_access_token_user", as(token))["match_word"], word);
  EXPECT_EQ(call(again, "func_query_match_user", as(signIn(again, "13800138002"), {{"user_matchcode", word}}))["data_list"][0]["user_id"],
            newcomer)
      << "the word is still on";
  EXPECT_EQ(call(again, "func_delete_friend_ship", as(token, {{"to_user_id", other}})), kOk);
  EXPECT_EQ(call(again, "func_new_match_clear", as(token)), kOk);
}

// The news channels a registered user subscribed to, the push turned on and the article upvoted are
// there after a restart, as for the world's users: a restarted server once read them back for the
// world's users only, so the discover tab lost them and a second upvote counted again.
TEST_F(RegisteredUsersTest, ARegisteredUsersChannelsPushesAndUpvotesStayOverARestart) {
  const std::string mobile = "13912340030";
  auto seen = [](const tavi::ApiPeer& peer, const std::string& token) {
    std::set<int64_t> subscribed;
    const Json list = call(peer, "func_user_subscribe_query", as(token));
    for (const auto& row : list["data_list"]) subscribed.insert(row["channel_id"].get<int64_t>());
    const Json article = call(peer, "func_article_query", as(token, {{"channel_id", 12}}))["data_list"][0];
    return std::tuple(subscribed, call(peer, "func_channel_info", as(token, {{"channel_id", 12}}))["channel_pushed"],
                      article["upvoted"], article["upvote_count"]);
  };
  decltype(seen(std::declval<tavi::ApiPeer&>(), "")) before;
  {
    tavi::ApiPeer peer(options_);
    const std::string token = registerUser(peer, mobile)["access_token"];
    for (const auto& [function, body] : {std::pair<const char*, Json>{"func_channel_subscribe", {{"channel_id", 12}}},
                                         {"func_channel_push", {{"channel_id", 12}}},
                                         {"func_article_upvote", {{"article_id", 511}}}}) {
      ASSERT_EQ(call(peer, function, as(token, body))["error_no"], 0) << function;
    }
    before = seen(peer, token);
    ASSERT_EQ(std::get<0>(before).count(12), 1u);
    ASSERT_EQ(std::get<2>(before), 1);
  }
  tavi::ApiPeer again(options_);
  const std::string token = signInWith(again, mobile, kOwnDigest);
  EXPECT_EQ(seen(again, token), before);
  EXPECT_NE(call(again, "func_article_upvote", as(token, {{"article_id", 511}}))["error_no"], 0) << "counted once";
}

// A registered user makes a group with a world user and another registered user, who both see it
// with its members' names; after a restart the group is there for all three. Such groups were once
// refused as groups no world has ("创建群组失败").
TEST_F(RegisteredUsersTest, AGroupARegisteredUserMadeStaysOverARestart) {
  std::string groupId;
  int64_t maker = 0, member = 0;
  auto membersOf = [&](const tavi::ApiPeer& peer, const std::string& token) {
    std::map<int64_t, std::string> names;
    const Json members = call(peer, "func_query_group_users", as(token, {{"id", groupId}}));
    for (const auto& row : members["data_list"]) names[row["user_id"]] = row["nick_name"];
    return names;
  };
  auto groupsOf = [&](const tavi::ApiPeer& peer, const std::string& token) {
    std::set<std::string> ids;
    const Json groups = call(peer, "func_query_user_groups", as(token));
    for (const auto& row : groups["data_list"]) ids.insert(row["group_id"].dump());
    return ids;
  };
  std::map<int64_t, std::string> before;
  {
    tavi::ApiPeer peer(options_);
    const Json first = registerUser(peer, "13912340030", "建群的新人");
    const Json second = registerUser(peer, "13912340031", "入群的新人");
    maker = first["user_id"];
    member = second["user_id"];
    const Json made = call(peer, "func_create_group",
                           as(first["access_token"], {{"to_user_ids", "10087," + std::to_string(member)}, {"name", "新人群"}, {"avatar", ""}}));
    ASSERT_EQ(made["error_no"], 0) << made.dump();
    groupId = made["group_id"].dump();
    before = membersOf(peer, signIn(peer, "13800138001"));
    EXPECT_EQ(before, (std::map<int64_t, std::string>{{10087, "股友"}, {maker, "建群的新人"}, {member, "入群的新人"}}));
    EXPECT_EQ(groupsOf(peer, second["access_token"]), std::set<std::string>{groupId});
  }
  tavi::ApiPeer again(options_);
  EXPECT_EQ(membersOf(again, signIn(again, "13800138001")), before);
  for (const char* mobile : {"13912340030", "13912340031"}) {
    EXPECT_EQ(groupsOf(again, signInWith(again, mobile, kOwnDigest)), std::set<std::string>{groupId}) << mobile;
  }
  EXPECT_EQ(call(again, "func_refresh_group", as(signInWith(again, "13912340030", kOwnDigest), {{"id", groupId}, {"name", "改名了"}}))["error_no"], 0);
}

}  // namespace api_registered_users_test
