// The engine's clocks and pauses. They read tavi::Clock, so a test that installs a ManualClock moves
// every engine time-out by advancing it: the clock's change listener wakes every engine wait (socket
// loops, the timer tick, pauses) to look at the clock again.
#pragma once

#include <cstdint>
#include <functional>

namespace ZephCloud {

// Wall time in milliseconds since 1970 (seconds x 1000 + microseconds / 1000).
int64_t NowMilliseconds();
// Wall time in whole seconds since 1970.
int64_t NowSeconds();

// Blocks the calling thread until the clock has moved `milliseconds` forward.
void PauseMilliseconds(int milliseconds);
// Blocks until `done()` is true or the clock has moved `milliseconds` forward; `done` is checked each
// time NotifyAll() or NotifyClockAdvanced() is called. Returns done().
bool WaitUntil(const std::function<bool()>& done, int milliseconds);
// The same with a deadline on the clock's monotonic time (seconds).
bool WaitUntilMonotonic(const std::function<bool()>& done, double monotonicDeadline);
// Wakes WaitUntil callers to check their condition.
void NotifyWaiters();

// Wakes every engine wait (the clock's change listener calls it). Safe from any thread.
void NotifyClockAdvanced();

// A function called by NotifyClockAdvanced() while the registration lives (a socket loop's wake-up).
// It must be quick and must not call back into the engine.
class ClockWakeRegistration {
 public:
  explicit ClockWakeRegistration(std::function<void()> wake);
  ~ClockWakeRegistration();
  ClockWakeRegistration(const ClockWakeRegistration&) = delete;
  ClockWakeRegistration& operator=(const ClockWakeRegistration&) = delete;

 private:
  uint64_t id_;
};

}  // namespace ZephCloud
