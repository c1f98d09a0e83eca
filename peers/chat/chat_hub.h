// ChatHub: a local chat server for several clients at once, as the client's end-to-end tests and
// scripts/run need it. Each connection signs in with a token and becomes that token's user; every
// message a client publishes is acknowledged (with the server's time and a UID of its own), recorded
// with its push text, and routed: a private message to its target user, a group message to the
// group's members but its sender. A group message from a user its known members do not list is
// refused (status kNotAMember in the acknowledgement) and goes nowhere. The sender a receiver sees is the connection's user, never
// anything the sending client wrote. A receiver that is connected gets the message pushed at once;
// every delivered message also waits in the receiver's inbox, so a pull after a reconnect finds it.
// The hub can also publish as the server (the trade dynamics the operator sends).
//
// Media: with SetMediaStore, "qnTkn" gets the store's upload token and "qnUrl" the download address
// of the key the query names (<store>/media/<key>), so every uploaded picture or voice can be fetched.
// A store that gives each user a token of their own hands a signed-in connection its user's (the
// same for each of the user's connections, a new one once SetUserToken replaced the user's sign-in)
// and one not signed in none: the store then tells one person's uploads from another's.
//
// Tokens: "zc-<user id>.<anything>" (the form the operator stand-in issues at sign-in) signs in that
// user, and SetToken adds others; a hub that trusts only given tokens (the run's chat server, told
// each user's token by the operator's server through its group service) takes only those. An
// unknown token is refused as the real server refuses one (CONNACK 4). A hub given
// Keeping::tokensFile keeps there the token SetUserToken gave each user of Keeping::tokenUsers, and
// takes them up when it is made: a client that kept its sign-in chats on as soon as the server is
// back, before the operator's server tells the tokens again, and a token a later sign-in replaced stays
// refused. The file is written whole, owner-only, before SetUserToken returns, one user a line:
//
//   {"user_id":"10086","token":"zc-10086.<secret>"}
//
// It comes from outside: one past Keeping::tokensFileBytes is left unread (and set aside as
// "<file>.unreadable", like the messages' file below), and a line that cannot be read or names a user
// not among Keeping::tokenUsers is left out (the others are taken up), each said on standard error. The users registered in a run are not among them: another user may take their
// id in the next run.
//
// Keeping: each routed message is kept once, for every receiver's inbox and the record, within
// bounds counted by what the hub holds for it: each sender's latest within Keeping::perSender and
// all senders' within Keeping::total (the server's own messages count as one sender's). The oldest
// leave first to make room, so a receiver that pulls only after that long misses them, as with any
// server that keeps offline messages only so long.
//
// Over a restart: a hub given Keeping::file keeps there what clients sent (a text, a picture, a read
// receipt, a recall: each acknowledged as sent) that a receiver has not been handed yet, and takes it
// up when it is made, before anything else is routed: the receiver's next pull finds it. A receiver is
// handed a message when it is pushed to one of the receiver's connections or listed in the
// receiver's pull; from then on the file no longer names that receiver, so a later run hands it over
// to nobody again. The file is written whole at the end of the hub thread's turn in which it changed
// (and at Stop), the newest messages first within Keeping::fileBytes. The server's own messages are
// kept so only when published with Waits::UntilHanded (the run world's, published on the first run
// alone). It also keeps each group's members as SetGroupMembers last gave them, and takes them up
// with the messages: the operator tells them again only when a group changes or it starts itself.
// The file comes from outside: one past
// Keeping::fileBytes, one whose parse would hold more than Keeping::total, or one of another shape
// is left unread and set aside beside it as "<file>.unreadable" (".unreadable.2", … when an earlier
// one is there; the hub starts without it and says so on its standard error), and an entry that
// cannot be read is skipped; what is taken up stays within the bounds above like any message.
//
// Queries: "pullMsg" answers from the user's inbox (newer than the pull's sync time, oldest first);
// a topic given an answer with SetAnswer gets it; every other query gets status 0 and no body.
// Do not disturb: "blkPPush"/"unblkPPush" (a private conversation) and "blkDPush"/"unblkDPush" (a
// group) make the conversation the query names quiet or not for the asking user, and "qryPPush"/
// "qryDPush" answer status 1 for a quiet one, 0 otherwise. The choices go with the messages in
// Keeping::file ("quiet": [{"user", "group", "target"}], texts in Base64), at most kMostQuiet of them,
// each target at most kMostQuietTarget bytes; a choice past either, or naming no conversation, is
// refused with status 2.
//
// Bounds: a client that lets what it is sent pile past Limits::maxOutput untaken (pushes and answers
// keep coming) is dropped, as is one that announces a frame past 16 MiB, and the one that brings
// what frames still arriving hold over every client past Limits::maxInputHeld. A connection the hub
// has not signed in Limits::idleSeconds after it came (by tavi::Clock) is closed, whatever frames it
// sent (a refused CONNECT, a ping), and one signed in once it goes quiet past its keep-alive, taken
// within Limits::leastKeepAlive and Limits::mostKeepAlive. The hub holds at most
// Limits::maxConnections: a newcomer closes a kicked one, else the one not signed in held longest.
// Signed-in connections hold all but Limits::signingInPlaces of them, so a newcomer is always taken;
// once it signs in past that, it closes one signed in: another user's spare one before anyone's only
// one, and among those the one silent longest (peers/silent_connections.h keeps these places). One
// user holds at most Limits::placesPerUser: a sign-in past it kicks the user's oldest. So idle sockets leave descriptors to the other ports of the process (the media
// store, the group service), and a person signing in finds room, however many connections one token
// opened or how long a keep-alive they stated.
//
// Kicks: a kicked connection gets DISCONNECT with reason 1 (the client reports it kicked and does not
// reconnect), then the end of the stream, and nothing of its user from then on; it is closed a second
// later (or by its client, or first of all for a newcomer): it can never sign in again. Besides the
// bound above, SetUserToken kicks every connection whose token it put out: the user signed in
// elsewhere.
//
// It shares no framing code with the engine: frames are read and written here by hand.
// Threads: one thread of its own; every public operation may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "peers/chat/chat_peer.h"

