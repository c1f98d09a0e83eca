// The inquiries on the API server as its clients change them: started and paid for, answered with a
// voice, listened in to, heard, upvoted and deleted, with the points spent on them. A restart of the
// server on its kept files gives back every screen's answer as it was, and a kept file damaged gives
// back what it can read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "peers/api/api_discover.h"
#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"
#include "platform/foundation/clock.h"

namespace api_kept_inquiries_test {

using api_peer_testing::call;
using api_peer_testing::get;
using api_peer_testing::signIn;
using api_peer_testing::upload;
using Json = nlohmann::ordered_json;

constexpr int kDay = 20261214;
// The demo user's own inquiry of the content.
constexpr int64_t kContentInquiry = 6999;
// 股友's inquiry of the content, in its voting period, and its first reply.
constexpr int64_t kVotedInquiry = 7001;
constexpr int64_t kVotedReply = 700101;

class KeptInquiriesTest : public testing::Test {
 protected:
  KeptInquiriesTest() : options_(kept_.keptOptions()) {}

  static Json as(const std::string& token, Json body = Json::object()) {
    body["access_token"] = token;
    return body;
  }
  // A server on the kept files, with the desks scripts/run gives it.
  std::unique_ptr<tavi::ApiPeer> start() {
    auto peer = std::make_unique<tavi::ApiPeer>(options_);
    peer->useTradeDesk({}, kDay);
    return peer;
  }
  // The demo user's inquiry to 股友 and 邻座 at 20 points each.
  static Json ask(const tavi::ApiPeer& peer, const std::string& token, const std::string& question = "恒生电子还能拿吗？") {
    return call(peer, "func_track_start",
                as(token, {{"user_list", {"10087", "10088"}}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
                           {"mod_total", 40}, {"mod_avg", 20}, {"track_content", question}, {"track_stocktype", "XSHG"}}));
  }
  static int64_t points(const tavi::ApiPeer& peer, const std::string& token) {
    return call(peer, "func_user_point_query", as(token))["current_amount"];
  }
  // The ids of the inquiries the demo user started, as 我的打听 lists them.
  static std::set<int64_t> asked(const tavi::ApiPeer& peer, const std::string& token) {
    std::set<int64_t> ids;
    const Json listed = call(peer, "func_track_query", as(token, {{"user_id", "10086"}}));
    for (const auto& row : listed["data_list"]) {
      ids.insert(row["track_id"].get<int64_t>());
    }
    return ids;
  }
  std::string keptText() const {
    std::ifstream file(options_.inquiriesPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void keep(const std::string& text) const { std::ofstream(options_.inquiriesPath, std::ios::trunc) << text; }

  api_peer_testing::KeptServerFiles kept_;
  tavi::ApiPeer::Options options_;
};

// Every screen that shows an inquiry or the points, for the asker and for a friend who answered,
// reads after a restart what it read before: a restart once brought back the points paid and lost
// the inquiries they paid for, with their answers, listens and upvotes.
TEST_F(KeptInquiriesTest, EveryScreensInquiriesAndPointsAreAsBeforeARestart) {
  const std::string voice = std::string("\xff\xf1\x50\x80", 4) + "看涨的语音";
  std::string me, friendToken;
  int64_t started = 0;
  std::map<std::string, std::string> before;
  // What each screen reads, the server's address left out (a restart takes another port).
  auto reads = [&](const tavi::ApiPeer& peer) {
    const Json track{{"track_id", started}};
    const std::map<std::string, Json> answers = {
        {"塔豆", call(peer, "func_user_point_query", as(me))},
        {"塔豆明细", call(peer, "func_user_mod_water", as(me))},
        {"我的打听", call(peer, "func_track_query", as(me, {{"user_id", "10086"}}))},
        {"打听详情", call(peer, "func_track_detail_query", as(me, track))},
        {"偷听的打听", call(peer, "func_track_detail_query", as(me, {{"track_id", kVotedInquiry}}))},
        {"发现", call(peer, "func_latest_dynamic_query", as(me, {{"request_num", 50}}))},
        {"股友的发现", call(peer, "func_latest_dynamic_query", as(friendToken, {{"request_num", 50}}))},
        {"股友的回答", call(peer, "func_track_replied_query", as(friendToken, track))},
        {"股友看打听", call(peer, "func_track_detail_query", as(friendToken, track))},
        {"股友的塔豆", call(peer, "func_user_point_query", as(friendToken))},
    };
    std::map<std::string, std::string> seen;
    for (const auto& [screen, answer] : answers) {
      std::string text = answer.dump();
      for (size_t at; (at = text.find(peer.baseUrl())) != std::string::npos;) text.erase(at, peer.baseUrl().size());
      seen[screen] = text;
    }
    return seen;
  };
  std::string voicePath;
  {
    auto peer = start();
    me = signIn(*peer, "13800138000");
    friendToken = signIn(*peer, "13800138001");
    const int64_t atStart = points(*peer, me);
    const Json asking = ask(*peer, me);
    ASSERT_EQ(asking["error_no"], 0) << asking;
    started = asking["track_id"];
    EXPECT_EQ(call(*peer, "func_track_eavesdrop", as(me, {{"track_id", kVotedInquiry}, {"mod_count", 20}}))["error_no"], 0);
    EXPECT_EQ(points(*peer, me), atStart - 60);
    EXPECT_EQ(call(*peer, "func_track_del", as(me, {{"track_id", kContentInquiry}}))["error_no"], 0);

    const std::string fileId = upload(*peer, friendToken, voice)["data"]["oss_id"];
    const Json reply{{"track_id", started}, {"track_reply_flag", 1}, {"msg_key", fileId}, {"msg_content", 6.5}};
    ASSERT_EQ(call(*peer, "func_track_reply", as(friendToken, reply))["error_no"], 0);
    peer->setDiscoverTrackStatus(started, 3);
    const Json mine{{"track_id", started}, {"track_reply_id", started * 100 + 1}, {"upvote_user_id", "10086"}};
    EXPECT_EQ(call(*peer, "func_track_reply_eavesdrop", as(me, mine))["error_no"], 0);
    EXPECT_EQ(call(*peer, "func_track_upvote", as(me, mine))["upvote_count"], 1);
    const Json voted{{"track_id", kVotedInquiry}, {"track_reply_id", kVotedReply}, {"upvote_user_id", "10086"}};
    EXPECT_EQ(call(*peer, "func_track_upvote", as(me, voted))["error_no"], 0);

    before = reads(*peer);
    const Json detail = Json::parse(before["打听详情"]);
    ASSERT_EQ(detail["data_list"].size(), 1u) << detail;
    voicePath = detail["data_list"][0]["msg_key"];
    EXPECT_EQ(get(*peer, voicePath), std::make_pair(200, voice));
  }

  for (const std::string& path : {options_.inquiriesPath, options_.inquiriesPath + ".voice-" + std::to_string(started * 100 + 1)}) {
    struct stat kept {};
    ASSERT_EQ(::stat(path.c_str(), &kept), 0) << path;
    EXPECT_EQ(kept.st_mode & 0777, 0600u) << path << " is the owner's alone";
  }

  auto again = start();
  const std::map<std::string, std::string> after = reads(*again);
  for (const auto& [screen, text] : before) EXPECT_EQ(after.at(screen), text) << screen;
  EXPECT_EQ(get(*again, voicePath), std::make_pair(200, voice)) << "the answer's voice, at the address the asker read";
  EXPECT_EQ(call(*again, "func_track_reply", as(friendToken, {{"track_id", started}, {"track_reply_flag", 2},
                                                              {"msg_key", "file-1"}, {"msg_content", 1}}))["error_no"],
            3)
      << "answered once";
  const Json next = ask(*again, me, "再问一次");
  ASSERT_EQ(next["error_no"], 0) << next;
  EXPECT_GT(next["track_id"].get<int64_t>(), started) << "a new inquiry takes no kept one's id";
  EXPECT_EQ(points(*again, me), Json::parse(before["塔豆"])["current_amount"].get<int64_t>() - 40);

  // Deleted, the inquiry is gone over the next restart too, and so is its voice's file.
  ASSERT_EQ(call(*again, "func_track_del", as(me, {{"track_id", started}}))["error_no"], 0);
  again.reset();
  auto third = start();
  EXPECT_EQ(asked(*third, me), std::set<int64_t>{next["track_id"].get<int64_t>()});
  EXPECT_FALSE(std::ifstream(options_.inquiriesPath + ".voice-" + std::to_string(started * 100 + 1)).good());
}

// Three inquiries a day, counted from the kept ones: a restart once gave three more, and a deletion
// gives none back. The day is Beijing's, so the count comes back at its midnight whatever the
// machine's zone.
TEST_F(KeptInquiriesTest, ThreeInquiriesADayHoldOverARestartUntilBeijingMidnight) {
  // 2026-12-14 23:30 in Beijing.
  tavi::ScopedManualClock clock(1797262200.0);
  std::string me;
  const auto askOne = [&](const tavi::ApiPeer& peer) {
    return call(peer, "func_track_start",
                as(me, {{"user_list", {"10087"}}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
                        {"mod_total", 10}, {"mod_avg", 10}, {"track_content", "还能拿吗？"}, {"track_stocktype", "XSHG"}}));
  };
  const auto left = [&](const tavi::ApiPeer& peer) {
    return call(peer, "func_track_daily_count_query", as(me))["num"].get<int64_t>();
  };
  {
    auto peer = start();
    me = signIn(*peer, "13800138000");
    int64_t first = 0;
    for (int i = 0; i < 3; ++i) {
      const Json started = askOne(*peer);
      ASSERT_EQ(started["error_no"], 0) << started;
      if (i == 0) first = started["track_id"];
    }
    ASSERT_EQ(call(*peer, "func_track_del", as(me, {{"track_id", first}}))["error_no"], 0);
    EXPECT_EQ(askOne(*peer)["error_no"], 5) << "a deleted inquiry was asked all the same";
  }
  auto again = start();
  EXPECT_EQ(left(*again), 0);
  EXPECT_EQ(askOne(*again), Json({{"error_no", 5}, {"error_info", "今天已经没有打听次数了"}}));
  clock.clock().advance(29 * 60 + 59);
  EXPECT_EQ(askOne(*again)["error_no"], 5) << "23:59:59 is still the same day";
  clock.clock().advance(1);
  EXPECT_EQ(left(*again), 3) << "a new day in Beijing";
  EXPECT_EQ(askOne(*again)["error_no"], 0);
  again.reset();
  auto third = start();
  EXPECT_EQ(left(*third), 2);
}

// What an inquiry holds counts against the asker's bound: past it the start is refused and nothing
// is paid; deleting one makes room; a restart counts the kept ones again.
TEST_F(KeptInquiriesTest, InquiriesCountAgainstTheAskersBoundAlsoAfterARestart) {
  options_.keeping.recordsPerUser = 2500;
  const std::string question(1000, 'q');
  std::string me;
  {
    auto peer = start();
    me = signIn(*peer, "13800138000");
    const Json first = ask(*peer, me, question);
    ASSERT_EQ(first["error_no"], 0) << first;
    const int64_t left = points(*peer, me);
    EXPECT_EQ(ask(*peer, me, question), Json({{"error_no", 1011}, {"error_info", "您保存的内容已达上限"}}));
    EXPECT_EQ(points(*peer, me), left) << "nothing paid for what was not kept";
    ASSERT_EQ(call(*peer, "func_track_del", as(me, {{"track_id", first["track_id"]}}))["error_no"], 0);
    EXPECT_EQ(ask(*peer, me, question)["error_no"], 0) << "room again";
  }
  auto again = start();
  EXPECT_EQ(ask(*again, me, question)["error_no"], 1011) << "the kept inquiry counted again";
}

// The newest inquiry deleted, a new one takes another id, in the same run and after a restart: a chat
// message or a kept link naming the deleted inquiry then finds it gone instead of opening the new one.
TEST_F(KeptInquiriesTest, ADeletedInquirysIdIsNotGivenAgain) {
  std::string me;
  // At the least price, to one friend: the points spent stay spent over a deletion.
  auto askOne = [&](const tavi::ApiPeer& peer) {
    return call(peer, "func_track_start",
                as(me, {{"user_list", {"10087"}}, {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
                        {"mod_total", 10}, {"mod_avg", 10}, {"track_content", "还能拿吗？"}, {"track_stocktype", "XSHG"}}));
  };
  auto startAndDelete = [&](const tavi::ApiPeer& peer) {
    const Json started = askOne(peer);
    EXPECT_EQ(started["error_no"], 0) << started;
    const int64_t id = started.value("track_id", int64_t{0});
    EXPECT_EQ(call(peer, "func_track_del", as(me, {{"track_id", id}}))["error_no"], 0);
    return id;
  };
  int64_t deleted = 0;
  {
    auto peer = start();
    me = signIn(*peer, "13800138000");
    deleted = startAndDelete(*peer);
    const int64_t next = startAndDelete(*peer);
    EXPECT_GT(next, deleted);
    EXPECT_EQ(call(*peer, "func_track_detail_query", as(me, {{"track_id", deleted}}))["error_no"], 1);
    deleted = next;
  }
  const std::string good = keptText();

  // What the kept file says of the next id, and the id the next inquiry takes. A file written before
  // the next id was kept, or with one that is no id, goes on from the kept inquiries as it always did.
  struct Case {
    const char* what;
    std::function<void(Json&)> edit;
    int64_t id;
  };
  const int64_t aboveKept = kVotedInquiry + 2;  // the content's inquiries reach 7002
  const Case cases[] = {
      {"as it was left", [](Json&) {}, deleted + 1},
      {"written without it", [](Json& kept) { kept.erase("next_track_id"); }, aboveKept},
      {"a text", [&](Json& kept) { kept["next_track_id"] = std::to_string(deleted + 1); }, aboveKept},
      {"below the kept ids", [](Json& kept) { kept["next_track_id"] = 5; }, aboveKept},
      {"past the greatest id", [](Json& kept) { kept["next_track_id"] = tavi::ApiDiscover::kMostInquiryId + 1; }, aboveKept},
      {"further on", [](Json& kept) { kept["next_track_id"] = 9000; }, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json kept = Json::parse(good);
    c.edit(kept);
    keep(kept.dump());
    auto again = start();
    const Json started = askOne(*again);
    EXPECT_EQ(started["track_id"], c.id) << started;
  }
}

// A kept file damaged in one way, as a person or a failing disk leaves it: the server starts, takes
// what it can read, and takes the points spent only with the inquiries they paid for.
TEST_F(KeptInquiriesTest, ADamagedKeptFileGivesBackWhatItCanRead) {
  std::string me, good;
  int64_t started = 0, spentPoints = 0, seedPoints = 0;
  {
    auto peer = start();
    me = signIn(*peer, "13800138000");
    seedPoints = points(*peer, me);
    started = ask(*peer, me)["track_id"];
    spentPoints = points(*peer, me);
    good = keptText();
  }
  const std::set<int64_t> content{kContentInquiry};
  const std::set<int64_t> both{kContentInquiry, started};
  struct Case {
    const char* what;
    std::function<std::string(Json)> damage;
    std::set<int64_t> inquiries;
    int64_t points;
  };
  const Case cases[] = {
      {"as it was left", [](Json kept) { return kept.dump(); }, both, spentPoints},
      {"cut short", [](Json kept) { return kept.dump().substr(0, 40); }, content, seedPoints},
      {"not an object", [](Json) { return std::string("[]"); }, content, seedPoints},
      {"inquiries of another kind",
       [](Json kept) {
         kept["inquiries"] = Json::object();
         return kept.dump();
       },
       content, seedPoints},
      {"spendings past the points",
       [](Json kept) {
         kept["users"][0]["spent"][0]["amount"] = 1000000;
         return kept.dump();
       },
       both, seedPoints},
      {"an asker no user is, and an inquiry of another kind",
       [&](Json kept) {
         for (auto& q : kept["inquiries"]) {
           if (q["track_id"] == started) q["asker"] = 99999;
         }
         kept["inquiries"].push_back(Json{{"track_id", "8000"}});
         return kept.dump();
       },
       content, spentPoints},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keep(c.damage(Json::parse(good)));
    auto peer = start();
    EXPECT_EQ(asked(*peer, me), c.inquiries);
    EXPECT_EQ(points(*peer, me), c.points);
  }
}

}  // namespace api_kept_inquiries_test
