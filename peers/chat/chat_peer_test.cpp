#include "peers/chat/chat_peer.h"
#include "peers/chat/chat_peer_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "peers/acceptor_testing.h"
#include "peers/chat/chat_hub.h"
#include "peers/listen_port.h"
#include "platform/foundation/clock.h"
#include "platform/net/loopback_testing.h"

namespace chatpeer {
namespace chat_peer_test {

const ScrambleKey kKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

TEST(ChatPeerFraming, EncodesTheHandWrittenVectors) {
  EXPECT_EQ(ChatServerPeer::Encode(0xE0, {0x00, 0x02}, kKey), (Bytes{0xE0, 0xE2, 0x02, 0xA1, 0xB0}));
  EXPECT_EQ(ChatServerPeer::Encode(0xD0, {}, kKey), (Bytes{0xD0, 0xD0, 0x00}));
  const Bytes body(128, 0);
  const Bytes frame = ChatServerPeer::Encode(0x40, body, kKey);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x40, 0x40 ^ 0x80 ^ 0x01, 0x80, 0x01}));
  EXPECT_EQ(frame[4 + 9], 0xB2);  // body byte 9 scrambled with table index 1
}

std::string_view Text(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

TEST(ChatPeer, TakesThePreferredPortWhenFreeAndAnotherWhenSomeoneHoldsIt) {
  // Held by another program, and by another run of this server (which asks to reuse the address).
  uint16_t held = 0;
  for (const bool holderReuses : {false, true}) {
    SCOPED_TRACE(holderReuses);
    const int holder = holderReuses ? peers::listenOnLoopbackPort(0, 1, SOCK_CLOEXEC, &held)
                                    : tavi::listenOnLoopback(1, &held);
    ASSERT_GE(holder, 0);
    ChatServerPeer beside(kKey);
    ASSERT_TRUE(beside.Start(held));
    EXPECT_NE(beside.Port(), held);
    EXPECT_NE(beside.Port(), 0);
    ::close(holder);
  }

  ChatServerPeer alone(kKey);
  ASSERT_TRUE(alone.Start(held));
  EXPECT_EQ(alone.Port(), held);
  // Stopped and started again, it comes back where it was.
  alone.Stop();
  ASSERT_TRUE(alone.Start(held));
  EXPECT_EQ(alone.Port(), held);
  tavi::LoopbackClient client(held);
  EXPECT_TRUE(client.connected());
}

TEST(ChatPeer, ParsesAConnectSentInPiecesAndAnswersConnAck) {
  ChatServerPeer peer(kKey);
  peer.SetRecording(true);
  ASSERT_TRUE(peer.Start());
  tavi::LoopbackClient client(peer.Port());
  ASSERT_TRUE(client.connected());
  // CONNECT with a zero key would read: name, version 3, flags 0x84 (user name, will topic),
  // keep-alive 0A 00, client id "C", will topic "W", will message "v", user "K".
  Bytes body = {0x00, 0x06, 'Z', 'C', 'l', 'o', 'u', 'd', 0x03, 0x84, 0x0A, 0x00, 0x00, 0x01, 'C',
                0x00, 0x01, 'W', 0x00, 0x01, 'v', 0x00, 0x01, 'K'};
  const Bytes frame = ChatServerPeer::Encode(0x14, body, kKey);
  ASSERT_TRUE(client.write(Text(Bytes(frame.begin(), frame.begin() + 2))));
  ASSERT_TRUE(client.write(Text(Bytes(frame.begin() + 2, frame.end()))));
  ASSERT_TRUE(peer.WaitForFrames(1, 1));
  const Frame connect = peer.Frames().front();
  EXPECT_EQ(connect.keepAlive, 10);
  EXPECT_EQ(connect.clientId, "C");
  EXPECT_EQ(connect.willTopic, "W");
  EXPECT_EQ(connect.willMessage, "v");
  EXPECT_EQ(connect.userName, "K");
  EXPECT_EQ(connect.password, "");
  // CONNACK 0 with "user-1": 00 00 00 06 u s e r - 1, scrambled.
  const std::string received = client.read(3 + 10);
  const Bytes ack(received.begin(), received.end());
  Bytes plain = {0x00, 0x00, 0x00, 0x06, 'u', 's', 'e', 'r', '-', '1'};
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= kKey[i % 8];
  plain.insert(plain.begin(), {0x20, 0x2A, 0x0A});
  EXPECT_EQ(ack, plain);
  peer.Stop();
}

// A fresh client is still served: PINGREQ in, PINGRESP out.
void ExpectServed(ChatServerPeer& peer) {
  tavi::LoopbackClient client(peer.Port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.write(std::string_view("\xC0\xC0\x00", 3)));
  EXPECT_EQ(client.read(3), std::string_view("\xD0\xD0\x00", 3));
}

TEST(ChatPeer, DropsAClientWhoseLengthBreaksTheClientsRules) {
  ChatServerPeer peer(kKey);
  ASSERT_TRUE(peer.Start());
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      // Ten length bytes declaring 2^64-1 once wrapped an index and aborted the peer.
      {"2^64-1", std::string("\x30\x30\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12)},
      {"five length bytes", std::string("\x30\x30\x80\x80\x80\x80\x01", 7)},
      {"body over 16 MiB", std::string("\x30\x30\x81\x80\x80\x08", 6)},
  };
  for (const auto& c : cases) {
    tavi::LoopbackClient client(peer.Port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write(c.bytes));
    EXPECT_EQ(client.read(1), "") << c.name;  // closed by the peer
    ExpectServed(peer);
  }
  peer.Stop();
}

TEST(ChatPeer, AClientThatNeverReadsIsDroppedInsteadOfStallingThePeer) {
  ChatServerPeer peer(kKey);
  ASSERT_TRUE(peer.Start());
  tavi::LoopbackClient idle(peer.Port());
  ASSERT_TRUE(peer.WaitForConnections(1));
  const Bytes chunk(ChatServerPeer::kMaxPendingOutput / 4, 0x55);
  bool refused = false;
  // Sends never block; once more than the bound waits unread, the client goes.
  for (int i = 0; i < 64 && !refused; ++i) refused = !peer.SendRaw(chunk);
  EXPECT_TRUE(refused);
  ExpectServed(peer);
  peer.Stop();
}

// A send copies the client's descriptor and writes to it after; the client going at that moment
// must not close the descriptor between the two (ThreadSanitizer sees the close and the send race).
TEST(ChatPeer, AClientLeavingWhileFramesAreSentIsClosedBetweenSends) {
  ChatServerPeer peer(kKey);
  ASSERT_TRUE(peer.Start());
  for (size_t round = 1; round <= 60; ++round) {
    auto client = std::make_unique<tavi::LoopbackClient>(peer.Port());
    ASSERT_TRUE(peer.WaitForConnections(round));
    std::thread sender([&peer] {
      for (int i = 0; i < 500 && peer.SendRaw({0xD0, 0xD0, 0x00}); ++i) {
      }
    });
    client.reset();
    sender.join();
  }
  ExpectServed(peer);
  peer.Stop();
}

TEST(ChatPeer, RecordsOnlyWhenAskedAndThenWithinItsBoundInBytes) {
  ChatServerPeer peer(kKey);
  ASSERT_TRUE(peer.Start());
  ExpectServed(peer);
  EXPECT_TRUE(peer.WaitForFrames(12, 1)) << "counted all the same";
  EXPECT_TRUE(peer.Frames().empty()) << "nothing kept unless a test asks";

  peer.SetRecording(true, 64 * 1024);
  tavi::LoopbackClient client(peer.Port());
  const size_t count = 12 * 1024;
  std::string burst;
  for (size_t i = 0; i < count; ++i) burst.append("\xC0\xC0\x00", 3);
  ASSERT_TRUE(client.write(burst));
  EXPECT_EQ(client.read(3 * count).size(), 3 * count);  // every ping answered
  EXPECT_TRUE(peer.WaitForFrames(12, count + 1));
  const auto frames = peer.Frames();
  EXPECT_GT(frames.size(), 0u);
  EXPECT_LT(frames.size(), count) << "the oldest went";

  // A frame larger than the whole bound is still kept, alone.
  const Bytes big = ChatServerPeer::Encode(0x30, Bytes(100 * 1024, 'x'), kKey);
  ASSERT_TRUE(client.write(Text(big)));
  ASSERT_TRUE(peer.WaitForFrames(3, 1));
  ASSERT_EQ(peer.Frames().size(), 1u);
  EXPECT_EQ(peer.Frames().front().raw, big);
  peer.Stop();
}

// QUERY with the topic and message id given, empty signature, target and payload.
Bytes Query(const std::string& topic, uint16_t id) {
  Bytes body(8, 0);
  body.push_back(0);
  body.push_back(static_cast<uint8_t>(topic.size()));
  body.insert(body.end(), topic.begin(), topic.end());
  body.insert(body.end(), {0, 0, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
  return ChatServerPeer::Encode(0x52, body, kKey);
}

// Queries once stopped being answered when the frames before them had left the server's record.
TEST(ChatCommandPeer, AnswersQueriesAfterMoreFramesThanTheRecordKeeps) {
  ChatServerPeer server(kKey);
  ASSERT_TRUE(server.Start());
  server.SetRecording(true, 4096);
  ChatCommandPeer commands(server);
  commands.Start();
  tavi::LoopbackClient client(server.Port());
  // QUERYACK of message id 1 and 2: the id, the server time, status 0, no payload; 3 header bytes.
  ASSERT_TRUE(client.write(Text(Query("userInf", 1))));
  ASSERT_TRUE(commands.WaitForQueries("userInf", 1));
  EXPECT_EQ(client.read(3 + 8).size(), 11u);
  std::string pings;
  for (int i = 0; i < 5000; ++i) pings.append("\xC0\xC0\x00", 3);
  ASSERT_TRUE(client.write(pings));
  EXPECT_EQ(client.read(pings.size()).size(), pings.size());
  ASSERT_TRUE(client.write(Text(Query("userInf", 2))));
  ASSERT_TRUE(commands.WaitForQueries("userInf", 2));
  const std::string ack = client.read(3 + 8);
  ASSERT_EQ(ack.size(), 11u);
  EXPECT_EQ(static_cast<uint8_t>(ack[0]), 0x62);
  EXPECT_EQ(static_cast<uint8_t>(ack[4] ^ kKey[1]), 2) << "the second query's id";
  EXPECT_EQ(commands.Queries().size(), 2u);
  commands.Stop();
  server.Stop();
}

// Out of descriptors, a failed accept leaves the connection queued and the listening socket readable:
// both chat servers once tried again at once, for as long as the table stayed full.
TEST(ChatServersOutOfDescriptors, PauseAcceptingAndServeTheQueuedClientOnceDescriptorsAreFree) {
  tavi::ScopedManualClock clock;
  ChatServerPeer peer(kKey);
  ChatHub hub(kKey);
  const struct {
    const char* name;
    std::function<uint16_t()> start;
  } servers[] = {
      {"one client's server", [&] { return peer.Start() ? peer.Port() : 0; }},
      {"the hub", [&] { return hub.Start() ? hub.Port() : 0; }},
  };
  for (const auto& server : servers) {
    SCOPED_TRACE(server.name);
    const uint16_t port = server.start();
    ASSERT_NE(port, 0);
    // PINGREQ, answered with PINGRESP before any sign-in.
    ASSERT_NO_FATAL_FAILURE(
        peers_testing::expectServesThroughAFullTable(port, Text({0xC0, 0xC0, 0x00}), Text({0xD0, 0xD0, 0x00})));
  }
  peer.Stop();
  hub.Stop();
}

}  // namespace chat_peer_test
}  // namespace chatpeer
