// A quote server for staged timelines: it plays the server's side of one connection after another
// as a test scripts it, including what a well-behaved server never does (a template answer that
// sends nothing to a client without a set, a reset connection, a login answer held back, session
// errors on every request). Test support; header-only because the test binary is built from the
// *_test.cpp files alone.
//
// It lives on one run loop (the main loop by default), so under the manual clock its reactions run
// inside the stepping loop itself: a packet the session wrote is read and answered before time moves
// on, with no real-time grace involved. Every operation must run on that loop's thread, except the
// readers of what it saw (packets, trace, connectionsAccepted), which any thread may call.
//
// The packet header is written and read here by hand (15 bytes: "2014", kind, u32 LE body length,
// u16 LE version 1, u32 LE function); message bodies go through the quote peer's own record codec,
// never the client's.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/quote/peer_codec.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/compression.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/loopback_testing.h"

namespace session_test {

inline std::string le32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

inline uint32_t readLe32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// One packet: the 15-byte header by hand, then the body.
inline std::string framePacket(char kind, uint32_t function, std::string_view body) {
  std::string out = "2014";
  out.push_back(kind);
  out += le32(static_cast<uint32_t>(body.size()));
  out.push_back('\x01');
  out.push_back('\x00');
  out += le32(function);
  out.append(body);
  return out;
}

// What the server read.
struct SeenPacket {
  int connection = 0;  // 1 for the first connection accepted, and so on
  char kind = 0;       // 'S' or 'M'
  uint32_t function = 0;
  std::string body;
  uint32_t syncCrc = 0;  // 'S': the CRC the client holds
  // 'M', decoded by the peer's codec.
  bool decoded = false;
  int packetType = -1;
  std::string userKey;
  std::string sessionId;
  quotepeer::PeerRecord record;
};

class ScriptedQuoteServer {
 public:
  using Reaction = std::function<void(const SeenPacket&)>;

  explicit ScriptedQuoteServer(std::shared_ptr<tavi::RunLoop> loop = tavi::RunLoop::mainRef())
      : loop_(std::move(loop)),
        templates_(*quotepeer::PeerTemplateSet::parse(quotepeer::defaultTemplateXml())),
        templateData_(*tavi::deflate(quotepeer::defaultTemplateXml())),
        templateCrc_(tavi::crc32(templateData_)) {
    reaction_ = [this](const SeenPacket& packet) { standard(packet); };
  }

  ~ScriptedQuoteServer() {
    stopListening();
    for (auto& [id, connection] : connections_) drop(connection, false);
  }

  ScriptedQuoteServer(const ScriptedQuoteServer&) = delete;
  ScriptedQuoteServer& operator=(const ScriptedQuoteServer&) = delete;

  bool start() {
    listener_ = tavi::listenOnLoopback(16, &port_);
    if (listener_ < 0) return false;
    ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
    listenSource_ = loop_->addSource(listener_, tavi::kIOReadable, [this](tavi::IOEvents) { acceptAll(); });
    return true;
  }

  // New connects are refused from now on (the port stays taken by no one: a connect fails at once).
  void stopListening() {
    if (listener_ < 0) return;
    loop_->removeSource(listenSource_);
    ::close(listener_);
    listener_ = -1;
  }

  uint16_t port() const { return port_; }

  // What the server does with each packet; the default is standard().
  void react(Reaction reaction) { reaction_ = std::move(reaction); }

  // A server that works: a set for a stale CRC and "nothing new" for the current one, every login
  // accepted with a session id "S1", "S2", ..., heartbeats and every other request answered with
  // an empty body.
  void standard(const SeenPacket& packet) {
    if (packet.kind == 'S') {
      send(packet.connection, templateAnswer(packet.syncCrc != templateCrc_));
    } else if (packet.function == 1001) {
      send(packet.connection, loginAnswer(nextSessionId()));
    } else if (packet.decoded && packet.packetType == 0) {
      send(packet.connection, answer(packet));
    }
  }

  std::string nextSessionId() { return "S" + std::to_string(++sessions_); }

