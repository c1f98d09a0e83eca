#include "chat/engine/net/engine_clock.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/foundation/clock.h"

namespace ZephCloud {
namespace {

struct State {
  std::mutex waitMutex;
  std::condition_variable waitCondition;
  uint64_t generation = 0;  // guarded by waitMutex

  std::mutex wakeMutex;
  std::map<uint64_t, std::function<void()>> wakes;  // guarded by wakeMutex
  uint64_t nextWake = 1;
};

// Never destroyed: detached network and timer threads may still notify while the process exits.
State& S() {
  static State* state = new State;
  return *state;
}

// A manual clock that moves (or a newly installed clock) wakes every engine wait by itself.
void ListenToClock() {
  static const tavi::Clock::ListenerId id = tavi::Clock::addChangeListener([] { NotifyClockAdvanced(); });
  (void)id;
}

}  // namespace

int64_t NowMilliseconds() {
  const double now = tavi::Clock::current().now();
  const double seconds = std::floor(now);
  return static_cast<int64_t>(seconds) * 1000 + static_cast<int64_t>((now - seconds) * 1e6) / 1000;
}

int64_t NowSeconds() { return static_cast<int64_t>(std::floor(tavi::Clock::current().now())); }

bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
  return WaitUntilMonotonic(done, tavi::Clock::current().monotonic() + milliseconds / 1000.0);
}

bool WaitUntilMonotonic(const std::function<bool()>& done, double deadline) {
  ListenToClock();
  std::unique_lock<std::mutex> lock(S().waitMutex);
  for (;;) {
    if (done && done()) return true;
    const tavi::TimeInterval remaining = deadline - tavi::Clock::current().monotonic();
    if (remaining <= 0) return done ? done() : false;
    const uint64_t generation = S().generation;
    // A manual clock does not move by itself: the wait then ends on a notification, and the real-time
    // bound only makes it look again.
    S().waitCondition.wait_for(lock, std::chrono::duration<double>(remaining),
                               [&] { return S().generation != generation; });
  }
}

void PauseMilliseconds(int milliseconds) { WaitUntil(nullptr, milliseconds); }

void NotifyWaiters() {
  {
    std::lock_guard<std::mutex> lock(S().waitMutex);
    ++S().generation;
  }
  S().waitCondition.notify_all();
}

void NotifyClockAdvanced() {
  NotifyWaiters();
  std::lock_guard<std::mutex> lock(S().wakeMutex);
  for (auto& [id, wake] : S().wakes) wake();
}

ClockWakeRegistration::ClockWakeRegistration(std::function<void()> wake) {
  ListenToClock();
  std::lock_guard<std::mutex> lock(S().wakeMutex);
  id_ = S().nextWake++;
  S().wakes.emplace(id_, std::move(wake));
}

ClockWakeRegistration::~ClockWakeRegistration() {
  std::lock_guard<std::mutex> lock(S().wakeMutex);
  S().wakes.erase(id_);
}

}  // namespace ZephCloud
