#include "platform/foundation/run_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/clock_wait.h"
#include "platform/foundation/dcheck.h"

namespace tavi {
namespace {

// Asked on every view change (the main-thread checks), so each thread asks the kernel once; the
// process never forks without exec, which is what would make a kept id stale.
pid_t currentTid() {
  thread_local const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  return tid;
}

// How long a stepper waits, in real time, for other loops and queues to catch up before it moves the
// manual clock regardless (a thread stuck in a blocking call must not hang a test forever).
std::atomic<int> settleCapMs{static_cast<int>(RunLoop::kDefaultSettleCap * 1000)};
// The real time a stepping runUntil grants threads that report nowhere (a plain thread posting) to
// act before it moves the clock. None by default: loops, queues, requests and polling peers are
// waited for instead, however long they take, and a guess of real time only hides what is not.
std::atomic<int> peerGraceMs{0};
// How often a real-time runUntil looks at its condition when nothing wakes the loop.
constexpr int kPredicatePollMs = 10;

int millisecondsUntil(TimeInterval seconds) {
  if (seconds <= 0) return 0;
  double ms = std::ceil(seconds * 1000.0);
  return ms > 60'000.0 ? 60'000 : static_cast<int>(ms);
}

double realSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct RunLoop::Impl {
  std::mutex mutex;
  pid_t ownerTid = 0;
  int wakeFd = -1;

  std::deque<Task> tasks;
  std::map<std::pair<TimeInterval, TaskId>, Task> timed;
  std::unordered_map<TaskId, TimeInterval> timedIndex;
  TaskId nextId = 1;

  struct Source {
    int fd;
    IOEvents events;
    std::shared_ptr<SourceHandler> handler;
  };
  std::map<SourceId, Source> sources;

  // Tasks, timed tasks and source calls run so far.
  std::atomic<uint64_t> workDone{0};

  // Owner-thread state.
  int depth = 0;
  int stopRequests = 0;  // guarded by mutex
  bool abandoned = false;  // guarded by mutex: nothing is queued any more
  PendingWork::LoopId boardId = 0;  // guarded by mutex; non-zero while running
  Clock::ListenerId clockListener = 0;
  std::weak_ptr<Impl> self;  // for wake-ups handed to others, which may call a little late

  ~Impl() { ::close(wakeFd); }

  std::function<void()> wakeHandle() const {
    return [weak = self] {
      if (auto impl = weak.lock()) impl->wake();
    };
  }

  void wake() {
    uint64_t one = 1;
    ssize_t n = ::write(wakeFd, &one, sizeof one);
    (void)n;  // a full counter still wakes the loop
  }

  void clearWake() {
    uint64_t value;
    while (::read(wakeFd, &value, sizeof value) > 0) {
    }
  }

  // With mutex held: tells a stepper this loop has work before the loop itself wakes.
  void markBusyLocked() {
    if (boardId != 0) PendingWork::loopBusy(boardId);
  }

  void touch() {
    {
      std::lock_guard lock(mutex);
      markBusyLocked();
    }
    wake();
  }

  TimeInterval nextTimerLocked() const { return timed.empty() ? kWaitForever : timed.begin()->first.first; }

  bool hasReadyLocked(TimeInterval now) const {
    return stopRequests > 0 || !tasks.empty() || (!timed.empty() && timed.begin()->first.first <= now);
  }

  bool takeStop() {
    std::lock_guard lock(mutex);
    if (stopRequests == 0) return false;
    --stopRequests;
    return true;
  }

  // Runs what is ready now. Returns true when a stop was asked for or pred() became true.
  bool processReady(const std::function<bool()>* pred) {
    clearWake();
    auto done = [&] {
      if (pred && *pred && (*pred)()) return true;
      std::lock_guard lock(mutex);
      return stopRequests > 0;
    };

    // Timed tasks due now; the ones scheduled while these run wait for the next turn.
    TimeInterval now = Clock::current().monotonic();
    TaskId limit;
    {
      std::lock_guard lock(mutex);
      limit = nextId;
    }
    for (;;) {
      Task task;
      {
        std::lock_guard lock(mutex);
        auto it = timed.begin();
        while (it != timed.end() && it->first.first <= now && it->first.second >= limit) ++it;
        if (it == timed.end() || it->first.first > now) break;
        task = std::move(it->second);
        timedIndex.erase(it->first.second);
        timed.erase(it);
      }
      if (task) task();
      ++workDone;
      if (done()) return true;
    }

    // Posted tasks queued before this turn.
    size_t count;
    {
      std::lock_guard lock(mutex);
      count = tasks.size();
    }
    for (size_t i = 0; i < count; ++i) {
      Task task;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) break;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      if (task) task();
      ++workDone;
      if (done()) return true;
    }

    // Sources that are ready now.
    std::vector<pollfd> fds;
    std::vector<SourceId> ids;
    {
      std::lock_guard lock(mutex);
      for (auto& [id, source] : sources) {
        short want = 0;
        if (source.events & kIOReadable) want |= POLLIN;
        if (source.events & kIOWritable) want |= POLLOUT;
        fds.push_back(pollfd{source.fd, want, 0});
        ids.push_back(id);
      }
    }
    if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        IOEvents ready = 0;
        if (fds[i].revents & POLLIN) ready |= kIOReadable;
        if (fds[i].revents & POLLOUT) ready |= kIOWritable;
        if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= kIOError;
        std::shared_ptr<SourceHandler> handler;
        {
          std::lock_guard lock(mutex);
          auto it = sources.find(ids[i]);
          if (it == sources.end()) continue;
          handler = it->second.handler;
        }
        if (handler && *handler) (*handler)(ready);
        ++workDone;
        if (done()) return true;
      }
    }
    return done();
  }

  // Blocks until something happens on this loop (a post, a wake-up, a clock move, a source) or
  // `timeoutMs` (real milliseconds, -1 for none) passed. Reports the loop idle meanwhile. Returns
  // true when something happened.
  bool waitForActivity(int timeoutMs) {
    std::vector<pollfd> fds;
    fds.push_back(pollfd{wakeFd, POLLIN, 0});
    {
      std::lock_guard lock(mutex);
      if (hasReadyLocked(Clock::current().monotonic())) return true;
      for (auto& [id, source] : sources) {
        short want = 0;
        if (source.events & kIOReadable) want |= POLLIN;
        if (source.events & kIOWritable) want |= POLLOUT;
        fds.push_back(pollfd{source.fd, want, 0});
      }
      if (boardId != 0) {
        std::vector<PendingWork::WatchedFd> watched;
        watched.reserve(fds.size());
        for (const pollfd& fd : fds) watched.push_back(PendingWork::WatchedFd{fd.fd, fd.events});
        PendingWork::loopIdle(boardId, nextTimerLocked(), std::move(watched));
      }
    }
    int rc;
    do {
      rc = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (rc < 0 && errno == EINTR);
    std::lock_guard lock(mutex);
    markBusyLocked();
    return rc != 0;
  }

  int realTimeoutMs() {
    Clock& clock = Clock::current();
    if (clock.isManual()) return -1;
    std::lock_guard lock(mutex);
    if (timed.empty()) return -1;
    return millisecondsUntil(timed.begin()->first.first - clock.monotonic());
  }

  void enter() {
    if (depth++ > 0) return;
    auto id = PendingWork::enterLoop(wakeHandle());
    std::lock_guard lock(mutex);
    boardId = id;
  }

  void leave() {
    if (--depth > 0) return;
    PendingWork::LoopId id;
    {
      std::lock_guard lock(mutex);
      id = boardId;
      boardId = 0;
    }
    PendingWork::leaveLoop(id);
  }

  // Runs until `end` (monotonic), pred() or stop(). A loop that may step moves a manual clock
  // itself (runFor, runUntil); one that may not (run) waits for others to move it.
  bool runUntilTime(TimeInterval end, const std::function<bool()>* pred, bool mayStep);
  bool stepManual(ManualClock& clock, TimeInterval end, const std::function<bool()>* pred);
};

