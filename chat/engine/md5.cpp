// The one-shot low-level digest is used on purpose: signing is on the path of every request, and the
// provider-based interface costs about as much again per call for bodies this short.
#define OPENSSL_API_COMPAT 0x10100000L
#include "chat/engine/md5.h"

#include <openssl/md5.h>

namespace ZephCloud {

void Md5HexLower(const void* bytes, size_t length, char out[32]) {
  static const char kDigits[] = "0123456789abcdef";
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5_CTX context;
  MD5_Init(&context);
  MD5_Update(&context, bytes, length);
  MD5_Final(digest, &context);
  for (unsigned i = 0; i < 16; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
}

std::string Md5HexLower(std::string_view bytes) {
  std::string hex(32, '0');
  Md5HexLower(bytes.data(), bytes.size(), hex.data());
  return hex;
}

}  // namespace ZephCloud
