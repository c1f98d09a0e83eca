// A thread that runs a RunLoop of its own (a session's network thread, an engine's thread) until it
// is ended, and that ends at the latest when the process exits (platform/foundation/process_exit.h),
// before the exit-time destructors run.
#pragma once

#include <memory>
#include <thread>

namespace tavi {

class RunLoop;

class LoopThread {
 public:
  // Starts the thread and returns once its loop runs, so the loop counts as running (for a stepping
  // runUntil) from the first task posted to it.
  LoopThread();
  // Ends the thread (end()).
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // The thread's loop; it stays valid after the end, abandoned (see RunLoop::abandon).
  const std::shared_ptr<RunLoop>& loop() const;
  std::thread::id id() const;

  // Stops the loop after its current task and waits for the thread to end; from then on the loop
  // drops whatever is posted or performed on it, so nobody waits on it for good. Called on the
  // loop's own thread it cannot wait: the thread ends once the current task returns. Any thread;
  // later calls do nothing.
  void end();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavi
