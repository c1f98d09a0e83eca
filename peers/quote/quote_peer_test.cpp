#include "peers/quote/quote_peer.h"

#include <gtest/gtest.h>

#include "peers/acceptor_testing.h"
#include "peers/listen_port.h"
#include "peers/quote/demo_market.h"
#include "peers/quote/peer_testing.h"
#include "peers/silent_connections_testing.h"
#include "platform/foundation/compression.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/log.h"
#include "platform/net/loopback_testing.h"

#include <linux/tcp.h>
#include <poll.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace quotepeer {
namespace {

std::string le32(uint32_t v) {
  return bytes({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>(v >> 24)});
}

// A login with the user key 9 9 9 9 and an empty JSON object enciphered with "secret", which the
// server signs in (its answer starts "2014M").
std::string loginRequest() {
  const std::string json = *blowfish("{}", "secret", true);
  return packet('M', 1001, bytes({0xC0, 0x83, 0x07, 0xE9, 0x80, 0x84, 9, 9, 9, 9, 0xC0,
                                  0x80 | static_cast<int>(json.size())}) + json);
}

TEST(QuotePeerTest, TakesThePreferredPortWhenFreeAndAnotherWhenSomeoneHoldsIt) {
  // Held by another program, and by another run of this server (which asks to reuse the address).
  for (const bool holderReuses : {false, true}) {
    SCOPED_TRACE(holderReuses);
    const auto hold = [holderReuses](uint16_t* port) {
      return holderReuses ? peers::listenOnLoopbackPort(0, 1, SOCK_CLOEXEC, port) : tavi::listenOnLoopback(1, port);
    };
    uint16_t held = 0;
    const int holder = hold(&held);
    ASSERT_GE(holder, 0);
    QuotePeer beside({"", "secret", ""});
    ASSERT_TRUE(beside.start(held));
    EXPECT_NE(beside.port(), held);
    EXPECT_NE(beside.port(), 0);
    ::close(holder);

    // Once freed, the port is anyone's: another program's connection may take it before the server
    // asks, and the server then rightly moves. A few freshly freed ports make that vanishingly rare.
    bool tookPreferred = false;
    for (int attempt = 0; attempt < 5 && !tookPreferred; ++attempt) {
      uint16_t freed = held;
      if (attempt > 0) {
        const int again = hold(&freed);
        ASSERT_GE(again, 0);
        ::close(again);
      }
      QuotePeer alone({"", "secret", ""});
      ASSERT_TRUE(alone.start(freed));
      EXPECT_NE(alone.port(), 0);
      tookPreferred = alone.port() == freed;
    }
    EXPECT_TRUE(tookPreferred);
  }
}

// Out of descriptors, a failed accept leaves the connection queued and the listening socket readable:
// the server once tried again at every turn of its loop, for as long as the table stayed full.
TEST(QuotePeerTest, OutOfDescriptorsItPausesAcceptingAndServesTheQueuedClientOnceTheyAreFree) {
  tavi::ScopedManualClock clock;
  QuotePeer peer({"", "secret", ""});
  ASSERT_TRUE(peer.start());
  // The template synchronisation with the current CRC, answered with the same kind of packet.
  const std::string sync = bytes({0x32, 0x30, 0x31, 0x34, 'S', 8, 0, 0, 0, 1, 0, 1, 0, 0, 0}) +
                           le32(peer.templateCrc()) + bytes({0xA1, 0xF0, 0xF5, 0x05});
  peers_testing::expectServesThroughAFullTable(peer.port(), sync, bytes({0x32, 0x30, 0x31, 0x34, 'S'}));
  peer.stop();
}

// Connections that never speak once stayed for as long as their clients kept them, without bound,
// and took the descriptors of the process.
TEST(QuotePeerTest, SilentConnectionsAreClosedAfterTheirIdleTimeAndMakeRoomForNewcomers) {
  tavi::ScopedManualClock clock;
  QuotePeer::Options options{"", "secret", ""};
  options.maxConnections = 3;
  options.signingInPlaces = 0;
  QuotePeer peer(options);
  ASSERT_TRUE(peer.start());
  peers_testing::expectSilentConnectionsClosedAndRoomMade(peer.port(), options.idleSeconds, loginRequest(),
                                                          bytes({0x32, 0x30, 0x31, 0x34, 'M'}));
  peer.stop();
}

TEST(QuotePeerTest, TheTemplateAnswerCarriesTheCompressedSetOrNothingNew) {
  QuotePeer peer({"", "secret", ""});
  peer.setRecording(true);
  ASSERT_TRUE(peer.start());
  tavi::LoopbackClient client(peer.port());
  ASSERT_TRUE(client.connected());

  // The client's synchronisation request with no cached set: CRC 0, kit version 100004001.
  ASSERT_TRUE(client.write(bytes({0x32, 0x30, 0x31, 0x34, 'S', 8, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0xF0, 0xF5, 0x05})));
  const std::string data = peer.templateData();
  const std::string header = client.read(15);
  EXPECT_EQ(header, bytes({0x32, 0x30, 0x31, 0x34, 'S'}) + le32(static_cast<uint32_t>(13 + data.size())) +
                        bytes({1, 0, 1, 0, 0, 0}));
  const std::string body = client.read(13 + data.size());
  EXPECT_EQ(body.substr(0, 13), bytes({1}) + le32(peer.templateCrc()) + le32(0) + le32(static_cast<uint32_t>(data.size())));
  EXPECT_EQ(body.substr(13), data);
  EXPECT_EQ(tavi::crc32(data), peer.templateCrc());
  EXPECT_EQ(tavi::inflate(data), defaultTemplateXml());

  // With the current CRC: flag 0 and no data.
  ASSERT_TRUE(client.write(bytes({0x32, 0x30, 0x31, 0x34, 'S', 8, 0, 0, 0, 1, 0, 1, 0, 0, 0}) + le32(peer.templateCrc()) +
               bytes({0xA1, 0xF0, 0xF5, 0x05})));
  EXPECT_EQ(client.read(28).substr(15), bytes({0}) + le32(peer.templateCrc()) + le32(0) + le32(0));
  EXPECT_EQ(peer.syncCrcs(), (std::vector<uint32_t>{0, peer.templateCrc()}));
}

TEST(QuotePeerTest, RequestsWithoutTheSessionOfTheConnectionGetHeadError2) {
  QuotePeer peer({"", "secret", ""});
  ASSERT_TRUE(peer.start());
  tavi::LoopbackClient client(peer.port());
  // A heartbeat head alone: map (user key, session id), 3, 1003, 0, key 01 02 03 04, session "X".
  ASSERT_TRUE(client.write(packet('M', 1003, bytes({0xE0, 0x83, 0x07, 0xEB, 0x80, 0x84, 1, 2, 3, 4, 0x81, 'X'}))));
  // Answer head: map (user key, error number, error text), 3, 1003, 1, the key, 2 as nullable 3,
  // "session expired".
  const std::string text = "session expired";
  const std::string head = bytes({0xD8, 0x83, 0x07, 0xEB, 0x81, 0x84, 1, 2, 3, 4, 0x83, 0x80 | static_cast<int>(text.size())}) + text;
  EXPECT_EQ(client.read(15 + head.size()), packet('M', 1003, head));
}

TEST(QuotePeerTest, RecordsOnlyWhenAskedAndThenWithinItsBoundInBytes) {
  QuotePeer peer({"", "secret", ""});
  ASSERT_TRUE(peer.start());
  tavi::LoopbackClient client(peer.port());
  // The heartbeat head of the test above, answered with head error 2 and recorded like any request.
  const std::string heartbeat = packet('M', 1003, bytes({0xE0, 0x83, 0x07, 0xEB, 0x80, 0x84, 1, 2, 3, 4, 0x81, 'X'}));
  const size_t answerSize = 15 + 12 + std::string("session expired").size();
  ASSERT_TRUE(client.write(heartbeat));
  ASSERT_EQ(client.read(answerSize).size(), answerSize);
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_EQ(peer.requestCount(1003), 0u);

  peer.setRecording(true, 4096);
  constexpr size_t kCount = 200;
  std::string burst;
  for (size_t i = 0; i < kCount; ++i) burst += heartbeat;
  ASSERT_TRUE(client.write(burst));
  ASSERT_EQ(client.read(kCount * answerSize).size(), kCount * answerSize);
  EXPECT_EQ(peer.requestCount(1003), kCount) << "counted, kept or not";
  const auto kept = peer.requests();
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), kCount) << "the oldest went";
  EXPECT_EQ(kept.back().sessionId, "X");
}

