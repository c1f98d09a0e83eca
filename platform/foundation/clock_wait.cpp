#include "platform/foundation/clock_wait.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <map>
#include <optional>
#include <vector>

namespace tavi {

struct ClockCondition::State {
  struct Waiter {
    TimeInterval deadline;
    PendingWork::ClockBlock block;
  };
  std::mutex mutex;
  std::condition_variable cv;
  Clock::ListenerId listener = 0;
  std::vector<Waiter*> blocked;  // waiters on the manual clock, guarded by mutex

  // With mutex held: hands the waiters that are about to wake back to the busy side at once, so a
  // stepper never sees them idle between the wake-up and their own return to work.
  void unblock(bool all) {
    TimeInterval now = Clock::current().monotonic();
    for (auto it = blocked.begin(); it != blocked.end();) {
      if (all || (*it)->deadline <= now) {
        PendingWork::unblock((*it)->block);
        it = blocked.erase(it);
      } else {
        ++it;
      }
    }
  }
};

ClockCondition::ClockCondition() : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  state_->listener = Clock::addChangeListener([weak] {
    if (auto s = weak.lock()) {
      // Taking the mutex orders this wake-up after a waiter's look at the time.
      {
        std::lock_guard lock(s->mutex);
        s->unblock(false);
      }
      s->cv.notify_all();
    }
  });
}

ClockCondition::~ClockCondition() { Clock::removeChangeListener(state_->listener); }

std::mutex& ClockCondition::mutex() { return state_->mutex; }

void ClockCondition::notifyAll() {
  {
    std::lock_guard lock(state_->mutex);
    state_->unblock(true);
  }
  state_->cv.notify_all();
}

bool ClockCondition::waitFor(std::unique_lock<std::mutex>& lock, TimeInterval timeout, const std::function<bool()>& pred) {
  if (std::isinf(timeout)) return waitUntil(lock, kWaitForever, pred);
  return waitUntil(lock, Clock::current().monotonic() + timeout, pred);
}

