/*
 * Checks the packet header functions byte by byte and drives Q7PacketReader with streams built by
 * Q7MakePacket. The stream tests mostly go through one helper, which feeds a stream in pieces of a
 * chosen size and copies each delivered packet into a record that can be compared afterwards. The
 * remaining tests call feed directly, to stop exactly at a header's end or to reset the reader
 * from inside its handler.
 */
#include "quotekit/session/q7_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace q7_packet_test {

// Takes ints so that values above 0x7F, such as 0xF0, can stand in a braced list without a
// narrowing error where char is signed.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

struct Cut {
  uint8_t kind;
  int32_t function;
  std::string body;
};

// pieceSize must not be 0, or the loop would never advance. The last piece may be shorter, as
// substr stops at the end of the stream.
std::vector<Cut> feedAll(Q7PacketReader& reader, const std::string& stream, size_t pieceSize) {
  std::vector<Cut> cuts;
  for (size_t at = 0; at < stream.size(); at += pieceSize) {
    const std::string piece = stream.substr(at, pieceSize);
    reader.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), [&](const uint8_t* p, int32_t len) {
      cuts.push_back({Q7PacketKind(p), Q7PacketFunction(p), std::string(reinterpret_cast<const char*>(p) + 15, len)});
    });
  }
  return cuts;
}

TEST(Q7PacketTest, HeaderBytesAreLittleEndianBehindTheMagic) {
  uint8_t header[15];
  // The version is passed wider than its two-byte field: 0x10001 keeps only its low 16 bits and is
  // written as 01 00. Function 3001 is 0x0BB9, hence B9 0B 00 00.
  Q7WritePacketHeader(header, 'M', 0x01020304, 0x10001, 3001);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 15),
            bytes({0x32, 0x30, 0x31, 0x34, 0x4D, 0x04, 0x03, 0x02, 0x01, 0x01, 0x00, 0xB9, 0x0B, 0x00, 0x00}));
  EXPECT_EQ(Q7PacketBodyLength(header), 0x01020304);
  EXPECT_EQ(Q7PacketFunction(header), 3001);
  EXPECT_EQ(Q7PacketKind(header), 'M');

  // The template synchronisation request: 'S', 8 body bytes, version 1, function 1.
  const std::string sync = Q7MakePacket('S', 1, bytes({0, 0, 0, 0, 0xA1, 0xF0, 0xF5, 0x05}));
  EXPECT_EQ(sync, bytes({0x32, 0x30, 0x31, 0x34, 0x53, 8, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0xF0, 0xF5,
                         0x05}));
}

TEST(Q7PacketTest, WholePacketsAreCutFromAStreamFedInAnyPieces) {
  const std::string stream = Q7MakePacket('M', 3001, "abc") + Q7MakePacket('S', 1, "x") +
                             Q7MakePacket('M', 6001, std::string(3000, 'z'));
  // The stream is 18 + 16 + 3015 = 3049 bytes. Pieces of 15 end exactly at the first header, 16
  // adds one body byte, 1024 spreads the long body over three feeds, and 10000 delivers all three
  // packets from a single feed.
  for (size_t piece : {1u, 2u, 7u, 15u, 16u, 1024u, 10000u}) {
    Q7PacketReader reader;
    const auto cuts = feedAll(reader, stream, piece);
    ASSERT_EQ(cuts.size(), 3u) << "piece " << piece;
    EXPECT_EQ(cuts[0].kind, 'M');
    EXPECT_EQ(cuts[0].function, 3001);
    EXPECT_EQ(cuts[0].body, "abc");
    EXPECT_EQ(cuts[1].kind, 'S');
    EXPECT_EQ(cuts[1].body, "x");
    EXPECT_EQ(cuts[2].body, std::string(3000, 'z'));
    EXPECT_EQ(reader.bufferedBytes(), 0u);
  }
}

TEST(Q7PacketTest, AHeaderAloneWaitsForItsFirstBodyByte) {
  Q7PacketReader reader;
  const std::string packet = Q7MakePacket('M', 5, "q");
  int delivered = 0;
  auto count = [&](const uint8_t*, int32_t) { ++delivered; };
  reader.feed(reinterpret_cast<const uint8_t*>(packet.data()), 15, count);
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(reader.bufferedBytes(), 15u);
  reader.feed(reinterpret_cast<const uint8_t*>(packet.data()) + 15, 1, count);
  EXPECT_EQ(delivered, 1);
}

TEST(Q7PacketTest, BadHeadersDiscardEverythingBuffered) {
  std::string otherMagic = Q7MakePacket('M', 7, "ok");
  otherMagic.replace(0, 4, "1999");
  std::string wrongKind = Q7MakePacket('M', 7, "ok");
  wrongKind[4] = 'X';
  std::string emptyBody = Q7MakePacket('M', 7, "ok");
  emptyBody[5] = 0;
  std::string huge = Q7MakePacket('M', 7, "ok");
  huge[8] = 0x7F;  // 2 GiB - ish: beyond the cap
  std::string negative = Q7MakePacket('M', 7, "ok");
  // Byte 8 is the length's highest byte, so length 2 becomes 0x80000002, which reads back as
  // -2147483646 and fails the lower bound rather than the cap.
  negative[8] = static_cast<char>(0x80);

  const struct {
    const char* name;
    std::string stream;
    size_t delivered;
  } cases[] = {
      {"magic is not examined", otherMagic, 1},
      {"kind X drops the valid packet behind it", wrongKind + Q7MakePacket('M', 8, "next"), 0},
      {"body length 0", emptyBody + Q7MakePacket('M', 8, "next"), 0},
      {"body length beyond the cap", huge + Q7MakePacket('M', 8, "next"), 0},
      {"negative body length", negative, 0},
  };
  for (const auto& c : cases) {
    Q7PacketReader reader;
    // Fed in one piece on purpose: a drop discards only what is buffered, so a valid packet
    // arriving in a later feed would be delivered and change the count.
    const auto cuts = feedAll(reader, c.stream, c.stream.size());
    EXPECT_EQ(cuts.size(), c.delivered) << c.name;
    EXPECT_EQ(reader.bufferedBytes(), 0u) << c.name;
  }

  // After a drop, the next bytes fed start a new header.
  Q7PacketReader reader;
  feedAll(reader, wrongKind, wrongKind.size());
  EXPECT_EQ(feedAll(reader, Q7MakePacket('M', 9, "fresh"), 100).size(), 1u);
}

TEST(Q7PacketTest, AHandlerThatResetsStopsTheCut) {
  Q7PacketReader reader;
  const std::string stream = Q7MakePacket('M', 1, "a") + Q7MakePacket('M', 2, "b");
  int delivered = 0;
  // Both packets arrive in one feed, so the second is already buffered when the handler resets; a
  // cut that carried on would count 2.
  reader.feed(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), [&](const uint8_t*, int32_t) {
    ++delivered;
    reader.reset();
  });
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(reader.bufferedBytes(), 0u);
}

}  // namespace q7_packet_test
