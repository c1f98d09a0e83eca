// The local chat server for scripts/run: listens on the port given as the first argument when it is
// free (else, and for 0 or none, on one the system picks), prints "port <n>" and serves until
// killed. The scramble key is the application's setting (resources/Info.plist, "ZCChatScrambleKey");
// the user it acknowledges is the demo world's first, the one scripts/run names, so the chat's user is
// the API's.
//
//   chat_peer [port]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "peers/chat/chat_peer.h"
#include "peers/demo/demo_world.h"
#include "platform/foundation/bundle.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseKey(const std::string& hex, chatpeer::ScrambleKey& key) {
  if (hex.size() != 16) return false;
  for (size_t i = 0; i < 8; ++i) {
    const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    key[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const tavi::PlistValue* setting = tavi::Bundle::main().objectForInfoDictionaryKey("ZCChatScrambleKey");
  chatpeer::ScrambleKey key{};
  if (setting == nullptr || !setting->isString() || !ParseKey(setting->asString(), key)) {
    std::fprintf(stderr, "chat_peer: no valid ZCChatScrambleKey in %s/Info.plist\n",
                 tavi::Bundle::main().resourcePath().c_str());
    return 1;
  }
  // Blocked before the peer's thread starts, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  chatpeer::ChatServerPeer peer(key);
  if (!demo::World::shipped().users.empty()) {
    chatpeer::Behaviour behaviour = peer.CurrentBehaviour();
    behaviour.userId = std::to_string(demo::World::shipped().users.front().id);
    peer.SetBehaviour(behaviour);
  }
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  if (!peer.Start(static_cast<uint16_t>(port > 0 && port < 65536 ? port : 0))) {
    std::fprintf(stderr, "chat_peer: cannot listen\n");
    return 1;
  }
  std::printf("port %u\n", peer.Port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  peer.Stop();
  return 0;
}