// Clients' reads give up after this long, so a peer that stopped serving fails the test instead of
// hanging it.
constexpr int kReadLimit = 20;

// One whole packet, its header first; empty when the connection ends or the read gives up first.
std::string readPacket(int fd) {
  std::string header = tavi::readUpTo(fd, 15);
  if (header.size() != 15) return {};
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(header[5 + i])) << (8 * i);
  const std::string body = tavi::readUpTo(fd, length);
  return body.size() == length ? header + body : std::string();
}

std::string syncRequest() {
  return bytes({0x32, 0x30, 0x31, 0x34, 'S', 8, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0xF0, 0xF5, 0x05});
}

// Any whole packet once counted as speaking: connections that each sent a 15-byte head and nothing
// after held every place for good, and so did ones that asked for the template set every 50 s. A
// connection speaks once it signs in.
TEST(QuotePeerTest, PacketsBeforeALoginAreNotSpeaking) {
  tavi::ScopedManualClock clock;
  QuotePeer::Options options{"", "secret", ""};
  options.maxConnections = 4;  // one for each packet below
  QuotePeer peer(options);
  ASSERT_TRUE(peer.start());
  const std::string head = bytes({0x32, 0x30, 0x31, 0x34});
  struct OneHead {
    const char* what;
    std::string packet;
  } heads[] = {
      {"a message without a body", head + bytes({'M', 0, 0, 0, 0, 1, 0, 0xE9, 0x03, 0, 0})},
      {"a synchronisation without its CRC", head + bytes({'S', 0, 0, 0, 0, 1, 0, 1, 0, 0, 0})},
      {"a kind of its own", head + bytes({'X', 0, 0, 0, 0, 1, 0, 1, 0, 0, 0})},
      {"a whole synchronisation", head + bytes({'S', 8, 0, 0, 0, 1, 0, 1, 0, 0, 0}) + le32(peer.templateCrc()) +
                                      bytes({0xA1, 0xF0, 0xF5, 0x05})},
  };
  std::vector<int> held;
  for (const OneHead& one : heads) {
    held.push_back(tavi::connectWithReadLimit(peer.port(), kReadLimit));
    ASSERT_TRUE(tavi::writeAll(held.back(), one.packet)) << one.what;
    tavi::RunLoop::main().runFor(0);
  }
  const int newcomer = held.emplace_back(tavi::connectWithReadLimit(peer.port(), kReadLimit));
  ASSERT_TRUE(tavi::writeAll(newcomer, loginRequest()));
  ASSERT_EQ(tavi::readUpTo(newcomer, 5), head + "M") << "not taken";
  EXPECT_TRUE(tavi::closedByPeerNow(held[0])) << heads[0].what;
  tavi::RunLoop::main().runFor(options.idleSeconds);
  for (size_t i = 1; i < std::size(heads); ++i) EXPECT_TRUE(tavi::closedByPeerNow(held[i])) << heads[i].what;
  EXPECT_FALSE(tavi::closedByPeerNow(newcomer));
  for (const int fd : held) ::close(fd);
  peer.stop();
}