namespace peers {
class SilentConnections;
}

namespace chatpeer {

class UploadPeer;

// One message as the hub routed it.
struct HubMessage {
  std::string fromUserId;  // the connection's user ("" for the server's own)
  int32_t conversationType = 0;
  std::string targetId;    // the user or group it was sent to
  std::string objectName;
  std::string content;     // the payload as sent
  std::string pushText;    // "" when none was given
  std::string uid;
  int64_t time = 0;        // ms
  std::vector<std::string> recipients;
};

class ChatHub {
 public:
  // Bounds of the do-not-disturb choices the hub keeps (see Queries above).
  static constexpr size_t kMostQuiet = 4096;
  static constexpr size_t kMostQuietTarget = 128;
  // The acknowledgement's status for a group message whose sender is not among the group's members.
  static constexpr uint16_t kNotAMember = 403;

  // What the hub keeps of the messages it routed (see Keeping above).
  struct Keeping {
    size_t perSender = 16u * 1024 * 1024;
    size_t total = 128u * 1024 * 1024;
    std::string file;  // "" for none: what waits goes with the hub
    size_t fileBytes = 16u * 1024 * 1024;
    std::string tokensFile;  // "" for none: the tokens go with the hub
    size_t tokensFileBytes = 1024 * 1024;
    std::set<std::string> tokenUsers;  // whose tokens tokensFile keeps
  };
  // What clients may make the hub hold (see Bounds above).
  struct Limits {
    size_t maxOutput = 32u * 1024 * 1024;      // sent to one client and not yet taken
    size_t maxInputHeld = 256u * 1024 * 1024;  // frames still arriving, over every client
    double idleSeconds = 10;                   // for a connection to be signed in
    size_t maxConnections = 256;
    // Of maxConnections, the places signed-in connections leave to those still signing in.
    size_t signingInPlaces = 16;
    // The connections one user holds at once (the newest).
    size_t placesPerUser = 4;
    // A connection signed in is closed once it sends no whole frame for 1.5 times the keep-alive its
    // CONNECT states, counted as no less than this: the client states 10 s, but when it has nothing
    // else to send, it pings every 180 s.
    double leastKeepAlive = 180;
    // Nor more than this: a stated 65,535 s held the place of a phone gone without a word for a day.
    double mostKeepAlive = 300;
  };
  explicit ChatHub(const ScrambleKey& key);
  ChatHub(const ScrambleKey& key, Limits limits);
  ChatHub(const ScrambleKey& key, const Keeping& keeping);
  ChatHub(const ScrambleKey& key, const Keeping& keeping, Limits limits);
  ~ChatHub();
  ChatHub(const ChatHub&) = delete;
  ChatHub& operator=(const ChatHub&) = delete;

