// Bare TCP sockets on 127.0.0.1 for tests that play one end of a connection by hand: a listener on
// a port the system picks, a blocking client, and whole reads and writes. Header-only, so a test of
// any folder may use it without linking the network library. Every socket returned is the
// caller's to close; none of these functions keeps state, so any thread may call them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavi {

inline sockaddr_in loopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listening socket on 127.0.0.1 with `backlog`; its port goes to `port`. -1 on failure.
inline int listenOnLoopback(int backlog, uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = loopbackAddress(0);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// A blocking socket connected to 127.0.0.1:`port`. -1 when the connect fails.
inline int connectToLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = loopbackAddress(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads of `fd` give up after `seconds`: a server that stops answering fails a read instead of
// hanging the test.
inline void setReadLimit(int fd, int seconds) {
  const timeval limit{seconds, 0};
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// connectToLoopback, with setReadLimit.
inline int connectWithReadLimit(uint16_t port, int seconds) {
  const int fd = connectToLoopback(port);
  setReadLimit(fd, seconds);
  return fd;
}

// Blocks until `n` bytes came or the other end closed (or the read failed, its read limit ran out);
// returns what came, so a short answer shows as a shorter text rather than a hang. `ended`, when
// given, tells whether a short answer stopped at the end of the stream.
inline std::string readUpTo(int fd, size_t n, bool* ended = nullptr) {
  std::string out(n, '\0');
  size_t got = 0;
  if (ended) *ended = false;
  while (got < n) {
    const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
    if (r == 0 && ended) *ended = true;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

// Whether the other end has closed the connection by now, without waiting.
inline bool closedByPeerNow(int fd) {
  pollfd polled{fd, POLLRDHUP, 0};
  return ::poll(&polled, 1, 0) > 0 && (polled.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Writes every byte; false when the connection failed first (never raises SIGPIPE).
inline bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

// A blocking client connected to 127.0.0.1:`port` for as long as it lives; with `readLimitSeconds`,
// its reads give up after that long.
class LoopbackClient {
 public:
  explicit LoopbackClient(uint16_t port, int readLimitSeconds = 0)
      : fd_(readLimitSeconds > 0 ? connectWithReadLimit(port, readLimitSeconds) : connectToLoopback(port)) {}
  ~LoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool write(std::string_view bytes) { return writeAll(fd_, bytes); }
  std::string read(size_t n) { return readUpTo(fd_, n, &ended_); }
  // Whether the last read came short at the end of the stream, not at its read limit.
  bool ended() const { return ended_; }

 private:
  int fd_;
  bool ended_ = false;
};

// A listener whose accept queue is already full, so that a further connect to its port stays half
// open: the way to test a connect time-out. Some kernels complete the handshake anyway; a test
// checks that its connect is still pending before relying on it. Closes every socket it made.
class FullLoopbackListener {
 public:
  FullLoopbackListener() {
    listener_ = listenOnLoopback(0, &port_);
    if (listener_ < 0) return;
    const sockaddr_in address = loopbackAddress(port_);
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) continue;
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      fillers_.push_back(fd);
    }
  }
  ~FullLoopbackListener() {
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  FullLoopbackListener(const FullLoopbackListener&) = delete;
  FullLoopbackListener& operator=(const FullLoopbackListener&) = delete;

  bool valid() const { return listener_ >= 0; }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace tavi
