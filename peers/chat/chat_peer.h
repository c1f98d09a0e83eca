// A local chat server for tests and for scripts/run: it listens on 127.0.0.1 on a port the system
// picks, speaks the chat server's framed protocol to one client at a time, answers as it is told and
// records every frame it receives. It shares no framing code with the engine; its bytes are checked
// against the same hand-written vectors.
//
// Threads: the peer runs one thread of its own. Every public operation may be called from any thread.
//
// Bounds: frames follow the client's length rules (at most four length bytes, a body of at most
// kMaxBody); a client that breaks them is dropped. Sends never block: what the client has not read
// waits in an output buffer, and a client that lets it pass kMaxPendingOutput is dropped. Frames are
// recorded only while a test has turned recording on, and then only the newest within a bound in
// bytes.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace chatpeer {

using Bytes = std::vector<uint8_t>;
using ScrambleKey = std::array<uint8_t, 8>;

// One frame as the client sent it, with its body descrambled and its request fields taken apart.
struct Frame {
  uint8_t header = 0;
  uint8_t type = 0;
  uint8_t qos = 0;
  Bytes raw;   // the frame exactly as received
  Bytes body;  // descrambled
  // CONNECT
  std::string clientId, willTopic, willMessage, userName, password;
  uint8_t connectFlags = 0;
  uint16_t keepAlive = 0;
  // PUBLISH and QUERY
  std::string signature, topic, target;
  Bytes payload;
  // PUBLISH, QUERY, PUBACK, QUERYCON, DISCONNECT: message id or reason
  uint16_t value = 0;
};

// What the peer answers, changeable at any time.
struct Behaviour {
  bool answerConnect = true;
  uint16_t connAckCode = 0;
  std::optional<std::string> userId = std::string("user-1");  // none: CONNACK 0 without the string
  bool answerPing = true;
  bool answerPublish = true;
  uint16_t pubAckStatus = 0;
  std::string pubAckUid;  // empty: no UID in the PUBACK
  uint32_t serverTime = 1700000000;
  uint16_t milliseconds = 7;
  bool answerQuery = true;
  uint16_t queryAckStatus = 0;
  uint8_t queryAckQos = 1;
  std::map<std::string, Bytes> queryAnswers;  // by topic; others get an empty payload
};

class ChatServerPeer {
 public:
  static constexpr size_t kMaxLengthBytes = 4;
  static constexpr size_t kMaxBody = 16u * 1024 * 1024;
  static constexpr size_t kMaxPendingOutput = 8u * 1024 * 1024;
  static constexpr size_t kMaxRecordedBytes = 64u * 1024 * 1024;
  // Takes every QUERY instead of the canned answer; called on the peer's thread, which it may use to
  // send. Cleared with an empty function, which returns only once no call is under way.
  using QueryHandler = std::function<void(const Frame&)>;

  explicit ChatServerPeer(const ScrambleKey& key);
  ~ChatServerPeer();
  ChatServerPeer(const ChatServerPeer&) = delete;
  ChatServerPeer& operator=(const ChatServerPeer&) = delete;

  // Binds 127.0.0.1:`port` when that port is free, else (and for 0) a port the system picks, and
  // starts the thread. False when the socket cannot be made. A stopped peer may start again; what
  // it recorded stays.
  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const { return port_; }

  void SetBehaviour(const Behaviour& behaviour);
  Behaviour CurrentBehaviour() const;
  void SetQueryHandler(QueryHandler handler);
  // Off by default, so a long-running server keeps nothing; Frames() reads the record, which keeps
  // the newest frames within `maxBytes` (and the newest one whatever its size).
  void SetRecording(bool on, size_t maxBytes = kMaxRecordedBytes);

  // Frames sent to the connected client (queued when its socket is full); false when no client is
  // connected or the client was dropped for not reading.
  bool SendConnAck(uint16_t code, const std::optional<std::string>& userId);
  bool SendPublish(const std::string& topic, const std::string& target, uint16_t messageId, uint8_t qos, bool dup,
                   const Bytes& payload, uint32_t time = 1700000000);
  bool SendPubAck(uint16_t messageId, uint16_t status, const std::string& uid, bool dup = false);
  bool SendQueryAck(uint16_t messageId, uint16_t status, const Bytes& payload, uint8_t qos = 1);
  bool SendDisconnect(uint16_t reason);
  bool SendRaw(const Bytes& bytes);
  // Closes the client's connection.
  void DropConnection();
  // While false the peer leaves received bytes in its socket, so the client's sends back up.
  void SetReading(bool reading);

  // The recorded frames, oldest first.
  std::vector<Frame> Frames() const;
  size_t Connections() const;
  // Blocks (real time, at most `timeoutSeconds`) until `count` frames of `type` were received since
  // the start, recorded or not.
  bool WaitForFrames(uint8_t type, size_t count, double timeoutSeconds = 5.0) const;
  bool WaitForConnections(size_t count, double timeoutSeconds = 5.0) const;

  // The peer's own framing, exposed for its tests.
  static Bytes Encode(uint8_t header, const Bytes& body, const ScrambleKey& key);

 private:
  void Run();
  // False when the client broke the framing rules and must be dropped.
  bool HandleBytes(const uint8_t* bytes, size_t length);
  // Both need sendMutex_ held. Flush writes what the socket takes; false when the client failed.
  bool FlushLocked(int fd);
  void CloseClient(int fd);
  void HandleFrame(Frame frame);
  bool SendFrame(uint8_t header, const Bytes& body);
  void RecordLocked(Frame frame);

  const ScrambleKey key_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Behaviour behaviour_;
  bool recording_ = false;
  size_t maxRecordedBytes_ = kMaxRecordedBytes;
  std::deque<Frame> frames_;
  size_t recordedBytes_ = 0;
  std::array<uint64_t, 16> received_{};  // by frame type
  std::mutex handlerMutex_;  // held while the handler runs; taken before the others
  QueryHandler queryHandler_;
  size_t connections_ = 0;
  int clientFd_ = -1;
  std::mutex sendMutex_;  // taken before mutex_; guards the two below
  Bytes output_;
  size_t outputSent_ = 0;
  Bytes input_;  // peer thread only
  bool stopping_ = false;
  bool reading_ = true;
};

}  // namespace chatpeer
