/*
 * Hashes bytes through the platform layer, copies out the 16 raw bytes and prints them as
 * hexadecimal.
 */
#include "quotekit/config/md5_digest.h"

#include <cstring>

#include "platform/foundation/crypto.h"

namespace quotekit {

void MD5Values(std::string_view data, uint8_t out[16]) {
  std::string digest = tavi::md5Digest(data);
  std::memcpy(out, digest.data(), 16);
}

std::string MD5HashString(std::string_view data) {
  uint8_t digest[16];
  MD5Values(data, digest);
  return MD5HashStringWithValue(digest);
}

std::string MD5HashStringWithValue(const uint8_t value[16]) {
  return tavi::hexString(std::string_view(reinterpret_cast<const char*>(value), 16), true);
}

std::string MD5HashStringWithBytes(const void* bytes, int32_t length) {
  // A null pointer must not be paired with a nonzero size, and a negative length would turn into a
  // huge size_t in the cast below.
  if (bytes == nullptr || length < 0) length = 0;
  return MD5HashString(std::string_view(static_cast<const char*>(bytes), size_t(length)));
}

}  // namespace quotekit
