// Timers on a run loop, with the home platform's semantics, and delayed calls per owner that can be
// cancelled. Both read Clock::current(), so tests drive them with a manual clock and RunLoop::runFor.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace tavi {

// Wall dates far enough out that a timer set to them is paused / due at once.
inline constexpr TimeInterval kDistantFuture = 64'092'211'200.0;  // year 4001
inline constexpr TimeInterval kDistantPast = -62'135'769'600.0;   // year 1

// A timer on one run loop. The loop keeps a scheduled timer alive until it is invalidated or, if it
// does not repeat, has fired; keep a shared_ptr only to call invalidate() or setFireDate() later.
// A repeating timer keeps its cadence: the next firing is the previous firing's date plus the
// interval, and firings missed while the loop was busy are skipped, not made up. The block runs on
// the loop's thread (fire() runs it on the caller's). invalidate(), setFireDate() and fire() may be
// called from any thread; the block never runs while the timer's lock is held.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Block = std::function<void(Timer&)>;

  // Makes a timer and schedules it on the calling thread's run loop; first firing after `interval`.
  static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats, Block block,
                                               std::any userInfo = {});
  // Target and action: the timer holds the target weakly and invalidates itself once the target is
  // gone (a screen that died without stopping its timer).
  template <typename T>
  static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, const std::shared_ptr<T>& target,
                                               void (T::*action)(Timer&), std::any userInfo, bool repeats) {
    auto t = timer(interval, target, action, std::move(userInfo), repeats);
    RunLoop::current().addTimer(t);
    return t;
  }
  // Makes a timer that is not scheduled yet; RunLoop::addTimer schedules it.
  static std::shared_ptr<Timer> timer(TimeInterval interval, bool repeats, Block block, std::any userInfo = {});
  template <typename T>
  static std::shared_ptr<Timer> timer(TimeInterval interval, const std::shared_ptr<T>& target,
                                      void (T::*action)(Timer&), std::any userInfo, bool repeats) {
    std::weak_ptr<T> weak = target;
    return timer(
        interval, repeats,
        [weak, action](Timer& t) {
          if (auto strong = weak.lock()) {
            ((*strong).*action)(t);
          } else {
            t.invalidate();
          }
        },
        std::move(userInfo));
  }

  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs the block now. The schedule of a repeating timer stays as it was; a one-shot timer is
  // invalidated afterwards. Does nothing on an invalid timer.
  void fire();
  // Stops the timer for good and drops the block (and what it captured). Idempotent.
  void invalidate();
  bool isValid() const;

  // The wall date of the next firing (kDistantFuture while paused).
  TimeInterval fireDate() const;
  // Moves the next firing: a date at or beyond kDistantFuture pauses the timer (it stays valid);
  // a date at or before now, kDistantPast included, makes it fire on the loop's next turn, and a
  // repeating timer goes on every interval from then.
  void setFireDate(TimeInterval wallDate);

  TimeInterval timeInterval() const;
  bool repeats() const;
  const std::any& userInfo() const;

 private:
  friend class RunLoop;
  Timer(TimeInterval interval, bool repeats, Block block, std::any userInfo);
  void attach(const std::shared_ptr<RunLoop>& loop);
  void scheduleLocked(std::unique_lock<std::mutex>& lock, TimeInterval monotonicFire);
  void onFire(uint64_t generation);

  mutable std::mutex mutex_;
  const TimeInterval interval_;
  const bool repeats_;
  const std::any userInfo_;
  std::shared_ptr<Block> block_;
  bool valid_ = true;
  std::weak_ptr<RunLoop> loop_;
  RunLoop::TaskId scheduled_ = 0;
  TimeInterval fireAt_;  // monotonic; infinity while paused
  uint64_t generation_ = 0;
};

// Calls `call` on the calling thread's run loop after `delay` seconds, filed under `owner` and
// `selector` so that it can be cancelled. Any thread.
void performAfterDelay(const void* owner, const std::string& selector, TimeInterval delay, std::function<void()> call);
// Cancels every pending delayed call of `owner` (with `selector` empty) or only those filed under
// `selector`. A cancelled call never runs. Any thread.
void cancelPreviousPerformRequests(const void* owner, const std::string& selector = {});

}  // namespace tavi
