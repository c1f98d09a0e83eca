#include "chat/engine/net/engine_clock.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/foundation/clock.h"

namespace ZephCloud {
namespace {

std::mutex gWaitMutex;
std::condition_variable gWaitCondition;
uint64_t gGeneration = 0;  // guarded by gWaitMutex

std::mutex gWakeMutex;
std::map<uint64_t, std::function<void()>> gWakes;  // guarded by gWakeMutex
uint64_t gNextWake = 1;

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
  ListenToClock();
  const tavi::TimeInterval deadline = tavi::Clock::current().monotonic() + milliseconds / 1000.0;
  std::unique_lock<std::mutex> lock(gWaitMutex);
  for (;;) {
    if (done && done()) return true;
    const tavi::TimeInterval remaining = deadline - tavi::Clock::current().monotonic();
    if (remaining <= 0) return done ? done() : false;
    const uint64_t generation = gGeneration;
    // A manual clock does not move by itself: the wait then ends on a notification, and the real-time
    // bound only makes it look again.
    gWaitCondition.wait_for(lock, std::chrono::duration<double>(remaining),
                            [&] { return gGeneration != generation; });
  }
}

void PauseMilliseconds(int milliseconds) { WaitUntil(nullptr, milliseconds); }

void NotifyWaiters() {
  {
    std::lock_guard<std::mutex> lock(gWaitMutex);
    ++gGeneration;
  }
  gWaitCondition.notify_all();
}

void NotifyClockAdvanced() {
  NotifyWaiters();
  std::lock_guard<std::mutex> lock(gWakeMutex);
  for (auto& [id, wake] : gWakes) wake();
}

ClockWakeRegistration::ClockWakeRegistration(std::function<void()> wake) {
  ListenToClock();
  std::lock_guard<std::mutex> lock(gWakeMutex);
  id_ = gNextWake++;
  gWakes.emplace(id_, std::move(wake));
}

ClockWakeRegistration::~ClockWakeRegistration() {
  std::lock_guard<std::mutex> lock(gWakeMutex);
  gWakes.erase(id_);
}

}  // namespace ZephCloud
