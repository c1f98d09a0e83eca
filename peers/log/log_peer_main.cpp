// The local log-storage service for scripts/run: serves HTTPS on 127.0.0.1 until interrupted.
//
//   log_peer [--certificates FOLDER [--port N]]
//
// Prints "port N" on the first line of standard output and the certificate authority to trust on
// the second. The certificates go into FOLDER (which must exist), where the last run's are used again
// while they still serve, else into a temporary folder. The port is taken when it is free;
// otherwise the system picks one.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "peers/log/log_peer.h"

int main(int argc, char** argv) {
  std::string folder;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--certificates") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: log_peer [--certificates FOLDER [--port N]]\n");
      return 2;
    }
  }
  // Blocked before the peer's threads start, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto peer = folder.empty() ? std::make_unique<logpeer::LogPeer>() : std::make_unique<logpeer::LogPeer>(folder, port);
  if (!peer->isRunning()) {
    std::fprintf(stderr, "log_peer: cannot listen\n");
    return 1;
  }
  std::printf("port %d\n%s\n", peer->port(), peer->caCertificatePath().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  std::fprintf(stderr, "log_peer: %zu posts received\n", peer->postCount());
  return 0;
}
