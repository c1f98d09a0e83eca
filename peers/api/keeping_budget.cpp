/*
 * Counts the bytes held by each owner, by all owners and by those who joined, and sizes strings
 * and JSON values for that count. take, join and replace all end in replaceLocked, which tests the
 * bounds before it books anything, while give only lowers the counts. One mutex covers the counts
 * and the set of joined owners, so no other thread can book between a test and its booking.
 */
#include "peers/api/keeping_budget.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "peers/api/api_answer.h"

namespace tavi {

namespace {

using Json = nlohmann::ordered_json;

// The heap blocks a JSON value owns beyond the value itself (which sits in its parent, or where the
// keeper put it).
size_t jsonHeap(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return heapBlock(sizeof(Json::string_t)) + heapOf(value.get_ref<const Json::string_t&>());
    case Json::value_t::object: {
      // An ordered object is a vector of pairs, so its members share one block, and only what
      // their keys and values own beyond it is added.
      const auto& members = value.get_ref<const Json::object_t&>();
      size_t bytes = heapBlock(sizeof(Json::object_t));
      if (members.capacity() > 0) bytes += heapBlock(members.capacity() * sizeof(Json::object_t::value_type));
      for (const auto& [key, member] : members) bytes += heapOf(key) + jsonHeap(member);
      return bytes;
    }
    case Json::value_t::array: {
      const auto& items = value.get_ref<const Json::array_t&>();
      size_t bytes = heapBlock(sizeof(Json::array_t));
      // Capacity counts, not size: three items in room for four hold a block of four.
      if (items.capacity() > 0) bytes += heapBlock(items.capacity() * sizeof(Json));
      for (const auto& item : items) bytes += jsonHeap(item);
      return bytes;
    }
    case Json::value_t::binary: {
      const auto& data = value.get_ref<const Json::binary_t&>();
      return heapBlock(sizeof(Json::binary_t)) + (data.capacity() > 0 ? heapBlock(data.capacity()) : 0);
    }
    default:
      return 0;
  }
}

}  // namespace

KeepingBudget::KeepingBudget(size_t perOwner, size_t total, size_t joined)
    : perOwner_(perOwner), total_(total), joined_(std::min(joined, total)) {}

KeepingBudget::Refusal KeepingBudget::take(int64_t owner, size_t bytes) { return replace(owner, 0, bytes); }

KeepingBudget::Refusal KeepingBudget::join(int64_t owner, size_t bytes) {
  std::lock_guard lock(mutex_);
  const bool known = joinedOwners_.count(owner) > 0;
  const size_t mine = heldBy_.count(owner) ? heldBy_[owner] : 0;
  // What the owner held before joining now counts among the joined owners' too.
  if (!known) heldByJoined_ += mine;
  // Entered before the test so that the joined bound applies to this very take. With a bound of
  // 100, 70 held by the joined and an owner holding 20 who asks for 15, the sum of 105 is refused
  // and the count returns from 90 to 70.
  joinedOwners_.insert(owner);
  const Refusal refusal = replaceLocked(owner, 0, bytes);
  if (refusal != Refusal::None && !known) {
    joinedOwners_.erase(owner);
    heldByJoined_ -= mine;
  }
  return refusal;
}

void KeepingBudget::give(int64_t owner, size_t bytes) {
  std::lock_guard lock(mutex_);
  auto it = heldBy_.find(owner);
  if (it == heldBy_.end()) return;
  // Capped at what the owner holds, so the unsigned counts cannot wrap below zero.
  const size_t given = std::min(bytes, it->second);
  it->second -= given;
  held_ -= given;
  if (joinedOwners_.count(owner)) heldByJoined_ -= given;
  if (it->second == 0) heldBy_.erase(it);
}

KeepingBudget::Refusal KeepingBudget::replace(int64_t owner, size_t before, size_t after) {
  std::lock_guard lock(mutex_);
  return replaceLocked(owner, before, after);
}

KeepingBudget::Refusal KeepingBudget::replaceLocked(int64_t owner, size_t before, size_t after) {
  const size_t mine = heldBy_.count(owner) ? heldBy_[owner] : 0;
  const size_t freed = std::min(before, mine);
  const bool joined = joinedOwners_.count(owner) > 0;
  // Compared as what would be held, so that sizes near the bounds cannot wrap around.
  if (after > perOwner_ || mine - freed > perOwner_ - after) return Refusal::Owner;
  // The owner's bound is tested first and so is the one named when both would be passed. With 100
  // per owner, 90 held and 30 to be replaced by 50, 60 remain against room for 50: refused, and
  // the 30 stay booked.
  if (after > total_ || held_ - freed > total_ - after) return Refusal::All;
  if (joined && (after > joined_ || heldByJoined_ - freed > joined_ - after)) return Refusal::All;
  const size_t now = mine - freed + after;
  held_ = held_ - freed + after;
  if (joined) heldByJoined_ = heldByJoined_ - freed + after;
  // Owners who hold nothing have no entry, so the map does not grow with everyone who ever kept
  // something.
  if (now == 0) {
    heldBy_.erase(owner);
  } else {
    heldBy_[owner] = now;
  }
  return Refusal::None;
}

size_t KeepingBudget::heldBy(int64_t owner) const {
  std::lock_guard lock(mutex_);
  auto it = heldBy_.find(owner);
  return it == heldBy_.end() ? 0 : it->second;
}

size_t KeepingBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

size_t heldBytes(const std::string& text) { return sizeof(std::string) + heapOf(text); }

size_t heldBytes(const Json& value) { return sizeof(Json) + jsonHeap(value); }

Json keepingRefused(KeepingBudget::Refusal refusal, const std::string& what) {
  // Call it only with a real refusal: None would be answered as 1012 too.
  if (refusal == KeepingBudget::Refusal::Owner) return api_answer::fail(1011, "您保存的" + what + "已达上限");
  return api_answer::fail(1012, "服务器保存的" + what + "已满");
}

}  // namespace tavi
