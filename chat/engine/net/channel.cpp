/*
 * Runs the chat connection: a channel owns one socket and drives it by repeated passes on a run
 * loop, either its own thread's or a shared host's. Static sends go to the current channel, whose
 * socket files each request under a message id; frames cut from the incoming bytes take that entry
 * out and answer its command. A connect's callback goes to whichever outcome takes it first.
 * Ending a channel sets a stop flag and wakes the loop, and a global table keeps the object alive
 * until its loop work is over and its thread is joined.
 */
#include "chat/engine/net/channel.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <future>

#include "chat/engine/engine_types.h"
#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/kmtp_package.h"
#include "chat/engine/net/protocol_log.h"
#include "platform/foundation/crypto.h"

namespace ZephCloud {
namespace {

constexpr int kConnAckTimeoutSeconds = 9;
constexpr int kAckTimeoutSeconds = 31;
// Shorter than the ping spacing below: a missing pong is noticed after 3 seconds, before another
// ping could move lastPing_ on.
constexpr int kPongTimeoutSeconds = 3;
constexpr int kPingSpacingSeconds = 5;
constexpr int kOpenTimeoutSeconds = 30;
// Pushes kept while the connect acknowledgement is awaited; further ones stay unacknowledged for the pull.
constexpr size_t kMaxHeldPublishes = 64;

// State shared by all channels, guarded by `mutex`. Callbacks are copied out under the lock and
// called without it, so they may call back into the channel functions.
struct Globals {
  std::mutex mutex;
  // The channel that sends go through. It can be null while `threads` still holds channels that
  // are ending.
  std::shared_ptr<CChannel> current;
  // Where new channels run; null: each on a thread of its own.
  std::shared_ptr<tavi::RunLoop> host;
  // Every channel whose loop work has not ended or whose network thread has not been joined yet.
  std::vector<std::shared_ptr<CChannel>> threads;
  ExceptionCallback exceptionCallback;
  IncomingPublishHandler incomingHandler;
  std::function<void()> connectAnswerGate;
  std::string deviceText;