  // ---- Bytes the server sends
  std::string templateData() const { return templateData_; }
  uint32_t templateCrc() const { return templateCrc_; }
  // Flag 1, the CRC, an unused word, L and the compressed set; or flag 0 with nothing behind it.
  std::string templateAnswer(bool withSet) const {
    std::string body;
    if (withSet) {
      body.push_back('\x01');
      body += le32(templateCrc_) + le32(0) + le32(static_cast<uint32_t>(templateData_.size())) + templateData_;
    } else {
      body.push_back('\x00');
      body += le32(0) + le32(0) + le32(0);
    }
    return framePacket('S', 1, body);
  }
  // Accepted (error 0, the session id in the head) or refused (the error number and text).
  std::string loginAnswer(const std::string& sessionId, int errorNo = 0, const std::string& text = {}) const {
    quotepeer::PeerMessage message;
    message.head.set(quotepeer::kHeadBusiness, 3).set(quotepeer::kHeadFunction, 1001).set(quotepeer::kHeadPacketType, 1);
    if (errorNo == 0) message.head.set(quotepeer::kHeadSessionId, sessionId);
    message.body.set(20016, errorNo);
    if (!text.empty()) message.body.set(20017, text);
    return framePacket('M', 1001, *quotepeer::encodeMessage(templates_, message));
  }
  // The answer to a request: its function and user key, and `body`, or a head error instead.
  std::string answer(const SeenPacket& request, const quotepeer::PeerRecord& body = {}, int headError = 0) const {
    quotepeer::PeerMessage message;
    message.head.set(quotepeer::kHeadBusiness, 3)
        .set(quotepeer::kHeadFunction, static_cast<int>(request.function))
        .set(quotepeer::kHeadPacketType, 1);
    if (!request.userKey.empty()) message.head.set(quotepeer::kHeadUserKey, request.userKey);
    if (headError) {
      message.head.set(quotepeer::kHeadErrorNo, headError).set(quotepeer::kHeadErrorInfo, "session error");
    } else {
      message.body = body;
    }
    return framePacket('M', request.function, *quotepeer::encodeMessage(templates_, message));
  }

  // ---- Acting on a connection (nothing happens when it is closed)
  void send(int connection, std::string_view bytes) {
    const int fd = fdOf(connection);
    if (fd < 0) return;
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, 1000);  // the client's network thread reads on its own
        continue;
      }
      return;
    }
  }
  // An orderly close: the client reads the end of the stream.
  void closeConnection(int connection) { dropById(connection, false); }
  // A reset: the client's next read or poll fails with a stream error.
  void resetConnection(int connection) { dropById(connection, true); }

  // ---- What happened (any thread)
  std::vector<SeenPacket> packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
  }
  int connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  size_t count(char kind, uint32_t function) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& p : packets_) n += p.kind == kind && p.function == function ? 1 : 0;
    return n;
  }

 private:
  struct Connection {
    int id = 0;
    int fd = -1;
    tavi::RunLoop::SourceId source = 0;
    std::string received;
  };

  int fdOf(int id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? -1 : it->second.fd;
  }

  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      int id;
      {
        std::lock_guard lock(mutex_);
        id = ++accepted_;
      }
      Connection& connection = connections_[id];
      connection.id = id;
      connection.fd = fd;
      connection.source = loop_->addSource(fd, tavi::kIOReadable, [this, id](tavi::IOEvents) { readFrom(id); });
    }
  }

  void readFrom(int id) {
    char chunk[16 * 1024];
    for (;;) {
      auto it = connections_.find(id);
      if (it == connections_.end()) return;
      const ssize_t n = ::recv(it->second.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        it->second.received.append(chunk, static_cast<size_t>(n));
        cutPackets(id);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && errno == EINTR) continue;
      dropById(id, false);  // the client closed (or the socket failed)
      return;
    }
  }

  void cutPackets(int id) {
    for (;;) {
      auto it = connections_.find(id);
      if (it == connections_.end()) return;
      std::string& buffer = it->second.received;
      if (buffer.size() < 15) return;
      const uint32_t length = readLe32(buffer, 5);
      if (buffer.size() < 15 + static_cast<size_t>(length)) return;
      SeenPacket packet;
      packet.connection = id;
      packet.kind = buffer[4];
      packet.function = readLe32(buffer, 11);
      packet.body = buffer.substr(15, length);
      buffer.erase(0, 15 + static_cast<size_t>(length));
      if (packet.kind == 'S' && packet.body.size() >= 4) packet.syncCrc = readLe32(packet.body, 0);
      if (packet.kind == 'M') {
        if (auto message = quotepeer::decodeMessage(templates_, packet.body)) {
          packet.decoded = true;
          packet.packetType = message->packetType();
          packet.userKey = message->head.text(quotepeer::kHeadUserKey);
          packet.sessionId = message->head.text(quotepeer::kHeadSessionId);
          packet.record = message->body;
        }
      }
      {
        std::lock_guard lock(mutex_);
        packets_.push_back(packet);
      }
      if (reaction_) reaction_(packet);
    }
  }

  void dropById(int id, bool reset) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection connection = std::move(it->second);
    connections_.erase(it);
    drop(connection, reset);
  }

  void drop(Connection& connection, bool reset) {
    if (connection.fd < 0) return;
    loop_->removeSource(connection.source);
    if (reset) {
      linger hard{1, 0};
      ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(connection.fd);
    connection.fd = -1;
  }

  std::shared_ptr<tavi::RunLoop> loop_;
  const quotepeer::PeerTemplateSet templates_;
  const std::string templateData_;
  const uint32_t templateCrc_;
  Reaction reaction_;
  int listener_ = -1;
  uint16_t port_ = 0;
  tavi::RunLoop::SourceId listenSource_ = 0;
  std::map<int, Connection> connections_;  // the loop's thread only
  int sessions_ = 0;

  mutable std::mutex mutex_;  // what the readers may see from any thread
  std::vector<SeenPacket> packets_;
  int accepted_ = 0;
};

}  // namespace session_test
