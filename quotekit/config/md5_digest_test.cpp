/*
 * Checks the digest text against known vectors and checks that the raw and text forms describe the
 * same bytes.
 */
#include "quotekit/config/md5_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace quotekit {
namespace {

TEST(Md5DigestTest, KnownDigestsInUpperCaseHex) {
  // RFC 1321, appendix A.5.
  struct Case {
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MD5HashString(c.data), c.digest) << c.data;
    EXPECT_EQ(MD5HashStringWithBytes(c.data.data(), int32_t(c.data.size())), c.digest) << c.data;
  }
  // The null pointer overrides the stated length of 5, so the result equals the digest of empty
  // input in the first case.
  EXPECT_EQ(MD5HashStringWithBytes(nullptr, 5), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(MD5HashStringWithBytes("abc", -1), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5DigestTest, ValuesAndTheirTextAgreeByteForByte) {
  // The explicit length of 11 keeps the leading zero byte; built from the literal alone, the
  // string would be empty.
  const std::string binary("\0\xff\x10 binary\x80", 11);
  uint8_t digest[16];
  MD5Values(binary, digest);
  std::string text = MD5HashStringWithValue(digest);
  EXPECT_EQ(text, MD5HashString(binary));
  ASSERT_EQ(text.size(), 32u);
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  // Bytes below 0x10 show that the leading zero digit is kept: 0x0a must print as 0A, not A.
  const uint8_t fixed[16] = {0x00, 0x01, 0x0a, 0xab, 0xff, 0x10, 0x20, 0x30,
                             0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xc0, 0xde};
  EXPECT_EQ(MD5HashStringWithValue(fixed), "00010AABFF102030405060708090C0DE");
}

}  // namespace
}  // namespace quotekit