// A connection that had spoken stayed however long it went quiet after. The client sends a heartbeat
// once its check, every 3 s, finds nothing sent for the interval the login answer gave (30 s when
// none): a connection goes once quiet for twice that and a check, and any packet starts it afresh.
TEST(QuotePeerTest, AConnectionThatSpokeGoesOnceQuietPastTwiceTheClientsHeartbeat) {
  tavi::ScopedManualClock clock;
  tavi::ScopedLogCapture log;
  struct Case {
    int heartbeat;  // what the login answer gives, 0 for none
    double quiet;
  } cases[] = {{0, 66}, {10, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heartbeat);
    QuotePeer peer({"", "secret", ""});
    peer.setHeartbeatInterval(c.heartbeat);
    ASSERT_TRUE(peer.start());
    const std::string sync = bytes({0x32, 0x30, 0x31, 0x34, 'S', 8, 0, 0, 0, 1, 0, 1, 0, 0, 0}) +
                             le32(peer.templateCrc()) + bytes({0xA1, 0xF0, 0xF5, 0x05});
    const int fd = tavi::connectWithReadLimit(peer.port(), kReadLimit);
    ASSERT_TRUE(tavi::writeAll(fd, loginRequest()));
    ASSERT_FALSE(readPacket(fd).empty()) << "not signed in";
    tavi::RunLoop::main().runFor(c.quiet - 1);
    EXPECT_FALSE(tavi::closedByPeerNow(fd)) << "closed before its time";
    ASSERT_TRUE(tavi::writeAll(fd, sync));
    ASSERT_EQ(tavi::readUpTo(fd, 28).size(), 28u);  // the head and "nothing new"
    tavi::RunLoop::main().runFor(c.quiet - 1);
    EXPECT_FALSE(tavi::closedByPeerNow(fd)) << "the packet did not count";
    tavi::RunLoop::main().runFor(1);
    EXPECT_TRUE(tavi::closedByPeerNow(fd)) << "still held past its time";
    EXPECT_TRUE(log.contains("closed as quiet: nothing came for " + std::to_string(static_cast<int>(c.quiet)) + " s"));
    ::close(fd);
    peer.stop();
  }
}

