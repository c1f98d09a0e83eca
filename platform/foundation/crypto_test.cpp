/*
 * Checks the digests, ciphers and encodings against fixed known answers, then against round trips
 * and input that must be refused. Byte strings are written as hex and turned into raw bytes by
 * fromHex. The Blowfish vectors are run through one shared helper, so the public functions, the
 * low-level path and, where it loads, the provider path must agree on the same answers. The tests
 * share no changing state and can run in any order.
 */
#include "platform/foundation/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/foundation/crypto_internal.h"
#include "platform/foundation/text.h"

namespace tavi {
namespace {

// Takes two digits at a time, so "f0e1" gives the two bytes 0xf0 and 0xe1. An odd last digit is
// ignored, and std::stoi throws if a pair does not start with a hex digit.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

TEST(CryptoDigest, Md5VectorsOfRfc1321) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(md5HexLower(c.input), c.hex) << c.input;
    std::string buffer(34, '#');  // the digits land in the 32 characters given, and no further
    // Writing starts at the second of 34 characters, so a stray write just before or just after
    // the 32 digits, such as a terminator, would overwrite a '#'.
    md5HexLower(c.input.data(), c.input.size(), buffer.data() + 1);
    EXPECT_EQ(buffer, "#" + std::string(c.hex) + "#") << c.input;
    EXPECT_EQ(md5HexUpper(c.input), toUpper(c.hex)) << c.input;
    EXPECT_EQ(md5Digest(c.input), fromHex(c.hex)) << c.input;
  }
  // Bytes, not text: an embedded zero byte is digested too.
  EXPECT_NE(md5HexLower(std::string("a\0b", 3)), md5HexLower("a"));
}

TEST(CryptoDigest, Crc32) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("6789", crc32("12345")), 0xCBF43926u);  // continued over pieces
  // Bytes from 0x80 up must not be sign-extended, and 0x01 must keep its leading zero.
  EXPECT_EQ(hexString("\x01\xab\xff", true), "01ABFF");
}

TEST(CryptoCipher, Aes256EcbKnownVectorAndPadding) {
  // FIPS-197 C.3; with PKCS#7 a whole block of 0x10 bytes follows.
  const std::string key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const std::string plain = fromHex("00112233445566778899aabbccddeeff");
  const auto cipher = aes256EcbEncrypt(plain, key);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(hexString(*cipher), "8ea2b7ca516745bfeafc49904b4960899f3b7504926f8bd36e3118e903a4cd4a");
  EXPECT_EQ(aes256EcbDecrypt(*cipher, key), plain);

  // These lengths lie on both sides of the block boundary: 15 bytes seal to 16, while 16 seal to
  // 32 because a full block of padding is added.
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 100u}) {
    const std::string text(length, 'x');
    const auto sealed = aes256EcbEncrypt(text, "secret");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), (length / 16 + 1) * 16) << length;
    EXPECT_EQ(aes256EcbDecrypt(*sealed, "secret"), text) << length;
  }
}

TEST(CryptoCipher, Aes256KeyIsZeroFilledAndCutAt32Bytes) {
  const std::string plain = "塔维炒股";
  // 3 key bytes and 29 zeros make up the 32-byte block, so the explicit and the implied filling
  // must encrypt alike.
  EXPECT_EQ(aes256EcbEncrypt(plain, "abc"), aes256EcbEncrypt(plain, std::string("abc") + std::string(29, '\0')));
  const std::string longKey(32, 'k');
  EXPECT_EQ(aes256EcbEncrypt(plain, longKey + "tail"), aes256EcbEncrypt(plain, longKey));
  // Guards against a key that is ignored altogether, which would satisfy the two equalities above.
  EXPECT_NE(aes256EcbEncrypt(plain, "abc"), aes256EcbEncrypt(plain, "abd"));
}

TEST(CryptoCipher, Aes256DecryptRefusesBrokenInput) {
  const auto sealed = aes256EcbEncrypt("some text", "key one");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(aes256EcbDecrypt("", "key one"), std::nullopt);
  EXPECT_EQ(aes256EcbDecrypt(sealed->substr(0, 15), "key one"), std::nullopt);  // not whole blocks
  // 16 bytes seal to two blocks, the second being pure padding. Cutting it off leaves a valid
  // block that decrypts to text ending in 'x', which is 120 and too large for a pad length of 1 to
  // 16.
  std::string badPadding = *aes256EcbEncrypt(std::string(16, 'x'), "key one");
  badPadding.resize(16);  // the padding block is gone: the last byte is 'x', not a pad length
  EXPECT_EQ(aes256EcbDecrypt(badPadding, "key one"), std::nullopt);
}

