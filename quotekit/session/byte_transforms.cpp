/*
 * Enciphers, deciphers or inflates one byte string per call, with no state kept between calls.
 * Both Blowfish entry points share one helper, which passes whole blocks to the platform cipher
 * and masks the leftover bytes itself; the other functions hand their arguments straight to
 * platform calls. A failure comes back as an empty optional, so callers must test the result
 * before using it.
 */
#include "quotekit/session/byte_transforms.h"

#include <algorithm>

#include "platform/foundation/compression.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"

namespace {

std::optional<std::string> blowfish(std::string_view data, std::string_view keyText, bool encrypt) {
  // The phone took as many UTF-8 bytes as the key has characters; for the ASCII keys in use that is
  // the whole key.
  const std::string_view key = keyText.substr(0, std::min(keyText.size(), tavi::utf16Length(keyText)));
  // The limits apply to the shortened key: "aé" has 3 bytes but 2 UTF-16 units, so 2 bytes count.
  if (key.empty() || key.size() > 56) return std::nullopt;
  const size_t whole = data.size() / 8 * 8;
  std::string out;
  out.reserve(data.size());
  if (whole > 0) {
    auto blocks = encrypt ? tavi::blowfishEcbEncrypt(data.substr(0, whole), key)
                          : tavi::blowfishEcbDecrypt(data.substr(0, whole), key);
    if (!blocks) return std::nullopt;
    out = std::move(*blocks);
  }
  const size_t tail = data.size() - whole;
  // For 13 input bytes the tail is 5, so the mask is 5 + 0x5A = 0x5F. XOR undoes itself, which is
  // why both directions share this loop.
  const auto mask = static_cast<char>(static_cast<uint8_t>(tail + kQ7BlowfishTailConstant));
  for (size_t i = whole; i < data.size(); ++i) out.push_back(static_cast<char>(data[i] ^ mask));
  return out;
}

}  // namespace

std::optional<std::string> BlowfishEncryptWithKey(std::string_view data, std::string_view key) {
  return blowfish(data, key, true);
}

std::optional<std::string> BlowfishDecryptWithKey(std::string_view data, std::string_view key) {
  return blowfish(data, key, false);
}

std::optional<std::string> zuncompress(std::string_view data, size_t maxOutput) {
  return tavi::inflate(data, tavi::CompressionFormat::Zlib, maxOutput);
}

std::optional<std::string> AES256EncryptWithKey(std::string_view data, std::string_view key) {
  return tavi::aes256EcbEncrypt(data, key);
}

std::optional<std::string> AES256DecryptWithKey(std::string_view data, std::string_view key) {
  return tavi::aes256EcbDecrypt(data, key);
}
