// The matching side of the local API server: its answers pinned as hand-written JSON, and the
// static map picture over HTTP.
#include "peers/api/match_functions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "peers/api/api_peer.h"
#include "platform/net/loopback_testing.h"

namespace {

using Json = nlohmann::ordered_json;

// Five users: 1 at the centre, 2 about 30 m east, 3 about 2 km north, 4 nowhere, 5 about 20 km away;
// 1 and 5 are friends, 3 has asked 1 already.
const char kWorld[] = R"({
  "today": 20261214, "seed": 3,
  "securities": [
    {"code": "600001", "type": "XSHG.ESA", "name": "甲股份", "close": 10.00, "shares": 1000000000, "turnover": 1.0},
    {"code": "600002", "type": "XSHG.ESA", "name": "乙股份", "close": 20.00, "shares": 1000000000, "turnover": 1.0}
  ],
  "users": [
    {"id": 1, "mobile": "1", "password": "pw", "nick": "一", "profile": "长线", "sex": "1", "position": [120.0, 30.0],
     "watch": ["600001.XSHG"], "friends": [5], "match_word": "aaaa1", "match_open": true},
    {"id": 2, "mobile": "2", "password": "pw", "nick": "二", "profile": "短线", "sex": "2", "position": [120.0003, 30.0],
     "watch": ["600002.XSHG", "600001.XSHG"],
     "holdings": [{"stock": "600001.XSHG", "amount": 100, "cost": 8.0}, {"stock": "600002.XSHG", "amount": 100, "cost": 25.0}],
     "match_word": "bbbb2", "match_open": true},
    {"id": 3, "mobile": "3", "password": "pw", "nick": "三", "position": [120.0, 30.018], "asked": [1],
     "holdings": [{"stock": "600001.XSHG", "amount": 10, "cost": 10.0}], "match_word": "cccc3"},
    {"id": 4, "mobile": "4", "password": "pw", "nick": "四", "watch": ["600001.XSHG"]},
    {"id": 5, "mobile": "5", "password": "pw", "nick": "五", "position": [120.2, 30.0], "friends": [1]}
  ]
})";

// Runs each test on a freshly parsed world, so friendships, requests and words changed by one test
// never reach the next. The price function gives 600001.XSHG 10.0 and any other key 20.0, and a
// user shows under the world's own nick and profile with a picture address built from the id, so
// expected rows can be worked out by hand from kWorld.
class MatchWorldTest : public testing::Test {
 protected:
  MatchWorldTest()
      : world_(*demo::World::parse(kWorld, &error_)),
        match_(
            world_, [](const std::string& key) { return key == "600001.XSHG" ? 10.0 : 20.0; },
            [](const demo::User& u) {
              return tavi::ShownUser{u.nick, "http://pictures/" + std::to_string(u.id) + ".png", u.profile};
            }) {}

  // Asks as user 1 unless told otherwise. An empty answer, meaning the function or the caller is
  // not handled, becomes the text "not answered", which a test can compare like any other JSON.
  Json call(const std::string& function, const Json& body, int64_t caller = 1) {
    auto answer = match_.answer(function, body, caller);
    return answer ? *answer : Json("not answered");
  }
  // Keeps the order of the rows, so comparing with a vector pins the order as well as the members.
  // The answer must carry data_list, because a lookup in const JSON does not create a missing key.
  static std::vector<int64_t> ids(const Json& answer) {
    std::vector<int64_t> out;
    for (const auto& row : answer["data_list"]) out.push_back(row["user_id"].get<int64_t>());
    return out;
  }

  // Must stay declared before world_: members are initialised in declaration order and the parse
  // that builds world_ is handed this string's address. For the same reason match_, built from
  // world_, comes last.
  std::string error_;
  demo::World world_;
  tavi::MatchWorld match_;
};

