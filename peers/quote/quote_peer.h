// A local quote server for tests, benchmarks and scripts/run. It listens on 127.0.0.1 with a port the
// OS picks, hands out the template set it is given (quote_templates.xml by default), answers login,
// heartbeat and register, answers requests from fixtures (the demo world's market unless a test sets
// its own), pushes, records requests when a test asks, and can be scripted to misbehave.
//
// It serves on a thread of its own; every operation is thread-safe. Each client's input and output
// are bounded: a client that stops reading is no longer read from (nor judged quiet meanwhile: its
// bytes wait unread), and is dropped once it takes less than 128 KiB of its output in ten minutes; one that
// announces an oversized packet or lets pushes pile past the bound is dropped, as is the one that
// brings what the packets still arriving hold over every client past Options::maxHeldInput. Its
// framing and record encoding are its own (peer_codec.h), never the client's.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers/quote/peer_codec.h"

namespace peers {
class SilentConnections;
}

namespace quotepeer {

// Must equal the client's: the tail of a Blowfish body is masked with (tail length + this).
inline constexpr uint8_t kTailMaskConstant = 0x5A;

// The head error of a request whose body the peer cannot decode (the codec's "malformed" number).
inline constexpr int kUndecodableRequest = 6;

// Blowfish with the quote protocol's tail rule, as the server applies it.
std::optional<std::string> blowfish(std::string_view data, std::string_view key, bool encrypt);

// The shipped template set.
std::string defaultTemplateXml();

struct QuoteRequest {
  int connection = 0;  // 1 for the first connection accepted, and so on
  int function = 0;
  int packetType = 0;
  std::string userKey;
  std::string sessionId;
  PeerRecord body;
  std::string json;  // a login or register body, deciphered
};

class QuotePeer {
 public:
  // What a fixture answers: a body, or nullopt to stay silent.
  using Answer = std::function<std::optional<PeerRecord>(const QuoteRequest&)>;

  struct Options {
    std::string templateXml;  // empty: the shipped set
    std::string appSecret;    // deciphers logins, enciphers user information
    std::string appKey;       // when not empty, logins must carry it
    // What packets still arriving may hold together, over every client: the client that brings it
    // past the bound is dropped.
    size_t maxHeldInput = 256u * 1024 * 1024;
    // A connection that has not signed in (the login) this long after it came (by tavi::Clock) is
    // closed, whatever packets it sent, template synchronisations included, and one that has, once
    // it sends nothing for twice the heartbeat the client keeps, counted while the server reads it.
    // At most maxConnections are held: a newcomer closes the one held longest that has not signed
    // in (a client signs in right after its synchronisation, so a newer one is not cut in its first
    // moments). Signed-in connections hold all but signingInPlaces of them, so a newcomer is always
    // taken; a login past that closes the signed-in one silent longest (peers/silent_connections.h).
    // A login needs only what every client carries and any user key passes, so one program could sign
    // in every place and beat on time: nothing here tells one person's connections from another's,
    // and the server cannot bound what one user holds.
    double idleSeconds = 10;
    size_t maxConnections = 256;
    size_t signingInPlaces = 16;
  };

  // The newest requests kept while recording, by an estimate of what they hold in memory.
  static constexpr size_t kMaxRecordedBytes = 16u * 1024 * 1024;
  static constexpr size_t kMaxRecordedSyncs = 1024;

  explicit QuotePeer(Options options);
  ~QuotePeer();
  QuotePeer(const QuotePeer&) = delete;
  QuotePeer& operator=(const QuotePeer&) = delete;

  // Listens on 127.0.0.1:`port` when that port is free, else (and for 0) on one the OS picks, and
  // starts serving. False when it cannot listen.
  bool start(uint16_t port = 0);
  void stop();
  uint16_t port() const { return port_; }

  // ---- Template set
  // Later synchronisations hand out this set (a client with the old CRC gets it). False when the
  // XML is not a template set the peer can read.
  bool setTemplateXml(const std::string& xml);
  // The compressed set as sent, and its CRC-32.
  std::string templateData() const;
  uint32_t templateCrc() const;

  // ---- Fixtures
  void setAnswer(int function, Answer answer);
  // The same body for every request of `function`, encoded once (what a benchmark uses, so the peer
  // spends its time on the wire and not on building answers). False when it does not encode.
  bool setFixedAnswer(int function, const PeerRecord& body);
  // Pushes a message (packet type 4) of `function` to every signed-in connection.
  void push(int function, const PeerRecord& body);