  // Listens on 127.0.0.1:`port` when it is free (else, and for 0, on a port the system picks) and
  // starts the thread; false when no socket can be made.
  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const { return port_; }

  void SetToken(const std::string& token, const std::string& userId);
  // The user's token from now on, in place of one given this way before: the operator's server
  // issued it at a sign-in. Kept in Keeping::tokensFile before it returns. The connections signed in
  // with the token it puts out are kicked: from then on only the new sign-in's get the user's chats.
  void SetUserToken(const std::string& userId, const std::string& token);
  // From now on only the tokens given above sign in, not any of the operator stand-in's form.
  void TrustOnlyGivenTokens();
  // The user `token` signs in now; nothing for a token the hub refuses.
  std::optional<std::string> UserOfToken(const std::string& token) const;
  // From then on the group's messages reach `userIds` but their sender; kept in Keeping::file.
  void SetGroupMembers(const std::string& groupId, std::vector<std::string> userIds);
  // The same for a group the hub does not know yet, neither from Keeping::file nor told since; a
  // known group keeps its members. False when it was known.
  bool SetGroupMembersIfUnknown(const std::string& groupId, std::vector<std::string> userIds);
  // The body of every query of `topic` from now on (it wins over the media store's answers).
  void SetAnswer(const std::string& topic, const Bytes& body);
  // While held, the answers to queries of `topic` wait (made as the query came); releasing sends
  // them in the order the queries came, to the clients still connected.
  void HoldAnswers(const std::string& topic, bool held);
  // The media store uploads go to ("http://127.0.0.1:<port>") and the token it expects.
  void SetMediaStore(const std::string& baseUrl, const std::string& uploadToken);
  // A store of the same process that gives each user a token of their own (UploadPeer::userToken),
  // from now on taking no other; it outlives the hub's thread.
  void SetMediaStore(UploadPeer& store);
  // The UIDs the hub gives are "<prefix><n>" ("hub-" unless set). A server run against a client
  // that kept its store from an earlier run needs a prefix of its own: the client refuses a UID it
  // has seen as a copy.
  void SetUidPrefix(const std::string& prefix);

  // How long a message the server publishes waits for its receivers: for this run, or as a client's
  // message does, kept over a restart until each receiver was handed it.
  enum class Waits { ThisRun, UntilHanded };
  // Publishes as the server from `fromUserId` (may be empty) and routes it like a client's message;
  // with `uid` the message carries that UID instead of one of the hub's.
  HubMessage PublishAsServer(const std::string& fromUserId, int32_t conversationType, const std::string& targetId,
                             const std::string& objectName, const std::string& content,
                             const std::string& pushText = "", const std::string& uid = "", Waits waits = Waits::ThisRun);
  // Whether Keeping::file was there when the hub was made (read or not): an earlier run over the
  // same home kept what it held in it.
  bool FoundKeptFile() const { return foundKeptFile_; }

  // The messages kept now, oldest first.
  std::vector<HubMessage> Messages() const;
  // What the kept messages hold, in all.
  size_t KeptBytes() const;
  // Blocks (real time) until `count` messages were routed (kept or not).
  bool WaitForMessages(size_t count, double timeoutSeconds = 10.0) const;
  // Users connected now.
  std::set<std::string> ConnectedUsers() const;
  bool WaitForUser(const std::string& userId, double timeoutSeconds = 10.0) const;

