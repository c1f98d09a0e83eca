// KeepingBudget: how much of what its users send a server keeps for them, counted in the bytes the
// server really holds for it (the heap blocks of its strings and containers, not the length of the
// text that came in): each owner at most `perOwner` bytes, all owners together at most `total`. A
// keeper takes from the budget before it keeps something and gives back what it drops; past either
// bound nothing is taken, and the keeper answers with a clear refusal instead of growing.
//
// Owners are user ids; 0 stands for everyone who is not signed in, as one owner. Owners who join
// while the server runs (users registered then) also share a bound of their own, `joined`, a part of
// `total`: however many of them a script makes, the owners the server started with keep the rest.
//
// Thread-safe: keepers on several serving threads share one budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "peers/held_bytes.h"

namespace tavi {

class KeepingBudget {
 public:
  // Which bound a take would pass.
  enum class Refusal { None, Owner, All };

  // `joined` at most `total`: what all joined owners together may hold.
  KeepingBudget(size_t perOwner, size_t total, size_t joined);
  KeepingBudget(const KeepingBudget&) = delete;
  KeepingBudget& operator=(const KeepingBudget&) = delete;

  // Takes `bytes` more for `owner`; past a bound nothing is taken and the bound is named.
  [[nodiscard]] Refusal take(int64_t owner, size_t bytes);
  // Takes `bytes` for an owner who joins now; from then on (also after the owner has given back
  // everything) all the owner takes counts against the joined owners' bound too.
  [[nodiscard]] Refusal join(int64_t owner, size_t bytes);
  // Gives back `bytes` of what `owner` holds (what a dropped thing was charged).
  void give(int64_t owner, size_t bytes);
  // One kept thing of `owner` replaced by another: `before` given back and `after` taken at once, or
  // nothing changed when `after` would pass a bound.
  [[nodiscard]] Refusal replace(int64_t owner, size_t before, size_t after);

  size_t heldBy(int64_t owner) const;
  size_t held() const;
  size_t perOwner() const { return perOwner_; }
  size_t total() const { return total_; }

 private:
  Refusal replaceLocked(int64_t owner, size_t before, size_t after);

  const size_t perOwner_;
  const size_t total_;
  const size_t joined_;
  mutable std::mutex mutex_;
  std::map<int64_t, size_t> heldBy_;
  std::set<int64_t> joinedOwners_;
  size_t held_ = 0;
  size_t heldByJoined_ = 0;
};

// The bytes a kept value holds: the value itself and every heap block it owns, each block rounded as
// the allocator rounds it and with the allocator's own header.
size_t heldBytes(const std::string& text);
size_t heldBytes(const nlohmann::ordered_json& value);
// The heap blocks they are made of: peers/held_bytes.h.
using peers::heapBlock;
using peers::heapOf;
using peers::sharedString;
using peers::treeNode;

// The answer to a call whose keeping `refusal` refused: error 1011 past the caller's own bound, 1012
// past all users' together (or the joined users' share of it); `what` names what was not kept ("文件", "内容").
nlohmann::ordered_json keepingRefused(KeepingBudget::Refusal refusal, const std::string& what);

}  // namespace tavi
