// The one source of time. Every timer, delay, time-out and "now" in the client reads the installed
// clock, so tests install a ManualClock and move time forward instead of sleeping.
#pragma once

#include <chrono>
#include <cstdint>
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

  int64_t nowMilliseconds() const { return static_cast<int64_t>(now() * 1000.0); }

  // The installed clock (the real one unless a test installed another). Safe from any thread.
  static Clock& current();
  // Installs `clock` for the whole process; nullptr restores the real clock. The caller keeps the
  // clock alive while it is installed. Install before starting threads that read it.
  static void install(Clock* clock);
};

class RealClock final : public Clock {
 public:
  TimeInterval now() const override;
  TimeInterval monotonic() const override;
};

// Time that moves only when told. Wall and monotonic time move together.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimeInterval wallStart = 1'700'000'000.0);
  TimeInterval now() const override;
  TimeInterval monotonic() const override;
  // Moves both times forward by `seconds` (>= 0). Does not run anything: see RunLoop's test helpers.
  void advance(TimeInterval seconds);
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
  ManualClock& clock() { return clock_; }

 private:
  ManualClock clock_;
};

}  // namespace tavi