  // At exit no network thread may outlive what it uses.
  ~Globals() { CChannel::Shutdown(); }
};

// Built on first use, so it does not depend on the initialisation order of other static objects.
Globals& G() {
  static Globals globals;
  return globals;
}

void ReportException(int32_t code, const char* text) {
  ExceptionCallback callback = CChannel::ExceptionHandler();
  if (callback) callback(code, text);
}

// Fields hashed one after another can shift between neighbours ("ab"+"c" and "a"+"bc"); a length in
// front of each keeps two different queries apart.
std::string QueryDigest(const std::string& topic, const std::string& target, const uint8_t* payload, size_t length) {
  std::string joined;
  // The 12 bytes are the three 4-byte length prefixes.
  joined.reserve(12 + topic.size() + target.size() + length);
  auto field = [&](const void* bytes, size_t n) {
    const uint32_t size = static_cast<uint32_t>(n);
    // The length goes in high byte first. "ab" and "c" become 0,0,0,2,"ab",0,0,0,1,"c", while "a"
    // and "bc" start with 0,0,0,1, so the joined texts differ.
    const char prefix[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                            static_cast<char>(size >> 8), static_cast<char>(size)};
    joined.append(prefix, 4);
    if (n != 0) joined.append(static_cast<const char*>(bytes), n);
  };
  field(topic.data(), topic.size());
  field(target.data(), target.size());
  // A null payload is hashed as an empty one, whatever length was passed.
  field(payload, payload != nullptr ? length : 0);
  return tavi::md5HexLower(joined);
}

// The channel a send may go through; without one, `command` is answered with kNoChannel.
std::shared_ptr<CChannel> ChannelForSending(ICallback* command) {
  // The returned shared pointer keeps the channel alive for the whole send, even if another thread
  // ends it meanwhile.
  std::shared_ptr<CChannel> channel = CChannel::Current();
  if (channel && !channel->Destroying()) return channel;
  LogTrace(channel ? "destroying" : "instance was freed");
  if (command != nullptr) command->OnResult(kNoChannel, "");
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// CKmtpSendWaitting

void CKmtpSendWaitting::OnData(const uint8_t* bytes, int32_t length) {
  // Passes one answer to the commands that joined this query, then to the one that sent it. The
  // entry has already left pending_ when it is answered, so no further Query can attach to it
  // during these loops.
  for (ICallback* extra : extras_) extra->OnData(bytes, length);
  if (command_ != nullptr) command_->OnData(bytes, length);
}

void CKmtpSendWaitting::OnResult(int32_t status, const char* text) {
  for (ICallback* extra : extras_) extra->OnResult(status, text);
  if (command_ != nullptr) command_->OnResult(status, text);
}

void CKmtpSendWaitting::OnMessageUId(const char* text) {
  for (ICallback* extra : extras_) extra->OnMessageUId(text);
  if (command_ != nullptr) command_->OnMessageUId(text);
}

// ---------------------------------------------------------------------------------------------------
// CZcSocket

CZcSocket::CZcSocket(ISocketHandler* handler, CChannel& owner) : TcpSocket(handler), owner_(owner) {}

// Requests still waiting get their time-out answer rather than vanishing with the socket.
CZcSocket::~CZcSocket() { FailPending(); }

bool CZcSocket::Attached() const {
  std::lock_guard<std::mutex> lock(channelLock_);
  return attached_;
}

// Stops the owner the first time only. After that Attached() is false, and code that would touch
// the owner's period or start a handshake is skipped.
void CZcSocket::Detach() {
  std::lock_guard<std::mutex> lock(channelLock_);
  if (attached_) owner_.Stop();
  attached_ = false;
}

// Once Destroy has given the channel up, its late errors are only logged, so they are not mistaken
// for trouble with the channel that replaces it.
void CZcSocket::Report(int32_t code, const char* text) {
  if (owner_.Destroying()) {
    LogTrace("given-up channel's exception %d not reported", code);
    return;
  }
  ReportException(code, text);
}

size_t CZcSocket::PendingCount() const {
  std::lock_guard<std::mutex> lock(mapLock_);
  return pending_.size();
}

// Moves the whole map out under the lock and answers afterwards: a command may send its next
// request from its answer, and that needs mapLock_. A second call finds the map empty and answers
// nobody twice.
void CZcSocket::FailPending() {
  std::map<uint16_t, std::unique_ptr<CKmtpSendWaitting>> failed;
  {
    std::lock_guard<std::mutex> lock(mapLock_);
    failed.swap(pending_);
  }
  if (!failed.empty()) LogTrace("socket ~");
  for (auto& [id, entry] : failed) entry->OnResult(kResponseTimeout, "response timeout");
}

// Sets the last id used, not the next one: after 65535 the next request gets 1.
void CZcSocket::SetMessageIdCounter(uint16_t value) {
  std::lock_guard<std::mutex> lock(mapLock_);
  messageIdCounter_ = value;
}

// The caller must hold mapLock_ and insert its entry before releasing it, or two threads could be
// given the same id.
uint16_t CZcSocket::NextMessageIdLocked() {
  // Ids run 1 to 65,535. After a wrap an id may still belong to a waiting request: skip it, or that
  // request would never be answered.
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    if (messageIdCounter_ == 0xFFFF) messageIdCounter_ = 0;
    ++messageIdCounter_;
    if (pending_.find(messageIdCounter_) == pending_.end()) return messageIdCounter_;
  }
  // All 65,535 ids are waiting. Zero is never a valid id, so callers take it as a refusal and
  // answer kSendFailed.
  return 0;
}

void CZcSocket::Publish(const std::string& topic, const std::string& target, int qos, const uint8_t* payload,
                        size_t length, ICallback* command) {
  // HandleConnAck sets netValid_ when the server accepts the connect, so an open socket alone is
  // not enough to publish.
  if (!netValid_.load() || !Connected()) {
    LogTrace("publish, connected:%d, netValid:%d", Connected() ? 1 : 0, netValid_.load() ? 1 : 0);
    if (command != nullptr) command->OnResult(kNetUnavailable, "net unavailable");
    return;
  }
  uint16_t id = 0;
  std::unique_ptr<CKmtpPublish> packet;
  {
    std::lock_guard<std::mutex> lock(mapLock_);
    id = NextMessageIdLocked();
    if (id != 0) {
      LogTrace("publish(%zu bytes), Qos(%d), MsgId(%u), method(%s)", length, qos, id, topic.c_str());
      packet = std::make_unique<CKmtpPublish>(id, payload, length, topic, target, qos, command);
      // Filed before the bytes go out: the acknowledgement may be handled on the loop's thread
      // before SendBuf returns here, and it must find its entry.
      pending_[id] = std::make_unique<CKmtpSendWaitting>(NowSeconds(), command);
    }
  }
  if (id == 0) {
    if (command != nullptr) command->OnResult(kSendFailed, "");
    return;
  }
  // A failed send is reported as a connection exception. The entry stays in pending_, and the
  // command gets its answer from there, for instance from AckTimeoutSweep.
  if (SendBuf(packet->Data(), packet->Size()) < 0) Report(kSendFailed, "");
}

void CZcSocket::Query(const std::string& topic, const std::string& target, int qos, const uint8_t* payload,
                      size_t length, ICallback* command) {
  if (!netValid_.load() || !Connected()) {
    LogTrace("query, connected:%d, netValid:%d", Connected() ? 1 : 0, netValid_.load() ? 1 : 0);
    if (command != nullptr) command->OnResult(kNetUnavailable, "net unavailable");
    return;
  }
  std::string digest;
  // Only a query with both a topic and a target gets a digest. One without is still sent, but
  // later equal queries do not join it.
  if (!topic.empty() && !target.empty()) {
    digest = QueryDigest(topic, target, payload, length);
  } else {
    LogError("method or target NULL");
  }
  uint16_t id = 0;
  std::unique_ptr<CKmtpQuery> packet;
  {
    std::lock_guard<std::mutex> lock(mapLock_);
    if (!digest.empty()) {
      // The search and the insertion below share one hold of the lock, so two threads asking the
      // same thing at once cannot both miss and send it twice.
      for (auto& [waitingId, entry] : pending_) {
        if (entry->Digest() == digest) {
          LogTrace("msg (%d) no response", waitingId);
          // Nothing is sent: this command is answered together with the query already under way.
          entry->Attach(command);
          return;
        }
      }
    }
    id = NextMessageIdLocked();
    if (id != 0) {
      LogTrace("query(%zu bytes), Qos(%d), msgid(%d), method(%s)", length, qos, id, topic.c_str());
      packet = std::make_unique<CKmtpQuery>(id, payload, length, topic, target, qos, command);
      pending_[id] = std::make_unique<CKmtpSendWaitting>(NowSeconds(), command, std::move(digest));
    }
  }
  if (id == 0) {
    if (command != nullptr) command->OnResult(kSendFailed, "");
    return;
  }
  if (SendBuf(packet->Data(), packet->Size()) < 0) Report(kSendFailed, "");
}

void CZcSocket::Ping() {
  if (!netValid_.load()) {
    LogTrace("channel unavailable");
    return;
  }
  const int64_t now = NowSeconds();
  // A ping at second 100 blocks others up to and including 105; one at 106 goes out. A pong sets
  // lastPing_ back to 0, so the spacing counts from a ping that is still unanswered.
  if (now - lastPing_.load() <= kPingSpacingSeconds) {
    LogTrace("ping in progress");
    return;
  }
  // Both are set before sending, so a pong that arrives quickly is not overwritten.
  lastPing_ = now;
  pongReceived_ = false;
  if (SendBuf(kKmtpPingReq, sizeof kKmtpPingReq) < 0) Report(kFailedToPing, "failed to ping");
}

void CZcSocket::PongCheck() {
  const int64_t lastPing = lastPing_.load();
  // Zero means no ping is outstanding. With a ping at 100 the check still waits at 102 and gives
  // up at 103.
  if (pongReceived_.load() || lastPing == 0 || NowSeconds() - lastPing < kPongTimeoutSeconds) return;
  LogTrace("no ping response, close it");
  // Cleared first, so that requests made from the exception callback are refused instead of being
  // written to a dead connection.
  netValid_ = false;
  pongReceived_ = true;  // reported once
  Report(kPingNoResponse, "ping no response");
  RequestClose();
  Detach();
}

void CZcSocket::ConnAckTimeoutCheck() {
  // The comparison is strict: a CONNECT sent at 100 is still awaited at 109 and times out at 110.
  if (!awaitingConnAck_.load() || NowSeconds() - connectSent_.load() <= kConnAckTimeoutSeconds) return;
  LogError("connect timeout");
  awaitingConnAck_ = false;
  // Pushes held for this connect go unacknowledged, so they are not lost to the server's view.
  heldPublishes_.clear();
  (void)owner_.AnswerConnect(kConnAckTimeout, "connect ack timeout");
  Close();
}

void CZcSocket::AckTimeoutSweep() {
  std::vector<std::pair<uint16_t, std::unique_ptr<CKmtpSendWaitting>>> expired;
  const int64_t now = NowSeconds();
  {
    std::lock_guard<std::mutex> lock(mapLock_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      // The wait counts from the send or from the end of the last large answer, whichever is
      // later, because a large answer holds up the ones behind it. A request sent at 100 with a
      // large answer ending at 120 expires at 151, not 131.
      const int64_t since = std::max(it->second->SendTime(), largeAnswerDone_);
      // With netValid_ false the condition fails for all entries, so they expire at once: no
      // answer can be expected any more.
      if (netValid_.load() && (now - since < kAckTimeoutSeconds || largeAnswerInProgress_)) {
        ++it;
        continue;
      }
      expired.emplace_back(it->first, std::move(it->second));
      it = pending_.erase(it);
    }
  }
  // Answered after the lock is released: a command may send its next request from its answer.
  for (auto& [id, entry] : expired) {
    LogTrace("msgid:%d ack timeout", id);
    entry->OnResult(kResponseTimeout, "response timeout");
  }
  // A missing answer is a hint that the connection is dead; the ping lets PongCheck find out
  // within seconds.
  if (!expired.empty()) Ping();
}

void CZcSocket::SendSimpleAck(bool query, uint16_t messageId) {
  LogTrace(query ? "query confirm" : "publish ack");
  if (!netValid_.load() || !Connected()) {
    Report(kNetUnavailable, "net unavailable");
    return;
  }
  // An ack fails only on a socket that is closing: the server sends what it was not acknowledged
  // for again on the next connection.
  if (query) {
    CKmtpQueryCon packet(messageId);
    (void)SendBuf(packet.Data(), packet.Size());
  } else {
    CKmtpPublishAck packet(messageId);
    (void)SendBuf(packet.Data(), packet.Size());
  }
}

// Says goodbye if the connection is usable and stops the channel in either case. From
// disconnectSent_ on, OnRawData discards the frames it cuts.
void CZcSocket::Disconnect(int reason) {
  LogTrace("disconnect with:%d", reason);
  if (netValid_.load() && Connected()) {
    CKmtpDisconnect packet(static_cast<uint16_t>(reason));
    (void)SendBuf(packet.Data(), packet.Size());  // the connection ends whether the goodbye goes out or not
    disconnectSent_ = true;
    // Reason 3 is what Create passes when it replaces a channel; only then is the close requested
    // here. Otherwise the leaving loop closes the socket.
    if (reason == 3) RequestClose();
    netValid_ = false;
  }
  Detach();
}

// Code 101 only blocks further sends, and the next sweep then answers the waiting requests with a
// time-out. Codes 103 and 105 test the connection, 107 ends it, and others are ignored.
void CZcSocket::EnvironmentEvent(int code) {
  LogTrace("notify env:%d", code);
  switch (code) {
    case 101:
      netValid_ = false;
      break;
    case 103:
    case 105:
      Ping();
      break;
    case 107:
      Disconnect(2);
      break;
    default:
      break;
  }
}

void CZcSocket::OnDelete() {
  LogTrace("socket:%d deleted", Fd());
  {
    std::lock_guard<std::mutex> lock(mapLock_);
    messageIdCounter_ = 0;
  }
  // These values keep PongCheck and ConnAckTimeoutCheck from acting on a socket that is gone.
  pongReceived_ = true;
  awaitingConnAck_ = false;
  netValid_ = false;
}

void CZcSocket::OnConnect() {
  LogTrace("socket:%d connected", Fd());
  {
    // Entries from before this connection are dropped without answers, as the protocol defines.
    std::lock_guard<std::mutex> lock(mapLock_);
    pending_.clear();
  }
  heldPublishes_.clear();
  LogTrace("send connect");
  if (!Attached()) {
    LogError("m_pWork NULL");
    (void)owner_.AnswerConnect(kNoChannel, "net unavailable");
    return;
  }
  // Empty fields are replaced by fixed defaults here, so the packet carries neither of them empty.
  const std::string willTopic = owner_.WillTopic().empty() ? "CONNECT" : owner_.WillTopic();
  const std::string clientId = owner_.ClientId().empty() ? "ZzephCloud" : owner_.ClientId();
  CKmtpConnect connect(willTopic, clientId, owner_.UserName(), owner_.Password(), 2, true, CChannel::DeviceText());
  // Starts the acknowledgement window. While awaitingConnAck_ is set, incoming pushes are held
  // back and the time-out check is active.
  connectSent_ = NowSeconds();
  awaitingConnAck_ = true;
  disconnectSent_ = false;
  if (SendBuf(connect.Data(), connect.Size()) < 0) {
    LogError("send connect");
    // Cleared so that the time-out check does not act on a connect that has just been answered.
    awaitingConnAck_ = false;
    (void)owner_.AnswerConnect(kSendFailed, "connect send fail");
  }
}

void CZcSocket::OnDisconnect() {
  LogError("socet:%d disconnect", Fd());
  netValid_ = false;
  // A pending connect takes the loss as its result; the exception is reported only when no connect
  // was waiting. The same loss is never told twice.
  if (!owner_.AnswerConnect(kSocketDisconnect, "socket disconnect")) Report(kSocketDisconnect, "socket disconnect");
  Detach();
}

void CZcSocket::OnConnectFailed() {
  LogTrace("socket:%d connect failed", Fd());
  // As in OnDisconnect, the failure goes either to the waiting connect or to the exception
  // callback, and Detach then ends the loop.
  RequestClose();
  if (!owner_.AnswerConnect(kNetUnavailable, "connect failed")) Report(kNetUnavailable, "connect failed");
  Detach();
}

void CZcSocket::Malformed(const char* what) {
  LogError("malformed %s, closing", what);
  // OnRawData looks at Lost() after each frame, so the rest of the buffer is left unread.
  MarkLost();
}

void CZcSocket::OnRawData(const uint8_t* bytes, size_t length) {
  CRingBuffer& ring = Ring();
  if (!ring.Put(bytes, length)) {
    // The socket reads no more than the ring has room for, so this is a broken contract; bytes left
    // out would cut the stream at a random place, and nothing after a hole can be trusted.
    Malformed("overflow");
    return;
  }
  uint16_t partialId = 0;
  bool corrupt = false;
  // One read may complete several frames or none, so frames are cut until the ring has no whole
  // one left.
  for (;;) {
    KmtpCutResult cut = ring.Cut();
    if (cut.messageId != 0) partialId = cut.messageId;
    if (cut.corrupt) corrupt = true;
    if (!cut.frame) break;
    // The order of the tests matters: HoldEarlyPublish may move the frame away and then returns
    // true, so the frame is not used afterwards.
    if (!disconnectSent_.load() && !HoldEarlyPublish(cut.frame)) HandleFrame(*cut.frame);
    if (Lost()) return;
  }
  // A large answer is still arriving. Until EndLargeAnswer sees its id, passes run every 10 ms and
  // AckTimeoutSweep spares the waiting requests while the connection stays valid.
  if (partialId != 0) {
    LogTrace("msgid:%d", partialId);
    largeAnswerId_ = partialId;
    largeAnswerDone_ = 0;
    largeAnswerInProgress_ = true;
    if (Attached()) {
      LogTrace("dealing with large message, loop:10 ms");
      owner_.SetPeriod(10);
    }
  }
  if (corrupt) {
    ring.Clear();
    // Nothing after a broken frame can be trusted: the connection is given up.
    Malformed("stream");
  }
}

// Does nothing for ids other than the large answer's own, so small answers handled in between do
// not end the fast loop early.
void CZcSocket::EndLargeAnswer(uint16_t messageId) {
  if (messageId == 0 || messageId != largeAnswerId_) return;
  largeAnswerId_ = 0;
  // AckTimeoutSweep restarts the other requests' waits from this moment.
  largeAnswerDone_ = NowSeconds();
  largeAnswerInProgress_ = false;
  if (Attached()) {
    LogTrace("done with large message, loop:1s");
    owner_.SetPeriod(1000);
  }
}

// Removing the entry under the lock decides who answers it: an acknowledgement and a time-out
// cannot both get it. Null means an unknown id or one already answered.
std::unique_ptr<CKmtpSendWaitting> CZcSocket::TakePending(uint16_t messageId) {
  std::lock_guard<std::mutex> lock(mapLock_);
  auto it = pending_.find(messageId);
  if (it == pending_.end()) {
    LogTrace("not found:%d in map", messageId);
    return nullptr;
  }
  std::unique_ptr<CKmtpSendWaitting> entry = std::move(it->second);
  pending_.erase(it);
  return entry;
}

void CZcSocket::HandleFrame(KmtpFrame& frame) {
  // Must run before the bodies are read below. Held pushes are stored still scrambled and pass
  // through here once, when they are released.
  frame.Descramble();
  switch (frame.type) {
    case KMTP_CONNACK:
      HandleConnAck(frame);
      // Comes after the connect has been answered, so the caller learns of the connection before
      // the first push arrives.
      ReleaseHeldPublishes();
      break;
    case KMTP_PUBLISH:
      HandlePublish(frame);
      break;
    case KMTP_PUBACK:
      HandlePubAck(frame);
      break;
    case KMTP_QUERYACK:
      HandleQueryAck(frame);
      break;
    case KMTP_PINGRESP:
      LogTrace("pong received");
      pongReceived_ = true;
      // Zero tells PongCheck that nothing is outstanding and ends the ping spacing.
      lastPing_ = 0;
      break;
    case KMTP_DISCONNECT:
      HandleDisconnect(frame);
      break;
    default:
      LogTrace("unknown type:%d", frame.type);
      break;
  }
}

// True means the frame needs no further handling, whether it was stored or dropped; false leaves
// it with the caller.
bool CZcSocket::HoldEarlyPublish(std::unique_ptr<KmtpFrame>& frame) {
  if (frame->type != KMTP_PUBLISH || !awaitingConnAck_.load()) return false;
  if (heldPublishes_.size() >= kMaxHeldPublishes) {
    // Not acknowledged: the server keeps it for the connect pull.
    LogError("publish before connack dropped, %zu held", heldPublishes_.size());
    return true;
  }
  LogTrace("publish before connack held");
  heldPublishes_.push_back(std::move(frame));
  return true;
}

void CZcSocket::ReleaseHeldPublishes() {
  // Taken out first, so the frames are handled in their order of arrival from a list that nothing
  // else changes.
  std::vector<std::unique_ptr<KmtpFrame>> held = std::move(heldPublishes_);
  heldPublishes_.clear();
  if (held.empty()) return;
  // A refused connect, or a store that did not open, ended the session: the pushes stay unacknowledged.
  if (!netValid_.load() || disconnectSent_.load() || Lost()) {
    LogTrace("%zu held publishes dropped", held.size());
    return;
  }
  for (std::unique_ptr<KmtpFrame>& frame : held) {
    HandleFrame(*frame);
    if (Lost() || disconnectSent_.load()) return;
  }
}

void CZcSocket::HandleConnAck(KmtpFrame& frame) {
  LogTrace("connect ack");
  awaitingConnAck_ = false;
  KmtpReader reader(frame.body.get(), frame.length);
  const uint16_t code = reader.ReadUInt16();
  if (reader.Malformed()) return Malformed("connack");
  if (code == 0) {
    // Set before the connect is answered, because the callback may send its first request straight
    // away.
    netValid_ = true;
    std::optional<std::string> userId;
    // The user id is optional: with fewer than two bytes left the connect still succeeds, with an
    // empty id.
    if (reader.Remaining() >= 2) userId = reader.ReadString();
    if (reader.Malformed()) return Malformed("connack");
    if (!userId) {
      LogError("userid NULL");
    } else {
      LogTrace("userid:%s", userId->c_str());
    }
    (void)owner_.AnswerConnect(0, "0", userId ? std::string_view(*userId) : std::string_view());
    return;
  }
  if (code <= 9) {
    if (code == 4) LogTrace("username or password error");
    if (code == 6) LogTrace("redirect");
    LogTrace("%s", ConnAckText(code));
    // With a creation time of 0 the channel looks old to Create, so the next connect replaces it
    // instead of being told to come back later.
    if (code == 4 || code == 6) owner_.SetCreated(0);
    (void)owner_.AnswerConnect(31000 + code, ConnAckText(code));
    return;
  }
  // An unknown code would leave the connect unanswered while the server keeps the connection open, and
  // every later connect would be refused as pending: answer it as an unusable network.
  LogTrace("connack code:%d", code);
  (void)owner_.AnswerConnect(kNetUnavailable, "network unavaliable");
}

void CZcSocket::HandlePublish(KmtpFrame& frame) {
  KmtpReader reader(frame.body.get(), frame.length);
  reader.Skip(kKmtpSignatureSize);
  const uint32_t time = reader.ReadUInt32();
  const std::string topic = reader.ReadString().value_or("");
  const std::string target = reader.ReadString().value_or("");
  const uint16_t messageId = reader.ReadUInt16();
  // One check covers all the reads above; nothing read so far is used before it.
  if (reader.Malformed()) return Malformed("publish");
  const size_t payloadLength = reader.Remaining();
  const uint8_t* payload = reader.Take(payloadLength);
  LogTrace("publish, qos:%d,time:%u,method:%s,msgUId:%d,target:%s,dup:%d", frame.qos, time, topic.c_str(), messageId,
           target.c_str(), frame.dup);
  // Quality 0 asks for no acknowledgement. A frame marked dup is not acknowledged here, but the
  // handler sees the mark in its notice.
  if (frame.qos != 0 && frame.dup == 0) SendSimpleAck(false, messageId);
  IncomingPublishHandler handler = CChannel::IncomingHandler();
  // A push without a payload is acknowledged where required but not handed on.
  if (payloadLength != 0 && handler) {
    NoticeRecord notice;
    notice.dup = frame.dup;
    notice.messageId = messageId;
    handler(topic, target, frame.qos, payload, payloadLength, notice);
  }
}

void CZcSocket::HandlePubAck(KmtpFrame& frame) {
  KmtpReader reader(frame.body.get(), frame.length);
  const uint16_t messageId = reader.ReadUInt16();
  const uint32_t time = reader.ReadUInt32();
  const uint16_t status = reader.ReadUInt16();
  const uint16_t milliseconds = reader.ReadUInt16();
  if (reader.Malformed()) return Malformed("puback");
  std::string uid;
  if (reader.Remaining() >= 2) uid = reader.ReadString().value_or("");
  if (reader.Malformed()) return Malformed("puback");
  LogTrace("publish ack, msgid(%d) statuscode(%d) time(%u), m_second(%d)", messageId, status, time, milliseconds);
  // A large acknowledgement must end the fast loop and the suspended time-outs as a large answer does.
  EndLargeAnswer(messageId);
  // An ordinary acknowledgement answers the waiting request. One marked dup has its details passed
  // to the push handler instead, with empty topic and target and no payload.
  if (frame.dup == 0) {
    std::unique_ptr<CKmtpSendWaitting> entry = TakePending(messageId);
    if (!entry) {
      LogTrace("pPackage null");
      return;
    }
    // Given before the result, so the command already knows the message's id when OnResult runs.
    if (!uid.empty()) entry->OnMessageUId(uid.c_str());
    char text[32];
    // Joins seconds and milliseconds into one millisecond time. The padding to three digits
    // matters: 1700000000 and 7 give "1700000000007"; without it the number would be two digits
    // short.
    std::snprintf(text, sizeof text, "%u%03d", time, milliseconds);
    entry->OnResult(status, text);
    return;
  }
  IncomingPublishHandler handler = CChannel::IncomingHandler();
  if (handler && Attached()) {
    NoticeRecord notice;
    notice.dup = frame.dup;
    notice.messageId = messageId;
    notice.uid = uid;
    notice.time = time;
    notice.milliseconds = milliseconds;
    handler("", "", frame.qos, nullptr, 0, notice);
  }
}

void CZcSocket::HandleQueryAck(KmtpFrame& frame) {
  KmtpReader reader(frame.body.get(), frame.length);
  const uint16_t messageId = reader.ReadUInt16();
  const uint32_t time = reader.ReadUInt32();
  const uint16_t status = reader.ReadUInt16();
  if (reader.Malformed()) return Malformed("queryack");
  const size_t payloadLength = reader.Remaining();
  const uint8_t* payload = reader.Take(payloadLength);
  LogTrace("query ack, msgid(%d) statuscode(%d) time(%u)", messageId, status, time);
  EndLargeAnswer(messageId);
  std::unique_ptr<CKmtpSendWaitting> entry = TakePending(messageId);
  // An answer that comes after its request timed out is neither confirmed nor delivered.
  if (!entry) {
    LogTrace("package not found");
    return;
  }
  if (frame.qos != 0) SendSimpleAck(true, messageId);
  // The data comes before the result that completes the request; an answer without payload brings
  // the result alone. The result's text is the time in whole seconds, unlike that of a publish.
  if (payloadLength != 0) entry->OnData(payload, static_cast<int32_t>(payloadLength));
  const std::string text = std::to_string(time);
  entry->OnResult(status, text.c_str());
}

void CZcSocket::HandleDisconnect(KmtpFrame& frame) {
  awaitingConnAck_ = false;
  KmtpReader reader(frame.body.get(), frame.length);
  const uint16_t reason = reader.ReadUInt16();
  LogTrace("server disconnect:%d", reason);
  int32_t code = 0;
  const char* text = "";
  // Reasons other than 1 and 2 leave the code at 0: a waiting connect then gets the
  // socket-disconnect status, and without one nothing is reported here.
  if (reason == 2) code = kServerDisconnectException, text = "server disconnect exception";
  if (reason == 1) code = kServerDisconnectKick, text = "server disconnect kick";
  // A connect still waiting for its acknowledgement gets the reason as its result rather than being
  // dropped unanswered, which would refuse every later connect as pending.
  const bool answered = code != 0 ? owner_.AnswerConnect(code, text)
                                   : owner_.AnswerConnect(kSocketDisconnect, "socket disconnect");
  if (!answered && code != 0) Report(code, text);
}

// ---------------------------------------------------------------------------------------------------
// CChannel

CChannel::CChannel(const std::string& willTopic, const std::string& clientId, const std::string& userName,
                   const std::string& password, const std::string& host, uint16_t port, ICallback* connectCallback,
                   bool nat64, uint64_t connectTurn)
    : willTopic_(willTopic),
      clientId_(clientId),
      userName_(userName),
      password_(password),
      host_(host),
      port_(port),
      nat64_(nat64),
      connectTurn_(connectTurn),
      connectCallback_(connectCallback) {
  // The session keeps a pointer to the handler, so the handler is created first and, in the
  // destructor, released last.
  handler_ = std::make_unique<SocketHandler>();
  session_ = std::make_unique<CZcSocket>(handler_.get(), *this);
}

CChannel::~CChannel() {
  session_.reset();
  handler_.reset();
}

std::shared_ptr<CChannel> CChannel::Create(const std::string& willTopic, const std::string& clientId,
                                           const std::string& userName, const std::string& password,
                                           const std::string& host, uint16_t port, ICallback* connectCallback,
                                           bool nat64, uint64_t connectTurn) {
  // Channels that have finished are joined here, so repeated connects do not pile up ended
  // threads.
  JoinEnded();
  std::shared_ptr<CChannel> old = Current();
  if (old && !old->Destroying()) {
    const int64_t age = NowSeconds() - old->created_.load();
    if (age <= kReuseWindowSeconds) {
      LogTrace("channel reuse:%p,time interval:%" PRId64 " s", static_cast<void*>(old.get()), age);
      // Only the new callback is answered. The existing channel keeps its own pending connect and
      // is what the caller gets back.
      if (connectCallback != nullptr) {
        connectCallback->OnConnectResult(connectTurn, kReconnectLater, "reconnect in 3s", {});
      }
      return old;
    }
    Destroy(3);
    // The old channel's loop must end before a new one speaks for the same user; on the old one's own
    // loop that cannot be waited for, and its leaving is queued ahead of the new one's opening.
    if (!(old->hosted_ && old->loop_->isCurrent()) && !old->WaitLoopEnded(1.0)) {
      LogError("the old channel's loop did not end within 1 s; the new one opens anyway");
    }
  }

  std::shared_ptr<CChannel> channel(
      new CChannel(willTopic, clientId, userName, password, host, port, connectCallback, nat64, connectTurn));
  channel->created_ = NowSeconds();
  {
    // Under the table's lock, so that a ReleaseHost either sees this channel or is seen by it.
    std::lock_guard<std::mutex> lock(G().mutex);
    if (G().host) {
      channel->hosted_ = true;
      channel->loop_ = G().host;
    }
    G().current = channel;
    // The table's reference keeps the channel alive while its loop works, even after `current` has
    // moved to another one.
    G().threads.push_back(channel);
    if (channel->hosted_) channel->loop_->post([channel] { channel->Open(); });
  }
  if (!channel->hosted_) channel->StartThread();
  LogTrace("create channel:%p,ip:%s,port:%u", static_cast<void*>(channel.get()), host.c_str(), port);
  return channel;
}

void CChannel::StartThread() {
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  // The table of channels keeps this object until the thread is joined, so the thread may use it.
  thread_ = std::thread([this, &ready] {
    loop_ = tavi::RunLoop::currentRef();
    // Reported from inside the loop, so that it counts as running once the creator goes on.
    loop_->post([&ready] { ready.set_value(); });
    loop_->post([this] { Open(); });
    loop_->run();
  });
  // Returning only once the loop runs guarantees that loop_ is set when Create hands the channel
  // out.
  started.wait();
}

// Runs as the first task on the channel's loop. A failure to open answers the connect and goes
// straight to EndThread, without any pass.
void CChannel::Open() {
  if (leaving_) return;  // ended before it opened
  bool opened = false;
  if (!handler_ || !session_) {
    LogError("failed to create socket or handler");
  } else {
    session_->ArmTimeout(kOpenTimeoutSeconds);
    opened = session_->Open(host_, port_, nat64_);
    if (!opened) {
      (void)AnswerConnect(kFailedToConnect, "failed to connect");
      LogError("failed to connect server");
    }
  }
  if (!opened) {
    EndThread();
    return;
  }
  handler_->Add(session_.get());
  // Counted from now, so the first regular ping comes a full interval after opening.
  lastLoopPing_ = NowSeconds();
  LogTrace(">>>Enter main loop");
  running_ = true;
  // Stop() wakes this descriptor from any thread, so a stop does not have to wait for the next
  // timed pass.
  wakeSource_ = loop_->addSource(handler_->WakeFd(), tavi::kIOReadable, [this](tavi::IOEvents) { Pass(); });
  Pass();
}

// One turn of the channel's work, started by socket activity, a wake or the timer. Data is read
// before the time-outs are checked, so an answer that has just arrived is not declared missing.
void CChannel::Pass() {
  if (leaving_) return;
  // Zero timeouts make this a poll: the waiting is done by the run loop, which must not be blocked
  // when it is shared.
  handler_->Select(0, 0);
  if (NowSeconds() - lastLoopPing_ >= kLoopPingSeconds) {
    session_->Ping();
    lastLoopPing_ = NowSeconds();
  }
  session_->PongCheck();
  session_->ConnAckTimeoutCheck();
  session_->AckTimeoutSweep();
  ++passes_;
  // Looked at after the checks, since they may themselves stop the channel through Detach.
  if (stop_.load()) {
    LeaveLoop();
    return;
  }
  WatchSockets();
  ScheduleNextPass();
}

void CChannel::ScheduleNextPass() {
  // Each pass replaces the pending timer, so passes started by sockets do not multiply the timed
  // ones. A period of 1000 gives 1.0 seconds, 10 gives 0.01.
  if (passTask_ != 0) loop_->unschedule(passTask_);
  const int period = period_.load();
  passTask_ = loop_->scheduleAfter(period / 1000.0, [this] {
    passTask_ = 0;
    Pass();
  });
}

void CChannel::WatchSockets() {
  const int fd = session_->Fd();
  tavi::IOEvents events = 0;
  if (fd >= 0) {
    if (session_->WantRead()) events |= tavi::kIOReadable;
    if (session_->WantWrite()) events |= tavi::kIOWritable;
  }
  // Registering again costs work on every pass, so the source is replaced only when the descriptor
  // or the wanted events change.
  if (fd == watchedFd_ && events == watchedEvents_) return;
  if (socketSource_ != 0) loop_->removeSource(socketSource_);
  socketSource_ = 0;
  // A socket that wants nothing is not watched: its hang-up alone would wake the loop without end.
  if (fd >= 0 && events != 0) {
    socketSource_ = loop_->addSource(fd, events, [this](tavi::IOEvents) { Pass(); });
  }
  watchedFd_ = fd;
  watchedEvents_ = events;
}

void CChannel::MarkLoopEnded() {
  {
    std::lock_guard<std::mutex> lock(ended_.mutex());
    // Changed under the waiter's mutex; otherwise WaitLoopEnded could test the flag, miss the
    // notification and sleep its full time.
    loopEnded_ = true;
  }
  ended_.notifyAll();
}

bool CChannel::WaitLoopEnded(double seconds) {
  std::unique_lock<std::mutex> lock(ended_.mutex());
  return ended_.waitFor(lock, seconds, [this] { return loopEnded_.load(); });
}

void CChannel::LeaveLoop() {
  // Makes passes that are already queued return at once.
  leaving_ = true;
  if (passTask_ != 0) loop_->unschedule(passTask_);
  passTask_ = 0;
  if (socketSource_ != 0) loop_->removeSource(socketSource_);
  if (wakeSource_ != 0) loop_->removeSource(wakeSource_);
  socketSource_ = wakeSource_ = 0;
  LogTrace(">>>Leave main loop");
  MarkLoopEnded();
  // A connect is still unanswered although nobody gave the channel up. It gets one more second
  // before the fallback answer; if another path answers first, the call below finds no callback
  // and does nothing.
  if (!destroying_.load() && HasConnectCallback()) {
    closingTask_ = loop_->scheduleAfter(1.0, [this] {
      closingTask_ = 0;
      (void)AnswerConnect(kNetUnavailable, "network unavaliable");
      running_ = false;
      EndThread();
    });
    return;
  }
  running_ = false;
  EndThread();
}

void CChannel::EndThread() {
  leaving_ = true;
  MarkLoopEnded();
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    LogTrace("destruction:%p,%p", static_cast<void*>(this), static_cast<void*>(G().current.get()));
    // Cleared only if it is still this channel, because a newer one may have taken the place. The
    // table still holds a reference, so the destructor does not run under this lock.
    if (G().current.get() == this) G().current.reset();
  }
  session_->Close();
  // The pause lets the DISCONNECT leave before the requests still waiting are answered.
  closingTask_ = loop_->scheduleAfter(1.0, [this] {
    closingTask_ = 0;
    session_->FailPending();
    // Ends run() in StartThread so the thread can be joined. A host loop belongs to others and
    // must go on.
    if (!hosted_) loop_->stop();
    // Last: from here on the table may let go of this channel (on the host loop, from any thread).
    threadDone_ = true;
  });
}

// The same ending without the pauses, for a host loop about to be released. ReleaseHost runs it on
// that loop, so it cannot overlap with a pass.
void CChannel::EndNow() {
  destroying_ = true;
  stop_ = true;
  if (threadDone_.load()) return;
  leaving_ = true;
  if (passTask_ != 0) loop_->unschedule(passTask_);
  // An ending already in its pause is cut short: its remaining steps are done below instead.
  if (closingTask_ != 0) loop_->unschedule(closingTask_);
  passTask_ = closingTask_ = 0;
  if (socketSource_ != 0) loop_->removeSource(socketSource_);
  if (wakeSource_ != 0) loop_->removeSource(wakeSource_);
  socketSource_ = wakeSource_ = 0;
  MarkLoopEnded();
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    if (G().current.get() == this) G().current.reset();
  }
  session_->Close();
  (void)AnswerConnect(kNetUnavailable, "network unavaliable");
  session_->FailPending();
  running_ = false;
  // Set last, since JoinEnded may let go of the channel as soon as it reads true.
  threadDone_ = true;
}

