// The low-level Blowfish functions are deprecated in favour of the provider interface; they stay as
// the fallback for a system whose legacy provider module is missing. The low-level one-shot MD5 is
// kept on purpose for the allocation-free digest: packet signing calls it on every request, and
// the provider interface costs about as much again per call for inputs this short.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "platform/foundation/crypto.h"

#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#include <uuid/uuid.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include "platform/foundation/crypto_internal.h"

namespace tavi {
namespace {

// Frees the context when runCipher leaves by any of its returns; the library also clears the key
// material held in it.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Runs one whole-buffer cipher operation. `keyLength` is set before the key for ciphers with a
// variable key length. Returns nullopt on any failure of the library.
std::optional<std::string> runCipher(const EVP_CIPHER* cipher, std::string_view input, const unsigned char* key,
                                     int keyLength, bool encrypt, bool padding) {
  // EVP_CipherUpdate takes its length as an int, and the 64 spare bytes leave room for a padding
  // block, so written + tail below cannot overflow. A null cipher means the library could not
  // supply the algorithm.
  if (!cipher || input.size() > static_cast<std::size_t>(INT_MAX - 64)) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const int enc = encrypt ? 1 : 0;
  // The order of the next three calls matters. The cipher is named first, because the key length
  // can only be set on a known cipher, and the key comes last, because the library reads as many
  // bytes as the length in force at that moment. A 36-byte Blowfish key given earlier would be
  // read at the cipher's default length.
  if (EVP_CipherInit_ex2(ctx.get(), cipher, nullptr, nullptr, enc, nullptr) != 1) return std::nullopt;
  if (EVP_CIPHER_CTX_set_key_length(ctx.get(), keyLength) != 1) return std::nullopt;
  if (EVP_CipherInit_ex2(ctx.get(), nullptr, key, nullptr, enc, nullptr) != 1) return std::nullopt;
  // With padding off, the final step fails on a partial block, so the Blowfish callers check for
  // whole blocks beforehand.
  if (EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1) return std::nullopt;

  // Update and final together write at most the input plus one block. The string is cut to the
  // real length at the end.
  std::string out(input.size() + static_cast<std::size_t>(EVP_CIPHER_CTX_get_block_size(ctx.get())), '\0');
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  if (EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1) {
    return std::nullopt;
  }
  int tail = 0;
  // When encrypting with padding, this writes the last block: 20 bytes of AES input give 16 from
  // the update and 16 here, 32 in all. When decrypting, it checks and strips the padding, so a
  // wrong key usually fails here rather than in the update.
  if (EVP_CipherFinal_ex(ctx.get(), outBytes + written, &tail) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

// Blowfish lives in the legacy provider in this library generation. It is loaded into a context of
// our own so the process-wide defaults (and what TLS may negotiate) stay as they are.
struct BlowfishProvider {
  OSSL_LIB_CTX* context = nullptr;
  OSSL_PROVIDER* legacy = nullptr;
  // Stays null if any loading step failed; this is the one field that tells whether the provider
  // path can be used.
  EVP_CIPHER* cipher = nullptr;
};

// The static is initialised once, even when several threads arrive together. A failed load is
// remembered as well, so the process keeps to one path and does not try again.
const BlowfishProvider& blowfishProvider() {
  static const BlowfishProvider provider = [] {
    BlowfishProvider p;
    p.context = OSSL_LIB_CTX_new();
    if (!p.context) return p;
    p.legacy = OSSL_PROVIDER_load(p.context, "legacy");
    if (p.legacy) p.cipher = EVP_CIPHER_fetch(p.context, "BF-ECB", nullptr);
    return p;  // kept for the life of the process
  }();
  return provider;
}

// Both Blowfish paths call this before touching the library, so they refuse the same arguments.
// Empty input passes, since 0 is a multiple of 8.
bool blowfishArgumentsValid(std::string_view input, std::string_view key) {
  return input.size() % 8 == 0 && !key.empty() && key.size() <= 56;
}

// The path is chosen by availability alone. If the provider is loaded but an operation fails, the
// caller gets nullopt and the low-level path is not tried.
std::optional<std::string> blowfish(std::string_view input, std::string_view key, bool encrypt) {
  if (!blowfishArgumentsValid(input, key)) return std::nullopt;
  if (crypto_internal::blowfishProviderAvailable()) return crypto_internal::blowfishEcbProvider(input, key, encrypt);
  return crypto_internal::blowfishEcbLowLevel(input, key, encrypt);
}

// The phone's AES key: UTF-8 bytes in a zero-filled 32-byte block, cut at 32.
std::array<unsigned char, 32> aesKey(std::string_view key) {
  // The block starts as zeros and only the bytes present are copied, so "abc" becomes 3 bytes and
  // 29 zeros. Keys that differ only after byte 32, or only by trailing zero bytes within it, give
  // the same block.
  std::array<unsigned char, 32> block{};
  std::copy_n(key.begin(), std::min(key.size(), block.size()), block.begin());
  return block;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of indexing kBase64Alphabet; the two must stay in step. For example 'm' gives 12 +
// 26 = 38. The padding sign has no value here and gives -1 like any foreign character.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

namespace crypto_internal {

bool blowfishProviderAvailable() { return blowfishProvider().cipher != nullptr; }

std::optional<std::string> blowfishEcbProvider(std::string_view input, std::string_view key, bool encrypt) {
  if (!blowfishArgumentsValid(input, key) || !blowfishProviderAvailable()) return std::nullopt;
  // Gives the same empty result as the low-level path, whose loop does not run for empty input.
  if (input.empty()) return std::string();
  return runCipher(blowfishProvider().cipher, input, reinterpret_cast<const unsigned char*>(key.data()),
                   static_cast<int>(key.size()), encrypt, false);
}

std::optional<std::string> blowfishEcbLowLevel(std::string_view input, std::string_view key, bool encrypt) {
  if (!blowfishArgumentsValid(input, key)) return std::nullopt;
  BF_KEY schedule;
  BF_set_key(&schedule, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  std::string out(input.size(), '\0');
  // Each block is enciphered on its own, with nothing carried over. The length check above
  // guarantees that 8 bytes remain at every i.
  for (std::size_t i = 0; i < input.size(); i += 8) {
    BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(input.data() + i),
                   reinterpret_cast<unsigned char*>(out.data() + i), &schedule, encrypt ? BF_ENCRYPT : BF_DECRYPT);
  }
  // The schedule is derived from the key. OPENSSL_cleanse is used because a plain memset of a
  // variable about to go out of scope may be optimised away.
  OPENSSL_cleanse(&schedule, sizeof schedule);
  return out;
}

}  // namespace crypto_internal

// ---------------------------------------------------------------------------------------------
// Digests

std::string md5Digest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // On a library failure the result is the empty string, and so are the hex forms built from it.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string md5HexUpper(std::string_view bytes) { return hexString(md5Digest(bytes), true); }
std::string md5HexLower(std::string_view bytes) { return hexString(md5Digest(bytes), false); }

void md5HexLower(const void* bytes, std::size_t length, char out[32]) {
  static const char kDigits[] = "0123456789abcdef";
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5(static_cast<const unsigned char*>(bytes), length, digest);
  for (unsigned i = 0; i < MD5_DIGEST_LENGTH; ++i) {
    // The high half of the byte goes first: 0x1f is written as '1' then 'f'.
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
}

std::string hexString(std::string_view bytes, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    // A plain char may be signed; without the cast, bytes from 0x80 up would shift to a negative
    // index into digits.
    const auto c = static_cast<unsigned char>(ch);
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

// zlib's function takes and returns finished checksums, so one call's result can seed the next.
// Empty input returns `crc` unchanged.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
  uLong value = crc;
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  std::size_t left = bytes.size();
  // zlib takes a 32-bit length per call.
  while (left > 0) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    value = ::crc32(value, data, chunk);
    data += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(value);
}

// ---------------------------------------------------------------------------------------------
// Ciphers

std::optional<std::string> aes256EcbEncrypt(std::string_view plain, std::string_view key) {
  const auto block = aesKey(key);
  return runCipher(EVP_aes_256_ecb(), plain, block.data(), static_cast<int>(block.size()), true, true);
}

std::optional<std::string> aes256EcbDecrypt(std::string_view cipher, std::string_view key) {
  // Padded cipher text holds at least one 16-byte block, so empty input cannot be genuine.
  if (cipher.empty() || cipher.size() % 16 != 0) return std::nullopt;
  const auto block = aesKey(key);
  return runCipher(EVP_aes_256_ecb(), cipher, block.data(), static_cast<int>(block.size()), false, true);
}

std::optional<std::string> blowfishEcbEncrypt(std::string_view plain, std::string_view key) {
  return blowfish(plain, key, true);
}

std::optional<std::string> blowfishEcbDecrypt(std::string_view cipher, std::string_view key) {
  return blowfish(cipher, key, false);
}

// ---------------------------------------------------------------------------------------------
// Encodings and identifiers

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups of four characters: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes become one 24-bit number, read out six bits at a time. "foo" is 0x666F6F, which
    // splits into 25, 38, 61, 47 and gives "Zm9v".
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left, with zero bits behind them. "f" gives 25 and 32, so "Zg" and two
  // padding signs; two bytes give three characters and one sign.
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // Padding is allowed only at the very end and only to complete the last group of four.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);
  // "Zg=" has length 3 and fails here. The count above stops at two, so a further "=" stays in the
  // body and is refused there at the latest.
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  if (body.size() % 4 == 1) return std::nullopt;

  std::string out;
  out.reserve(body.size() / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (char c : body) {
    const int value = base64Value(c);
    if (value < 0) return std::nullopt;  // outside the alphabet, white space, or "=" inside
    // Old bits are pushed out at the top of the unsigned value, which does no harm: only the
    // lowest `bits` bits are still wanted. For "Zg" the second character makes 12 bits, 0x660; the
    // upper eight give 0x66, "f", and the other four are not output.
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((accumulator >> bits) & 0xFF);
    }
  }
  return out;
}

std::string uuidString() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters and the terminating zero that uuid_unparse_upper writes; the returned string
  // leaves the zero out.
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string(text, 36);
}

}  // namespace tavi
