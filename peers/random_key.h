// Secrets for a local server to hand out or present (tokens, keys, salts): bytes from the system's
// secure source, which nobody can work out from the ones given before. A server cannot run without
// that source. Header-only, like the servers' other small helpers.
#pragma once

#include <openssl/rand.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "platform/foundation/crypto.h"

namespace peers {

// `count` random bytes.
inline std::string secureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) std::abort();
  return bytes;
}

// `bytes` random bytes in lower-case hex: twice as many digits.
inline std::string randomHex(std::size_t bytes) { return tavi::hexString(secureRandomBytes(bytes)); }

// A key of 32 hex digits.
inline std::string randomKey() { return randomHex(16); }

}  // namespace peers