bool ClockCondition::waitUntil(std::unique_lock<std::mutex>& lock, TimeInterval deadline, const std::function<bool()>& pred) {
  while (!pred()) {
    Clock& clock = Clock::current();
    TimeInterval now = clock.monotonic();
    if (now >= deadline) return false;
    if (std::isinf(deadline)) {
      state_->cv.wait(lock);
    } else if (clock.isManual()) {
      State::Waiter waiter{deadline, PendingWork::blockOnClock(deadline)};
      state_->blocked.push_back(&waiter);
      state_->cv.wait(lock);
      auto& list = state_->blocked;
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == &waiter) {
          list.erase(it);
          break;
        }
      }
      PendingWork::unblock(waiter.block);
    } else {
      state_->cv.wait_for(lock, std::chrono::duration<double>(std::min(deadline - now, 3600.0)));
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
namespace {

struct LoopState {
  std::function<void()> wake;
  bool idle = false;
  // Counts the loop's waits: a picture that looked at its descriptors outside the board's lock
  // trusts what it saw only if the loop is still in the same wait.
  uint64_t waits = 0;
  TimeInterval nextTimer = kWaitForever;
  std::vector<PendingWork::WatchedFd> fds;  // what its wait polls, while idle
};

struct Board {
  std::mutex mutex;
  long workInFlight = 0;
  PendingWork::LoopId nextLoopId = 1;
  std::map<PendingWork::LoopId, LoopState> loops;
  uint64_t nextStepperId = 1;
  struct Stepper {
    PendingWork::LoopId loop;
    std::function<void()> wake;
  };
  std::map<uint64_t, Stepper> steppers;
  uint64_t nextBlockId = 1;
  std::map<uint64_t, TimeInterval> blockedDeadlines;
};

// Never destroyed: detached pool threads may report after static destruction began.
Board& board() {
  static auto* instance = new Board;
  return *instance;
}

// What a test watching the board asked to be told (PendingWork::watchForTesting).
struct Watcher {
  std::atomic<bool> set{false};
  std::mutex mutex;
  std::shared_ptr<const std::function<void()>> tell;
};

Watcher& watcher() {
  static auto* instance = new Watcher;  // never destroyed, like the board
  return *instance;
}

// One change of what steppers see, made with the board's mutex held. A test watching the board is
// told once the mutex is free again, on the thread that made the change: it sees each state a
// stepper could have seen, the passing ones between two changes of one thread included.
class BoardChange {
 public:
  BoardChange() : board_(tavi::board()), lock_(board_.mutex) {}
  ~BoardChange() {
    lock_.unlock();
    Watcher& w = watcher();
    if (!w.set.load(std::memory_order_acquire)) return;
    std::shared_ptr<const std::function<void()>> tell;
    {
      std::lock_guard lock(w.mutex);
      tell = w.tell;
    }
    if (tell && *tell) (*tell)();
  }
  BoardChange(const BoardChange&) = delete;
  BoardChange& operator=(const BoardChange&) = delete;
  Board& board() { return board_; }

 private:
  Board& board_;
  std::unique_lock<std::mutex> lock_;
};

thread_local int unitDepth = 0;
thread_local std::vector<PendingWork::LoopId> loopStack;

// The wake-ups of every stepper but the one driving `changed` (a loop need not wake itself).
std::vector<std::function<void()>> stepperWakes(Board& b, PendingWork::LoopId changed = 0) {
  std::vector<std::function<void()>> out;
  out.reserve(b.steppers.size());
  for (auto& [id, stepper] : b.steppers) {
    if (changed == 0 || stepper.loop != changed) out.push_back(stepper.wake);
  }
  return out;
}

void callAll(const std::vector<std::function<void()>>& fns) {
  for (auto& fn : fns) {
    if (fn) fn();
  }
}

// With the board's mutex held. False when the loop has left.
bool loopIdleLocked(Board& b, PendingWork::LoopId id, TimeInterval nextTimer, std::vector<PendingWork::WatchedFd> fds) {
  auto it = b.loops.find(id);
  if (it == b.loops.end()) return false;
  it->second.idle = true;
  ++it->second.waits;
  it->second.nextTimer = nextTimer;
  it->second.fds = std::move(fds);
  return true;
}

void loopBusyLocked(Board& b, PendingWork::LoopId id) {
  auto it = b.loops.find(id);
  if (it != b.loops.end()) it->second.idle = false;
}

void changeWork(long delta) {
  std::vector<std::function<void()>> wakes;
  {
    BoardChange change;
    Board& b = change.board();
    b.workInFlight += delta;
    if (delta < 0) wakes = stepperWakes(b);
  }
  callAll(wakes);
}


// TCP states as tcp_info reports them.
constexpr uint8_t kTcpEstablished = 1;
constexpr uint8_t kTcpSynSent = 2;
constexpr uint8_t kTcpListen = 10;

// One end of a TCP connection on the loopback, as the kernel accounts for it.
struct SocketEnd {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t localLength = 0;
  socklen_t peerLength = 0;
  uint8_t state = 0;
  uint64_t written = 0;   // data bytes handed to the kernel: sent once, or still waiting to be sent
  uint64_t received = 0;  // bytes that reached the receive queue (data, and a close)
};

bool sameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength) {
  return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

bool isLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a) ||
           (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
  }
  return false;
}

std::optional<SocketEnd> socketEnd(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;  // not TCP
  SocketEnd end;
  end.localLength = sizeof end.local;
  end.peerLength = sizeof end.peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&end.local), &end.localLength) != 0) return std::nullopt;
  if (info.tcpi_state != kTcpListen &&
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&end.peer), &end.peerLength) != 0) {
    return std::nullopt;
  }
  end.state = info.tcpi_state;
  end.written = info.tcpi_bytes_sent - info.tcpi_bytes_retrans + info.tcpi_notsent_bytes;
  end.received = info.tcpi_bytes_received;
  return end;
}

