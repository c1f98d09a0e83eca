// A request handler that races on purpose, for the ThreadSanitizer build: two handlers write one
// plain int at once. The test around it passes only when the race is reported, so the suppressions
// kept for the HTTP library's own frames cannot hide a race in a handler again.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "peers/http/http_peer.h"

namespace {

std::atomic<int> inside{0};

// Waits (relaxed, so the wait itself orders nothing) until a second handler is inside too, at most a
// few seconds, then writes.
void CountInTheHandler(int& count) {
  inside.fetch_add(1, std::memory_order_relaxed);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (inside.load(std::memory_order_relaxed) < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  ++count;
}

}  // namespace

int main() {
  int count = 0;
  tavi::HttpPeer peer;
  if (!peer.isRunning()) return 2;
  peer.on("GET", "/count", [&count](const tavi::PeerRequest&) {
    CountInTheHandler(count);
    return tavi::PeerAnswer::text("ok", "text/plain");
  });
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&peer] {
      httplib::Client client("127.0.0.1", peer.port());
      client.set_read_timeout(10, 0);
      // The race is in the server; what each answer says is checked by the count afterwards.
      for (int j = 0; j < 4; ++j) (void)client.Get("/count");
    });
  }
  for (auto& client : clients) client.join();
  peer.stop();
  std::printf("%d requests counted\n", count);
  return 0;
}
