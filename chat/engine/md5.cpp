#include "chat/engine/md5.h"

#include <openssl/evp.h>

#include <memory>

namespace ZephCloud {
namespace {

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One context per thread: signing a packet is on the hot path of every request, and creating a
// context per digest costs more than the digest of a short body.
EVP_MD_CTX* ThreadContext() {
  thread_local std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  return context.get();
}

}  // namespace

void Md5HexLower(const void* bytes, size_t length, char out[32]) {
  static const char kDigits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_MD_CTX* context = ThreadContext();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  EVP_DigestUpdate(context, bytes, length);
  EVP_DigestFinal_ex(context, digest, &size);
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
