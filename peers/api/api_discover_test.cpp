// The discover content the API peer answers with, pinned with hand-written JSON: the records the
// client reads, what a user's changes do to later answers, and the payments it refuses.
#include "peers/api/api_discover.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "peers/demo/demo_world.h"
#include "platform/foundation/files.h"

namespace {

using Json = nlohmann::ordered_json;

// GoogleTest builds a new fixture for each test, so subscriptions, points and inquiries changed in
// one test are gone in the next. Within a test the state carries over, and many expectations below
// depend on the calls made before them.
class ApiDiscoverTest : public ::testing::Test {
 protected:
  // The fixed base address lets the expected picture, page and voice addresses be written out in
  // full.
  tavi::ApiDiscover discover_{demo::World::shipped(), tavi::sourceTreePath(API_PEER_DISCOVER_CONTENT), [] { return std::string("https://peer"); }};
  Json ask(const std::string& function, const Json& body, int64_t viewer = 10086) {
    // A refused question (nullopt) becomes a null Json. Reading a key of it yields null, which
    // equals none of the expected numbers, so the expectation fails instead of throwing. Tests
    // that want nullopt itself therefore call discover_.answer directly.
    return discover_.answer(function, body, viewer).value_or(Json());
  }
};

TEST_F(ApiDiscoverTest, RecordsCarryTheKeysTheClientReads) {
  // Objects of ordered_json compare as sequences of pairs, so the expected keys must stand in the
  // order the peer writes them. The same values in another order would fail.
  EXPECT_EQ(ask("func_banner_query", Json::object())["data_list"][0],
            Json({{"banner_id", 1}, {"banner_content", "https://peer/demo/banners/1.png"},
                  {"banner_url", "https://peer/user/html/banner/1.html"}}));
  // The newest article's channel first; 2026-12-14 15:40 Beijing time.
  EXPECT_EQ(ask("func_latest_information_query", {{"request_num", 10}})["data_list"][0],
            Json({{"channel_id", 12}, {"channel_title", "全球市场"}, {"channel_index_avastar", "https://peer/demo/avatars/10088.png"},
                  {"channel_last_article", "港股科技股午后走强，腾讯控股领涨"}, {"article_readcount", 2204},
                  {"create_time", int64_t{1797234000000}}, {"channel_subscribed", 0}}));
  // The dynamics mix trades and inquiries, newest first: the trade at 1797229860000 (14:31 in
  // Beijing) stands before the inquiry at 1797224700000 (13:05).
  const Json dynamics = ask("func_latest_dynamic_query", {{"request_num", 50}})["data_list"];
  // The size is asserted, not just expected, because `dynamics` is const and indexing a const Json
  // array past its end is undefined.
  ASSERT_EQ(dynamics.size(), 6u);
  EXPECT_EQ(dynamics[0]["dynamic_type"], "Transfer");
  EXPECT_EQ(dynamics[0]["user_id"], 10089);
  // The trade's time travels as `score`, in milliseconds since 1970.
  EXPECT_EQ(dynamics[0]["user_transfer_vos"][0], Json({{"score", int64_t{1797229860000}}, {"stock_name", "腾讯控股"}, {"stock_code", "00700"}}));
  EXPECT_EQ(dynamics[1], Json({{"dynamic_type", "Track"}, {"dynamic_time", int64_t{1797224700000}}, {"user_id", 10087},
                               {"nick_name", "股友"}, {"track_id", 7001}, {"track_avastar", "https://peer/demo/avatars/10087.png"},
                               {"create_time", int64_t{1797224700000}}, {"total_count", 2},
                               {"user_avastars", {"https://peer/demo/avatars/10088.png", "https://peer/demo/avatars/10089.png"}},
                               {"track_eavesdropd", 0}}));
  EXPECT_EQ(dynamics[2]["transfer_subscribed"], 1);  // 股友, followed
  // A count sent as text works like a number: "2" cuts the six dynamics to two.
  EXPECT_EQ(ask("func_latest_dynamic_query", {{"request_num", "2"}})["data_list"].size(), 2u);
}

TEST_F(ApiDiscoverTest, ChangesStayWithTheUserWhoMadeThem) {
  // The id goes in as text here and as a number elsewhere; both forms must find channel 12.
  EXPECT_EQ(ask("func_channel_subscribe", {{"channel_id", "12"}})["error_no"], 0);
  EXPECT_EQ(ask("func_latest_information_query", Json::object())["data_list"][0]["channel_subscribed"], 1);
  EXPECT_EQ(ask("func_latest_information_query", Json::object(), 10087)["data_list"][0]["channel_subscribed"], 0);
  // Subscribed pages by channel id after the last one.
  auto ids = [&](const Json& body) {
    std::vector<int64_t> out;
    // The answer gets a name because the loop below walks a part of it. Looping over
    // ask(...)["data_list"] directly would leave a reference into a temporary that is already
    // destroyed before C++23.
    const Json answer = ask("func_user_subscribe_query", body);
    for (const auto& r : answer["data_list"]) out.push_back(r["channel_id"]);
    return out;
  };
  // The content subscribes 10086 to 11 and 13, and the call above added 12. The first page of two
  // is thus 11 and 12, by id and not by when each was subscribed to.
  EXPECT_EQ(ids({{"request_num", "2"}}), (std::vector<int64_t>{11, 12}));
  // last_channel_id is exclusive: after 12 comes 13, not 12 again. After the last id the page is
  // empty, which ends the paging.
  EXPECT_EQ(ids({{"request_num", "2"}, {"last_channel_id", 12}}), (std::vector<int64_t>{13}));
  EXPECT_EQ(ids({{"request_num", "5"}, {"last_channel_id", 13}}), (std::vector<int64_t>{}));
  EXPECT_EQ(ask("func_channel_subscribe", {{"channel_id", 99}})["error_no"], 1);
  // A token of no demo user is left to the fixture file.
  EXPECT_FALSE(discover_.answer("func_channel_subscribe", {{"channel_id", 11}}, 0));

}

// The channels a user subscribed to and left, the pushes turned on and the articles upvoted are what
// a later run answers from the kept file: a restart brought back the content's subscriptions and
// took the upvotes back, so a second upvote of the same article counted again.
TEST_F(ApiDiscoverTest, SubscriptionsPushesAndUpvotesAreKeptForTheNextRun) {
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/api_discover_kept_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/channels.json";
  // No file is there yet, so the content's choices stay in force and the changes below are what
  // creates it.
  discover_.keepIn(path);
  // The order counts: a push is refused with 2 for a channel the user has not subscribed to, so
  // subscribing to 12 comes before its push.
  for (const auto& [function, body] : {std::pair<const char*, Json>{"func_channel_subscribe", {{"channel_id", 12}}},
                                       {"func_channel_push", {{"channel_id", 12}}},
                                       {"func_channel_unsubscribe", {{"channel_id", 11}}},
                                       {"func_article_upvote", {{"article_id", 511}}}}) {
    ASSERT_EQ(ask(function, body)["error_no"], 0) << function;
  }
  // A second object on the same content and path stands in for the restarted peer. It shares
  // nothing with discover_ but the kept file, so what it answers beyond the content came from
  // there.
  tavi::ApiDiscover later{demo::World::shipped(), tavi::sourceTreePath(API_PEER_DISCOVER_CONTENT),
                          [] { return std::string("https://peer"); }};
  later.keepIn(path);
  auto laterAsk = [&](const char* function, const Json& body) { return later.answer(function, body, 10086).value_or(Json()); };
  std::vector<int64_t> subscribed;
  const Json list = laterAsk("func_user_subscribe_query", Json::object());
  for (const auto& row : list["data_list"]) subscribed.push_back(row["channel_id"]);
  // From the content's 11 and 13, adding 12 and leaving 11 gives 12 and 13. An 11 here would mean
  // that the content's list was merged with the kept one instead of being replaced by it.
  EXPECT_EQ(subscribed, (std::vector<int64_t>{12, 13}));
  EXPECT_EQ(laterAsk("func_channel_info", {{"channel_id", 12}})["channel_pushed"], 1);
  const Json article = laterAsk("func_article_query", {{"channel_id", 12}})["data_list"][0];
  // The count has the kept upvote in it, and the refusal below shows that the user's own mark came
  // back along with the number.
  EXPECT_EQ(article["upvote_count"], 52);
  EXPECT_EQ(article["upvoted"], 1);
  EXPECT_EQ(laterAsk("func_article_upvote", {{"article_id", 511}})["error_no"], 2) << "counted once";
  std::filesystem::remove_all(folder);
}

// Whose trades a viewer follows is the peer's to keep (its friend settings): the content only says
// whom its users follow at the start, and the dynamics show what the peer says now.
TEST_F(ApiDiscoverTest, TheDynamicsShowTheFollowsAndAvatarsThePeerKeeps) {
  EXPECT_EQ(discover_.contentFollows(), (std::vector<std::pair<int64_t, int64_t>>{{10086, 10087}}));
  // These people contradict the content on purpose: 10086 now follows 10089 and no longer 10087.
  // The avatar path differs from /demo/avatars/ too, so an answer still built from the content
  // would show.
  discover_.setPeople({[](const demo::User& u) {
                         return tavi::ShownUser{u.nick, "https://peer/user/avatars/" + std::to_string(u.id) + ".png", u.profile};
                       },
                       [](int64_t viewer, int64_t userId) { return viewer == 10086 && userId == 10089; }});
  const Json dynamics = ask("func_latest_dynamic_query", Json::object())["data_list"];
  ASSERT_EQ(dynamics[0]["user_id"], 10089);
  EXPECT_EQ(dynamics[0]["transfer_subscribed"], 1);
  EXPECT_EQ(dynamics[0]["user_avatar"], "https://peer/user/avatars/10089.png");
  EXPECT_EQ(dynamics[2]["transfer_subscribed"], 0) << "股友, whom the content followed, is followed no more";
  const Json follow{{"setting_key", "friendsetting.subscribed"}, {"to_user_id", 10089}, {"setting_value", 1}};
  // The viewer is a real user, so nullopt here is about the setting itself: a follow is not this
  // object's to change.
  EXPECT_FALSE(discover_.answer("func_user_privacy_setting", follow, 10086));
}

TEST_F(ApiDiscoverTest, ListeningInChargesThePeersOwnPriceOnce) {
  // The listen-in price the client asks for is the same 20 that a payment has to name below.
  EXPECT_EQ(ask("func_param_query", {{"businsys_param_type", "3"}})["data_list"], Json::array({{{"int_config", 20}}}));
  EXPECT_FALSE(discover_.answer("func_param_query", {{"businsys_param_type", "1"}}, 10086));
  struct Case {
    const char* name;
    Json body;
    int64_t viewer;
    int64_t errorNo;
    int64_t pointsAfter;
  };
  // The cases run in order on one state, so each balance follows from the rows before. 10086 stays
  // at 100 through two refusals, drops to 80 on paying 20, and stays at 80 when paying again. The
  // 88 in the last row is the balance of 10087, another user.
  const Case cases[] = {
      {"another price", {{"track_id", 7001}, {"mod_count", 1}}, 10086, 3, 100},
      {"no such inquiry", {{"track_id", 1}, {"mod_count", 20}}, 10086, 1, 100},
      {"paid", {{"track_id", 7001}, {"mod_count", 20}}, 10086, 0, 80},
      {"heard already: free", {{"track_id", 7001}, {"mod_count", 20}}, 10086, 0, 80},
      {"the asker: free", {{"track_id", 7001}, {"mod_count", 20}}, 10087, 0, 88},
  };
  // Asked before the cases run, since the payment turns track_eavesdropd to 1. Comparing the
  // dumped text pins the key order and the integer form as well as the values.
  EXPECT_EQ(ask("func_track_status_query", {{"track_id", "7001"}}).dump(),
            R"({"error_no":0,"error_info":"","track_status":3,"track_eavesdropd":0})");
  EXPECT_EQ(ask("func_track_status_query", {{"track_id", 1}})["error_no"], 1);
  for (const auto& c : cases) {
    EXPECT_EQ(ask("func_track_eavesdrop", c.body, c.viewer)["error_no"], c.errorNo) << c.name;
    EXPECT_EQ(discover_.points(c.viewer), c.pointsAfter) << c.name;
  }
  // Row 1 is inquiry 7001, so the payment shows in the list of dynamics as well as in the status
  // query.
  EXPECT_EQ(ask("func_latest_dynamic_query", Json::object())["data_list"][1]["track_eavesdropd"], 1);
  EXPECT_EQ(ask("func_track_status_query", {{"track_id", 7001}})["track_eavesdropd"], 1) << "paid for";
  // 邻座 (10088) has no points to pay with.
  EXPECT_EQ(ask("func_track_eavesdrop", {{"track_id", 7002}, {"mod_count", 20}}, 10088)["error_no"], 4);
}

}  // namespace