// Whether a connect, or bytes, are still on their way between two sockets of `fds` (or to a
// listening one of them that has not accepted the connection yet). Sockets to elsewhere are not
// judged: nothing here knows when their other end will act.
bool loopbackBytesInFlight(const std::vector<int>& fds) {
  std::vector<SocketEnd> ends;
  ends.reserve(fds.size());
  for (int fd : fds) {
    if (auto end = socketEnd(fd)) ends.push_back(*end);
  }
  auto listening = [&](const SocketEnd& to) {
    for (const SocketEnd& other : ends) {
      if (other.state == kTcpListen && sameAddress(other.local, other.localLength, to.peer, to.peerLength)) return true;
    }
    return false;
  };
  for (const SocketEnd& from : ends) {
    if (from.state == kTcpListen || !isLoopback(from.peer)) continue;
    const SocketEnd* to = nullptr;
    for (const SocketEnd& other : ends) {
      if (sameAddress(other.local, other.localLength, from.peer, from.peerLength) &&
          sameAddress(other.peer, other.peerLength, from.local, from.localLength)) {
        to = &other;
        break;
      }
    }
    if (to) {
      // The receiver counts a close as one byte more, after every data byte: more is never missed.
      if (from.written > to->received) return true;
    } else if ((from.state == kTcpSynSent || from.state == kTcpEstablished) && listening(from)) {
      // Its connect, or the connection, has not reached the listener's accept yet.
      return true;
    }
  }
  return false;
}
}  // namespace

void PendingWork::begin() { changeWork(+1); }
void PendingWork::end() { changeWork(-1); }

PendingWork::ScopedUnit::ScopedUnit() { ++unitDepth; }
PendingWork::ScopedUnit::~ScopedUnit() { --unitDepth; }

PendingWork::LoopId PendingWork::enterLoop(std::function<void()> wake) {
  LoopId id;
  {
    BoardChange change;
    Board& b = change.board();
    id = b.nextLoopId++;
    b.loops[id].wake = std::move(wake);
  }
  loopStack.push_back(id);
  return id;
}

void PendingWork::leaveLoop(LoopId id) {
  std::vector<std::function<void()>> wakes;
  {
    BoardChange change;
    Board& b = change.board();
    b.loops.erase(id);
    wakes = stepperWakes(b, id);
  }
  if (!loopStack.empty() && loopStack.back() == id) loopStack.pop_back();
  callAll(wakes);
}

void PendingWork::loopIdle(LoopId id, TimeInterval nextTimer, std::vector<WatchedFd> fds) {
  std::vector<std::function<void()>> wakes;
  {
    BoardChange change;
    Board& b = change.board();
    if (!loopIdleLocked(b, id, nextTimer, std::move(fds))) return;
    wakes = stepperWakes(b, id);
  }
  callAll(wakes);
}

void PendingWork::loopBusy(LoopId id) {
  BoardChange change;
  loopBusyLocked(change.board(), id);
}

uint64_t PendingWork::addStepper(LoopId loop, std::function<void()> wake) {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  uint64_t id = b.nextStepperId++;
  b.steppers.emplace(id, Board::Stepper{loop, std::move(wake)});
  return id;
}

void PendingWork::removeStepper(uint64_t id) {
  Board& b = board();
  std::lock_guard lock(b.mutex);
  b.steppers.erase(id);
}

