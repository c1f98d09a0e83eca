#include "peers/quote/quote_peer.h"

#include <gtest/gtest.h>

#include "peers/quote/peer_testing.h"
#include "platform/foundation/compression.h"
#include "platform/foundation/crypto.h"
#include "platform/net/loopback_testing.h"

namespace quotepeer {
namespace {

std::string le32(uint32_t v) {
  return bytes({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>(v >> 24)});
}

TEST(QuotePeerTest, TheTemplateAnswerCarriesTheCompressedSetOrNothingNew) {
  QuotePeer peer({"", "secret", ""});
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

}  // namespace
}  // namespace quotepeer
