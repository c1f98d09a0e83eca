#include "peers/api/user_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/foundation/crypto.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;

// Slow enough that a guesser holding the file tries few passwords a second on a core, quick enough
// that a sign-in with a chosen password is not held up (tens of milliseconds).
constexpr int kIterations = 100000;
// More than a kept file asks for is refused: it would hold a sign-in up for as long as it says.
constexpr int kMostIterations = 10 * kIterations;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// The salt goes in as its hex text, as it is kept.
std::string derive(const std::string& digest, const std::string& salt, int iterations) {
  unsigned char out[kHashBytes];
  if (PKCS5_PBKDF2_HMAC(digest.data(), static_cast<int>(digest.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), sizeof out, out) != 1) {
    return {};
  }
  return hexString(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isHex(const std::string& text, size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

UserPassword UserPassword::given(std::string digest) {
  UserPassword password;
  password.digest_ = std::move(digest);
  return password;
}

UserPassword UserPassword::chosen(std::string digest) {
  unsigned char salt[kSaltBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) std::abort();  // the server cannot run without the secure source
  UserPassword password;
  password.salt_ = hexString(std::string_view(reinterpret_cast<const char*>(salt), sizeof salt));
  password.iterations_ = kIterations;
  password.hash_ = derive(digest, password.salt_, password.iterations_);
  if (password.hash_.empty()) std::abort();
  password.digest_ = std::move(digest);
  return password;
}

std::optional<UserPassword> UserPassword::read(const Json& kept) {
  if (!kept.is_object()) return std::nullopt;
  const Json salt = kept.value("salt", Json());
  const Json hash = kept.value("pbkdf2_sha256", Json());
  const Json iterations = kept.value("iterations", Json());
  if (!salt.is_string() || !hash.is_string() || !iterations.is_number_integer()) return std::nullopt;
  UserPassword password;
  password.salt_ = salt.get<std::string>();
  password.hash_ = hash.get<std::string>();
  const int64_t rounds = iterations.get<int64_t>();
  if (!isHex(password.salt_, 2 * kSaltBytes) || !isHex(password.hash_, 2 * kHashBytes) || rounds < 1 ||
      rounds > kMostIterations) {
    return std::nullopt;
  }
  password.iterations_ = static_cast<int>(rounds);
  return password;
}

bool UserPassword::is(const std::string& digest) const {
  if (hash_.empty() || !digest_.empty()) return sameText(digest_, digest);
  return sameText(hash_, derive(digest, salt_, iterations_));
}

Json UserPassword::kept() const {
  return Json{{"salt", salt_}, {"pbkdf2_sha256", hash_}, {"iterations", iterations_}};
}

}  // namespace tavi