TEST(QuotePeerTest, AClientThatDoesNotReadIsNoLongerReadAndTheOthersAreServed) {
  QuotePeer peer({"", "secret", ""});
  peer.setRecording(true);
  ASSERT_TRUE(peer.start());
  const size_t answerSize = 15 + 13 + peer.templateData().size();
  // A small receive buffer keeps what the kernel holds for the slow client small and known.
  const int slow = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int receiveBuffer = 65536;
  ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  const sockaddr_in address = tavi::loopbackAddress(peer.port());
  ASSERT_EQ(::connect(slow, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // 20,000 synchronisation requests in one burst once cost the peer 260 MB of unread answers.
  constexpr size_t kRequests = 20000;
  std::thread writer([&] {
    std::string burst;
    for (size_t i = 0; i < kRequests; ++i) burst += syncRequest();
    tavi::writeAll(slow, burst);
  });
  const int other = tavi::connectWithReadLimit(peer.port(), kReadLimit);
  ASSERT_TRUE(tavi::writeAll(other, syncRequest()));
  EXPECT_EQ(tavi::readUpTo(other, answerSize).size(), answerSize);

  // The peer answers only as fast as the slow client reads: beyond what was read, at most its own
  // high-water mark, the kernel's buffers (4 MiB sent, the receive buffer) and one answer wait.
  const size_t slack = (4u * 1024 * 1024 + 4u * 1024 * 1024 + 4 * receiveBuffer) / answerSize + 2;
  size_t read = 0;
  while (read < kRequests) {
    const size_t step = std::min<size_t>(500, kRequests - read);
    ASSERT_EQ(tavi::readUpTo(slow, step * answerSize).size(), step * answerSize);
    read += step;
    ASSERT_LE(peer.syncCount(), read + 1 + slack) << "after reading " << read;
  }
  writer.join();
  ::close(slow);
  ::close(other);
  peer.stop();
}

// A client signed in on a bare socket with the system's own buffers, which asks for K-lines and
// beats as the session does, takes what came only when told to, and counts the whole packets taken.
class HandClient {
 public:
  explicit HandClient(uint16_t port)
      : fd_(tavi::connectWithReadLimit(port, kReadLimit)), templates_(*PeerTemplateSet::parse(defaultTemplateXml())) {
    // As the session's connection: a small request waiting for the ACK of the one before (which the
    // server, with nothing it may send, delays) would wait in real time while the clock steps.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connected_ = fd_ >= 0;
  }
  ~HandClient() { ::close(fd_); }
  HandClient(const HandClient&) = delete;
  HandClient& operator=(const HandClient&) = delete;

  bool signIn() {
    const std::string answer = connected_ && tavi::writeAll(fd_, loginRequest()) ? readPacket(fd_) : std::string();
    const auto message =
        decodeMessage(templates_, std::string_view(answer).substr(std::min<size_t>(15, answer.size())));
    sessionId_ = message ? message->head.text(kHeadSessionId) : std::string();
    return !sessionId_.empty();
  }
  // A K-line of 5000 one-minute bars.
  static PeerRecord kLineRequest() {
    return PeerRecord()
        .set(48, "600000")
        .set(167, "XSHG.ESA")
        .set(20044, 2)
        .set(20061, 1)
        .set(20046, 1)
        .set(20047, 5000);
  }
  // False when not all of it went out.
  bool askKLine() { return send(6002, kLineRequest()); }
  bool beat() { return send(1003, PeerRecord()); }
  // Takes at most `most` bytes of what has come, without waiting; what it took.
  size_t take(size_t most) {
    std::string chunk(most, '\0');
    const ssize_t n = ::recv(fd_, chunk.data(), most, MSG_DONTWAIT);
    if (n <= 0) return 0;
    taken_.append(chunk, 0, static_cast<size_t>(n));
    auto u32 = [this](size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(taken_[at + static_cast<size_t>(i)]);
      return v;
    };
    while (taken_.size() >= 15 && taken_.size() >= 15 + u32(5)) {
      ++answers_[u32(11)];
      taken_.erase(0, 15 + u32(5));
    }
    return static_cast<size_t>(n);
  }
  // Takes everything until `function` has `count` answers; false when nothing comes for 10 s first.
  bool takeUntil(uint32_t function, int count) {
    while (answers(function) < count) {
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, 10000) != 1 || take(1 << 20) == 0) return false;
    }
    return true;
  }
  int fd() const { return fd_; }
  int answers(uint32_t function) const {
    const auto it = answers_.find(function);
    return it == answers_.end() ? 0 : it->second;
  }

 private:
  bool send(int function, const PeerRecord& body) {
    PeerMessage message;
    message.head.set(kHeadBusiness, 3).set(kHeadFunction, function).set(kHeadPacketType, 0);
    message.head.set(kHeadUserKey, bytes({1, 0, 0, 0})).set(kHeadSessionId, sessionId_);
    message.body = body;
    const std::string bytes = packet('M', static_cast<uint32_t>(function), *encodeMessage(templates_, message));
    return ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  int fd_;
  bool connected_ = false;
  PeerTemplateSet templates_;
  std::string sessionId_;
  std::string taken_;
  std::map<uint32_t, int> answers_;
};

// `peer` answers every K-line request with the demo market's answer to HandClient's (some 68 KiB),
// made once: made for each of 900 requests, it cost twenty seconds of a test's time.
bool answersKLinesOnce(QuotePeer& peer) {
  QuoteRequest kLine;
  kLine.function = 6002;
  kLine.body = HandClient::kLineRequest();
  const auto answer = demoAnswer(kLine);
  return answer && peer.setFixedAnswer(6002, *answer);
}

// A login needs only what every client carries, and any user key passes: one program signed in
// every place and beat on time, and a newcomer waited in the system's queue for good. Signed-in
// connections leave places to those signing in, and a login past them closes the one silent longest:
// the newcomer signs in and gets its K-line at once.
TEST(QuotePeerTest, ANewcomerSignsInAndIsAnsweredThoughEveryPlaceWasSignedInAndBeating) {
  tavi::ScopedManualClock clock;
  tavi::ScopedLogCapture log;
  QuotePeer::Options options{"", "secret", ""};
  QuotePeer peer(options);
  ASSERT_TRUE(answersKLinesOnce(peer));
  ASSERT_TRUE(peer.start());
  std::vector<std::unique_ptr<HandClient>> held;
  for (size_t i = 0; i < options.maxConnections; ++i) {
    held.push_back(std::make_unique<HandClient>(peer.port()));
    ASSERT_TRUE(held.back()->signIn()) << i;
  }
  EXPECT_EQ(static_cast<size_t>(peer.openConnections()), options.maxConnections - options.signingInPlaces);
  for (int beat = 0; beat < 3; ++beat) {
    tavi::RunLoop::main().runFor(60);
    for (const auto& client : held) {
      if (!tavi::closedByPeerNow(client->fd())) ASSERT_TRUE(client->beat());
    }
  }
  tavi::RunLoop::main().runFor(0);
  EXPECT_EQ(static_cast<size_t>(peer.openConnections()), options.maxConnections - options.signingInPlaces)
      << "the beats did not keep them";

  HandClient newcomer(peer.port());
  ASSERT_TRUE(newcomer.signIn()) << "not taken";
  ASSERT_TRUE(newcomer.askKLine());
  EXPECT_TRUE(newcomer.takeUntil(6002, 1));
  peer.stop();
}

// A signed-in client that asks for K-lines faster than it reads: past 4 MiB of answers waiting, the
// server stops reading it, and its heartbeats wait unread in the system's buffers. Read at 1 KiB a
// second, it was closed as quiet while it read and beat. A client the server does not read is not
// quiet, also once read again after five minutes without reading.
TEST(QuotePeerTest, AClientTheServerNoLongerReadsIsNotQuiet) {
  tavi::ScopedManualClock clock;
  tavi::ScopedLogCapture log;
  for (const int askEvery : {1, 5}) {
    SCOPED_TRACE(askEvery);
    QuotePeer peer({"", "secret", ""});
    ASSERT_TRUE(answersKLinesOnce(peer));
    ASSERT_TRUE(peer.start());
    HandClient client(peer.port());
    ASSERT_TRUE(client.signIn());
    int asked = 0, beats = 0;
    size_t taken = 0;
    for (int second = 1; second <= 900; ++second) {
      tavi::RunLoop::main().runFor(1);
      ASSERT_EQ(peer.openConnections(), 1) << "closed at " << second << " s, having taken " << taken << " bytes";
      taken += client.take(1024);
      if (second % askEvery == 0) {
        ASSERT_TRUE(client.askKLine()) << second;
        ++asked;
      }
      if (second % 30 == 0) {
        ASSERT_TRUE(client.beat()) << second;
        ++beats;
      }
    }
    EXPECT_GT(taken, 800u * 1024) << "it did not read as it went";
    EXPECT_LT(client.answers(6002), asked / 2) << "it did not fall behind";

    // Five minutes taking nothing, then everything at once: the server reads it again.
    for (int second = 30; second <= 300; second += 30) {
      tavi::RunLoop::main().runFor(30);
      ASSERT_TRUE(client.beat());
      ++beats;
    }
    ASSERT_EQ(peer.openConnections(), 1);
    ASSERT_TRUE(client.takeUntil(6002, asked)) << "took " << client.answers(6002) << " of " << asked;
    ASSERT_TRUE(client.takeUntil(1003, beats)) << "took " << client.answers(1003) << " of " << beats;
    tavi::RunLoop::main().runFor(0);
    EXPECT_EQ(peer.openConnections(), 1) << "closed as soon as it was read again";
    EXPECT_FALSE(log.contains("closed")) << "a line told of a close";
    peer.stop();
  }
}

// The server's end of a loopback connection whose other end is `fd`, both of this process; -1 when
// there is none.
int serverEndOf(int fd) {
  sockaddr_in local{}, remote{};
  socklen_t localLength = sizeof local, remoteLength = sizeof remote;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int candidate = std::atoi(entry.path().filename().c_str());
    sockaddr_in ours{}, theirs{};
    socklen_t oursLength = sizeof ours, theirsLength = sizeof theirs;
    if (::getsockname(candidate, reinterpret_cast<sockaddr*>(&ours), &oursLength) == 0 &&
        ::getpeername(candidate, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) == 0 &&
        oursLength == sizeof ours && theirsLength == sizeof theirs && std::memcmp(&ours, &remote, sizeof ours) == 0 &&
        std::memcmp(&theirs, &local, sizeof theirs) == 0) {
      return candidate;
    }
  }
  return -1;
}

