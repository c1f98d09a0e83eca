/*
 * Pins down the byte transforms from outside: a known Blowfish vector, the masked tail, the key
 * limits, the inflate cap and an AES round trip. Calls in both directions are paired, so a change
 * to only one of them shows up as a failed inversion.
 */
#include "quotekit/session/byte_transforms.h"

#include <gtest/gtest.h>

#include "platform/foundation/compression.h"

namespace byte_transforms_test {

// Takes ints because a value such as 0xD0 in a braced list would be a narrowing error where char
// is signed.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(ByteTransformsTest, WholeBlocksAreStandardBlowfishEcb) {
  // The published test vector of the cipher's author.
  const auto out = BlowfishEncryptWithKey("BLOWFISH", "abcdefghijklmnopqrstuvwxyz");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, bytes({0x32, 0x4E, 0xD0, 0xFE, 0xF4, 0x13, 0xA2, 0x03}));
}

TEST(ByteTransformsTest, TheTailIsMaskedWithOneByteAndBothDirectionsInvert) {
  const std::string plain = "BLOWFISHhello";  // 8 + 5
  const auto cipher = BlowfishEncryptWithKey(plain, "abcdefghijklmnopqrstuvwxyz");
  ASSERT_TRUE(cipher);
  ASSERT_EQ(cipher->size(), 13u);
  EXPECT_EQ(cipher->substr(0, 8), bytes({0x32, 0x4E, 0xD0, 0xFE, 0xF4, 0x13, 0xA2, 0x03}));
  const char mask = static_cast<char>(5 + kQ7BlowfishTailConstant);
  for (size_t i = 8; i < 13; ++i) EXPECT_EQ((*cipher)[i], static_cast<char>(plain[i] ^ mask)) << i;
  EXPECT_EQ(BlowfishDecryptWithKey(*cipher, "abcdefghijklmnopqrstuvwxyz"), plain);

  // Covers empty input, a tail alone (1, 7), whole blocks alone (8, 64) and both together (9, and
  // 71 = 8 blocks + 7).
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 64u, 71u}) {
    const std::string data(length, 'k');
    const auto there = BlowfishEncryptWithKey(data, "quillet4");
    ASSERT_TRUE(there) << length;
    EXPECT_EQ(there->size(), length);
    EXPECT_EQ(BlowfishDecryptWithKey(*there, "quillet4"), data) << length;
  }
}

TEST(ByteTransformsTest, KeysOutsideOneToFiftySixBytesAreRefused) {
  // The data is exactly one block, so only the key can cause the refusal.
  EXPECT_FALSE(BlowfishEncryptWithKey("12345678", ""));
  EXPECT_FALSE(BlowfishDecryptWithKey("12345678", std::string(57, 'k')));
  EXPECT_TRUE(BlowfishEncryptWithKey("12345678", std::string(56, 'k')));
}

TEST(ByteTransformsTest, InflateTakesOnlyAWholeZlibStreamWithinTheCap) {
  const std::string window(10240, 'w');  // exactly one inflate window of output
  const auto packed = tavi::deflate(window);
  ASSERT_TRUE(packed);
  EXPECT_EQ(zuncompress(*packed), window);

  // A zlib stream ends in a 4-byte checksum, so dropping 3 bytes leaves the compressed data whole
  // but the stream unfinished.
  EXPECT_FALSE(zuncompress(packed->substr(0, packed->size() - 3))) << "a stream cut short is not a template set";
  EXPECT_FALSE(zuncompress(*tavi::gzip(window))) << "gzip framing";
  EXPECT_FALSE(zuncompress("not compressed"));
  EXPECT_FALSE(zuncompress(*packed, 10239)) << "beyond the cap";
}

TEST(ByteTransformsTest, AesRoundTrips) {
  const auto cipher = AES256EncryptWithKey("quote", "key");
  ASSERT_TRUE(cipher);
  // PKCS#7 fills the 5 bytes up to 16 with 11 padding bytes.
  EXPECT_EQ(cipher->size(), 16u);
  EXPECT_EQ(AES256DecryptWithKey(*cipher, "key"), "quote");
  // Five bytes are not a multiple of the 16-byte block, so there is nothing to decipher.
  EXPECT_FALSE(AES256DecryptWithKey("short", "key"));
}

}  // namespace byte_transforms_test
