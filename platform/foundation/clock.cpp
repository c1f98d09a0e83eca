#include "platform/foundation/clock.h"

#include <atomic>
#include <mutex>

namespace tavi {
namespace {

RealClock& realClock() {
  static RealClock clock;
  return clock;
}

std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& Clock::current() {
  Clock* c = installed.load(std::memory_order_acquire);
  return c ? *c : realClock();
}

void Clock::install(Clock* clock) { installed.store(clock, std::memory_order_release); }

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
  if (seconds <= 0) return;
  std::lock_guard lock(state_->mutex);
  state_->wall += seconds;
  state_->mono += seconds;
}

void ManualClock::setNow(TimeInterval wall) {
  std::lock_guard lock(state_->mutex);
  state_->wall = wall;
}

ScopedManualClock::ScopedManualClock(TimeInterval wallStart) : clock_(wallStart) { Clock::install(&clock_); }
ScopedManualClock::~ScopedManualClock() { Clock::install(nullptr); }

}  // namespace tavi