void CChannel::Stop() {
  // Set before the wake, or the woken pass could still find it false and go back to waiting.
  stop_ = true;
  if (handler_) handler_->Wake();
}

// Reading and clearing under one lock gives the callback to one caller only, whichever outcome
// comes first.
ICallback* CChannel::TakeConnectCallback() {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  ICallback* callback = connectCallback_;
  connectCallback_ = nullptr;
  return callback;
}

bool CChannel::HasConnectCallback() const {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  return connectCallback_ != nullptr;
}

// True means this call delivered the answer. Callers rely on that to choose between a connect
// result and an exception.
bool CChannel::AnswerConnect(int32_t status, const char* text, std::string_view userId) {
  ICallback* callback = TakeConnectCallback();
  if (callback == nullptr) return false;
  std::function<void()> gate;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    gate = G().connectAnswerGate;
  }
  // Runs between taking the callback and calling it, with no lock held, so a test can hold an
  // answer at that point.
  if (gate) gate();
  LogTrace("set callback(%p) as NULL", static_cast<void*>(callback));
  callback->OnConnectResult(connectTurn_, status, text, userId);
  return true;
}

std::shared_ptr<CChannel> CChannel::Current() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().current;
}

int CChannel::LiveThreads() {
  // Finished threads are reaped first, so the count covers only unfinished ones and one that asks
  // about itself. Channels on a host loop count too.
  JoinEnded();
  std::lock_guard<std::mutex> lock(G().mutex);
  return static_cast<int>(G().threads.size());
}

