#include "peers/quote/quote_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "peers/acceptor.h"
#include "peers/listen_port.h"
#include "peers/quote/demo_market.h"
#include "peers/silent_connections.h"
#include "platform/foundation/compression.h"
#include "platform/foundation/clock_wait.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"

// From the root of the tree (tavi::sourceTreePath), so that the object is the same in any checkout.
#define QUOTE_PEER_TEMPLATES "peers/quote/quote_templates.xml"

namespace quotepeer {

namespace {

constexpr int kLogin = 1001, kHeartbeat = 1003, kRegister = 1005;

// Per-client bounds, so that one client cannot starve the others nor grow the peer without end.
// Reading is paused while a client's unread answers pass the high-water mark (its own requests then
// back up in its socket); a client whose pending output still passes the limit (pushes it never
// reads) or that announces a packet larger than any the protocol carries is dropped.
constexpr size_t kHeaderSize = 15;
constexpr size_t kMaxPacketBody = 16u * 1024 * 1024;
constexpr size_t kReadPerRound = 256u * 1024;
constexpr size_t kOutputHighWater = 4u * 1024 * 1024;
constexpr size_t kMaxOutput = 32u * 1024 * 1024;

// A client the server no longer reads (its answers past the high-water mark) is not judged quiet:
// its heartbeats wait unread behind its own requests. It is judged by what it takes instead: while
// output waits for it, it must take kLeastTaken of it every kMostUntakenSeconds, else it is closed
// once the server stops reading it. Any byte once counted: a client taking a segment every nine
// minutes, its requests queued behind, kept its place for good without a heartbeat. On loopback the
// system lets the server send again only once the reader has freed a whole segment (64 KiB) or more:
// one taking 1 KiB a second is sent more every two minutes at most through the system's default
// receive buffer, and every six and a half through one of 1 MiB: some 600 KiB in ten minutes. Through
// the default buffer that comes in pieces of some 120 KiB every two minutes, so one reading so keeps
// its place also when it pauses five minutes.
constexpr size_t kLeastTaken = 128u * 1024;
constexpr double kMostUntakenSeconds = 600;

// A client sends a heartbeat once its check, every 3 s, finds it has sent nothing for the interval
// the login answer gave, 30 s when it gave none. A connection that has spoken is closed only past
// twice that: a client keeping to it is never cut.
constexpr double kClientHeartbeat = 30;
constexpr double kClientCheck = 3;
double quietSeconds(int heartbeatInterval) {
  return 2 * ((heartbeatInterval > 0 ? heartbeatInterval : kClientHeartbeat) + kClientCheck);
}

uint32_t u32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

void putU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

std::optional<std::string> blowfish(std::string_view data, std::string_view key, bool encrypt) {
  if (key.empty() || key.size() > 56) return std::nullopt;
  const size_t whole = data.size() / 8 * 8;
  std::string out;
  if (whole) {
    auto blocks = encrypt ? tavi::blowfishEcbEncrypt(data.substr(0, whole), key)
                          : tavi::blowfishEcbDecrypt(data.substr(0, whole), key);
    if (!blocks) return std::nullopt;
    out = std::move(*blocks);
  }
  const char mask = static_cast<char>(static_cast<uint8_t>(data.size() - whole + kTailMaskConstant));
  for (size_t i = whole; i < data.size(); ++i) out.push_back(static_cast<char>(data[i] ^ mask));
  return out;
}

std::string defaultTemplateXml() {
  std::ifstream in(tavi::sourceTreePath(QUOTE_PEER_TEMPLATES), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct QuotePeer::Client {
  int fd = -1;
  int number = 0;
  std::string in;
  std::string out;
  std::string sessionId;  // issued by the last accepted login
  bool closing = false;
  peers::Arrival arrival;
  // Whether the server had stopped reading it (its output past the high-water mark) when it last
  // looked; since when output has waited for it or it last took kLeastTaken, and what it took since.
  bool unread = false;
  tavi::TimeInterval untakenSince = 0;
  size_t takenSince = 0;
};

namespace {
// What the server's SilentConnections reads of an entry of clients_. One closed waits there for the
// end of the turn: it is no longer counted among those signed in, and goes first to make room.
constexpr auto kArrivalOf = [](const auto& client) -> const peers::Arrival& {
  static const peers::Arrival closed{.dismissed = true};
  return client->fd < 0 ? closed : client->arrival;
};
}  // namespace

QuotePeer::QuotePeer(Options options) : options_(std::move(options)) {
  if (options_.templateXml.empty()) options_.templateXml = defaultTemplateXml();
  setTemplateXml(options_.templateXml);
}

QuotePeer::~QuotePeer() { stop(); }

bool QuotePeer::setTemplateXml(const std::string& xml) {
  auto parsed = PeerTemplateSet::parse(xml);
  auto data = tavi::deflate(xml);
  if (!parsed || !data) return false;
  std::lock_guard lock(mutex_);
  templates_ = std::make_shared<PeerTemplateSet>(std::move(*parsed));
  templateData_ = std::move(*data);
  templateCrc_ = tavi::crc32(templateData_);
  return true;
}

std::string QuotePeer::templateData() const {
  std::lock_guard lock(mutex_);
  return templateData_;
}

uint32_t QuotePeer::templateCrc() const {
  std::lock_guard lock(mutex_);
  return templateCrc_;
}

bool QuotePeer::start(uint16_t port) {
  // The demo market is made once per process; made here, its first answer is as quick as any other
  // instead of keeping a client waiting past its time-outs.
  (void)DemoMarket::shipped();
  listenFd_ = peers::listenPreferringPort(port, 64, SOCK_CLOEXEC | SOCK_NONBLOCK, &port_);
  if (listenFd_ < 0) return false;
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  running_ = true;
  tavi::PendingWork::begin();  // until the thread reports for itself
  thread_ = std::thread([this] { serve(); });
  return true;
}

void QuotePeer::stop() {
  if (!running_.exchange(false)) return;
  wake();
  thread_.join();
  for (auto& client : clients_) ::close(client->fd);
  clients_.clear();
  ::close(listenFd_);
  ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

void QuotePeer::wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void QuotePeer::serve() {
  // A test stepping a manual clock waits for this thread's answers like for a run loop's work.
  tavi::PendingWork::PollingThread board;
  tavi::PendingWork::end();
  peers::Acceptor acceptor(listenFd_, wakeFd_);
  peers::SilentConnections silence(options_.idleSeconds, options_.maxConnections, options_.signingInPlaces, wakeFd_);
  silence_ = &silence;
  // The time the server did not read a client is none of the client's quiet: its bytes waited
  // unread. So once read again, it has its whole quiet time from then on, and while not read, the
  // time it may take nothing instead. Looked at once a turn, before the deadlines: output changes
  // only within the turn, and a client whose output fell below the mark is read from the next.
  auto lookAtOutput = [](Client& client, tavi::TimeInterval now) {
    if (client.unread) client.arrival.frame(now);
    client.unread = client.out.size() > kOutputHighWater;
    if (client.out.empty()) client.untakenSince = now, client.takenSince = 0;
  };
  while (running_) {
    std::vector<pollfd> fds;
    fds.push_back({acceptor.pollFd(), POLLIN, 0});
    fds.push_back({wakeFd_, POLLIN, 0});
    bool splitting = false;
    // Clients that let pushes pile past their bound, dropped once the lock is let go: closing takes
    // it too, and taken twice it held the server's thread for good.
    std::vector<Client*> overflowing;
    {
      std::lock_guard lock(mutex_);
      splitting = splitWrites_ > 0;
      if (dropAll_) {
        dropAll_ = false;
        for (auto& client : clients_) client->closing = true;
      }
      for (auto& [function, body] : pushes_) {
        for (auto& client : clients_) {
          if (client->sessionId.empty() || client->out.size() > kMaxOutput) continue;
          PeerMessage message;
          message.head.set(kHeadBusiness, 3).set(kHeadFunction, function).set(kHeadPacketType, 4);
          message.body = body;
          if (auto bytes = encodeMessage(*templates_, message)) {
            client->out += packet('M', static_cast<uint32_t>(function), *bytes);
            if (client->out.size() > kMaxOutput) overflowing.push_back(client.get());
          }
        }
      }
      pushes_.clear();
    }
    for (Client* client : overflowing) closeClient(*client);
    const tavi::TimeInterval now = tavi::Clock::current().monotonic();
    for (auto& client : clients_) {
      if (client->fd < 0) continue;
      lookAtOutput(*client, now);
      if (client->closing && client->out.empty()) {
        closeClient(*client);
      } else if (client->unread && now >= client->untakenSince + kMostUntakenSeconds) {
        TAVI_LOG(Info, "QuotePeer",
                 "connection " + std::to_string(client->number) + " closed: it took " +
                     std::to_string(client->takenSince / 1024) + " KiB, less than " +
                     std::to_string(kLeastTaken / 1024) + ", of the " + std::to_string(client->out.size() / 1024) +
                     " KiB waiting for it in " + std::to_string(static_cast<int>(kMostUntakenSeconds)) + " s");
        closeClient(*client);
      } else if (silence.due(client->arrival, now)) {
        if (client->arrival.spoke) {
          TAVI_LOG(Info, "QuotePeer",
                   "connection " + std::to_string(client->number) + " closed as quiet: nothing came for " +
                       std::to_string(static_cast<int>(client->arrival.quietSeconds)) + " s");
        }
        closeClient(*client);
      }
    }
    std::erase_if(clients_, [](const auto& c) { return c->fd < 0; });
    if (!silence.hasRoom(clients_, clients_.size(), kArrivalOf)) fds[0].fd = -1;
    tavi::TimeInterval deadline = silence.nextDeadline(clients_, kArrivalOf);
    for (const auto& client : clients_) {
      if (client->unread) deadline = std::min(deadline, client->untakenSince + kMostUntakenSeconds);
    }
    for (auto& client : clients_) {
      const bool backedUp = client->out.size() > kOutputHighWater;
      fds.push_back({client->fd, static_cast<short>((backedUp ? 0 : POLLIN) | (client->out.empty() ? 0 : POLLOUT)), 0});
    }
    std::vector<tavi::PendingWork::WatchedFd> watched;
    watched.reserve(fds.size());
    for (const pollfd& fd : fds) {
      if (fd.fd >= 0) watched.push_back({fd.fd, fd.events});
    }
    board.idle(std::move(watched), deadline);
    ::poll(fds.data(), fds.size(), peers::pollTimeoutUntil(acceptor.pollTimeout(splitting ? 1 : 100), deadline));
    board.busy();
    if (fds[1].revents & POLLIN) {
      uint64_t value;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof value);
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      Client& client = *clients_[i - 2];
      if (client.fd < 0) continue;
      if (fds[i].revents & POLLOUT) flush(client);
      if (client.fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && client.out.size() <= kOutputHighWater) {
        char chunk[16384];
        // A bounded read per round: a client sending without pause still leaves the others a turn.
        for (size_t taken = 0; taken < kReadPerRound;) {
          const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closeClient(client);
            break;
          }
          if (n < 0) break;
          client.in.append(chunk, static_cast<size_t>(n));
          inputHeld_ += static_cast<size_t>(n);
          taken += static_cast<size_t>(n);
          if (inputHeld_ > options_.maxHeldInput) {
            closeClient(client);  // the one that brings what arriving packets hold past the bound
            break;
          }
        }
      }
      if (client.fd >= 0) cutPackets(client);
      if (client.fd >= 0) flush(client);
    }
    // Taken after the others' turn, so that a newcomer's room is made among connections as they are now.
    if (fds[0].revents & POLLIN) {
      std::erase_if(clients_, [](const auto& c) { return c->fd < 0; });
      while (silence.hasRoom(clients_, clients_.size(), kArrivalOf)) {
        const int fd = acceptor.accept(SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (silence.full(clients_.size())) {
          const auto room = silence.makingRoom(clients_, kArrivalOf);
          closeClient(**room);
          clients_.erase(room);
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        std::lock_guard lock(mutex_);
        client->number = ++accepted_;
        ++open_;
        clients_.push_back(std::move(client));
      }
    }
  }
  silence_ = nullptr;
}

void QuotePeer::cutPackets(Client& client) {
  // Whole packets (15-byte header, body length at offset 5) are taken by offset and the buffer is
  // shortened once: erasing packet by packet made a burst cost quadratic time.
  size_t at = 0;
  while (client.fd >= 0 && client.in.size() - at >= kHeaderSize && client.out.size() <= kOutputHighWater) {
    const uint32_t length = u32(client.in, at + 5);
    if (length > kMaxPacketBody) {
      closeClient(client);
      break;
    }
    if (client.in.size() - at < kHeaderSize + length) break;
    const char kind = client.in[at + 4];
    const uint32_t function = u32(client.in, at + 11);
    const std::string body = client.in.substr(at + kHeaderSize, length);
    at += kHeaderSize + length;
    // Only a login speaks (answerLogin): a synchronisation signs nobody in, and connections that
    // asked for the template set again and again once held every place.
    client.arrival.frame(tavi::Clock::current().monotonic());
    handlePacket(client, kind, function, body);
  }
  if (client.fd < 0) return;
  client.in.erase(0, at);
  inputHeld_ -= std::min(inputHeld_, at);
}

void QuotePeer::flush(Client& client) {
  if (client.out.empty()) return;
  size_t piece = client.out.size();
  {
    std::lock_guard lock(mutex_);
    if (splitWrites_ > 0) piece = std::min(piece, splitWrites_);
  }
  const ssize_t n = ::send(client.fd, client.out.data(), piece, MSG_NOSIGNAL);
  if (n > 0) {
    client.out.erase(0, static_cast<size_t>(n));
    client.takenSince += static_cast<size_t>(n);
    if (client.out.empty() || client.takenSince >= kLeastTaken) {
      client.untakenSince = tavi::Clock::current().monotonic();
      client.takenSince = 0;
    }
  }
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) closeClient(client);
}

void QuotePeer::closeClient(Client& client) {
  if (client.fd < 0) return;
  ::close(client.fd);
  client.fd = -1;
  inputHeld_ -= std::min(inputHeld_, client.in.size());
  std::string().swap(client.in);
  std::lock_guard lock(mutex_);
  --open_;
}

void QuotePeer::sendPacket(Client& client, char kind, uint32_t function, const std::string& body) {
  client.out += packet(kind, function, body);
}

void QuotePeer::handlePacket(Client& client, char kind, uint32_t function, const std::string& body) {
  {
    std::lock_guard lock(mutex_);
    if (silent_) return;
  }
  if (kind == 'S' && function == 1) {
    handleSync(client, body);
  } else if (kind == 'M') {
    handleMessage(client, body);
  }
}

void QuotePeer::handleSync(Client& client, const std::string& body) {
  if (body.size() < 8) return;
  const uint32_t crc = u32(body, 0);
  std::string answer;
  std::lock_guard lock(mutex_);
  if (recording_) {
    ++syncCount_;
    syncCrcs_.push_back(crc);
    if (syncCrcs_.size() > kMaxRecordedSyncs) syncCrcs_.pop_front();
  }
  if (crc == templateCrc_ && corruptCrcs_ == 0) {
    answer.push_back(0);
    putU32(&answer, templateCrc_);
    putU32(&answer, 0);
    putU32(&answer, 0);
  } else {
    answer.push_back(1);
    uint32_t sentCrc = templateCrc_;
    if (corruptCrcs_ > 0) {
      --corruptCrcs_;
      sentCrc ^= 0xFFFFFFFFu;
    }
    putU32(&answer, sentCrc);
    putU32(&answer, 0);
    putU32(&answer, static_cast<uint32_t>(templateData_.size()));
    answer += templateData_;
  }
  sendPacket(client, 'S', 1, answer);
}

void QuotePeer::handleMessage(Client& client, const std::string& bytes) {
  std::shared_ptr<PeerTemplateSet> templates;
  std::string fixedBody;
  bool fast = false;
  PeerRecord head;
  size_t at = 0;
  {
    std::lock_guard lock(mutex_);
    templates = templates_;
    if (!recording_ && headErrorCount_ == 0 && !fixedBodies_.empty() && dropAfter_ == 0 &&
        decodeRecord(templates_->head(), bytes, &at, &head)) {
      auto it = fixedBodies_.find(static_cast<int>(head.integer(kHeadFunction)));
      if (it != fixedBodies_.end() && !ignored_[it->first]) {
        fixedBody = it->second;
        fast = true;
      }
    }
  }
  if (fast && !client.sessionId.empty() && head.text(kHeadSessionId) == client.sessionId) {
    PeerRecord answerHead;
    answerHead.set(kHeadBusiness, 3).set(kHeadFunction, head.integer(kHeadFunction)).set(kHeadPacketType, 1);
    answerHead.set(kHeadUserKey, head.text(kHeadUserKey));
    std::string encoded;
    if (encodeRecord(templates->head(), answerHead, &encoded)) {
      encoded += fixedBody;
      sendPacket(client, 'M', static_cast<uint32_t>(head.integer(kHeadFunction)), encoded);
      return;
    }
  }
  auto message = decodeMessage(*templates, bytes);
  if (!message) {
    answerUndecodable(client, *templates, bytes);
    return;
  }
  QuoteRequest request;
  request.connection = client.number;
  request.function = message->function();
  request.packetType = message->packetType();
  request.userKey = message->head.text(kHeadUserKey);
  request.sessionId = message->head.text(kHeadSessionId);
  request.body = message->body;

  std::optional<PeerRecord> body;
  int headError = 0;
  std::string headErrorText;
  bool ignore = false;
  bool drop = false;
  {
    std::lock_guard lock(mutex_);
    ignore = ignored_[request.function];
  }
  if (ignore) {
    // Recorded, never answered.
  } else if (request.function == kLogin) {
    body = answerLogin(client, request, message->body);
    // Signed in past the places of those signed in: the one silent longest goes, not the newcomer.
    const auto room = silence_->roomToSpeak(clients_, kArrivalOf, client.arrival);
    if (room != clients_.end()) {
      TAVI_LOG(Info, "QuotePeer",
               "connection " + std::to_string((*room)->number) + " closed for a login: it was silent longest");
      closeClient(**room);
    }
  } else if (request.function == kRegister) {
    body = answerRegister(request, message->body);
  } else {
    Answer fixture;
    {
      std::lock_guard lock(mutex_);
      if (headErrorCount_ > 0 && (headErrorFunction_ == 0 || headErrorFunction_ == request.function)) {
        --headErrorCount_;
        headError = headErrorNo_;
        headErrorText = "head error";
      }
      auto it = answers_.find(request.function);
      if (it != answers_.end()) fixture = it->second;
    }
    if (!headError && (client.sessionId.empty() || request.sessionId != client.sessionId)) {
      headError = 2;
      headErrorText = "session expired";
    }
    if (!headError) {
      if (request.function == kHeartbeat) {
        body = PeerRecord();
      } else {
        body = fixture ? fixture(request) : demoAnswer(request);
      }
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (recording_) recordLocked(request);
    if (dropAfter_ > 0 && --dropAfter_ == 0) drop = true;
  }
  if (headError) {
    answer(client, request, 1, PeerRecord(), headError, headErrorText);
  } else if (body) {
    answer(client, request, 1, *body);
  }
  if (drop) client.closing = true;
}

std::optional<PeerRecord> QuotePeer::answerLogin(Client& client, QuoteRequest& request, const PeerRecord& body) {
  const auto json = blowfish(body.text(20123), options_.appSecret, false);
  if (json) request.json = *json;
  PeerRecord answer;
  std::lock_guard lock(mutex_);
  const bool keyOk = options_.appKey.empty() || body.text(20124) == options_.appKey;
  if (!json || !keyOk || refuseLogins_ > 0) {
    if (refuseLogins_ > 0) --refuseLogins_;
    answer.set(20016, refuseErrorNo_ ? refuseErrorNo_ : 5);
    answer.set(20017, refuseText_.empty() ? std::string("登录失败") : refuseText_);
    client.sessionId.clear();
    return answer;
  }
  answer.set(20016, 0);
  // Signed in: the connection has spoken, and is kept to the heartbeat this answer gives.
  client.arrival.speak(tavi::Clock::current().monotonic(), quietSeconds(heartbeatInterval_));
  if (omitSessionIds_ > 0) {
    --omitSessionIds_;
    client.sessionId.clear();
  } else {
    client.sessionId = "PEER-" + std::to_string(++sessionCounter_);
  }
  if (heartbeatInterval_ > 0) answer.set(108, heartbeatInterval_);
  const std::string info = userInfoJson_.empty() ? std::string(R"({"user":"demo","level":1})") : userInfoJson_;
  const std::string key = userInfoKey_.empty() ? options_.appSecret : userInfoKey_;
  if (auto ciphered = blowfish(info, key, true)) answer.set(20123, *ciphered);
  answer.group(30065).push_back(PeerRecord().set(20018, "XSHG"));
  answer.group(30065).push_back(PeerRecord().set(20018, "XSHE"));
  return answer;
}

std::optional<PeerRecord> QuotePeer::answerRegister(QuoteRequest& request, const PeerRecord& body) {
  const auto json = blowfish(body.text(20123), options_.appSecret, false);
  if (!json) return std::nullopt;
  request.json = *json;
  // The answer gives the new account back, enciphered like user information.
  const auto ciphered = blowfish(*json, options_.appSecret, true);
  PeerRecord answer;
  answer.set(20016, 0);
  if (ciphered) answer.set(20123, *ciphered);
  return answer;
}

void QuotePeer::answer(Client& client, const QuoteRequest& request, int packetType, const PeerRecord& body,
                       int headError, const std::string& headErrorText) {
  std::shared_ptr<PeerTemplateSet> templates;
  {
    std::lock_guard lock(mutex_);
    templates = templates_;
  }
  PeerMessage message;
  message.head.set(kHeadBusiness, 3).set(kHeadFunction, request.function).set(kHeadPacketType, packetType);
  if (!request.userKey.empty()) message.head.set(kHeadUserKey, request.userKey);
  if (request.function == kLogin && !client.sessionId.empty() && body.integer(20016) == 0) {
    message.head.set(kHeadSessionId, client.sessionId);
  }
  if (headError) {
    message.head.set(kHeadErrorNo, headError).set(kHeadErrorInfo, headErrorText);
  } else {
    message.body = body;
  }
  if (auto bytes = encodeMessage(*templates, message)) {
    sendPacket(client, 'M', static_cast<uint32_t>(request.function), *bytes);
  }
}

void QuotePeer::answerUndecodable(Client& client, const PeerTemplateSet& templates, const std::string& bytes) {
  // The body does not fit its template (or there is none): when the head still reads, the client
  // hears a head error for its user key rather than waiting for a time-out.
  PeerRecord head;
  size_t at = 0;
  if (!decodeRecord(templates.head(), bytes, &at, &head)) {
    TAVI_LOG(Warning, "QuotePeer", "a request without a readable head was dropped");
    return;
  }
  QuoteRequest request;
  request.connection = client.number;
  request.function = static_cast<int>(head.integer(kHeadFunction));
  request.packetType = static_cast<int>(head.integer(kHeadPacketType));
  request.userKey = head.text(kHeadUserKey);
  request.sessionId = head.text(kHeadSessionId);
  TAVI_LOG(Warning, "QuotePeer", "request of function " + std::to_string(request.function) + " does not decode");
  answer(client, request, 1, PeerRecord(), kUndecodableRequest, "request does not decode");
}

void QuotePeer::setAnswer(int function, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[function] = std::move(answer);
}

void QuotePeer::push(int function, const PeerRecord& body) {
  {
    std::lock_guard lock(mutex_);
    pushes_.emplace_back(function, body);
  }
  wake();
}

void QuotePeer::refuseLogins(int count, int errorNo, const std::string& text) {
  std::lock_guard lock(mutex_);
  refuseLogins_ = count;
  refuseErrorNo_ = errorNo;
  refuseText_ = text;
}

void QuotePeer::omitSessionIdInLogins(int count) {
  std::lock_guard lock(mutex_);
  omitSessionIds_ = count;
}

void QuotePeer::setHeartbeatInterval(int seconds) {
  std::lock_guard lock(mutex_);
  heartbeatInterval_ = seconds;
}

void QuotePeer::setUserInfo(const std::string& json, const std::string& key) {
  std::lock_guard lock(mutex_);
  userInfoJson_ = json;
  userInfoKey_ = key;
}

void QuotePeer::failWithHeadError(int function, int errorNo, int count) {
  std::lock_guard lock(mutex_);
  headErrorFunction_ = function;
  headErrorNo_ = errorNo;
  headErrorCount_ = count;
}

void QuotePeer::setSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void QuotePeer::ignoreFunction(int function, bool ignore) {
  std::lock_guard lock(mutex_);
  ignored_[function] = ignore;
}

void QuotePeer::corruptNextTemplateCrc(int count) {
  std::lock_guard lock(mutex_);
  corruptCrcs_ = count;
}

void QuotePeer::setSplitWrites(size_t pieceSize) {
  std::lock_guard lock(mutex_);
  splitWrites_ = pieceSize;
}

void QuotePeer::dropConnections() {
  {
    std::lock_guard lock(mutex_);
    dropAll_ = true;
  }
  wake();
}

void QuotePeer::dropAfterRequests(int count) {
  std::lock_guard lock(mutex_);
  dropAfter_ = count;
}

namespace {

// What a decoded record holds in memory, roughly: a map node per field and the bytes of its texts.
size_t recordBytes(const PeerRecord& record) {
  constexpr size_t kNode = 64;
  size_t bytes = sizeof(PeerRecord) + record.ints.size() * kNode;
  for (const auto& [tag, text] : record.texts) bytes += kNode + text.size();
  for (const auto& [tag, members] : record.groups) {
    bytes += kNode;
    for (const PeerRecord& member : members) bytes += recordBytes(member);
  }
  return bytes;
}

size_t requestBytes(const QuoteRequest& request) {
  return sizeof(QuoteRequest) + request.userKey.size() + request.sessionId.size() + request.json.size() +
         recordBytes(request.body);
}

}  // namespace

void QuotePeer::recordLocked(QuoteRequest request) {
  ++requestCounts_[request.function];
  recordedBytes_ += requestBytes(request);
  requests_.push_back(std::move(request));
  while (requests_.size() > 1 && recordedBytes_ > maxRecordedBytes_) {
    recordedBytes_ -= requestBytes(requests_.front());
    requests_.pop_front();
  }
}

std::vector<QuoteRequest> QuotePeer::requests() const {
  std::lock_guard lock(mutex_);
  return std::vector<QuoteRequest>(requests_.begin(), requests_.end());
}

size_t QuotePeer::requestCount(int function) const {
  std::lock_guard lock(mutex_);
  auto it = requestCounts_.find(function);
  return it == requestCounts_.end() ? 0 : it->second;
}

std::vector<uint32_t> QuotePeer::syncCrcs() const {
  std::lock_guard lock(mutex_);
  return std::vector<uint32_t>(syncCrcs_.begin(), syncCrcs_.end());
}

size_t QuotePeer::syncCount() const {
  std::lock_guard lock(mutex_);
  return syncCount_;
}

int QuotePeer::connectionsAccepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int QuotePeer::openConnections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void QuotePeer::clearRecords() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  recordedBytes_ = 0;
  requestCounts_.clear();
  syncCrcs_.clear();
  syncCount_ = 0;
}

}  // namespace quotepeer

namespace quotepeer {

void QuotePeer::setRecording(bool on, size_t maxBytes) {
  std::lock_guard lock(mutex_);
  recording_ = on;
  maxRecordedBytes_ = maxBytes;
}

}  // namespace quotepeer

namespace quotepeer {

bool QuotePeer::setFixedAnswer(int function, const PeerRecord& body) {
  std::lock_guard lock(mutex_);
  const PeerTemplate* tmpl = templates_->find(3, 1, function);
  std::string encoded;
  if (!tmpl || !encodeRecord(*tmpl, body, &encoded)) return false;
  fixedBodies_[function] = std::move(encoded);
  return true;
}

}  // namespace quotepeer
