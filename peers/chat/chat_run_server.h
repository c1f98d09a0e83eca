// The run's chat server as chat_peer starts it, apart from its arguments and its signals: the hub
// over the kept files (the messages waiting, the chat tokens), trusting only the tokens the operator's
// server tells it, its media store and group service, and then the demo world (chat_run_world.h)
// over what the kept files held. Made here so that a start on a kept home is what a test starts too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "peers/chat/chat_hub.h"
#include "peers/chat/group_service.h"
#include "peers/chat/upload_peer.h"

namespace chatpeer {

class ChatRunServer {
 public:
  struct Options {
    uint16_t port = 0;  // asked for first; another when it is taken (and for 0)
    UploadPeer::Keeping media;
    std::string messagesFile;  // ChatHub::Keeping::file
    std::string tokensFile;    // ChatHub::Keeping::tokensFile, for the demo world's users
    std::string picturesFolder;  // the run world's chart (SeedRunWorld)
    std::string contentPath;     // the discover content whose running inquiries wait (SeedRunInquiries)
  };

  // Serving once made: the hub, the media store and the group service listen, and the world is in.
  // Nothing and `*error` set when one of them cannot listen; a world whose pictures cannot be read
  // still starts (said on standard error), as the hub then holds the groups and the words alone.
  [[nodiscard]] static std::unique_ptr<ChatRunServer> Start(const ScrambleKey& key, const Options& options, std::string* error);
  ~ChatRunServer();
  ChatRunServer(const ChatRunServer&) = delete;
  ChatRunServer& operator=(const ChatRunServer&) = delete;

  ChatHub& hub() { return hub_; }
  UploadPeer& media() { return media_; }
  GroupService& groups() { return *groups_; }
  // The lines scripts/run reads: "port <n>", "upload 127.0.0.1:<m>", "groups <address> <key>".
  std::string Announcement() const;

 private:
  ChatRunServer(const ScrambleKey& key, const Options& options);

  ChatHub hub_;
  UploadPeer media_;
  std::unique_ptr<GroupService> groups_;
};

}  // namespace chatpeer
