// The local navigation and log-upload server for scripts/run: points the client at the chat server
// given as "host:port", prints "port <n>" and serves until killed.
//
//   navi_peer 127.0.0.1:<chat port>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "peers/chat/navi_peer.h"

int main(int argc, char** argv) {
  const std::string chat = argc > 1 ? argv[1] : "";
  const size_t colon = chat.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == chat.size()) {
    std::fprintf(stderr, "usage: navi_peer <chat host>:<chat port>\n");
    return 2;
  }
  // Blocked before the server's threads start, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  chatpeer::NaviPeer peer;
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
