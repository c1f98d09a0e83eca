// What the API peer answers for the daily income ranking: the demo users ranked by the day's income
// ratio of the holdings the community sees (today's last price against the previous close, weighted
// by what each holding is worth at that close), and the upvotes users give one another while the
// peer runs (and over a restart, keepIn). The simulated ranking holds every demo user with holdings; nobody in the demo world has
// a real brokerage account, so the real ranking is empty.
//
// func_income_ratio_ranking {"simulated": 1 or 0} answers "my_rank" (the viewer's place, 0 when not
// ranked), "my_upvote_count", "data_list" (entries with "user_id", "user_rank", "income_ratio" (a
// fraction, rounded to 4 places), "user_avastar", "nick_name", "upvote_count", "upvote_status") and
// "winner_background". func_income_ranking_like {"to_user_id", "upvote_flag": 1 or 0} gives or takes
// back the viewer's upvote; giving one twice, taking back one never given, or upvoting a user the
// ranking does not hold is refused.
//
// Only a signed-in demo user (viewer other than 0) is answered. Any thread may call; one lock guards
// the upvotes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

#include "peers/api/kept_aside.h"
#include "peers/api/shown_user.h"

namespace demo {
class World;
struct User;
}  // namespace demo

namespace tavi {

class ApiRanking {
 public:
  // `lastPrice` gives today's last price of a security key (0 when unknown); `shown` how a user shows
  // (name and portrait address).
  ApiRanking(const demo::World& world, std::function<double(const std::string& key)> lastPrice,
             ShowUser shown);

  std::optional<nlohmann::ordered_json> answer(const std::string& function, const nlohmann::ordered_json& body,
                                               int64_t viewer);
  // The upvotes an earlier run kept in the file at `path` replace none given yet, and every later
  // change of them is written there (the owner's alone). An unreadable file is set aside
  // (readKeptJson) and, like none, keeps none.
  // An upvote is taken back when its giver is a user of the world or one `isUser` names (a user
  // registered on the server in an earlier run). Those the users `leftOut` (of the run) gave are set
  // aside, and are in every file written (kept_aside.h).
  void keepIn(const std::string& path, const std::function<bool(int64_t userId)>& isUser = {},
              const std::set<int64_t>& leftOut = {});

 private:
  nlohmann::ordered_json ranking(bool simulated, int64_t viewer) const;
  nlohmann::ordered_json like(const nlohmann::ordered_json& body, int64_t viewer);
  // The day's income ratio of a user's holdings; nullopt for a user without any.
  std::optional<double> dayRatio(const demo::User& user) const;

  const demo::World& world_;
  std::function<double(const std::string&)> lastPrice_;
  ShowUser shown_;
  mutable std::mutex mutex_;
  std::map<int64_t, std::set<int64_t>> upvoters_;  // ranked user -> who upvoted them
  std::string keptPath_;                           // "" while nothing is kept
  KeptAside aside_;  // the upvotes of the users left out of the run
  void writeKept() const;
};

}  // namespace tavi
