// Serves canned JSON fixtures over HTTP on 127.0.0.1 until interrupted, for trying the client by hand.
//
//   http_peer [--fixtures FILE] [--https FOLDER]
//
// Prints "port <n>" on the first line of standard output, as every local server does (it serves
// http://127.0.0.1:<n>, or https with --https). With --https it makes a test CA and a server
// certificate in FOLDER (which must exist) and prints "ca <path>" on the second line.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "peers/http/http_peer.h"
#include "peers/http/peer_certificates.h"

int main(int argc, char** argv) {
  std::string fixtures;
  std::string httpsFolder;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fixtures") == 0 && i + 1 < argc) {
      fixtures = argv[++i];
    } else if (std::strcmp(argv[i], "--https") == 0 && i + 1 < argc) {
      httpsFolder = argv[++i];
    } else {
      std::fprintf(stderr, "usage: http_peer [--fixtures FILE] [--https FOLDER]\n");
      return 2;
    }
  }

  // Block the stop signals before any thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  tavi::HttpPeer::Options options;
  std::string caPath;
  if (!httpsFolder.empty()) {
    auto certificates = tavi::PeerCertificates::create(httpsFolder);
    if (!certificates) {
      std::fprintf(stderr, "http_peer: cannot make certificates in %s\n", httpsFolder.c_str());
      return 1;
    }
    options.certificatePath = certificates->serverCertificatePath;
    options.privateKeyPath = certificates->serverKeyPath;
    caPath = certificates->caCertificatePath;
  }
  tavi::HttpPeer peer(options);
  if (!peer.isRunning()) {
    std::fprintf(stderr, "http_peer: cannot listen\n");
    return 1;
  }
  if (!fixtures.empty() && !peer.loadFixtureFile(fixtures)) {
    std::fprintf(stderr, "http_peer: cannot read fixtures from %s\n", fixtures.c_str());
    return 1;
  }
  std::printf("port %d\n", peer.port());
  if (!caPath.empty()) std::printf("ca %s\n", caPath.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::fprintf(stderr, "http_peer: %zu requests served\n", peer.requestCount());
  return 0;
}