// What the server has handed its system to send on its end `fd`, sent or still waiting: it grows
// whenever the server's output moves on.
uint64_t handedToSystem(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  return info.tcpi_bytes_sent - info.tcpi_bytes_retrans + info.tcpi_notsent_bytes;
}

// A signed-in client that has asked for some 13 MiB of K-lines, more than the systems' buffers and the
// server hold, and taken none of it yet.
class QuotePeerUntakenTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(answersKLinesOnce(peer_));
    ASSERT_TRUE(peer_.start());
    client_ = std::make_unique<HandClient>(peer_.port());
    ASSERT_TRUE(client_->signIn());
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(client_->askKLine());
    tavi::RunLoop::main().runFor(0);
  }
  void TearDown() override { peer_.stop(); }

  tavi::ScopedManualClock clock_;
  tavi::ScopedLogCapture log_;
  QuotePeer peer_{QuotePeer::Options{"", "secret", ""}};
  std::unique_ptr<HandClient> client_;
};

// A client that asks for more than the systems' buffers and the server hold, and takes none of it
// while it beats. Not closed as quiet after 66 s: closed 600 s after it last took 128 KiB, with a line
// of its own. When that was is read from the server's end of the connection: the systems move bytes
// on their own moments of real time (an acknowledgement held back, a send buffer grown), while the
// clock steps on. A step that saw 128 KiB move on saw the server's count start afresh; it started
// afresh no later than the last step that saw anything move on.
TEST_F(QuotePeerUntakenTest, AClientThatTakesNothingOfWhatWaitsForItGoesAfterTenMinutesWithALineOfItsOwn) {
  const int serverEnd = serverEndOf(client_->fd());
  ASSERT_GE(serverEnd, 0);
  uint64_t handed = handedToSystem(serverEnd);
  int movedAt = 0;     // the first step that saw the server's output move on, last time it did
  int movedFarAt = 0;  // the same for a step that saw 128 KiB move on
  int closedAt = 0;
  for (int second = 10; !closedAt && second <= movedAt + 700; second += 10) {
    tavi::RunLoop::main().runFor(10);
    if (peer_.openConnections() == 0) {
      closedAt = second;
    } else if (handedToSystem(serverEnd) != handed) {
      if (handedToSystem(serverEnd) - handed >= 128 * 1024) movedFarAt = second;
      handed = handedToSystem(serverEnd);
      movedAt = second;
    }
    if (second % 30 == 0) client_->beat();
  }
  // It moved on at most one step before the step that saw it, and the server takes the packets it
  // has read already once there is room for their answers at its next turn, which a step may bring.
  EXPECT_GE(closedAt, movedFarAt + 590);
  EXPECT_LE(closedAt, movedAt + 610);
  EXPECT_TRUE(log_.contains(" KiB, less than 128, of the ")) << "no line of its own";
  EXPECT_FALSE(log_.contains("as quiet"));
}

