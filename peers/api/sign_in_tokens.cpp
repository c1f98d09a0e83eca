/*
 * Makes and checks sign-in tokens that carry their own proof, so no list of issued tokens is kept
 * here. A token is a kind, a user id, a generation and a random nonce, closed by a keyed digest
 * over all of them; read() computes the digest again with the same key. Tokens therefore outlive a
 * restart only if the key does, through keyText() and withKey(). SignInGenerations then judges the
 * generation that was read.
 */
#include "peers/api/sign_in_tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "peers/random_key.h"
#include "platform/foundation/crypto.h"

namespace tavi {
namespace {

constexpr size_t kSignInKeyBytes = 32;
constexpr size_t kTokenNonceBytes = 16;
// Half of the SHA-256 HMAC: 128 bits, as much as a guesser of a token ever had to find.
constexpr size_t kTokenDigestBytes = 16;

bool isLowerHex(std::string_view text, size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The whole of `text` as a decimal number of at least 1; nothing for anything else.
template <typename Whole>
std::optional<Whole> positiveDecimal(std::string_view text) {
  Whole value{};
  // from_chars stops at the first character that is no digit without reporting an error, so "12x"
  // gives 12 and only the end check refuses it. A number too big for the type does set the error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size() || value < 1) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

SignInTokens SignInTokens::withNewKey() { return SignInTokens(peers::secureRandomBytes(kSignInKeyBytes)); }

std::optional<SignInTokens> SignInTokens::withKey(std::string_view keyText) {
  // Checked first because stoi throws on text that is not hex.
  if (!isLowerHex(keyText, 2 * kSignInKeyBytes)) return std::nullopt;
  std::string key;
  for (size_t at = 0; at < keyText.size(); at += 2) {
    key += static_cast<char>(std::stoi(std::string(keyText.substr(at, 2)), nullptr, 16));
  }
  return SignInTokens(std::move(key));
}

std::string SignInTokens::keyText() const { return hexString(key_); }

std::string SignInTokens::digestOf(std::string_view signedPart) const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
            reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), digest, &length) ||
      length < kTokenDigestBytes) {
    std::abort();  // SHA-256 is always there
  }
  return hexString(std::string_view(reinterpret_cast<const char*>(digest), kTokenDigestBytes));
}

// For kind "k-", user 7 and generation 3 this gives "k-7.3.", 32 hex digits, a dot and 32 more.
std::string SignInTokens::issue(std::string_view kind, int64_t userId, uint64_t generation) const {
  const std::string signedPart = std::string(kind) + std::to_string(userId) + "." + std::to_string(generation) + "." +
                                 peers::randomHex(kTokenNonceBytes);
  return signedPart + "." + digestOf(signedPart);
}

std::optional<SignInTokens::Signed> SignInTokens::read(std::string_view kind, std::string_view token) const {
  if (token.size() <= kind.size() || token.substr(0, kind.size()) != kind) return std::nullopt;
  // The digest has no dot, so the last one ends the signed part.
  const size_t digestAt = token.rfind('.');
  if (digestAt == std::string_view::npos || !isLowerHex(token.substr(digestAt + 1), 2 * kTokenDigestBytes)) {
    return std::nullopt;
  }
  const std::string_view signedPart = token.substr(0, digestAt);
  const std::string_view named = signedPart.substr(kind.size());  // "<user id>.<generation>.<nonce>"
  const size_t first = named.find('.');
  const size_t second = first == std::string_view::npos ? first : named.find('.', first + 1);
  if (second == std::string_view::npos || !isLowerHex(named.substr(second + 1), 2 * kTokenNonceBytes)) {
    return std::nullopt;
  }
  const auto userId = positiveDecimal<int64_t>(named.substr(0, first));
  const auto generation = positiveDecimal<uint64_t>(named.substr(first + 1, second - first - 1));
  if (!userId || !generation) return std::nullopt;
  const std::string expected = digestOf(signedPart);
  // The digest's length was checked above, so both sides have 32 characters. CRYPTO_memcmp takes
  // the same time wherever they differ.
  if (CRYPTO_memcmp(expected.data(), token.data() + digestAt + 1, expected.size()) != 0) return std::nullopt;
  return Signed{*userId, *generation};
}

// With latest 5 and 3 signed out, 4 was replaced, while 3 and 5 were not.
bool SignInGenerations::replaced(uint64_t generation) const {
  return generation < latest && !std::binary_search(signedOut.begin(), signedOut.end(), generation);
}

void SignInGenerations::signOut(uint64_t generation) {
  if (generation == 0 || generation > latest || std::binary_search(signedOut.begin(), signedOut.end(), generation)) {
    return;
  }
  // Inserting at the upper bound keeps the list sorted, which the binary searches rely on.
  signedOut.insert(std::upper_bound(signedOut.begin(), signedOut.end(), generation), generation);
  // The lowest generation goes first; once dropped, it counts as replaced if it is below latest.
  if (signedOut.size() > kSignOutsKept) signedOut.erase(signedOut.begin());
}

}  // namespace tavi
