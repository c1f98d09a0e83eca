// Shared by the fuzz targets of the local servers: one request over loopback to a server running in
// the fuzzing process, and its answer. A server that goes down, hangs, or lets an exception out of a
// handler (the library turns it into a 500 naming it) is a fault, and stops the run.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/net/loopback_testing.h"

namespace fuzz {

// What the server answered to `request`, sent whole and followed by the end of the client's side.
// Aborts when no answer, and no close, comes within a generous time. libFuzzer's timers interrupt
// system calls: each is taken up again.
inline std::string exchange(int port, std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = tavi::loopbackAddress(static_cast<uint16_t>(port));
  if (fd < 0) std::abort();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    pollfd connecting{fd, POLLOUT, 0};
    int error = errno == EINTR ? 0 : errno;
    socklen_t length = sizeof error;
    while (error == 0 && ::poll(&connecting, 1, 30000) < 0 && errno == EINTR) {
    }
    if (error != 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) std::abort();
  }
  const timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // A server that closes early refuses the rest of the request: what it answered is still read.
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) std::abort();  // neither an answer nor a close
    break;
  }
  ::close(fd);
  return answer;
}

// A request that the server reads whole must be answered, and never with an escaped exception. What
// came instead is printed before the run stops.
inline void expectAnswered(const std::string& answer) {
  const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  if (answer.rfind("HTTP/1.1 ", 0) == 0 && head.find("EXCEPTION_WHAT") == std::string::npos) return;
  std::fprintf(stderr, "not answered as it should be (%zu bytes, last error %s):\n%s\n", answer.size(),
               std::strerror(errno), head.c_str());
  std::abort();
}

inline std::string post(std::string_view path, std::string_view body, std::string_view extraHeaders = {}) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         std::string(extraHeaders) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

}  // namespace fuzz
