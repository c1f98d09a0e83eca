#include "peers/chat/chat_run_server.h"

#include <cstdio>
#include <ctime>

#include "peers/chat/chat_run_world.h"
#include "peers/demo/demo_world.h"
#include "peers/random_key.h"

namespace chatpeer {
namespace {

ChatHub::Keeping HubKeeping(const ChatRunServer::Options& options) {
  ChatHub::Keeping keeping;
  keeping.file = options.messagesFile;
  keeping.tokensFile = options.tokensFile;
  // Only the world's users are there in every run: one registered in a run is gone in the next, and
  // another may take the id.
  for (const auto& user : demo::World::shipped().users) keeping.tokenUsers.insert(std::to_string(user.id));
  return keeping;
}

}  // namespace

// The hub is made first: what waited from the last run comes before this run's own messages.
ChatRunServer::ChatRunServer(const ScrambleKey& key, const Options& options)
    : hub_(key, HubKeeping(options)), media_(UploadPeer::Limits{}, options.media) {}

ChatRunServer::~ChatRunServer() {
  groups_.reset();  // its requests reach the hub
  hub_.Stop();
}

std::unique_ptr<ChatRunServer> ChatRunServer::Start(const ScrambleKey& key, const Options& options,
                                                    std::string* error) {
  std::unique_ptr<ChatRunServer> server(new ChatRunServer(key, options));
  ChatHub& hub = server->hub_;
  UploadPeer& media = server->media_;
  if (!media.isRunning()) {
    *error = "the media store cannot listen";
    return nullptr;
  }
  // Only whom the operator's server signed in: it tells each chat token it issues through the group
  // service below.
  hub.TrustOnlyGivenTokens();
  // Each signed-in user is handed an upload token of their own, so that the store vouches for a
  // person's uploads, not for whatever every chat client sends.
  hub.SetMediaStore(media);
  // The client keeps its store between runs and takes a UID it has seen for a copy.
  hub.SetUidPrefix("run" + std::to_string(std::time(nullptr)) + "-");
  if (!hub.Start(options.port)) {
    *error = "cannot listen";
    return nullptr;
  }
  // The operator's server tells the hub of the groups its users make and change.
  server->groups_ = std::make_unique<GroupService>(hub, peers::randomKey());
  if (!server->groups_->isRunning()) {
    *error = "the group service cannot listen";
    return nullptr;
  }
  if (!SeedRunWorld(hub, media, demo::World::shipped(), options.picturesFolder)) {
    std::fprintf(stderr, "chat_peer: the demo world's conversations are incomplete (pictures in %s)\n",
                 options.picturesFolder.c_str());
  }
  // The discover content's running inquiries put to the demo user wait in their askers' conversations.
  (void)SeedRunInquiries(hub, demo::World::shipped(), options.contentPath, std::time(nullptr));
  return server;
}

std::string ChatRunServer::Announcement() const {
  return "port " + std::to_string(hub_.Port()) + "\nupload " + media_.hostAndPort() + "\ngroups " +
         groups_->baseUrl() + " " + groups_->key() + "\n";
}

}  // namespace chatpeer
