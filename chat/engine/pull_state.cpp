#include "chat/engine/pull_state.h"

#include <algorithm>

namespace ZephCloud {
namespace {

void Prune(std::map<std::string, int64_t>& uids, int64_t syncTime) {
  for (auto it = uids.begin(); it != uids.end();) {
    it = it->second <= syncTime ? uids.erase(it) : std::next(it);
  }
}

}  // namespace

CPullState::PullOrder CPullState::StartLocked(bool connectPull, int64_t now) {
  if (connectPull) offlineDue_ = true;
  pulling_ = true;
  catchingUp_ = true;
  answerSaysMore_ = false;
  lastPullTime_ = now;
  return PullOrder{true, offlineDue_, ++ticket_};
}

CPullState::PullOrder CPullState::RequestPull(bool force, bool connectPull, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connectPull) {
    // A new connection: notices and failures of the old one no longer count.
    hasPending_ = false;
    lastPending_ = 0;
    failures_ = 0;
    retryAt_ = 0;
  }
  if (force) pulling_ = false;
  lastPullTime_ = now;
  if (pulling_) return {};
  return StartLocked(connectPull, now);
}

bool CPullState::OnNotice(int64_t noticeTime, int64_t syncTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (noticeTime <= syncTime) return false;
  if (!pulling_) return true;
  hasPending_ = true;
  lastPending_ = std::max(lastPending_, noticeTime);
  return false;
}

bool CPullState::OnPushAdvancesSync(int64_t now, int64_t newSyncTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pulling_ || catchingUp_ || hasPending_) return false;
  lastPullTime_ = now;
  Prune(deliveredUids_, newSyncTime);
  return true;
}

void CPullState::OnPullAnswered(uint64_t ticket, int entries, bool advanced) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ticket != ticket_ || !pulling_) return;
  answerSaysMore_ = entries >= kFullBatch && advanced;
}

CPullState::PullOrder CPullState::OnPullFinished(uint64_t ticket, bool succeeded, int64_t syncTime, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ticket != ticket_ || !pulling_) return {};
  pulling_ = false;
  if (!succeeded) {
    ++failures_;
    const int shift = std::min(failures_, 6);
    retryAt_ = now + std::min<int64_t>(int64_t{1} << shift, kMaxRetrySeconds);
    answerSaysMore_ = false;
    return {};
  }
  failures_ = 0;
  retryAt_ = 0;
  offlineDue_ = false;
  Prune(deliveredUids_, syncTime);
  if (answerSaysMore_) return StartLocked(false, now);
  catchingUp_ = false;
  if (!hasPending_) return {};
  hasPending_ = false;
  const int64_t last = lastPending_;
  lastPending_ = 0;
  if (last > syncTime) return StartLocked(false, now);
  return {};
}

bool CPullState::FirstDelivery(const std::string& uid, int64_t time) {
  if (uid.empty()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return deliveredUids_.emplace(uid, time).second;
}

void CPullState::ForgetDelivery(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  deliveredUids_.erase(uid);
}

void CPullState::OnConnectionChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  lastPullTime_ = 0;
  for (auto& [id, room] : rooms_) room.lastActivity = 0;
}

void CPullState::OnDisconnected() {
  std::lock_guard<std::mutex> lock(mutex_);
  hasPending_ = false;
  lastPending_ = 0;
  rooms_.clear();
}

void CPullState::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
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
  std::lock_guard<std::mutex> lock(mutex_);
  TickOrders orders;
  if (!connected) return orders;
  if (now - lastPullTime_ > kPullIntervalSeconds) {
    pulling_ = false;
    retryAt_ = 0;
    orders.pull = StartLocked(false, now);
  } else if (!pulling_ && retryAt_ != 0 && now >= retryAt_) {
    retryAt_ = 0;
    orders.pull = StartLocked(false, now);
  }
  for (const auto& [id, room] : rooms_) {
    if (room.quit || !room.hasPending || !room.pulling) continue;
    if (now - room.lastActivity <= kChatroomStallSeconds) continue;
    orders.rooms.push_back(StalledRoom{id, room.pullTime, room.firstPending});
  }
  return orders;
}

bool CPullState::RequestRoomPull(const std::string& roomId, bool force, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  RoomEntry& room = rooms_[roomId];
  if (force) room.pulling = false;
  room.lastActivity = now;
  if (room.pulling) return false;
  room.pulling = true;
  return true;
}

bool CPullState::OnRoomNotice(const std::string& roomId, int64_t noticeTime, int64_t start) {
  std::lock_guard<std::mutex> lock(mutex_);
  RoomEntry& room = rooms_[roomId];
  if (room.quit || noticeTime <= start) return false;
  if (!room.pulling) return true;
  room.firstPending = room.hasPending ? std::min(room.firstPending, noticeTime) : noticeTime;
  room.lastPending = room.hasPending ? std::max(room.lastPending, noticeTime) : noticeTime;
  room.hasPending = true;
  return false;
}

void CPullState::OnRoomPullAnswered(const std::string& roomId, int64_t syncTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  RoomEntry& room = rooms_[roomId];
  room.pullTime = syncTime;
  room.pulling = false;
}

std::optional<int64_t> CPullState::OnRoomPullFinished(const std::string& roomId, bool succeeded, int64_t stored) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rooms_.find(roomId);
  if (!succeeded || it == rooms_.end() || !it->second.hasPending) return std::nullopt;
  RoomEntry& room = it->second;
  const int64_t start = std::max(stored, room.pullTime);
  const int64_t last = room.lastPending;
  room.hasPending = false;
  room.firstPending = room.lastPending = 0;
  if (last > start && !room.quit) return start;
  return std::nullopt;
}

void CPullState::OnRoomActivity(const std::string& roomId, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  rooms_[roomId].lastActivity = now;
}

void CPullState::OnRoomJoined(const std::string& roomId) {
  std::lock_guard<std::mutex> lock(mutex_);
  rooms_[roomId].quit = false;
}

void CPullState::OnRoomQuit(const std::string& roomId) {
  std::lock_guard<std::mutex> lock(mutex_);
  rooms_[roomId].quit = true;
}

void CPullState::OnRoomCleared(const std::string& roomId) {
  std::lock_guard<std::mutex> lock(mutex_);
  RoomEntry& room = rooms_[roomId];
  room.pullTime = 0;
  room.hasPending = false;
  room.firstPending = room.lastPending = 0;
}

bool CPullState::Pulling() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pulling_;
}

bool CPullState::CatchingUp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return catchingUp_;
}

bool CPullState::HasPendingNotice() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hasPending_;
}

int64_t CPullState::LastPullTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastPullTime_;
}

CPullState::RoomView CPullState::Room(const std::string& roomId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rooms_.find(roomId);
  if (it == rooms_.end()) return {};
  const auto& r = it->second;
  return RoomView{r.pullTime, r.hasPending, r.firstPending, r.lastPending, r.lastActivity, r.pulling, r.quit};
}

int64_t CPullState::RoomPullTime(const std::string& roomId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rooms_.find(roomId);
  return it != rooms_.end() ? it->second.pullTime : 0;
}

}  // namespace ZephCloud
