// Queues: the main queue (the main run loop), a global worker pool, labelled serial queues, groups,
// semaphores and once. Timed waits read Clock::current(); under a manual clock a wait with a time-out
// ends when a test moves time past it. Work handed to these queues is counted, so a test stepping a
// manual clock with RunLoop::runFor lets it finish before time moves on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/clock_wait.h"

namespace tavi {

using DispatchTask = std::function<void()>;

// Queues `task` on the main run loop. Any thread.
void dispatchMain(DispatchTask task);
// Runs `task` on the main thread and returns once it ran: at once when called there, otherwise
// after the main loop got to it (which needs the main loop to be running).
void dispatchMainSync(DispatchTask task);
// Queues `task` on the main run loop `delay` seconds from now (by the installed clock). Any thread.
void dispatchAfter(TimeInterval delay, DispatchTask task);
// Runs `task` on a worker of the process-wide pool. Tasks may run at the same time and in any order;
// the pool grows when every worker is busy (a worker blocked in a wait does not starve the others).
// When the process exits, the workers run what is queued and end before the exit-time destructors
// run (platform/foundation/process_exit.h); tasks handed over after that never run.
void dispatchGlobal(DispatchTask task);
// Blocks until every task handed to the global pool so far, and any they handed on, has finished.
// For tests; never call it from a pool task.
void drainGlobal();

// Runs `fn` once per flag for the life of the process, even when several threads race to it.
template <typename Fn>
void dispatchOnce(std::once_flag& flag, Fn&& fn) {
  std::call_once(flag, std::forward<Fn>(fn));
}

// A queue that runs its tasks one at a time, in the order they were queued, on a thread of its own
// (started with the first task). Thread-safe. Destroying the queue lets the queued tasks finish
// first; a queue destroyed from one of its own tasks finishes them after that task returns. The
// thread of a queue still alive when the process exits does the same then, before the exit-time
// destructors run (platform/foundation/process_exit.h); tasks queued after that never run.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;
  void async(DispatchTask task);
  // Queues `task` `delay` seconds from now by the installed clock (timed on the main run loop).
  void asyncAfter(TimeInterval delay, DispatchTask task);
  // Runs `task` on the queue and waits for it; called from one of the queue's own tasks it runs at
  // once instead of waiting for itself.
  void sync(DispatchTask task);
  // Blocks until the queue has nothing queued or running. For tests; not from the queue itself.
  // Under a manual clock a task in a timed wait holds the drain until time moves past its deadline
  // (RunLoop::runFor does that; a drain alone never moves time).
  void drain();
  // True when called from one of this queue's tasks.
  bool isCurrent() const;

  // The label of the queue the calling thread runs for, for logs: a serial queue's label, "main" on
  // the main thread, "global" on a pool worker, otherwise empty.
  static std::string currentLabel();

 private:
  friend class SerialQueueThreads;  // ends the threads of queues still alive when the process exits
  struct State;
  std::shared_ptr<State> state_;
};

// Counts work in flight; notify() runs its task once the count is back at zero. Thread-safe.
class DispatchGroup {
 public:
  DispatchGroup();
  ~DispatchGroup();
  DispatchGroup(const DispatchGroup&) = delete;
  DispatchGroup& operator=(const DispatchGroup&) = delete;

  void enter();
  // Each leave() matches one enter(); an unmatched leave is ignored.
  void leave();
  // enter(), the task on the queue, leave().
  void async(SerialQueue& queue, DispatchTask task);
  void asyncGlobal(DispatchTask task);
  // Queues `task` on the main loop (or `queue`) when the group is empty: at once if it already is.
  void notify(DispatchTask task);
  void notify(SerialQueue& queue, DispatchTask task);
  // Waits until the group is empty or `timeout` passed; true when empty.
  bool wait(TimeInterval timeout = kWaitForever);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A counting semaphore. Thread-safe.
class Semaphore {
 public:
  explicit Semaphore(long value = 0);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void signal();
  // Takes a permit, waiting for one at most `timeout` seconds; false when none came in time.
  bool wait(TimeInterval timeout = kWaitForever);

 private:
  ClockCondition condition_;
  long value_;
};

}  // namespace tavi
