// The one source of time. Every timer, delay, time-out and "now" in the client reads the installed
// clock, so tests install a ManualClock and move time forward instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavi {

// Seconds as a double, as the home platform counts intervals (3.0 s polls, 0.2 s delays).
using TimeInterval = double;

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall time: seconds since 1970-01-01 00:00:00 UTC.
  virtual TimeInterval now() const = 0;
  // Monotonic time in seconds from an arbitrary origin; never goes back. Timers run on it.
  virtual TimeInterval monotonic() const = 0;
  // True when time moves only when someone moves it. Waits then never end by themselves: a blocked
  // wait ends when the clock is moved (see addChangeListener) or what it waits for happens.
  virtual bool isManual() const { return false; }

  int64_t nowMilliseconds() const { return static_cast<int64_t>(now() * 1000.0); }

  // The installed clock (the real one unless a test installed another). Safe from any thread.
  static Clock& current();
  // Installs `clock` for the whole process; nullptr restores the real clock. The caller keeps the
  // clock alive while it is installed. Install before starting threads that read it.
  static void install(Clock* clock);

  // Listeners are told, on the thread that moved time, after a manual clock moved or a clock was
  // installed. Run loops and timed waits use this to wake up and look at the time again. A listener
  // must be quick, must not block, and must tolerate one late call just after its removal.
  // Safe from any thread.
  using ListenerId = uint64_t;
  static ListenerId addChangeListener(std::function<void()> listener);
  static void removeChangeListener(ListenerId id);
  // Calls every listener (what a manual clock does after it moved).
  static void notifyChanged();
};

class RealClock final : public Clock {
 public:
  TimeInterval now() const override;
  TimeInterval monotonic() const override;
};

// Time that moves only when told. Wall and monotonic time move together. Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimeInterval wallStart = 1'700'000'000.0);
  TimeInterval now() const override;
  TimeInterval monotonic() const override;
  bool isManual() const override { return true; }
  // Moves both times forward by `seconds` (negative counts as 0) and wakes every run loop and timed
  // wait so they look at the new time. Runs nothing itself: RunLoop::runFor steps through due timers.
  void advance(TimeInterval seconds);
  // Moves monotonic time forward to `monotonicTime` (never back) and wall time by the same amount.
  void advanceTo(TimeInterval monotonicTime);
  // Sets the wall time only (a change of the device's date); monotonic time stays.
  void setNow(TimeInterval wall);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Installs a ManualClock for the lifetime of the object (a test fixture member).
class ScopedManualClock {
 public:
  explicit ScopedManualClock(TimeInterval wallStart = 1'700'000'000.0);
  ~ScopedManualClock();
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;
  ManualClock& clock() { return *clock_; }

 private:
  // Not freed with the scope: a thread of a run loop that outlives the test may have read the
  // installed clock just before it was taken back and still be inside it. Each ended scope keeps
  // its clock (a few words) for the life of the process.
  ManualClock* clock_;
};

}  // namespace tavi