TEST_F(ApiDiscoverTest, ChannelGroupsChannelsAndArticlesFollowTheUsersChanges) {
  const Json groups = ask("func_channel_class_query", Json::object())["data_list"];
  // Asserted because the const list is indexed right after.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], Json({{"channel_group_id", 1}, {"group_name", "要闻"}, {"group_avastar", "https://peer/demo/avatars/10089.png"}}));
  const Json first = ask("func_channels_query", {{"channel_group_id", "1"}})["data_list"];
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1], Json({{"channel_id", 12}, {"channel_avastar", "https://peer/demo/avatars/10088.png"},
                            {"channel_title", "全球市场"}, {"channel_last_article", "港股科技股午后走强，腾讯控股领涨"},
                            {"channel_subscribe_count", 960}, {"channel_subscribed", 0}}));
  EXPECT_EQ(ask("func_channels_query", {{"channel_group_id", 9}})["error_no"], 1);

  // A subscription counts once, in the list and in the channel's own header; pushes need one.
  EXPECT_EQ(ask("func_channel_push", {{"channel_id", 12}})["error_no"], 2);
  // The answer is not checked here; the count going from 960 to 961 and the accepted push below
  // prove that it took effect.
  ask("func_channel_subscribe", {{"channel_id", 12}});
  EXPECT_EQ(ask("func_channels_query", {{"channel_group_id", 1}})["data_list"][1]["channel_subscribe_count"], 961);
  EXPECT_EQ(ask("func_channel_push", {{"channel_id", 12}})["error_no"], 0);
  EXPECT_EQ(ask("func_channel_info", {{"channel_id", "12"}}),
            Json({{"error_no", 0}, {"error_info", ""}, {"channel_title", "全球市场"},
                  {"channel_avastar", "https://peer/demo/avatars/10088.png"}, {"channel_subscribe_count", 961},
                  {"channel_profile", "港美股与全球资产的行情速览。"}, {"channel_subscribed", 1}, {"channel_pushed", 1},
                  {"channel_source", "1"}}));
  // The header counts everyone's subscriptions, but the subscribed mark belongs to the viewer:
  // 10087 sees 0 while 10086 sees 1.
  EXPECT_EQ(ask("func_channel_info", {{"channel_id", "12"}}, 10087)["channel_subscribed"], 0);
  ask("func_channel_unsubscribe", {{"channel_id", 12}});
  // Leaving a channel turns its push off too, which keeps the rule that a push needs a
  // subscription.
  EXPECT_EQ(ask("func_channel_info", {{"channel_id", 12}})["channel_pushed"], 0);

  // Articles newest first, with a picture, an outside link or neither; 502 has no abstract.
  const Json articles = ask("func_article_query", {{"channel_id", 11}, {"request_num", "30"}})["data_list"];
  ASSERT_EQ(articles.size(), 2u);
  // position_str repeats create_time as text.
  EXPECT_EQ(articles[0], Json({{"article_id", 501}, {"article_title", "年终行情展望：结构性机会仍在"}, {"article_flag", "2"},
                               {"real_url", ""}, {"upvote_count", 86}, {"upvoted", 0}, {"create_time", int64_t{1797211200000}},
                               {"position_str", "1797211200000"},
                               {"abstract_text", {{"pictures", {{{"pic_url", "https://peer/demo/banners/1.png"}, {"oss_id", ""}}}},
                                                  {"text", {{"text", "多家机构发布明年策略，科技与消费成为共识方向。"}}}}},
                               {"channel_avastar", "https://peer/demo/avatars/10089.png"}}));
  // An article without an abstract keeps the same shape, with no pictures and one empty text, so a
  // reader need not handle a missing key.
  EXPECT_EQ(articles[1]["abstract_text"], Json({{"pictures", Json::array()}, {"text", {{"text", ""}}}}));
  EXPECT_EQ(ask("func_article_query", {{"channel_id", 13}})["data_list"][1]["article_flag"], "1");

  // An upvote counts once per user; cancelling one never given is refused.
  EXPECT_EQ(ask("func_article_upvote", {{"article_id", 501}})["error_no"], 0);
  EXPECT_EQ(ask("func_article_upvote", {{"article_id", 501}})["error_no"], 2);
  EXPECT_EQ(ask("func_article_upvote_cancel", {{"article_id", 501}}, 10087)["error_no"], 2);
  Json again = ask("func_article_query", {{"channel_id", 11}})["data_list"][0];
  // 86 plus one upvote is 87: neither the refused second upvote nor the refused cancel by 10087
  // moved the count.
  EXPECT_EQ(again["upvote_count"], 87);
  EXPECT_EQ(again["upvoted"], 1);
  EXPECT_EQ(ask("func_article_add_count", {{"article_id", "501"}})["error_no"], 0);
  EXPECT_EQ(ask("func_article_add_count", {{"article_id", "0"}})["error_no"], 1);
}