PendingWork::Picture PendingWork::picture(LoopId except, const std::vector<int>& ownFds) {
  Board& b = board();
  Picture p;
  std::vector<pollfd> waitingOn;
  // The waits the descriptors below belong to, by loop.
  std::vector<std::pair<LoopId, uint64_t>> waits;
  {
    std::lock_guard lock(b.mutex);
    p.settled = b.workInFlight <= 0;
    for (auto& [id, loop] : b.loops) {
      if (id == except) continue;
      if (!loop.idle) p.settled = false;
      p.nextTimer = std::min(p.nextTimer, loop.nextTimer);
      p.watchesFiles = p.watchesFiles || !loop.fds.empty();
      if (p.settled) {
        // A descriptor listed without events is there for the comparison of sockets below only.
        for (const WatchedFd& watched : loop.fds) waitingOn.push_back(pollfd{watched.fd, watched.events, 0});
        waits.emplace_back(id, loop.waits);
      }
    }
    for (auto& [id, deadline] : b.blockedDeadlines) p.nextTimer = std::min(p.nextTimer, deadline);
  }
  // An idle loop whose wait is about to return (an answer on its socket, a wake-up) is not settled:
  // the step would otherwise move time between a request and its answer. A descriptor closed since
  // it was reported shows as ready too, which only holds the step until that loop reports again.
  if (p.settled && !waitingOn.empty()) {
    int ready;
    std::vector<pollfd> asked;
    for (const pollfd& fd : waitingOn) {
      if (fd.events != 0) asked.push_back(fd);
    }
    do {
      ready = ::poll(asked.data(), asked.size(), 0);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0) p.settled = false;
  }
  // Bytes between two sockets of this process are not always readable when send() returns: on a
  // loaded machine the kernel hands them over a little later. Until it has, the receiving loop looks
  // idle with nothing to read, so both ends are compared.
  if (p.settled) {
    std::vector<int> sockets(ownFds.begin(), ownFds.end());
    for (const pollfd& fd : waitingOn) sockets.push_back(fd.fd);
    if (loopbackBytesInFlight(sockets)) p.settled = false;
  }
  // The descriptors were looked at after the lock was let go. A loop that woke meanwhile may already
  // have taken the request or answer off its socket and be working on it, which the look above
  // cannot tell from nothing having come: only a loop still in the wait it was seen in is idle.
  if (p.settled && !waits.empty()) {
    std::lock_guard lock(b.mutex);
    for (const auto& [id, count] : waits) {
      auto it = b.loops.find(id);
      if (it != b.loops.end() && (!it->second.idle || it->second.waits != count)) p.settled = false;
    }
  }
  return p;
}

void PendingWork::watchForTesting(std::function<void()> tell) {
  Watcher& w = watcher();
  std::lock_guard lock(w.mutex);
  w.set.store(static_cast<bool>(tell), std::memory_order_release);
  w.tell = tell ? std::make_shared<const std::function<void()>>(std::move(tell)) : nullptr;
}

PendingWork::PollingThread::PollingThread() : id_(enterLoop(nullptr)) {}

PendingWork::PollingThread::~PollingThread() { leaveLoop(id_); }

void PendingWork::PollingThread::idle(std::vector<WatchedFd> fds, TimeInterval nextDeadline) {
  loopIdle(id_, nextDeadline, std::move(fds));
}

void PendingWork::PollingThread::busy() { loopBusy(id_); }

// A stepper must see a thread going into or out of a timed wait either still (or again) at work or
// offering its deadline, never neither: in between, the board would look settled with nothing due,
// and a step would run to its end past the deadline. So the deadline and the work it stands for
// change places in one step of the board, in both directions.
PendingWork::ClockBlock PendingWork::blockOnClock(TimeInterval deadline) {
  ClockBlock block;
  if (unitDepth > 0) {
    block.unit = true;
  } else if (!loopStack.empty()) {
    block.loop = loopStack.back();
  }
  block.active = true;
  std::vector<std::function<void()>> wakes;
  {
    BoardChange change;
    Board& b = change.board();
    block.id = b.nextBlockId++;
    b.blockedDeadlines.emplace(block.id, deadline);
    if (block.unit) {
      --b.workInFlight;
      wakes = stepperWakes(b);
    } else if (block.loop != 0 && loopIdleLocked(b, block.loop, kWaitForever, {})) {
      // A loop blocked in a timed wait waits for time itself; it offers no timer of its own meanwhile.
      wakes = stepperWakes(b, block.loop);
    }
  }
  callAll(wakes);
  return block;
}

void PendingWork::unblock(ClockBlock& block) {
  if (!block.active) return;
  block.active = false;
  BoardChange change;
  Board& b = change.board();
  b.blockedDeadlines.erase(block.id);
  if (block.unit) {
    ++b.workInFlight;
  } else if (block.loop != 0) {
    loopBusyLocked(b, block.loop);
  }
}

}  // namespace tavi
