// One event loop per thread: posted tasks, timed tasks, file-descriptor sources and performs from
// other threads. The main thread's loop is the user interface's; a network thread runs its own.
//
// Time is Clock::current(). Under a ManualClock nothing becomes due by itself: a test moves time with
// runFor / runUntil on the loop it drives (normally RunLoop::main()), which step the clock from one
// due timer to the next, across every running loop, and let each catch up before moving on. A loop
// counts once it runs: a thread that starts a loop should report "ready" from a task posted to that
// loop, not just before calling run().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/clock.h"

namespace tavi {

class Timer;

// File-descriptor readiness, as a bit set.
using IOEvents = unsigned;
inline constexpr IOEvents kIOReadable = 1;
inline constexpr IOEvents kIOWritable = 2;
inline constexpr IOEvents kIOError = 4;  // error or hang-up; always reported, need not be asked for

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  using Task = std::function<void()>;
  using TaskId = uint64_t;    // 0 is never a valid id
  using SourceId = uint64_t;  // 0 is never a valid id
  using SourceHandler = std::function<void(IOEvents)>;

  // The calling thread's loop, made on first use; it lives as long as the thread (or longer while
  // someone holds a reference from currentRef()). On the main thread this is main().
  static RunLoop& current();
  static std::shared_ptr<RunLoop> currentRef();
  // The main thread's loop (the process's first thread), reachable from any thread.
  static RunLoop& main();
  static std::shared_ptr<RunLoop> mainRef();
  // True on the process's first thread.
  static bool isMainThread();

  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // True when called on the thread this loop belongs to.
  bool isCurrent() const;

  // Queues `task` to run on this loop's thread after the tasks queued before it. Any thread. Tasks
  // still queued when the loop is destroyed are dropped without running.
  void post(Task task);
  // Runs `task` on this loop's thread. Without waiting it is a post(); with waiting the caller
  // blocks until it ran, except on the loop's own thread, where it runs at once (no deadlock).
  // Waiting on a loop that nobody runs blocks until someone does.
  void perform(Task task, bool waitUntilDone);

  // Runs `task` once on this loop when monotonic time reaches `monotonicTime`. Timed tasks run in
  // order of their time, equal times in order of scheduling. Any thread.
  TaskId scheduleAt(TimeInterval monotonicTime, Task task);
  TaskId scheduleAfter(TimeInterval delay, Task task);
  // Drops a timed task that has not started. Returns false when it already ran or was unknown. Any thread.
  bool unschedule(TaskId id);

  // Adds a repeating or one-shot Timer to this loop (see timer.h). The loop keeps it until it is
  // invalidated or, if it does not repeat, has fired. Any thread.
  void addTimer(const std::shared_ptr<Timer>& timer);

  // Watches `fd` (poll) for `events`; `handler` runs on this loop's thread with what is ready.
  // The caller keeps the descriptor open until removeSource. Any thread.
  SourceId addSource(int fd, IOEvents events, SourceHandler handler);
  void updateSource(SourceId id, IOEvents events);
  // After it returns on the loop's own thread the handler is not called again; from another thread
  // a handler call already under way may finish.
  void removeSource(SourceId id);

  // Runs until stop(). Only on the loop's own thread (like runFor and runUntil).
  void run();
  // Ends the innermost run() / runFor / runUntil of this loop after the current task. Any thread.
  void stop();
  // Runs for `seconds`. Under a manual clock it steps time to each due timer of every running loop
  // in order, lets the loops and queues catch up, and ends with time moved by exactly `seconds`.
  void runFor(TimeInterval seconds);
  // Runs until `pred()` is true (checked after each task, timer and source) or `timeout` passed;
  // returns pred(). Under a manual clock it steps time as runFor does, stopping as soon as pred()
  // holds. A step waits for the work the last one released: every running loop and queue idle, no
  // request in flight, no answer waiting unread on a socket a loop (or a peer's polling thread, see
  // PendingWork::PollingThread) watches.
  bool runUntil(const std::function<bool()>& pred, TimeInterval timeout);
  // The real time (default none) a stepping runUntil also grants threads that report nowhere (a
  // test's plain thread) before moving a manual clock; any activity earns another grace once handled.
  // Loops, queues, requests and peers need none: what they do is waited for as above.
  static void setStepGrace(TimeInterval realSeconds);
  // The most real time a step waits for work it released before it moves a manual clock regardless.
  // A test whose server holds a request unanswered on purpose lowers it: that request is work no
  // wait will see end. The default is generous because it is reached only by a stuck thread, while
  // a loaded machine under a sanitizer can take seconds to carry an answer across loopback.
  static constexpr TimeInterval kDefaultSettleCap = 10;
  static void setSettleCap(TimeInterval realSeconds);
  // Runs every task, due timer and ready source that is waiting now; never waits, never moves time.
  void runPending();
  // Runs what is waiting now; when nothing was, waits up to `timeout` real seconds (less when a timer
  // falls due sooner) for a post, a due timer, a ready source or a stop(), then runs what is ready.
  // Returns whether any work ran. For a host that sleeps between changes and redraws after work; it
  // never moves a manual clock.
  bool runOnce(TimeInterval timeout);

  // Pending tasks and timed tasks, for tests.
  size_t pendingCount() const;
  // Posted tasks not yet run, and the monotonic time of the earliest timed task (nullopt when none):
  // what a host asks to tell whether the application has settled. Any thread.
  size_t postedCount() const;
  std::optional<TimeInterval> nextTimedTaskTime() const;
  // The same leaving out the timed task `besides` (a caret's blink, which never keeps a screen from
  // having settled). Any thread.
  std::optional<TimeInterval> nextTimedTaskTime(TaskId besides) const;
  // How many tasks, timed tasks and source calls this loop has run: a host redraws only after work.
  uint64_t workDoneCount() const;
  // Drops every posted and timed task without running it (timers scheduled here stop firing), so a
  // test fixture does not inherit an earlier test's work. Any thread.
  void discardPending();
  // Drops what waits, as discardPending does, and from now on every task posted, scheduled or
  // performed, without running it: for a loop that never runs again (its thread has ended, or the
  // process is exiting), so a caller waiting on a perform there goes on. Any thread.
  void abandon();

 private:
  struct Impl;
  explicit RunLoop(bool isMain);
  static std::shared_ptr<RunLoop> make(bool isMain);
  std::shared_ptr<Impl> impl_;
};

}  // namespace tavi
