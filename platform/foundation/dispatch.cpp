#include "platform/foundation/dispatch.h"

#include <condition_variable>
#include <deque>
#include <unordered_map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/process_exit.h"
#include "platform/foundation/run_loop.h"

namespace tavi {
namespace {

thread_local const std::string* queueLabel = nullptr;
thread_local const void* queueIdentity = nullptr;

const std::string& globalLabel() {
  static const std::string* label = new std::string("global");
  return *label;
}

// The global pool. Never destroyed: its workers end when the process exits (endAtExit), once
// every task queued by then has run.
struct Pool {
  std::mutex mutex;
  std::condition_variable workAvailable;
  std::condition_variable idle;
  std::deque<DispatchTask> tasks;
  std::vector<std::thread> threads;  // every worker not yet joined
  int workers = 0;
  int waitingWorkers = 0;
  long inFlight = 0;  // queued or running
  bool stopping = false;  // the process exits: workers end once nothing is queued
  bool ended = false;     // every worker has ended: nothing runs any more
  bool endRegistered = false;

  static constexpr int kMaxWorkers = 64;

  void submit(DispatchTask task) {
    bool spawn = false;
    {
      std::lock_guard lock(mutex);
      if (ended) return;  // the process is past its workers; `task` goes with this call
      PendingWork::begin();
      tasks.push_back(std::move(task));
      ++inFlight;
      // Each queued task needs a worker of its own: one seen waiting may already have been woken for
      // an earlier task it has not taken yet, and a task left to it waits behind one that runs long.
      if (tasks.size() > static_cast<size_t>(waitingWorkers) && workers < kMaxWorkers) {
        ++workers;
        spawn = true;
        threads.emplace_back([this] { work(); });
      }
      if (!endRegistered) {
        endRegistered = true;
        endAtExit([this] { askToStop(); }, [this] { waitForWorkers(); });
      }
    }
    if (!spawn) workAvailable.notify_one();
  }

  void work() {
    queueLabel = &globalLabel();
    std::unique_lock lock(mutex);
    for (;;) {
      ++waitingWorkers;
      workAvailable.wait(lock, [&] { return !tasks.empty() || stopping; });
      --waitingWorkers;
      if (tasks.empty()) break;
      DispatchTask task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      {
        PendingWork::ScopedUnit unit;
        if (task) task();
        task = nullptr;  // what it captured goes while still counted as running
      }
      PendingWork::end();
      lock.lock();
      if (--inFlight == 0) idle.notify_all();
    }
    --workers;
  }

  void askToStop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    workAvailable.notify_all();
  }

  // Joins the workers, and those a last task started meanwhile; a worker that exits the process
  // cannot wait for itself.
  void waitForWorkers() {
    for (;;) {
      std::vector<std::thread> joining;
      {
        std::lock_guard lock(mutex);
        if (threads.empty()) {
          ended = true;
          return;
        }
        joining.swap(threads);
      }
      for (std::thread& thread : joining) joinUnlessCurrent(std::move(thread));
    }
  }
};

Pool& pool() {
  static auto* instance = new Pool;
  return *instance;
}

}  // namespace

void dispatchMain(DispatchTask task) { RunLoop::main().post(std::move(task)); }

void dispatchMainSync(DispatchTask task) { RunLoop::main().perform(std::move(task), true); }

void dispatchAfter(TimeInterval delay, DispatchTask task) { RunLoop::main().scheduleAfter(delay, std::move(task)); }

void dispatchGlobal(DispatchTask task) { pool().submit(std::move(task)); }

void drainGlobal() {
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  p.idle.wait(lock, [&] { return p.inFlight == 0; });
}

// ---------------------------------------------------------------------------------------------

// The serial queues with a thread, so the threads of queues that live for the process (the
// defaults' flushes, a kit's store queue) end when it exits, after what is queued ran.
class SerialQueueThreads {
 public:
  void add(const std::shared_ptr<SerialQueue::State>& state);
  void remove(const SerialQueue::State* state);

 private:
  void askAll();
  void waitForAll();
  std::vector<std::shared_ptr<SerialQueue::State>> live();