// Any byte taken once counted: a client that asked for more than it would ever take and took a
// segment every nine minutes, beating never, kept its place for good, the server reading a request
// of its queue each time. Taking less than 128 KiB in ten minutes of what waits for it, it goes then:
// at 600 s, or, when the systems' own moves in real time (a send buffer grown) and a take together
// came to 128 KiB, ten minutes after that take. It takes half a segment: a take lets the server send
// what the system then opens the window by, some 64 to 96 KiB after half a segment, and after a whole
// one, once the systems' buffers have grown, at times past 128 KiB.
TEST_F(QuotePeerUntakenTest, AClientTakingHalfASegmentEveryNineMinutesGoesAfterTenMinutes) {
  int closedAt = 0;
  for (int second = 10; !closedAt && second <= 2400; second += 10) {
    tavi::RunLoop::main().runFor(10);
    if (peer_.openConnections() == 0) closedAt = second;
    if (second % 540 == 0) {
      EXPECT_GT(client_->take(32 * 1024), 0u) << second;
    }
  }
  EXPECT_NE(closedAt, 0) << "kept its place by half a segment now and then";
  EXPECT_GE(closedAt, 600);
  EXPECT_TRUE(log_.contains(" KiB, less than 128, of the ")) << "no line of its own";
}

TEST(QuotePeerTest, DropsAClientAnnouncingAPacketLargerThanTheProtocolCarries) {
  QuotePeer peer({"", "secret", ""});
  ASSERT_TRUE(peer.start());
  const int fd = tavi::connectWithReadLimit(peer.port(), kReadLimit);
  ASSERT_TRUE(tavi::writeAll(fd, bytes({0x32, 0x30, 0x31, 0x34, 'M', 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0xEB, 3, 0, 0})));
  char byte;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed by the peer, not a read that timed out
  ::close(fd);
  peer.stop();
}

