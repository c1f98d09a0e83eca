// A user's inquiries as the API peer lists them, pinned with hand-written JSON, and who may delete one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "peers/api/api_discover.h"
#include "peers/demo/demo_world.h"
#include "platform/foundation/files.h"

namespace {

using Json = nlohmann::ordered_json;

// Checks inquiry listing and deletion by calling the API's answering object directly, with no
// server or connection in between. Each test gets a fixture of its own and so a new `discover_`,
// which its calls then share: a deletion shows in the later calls of the same test.
class ApiInquiryListTest : public ::testing::Test {
 protected:
  tavi::ApiDiscover discover_{demo::World::shipped(), tavi::sourceTreePath(API_PEER_DISCOVER_CONTENT), [] { return std::string("https://peer"); }};
  // A function that gives no answer comes back as a null Json, so the expectations fail on a
  // mismatch. Calls that name no viewer are made as user 10086.
  Json ask(const std::string& function, const Json& body, int64_t viewer = 10086) {
    return discover_.answer(function, body, viewer).value_or(Json());
  }
};

TEST_F(ApiInquiryListTest, ListsTheAskersInquiriesWithTheirCountsAndValidity) {
  // 股友's inquiry of 2026-12-14 13:05 Beijing time: one answer up, one down; six hours valid.
  const Json stranger = ask("func_track_query", {{"user_id", "10087"}, {"sort_type", 0}});
  // Objects of an ordered_json compare in sequence, so this pins the order of the keys as well as
  // their values. The times are in milliseconds: 1797246300000 - 1797224700000 = 21600000, six
  // hours.
  EXPECT_EQ(stranger, Json({{"error_no", 0},
                            {"error_info", ""},
                            {"data_list",
                             {{{"track_id", 7001},
                               {"track_stockcode", "600570"},
                               {"track_stockname", "恒生电子"},
                               {"track_content", "恒生电子还能拿吗？"},
                               {"total_count", 2},
                               {"up_count", 1},
                               {"down_count", 1},
                               {"normal_count", 0},
                               {"user_avastars", {"https://peer/demo/avatars/10088.png", "https://peer/demo/avatars/10089.png"}},
                               {"track_status", 3},
                               {"create_time", int64_t{1797224700000}},
                               {"valid_time", int64_t{1797246300000}},
                               {"track_eavesdropd", 0}}}}}));
  // Whoever answered has heard it; a number id reads as well as its text.
  EXPECT_EQ(ask("func_track_query", {{"user_id", 10087}, {"sort_type", 0}}, 10088)["data_list"][0]["track_eavesdropd"], 1);
  // The demo user's own: one answer up, one without an opinion.
  const Json own = ask("func_track_query", {{"user_id", "10086"}, {"sort_type", 0}})["data_list"];
  // Stops the test here on an empty list, since indexing a const array past its end is undefined.
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0]["track_id"], 6999);
  EXPECT_EQ(own[0]["track_stockname"], "平安银行");
  EXPECT_EQ(own[0]["total_count"], 2);
  EXPECT_EQ(own[0]["up_count"], 1);
  EXPECT_EQ(own[0]["normal_count"], 1);
}

TEST_F(ApiInquiryListTest, OnlyTheAskerDeletesAnInquiry) {
  struct Case {
    const char* name;
    Json body;
    int64_t viewer;
    // 0 when deleted, 1 when no such inquiry exists, 2 when it belongs to someone else.
    int64_t errorNo;
  };
  // The order matters: the refused first case must leave 7001 in place for the third to delete,
  // and the fourth then finds it gone.
  const Case cases[] = {
      {"another user's", {{"track_id", 7001}}, 10086, 2},
      {"unknown", {{"track_id", 9999}}, 10087, 1},
      {"own, by text", {{"track_id", "7001"}}, 10087, 0},
      {"already gone", {{"track_id", 7001}}, 10087, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ask("func_track_del", c.body, c.viewer)["error_no"], c.errorNo) << c.name;
  EXPECT_EQ(ask("func_track_query", {{"user_id", "10087"}}, 10087)["data_list"], Json::array());
  // Asking for 50 leaves room above the five expected, so an extra entry would show.
  EXPECT_EQ(ask("func_latest_dynamic_query", {{"request_num", 50}})["data_list"].size(), 5u);
}

}  // namespace
