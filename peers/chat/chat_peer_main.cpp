// The local chat server for scripts/run: a hub for any number of clients, each signed in as the user
// whose token the operator's server told it (through the group service below), with a media store for pictures and voices, holding the demo world's groups and
// the conversations its first user finds, an inquiry among them (chat_run_world.h). Listens on the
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
#include <ctime>
#include <random>
#include <string>

#include "peers/chat/chat_hub.h"
#include "peers/chat/chat_run_world.h"
#include "peers/chat/group_service.h"
#include "peers/chat/upload_peer.h"
#include "peers/demo/demo_world.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 hex digits from the system's random source: a key of this run that nothing else can guess.
std::string RandomKey() {
  std::random_device source;
  static const char kDigits[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(kDigits[source() & 15]);
  return key;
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
  chatpeer::UploadPeer::Keeping mediaKeeping;
  chatpeer::ChatHub::Keeping hubKeeping;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--media-port") == 0 && i + 1 < argc) {
      mediaKeeping.port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--media") == 0 && i + 1 < argc) {
      mediaKeeping.folder = argv[++i];
    } else if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) {
      hubKeeping.file = argv[++i];
    } else if (std::strcmp(argv[i], "--tokens") == 0 && i + 1 < argc) {
      hubKeeping.tokensFile = argv[++i];
    } else if (i == 1 && argv[i][0] != '-') {
      port = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr,
                   "usage: chat_peer [port] [--media-port N] [--media FOLDER] [--messages FILE] [--tokens FILE]\n");
      return 2;
    }
  }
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
  // Only the world's users are there in every run: one registered in a run is gone in the next, and
  // another may take the id.
  for (const auto& user : demo::World::shipped().users) hubKeeping.tokenUsers.insert(std::to_string(user.id));
  // Made first: what waited from the last run comes before this run's own messages.
  chatpeer::ChatHub hub(key, hubKeeping);
  chatpeer::UploadPeer media(chatpeer::UploadPeer::Limits{}, mediaKeeping);
  if (!media.isRunning()) {
    std::fprintf(stderr, "chat_peer: the media store cannot listen\n");
    return 1;
  }
  // Only whom the operator's server signed in: it tells each chat token it issues through the group
  // service below.
  hub.TrustOnlyGivenTokens();
  // A token of this run's own: nothing but this server's store ever sees it.
  const std::string uploadToken = RandomKey();
  media.setExpectedToken(uploadToken);
  hub.SetMediaStore(media.baseUrl(), uploadToken);
  // The client keeps its store between runs and takes a UID it has seen for a copy.
  hub.SetUidPrefix("run" + std::to_string(std::time(nullptr)) + "-");
  if (!hub.Start(static_cast<uint16_t>(port > 0 && port < 65536 ? port : 0))) {
    std::fprintf(stderr, "chat_peer: cannot listen\n");
    return 1;
  }
  // The operator's server tells the hub of the groups its users make and change.
  chatpeer::GroupService groups(hub, RandomKey());
  if (!groups.isRunning()) {
    std::fprintf(stderr, "chat_peer: the group service cannot listen\n");
    return 1;
  }
  const std::string pictures = tavi::sourceTreePath(CHAT_RUN_PICTURES);
  if (!chatpeer::SeedRunWorld(hub, media, demo::World::shipped(), pictures)) {
    std::fprintf(stderr, "chat_peer: the demo world's conversations are incomplete (pictures in %s)\n",
                 pictures.c_str());
  }
  // The discover content's running inquiries put to the demo user wait in their askers' conversations.
  (void)chatpeer::SeedRunInquiries(hub, demo::World::shipped(), tavi::sourceTreePath(CHAT_RUN_INQUIRIES),
                                   std::time(nullptr));
  std::printf("port %u\nupload %s\ngroups %s %s\n", hub.Port(), media.hostAndPort().c_str(), groups.baseUrl().c_str(),
              groups.key().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  hub.Stop();
  return 0;
}
