// The listening socket of a local server that keeps its port across runs: the port it had last time
// when that port is free, else one the system picks. Header-only, for the servers that manage their
// own sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace peers {

// A socket listening on 127.0.0.1:`port` (0: a port the system picks), or -1. `flags` go to
// socket() beside SOCK_STREAM (SOCK_CLOEXEC, ...). The port bound goes to `bound`.
inline int listenOnLoopbackPort(uint16_t port, int backlog, int flags, uint16_t* bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
  if (fd < 0) return -1;
  // A port the last run used may still have connections waiting out their close.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // With the reuse option a clash with a listening socket may only show at listen().
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *bound = ntohs(address.sin_port);
  return fd;
}

// The same on `port` when it is free, else on a port the system picks. The caller closes it.
inline int listenPreferringPort(uint16_t port, int backlog, int flags, uint16_t* bound) {
  const int fd = port != 0 ? listenOnLoopbackPort(port, backlog, flags, bound) : -1;
  return fd >= 0 ? fd : listenOnLoopbackPort(0, backlog, flags, bound);
}

}  // namespace peers
