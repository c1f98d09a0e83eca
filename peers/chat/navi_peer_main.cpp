// The local navigation and log-upload server for scripts/run: points the client at the chat server
// given as "host:port" (and at the media store given with --upload), prints "port <n>" and serves
// until killed. The port is taken when it is free; otherwise the system picks one.
//
//   navi_peer [--port N] [--upload 127.0.0.1:<media port>] 127.0.0.1:<chat port>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peers/chat/navi_peer.h"

int main(int argc, char** argv) {
  int port = 0;
  std::string upload;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    if (std::strcmp(argv[first], "--port") == 0) {
      port = std::atoi(argv[first + 1]);
    } else if (std::strcmp(argv[first], "--upload") == 0) {
      upload = argv[first + 1];
    } else {
      break;
    }
  }
  const std::string chat = argc > first ? argv[first] : "";
  const size_t colon = chat.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == chat.size()) {
    std::fprintf(stderr, "usage: navi_peer [--port N] [--upload <host>:<port>] <chat host>:<chat port>\n");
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
  if (!upload.empty()) peer.setUploadServer(upload);
  std::printf("port %d\n", peer.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