 private:
  struct Client;
  void Run();
  // Serves a connection just accepted.
  void Adopt(int fd);
  void ReadFrom(Client& client);
  void Handle(Client& client, uint8_t header, const Bytes& body);
  void Close(int fd);
  void CloseLocked(int fd);  // needs mutex_ held
  // These need mutex_ held. `client` gets DISCONNECT with the kick code and is no longer signed in.
  void KickLocked(Client& client);
  // Sends what the socket takes of the client's output; once a kicked client's is all sent, ends it.
  void FlushLocked(Client& client);
  // Keeps the bounds of the signed-in connections once `newcomer` signed in (see Bounds above).
  void RoomForSignInLocked(Client& newcomer);
  // Both need mutex_ held. SendLocked is false when the client is being dropped and gets nothing
  // more; RouteLocked's `lasting` marks a client's message, kept over a restart until every receiver
  // was handed it.
  bool SendLocked(Client& client, uint8_t header, const Bytes& body);
  HubMessage RouteLocked(const std::string& fromUserId, int32_t type, const std::string& target,
                         const std::string& objectName, const std::string& content, const std::string& pushText,
                         const std::string& uid, bool lasting);
  // The body answering a query of `topic` with `payload`; nothing when the hub has none. A pull
  // hands over what it lists.
  std::optional<Bytes> QueryAnswerLocked(const std::string& userId, const std::string& topic, const Bytes& payload);
  // The status answering a do-not-disturb query, or nothing for another topic; a choice is kept.
  std::optional<uint16_t> QuietAnswerLocked(const std::string& userId, const std::string& topic, const Bytes& payload);
  Bytes PullAnswerLocked(const std::string& userId, const Bytes& request);
  std::optional<std::string> UserOfTokenLocked(const std::string& token) const;
  // Keeps `message` (its body serialised as receivers get it) with the receivers not yet handed it,
  // the oldest leaving first past the bounds; needs mutex_ held.
  void KeepLocked(HubMessage message, Bytes body, std::vector<std::string> waiting);
  void Wake();
  // What an earlier run kept in Keeping::file; called when the hub is made.
  void LoadKept();
  // Writes Keeping::file when what it holds changed since it was last written; one thread at a time
  // (the hub's, or Stop's once it has joined it).
  void SaveKept();
  // The file's text: the messages still waiting for a receiver, the newest within Keeping::fileBytes.
  std::string KeptTextLocked() const;
  void KeptChangedLocked();
  // The users' tokens an earlier run kept in Keeping::tokensFile; called when the hub is made.
  void LoadTokens();
  // Writes Keeping::tokensFile as the tokens are now.
  void SaveTokens();

  const ScrambleKey key_;
  const Limits limits_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  // The hub thread's own: what the frames still arriving hold, over every client.
  size_t inputHeld_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<int, std::unique_ptr<Client>> clients_;
  std::unique_ptr<peers::SilentConnections> silence_;  // the hub's thread's, while it runs
  std::map<std::string, std::string> tokens_;
  std::map<std::string, std::string> userTokens_;  // user → the token SetUserToken gave
  // Taken before mutex_ and held while Keeping::tokensFile is written: the last file written holds
  // the latest tokens.
  std::mutex tokensFileMutex_;
  bool onlyGivenTokens_ = false;
  std::map<std::string, std::vector<std::string>> groups_;
  std::map<std::string, Bytes> answers_;
  std::set<std::string> heldTopics_;
  // The conversations each user made quiet: (user, a group's, target).
  std::set<std::tuple<std::string, bool, std::string>> quiet_;
  struct HeldAnswer {
    std::string topic;
    int fd;
    std::string userId;  // the fd's client then: a later connection on the same fd is not sent it
    Bytes body;
  };
  std::vector<HeldAnswer> heldAnswers_;
  std::string mediaBaseUrl_;
  std::string uploadToken_;
  UploadPeer* mediaStore_ = nullptr;  // when it gives each user a token
  std::string uidPrefix_ = "hub-";
  // A message kept: as routed, and as every receiver gets it (a serialised DownStreamMessage).
  struct Kept {
    HubMessage message;
    Bytes body;
    std::vector<std::string> waiting;  // receivers of a client's message not yet handed it
    size_t bytes = 0;  // what the three hold
  };
  const Keeping keeping_;
  std::deque<Kept> kept_;  // oldest first
  std::map<std::string, size_t> keptBySender_;
  size_t keptBytes_ = 0;
  size_t routed_ = 0;
  uint64_t nextUid_ = 0;
  uint64_t signIns_ = 0;  // the sign-ins so far: each connection's order of signing in
  uint16_t nextPublishId_ = 0;
  int64_t lastTime_ = 0;
  bool keptChanged_ = false;  // Keeping::file is behind
  bool foundKeptFile_ = false;
};

}  // namespace chatpeer