TEST_F(ApiDiscoverTest, SharePagesNameTheirChannelOrArticle) {
  // A missing page turns into the word "none", so both outcomes compare as plain strings.
  auto page = [&](const char* path, const std::string& id) { return discover_.sharePage(path, id).value_or("none"); };
  EXPECT_NE(page(tavi::kSharedChannelPage, "12").find("<h1>全球市场</h1>"), std::string::npos);
  EXPECT_NE(page(tavi::kSharedArticlePage, "511").find("<h1>港股科技股午后走强，腾讯控股领涨</h1>"), std::string::npos);
  // Each id fails in its own way: empty, digits with a tail (a lenient parse would read 12 and
  // show that channel), digits naming no channel, and a path.
  for (const char* bad : {"", "12x", "999", "../1"}) EXPECT_EQ(page(tavi::kSharedChannelPage, bad), "none") << bad;
  // The id is a good one, so it is the unknown path that gives no page.
  EXPECT_EQ(page("/user/html/other.html", "12"), "none");
}

TEST_F(ApiDiscoverTest, AnInquiryCostsThePeersPricePerFriendAndThreeADay) {
  // The balance is read rather than written in, so the checks below are about differences from it.
  const int64_t before = ask("func_user_point_query", Json::object())["current_amount"];
  // The total must equal the price per friend times the friends: 10 for each of two is 20. An
  // effective_time of 360 is the six hours of an inquiry in minutes.
  const Json good{{"user_list", {"10087", "10088"}}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
                  {"mod_total", 20}, {"mod_avg", 10}, {"effective_time", 360}, {"track_content", "能买吗"},
                  {"track_stocktype", "XSHG"}};
  struct Case {
    const char* why;
    Json change;
    int64_t errorNo;
  };
  // Each row breaks one rule and keeps the others, so the error can have one cause. A price of 7
  // comes with 14, its right total for two friends; a single friend comes with 10; and 50 for each
  // of three gives a matching 150, which leaves the points as the reason for 4.
  const Case refused[] = {
      {"a total that is not the price times the friends", {{"mod_total", 10}}, 3},
      {"a price not on the list", {{"mod_avg", 7}, {"mod_total", 14}}, 3},
      {"the asker among the friends", {{"user_list", {"10086"}}, {"mod_total", 10}}, 6},
      {"nobody", {{"user_list", {"4"}}, {"mod_total", 10}}, 6},
      {"no friend", {{"user_list", Json::array()}, {"mod_total", 0}}, 6},
      {"no stock", {{"track_stockcode", ""}}, 7},
      {"a question longer than a question", {{"track_content", std::string(1025, 'x')}}, 8},
      {"a stock code longer than a code", {{"track_stockcode", std::string(65, '6')}}, 8},
      {"more than the points", {{"mod_avg", 50}, {"mod_total", 150}, {"user_list", {"10087", "10088", "10089"}}}, 4},
  };
  for (const auto& c : refused) {
    Json body = good;
    // The row's keys are laid over a fresh copy of the good body, so no change leaks into the next
    // row.
    for (auto& [key, value] : c.change.items()) body[key] = value;
    EXPECT_EQ(ask("func_track_start", body)["error_no"], c.errorNo) << c.why;
  }
  // A refused start costs no points, and the next line shows that it does not use up one of the
  // day's three either.
  EXPECT_EQ(ask("func_user_point_query", Json::object())["current_amount"], before);
  EXPECT_EQ(ask("func_track_daily_count_query", Json::object())["num"], 3);
  const Json started = ask("func_track_start", good);
  EXPECT_EQ(started["error_no"], 0);
  // The content's inquiries end at 7002, and a new one takes the next id.
  EXPECT_EQ(started["track_id"], 7003);
  EXPECT_EQ(ask("func_user_point_query", Json::object())["current_amount"], before - 20);
  EXPECT_EQ(ask("func_track_daily_count_query", Json::object())["num"], 2);
  ask("func_track_start", good);
  ask("func_track_start", good);
  EXPECT_EQ(ask("func_track_daily_count_query", Json::object())["num"], 0);
  // Three starts cost 60 of the 100 points, so a fourth for 20 could still be paid. The refusal is
  // 5, for the day's count, and not 4, for the points.
  EXPECT_EQ(ask("func_track_start", good)["error_no"], 5);
}

