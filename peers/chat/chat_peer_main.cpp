// The local chat server for scripts/run: a hub for any number of clients, each signed in as the user
// whose token the operator's server told it (through its group service), with a media store for
// pictures and voices, holding the demo world's groups and the conversations its first user finds,
// an inquiry among them (chat_run_world.h), all started as chat_run_server.h does. Listens on the
// port given as the first argument when it is free (else, and for 0 or none, on one the system
// picks), prints "port <n>", then "upload 127.0.0.1:<m>" (the media store, for the navigation server
// to name), then "groups http://127.0.0.1:<g> <key>" (the group service and the key the operator's
// server presents to it, group_service.h), and serves until killed. The scramble key is the
// application's setting (resources/Info.plist, "ZCChatScrambleKey").
//
//   chat_peer [port] [--media-port N] [--media FOLDER] [--messages FILE] [--tokens FILE]
//
// The media store listens on --media-port when it is free, and keeps what is uploaded to it in
// FOLDER, where the next run finds it: a client's kept messages name their pictures and voices by the
// store's address, which stays good when both are given again. The messages clients sent that a
// receiver was not handed yet (someone not signed in) are kept in FILE, and handed over after the
// next start (ChatHub::Keeping). The chat tokens the operator's server told it for the demo world's
// users are kept in the --tokens FILE: a client that kept its sign-in is signed in again from the
// server's first moment, before the operator's server, started after it, tells them again.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peers/chat/chat_run_server.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"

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
  int port = 0;
  chatpeer::ChatRunServer::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--media-port") == 0 && i + 1 < argc) {
      options.media.port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--media") == 0 && i + 1 < argc) {
      options.media.folder = argv[++i];
    } else if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) {
      options.messagesFile = argv[++i];
    } else if (std::strcmp(argv[i], "--tokens") == 0 && i + 1 < argc) {
      options.tokensFile = argv[++i];
    } else if (i == 1 && argv[i][0] != '-') {
      port = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr,
                   "usage: chat_peer [port] [--media-port N] [--media FOLDER] [--messages FILE] [--tokens FILE]\n");
      return 2;
    }
  }
  options.port = static_cast<uint16_t>(port > 0 && port < 65536 ? port : 0);
  options.picturesFolder = tavi::sourceTreePath(CHAT_RUN_PICTURES);
  options.contentPath = tavi::sourceTreePath(CHAT_RUN_INQUIRIES);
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
  std::string error;
  const auto server = chatpeer::ChatRunServer::Start(key, options, &error);
  if (!server) {
    std::fprintf(stderr, "chat_peer: %s\n", error.c_str());
    return 1;
  }
  std::fputs(server->Announcement().c_str(), stdout);
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