bool RunLoop::Impl::runUntilTime(TimeInterval end, const std::function<bool()>* pred, bool mayStep) {
  for (;;) {
    if (processReady(pred)) break;
    Clock& clock = Clock::current();
    if (mayStep && clock.isManual()) {
      if (auto* manual = dynamic_cast<ManualClock*>(&clock)) return stepManual(*manual, end, pred);
    }
    TimeInterval now = clock.monotonic();
    if (now >= end) break;
    int timeout = std::isinf(end) ? -1 : millisecondsUntil(end - now);
    int timerTimeout = realTimeoutMs();
    if (timerTimeout >= 0 && (timeout < 0 || timerTimeout < timeout)) timeout = timerTimeout;
    // A condition may turn true without anything reaching this loop (a flag set by another thread).
    if (pred && *pred && (timeout < 0 || timeout > kPredicatePollMs)) timeout = kPredicatePollMs;
    waitForActivity(timeout);
  }
  takeStop();
  return pred && *pred && (*pred)();
}

bool RunLoop::Impl::stepManual(ManualClock& clock, TimeInterval end, const std::function<bool()>* pred) {
  PendingWork::LoopId selfId;
  {
    std::lock_guard lock(mutex);
    selfId = boardId;
  }
  auto stepper = PendingWork::addStepper(selfId, wakeHandle());
  double settleStart = realSeconds();
  // When the running grace ends (real seconds); 0 while none runs. Only work earns a new one: this
  // loop running something, or others busy again. A wake-up that merely tells of a change on the
  // board (a polling peer that woke on its own time-out and went back to waiting) does not, or a
  // peer polling more often than the grace lasts would hold the clock still for ever.
  double graceEnd = 0;
  for (;;) {
    if (&Clock::current() != &clock) {
      // The test installed another clock: finish by that one.
      PendingWork::removeStepper(stepper);
      return runUntilTime(end, pred, true);
    }
    const uint64_t before = workDone.load();
    if (processReady(pred)) break;
    if (workDone.load() != before) graceEnd = 0;
    TimeInterval now = clock.monotonic();
    TimeInterval mine;
    std::vector<int> ownFds;
    std::vector<pollfd> ownReads;
    {
      std::lock_guard lock(mutex);
      if (hasReadyLocked(now)) continue;
      mine = nextTimerLocked();
      for (auto& [id, source] : sources) {
        ownFds.push_back(source.fd);
        if (source.events & kIOReadable) ownReads.push_back(pollfd{source.fd, POLLIN, 0});
      }
    }
    PendingWork::Picture picture = PendingWork::picture(selfId, ownFds);
    // An answer that reached one of this loop's own sockets after processReady looked is work the
    // next turn does; moving time first would run the time-out waiting for it ahead of it.
    if (picture.settled && !ownReads.empty() && ::poll(ownReads.data(), ownReads.size(), 0) > 0) {
      for (const pollfd& fd : ownReads) {
        if (fd.revents & POLLIN) picture.settled = false;
      }
    }
    if (!picture.settled && realSeconds() - settleStart < settleCapMs.load() / 1000.0) {
      graceEnd = 0;
      waitForActivity(100);
      continue;
    }
    // Work that another loop finished while the picture was taken may have made the condition true
    // or posted here; both were looked at before it. Time moves only past what was seen after it.
    if (pred && *pred && (*pred)()) break;
    {
      std::lock_guard lock(mutex);
      if (hasReadyLocked(now)) continue;
    }
    if (pred) {
      const int grace = peerGraceMs.load();
      if (graceEnd == 0 && grace > 0) graceEnd = realSeconds() + grace / 1000.0;
      const double left = graceEnd - realSeconds();
      if (left > 0) {
        waitForActivity(millisecondsUntil(left));
        continue;
      }
    }
    if (now >= end) break;
    TimeInterval next = std::min({mine, picture.nextTimer, end});
    if (next <= now) {
      // Another loop reported a timer that is already due; it is about to run it.
      waitForActivity(1);
      continue;
    }
    clock.advanceTo(next);
    settleStart = realSeconds();
    graceEnd = 0;
  }
  PendingWork::removeStepper(stepper);
  takeStop();
  return pred && *pred && (*pred)();
}

