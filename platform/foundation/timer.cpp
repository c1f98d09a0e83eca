#include "platform/foundation/timer.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace tavi {
namespace {

constexpr TimeInterval kPaused = std::numeric_limits<TimeInterval>::infinity();
// The home platform's floor for a repeating interval; a zero interval would spin the loop.
constexpr TimeInterval kMinimumInterval = 0.0001;

}  // namespace

Timer::Timer(TimeInterval interval, bool repeats, Block block, std::any userInfo)
    : interval_(repeats ? std::max(interval, kMinimumInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      userInfo_(std::move(userInfo)),
      block_(std::make_shared<Block>(std::move(block))),
      fireAt_(Clock::current().monotonic() + interval_) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::timer(TimeInterval interval, bool repeats, Block block, std::any userInfo) {
  return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(block), std::move(userInfo)));
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block, std::any userInfo) {
  auto t = timer(interval, repeats, std::move(block), std::move(userInfo));
  RunLoop::current().addTimer(t);
  return t;
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
  if (timer) timer->attach(shared_from_this());
}

void Timer::attach(const std::shared_ptr<RunLoop>& loop) {
  std::unique_lock lock(mutex_);
  if (!valid_ || !loop_.expired()) return;
  loop_ = loop;
  scheduleLocked(lock, fireAt_);
}

// With the lock held: files the next firing on the loop. The previous one, if any, is left for the
// caller to unschedule after unlocking; the generation makes a stale firing a no-op either way.
void Timer::scheduleLocked(std::unique_lock<std::mutex>&, TimeInterval monotonicFire) {
  ++generation_;
  fireAt_ = monotonicFire;
  scheduled_ = 0;
  if (std::isinf(monotonicFire)) return;
  auto loop = loop_.lock();
  if (!loop) return;
  uint64_t generation = generation_;
  // The loop keeps the timer alive while it is scheduled, as the home platform's run loop does.
  scheduled_ = loop->scheduleAt(monotonicFire, [self = shared_from_this(), generation] { self->onFire(generation); });
}

void Timer::onFire(uint64_t generation) {
  std::shared_ptr<Block> block;
  {
    std::unique_lock lock(mutex_);
    if (!valid_ || generation != generation_) return;
    scheduled_ = 0;
    if (repeats_) {
      TimeInterval now = Clock::current().monotonic();
      TimeInterval next = fireAt_ + interval_;
      if (next <= now) next = fireAt_ + interval_ * (std::floor((now - fireAt_) / interval_) + 1.0);
      scheduleLocked(lock, next);
    }
    block = block_;
  }
  if (block && *block) (*block)(*this);
  if (!repeats_) invalidate();
}

void Timer::fire() {
  std::shared_ptr<Block> block;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    block = block_;
  }
  if (block && *block) (*block)(*this);
  if (!repeats_) invalidate();
}

void Timer::invalidate() {
  std::shared_ptr<Block> dropped;
  std::shared_ptr<RunLoop> loop;
  RunLoop::TaskId scheduled;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    ++generation_;
    dropped = std::move(block_);
    scheduled = scheduled_;
    scheduled_ = 0;
    loop = loop_.lock();
  }
  // Unscheduling may drop the loop's reference to this timer; the caller holds another (or the
  // firing task does), so the timer outlives this call.
  if (loop && scheduled) loop->unschedule(scheduled);
}

bool Timer::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

TimeInterval Timer::fireDate() const {
  std::lock_guard lock(mutex_);
  if (std::isinf(fireAt_)) return kDistantFuture;
  Clock& clock = Clock::current();
  return clock.now() + (fireAt_ - clock.monotonic());
}

void Timer::setFireDate(TimeInterval wallDate) {
  std::shared_ptr<RunLoop> loop;
  RunLoop::TaskId previous;
  {
    std::unique_lock lock(mutex_);
    if (!valid_) return;
    previous = scheduled_;
    loop = loop_.lock();
    TimeInterval fireAt = kPaused;
    if (wallDate < kDistantFuture) {
      Clock& clock = Clock::current();
      TimeInterval now = clock.monotonic();
      fireAt = std::max(now, now + (wallDate - clock.now()));
    }
    scheduleLocked(lock, fireAt);
  }
  if (loop && previous) loop->unschedule(previous);
}

TimeInterval Timer::timeInterval() const { return interval_; }
bool Timer::repeats() const { return repeats_; }
const std::any& Timer::userInfo() const { return userInfo_; }

// ---------------------------------------------------------------------------------------------
namespace {

struct DelayedCall {
  uint64_t id;
  std::string selector;
  std::weak_ptr<RunLoop> loop;
  RunLoop::TaskId task;
};

struct DelayedCalls {
  std::mutex mutex;
  uint64_t nextId = 1;
  std::map<const void*, std::vector<DelayedCall>> byOwner;

  // Removes the entry; false when it was cancelled (or already taken).
  bool take(const void* owner, uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = byOwner.find(owner);
    if (it == byOwner.end()) return false;
    auto& calls = it->second;
    for (auto c = calls.begin(); c != calls.end(); ++c) {
      if (c->id == id) {
        calls.erase(c);
        if (calls.empty()) byOwner.erase(it);
        return true;
      }
    }
    return false;
  }
};

DelayedCalls& delayedCalls() {
  static auto* instance = new DelayedCalls;
  return *instance;
}

}  // namespace

void performAfterDelay(const void* owner, const std::string& selector, TimeInterval delay, std::function<void()> call) {
  DelayedCalls& calls = delayedCalls();
  auto loop = RunLoop::currentRef();
  // The entry is filed before the task can run; the task checks it under the registry's lock, so a
  // cancellation that came first always wins.
  std::lock_guard lock(calls.mutex);
  uint64_t id = calls.nextId++;
  RunLoop::TaskId task = loop->scheduleAfter(delay, [owner, id, call = std::move(call)] {
    if (delayedCalls().take(owner, id) && call) call();
  });
  calls.byOwner[owner].push_back(DelayedCall{id, selector, loop, task});
}

void cancelPreviousPerformRequests(const void* owner, const std::string& selector) {
  std::vector<DelayedCall> cancelled;
  {
    DelayedCalls& calls = delayedCalls();
    std::lock_guard lock(calls.mutex);
    auto it = calls.byOwner.find(owner);
    if (it == calls.byOwner.end()) return;
    auto& list = it->second;
    for (auto c = list.begin(); c != list.end();) {
      if (selector.empty() || c->selector == selector) {
        cancelled.push_back(std::move(*c));
        c = list.erase(c);
      } else {
        ++c;
      }
    }
    if (list.empty()) calls.byOwner.erase(it);
  }
  for (auto& c : cancelled) {
    if (auto loop = c.loop.lock()) loop->unschedule(c.task);
  }
}

}  // namespace tavi