namespace {

TEST_F(ApiDiscoverTest, AnInquiryIsReadByItsAskerItsFriendsAndPayersOnly) {
  // 10086 neither asked nor paid for 7001 yet.
  EXPECT_EQ(ask("func_track_detail_query", {{"track_id", 7001}})["error_no"], 8);
  // The status is open to someone who may not read the replies, so a client can learn that it has
  // yet to pay.
  EXPECT_EQ(ask("func_track_status_query", {{"track_id", "7001"}}),
            Json({{"error_no", 0}, {"error_info", ""}, {"track_status", 3}, {"track_eavesdropd", 0}}));
  ASSERT_EQ(ask("func_track_eavesdrop", {{"track_id", 7001}, {"mod_count", 20}})["error_no"], 0);
  EXPECT_EQ(ask("func_track_status_query", {{"track_id", 7001}})["track_eavesdropd"], 1);
  const Json detail = ask("func_track_detail_query", {{"track_id", "7001"}, {"access_token", "t"}});
  EXPECT_EQ(detail["error_no"], 0);
  // A reply's id is a hundred times its inquiry's plus its place: 7001 gives 700101. Its voice
  // address is built from that id. Its eavesdrop_count is still 0 after the payment, since paying
  // opens the inquiry and hearing a reply is counted on its own.
  EXPECT_EQ(detail["data_list"][0],
            Json({{"track_reply_id", 700101}, {"user_avastar", "https://peer/demo/avatars/10088.png"}, {"nick_name", "邻座"},
                  {"reply_time", int64_t{1797225600000}}, {"upvote_count", 0}, {"eavesdrop_count", 0}, {"msg_content", 12.0},
                  {"msg_key", "https://peer/demo/voices/700101/reply.aac"}, {"reply_eavesdrop", 0}, {"reply_upvoted", 0}}));
  Json header = detail;
  // With the replies removed, the remaining fields can be compared as one object. Here
  // eavesdrop_count is 1, the payment above, and total_count 2 is one up, one down and no normal.
  header.erase("data_list");
  EXPECT_EQ(header, Json({{"error_no", 0}, {"error_info", ""}, {"track_status", 3},
                          {"user_avastar", "https://peer/demo/avatars/10087.png"}, {"nick_name", "股友"}, {"total_count", 2},
                          {"eavesdrop_count", 1}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
                          {"track_stocktype", "XSHG"}, {"track_content", "恒生电子还能拿吗？"}, {"up_count", 1},
                          {"down_count", 1}, {"normal_count", 0}}));
  EXPECT_EQ(ask("func_track_detail_query", {{"track_id", 7001}}, 10087)["error_no"], 0) << "the asker";
  EXPECT_EQ(ask("func_track_detail_query", {{"track_id", 7001}}, 10089)["error_no"], 0) << "a friend who answered";
  // 8 says that the inquiry exists but is not this viewer's to read; the unknown id below gives 1.
  EXPECT_EQ(ask("func_track_detail_query", {{"track_id", 7002}}, 10088)["error_no"], 8);
  EXPECT_EQ(ask("func_track_detail_query", {{"track_id", 1}})["error_no"], 1);
  // The content's voices are served by reply id, one for every reply of the demo inquiries.
  ASSERT_EQ(discover_.voices().size(), 5u);
  EXPECT_EQ(discover_.voices()[0].first, "/demo/voices/700101/reply.aac");
  // An MP4 file opens with a four-byte box size and then the type "ftyp", so this tells real audio
  // files from empty or wrong ones.
  EXPECT_EQ(discover_.voices()[0].second.substr(4, 4), "ftyp");
}

TEST_F(ApiDiscoverTest, OnlyAnAskedFriendAnswersOnceWithAnOpinionAndAReceivedVoice) {
  // One id counts as uploaded, so a reply naming another is refused for its voice.
  discover_.setUploads([](const std::string& id) { return id == "file-1"; });
  // No effective_time is sent here, and the start is accepted all the same.
  const Json start{{"user_list", {"10087", "10088"}}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
                   {"mod_total", 20}, {"mod_avg", 10}, {"track_content", "能买吗"}, {"track_stocktype", "XSHG"}};
  ASSERT_EQ(ask("func_track_start", start)["track_id"], 7003);
  EXPECT_EQ(ask("func_track_replied_query", {{"track_id", 7003}}, 10087),
            Json({{"error_no", 0}, {"error_info", ""}, {"has_replied", false}}));
  const Json good{{"track_reply_flag", 2}, {"msg_key", "file-1"}, {"msg_content", 7.5}, {"track_id", "7003"}};
  struct Case {
    const char* why;
    Json change;
    int64_t viewer;
    int64_t errorNo;
  };
  // The first two rows change nothing in the body, so the viewer alone causes the refusal. The
  // others come from 10087, who was asked, and none of them may use up that friend's single
  // answer: the good reply below must still be taken.
  const Case refused[] = {
      {"not asked", {}, 10089, 2},
      {"the asker", {}, 10086, 2},
      {"no opinion", {{"track_reply_flag", 0}}, 10087, 5},
      {"an opinion past three", {{"track_reply_flag", 4}}, 10087, 5},
      {"a voice never uploaded", {{"msg_key", "file-9"}}, 10087, 6},
      {"no voice", {{"msg_key", ""}}, 10087, 6},
      {"no length", {{"msg_content", 0}}, 10087, 7},
      {"a length as text", {{"msg_content", "7.5"}}, 10087, 7},
      {"no such inquiry", {{"track_id", 1}}, 10087, 1},
  };
  for (const auto& c : refused) {
    Json body = good;
    // An empty change is a null Json, over which items() yields nothing, so the good body goes out
    // as it is.
    for (auto& [key, value] : c.change.items()) body[key] = value;
    EXPECT_EQ(ask("func_track_reply", body, c.viewer)["error_no"], c.errorNo) << c.why;
  }
  EXPECT_EQ(ask("func_track_reply", good, 10087), Json({{"error_no", 0}, {"error_info", ""}}));
  EXPECT_EQ(ask("func_track_reply", good, 10087)["error_no"], 3) << "a second answer";
  EXPECT_EQ(ask("func_track_replied_query", {{"track_id", "7003"}}, 10087)["has_replied"], true);
  const Json detail = ask("func_track_detail_query", {{"track_id", 7003}, {"access_token", "tok"}});
  ASSERT_EQ(detail["data_list"].size(), 1u);
  EXPECT_EQ(detail["data_list"][0]["track_reply_id"], 700301);
  // An uploaded voice is fetched through the download function, with the token of the caller who
  // asked for the detail in the address. The content's own voices have a fixed address under
  // /demo/voices/ instead.
  EXPECT_EQ(detail["data_list"][0]["msg_key"], "https://peer/user/func_file_download/file-1/tok");
  EXPECT_EQ(detail["data_list"][0]["msg_content"], 7.5);
  // An opinion of 2 is counted as down.
  EXPECT_EQ(detail["down_count"], 1);
  // Two friends were asked and one has answered: total_count is the replies given, not the friends
  // asked.
  EXPECT_EQ(detail["total_count"], 1);
  // 10088 was asked and has not answered, so once voting begins the status is the one thing left
  // to refuse the reply.
  discover_.setTrackStatus(7003, 3);
  EXPECT_EQ(ask("func_track_reply", good, 10088)["error_no"], 4) << "answered after it ran";
}

TEST_F(ApiDiscoverTest, ListensCountOncePerUserAndUpvotesOnlyInTheVotingPeriod) {
  // Paying comes first, as hearing a reply is refused with 8 to someone who may not read the
  // inquiry.
  ASSERT_EQ(ask("func_track_eavesdrop", {{"track_id", 7001}, {"mod_count", 20}})["error_no"], 0);
  const Json reply{{"track_id", 7001}, {"track_reply_id", 700101}};
  const Json counted{{"error_no", 0}, {"error_info", ""}, {"upvote_count", 0}, {"eavesdrop_count", 1}};
  EXPECT_EQ(ask("func_track_reply_eavesdrop", reply), counted);
  // Hearing a reply again is no error: it answers the same counts, so a client may replay a voice
  // freely.
  EXPECT_EQ(ask("func_track_reply_eavesdrop", reply), counted) << "a second listen";
  EXPECT_EQ(ask("func_track_reply_eavesdrop", {{"track_id", 7001}, {"track_reply_id", 1}})["error_no"], 9);
  EXPECT_EQ(ask("func_track_reply_eavesdrop", {{"track_id", 7002}, {"track_reply_id", 700201}}, 10088)["error_no"], 8);

  // The body names the upvoter, but it must match the caller; 10086 naming 10087 is refused with
  // 11 and no vote is counted.
  Json vote = reply;
  vote["upvote_user_id"] = "10087";
  EXPECT_EQ(ask("func_track_upvote", vote)["error_no"], 11) << "in another user's name";
  vote["upvote_user_id"] = "10086";
  EXPECT_EQ(ask("func_track_upvote", vote)["upvote_count"], 1);
  EXPECT_EQ(ask("func_track_upvote", vote)["error_no"], 2);
  const Json row = ask("func_track_detail_query", {{"track_id", 7001}})["data_list"][0];
  EXPECT_EQ(row["reply_upvoted"], 1);
  EXPECT_EQ(row["reply_eavesdrop"], 1);
  // The cancel sends no upvote_user_id and takes back the caller's own vote. A second cancel finds
  // none and is refused.
  EXPECT_EQ(ask("func_track_upvote_cancel", reply)["upvote_count"], 0);
  EXPECT_EQ(ask("func_track_upvote_cancel", reply)["error_no"], 2);
  // The statuses on either side of voting (3) are tried. The vote was withdrawn above, so the
  // refusal is 10 for the period and cannot be 2 for a repeated vote.
  for (int64_t status : {2, 4}) {
    discover_.setTrackStatus(7001, status);
    EXPECT_EQ(ask("func_track_upvote", vote)["error_no"], 10) << status;
  }
}

}  // namespace