// ---------------------------------------------------------------------------------------------

RunLoop::RunLoop(bool isMain) : impl_(std::make_shared<Impl>()) {
  impl_->ownerTid = isMain ? ::getpid() : currentTid();
  impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::weak_ptr<Impl> weak = impl_;
  impl_->self = weak;
  impl_->clockListener = Clock::addChangeListener([weak] {
    if (auto impl = weak.lock()) impl->touch();
  });
}

RunLoop::~RunLoop() { Clock::removeChangeListener(impl_->clockListener); }

std::shared_ptr<RunLoop> RunLoop::make(bool isMain) { return std::shared_ptr<RunLoop>(new RunLoop(isMain)); }

std::shared_ptr<RunLoop> RunLoop::mainRef() {
  // Never destroyed: other threads may post to it while the process exits.
  static auto* loop = new std::shared_ptr<RunLoop>(make(true));
  return *loop;
}

RunLoop& RunLoop::main() { return *mainRef(); }

bool RunLoop::isMainThread() {
  thread_local const bool onMain = currentTid() == ::getpid();
  return onMain;
}

std::shared_ptr<RunLoop> RunLoop::currentRef() {
  if (isMainThread()) return mainRef();
  thread_local std::shared_ptr<RunLoop> loop = make(false);
  return loop;
}