// A signed-in client whose pushes pile up unread. Its connection was dropped with the server's own
// lock held, which closing takes again: the server's thread stopped for good, and nobody was
// answered after.
TEST(QuotePeerTest, AClientThatLetsPushesPilePastItsBoundIsDroppedAndTheOthersAreServed) {
  QuotePeer peer({"", "secret", ""});
  ASSERT_TRUE(peer.start());
  const int listener = tavi::connectWithReadLimit(peer.port(), kReadLimit);
  ASSERT_TRUE(tavi::writeAll(listener, loginRequest()));
  ASSERT_FALSE(readPacket(listener).empty()) << "signed in";
  // Forty pushes of a megabyte each, in one turn of the server: past its 32 MiB for a client.
  PeerRecord body;
  body.group(20030).push_back(PeerRecord().set(48, std::string(1024 * 1024, '6')).set(31, 10300));
  for (int i = 0; i < 40; ++i) peer.push(3001, body);
  const int other = tavi::connectWithReadLimit(peer.port(), kReadLimit);
  ASSERT_TRUE(tavi::writeAll(other, syncRequest()));
  const size_t answerSize = 15 + 13 + peer.templateData().size();
  EXPECT_EQ(tavi::readUpTo(other, answerSize).size(), answerSize) << "the server stopped answering";
  EXPECT_EQ(peer.openConnections(), 1);
  ::close(listener);
  ::close(other);
  peer.stop();
}