// User 1 asks from its own position in every search that names no other caller. User 4 is absent
// because it has no position yet, and user 1 never appears in its own answer.
TEST_F(MatchWorldTest, NearbyUsersComeNearestFirstWithinTheDistanceAsTheClientsSendIt) {
  // The list screen sends texts, the cards and the radar numbers.
  const Json asText = call("func_query_nearby_user", Json{{"user_lat", "30.000000"}, {"user_lng", "120.000000"}, {"distance", "10000"}});
  const Json asNumbers = call("func_query_nearby_user", Json{{"match_flag", 2}, {"user_lat", 30.0}, {"user_lng", 120.0}, {"distance", 10000}});
  EXPECT_EQ(ids(asText), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(asNumbers, asText);
  // An ordered_json object compares its keys in order, so this pins the order of the fields too.
  // The distance is 0.0003 degrees of longitude at latitude 30, about 28.9 m. The income ratio is
  // the holdings' worth, 100 x 10 + 100 x 20 = 3000, against their cost, 800 + 2500 = 3300: -300 /
  // 3300 = -0.0909. The stock shown is 600002, worth 2000 of those 3000.
  EXPECT_EQ(asText["data_list"][0], (Json{{"user_id", 2},
                                          {"nick_name", "二"},
                                          {"user_avatar", "http://pictures/2.png"},
                                          {"user_profile", "短线"},
                                          {"profile", "短线"},
                                          {"sex", 0},
                                          {"friend_remark", ""},
                                          {"user_subscribe_status", "0"},
                                          {"stock_code", "600002"},
                                          {"stock_name", "乙股份"},
                                          {"stock_ratio", 0.5},
                                          {"income_ratio", -0.0909},
                                          {"backgroud", ""},
                                          {"friend_status", 0},
                                          {"match_send_flag", 0},
                                          {"distance", 28.9},
                                          {"position_str", "120.000300,30.000000"}}));
  // User 3 is 0.018 degrees of latitude away, about 2 km, and so drops out.
  EXPECT_EQ(ids(call("func_query_nearby_user", Json{{"user_lat", 30.0}, {"user_lng", 120.0}, {"distance", 60}})),
            std::vector<int64_t>{2})
      << "the radar's 60 m";
  // User 5 is 0.2 degrees of longitude away, a little over 19 km, so 30000 reaches it where 10000
  // above did not.
  EXPECT_EQ(ids(call("func_query_nearby_user", Json{{"user_lat", 30.0}, {"user_lng", 120.0}, {"distance", 30000}})),
            (std::vector<int64_t>{2, 3, 5}))
      << "a friend is listed too, marked";
  // A missing coordinate and one that is not a number are both refused with error 1, and no list
  // is expected.
  EXPECT_EQ(call("func_query_nearby_user", Json{{"user_lat", 30.0}, {"distance", 60}})["error_no"], 1);
  EXPECT_EQ(call("func_query_nearby_user", Json{{"user_lat", "north"}, {"user_lng", 120.0}, {"distance", 60}})["error_no"], 1);
  // A search places its caller: user 4 had no position until it searched from next to user 5.
  call("func_query_nearby_user", Json{{"user_lat", 30.0}, {"user_lng", 120.2001}, {"distance", 60}}, 4);
  // User 4 now stands 0.0001 degrees, about 10 m, from user 5. This fails if the search before it
  // did not store the caller's position.
  EXPECT_EQ(ids(call("func_query_nearby_user", Json{{"user_lat", 30.0}, {"user_lng", 120.2}, {"distance", 60}}, 5)),
            std::vector<int64_t>{4});
  EXPECT_EQ(call("func_query_nearby_user", Json{{"user_lat", 30.0}, {"user_lng", 120.0}, {"distance", 60}}, 99),
            Json("not answered"))
      << "a caller the world does not know is left to the fixtures";
}

// The two functions read different lists. Holdings of 600001 belong to users 2 and 3, within a
// distance; watch lists with it belong to 1, 2 and 4, with no distance at all, and the caller is
// left out.
TEST_F(MatchWorldTest, StockMatchesGiveTheStockMatchedByHoldingsNearbyOrByWatchLists) {
  // The request names the bare code, while the world keeps holdings as "600001.XSHG", so the match
  // has to bridge the two forms.
  const Json held = call("func_match_stock_position", Json{{"user_stockcodes", {"600001"}}, {"user_lat", 30.0},
                                                            {"user_lng", 120.0}, {"distance", 10000}});
  EXPECT_EQ(ids(held), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(held["data_list"][0]["stock_name"], "甲股份") << "the stock matched, not the heaviest";
  // User 3 holds the stock as well but is about 2 km away, outside 1000 m.
  EXPECT_EQ(ids(call("func_match_stock_position", Json{{"user_stockcodes", {"600001"}}, {"user_lat", 30.0},
                                                       {"user_lng", 120.0}, {"distance", 1000}})),
            std::vector<int64_t>{2});
  // User 4 has no position and is still listed, as watch lists are matched without one. User 3
  // holds the stock but does not watch it, so it is missing.
  const Json watched = call("func_match_stock_optional",
                            Json{{"user_stock", Json::array({Json{{"stock_code", "600001"}, {"stock_market", "XSHG.ESA"}}})}});
  EXPECT_EQ(ids(watched), (std::vector<int64_t>{2, 4}));
  // User 2's watch list starts with 600002, so taking its first entry instead of the matched one
  // would fail here.
  EXPECT_EQ(watched["data_list"][0]["stock_name"], "甲股份");
  EXPECT_EQ(call("func_match_stock_optional", Json{{"user_stock", Json::array()}})["error_no"], 1);
}

// Follows two requests to their ends: the one user 1 sends to user 2 is accepted, and the one user
// 3 sent to user 1 in kWorld is ignored. The steps build on each other and cannot be reordered.
TEST_F(MatchWorldTest, ARequestWaitsUntilItsReceiverAcceptsOrIgnoresIt) {
  auto request = [&](int64_t to) { return call("func_friend_add", Json{{"to_user_id", to}, {"source_channel", 2}}); };
  EXPECT_EQ(request(2)["error_no"], 0);
  EXPECT_EQ(request(2)["error_no"], 0);  // kept once
  // Users 1 and 5 are friends from the start, which gives 10040; an id the world does not have
  // gives 10001.
  EXPECT_EQ(request(5)["error_no"], 10040);
  EXPECT_EQ(request(77)["error_no"], 10001);
  EXPECT_EQ(request(1)["error_no"], 10001) << "not oneself";
  const Json near = call("func_query_nearby_user", Json{{"user_lat", 30.0}, {"user_lng", 120.0}, {"distance", 60}});
  // The flag was 0 for the same row before any request, so a search shows the asker that its
  // request is out.
  EXPECT_EQ(near["data_list"][0]["match_send_flag"], 1);

  const Json received = call("func_new_match_query", Json::object(), 2);
  ASSERT_EQ(ids(received), std::vector<int64_t>{1});
  // An empty status is a request still waiting. The channel was sent as the number 2 and comes
  // back as text.
  EXPECT_EQ(received["data_list"][0]["friend_status"], "");
  EXPECT_EQ(received["data_list"][0]["source_channel"], "2");
  // Here to_user_id names the sender of the request and the caller is its receiver; status "1"
  // accepts.
  EXPECT_EQ(call("func_friend_action", Json{{"to_user_id", "1"}, {"friend_status", "1"}}, 2)["error_no"], 0);
  EXPECT_TRUE(match_.areFriends(1, 2));
  EXPECT_EQ(call("func_new_match_query", Json::object(), 2)["data_list"][0]["friend_status"], "1") << "accepted, still listed";
  // A second acceptance is refused with 10040, because the two are friends by now. Id and status
  // go as numbers here and as texts above, and both forms are understood.
  EXPECT_EQ(call("func_friend_action", Json{{"to_user_id", 1}, {"friend_status", 1}}, 2)["error_no"], 10040);
  // User 2 is the newer friend and still comes before 5.
  EXPECT_EQ(ids(call("func_friend_query", Json{{"firendship_status", "1"}})), (std::vector<int64_t>{2, 5}));
  EXPECT_EQ(call("func_is_friend_ship", Json{{"to_user_id", 2}})["is_friend"], "1");

  // The request the world starts with: ignored, it is gone; nothing is left to answer then.
  EXPECT_EQ(ids(call("func_new_match_query", Json::object())), std::vector<int64_t>{3});
  // Status "3" ignores the request, which takes it off the list at once, unlike an accepted one.
  EXPECT_EQ(call("func_friend_action", Json{{"to_user_id", 3}, {"friend_status", "3"}})["error_no"], 0);
  EXPECT_TRUE(call("func_new_match_query", Json::object())["data_list"].empty());
  // With no request waiting and no friendship, the answer is 10041 rather than 10040, and the late
  // acceptance makes no friends.
  EXPECT_EQ(call("func_friend_action", Json{{"to_user_id", 3}, {"friend_status", "1"}})["error_no"], 10041);
  EXPECT_FALSE(match_.areFriends(1, 3));
  // The accepted request from user 1 was still on user 2's list until this call empties it.
  EXPECT_EQ(call("func_new_match_clear", Json::object(), 2)["error_no"], 0);
  EXPECT_TRUE(call("func_new_match_query", Json::object(), 2)["data_list"].empty());
}

// Two users ask each other at once (each scanned the other's code) and one accepts: the other's
// request is answered too, so neither is offered 接受 for a friend they already have.
TEST_F(MatchWorldTest, CrossedRequestsAreBothAnsweredByTheFriendshipEitherMakes) {
  // What `receiver`'s 新的Match says of the request from `sender`: "" waiting, "1" answered.
  auto statusOf = [&](int64_t receiver, int64_t sender) -> std::string {
    const Json received = call("func_new_match_query", Json::object(), receiver);
    for (const auto& row : received["data_list"]) {
      if (row["user_id"] == sender) return row["friend_status"].get<std::string>();
    }
    // Kept apart from "", which means a waiting request, so a row that vanished cannot pass for
    // one.
    return "not listed";
  };
  ASSERT_EQ(call("func_friend_add", Json{{"to_user_id", 2}, {"source_channel", 1}}, 1)["error_no"], 0);
  ASSERT_EQ(call("func_friend_add", Json{{"to_user_id", 1}, {"source_channel", 1}}, 2)["error_no"], 0);
  // User 1 accepts the request from user 2. User 2 never acts on the one from user 1, yet both
  // must read as answered.
  ASSERT_EQ(call("func_friend_action", Json{{"to_user_id", 2}, {"friend_status", "1"}}, 1)["error_no"], 0);
  EXPECT_EQ(statusOf(1, 2), "1");
  EXPECT_EQ(statusOf(2, 1), "1") << "the other's request is answered by the friendship too";
  // A match word makes the friendship: the request the world began with is answered by it.
  ASSERT_EQ(statusOf(1, 3), "");
  // The caller is user 3, the one who had asked, and the word is user 1's. User 1 accepts nothing
  // here, so only the friendship itself can answer the request.
  ASSERT_EQ(call("func_match_word_friend", Json{{"user_matchcode", "aaaa1"}, {"match_flag", "3"}}, 3)["error_no"], 0);
  EXPECT_EQ(statusOf(1, 3), "1");
}

// Words belong to users 1, 2 and 3, but kWorld opens only the first two, so "cccc3" exists and
// still must not be found.
TEST_F(MatchWorldTest, AMatchWordFindsItsOwnerOnlyWhileItIsOnAndMakesFriendsAtOnce) {
  EXPECT_EQ(ids(call("func_query_match_user", Json{{"user_matchcode", "bbbb2"}})), std::vector<int64_t>{2});
  EXPECT_EQ(call("func_query_match_user", Json{{"user_matchcode", "cccc3"}})["error_no"], 10030) << "switched off";
  EXPECT_EQ(call("func_query_match_user", Json{{"user_matchcode", "BBBB2"}})["error_no"], 10030) << "as typed";
  EXPECT_EQ(ids(call("func_query_match_user", Json{{"user_id", 3}})), std::vector<int64_t>{3}) << "by id, for a card";
  // This function gives the id at the top level instead of in a data_list, and for a word that is
  // off it answers without a user_id rather than leaving the call unanswered.
  EXPECT_EQ(call("func_user_query", Json{{"match_word", "bbbb2"}})["user_id"], 2);
  EXPECT_FALSE(call("func_user_query", Json{{"match_word", "cccc3"}}).contains("user_id"));
  EXPECT_EQ(call("func_user_query", Json{{"user_id", 2}}), Json("not answered")) << "a query by id is not ours";

  const Json added = call("func_match_word_friend", Json{{"match_flag", "3"}, {"user_matchcode", "bbbb2"}});
  EXPECT_EQ(added["error_no"], 0);
  EXPECT_EQ(ids(added), std::vector<int64_t>{2});
  // No request was sent and none accepted: knowing the word is enough.
  EXPECT_TRUE(match_.areFriends(1, 2));
  EXPECT_EQ(call("func_match_word_friend", Json{{"match_flag", "3"}, {"user_matchcode", "bbbb2"}})["error_no"], 10040);
  // Entering one's own word is refused with 10001, the code a request to oneself gets.
  EXPECT_EQ(call("func_match_word_friend", Json{{"match_flag", "3"}, {"user_matchcode", "aaaa1"}})["error_no"], 10001);
}

// User 3 starts with a word that is off and user 4 with no word at all, which covers both ways of
// switching on.
TEST_F(MatchWorldTest, TheOwnWordSwitchesAndChanges) {
  auto setting = [&](int64_t user) {
    return call("func_user_setting_query", Json{{"setting_key", "customsetting.active_match"}}, user)["data_list"][0]["setting_value"];
  };
  EXPECT_EQ(setting(1), "1");
  EXPECT_EQ(setting(3), "0");
  // Only the match setting is answered here; another setting key is passed over.
  EXPECT_EQ(call("func_user_setting_query", Json{{"setting_key", "customsetting.remark"}}), Json("not answered"));
  // A word can be changed only while it is on. The same call succeeds below, after user 3 has
  // switched its word on.
  EXPECT_EQ(call("func_change_match_word", Json::object(), 3)["error_no"], 10031);
  EXPECT_EQ(call("func_active_match_word", Json::object(), 3)["match_word"], "cccc3") << "the word it had";
  const std::string drawn = call("func_active_match_word", Json::object(), 4)["match_word"];
  EXPECT_EQ(drawn.size(), 5u) << "a user without a word gets one";
  const std::string changed = call("func_change_match_word", Json::object(), 3)["match_word"];
  EXPECT_EQ(changed.size(), 5u);
  EXPECT_NE(changed, "cccc3");
  // Two users must not share a word, since a word has to lead to one owner.
  EXPECT_NE(changed, drawn);
  EXPECT_EQ(match_.matchWord(3), changed);
  EXPECT_EQ(call("func_close_match_word", Json::object(), 3)["error_no"], 0);
  EXPECT_EQ(setting(3), "0");
  // The word is the current one, so only the switch can be what hides it.
  EXPECT_EQ(call("func_query_match_user", Json{{"user_matchcode", changed}})["error_no"], 10030);
}

TEST(StaticMapTest, AnswersAPictureOfTheAskedSizeAndRecordsTheQuery) {
  tavi::ApiPeer peer;
  // Has to come before the first fetch, as the test reads the request back from the recording.
  peer.setRecording(true);
  // Each fetch uses a connection of its own, and "Connection: close" asks the server to end it
  // after the answer.
  auto fetch = [&](const std::string& target) {
    tavi::LoopbackClient client(static_cast<uint16_t>(peer.port()));
    client.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return client.read(1 << 20);
  };
  const std::string ok = fetch(
      "/staticimage/v2?ak=K&mcode=P&width=400&height=200&markers=120.155100,30.274100%7C120.162389,30.279496"
      "&zoom=13&markerStyles=m,A%7Cm,B,0xff0000");
  ASSERT_EQ(ok.rfind("HTTP/1.1 200", 0), 0u) << ok.substr(0, 200);
  EXPECT_NE(ok.find("image/png"), std::string::npos);
  // The body starts after the blank line, whose four bytes are skipped.
  const std::string png = ok.substr(ok.find("\r\n\r\n") + 4);
  // Signature 8, chunk length 4, chunk name 4, width 4 and height 4 make 24 bytes, so the reads at
  // 16 and 20 stay inside.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // PNG numbers are big-endian. Going through uint8_t keeps a byte such as 0x90 from turning
  // negative where char is signed: 00 00 01 90 reads as 400.
  const auto u32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
           (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
  };
  EXPECT_EQ(u32(16), 400u);
  EXPECT_EQ(u32(20), 200u);
  auto recorded = peer.requestsFor("", "/staticimage/v2");
  ASSERT_EQ(recorded.size(), 1u);
  // The target carried %7C, and the recorded parameter holds the decoded bar.
  EXPECT_EQ(recorded[0].param("markers"), "120.155100,30.274100|120.162389,30.279496");
  EXPECT_EQ(recorded[0].param("markerStyles"), "m,A|m,B,0xff0000");

  EXPECT_EQ(fetch("/staticimage/v2?width=4&markers=1,2").rfind("HTTP/1.1 401", 0), 0u) << "no key";
  EXPECT_EQ(fetch("/staticimage/v2?ak=K&mcode=P&markers=east,2").rfind("HTTP/1.1 400", 0), 0u);
}

// The relation depends on who asks: "0" is oneself, "1" a friend, "2" someone the caller's own
// request is waiting for, "3" anybody else.
TEST_F(MatchWorldTest, TheRelationTellsAWaitingRequestFromAStranger) {
  EXPECT_EQ(call("func_is_friend_ship", Json{{"to_user_id", "2"}}),
            Json::parse(R"({"error_no": 0, "error_info": "成功", "is_friend": "3"})"));
  ASSERT_EQ(call("func_friend_add", Json{{"to_user_id", 2}, {"source_channel", "5"}})["error_no"], 0);
  struct Case {
    int64_t caller, other;
    const char* relation;
  };
  // User 3's request to 1 reads "2" from 3's side but "3" from 1's, so a received request does not
  // show here.
  const Case cases[] = {{1, 1, "0"}, {1, 5, "1"}, {1, 2, "2"}, {2, 1, "3"}, {1, 3, "3"}, {3, 1, "2"}, {1, 4, "3"}};
  for (const auto& c : cases) {
    EXPECT_EQ(call("func_is_friend_ship", Json{{"to_user_id", std::to_string(c.other)}}, c.caller)["is_friend"], c.relation)
        << c.caller << " about " << c.other;
  }
}

// Rows follow the order of the numbers sent, and a number nobody has is dropped. The state is 1
// for a friend and 2 for a request sent, and is absent for a stranger and for the caller. The 7
// that is not a text must not spoil the rest.
TEST_F(MatchWorldTest, TheContactsQueryNamesTheUsersBehindNumbersWithTheirState) {
  ASSERT_EQ(call("func_friend_add", Json{{"to_user_id", 2}, {"source_channel", "5"}})["error_no"], 0);
  EXPECT_EQ(call("func_contacts_query", Json{{"contact_mobile_list", {"5", "13900000000", "2", "4", "1", 7}}}),
            Json::parse(R"({"error_no": 0, "error_info": "", "data_list": [
              {"mobile_no": "5", "user_id": 5, "nick_name": "五", "friend_status": 1},
              {"mobile_no": "2", "user_id": 2, "nick_name": "二", "friend_status": 2},
              {"mobile_no": "4", "user_id": 4, "nick_name": "四"},
              {"mobile_no": "1", "user_id": 1, "nick_name": "一"}]})"));
  EXPECT_EQ(call("func_contacts_query", Json::object())["error_no"], 1);
}

// An address book writes a number with separators and a country code, which come off; anything else in
// it makes the entry no one's number rather than the number its digits spell.
TEST_F(MatchWorldTest, AContactsNumberMatchesWithoutSeparatorsOrCountryCodeAndNotWithALetterInside) {
  // kWorld's mobiles are single digits, so user 4 gets one of full length for the country code
  // cases.
  match_.changeMobile(4, "13800138002");
  struct Case {
    const char* kept;
    bool matches;
  };
  const Case cases[] = {
      {"13800138002", true},          {"138 0013 8002", true},          {"138-0013-8002", true},
      {"(138) 0013-8002", true},      {"138.0013.8002", true},          {"138\u00a00013\u00a08002", true},
      {"+86 138 0013 8002", true},    {"+8613800138002", true},         {"0086 13800138002", true},
      {"86-138-0013-8002", true},     {"1380013800x2", false},          {"x13800138002", false},
      {"13800138002a", false},        {"138 0013 8002 ext", false},     {"138+0013 8002", false},
      {"+1 380 0138 002", false},     {"+86 1380013800", false},        {"1380013800", false},
      {"", false},                    {"+", false},
  };
  for (const auto& c : cases) {
    const Json answer = call("func_contacts_query", Json{{"contact_mobile_list", {c.kept}}});
    // No match is an empty list, not an error.
    EXPECT_EQ(ids(answer), c.matches ? std::vector<int64_t>{4} : std::vector<int64_t>{}) << c.kept;
  }
}

}  // namespace
