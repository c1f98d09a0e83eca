// The local navigation and log-upload server for scripts/run: points the client at the chat server
// given as "host:port", prints "port <n>" and serves until killed. The port is taken when it is
// free; otherwise the system picks one.
//
//   navi_peer [--port N] 127.0.0.1:<chat port>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peers/chat/navi_peer.h"

int main(int argc, char** argv) {
  int port = 0;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--port") == 0) {
    port = std::atoi(argv[2]);
    first = 3;
  }
  const std::string chat = argc > first ? argv[first] : "";
  const size_t colon = chat.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == chat.size()) {
    std::fprintf(stderr, "usage: navi_peer [--port N] <chat host>:<chat port>\n");
    return 2;
  }
  // Blocked before the server's threads start, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  chatpeer::NaviPeer peer(port);
  if (!peer.isRunning()) {
    std::fprintf(stderr, "navi_peer: cannot listen\n");
    return 1;
  }
  peer.setChatServer(chat);
  std::printf("port %d\n", peer.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