void CChannel::JoinEnded() {
  std::vector<std::shared_ptr<CChannel>> ended;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    auto& threads = G().threads;
    for (auto it = threads.begin(); it != threads.end();) {
      // A thread of its own is never joined from itself; work on the host loop has simply ended.
      if ((*it)->threadDone_.load() && ((*it)->hosted_ || !(*it)->loop_->isCurrent())) {
        ended.push_back(std::move(*it));
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& channel : ended) {
    // Joined outside the lock, so other threads can use the table meanwhile. Channels on a host
    // loop have no thread and are merely released.
    if (channel->thread_.joinable()) channel->thread_.join();
  }
}

void CChannel::SetHost(std::shared_ptr<tavi::RunLoop> loop) {
  // Affects channels created from now on; existing ones stay on the loop they started with.
  std::lock_guard<std::mutex> lock(G().mutex);
  G().host = std::move(loop);
}

void CChannel::ReleaseHost(const std::shared_ptr<tavi::RunLoop>& loop) {
  if (!loop) return;
  std::vector<std::shared_ptr<CChannel>> hosted;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    // Cleared under the same lock as the collection below, so no new channel can settle on this
    // loop after the list is made.
    if (G().host == loop) G().host.reset();
    for (const auto& channel : G().threads) {
      if (channel->hosted_ && channel->loop_ == loop) hosted.push_back(channel);
    }
  }
  if (!hosted.empty()) {
    // Called without the table's lock, which EndNow takes itself. The list is captured by
    // reference and has to outlive the call.
    loop->perform([&hosted] {
      for (const auto& channel : hosted) channel->EndNow();
    }, true);
  }
  JoinEnded();
}

