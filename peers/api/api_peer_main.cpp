// Serves the operator API and the open API on 127.0.0.1 until interrupted, with the demo users, the
// demo market and the fixtures, for trying the client by hand.
//
//   api_peer [--https] [--fixtures FILE] [--port N] [--groups URL] [--tokens FILE] [--friendships FILE]
//            [--accounts FILE] [--friend-settings FILE] [--kept-groups FILE] [--channels FILE]
//            [--ranking-likes FILE] [--desks FILE] [--inquiries FILE] [--registered-users FILE]
//            [--certificates FOLDER]
//
// With --tokens, the sign-ins the server issues are kept in FILE (readable by its owner only), and the
// key their tokens are signed with in FILE.key, read again at the next start, so a client that kept
// its sign-in stays signed in over a restart and one whose sign-in was replaced is still told so.
// With --friendships, so are the friendships, friend requests and match words the users make, so a restarted
// server lists the friends a client kept and offers no request it already accepted. With --accounts,
// so are the numbers, passwords, profiles, settings, outside accounts and watch lists the users
// change, and the
// avatars and covers they choose (each picture in a file beside FILE), and
// with --friend-settings the remarks they give one another and their subscriptions to one another's
// trades. With --kept-groups, so are the groups they make, join, leave and rename (each group's
// picture beside FILE), told again to the chat server's group service at the next start; with
// --channels, the news channels they subscribe to, the pushes they turn on and the articles they
// upvote; with --ranking-likes, the upvotes they give one another on the daily income ranking; with
// --desks, their trading accounts as they trade (cash, positions, orders and deals); with --inquiries,
// the inquiries they start, delete, pay for, hear, answer (each reply's voice beside FILE) and
// upvote, and the points they spend on them; with --registered-users, the users registered in the
// run, with what they change as --accounts keeps it for the world's users (each picture in a file beside
// FILE), their trading accounts kept with --desks.
//
// With --groups, the groups the demo users make and change are told to the chat server's group
// service at URL, with the key in the environment's TAVI_GROUP_SERVICE_KEY (kept off the command
// line, which every user of the machine can read).
//
// With --https and --certificates, the certificates are those FOLDER (which must exist) holds from the
// last run while they still serve, else new ones left there: a client that trusted the last run's CA
// trusts this one.
//
// The port is taken when it is free; otherwise the system picks one.
// Prints "port N" on the first line of standard output and the base URL on the second; with --https
// the path of the CA to trust on the third; then "demo user <mobile> given|chosen": the number the
// world's first user signs in with, as the kept accounts were settled, and whether the password is
// the world's or one chosen in an earlier run.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "peers/api/api_peer.h"

int main(int argc, char** argv) {
  tavi::ApiPeer::Options options;
  std::string groupService;
  // The options that take a value of text: a file, or the group service's address.
  const std::pair<const char*, std::string*> texts[] = {
      {"--fixtures", &options.fixturesPath},      {"--groups", &groupService},
      {"--tokens", &options.tokensPath},          {"--friendships", &options.friendshipsPath},
      {"--accounts", &options.accountsPath},      {"--friend-settings", &options.friendSettingsPath},
      {"--registered-users", &options.registeredUsersPath},
      {"--kept-groups", &options.groupsPath},     {"--channels", &options.channelsPath},
      {"--ranking-likes", &options.rankingPath},  {"--desks", &options.desksPath},
      {"--inquiries", &options.inquiriesPath},    {"--certificates", &options.certificateFolder},
  };
  for (int i = 1; i < argc; ++i) {
    const auto text = std::find_if(std::begin(texts), std::end(texts),
                                   [&](const auto& option) { return std::strcmp(argv[i], option.first) == 0; });
    if (std::strcmp(argv[i], "--https") == 0) {
      options.https = true;
    } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else if (text != std::end(texts) && i + 1 < argc) {
      *text->second = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: api_peer [--https] [--fixtures FILE] [--port N] [--groups URL] [--tokens FILE] "
                   "[--friendships FILE] [--accounts FILE] [--friend-settings FILE] [--kept-groups FILE] "
                   "[--channels FILE] [--ranking-likes FILE] [--desks FILE] [--inquiries FILE] "
                   "[--registered-users FILE] "
                   "[--certificates FOLDER]\n");
      return 2;
    }
  }
  const char* key = std::getenv("TAVI_GROUP_SERVICE_KEY");
  const std::string groupKey = key ? key : "";
  if (!groupService.empty() && groupKey.empty()) {
    std::fprintf(stderr, "api_peer: --groups needs the service's key in TAVI_GROUP_SERVICE_KEY\n");
    return 2;
  }

  // Block the stop signals before any thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  tavi::ApiPeer peer(options);
  if (!peer.isRunning() || (options.https && peer.caCertificatePath().empty())) {
    std::fprintf(stderr, "api_peer: cannot serve\n");
    return 1;
  }
  // A person trying the client signs in with outside accounts the demo users bind and keep.
  peer.useDemoOutsideAccounts();
  // The trade tab trades on the demo users' desks as the demo world gives them, priced from its
  // market, which the quote server serves.
  peer.useTradeDesk();
  if (!groupService.empty()) peer.tellGroupService(groupService, groupKey);
  std::printf("port %d\n%s\n", peer.port(), peer.baseUrl().c_str());
  if (options.https) std::printf("%s\n", peer.caCertificatePath().c_str());
  // Whom scripts/run names: the number the kept accounts were settled on here, not worked out again.
  if (const auto demo = peer.firstUserSignIn(); !demo.mobile.empty()) {
    std::printf("demo user %s %s\n", demo.mobile.c_str(), demo.chosenPassword ? "chosen" : "given");
  }
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::fprintf(stderr, "api_peer: %zu requests served\n", peer.requestCount());
  return 0;
}
