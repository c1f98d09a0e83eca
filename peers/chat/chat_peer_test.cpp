#include "peers/chat/chat_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "peers/listen_port.h"
#include "platform/net/loopback_testing.h"

namespace chatpeer {
namespace {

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

TEST(ChatPeer, KeepsOnlyTheNewestFramesAndTakesABurstInOneGo) {
  ChatServerPeer peer(kKey);
  ASSERT_TRUE(peer.Start());
  tavi::LoopbackClient client(peer.Port());
  const size_t count = ChatServerPeer::kMaxRecordedFrames * 3;
  std::string burst;
  for (size_t i = 0; i < count; ++i) burst.append("\xC0\xC0\x00", 3);
  ASSERT_TRUE(client.write(burst));
  EXPECT_EQ(client.read(3 * count).size(), 3 * count);  // every ping answered
  const auto frames = peer.Frames();
  EXPECT_LE(frames.size(), ChatServerPeer::kMaxRecordedFrames);
  EXPECT_GE(frames.size(), ChatServerPeer::kMaxRecordedFrames / 2);
  EXPECT_EQ(frames.back().type, 12);
  peer.Stop();
}

}  // namespace
}  // namespace chatpeer