// The three fields are hex digits, so key length is half the string's length: "f0" is a one-byte
// key.
struct BlowfishVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Known answers of the published test set (8-byte keys), and the variable-key set over one block.
const BlowfishVector kBlowfishVectors[] = {
    {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    {"f0", "fedcba9876543210", "f9ad597c49db005e"},
    {"f0e1", "fedcba9876543210", "e91d21c1d961a6d6"},
};

using BlowfishFn = std::optional<std::string> (*)(std::string_view, std::string_view, bool);

// Runs each vector forwards and back through `run`. `path` only labels failures. A failed
// ASSERT_TRUE leaves this helper, not the calling test, so the remaining paths are still tried.
void expectKnownAnswers(BlowfishFn run, const char* path) {
  for (const auto& v : kBlowfishVectors) {
    const std::string key = fromHex(v.key), plain = fromHex(v.plain);
    const auto cipher = run(plain, key, true);
    ASSERT_TRUE(cipher) << path << " " << v.key;
    EXPECT_EQ(hexString(*cipher), v.cipher) << path << " " << v.key;
    EXPECT_EQ(run(*cipher, key, false), plain) << path << " " << v.key;
  }
}

TEST(CryptoCipher, BlowfishKnownAnswersOnBothPaths) {
  expectKnownAnswers(
      [](std::string_view in, std::string_view key, bool encrypt) {
        // Folds the two public functions into the single signature with a direction flag that the
        // internal functions already have.
        return encrypt ? blowfishEcbEncrypt(in, key) : blowfishEcbDecrypt(in, key);
      },
      "public");
  // Called directly because the public functions do not reach this path when the provider is
  // available.
  expectKnownAnswers(crypto_internal::blowfishEcbLowLevel, "low-level");
  // A system without the legacy provider is a supported setup, so its absence skips the check
  // instead of failing the test.
  if (crypto_internal::blowfishProviderAvailable()) {
    expectKnownAnswers(crypto_internal::blowfishEcbProvider, "provider");
  }
}

TEST(CryptoCipher, BlowfishBlocksAreIndependentAndArgumentsChecked) {
  // Electronic codebook: equal blocks give equal cipher blocks, in place, no padding.
  const std::string key = "8B9E5A6C-3F1D-4E2A-9C7B-1234567890AB";  // a 36-byte key as in use
  // The first and third blocks are equal and the second differs, so the comparisons below show
  // both that equal blocks repeat and that the output depends on the block.
  const std::string plain = std::string(8, 'a') + std::string(8, 'b') + std::string(8, 'a');
  const auto cipher = blowfishEcbEncrypt(plain, key);
  ASSERT_TRUE(cipher);
  ASSERT_EQ(cipher->size(), plain.size());
  EXPECT_EQ(cipher->substr(0, 8), cipher->substr(16, 8));
  EXPECT_NE(cipher->substr(0, 8), cipher->substr(8, 8));
  EXPECT_EQ(blowfishEcbDecrypt(*cipher, key), plain);

  // Empty input is zero whole blocks: a success with an empty result, unlike the nullopt of the
  // refused cases that follow.
  EXPECT_EQ(blowfishEcbEncrypt("", "k"), std::string());
  EXPECT_EQ(blowfishEcbEncrypt("13 bytes long", "k"), std::nullopt);  // a tail is the caller's
  EXPECT_EQ(blowfishEcbEncrypt("8 bytes!", ""), std::nullopt);
  // 56 bytes is the longest key accepted; 57 on the next line is the first one refused.
  EXPECT_TRUE(blowfishEcbEncrypt("8 bytes!", std::string(56, 'k')));
  EXPECT_EQ(blowfishEcbEncrypt("8 bytes!", std::string(57, 'k')), std::nullopt);
}

TEST(CryptoEncoding, Base64VectorsOfRfc4648) {
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},          {"f", "Zg=="},       {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
  }
  // Covers each byte value, including those that are negative as a signed char. 256 is 85 groups
  // of three and one byte over, so the padded tail is exercised too.
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  EXPECT_EQ(base64Decode(base64Encode(all)), all);
  EXPECT_EQ(base64Decode("Zm9vYg"), "foob");  // padding may be left off
}

TEST(CryptoEncoding, Base64RejectsBadInput) {
  // The cases cover white space, "=" inside the text, a lone last character, too little or too
  // much padding, and characters outside the standard alphabet such as "-" and "_".
  for (const char* bad : {"Zm9v\n", "Zm 9v", "Zm=v", "Z", "Zm9vY", "Zm9v!", "Zg=", "Zg===", "Zm9vYmFy====", "=",
                          "Zm9v-_"}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  }
}

TEST(CryptoEncoding, UuidTextIsUpperCaseVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = uuidString();
    // The fixed 4 is the version digit, and the first digit of the fourth group is limited to 8,
    // 9, A or B by the variant bits.
    EXPECT_TRUE(regexMatches("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}", id)) << id;
    seen.insert(id);
  }
  // A repeated identifier would leave the set smaller than the number of rounds.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace tavi