// Each client may announce a packet of 16 MiB; what the packets still arriving hold over every client
// is bounded too. The client that brings it past the bound is dropped; the others' packets arrive.
TEST(QuotePeerTest, TheClientThatBringsThePacketsStillArrivingPastTheBoundIsDropped) {
  QuotePeer::Options options{"", "secret", ""};
  options.maxHeldInput = 1024 * 1024;
  QuotePeer peer(options);
  ASSERT_TRUE(peer.start());
  // Three synchronisation requests with bodies of 400 KiB (the CRC and version first), each sent
  // but for its last byte: together past the bound, any two within it.
  constexpr uint32_t kBody = 400 * 1024;
  std::string request = bytes({0x32, 0x30, 0x31, 0x34, 'S'}) + le32(kBody) + bytes({1, 0, 1, 0, 0, 0}) +
                        bytes({0, 0, 0, 0, 0xA1, 0xF0, 0xF5, 0x05});
  request.resize(15 + kBody, '\0');
  std::vector<pollfd> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back({tavi::connectWithReadLimit(peer.port(), kReadLimit), POLLRDHUP, 0});
    ASSERT_TRUE(tavi::writeAll(clients.back().fd, std::string_view(request).substr(0, request.size() - 1)));
  }
  // Once the peer has read them, one is dropped.
  ASSERT_EQ(::poll(clients.data(), clients.size(), 20000), 1) << "none was dropped, or more than one";
  const size_t answerSize = 15 + 13 + peer.templateData().size();
  for (const pollfd& client : clients) {
    if (client.revents == 0) {
      ASSERT_TRUE(tavi::writeAll(client.fd, std::string_view(request).substr(request.size() - 1)));
      EXPECT_EQ(tavi::readUpTo(client.fd, answerSize).size(), answerSize);
    }
    ::close(client.fd);
  }
  peer.stop();
}

}  // namespace
}  // namespace quotepeer
