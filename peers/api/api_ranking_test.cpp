// The daily income ranking as the API peer answers it, pinned with hand-written JSON over the shipped
// demo world priced by a fixed table, and the upvotes it accepts and refuses.
#include "peers/api/api_ranking.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "peers/demo/demo_world.h"

namespace {

using Json = nlohmann::ordered_json;

class ApiRankingTest : public ::testing::Test {
 protected:
  // 600570 up 2 %, 000001 down 1 %, everything else at yesterday's close.
  static double price(const std::string& key) {
    const demo::Security* s = demo::World::shipped().security(key);
    const double close = s ? s->close : 0;
    if (key == "600570.XSHG") return close * 1.02;
    if (key == "000001.XSHE") return close * 0.99;
    return close;
  }
  tavi::ApiRanking ranking_{demo::World::shipped(), price,
                            [](const demo::User& u) { return tavi::ShownUser{u.nick, "https://peer/demo/" + u.avatar, u.profile}; }};
  Json ask(const std::string& function, const Json& body, int64_t viewer = 10086) {
    return ranking_.answer(function, body, viewer).value_or(Json());
  }
};

TEST_F(ApiRankingTest, RanksByTheDaysRatioOfTheHoldingsWithTheViewersPlace) {
  const Json answer = ask("func_income_ratio_ranking", {{"access_token", "t"}, {"simulated", 1}});
  EXPECT_EQ(answer["error_no"], 0);
  EXPECT_EQ(answer["my_rank"], 4);
  EXPECT_EQ(answer["my_upvote_count"], 0);
  EXPECT_EQ(answer["winner_background"], "");
  const Json& list = answer["data_list"];
  ASSERT_EQ(list.size(), 17u);
  EXPECT_EQ(list[0], Json({{"user_id", 10090}, {"user_rank", 1}, {"income_ratio", 0.02},
                           {"user_avastar", "https://peer/demo/avatars/10090.png"}, {"nick_name", "小鹿"},
                           {"upvote_count", 0}, {"upvote_status", 0}}));
  // Equal ratios keep the world's order; mixed holdings weigh each by its worth at the close.
  std::vector<std::pair<int64_t, double>> top;
  for (size_t i = 0; i < 6; ++i) top.emplace_back(list[i]["user_id"], list[i]["income_ratio"]);
  EXPECT_EQ(top, (std::vector<std::pair<int64_t, double>>{
                     {10090, 0.02}, {10102, 0.02}, {10087, 0.0106}, {10086, 0.0101}, {10089, 0.007}, {10093, 0.0053}}));
  EXPECT_EQ(list[16]["user_id"], 10091);
  EXPECT_EQ(list[16]["income_ratio"], -0.0053);
  EXPECT_EQ(list[16]["user_rank"], 17);

  // Nobody has a real account: the real ranking is empty.
  const Json real = ask("func_income_ratio_ranking", {{"simulated", 0}});
  EXPECT_EQ(real["data_list"], Json::array());
  EXPECT_EQ(real["my_rank"], 0);
  // A caller who is no demo user is left to the fixture file.
  EXPECT_FALSE(ranking_.answer("func_income_ratio_ranking", {{"simulated", 1}}, 0));
}

TEST_F(ApiRankingTest, AnUpvoteCountsOncePerUserAndCanBeTakenBack) {
  struct Case {
    const char* name;
    Json body;
    int64_t viewer;
    int64_t errorNo;
  };
  const Case cases[] = {
      {"upvote", {{"to_user_id", 10087}, {"upvote_flag", 1}}, 10086, 0},
      {"twice", {{"to_user_id", 10087}, {"upvote_flag", 1}}, 10086, 2},
      {"another user's", {{"to_user_id", 10087}, {"upvote_flag", 1}}, 10088, 0},
      {"own entry", {{"to_user_id", 10086}, {"upvote_flag", 1}}, 10086, 0},
      {"cancel never given", {{"to_user_id", 10090}, {"upvote_flag", 0}}, 10086, 2},
      {"not ranked", {{"to_user_id", 99999}, {"upvote_flag", 1}}, 10086, 1},
      {"bad flag", {{"to_user_id", 10090}, {"upvote_flag", 7}}, 10086, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ask("func_income_ranking_like", c.body, c.viewer)["error_no"], c.errorNo) << c.name;
  Json answer = ask("func_income_ratio_ranking", {{"simulated", 1}});
  EXPECT_EQ(answer["my_upvote_count"], 1);
  EXPECT_EQ(answer["data_list"][2]["upvote_count"], 2);   // 10087
  EXPECT_EQ(answer["data_list"][2]["upvote_status"], 1);
  EXPECT_EQ(ask("func_income_ratio_ranking", {{"simulated", 1}}, 10090)["data_list"][2]["upvote_status"], 0);

  EXPECT_EQ(ask("func_income_ranking_like", {{"to_user_id", "10087"}, {"upvote_flag", 0}})["error_no"], 0);
  answer = ask("func_income_ratio_ranking", {{"simulated", 1}});
  EXPECT_EQ(answer["data_list"][2]["upvote_count"], 1);
  EXPECT_EQ(answer["data_list"][2]["upvote_status"], 0);
}

// The upvotes given and taken back in one run are what the next run counts: a restart took them all
// back, and an upvote given again counted once more.
TEST_F(ApiRankingTest, UpvotesAreKeptForTheNextRun) {
  char folder[] = "/tmp/api_ranking_kept_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/likes.json";
  ranking_.keepIn(path);
  for (const auto& [viewer, flag] : {std::pair<int64_t, int>{10086, 1}, {10088, 1}, {10088, 0}, {10089, 1}}) {
    ASSERT_EQ(ask("func_income_ranking_like", {{"to_user_id", 10087}, {"upvote_flag", flag}}, viewer)["error_no"], 0);
  }
  tavi::ApiRanking later{demo::World::shipped(), price, [](const demo::User& u) { return tavi::ShownUser{u.nick, "", u.profile}; }};
  later.keepIn(path);
  const Json answer = later.answer("func_income_ratio_ranking", {{"simulated", 1}}, 10086).value_or(Json());
  EXPECT_EQ(answer["data_list"][2]["user_id"], 10087);
  EXPECT_EQ(answer["data_list"][2]["upvote_count"], 2);
  EXPECT_EQ(answer["data_list"][2]["upvote_status"], 1);
  EXPECT_EQ(later.answer("func_income_ranking_like", {{"to_user_id", 10087}, {"upvote_flag", 1}}, 10086).value_or(Json())["error_no"], 2)
      << "counted once";
  std::filesystem::remove_all(folder);
}

}  // namespace
