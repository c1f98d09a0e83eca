/*
 * Checks the KMTP code in both directions against bytes worked out by hand. Outgoing packets are
 * compared whole with literal frames, under the test key or under the zero key where the plain
 * body should stay readable. Incoming frames are put into a CRingBuffer in pieces, cut out again,
 * descrambled and read with KmtpReader. The tests share the process-wide scramble table, which the
 * fixture sets before each one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "chat/engine/net/kmtp_package.h"
#include "chat/engine/net/ring_buffer.h"

namespace ZephCloud {
namespace kmtp_test {

using Bytes = std::vector<uint8_t>;

constexpr KmtpScrambleTable kTestKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
constexpr KmtpScrambleTable kZeroKey = {};

// Putting the zero table back after each test keeps the key from leaking into other tests of the
// same process, including when a test has switched keys itself.
class KmtpTest : public ::testing::Test {
 protected:
  void SetUp() override { SetKmtpScrambleKey(kTestKey); }
  void TearDown() override { SetKmtpScrambleKey(kZeroKey); }
  static Bytes BytesOf(const CKmtpPackage& p) { return Bytes(p.Data(), p.Data() + p.Size()); }
};

TEST_F(KmtpTest, SmallPacketsMatchHandWrittenBytes) {
  EXPECT_EQ(Bytes(kKmtpPingReq, kKmtpPingReq + 3), (Bytes{0xC0, 0xC0, 0x00}));
  // 00 02 scrambled with A1 B2.
  EXPECT_EQ(BytesOf(CKmtpDisconnect(2)), (Bytes{0xE0, 0xE2, 0x02, 0xA1, 0xB0}));
  // Type 4 shifted up gives 40, the checksum is 40 ^ 02 = 42, and the id goes high byte first: 12
  // ^ A1 = B3, 34 ^ B2 = 86.
  EXPECT_EQ(BytesOf(CKmtpPublishAck(0x1234)), (Bytes{0x40, 0x42, 0x02, 0xB3, 0x86}));
  EXPECT_EQ(BytesOf(CKmtpQueryCon(1)), (Bytes{0x70, 0x72, 0x02, 0xA1, 0xB3}));
}

TEST_F(KmtpTest, ConnectCarriesFlagsLittleEndianKeepAliveAndStrings) {
  // The zero key leaves the body unchanged, so the expected bytes can be read as text.
  SetKmtpScrambleKey(kZeroKey);
  CKmtpConnect connect("W", "C", "K", "T", 2, true, "");
  const Bytes expected = {
      0x14, 0x30, 0x24,                                      // header, checksum 0x14^0x24, length 36
      0x00, 0x06, 'Z', 'C', 'l', 'o', 'u', 'd', 0x03, 0xE4,  // name, version, flags
      0x0A, 0x00,                                            // keep-alive 10, little-endian
      0x00, 0x01, 'C', 0x00, 0x01, 'W',                      // client id, will topic
      0x00, 0x0A, 'i', 'O', 'S', '-', '-', '2', '.', '7', '.', '2',  // will message: the version text
      0x00, 0x01, 'K', 0x00, 0x01, 'T'};
  EXPECT_EQ(BytesOf(connect), expected);

  // Without will topic, user name and password only the client id follows the keep-alive.
  CKmtpConnect bare("", "C", "", "", 0, false, "");
  // The body is 8 + 1 + 1 + 2 + 3 = 15 bytes (0F), and the checksum is 10 ^ 0F = 1F.
  EXPECT_EQ(BytesOf(bare), (Bytes{0x10, 0x1F, 0x0F, 0x00, 0x06, 'Z', 'C', 'l', 'o', 'u', 'd', 0x03, 0x00, 0x0A,
                                  0x00, 0x00, 0x01, 'C'}));
}

TEST_F(KmtpTest, PublishIsSignedOverAllButItsLastEightBytesThenScrambled) {
  const uint8_t payload[] = {'h', 'i'};
  // The last eight of the 18 body bytes are "t", 00 01, "u", 00 01, "h", "i", so neither the
  // payload nor the message id enters the digest here. The header is 30 with qos 1 shifted to 02.
  CKmtpPublish publish(1, payload, 2, "t", "u", 1, nullptr);
  // Signature: characters 16-23 of md5(8 zero bytes, 00 01) = "2a0d22b2".
  EXPECT_EQ(BytesOf(publish), (Bytes{0x32, 0x20, 0x12, 0x93, 0xD3, 0xF3, 0xB0, 0xD7, 0xC4, 0x65, 0x2A, 0xA1, 0xB3,
                                     0xB7, 0xD4, 0xE4, 0x83, 0x07, 0x19, 0xC9, 0xDB}));

  SetKmtpScrambleKey(kZeroKey);
  // Empty payload: the signature, both strings and the message id remain; md5(8 zero bytes) -> "956a4952".
  CKmtpQuery query(1, nullptr, 0, "t", "u", 1, nullptr);
  // The body is 16 bytes, so the digest covers just the 8 zero bytes that stand in for the
  // signature.
  EXPECT_EQ(BytesOf(query), (Bytes{0x52, 0x42, 0x10, '9', '5', '6', 'a', '4', '9', '5', '2', 0x00, 0x01, 't', 0x00,
                                   0x01, 'u', 0x00, 0x01}));
}

TEST_F(KmtpTest, LengthUsesMinimalSevenBitGroups) {
  struct Case {
    uint32_t length;
    Bytes encoded;
  } cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {16383, {0xFF, 0x7F}}, {16384, {0x80, 0x80, 0x01}}};
  for (const Case& c : cases) {
    uint8_t out[8];
    const int n = KmtpEncodeLength(c.length, out);
    EXPECT_EQ(Bytes(out, out + n), c.encoded) << c.length;
  }
  // A payload that makes the body 128 bytes: two length bytes, both in the checksum.
  const Bytes payload(128 - 16, 'x');
  CKmtpPublish publish(1, payload.data(), payload.size(), "t", "u", 0, nullptr);
  ASSERT_EQ(publish.Size(), 4u + 128);
  EXPECT_EQ(publish.Data()[2], 0x80);
  EXPECT_EQ(publish.Data()[3], 0x01);
  EXPECT_EQ(publish.Data()[1], 0x30 ^ 0x80 ^ 0x01);
}

// Frames as a server sends them, built by hand with the test key.
Bytes ServerPuback(uint16_t id) {
  // id, time 0x01020304, status 0, milliseconds 5, no UID
  Bytes plain = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 1, 2, 3, 4, 0, 0, 0, 5};
  // Scrambled here byte by byte, so these frames do not depend on the KmtpScramble under test.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= kTestKey[i % 8];
  // The front goes in after the XOR loop because header, checksum and length travel unscrambled.
  plain.insert(plain.begin(), {0x40, 0x40 ^ 0x0A, 0x0A});
  return plain;
}

// Cuts until a call yields no frame. The id and the corrupt flag are looked at before the loop
// ends, because both can arrive in a result that has no frame.
std::vector<std::unique_ptr<KmtpFrame>> CutAll(CRingBuffer& ring, std::vector<uint16_t>* ids = nullptr,
                                               bool* corrupt = nullptr) {
  std::vector<std::unique_ptr<KmtpFrame>> frames;
  for (;;) {
    KmtpCutResult r = ring.Cut();
    if (r.messageId != 0 && ids != nullptr) ids->push_back(r.messageId);
    if (r.corrupt && corrupt != nullptr) *corrupt = true;
    if (!r.frame) break;
    frames.push_back(std::move(r.frame));
  }
  return frames;
}

TEST_F(KmtpTest, FramesFedOneByteAtATimeAreCutWhole) {
  Bytes stream = ServerPuback(7);
  stream.insert(stream.end(), {0xD0, 0xD0, 0x00});  // PINGRESP
  const Bytes second = ServerPuback(8);
  stream.insert(stream.end(), second.begin(), second.end());

  CRingBuffer ring;
  std::vector<std::unique_ptr<KmtpFrame>> frames;
  // Cutting after every single byte tries each possible split of the stream, including those
  // inside a header; a frame must appear only when its last byte is in.
  for (uint8_t byte : stream) {
    ASSERT_TRUE(ring.Put(&byte, 1));
    for (auto& f : CutAll(ring)) frames.push_back(std::move(f));
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1]->type, KMTP_PINGRESP);
  EXPECT_EQ(frames[1]->length, 0u);
  for (int i : {0, 2}) {
    KmtpFrame& f = *frames[i];
    EXPECT_EQ(f.type, KMTP_PUBACK);
    // Cut hands over the body still scrambled, so reading before this call would give wrong
    // values.
    f.Descramble();
    KmtpReader reader(f.body.get(), f.length);
    EXPECT_EQ(reader.ReadUInt16(), i == 0 ? 7 : 8);
    EXPECT_EQ(reader.ReadUInt32(), 0x01020304u);
    EXPECT_EQ(reader.ReadUInt16(), 0);
    EXPECT_EQ(reader.ReadUInt16(), 5);
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_FALSE(reader.Malformed());
  }
  EXPECT_EQ(ring.Count(), 0u);
}

TEST_F(KmtpTest, HeaderSplitAcrossReceivesWaitsForItsLengthByte) {
  CRingBuffer ring;
  const Bytes frame = ServerPuback(3);
  // Two bytes do not yet tell how long the body is, so Cut can neither yield a frame nor call the
  // stream corrupt.
  ASSERT_TRUE(ring.Put(frame.data(), 2));  // header and checksum only
  EXPECT_FALSE(ring.Cut().frame);
  EXPECT_EQ(ring.Count(), 2u);  // put back for the next call
  ASSERT_TRUE(ring.Put(frame.data() + 2, frame.size() - 2));
  auto frames = CutAll(ring);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->length, 10u);
}

TEST_F(KmtpTest, BadChecksumOrOversizedLengthEmptiesTheRing) {
  // Only the first case has a wrong checksum (40 ^ 0A would be 4A). The other two have correct
  // ones, so it must be the length that is refused: 81 80 80 08 is 1 + 8 x 2^21 = 16,777,217, one
  // above the cap.
  struct Case {
    const char* what;
    Bytes head;
  } cases[] = {
      {"checksum", {0x40, 0x41, 0x0A}},
      {"16 MiB + 1", {0x40, static_cast<uint8_t>(0x40 ^ 0x81 ^ 0x80 ^ 0x80 ^ 0x08), 0x81, 0x80, 0x80, 0x08}},
      {"five length bytes", {0x40, 0x40, 0x80, 0x80, 0x80, 0x80, 0x00}},
  };
  for (const Case& c : cases) {
    CRingBuffer ring;
    Bytes stream = c.head;
    const Bytes next = ServerPuback(1);
    stream.insert(stream.end(), next.begin(), next.end());
    ASSERT_TRUE(ring.Put(stream.data(), stream.size()));
    bool corrupt = false;
    EXPECT_TRUE(CutAll(ring, nullptr, &corrupt).empty()) << c.what;
    EXPECT_TRUE(corrupt) << c.what;
    // After a corrupt header the start of the next frame is unknown, so the valid frame behind it
    // is dropped too.
    EXPECT_EQ(ring.Count(), 0u) << c.what;  // the following frame went too
  }
}

TEST_F(KmtpTest, LargeQueryAckIsYieldedOnceWithItsIdReportedEarly) {
  const uint32_t length = 100000;
  Bytes plain(length);
  for (uint32_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 7);
  // The first two body bytes are the message id, which the ring should report as 0x0102.
  plain[0] = 0x01;
  plain[1] = 0x02;
  Bytes stream = {0x60, static_cast<uint8_t>(0x60 ^ 0xA0 ^ 0x8D ^ 0x06), 0xA0, 0x8D, 0x06};  // 100000
  for (uint32_t i = 0; i < length; ++i) stream.push_back(plain[i] ^ kTestKey[i % 8]);

  CRingBuffer ring;
  std::vector<uint16_t> ids;
  std::vector<std::unique_ptr<KmtpFrame>> frames;
  size_t offset = 0;
  int receives = 0;
  while (offset < stream.size()) {
    // Each round offers only what the ring has room for, as Put refuses a block that does not fit.
    const size_t n = std::min(ring.Free(), stream.size() - offset);
    ASSERT_TRUE(ring.Put(stream.data() + offset, n));
    offset += n;
    ++receives;
    for (auto& f : CutAll(ring, &ids)) frames.push_back(std::move(f));
    // Until the last piece is in, no partial frame may come out, although the id may be reported
    // already.
    if (offset < stream.size()) {
      EXPECT_TRUE(frames.empty());
    }
  }
  EXPECT_GT(receives, 4);
  ASSERT_EQ(frames.size(), 1u);
  // Comparing the whole list also proves that the id is not repeated by the later cuts.
  EXPECT_EQ(ids, std::vector<uint16_t>{0x0102});
  frames[0]->Descramble();
  EXPECT_EQ(Bytes(frames[0]->body.get(), frames[0]->body.get() + length), plain);
  // The body has one extra zero byte behind its declared length.
  EXPECT_EQ(frames[0]->body[length], 0);
}

TEST_F(KmtpTest, PendingIdIsReportedOnceTwoBodyBytesHaveArrived) {
  const Bytes frame = ServerPuback(0x0304);
  CRingBuffer ring;
  std::vector<uint16_t> ids;
  // Three bytes of front plus one of body: half an id must not be reported.
  ASSERT_TRUE(ring.Put(frame.data(), 4));  // one body byte
  CutAll(ring, &ids);
  EXPECT_TRUE(ids.empty());
  // Now two of the ten body bytes are there, enough for the id but not for the frame.
  ASSERT_TRUE(ring.Put(frame.data() + 4, 2));
  CutAll(ring, &ids);
  EXPECT_EQ(ids, std::vector<uint16_t>{0x0304});
}

TEST_F(KmtpTest, ReaderNeverReadsPastTheBody) {
  const uint8_t body[] = {0x00, 0x05, 'a', 'b'};  // claims 5 bytes, holds 2
  KmtpReader reader(body, sizeof body);
  EXPECT_FALSE(reader.ReadString().has_value());
  EXPECT_TRUE(reader.Malformed());

  const uint8_t empty[] = {0x00, 0x00};  // a CONNACK user id with count 0: no id, not malformed
  KmtpReader zero(empty, sizeof empty);
  EXPECT_FALSE(zero.ReadString().has_value());
  EXPECT_FALSE(zero.Malformed());

  const uint8_t one[] = {0x07};
  KmtpReader shortReader(one, 1);
  // A read that does not fit returns 0 and consumes nothing, so the single byte still remains
  // after both attempts. Malformed is what tells this 0 from a real one.
  EXPECT_EQ(shortReader.ReadUInt16(), 0);
  EXPECT_EQ(shortReader.ReadUInt32(), 0u);
  EXPECT_EQ(shortReader.Remaining(), 1u);
  EXPECT_TRUE(shortReader.Malformed());
}

TEST_F(KmtpTest, RingRefusesWhatDoesNotFitAndWrapsAround) {
  CRingBuffer ring;
  Bytes big(CRingBuffer::kCapacity - 10, 1);
  ASSERT_TRUE(ring.Put(big.data(), big.size()));
  const Bytes tooMuch(11, 2);
  // Only 10 bytes are free, so 11 are refused as a whole and the count does not change.
  EXPECT_FALSE(ring.Put(tooMuch.data(), tooMuch.size()));
  EXPECT_EQ(ring.Count(), big.size());
  size_t n = big.size() - 5;
  // A null target discards the bytes. This leaves 5 of the old ones, and the 12 put next make 17.
  EXPECT_TRUE(ring.Take(nullptr, n));
  const Bytes wrap = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8};  // crosses the end of the storage
  ASSERT_TRUE(ring.Put(wrap.data(), wrap.size()));
  Bytes out(20);
  n = 20;
  // Take uses n both ways: asked for 20, it hands out the 17 it has, sets n to 17 and returns
  // false. The first 5 are the old bytes, so the new ones start at index 5.
  EXPECT_FALSE(ring.Take(out.data(), n));  // only 17 held
  EXPECT_EQ(n, 17u);
  EXPECT_EQ(Bytes(out.begin() + 5, out.begin() + 17), wrap);
  EXPECT_EQ(ring.Count(), 0u);
}

}  // namespace kmtp_test
}  // namespace ZephCloud
