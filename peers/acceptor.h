// Taking connections off a local server's listening socket without spinning when the process is out
// of descriptors. accept() then fails and leaves the connection queued, so the socket stays readable:
// a loop that polls it again at once wakes for ever at full speed and starves the clients it has.
// Header-only, like the servers' port keeping.
#pragma once

#include <errno.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/clock.h"

namespace peers {

// Pokes an eventfd a polling loop watches whenever the installed clock changes, for as long as it
// lives: a loop whose deadlines read a manual clock looks at them again when a test moves it. A
// listener call still under way when it goes pokes nothing.
class ClockPoker {
 public:
  explicit ClockPoker(int wakeFd) : waker_(std::make_shared<Waker>(wakeFd)) {
    listener_ = tavi::Clock::addChangeListener([waker = waker_] {
      std::lock_guard lock(waker->mutex);
      if (waker->fd < 0) return;
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(waker->fd, &one, sizeof one);
    });
  }
  ~ClockPoker() {
    tavi::Clock::removeChangeListener(listener_);
    std::lock_guard lock(waker_->mutex);
    waker_->fd = -1;
  }
  ClockPoker(const ClockPoker&) = delete;
  ClockPoker& operator=(const ClockPoker&) = delete;

 private:
  struct Waker {
    explicit Waker(int wakeFd) : fd(wakeFd) {}
    std::mutex mutex;
    int fd;
  };
  std::shared_ptr<Waker> waker_;
  tavi::Clock::ListenerId listener_ = 0;
};

// A poll time-out in milliseconds (-1: none), shortened to wake at `deadline` by the installed clock;
// unchanged under a manual clock, whose moves wake the loop instead (see ClockPoker below).
inline int pollTimeoutUntil(int timeoutMs, tavi::TimeInterval deadline) {
  const tavi::Clock& clock = tavi::Clock::current();
  if (clock.isManual() || !(deadline < std::numeric_limits<tavi::TimeInterval>::infinity())) return timeoutMs;
  const double left = std::max(0.0, deadline - clock.monotonic());
  const int ms = static_cast<int>(std::min<double>(std::ceil(left * 1000) + 1, INT_MAX));
  return timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
}

// Told of every accept() any server of the process tries, with its result and errno, on the
// server's thread: how a test counts a server's attempts. Any thread may set it at any time.
using AcceptWatcher = void (*)(int result, int error);
inline std::atomic<AcceptWatcher> acceptWatcher{nullptr};

// The accepting side of one server's polling thread, made on that thread and used by it alone;
// it must go before the descriptors it was given are closed.
//
// When descriptors run out, accepting pauses for kPauseSeconds by tavi::Clock: pollFd() leaves the
// listening socket out of the poll, pollTimeout() wakes the poll at the pause's end, and the queued
// connections are taken then, once descriptors are free again. Under a manual clock the pause ends
// when the clock is moved past it, and `wakeFd` (an eventfd the loop polls; -1 when the loop wakes on
// clock changes itself) is poked then.
class Acceptor {
 public:
  static constexpr tavi::TimeInterval kPauseSeconds = 0.1;

  Acceptor(int listenFd, int wakeFd) : listenFd_(listenFd), wakeFd_(wakeFd) {}
  ~Acceptor() { resume(); }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  // The descriptor to poll for POLLIN: the listening socket, or -1 (which poll skips) while paused.
  int pollFd() {
    if (paused() && tavi::Clock::current().monotonic() >= pauseEnd_) resume();
    return paused() ? -1 : listenFd_;
  }

  // The loop's own poll time-out in milliseconds (-1: none), shortened to the pause's end.
  int pollTimeout(int timeoutMs) const { return paused() ? pollTimeoutUntil(timeoutMs, pauseEnd_) : timeoutMs; }

  // A new connection, or -1 with errno set: none is waiting (EAGAIN), it went before it was taken
  // (ECONNABORTED), or descriptors ran out (EMFILE, ENFILE), and accepting pauses.
  int accept(int flags) {
    for (;;) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, flags);
      const int error = fd < 0 ? errno : 0;
      if (AcceptWatcher watcher = acceptWatcher.load()) watcher(fd, error);
      if (fd < 0 && error == EINTR) continue;
      if (fd < 0 && (error == EMFILE || error == ENFILE)) pause();
      errno = error;
      return fd;
    }
  }

  bool paused() const { return paused_; }

  // Accepting goes on at once: the server made room itself (closed a connection of its own).
  void resume() {
    paused_ = false;
    poker_.reset();
  }

 private:
  void pause() {
    pauseEnd_ = tavi::Clock::current().monotonic() + kPauseSeconds;
    if (paused_) return;
    paused_ = true;
    if (wakeFd_ >= 0) poker_.emplace(wakeFd_);
  }

  const int listenFd_;
  const int wakeFd_;
  bool paused_ = false;
  std::optional<ClockPoker> poker_;  // while paused
  tavi::TimeInterval pauseEnd_ = 0;
};

}  // namespace peers
