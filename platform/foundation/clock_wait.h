// Waits measured by the installed clock, and the bookkeeping that lets a test move a manual clock
// only after every run loop and queue has caught up with the present.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/clock.h"

namespace tavi {

inline constexpr TimeInterval kWaitForever = std::numeric_limits<TimeInterval>::infinity();

// A condition variable whose time-outs read Clock::current(). Under a manual clock a timed wait ends
// only when the clock is moved past its deadline (or the predicate becomes true); under the real
// clock it waits for real. The state it guards is guarded by mutex(), which the clock also takes
// briefly to wake waiters, so a wake-up is never lost. Thread-safe; not copyable.
class ClockCondition {
 public:
  ClockCondition();
  ~ClockCondition();
  ClockCondition(const ClockCondition&) = delete;
  ClockCondition& operator=(const ClockCondition&) = delete;

  std::mutex& mutex();
  // `lock` must hold mutex(). Waits until pred() is true or Clock::current().monotonic() reaches
  // `monotonicDeadline` (kWaitForever: no deadline). Returns pred(). pred runs with the lock held.
  bool waitUntil(std::unique_lock<std::mutex>& lock, TimeInterval monotonicDeadline, const std::function<bool()>& pred);
  // Same with a time-out in seconds from now.
  bool waitFor(std::unique_lock<std::mutex>& lock, TimeInterval timeout, const std::function<bool()>& pred);
  // Wakes every waiter; call after changing the guarded state (with or without the lock held).
  void notifyAll();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Process-wide account of work that has not caught up with the present time. RunLoop::runFor and
// runUntil consult it under a manual clock so that a network thread's timers and queued tasks run
// before time moves on. Used by the run loop and the queues; other code has no need to call it.
class PendingWork {
 public:
  // A unit of queued work (a task handed to a queue) was submitted / has finished.
  static void begin();
  static void end();
  // Marks the calling thread as running a unit of queued work for the object's lifetime, so that a
  // timed wait on the manual clock inside it does not count as work in progress.
  class ScopedUnit {
   public:
    ScopedUnit();
    ~ScopedUnit();
    ScopedUnit(const ScopedUnit&) = delete;
    ScopedUnit& operator=(const ScopedUnit&) = delete;
  };

  // A run loop that is running reports here. `wake` interrupts its wait.
  using LoopId = uint64_t;
  static LoopId enterLoop(std::function<void()> wake);
  static void leaveLoop(LoopId id);
  // A descriptor a waiting loop polls, with its poll(2) events (none: a socket listed only so that
  // bytes on their way to or from it are seen, see picture()).
  struct WatchedFd {
    int fd;
    short events;
  };
  // The loop waits with nothing due: its earliest timer (monotonic, kWaitForever if none) and the
  // descriptors its wait polls. While one of them is ready (bytes a peer wrote, a wake-up) the loop
  // still counts as busy: it is about to wake, so a stepper does not move time past the answer.
  static void loopIdle(LoopId id, TimeInterval nextTimer, std::vector<WatchedFd> fds = {});
  // The loop has something to do (a post, a wake-up, a clock move).
  static void loopBusy(LoopId id);

  // A thread that serves sockets with a poll loop of its own rather than a RunLoop (a local peer)
  // reports on the board like a loop, so that a stepping test waits for its answers instead of
  // granting it real time. Make it on the serving thread; idle() right before each poll with the
  // descriptors polled and its earliest deadline by the installed clock (where a stepper stops, as
  // at a timer), busy() right after the poll returns. The thread counts from its own start:
  // whoever starts it calls begin() first, and the thread end() once it has made this object.
  class PollingThread {
   public:
    PollingThread();
    ~PollingThread();
    PollingThread(const PollingThread&) = delete;
    PollingThread& operator=(const PollingThread&) = delete;
    void idle(std::vector<WatchedFd> fds, TimeInterval nextDeadline = kWaitForever);
    void busy();

   private:
    LoopId id_;
  };

  // Steppers (loops moving a manual clock) are woken whenever the picture of the others changes.
  static uint64_t addStepper(LoopId loop, std::function<void()> wake);
  static void removeStepper(uint64_t id);

  struct Picture {
    bool settled = true;           // every other running loop idle and no queued work in flight
    TimeInterval nextTimer = kWaitForever;  // earliest timer of the other running loops or timed wait
    bool watchesFiles = false;     // some other running loop watches file descriptors
  };
  // `ownFds` are the descriptors the asking loop watches itself: bytes on their way between one of
  // them and another loop's socket keep the picture unsettled too.
  static Picture picture(LoopId except, const std::vector<int>& ownFds = {});

  // A thread in a timed wait on the manual clock waits for time itself, so its unit of work or its
  // run loop stops counting as busy until unblock() (from the waiter or from whoever wakes it).
  // Its deadline is offered to steppers like a timer, so time stops there on its way. The deadline
  // and the work it stands for change places in one step, both ways: a stepper never sees neither.
  struct ClockBlock {
    bool active = false;
    bool unit = false;
    LoopId loop = 0;
    uint64_t id = 0;
  };
  static ClockBlock blockOnClock(TimeInterval deadline);
  static void unblock(ClockBlock& block);

  // For tests of the board itself: `tell` is called after every change of the board, on the thread
  // that made it and with the board free again, so that it may take a picture() of exactly what a
  // stepper could have seen at that moment. It may be called a last time just after it was replaced,
  // so what it reaches is shared with it. An empty function stops the watch.
  static void watchForTesting(std::function<void()> tell);
};

}  // namespace tavi
