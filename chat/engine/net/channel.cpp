#include "chat/engine/net/channel.h"

#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "chat/engine/engine_types.h"
#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/kmtp_package.h"
#include "chat/engine/net/protocol_log.h"
#include "platform/foundation/crypto.h"

namespace ZephCloud {
namespace {

constexpr int kConnAckTimeoutSeconds = 9;
constexpr int kAckTimeoutSeconds = 31;
constexpr int kPongTimeoutSeconds = 3;
constexpr int kPingSpacingSeconds = 5;
constexpr int kOpenTimeoutSeconds = 30;

struct Globals {
  std::mutex mutex;
  std::shared_ptr<CChannel> current;
  ExceptionCallback exceptionCallback;
  IncomingPublishHandler incomingHandler;
  std::string deviceText;
  int liveThreads = 0;
};

Globals& G() {
  static Globals* globals = new Globals;  // outlives detached network threads at exit
  return *globals;
}

void ReportException(int32_t code, const char* text) {
  ExceptionCallback callback = CChannel::ExceptionHandler();
  if (callback) callback(code, text);
}

// Fields hashed one after another can shift between neighbours ("ab"+"c" and "a"+"bc"); a length in
// front of each keeps two different queries apart.
std::string QueryDigest(const std::string& topic, const std::string& target, const uint8_t* payload, size_t length) {
  std::string joined;
  joined.reserve(12 + topic.size() + target.size() + length);
  auto field = [&](const void* bytes, size_t n) {
    const uint32_t size = static_cast<uint32_t>(n);
    const char prefix[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                            static_cast<char>(size >> 8), static_cast<char>(size)};
    joined.append(prefix, 4);
    if (n != 0) joined.append(static_cast<const char*>(bytes), n);
  };
  field(topic.data(), topic.size());
  field(target.data(), target.size());
  field(payload, payload != nullptr ? length : 0);
  return tavi::md5HexLower(joined);
}

// The channel a send may go through; without one, `command` is answered with kNoChannel.
std::shared_ptr<CChannel> ChannelForSending(ICallback* command) {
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

CZcSocket::~CZcSocket() { FailPending(); }

bool CZcSocket::Attached() const {
  ScopedLock lock(channelLock_);
  return attached_;
}

void CZcSocket::Detach() {
  ScopedLock lock(channelLock_);
  if (attached_) owner_.Stop();
  attached_ = false;
}

size_t CZcSocket::PendingCount() const {
  ScopedLock lock(mapLock_);
  return pending_.size();
}

void CZcSocket::FailPending() {
  std::map<uint16_t, std::unique_ptr<CKmtpSendWaitting>> failed;
  {
    ScopedLock lock(mapLock_);
    failed.swap(pending_);
  }
  if (!failed.empty()) LogTrace("socket ~");
  for (auto& [id, entry] : failed) entry->OnResult(kResponseTimeout, "response timeout");
}

void CZcSocket::SetMessageIdCounter(uint16_t value) {
  ScopedLock lock(mapLock_);
  messageIdCounter_ = value;
}

uint16_t CZcSocket::NextMessageIdLocked() {
  // Ids run 1 to 65,535. After a wrap an id may still belong to a waiting request: skip it, or that
  // request would never be answered.
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    if (messageIdCounter_ == 0xFFFF) messageIdCounter_ = 0;
    ++messageIdCounter_;
    if (pending_.find(messageIdCounter_) == pending_.end()) return messageIdCounter_;
  }
  return 0;
}

void CZcSocket::Publish(const std::string& topic, const std::string& target, int qos, const uint8_t* payload,
                        size_t length, ICallback* command) {
  if (!netValid_.load() || !Connected()) {
    LogTrace("publish, connected:%d, netValid:%d", Connected() ? 1 : 0, netValid_.load() ? 1 : 0);
    if (command != nullptr) command->OnResult(kNetUnavailable, "net unavailable");
    return;
  }
  uint16_t id = 0;
  std::unique_ptr<CKmtpPublish> packet;
  {
    ScopedLock lock(mapLock_);
    id = NextMessageIdLocked();
    if (id != 0) {
      LogTrace("publish(%zu bytes), Qos(%d), MsgId(%u), method(%s)", length, qos, id, topic.c_str());
      packet = std::make_unique<CKmtpPublish>(id, payload, length, topic, target, qos, command);
      pending_[id] = std::make_unique<CKmtpSendWaitting>(NowSeconds(), command);
    }
  }
  if (id == 0) {
    if (command != nullptr) command->OnResult(kSendFailed, "");
    return;
  }
  if (SendBuf(packet->Data(), packet->Size()) < 0) ReportException(kSendFailed, "");
}

void CZcSocket::Query(const std::string& topic, const std::string& target, int qos, const uint8_t* payload,
                      size_t length, ICallback* command) {
  if (!netValid_.load() || !Connected()) {
    LogTrace("query, connected:%d, netValid:%d", Connected() ? 1 : 0, netValid_.load() ? 1 : 0);
    if (command != nullptr) command->OnResult(kNetUnavailable, "net unavailable");
    return;
  }
  std::string digest;
  if (!topic.empty() && !target.empty()) {
    digest = QueryDigest(topic, target, payload, length);
  } else {
    LogError("method or target NULL");
  }
  uint16_t id = 0;
  std::unique_ptr<CKmtpQuery> packet;
  {
    ScopedLock lock(mapLock_);
    if (!digest.empty()) {
      for (auto& [waitingId, entry] : pending_) {
        if (entry->Digest() == digest) {
          LogTrace("msg (%d) no response", waitingId);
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
  if (SendBuf(packet->Data(), packet->Size()) < 0) ReportException(kSendFailed, "");
}

void CZcSocket::Ping() {
  if (!netValid_.load()) {
    LogTrace("channel unavailable");
    return;
  }
  const int64_t now = NowSeconds();
  if (now - lastPing_.load() <= kPingSpacingSeconds) {
    LogTrace("ping in progress");
    return;
  }
  lastPing_ = now;
  pongReceived_ = false;
  if (SendBuf(kKmtpPingReq, sizeof kKmtpPingReq) < 0) ReportException(kFailedToPing, "failed to ping");
}

void CZcSocket::PongCheck() {
  const int64_t lastPing = lastPing_.load();
  if (pongReceived_.load() || lastPing == 0 || NowSeconds() - lastPing < kPongTimeoutSeconds) return;
  LogTrace("no ping response, close it");
  netValid_ = false;
  pongReceived_ = true;  // reported once
  ReportException(kPingNoResponse, "ping no response");
  RequestClose();
  Detach();
}

void CZcSocket::ConnAckTimeoutCheck() {
  if (!awaitingConnAck_.load() || NowSeconds() - connectSent_.load() <= kConnAckTimeoutSeconds) return;
  LogError("connect timeout");
  awaitingConnAck_ = false;
  if (ICallback* callback = owner_.TakeConnectCallback()) callback->OnResult(kConnAckTimeout, "connect ack timeout");
  Close();
}

void CZcSocket::AckTimeoutSweep() {
  std::vector<std::pair<uint16_t, std::unique_ptr<CKmtpSendWaitting>>> expired;
  const int64_t now = NowSeconds();
  {
    ScopedLock lock(mapLock_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      const int64_t since = std::max(it->second->SendTime(), largeAnswerDone_);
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
  if (!expired.empty()) Ping();
}

void CZcSocket::SendSimpleAck(bool query, uint16_t messageId) {
  LogTrace(query ? "query confirm" : "publish ack");
  if (!netValid_.load() || !Connected()) {
    ReportException(kNetUnavailable, "net unavailable");
    return;
  }
  if (query) {
    CKmtpQueryCon packet(messageId);
    SendBuf(packet.Data(), packet.Size());
  } else {
    CKmtpPublishAck packet(messageId);
    SendBuf(packet.Data(), packet.Size());
  }
}

void CZcSocket::Disconnect(int reason) {
  LogTrace("disconnect with:%d", reason);
  if (netValid_.load() && Connected()) {
    CKmtpDisconnect packet(static_cast<uint16_t>(reason));
    SendBuf(packet.Data(), packet.Size());
    disconnectSent_ = true;
    if (reason == 3) RequestClose();
    netValid_ = false;
  }
  Detach();
}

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
    ScopedLock lock(mapLock_);
    messageIdCounter_ = 0;
  }
  pongReceived_ = true;
  awaitingConnAck_ = false;
  netValid_ = false;
}

void CZcSocket::OnConnect() {
  LogTrace("socket:%d connected", Fd());
  {
    // Entries from before this connection are dropped without answers, as the protocol defines.
    ScopedLock lock(mapLock_);
    pending_.clear();
  }
  LogTrace("send connect");
  if (!Attached()) {
    LogError("m_pWork NULL");
    if (ICallback* callback = owner_.TakeConnectCallback()) callback->OnResult(kNoChannel, "net unavailable");
    return;
  }
  const std::string willTopic = owner_.WillTopic().empty() ? "CONNECT" : owner_.WillTopic();
  const std::string clientId = owner_.ClientId().empty() ? "ZzephCloud" : owner_.ClientId();
  CKmtpConnect connect(willTopic, clientId, owner_.UserName(), owner_.Password(), 2, true, CChannel::DeviceText());
  connectSent_ = NowSeconds();
  awaitingConnAck_ = true;
  disconnectSent_ = false;
  if (SendBuf(connect.Data(), connect.Size()) < 0) {
    LogError("send connect");
    awaitingConnAck_ = false;
    if (ICallback* callback = owner_.TakeConnectCallback()) callback->OnResult(kSendFailed, "connect send fail");
  }
}

void CZcSocket::OnDisconnect() {
  LogError("socet:%d disconnect", Fd());
  netValid_ = false;
  if (ICallback* callback = owner_.TakeConnectCallback()) {
    callback->OnResult(kSocketDisconnect, "socket disconnect");
  } else {
    ReportException(kSocketDisconnect, "socket disconnect");
  }
  Detach();
}

void CZcSocket::OnConnectFailed() {
  LogTrace("socket:%d connect failed", Fd());
  RequestClose();
  if (ICallback* callback = owner_.TakeConnectCallback()) {
    callback->OnResult(kNetUnavailable, "connect failed");
  } else {
    ReportException(kNetUnavailable, "connect failed");
  }
  Detach();
}

void CZcSocket::Malformed(const char* what) {
  LogError("malformed %s, closing", what);
  MarkLost();
}

void CZcSocket::OnRawData(const uint8_t* bytes, size_t length) {
  CRingBuffer& ring = Ring();
  ring.Put(bytes, length);
  uint16_t partialId = 0;
  bool corrupt = false;
  for (;;) {
    KmtpCutResult cut = ring.Cut();
    if (cut.messageId != 0) partialId = cut.messageId;
    if (cut.corrupt) corrupt = true;
    if (!cut.frame) break;
    if (!disconnectSent_.load()) HandleFrame(*cut.frame);
    if (Lost()) return;
  }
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

void CZcSocket::EndLargeAnswer(uint16_t messageId) {
  if (messageId == 0 || messageId != largeAnswerId_) return;
  largeAnswerId_ = 0;
  largeAnswerDone_ = NowSeconds();
  largeAnswerInProgress_ = false;
  if (Attached()) {
    LogTrace("done with large message, loop:1s");
    owner_.SetPeriod(1000);
  }
}

std::unique_ptr<CKmtpSendWaitting> CZcSocket::TakePending(uint16_t messageId) {
  ScopedLock lock(mapLock_);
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
  frame.Descramble();
  switch (frame.type) {
    case KMTP_CONNACK:
      HandleConnAck(frame);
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

void CZcSocket::HandleConnAck(KmtpFrame& frame) {
  LogTrace("connect ack");
  awaitingConnAck_ = false;
  KmtpReader reader(frame.body.get(), frame.length);
  const uint16_t code = reader.ReadUInt16();
  if (reader.Malformed()) return Malformed("connack");
  if (code == 0) {
    netValid_ = true;
    std::optional<std::string> userId;
    if (reader.Remaining() >= 2) userId = reader.ReadString();
    if (reader.Malformed()) return Malformed("connack");
    ICallback* callback = owner_.TakeConnectCallback();
    if (!userId) {
      LogError("userid NULL");
    } else if (callback != nullptr) {
      LogTrace("userid:%s", userId->c_str());
      callback->OnData(reinterpret_cast<const uint8_t*>(userId->data()), static_cast<int32_t>(userId->size()));
    }
    if (callback != nullptr) {
      LogTrace("set callback(%p) as NULL", static_cast<void*>(callback));
      callback->OnResult(0, "0");
    }
    return;
  }
  if (code <= 9) {
    if (code == 4) LogTrace("username or password error");
    if (code == 6) LogTrace("redirect");
    LogTrace("%s", ConnAckText(code));
    if (code == 4 || code == 6) owner_.SetCreated(0);
    if (ICallback* callback = owner_.TakeConnectCallback()) {
      LogTrace("set callback(%p) as NULL", static_cast<void*>(callback));
      callback->OnResult(31000 + code, ConnAckText(code));
    }
    return;
  }
  // An unknown code would leave the connect unanswered while the server keeps the connection open, and
  // every later connect would be refused as pending: answer it as an unusable network.
  LogTrace("connack code:%d", code);
  if (ICallback* callback = owner_.TakeConnectCallback()) callback->OnResult(kNetUnavailable, "network unavaliable");
}

void CZcSocket::HandlePublish(KmtpFrame& frame) {
  KmtpReader reader(frame.body.get(), frame.length);
  reader.Skip(kKmtpSignatureSize);
  const uint32_t time = reader.ReadUInt32();
  const std::string topic = reader.ReadString().value_or("");
  const std::string target = reader.ReadString().value_or("");
  const uint16_t messageId = reader.ReadUInt16();
  if (reader.Malformed()) return Malformed("publish");
  const size_t payloadLength = reader.Remaining();
  const uint8_t* payload = reader.Take(payloadLength);
  LogTrace("publish, qos:%d,time:%u,method:%s,msgUId:%d,target:%s,dup:%d", frame.qos, time, topic.c_str(), messageId,
           target.c_str(), frame.dup);
  if (frame.qos != 0 && frame.dup == 0) SendSimpleAck(false, messageId);
  IncomingPublishHandler handler = CChannel::IncomingHandler();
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
  if (frame.dup == 0) {
    std::unique_ptr<CKmtpSendWaitting> entry = TakePending(messageId);
    if (!entry) {
      LogTrace("pPackage null");
      return;
    }
    if (!uid.empty()) entry->OnMessageUId(uid.c_str());
    char text[32];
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
  if (!entry) {
    LogTrace("package not found");
    return;
  }
  if (frame.qos != 0) SendSimpleAck(true, messageId);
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
  if (reason == 2) code = kServerDisconnectException, text = "server disconnect exception";
  if (reason == 1) code = kServerDisconnectKick, text = "server disconnect kick";
  // A connect still waiting for its acknowledgement gets the reason as its result rather than being
  // dropped unanswered, which would refuse every later connect as pending.
  if (ICallback* callback = owner_.TakeConnectCallback()) {
    if (code == 0) code = kSocketDisconnect, text = "socket disconnect";
    callback->OnResult(code, text);
  } else if (code != 0) {
    ReportException(code, text);
  }
}

// ---------------------------------------------------------------------------------------------------
// CChannel

CChannel::CChannel(const std::string& willTopic, const std::string& clientId, const std::string& userName,
                   const std::string& password, const std::string& host, uint16_t port, ICallback* connectCallback,
                   bool nat64)
    : willTopic_(willTopic),
      clientId_(clientId),
      userName_(userName),
      password_(password),
      host_(host),
      port_(port),
      nat64_(nat64),
      connectCallback_(connectCallback) {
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
                                           bool nat64) {
  std::shared_ptr<CChannel> old = Current();
  if (old && !old->Destroying()) {
    const int64_t age = NowSeconds() - old->created_.load();
    if (age <= kReuseWindowSeconds) {
      LogTrace("channel reuse:%p,time interval:%" PRId64 " s", static_cast<void*>(old.get()), age);
      if (connectCallback != nullptr) connectCallback->OnResult(kReconnectLater, "reconnect in 3s");
      return old;
    }
    Destroy(3);
    // The old channel's loop must end before a new one speaks for the same user.
    WaitUntil([&] { return old->LoopEnded(); }, 1000);
  }

  std::shared_ptr<CChannel> channel(
      new CChannel(willTopic, clientId, userName, password, host, port, connectCallback, nat64));
  channel->created_ = NowSeconds();
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().current = channel;
    ++G().liveThreads;
  }
  auto* keep = new std::shared_ptr<CChannel>(channel);
  pthread_attr_t attributes;
  bool started = false;
  if (pthread_attr_init(&attributes) != 0) {
    LogError("pthread_attr_init failed");
  } else {
    if (pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) != 0) {
      LogError("pthread_attr_setdetachstate failed");
    } else {
      pthread_t thread;
      if (pthread_create(&thread, &attributes, &CChannel::ThreadMain, keep) != 0) {
        LogError("pthread_create failed");
      } else {
        started = true;
      }
    }
    if (pthread_attr_destroy(&attributes) != 0) LogTrace("pthread_attr_destroy failed");
  }
  if (!started) {
    delete keep;
    std::lock_guard<std::mutex> lock(G().mutex);
    --G().liveThreads;
    if (G().current == channel) G().current.reset();
  }
  LogTrace("create channel:%p,ip:%s,port:%u", static_cast<void*>(channel.get()), host.c_str(), port);
  return channel;
}

void* CChannel::ThreadMain(void* argument) {
  std::shared_ptr<CChannel> channel = std::move(*static_cast<std::shared_ptr<CChannel>*>(argument));
  delete static_cast<std::shared_ptr<CChannel>*>(argument);
  channel->Run();
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    --G().liveThreads;
  }
  channel.reset();
  NotifyWaiters();
  return nullptr;
}

void CChannel::Run() {
  ClockWakeRegistration wake([handler = handler_.get()] { handler->Wake(); });
  bool opened = false;
  if (!handler_ || !session_) {
    LogError("failed to create socket or handler");
  } else {
    session_->ArmTimeout(kOpenTimeoutSeconds);
    opened = session_->Open(host_, port_, nat64_);
    if (!opened) {
      if (ICallback* callback = TakeConnectCallback()) {
        LogTrace("set callback(%p) as NULL", static_cast<void*>(callback));
        callback->OnResult(kFailedToConnect, "failed to connect");
      }
      LogError("failed to connect server");
    }
  }
  if (opened) {
    handler_->Add(session_.get());
    int64_t lastLoopPing = NowSeconds();
    LogTrace(">>>Enter main loop");
    running_ = true;
    handler_->Select(0, 0);
    while (!stop_.load()) {
      const int period = period_.load();
      handler_->Select(period / 1000, (period % 1000) * 1000);
      if (NowSeconds() - lastLoopPing >= kLoopPingSeconds) {
        session_->Ping();
        lastLoopPing = NowSeconds();
      }
      session_->PongCheck();
      session_->ConnAckTimeoutCheck();
      session_->AckTimeoutSweep();
      ++passes_;
    }
    LogTrace(">>>Leave main loop");
    loopEnded_ = true;
    NotifyWaiters();
    if (!destroying_.load() && HasConnectCallback()) {
      PauseMilliseconds(1000);
      if (ICallback* callback = TakeConnectCallback()) callback->OnResult(kNetUnavailable, "network unavaliable");
    }
    running_ = false;
  }
  loopEnded_ = true;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    LogTrace("destruction:%p,%p", static_cast<void*>(this), static_cast<void*>(G().current.get()));
    if (G().current.get() == this) G().current.reset();
  }
  session_->Close();
  PauseMilliseconds(1000);
  session_->FailPending();
}

void CChannel::Stop() {
  stop_ = true;
  if (handler_) handler_->Wake();
}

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

void CChannel::DropConnectCallback() {
  ICallback* callback = TakeConnectCallback();
  if (callback != nullptr) LogTrace("set callback(%p) as NULL", static_cast<void*>(callback));
}

std::shared_ptr<CChannel> CChannel::Current() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().current;
}

int CChannel::LiveThreads() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().liveThreads;
}

void CChannel::Destroy(int reason) {
  LogTrace("DestroyChannel:%d", reason);
  std::shared_ptr<CChannel> channel = Current();
  if (!channel) return;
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
  for (char& c : text) {
    if (c == '-') c = '_';
  }
  std::lock_guard<std::mutex> lock(G().mutex);
  G().deviceText = std::move(text);
}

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

ExceptionCallback CChannel::ExceptionHandler() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().exceptionCallback;
}

IncomingPublishHandler CChannel::IncomingHandler() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().incomingHandler;
}

}  // namespace ZephCloud
