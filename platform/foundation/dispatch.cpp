#include "platform/foundation/dispatch.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/run_loop.h"

namespace tavi {
namespace {

thread_local const std::string* queueLabel = nullptr;
thread_local const void* queueIdentity = nullptr;

const std::string& globalLabel() {
  static const std::string* label = new std::string("global");
  return *label;
}

// The global pool. Never destroyed: its detached workers may outlive static destruction.
struct Pool {
  std::mutex mutex;
  std::condition_variable workAvailable;
  std::condition_variable idle;
  std::deque<DispatchTask> tasks;
  int workers = 0;
  int waitingWorkers = 0;
  long inFlight = 0;  // queued or running

  static constexpr int kMaxWorkers = 64;

  void submit(DispatchTask task) {
    PendingWork::begin();
    bool spawn = false;
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
      ++inFlight;
      if (waitingWorkers == 0 && workers < kMaxWorkers) {
        ++workers;
        spawn = true;
      }
    }
    if (spawn) {
      std::thread([this] { work(); }).detach();
    } else {
      workAvailable.notify_one();
    }
  }

  void work() {
    queueLabel = &globalLabel();
    std::unique_lock lock(mutex);
    for (;;) {
      ++waitingWorkers;
      workAvailable.wait(lock, [&] { return !tasks.empty(); });
      --waitingWorkers;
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

struct SerialQueue::State {
  explicit State(std::string l) : label(std::move(l)) {}
  const std::string label;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<DispatchTask> tasks;
  bool running = false;   // a task is executing
  bool started = false;   // the thread exists
  bool stopping = false;  // the queue object is gone: finish and end the thread
  std::thread thread;

  // With mutex held: the queue turns busy with its first task. It counts as one unit of pending
  // work while it has anything to do, however many tasks are queued.
  void push(DispatchTask task, std::unique_lock<std::mutex>& lock, const std::shared_ptr<State>& self) {
    if (tasks.empty() && !running) PendingWork::begin();
    tasks.push_back(std::move(task));
    if (!started) {
      started = true;
      thread = std::thread([self] { self->work(); });
    }
    lock.unlock();
    changed.notify_all();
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

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>(std::move(label))) {}

SerialQueue::~SerialQueue() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    thread = std::move(state_->thread);
  }
  state_->changed.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // the thread holds the state and ends after the current task
  } else {
    thread.join();
  }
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
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  async([&] {
    if (task) task();
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return done; });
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