RunLoop& RunLoop::current() { return *currentRef(); }

bool RunLoop::isCurrent() const { return currentTid() == impl_->ownerTid; }

void RunLoop::post(Task task) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->abandoned) return;  // `task` goes with this call, outside the lock
    impl_->tasks.push_back(std::move(task));
    impl_->markBusyLocked();
  }
  impl_->wake();
}

void RunLoop::perform(Task task, bool waitUntilDone) {
  if (!waitUntilDone) {
    post(std::move(task));
    return;
  }
  if (isCurrent()) {
    if (task) task();
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto state = std::make_shared<Done>();
  // Signals when the task ran or was dropped with the loop, so the caller never waits forever
  // on a loop that is gone.
  struct Signal {
    std::shared_ptr<Done> state;
    ~Signal() {
      {
        std::lock_guard lock(state->mutex);
        state->done = true;
      }
      state->cv.notify_all();
    }
  };
  auto signal = std::make_shared<Signal>();
  signal->state = state;
  post([task = std::move(task), signal]() mutable {
    if (task) task();
  });
  signal.reset();
  std::unique_lock lock(state->mutex);
  state->cv.wait(lock, [&] { return state->done; });
}

RunLoop::TaskId RunLoop::scheduleAt(TimeInterval monotonicTime, Task task) {
  TaskId id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    if (impl_->abandoned) return id;  // `task` goes with this call, outside the lock
    impl_->timed.emplace(std::make_pair(monotonicTime, id), std::move(task));
    impl_->timedIndex.emplace(id, monotonicTime);
    impl_->markBusyLocked();
  }
  impl_->wake();
  return id;
}

RunLoop::TaskId RunLoop::scheduleAfter(TimeInterval delay, Task task) {
  return scheduleAt(Clock::current().monotonic() + std::max(0.0, delay), std::move(task));
}

bool RunLoop::unschedule(TaskId id) {
  Task dropped;  // destroyed outside the lock: its captures may do anything
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->timedIndex.find(id);
    if (it == impl_->timedIndex.end()) return false;
    auto entry = impl_->timed.find(std::make_pair(it->second, id));
    if (entry != impl_->timed.end()) {
      dropped = std::move(entry->second);
      impl_->timed.erase(entry);
    }
    impl_->timedIndex.erase(it);
  }
  return true;
}

RunLoop::SourceId RunLoop::addSource(int fd, IOEvents events, SourceHandler handler) {
  SourceId id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    impl_->sources.emplace(id, Impl::Source{fd, events, std::make_shared<SourceHandler>(std::move(handler))});
    impl_->markBusyLocked();
  }
  impl_->wake();
  return id;
}