void CChannel::Shutdown() {
  std::shared_ptr<tavi::RunLoop> host;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    host = G().host;
  }
  // Channels on the host loop are ended first, on that loop; the rest are stopped and joined
  // below.
  if (host) ReleaseHost(host);
  std::vector<std::shared_ptr<CChannel>> all;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    // Swapped out so that the joins happen without holding the lock.
    all.swap(G().threads);
    G().current.reset();
  }
  for (auto& channel : all) {
    channel->destroying_ = true;
    channel->stop_ = true;
    // A channel still on a loop that is no longer the host stays in the table for that loop's owner.
    if (!channel->hosted_ && channel->loop_) channel->loop_->stop();
  }
  for (auto& channel : all) {
    if (channel->hosted_ && !channel->threadDone_.load()) {
      std::lock_guard<std::mutex> lock(G().mutex);
      G().threads.push_back(channel);
      continue;
    }
    if (!channel->thread_.joinable()) continue;
    if (channel->loop_ && channel->loop_->isCurrent()) {
      // Called from this channel's own thread: it cannot wait for itself, so it stays in the table.
      std::lock_guard<std::mutex> lock(G().mutex);
      G().threads.push_back(channel);
      continue;
    }
    channel->thread_.join();
  }
}

void CChannel::Destroy(int reason) {
  JoinEnded();
  LogTrace("DestroyChannel:%d", reason);
  std::shared_ptr<CChannel> channel = Current();
  if (!channel) return;
  // Only the first caller goes on. The flag is set before the goodbye, so new sends are refused
  // and errors from the goodbye are not reported.
  if (channel->destroying_.exchange(true)) {
    LogTrace("channel destroying");
    return;
  }
  if (channel->running_.load() || channel->session_) channel->session_->Disconnect(reason);
  channel->Stop();
}

