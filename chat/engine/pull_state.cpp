/*
 * Decides when a message pull is to be sent, and answers each event with an order for the caller
 * to carry out. A pull begins in Start, which hands out a new ticket. The caller then reports
 * OnPullAnswered and after it OnPullFinished with that ticket, and the second may order the next
 * pull. Notices that arrive meanwhile wait in a single time, while OnTick covers failed and
 * hanging pulls. Chat rooms follow the same pattern in a table of their own, without tickets.
 */
#include "chat/engine/pull_state.h"

#include <algorithm>

#include "platform/foundation/dcheck.h"

namespace ZephCloud {
namespace {

// The bound is inclusive: with syncTime 5000 a UID kept for 5000 goes and one for 5001 stays.
// erase returns the next valid iterator, so the loop must not advance a second time.
void Prune(std::map<std::string, int64_t>& uids, int64_t syncTime) {
  for (auto it = uids.begin(); it != uids.end();) {
    it = it->second <= syncTime ? uids.erase(it) : std::next(it);
  }
}

}  // namespace

void CPullState::CheckThread() const {
  // Loaded once, so that both halves of the check judge the same value.
  [[maybe_unused]] const std::thread::id owner = owner_.load();
  TAVI_DCHECK(owner == std::thread::id() || owner == std::this_thread::get_id());
}

// offlineDue_ stays set until a pull succeeds, so a timer retry after a failed connect pull still
// carries the offline flag although it passes connectPull as false. Raising the ticket is what
// turns the answers of earlier pulls stale.
CPullState::PullOrder CPullState::Start(bool connectPull, int64_t now) {
  if (connectPull) offlineDue_ = true;
  pulling_ = true;
  catchingUp_ = true;
  answerSaysMore_ = false;
  lastPullTime_ = now;
  return PullOrder{true, offlineDue_, ++ticket_};
}

CPullState::PullOrder CPullState::RequestPull(bool force, bool connectPull, int64_t now) {
  CheckThread();
  if (connectPull) {
    // A new connection: notices and failures of the old one no longer count.
    hasPending_ = false;
    lastPending_ = 0;
    failures_ = 0;
    retryAt_ = 0;
  }
  if (force) pulling_ = false;
  // Set even when the request is turned down below, which puts off the timer's interval pull as
  // well.
  lastPullTime_ = now;
  if (pulling_) return {};
  return Start(connectPull, now);
}

bool CPullState::OnNotice(int64_t noticeTime, int64_t syncTime) {
  CheckThread();
  if (noticeTime <= syncTime) return false;
  if (!pulling_) return true;
  hasPending_ = true;
  lastPending_ = std::max(lastPending_, noticeTime);
  return false;
}

bool CPullState::OnPushAdvancesSync(int64_t now, int64_t newSyncTime) {
  CheckThread();
  // After a failed pull pulling_ is false but catchingUp_ still holds, so pushes stay refused
  // until a later pull succeeds.
  if (pulling_ || catchingUp_ || hasPending_) return false;
  lastPullTime_ = now;
  Prune(deliveredUids_, newSyncTime);
  return true;
}

void CPullState::OnPullAnswered(uint64_t ticket, int entries, bool advanced) {
  CheckThread();
  if (ticket != ticket_ || !pulling_) return;
  // Both conditions are needed: a full batch that did not advance would be asked for again from
  // the same time, without end. OnPullFinished reads this flag, so the answer has to be reported
  // before the end.
  answerSaysMore_ = entries >= kFullBatch && advanced;
}

CPullState::PullOrder CPullState::OnPullFinished(uint64_t ticket, bool succeeded, int64_t syncTime, int64_t now) {
  CheckThread();
  if (ticket != ticket_ || !pulling_) return {};
  pulling_ = false;
  if (!succeeded) {
    ++failures_;
    // Waits run 2, 4, 8, 16, 32 seconds, then 64 cut to 60. Capping the shift keeps it in range
    // however long the failures go on.
    const int shift = std::min(failures_, 6);
    retryAt_ = now + std::min<int64_t>(int64_t{1} << shift, kMaxRetrySeconds);
    answerSaysMore_ = false;
    return {};
  }
  failures_ = 0;
  retryAt_ = 0;
  // Cleared before the calls to Start below, which would otherwise mark the next batch as offline
  // too.
  offlineDue_ = false;
  Prune(deliveredUids_, syncTime);
  // A waiting notice is left alone here and looked at after the last batch, which may already
  // cover it.
  if (answerSaysMore_) return Start(false, now);
  catchingUp_ = false;
  if (!hasPending_) return {};
  hasPending_ = false;
  const int64_t last = lastPending_;
  lastPending_ = 0;
  // With a notice of 200000 waiting and a sync time of 150000 one more pull starts; at 200000 none
  // does.
  if (last > syncTime) return Start(false, now);
  return {};
}

bool CPullState::FirstDelivery(const std::string& uid, int64_t time) {
  CheckThread();
  if (uid.empty()) return true;
  // emplace leaves an entry that is already there unchanged, so a repeat keeps the first time.
  return deliveredUids_.emplace(uid, time).second;
}

void CPullState::ForgetDelivery(const std::string& uid) {
  CheckThread();
  deliveredUids_.erase(uid);
}

void CPullState::OnConnectionChanged() {
  CheckThread();
  // Zero makes the next connected tick see the interval as long past. In the same way a room that
  // is pulling with notices waiting counts as stalled at once.
  lastPullTime_ = 0;
  for (auto& [id, room] : rooms_) room.lastActivity = 0;
}

void CPullState::OnDisconnected() {
  CheckThread();
  hasPending_ = false;
  lastPending_ = 0;
  rooms_.clear();
}

void CPullState::Reset() {
  CheckThread();
  // ticket_ is left out on purpose of the counting: going on from the old number keeps late
  // answers from matching a new pull.
  pulling_ = false;
  answerSaysMore_ = false;
  catchingUp_ = false;
  offlineDue_ = false;
  hasPending_ = false;
  lastPending_ = 0;
  lastPullTime_ = 0;
  failures_ = 0;
  retryAt_ = 0;
  deliveredUids_.clear();
  rooms_.clear();
}

CPullState::TickOrders CPullState::OnTick(bool connected, int64_t now) {
  CheckThread();
  TickOrders orders;
  if (!connected) return orders;
  // Strictly more than the interval: nothing at 180 seconds, a pull at 181, even over one that
  // hangs.
  if (now - lastPullTime_ > kPullIntervalSeconds) {
    pulling_ = false;
    retryAt_ = 0;
    orders.pull = Start(false, now);
  } else if (!pulling_ && retryAt_ != 0 && now >= retryAt_) {
    retryAt_ = 0;
    orders.pull = Start(false, now);
  }
  for (const auto& [id, room] : rooms_) {
    // A failed room pull leaves pulling and hasPending set, which is how it gets past this test.
    // The tick changes nothing in the room, so the room is reported again until RequestRoomPull
    // renews its activity.
    if (room.quit || !room.hasPending || !room.pulling) continue;
    if (now - room.lastActivity <= kChatroomStallSeconds) continue;
    orders.rooms.push_back(StalledRoom{id, room.pullTime, room.firstPending});
  }
  return orders;
}

bool CPullState::RequestRoomPull(const std::string& roomId, bool force, int64_t now) {
  CheckThread();
  RoomEntry& room = rooms_[roomId];
  if (force) room.pulling = false;
  room.lastActivity = now;
  if (room.pulling) return false;
  room.pulling = true;
  return true;
}

bool CPullState::OnRoomNotice(const std::string& roomId, int64_t noticeTime, int64_t start) {
  CheckThread();
  RoomEntry& room = rooms_[roomId];
  if (room.quit || noticeTime <= start) return false;
  if (!room.pulling) return true;
  // hasPending decides whether the old times count. Without it the initial 0 would win every min.
  // It is set after both lines because both read it.
  room.firstPending = room.hasPending ? std::min(room.firstPending, noticeTime) : noticeTime;
  room.lastPending = room.hasPending ? std::max(room.lastPending, noticeTime) : noticeTime;
  room.hasPending = true;
  return false;
}

void CPullState::OnRoomPullAnswered(const std::string& roomId, int64_t syncTime) {
  CheckThread();
  RoomEntry& room = rooms_[roomId];
  room.pullTime = syncTime;
  room.pulling = false;
}

std::optional<int64_t> CPullState::OnRoomPullFinished(const std::string& roomId, bool succeeded, int64_t stored) {
  CheckThread();
  auto it = rooms_.find(roomId);
  if (!succeeded || it == rooms_.end() || !it->second.hasPending) return std::nullopt;
  RoomEntry& room = it->second;
  // With 2400 stored, an answer at 2500 and a notice of 3000 waiting, the next pull starts from
  // 2500.
  const int64_t start = std::max(stored, room.pullTime);
  const int64_t last = room.lastPending;
  room.hasPending = false;
  room.firstPending = room.lastPending = 0;
  if (last > start && !room.quit) return start;
  return std::nullopt;
}

void CPullState::OnRoomActivity(const std::string& roomId, int64_t now) {
  CheckThread();
  rooms_[roomId].lastActivity = now;
}

void CPullState::OnRoomJoined(const std::string& roomId) {
  CheckThread();
  rooms_[roomId].quit = false;
}

void CPullState::OnRoomQuit(const std::string& roomId) {
  CheckThread();
  rooms_[roomId].quit = true;
}

void CPullState::OnRoomCleared(const std::string& roomId) {
  CheckThread();
  RoomEntry& room = rooms_[roomId];
  room.pullTime = 0;
  room.hasPending = false;
  room.firstPending = room.lastPending = 0;
}

bool CPullState::Pulling() const {
  CheckThread();
  return pulling_;
}

bool CPullState::CatchingUp() const {
  CheckThread();
  return catchingUp_;
}

bool CPullState::HasPendingNotice() const {
  CheckThread();
  return hasPending_;
}

int64_t CPullState::LastPullTime() const {
  CheckThread();
  return lastPullTime_;
}

CPullState::RoomView CPullState::Room(const std::string& roomId) const {
  CheckThread();
  auto it = rooms_.find(roomId);
  if (it == rooms_.end()) return {};
  const auto& r = it->second;
  // Filled by position, so the order must match the fields of RoomView; two swapped times would
  // still compile.
  return RoomView{r.pullTime, r.hasPending, r.firstPending, r.lastPending, r.lastActivity, r.pulling, r.quit};
}

int64_t CPullState::RoomPullTime(const std::string& roomId) const {
  CheckThread();
  auto it = rooms_.find(roomId);
  return it != rooms_.end() ? it->second.pullTime : 0;
}

}  // namespace ZephCloud
