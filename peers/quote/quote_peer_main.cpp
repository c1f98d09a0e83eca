// The local quote server for scripts/run: serves the shipped template set and the demo market on
// 127.0.0.1, on the port given as the first argument when it is free (else, and for 0 or none, on
// one the OS picks), and prints "port <n>" as every local server does.
// The application key and secret are the application's settings (resources/Info.plist).
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"

namespace {

// The client's current environment ("Q7ServerAppKey", …) first, so both ends read one value.
std::string setting(const char* environmentKey, const char* key) {
  if (auto value = tavi::Bundle::main().currentEnvironmentString(environmentKey)) return *value;
  const tavi::PlistValue* value = tavi::Bundle::main().objectForInfoDictionaryKey(key);
  return value && value->isString() ? value->asString() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  quotepeer::QuotePeer::Options options;
  options.appSecret = setting("Q7ServerAppSecret", "Q7AppSecret");
  options.appKey = setting("Q7ServerAppKey", "Q7AppKey");
  if (options.appSecret.empty()) {
    std::fprintf(stderr, "quote_peer: no Q7AppSecret in %s/Info.plist\n", tavi::Bundle::main().resourcePath().c_str());
    return 1;
  }
  // Blocked before the peer's threads start, so only sigwait below takes them: a stop signal handled
  // by another thread would leave the main thread waiting for ever.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  quotepeer::QuotePeer peer(std::move(options));
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  if (!peer.start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "quote_peer: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("port %u\n", peer.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  peer.stop();
  return 0;
}