void RunLoop::updateSource(SourceId id, IOEvents events) {
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->sources.find(id);
    if (it == impl_->sources.end()) return;
    it->second.events = events;
    impl_->markBusyLocked();
  }
  impl_->wake();
}

void RunLoop::removeSource(SourceId id) {
  std::shared_ptr<SourceHandler> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->sources.find(id);
    if (it == impl_->sources.end()) return;
    dropped = std::move(it->second.handler);
    impl_->sources.erase(it);
  }
  impl_->wake();
}

void RunLoop::run() {
  TAVI_DCHECK(isCurrent());
  auto keep = shared_from_this();
  impl_->enter();
  impl_->runUntilTime(kWaitForever, nullptr, false);
  impl_->leave();
}

void RunLoop::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->stopRequests;
    impl_->markBusyLocked();
  }
  impl_->wake();
}

void RunLoop::runFor(TimeInterval seconds) {
  TAVI_DCHECK(isCurrent());
  auto keep = shared_from_this();
  impl_->enter();
  impl_->runUntilTime(Clock::current().monotonic() + std::max(0.0, seconds), nullptr, true);
  impl_->leave();
}

bool RunLoop::runUntil(const std::function<bool()>& pred, TimeInterval timeout) {
  TAVI_DCHECK(isCurrent());
  if (pred && pred()) return true;
  auto keep = shared_from_this();
  impl_->enter();
  bool result = impl_->runUntilTime(Clock::current().monotonic() + std::max(0.0, timeout), &pred, true);
  impl_->leave();
  return result;
}

void RunLoop::runPending() {
  TAVI_DCHECK(isCurrent());
  auto keep = shared_from_this();
  impl_->processReady(nullptr);
}

bool RunLoop::runOnce(TimeInterval timeout) {
  TAVI_DCHECK(isCurrent());
  auto keep = shared_from_this();
  impl_->enter();
  const uint64_t before = impl_->workDone.load();
  impl_->processReady(nullptr);
  if (impl_->workDone.load() == before && !impl_->takeStop()) {
    int wait = millisecondsUntil(timeout);
    const int timer = impl_->realTimeoutMs();
    if (timer >= 0 && timer < wait) wait = timer;
    if (wait > 0) impl_->waitForActivity(wait);
    impl_->processReady(nullptr);
  }
  impl_->takeStop();
  impl_->leave();
  return impl_->workDone.load() != before;
}

void RunLoop::setStepGrace(TimeInterval realSeconds) {
  peerGraceMs.store(std::max(0, static_cast<int>(std::lround(realSeconds * 1000.0))));
}

void RunLoop::setSettleCap(TimeInterval realSeconds) {
  settleCapMs.store(std::max(0, static_cast<int>(std::lround(realSeconds * 1000.0))));
}

void RunLoop::abandon() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->abandoned = true;
  }
  discardPending();
}

void RunLoop::discardPending() {
  std::deque<Task> tasks;
  std::map<std::pair<TimeInterval, TaskId>, Task> timed;
  {
    std::lock_guard lock(impl_->mutex);
    tasks.swap(impl_->tasks);
    timed.swap(impl_->timed);
    impl_->timedIndex.clear();
  }
  // Destroyed here, outside the lock: their captures may post again.
}

size_t RunLoop::pendingCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tasks.size() + impl_->timed.size();
}

size_t RunLoop::postedCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tasks.size();
}

uint64_t RunLoop::workDoneCount() const { return impl_->workDone.load(); }

std::optional<TimeInterval> RunLoop::nextTimedTaskTime() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->timed.empty()) return std::nullopt;
  return impl_->timed.begin()->first.first;
}

std::optional<TimeInterval> RunLoop::nextTimedTaskTime(TaskId besides) const {
  std::lock_guard lock(impl_->mutex);
  for (const auto& [when, task] : impl_->timed) {
    if (when.second != besides) return when.first;
  }
  return std::nullopt;
}

}  // namespace tavi
