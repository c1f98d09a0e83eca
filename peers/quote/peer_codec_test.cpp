/*
 * Pins the quote peer's codec and its Blowfish helper to literal byte strings, so that a mistake
 * made alike in encoding and decoding cannot cancel itself out. Most message tests go through one
 * template set parsed from the default XML, which they only read, so they may run in any order.
 * The 64-bit edges need field types of their own choosing and therefore parse a small set and call
 * the record functions directly.
 */
#include "peers/quote/peer_codec.h"

#include <gtest/gtest.h>

#include "peers/quote/peer_testing.h"
#include "peers/quote/quote_peer.h"

namespace quotepeer {
namespace peer_codec_test {

const PeerTemplateSet& shipped() {
  // Parsed on first use and kept for the whole run; it needs the template file to be readable in
  // the source tree.
  static const PeerTemplateSet set = *PeerTemplateSet::parse(defaultTemplateXml());
  return set;
}

TEST(PeerCodecTest, PacketHeaderIsTheFifteenBytesOfTheProtocol) {
  EXPECT_EQ(packet('S', 1, bytes({1, 2})),
            bytes({0x32, 0x30, 0x31, 0x34, 'S', 2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 2}));
  // The function starts at offset 11, behind 4 + 1 + 4 + 2 bytes; 3001 is 0x0BB9, low byte first.
  EXPECT_EQ(packet('M', 3001, "").substr(11), bytes({0xB9, 0x0B, 0, 0}));
}

TEST(PeerCodecTest, TheShippedTemplateSetHasTheHeadAndEveryFunction) {
  for (int function : {1001, 1003, 1005, 2002, 3001, 3002, 5001, 6001, 6002, 6005, 8001, 8002}) {
    EXPECT_TRUE(shipped().find(3, 0, function)) << function;
    EXPECT_TRUE(shipped().find(3, 1, function)) << function;
  }
  EXPECT_EQ(shipped().head().fields.size(), 7u);
  // Four presence bits fit the seven of a single map byte, which is why the heads written out
  // below start with one byte of map.
  EXPECT_EQ(shipped().head().mapBits, 4);
}

TEST(PeerCodecTest, ALoginAnswerEncodesToHandWrittenBytes) {
  PeerMessage answer;
  answer.head.set(kHeadBusiness, 3).set(kHeadFunction, 1001).set(kHeadPacketType, 1).set(kHeadSessionId, "S1");
  // The body map 0xD4 is the stop bit, then 1010100: the first, third and fifth optional fields
  // are present. The sequence length is not shifted like the nullable integers, so one record is
  // 0x81.
  answer.body.set(20016, 0).set(108, 60);
  answer.body.group(30065).push_back(PeerRecord().set(20018, "XSHG"));
  // Head: map (session id only), 3, 1001, 1, the two id bytes. Body: map (20016, 108, 30065), 0 as
  // nullable 1, 60 as nullable 61, one record with its own map and the stop-bit text.
  EXPECT_EQ(encodeMessage(shipped(), answer),
            bytes({0xA0, 0x83, 0x07, 0xE9, 0x81, 0x82, 'S', '1',  //
                   0xD4, 0x81, 0xBD, 0x81, 0xC0, 'X', 'S', 'H', 0xC7}));
}

TEST(PeerCodecTest, AHandWrittenRealtimeRequestDecodes) {
  // 0x17 0xB9 is 23 * 128 + 57 = 3001. User key, session id and field 48 carry a length in front,
  // while field 167 ends at the byte with the stop bit, 'A' + 0x80 = 0xC1.
  const std::string request = bytes({0xE0, 0x83, 0x17, 0xB9, 0x80, 0x84, 0xE8, 0x03, 0x00, 0x00, 0x81, 'P',  //
                                     0xE0, 0x83, 0x81, 0xE0, 0x86, '6', '0', '0', '0', '0', '0',              //
                                     'X', 'S', 'H', 'G', '.', 'E', 'S', 0xC1});
  const auto message = decodeMessage(shipped(), request);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->function(), 3001);
  EXPECT_EQ(message->packetType(), 0);
  EXPECT_EQ(message->head.text(kHeadUserKey), bytes({0xE8, 0x03, 0x00, 0x00}));
  EXPECT_EQ(message->head.text(kHeadSessionId), "P");
  EXPECT_EQ(message->body.integer(61), 2);
  ASSERT_EQ(message->body.records(20030).size(), 1u);
  EXPECT_EQ(message->body.records(20030)[0].text(48), "600000");
  EXPECT_EQ(message->body.records(20030)[0].text(167), "XSHG.ESA");
  // Asked of the map itself, to tell a group that was absent from one that came empty.
  EXPECT_FALSE(message->body.groups.count(20057));