  // ---- Scripts
  void refuseLogins(int count, int errorNo, const std::string& text);
  void omitSessionIdInLogins(int count);
  void setHeartbeatInterval(int seconds);
  void setUserInfo(const std::string& json, const std::string& key);  // enciphered with `key`
  // The next `count` requests of `function` (0: any function but login and register) get a head error.
  void failWithHeadError(int function, int errorNo, int count);
  // Answer nothing at all (no template answer, no login answer, no request answer).
  void setSilent(bool silent);
  // Never answer requests of one function.
  void ignoreFunction(int function, bool ignore);
  // The next template answer carries a CRC that does not match its data.
  void corruptNextTemplateCrc(int count = 1);
  // Writes every packet in pieces of this many bytes, one piece per millisecond (0: whole).
  void setSplitWrites(size_t pieceSize);
  // Closes every connection now.
  void dropConnections();
  // Closes the connection right after the next `count` requests (answered or not).
  void dropAfterRequests(int count);

  // ---- What happened
  // Recording is off by default, so a long-running server's memory stays flat; a test turns it on.
  // While it is on, requests are kept up to `maxBytes` (the newest, and the newest one always) and
  // counted by function, and the newest kMaxRecordedSyncs synchronisation CRCs are kept.
  void setRecording(bool on, size_t maxBytes = kMaxRecordedBytes);
  std::vector<QuoteRequest> requests() const;
  // Requests of `function` while recording, kept or not.
  size_t requestCount(int function) const;
  std::vector<uint32_t> syncCrcs() const;  // the CRC of each template synchronisation request
  size_t syncCount() const;                 // synchronisation requests while recording, kept or not
  int connectionsAccepted() const;
  int openConnections() const;
  void clearRecords();

 private:
  struct Client;
  void serve();
  void wake();
  void handlePacket(Client& client, char kind, uint32_t function, const std::string& body);
  void handleSync(Client& client, const std::string& body);
  void handleMessage(Client& client, const std::string& body);
  void answer(Client& client, const QuoteRequest& request, int packetType, const PeerRecord& body,
              int headError = 0, const std::string& headErrorText = {});
  void answerUndecodable(Client& client, const PeerTemplateSet& templates, const std::string& bytes);
  void sendPacket(Client& client, char kind, uint32_t function, const std::string& body);
  void cutPackets(Client& client);
  void flush(Client& client);
  std::optional<PeerRecord> answerLogin(Client& client, QuoteRequest& request, const PeerRecord& body);
  std::optional<PeerRecord> answerRegister(QuoteRequest& request, const PeerRecord& body);
  void closeClient(Client& client);
  void recordLocked(QuoteRequest request);

  Options options_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> running_{false};

  mutable std::mutex mutex_;  // everything below
  std::shared_ptr<PeerTemplateSet> templates_;
  std::string templateData_;
  uint32_t templateCrc_ = 0;
  std::map<int, Answer> answers_;
  std::deque<QuoteRequest> requests_;
  size_t recordedBytes_ = 0;
  size_t maxRecordedBytes_ = kMaxRecordedBytes;
  std::map<int, size_t> requestCounts_;
  std::deque<uint32_t> syncCrcs_;
  size_t syncCount_ = 0;
  std::vector<std::pair<int, PeerRecord>> pushes_;
  int refuseLogins_ = 0;
  int refuseErrorNo_ = 0;
  std::string refuseText_;
  int omitSessionIds_ = 0;
  int heartbeatInterval_ = 0;
  std::string userInfoJson_;
  std::string userInfoKey_;
  int headErrorFunction_ = 0;
  int headErrorNo_ = 0;
  int headErrorCount_ = 0;
  bool silent_ = false;
  std::map<int, bool> ignored_;
  int corruptCrcs_ = 0;
  size_t splitWrites_ = 0;
  bool dropAll_ = false;
  int dropAfter_ = 0;
  int accepted_ = 0;
  int open_ = 0;
  int sessionCounter_ = 0;
  bool recording_ = false;
  std::map<int, std::string> fixedBodies_;
  std::vector<std::unique_ptr<Client>> clients_;  // serving thread only
  peers::SilentConnections* silence_ = nullptr;    // serving thread only, while it serves
  size_t inputHeld_ = 0;                           // serving thread only: what clients_' input holds
};

}  // namespace quotepeer