  std::mutex mutex_;
  std::unordered_map<const SerialQueue::State*, std::weak_ptr<SerialQueue::State>> states_;
  ExitEndId end_ = 0;
};

SerialQueueThreads& serialQueueThreads() {
  static auto* instance = new SerialQueueThreads;
  return *instance;
}

struct SerialQueue::State {
  explicit State(std::string l) : label(std::move(l)) {}
  const std::string label;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<DispatchTask> tasks;
  bool running = false;   // a task is executing
  bool started = false;   // the thread exists
  bool stopping = false;  // the queue object is gone, or the process exits: finish and end the thread
  bool ended = false;     // the thread has ended: nothing runs any more
  std::thread thread;

  // With mutex held: the queue turns busy with its first task. It counts as one unit of pending
  // work while it has anything to do, however many tasks are queued.
  void push(DispatchTask task, std::unique_lock<std::mutex>& lock, const std::shared_ptr<State>& self) {
    if (ended || (stopping && !started)) {
      // Nothing will run it: it goes, outside the lock (what it holds may queue again).
      DispatchTask dropped = std::move(task);
      lock.unlock();
      return;
    }
    if (tasks.empty() && !running) PendingWork::begin();
    tasks.push_back(std::move(task));
    if (!started) {
      started = true;
      thread = std::thread([self] { self->work(); });
      serialQueueThreads().add(self);
    }
    lock.unlock();
    changed.notify_all();
  }

  void askToStop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
  }

  // Once asked to stop: waits until the thread has run what is queued and ended. The first caller
  // waits; a call from the queue's own thread cannot, and the thread ends after the current task.
  void joinThread() {
    std::thread ending;
    {
      std::lock_guard lock(mutex);
      ending = std::move(thread);
    }
    if (!ending.joinable()) return;
    if (joinUnlessCurrent(std::move(ending))) {  // else the thread holds the state
      // What came after the thread's last look stays unrun: dropping it wakes whoever waits on it.
      std::deque<DispatchTask> left;
      {
        std::lock_guard lock(mutex);
        ended = true;
        left.swap(tasks);
      }
      if (!left.empty()) PendingWork::end();
    }
    serialQueueThreads().remove(this);
  }

  void work() {
    queueLabel = &label;
    queueIdentity = this;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !tasks.empty() || stopping; });
      if (tasks.empty()) break;
      DispatchTask task = std::move(tasks.front());
      tasks.pop_front();
      running = true;
      lock.unlock();
      {
        PendingWork::ScopedUnit unit;
        if (task) task();
        task = nullptr;
      }
      lock.lock();
      running = false;
      if (tasks.empty()) {
        PendingWork::end();
        changed.notify_all();
      }
    }
  }
};

void SerialQueueThreads::add(const std::shared_ptr<SerialQueue::State>& state) {
  std::lock_guard lock(mutex_);
  states_[state.get()] = state;
  // Registered anew with every thread started: exit runs last what it was given first, and a queue's
  // thread may start long after the first one, in an object made in between (a static that owns its
  // queue), whose destructor must not run while that thread still uses its members.
  if (end_ != 0) forgetEndAtExit(end_);
  end_ = endAtExit([this] { askAll(); }, [this] { waitForAll(); });
}

void SerialQueueThreads::remove(const SerialQueue::State* state) {
  std::lock_guard lock(mutex_);
  states_.erase(state);
}

std::vector<std::shared_ptr<SerialQueue::State>> SerialQueueThreads::live() {
  std::vector<std::shared_ptr<SerialQueue::State>> states;
  std::lock_guard lock(mutex_);
  for (const auto& [key, weak] : states_) {
    if (auto state = weak.lock()) states.push_back(std::move(state));
  }
  return states;
}

void SerialQueueThreads::askAll() {
  for (const auto& state : live()) state->askToStop();
}

void SerialQueueThreads::waitForAll() {
  for (const auto& state : live()) state->joinThread();
}

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>(std::move(label))) {}

SerialQueue::~SerialQueue() {
  state_->askToStop();
  state_->joinThread();
}

const std::string& SerialQueue::label() const { return state_->label; }