  EXPECT_FALSE(decodeMessage(shipped(), request.substr(0, request.size() - 1))) << "cut inside the last text";
  EXPECT_FALSE(decodeMessage(shipped(), request + "x")) << "bytes behind the body";
}

TEST(PeerCodecTest, IntegersTakeTheStopBitFormsBothWays) {
  struct Case {
    int64_t value;
    std::string wire;  // in the optional int32 field 20016 of a register answer
  };
  // Values from zero up are shifted by one, negative ones are not: 300 goes as 301 = 2 * 128 + 45,
  // -300 as -3 * 128 + 84. 63 becomes 64, whose bit 0x40 would read as a sign in a single byte,
  // hence the leading 0x00.
  const Case cases[] = {
      {300, bytes({0x02, 0xAD})}, {-300, bytes({0x7D, 0xD4})}, {63, bytes({0x00, 0xC0})},
      {-1, bytes({0xFF})},        {0, bytes({0x81})},
  };
  for (const auto& c : cases) {
    PeerMessage m;
    m.head.set(kHeadBusiness, 3).set(kHeadFunction, 1005).set(kHeadPacketType, 1);
    m.body.set(20016, c.value);
    const auto encoded = encodeMessage(shipped(), m);
    ASSERT_TRUE(encoded);
    // Head: map 0x80, 3, 1005 (07 ED), 1; body: map 0xC0 then the value.
    EXPECT_EQ(*encoded, bytes({0x80, 0x83, 0x07, 0xED, 0x81, 0xC0}) + c.wire) << c.value;
    EXPECT_EQ(decodeMessage(shipped(), *encoded)->body.integer(20016), c.value);
  }
}

// The 64-bit edges: a nullable field carries value + 1, which for the largest values needs more
// than 64 bits, and unsigned values of 2^63 and above sit in the record as negative numbers.
TEST(PeerCodecTest, SixtyFourBitEdgesTakeTheirTenByteForms) {
  // The business 0 template is here only because parse refuses a set without a head.
  const auto set = PeerTemplateSet::parse(R"(<templates>
    <business id="0"><cvfields><uint32 fieldid="1"/></cvfields>
      <cvfunction packettype="0" functionid="0"><field fieldid="1"/></cvfunction></business>
    <business id="3"><cvfields><uint64 fieldid="10"/><int64 fieldid="11"/></cvfields>
      <cvfunction packettype="1" functionid="1"><field fieldid="10" presence="optional"/></cvfunction>
      <cvfunction packettype="1" functionid="2"><field fieldid="10"/></cvfunction>
      <cvfunction packettype="1" functionid="3"><field fieldid="11" presence="optional"/></cvfunction>
    </business></templates>)");
  ASSERT_TRUE(set);
  // Ten groups of seven bits; the first counts multiples of 2^63, so 2^64 starts with 0x02.
  const auto tenBytes = [](int first, int middle, int last) {
    return bytes({first, middle, middle, middle, middle, middle, middle, middle, middle, last});
  };
  struct Case {
    const char* name;
    int function;  // 1 optional uint64, 2 mandatory uint64, 3 optional int64
    int64_t value;
    std::string wire;  // after the presence map
  };
  const Case cases[] = {
      {"optional 2^63 - 1", 1, INT64_MAX, tenBytes(0x01, 0x00, 0x80)},
      {"optional 2^63", 1, static_cast<int64_t>(uint64_t{1} << 63), tenBytes(0x01, 0x00, 0x81)},
      {"optional 2^64 - 1", 1, static_cast<int64_t>(UINT64_MAX), tenBytes(0x02, 0x00, 0x80)},
      {"mandatory 2^64 - 1", 2, static_cast<int64_t>(UINT64_MAX), tenBytes(0x01, 0x7F, 0xFF)},
      {"optional signed 2^63 - 1", 3, INT64_MAX, tenBytes(0x01, 0x00, 0x80)},
      {"optional signed -2^63", 3, INT64_MIN, tenBytes(0x7F, 0x00, 0x80)},
      {"optional signed -1", 3, -1, bytes({0xFF})},
  };
  for (const Case& c : cases) {
    const PeerTemplate& tmpl = *set->find(3, 1, c.function);
    const int tag = c.function == 3 ? 11 : 10;
    std::string encoded;
    ASSERT_TRUE(encodeRecord(tmpl, PeerRecord().set(tag, c.value), &encoded)) << c.name;
    // A template without optional fields has no presence map at all, not an empty one.
    const std::string map = c.function == 2 ? "" : bytes({0xC0});
    EXPECT_EQ(encoded, map + c.wire) << c.name;
    PeerRecord decoded;
    size_t at = 0;
    ASSERT_TRUE(decodeRecord(tmpl, encoded, &at, &decoded)) << c.name;
    EXPECT_EQ(at, encoded.size()) << c.name;
    EXPECT_EQ(decoded.integer(tag), c.value) << c.name;
  }
  // Past 64 bits after the nullable step is no 64-bit value at all.
  size_t at = 0;
  PeerRecord decoded;
  // These bytes read 2^64 + 1, and taking one off leaves 2^64, just past the largest value
  // accepted above.
  EXPECT_FALSE(decodeRecord(*set->find(3, 1, 1), bytes({0xC0}) + tenBytes(0x02, 0x00, 0x81), &at, &decoded));
}

TEST(PeerCodecTest, TheServersBlowfishMasksTheTailLikeTheClient) {
  // 13 bytes make one whole block and a tail of five, so both paths are taken.
  const auto cipher = blowfish("BLOWFISHhello", "abcdefghijklmnopqrstuvwxyz", true);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->substr(0, 8), bytes({0x32, 0x4E, 0xD0, 0xFE, 0xF4, 0x13, 0xA2, 0x03}));
  // The mask comes from the tail's length, which enciphering keeps, so the same XOR undoes it.
  EXPECT_EQ((*cipher)[8], static_cast<char>('h' ^ (5 + kTailMaskConstant)));
  EXPECT_EQ(blowfish(*cipher, "abcdefghijklmnopqrstuvwxyz", false), "BLOWFISHhello");
}

}  // namespace peer_codec_test
}  // namespace quotepeer
