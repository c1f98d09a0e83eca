/*
 * Answers two functions: one builds the income leaderboard afresh on each request from the world's
 * holdings and the last prices, the other changes who has upvoted whom. The upvote map is what
 * requests change, and the leaderboard reads its counts from it under the same lock. An accepted
 * upvote change rewrites the whole kept file before the lock is released. Nothing is written until
 * keepIn has set the path; it also loads what an earlier run left, so it belongs before the first
 * request.
 */
#include "peers/api/api_ranking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "peers/api/api_answer.h"
#include "peers/api/kept_json.h"
#include "peers/demo/demo_world.h"
#include "peers/kept_file.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
using api_answer::fail;
using api_answer::integerIn;
using api_answer::ok;

}  // namespace

ApiRanking::ApiRanking(const demo::World& world, std::function<double(const std::string& key)> lastPrice,
                       ShowUser shown)
    : world_(world), lastPrice_(std::move(lastPrice)), shown_(std::move(shown)) {}

std::optional<Json> ApiRanking::answer(const std::string& function, const Json& body, int64_t viewer) {
  if (viewer == 0) return std::nullopt;
  if (function == "func_income_ratio_ranking") return ranking(integerIn(body, "simulated", 1) != 0, viewer);
  if (function == "func_income_ranking_like") return like(body, viewer);
  return std::nullopt;
}

std::optional<double> ApiRanking::dayRatio(const demo::User& user) const {
  double before = 0, now = 0;
  for (const auto& h : user.holdings) {
    const demo::Security* s = world_.security(h.stock);
    // An unknown security is left out of both sums, so it does not move the ratio.
    if (!s) continue;
    before += s->close * static_cast<double>(h.amount);
    now += lastPrice_(h.stock) * static_cast<double>(h.amount);
  }
  // Covers no holdings, only unknown ones and zero amounts, and keeps the division below from a
  // zero divisor.
  if (before <= 0) return std::nullopt;
  // Holdings worth 1000 each at the close, one up 2 % and one down 1 %, give (2010 - 2000) / 2000
  // = 0.005.
  return std::round((now - before) / before * 10000) / 10000;
}

Json ApiRanking::ranking(bool simulated, int64_t viewer) const {
  std::vector<std::pair<double, const demo::User*>> ranked;
  if (simulated) {
    for (const auto& u : world_.users) {
      if (auto ratio = dayRatio(u)) ranked.emplace_back(*ratio, &u);
    }
  }
  // Ratios are compared already rounded, so 0.02001 and 0.02004 tie and stay in the world's order,
  // yet still get successive ranks.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Taken only after pricing and sorting, so lastPrice_ runs unlocked. shown_ runs under it and
  // must not call back into this object, as the mutex is not recursive.
  std::lock_guard lock(mutex_);
  auto upvotesOf = [&](int64_t user) {
    auto it = upvoters_.find(user);
    return it == upvoters_.end() ? std::set<int64_t>() : it->second;
  };
  Json list = Json::array();
  int64_t myRank = 0;
  for (size_t i = 0; i < ranked.size(); ++i) {
    const demo::User& u = *ranked[i].second;
    const auto upvoters = upvotesOf(u.id);
    if (u.id == viewer) myRank = static_cast<int64_t>(i + 1);
    const ShownUser shown = shown_(u);
    list.push_back(Json{{"user_id", u.id},
                        {"user_rank", static_cast<int64_t>(i + 1)},
                        {"income_ratio", ranked[i].first},
                        {"user_avastar", shown.avatar},
                        {"nick_name", shown.nick},
                        {"upvote_count", static_cast<int64_t>(upvoters.size())},
                        {"upvote_status", upvoters.count(viewer) ? 1 : 0}});
  }
  return ok(Json{{"my_rank", myRank},
                 {"my_upvote_count", static_cast<int64_t>(upvotesOf(viewer).size())},
                 {"data_list", list},
                 {"winner_background", ""}});
}

Json ApiRanking::like(const Json& body, int64_t viewer) {
  const int64_t target = integerIn(body, "to_user_id", 0);
  const demo::User* u = world_.user(target);
  if (!u || !dayRatio(*u)) return fail(1, "用户不在榜上");
  // A missing flag becomes -1 and is refused, not taken as a cancel.
  const int64_t flag = integerIn(body, "upvote_flag", -1);
  if (flag != 0 && flag != 1) return fail(3, "参数错误");
  std::lock_guard lock(mutex_);
  auto& upvoters = upvoters_[target];
  const bool had = upvoters.count(viewer) > 0;
  // Refuses a request that would change nothing: flag 1 with the upvote there, or flag 0 without
  // it.
  if ((flag == 1) == had) return fail(2, had ? "已经点过赞了" : "尚未点赞");
  if (flag == 1) {
    upvoters.insert(viewer);
  } else {
    upvoters.erase(viewer);
  }
  writeKept();
  return ok();
}

void ApiRanking::keepIn(const std::string& path, const std::function<bool(int64_t)>& isUser,
                        const std::set<int64_t>& leftOut) {
  std::optional<Json> kept = readKeptJson(path, "ranking upvotes", [](const Json& read) {
    return read.value("upvotes", Json()).is_object();
  });
  KeptAside aside(leftOut);
  if (kept && !leftOut.empty()) {
    // The keys are copied first, so that the document is not being iterated while ids works on it.
    std::vector<std::string> ranked;
    for (const auto& [target, viewers] : (*kept)["upvotes"].items()) ranked.push_back(target);
    for (const auto& target : ranked) aside.ids(*kept, KeptAside::Place("upvotes").in(target));
  }
  std::lock_guard lock(mutex_);
  // Set before the early return, so that later upvotes are saved even when there was no file to
  // load.
  keptPath_ = path;
  aside_ = std::move(aside);
  if (!kept) return;
  upvoters_.clear();
  for (const auto& [target, viewers] : (*kept)["upvotes"].items()) {
    const int64_t id = std::strtoll(target.c_str(), nullptr, 10);
    if (!world_.user(id) || !viewers.is_array()) continue;
    for (const auto& viewer : viewers) {
      const int64_t giver = viewer.is_number_integer() ? viewer.get<int64_t>() : 0;
      // An empty isUser is tested first because calling it would throw. Giver 0 stands for an
      // entry that is no integer.
      if (world_.user(giver) || (giver != 0 && isUser && isUser(giver))) upvoters_[id].insert(giver);
    }
  }
}

// Called with the lock held.
void ApiRanking::writeKept() const {
  if (keptPath_.empty()) return;
  Json upvotes = Json::object();
  for (const auto& [target, viewers] : upvoters_) {
    // Sets emptied by a cancel, or created by a refused one, are not written.
    if (!viewers.empty()) upvotes[std::to_string(target)] = Json(std::vector<int64_t>(viewers.begin(), viewers.end()));
  }
  Json kept{{"upvotes", upvotes}};
  // Must come before the dump, or the upvotes set aside would be lost from the file.
  aside_.putBack(kept);
  // A failed write is only logged: the change stays in memory and the caller is still answered
  // with success.
  if (!peers::keepFile(keptPath_, kept.dump(1))) {
    std::fprintf(stderr, "api_peer: cannot keep the ranking upvotes in %s\n", keptPath_.c_str());
  }
}

}  // namespace tavi