void SerialQueue::async(DispatchTask task) {
  std::unique_lock lock(state_->mutex);
  state_->push(std::move(task), lock, state_);
}

void SerialQueue::asyncAfter(TimeInterval delay, DispatchTask task) {
  std::weak_ptr<State> weak = state_;
  RunLoop::main().scheduleAfter(delay, [weak, task = std::move(task)]() mutable {
    auto state = weak.lock();
    if (!state) return;
    std::unique_lock lock(state->mutex);
    if (state->stopping) return;
    state->push(std::move(task), lock, state);
  });
}

void SerialQueue::sync(DispatchTask task) {
  if (isCurrent()) {
    if (task) task();
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // Signals when the task ran or was dropped unrun (by a queue that ended with the process), so the
  // caller never waits for good.
  struct Signal {
    std::shared_ptr<Done> done = std::make_shared<Done>();
    ~Signal() {
      {
        std::lock_guard lock(done->mutex);
        done->done = true;
      }
      done->cv.notify_all();
    }
  };
  auto signal = std::make_shared<Signal>();
  std::shared_ptr<Done> done = signal->done;
  async([task = std::move(task), signal]() mutable {
    if (task) task();
  });
  signal.reset();
  std::unique_lock lock(done->mutex);
  done->cv.wait(lock, [&] { return done->done; });
}

void SerialQueue::drain() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->tasks.empty() && !state_->running; });
}

bool SerialQueue::isCurrent() const { return queueIdentity == state_.get(); }

std::string SerialQueue::currentLabel() {
  if (queueLabel) return *queueLabel;
  if (RunLoop::isMainThread()) return "main";
  return {};
}

// ---------------------------------------------------------------------------------------------

struct DispatchGroup::State {
  ClockCondition condition;
  long count = 0;
  std::vector<std::function<void()>> notifications;  // each queues its task on its target

  void leave() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(condition.mutex());
      if (count == 0) return;
      if (--count > 0) return;
      due.swap(notifications);
    }
    condition.notifyAll();
    for (auto& n : due) n();
  }
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}
DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
  std::lock_guard lock(state_->condition.mutex());
  ++state_->count;
}

void DispatchGroup::leave() { state_->leave(); }

// The tasks keep the group's state alive: the group object may be gone before they finish.
void DispatchGroup::async(SerialQueue& queue, DispatchTask task) {
  enter();
  queue.async([state = state_, task = std::move(task)] {
    if (task) task();
    state->leave();
  });
}

void DispatchGroup::asyncGlobal(DispatchTask task) {
  enter();
  dispatchGlobal([state = state_, task = std::move(task)] {
    if (task) task();
    state->leave();
  });
}

void DispatchGroup::notify(DispatchTask task) {
  std::function<void()> post = [task = std::move(task)]() mutable { dispatchMain(std::move(task)); };
  {
    std::lock_guard lock(state_->condition.mutex());
    if (state_->count > 0) {
      state_->notifications.push_back(std::move(post));
      return;
    }
  }
  post();
}

void DispatchGroup::notify(SerialQueue& queue, DispatchTask task) {
  // The queue must outlive the group's pending notifications, as the caller's queue does.
  std::function<void()> post = [&queue, task = std::move(task)]() mutable { queue.async(std::move(task)); };
  {
    std::lock_guard lock(state_->condition.mutex());
    if (state_->count > 0) {
      state_->notifications.push_back(std::move(post));
      return;
    }
  }
  post();
}

bool DispatchGroup::wait(TimeInterval timeout) {
  std::unique_lock lock(state_->condition.mutex());
  return state_->condition.waitFor(lock, timeout, [&] { return state_->count == 0; });
}

// ---------------------------------------------------------------------------------------------

Semaphore::Semaphore(long value) : value_(value) {}

void Semaphore::signal() {
  {
    std::lock_guard lock(condition_.mutex());
    ++value_;
  }
  condition_.notifyAll();
}

bool Semaphore::wait(TimeInterval timeout) {
  std::unique_lock lock(condition_.mutex());
  if (!condition_.waitFor(lock, timeout, [&] { return value_ > 0; })) return false;
  --value_;
  return true;
}

}  // namespace tavi
