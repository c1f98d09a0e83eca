// Binding a local server's listening socket to the port it had last time, so addresses written into
// a run's settings (and answers the client cached from the last run) stay right across runs.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

namespace tavi {

// Binds `server` to 127.0.0.1:`port` when that port is free, else (and for port 0) to a port the
// system picks. Returns the port bound, or -1. The socket holds its port alone: the library's own
// option would let a second server share a port another one still listens on.
inline int bindPreferringPort(httplib::Server& server, int port) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port > 0 && port < 65536 && server.bind_to_port("127.0.0.1", port)) return port;
  const int any = server.bind_to_any_port("127.0.0.1");
  return any > 0 ? any : -1;
}

}  // namespace tavi