void CChannel::Publish(const std::string& topic, const std::string& target, int qos, const uint8_t* payload,
                       size_t length, ICallback* command) {
  std::shared_ptr<CChannel> channel = ChannelForSending(command);
  if (!channel) return;
  channel->session_->Publish(topic, target, qos, payload, length, command);
}

void CChannel::Query(const std::string& topic, const std::string& target, int qos, const uint8_t* payload,
                     size_t length, ICallback* command) {
  std::shared_ptr<CChannel> channel = ChannelForSending(command);
  if (!channel) return;
  channel->session_->Query(topic, target, qos, payload, length, command);
}

void CChannel::NotifyEnvironment(int code) {
  std::shared_ptr<CChannel> channel = Current();
  if (!channel) {
    LogTrace("instance was freed");
    // Without a channel the caller hears about it through the exception callback; a channel being
    // given up is passed over silently.
    ReportException(kNoChannel, "");
    return;
  }
  if (channel->Destroying()) {
    LogTrace("destroying");
    return;
  }
  channel->session_->EnvironmentEvent(code);
}

void CChannel::SetDeviceInfo(const std::string& manufacturer, const std::string& model, const std::string& osVersion,
                             const std::string& network, const std::string& carrier) {
  LogTrace("manufacturer:%s,model:%s,osVersion:%s,network:%s,operator:%s", manufacturer.c_str(), model.c_str(),
           osVersion.c_str(), network.c_str(), carrier.c_str());
  std::string text = manufacturer + "|" + model + "|" + osVersion + "|" + network + "|" + carrier;
  // Done after joining, so it covers all five fields: "Pixel-7" becomes "Pixel_7". The "|"
  // separators stay.
  for (char& c : text) {
    if (c == '-') c = '_';
  }
  std::lock_guard<std::mutex> lock(G().mutex);
  G().deviceText = std::move(text);
}

// Read when a CONNECT is built, so a change reaches the server with the next connection, not the
// open one.
std::string CChannel::DeviceText() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().deviceText;
}

void CChannel::SetExceptionCallback(ExceptionCallback callback) {
  std::lock_guard<std::mutex> lock(G().mutex);
  G().exceptionCallback = std::move(callback);
}

void CChannel::SetIncomingPublishHandler(IncomingPublishHandler handler) {
  std::lock_guard<std::mutex> lock(G().mutex);
  G().incomingHandler = std::move(handler);
}

// Returns a copy, so the callback can run without the lock and may even replace itself. A call
// already copied out can still run after a replacement.
ExceptionCallback CChannel::ExceptionHandler() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().exceptionCallback;
}

IncomingPublishHandler CChannel::IncomingHandler() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().incomingHandler;
}

void CChannel::SetConnectAnswerGateForTesting(std::function<void()> gate) {
  std::lock_guard<std::mutex> lock(G().mutex);
  G().connectAnswerGate = std::move(gate);
}

}  // namespace ZephCloud
