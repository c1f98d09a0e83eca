/*
 * Keeps one process-wide pointer to the installed clock and a registry of callbacks, and supplies
 * one clock that reads the system and one moved by hand. Each lookup goes through the pointer and
 * falls back to the system clock when it is null. Installing a clock or moving a manual one stores
 * the new state first and calls the listeners afterwards, so a waiter they wake reads the new
 * time.
 */
#include "platform/foundation/clock.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace tavi {
namespace {

RealClock& realClock() {
  static RealClock clock;
  return clock;
}

std::atomic<Clock*> installed{nullptr};

struct Listeners {
  std::mutex mutex;
  Clock::ListenerId nextId = 1;
  // Shared pointers let notifyChanged copy the list cheaply and keep a function alive while it
  // runs, even if its entry is erased meanwhile.
  std::map<Clock::ListenerId, std::shared_ptr<std::function<void()>>> entries;
};

// Never destroyed: run loops of detached threads may still remove themselves at process exit.
Listeners& listeners() {
  static auto* instance = new Listeners;
  return *instance;
}

}  // namespace

Clock& Clock::current() {
  Clock* c = installed.load(std::memory_order_acquire);
  return c ? *c : realClock();
}

void Clock::install(Clock* clock) {
  // Pairs with the acquire load in current(): a thread that sees the pointer also sees the clock
  // fully constructed.
  installed.store(clock, std::memory_order_release);
  notifyChanged();
}

Clock::ListenerId Clock::addChangeListener(std::function<void()> listener) {
  Listeners& l = listeners();
  std::lock_guard lock(l.mutex);
  ListenerId id = l.nextId++;
  l.entries.emplace(id, std::make_shared<std::function<void()>>(std::move(listener)));
  return id;
}

void Clock::removeChangeListener(ListenerId id) {
  Listeners& l = listeners();
  std::lock_guard lock(l.mutex);
  l.entries.erase(id);
}

void Clock::notifyChanged() {
  std::vector<std::shared_ptr<std::function<void()>>> toCall;
  {
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    toCall.reserve(l.entries.size());
    for (auto& [id, fn] : l.entries) toCall.push_back(fn);
  }
  // The mutex is free here, so a listener may add or remove listeners without deadlock.
  for (auto& fn : toCall) {
    if (*fn) (*fn)();
  }
}

TimeInterval RealClock::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

TimeInterval RealClock::monotonic() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct ManualClock::State {
  mutable std::mutex mutex;
  TimeInterval wall;
  TimeInterval mono = 1000.0;
};

ManualClock::ManualClock(TimeInterval wallStart) : state_(std::make_shared<State>()) { state_->wall = wallStart; }

TimeInterval ManualClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->wall;
}

TimeInterval ManualClock::monotonic() const {
  std::lock_guard lock(state_->mutex);
  return state_->mono;
}

void ManualClock::advance(TimeInterval seconds) {
  if (seconds > 0) {
    std::lock_guard lock(state_->mutex);
    state_->wall += seconds;
    state_->mono += seconds;
  }
  notifyChanged();
}

void ManualClock::advanceTo(TimeInterval monotonicTime) {
  {
    std::lock_guard lock(state_->mutex);
    if (monotonicTime > state_->mono) {
      // Wall time must come first, as the step is measured from the old monotonic value: from mono
      // 1000 and wall 50, a call with 1005 gives wall 55.
      state_->wall += monotonicTime - state_->mono;
      state_->mono = monotonicTime;
    }
  }
  notifyChanged();
}

void ManualClock::setNow(TimeInterval wall) {
  {
    std::lock_guard lock(state_->mutex);
    state_->wall = wall;
  }
  notifyChanged();
}

ScopedManualClock::ScopedManualClock(TimeInterval wallStart) : clock_(new ManualClock(wallStart)) {
  Clock::install(clock_);
}

ScopedManualClock::~ScopedManualClock() {
  // Brings back the real clock even if another clock was installed before this scope.
  Clock::install(nullptr);
  struct Retired {
    std::mutex mutex;
    std::vector<std::unique_ptr<ManualClock>> clocks;
  };
  static auto* retired = new Retired;  // never destroyed, like the clocks it keeps
  std::lock_guard lock(retired->mutex);
  retired->clocks.emplace_back(clock_);
}

}  // namespace tavi
